/*
 * Builds NonRealTimeMeta, index, disc and edit-list records with their allocation functions, links
 * them and frees them again, checking result codes, links and counts on the way. Several tests end
 * by comparing the bytes in use in the shared pool with the starting level, so a block that a free
 * function misses shows up as a failure. The index search and the version text parser are tested
 * here too.
 */
#include "writer/metalib/meta_nrt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/xml_free_list.h"

namespace {

std::uint32_t poolInUse() { return XMLFreeList::context(XMLFreeList::kSharedPoolIndex).stats().bytesInUse; }

// googletest makes a new fixture object for each test, so area_ is built before and destroyed
// after each body. The checks for 0 bytes in use rely on the pool starting empty.
class NrtRecordTest : public ::testing::Test {
protected:
    MetaLibArea area_;
};

// Records and the parser's work buffer come from one area and must not share bytes.
TEST_F(NrtRecordTest, RecordsNeverLandInTheWorkBuffer) {
    std::vector<void*> blocks;
    // All 64 blocks stay allocated until the loop ends, so each one has a different address and 64
    // KiB of the area is covered.
    for (int i = 0; i < 64; ++i) {
        blocks.push_back(xmlMemAlloc(1024));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_FALSE(XMLFreeList::context(0).owns(blocks.back())) << i;
    }
    for (void* b : blocks) xmlMemFree(b);
}

TEST_F(NrtRecordTest, FullRecordFreesBackToAnEmptyPool) {
    const std::uint32_t before = poolInUse();
    NrtMeta* meta = nullptr;
    ASSERT_EQ(nrtCreateNrtMeta(&meta, 1, 8), META_OK);
    EXPECT_EQ(meta->nrtNamespaceVersion, 200);
    EXPECT_EQ(meta->ltcChangeTable.ltc720pValid, 2u);
    ASSERT_NE(meta->videoFormat, nullptr);
    EXPECT_EQ(metaLLGetSize(&meta->videoFormat->videoRecPort), 1);
    EXPECT_EQ(meta->audioFormat->numOfChannel, 8u);
    ASSERT_NE(meta->subStream, nullptr);

    // One of everything the free walks.
    LtcChange* ltc = nullptr;
    ASSERT_EQ(nrtAllocLtcChg(&meta->ltcChangeTable, nullptr, &ltc), META_OK);
    // The first entry is passed as predecessor and the same variable receives the new one, so ltc
    // ends up at the second entry.
    ASSERT_EQ(nrtAllocLtcChg(&meta->ltcChangeTable, ltc, &ltc), META_OK);
    EXPECT_EQ(meta->ltcChangeTable.count, 2u);
    ASSERT_EQ(nrtAllocUmidChgTables(meta), META_OK);
    // Here created is 2 because the call made the table itself; a table that was already attached
    // gets 1, as the KLV test below checks.
    EXPECT_EQ(meta->klvPacketTable->created, 2u);
    KlvPacket* klv = nullptr;
    ASSERT_EQ(nrtAllocKlvChg(meta->klvPacketTable, nullptr, &klv), META_OK);
    // The value block is allocated by the test but belongs to the packet from here on: it is
    // released only when the record is freed.
    klv->value = static_cast<std::uint8_t*>(xmlMemAlloc(6));
    ASSERT_EQ(nrtAllocNrtKlvChgStatus(meta->klvPacketTable), META_OK);
    BodyUmidWreWhoChange* who = nullptr;
    EXPECT_EQ(nrtAllocUWreWhoChg(meta->bodyUmidWhoChangeTable, nullptr, &who, 0), META_INVALIDARG);
    ASSERT_EQ(nrtAllocUWreWhoChg(meta->bodyUmidWhoChangeTable, nullptr, &who, 1), META_OK);
    ASSERT_EQ(nrtAllocExtCamera(meta), META_OK);
    CamElement* ce = nullptr;
    ASSERT_EQ(nrtAllocCamElement(meta->extCamera, nullptr, &ce), META_OK);
    ASSERT_EQ(nrtAllocDevice(meta), META_OK);
    NrtElement* el = nullptr;
    ASSERT_EQ(nrtAllocElement(meta->device, nullptr, &el), META_OK);
    ASSERT_EQ(nrtAllocAcquisitionRecord(meta), META_OK);
    AcqGroup* group = nullptr;
    AcqItem* item = nullptr;
    ASSERT_EQ(nrtAllocGroup(&meta->acquisitionRecord->groups, 0, &group), META_OK);
    ASSERT_EQ(nrtAllocItem(&group->items, 0, &item), META_OK);
    ASSERT_EQ(nrtAllocExtendedContents(meta), META_OK);
    ExtXmlContent* ext = nullptr;
    ASSERT_EQ(nrtAllocExtXmlContent(meta->extendedContents, 0, &ext), META_OK);
    ext->kind = 1;
    ASSERT_EQ(nrtAllocCdlCollection(&ext->collection), META_OK);
    CdlCorrection* cc = nullptr;
    CdlSopNode* sop = nullptr;
    ASSERT_EQ(nrtAllocCdlCorrection(ext->collection, &cc), META_OK);
    ASSERT_EQ(nrtAllocCdlSopNode(cc, &sop), META_OK);
    EXPECT_EQ(nrtAllocCdlSopNode(cc, &sop), META_OUTOFMEMORY);  // list of one
    ASSERT_EQ(nrtAllocLastUpdate(&meta->lastUpdateElement), META_OK);
    ASSERT_EQ(nrtAllocTitle(meta), META_OK);
    ASSERT_EQ(nrtAllocRelevantFiles(meta), META_OK);
    ASSERT_EQ(nrtAllocUserDescMeta(meta), META_OK);
    UserMeta* um = nullptr;
    ASSERT_EQ(nrtAllocMeta(meta->userDescriptiveMetadata, 0, &um), META_OK);
    // A second allocation of a kept block re-initialises it without losing its entries.
    ASSERT_EQ(nrtAllocUserDescMeta(meta), META_OK);
    // The list reads empty after the second allocation, so um must not be used from here on. If
    // its entry were dropped but not released, the pool check at the end would fail.
    EXPECT_EQ(metaLLGetSize(meta->userDescriptiveMetadata), 0);

    EXPECT_EQ(nrtFreeNrtMeta(meta), META_OK);
    EXPECT_EQ(poolInUse(), before);
}

TEST_F(NrtRecordTest, SingletonsAndArgumentsAreRefused) {
    NrtMeta* meta = nullptr;
    const std::uint32_t before = poolInUse();
    // Two video ports or nine audio channels are past the limits, and a refused call must leave
    // nothing allocated.
    EXPECT_EQ(nrtCreateNrtMeta(&meta, 2, 0), META_INVALIDARG);
    EXPECT_EQ(nrtCreateNrtMeta(&meta, 0, 9), META_INVALIDARG);
    EXPECT_EQ(poolInUse(), before);
    ASSERT_EQ(nrtAllocNrtMeta(&meta), META_OK);
    EXPECT_EQ(nrtFreeAudioFormat(meta), META_FAIL);
    EXPECT_EQ(nrtAllocAudioFormat(meta), META_OK);
    // Unlike the user metadata block, which may be allocated again, an audio format or a title
    // exists at most once: the second allocation fails and the record stays usable.
    EXPECT_EQ(nrtAllocAudioFormat(meta), META_FAIL);
    EXPECT_EQ(nrtAllocTitle(meta), META_OK);
    EXPECT_EQ(nrtAllocTitle(meta), META_FAIL);
    EXPECT_EQ(nrtFreeExtCamera(meta), META_FAIL);
    NrtChgTable* table = nullptr;
    EXPECT_EQ(nrtAllocChgTable(&table, 0), META_INVALIDARG);
    ASSERT_EQ(nrtAllocChgTable(&table, NRT_CHG_BASIC), META_OK);
    EXPECT_EQ(table->status, 2u);
    // The table was allocated loose, so it is attached by hand; nrtFreeChgTable then has to clear
    // this pointer as well as free the table.
    meta->bodyUmidBasicChangeTable = table;
    BodyUmidBasicChange *a = nullptr, *b = nullptr;
    ASSERT_EQ(nrtAllocUBasicChg(table, nullptr, &a), META_OK);
    ASSERT_EQ(nrtAllocUBasicChg(table, a, &b), META_OK);
    // The caller names the predecessor, and null means that the entry is the first. The refused
    // call leaves b in place for the next line to free.
    EXPECT_EQ(nrtFreeUBasicChg(table, nullptr, b), META_INVALIDARG);  // b does not come first
    EXPECT_EQ(nrtFreeUBasicChg(table, a, b), META_OK);
    EXPECT_EQ(table->last, a);
    EXPECT_EQ(nrtFreeChgTable(meta, table), META_OK);
    EXPECT_EQ(meta->bodyUmidBasicChangeTable, nullptr);
    EXPECT_EQ(nrtFreeNrtMeta(meta), META_OK);
    EXPECT_EQ(poolInUse(), before);
}

TEST_F(NrtRecordTest, KlvEntriesMoveAndFreeWithTheirValues) {
    NrtChgTable* table = nullptr;
    ASSERT_EQ(nrtAllocChgTable(&table, NRT_CHG_KLV), META_OK);
    KlvPacket *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(nrtAllocKlvChg(table, nullptr, &a), META_OK);
    ASSERT_EQ(nrtAllocKlvChg(table, a, &b), META_OK);
    ASSERT_EQ(nrtAllocKlvChg(table, b, &c), META_OK);
    // The move takes the entry's predecessor, the entry and the one it is to follow: a, b, c
    // becomes b, c, a.
    ASSERT_EQ(nrtMoveKlvChg(table, nullptr, a, c), META_OK);  // b c a
    EXPECT_EQ(table->first, b);
    EXPECT_EQ(table->last, a);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(table->count, 3u);
    b->value = static_cast<std::uint8_t*>(xmlMemAlloc(4));
    EXPECT_EQ(nrtFreeKlvChg(table, nullptr, b), META_OK);
    EXPECT_EQ(table->first, c);
    NrtMeta* meta = nullptr;
    ASSERT_EQ(nrtAllocNrtMeta(&meta), META_OK);
    meta->klvPacketTable = table;
    ASSERT_EQ(nrtAllocUmidChgTables(meta), META_OK);
    EXPECT_EQ(table->created, 1u);
    EXPECT_EQ(nrtFreeNrtMeta(meta), META_OK);
    EXPECT_EQ(poolInUse(), 0u);
}

TEST_F(NrtRecordTest, IndexSearchFindsClipsMaterialsAndComponents) {
    IdxIndex* index = nullptr;
    ASSERT_EQ(idxAllocIndex(&index), META_OK);
    IdxClip* clip = nullptr;
    ASSERT_EQ(idxAllocateClip(index, nullptr, &clip), META_OK);
    EXPECT_EQ(clip->info->playable, 2u);
    // Each UMID is filled with one byte value, so that the searches below can name their target: 1
    // the clip, 2 and 3 the audio materials, 4 the component; 9 belongs to nothing.
    std::memset(clip->umid, 1, kIdxUmidSize);
    IdxMaterial *a1 = nullptr, *a2 = nullptr;
    ASSERT_EQ(idxAllocateMedia(&a1), META_OK);
    ASSERT_EQ(idxAllocateMedia(&a2), META_OK);
    std::memset(a1->umid, 2, kIdxUmidSize);
    std::memset(a2->umid, 3, kIdxUmidSize);
    // Media are allocated without an owner and become part of the index only through these links,
    // which idxFreeIndex follows to release them.
    clip->info->audio = a1;
    a1->next = a2;
    IdxComponent* comp = nullptr;
    ASSERT_EQ(idxAllocateComponent(index, nullptr, &comp), META_OK);
    EXPECT_EQ(comp->info->kind, 2u);
    std::memset(comp->umid, 4, kIdxUmidSize);

    IdxClipInfo* info = nullptr;
    IdxMaterial *mat = nullptr, *aud = nullptr;
    std::uint8_t u[kIdxUmidSize];
    std::memset(u, 3, sizeof u);
    // The match is second in the audio chain, so the search has to go past the first material.
    EXPECT_EQ(idxFindByUmid(index, u, &info, &mat, &aud), META_FOUND_MATERIAL);
    EXPECT_EQ(mat, a2);
    std::memset(u, 1, sizeof u);
    EXPECT_EQ(idxFindByUmid(index, u, &info, &mat, &aud), META_FOUND);
    std::memset(u, 4, sizeof u);
    EXPECT_EQ(idxFindByUmid(index, u, &info, &mat, &aud), META_FOUND_COMPONENT);
    std::memset(u, 9, sizeof u);
    EXPECT_EQ(idxFindByUmid(index, u, &info, &mat, &aud), META_FAIL);
    EXPECT_EQ(idxFindByUmid(index, nullptr, &info, &mat, &aud), META_INVALIDARG);

    IdxEditlist* edl = nullptr;
    EXPECT_EQ(idxAllocateEditList(index, nullptr, &edl, -1), META_INVALIDARG);
    ASSERT_EQ(idxAllocateEditList(index, nullptr, &edl, 0), META_OK);
    EXPECT_EQ(edl->items, nullptr);
    ASSERT_EQ(idxAllocateEditList(index, edl, &edl, 3), META_OK);
    ASSERT_NE(edl->items, nullptr);
    EXPECT_NE(edl->items->next->next, nullptr);
    EXPECT_EQ(edl->items->next->next->next, nullptr);
    EXPECT_EQ(idxFreeIndex(index), META_OK);
    EXPECT_EQ(poolInUse(), 0u);
}

TEST_F(NrtRecordTest, VersionTextsReadAsMajorAndMinor) {
    // A single minor digit counts as tens: "1.1" gives 10, on the same scale as "1.40" with 40,
    // and a missing minor is 0. A point with nothing after it or a trailing letter makes the text
    // fail.
    struct Case {
        const char* text;
        std::int32_t result, major, minor;
    } cases[] = {{"1.1", META_OK, 1, 10}, {"2", META_OK, 2, 0}, {"1.40", META_OK, 1, 40},
                 {"1.", META_FAIL, 0, 0}, {"x", META_FAIL, 0, 0}, {"1.2a", META_FAIL, 0, 0}};
    for (const Case& c : cases) {
        std::int32_t major = 0, minor = 0;
        EXPECT_EQ(metaParseVersionText(c.text, &major, &minor), c.result) << c.text;
        if (c.result == META_OK) {
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        }
    }
}

TEST_F(NrtRecordTest, DiscMetaAndEditListFreeEverything) {
    DmtDiscMeta* disc = nullptr;
    ASSERT_EQ(dmtAllocDiscMeta(&disc), META_OK);
    EXPECT_EQ(disc->discMetaNamespaceVersion, 200);
    EXPECT_EQ(dmtFreeKeyFrame(disc), META_FAIL);
    ASSERT_EQ(dmtAllocKeyFrame(disc), META_OK);
    EXPECT_EQ(dmtAllocKeyFrame(disc), META_FAIL);
    ASSERT_EQ(dmtAllocateTitle(disc), META_OK);
    EXPECT_EQ(dmtFreeDiscMeta(disc), META_OK);
    SmiEditlist* edl = nullptr;
    ASSERT_EQ(smiAllocEditlist(&edl), META_OK);
    SmiSlice* slice = nullptr;
    ASSERT_EQ(smiAllocSlice(&edl->slices, 0, &slice), META_OK);
    SmiEditItem* item = nullptr;
    ASSERT_EQ(idxInsertEntry(&edl->items, nullptr, &item), META_OK);
    // Unlike the other free functions used here, this one takes the pointer's address and sets it
    // to null.
    EXPECT_EQ(smiFreeEditlist(&edl), META_OK);
    EXPECT_EQ(edl, nullptr);
    EXPECT_EQ(poolInUse(), 0u);
}

}  // namespace
