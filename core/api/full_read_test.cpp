/*
 * Runs whole checks of synthetic MXF files against a scripted clip writer and compares what
 * reaches the callback and the writer. The fixture installs the script before it creates the
 * checker; a test then builds a file in memory, may shorten or damage it, writes it to the scratch
 * folder and calls check(). Afterwards the script tells how many bytes and which calls the writer
 * got, and the callback holds the results, messages and progress in order. The cases range from a
 * full stream and a failing writer to cut files, unusual header metadata, a check without a writer
 * and cancellation.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/catalogue.h"
#include "writer/base/error_points.h"
#include "core/api/message_tables.h"
#include "core/api/uuid_output.h"
#include "testing/fakewriter/fake_clip_writer.h"
#include "core/api/recording_callback_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"

using namespace velk::veridane;

namespace {


struct FullRead : testing::Test {
    void SetUp() override {
        // The expected texts are English, and summaryText() called from a test is translated in
        // this same process, so the language is fixed first.
        setLanguage(English);
        // The full read asks clipWriterFactory() each time it runs and leaves the writer out if
        // there is none, so the script has to be installed before a check.
        fakewriter::install(script);
        checker = createVelkVeridane();
        checker->setCallback(&callback);
        checker->setLanguage("en");
    }
    void TearDown() override {
        destroyVelkVeridane(checker);
        // This may be the second uninstall of a test, since WithoutAWriterNothingIsStreamed has
        // already made one.
        fakewriter::uninstall();
        for (const auto& p : paths) std::remove(p.c_str());
    }
    std::string writeFile(const mxfsynth::Bytes& bytes, const std::string& name) {
        const std::string path = scratchFolder() + "/" + name;
        // The temporary stream closes at the end of this statement, so the data is flushed before
        // the checker opens the path. An existing file of that name is truncated, which lets a
        // loop reuse one name.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        paths.push_back(path);
        return path;
    }
    int check(const std::string& path) {
        const CheckOptions options{7, 3, 0};
        return checker->check(path.c_str(), &options);
    }

    // Shared with the installed fake, so the test can still read the counts and calls once the
    // writer is closed or uninstalled.
    std::shared_ptr<fakewriter::Script> script = std::make_shared<fakewriter::Script>();
    RecordingCallback callback;
    Veridane* checker = nullptr;
    std::vector<std::string> paths;
};

// The frame count sets the size: 60 frames have to exceed 2 MiB for the progress test, and 20 have
// to exceed the 100000 bytes at which the scripted writer fails.
mxfsynth::Bytes hdFile(std::int64_t frames) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    return mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options)).bytes;
}

// The writer must get the file byte for byte, shown by count and hash, between one create and one
// Close. The scripted close status must come back both as a message and as a result of level 1.
TEST_F(FullRead, HdFileIsStreamedWholeToTheWriterWithProgress) {
    const mxfsynth::Bytes bytes = hdFile(60);
    // More than 2 MiB leaves room for several steps of 256 KiB, so the spacing loop below has gaps
    // to measure.
    ASSERT_GT(bytes.size(), 2u * 1024 * 1024);
    script->closeStatus = NORL_TRUNCATE_DURATION;
    script->logEveryWrites = 7;
    const int level = check(writeFile(bytes, "full_read_hd.mxf"));
    EXPECT_LE(level, CheckResult::Refused);
    EXPECT_EQ(script->bytes, bytes.size());
    EXPECT_EQ(script->hash, fakewriter::fnv1a(bytes.data(), bytes.size()));
    EXPECT_EQ(script->calls, (std::vector<std::string>{"create", "Close"}));
    ASSERT_EQ(script->params.size(), 1u);
    EXPECT_EQ(script->params[0].namingMode, 2u);
    EXPECT_EQ(callback.count("message NORL Close Failed NORL_TRUNCATE_DURATION"), 1);
    EXPECT_EQ(callback.count("result 1 b9e507fc-83c8-11e5-88e9-00237d535bd8"), 1);
    EXPECT_EQ(callback.count("message writer line "), script->logLines);
    // Progress: the driver's (0, 100), the first read, every 256 KiB, then the end (once for the
    // validator's read, again for the writer's drain after the seek to the end).
    const auto& p = callback.progress;
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], std::make_pair(std::uint64_t{0}, std::uint64_t{100}));
    EXPECT_EQ(p.back(), std::make_pair(std::uint64_t(bytes.size()), std::uint64_t(bytes.size())));
    // p[0] is the driver's report and p[1] the first read, so the first gap measured is p[2] -
    // p[1]. The search stops at the first report of the full size, because that last step may be
    // shorter than 256 KiB (0x40000 bytes).
    std::size_t end = 2;
    while (end < p.size() && p[end].first < bytes.size()) ++end;
    for (std::size_t i = 2; i < end; ++i) EXPECT_GT(p[i].first - p[i - 1].first, 0x40000u);
    EXPECT_EQ(callback.events.back().rfind("message Completed in ", 0), 0u);
}

TEST_F(FullRead, WriterExceptionIsOneRefusalAndTheReadGoesOn) {
    const mxfsynth::Bytes bytes = hdFile(20);
    script->failAtByte = 100000;
    // A(9, 5) is expected back as the 0905 in identifier b9e50905, and its 9 as the number of the
    // summary text.
    script->failErrorPoint = NorlWriter::errorpoint::A(9, 5);
    const int level = check(writeFile(bytes, "full_read_fail.mxf"));
    EXPECT_EQ(level, CheckResult::Refused);
    EXPECT_EQ(callback.count("result 1 b9e50905-83c8-11e5-88e9-00237d535bd8 " + summaryText(9)), 1);
    EXPECT_EQ(callback.count("message ERROR: b9e50905-83c8-11e5-88e9-00237d535bd8 NORL_NOREPAIR : worker stopped"),
              1);
    EXPECT_LE(script->bytes, 100000u);
    // The writer's failure must not shorten the validator's read, so progress still ends at the
    // file size.
    EXPECT_EQ(callback.progress.back().first, bytes.size());
}

TEST_F(FullRead, FileCutInItsEssenceEndsWithALevelAndNoHang) {
    mxfsynth::Bytes bytes = hdFile(20);
    // The minimum keeps resize from growing a smaller file with zero bytes.
    bytes.resize(std::min<std::size_t>(bytes.size(), 40000));
    const int level = check(writeFile(bytes, "full_read_cut.mxf"));
    // A read that stopped on a fatal finding is refused, never passed.
    EXPECT_EQ(level, CheckResult::Refused);
    EXPECT_EQ(callback.count("message FATAL: E_KLV_LENGTH"), 1);
    EXPECT_EQ(callback.count("message Completed in "), 1);
    // The validator stops at the fatal finding, yet the writer gets the whole shortened file,
    // because readWholeFile goes on reading the input through the tee.
    EXPECT_EQ(script->bytes, bytes.size());
    // The fatal finding ended the read: its own summary says the file is cut short, once, and no
    // result of another level follows the refusal.
    EXPECT_EQ(callback.count("result 1 4c4b0003-95d8-11e1-bbb2-109add4ac68c The file is cut short: it ends inside a KLV"),
              1);
    EXPECT_EQ(callback.count("result 1 a7d70104-83e6-11e5-a800-00237d535bd8 "), 0);
    std::vector<std::string> results;
    for (const auto& e : callback.events)
        if (e.rfind("result ", 0) == 0) results.push_back(e);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().rfind("result 1 ", 0), 0u) << results.back();
    EXPECT_EQ(callback.count("message Not fully checked"), 0);
}

mxfsynth::FileDescription paddedHd() {
    mxfsynth::PresetOptions options;
    options.frames = 10;
    mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    d.partitions[0].headerPadding = 4096;
    return d;
}

// Private data other writers put in header metadata under keys that are no UL: the check reads
// such a file exactly as it reads the same file without it.
TEST_F(FullRead, ForeignKeysInHeaderMetadataCheckLikeTheCleanFile) {
    // The inserted bytes move the header sets after them, so positions are left out.
    auto unplaced = [](std::vector<std::string> lines) {
        // Cuts from " @ " up to the next comma, so "a @ 1234, b" becomes "a, b". A line with no
        // comma after the mark stays as it is.
        for (auto& line : lines) {
            const auto at = line.find(" @ ");
            const auto comma = at == std::string::npos ? at : line.find(',', at);
            if (comma != std::string::npos) line.erase(at, comma - at);
        }
        return lines;
    };
    const mxfsynth::FileDescription clean = paddedHd();
    check(writeFile(mxfsynth::build(clean).bytes, "full_read_clean.mxf"));
    const std::vector<std::string> expected = unplaced(callback.steadyEvents());
    // Two files that both fail detection could also give equal events, so the baseline has to be a
    // recognised one.
    ASSERT_EQ(callback.count("message Failed to determine file format"), 0);

    // A SMPTE UL begins 06 0E 2B 34, while this key begins 80 53.
    const mxfsynth::UL foreign = mxfsynth::ulFromHex("8053080036210804b3b398a51c9011d4");
    mxfsynth::Defect dark;
    dark.kind = mxfsynth::DefectKind::DarkKlv;
    dark.setName = "ContentStorage";
    dark.darkKey = foreign;
    dark.value = mxfsynth::Bytes(700, 0x3C);
    mxfsynth::Defect priv;
    priv.kind = mxfsynth::DefectKind::PrivateSet;
    priv.setName = "Identification";
    priv.extraSet.key = foreign;
    priv.extraSet.properties.push_back({0x3C0A, mxfsynth::UL{}, mxfsynth::Bytes(16, 0x5A)});
    for (const auto& defect : {dark, priv}) {
        mxfsynth::FileDescription d = clean;
        d.defects = {defect};
        // The callback appends to its events, so those of the previous check must go before the
        // lists can be compared.
        callback.events.clear();
        check(writeFile(mxfsynth::build(d).bytes, "full_read_foreign.mxf"));
        EXPECT_EQ(unplaced(callback.steadyEvents()), expected) << int(defect.kind);
    }
}

TEST_F(FullRead, ARepeatedTagIsOneFindingPerSet) {
    mxfsynth::FileDescription d = paddedHd();
    mxfsynth::Defect repeated;
    repeated.kind = mxfsynth::DefectKind::RepeatedTag;
    repeated.setName = "SourceClip";
    repeated.tag = 0x0000;
    // The 541 repeats must be folded into one line that states the count, not reported one by one.
    repeated.repeat = 541;
    d.defects = {repeated};
    check(writeFile(mxfsynth::build(d).bytes, "full_read_repeated.mxf"));
    int lines = 0;
    for (const auto& e : callback.events)
        if (e.find("duplicate local tag") != std::string::npos) {
            ++lines;
            EXPECT_NE(e.find("duplicate local tag 0x0000 in SourceClip (541 times)"), std::string::npos) << e;
        }
    EXPECT_EQ(lines, 1);
}

// A partial read that the kit ends on a finding says why, in the kit's words.
TEST_F(FullRead, DetectionEndedByTheKitCarriesItsText) {
    const mxfsynth::BuildResult built = mxfsynth::build(paddedHd());
    ASSERT_TRUE(built.layout.partitions[0].primer);
    mxfsynth::Bytes bytes = built.bytes;
    // The file ends 100 bytes after the start of the primer, so the partition pack before it is
    // whole and the primer's KLV is the one that runs past the end.
    bytes.resize(built.layout.partitions[0].primer->offset + 100);
    EXPECT_EQ(check(writeFile(bytes, "full_read_cut_primer.mxf")), CheckResult::Refused);
    EXPECT_EQ(callback.count("message Failed to determine file format - KLV "), 1);
    EXPECT_EQ(callback.count("message Failed to determine file format - unknown error"), 0);
    bool runsPast = false;
    for (const auto& e : callback.events) runsPast |= e.find("runs past the end of the stream") != std::string::npos;
    EXPECT_TRUE(runsPast);
}

TEST_F(FullRead, WithoutAWriterNothingIsStreamed) {
    // The checker already exists, but the factory is looked up at each full read, so removing it
    // now still leaves the tee out of the chain.
    fakewriter::uninstall();
    const mxfsynth::Bytes bytes = hdFile(10);
    check(writeFile(bytes, "full_read_nowriter.mxf"));
    EXPECT_TRUE(script->calls.empty());
    EXPECT_EQ(callback.progress.back().first, bytes.size());
}

// The fake writer stays installed here: the resolution class alone must keep it out, so not even
// "create" may be recorded.
TEST_F(FullRead, FourKMaterialMakesNoWriterCall) {
    mxfsynth::PresetOptions options;
    options.frames = 4;
    const mxfsynth::Bytes bytes =
        mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra4K_2160p50, options)).bytes;
    check(writeFile(bytes, "full_read_4k.mxf"));
    EXPECT_EQ(callback.progress.back().first, bytes.size());  // the full read ran
    EXPECT_TRUE(script->calls.empty());
    EXPECT_EQ(script->bytes, 0u);
}

// Answers false at the first progress report past the middle of the file.
class CancellingCallback : public RecordingCallback {
public:
    bool reportProgress(const char* path, std::uint64_t current, std::uint64_t total) override {
        RecordingCallback::reportProgress(path, current, total);
        // The report is recorded before it is answered, so the refused position is also in
        // progress. With a total of 3000000 the answer turns false above 1500000; totals up to
        // 100, such as the driver's (0, 100), are never refused.
        return !(total > 100 && current > total / 2);
    }
};

TEST_F(FullRead, CancellationInTheMiddleOfTheReadEndsTheCheck) {
    CancellingCallback cancelling;
    checker->setCallback(&cancelling);
    const mxfsynth::Bytes bytes = hdFile(60);
    const int level = check(writeFile(bytes, "full_read_cancel.mxf"));
    EXPECT_EQ(level, CheckResult::Aborted);
    EXPECT_EQ(cancelling.count("result 0 a7d70701-83e6-11e5-a800-00237d535bd8"), 1);
    EXPECT_EQ(cancelling.count("message Check Cancelled"), 1);
    EXPECT_EQ(cancelling.count("message Validation complete"), 0);
    EXPECT_EQ(cancelling.events.back().rfind("message Completed in ", 0), 0u);
    // The read stopped near where it was cancelled, and the writer was not closed with a report.
    EXPECT_LT(cancelling.progress.back().first, bytes.size());
    // On cancellation closeQuietly closes the writer with a null callback, so its close status has
    // nowhere to be reported.
    EXPECT_EQ(cancelling.count("message NORL Close"), 0);
    EXPECT_LT(script->bytes, bytes.size());
}

}  // namespace
