// What a clip writes onto a stand-in volume does not depend on how its bytes are handed over:
// chunks of every size, across the ring's end and its views, give the same files (all but the
// UMIDs and times that every clip gets anew).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "writer/api/ClipWriter.h"
#include "testing/intake/clip_intake_support.h"
#include "testing/fakewriter/fake_clip_writer.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metafiles/pict_manager.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/api/rec_record_support.h"
#include "testing/writeraccess/pict_manager_access.h"

using namespace NorlWriter;

namespace {

std::vector<std::uint8_t> clipBytes(mxfsynth::PresetId id, std::int64_t frames) {
    mxfsynth::PresetOptions o;
    o.frames = frames;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(id, o));
    std::vector<std::uint8_t> bytes(r.bytes.begin(), r.bytes.end());
    std::uint32_t x = 4242;
    for (const auto& p : r.layout.partitions)
        for (const auto& cp : p.packages)
            for (const auto& e : cp.elements)
                for (std::uint64_t i = 96; i < e.klv.length; i += 61) {
                    x = x * 1103515245u + 12345u;
                    bytes[e.klv.valueOffset + i] = static_cast<std::uint8_t>(x >> 16);
                }
    return bytes;
}

// The clip written in chunks of the given sizes, in turn; the files of its folder by name.
std::map<std::string, std::string> recordInChunks(const std::vector<std::uint8_t>& bytes,
                                                  const std::vector<std::size_t>& sizes,
                                                  const _Clip_Param& param = intaketest::defaultParam()) {
    test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
    PictureManagerTestAccess::reset();
    std::map<std::string, std::string> files;
    try {
        auto writer = ClipWriter::create(rectest::wide(volume.root()), L"C0001", param);
        std::size_t at = 0;
        for (std::size_t turn = 0; at < bytes.size(); ++turn) {
            const std::size_t n = std::min(bytes.size() - at, sizes[turn % sizes.size()]);
            std::uint32_t written = 0;
            writer->Write(bytes.data() + at, static_cast<std::uint32_t>(n), &written);
            at += n;
        }
        NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
        writer->Close(status);
        EXPECT_EQ(status, NORL_TRUNCATE_NONE);
    } catch (const NorlWriterException& e) {
        ADD_FAILURE() << std::hex << e.code() << " " << e.what();
        return files;
    }
    for (const auto& e : std::filesystem::directory_iterator(volume.native("QARIN/CLPR/C0001")))
        files[e.path().filename().string()] = volume.get("QARIN/CLPR/C0001/" + e.path().filename().string());
    return files;
}

// The top-level KLV packets of a written file, one a line: key, length and, except for header
// metadata sets (UMIDs and times made anew for every clip), the value's bytes. Bytes past the last
// whole packet are kept as they are.
std::vector<std::string> packets(const std::string& file) {
    std::vector<std::string> out;
    std::size_t end = 0;
    for (const rectest::Packet& p : rectest::packetsOf(file)) {
        const bool metadataSet = file[p.at + 4] == 0x02 && file[p.at + 5] == 0x53;
        out.push_back(file.substr(p.at, p.value - p.at) + (metadataSet ? std::string() : file.substr(p.value, p.length)));
        end = p.value + p.length;
    }
    out.push_back(file.substr(end));
    return out;
}

void expectSameFile(const std::string& name, const std::string& reference, const std::string& other) {
    ASSERT_EQ(other.size(), reference.size()) << name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".MXF") != 0) return;  // documents: times and UMIDs
    const std::vector<std::string> a = packets(reference), b = packets(other);
    ASSERT_EQ(a.size(), b.size()) << name;
    ASSERT_GT(a.size(), 3u) << name;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(a[i] == b[i]) << name << ": packet " << i;
}

}  // namespace

TEST(RecordingHandOver, ChunkSizesDoNotChangeAByteOfTheWrittenFiles) {
    struct Case {
        mxfsynth::PresetId id;
        std::int64_t frames;
    };
    // Over 32 MiB each, so that the ring wraps.
    const Case cases[] = {{mxfsynth::PresetId::D10_50_625i25, 160}};
    const std::vector<std::vector<std::size_t>> chunkings = {
        {1u << 20}, {4093}, {65536 + 7, 17, 300000}, {32u << 20, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(mxfsynth::presetName(c.id));
        const std::vector<std::uint8_t> bytes = clipBytes(c.id, c.frames);
        ASSERT_GT(bytes.size(), 32u << 20);
        const std::map<std::string, std::string> reference = recordInChunks(bytes, chunkings[0]);
        ASSERT_TRUE(reference.count("C0001V01.MXF")) << reference.size();
        for (std::size_t k = 1; k < chunkings.size(); ++k) {
            SCOPED_TRACE("chunking " + std::to_string(k));
            const std::map<std::string, std::string> files = recordInChunks(bytes, chunkings[k]);
            ASSERT_EQ(files.size(), reference.size());
            for (const auto& [name, content] : reference) {
                const auto it = files.find(name);
                ASSERT_NE(it, files.end()) << name;
                expectSameFile(name, content, it->second);
            }
        }
    }
}

namespace {

// A digest of a written file that leaves out what every clip gets anew: the values of the header
// metadata sets (UMIDs, times). Documents count by their size alone, for the same reason.
std::uint64_t digestOf(const std::string& name, const std::string& file) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".MXF") != 0) return file.size();
    std::uint64_t hash = fakewriter::fnv1a(nullptr, 0);
    for (const std::string& p : packets(file)) hash = fakewriter::fnv1a(p.data(), p.size(), hash);
    return hash;
}

}  // namespace

// The written files of one clip of each kind the writer records, fed in the check's chunks of
// 64 KiB, against digests taken before the hand-over learned to copy less: no byte may move.
TEST(RecordingHandOver, TheWrittenFilesKeepTheirDigests) {
    struct Case {
        mxfsynth::PresetId id;
        std::int64_t frames;
        std::map<std::string, std::uint64_t> digests;
    };
    const Case cases[] = {
        {mxfsynth::PresetId::D10_50_625i25, 160,
         {{"C0001A01.MXF", 0x7528e76598e90b04ull},
          {"C0001A02.MXF", 0xc2f8d6ef5d893c78ull},
          {"C0001A03.MXF", 0x347260b7b975f95eull},
          {"C0001A04.MXF", 0x44f70c5bf09d75dfull},
          {"C0001C01.SMI", 0x000000000000065bull},
          {"C0001M01.XML", 0x0000000000000b40ull},
          {"C0001M02.KLV", 0x0000000000001329ull},
          {"C0001R01.BIM", 0x0000000000100000ull},
          {"C0001V01.MXF", 0xed36489291d388b5ull}}},
        {mxfsynth::PresetId::Mpeg2HD_1080i25, 100,
         {{"C0001A01.MXF", 0xe2a89ca262d6e369ull},
          {"C0001A02.MXF", 0xb450b164f2e5c071ull},
          {"C0001A03.MXF", 0xd8293f2febe9e53cull},
          {"C0001A04.MXF", 0x6c47d38060f73df9ull},
          {"C0001A05.MXF", 0x79200d250f8e0f7dull},
          {"C0001A06.MXF", 0xe6e8eb51823188b2ull},
          {"C0001A07.MXF", 0xc4a842993cdf7076ull},
          {"C0001A08.MXF", 0x81b326afc6a5e49full},
          {"C0001C01.SMI", 0x00000000000009a5ull},
          {"C0001I01.PPN", 0x0000000000000328ull},
          {"C0001M01.XML", 0x0000000000000b5eull},
          {"C0001R01.BIM", 0x00000000000b0000ull},
          {"C0001V01.MXF", 0x80d2e342e2e50306ull}}},
        {mxfsynth::PresetId::AvcIntra100_1080i25, 60,
         {{"C0001A01.MXF", 0x18ef02b49c211462ull},
          {"C0001A02.MXF", 0x489de9907b67ae1dull},
          {"C0001A03.MXF", 0x1ab04cef81efbfe8ull},
          {"C0001A04.MXF", 0xa00c1f8de7712dd9ull},
          {"C0001A05.MXF", 0x8f1ba46fd1b2bc57ull},
          {"C0001A06.MXF", 0xa9db483030add0b6ull},
          {"C0001A07.MXF", 0x8d1f66ee128227ebull},
          {"C0001A08.MXF", 0xba1a94d32c9e70f5ull},
          {"C0001C01.SMI", 0x00000000000009a5ull},
          {"C0001M01.XML", 0x0000000000000a59ull},
          {"C0001R01.BIM", 0x0000000000070000ull},
          {"C0001V01.MXF", 0x55e67d31f52f4fd6ull}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mxfsynth::presetName(c.id));
        const bool avc = c.id == mxfsynth::PresetId::AvcIntra100_1080i25;
        const std::map<std::string, std::string> files =
            recordInChunks(clipBytes(c.id, c.frames), {65536}, avc ? rectest::teskParam() : intaketest::defaultParam());
        std::map<std::string, std::uint64_t> digests;
        for (const auto& [name, content] : files) digests[name] = digestOf(name, content);
        EXPECT_EQ(digests, c.digests);
    }
}
