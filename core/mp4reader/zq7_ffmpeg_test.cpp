// Files made by ffmpeg are the independent check of the top-level parse: extents must
// equal a plain byte walk of the file and the size ffprobe reports.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

#include "core/mp4reader/zq7_fixed.h"
#include "core/mp4reader/zq7_parse.h"
#include "core/mp4reader/zq7_test_support.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace {

using boxwriter::Bytes;

// One second at 25 frames per second with a key frame at least every 5 frames gives the fragmented
// test several fragments. The bitexact flags and the single thread keep the output steady between
// runs.
const char* kSources =
    "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
    "-t 1 -c:v libx264 -g 5 -c:a aac -fflags +bitexact -flags:v +bitexact -threads 1";

// The process ID in the name keeps parallel runs apart, and the extension in name picks the
// container, MP4 or MOV. The options follow the inputs on the command line, so ffmpeg applies them
// to the output. A failed command is only recorded here; the caller still gets the path.
std::string make(const std::string& name, const std::string& options) {
  std::string path = scratchFolder() + "/zq7_" + std::to_string(getpid()) + "_" + name;
  std::string cmd = "ffmpeg -v error -y " + std::string(kSources) + " " + options + " " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

uint64_t probedSize(const std::string& path) {
  std::string out = vdntest::commandOutput("ffprobe -v error -show_entries format=size -of default=nw=1:nk=1 " + path);
  // Output without digits gives 0, which then fails the comparison with the size of a real file.
  return std::strtoull(out.c_str(), nullptr, 10);
}

Bytes readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return vdntest::restOfBytes<Bytes>(f);
}

struct WalkedBox {
  uint64_t start, size;
  uint32_t header;
};

// The first box of each type at the top level, and how many of each there are.
std::map<std::string, std::pair<WalkedBox, int>> walk(const Bytes& d) {
  std::map<std::string, std::pair<WalkedBox, int>> boxes;
  for (uint64_t o = 0; o + 8 <= d.size();) {
    uint64_t size = zq7_be32(&d[o]);
    uint32_t header = 8;
    // A size of 1 means that the real size is the 64-bit number after the type, which makes the
    // header 16 bytes. A size of 0 means that the box runs to the end of the file.
    if (size == 1) size = zq7_be64(&d[o + 8]), header = 16;
    if (size == 0) size = d.size() - o;
    std::string type(d.begin() + long(o) + 4, d.begin() + long(o) + 8);
    auto it = boxes.find(type);
    if (it == boxes.end())
      boxes[type] = {WalkedBox{o, size, header}, 1};
    else
      ++it->second.second;
    o += size;
  }
  return boxes;
}

// Parses a file on disk and keeps the result, the found mask and the tree for the test to look at.
// The constructor only records failures, so a test must check rc before it relies on the tree.
struct Opened {
  Zq7Env env;
  boxwriter::FileStream file;
  zq7_file_tree tree{};
  zq7_retcode rc = ZQ7_ERR_INTERNAL;
  uint32_t mask = 0;
  uint64_t size = 0;
  explicit Opened(const std::string& path) {
    // Zq7Env arrives with a com of its own. It is destroyed first so that env.com can hold one
    // made from the file table, which still counts into env.stats.
    zq7_com_destroy(env.com);
    zq7_init table = boxwriter::fileTable(&env.stats);
    EXPECT_EQ(zq7_com_create(&table, &env.com), ZQ7_OK);
    EXPECT_TRUE(boxwriter::openFile(file, path)) << path;
    EXPECT_EQ(zq7_stream_size(env.com, &file, &size), ZQ7_OK);
    zq7_parse_flags flags{0, 0};
    rc = zq7_parse_top_level(env.com, &file, &flags, 0, size, &tree);
    zq7_found_mask(&tree, &mask);
  }
  // The tree is released in the destructor body because the members, env among them, are destroyed
  // only after it.
  ~Opened() { zq7_file_tree_release(env.com, &tree); }
};

// A box extent includes the header and a payload extent does not: a box at 32 with size 1000 and
// an 8-byte header has the payload {40, 992}.
void expectBox(const zq7_extent& box, const zq7_extent& payload, const WalkedBox& w) {
  EXPECT_EQ(box, (zq7_extent{w.start, w.size}));
  EXPECT_EQ(payload, (zq7_extent{w.start + w.header, w.size - w.header}));
}

// Track count, handler and media timescale against ffprobe's streams.
void expectTracksAsProbed(const Opened& o, const std::string& path) {
  // Each output line holds a type and a time base, such as "video,1/12800". The lines are matched
  // to the track list by position, so both must be in the same order.
  std::string out = vdntest::commandOutput("ffprobe -v error -of csv=p=0 -show_entries stream=codec_type,time_base " + path);
  std::vector<std::pair<std::string, std::string>> streams;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    // A last line without a newline gives npos; at then moves to the end of the text and the loop
    // stops.
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.empty()) continue;
    size_t comma = line.find(',');
    streams.emplace_back(line.substr(0, comma), line.substr(comma + 1));
  }
  uint32_t tracks = 0;
  zq7_list_count(o.tree.movie.tracks_head, &tracks);
  // This must stop the test on a mismatch, since the loop below follows t->next once for each
  // stream without a null check.
  ASSERT_EQ(tracks, streams.size());
  const zq7_track_record* t = o.tree.movie.tracks_head;
  for (const auto& [type, timeBase] : streams) {
    EXPECT_EQ(t->handler_type, type == "video" ? zq7_fourcc("vide") : zq7_fourcc("soun"));
    EXPECT_EQ("1/" + std::to_string(t->media_timescale), timeBase);
    EXPECT_NE(t->track_id, 0u);
    t = t->next;
  }
  EXPECT_NE(o.tree.movie.timescale, 0u);
}

TEST(Zq7Ffmpeg, PlainMp4AndMovParseToTheirByteWalk) {
  struct Case {
    const char* name;
    const char* options;
    uint32_t major;
  } cases[] = {{"plain.mp4", "", zq7_fourcc("isom")},
               {"faststart.mp4", "-movflags +faststart", zq7_fourcc("isom")},
               {"movie.mov", "", zq7_fourcc("qt  ")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = make(c.name, c.options);
    Bytes bytes = readAll(path);
    auto boxes = walk(bytes);
    Opened o(path);
    ASSERT_EQ(o.rc, ZQ7_OK);
    EXPECT_EQ(o.size, probedSize(path));
    EXPECT_EQ(o.mask, 0x10u | 0x40u);
    const WalkedBox& ftyp = boxes.at("ftyp").first;
    // file_type holds the payload alone, so the 8-byte header is taken off the walked box.
    EXPECT_EQ(o.tree.file_type, (zq7_extent{ftyp.start + 8, ftyp.size - 8}));
    expectBox(o.tree.movie.box, o.tree.movie.payload, boxes.at("moov").first);
    zq7_source src{&o.file, nullptr};
    zq7_ftyp_head head{};
    ASSERT_EQ(zq7_read_ftyp_head(o.env.com, &src, o.tree.file_type.offset, o.tree.file_type.size,
                                 &head),
              ZQ7_OK);
    EXPECT_EQ(head.major_brand, c.major);
    expectTracksAsProbed(o, path);
    std::remove(path.c_str());
  }
}

TEST(Zq7Ffmpeg, FragmentedMp4StopsAtItsFirstFragmentAndFindsItsRandomAccessBox) {
  std::string path = make("frag.mp4", "-movflags +frag_keyframe+empty_moov");
  Bytes bytes = readAll(path);
  auto boxes = walk(bytes);
  // With a single fragment, the later check that the list has just one node would prove nothing.
  ASSERT_GT(boxes.at("moof").second, 1);
  Opened o(path);
  ASSERT_EQ(o.rc, ZQ7_OK);
  EXPECT_EQ(o.size, probedSize(path));
  EXPECT_EQ(o.mask, 0x10u | 0x40u | 0x4u | 0x8u | 0x2u) << "fragmented: trex present";
  uint32_t trex = 0;
  zq7_list_count(o.tree.movie.trex_head, &trex);
  // One trex for each track, video and audio.
  EXPECT_EQ(trex, 2u);
  ASSERT_NE(o.tree.fragments_head, nullptr);
  EXPECT_EQ(o.tree.fragments_head->next, nullptr);
  const WalkedBox& moof = boxes.at("moof").first;
  EXPECT_EQ(o.tree.fragments_head->box, (zq7_extent{moof.start, moof.size}));
  expectBox(o.tree.random_access.box, o.tree.random_access.payload, boxes.at("mfra").first);
  uint32_t tracks = 0;
  zq7_list_count(o.tree.random_access.head, &tracks);
  EXPECT_EQ(tracks, 2u);
  for (const zq7_tfra_entry* t = o.tree.random_access.head; t; t = t->next) {
    EXPECT_GE(t->entry_count, 1u);
    // Four 4-byte fields come before the entries: version and flags, track ID, the length sizes
    // and the entry count.
    EXPECT_EQ(t->entries.offset, t->payload.offset + 16);
  }
  // Only the walk up to the first fragment and the end probe were read.
  EXPECT_LT(o.env.stats.peak, 4096u);
  std::remove(path.c_str());
}

TEST(Zq7Ffmpeg, CutFilesGiveCleanResults) {
  std::string path = make("cut.mp4", "-movflags +faststart");
  Bytes full = readAll(path);
  std::remove(path.c_str());
  // Every cut through the movie box and the start of the media data.
  for (size_t n = 0; n < full.size() && n < 4000; n += 3) {
    // The environment holds just the first n bytes and n is also the size passed in, so the parser
    // sees a complete stream that ends early. With faststart the movie box is near the front,
    // within reach of these cuts.
    Zq7Env env(Bytes(full.begin(), full.begin() + long(n)));
    zq7_file_tree tree{};
    zq7_parse_flags flags{1, 0};
    zq7_retcode rc = zq7_parse_top_level(env.com, env.s(), &flags, 0, n, &tree);
    // A cut can fall where what was read so far is whole, so success is accepted beside a format
    // error. A memory, argument or internal error would fail the test.
    EXPECT_TRUE(rc == ZQ7_OK || rc == ZQ7_ERR_FORMAT) << n << ": " << rc;
    zq7_file_tree_release(env.com, &tree);
  }
}

}  // namespace
