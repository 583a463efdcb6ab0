/*
 * Runs picture sequences, spelled as strings of I, P and B, through the GOP statistics and checks
 * what comes out. A helper turns a string into the calls that build the statistics, after which a
 * test reads the getters or compares the result with declared values. Comparisons report through
 * an error handler that records text, so the expected lines pin severity, wording and order. A
 * separate test covers the comparison of edit rates.
 */
#include "core/essence/gop_statistics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "core/api/message_ids.h"

namespace {

using velk::veridane::GopStatistics;

// The leading letter keeps the severity, so a single list comparison checks level, text and order
// together.
struct Recorder : truv::ErrorHandler {
    std::vector<std::string> lines;
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string& t) override { lines.push_back("W " + t); }
    void error(const util::uuid&, const std::string& t) override { lines.push_back("E " + t); }
    void fatalError(const util::uuid&, const std::string& t) override { lines.push_back("F " + t); }
};

// Feeds a stream the way the AVC validator does: endGop before each I, finish at the end.
void feed(GopStatistics& g, const std::string& types, bool interlaced = false) {
    for (char c : types) {
        std::uint8_t t = c == 'I' ? 1 : c == 'P' ? 2 : 3;
        if (t == 1 && !g.currentGop().empty()) g.endGop(false);
        g.addPicture(t);
    }
    g.finish(interlaced);
}

TEST(GopStatistics, ShortLastBRunIsTolerated) {
    GopStatistics g;
    // GOPs of 7, 7 and 5 pictures: the last stops after one B of a run, which must not count as a
    // shorter run or a different GOP.
    feed(g, "IBBPBBPIBBPBBPIBBPB");
    EXPECT_TRUE(g.constantB());
    EXPECT_TRUE(g.allIdentical());
    EXPECT_EQ(7, g.longestGop());
    EXPECT_EQ(2, g.longestBRun());
}

TEST(GopStatistics, DifferentMiddleGopBreaksIdenticalAndConstantB) {
    GopStatistics g;
    feed(g, "IBBPBBPIBPIBBPBBP");
    EXPECT_FALSE(g.constantB());
    EXPECT_FALSE(g.allIdentical());
}

TEST(GopStatistics, ShortBRunBeforeAnotherRunInTheLastGopCounts) {
    GopStatistics g;
    // In the last GOP, IBPBB, a P follows the single B. That run is therefore complete and differs
    // from the runs of 2 before it.
    feed(g, "IBBPBBPIBPBB");
    EXPECT_FALSE(g.constantB());
}

TEST(GopStatistics, ComparisonsReportOnceWithBothValues) {
    GopStatistics g;
    Recorder rec;
    g.setErrorHandler(&rec);
    // Two GOPs of 12 pictures, flagged interlaced, compare as 24. Declaring less than that is an
    // error, declaring more only a warning.
    feed(g, "IPPPPPPPPPPPIPPPPPPPPPPP", true);
    const auto id = E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA;
    g.checkMaxGop(24, id, "AVCSubDescriptor.MaxGOP");
    EXPECT_TRUE(rec.lines.empty());
    g.checkMaxGop(12, id, "AVCSubDescriptor.MaxGOP");
    g.checkMaxGop(30, id, "AVCSubDescriptor.MaxGOP");
    g.checkMaxBPictures(0, id, "AVCSubDescriptor.MaxBPictures");
    g.checkClosedGop(false, id, "AVCSubDescriptor.ClosedGOP");
    g.setNotClosed();
    g.checkClosedGop(true, id, "AVCSubDescriptor.ClosedGOP");
    g.noteRefFrames(4);
    g.checkMaxRefFrames(2, id, "AVCSubDescriptor.MaxRefFrames");
    EXPECT_THAT(rec.lines,
                testing::ElementsAre("E AVCSubDescriptor.MaxGOP (12) inconsistent with bitstream (24)",
                                     "W AVCSubDescriptor.MaxGOP (30) inconsistent with bitstream (24)",
                                     "W AVCSubDescriptor.ClosedGOP (false) inconsistent with bitstream (true)",
                                     "E AVCSubDescriptor.ClosedGOP (true) inconsistent with bitstream (false)",
                                     "E AVCSubDescriptor.MaxRefFrames (2) inconsistent with bitstream (4)"));
}

TEST(GopStatistics, MaxGopZeroOnlyContradictsIntraOnly) {
    const auto id = E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA;
    GopStatistics intra, longGop;
    Recorder a, b;
    intra.setErrorHandler(&a);
    longGop.setErrorHandler(&b);
    feed(intra, "IIII", true);
    feed(longGop, "IPPIPP");
    // A declared 0 is reported against the intra-only clip, whose value is 1, but not against GOPs
    // of three pictures.
    intra.checkMaxGop(0, id, "M");
    longGop.checkMaxGop(0, id, "M");
    EXPECT_THAT(a.lines, testing::ElementsAre("W M (0) inconsistent with bitstream (1)"));
    EXPECT_TRUE(b.lines.empty());
}

TEST(EditRateEquals, CrossMultipliesAndRejectsAbsentOrZero) {
    using velk::veridane::editRateEquals;
    // 25 * 2 equals 50 * 1, whereas further down 30000 * 1 is not 30 * 1001 = 30030.
    EXPECT_TRUE(editRateEquals({25, 1}, truv::MXFRational{50, 2}));
    EXPECT_FALSE(editRateEquals({25, 1}, std::nullopt));
    EXPECT_FALSE(editRateEquals({25, 1}, truv::MXFRational{25, 0}));
    EXPECT_FALSE(editRateEquals({30000, 1001}, truv::MXFRational{30, 1}));
    EXPECT_TRUE(editRateEquals({2147483647, 1}, truv::MXFRational{2147483647, 1}));
}

}  // namespace
