// The clip's non-real-time metadata document, built over a source record or from scratch.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "testing/writeraccess/master_meta_access.h"
#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/mf_editlist_writer.h"
#include "writer/metafiles/mf_nrt_writer.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_layout_test_support.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_srlz_test_support.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace {

using MasterMetadata::TRUVKOBMasterMetadataEx;

// The 32 bytes that fillUmid makes from seed 0x10, which clip() sets as the material package UID.
// The two must be changed together, because the tests look for this text as the target UMID of the
// written document.
const char kMaterialHex[] = "101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F";
// The target UMID inside sourceDocument(). It differs from kMaterialHex, so finding one or the
// other in the output tells whether the source's target was kept or replaced.
const char kSourceUmidHex[] = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// Gives every byte its own value, so a shifted or shortened copy shows up in a comparison. Seed
// 0x10 runs from 0x10 to 0x2F, seed 0x60 from 0x60 to 0x7F.
void fillUmid(std::uint8_t* umid, std::uint8_t seed) {
    for (int i = 0; i < 32; ++i) umid[i] = static_cast<std::uint8_t>(seed + i);
}

// Builds a change point with an 8-byte frame count, the value at byte 8 and the status at an
// offset that depends on the kind: 40 in the 48-byte basic UMID, 16 for "when", 20 for "where" and
// "who". The value may not reach past statusAt, since the status is copied last and would
// overwrite it; a basic UMID just fits, as 8 + 32 = 40.
template <std::size_t N>
std::array<std::uint8_t, N> entry(std::uint64_t frame, const std::uint8_t* value, std::size_t valueBytes,
                                  std::size_t statusAt, std::int32_t status) {
    std::array<std::uint8_t, N> e{};
    std::memcpy(&e[0], &frame, 8);
    // A point without a value passes a null pointer, and memcpy must not be given one even for
    // zero bytes. The array is zeroed already, so the value then stays all zero.
    if (valueBytes) std::memcpy(&e[8], value, valueBytes);
    std::memcpy(&e[statusAt], &status, 4);
    return e;
}

// Serves both as input for the master metadata and as the expected result of getLtcChangeTable,
// which hands back the same 16-byte layout.
std::array<std::uint8_t, 16> ltcEntry(std::uint64_t frame, std::uint32_t value, std::int32_t status) {
    std::array<std::uint8_t, 16> e{};
    std::memcpy(&e[0], &frame, 8);
    std::memcpy(&e[8], &value, 4);
    std::memcpy(&e[12], &status, 4);
    return e;
}

// This layout differs from the other change points: the frame count takes only 4 bytes, so the key
// starts at 4, the length byte sits at 20 and the value follows at 21. The length has to stay
// within the 236 bytes the layout allows, or the value would run towards the status at 260.
std::array<std::uint8_t, 264> klvEntry(std::int32_t frame, std::uint8_t keySeed, std::size_t length,
                                       std::int32_t status) {
    std::array<std::uint8_t, 264> e{};
    std::memcpy(&e[0], &frame, 4);
    for (int i = 0; i < 16; ++i) e[4 + i] = static_cast<std::uint8_t>(keySeed + i);
    e[20] = static_cast<std::uint8_t>(length);
    // The value repeats the letters A to Z, so a length of 3 gives 41 42 43, the digits the tests
    // search for.
    for (std::size_t i = 0; i < length; ++i) e[21 + i] = static_cast<std::uint8_t>(0x41 + i % 26);
    std::memcpy(&e[260], &status, 4);
    return e;
}

// The base clip for the tests, whose expected strings depend on the values set here. The duration
// must be at least 1, because the closing LTC change lies at duration - 1: frame 99 for the
// default of 100.
TRUVKOBMasterMetadataEx clip(std::int32_t type, std::int32_t fps, std::uint32_t channels, std::int64_t duration = 100) {
    TRUVKOBMasterMetadataEx meta;
    std::uint8_t umid[32];
    fillUmid(umid, 0x10);
    meta.setMaterialPackageUID(umid);
    // A second UMID, with another seed than the material package's, so a writer that took the
    // video UMID for the target would not produce kMaterialHex.
    fillUmid(umid, 0x40);
    meta.setVideoUmid(umid);
    meta.setType(static_cast<MasterMetadata::VideoCodecType>(type));
    meta.setFps(static_cast<MasterMetadata::FpsType>(fps));
    meta.setDiscChNum(channels);
    meta.setChNum(channels);
    meta.setDiscQuantizationBits(24);
    meta.setAspectRatio({16, 9});
    meta.setDuration(duration);
    meta.setCreationDate({2026, 12, 16, 4, 30, 15, 0});
    _Clip_Param param{};
    // Blanks at both ends and markup characters are deliberate input: the document is expected to
    // hold the name trimmed and escaped. The byte counts leave out the terminators, and param{}
    // has already zeroed the rest of the arrays.
    std::memcpy(param.modelName, "  PDW-X <&> ", 12);
    std::memcpy(param.serialNo, "SN\"0042\"", 8);
    std::memcpy(param.norlVersion, "1.20", 4);
    for (auto& mode : param.audioMode) mode = static_cast<_NORL_AudioMode>(1);
    meta.setClipParam(param);
    std::wcscpy(meta.targetIdText, L"C0001");
    // Status numbers belong to their own table: 3 is written as "end" for an LTC change, whereas a
    // body UMID change uses 4 for "end" and 3 for "over".
    meta.ltcChanges = {ltcEntry(0, 0x00000001, 1), ltcEntry(static_cast<std::uint64_t>(duration - 1), 0x09030001, 3)};
    meta.typicalUbit = {0x80, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    return meta;
}

// Serialises the document and returns its bytes as text. It needs a document from init, load or
// parse, since store otherwise returns kErrNoDocument. The check is an EXPECT, so after a failed
// store the test goes on with whatever the buffer holds.
std::string stored(ClipNRTMetaStreamWriter& writer) {
    EXPECT_EQ(writer.store(), 0u);
    SharedByteBuffer copy;
    writer.getImpl()->getData(copy);
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.size());
}

// Matches plain text, so a tag name also matches longer names that begin with it. Callers add a
// space after the name where that matters, as in "<KlvPacket ", which leaves out
// "<KlvPacketTable".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Parses UTF-8 text into a library record and returns the library's result code. The caller owns
// the record in *out and has to free it with nrtFreeNrtMeta; it is used after the parser handle is
// gone, so it does not depend on the handle.
std::int32_t parseRecord(const std::string& text, NrtMeta** out) {
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    const std::int32_t r =
        ParseNrtMeta(text.data(), static_cast<std::int32_t>(text.size()), out, kNrtEntryLimit, handle, &info);
    metaDestroyParserHandle(handle);
    return r;
}

// Owns a parsed record and frees it even when an ASSERT leaves the test early. It must not be
// copied, as both copies would free the same record; this is why parseBack fills one in place
// instead of returning it.
struct ParsedRecord {
    std::int32_t result = 0;
    NrtMeta* meta = nullptr;
    ~ParsedRecord() {
        if (meta) nrtFreeNrtMeta(meta);
    }
};

void parseBack(const std::string& text, ParsedRecord& out) {
    out.result = parseRecord(text, &out.meta);
}

// Connects the master metadata to the real parser for each test. area_ is constructed before SetUp
// and destroyed after TearDown, so records that a test body holds are freed while it still exists.
class NrtWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts each test without a mode query, in which case the ver.2.00 namespaces are
        // expected. A test that wants the older ones installs its own query.
        MetafilesTestAccess::setNorl23ModeQuery(nullptr);
        // The hook that turns source text into the record init builds on. It converts the wide
        // text to UTF-8 for the library and returns null for text the library refuses; giveSource
        // checks that a record came out.
        MasterMetadata::MasterMetadataTestAccess::setNrtParser(
            [](const wchar_t* text, std::int32_t length) -> std::shared_ptr<NrtMeta> {
                const std::string utf8 = toUtf8(std::wstring(text, static_cast<std::size_t>(length)));
                NrtMeta* meta = nullptr;
                const std::int32_t r = parseRecord(utf8, &meta);
                // A warning still counts as a usable record. On any other result a record may have
                // been handed out all the same, and it is freed here before null is returned.
                if ((r != META_OK && r != META_WARNING) || !meta) {
                    if (meta) nrtFreeNrtMeta(meta);
                    return nullptr;
                }
                // The record comes from the library, so the shared pointer has to release it
                // through nrtFreeNrtMeta and not through delete.
                return std::shared_ptr<NrtMeta>(meta, [](NrtMeta* m) { nrtFreeNrtMeta(m); });
            });
    }
    // Both hooks are set without an object and outlive the test, so they are cleared to keep them
    // from reaching tests that run later in the same process.
    void TearDown() override {
        MasterMetadata::MasterMetadataTestAccess::setNrtParser(nullptr);
        MetafilesTestAccess::setNorl23ModeQuery(nullptr);
    }
    MetaLibArea area_{4 << 20};
};

// The clip has no source record, so init builds the whole document from the master metadata. The
// text is checked in pieces, because lastUpdate changes from run to run, and is then read back
// through the library to show that another reader gets the same values.
TEST_F(NrtWriterTest, NewDocumentForAClipWithoutSourceMetadata) {
    TRUVKOBMasterMetadataEx meta = clip(15, 7, 2);
    ClipNRTMetaStreamWriter writer;
    ASSERT_EQ(writer.init(meta), 0u);
    const std::string text = stored(writer);
    EXPECT_EQ(schemaFindings(text), "") << text;
    EXPECT_TRUE(has(text, "xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\"")) << text;
    EXPECT_TRUE(has(text, "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\""));
    EXPECT_TRUE(has(text, "xmlns:velk=\"urn:schemas-velk-com:pro:nrtExtention:2003\""));
    // The time itself cannot be predicted, so only its form is checked: a zone is required, either
    // Z or a signed offset.
    EXPECT_TRUE(std::regex_search(text, std::regex("lastUpdate=\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\"")))
        << text;
    EXPECT_TRUE(has(text, "<TargetMaterial umidRef=\"" + std::string(kMaterialHex) + "\"/>"));
    EXPECT_TRUE(has(text, "<Duration value=\"100\"/>"));
    EXPECT_TRUE(has(text, "<LtcChangeTable tcFps=\"30\">")) << text;
    // Frame rate 7 gives tcFps 30 and no halfStep. The change table test uses frame rate 4, which
    // gives tcFps 25 with halfStep="true".
    EXPECT_FALSE(has(text, "halfStep"));
    // Expected strings list the attributes in alphabetical order, here frameCount, status, value,
    // and a search string in another order would not match. Frame 99 is the clip's duration of 100
    // less one.
    EXPECT_TRUE(has(text, "<LtcChange frameCount=\"99\" status=\"end\" value=\"09030001\"/>")) << text;
    EXPECT_TRUE(has(text, "<TypicalUbit value=\"8000000011223344\"/>"));
    EXPECT_TRUE(has(text, "<KeyFrame frameCount=\"0\"/>"));
    EXPECT_EQ(count(text, "<AudioRecPort audioCodec=\"LPCM24\" port=\"MXF\" trackDst=\"CH"), 2u) << text;
    EXPECT_TRUE(has(text, "<AudioFormat numOfChannel=\"2\">"));
    EXPECT_TRUE(has(text, "<VideoLayout aspectRatio=\"16:9\" numOfVerticalLine=\"1080\" pixel=\"1920\"/>")) << text;
    EXPECT_TRUE(has(text, "formatFps=\"29.97p\""));
    EXPECT_TRUE(has(text, "<SubStream codec=\"LM-SubStream\"/>"));
    // The blanks around the model name are gone, while the one inside it stays. "<", "&" and the
    // quotes are escaped, but ">" is left as it is, which XML allows in an attribute value.
    EXPECT_TRUE(has(text, "<Device manufacturer=\"VELK\" modelName=\"PDW-X &lt;&amp;>\" serialNo=\"SN&quot;0042&quot;\">"))
        << text;
    EXPECT_TRUE(has(text, "<Element hardware=\"WIN\" software=\"Version 1.20\"/>"));
    // The clip has no body UMID changes and no KLV packets; an empty list leaves its table out
    // altogether.
    for (const char* absent : {"BodyUmid", "KlvPacketTable"}) EXPECT_FALSE(has(text, absent)) << absent;
    // The serialiser's order, whatever order the elements were made in.
    EXPECT_LT(text.find("<TargetMaterial"), text.find("<Duration"));
    EXPECT_LT(text.find("<CreationDate"), text.find("<TypicalUbit"));
    EXPECT_LT(text.find("<AudioFormat"), text.find("<SubStream"));

    ParsedRecord back;
    parseBack(text, back);
    ASSERT_TRUE(back.result == META_OK || back.result == META_WARNING) << back.result;
    ASSERT_NE(back.meta, nullptr);
    EXPECT_EQ(back.meta->duration, 100u);
    EXPECT_EQ(back.meta->ltcChangeTable.tcFps, 30);
    ASSERT_NE(back.meta->ltcChangeTable.last, nullptr);
    EXPECT_EQ(back.meta->ltcChangeTable.last->frameCount, 99u);
    EXPECT_EQ(back.meta->ltcChangeTable.last->value, 0x09030001u);
    EXPECT_EQ(back.meta->targetMaterialUmidRef[0], 0x10);
    ASSERT_NE(back.meta->typicalUbit, nullptr);
    EXPECT_EQ(back.meta->typicalUbit[7], 0x44);
    ASSERT_NE(back.meta->audioFormat, nullptr);
}

// Fills every change list and checks how statuses and values are written. A point with status 1
// becomes "none" and carries no value attribute, as with the basic UMID change at frame 50.
TEST_F(NrtWriterTest, ChangeTablesAndKlvPacketsOfANewDocument) {
    TRUVKOBMasterMetadataEx meta = clip(15, 4, 2);
    std::uint8_t umid[32];
    fillUmid(umid, 0x60);
    meta.lists.basicUmidChanges = {entry<48>(0, umid, 32, 40, 2), entry<48>(50, nullptr, 0, 40, 1)};
    // The same eight value bytes go into both points; at frame 99, status 4 turns into "end".
    meta.lists.umidWhenChanges = {entry<24>(0, umid, 8, 16, 2), entry<24>(99, umid, 8, 16, 4)};
    meta.lists.umidWhereChanges = {entry<24>(0, umid, 12, 20, 2)};
    meta.lists.umidWhoChanges = {entry<24>(0, umid, 12, 20, 3)};
    // Three lengths with different outcomes: 3 bytes fit a one-byte length, status 1 is written
    // without key or value, and 200 bytes need the longer length form.
    meta.klvPackets = {klvEntry(0, 0x06, 3, 2), klvEntry(7, 0x06, 0, 1), klvEntry(9, 0x06, 200, 3)};
    ClipNRTMetaStreamWriter writer;
    ASSERT_EQ(writer.init(meta), 0u);
    const std::string text = stored(writer);
    EXPECT_EQ(schemaFindings(text), "") << text;
    EXPECT_TRUE(has(text, "<LtcChangeTable halfStep=\"true\" tcFps=\"25\">")) << text;
    EXPECT_TRUE(has(text, "<BodyUmidBasicChange frameCount=\"50\" status=\"none\"/>")) << text;
    EXPECT_TRUE(has(text, "<BodyUmidWhenChange frameCount=\"99\" status=\"end\" value=\"6061626364656667\"/>"));
    EXPECT_TRUE(has(text, "<BodyUmidWhereChange frameCount=\"0\" status=\"start\" value=\"606162636465666768696A6B\"/>"));
    EXPECT_TRUE(has(text, "<BodyUmidWhoChange frameCount=\"0\" status=\"over\""));
    EXPECT_TRUE(has(text, "<KlvPacket frameCount=\"7\" status=\"none\"/>")) << "status 1 keeps frame count and status";
    // The attribute holds the length followed by the value in hex: 03, then 41 42 43. This is BER
    // coding, where one byte is enough below 128; 200 is C8 and needs 81 before it, meaning that
    // one length byte follows.
    EXPECT_TRUE(has(text, "key=\"060708090A0B0C0D0E0F101112131415\" lengthValue=\"03414243\" status=\"start\""));
    // A value of 200 bytes is written with a two-byte length, so a reader takes it as 200 bytes.
    EXPECT_TRUE(has(text, "lengthValue=\"81C84142")) << text;

    ParsedRecord back;
    parseBack(text, back);
    ASSERT_TRUE(back.result == META_OK || back.result == META_WARNING) << back.result;
    ASSERT_NE(back.meta, nullptr);
    ASSERT_NE(back.meta->klvPacketTable, nullptr);
    int packets = 0;
    // The table keeps its first packet as an untyped pointer, so it is cast before the list is
    // followed through next. All three packets must come back, including the one without a value.
    for (auto* p = static_cast<KlvPacket*>(back.meta->klvPacketTable->first); p; p = p->next) ++packets;
    EXPECT_EQ(packets, 3);
}

// Each row gives a video type and frame rate with the picture size expected for it. Type 7, for
// example, is written with 540 lines of 1440 pixels, and type 25 with 1080 lines of 1440.
TEST_F(NrtWriterTest, PixelAndLineCountsByVideoType) {
    const struct {
        std::int32_t type, fps;
        const char* layout;  // null: refused
    } rows[] = {
        {1, 2, "numOfVerticalLine=\"480\" pixel=\"720\""},  {2, 1, "numOfVerticalLine=\"576\" pixel=\"720\""},
        {3, 1, "numOfVerticalLine=\"608\" pixel=\"720\""},  {4, 2, "numOfVerticalLine=\"512\" pixel=\"720\""},
        {5, 6, nullptr},                                    {7, 1, "numOfVerticalLine=\"540\" pixel=\"1440\""},
        {16, 1, "numOfVerticalLine=\"540\" pixel=\"1920\""}, {19, 4, "numOfVerticalLine=\"720\" pixel=\"1280\""},
        {25, 1, "numOfVerticalLine=\"1080\" pixel=\"1440\""}, {23, 1, nullptr},
        {0, 1, nullptr},                                    {29, 1, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        TRUVKOBMasterMetadataEx meta = clip(row.type, row.fps, 2);
        ClipNRTMetaStreamWriter writer;
        if (!row.layout) {
            // A refused type fails init as a whole and leaves no document behind, so a later store
            // reports kErrNoDocument.
            EXPECT_EQ(writer.init(meta), kErrConvert);
            EXPECT_EQ(writer.store(), kErrNoDocument);
            continue;
        }
        ASSERT_EQ(writer.init(meta), 0u);
        EXPECT_TRUE(has(stored(writer), row.layout));
    }
}

// In this mode the two namespaces take different versions: 1.30 for the document and 1.40 for lib.
// The query is installed before init, and TearDown removes it again.
TEST_F(NrtWriterTest, OlderVersionsModeWritesVersion130Namespaces) {
    MetafilesTestAccess::setNorl23ModeQuery([] { return true; });
    TRUVKOBMasterMetadataEx meta = clip(15, 6, 2);
    ClipNRTMetaStreamWriter writer;
    ASSERT_EQ(writer.init(meta), 0u);
    const std::string text = stored(writer);
    EXPECT_TRUE(has(text, "xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.30\"")) << text;
    EXPECT_TRUE(has(text, "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.1.40\""));
    EXPECT_EQ(schemaFindings(text), "") << text;
}

// A source clip's document: 25p, four channels, one KLV packet, its own UMID.
std::string sourceDocument(const char* klv = "<KlvPacketTable><KlvPacket frameCount=\"0\" "
                                             "key=\"060E2B34010101010101010101010101\" lengthValue=\"0141\" "
                                             "status=\"spot\"/></KlvPacketTable>") {
    // The source's own ports are all "SDI", so a port named "OTHERS" in the output can only be one
    // the writer added.
    std::string ports;
    for (int k = 1; k <= 4; ++k)
        ports += "<AudioRecPort port=\"SDI\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(k) + "\"/>";
    // Duration 50 and the last LTC value 24010010 differ from what clip() supplies, so the tests
    // can tell whether the source's values were replaced. An empty klv argument gives a document
    // without a packet table.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" "
                       "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2026-12-16T00:00:00Z\">\n"
                       "<TargetMaterial umidRef=\"") +
           kSourceUmidHex +
           "\"/>\n<Duration value=\"50\"/>\n"
           "<LtcChangeTable tcFps=\"25\"><LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>"
           "<LtcChange frameCount=\"49\" value=\"24010010\" status=\"end\"/></LtcChangeTable>\n"
           "<CreationDate value=\"2026-12-16T00:00:00Z\"/>\n" +
           klv + "\n<AudioFormat numOfChannel=\"4\">" + ports + "</AudioFormat>\n</NonRealTimeMeta>\n";
}

// Attaches a source document to the clip, which needs the parser hook from SetUp. The entry only
// points into wide, so the string has to live until setNRTMetaData has returned. A failed ASSERT
// leaves this helper but not the calling test.
void giveSource(TRUVKOBMasterMetadataEx& meta, const std::string& text) {
    const std::wstring wide = fromUtf8(text);
    MasterMetadata::XmlTextData texts;
    texts.count = 1;
    texts.entries.push_back({wide.c_str(), static_cast<std::int32_t>(wide.size())});
    ASSERT_EQ(meta.setNRTMetaData(texts), 0u);
    ASSERT_NE(meta.getNRTMetaData().record, nullptr);
}

// With umid mode 0 the target UMID becomes the clip's and the audio ports are fitted to the disc
// channels: surplus ports go, and missing ones are added as "OTHERS". Four onto eight therefore
// gives 8 ports, 4 of them added. Mode 2 keeps the source's UMID and all four of its ports, even
// with two disc channels.
TEST_F(NrtWriterTest, SourceMetadataGetsTheClipsDurationUmidAndChannels) {
    const struct {
        const char* name;
        std::uint32_t discChannels;
        _NORL_UMID_MODE umidMode;
        std::size_t ports, othersPorts;
        const char* numOfChannel;
        bool newUmid;
    } rows[] = {
        {"four onto two", 2, static_cast<_NORL_UMID_MODE>(0), 2, 0, "2", true},
        {"four onto eight", 8, static_cast<_NORL_UMID_MODE>(0), 8, 4, "8", true},
        {"four onto four", 4, static_cast<_NORL_UMID_MODE>(0), 4, 0, "4", true},
        {"umid mode 2 keeps target and audio", 2, static_cast<_NORL_UMID_MODE>(2), 4, 0, "4", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TRUVKOBMasterMetadataEx meta = clip(15, 6, row.discChannels, 80);
        // This replaces the whole parameter block set by clip(), so the audio modes have to be
        // filled in again along with the umid mode.
        _Clip_Param param{};
        for (auto& mode : param.audioMode) mode = static_cast<_NORL_AudioMode>(1);
        param.umidMode = row.umidMode;
        meta.setClipParam(param);
        giveSource(meta, sourceDocument());
        ClipNRTMetaStreamWriter writer;
        ASSERT_EQ(writer.init(meta), 0u);
        const std::string text = stored(writer);
        EXPECT_EQ(schemaFindings(text), "") << text;
        EXPECT_EQ(count(text, "<AudioRecPort "), row.ports) << text;
        EXPECT_EQ(count(text, "port=\"OTHERS\""), row.othersPorts);
        EXPECT_TRUE(has(text, std::string("<AudioFormat numOfChannel=\"") + row.numOfChannel + "\">"));
        // Only the "four onto two" row gets here. The mode 2 row also has two disc channels but
        // keeps CH3 and CH4.
        if (row.discChannels == 2 && row.newUmid) {
            EXPECT_FALSE(has(text, "trackDst=\"CH3\""));
            EXPECT_FALSE(has(text, "trackDst=\"CH4\""));
        }
        if (row.discChannels == 8) {
            EXPECT_TRUE(has(text, "audioCodec=\"LPCM24\" port=\"OTHERS\" trackDst=\"CH8\""));
        }
        // The two checks together require exactly one of the UMIDs to be in the document.
        EXPECT_EQ(has(text, kMaterialHex), row.newUmid);
        EXPECT_EQ(has(text, kSourceUmidHex), !row.newUmid);
        // Always the clip's own duration and LTC table, never the source's.
        EXPECT_TRUE(has(text, "<Duration value=\"80\"/>")) << text;
        // A single element shows that the source's Duration of 50 was replaced and not left beside
        // the new one.
        EXPECT_EQ(count(text, "<Duration"), 1u);
        EXPECT_TRUE(has(text, "<LtcChange frameCount=\"79\" status=\"end\" value=\"09030001\"/>")) << text;
        EXPECT_FALSE(has(text, "24010010"));
        // The source's KLV packet table stays as it was.
        EXPECT_TRUE(has(text, "lengthValue=\"0141\"")) << text;
    }
}

// The clip's elements added to a source document indented with tabs are laid out as the rest,
// one a line, as in a document built from scratch.
TEST_F(NrtWriterTest, SourceMetadataIsStoredLaidOutLikeANewDocument) {
    // Puts a tab between each newline and the tag after it. The position then moves on by 3, past
    // newline, tab and "<", to search the rest of the text.
    std::string tabbed = sourceDocument();
    for (std::size_t at = 0; (at = tabbed.find("\n<", at)) != std::string::npos; at += 3) tabbed.insert(at + 1, "\t");
    for (const bool withSource : {false, true}) {
        SCOPED_TRACE(withSource ? "source" : "new");
        TRUVKOBMasterMetadataEx meta = clip(15, 6, 4, 50);
        if (withSource) giveSource(meta, tabbed);
        ClipNRTMetaStreamWriter writer;
        ASSERT_EQ(writer.init(meta), 0u);
        const std::string text = stored(writer);
        EXPECT_EQ(test::layoutFaults(text), "") << text;
        EXPECT_EQ(schemaFindings(text), "") << text;
    }
}

// When the source brings no packet table, the clip's packets are used, but only the first: the one
// at frame 3 is written and the one at frame 9 is not.
TEST_F(NrtWriterTest, SourceMetadataWithoutKlvTableGetsTheFirstPacket) {
    TRUVKOBMasterMetadataEx meta = clip(15, 6, 4, 50);
    meta.klvPackets = {klvEntry(3, 0x06, 2, 3), klvEntry(9, 0x06, 2, 3)};
    giveSource(meta, sourceDocument(""));
    ClipNRTMetaStreamWriter writer;
    ASSERT_EQ(writer.init(meta), 0u);
    const std::string text = stored(writer);
    EXPECT_EQ(count(text, "<KlvPacket "), 1u) << text;
    EXPECT_TRUE(has(text, "<KlvPacket frameCount=\"3\""));
}

// Renaming CH4 to CH1 leaves two ports for CH1 and none for CH4. Fitting four channels onto two
// has to remove CH3 and CH4, and as CH4 is not there, init fails with kErrBindRequired.
TEST_F(NrtWriterTest, SourceChannelThatCannotBeFoundIsRefused) {
    TRUVKOBMasterMetadataEx meta = clip(15, 6, 2, 50);
    std::string text = sourceDocument();
    const std::size_t at = text.find("trackDst=\"CH4\"");
    text.replace(at, 14, "trackDst=\"CH1\"");
    giveSource(meta, text);
    ClipNRTMetaStreamWriter writer;
    EXPECT_EQ(writer.init(meta), kErrBindRequired);
}

// First every read and store on a writer without a document, then a full round trip: a stored
// document is put on a volume, loaded by a second writer and read back.
TEST_F(NrtWriterTest, ReadOperationsOfAStoredFile) {
    ClipNRTMetaStreamWriter empty;
    std::int64_t duration = -1;
    std::uint8_t umid[32];
    std::uint8_t ubit[8];
    std::vector<std::array<std::uint8_t, 16>> ltc;
    EXPECT_EQ(empty.getDuration(duration), kErrNoDocument);
    EXPECT_EQ(empty.getTargetMaterial(umid), kErrNoDocument);
    EXPECT_EQ(empty.getLtcChangeTable(ltc), kErrNoDocument);
    EXPECT_EQ(empty.getTypicalUbit(ubit), kErrNoDocument);
    EXPECT_EQ(empty.store(), kErrNoDocument);

    test::TempVolume volume;
    TRUVKOBMasterMetadataEx meta = clip(15, 7, 2);
    ClipNRTMetaStreamWriter writer;
    ASSERT_EQ(writer.init(meta), 0u);
    volume.put("QARIN/CLPR/C0001M01.XML", stored(writer));

    ClipNRTMetaStreamWriter reader;
    // The file was put with forward slashes and is loaded with backslashes; both name the same
    // file on the test volume.
    ASSERT_EQ(reader.load(volume.files(), L"QARIN\\CLPR\\C0001M01.XML"), 0u);
    EXPECT_EQ(reader.getDuration(duration), 0u);
    EXPECT_EQ(duration, 100);
    EXPECT_EQ(reader.getTargetMaterial(umid), 0u);
    EXPECT_EQ(umid[0], 0x10);
    EXPECT_EQ(umid[31], 0x2F);
    ASSERT_EQ(reader.getLtcChangeTable(ltc), 0u);
    ASSERT_EQ(ltc.size(), 2u);
    // Equal to the bytes clip() put in: the text "09030001" becomes 0x09030001 again and "end"
    // becomes status 3.
    EXPECT_EQ(ltc[1], ltcEntry(99, 0x09030001, 3));
    EXPECT_EQ(reader.getTypicalUbit(ubit), 0u);
    EXPECT_EQ(ubit[0], 0x80);
    EXPECT_EQ(ubit[7], 0x44);
    // A loaded document is stored with the root's two extra namespaces.
    const std::string again = stored(reader);
    EXPECT_TRUE(has(again, "xmlns:velk=")) << again;
}

// Absent elements are no error: duration reads 0, the UMID zeros, the user bits 0xFF and the LTC
// table is empty. Malformed hex returns kErrHexLength, whether the digits are too few, as in "12"
// and "0000", or are not hex, as in "GG" within the right length. A malformed duration is treated
// as absent instead.
TEST_F(NrtWriterTest, ReadOperationsOnAbsentAndMalformedValues) {
    const std::string head =
        "<?xml version=\"1.0\"?><NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\">";
    const struct {
        const char* body;
        std::uint32_t duration, target, ltc, ubit;
    } rows[] = {
        {"", 0, 0, 0, 0},
        {"<Duration value=\"x\"/><TargetMaterial umidRef=\"12\"/><TypicalUbit value=\"GG00000000000000\"/>"
         "<LtcChangeTable><LtcChange frameCount=\"1\" value=\"0000\" status=\"end\"/></LtcChangeTable>",
         0, kErrHexLength, kErrHexLength, kErrHexLength},
        {"<Duration value=\"99999999999999999999999\"/><LtcChangeTable><LtcChange frameCount=\"1\" "
         "value=\"00000000\" status=\"ending\"/></LtcChangeTable>",
         0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        test::TempVolume volume;
        volume.put("M.XML", head + row.body + "</NonRealTimeMeta>");
        ClipNRTMetaStreamWriter reader;
        ASSERT_EQ(reader.load(volume.files(), L"M.XML"), 0u);
        std::int64_t duration = -1;
        std::uint8_t umid[32];
        std::uint8_t ubit[8];
        std::vector<std::array<std::uint8_t, 16>> ltc;
        EXPECT_EQ(reader.getDuration(duration), row.duration);
        EXPECT_EQ(reader.getTargetMaterial(umid), row.target);
        EXPECT_EQ(reader.getLtcChangeTable(ltc), row.ltc);
        EXPECT_EQ(reader.getTypicalUbit(ubit), row.ubit);
        if (row.duration == 0) {
            EXPECT_EQ(duration, 0);
        }
        if (row.ubit == 0) {
            EXPECT_EQ(ubit[0], 0xFF);
        }
        if (row.target == 0) {
            EXPECT_EQ(umid[0], 0);
        }
        // A status text outside the table reads as 0.
        for (const auto& entry : ltc) EXPECT_EQ(entry, ltcEntry(1, 0, 0));
    }
}

// Both writers read Duration alike: a text that does not scan as a duration is no error and reads
// as none.
TEST_F(NrtWriterTest, DurationTextsThatDoNotScanReadAsNone) {
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // "42frames" gives 42. The largest value accepted is INT64_MAX; one more reads as 0, as do a
    // negative number, an empty value and a missing attribute.
    const struct {
        const char* attribute;
        std::int64_t duration;
    } rows[] = {
        {"value=\"42\"", 42},
        {"value=\"  42\"", 42},
        {"value=\"42frames\"", 42},
        {"value=\"9223372036854775807\"", INT64_MAX},
        {"value=\"9223372036854775808\"", 0},
        {"value=\"18446744073709551616\"", 0},
        {"value=\"-1\"", 0},
        {"value=\"x\"", 0},
        {"value=\"\"", 0},
        {"", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.attribute);
        test::TempVolume volume;
        volume.put("M.XML", std::string("<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\">"
                                        "<Duration ") + row.attribute + "/></NonRealTimeMeta>");
        ClipNRTMetaStreamWriter clipReader;
        EditlistNRTMetaStreamWriter editlistReader;
        // load and getDuration are called through the shared base class, so each text goes through
        // both writers by the same route.
        for (NRTMetaDocStreamWriter* reader : {static_cast<NRTMetaDocStreamWriter*>(&clipReader),
                                               static_cast<NRTMetaDocStreamWriter*>(&editlistReader)}) {
            ASSERT_EQ(reader->load(volume.files(), L"M.XML"), 0u);
            // Starting at -1 shows that a result of 0 was really written by getDuration.
            std::int64_t duration = -1;
            EXPECT_EQ(reader->getDuration(duration), 0u);
            EXPECT_EQ(duration, row.duration);
        }
    }
}

// A caller's M01.XML text is re-read through the metadata library against the volume's index:
// the document holds the library's own form of what it took, and a text it refuses is refused.
TEST_F(NrtWriterTest, ACallersTextIsReadThroughTheMetadataLibrary) {
    // The index on the volume describes clip 1, and the text below takes its UMID from the same
    // number, so the two agree on the clip.
    test::TempVolume volume;
    volume.put("QARIN/INDEX.XML", toctest::index(toctest::clip(1)));
    // The provider record points to this target, and the target to the volume, so both must
    // outlive the provider.
    ProviderTarget target;
    target.basePath = L"\\";
    target.qarinPath = L"\\QARIN";
    target.targetFolderPath = L"\\QARIN\\CLPR\\C0001";
    target.targetId = L"C0001";
    target.volume = &volume.files();
    NRTMetaFileProviderRecord record;
    record.target = &target;
    record.contentsKind = 3;
    NRTMetaFileProvider* provider = createNRTMetaFileProvider(record);
    ASSERT_NE(provider, nullptr);
    // Destroys the provider on every way out of the test, early ASSERTs included. Being declared
    // after volume and target but before writer, it runs once the writer is gone and while the
    // other two still exist.
    struct Destroy {
        ~Destroy() { destroyNRTMetaFileProvider(); }
    } destroy;
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NonRealTimeMeta "
        "xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" "
        "lastUpdate=\"2026-01-01T00:00:00Z\"><TargetMaterial umidRef=\"060A2B34010101050101" + toctest::umid44(1) +
        "\"/><Duration value=\"100\"/><LtcChangeTable tcFps=\"30\"><LtcChange frameCount=\"0\" value=\"00000000\" "
        "status=\"increment\"/><LtcChange frameCount=\"99\" value=\"09030000\" status=\"end\"/></LtcChangeTable>"
        "<CreationDate value=\"2026-01-01T00:00:00Z\"/><VideoFormat><VideoRecPort port=\"Z-JACK\"/>"
        "<VideoFrame videoCodec=\"DV25DATA_411\" formatFps=\"59.94i\"/></VideoFormat></NonRealTimeMeta>";
    // The pointer leads into the string passed in and is valid only as long as that string lives
    // unchanged.
    const auto bytes = [](const std::string& t) { return reinterpret_cast<const std::uint8_t*>(t.data()); };

    ClipNRTMetaStreamWriter writer;
    EXPECT_EQ(writer.parse(bytes(text), text.size()), kErrNoIndex) << "without a provider there is no index";
    ASSERT_EQ(writer.create(provider), 0u);
    ASSERT_EQ(writer.parse(bytes(text), text.size()), 0u);
    std::int64_t duration = 0;
    EXPECT_EQ(writer.getDuration(duration), 0u);
    EXPECT_EQ(duration, 100);
    ASSERT_EQ(writer.store(), 0u);
    const std::string out = stored(writer);
    // The caller's text said "Z-JACK". The other port name shows that the document was written
    // from the library's record and not copied from the text.
    EXPECT_NE(out.find("port=\"ZELBUS\""), std::string::npos) << out;
    EXPECT_NE(out.find("xmlns:velk="), std::string::npos) << out;

    std::string refused = text;
    // Cuts from the start of the LTC table to the start of CreationDate, so the lack of that table
    // is the only difference from the text accepted above.
    refused.replace(refused.find("<LtcChangeTable"), refused.find("<CreationDate") - refused.find("<LtcChangeTable"), "");
    EXPECT_EQ(writer.parse(bytes(refused), refused.size()), kErrLibraryParse);
    LastErrorRecord last;
    provider->getLastError(last);
    // The failure is also recorded at the provider, where a caller can fetch it after the writer
    // has returned the same code.
    EXPECT_EQ(last.errorCode, kErrLibraryParse);
    EXPECT_EQ(writer.getDuration(duration), kErrNoDocument) << "a failed re-read keeps no document";
}

}  // namespace
}  // namespace NorlWriter
