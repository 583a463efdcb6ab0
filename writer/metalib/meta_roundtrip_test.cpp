// Every record kind the library writes reads back, through the library's own builders, to a
// record that writes the same text again (INDEX: to the same record).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "writer/metafiles/mf_index_writer.h"
#include "writer/metalib/meta_edl_ops.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_list_xml.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_nrt_xml.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/meta_title.h"
#include "writer/xml/xml_toc_test_support.h"

namespace {

// SetUp installs this and quietError as the library's log callbacks. Both take no action and
// return 0, so messages logged while a record is written or read stay out of the test output.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

using Writer = std::function<std::int32_t(char*, std::int32_t, std::int32_t*)>;

// Runs one serializer into a 64 KiB buffer and cuts the result to the length it reports. The
// length starts at -1, so a writer that fails without setting it gives an empty string instead of
// a huge size after the cast.
std::string written(const Writer& write) {
    std::vector<char> buffer(1 << 16);
    std::int32_t length = -1;
    EXPECT_EQ(write(buffer.data(), static_cast<std::int32_t>(buffer.size()), &length), META_OK);
    return std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

// A warning still counts as read, because the comparison of the two texts decides whether anything
// was lost. parseIndex is stricter and takes META_OK alone.
bool parsed(std::int32_t result) { return result == META_OK || result == META_WARNING; }

// ---- records ----

void text(char* field, std::size_t size, const char* value) {
    // Clearing the field and copying at most size - 1 bytes keeps a terminator in place and leaves
    // no stray bytes behind it. A longer value is cut: "abcde" in a 4-byte field becomes "abc".
    std::memset(field, 0, size);
    std::strncpy(field, value, size - 1);
}

// Builds a record with an entry in each table that the text should show. The caller owns it and
// releases it with nrtFreeNrtMeta.
NrtMeta* nrtRecord() {
    NrtMeta* m = nullptr;
    EXPECT_EQ(nrtAllocNrtMeta(&m), META_OK);
    text(m->lastUpdate, sizeof m->lastUpdate, "2026-12-16T05:00:00+09:00");
    text(m->creationDate, sizeof m->creationDate, "2026-12-16T04:00:00Z");
    m->duration = 100;
    m->ltcChangeTable.tcFps = 30;
    LtcChange* a = nullptr;
    LtcChange* b = nullptr;
    nrtAllocLtcChg(&m->ltcChangeTable, nullptr, &a);
    // The value holds frames, seconds, minutes and hours in BCD, from the top byte down.
    // 0x00000001 is 01:00:00:00 and b's 0x09030001 is 01:00:03:09, which is 3 * 30 + 9 = 99 frames
    // later, on the last frame of the duration of 100.
    a->value = 0x00000001, a->status = 1;
    nrtAllocLtcChg(&m->ltcChangeTable, a, &b);
    b->frameCount = 99, b->value = 0x09030001, b->status = 3;
    nrtAllocUmidChgTables(m);
    BodyUmidBasicChange* basic = nullptr;
    nrtAllocUBasicChg(m->bodyUmidBasicChangeTable, nullptr, &basic);
    basic->status = 2;
    // The bytes run from 1 to 32, all different, so a byte that is dropped or moved on the way
    // shows up in the second text.
    for (int i = 0; i < 32; ++i) basic->value[i] = static_cast<std::uint8_t>(i + 1);
    // The when, where and who tables stay without entries: the text leaves them out.
    KlvPacket* k = nullptr;
    nrtAllocKlvChg(m->klvPacketTable, nullptr, &k);
    k->frameCount = 5, k->status = 3;
    for (int i = 0; i < 16; ++i) k->key[i] = static_cast<std::uint8_t>(0x06 + i);
    // The length must match the block allocated below: one byte for the text length 2, then the
    // two letters.
    k->length = 3;
    k->value = static_cast<std::uint8_t*>(xmlMemAlloc(3));
    k->value[0] = 2, k->value[1] = 'O', k->value[2] = 'K';
    nrtAllocExtendedContents(m);
    ExtXmlContent* e = nullptr;
    nrtAllocExtXmlContent(m->extendedContents, 0, &e);
    e->kind = 1;
    nrtAllocCdlCollection(&e->collection);
    CdlCorrection* c = nullptr;
    nrtAllocCdlCorrection(e->collection, &c);
    // The count is the text length without its terminator. The angle brackets make the round trip
    // depend on escaping in the writer and unescaping in the reader.
    c->id = metaAllocText("shot <1>", 8);
    CdlSatNode* sat = nullptr;
    nrtAllocCdlSatNode(c, &sat);
    // 0.75 is exact in binary and has just the two decimals that saturationPlaces names, so
    // printing and reading it loses nothing.
    sat->form = 2, sat->saturation = 0.75, sat->saturationPlaces = 2;
    return m;
}

// Builds a disc record whose texts carry double quotes, an ampersand, angle brackets and
// apostrophes in different fields, so escaping is tried in each of those places. The caller
// releases it with dmtFreeDiscMeta.
DmtDiscMeta* discRecord() {
    DmtDiscMeta* d = nullptr;
    EXPECT_EQ(dmtAllocDiscMeta(&d), META_OK);
    std::strcpy(d->qarinIdRef, toctest::kDiscId);
    std::strcpy(d->initializedDate, "2026-12-16T02:00:00Z");
    // The title is a block of its own behind mainTitle, so it has to be allocated before metaTitle
    // can give access to its fields.
    dmtAllocateTitle(d);
    MetaTitle* t = metaTitle(d->mainTitle);
    text(t->usAscii, sizeof t->usAscii, "Disc \"1\"");
    text(t->alias, sizeof t->alias, "Disque & un");
    text(t->lang, sizeof t->lang, "fr");
    dmtAllocKeyFrame(d);
    // The UMID must not begin with a zero word, since that marks it as absent; starting at 0x60
    // avoids this.
    for (int i = 0; i < 32; ++i) d->discKeyFrame->umid[i] = static_cast<std::uint8_t>(0x60 + i);
    d->discKeyFrame->frameCount = 300;
    std::strcpy(d->userDiscId, "D<1>");
    d->description = metaAllocText("a 'disc'", 8);
    return d;
}

const std::string kIndexText =
    toctest::index(toctest::clip(1) + toctest::clip(2, " aspectRatio=\"16:9\""), toctest::editlist(1),
                   toctest::component(1));

// What an INDEX record holds, one line per entry.
std::string digest(const IdxIndex& index) {
    // A missing string is replaced by an empty one here and below, because neither std::string nor
    // %s accepts a null pointer.
    std::string out = std::string(index.qarinIdRef ? index.qarinIdRef : "") + "\n";
    char line[512];
    auto hex = [](const std::uint8_t* umid) {
        std::string s;
        char b[3];
        // Each byte becomes two hex digits, with b's third place for the terminator, so a 22-byte
        // UMID gives 44 characters.
        for (int i = 0; i < kIdxUmidSize; ++i) std::snprintf(b, sizeof b, "%02X", umid[i]), s += b;
        return s;
    };
    // Follows next, so a single video entry gives one line, an audio list one line per entry and a
    // null pointer none. The two-space indent ties the lines to the entry printed before them.
    auto material = [&](const IdxMaterial* m) {
        for (; m; m = m->next) {
            std::snprintf(line, sizeof line, "  %s %u %u %u %s %u %u\n", hex(m->umid).c_str(), m->codec, m->headerSize,
                          m->channel, m->file ? m->file : "", m->trackDst, m->type);
            out += line;
        }
    };
    // Components use the same struct as clips, so one loop serves both lists. Each entry must have
    // its info, which is dereferenced without a check.
    for (const IdxClip* list : {index.clips, index.components})
        for (const IdxClip* c = list; c; c = c->next) {
            const IdxClipInfo& i = *c->info;
            std::snprintf(line, sizeof line, "%s %u %u %u %u %u %u %u %s\n", hex(c->umid).c_str(), c->duration, i.fps,
                          i.aspectRatio, i.dur, i.number, i.ch, i.playable, i.file ? i.file : "");
            out += line;
            // The fixed order of the four kinds makes the digest depend on which slot a material
            // sits in, not only on its content.
            for (const IdxMaterial* m : {i.video, i.subStream, i.audio, i.rtMeta}) material(m);
        }
    for (const IdxEditlist* e = index.editlists; e; e = e->next) {
        std::snprintf(line, sizeof line, "%s %u %u %u %s\n", hex(e->umid).c_str(), e->fps, e->dur, e->number,
                      e->file ? e->file : "");
        out += line;
    }
    return out;
}

// Inserts an item behind after, or as the first one when after is null. One kind is given to all
// three time values, so a caller whose clip and time line count differently changes beginKind
// afterwards. The channel map, sound level and texts are also left to the caller.
SmiEditItem* addItem(SmiEditlist* list, SmiEditItem* after, std::uint32_t flags, std::uint32_t kind,
                     std::uint32_t clipBegin, std::uint32_t clipEnd, std::uint32_t begin, std::uint32_t duration) {
    SmiEditItem* it = nullptr;
    EXPECT_EQ(idxInsertEntry(&list->items, after, &it), META_OK);
    it->flags = flags;
    it->clipBeginKind = it->clipEndKind = it->beginKind = kind;
    it->clipBegin = clipBegin, it->clipEnd = clipEnd, it->begin = begin, it->duration = duration;
    for (int i = 0; i < kIdxUmidSize; ++i) it->umid[i] = static_cast<std::uint8_t>(0x10 + i);
    return it;
}

// A whole clip with a title, then video of a 30-frame clip with its audio pair swapped at 3.50dB,
// both on the list's one 25-frame time line.
SmiEditlist* editlistRecord() {
    SmiEditlist* list = nullptr;
    EXPECT_EQ(smiAllocEditlist(&list), META_OK);
    // The clip range is 90250 - 90000 = 250 frames long, so the next item begins at 250.
    SmiEditItem* a = addItem(list, nullptr, SMI_FLAG_WHOLE_CLIP, 3, 90000, 90250, 0, 250);
    a->title = metaAllocText("T&1", 3);
    // The low byte of the flags holds one bit per audio channel, so 0x03 adds channels 1 and 2 to
    // the video. Kind 4 applies to the clip range only; the next line puts begin back on the
    // list's kind 3.
    SmiEditItem* b = addItem(list, a, SMI_FLAG_VIDEO | 0x03, 4, 0, 100, 250, 50);
    b->beginKind = 3;
    // The index is the destination channel less one: destination 1 takes source 2 and destination
    // 2 takes source 1.
    b->channelMap[0] = 2, b->channelMap[1] = 1;
    b->soundLevel = static_cast<SmiSoundLevel*>(xmlMemAlloc(sizeof(SmiSoundLevel)));
    *b->soundLevel = {2, 3, 50};
    return list;
}

// The same cut at 50p: every time value counts frame pairs (smpte-50, written doubled).
SmiEditlist* editlist50pRecord() {
    SmiEditlist* list = nullptr;
    EXPECT_EQ(smiAllocEditlist(&list), META_OK);
    // 125 pairs stand for 250 frames, the length of the first item in editlistRecord, and the
    // second item follows at pair 125.
    SmiEditItem* a = addItem(list, nullptr, SMI_FLAG_WHOLE_CLIP, 6, 90000, 90125, 0, 125);
    SmiEditItem* b = addItem(list, a, SMI_FLAG_VIDEO | 0x03, 6, 0, 50, 125, 25);
    b->channelMap[0] = 2, b->channelMap[1] = 1;
    return list;
}

// At 59.94p on a drop-frame time line: a non-drop clip range, then a drop-frame one that crosses
// a minute (frame pairs 1798..1802 are written 00:00:59:56 .. 00:01:00:08).
SmiEditlist* editlist5994pRecord() {
    SmiEditlist* list = nullptr;
    EXPECT_EQ(smiAllocEditlist(&list), META_OK);
    SmiEditItem* a = addItem(list, nullptr, SMI_FLAG_WHOLE_CLIP, 7, 0, 150, 0, 150);
    a->beginKind = 8;
    // Pair 1798 is 59 * 30 + 28, and pair 28 is frame 56. Pair 1802 lies two pairs past the
    // minute, where drop-frame counting skips two numbers, so it is number 4 and is written as
    // frame 8.
    SmiEditItem* b = addItem(list, a, SMI_FLAG_VIDEO, 8, 1798, 1802, 150, 4);
    (void)b;
    return list;
}

// Holds one parser handle and one library area for a whole test. All rows run within a single test
// and share both, which is why each run frees the records it made.
class RoundTrip : public ::testing::Test {
public:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        // The callbacks are set before the handle is created, so creating it is already quiet.
        metaSetDebugCallbacks(&cb);
        handle_ = metaCreateParserHandle();
    }
    void TearDown() override { metaDestroyParserHandle(handle_); }

    // Returns null when parsing yields no index, and callers test for that before using it. A
    // successful result belongs to the caller, who ends it with idxFreeIndex.
    IdxIndex* parseIndex(const std::string& t) {
        IdxIndex* index = nullptr;
        MetaIndexErrorInfo info{};
        EXPECT_EQ(ParseIndex(t.data(), static_cast<std::int32_t>(t.size()), &index, handle_, &info), META_OK)
            << info.status << " line " << info.line;
        return index;
    }

    // The text before and after the round trip. If reading fails, again stays empty and the
    // comparison fails as well.
    struct Texts {
        std::string first, again;
    };

    Texts nrt() {
        NrtMeta* m = nrtRecord();
        Texts t;
        auto write = [](NrtMeta* r) {
            // Both writes go through this lambda with the same arguments, so a difference between
            // the texts can come only from the records.
            return written([r](char* b, std::int32_t n, std::int32_t* l) {
                return nrtSrlzNrtMetaWithVersion(b, n, r, l, 2, 200, 200);
            });
        };
        t.first = write(m);
        nrtFreeNrtMeta(m);
        NrtMeta* back = nullptr;
        MetaErrorInfo info{};
        EXPECT_TRUE(parsed(ParseNrtMeta(t.first.data(), static_cast<std::int32_t>(t.first.size()), &back,
                                        kNrtEntryLimit, handle_, &info)))
            << "status " << info.status << " line " << info.line;
        // The assignment binds tighter than the comma, so the text is written before the record is
        // freed, and both happen only when back is set.
        if (back) t.again = write(back), nrtFreeNrtMeta(back);
        return t;
    }

    Texts index() {
        IdxIndex* source = parseIndex(kIndexText);
        Texts t;
        if (!source) return t;
        t.first = digest(*source);
        // Two clips with their video, one component with its audio, one edit list.
        EXPECT_EQ(std::count(t.first.begin(), t.first.end(), '\n'), 8) << t.first;
        idxFreeIndex(source);
        NorlWriter::IndexStreamWriterImpl writer;
        // The writer loads the original text, not the parsed record, so its own reading and
        // storing is what the second digest checks.
        EXPECT_EQ(writer.load(reinterpret_cast<const std::uint8_t*>(kIndexText.data()), kIndexText.size()), 0u);
        NorlWriter::SharedByteBuffer stored;
        EXPECT_EQ(writer.store(stored), 0u);
        const std::string storedText(reinterpret_cast<const char*>(stored.data()), stored.size());
        if (IdxIndex* back = parseIndex(storedText)) t.again = digest(*back), idxFreeIndex(back);
        return t;
    }

    Texts alias() {
        IdxIndex* index = parseIndex(kIndexText);
        Texts t;
        if (!index) return t;
        // One alias goes to the first entry of each list; the second clip gets none here. The
        // counts 18, 6 and 3 are the text lengths without terminators.
        index->clips->info->alias = metaAllocText("Interview \"A\" & co", 18);
        index->editlists->alias = metaAllocText("cut<1>", 6);
        index->components->info->alias = metaAllocText("mic", 3);
        auto write = [](IdxIndex* i) {
            return written([i](char* b, std::int32_t n, std::int32_t* l) { return alstSrlzAliasList(b, n, i, l); });
        };
        t.first = write(index);
        idxFreeIndex(index);
        // The index is parsed afresh, so it lacks the aliases set by hand above. Those in the
        // second text must have come through ParseAliasList.
        IdxIndex* bare = parseIndex(kIndexText);
        if (!bare) return t;
        MetaErrorInfo info{};
        EXPECT_TRUE(parsed(ParseAliasList(t.first.data(), static_cast<std::int32_t>(t.first.size()), bare, handle_,
                                          &info)))
            << info.status;
        t.again = write(bare);
        idxFreeIndex(bare);
        return t;
    }

    Texts discMeta() {
        DmtDiscMeta* d = discRecord();
        auto write = [](DmtDiscMeta* r) {
            return written([r](char* b, std::int32_t n, std::int32_t* l) {
                return dmtSrlzDiscmetaWithVersion(b, n, r, l, 200, 200);
            });
        };
        Texts t;
        t.first = write(d);
        dmtFreeDiscMeta(d);
        DmtDiscMeta* back = nullptr;
        MetaErrorInfo info{};
        EXPECT_TRUE(parsed(ParseDiscMeta(t.first.data(), static_cast<std::int32_t>(t.first.size()), &back, handle_,
                                         &info)))
            << info.status << " line " << info.line;
        if (back) t.again = write(back), dmtFreeDiscMeta(back);
        return t;
    }

    Texts editlist() { return editlistAt(editlistRecord, 0); }
    Texts editlist50p() { return editlistAt(editlist50pRecord, 5); }
    Texts editlist5994p() { return editlistAt(editlist5994pRecord, 6); }

    // The reader's road is the parse and, for a list at 50p or 59.94p (fps 5, 6), the
    // post-processing's 720p encoding, which turns the parsed frames into the record's pairs.
    Texts editlistAt(SmiEditlist* (*record)(), std::int32_t fps) {
        // The list's own UMID is passed to the writer beside the record, so the same bytes are
        // used for both writes.
        std::uint8_t own[kIdxUmidSize];
        for (int i = 0; i < kIdxUmidSize; ++i) own[i] = static_cast<std::uint8_t>(0x40 + i);
        auto write = [&own](SmiEditlist* l) {
            return written([l, &own](char* b, std::int32_t n, std::int32_t* len) {
                return smiSrlzEditlist(b, n, l, own, len);
            });
        };
        SmiEditlist* list = record();
        Texts t;
        t.first = write(list);
        smiFreeEditlist(&list);
        SmiEditlist* back = nullptr;
        MetaErrorInfo info{};
        EXPECT_TRUE(parsed(ParseEditlist(t.first.data(), static_cast<std::int32_t>(t.first.size()), &back, handle_,
                                         &info)))
            << info.status << " line " << info.line;
        // This has to come before the second write. The 50p writer doubles its values, so pair
        // 90125 is written as 180250; without the encoding that frame count would be doubled
        // again.
        if (back && fps) {
            EXPECT_EQ(smi720pEncodeFrame(back->items, fps), META_OK);
        }
        if (back) t.again = write(back), smiFreeEditlist(&back);
        return t;
    }

    // Declared before handle_ and built with the fixture, so it exists before SetUp runs and is
    // destroyed only after TearDown has released the handle.
    MetaLibArea area_{16 << 20};
    MetaParserHandle* handle_ = nullptr;
};

TEST_F(RoundTrip, EveryRecordKindReadsBackEqual) {
    const struct {
        const char* kind;
        Texts (RoundTrip::*run)();
    } rows[] = {
        {"NRT", &RoundTrip::nrt},
        {"INDEX", &RoundTrip::index},
        {"ALIAS", &RoundTrip::alias},
        {"DISCMETA", &RoundTrip::discMeta},
        {"edit list", &RoundTrip::editlist},
        {"edit list at 50p", &RoundTrip::editlist50p},
        {"edit list at 59.94p", &RoundTrip::editlist5994p},
    };
    // The trace names the record kind in a failure message, since all kinds share the same two
    // checks.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const Texts t = (this->*row.run)();
        // Two empty texts would compare equal, so an empty first one must fail here. As a fatal
        // check it ends the whole test, and later rows do not run, while a mismatch below lets the
        // loop go on.
        ASSERT_FALSE(t.first.empty());
        EXPECT_EQ(t.again, t.first);
    }
}

}  // namespace
