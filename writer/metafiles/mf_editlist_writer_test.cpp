/*
 * Checks the edit list's SMIL file and its non-real-time metadata at two levels. The plain test
 * builds a DOM from hand-made SMIL and gives it straight to the document reader, so neither an
 * index nor the metadata library takes part. The fixture tests put an index on a temporary volume,
 * register a provider, and drive the writers through create, parse or init, store and flush. What
 * comes out is then parsed by the metadata library and compared with the writer's own reading or
 * with the record it was built from. Refusals are checked by their exact codes, some of which
 * depend on the order of calls.
 */
#include "writer/metafiles/mf_editlist_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "writer/metafiles/mf_editlist_test_support.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_records.h"

namespace NorlWriter {
namespace {

using namespace edltest;

// The size is passed along because the buffer is a run of bytes, not a terminated string.
std::string text(const SharedByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Goes round the metadata library on purpose: through the writer's parse the items could be merged
// or the text refused before the reader saw them. Here the reader meets the attributes as the test
// wrote them.
std::uint32_t readRaw(const std::string& document, EditlistRecord& out) {
    XMLImpl dom;
    dom.parse(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
    return readEditlistDocument(dom.document(), out);
}

// Seven children go in and six items are expected: the unknown element is skipped without taking
// an index, so the ref that follows it is items[4].
TEST(EditlistReadingTree, ItemsInDocumentOrderWithTheirAttributes) {
    const std::string p = "smpte-30=";
    const std::string doc = smil(item("video", 1, p, "00:00:00:00", "00:00:10:00", "00:00:00:00", " type=\"DV25DATA_411\"") +
                                 item("audio", 1, p, "00:00:00:00", "00:00:10:00", "00:00:00:00",
                                      " trackSrc=\"CH1\" trackDst=\"CH1;CH2\" soundLevel=\"-3.5dB\" type=\"LPCM16\"") +
                                 item("audio", 2, p, "00:00:01:00", "00:00:02:00", "00:00:10:00",
                                      " trackSrc=\"CH2;CH1\" end=\"smpte-30=00:00:10:15\"") +
                                 item("metastream", 1, p, "00:00:00:00", "00:00:10:00", "00:00:00:00", " type=\"nothing\"") +
                                 "<unknown/>" +
                                 item("ref", 3, p, "00:00:00:00", "00:00:01:00", "00:00:10:00", " type=\"LM-SubStream\"") +
                                 item("ref", 3, p, "00:00:00:00", "00:00:01:00", "00:00:11:00", " type=\"other\""));
    EditlistRecord r;
    ASSERT_EQ(readRaw(doc, r), 0u);
    EXPECT_EQ(r.umid[31], 0x10);
    ASSERT_EQ(r.items.size(), 6u);
    EXPECT_EQ(r.items[4].type, 1);  // the sub-stream's type
    EXPECT_EQ(r.items[5].type, 0);  // a text without code leaves the field as it was
    EXPECT_EQ(r.items[0].kind, kItemVideo);
    EXPECT_EQ(r.items[1].kind, kItemAudio);
    EXPECT_EQ(r.items[2].kind, kItemAudio);
    EXPECT_EQ(r.items[3].kind, kItemMetastream);
    // Byte 10 is where the part of the UMID begins that the library's own items are compared with
    // in expectReadBackEqual.
    EXPECT_EQ(r.items[0].sourceUmid[10], 0x06);
    EXPECT_EQ(r.items[0].clipEnd.kind, 4);
    // Ten seconds at 30 frames are 300 frames, counted from the clip's start and not as a length.
    EXPECT_EQ(r.items[0].clipEnd.frames, 300);
    // This item has no end attribute, so the field keeps the defaults of EditlistTime: kind 1 and
    // -1 frames.
    EXPECT_EQ(r.items[0].end.kind, 1);
    EXPECT_EQ(r.items[0].end.frames, -1);
    // "CH1;CH2" fills the array from slot 0 with the channel numbers; slots beyond the list stay
    // 0, which marks its end.
    EXPECT_EQ(r.items[1].destinationTracks[0], 1);
    EXPECT_EQ(r.items[1].destinationTracks[1], 2);
    EXPECT_EQ(r.items[1].sourceTracks[0], 1);
    EXPECT_EQ(r.items[1].soundLevel, u"-3.5dB");
    // The order of the tokens is kept, so "CH2;CH1" reads as 2, 1 and is not sorted.
    EXPECT_EQ(r.items[2].sourceTracks[0], 2);
    EXPECT_EQ(r.items[2].sourceTracks[1], 1);
    // 10 seconds and 15 frames: 10 * 30 + 15 = 315.
    EXPECT_EQ(r.items[2].end.frames, 315);
    EXPECT_EQ(r.items[3].type, 1);  // an unknown real-time metadata type reads as "basic"

    // Each row adds one bad attribute to an otherwise good audio item. "CH1;X2" fails on its
    // second token although the first is good, an attribute that is present but empty is refused
    // and not taken as absent, and 61 is no valid seconds value. The sound level fails by its
    // length, with a code of its own.
    const struct {
        const char* what;
        std::string extra;
        std::uint32_t code;
    } bad[] = {
        {"track token", " trackDst=\"CH1;X2\"", kErrBindRequired},
        {"empty track list", " trackSrc=\"\"", kErrBindRequired},
        {"timecode", " end=\"smpte-30=00:00:61:00\"", kErrBindRequired},
        {"sound level", " soundLevel=\"100.0000%\"", kErrTextTooLong},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readRaw(smil(item("audio", 1, p, "00:00:00:00", "00:00:10:00", "00:00:00:00", c.extra)), r), c.code);
    }
    const std::string good = item("ref", 1, p, "00:00:00:00", "00:00:10:00", "00:00:00:00");
    // Two different faults in one src: the first swaps the 15-character prefix for another of the
    // same length, the second keeps the prefix and drops eight hex digits, which is four bytes.
    // The reader has to tell them apart by code.
    std::string wrongPrefix = good, shortHex = good;
    wrongPrefix.replace(wrongPrefix.find("urn:smpte:umid:"), 15, "urn:smpte:uuid:");
    shortHex.replace(shortHex.find("060A2B34"), 8, "");
    EXPECT_EQ(readRaw(smil(wrongPrefix), r), kErrBindRequired);
    EXPECT_EQ(readRaw(smil(shortHex), r), kErrHexLength);
    std::string shortRoot = smil(good);
    // Dropping two digits leaves the root's own UMID one byte short, so the length rule is shown
    // to hold there as well as for an item's source.
    shortRoot.replace(shortRoot.find(kOwnUmid), 2, "");
    EXPECT_EQ(readRaw(shortRoot, r), kErrHexLength);
}

// A volume with an index, and a provider bound to edit list E0001 on it. The provider is given a
// pointer to target, and target points into volume, so both must outlive it; TearDown destroys the
// provider before the members go.
class EditlistFiles : public ::testing::Test {
protected:
    void SetUp() override {
        target.basePath = L"\\";
        target.qarinPath = L"\\QARIN";
        target.targetFolderPath = L"\\QARIN\\EDTR\\E0001";
        target.targetId = L"E0001";
        target.volume = &volume.files();
        std::filesystem::create_directories(volume.native("QARIN/EDTR/E0001"));
        // The index knows clips 1 to 3 and edit list 1. Clip 3 is the 50p one that the halving row
        // needs, and edit list 1 is where a re-read of the metadata finds its rate. A test that
        // names another clip, such as 9, gets a refusal.
        volume.put("QARIN/INDEX.XML", toctest::index(clip(1) + clip(2) + clip(3, "50p", "16:9", "MPEG2HD50_1280_720_422P@HL"),
                                                     toctest::editlist(1)));
        NRTMetaFileProviderRecord record;
        record.target = &target;
        record.contentsKind = 4;
        provider = createNRTMetaFileProvider(record);
        // A fatal failure here keeps the test body from running, so the tests use provider without
        // checking it again.
        ASSERT_NE(provider, nullptr);
    }
    void TearDown() override { destroyNRTMetaFileProvider(); }

    Library library;
    test::TempVolume volume;
    ProviderTarget target;
    NRTMetaFileProvider* provider = nullptr;
};

// The stored SMIL reads back through the metadata library as the writer's own reading gives it.
void expectReadBackEqual(const std::string& stored, const EditlistRecord& r) {
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    SmiEditlist* list = nullptr;
    // An ASSERT leaves this helper and not the test that called it; the caller carries on with its
    // next statement.
    ASSERT_EQ(ParseEditlist(stored.data(), static_cast<std::int32_t>(stored.size()), &list, handle, &info), META_OK)
        << info.status << " line " << info.line << "\n" << stored;
    metaDestroyParserHandle(handle);
    EXPECT_EQ(std::memcmp(list->umid, r.umid, 32), 0);
    std::size_t n = 0;
    for (const SmiEditItem* it = list->items; it; it = it->next, ++n) {
        // Stops before indexing past the record if the library found more items; the count after
        // the loop catches the opposite case.
        ASSERT_LT(n, r.items.size());
        const EditlistMediaItem& m = r.items[n];
        SCOPED_TRACE(n);
        // The library's item holds the UMID without its first ten bytes, while the record holds
        // all 32, hence the offset.
        EXPECT_EQ(std::memcmp(it->umid, m.sourceUmid + 10, kIdxUmidSize), 0);
        EXPECT_EQ(static_cast<std::int32_t>(it->clipBeginKind), m.clipBegin.kind);
        EXPECT_EQ(static_cast<std::int32_t>(it->clipBegin), m.clipBegin.frames);
        EXPECT_EQ(static_cast<std::int32_t>(it->clipEnd), m.clipEnd.frames);
        EXPECT_EQ(static_cast<std::int32_t>(it->begin), m.begin.frames);
        EXPECT_EQ(static_cast<std::int32_t>(it->beginKind), m.begin.kind);
        // Indexed by EditlistItemKind. The 0 for audio is a filler that is not read, because audio
        // items take the other branch and are compared by their channel map.
        const std::uint32_t kindFlag[] = {SMI_FLAG_WHOLE_CLIP, SMI_FLAG_VIDEO, 0, SMI_FLAG_METASTREAM};
        if (m.kind != kItemAudio) {
            EXPECT_EQ(it->flags, kindFlag[m.kind]);
        } else {
            // The track list ends at the first 0. A source track without a destination goes to the
            // channel of its own number: trackSrc "CH2" alone gives destination 2, so
            // channelMap[1] must be 2.
            for (int d = 0; d < 8 && m.sourceTracks[d]; ++d) {
                const int destination = m.destinationTracks[d] ? m.destinationTracks[d] : m.sourceTracks[d];
                EXPECT_EQ(it->channelMap[destination - 1], m.sourceTracks[d]);
            }
        }
    }
    EXPECT_EQ(n, r.items.size());
    smiFreeEditlist(&list);
}

TEST_F(EditlistFiles, NormalisedEditListReadsBackEqualAndReachesItsFolder) {
    // Four items come out as three in the first row. In the second, the first clip runs from frame
    // 4 to frame 300, so the next one begins at 296, which is 9 * 30 + 26 or 00:00:09:26. In the
    // last, four seconds at 50 are 200 frames, read as 100 and written as 200 again.
    const struct {
        const char* what;
        std::string items;
        std::size_t expected;  // media items after the library merged what one source shares; an item that
                               // takes every channel of its clip in order, with its video, is one ref
    } rows[] = {
        {"video, two audio and metastream of one clip",
         item("video", 1, "smpte-30=", "00:00:00:00", "00:00:10:00", "00:00:00:00") +
             item("audio", 1, "smpte-30=", "00:00:00:00", "00:00:10:00", "00:00:00:00", " trackSrc=\"CH1\"") +
             item("audio", 1, "smpte-30=", "00:00:00:00", "00:00:10:00", "00:00:00:00", " trackSrc=\"CH2\"") +
             item("metastream", 1, "smpte-30=", "00:00:00:00", "00:00:10:00", "00:00:00:00"),
         3},
        {"two whole clips one after the other",
         item("ref", 1, "smpte-30-drop=", "00:00:00:04", "00:00:10:00", "00:00:00:00") +
             item("ref", 2, "smpte-30-drop=", "00:00:01:00", "00:00:05:00", "00:00:09:26"),
         2},
        {"video and both audio channels of a clip in order",
         item("video", 2, "smpte-30=", "00:00:00:00", "00:00:10:00", "00:00:00:00") +
             item("audio", 2, "smpte-30=", "00:00:00:00", "00:00:10:00", "00:00:00:00", " trackSrc=\"CH1;CH2\""),
         1},
        {"50p: read halved and written doubled again",
         item("ref", 3, "smpte-50=", "00:00:00:00", "00:00:04:00", "00:00:00:00", " soundLevel=\"50%\""), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EditlistStreamWriter writer;
        ASSERT_EQ(writer.create(provider), 0u);
        const std::string input = smil(row.items);
        ASSERT_EQ(writer.parse(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0u);
        ASSERT_EQ(writer.store(), 0u);
        SharedByteBuffer out;
        writer.getImpl()->getData(out);
        // Starts as non-zero so that the check below proves the call sets the code on success too.
        std::uint32_t code = 1;
        const EditlistRecord* r = writer.getEditlistData(code);
        ASSERT_EQ(code, 0u);
        ASSERT_NE(r, nullptr);
        // The record is read from the normalised document, so this counts what the library wrote
        // and not what the row put in.
        EXPECT_EQ(r->items.size(), row.expected) << text(out);
        EXPECT_NE(text(out).find("xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:editList\""), std::string::npos);
        expectReadBackEqual(text(out), *r);
        if (row.expected == 1) {
            EXPECT_NE(text(out).find("<ref "), std::string::npos) << text(out);
        }
        // If the doubling were left out on writing, 100 frames at 50 would show as 00:00:02:00
        // here.
        if (row.items.find("smpte-50=") != std::string::npos) {
            EXPECT_NE(text(out).find("clipEnd=\"smpte-50=00:00:04:00\""), std::string::npos) << text(out);
        }
    }

    // The second half follows one edit list to the volume. The UMID is replaced after parse, since
    // it needs a document, and before store, so that it is part of the stored bytes; flush then
    // brings them to the file that is read back.
    EditlistStreamWriter writer;
    ASSERT_EQ(writer.create(provider), 0u);
    const std::string input = smil(item("ref", 1, "smpte-30=", "00:00:00:00", "00:00:01:00", "00:00:00:00"));
    ASSERT_EQ(writer.parse(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0u);
    std::uint8_t fresh[32];
    // Gives A0 to BF, 32 different values, so a shifted or swapped byte would show in the text
    // searched for below.
    for (int i = 0; i < 32; ++i) fresh[i] = static_cast<std::uint8_t>(0xA0 + i);
    ASSERT_EQ(writer.setUmid(fresh), 0u);
    ASSERT_EQ(writer.store(), 0u);
    ASSERT_EQ(provider->flush(), 0u);
    const std::string onDisc = volume.get("QARIN/EDTR/E0001/E0001E01.SMI");
    EXPECT_NE(onDisc.find("umid=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF\""), std::string::npos)
        << onDisc;
    std::uint32_t code = 0;
    ASSERT_NE(writer.getEditlistData(code), nullptr);
    // Read again after setUmid, so the record carries the new UMID and can be compared with the
    // file.
    expectReadBackEqual(onDisc, *writer.getEditlistData(code));
}

// The steps build on each other: first a writer with no document and no provider, then one with a
// good index and bad texts, and last an index that is gone or unreadable. Moving the create or the
// remove changes which code is given.
TEST_F(EditlistFiles, RefusalsGiveTheirCodes) {
    EditlistStreamWriter writer;
    std::uint32_t code = 0;
    std::uint8_t umid[32] = {};
    EXPECT_EQ(writer.setUmid(umid), kErrNoDocument);
    EXPECT_EQ(writer.getEditlistData(code), nullptr);
    EXPECT_EQ(code, kErrNoDocument);
    EXPECT_EQ(writer.parse(reinterpret_cast<const std::uint8_t*>("x"), 1), kErrNoIndexDocument);  // no provider
    ASSERT_EQ(writer.create(provider), 0u);
    const auto parse = [&](const std::string& t) {
        return writer.parse(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    // Three texts the library refuses: a clip the index does not list, a root with nothing in it,
    // and timecodes on base 25 for clip 1, which the other cases address with base 30.
    EXPECT_EQ(parse(smil(item("ref", 9, "smpte-30=", "00:00:00:00", "00:00:01:00", "00:00:00:00"))), kErrEditlistParse);
    EXPECT_EQ(parse("<smil/>"), kErrEditlistParse);
    EXPECT_EQ(parse(smil(item("ref", 1, "smpte-25=", "00:00:00:00", "00:00:01:00", "00:00:00:00"))), kErrEditlistParse);
    // The provider keeps the failure too, together with the kind of the writer it came from, so a
    // caller holding just the provider can tell which file went wrong.
    LastErrorRecord last;
    provider->getLastError(last);
    EXPECT_EQ(last.writerKind, static_cast<std::uint32_t>(kEditlistWriter));
    EXPECT_EQ(last.errorCode, kErrEditlistParse);
    // The same writer parsed against this index a moment ago. That it now fails shows the index is
    // loaded at each parse and not kept from an earlier one.
    std::filesystem::remove(volume.native("QARIN/INDEX.XML"));
    EXPECT_EQ(parse(smil(item("ref", 1, "smpte-30=", "00:00:00:00", "00:00:01:00", "00:00:00:00"))), kErrNoIndexDocument);
    // With INDEX.XML gone the backup is tried. It exists but is no usable index, so the code
    // changes from "no document" to "does not parse".
    volume.put("QARIN/INDEX.BUP", "<indexFile/>");
    EXPECT_EQ(parse(smil(item("ref", 1, "smpte-30=", "00:00:00:00", "00:00:01:00", "00:00:00:00"))), kErrIndexParse);
}

// A record that agrees with the fixture's index and lasts 300 frames. The rate is the one thing a
// caller varies.
EditlistMasterMetadataRecord master(std::int32_t fps) {
    EditlistMasterMetadataRecord m;
    // Five characters go into a zeroed array of twelve, so the rest stays 0.
    std::memcpy(m.editlistId, "E0001", 5);
    // The UMID of the index's edit list E0001, which a re-read looks up for its rate.
    const std::string hex = "060A2B34010101050101" + toctest::umid44(0x2001);
    // 20 digits of prefix and 44 of the rest make 64, taken two at a time for 32 bytes.
    for (int i = 0; i < 32; ++i) m.umid[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    m.fpsCodes = {fps};
    m.duration = 300;
    // The table opens at frame 0 with an increment and closes with an end entry on the last frame,
    // duration - 1 = 299.
    m.ltcChanges = {{0, {0x00, 0x00, 0x00, 0x00}, 1}, {299, {0x09, 0x09, 0x00, 0x00}, 3}};
    m.creationDate = {2016, 1, 25, 10, 0, 0, 0};
    return m;
}

// Each rate is written, parsed by the library and then parsed by a second writer, so the same
// bytes have to satisfy both readers. 50p and 59.94p carry the timecode base of half their rate,
// 25 and 30, and are marked by halfStep; the 59.94i row has base 30 as well but no mark.
TEST_F(EditlistFiles, NonRealTimeMetadataOfAnEditList) {
    const struct {
        std::int32_t fps;
        const char* tcFps;
        bool halfStep;
    } rows[] = {{4, "25", true}, {2, "30", false}, {5, "30", true}, {3, "24", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fps);
        EditlistNRTMetaStreamWriter writer;
        // No provider has been created for this writer: init, store and getData work without one.
        // It is parse that needs the volume.
        ASSERT_EQ(writer.init(master(row.fps)), 0u);
        ASSERT_EQ(writer.store(), 0u);
        SharedByteBuffer out;
        writer.getImpl()->getData(out);
        const std::string t = text(out);
        EXPECT_NE(t.find(std::string("tcFps=\"") + row.tcFps + "\""), std::string::npos) << t;
        EXPECT_EQ(t.find("halfStep=\"true\"") != std::string::npos, row.halfStep) << t;
        EXPECT_NE(t.find("lastUpdate=\""), std::string::npos);
        EXPECT_NE(t.find("xmlns:velk=\"urn:schemas-velk-com:pro:nrtExtention:2003\""), std::string::npos);

        MetaParserHandle* handle = metaCreateParserHandle();
        MetaErrorInfo info{};
        NrtMeta* meta = nullptr;
        const std::int32_t r = ParseNrtMeta(t.data(), static_cast<std::int32_t>(t.size()), &meta, 11100, handle, &info);
        // Released ahead of the ASSERT below, which would otherwise leave the test with the handle
        // still held.
        metaDestroyParserHandle(handle);
        ASSERT_TRUE(r == META_OK || r == META_WARNING) << r << " status " << info.status << "\n" << t;
        EXPECT_EQ(meta->duration, 300u);
        EXPECT_EQ(std::memcmp(meta->targetMaterialUmidRef, master(row.fps).umid, 32), 0);
        ASSERT_EQ(meta->ltcChangeTable.count, 2u);
        EXPECT_EQ(meta->ltcChangeTable.last->frameCount, 299u);
        EXPECT_EQ(meta->ltcChangeTable.last->status, 3u);
        // The library stores the attribute as a number in which 2 stands for true.
        EXPECT_EQ(meta->ltcChangeTable.halfStep == 2, row.halfStep);
        nrtFreeNrtMeta(meta);

        // Read back through the metadata library against the volume's index.
        EditlistNRTMetaStreamWriter again;
        // The rate comes from the index and not from the document, so even a text the library has
        // just accepted is refused until the writer has a provider.
        EXPECT_EQ(again.parse(out.data(), out.size()), kErrNoIndexDocument) << "not registered: no index";
        ASSERT_EQ(again.create(provider), 0u);
        ASSERT_EQ(again.parse(out.data(), out.size()), 0u);
        std::int64_t duration = 0;
        std::uint8_t umid[32];
        ASSERT_EQ(again.getDuration(duration), 0u);
        ASSERT_EQ(again.getTargetMaterial(umid), 0u);
        EXPECT_EQ(duration, 300);
        EXPECT_EQ(std::memcmp(umid, master(row.fps).umid, 32), 0);
    }
    EditlistNRTMetaStreamWriter writer;
    std::int64_t duration = 0;
    EXPECT_EQ(writer.getDuration(duration), kErrNoDocument);
    // The first rate code is the edit list's own, so with an empty list there is none to convert
    // and init refuses the record.
    EditlistMasterMetadataRecord none = master(2);
    none.fpsCodes.clear();
    EXPECT_EQ(writer.init(none), kErrConvert);

    // The writer whose init was refused is used again here, so a failed init must not spoil a
    // later one.
    ASSERT_EQ(writer.create(provider), 0u);
    ASSERT_EQ(writer.init(master(2)), 0u);
    ASSERT_EQ(writer.store(), 0u);
    ASSERT_EQ(provider->flush(), 0u);
    EXPECT_NE(volume.get("QARIN/EDTR/E0001/E0001M01.XML").find("<Duration value=\"300\"/>"), std::string::npos);
}

}  // namespace
}  // namespace NorlWriter
