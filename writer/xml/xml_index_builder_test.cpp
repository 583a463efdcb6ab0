/*
 * Runs ParseIndex over index texts assembled by the toctest helpers and checks its outputs
 * together: the returned code, the status and bitmaps in the error info, and the records left in
 * the index. The fixture holds one parser handle and the index of the latest parse, so a test must
 * read index_ and info_ before it parses again. A fault inside a record costs that record and
 * keeps the index, while a fault in the document's frame leaves no index.
 */
#include "writer/xml/xml_index_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace {

using namespace toctest;

std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// Bits are read from the least significant end: position 10 is bit 2 of byte 1. Positions count
// from 0 in table order, so the second of three clips is position 1.
bool bit(const std::uint8_t* map, int position) { return (map[position / 8] >> (position % 8)) & 1; }

int count(const IdxClip* c) {
    int n = 0;
    for (; c; c = c->next) ++n;
    return n;
}

int count(const IdxEditlist* e) {
    int n = 0;
    for (; e; e = e->next) ++n;
    return n;
}

class IndexBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        handle_ = metaCreateParserHandle();
    }
    void TearDown() override {
        if (index_) idxFreeIndex(index_);
        metaDestroyParserHandle(handle_);
    }
    // Frees the previous index first, so record pointers from an earlier parse dangle after this
    // call. index_ is null before ParseIndex runs, so a test for null cannot see a stale index.
    // info_ is not cleared here: a case that expects status 0 right after a failing one relies on
    // ParseIndex to reset it.
    std::int32_t parse(const std::string& text, std::int32_t clipLimit = kIndexClipLimitUnchecked) {
        if (index_) idxFreeIndex(index_);
        index_ = nullptr;
        return ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &index_, handle_, &info_, clipLimit);
    }
    MetaLibArea area_{16 << 20};
    MetaParserHandle* handle_ = nullptr;
    IdxIndex* index_ = nullptr;
    MetaIndexErrorInfo info_{};
};

TEST_F(IndexBuilderTest, SoundIndexFillsEveryRecord) {
    const std::string text =
        index(clip(1, " aspectRatio=\"16:9\" playable=\"false\" referer=\"E0001  E0002\"",
                   "100",
                   "<video umid=\"" + umid44(0x1001) +
                       "\" file=\"C0001V01.MXF\" type=\"DV25DATA_411\" header=\"65536\" clipBegin=\"0000\"/>"
                       "<audio umid=\"" + umid44(0x1101) +
                       "\" file=\"C0001A01.MXF\" type=\"LPCM24\" header=\"4096\" trackDst=\"CH2\"/>"
                       "<rtmeta file=\"C0001R01.BIM\" header=\"1\" type=\"some-unknown-type-20\"/>"
                       "<meta file=\"C0001M01.XML\" type=\"LM-Meta\"/>") +
                  clip(2),
              editlist(1) + editlist(2), component(1));
    ASSERT_EQ(parse(text), META_OK) << info_.status << " line " << info_.line;
    ASSERT_NE(index_, nullptr);
    EXPECT_STREQ(index_->qarinIdRef, kDiscId);
    EXPECT_STREQ(index_->clipTablePath, "/Clip/");
    EXPECT_STREQ(index_->editlistTablePath, "/Edit/");
    EXPECT_STREQ(index_->componentTablePath, "/Sub/");
    ASSERT_EQ(count(index_->clips), 2);
    const IdxClip* c = index_->clips;
    EXPECT_EQ(c->info->number, 1u);
    EXPECT_EQ(c->duration, 100u);
    EXPECT_EQ(c->info->ch, 2u);
    // The value "false" is stored as 1, while clip 2, for which the test passes no such attribute,
    // has 2. Neither is 0, so the field must not be read as a truth value.
    EXPECT_EQ(c->info->playable, 1u);
    // The referer value has two spaces between its names, and the gap must not count as a third,
    // empty reference.
    EXPECT_EQ(c->info->referenceCount, 2);
    EXPECT_STREQ(c->info->file, "C0001M01.MXF");
    EXPECT_EQ(c->umid[21], 0x01);
    ASSERT_NE(c->info->video, nullptr);
    EXPECT_STREQ(c->info->video->file, "C0001V01.MXF");
    EXPECT_EQ(c->info->video->headerSize, 65536u);
    ASSERT_NE(c->info->audio, nullptr);
    EXPECT_EQ(c->info->audio->codec, 3u);
    ASSERT_NE(c->info->rtMeta, nullptr);
    // An rtmeta type the builder does not know gives codec 0 and keeps the clip, with the parse
    // still META_OK.
    EXPECT_EQ(c->info->rtMeta->codec, 0u);
    ASSERT_NE(c->info->files, nullptr);
    EXPECT_EQ(c->info->files->kind, static_cast<std::uint32_t>(IDX_FILE_NRT));
    EXPECT_EQ(c->next->info->playable, 2u);
    ASSERT_EQ(count(index_->editlists), 2);
    EXPECT_EQ(index_->editlists->number, 1u);
    EXPECT_EQ(index_->editlists->dur, 50u);
    EXPECT_EQ(index_->editlists->videoCodecCount, 1);
    ASSERT_EQ(count(index_->components), 1);
    EXPECT_EQ(index_->components->info->kind, 2u);

    ASSERT_EQ(parse(index("")), META_OK);
    EXPECT_EQ(index_->clips, nullptr);
}

// Each unsound record is dropped with its bit set; the rest of the index stays.
TEST_F(IndexBuilderTest, UnsoundRecordsAreDroppedAndMarked) {
    // The result is what the parse returns, the status is the detail left in info_. The last three
    // fields give the position of the one bit that must be set in each map, or -1 for a map that
    // must stay clear. Edit list 100 shows that a warning keeps its record and sets no bit.
    struct Case {
        const char* what;
        std::string clips, edls, comps;
        std::int32_t result, status;
        int clipsLeft, edlsLeft, compsLeft;
        int clipBit, edlBit, compBit;
    } cases[] = {
        {"dur 0", clip(1) + clip(2, "", "0") + clip(3), "", "", META_FORMAT_ERROR, 33, 2, 0, 0, 1, -1, -1},
        {"nine audio", clip(1, "", "100", std::string(9 * 0, ' ') + [] {
             std::string a;
             for (int i = 0; i < 9; ++i)
                 a += "<audio umid=\"" + umid44(0x1100 + i) +
                      "\" file=\"A.MXF\" type=\"LPCM16\" header=\"0\" trackDst=\"CH1\"/>";
             return a;
         }()),
         "", "", META_UNSUPPORTED, 245, 0, 0, 0, 0, -1, -1},
        {"no track", clip(1, "", "100", "<meta file=\"M.XML\" type=\"LM-Meta\"/>"), "", "", META_FORMAT_ERROR, 33, 0,
         0, 0, 0, -1, -1},
        {"referer over 99", clip(1, " referer=\"E0001 E0100\""), "", "", META_FORMAT_ERROR, 33, 0, 0, 0, 0, -1, -1},
        {"edit list 100 kept", "", editlist(100), "", META_WARNING, 246, 0, 1, 0, -1, -1, -1},
        {"second playlist", "", editlist(1).substr(0, editlist(1).size() - 2) +
                                    "><playlist file=\"P.SMI\"/><playlist file=\"Q.SMI\"/></editlist>" + editlist(2),
         "", META_FORMAT_ERROR, 7, 0, 1, 0, -1, 0, -1},
        {"component ch 2", clip(1), "", component(1, "2") + component(2), META_FORMAT_ERROR, 33, 1, 0, 1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        const std::int32_t r = parse(index(c.clips, c.edls, c.comps));
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(info_.status, c.status) << c.what;
        // An error code does not mean that there is no index: the sound records must still be
        // reachable after an unsound one is dropped.
        ASSERT_NE(index_, nullptr) << c.what;
        EXPECT_EQ(count(index_->clips), c.clipsLeft) << c.what;
        EXPECT_EQ(count(index_->editlists), c.edlsLeft) << c.what;
        EXPECT_EQ(count(index_->components), c.compsLeft) << c.what;
        // Three positions cover the longest list here. In the first case only bit 1 of the clip
        // map may be set; with -1 the comparison is false for each p, so all three bits must be
        // clear.
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(bit(info_.invalidClips, p), p == c.clipBit) << c.what << " clip " << p;
            EXPECT_EQ(bit(info_.invalidEditlists, p), p == c.edlBit) << c.what << " edl " << p;
            EXPECT_EQ(bit(info_.invalidComponents, p), p == c.compBit) << c.what << " comp " << p;
        }
    }
}

// Each attribute of a track or file element is read by its row: a value it refuses drops the clip,
// an attribute it does not know only reports 6, a missing required one drops the clip with 4.
TEST_F(IndexBuilderTest, TrackAttributesAreTakenOrRefusedByTheirRows) {
    // Left open and without its required header, so that a case can add, spoil or omit attributes
    // before it closes the element.
    const std::string video = "<video umid=\"" + umid44(0x1001) + "\" file=\"V.MXF\" type=\"DV25DATA_411\"";
    struct Case {
        const char* what;
        std::string body;
        std::int32_t result, status;
        int clipsLeft;
    } cases[] = {
        {"instId of 16", video + " header=\"0\"/><meta file=\"M.XML\" type=\"LM-Meta\" instId=\"0123456789ABCDEF\"/>",
         META_OK, 0, 1},
        {"instId of 15", video + " header=\"0\"/><meta file=\"M.XML\" type=\"LM-Meta\" instId=\"0123456789ABCDE\"/>",
         META_FORMAT_ERROR, 33, 0},
        {"unknown attribute", video + " header=\"0\" other=\"1\"/>", META_FORMAT_ERROR, 6, 1},
        {"no header", video + "/>", META_FORMAT_ERROR, 4, 0},
        {"clipBegin 12", video + " header=\"0\" clipBegin=\"12\"/>", META_OK, 0, 1},
        {"trackDst CH9", "<audio umid=\"" + umid44(0x1101) +
                             "\" file=\"A.MXF\" type=\"LPCM16\" header=\"0\" trackDst=\"CH9\"/>",
         META_FORMAT_ERROR, 33, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(index(clip(1, "", "100", c.body))), c.result) << c.what;
        EXPECT_EQ(info_.status, c.status) << c.what;
        ASSERT_NE(index_, nullptr) << c.what;
        // The count is needed beside the code: an unknown attribute and a missing header both
        // return META_FORMAT_ERROR, but the first keeps the clip and the second loses it.
        EXPECT_EQ(count(index_->clips), c.clipsLeft) << c.what;
    }
    ASSERT_EQ(parse(index(clip(1, "", "100", video + " header=\"0\" clipBegin=\"12\"/>"))), META_OK);
    EXPECT_EQ(index_->clips->info->video->begin, 12u);
}

// These faults lie in the root element, its attributes or the tables themselves, so dropping a
// record cannot mend them: the parse returns META_FAIL and hands out no index.
TEST_F(IndexBuilderTest, DocumentFaultsStopAndFreeTheIndex) {
    const std::string ns = "xmlns=\"urn:schemas-lumbraMedia:index\"";
    // The second clip table is made by swapping the four characters of the x element for a closing
    // and a new opening tag. The long path swaps the six characters of /Clip/ for 31 letters.
    struct Case {
        const char* what;
        std::string text;
        std::int32_t status;
    } cases[] = {
        {"wrong root", "<other " + ns + "/>", 3},
        {"no qarinId", "<indexFile " + ns + "/>", 4},
        {"short qarinId", "<indexFile " + ns + " qarinId=\"0123\"/>", 33},
        {"no declaration", std::string("<indexFile qarinId=\"") + kDiscId + "\"/>", 3},
        {"no editlistTable", index("", "", "", false), 3},
        {"two clip tables", index("<x/>").replace(index("<x/>").find("<x/>"), 4, "</clipTable><clipTable path=\"/a/\">"),
         7},
        {"long path", index("").replace(index("").find("/Clip/"), 6, std::string(31, 'p')), 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.text), META_FAIL) << c.what;
        EXPECT_EQ(info_.status, c.status) << c.what;
        EXPECT_EQ(index_, nullptr) << c.what;
    }
}

// The clip limit of a volume not checked yet is the larger platform limit, so a parse before
// the volume's tree check keeps its clips; each root keeps the limit its check set.
TEST_F(IndexBuilderTest, ClipLimitDropsTheClipsBeyondIt) {
    EXPECT_EQ(metaIndexClipLimit("/never/checked"), 1200);
    EXPECT_EQ(metaIndexClipLimitSet("/never/checked"), 0);
    ASSERT_EQ(parse(index(clip(1))), META_OK);
    EXPECT_EQ(count(index_->clips), 1);
    // The third clip's tracks are out of place, which outranks the limit's own warning.
    EXPECT_EQ(parse(index(clip(1) + clip(2) + clip(3)), 2), META_FORMAT_ERROR);
    EXPECT_EQ(info_.status, 2);
    EXPECT_EQ(count(index_->clips), 2);
    // The limit is inclusive: two clips under a limit of 2 are both kept without a warning.
    EXPECT_EQ(parse(index(clip(1) + clip(2)), 2), META_OK);
    EXPECT_EQ(count(index_->clips), 2);

    metaSetIndexClipLimit("/vol/a", 300);
    metaSetIndexClipLimit("/vol/b", 1200);
    metaSetIndexClipLimit("/vol/b", 5000);  // out of range: kept as it was
    EXPECT_EQ(metaIndexClipLimit("/vol/a"), 300);
    EXPECT_EQ(metaIndexClipLimit("/vol/b"), 1200);
    EXPECT_EQ(metaIndexClipLimit("/vol/c"), 1200);
}

// 1200 clips is the default limit of parse, and 99 is the last edit list number before 100, which
// draws a warning above. META_OK here shows that the bounds themselves are still accepted.
TEST_F(IndexBuilderTest, VolumeOfFullTablesLoads) {
    std::string clips, edls, comps;
    for (int i = 1; i <= 1200; ++i) clips += clip(i);
    for (int i = 1; i <= 99; ++i) edls += editlist(i);
    for (int i = 1; i <= 99; ++i) comps += component(i);
    ASSERT_EQ(parse(index(clips, edls, comps)), META_OK) << info_.status << " line " << info_.line;
    EXPECT_EQ(count(index_->clips), 1200);
    EXPECT_EQ(count(index_->editlists), 99);
    EXPECT_EQ(count(index_->components), 99);
}

}  // namespace
