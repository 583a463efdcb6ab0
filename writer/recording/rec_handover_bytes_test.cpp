// What a clip writes onto a stand-in volume does not depend on how its bytes are handed over:
// chunks of every size, across the ring's end and its views, give the same files (all but the
// UMIDs and times that every clip gets anew).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "writer/api/ClipWriter.h"
#include "testing/intake/clip_intake_support.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metafiles/pict_manager.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/recording/rec_record_support.h"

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
                                                  const std::vector<std::size_t>& sizes) {
    test::TempVolume volume;
    PictureManager::resetForTest();
    std::map<std::string, std::string> files;
    try {
        auto writer = ClipWriter::create(rectest::wide(volume.root()), L"C0001", intaketest::defaultParam());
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
