/*
 * Tests the companion readers on MXF files that are synthesized, written to a scratch folder and
 * read back. The full read is checked for frames, edit unit flag and findings, including cut,
 * foreign and absent files. The partial read is compared with a full read of the same preset,
 * since both should describe the same essence. The proxy tests follow the order of the checks:
 * extension first, then the file itself, then its content. Files are shared with the fixture
 * through m_files, which is emptied from disk after each test.
 */
#include "core/companion/companion_media.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"
#include "core/api/message_ids.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "core/sidecar/recording_sink.h"
#include "core/util/assertion.h"
#include "testing/samples/temp_dir.h"

namespace lumbra {
namespace {

class CompanionMedia : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of its statement, so the file is complete when the
    // path is returned. Writing a name again replaces the earlier file, which the loops below rely
    // on.
    std::string write(const std::string& name, const mxfsynth::FileDescription& description) {
        const mxfsynth::Bytes bytes = mxfsynth::build(description).bytes;
        const std::string path = scratchFolder() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        m_files.push_back(path);
        return path;
    }
    // Removes only the paths listed in m_files, so a test that writes a file without write() has
    // to add it there itself.
    void TearDown() override {
        for (const std::string& path : m_files) std::remove(path.c_str());
    }

    // The system item carries the timecode and UMID of each frame, so tests that look at either
    // need it.
    static mxfsynth::FileDescription withSystemItem(mxfsynth::PresetId id, std::int64_t frames) {
        mxfsynth::PresetOptions options;
        options.frames = frames;
        options.systemItem = true;
        return mxfsynth::makePreset(id, options);
    }

    std::vector<std::string> m_files;
};

// Pairs a format with constant edit unit size and one without, so the flag is shown to follow the
// file and not a default.
TEST_F(CompanionMedia, ReadsEveryFrameWithItsTimecodeAndUmid) {
    const struct {
        mxfsynth::PresetId id;
        bool constantEditUnitSize;
    } cases[] = {{mxfsynth::PresetId::AvcIntra100_1080i25, true},
                 {mxfsynth::PresetId::Mpeg2HD_1080i25, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(mxfsynth::presetName(c.id));
        const std::string path = write("C0001.MXF", withSystemItem(c.id, 30));
        test::RecordingSink sink;
        const auto media = readMxfCompanion(path, &sink);
        ASSERT_TRUE(media);
        EXPECT_TRUE(sink.findings.empty());
        ASSERT_EQ(media->frames.size(), 30u);
        for (const auto& frame : media->frames) {
            ASSERT_TRUE(frame.userTimecode);
            ASSERT_TRUE(frame.umid);
            // A basic UMID has 32 bytes and an extended one 64, so the size must agree with the
            // flag.
            EXPECT_EQ(frame.umid->bytes.size(), frame.umid->extended ? 64u : 32u);
        }
        // The timecode counts up: frames byte of the second frame is one more.
        EXPECT_NE(media->frames[0].userTimecode, media->frames[1].userTimecode);
        EXPECT_EQ(media->constantEditUnitSize, c.constantEditUnitSize);
        ASSERT_TRUE(media->masterMetadata);
        EXPECT_EQ(media->masterMetadata->getEditRate().numerator, 25);
    }
}

// In each of these failures the caller still gets a record, never null, along with exactly one
// finding.
TEST_F(CompanionMedia, ACutOrMissingCompanionIsAFinding) {
    test::RecordingSink sink;
    const auto missing = readMxfCompanion(scratchFolder() + "/ABSENT.MXF", &sink);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->frames.empty());
    ASSERT_EQ(sink.findings.size(), 1u);
    EXPECT_EQ(sink.findings[0].id, E_XMLVALIDATOR_NRT_MISSING);
    // The word "for" marks a file that could not be opened. A read that fails later says "cannot
    // read MXF file '" without it, as checked for the cut file below.
    EXPECT_EQ(sink.findings[0].text.rfind("cannot read MXF file for '", 0), 0u);

    // Not MXF at all: the kit's failure is reported with its text.
    const std::string text = scratchFolder() + "/TEXT.MXF";
    std::ofstream(text) << std::string(4096, 'x');
    m_files.push_back(text);
    test::RecordingSink garbage;
    const auto none = readMxfCompanion(text, &garbage);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->masterMetadata);
    ASSERT_EQ(garbage.findings.size(), 1u);
    EXPECT_EQ(garbage.findings[0].id, E_XMLVALIDATOR_NRT_MISSING);

    // A cut file keeps the frames read before the cut.
    mxfsynth::FileDescription cut = withSystemItem(mxfsynth::PresetId::AvcIntra100_1080i25, 30);
    // Built once uncut just to learn the size, because the cut is placed at half of it.
    const std::size_t size = mxfsynth::build(cut).bytes.size();
    mxfsynth::Defect truncate;
    truncate.kind = mxfsynth::DefectKind::Truncate;
    truncate.truncateAt = size / 2;
    cut.defects.push_back(truncate);
    test::RecordingSink cutSink;
    const auto partial = readMxfCompanion(write("CUT.MXF", cut), &cutSink);
    ASSERT_TRUE(partial);
    // Half of the file holds some frames but not all 30. The header metadata comes before the
    // essence, so master metadata is expected as well.
    EXPECT_GT(partial->frames.size(), 0u);
    EXPECT_LT(partial->frames.size(), 30u);
    EXPECT_TRUE(partial->masterMetadata);
    ASSERT_EQ(cutSink.findings.size(), 1u);
    EXPECT_EQ(cutSink.findings[0].id, E_XMLVALIDATOR_NRT_MISSING);
    EXPECT_EQ(cutSink.findings[0].text.rfind("cannot read MXF file '", 0), 0u) << cutSink.findings[0].text;
}

// Swaps one UMID for one of 48 bytes, which is neither the basic 32 nor the extended 64, and
// expects the read to report its size.
TEST_F(CompanionMedia, AUmidOfAnotherSizeEndsTheReadWithAFinding) {
    mxfsynth::FileDescription description = withSystemItem(mxfsynth::PresetId::AvcIntra100_1080i25, 5);
    bool changed = false;
    for (auto& partition : description.partitions)
        for (auto& package : partition.packages)
            for (auto& element : package.elements)
                if (!changed && element.kind == mxfsynth::ItemKind::SystemItem &&
                    element.value.size() == 35 && element.value[0] == 0x83) {
                    // The item is 3 leading bytes plus the UMID: 3 + 32 = 35 before, 3 + 48 = 51
                    // after. The length bytes have to change to 48 too, or the item would
                    // contradict itself before its UMID is ever looked at.
                    element.value = mxfsynth::Bytes(51, 0x11);
                    element.value[0] = 0x83;
                    element.value[1] = 0x00;
                    element.value[2] = 48;
                    changed = true;
                }
    // Guards against a preset that no longer holds a matching item, in which case the test would
    // read an unchanged file.
    ASSERT_TRUE(changed);
    test::RecordingSink sink;
    const auto media = readMxfCompanion(write("UMID48.MXF", description), &sink);
    ASSERT_EQ(sink.findings.size(), 1u);
    EXPECT_NE(sink.findings[0].text.find("valid size"), std::string::npos);
}

// PLAIN reaches the footer through the random index pack. NORIP has no pack and NOFOOTER no
// metadata in the footer, so both must fall back to the header. RUNIN shifts the partitions by 64
// bytes and fails if the run-in is left out of the offsets. The reference has its own frame count,
// so only format and bit rate are compared.
TEST_F(CompanionMedia, MediaObjectReadsFooterElseHeader) {
    const auto reference = readMxfCompanion(write("REF.MXF", withSystemItem(mxfsynth::PresetId::Mpeg2HD_1080i25, 10)), nullptr);
    ASSERT_TRUE(reference->masterMetadata);

    mxfsynth::FileDescription plain = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25);
    mxfsynth::FileDescription noRip = plain;
    noRip.randomIndexPack = false;
    mxfsynth::FileDescription noFooterMetadata = plain;
    for (auto& partition : noFooterMetadata.partitions)
        if (partition.kind == mxfsynth::PartitionKind::Footer) partition.headerMetadata = false;
    mxfsynth::FileDescription runIn = plain;
    runIn.runIn = mxfsynth::Bytes(64, 0);
    // The first pair spells out its type, which the bare braces of the others are then converted
    // to.
    for (const auto& [name, description] :
         {std::pair<const char*, mxfsynth::FileDescription>{"PLAIN.MXF", plain}, {"NORIP.MXF", noRip},
          {"NOFOOTER.MXF", noFooterMetadata}, {"RUNIN.MXF", runIn}}) {
        SCOPED_TRACE(name);
        const auto master = openMxfMediaObject(write(name, description));
        ASSERT_TRUE(master);
        EXPECT_EQ(master->getEssenceFormat(), reference->masterMetadata->getEssenceFormat());
        EXPECT_EQ(master->getBitRate(), reference->masterMetadata->getBitRate());
    }
    // Unlike readMxfCompanion, this reader takes no handler and throws when the file cannot be
    // opened.
    EXPECT_THROW(openMxfMediaObject(scratchFolder() + "/ABSENT.MXF"), util::assertion_failure);
}

// Files of another writer read to their end without findings.
TEST_F(CompanionMedia, ExternalSamples) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const struct {
        const char* file;
        std::size_t frames;
        bool constantEditUnitSize;
    } cases[] = {{"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", 22, false},
                 {"op1a_avci100_1080i25_4xmono24.mxf", 12, true},
                 {"d10_50mbps_625i25_4ch24.mxf", 25, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = vdntest::externalSample(c.file);
        test::RecordingSink sink;
        const auto media = readMxfCompanion(path, &sink);
        // Adds each finding's text to the test output, where a bare count would not say what went
        // wrong.
        for (const auto& f : sink.findings) ADD_FAILURE() << f.text;
        EXPECT_EQ(media->frames.size(), c.frames);
        EXPECT_EQ(media->constantEditUnitSize, c.constantEditUnitSize);
        ASSERT_TRUE(media->masterMetadata);
        const auto master = openMxfMediaObject(path);
        ASSERT_TRUE(master);
        EXPECT_EQ(master->getEssenceFormat(), media->masterMetadata->getEssenceFormat());
        // The duration from the partial read must equal the number of frames counted by the full
        // read.
        EXPECT_EQ(master->getDuration(), static_cast<std::int64_t>(c.frames));
    }
}

TEST_F(CompanionMedia, ProxyIsChosenByExtension) {
    const std::string proxy = write("PROXY.MXF", mxfsynth::makePreset(mxfsynth::PresetId::Proxy));
    test::RecordingSink sink;
    const auto master = openProxy(proxy, &sink);
    ASSERT_TRUE(master);
    EXPECT_EQ(master->getEssenceFormat() & 0xFF, 4u);
    EXPECT_TRUE(sink.findings.empty());

    // Only MXF and MP4 proxies are read.
    for (const char* name : {"proxy.mov", "proxy"}) {
        test::RecordingSink other;
        EXPECT_FALSE(openProxy(scratchFolder() + "/" + name, &other)) << name;
        ASSERT_EQ(other.findings.size(), 1u) << name;
        EXPECT_EQ(other.findings[0].level, 1);
        EXPECT_EQ(other.findings[0].id, E_XMLVALIDATOR_UNSUPPORTED);
        EXPECT_EQ(other.findings[0].text, "Unsupported proxy file type");
    }

    test::RecordingSink movie;
    // The mixed case extension is accepted as MP4, so the call gets as far as the file check and
    // fails there.
    EXPECT_FALSE(openProxy(scratchFolder() + "/absent.Mp4", &movie));
    ASSERT_EQ(movie.findings.size(), 1u);
    EXPECT_EQ(movie.findings[0].level, 2);
    EXPECT_EQ(movie.findings[0].text.rfind("cannot read proxy file '", 0), 0u) << movie.findings[0].text;

    // A proxy that is missing or not MXF is a finding, and the check goes on.
    const std::string text = scratchFolder() + "/BAD.MXF";
    std::ofstream(text) << "not mxf";
    m_files.push_back(text);
    // The two paths fail at different steps: the absent file at the stat call, the text file only
    // inside the MXF reader. Both must give the same id and the same start of the text.
    for (const std::string& path : {scratchFolder() + "/ABSENT.mxf", text}) {
        test::RecordingSink bad;
        EXPECT_FALSE(openProxy(path, &bad));
        ASSERT_EQ(bad.findings.size(), 1u);
        EXPECT_EQ(bad.findings[0].level, 2);
        EXPECT_EQ(bad.findings[0].id, E_XMLVALIDATOR_FILE_READ);
        EXPECT_EQ(bad.findings[0].text.rfind("cannot read proxy file '" + path + "' - ", 0), 0u);
    }
}

}  // namespace
}  // namespace lumbra
