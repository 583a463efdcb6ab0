/*
 * Exercises the 720p conversions in both directions on small hand-built records. The fixture fills
 * an NRT record with LTC, UMID and KLV entries, a test halves it by the parse or the recording
 * path, and the stored entries or the doubled output are compared. Parsing refuses or drops odd
 * values, whereas recording moves them to a neighbouring even frame. The disc key frame and the
 * SMIL time values are tested apart, without the fixture.
 */
#include "writer/metalib/meta_720p.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "writer/metalib/meta_chgpoint.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_rtframe_gen_test_support.h"
#include "writer/metalib/meta_test_support.h"

namespace {
using Entries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr std::uint32_t ltc(std::uint32_t hh, std::uint32_t mm, std::uint32_t ss, std::uint32_t ff) {
    return ff << 24 | ss << 16 | mm << 8 | hh;
}

// Holds one record per test, set up at 25 frames with halfStep 2, the setting under which LTC
// values carry half steps. Tests that need a table without them change halfStep to 1.
class Nrt720pTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(nrtAllocNrtMeta(&m_meta), META_OK);
        m_meta->ltcChangeTable.tcFps = 25;
        m_meta->ltcChangeTable.halfStep = 2;
    }
    void TearDown() override { nrtFreeNrtMeta(m_meta); }

    // Appends after the current last entry, so calls must come in frame order. The whole entry is
    // overwritten, and the prev and next set at allocation are read back into it to keep the list
    // linked.
    void addLtc(std::uint32_t frame, std::uint32_t value, std::uint32_t status) {
        LtcChange* e = nullptr;
        ASSERT_EQ(nrtAllocLtcChg(&m_meta->ltcChangeTable, m_meta->ltcChangeTable.last, &e), META_OK);
        *e = LtcChange{frame, value, status, e->prev, e->next};
    }
    // Creates the table on first use, so a test without such entries leaves the pointer null. Any
    // kind other than NRT_CHG_WHO gets the KLV slot.
    NrtChgTable* table(std::uint32_t kind) {
        NrtChgTable** slot = kind == NRT_CHG_WHO ? &m_meta->bodyUmidWhoChangeTable : &m_meta->klvPacketTable;
        if (!*slot) {
            EXPECT_EQ(nrtAllocChgTable(slot, kind), META_OK);
        }
        return *slot;
    }
    void addWho(std::uint32_t frame) {
        NrtChgTable* t = table(NRT_CHG_WHO);
        BodyUmidWreWhoChange* e = nullptr;
        ASSERT_EQ(nrtAllocUWreWhoChg(t, static_cast<BodyUmidWreWhoChange*>(t->last), &e, 1), META_OK);
        e->frameCount = frame;
        e->status = 2;
    }
    // The generated packet starts with its 16-byte key and the rest becomes the value, so length
    // leaves the key out. The value is copied into its own block because p is gone when the helper
    // returns.
    void addMark(std::uint32_t frame) {
        NrtChgTable* t = table(NRT_CHG_KLV);
        std::vector<std::uint8_t> p = rtgen::essenceMarkPacket("_Flash");
        KlvPacket* e = nullptr;
        ASSERT_EQ(nrtAllocKlvChg(t, static_cast<KlvPacket*>(t->last), &e), META_OK);
        e->frameCount = frame;
        std::memcpy(e->key, p.data(), 16);
        e->length = static_cast<std::uint32_t>(p.size() - 16);
        e->value = static_cast<std::uint8_t*>(xmlMemAlloc(e->length));
        std::memcpy(e->value, p.data() + 16, e->length);
        e->status = 3;
    }
    Entries ltcEntries() const {
        Entries out;
        for (LtcChange* e = m_meta->ltcChangeTable.first; e; e = e->next) out.emplace_back(e->frameCount, e->status);
        return out;
    }
    // Reads the entries as KlvPacket, so only a KLV table may be passed. A null table gives an
    // empty list, the same as a table without entries.
    std::vector<std::uint32_t> frames(const NrtChgTable* t) const {
        std::vector<std::uint32_t> out;
        for (auto* e = t ? static_cast<KlvPacket*>(t->first) : nullptr; e; e = e->next) out.push_back(e->frameCount);
        return out;
    }
    // What a writer puts out at frame-rate code f.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> written(std::int32_t f) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        const LtcChangeTable* t = &m_meta->ltcChangeTable;
        // Walks with the output function instead of the next links, so that a synthesised end
        // entry is listed as well.
        for (const LtcChange* e = t->first; e; e = metaGetNextLtcChange(e, t, f))
            out.emplace_back(metaGetLtcChangeFrmCnt(e, t, f), metaGetLtcChangeTc(e, t, f));
        return out;
    }

    // Outlives the record, since TearDown runs before the fixture's members are destroyed.
    MetaLibArea m_area;
    NrtMeta* m_meta = nullptr;
};

const std::uint32_t kStart = ltc(0x10, 0, 0, 0);
// This is half step 999 counted from kStart: 19 x 25 + 24 = 499 whole frames make 998, and the 80h
// bit in the hours adds one.
const std::uint32_t kEnd = ltc(0x90, 0, 0x19, 0x24);  // 10:00:19:24 second half

// The last entry sits on the odd frame 999, the second half of the last pair. It is stored as 499
// with the half-step bit cleared, and writing at code 5 restores both the odd number and the bit.
TEST_F(Nrt720pTest, EncodesAndWritesBackA50pClip) {
    m_meta->duration = 1000;
    addLtc(0, kStart, 1);
    addLtc(999, kEnd, 3);
    ASSERT_EQ(nrt720pEncodeFrame(m_meta, 5), META_OK);
    EXPECT_EQ(m_meta->duration, 500u);
    EXPECT_EQ(ltcEntries(), (Entries{{0, 1}, {499, 3}}));
    EXPECT_EQ(m_meta->ltcChangeTable.last->value, kEnd & ~0x80u);
    EXPECT_EQ(written(5), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, kStart}, {999, kEnd}}));
    EXPECT_EQ(metaGetNrtMetaDuration(m_meta, 5), 1000u);
    // Another rate writes what is stored.
    EXPECT_EQ(written(2).back(), (std::pair<std::uint32_t, std::uint32_t>{499, kEnd & ~0x80u}));
}

// 1001 frames do not divide into pairs. The parse path gives a warning and leaves the record as it
// was, while the recording path gives up the odd frame, so 1000 is halved to 500.
TEST_F(Nrt720pTest, OddDurationRefusedAtParseRepairedAtRecording) {
    m_meta->duration = 1001;
    addLtc(0, kStart, 1);
    addLtc(1000, ltc(0x10, 0, 0x20, 0x00), 3);
    EXPECT_EQ(nrt720pEncodeFrame(m_meta, 5), META_WARNING);
    EXPECT_EQ(m_meta->duration, 1001u);
    EXPECT_EQ(ltcEntries(), (Entries{{0, 1}, {1000, 3}}));
    ASSERT_EQ(nrt720pTransNrtMetaForRec(m_meta, 5), META_OK);
    EXPECT_EQ(m_meta->duration, 500u);
    // The last frame moves back two half steps: 10:00:20:00 becomes 10:00:19:24.
    EXPECT_EQ(ltcEntries(), (Entries{{0, 1}, {499, 3}}));
    EXPECT_EQ(m_meta->ltcChangeTable.last->value, ltc(0x10, 0, 0x19, 0x24));
    // The refusals below reuse the record that was just halved, whose last entry is now at frame
    // 499.
    m_meta->ltcChangeTable.halfStep = 1;
    m_meta->duration = 1001;
    EXPECT_EQ(nrt720pTransNrtMetaForRec(m_meta, 5), META_FAIL);
    m_meta->duration = 1;
    EXPECT_EQ(nrt720pTransNrtMetaForRec(m_meta, 5), META_FAIL);
}

// One stored frame stands for two written ones, but here a single entry is both start and end. At
// code 5 it goes out as a start with status 1 at frame 0, followed by an end with status 3 at
// frame 1, one half step later. At code 2 nothing is added.
TEST_F(Nrt720pTest, SingleEndEntryIsWrittenAsTwo) {
    m_meta->duration = 1;
    addLtc(0, kStart, 3);
    const LtcChangeTable* t = &m_meta->ltcChangeTable;
    EXPECT_EQ(metaGetLtcChangeStatus(t->first, t, 5), 1u);
    const LtcChange* tail = metaGetNextLtcChange(t->first, t, 5);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(metaGetLtcChangeFrmCnt(tail, t, 5), 1u);
    EXPECT_EQ(metaGetLtcChangeTc(tail, t, 5), kStart | 0x80u);
    EXPECT_EQ(metaGetLtcChangeStatus(tail, t, 5), 3u);
    EXPECT_EQ(metaGetNextLtcChange(tail, t, 5), nullptr);
    EXPECT_EQ(metaGetNextLtcChange(t->first, t, 2), nullptr);
}

// Each odd value affects its own part only: the call reports META_FORMAT_ERROR, yet the LTC table
// is still halved. The odd UMID entry at 7 leaves its whole table unconverted.
TEST_F(Nrt720pTest, OddValuesLeaveTablesUnconverted) {
    m_meta->duration = 1000;
    addLtc(0, kStart, 1);
    addLtc(999, kEnd, 3);
    addWho(0);
    addWho(7);
    addMark(9);
    m_meta->keyFrame = static_cast<std::uint32_t*>(xmlMemAlloc(4));
    *m_meta->keyFrame = 301;
    EXPECT_EQ(nrt720pEncodeFrame(m_meta, 6), META_FORMAT_ERROR);
    EXPECT_EQ(m_meta->bodyUmidWhoChangeTable->status, 1u);
    // Status 1 marks the table as unconverted, so the stored 7 is written as 7 and not doubled to
    // 14.
    EXPECT_EQ(metaGetUWreWhoChangeFrmCnt(static_cast<BodyUmidWreWhoChange*>(m_meta->bodyUmidWhoChangeTable->last),
                                         m_meta->bodyUmidWhoChangeTable, 6),
              7u);
    EXPECT_EQ(m_meta->klvPacketTable, nullptr);  // an odd essence mark drops the table
    // The key frame is optional and held by pointer; the odd 301 has no half, so it is removed.
    EXPECT_EQ(m_meta->keyFrame, nullptr);
    EXPECT_EQ(ltcEntries(), (Entries{{0, 1}, {499, 3}}));
}

// Marks must sit on even frames before halving, and two may not end on the same one. The moved
// marks 10, 20, 22 and 998 are stored as 5, 10, 11 and 499, and the mark at 1000 is dropped
// because the clip ends at 999.
TEST_F(Nrt720pTest, RecordingMovesOddEssenceMarks) {
    m_meta->duration = 1000;
    addLtc(0, kStart, 1);
    addLtc(999, kEnd, 3);
    addMark(9);
    addMark(21);
    addMark(22);
    addMark(999);
    addMark(1000);
    ASSERT_EQ(nrt720pTransNrtMetaForRec(m_meta, 5), META_OK);
    // 9 -> 10, 21 -> 20 (22 is taken), 999 is the last frame -> 998, 1000 is past the end.
    EXPECT_EQ(frames(m_meta->klvPacketTable), (std::vector<std::uint32_t>{5, 10, 11, 499}));
}

// An entry's time code has to move with its frame. Frame 1 cannot go back to 0, which is taken, so
// it goes on to 2 and is stored as 1. Frame 41 goes back to 40 and is stored as 20.
TEST_F(Nrt720pTest, RecordingMovesOddLtcEntriesToHalfSteps) {
    m_meta->duration = 100;
    addLtc(0, kStart, 1);
    addLtc(1, ltc(0x10, 0, 0, 0x01), 4);   // right after an even entry: the following half step
    addLtc(41, ltc(0x10, 0, 0x02, 0x00), 1);  // the preceding half step
    addLtc(99, ltc(0x90, 0, 0x03, 0x10), 3);
    ASSERT_EQ(nrt720pTransNrtMetaForRec(m_meta, 5), META_OK);
    EXPECT_EQ(ltcEntries(), (Entries{{0, 1}, {1, 4}, {20, 1}, {49, 3}}));
    LtcChange* e = m_meta->ltcChangeTable.first->next;
    EXPECT_EQ(e->value, ltc(0x90, 0, 0, 0x01));
    // One half step before 10:00:02:00 is the second half of 10:00:01:24, hence the 0x90 in the
    // hours.
    EXPECT_EQ(e->next->value, ltc(0x90, 0, 0x01, 0x24));
    EXPECT_EQ(m_meta->ltcChangeTable.last->value, ltc(0x10, 0, 0x03, 0x10));
}

// With 1000 frames the last entry belongs at 999, so one at 997 makes the record inconsistent.
// That is found before anything is halved, which is why the later calls can go on using the same
// record.
TEST_F(Nrt720pTest, InconsistentOrUnconvertedRecords) {
    m_meta->duration = 1000;
    addLtc(0, kStart, 1);
    addLtc(997, kEnd, 3);
    EXPECT_EQ(nrt720pEncodeFrame(m_meta, 5), META_FAIL);
    EXPECT_EQ(m_meta->duration, 1000u);  // nothing halved
    EXPECT_EQ(nrt720pTransNrtMetaForRec(m_meta, 5), META_FAIL);
    EXPECT_EQ(nrt720pEncodeFrame(m_meta, 1), META_INVALIDARG);
    EXPECT_EQ(nrt720pEncodeFrame(nullptr, 5), META_INVALIDARG);
    // A rate without the conversion: half-step LTC values cannot be used as they are.
    EXPECT_EQ(nrt720pEncodeFrame(m_meta, 2), META_FORMAT_ERROR);
    EXPECT_EQ(m_meta->ltcChangeTable.ltc720pValid, 1u);
    m_meta->ltcChangeTable.halfStep = 1;
    EXPECT_EQ(nrt720pEncodeFrame(m_meta, 2), META_OK);
    // ltc720pValid tells the two outcomes apart: 1 after the refusal with half steps, 2 once the
    // table can be used as it is.
    EXPECT_EQ(m_meta->ltcChangeTable.ltc720pValid, 2u);
    // Without half steps a 720p table stays as it is.
    EXPECT_EQ(nrt720pEncodeFrame(m_meta, 5), META_FORMAT_ERROR);
    EXPECT_EQ(ltcEntries(), (Entries{{0, 1}, {997, 3}}));
    // The unconverted table is written without doubling, even at code 5.
    EXPECT_EQ(metaGetLtcChangeFrmCnt(m_meta->ltcChangeTable.last, &m_meta->ltcChangeTable, 5), 997u);
}

// One clip with number 7 and a fixed UMID serves all the cases, and only its rate code changes.
// META_FORMAT_ERROR goes with a deleted key frame, whereas META_FAIL for an invalid rate leaves
// the key frame and its count alone.
TEST(Nrt720pDisc, KeyFrameOfTheClip) {
    MetaLibArea area;
    IdxIndex* index = nullptr;
    ASSERT_EQ(idxAllocIndex(&index), META_OK);
    IdxClip* clip = nullptr;
    ASSERT_EQ(idxAllocateClip(index, nullptr, &clip), META_OK);
    if (!clip->info) clip->info = static_cast<IdxClipInfo*>(metaAllocZero(sizeof(IdxClipInfo)));
    clip->info->number = 7;
    for (int i = 0; i < 22; ++i) clip->umid[i] = static_cast<std::uint8_t>(i + 1);
    struct Case {
        const char* name;
        std::uint32_t fps, number, frame;
        bool byUmid, uri;
        std::int32_t result;
        bool kept;
        std::uint32_t frameAfter;
    } cases[] = {
        {"even frame of a 59.94p clip", 6, 0, 300, true, false, META_OK, true, 150},
        {"odd frame of a 59.94p clip", 6, 0, 301, true, false, META_FORMAT_ERROR, false, 0},
        {"found by clip number", 5, 7, 40, false, false, META_OK, true, 20},
        {"another clip number", 5, 8, 40, false, false, META_FORMAT_ERROR, false, 0},
        {"only a uri", 5, 0, 40, false, true, META_FORMAT_ERROR, false, 0},
        {"a 50i clip keeps its count", 2, 7, 41, false, false, META_OK, true, 41},
        {"an invalid rate code", 1, 7, 41, false, false, META_FAIL, true, 41},
    };
    // Each case builds a new disc record, because the call may delete the key frame or halve its
    // count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DmtDiscMeta* disc = nullptr;
        ASSERT_EQ(dmtAllocDiscMeta(&disc), META_OK);
        ASSERT_EQ(dmtAllocKeyFrame(disc), META_OK);
        clip->info->fps = c.fps;
        DmtKeyFrame* k = disc->discKeyFrame;
        k->clipNumber = c.number;
        k->frameCount = c.frame;
        if (c.byUmid)
            for (int i = 0; i < 22; ++i) k->umid[10 + i] = static_cast<std::uint8_t>(i + 1);
        // Only the first four bytes decide whether a UMID is present, so one of them must be
        // nonzero for the lookup to use the bytes from 10 on.
        if (c.byUmid) k->umid[0] = 6;
        if (c.uri) k->uri = metaAllocText("a.mxf", 5);
        EXPECT_EQ(dmt720pEncodeFrame(disc, index), c.result);
        ASSERT_EQ(disc->discKeyFrame != nullptr, c.kept);
        if (c.kept) {
            EXPECT_EQ(disc->discKeyFrame->frameCount, c.frameAfter);
        }
        dmtFreeDiscMeta(disc);
    }
    EXPECT_EQ(dmt720pEncodeFrame(nullptr, index), META_INVALIDARG);
    idxFreeIndex(index);
}

// Kinds 6 and 8 double 1001 to 2002, and kind 4 passes it through. Null arguments must give 0 and
// not be read.
TEST(Nrt720pOutput, SmilTimeValuesAndMissingArguments) {
    std::uint32_t v = 1001;
    EXPECT_EQ(metaGetSmiTimeFrame(&v, 6), 2002u);
    EXPECT_EQ(metaGetSmiTimeFrame(&v, 8), 2002u);
    EXPECT_EQ(metaGetSmiTimeFrame(&v, 4), 1001u);
    EXPECT_EQ(metaGetSmiTimeFrame(nullptr, 6), 0u);
    EXPECT_EQ(metaGetLtcChangeTc(nullptr, nullptr, 5), 0u);
    EXPECT_EQ(metaGetNrtMetaKeyframe(nullptr, 5), 0u);
}
}  // namespace
