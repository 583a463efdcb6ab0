/*
 * Exercises the index checks, the edit-list post-processing and the disc key frame upkeep on
 * records built in memory. The helpers append clips, components and edit items that hold the
 * fields these checks look at; a test then changes a detail and compares the result code.
 * IndexCheckTest owns the index, and EditListTest adds a two-channel clip, an edit-list entry and
 * a list of items to it. A MetaLibArea stands before the first allocation in fixtures and plain
 * tests alike. The checks also write to the records, for instance the playable mark, so a record
 * that has failed once is not as good as new.
 */
#include "writer/metalib/meta_index_checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_edl_checks.h"
#include "writer/metalib/meta_edl_ops.h"
#include "writer/metalib/meta_keyframes.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_test_support.h"

namespace {

// The defaults make a clip that passes by itself. The numbers are row positions in the keyword
// tables of meta_keywords.cpp: video codec 20 is MPEG2HD50CBR_1920_1080_422P@HL, rate 2 is 50i and
// audio codec 3 is LPCM24.
struct ClipSpec {
    std::uint32_t codec = 20, fps = 2, ch = 8, audioCodec = 3;
    bool pp = true;
};

// The block belongs to nobody until the caller hangs it on a clip or component, and from then on
// it is freed with the index. The default header size is one the clip check accepts; 512 on the
// video is refused further down.
IdxMaterial* material(std::uint32_t codec, std::uint32_t headerSize = 65536) {
    IdxMaterial* m = nullptr;
    EXPECT_EQ(idxAllocateMedia(&m), META_OK);
    m->codec = codec;
    m->headerSize = headerSize;
    return m;
}

// Pushes at the head, so the file added last comes first in the chain.
void addFile(IdxFileEntry** head, std::uint32_t kind) {
    auto* f = static_cast<IdxFileEntry*>(xmlMemAlloc(sizeof(IdxFileEntry)));
    *f = {*head, kind, nullptr};
    *head = f;
}

// The seed makes the clip recognisable: seed 5 gives clip number 5, a clip UMID of 0x05 bytes and
// a video UMID of 0x06 bytes. Clips on one index therefore need different seeds.
IdxClip* addClip(IdxIndex* index, const ClipSpec& s, std::uint8_t seed) {
    // The allocator is handed the clip to insert behind, so the walk finds the tail and clips keep
    // the order in which they were added. On an empty index this stays null.
    IdxClip* last = index->clips;
    while (last && last->next) last = last->next;
    IdxClip* c = nullptr;
    EXPECT_EQ(idxAllocateClip(index, last, &c), META_OK);
    std::memset(c->umid, seed, kIdxUmidSize);
    IdxClipInfo* i = c->info;
    i->fps = s.fps, i->ch = s.ch, i->dur = 1000, i->number = seed;
    i->video = material(s.codec);
    std::memset(i->video->umid, seed + 1, kIdxUmidSize);
    i->subStream = material(2);
    i->rtMeta = material(0);
    // Pointing at the link instead of the node lets the first material and the later ones be hung
    // on the same way. Channel codes rise from 2, which is CH1, so eight channels get codes 2 to
    // 9.
    IdxMaterial** tail = &i->audio;
    for (std::uint32_t ch = 0; ch < s.ch; ++ch) {
        *tail = material(s.audioCodec);
        (*tail)->channel = 2 + ch;
        tail = &(*tail)->next;
    }
    // With a picture pointer the chain ends up as picture pointer, then NRT. The test that breaks
    // both file kinds relies on these two nodes being there.
    addFile(&i->files, IDX_FILE_NRT);
    if (s.pp) addFile(&i->files, IDX_FILE_PICTURE_POINTER);
    return c;
}

// Builds what the component check accepts: one channel, one LPCM24 material and channel code 2,
// which is CH1.
IdxComponent* addComponent(IdxIndex* index, std::uint32_t fps, std::uint8_t seed) {
    IdxComponent* c = nullptr;
    EXPECT_EQ(idxAllocateComponent(index, index->components, &c), META_OK);
    std::memset(c->umid, seed, kIdxUmidSize);
    c->info->fps = fps, c->info->ch = 1, c->info->dur = 1000, c->info->number = seed;
    c->info->audio = material(3);
    c->info->audio->channel = 2;
    return c;
}

class IndexCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(idxAllocIndex(&index), META_OK); }
    void TearDown() override { idxFreeIndex(index); }
    // Being a member, the area is constructed before SetUp and destroyed after TearDown, so it
    // spans both the allocation and the release of the index.
    MetaLibArea area_{4 << 20};
    IdxIndex* index = nullptr;
};

TEST_F(IndexCheckTest, DiscFormatOverSeveralClips) {
    // A clip that breaks its own rules and a clip that merely clashes with its neighbour give
    // different codes. Rate 5 on codec 20 is META_FAIL, while rate 5 on codec 23, fine for that
    // codec, is META_MIX_FORMAT beside a 50i clip.
    struct Case {
        const char* name;
        std::vector<ClipSpec> clips;
        std::int32_t result;
    } cases[] = {
        {"one HD clip", {ClipSpec{}}, META_OK},
        {"first OK, second with a wrong rate", {ClipSpec{}, ClipSpec{20, 5, 8, 3, true}}, META_FAIL},
        {"both wrong", {ClipSpec{20, 5, 8, 3, true}, ClipSpec{20, 6, 8, 3, true}}, META_FAIL},
        {"1920 with 8 and 2 channels", {ClipSpec{20, 7, 8, 3, true}, ClipSpec{21, 7, 2, 3, true}}, META_OK},
        {"1440 with 2 and 4 channels", {ClipSpec{9, 2, 2, 2, true}, ClipSpec{9, 2, 4, 2, true}}, META_MIX_FORMAT},
        {"50p next to 50i", {ClipSpec{23, 5, 8, 3, true}, ClipSpec{20, 2, 8, 3, true}}, META_MIX_FORMAT},
        {"kept-off TESK 1280", {ClipSpec{68, 5, 8, 3, false}}, META_UNSUPPORTED},
        {"unknown codec", {ClipSpec{12, 2, 2, 2, true}}, META_UNSUPPORTED},
        {"missing picture pointer", {ClipSpec{20, 2, 8, 3, false}}, META_FAIL},
        {"LPCM16 where 24 bits belong", {ClipSpec{20, 2, 8, 2, true}}, META_FAIL},
        {"DLQ with 4 channels of LPCM24", {ClipSpec{7, 3, 4, 3, false}}, META_OK},
        {"DLQ with 4 channels of LPCM16", {ClipSpec{7, 3, 4, 2, false}}, META_FAIL},
    };
    // Each row gets an index of its own, so neither clips nor playable marks carry over from the
    // row before.
    for (const Case& c : cases) {
        IdxIndex* idx = nullptr;
        ASSERT_EQ(idxAllocIndex(&idx), META_OK);
        std::uint8_t seed = 1;
        for (const ClipSpec& s : c.clips) addClip(idx, s, seed++);
        EXPECT_EQ(idxCheckDiscFormat(idx), c.result) << c.name;
        idxFreeIndex(idx);
    }
    EXPECT_EQ(idxCheckDiscFormat(nullptr), META_INVALIDARG);
}

TEST_F(IndexCheckTest, TeskAcceptanceDecidesTheSecondAvcIntraFormat) {
    ScopedTeskSettings restore;
    addClip(index, ClipSpec{29, 2, 8, 3, false}, 1);
    EXPECT_EQ(idxCheckDiscFormat(index), META_UNSUPPORTED);
    // Codec 29 is refused until this setting accepts it; nothing in the clip's format changes
    // between the two checks.
    idxSetTESK19201080Enable(2);
    // A clip whose playable is 1 fails whatever else it holds, as the last break of the next test
    // shows, so the mark is put back to 2 before checking again.
    index->clips->info->playable = 2;
    EXPECT_EQ(idxCheckDiscFormat(index), META_OK);
}

TEST_F(IndexCheckTest, EachMissingPieceFailsTheClipAndMarksItUnplayable) {
    using Break = void (*)(IdxClipInfo*);
    // Each entry spoils one rule of a clip that would otherwise pass. The second has to change
    // both files, since the chain holds two, and the seventh leaves eight audio materials beside a
    // channel count of 6.
    Break breaks[] = {
        [](IdxClipInfo* i) { i->rtMeta = nullptr; },
        [](IdxClipInfo* i) { i->files->kind = 9, i->files->next->kind = 9; },
        [](IdxClipInfo* i) { i->subStream->codec = 3; },
        [](IdxClipInfo* i) { i->video->headerSize = 512; },
        [](IdxClipInfo* i) { i->rtMeta->headerSize = 0; },
        [](IdxClipInfo* i) { i->audio->next->headerSize = 1; },
        [](IdxClipInfo* i) { i->ch = 6; },
        [](IdxClipInfo* i) { i->playable = 1; },
    };
    int n = 0;
    for (Break b : breaks) {
        // The clips pile up on one index, but a null reference keeps each check to the clip at
        // hand, so earlier broken ones do not matter. Seeds run from 10 to 17.
        IdxClip* c = addClip(index, ClipSpec{}, static_cast<std::uint8_t>(10 + n));
        // The first break clears the clip's only pointer to this block, so it is remembered here.
        IdxMaterial* rt = c->info->rtMeta;
        b(c->info);
        EXPECT_EQ(idxCheckClipFormat(c, nullptr), META_FAIL) << n;
        EXPECT_EQ(c->info->playable, 1u) << n;
        if (!c->info->rtMeta) c->info->rtMeta = rt;  // so that the index frees it
        ++n;
    }
}

TEST_F(IndexCheckTest, ComponentsAreSingleChannelLpcmInTheClipsFamily) {
    addClip(index, ClipSpec{}, 1);
    // Rate 7 is 25p, which counts as the same family as the clip's 50i.
    IdxComponent* p = addComponent(index, 7, 50);
    EXPECT_EQ(idxCheckComponentFormat(p), 0);
    EXPECT_EQ(idxCheckDiscFormat(index), META_OK);
    p->info->fps = 5;
    EXPECT_EQ(idxCheckDiscFormat(index), META_MIX_FORMAT) << "50p components mix with 50i clips";
    // Rate 3 is 59.94i. Unlike 50p, this is a plain failure and not a mix of formats.
    p->info->fps = 3;
    EXPECT_EQ(idxCheckDiscFormat(index), META_FAIL);
    p->info->fps = 2;
    // Audio code 4 is NonLPCM16, which a component may not carry. The refusal also marks the
    // component unplayable, and the disc check then reports it for the whole index.
    p->info->audio->codec = 4;
    EXPECT_EQ(idxCheckComponentFormat(p), META_FAIL);
    EXPECT_EQ(p->info->playable, 1u);
    EXPECT_EQ(idxCheckDiscFormat(index), META_FAIL);
}

TEST_F(IndexCheckTest, EditListsNeedTheirNrtFile) {
    addClip(index, ClipSpec{}, 1);
    IdxEditlist* e = nullptr;
    ASSERT_EQ(idxAllocateEditList(index, nullptr, &e, 0), META_OK);
    // The entry has no file yet. The failure does not stick: the same index passes as soon as the
    // NRT file is added.
    EXPECT_EQ(idxCheckDiscFormat(index), META_FAIL);
    addFile(&e->files, IDX_FILE_NRT);
    EXPECT_EQ(idxCheckDiscFormat(index), META_OK);
}

TEST_F(IndexCheckTest, Index720pHalvesOnlyEvenValues) {
    IdxClip* c = addClip(index, ClipSpec{23, 6, 8, 3, true}, 1);
    // Codec 23 at rate 6 is a 720p clip at 59.94p. Its info duration is odd while the other two
    // values are even, so the expectations below show that one odd value keeps the even ones from
    // being halved as well.
    c->info->dur = 1001, c->duration = 1000, c->info->video->begin = 4;
    EXPECT_EQ(idx720pEncodeFrame(index), META_WARNING);
    EXPECT_EQ(c->info->dur, 1001u);
    EXPECT_EQ(c->duration, 1000u);
    c->info->dur = 1000;
    // A 1080 clip at 50i joins the index to show that halving passes it by: its duration stays
    // 1000 while the 720p clip goes from 1000 to 500 and its begin from 4 to 2.
    IdxClip* other = addClip(index, ClipSpec{}, 2);
    EXPECT_EQ(idx720pEncodeFrame(index), 0);
    EXPECT_EQ(c->info->dur, 500u);
    EXPECT_EQ(c->duration, 500u);
    EXPECT_EQ(c->info->video->begin, 2u);
    EXPECT_EQ(other->info->dur, 1000u);
    // The last rate code is 12, so 14 stands for no rate at all.
    other->info->fps = 14;
    EXPECT_EQ(idx720pEncodeFrame(index), META_FAIL);
}

// ---- edit lists ----

SmiEditItem* item(SmiEditlist* list, const IdxClip* clip, std::uint32_t begin, std::uint32_t duration,
                  std::uint32_t flags, std::initializer_list<std::uint8_t> map = {}) {
    // Items are appended, since their order in the list is what some of the tests look at.
    SmiEditItem* last = list->items;
    while (last && last->next) last = last->next;
    SmiEditItem* it = nullptr;
    EXPECT_EQ(idxInsertEntry(&list->items, last, &it), META_OK);
    // The UMID is the only link from the item to its clip here. clipInfo stays unset until the
    // post-processing or the test itself fills it in.
    std::memcpy(it->umid, clip->umid, kIdxUmidSize);
    it->clipBeginKind = it->clipEndKind = it->beginKind = 3;
    // The item takes the clip's first frames, 0 to duration, and places them at begin: begin 50
    // and duration 100 cover 50 to 150 of the edit list.
    it->clipBegin = 0, it->clipEnd = duration, it->begin = begin, it->duration = duration;
    it->flags = flags;
    int n = 0;
    // Entry n names the clip channel that feeds output channel n + 1, and 0 means not fed. The map
    // {0, 2} with flag 0x02 feeds output channel 2 from clip channel 2.
    for (std::uint8_t m : map) it->channelMap[n++] = m;
    return it;
}

int count(const SmiEditItem* it) {
    int n = 0;
    for (; it; it = it->next) ++n;
    return n;
}

class EditListTest : public IndexCheckTest {
protected:
    void SetUp() override {
        // The base comes first because the clip and the entry are allocated on its index.
        IndexCheckTest::SetUp();
        clip = addClip(index, ClipSpec{20, 2, 2, 3, true}, 1);
        ASSERT_EQ(idxAllocateEditList(index, nullptr, &entry, 0), META_OK);
        entry->editlistId = 7;
        ASSERT_EQ(smiAllocEditlist(&list), META_OK);
    }
    void TearDown() override {
        // The list goes before the index, because its items can point at clip infos that the index
        // owns.
        smiFreeEditlist(&list);
        IndexCheckTest::TearDown();
    }
    IdxClip* clip = nullptr;
    IdxEditlist* entry = nullptr;
    SmiEditlist* list = nullptr;
};

TEST_F(EditListTest, ItemsOfOneClipMergeAndTheClipLearnsTheEditListsId) {
    // Both items cover 0 to 100 of the same clip, one with audio channel 1 and the other with
    // video and channel 2. They become one item that carries video and channels 1 and 2, and so
    // one slice.
    item(list, clip, 0, 100, 0x01, {1});
    item(list, clip, 0, 100, SMI_FLAG_VIDEO | 0x02, {0, 2});
    ASSERT_EQ(idxParseEditListPostProcess(entry, index, list), 0);
    ASSERT_EQ(count(list->items), 1);
    // Only the low 12 bits are compared, which leaves any higher flag out of the expectation.
    EXPECT_EQ(list->items->flags & 0xFFFu, SMI_FLAG_VIDEO | 0x03u);
    EXPECT_EQ(list->items->channelMap[1], 2);
    // 2 is the answer for an id that is set; 7 is the id the fixture gave the entry.
    EXPECT_EQ(isReferIdExist(clip->info, 7), 2);
    EXPECT_EQ(clip->info->referenceCount, 1);
    EXPECT_EQ(metaLLGetSize(&list->slices), 1);
    EXPECT_EQ(entry->fpsList[0], 2u);
    EXPECT_EQ(entry->videoCodecCount, 1);
}

TEST_F(EditListTest, OverlappingItemsGiveThreeSlices) {
    IdxClip* second = addClip(index, ClipSpec{20, 2, 2, 3, true}, 2);
    // Video runs from 0 to 100 and audio from 50 to 150. Cutting at each begin and end gives 0-50
    // with one item, 50-100 with two and 100-150 with one.
    item(list, clip, 0, 100, SMI_FLAG_VIDEO);
    item(list, second, 50, 100, 0x01, {1});
    ASSERT_EQ(smiGenerateSlice(list), 0) << "items resolve themselves in the post-processing; none is needed here";
    ASSERT_EQ(metaLLGetSize(&list->slices), 3);
    const std::uint32_t expected[3][3] = {{0, 50, 1}, {50, 100, 2}, {100, 150, 1}};
    for (int i = 0; i < 3; ++i) {
        auto* s = static_cast<SmiSlice*>(metaLLGetData(&list->slices, i));
        EXPECT_EQ(s->begin, expected[i][0]);
        EXPECT_EQ(s->end, expected[i][1]);
        EXPECT_EQ(static_cast<std::uint32_t>(s->itemCount), expected[i][2]);
    }
    auto* middle = static_cast<SmiSlice*>(metaLLGetData(&list->slices, 1));
    EXPECT_EQ(middle->mask, SMI_FLAG_VIDEO | 0x01u);
    EXPECT_EQ(middle->entries[0].first, 2u);
    EXPECT_EQ(middle->entries[SMI_SLICE_VIDEO].last, 2u);
    // The video item starts at 0 and reads its clip from 0, so where this slice begins it is
    // already 50 frames into the source.
    EXPECT_EQ(middle->entries[SMI_SLICE_VIDEO].sourceStart, 50u);

    // The new item covers 60 to 70, where the earlier one still feeds channel 1.
    item(list, second, 60, 10, 0x01, {1});
    EXPECT_EQ(smiGenerateSlice(list), META_FAIL) << "channel 1 fed twice";
}

TEST_F(EditListTest, PostProcessingRefusals) {
    // Only the UMID of this clip is used; it never joins the index, so the item points to nothing.
    IdxClip stranger{};
    std::memset(stranger.umid, 0x77, kIdxUmidSize);
    item(list, &stranger, 0, 100, 0x01, {1});
    EXPECT_EQ(idxParseEditListPostProcess(entry, index, list), META_NOTFOUND_CLIP);
    // Each case starts from a fresh list, or the items of the refused one would still be in it.
    smiFreeEditlist(&list);

    ASSERT_EQ(smiAllocEditlist(&list), META_OK);
    item(list, clip, 0, 100, 0x03, {1, 2});
    // The items cover 0 to 100 and 200 to 300, so 100 to 200 is left with nothing in it.
    item(list, clip, 200, 100, 0x03, {1, 2});
    EXPECT_EQ(idxParseEditListPostProcess(entry, index, list), META_EDL_RESTRICTION) << "a gap is an empty slice";
    smiFreeEditlist(&list);

    ASSERT_EQ(smiAllocEditlist(&list), META_OK);
    // The clip lasts 1000 frames, and the item asks for 2000.
    item(list, clip, 0, 2000, 0x03, {1, 2})->clipEnd = 2000;
    EXPECT_EQ(idxParseEditListPostProcess(entry, index, list), META_NOTFOUND_CLIP) << "out point past the clip";
    smiFreeEditlist(&list);

    ASSERT_EQ(smiAllocEditlist(&list), META_OK);
    item(list, clip, 0, 100, 0x03, {1, 3});
    EXPECT_EQ(idxParseEditListPostProcess(entry, index, list), META_FAIL) << "clip channel 3 of a 2-channel clip";
    EXPECT_EQ(idxParseEditListPostProcess(nullptr, index, list), META_INVALIDARG);
}

TEST_F(EditListTest, WholeClipItemsGetTheClipsChannels) {
    // The whole-clip flag is shorthand. Post-processing spells it out as video, sub stream, meta
    // stream and one bit per clip channel, 0x03 for this clip, with a one-to-one channel map.
    item(list, clip, 0, 100, SMI_FLAG_WHOLE_CLIP);
    ASSERT_EQ(idxParseEditListPostProcess(entry, index, list), 0);
    EXPECT_EQ(list->items->flags, SMI_FLAG_VIDEO | SMI_FLAG_SUBSTREAM | SMI_FLAG_METASTREAM | 0x03u);
    EXPECT_EQ(list->items->channelMap[0], 1);
    EXPECT_EQ(list->items->channelMap[1], 2);
    // The merge goes the other way and folds the spelled-out flags back into the shorthand.
    ASSERT_EQ(idxMergeEditListComponent(entry), 0);
    EXPECT_EQ(list->items->flags, SMI_FLAG_WHOLE_CLIP);
}

TEST_F(EditListTest, PlatformRestrictions) {
    IdxClip* four = addClip(index, ClipSpec{20, 2, 4, 3, true}, 3);
    IdxComponent* comp = addComponent(index, 2, 60);
    // Builds a fresh list, ties its items to their clips, slices it and then asks for the
    // restrictions. The check reads entry->smil, so the entry borrows the list while the fixture
    // goes on owning it.
    auto run = [&](auto build, std::initializer_list<std::uint8_t> componentCh) {
        smiFreeEditlist(&list);
        EXPECT_EQ(smiAllocEditlist(&list), META_OK);
        build();
        for (SmiEditItem* it = list->items; it; it = it->next) {
            IdxClipInfo* info = nullptr;
            IdxMaterial* m = nullptr;
            IdxMaterial* a = nullptr;
            // The post-processing does not run here, so each item is matched by UMID to its clip
            // or component by hand. The two material results are not needed.
            idxFindByUmid(index, it->umid, &info, &m, &a);
            it->clipInfo = info;
        }
        EXPECT_EQ(smiGenerateSlice(list), 0);
        // Written after the slicing, so the check sees the component channels the case asks for.
        std::memset(list->componentCh, 0, 8);
        int n = 0;
        for (std::uint8_t f : componentCh) list->componentCh[n++] = f;
        entry->smil = list;
        return idxCheckEdlPlatformRestriction(entry);
    };
    // The plain case that the next ones vary: one clip feeding both of its channels straight
    // through, with no component.
    EXPECT_EQ(run([&] { item(list, clip, 0, 100, 0x03, {1, 2}); }, {}), 0);
    EXPECT_EQ(run([&] { item(list, clip, 0, 100, 0x03, {1, 2}); }, {0, 0, 1, 1}), META_EDL_RESTRICTION) << "2-1";
    EXPECT_EQ(run([&] { item(list, clip, 0, 100, 0x03, {1, 2}); }, {0, 1}), META_EDL_RESTRICTION) << "2-2";
    EXPECT_EQ(run([&] {
                  item(list, clip, 0, 100, 0x01, {1});
                  item(list, four, 0, 100, 0x02, {0, 2});
              }, {}),
              META_EDL_RESTRICTION) << "2-3";
    // The same two channels, but crossed over: output 1 takes clip channel 2 and output 2 takes
    // clip channel 1.
    EXPECT_EQ(run([&] { item(list, clip, 0, 100, 0x03, {2, 1}); }, {}), META_EDL_RESTRICTION) << "2-4";
    EXPECT_EQ(run([&] {
                  // The clip feeds channels 1 to 3 and leaves channel 4, bit 0x08, to the
                  // component, whose map entry and component flag sit in the same fourth place.
                  item(list, four, 0, 100, 0x07, {1, 2, 3, 0});
                  item(list, comp, 0, 100, 0x08, {0, 0, 0, 1});
              }, {0, 0, 0, 1}),
              0) << "a component feeds the channel the clip leaves";
    EXPECT_EQ(run([&] {
                  item(list, clip, 0, 100, 0x03, {1, 2});
                  item(list, comp, 0, 100, 0x04, {0, 0, 1});
              }, {0, 0, 1}),
              META_EDL_RESTRICTION) << "2-8: component channel past the clip's channels";
    // Code 2 is LPCM16. The items are those of the case that passed above, so the component's
    // codec alone brings the refusal.
    comp->info->audio->codec = 2;
    EXPECT_EQ(run([&] {
                  item(list, four, 0, 100, 0x07, {1, 2, 3, 0});
                  item(list, comp, 0, 100, 0x08, {0, 0, 0, 1});
              }, {0, 0, 0, 1}),
              META_EDL_RESTRICTION) << "2-7-3: LPCM16 component beside LPCM24 clip audio";
    // Cleared so that the entry no longer points at a list the fixture frees by itself; without a
    // list the check refuses its argument.
    entry->smil = nullptr;
    EXPECT_EQ(idxCheckEdlPlatformRestriction(entry), META_INVALIDARG);
}

TEST_F(EditListTest, ComponentReferenceChannelsFillWhatClipsLeave) {
    IdxClip* four = addClip(index, ClipSpec{20, 2, 4, 3, true}, 3);
    item(list, four, 0, 100, 0x03, {1, 2});
    // Slicing takes the channel count from the clip, 4 here although only two channels are fed, so
    // the link has to be set first.
    for (SmiEditItem* it = list->items; it; it = it->next) it->clipInfo = four->info;
    ASSERT_EQ(smiGenerateSlice(list), 0);
    EXPECT_EQ(list->audioChannels, 4u);
    // Of the clip's four channels, 0x0F, the item feeds 0x03, which leaves channels 3 and 4, 0x0C.
    EXPECT_EQ(smiGetComponentRefChBits(list), 0x0Cu);
}

TEST(EditListOps, TimeKindsMustSuitTheRate) {
    MetaLibArea area;
    SmiEditItem it{};
    // Time kinds and rates are separate codes. At rate 6, 59.94p, kinds 4 and 8 fit and kind 3
    // only warns, whereas rate 14 is no rate and is refused outright.
    struct Case {
        std::uint32_t kind;
        std::int32_t fps, result;
    } cases[] = {{4, 6, 0}, {3, 6, META_WARNING}, {8, 6, 0}, {6, 5, 0}, {2, 4, 0}, {5, 8, 0},
                 {3, 10, META_WARNING}, {3, 14, META_INVALIDARG}};
    for (const Case& c : cases) {
        it.clipBeginKind = it.clipEndKind = it.beginKind = c.kind;
        EXPECT_EQ(smiCheckSmiTtype(&it, c.fps), c.result) << c.kind << "@" << c.fps;
    }
}

TEST(EditListOps, HalvingFor720pChecksEverythingFirst) {
    MetaLibArea area;
    SmiEditItem a{}, b{};
    a.next = &b;
    // The two items differ in kind. Kind 3 values already count at half the rate, so at rate 5
    // item a only changes its kind to 6 and keeps 90000, while b, already kind 6, has 180000
    // halved to 90000.
    a.clipBeginKind = 3, a.clipBegin = 90000, a.clipEndKind = 3, a.clipEnd = 90100, a.beginKind = 3, a.duration = 100;
    // The odd begin, 1001, sits in the second item on purpose: the first one must still be
    // untouched after the warning.
    b.clipBeginKind = 6, b.clipBegin = 180000, b.clipEndKind = 6, b.clipEnd = 180200, b.beginKind = 6, b.begin = 1001;
    b.duration = 200;
    EXPECT_EQ(smi720pEncodeFrame(&a, 5), META_WARNING);
    EXPECT_EQ(a.clipBeginKind, 3u) << "nothing changes before every value passes";
    b.begin = 1000;
    EXPECT_EQ(smi720pEncodeFrame(&a, 5), 0);
    EXPECT_EQ(a.clipBeginKind, 6u);
    EXPECT_EQ(a.clipBegin, 90000u);
    EXPECT_EQ(a.duration, 100u);
    EXPECT_EQ(b.clipBegin, 90000u);
    EXPECT_EQ(b.begin, 500u);
    EXPECT_EQ(b.duration, 100u);
    EXPECT_EQ(smi720pEncodeFrame(&a, 2), 0);
    EXPECT_EQ(smi720pEncodeFrame(&a, 1), META_FAIL);
    EXPECT_EQ(smi720pEncodeFrame(nullptr, 5), META_INVALIDARG);
    std::uint32_t d = 7;
    // 7 becomes 3, as the remainder is dropped.
    smiTransClipListDur(&d, 7);
    EXPECT_EQ(d, 3u);
}

TEST(EditListOps, SoundLevelRanges) {
    MetaLibArea area;
    SmiEditItem it{};
    // With 2 as the second argument a negative level is accepted, with 1 it is refused, and 3 is
    // refused whatever the level.
    EXPECT_EQ(smiSetSoundLevelCore(&it, 2, -999, 99), 0);
    ASSERT_NE(it.soundLevel, nullptr);
    EXPECT_EQ(it.soundLevel->whole, -999);
    // 1000 is one past the largest whole part. The block set by the call above must go too, so
    // that no old level outlives a refusal.
    EXPECT_EQ(smiSetSoundLevelCore(&it, 1, 1000, 0), META_INVALIDARG);
    EXPECT_EQ(it.soundLevel, nullptr) << "a refused level frees the block";
    EXPECT_EQ(smiSetSoundLevelCore(&it, 1, -1, 0), META_INVALIDARG);
    EXPECT_EQ(smiSetSoundLevelCore(&it, 3, 0, 0), META_INVALIDARG);
    EXPECT_EQ(smiSetSoundLevelCore(&it, 1, 999, 100), META_INVALIDARG);
    // A negative level below one dB keeps its sign in the hundredths; nowhere else do they carry one.
    EXPECT_EQ(smiSetSoundLevelCore(&it, 2, 0, -50), 0);
    ASSERT_NE(it.soundLevel, nullptr);
    EXPECT_EQ(it.soundLevel->hundredths, -50);
    EXPECT_EQ(smiSetSoundLevelCore(&it, 2, 0, -100), META_INVALIDARG);
    EXPECT_EQ(smiSetSoundLevelCore(&it, 2, -3, -50), META_INVALIDARG);
    EXPECT_EQ(smiSetSoundLevelCore(&it, 1, 0, -50), META_INVALIDARG);
}

// ---- disc key frame ----

TEST_F(IndexCheckTest, DiscKeyFrameFollowsItsClip) {
    // Seed 5 makes this clip number 5 with 1000 frames, and the cases below are built around these
    // two numbers.
    IdxClip* c = addClip(index, ClipSpec{}, 5);
    DmtDiscMeta* d = nullptr;
    ASSERT_EQ(dmtAllocDiscMeta(&d), META_OK);
    // Replaces the key frame, dropping the one a former case may have left. It can point to the
    // clip by number, by UMID or by both.
    auto keyFrame = [&](std::uint32_t number, bool umid, std::uint32_t frame) {
        if (d->discKeyFrame) dmtFreeKeyFrame(d);
        ASSERT_EQ(dmtAllocKeyFrame(d), META_OK);
        d->discKeyFrame->clipNumber = number;
        if (umid) {
            // A non-zero first byte is what marks the UMID as present; the clip's own UMID starts
            // at byte 10.
            d->discKeyFrame->umid[0] = 6;
            std::memcpy(d->discKeyFrame->umid + 10, c->umid, kIdxUmidSize);
        }
        d->discKeyFrame->frameCount = frame;
    };
    keyFrame(0, true, 10);
    EXPECT_EQ(dmtParseDiscMetaPostProcess(d, index), 0);
    // 999 is the last frame of a 1000-frame clip, so the key frame stays; 1000 is already past the
    // end.
    keyFrame(5, false, 999);
    EXPECT_EQ(dmtParseDiscMetaPostProcess(d, index), 0);
    keyFrame(5, false, 1000);
    EXPECT_EQ(dmtParseDiscMetaPostProcess(d, index), META_CHANGED) << "at the clip's end";
    EXPECT_EQ(d->discKeyFrame, nullptr);
    keyFrame(6, false, 1);
    EXPECT_EQ(dmtParseDiscMetaPostProcess(d, index), META_CHANGED) << "clip not in the index";

    keyFrame(0, true, 1);
    std::uint8_t other[kIdxUmidSize] = {};
    EXPECT_EQ(dmtChkAndDltKeyFrameWithUmid(d, 0, other), 0);
    EXPECT_EQ(dmtChkAndDltKeyFrameWithUmid(d, 0, c->umid), META_CHANGED);
    // With neither UMID nor number only the uri is left, and such a key frame is deleted whichever
    // clip is asked about.
    keyFrame(0, false, 1);
    d->discKeyFrame->uri = static_cast<char*>(xmlMemAlloc(4));
    std::strcpy(d->discKeyFrame->uri, "u:1");
    EXPECT_EQ(dmtChkAndDltKeyFrameWithUmid(d, 9, other), META_CHANGED) << "a key frame with only a uri";
    keyFrame(4, false, 1);
    // Without a UMID the number decides: 3 leaves the key frame for clip 4 alone, and 4 deletes
    // it.
    EXPECT_EQ(dmtChkAndDltKeyFrameWithUmid(d, 3, nullptr), 0);
    EXPECT_EQ(dmtChkAndDltKeyFrameWithUmid(d, 4, nullptr), META_CHANGED);
    EXPECT_EQ(dmtChkAndDltKeyFrameWithUmid(d, 4, nullptr), 0) << "no key frame left";
    keyFrame(4, false, 1);
    EXPECT_EQ(dmtDltKeyFrameWithClipNum(d, 5), 0);
    EXPECT_EQ(dmtDltKeyFrameWithClipNum(d, 4), META_CHANGED);
    EXPECT_EQ(dmtDltKeyFrameWithClipNum(nullptr, 4), META_INVALIDARG);
    IdxClip* found = nullptr;
    EXPECT_EQ(dmtFindClipByNum(5, index, &found), 0);
    EXPECT_EQ(found, c);
    dmtFreeDiscMeta(d);
}

}  // namespace
