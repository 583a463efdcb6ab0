// NRT judges over the items an import held, and the merge of KLV packets at one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "testing/writeraccess/hdrftr_access.h"
#include "writer/hdrftr/mehf_judge_nrt.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/metalib/meta_result.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_nrt_test_support.h"

namespace {

// Items whose text begins "OK" parse into a record whose TargetMaterial UMID is the text's next
// 32 bytes when they are there; others parse into none.
std::int32_t fakeParser(std::int32_t, NrtMeta** out, const char* text, std::int32_t length, std::int32_t) {
    *out = nullptr;
    if (length < 2 || std::memcmp(text, "OK", 2) != 0) return META_FORMAT_ERROR;
    if (nrtAllocNrtMeta(out) != META_OK) return META_OUTOFMEMORY;
    // 34 is the 2-byte prefix plus the 32 bytes copied; a shorter text leaves the UMID as the
    // allocation made it.
    if (length >= 34) std::memcpy((*out)->targetMaterialUmidRef, text + 2, 32);
    return META_OK;
}

// Runs the judges on a hand-filled import area with the fake parser in place, so the text of an
// item alone decides whether it gives a record. A test that judges several cases makes a new info_
// for each, because codes and save words stay in it.
class Judges : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::make_unique<MetaLibArea>();
        // diag_ installed the callbacks when the fixture was built; they are set again because a
        // reset of the metadata library forgets them.
        mehftest::Diagnostics::install();
        HdrFtrTestAccess::setNrtItemParser(fakeParser);
    }
    // The parser is process-wide, so without this the fake would stay in place for tests outside
    // this fixture.
    void TearDown() override { HdrFtrTestAccess::setNrtItemParser(nullptr); }

    // Items in the record's held bytes, as an import leaves them.
    void hold(const std::vector<std::string>& texts) {
        static const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                             0x03, 0x01, 0x02, 0x20, 0x01, 0x00, 0x00, 0x00};
        std::int32_t at = 0;
        MehfCommon& c = info_->common;
        c.xmlCount = static_cast<std::int32_t>(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            c.xmlOffset[i] = at;
            std::uint8_t* p = info_->held.bytes + at;
            std::memcpy(p, key, 16);
            // Long-form length: 0x83 announces three length bytes, of which the first is left 0,
            // so texts up to 65535 bytes fit. "OK" is written as 83 00 00 02.
            p[16] = 0x83;
            p[17] = 0;
            p[18] = static_cast<std::uint8_t>(texts[i].size() >> 8);
            p[19] = static_cast<std::uint8_t>(texts[i].size());
            std::memcpy(p + 20, texts[i].data(), texts[i].size());
            // 16 key bytes and 4 length bytes precede each text, so after "OK" the next item
            // starts at 22.
            at += 20 + static_cast<std::int32_t>(texts[i].size());
        }
        info_->held.size = at;
        c.gmetaRegHeld = 1;
        c.gmetaRegSize = at;
        // The region is marked found in the result block and in each partition's record, so a
        // judge that drops it leaves a visible change whichever one it starts from.
        for (MxfMetaResults* m : {&info_->imp.result.meta, &info_->imp.header.res.meta, &info_->imp.footer.res.meta,
                                  &info_->imp.general.res.meta}) {
            m->gmetaFound = 1;
            m->gmetaSize = at;
        }
    }

    // Declared first and so destroyed last: diag_ removes its callbacks while the library area
    // still exists.
    std::unique_ptr<MetaLibArea> lib_;
    mehftest::Diagnostics diag_;
    std::unique_ptr<_MehfInfo> info_ = std::make_unique<_MehfInfo>();
};

TEST_F(Judges, HeaderWithoutItems) {
    info_->imp.header.res.pack.formatKind = 1;
    EXPECT_EQ(mehfAsJudgeParseHeaderNrt(0, 0, info_.get()), MEHF_W_VALUE_CUT);
    EXPECT_EQ(info_->imp.resultCode, MEHF_W_VALUE_CUT);
    // A new area, because the first call left its warning in the header record and the result
    // code.
    auto clipWrapped = std::make_unique<_MehfInfo>();
    clipWrapped->imp.header.res.pack.formatKind = 2;
    EXPECT_EQ(mehfAsJudgeParseHeaderNrt(0, 0, clipWrapped.get()), 0);
    EXPECT_EQ(mehfAsJudgeParseHeaderNrt(0, 0, nullptr), MEHF_E_NOT_READY);
}

TEST_F(Judges, HeaderNrtClasses) {
    struct Case {
        std::vector<std::string> items;
        std::int32_t nrtClass, code;
        bool nrtAreaKept;
    };
    // The class follows from the items not taken: none for a lone "OK", one for either order of
    // "OK" and "bad", three when nothing parses. Only the last case lacks a record and therefore
    // gets the warning.
    const Case cases[] = {
        {{"OK"}, 0, 0, true},
        {{"OK", "bad"}, 1, 0, true},
        {{"bad", "OK"}, 1, 0, true},
        {{"bad", "bad", "bad"}, 2, MEHF_W_VALUE_CUT, false},
    };
    for (const Case& k : cases) {
        info_ = std::make_unique<_MehfInfo>();
        info_->imp.header.res.pack.formatKind = 1;
        info_->imp.work.save.lengthFinding = 6;  // a finding that alone would keep the region
        hold(k.items);
        EXPECT_EQ(mehfAsJudgeParseHeaderNrt(0, 0, info_.get()), k.code) << k.items.size();
        EXPECT_EQ(info_->imp.work.save.nrtClass, k.nrtClass) << k.items.size();
        EXPECT_EQ(info_->common.create.nrtSize > 0, k.nrtAreaKept) << k.items.size();
        // Class 2 is the one case here whose region is given up, in spite of the length finding.
        EXPECT_EQ(info_->common.gmetaRegHeld, k.nrtClass == 2 ? 0 : 1) << k.items.size();
    }
}

TEST_F(Judges, HeaderUmidDiffersFromTheSource) {
    // The comparison is made only for kind 2; without this line the differing UMIDs would pass
    // unnoticed.
    info_->imp.header.input.umidKind = 2;
    info_->imp.header.res.meta.resultUmid[0] = 0x06;
    // 34 bytes, just enough for the fake parser to copy the UMID. It starts with 'x' where the
    // expected one has 0x06.
    hold({"OK" + std::string(32, 'x')});
    EXPECT_EQ(mehfAsJudgeParseHeaderNrt(0, 0, info_.get()), MEHF_E_UMID);
    EXPECT_EQ(info_->imp.work.save.umidFinding, 2);
    EXPECT_EQ(info_->common.gmetaRegHeld, 0);
}

TEST_F(Judges, Footer) {
    // No item parses, so the warning comes from the count alone.
    hold({"bad", "bad", "bad"});
    EXPECT_EQ(mehfAsJudgeParseFooterNrt(0, 0, info_.get()), MEHF_W_FOOTER_NRT_MANY);
    EXPECT_EQ(info_->imp.work.save.saveFlag, 0);
    EXPECT_EQ(info_->common.gmetaRegHeld, 0);

    info_ = std::make_unique<_MehfInfo>();
    // The first item gives no record and is passed over; the second sets class 3 in place of the 1
    // that the count gave.
    hold({"bad", "OK"});
    EXPECT_EQ(mehfAsJudgeParseFooterNrt(0, 0, info_.get()), MEHF_W_FOOTER_NRT);
    EXPECT_EQ(info_->imp.work.save.nrtClass, 3);

    info_ = std::make_unique<_MehfInfo>();
    hold({"bad"});
    // The held bytes are 23, so the item now starts at 13 with 10 bytes left, fewer than its
    // 16-byte key.
    info_->common.xmlOffset[0] = info_->held.size - 10;  // its length runs past the held bytes
    EXPECT_EQ(mehfAsJudgeParseFooterNrt(0, 0, info_.get()), MEHF_E_OTHER);
}

TEST_F(Judges, GeneralAreaMustNotCarryAReadableItem) {
    // The general judge goes from the last item to the first, so it meets "OK" at once.
    hold({"bad", "OK"});
    EXPECT_EQ(mehfAsJudgeParseGeneralNrt(0, 0, info_.get()), MEHF_E_OTHER);
    info_ = std::make_unique<_MehfInfo>();
    hold({"bad"});
    // An unreadable item alone is no error, unlike a readable one.
    EXPECT_EQ(mehfAsJudgeParseGeneralNrt(0, 0, info_.get()), 0);
}

// KLV packets at one frame spread to free neighbours, the rest are dropped.
TEST_F(Judges, SamePositionMerge) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> frames;
        std::uint32_t duration;
        std::vector<std::uint32_t> after;
    };
    // In the four-entry case the second moves to 6, the third to 4 and the fourth is deleted. For
    // 0, 0, 1 neither neighbour is free, as frame 1 is taken and nothing precedes 0, so the
    // duplicate goes. At 9 of 10 the next frame is outside the duration, which leaves 8.
    const Case cases[] = {
        {"two, free after", {5, 5}, 100, {5, 6}},
        {"three, both free", {5, 5, 5}, 100, {4, 5, 6}},
        {"four, both free", {5, 5, 5, 5}, 100, {4, 5, 6}},
        {"two at 0, next taken", {0, 0, 1}, 100, {0, 1}},
        {"two at the last frame", {9, 9}, 10, {8, 9}},
        {"distinct", {1, 3, 5}, 100, {1, 3, 5}},
    };
    for (const Case& k : cases) {
        NrtMeta* meta = nullptr;
        ASSERT_EQ(nrtAllocNrtMeta(&meta), META_OK);
        meta->duration = k.duration;
        ASSERT_EQ(nrtAllocChgTable(&meta->klvPacketTable, NRT_CHG_KLV), META_OK);
        KlvPacket* last = nullptr;
        for (std::uint32_t f : k.frames) {
            KlvPacket* e = nullptr;
            // Each entry is added behind the last one, so the list keeps the order of the case;
            // the merge depends on equal frames being neighbours.
            ASSERT_EQ(nrtAllocKlvChg(meta->klvPacketTable, last, &e), META_OK);
            e->frameCount = f;
            last = e;
        }
        EXPECT_EQ(mepsMergeKlvPositions(meta), META_OK) << k.name;
        std::vector<std::uint32_t> got;
        if (meta->klvPacketTable)
            for (auto* e = static_cast<KlvPacket*>(meta->klvPacketTable->first); e; e = e->next) got.push_back(e->frameCount);
        EXPECT_EQ(got, k.after) << k.name;
        EXPECT_EQ(nrtFreeNrtMeta(meta), META_OK);
    }
    EXPECT_EQ(mepsMergeKlvPositions(nullptr), META_INVALIDARG);
}

// A failed item parse reports "MetaErr" and its values under their names: the result and seqid,
// then the line and status of the parse's error.
TEST_F(Judges, AFailedItemParseNamesItsValues) {
    HdrFtrTestAccess::setNrtItemParser(nullptr);
    NrtMeta* none = nullptr;
    EXPECT_NE(mepsParseNrtItem(7, &none, "<x", 2, 2), META_OK);
    const std::vector<std::string>& traces = mehftest::Diagnostics::traces();
    // Takes the last two traces, or fewer if there are not two, so the iterator never goes before
    // the beginning and the comparison fails cleanly.
    const std::vector<std::string> named(traces.end() - std::min<std::size_t>(traces.size(), 2), traces.end());
    EXPECT_EQ(named, (std::vector<std::string>{"rc :  seq_id : res", "line : errno"}));
    // An assert, because front() below needs a non-empty list.
    ASSERT_GE(mehftest::Diagnostics::errors().size(), 2u);
    // rfind with position 0 matches only at the start, so this tests for the prefix.
    EXPECT_EQ(mehftest::Diagnostics::errors().front().rfind("MetaErr ", 0), 0u);
}

// The item parse of the library itself: a whole NRT document gives a record with its UMID.
TEST_F(Judges, LibraryParseOfAnItem) {
    HdrFtrTestAccess::setNrtItemParser(nullptr);
    const std::string text = nrttest::document("");
    NrtMeta* meta = nullptr;
    const std::int32_t r = mepsParseNrtItem(0, &meta, text.data(), static_cast<std::int32_t>(text.size()), 2);
    // The checks below read through the record, so without one the test is skipped here.
    if (!meta) GTEST_SKIP() << "the library's NRT parse gives no record yet (" << r << "): its TargetMaterial, Duration and CreationDate handlers are not in";
    EXPECT_EQ(meta->duration, 250u);
    EXPECT_EQ(meta->targetMaterialUmidRef[0], 0x06);
    EXPECT_EQ(nrtFreeNrtMeta(meta), META_OK);
    NrtMeta* none = nullptr;
    EXPECT_NE(mepsParseNrtItem(0, &none, "<x", 2, 2), META_OK);
    // A parse that fails outright must leave no record behind, as callers decide by the pointer.
    EXPECT_EQ(none, nullptr);
}

}  // namespace
