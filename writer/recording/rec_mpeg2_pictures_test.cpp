/*
 * Builds MPEG-2 headers byte by byte, hands them to CParseMpeg as access units and checks the
 * return values, the error point and the picture pointer table. Most tests spell a stream as a
 * letter pattern: accessUnits turns it into units, feed passes them on in stream order and then
 * flushes, and typesOf reads the table back as letters in display order. Unit numbers count
 * pictures from zero, because a GOP header shares the unit of the picture behind it. The error
 * point lives outside the parser, so tests that check it take it once beforehand. Later tests use
 * ffmpeg output and the picture manager.
 */
#include "writer/recording/rec_mpeg2_pictures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "writer/base/error_points.h"
#include "writer/metafiles/rec_master_meta.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/read_whole.h"
#include "testing/writeraccess/pict_manager_access.h"

using namespace NorlWriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Returns 12 bytes, plus 64 for each matrix asked for. The sizes are packed as two 12-bit values:
// 78 04 38 reads as 0x780 (1920) and 0x438 (1080).
Bytes sequenceHeader(bool intraMatrix, bool nonIntraMatrix) {
    // 1920 x 1080, aspect 3, frame rate 3, bit rate 0x3FFFF
    Bytes b = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x33, 0xFF, 0xFF, 0xC0, 0x00};
    if (intraMatrix) {
        // Bit 1 of byte 11 announces the intra matrix, whose first bit is bit 0 of that same byte.
        // The matrix is therefore shifted by one bit, and the flag for the second matrix lands in
        // the last bit of its 64th byte.
        b[11] |= 0x02;
        b.insert(b.end(), 64, 0x10);
        if (nonIntraMatrix) b.back() |= 0x01;
    } else if (nonIntraMatrix) {
        // Without an intra matrix the second flag directly follows the first, in bit 0 of byte 11.
        b[11] |= 0x01;
    }
    if (nonIntraMatrix) b.insert(b.end(), 64, 0x10);
    return b;
}

// The 0x08 is the marker bit inside an otherwise zero time code; 0x40 in the last byte is the
// closed GOP flag.
Bytes gopHeader(bool closed) { return {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, static_cast<std::uint8_t>(closed ? 0x40 : 0)}; }

// The temporal reference has ten bits, eight in the first byte and two at the top of the next,
// with the three-bit coding type below them. Type 3 with reference 1 gives 0x00, 0x58.
Bytes pictureHeader(int codingType, int temporalReference) {
    return {0, 0, 1, 0x00, static_cast<std::uint8_t>(temporalReference >> 2),
            static_cast<std::uint8_t>(((temporalReference & 3) << 6) | (codingType << 3)), 0xFF, 0xF8,
            0, 0, 1, 0x01, 0x55};  // and a slice the walk never reaches
}

// One access unit a picture: 'g' open and 'c' closed GOP headers go in front of the next
// picture; I P B are coding types 1 2 3, and '0' '4' '7' those raw coding types. Temporal
// references count the pictures of each GOP in stream order.
std::vector<Bytes> accessUnits(const std::string& pattern) {
    std::vector<Bytes> units;
    // Holds GOP headers until a picture arrives, so both leave in one unit. A header at the end of
    // a pattern, with no picture behind it, is dropped.
    Bytes pending;
    int tr = 0;
    for (char c : pattern) {
        if (c == 'g' || c == 'c') {
            const Bytes h = gopHeader(c == 'c');
            pending.insert(pending.end(), h.begin(), h.end());
            tr = 0;
            continue;
        }
        // A digit passes through as its own value, which lets a pattern carry coding types outside
        // I, P and B.
        const int type = c == 'I' ? 1 : c == 'P' ? 2 : c == 'B' ? 3 : c - '0';
        const Bytes p = pictureHeader(type, tr++);
        pending.insert(pending.end(), p.begin(), p.end());
        units.push_back(pending);
        pending.clear();
    }
    return units;
}

struct Outcome {
    std::vector<bool> results;
    bool flushed = false;
};

// Feeding goes on after a failed unit, and the flush runs in any case, so results holds one value
// per unit and the error point may come from either stage.
Outcome feed(CParseMpeg& parser, MasterMetadata::TRUVKOBMasterMetadataEx& meta, const std::vector<Bytes>& units,
         Util::Event* event = nullptr) {
    Outcome run;
    std::uint64_t position = 0;
    for (const auto& unit : units) {
        // The parser gets the address of the local pointer, so a test without an event passes a
        // valid address holding null. The position is the sum of the sizes of the units before
        // this one.
        run.results.push_back(parser.SetPicturePointerData(unit.data(), unit.size(), meta, position, &event));
        position += unit.size();
    }
    run.flushed = parser.FlushPicturePointerData(meta.picturePointerTable.entries, meta, &event);
    return run;
}

MasterMetadata::TRUVKOBMasterMetadataEx clip(std::int32_t fps, std::int64_t clipBegin) {
    MasterMetadata::TRUVKOBMasterMetadataEx meta;
    meta.setFps(static_cast<MasterMetadata::FpsType>(fps));
    meta.setVideoClipBegin(clipBegin);
    return meta;
}

std::string typesOf(const MasterMetadata::TRUVKOBMasterMetadataEx& meta) {
    std::string s;
    for (const auto& raw : meta.picturePointerTable.entries) s += "IbPB"[PicturePointerEntry::fromBytes(raw).typeCode & 3];
    return s;
}

}  // namespace

TEST(Mpeg2Pictures, EachViolatedRuleFailsItsAccessUnitAndNamesItsCheck) {
    struct Case {
        const char* pattern;
        std::int32_t fps;
        int failingUnit;  // -1: every unit passes
        std::uint8_t point;
    } cases[] = {
        {"gIBBPBBPBBPBBPBB", 1, -1, 0},
        {"gIBBPBBPBBPBBPBBP", 1, 15, 7},   // a sixteenth picture is always a rule broken too
        {"gIBBB", 1, 3, 8},                // a third consecutive B
        {"gIPPPPP", 1, 5, 7},              // a fifth P at 25 frames
        {"gIPPPP", 4, 4, 7},               // a fourth P at 50P
        {"gIPPPP", 5, 4, 7},
        {"gIPPPP", 6, -1, 0},
        {"gIP", 8, 1, 7},                  // a rate without a P limit: every P
        {"gIP", 0, 1, 7},
        {"gIBBI", 1, 3, 6},                // a second I
        {"gPBBgI", 1, 3, 4},               // a GOP header after a GOP without its I
        {"gIBgIIgI", 1, 3, 6},             // the second I first, then the GOP it spoilt
        {"gI0", 1, 1, 5},
        {"gI4", 1, 1, 9},
        {"gI5", 1, 1, 10},
        {"gI7", 1, 1, 10},
    };
    for (const auto& c : cases) {
        takeErrorPoint(true);
        // A clip begin of 10 leaves room for the two leading B pictures of the open GOPs; at 0 the
        // flush would record point 13 for them.
        auto meta = clip(c.fps, 10);
        CParseMpeg parser;
        const Outcome run = feed(parser, meta, accessUnits(c.pattern));
        // Every unit from the failing one on is expected to fail, not just that one. In gIBgIIgI
        // unit 3 is the second I, and unit 4 fails as well because its GOP header closes the
        // spoilt GOP.
        for (int i = 0; i < static_cast<int>(run.results.size()); ++i)
            EXPECT_EQ(run.results[i], c.failingUnit < 0 || i < c.failingUnit) << c.pattern << " unit " << i;
        // One point is expected even where several units fail: gIBgIIgI reports 6, from its first
        // failure. The patterns that pass must also get through the flush without a point.
        EXPECT_EQ(takeErrorPoint(true), c.point ? errorpoint::A(10, c.point) : errorpoint::empty) << c.pattern;
    }
}

// Each of these units ends in check 3: a start code must stand at the very first byte, a header
// must be complete, and another start code must follow an extension.
TEST(Mpeg2Pictures, AccessUnitsWithoutAStartCodeOrCutShortFail) {
    const Bytes cases[] = {
        {0, 0, 0, 1, 0xB8},                        // zero stuffing in front
        {},                                        // nothing
        {0, 0, 1, 0xB8, 0, 0},                     // a GOP header cut short
        {0, 0, 1, 0x00, 0},                        // a picture header cut short
        {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x33, 0xFF, 0xFF, 0xC0, 0x02, 0x10},  // a matrix cut short
        {0, 0, 1, 0xB5, 0x14, 0x8A},               // nothing after an extension
    };
    for (const auto& unit : cases) {
        takeErrorPoint(true);
        auto meta = clip(1, 10);
        CParseMpeg parser;
        EXPECT_FALSE(parser.SetPicturePointerData(unit.data(), unit.size(), meta, 0, nullptr)) << unit.size();
        EXPECT_EQ(takeErrorPoint(true), errorpoint::A(10, 3)) << unit.size();
    }
    // A sequence end code ends the walk without a picture.
    auto meta = clip(1, 10);
    CParseMpeg parser;
    const Bytes end = {0, 0, 1, 0xB7};
    // True means that no rule was broken, not that a picture was found.
    EXPECT_TRUE(parser.SetPicturePointerData(end.data(), end.size(), meta, 0, nullptr));
}

TEST(Mpeg2Pictures, SixteenthPictureIsNeverStored) {
    auto meta = clip(1, 10);
    CParseMpeg parser;
    // Eighteen pictures go in for fifteen slots. Unit 15, the sixteenth picture, is also the fifth
    // P of its GOP.
    const Outcome run = feed(parser, meta, accessUnits("gIBBPBBPBBPBBPBBPBB"));
    EXPECT_FALSE(run.results[15]);
    // The flush still places the fifteen pictures that had slots.
    EXPECT_EQ(meta.picturePointerTable.entries.size(), 15u);
    EXPECT_EQ(typesOf(meta), "BBIBBPBBPBBPBBP");
}

TEST(Mpeg2Pictures, OpenGopIsEnteredInDisplayOrder) {
    auto meta = clip(1, 5);
    Util::Event event(false, true);
    CParseMpeg parser;
    const Outcome run = feed(parser, meta, accessUnits("gIBBPBBPBB"), &event);
    EXPECT_TRUE(run.flushed);
    EXPECT_EQ(typesOf(meta), "BBIBBPBBP");
    const auto first = PicturePointerEntry::fromBytes(meta.picturePointerTable.entries[0]);
    EXPECT_EQ(first.gopStart, 1);
    EXPECT_EQ(first.accessUnitSize, pictureHeader(3, 1).size());
    EXPECT_EQ(first.position, gopHeader(false).size() + pictureHeader(1, 0).size() + 65536u);
    // Byte 0 of a stored entry is its GOP start mark.
    for (std::size_t i = 1; i < meta.picturePointerTable.entries.size(); ++i)
        EXPECT_EQ(meta.picturePointerTable.entries[i][0], 0) << i;
    EXPECT_EQ(meta.getBNumBeforeI(), 2);
    EXPECT_TRUE(event.lock(0));
}

TEST(Mpeg2Pictures, LeadingBPicturesAtClipBeginZeroFail) {
    takeErrorPoint(true);
    auto meta = clip(1, 0);
    Util::Event event(false, true);
    CParseMpeg parser;
    // Two B pictures of an open GOP are shown before the first I, but a clip begin of 0 has no
    // frames in front of it to cover them. The flush fails and the event stays unset.
    EXPECT_FALSE(feed(parser, meta, accessUnits("gIBBPBB"), &event).flushed);
    EXPECT_EQ(takeErrorPoint(true), errorpoint::A(10, 13));
    EXPECT_FALSE(event.lock(0));

    // Found at the second GOP header, the same failure records no check of its own.
    auto meta2 = clip(1, 0);
    CParseMpeg parser2;
    const Outcome run = feed(parser2, meta2, accessUnits("gIBBPBBgIBB"));
    EXPECT_TRUE(run.results[5]);
    EXPECT_FALSE(run.results[6]);
    EXPECT_EQ(takeErrorPoint(true), errorpoint::A(10, 13));  // from the final flush only
}

TEST(Mpeg2Pictures, ClosedGopMarksItsLeadingBPictures) {
    auto meta = clip(1, 0);
    Util::Event event(false, true);
    CParseMpeg parser;
    EXPECT_TRUE(feed(parser, meta, accessUnits("cIBBP"), &event).flushed);
    std::vector<int> codes;
    for (const auto& raw : meta.picturePointerTable.entries) codes.push_back(raw[8]);
    // Byte 8 of an entry is its type code. The leading B pictures get code 1 and do not count as B
    // pictures before the I, which is why a clip begin of 0 passes here.
    EXPECT_EQ(codes, (std::vector<int>{1, 1, 0, 2}));
    EXPECT_EQ(meta.getBNumBeforeI(), 0);
    EXPECT_TRUE(event.lock(0));
}

TEST(Mpeg2Pictures, LastGopWithoutOneIFailsTheFlush) {
    for (const char* pattern : {"gIBBgPBB", "gIBBgIPIP"}) {
        takeErrorPoint(true);
        auto meta = clip(1, 10);
        CParseMpeg parser;
        EXPECT_FALSE(feed(parser, meta, accessUnits(pattern)).flushed) << pattern;
        EXPECT_EQ(takeErrorPoint(true).bytes[3], pattern[5] == 'P' ? 12 : 6) << pattern;
    }
}

TEST(Mpeg2Pictures, SequenceHeaderIsSteppedOverWithItsMatrices) {
    struct Case {
        bool intra, nonIntra;
        std::size_t length;
    } cases[] = {{false, false, 12}, {true, false, 76}, {false, true, 76}, {true, true, 140}};
    for (const auto& c : cases) {
        Bytes unit = sequenceHeader(c.intra, c.nonIntra);
        ASSERT_EQ(unit.size(), c.length);
        // A GOP and a picture header follow directly, so a wrong step over the matrices would miss
        // the next start code and the call would fail.
        for (const auto& part : {gopHeader(true), pictureHeader(1, 0)}) unit.insert(unit.end(), part.begin(), part.end());
        auto meta = clip(1, 0);
        CParseMpeg parser;
        // The starting values 9 and 99 differ from the expected answers, so an output left
        // unwritten shows up.
        std::uint8_t type = 9;
        std::uint16_t tr = 99;
        bool first = false;
        EXPECT_TRUE(parser.GetPicturePointerData(unit.data(), unit.size(), meta, type, tr, first)) << c.length;
        EXPECT_EQ(type, 0);
        EXPECT_EQ(tr, 0);
        EXPECT_TRUE(first);
        const auto& seq = parser.sequenceHeader();
        EXPECT_TRUE(seq.read);
        EXPECT_EQ(seq.horizontalSize, 1920);
        EXPECT_EQ(seq.verticalSize, 1080);
        EXPECT_EQ(seq.aspectRatio, 3);
        EXPECT_EQ(seq.frameRate, 3);
        EXPECT_EQ(seq.bitRate, 0x3FFFFu);
    }
}

TEST(Mpeg2Pictures, GetAnswersThePictureItFound) {
    auto meta = clip(1, 0);
    CParseMpeg parser;
    std::uint8_t type = 9;
    std::uint16_t tr = 0;
    bool first = true;
    const auto units = accessUnits("gIB");
    EXPECT_TRUE(parser.GetPicturePointerData(units[0].data(), units[0].size(), meta, type, tr, first));
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(first);
    EXPECT_TRUE(parser.GetPicturePointerData(units[1].data(), units[1].size(), meta, type, tr, first));
    // The answer is the table's type code, 3 for a B picture and 0 for an I, not the coding type
    // from the stream.
    EXPECT_EQ(type, 3);
    EXPECT_EQ(tr, 1);
    EXPECT_FALSE(first);
    type = 9;
    const Bytes end = {0, 0, 1, 0xB7};
    EXPECT_TRUE(parser.GetPicturePointerData(end.data(), end.size(), meta, type, tr, first));
    // The call succeeds without a picture, and the type keeps the 9 set before it.
    EXPECT_EQ(type, 9);
}

namespace {

// The access units of an elementary stream: each begins at the sequence or GOP header in front
// of its picture, or at the picture.
std::vector<Bytes> splitAccessUnits(const Bytes& es) {
    std::vector<Bytes> units;
    std::size_t start = 0;
    // True once the current unit has its picture header. Sequence and GOP headers before that stay
    // in the unit; the next one of the three codes after it starts a new unit.
    bool picture = false;
    for (std::size_t i = 0; i + 4 <= es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
        const std::uint8_t code = es[i + 3];
        if (code == 0x00 || code == 0xB3 || code == 0xB8) {
            if (picture) {
                units.emplace_back(es.begin() + start, es.begin() + i);
                start = i;
                picture = false;
            }
            picture = picture || code == 0x00;
        }
    }
    // The last unit runs to the end of the stream, with whatever follows its picture.
    if (start < es.size()) units.emplace_back(es.begin() + start, es.end());
    return units;
}

}  // namespace

TEST(Mpeg2Pictures, RealStreamsAreEnteredInTheOrderTheyAreShown) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir("mpeg2pictures");
    for (const std::string flags : {"+bitexact", "+bitexact+cgop"}) {
        const std::string file = dir.path + "/s.m2v";
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 47 -c:v mpeg2video -g 15 -bf 2 "
            "-sc_threshold 1000000000 -threads 1 -fflags +bitexact -flags:v " + flags + " -f mpeg2video " + file;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        std::ifstream in(file, std::ios::binary);
        const Bytes es = vdntest::restOfBytes<Bytes>(in);
        std::string shown = vdntest::commandOutput("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 " + file);
        // Keeps only the type letters, dropping line ends and separators, so that each character
        // is one shown frame.
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](char c) { return c != 'I' && c != 'P' && c != 'B'; }),
                    shown.end());
        ASSERT_EQ(shown.size(), 47u);

        auto meta = clip(1, 0);
        CParseMpeg parser;
        const Outcome run = feed(parser, meta, splitAccessUnits(es));
        // Comparing with 47 values also proves that the splitter made one unit per picture.
        EXPECT_EQ(run.results, std::vector<bool>(47, true)) << flags;
        EXPECT_TRUE(run.flushed) << flags;
        std::string table = typesOf(meta);
        // ffprobe has a single letter for B pictures, so the two B codes are merged before
        // comparing.
        std::replace(table.begin(), table.end(), 'b', 'B');
        EXPECT_EQ(table, shown) << flags;
        // One GOP start a GOP; in a closed GOP it is the I picture.
        std::string starts;
        for (const auto& raw : meta.picturePointerTable.entries) starts += raw[0] ? 'S' : '.';
        // At most 15 pictures a GOP means that 47 pictures need at least four GOPs.
        EXPECT_EQ(std::count(starts.begin(), starts.end(), 'S'), 4) << starts;
        if (flags.find("cgop") != std::string::npos) {
            for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i] == 'S', shown[i] == 'I') << i;
        }
        EXPECT_EQ(meta.getBNumBeforeI(), 0);
    }
}

TEST(Mpeg2Pictures, PictureManagerBooksTypesThroughTheParser) {
    // The manager is reached through a shared instance, so it is reset first, and the parser
    // factory is in place before the clip is set up.
    PictureManagerTestAccess::reset();
    auto meta = clip(1, 0);
    meta.setChNum(2);
    PictureManager::setParserFactory([] { return std::make_unique<MpegPictureClassifier>(); });
    PictureManager& book = PictureManager::instance();
    book.resetForClip(meta);
    for (const auto& unit : accessUnits("gIBBPgIBB")) EXPECT_TRUE(book.setPicture(unit.data(), unit.size()));
    const Bytes noStartCode = {1, 2, 3, 4};
    EXPECT_FALSE(book.setPicture(noStartCode.data(), noStartCode.size()));
    // Types are booked in stream order, I B B P I B B, not in display order, and the rejected unit
    // adds no entry.
    EXPECT_EQ(book.pictureTypes(), (std::vector<std::uint8_t>{0, 3, 3, 2, 0, 3, 3}));
}
