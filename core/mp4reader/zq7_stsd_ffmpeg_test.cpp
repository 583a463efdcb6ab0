// Sample descriptions of ffmpeg-made files decode to the values ffprobe reports.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "core/mp4reader/zq7_stsd.h"
#include "core/mp4reader/zq7_test_support.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace {

using boxwriter::Bytes;

// Makes small MP4 files with the ffmpeg command, decodes their sample descriptions with the reader
// and compares the fields with what ffprobe prints or with known codec values. A separate box
// walker finds each track's handler and entry range, so the reader gets its input from code that
// does not depend on it. A Description loads one file, reads all its tracks and releases the
// records when it goes out of scope. Both tools must be on the path, with libx264 built in. The
// process id in the file name keeps parallel runs apart, and each test removes its files at the
// end.
std::string make(const std::string& name, const std::string& options) {
  std::string path = scratchFolder() + "/zq7s_" + std::to_string(getpid()) + "_" + name;
  std::string cmd = "ffmpeg -v error -y " + options + " -fflags +bitexact -threads 1 " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

// ffprobe's hex dump of a stream's extradata.
Bytes probedExtradata(const std::string& path, const char* stream) {
  std::string out = vdntest::commandOutput(std::string("ffprobe -v error -show_data -show_entries stream=extradata ") +
                        "-select_streams " + stream + " " + path);
  Bytes bytes;
  size_t at = 0;
  while ((at = out.find(": ", at)) != std::string::npos) {
    // A row is an offset, ": ", up to 16 bytes in groups of four digits, then a text column. Eight
    // groups with a space after each take 40 characters, so the text column is left out.
    std::string hex = out.substr(at + 2, 40);
    // A short last row is padded with spaces, so the digits end at the first double space. A full
    // row has none within the 40 characters and is kept whole.
    hex = hex.substr(0, hex.find("  "));
    for (size_t i = 0; i + 1 < hex.size();) {
      if (hex[i] == ' ') {
        ++i;
        continue;
      }
      bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
      i += 2;
    }
    at += 2;
  }
  return bytes;
}

// The output options leave bare values without section names or keys, so the first line is the
// value itself, as text; the tests turn numbers into strings to compare.
std::string probed(const std::string& path, const char* stream, const char* entry) {
  std::string out = vdntest::commandOutput(std::string("ffprobe -v error -of default=nw=1:nk=1 -show_entries stream=") +
                        entry + " -select_streams " + stream + " " + path);
  return out.substr(0, out.find('\n'));
}

struct Track {
  uint32_t handler = 0;
  uint64_t entriesOffset = 0, entriesLength = 0;
  uint32_t count = 0;
};

// An independent walk down moov/trak/mdia(/minf/stbl) for each track's handler and stsd.
void findTracks(const Bytes& d, uint64_t pos, uint64_t end, std::vector<Track>& tracks) {
  while (pos + 8 <= end) {
    uint64_t size = zq7_be32(&d[pos]);
    std::string type(d.begin() + long(pos) + 4, d.begin() + long(pos) + 8);
    // Also ends the walk at the special 32-bit sizes 0 (to the end of the file) and 1 (64-bit size
    // follows), which this walker does not handle.
    if (size < 8 || pos + size > end) return;
    if (type == "trak") tracks.emplace_back();
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl")
      findTracks(d, pos + 8, pos + size, tracks);
    // The handler type follows 8 bytes of box header, 4 of version and flags and 4 reserved. Since
    // "meta" is not entered, the "hdlr" inside it cannot replace the track's own.
    if (type == "hdlr") tracks.back().handler = zq7_be32(&d[pos + 16]);
    if (type == "stsd") {
      // For an "stsd" at 500 with size 200, the count is at 512, the entries start at 516 and they
      // take 184 bytes.
      tracks.back().count = zq7_be32(&d[pos + 12]);
      tracks.back().entriesOffset = pos + 16;
      tracks.back().entriesLength = size - 16;
    }
    pos += size;
  }
}

// Owns the decoded records, so references from entry() are valid only while this object lives. The
// destructor body runs before env is destroyed, and the release calls need that order.
struct Description {
  Zq7Env env;
  Bytes bytes;
  std::vector<Track> tracks;
  std::vector<zq7_sample_description> descriptions;
  explicit Description(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    bytes = vdntest::restOfBytes<Bytes>(f);
    env.stream.data = bytes;
    findTracks(bytes, 0, bytes.size(), tracks);
    for (const Track& t : tracks) {
      zq7_sample_description d{};
      // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in
      // a constructor. The description is stored even after a failure, which keeps the index in
      // step with tracks and gets partial results released.
      EXPECT_EQ(zq7_read_sample_description(env.com, env.s(), t.entriesOffset, t.entriesLength,
                                            t.handler, t.count, &d),
                ZQ7_OK);
      descriptions.push_back(d);
    }
  }
  ~Description() {
    for (auto& d : descriptions) zq7_release_sample_description(env.com, &d);
  }
  const zq7_sample_entry& entry(uint32_t handler) {
    for (size_t i = 0; i < tracks.size(); ++i)
      if (tracks[i].handler == handler && descriptions[i].head) return *descriptions[i].head;
    // Throwing ends the test here, as there is no entry to return a reference to.
    throw std::runtime_error("no track");
  }
};

// The configuration record rebuilt from what the reader kept.
Bytes rebuiltAvcC(const zq7_avc_config& a) {
  // Writes the fields back in stored order, so comparing with ffprobe's bytes checks every kept
  // field at once, including the order and lengths of the parameter sets.
  Bytes b{a.configuration_version, a.profile_indication, a.profile_compatibility,
          a.level_indication, a.length_size_byte, a.sps_count_byte};
  auto sets = [&](const zq7_parameter_set* s) {
    for (; s; s = s->next) {
      boxwriter::put16(b, s->length);
      b.insert(b.end(), s->data, s->data + s->length);
    }
  };
  sets(a.sps.head);
  b.push_back(a.pps_count);
  sets(a.pps.head);
  // The extra bytes exist only for some profiles, High among them, so they are written only if the
  // reader found them.
  if (a.has_extension) {
    b.insert(b.end(), {a.chroma_format, a.bit_depth_luma_minus8, a.bit_depth_chroma_minus8,
                       a.sps_ext_count});
    sets(a.sps_ext.head);
  }
  return b;
}

const std::string kVideoIn = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
const std::string kToneIn = "-f lavfi -i sine=frequency=1000:sample_rate=48000 ";
const std::string kVideo = "-t 1 -c:v libx264 -flags:v +bitexact ";

TEST(Zq7StsdFfmpeg, AvcAndAacEntries) {
  std::string path = make("avc_aac.mp4", kVideoIn + kToneIn + kVideo + "-c:a aac");
  Description d(path);
  const zq7_sample_entry& v = d.entry(zq7_fourcc("vide"));
  EXPECT_EQ(v.kind, ZQ7_KIND_VISUAL_AVC);
  EXPECT_EQ(v.type, zq7_fourcc("avc1"));
  EXPECT_EQ(std::to_string(v.width), probed(path, "v", "width"));
  EXPECT_EQ(std::to_string(v.height), probed(path, "v", "height"));
  ASSERT_NE(v.avc, nullptr);
  EXPECT_EQ(std::to_string(v.avc->level_indication), probed(path, "v", "level"));
  EXPECT_EQ(probed(path, "v", "profile"), "High");
  EXPECT_EQ(v.avc->profile_indication, 100);
  EXPECT_EQ(rebuiltAvcC(*v.avc), probedExtradata(path, "v"));
  ASSERT_NE(v.avc->sps.head, nullptr);
  // The low five bits of the first byte are the NAL unit type, 7 for a sequence and 8 for a
  // picture parameter set: 0x67 & 0x1F is 7.
  EXPECT_EQ(v.avc->sps.head->data[0] & 0x1F, 7);
  EXPECT_EQ(v.avc->pps.head->data[0] & 0x1F, 8);

  const zq7_sample_entry& a = d.entry(zq7_fourcc("soun"));
  EXPECT_EQ(a.kind, ZQ7_KIND_AUDIO);
  EXPECT_EQ(a.type, zq7_fourcc("mp4a"));
  // The rate is 16.16 fixed point: 0xBB800000 >> 16 is 48000.
  EXPECT_EQ(std::to_string(a.samplerate >> 16), probed(path, "a", "sample_rate"));
  ASSERT_NE(a.esds, nullptr);
  ASSERT_NE(a.esds->config, nullptr);
  // 0x40 is the object type of MPEG-4 audio, which covers AAC, and stream type 5 is audio.
  EXPECT_EQ(a.esds->config->object_type_indication, 0x40);
  EXPECT_EQ(a.esds->config->stream_type, 5);
  EXPECT_EQ(Bytes(a.esds->decoder_specific, a.esds->decoder_specific + a.esds->decoder_specific_length),
            probedExtradata(path, "a"));
  std::remove(path.c_str());
}

TEST(Zq7StsdFfmpeg, Ac3AndEnhancedAc3Entries) {
  std::string ac3 = make("ac3.mp4", kToneIn + "-t 1 -c:a ac3 -b:a 192k");
  Description d3(ac3);
  const zq7_sample_entry& a = d3.entry(zq7_fourcc("soun"));
  EXPECT_EQ(a.kind, ZQ7_KIND_AUDIO_AC3);
  ASSERT_NE(a.dac3, nullptr);
  EXPECT_EQ(a.dac3->fscod, 0) << "48 kHz";
  EXPECT_EQ(a.dac3->bsid, 8);
  EXPECT_EQ(probed(ac3, "a", "channels"), "1");
  EXPECT_EQ(a.dac3->acmod, 1) << "1/0";
  EXPECT_EQ(a.dac3->lfeon, 0);
  EXPECT_EQ(probed(ac3, "a", "bit_rate"), "192000");
  EXPECT_EQ(a.dac3->bit_rate_code, 10) << "192 kb/s";
  std::remove(ac3.c_str());

  std::string eac3 = make("eac3.mp4", kToneIn + "-t 1 -ac 2 -c:a eac3 -b:a 96k");
  Description de(eac3);
  const zq7_sample_entry& e = de.entry(zq7_fourcc("soun"));
  EXPECT_EQ(e.kind, ZQ7_KIND_AUDIO_EAC3);
  EXPECT_EQ(e.type, zq7_fourcc("ec-3"));
  ASSERT_NE(e.dec3, nullptr);
  // The box gives the rate in kb/s and ffprobe in bit/s, so 96 is compared as 96000.
  EXPECT_EQ(std::to_string(e.dec3->data_rate * 1000), probed(eac3, "a", "bit_rate"));
  EXPECT_EQ(e.dec3->num_ind_sub, 0) << "one independent substream";
  EXPECT_EQ(e.dec3->fscod, 0);
  EXPECT_EQ(probed(eac3, "a", "channels"), "2");
  EXPECT_EQ(e.dec3->acmod, 2) << "2/0";
  EXPECT_EQ(e.dec3->num_dep_sub, 0);
  EXPECT_EQ(e.dec3->chan_loc, 0);
  std::remove(eac3.c_str());
}

TEST(Zq7StsdFfmpeg, EncryptedVideoEntryCarriesItsProtection) {
  std::string path =
      make("cenc.mp4", kVideoIn + kVideo +
                           " -encryption_scheme cenc-aes-ctr -encryption_key "
                           "00112233445566778899aabbccddeeff -encryption_kid "
                           "0123456789abcdef0123456789abcdef");
  Description d(path);
  const zq7_sample_entry& v = d.entry(zq7_fourcc("vide"));
  EXPECT_EQ(v.type, zq7_fourcc("encv"));
  // The entry type changes with encryption, but the "avcC" child stays readable, so the kind is
  // still AVC.
  EXPECT_EQ(v.kind, ZQ7_KIND_VISUAL_AVC);
  ASSERT_NE(v.sinf_head, nullptr);
  // Head and tail being the same record shows that exactly one "sinf" was read.
  EXPECT_EQ(v.sinf_head, v.sinf_tail);
  const zq7_protection_record& p = *v.sinf_head;
  EXPECT_EQ(p.has_original_format, 1u);
  EXPECT_EQ(p.original_format, zq7_fourcc("avc1"));
  ASSERT_NE(p.scheme, nullptr);
  EXPECT_EQ(p.scheme->scheme_type, zq7_fourcc("cenc"));
  EXPECT_EQ(p.scheme->scheme_version, 0x10000u);
  ASSERT_NE(p.tenc, nullptr);
  EXPECT_EQ(p.tenc->default_algorithm_id, 1u);
  EXPECT_EQ(Bytes(p.tenc->default_kid, p.tenc->default_kid + 16),
            (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89,
                   0xab, 0xcd, 0xef}));
  // The type lies 4 bytes into a box, so finding "sinf" there in the file's own bytes proves that
  // the base was added to the block position.
  EXPECT_EQ(Bytes(d.bytes.begin() + long(p.box.offset) + 4, d.bytes.begin() + long(p.box.offset) + 8),
            (Bytes{'s', 'i', 'n', 'f'}));
  EXPECT_EQ(p.payload.offset, p.box.offset + 8);
  std::remove(path.c_str());
}

}  // namespace
