/*
 * Runs the document layer's library reads on small XML texts in a temporary volume and compares
 * codes, documents and index records. The builder functions make the texts, putIndex stores the
 * index, and the fixture's reparse turns a thrown ImplException into its code. The index cache and
 * the mode flag gNorl23 outlive a single test, so SetUp resets both. Several tests keep their
 * files from one step or table row to the next, so the order of those steps matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/clip_param.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_load_checks.h"
#include "writer/metafiles/mf_nrt_meta_base.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metafiles/mf_text.h"
#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace {

using namespace toctest;

// Swallow the library's messages, since many cases below fail on purpose.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// The mode query is a plain function pointer, so the flag it answers has to be a global. A test
// changes the mode by setting the flag, with no need to install the query again.
bool gNorl23 = false;
bool norl23() { return gNorl23; }

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The marker tells a missing attribute from one that is present with an empty value.
std::string attributeOf(const xercesc::DOMElement* element, const std::wstring& name) {
    const xercesc::DOMAttr* a = findAttribute(element, name);
    return a ? toUtf8(fromXmlText(a->getValue())) : std::string("<none>");
}

// The NRT target material of the test documents; its bytes 10..31 are the index clip's UMID.
const char* kTarget = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";
// Two hex digits make a byte, so skipping 20 characters skips bytes 0 to 9. The remaining 44
// characters are the 22 bytes an index clip carries.
std::string targetUmid44() { return std::string(kTarget).substr(20); }

// Changes the first match and leaves the text alone when there is none. A pattern that no longer
// fits a builder's output therefore goes unnoticed here and shows up as a puzzling result later.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Sixteen numbers are set aside per clip, so UMIDs of different clips do not meet: clip 1 channel
// 4 uses 0x5014, clip 2 channel 1 uses 0x5021. The channel must be a single digit to fit the file
// name.
std::string audio(int clipNumber, int channel, const std::string& type = "LPCM16") {
    return "<audio umid=\"" + umid44(0x5000 + clipNumber * 16 + channel) + "\" file=\"" + idText('C', clipNumber) +
           "A0" + std::to_string(channel) + ".MXF\" type=\"" + type + "\" header=\"65536\" trackDst=\"CH" +
           std::to_string(channel) + "\"/>";
}

// A clip the index checks accept: its video, channels of one audio type, proxy, real-time
// metadata, M01.XML and (for the HD codecs) picture pointers.
std::string legalClip(int n, const std::string& fps = "59.94i", const std::string& codec = "DV25DATA_411",
                      int channels = 4, const std::string& audioType = "LPCM16") {
    const std::string id = idText('C', n);
    // Video, audio and proxy take their UMIDs from separate ranges. The audio numbers of clip 255
    // still end at 0x5FFF, just below the proxy's range.
    std::string body = "<video umid=\"" + umid44(0x1000 + n) + "\" file=\"" + id + "V01.MXF\" type=\"" + codec +
                       "\" header=\"65536\"/>";
    for (int ch = 1; ch <= channels; ++ch) body += audio(n, ch, audioType);
    body += "<subStream umid=\"" + umid44(0x6000 + n) + "\" file=\"" + id + "S01.MXF\" type=\"LM-SubStream\" header=\"65536\"/>"
            "<rtmeta file=\"" + id + "R01.BIM\" header=\"65536\" type=\"basic\"/>"
            "<meta file=\"" + id + "M01.XML\" type=\"LM-Meta\"/>";
    // A search that may match at position 0 alone, which makes it a test for the prefix. Codecs
    // with other names get no picture pointer file.
    if (codec.rfind("MPEG2", 0) == 0) body += "<meta file=\"" + id + "I01.PPN\" type=\"LM-PP\"/>";
    // Relies on the shared clip builder writing ch="2" and fps="59.94i" exactly so; replaced then
    // puts the wanted values in their place.
    return replaced(replaced(clip(n, "", "100", body), "ch=\"2\"", "ch=\"" + std::to_string(channels) + "\""),
                    "fps=\"59.94i\"", "fps=\"" + fps + "\"");
}

// The version arguments are the namespace endings with their colon. An empty lib ending leaves
// that namespace without a version, as in the text of the older form.
std::string discMeta(const std::string& body, const std::string& version = ":ver.2.00",
                     const std::string& lib = ":ver.2.00", const std::string& disc = kDiscId) {
    return "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta" + version +
           "\" xmlns:lib=\"urn:schemas-lumbraMedia:lib" + lib + "\"><QarinIdRef value=\"" + disc +
           "\"/><InitializedDate value=\"2016-01-25T10:00:00+09:00\"/>" + body + "</DiscMeta>";
}

// The two entries of the change table span the whole duration: frames count from 0, so the last of
// 250 is frame 249.
std::string nrtDocument(const std::string& umid = kTarget) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2016-01-25T10:00:00+09:00\">\n"
           "<TargetMaterial umidRef=\"" + umid + "\" status=\"OK\"/>\n<Duration value=\"250\"/>\n"
           "<LtcChangeTable tcFps=\"30\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"249\" value=\"09080010\" status=\"end\"/>\n</LtcChangeTable>\n"
           "<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n</NonRealTimeMeta>\n";
}

// The value goes in as it stands, so a caller has to escape it first. The UMID is the one clip(1)
// carries in the index.
std::string aliasList(const std::string& value, const std::string& disc = kDiscId) {
    return "<aliasList xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.10\" qarinIdRef=\"" + disc +
           "\"><clipTable><alias clipId=\"C0001\" umid=\"" + umid44(1) + "\" value=\"" + value +
           "\"/></clipTable><editlistTable/></aliasList>";
}

// Writers of the three kinds that re-read through the library, reduced to their parse hook.
class AliasDoc : public XMLImpl {
protected:
    std::uint32_t parseImpl(const std::uint8_t* t, std::size_t n, std::uint8_t* b, std::size_t& s) override {
        return parseImplAliasList(t, n, b, s);
    }
};
class DiscMetaDoc : public XMLImpl {
protected:
    std::uint32_t parseImpl(const std::uint8_t* t, std::size_t n, std::uint8_t* b, std::size_t& s) override {
        return parseImplDiscMeta(t, n, b, s);
    }
};
// Takes its parse hook from NRTMetaReadBase; the two overrides are stubs that let the class be
// created, and no test calls them for their effect.
class NrtDoc : public NRTMetaReadBase {
public:
    std::uint32_t store() override { return 0; }
    void close(std::uint32_t& code) override { code = 0; }
};
// A hook that writes what it is told, to see how the re-read treats its output.
class FixedDoc : public XMLImpl {
public:
    std::string output;
    // Zero means that the true size is reported. Any other value is reported instead of it,
    // without that many bytes being written.
    std::size_t claimed = 0;

protected:
    std::uint32_t parseImpl(const std::uint8_t*, std::size_t, std::uint8_t* b, std::size_t& s) override {
        // Keeps the hook itself inside the buffer, so that a false size comes from claimed and not
        // from a real overrun.
        if (output.size() > s) return kErrSerialize;
        std::memcpy(b, output.data(), output.size());
        s = claimed ? claimed : output.size();
        return 0;
    }
};

class Reads : public ::testing::Test {
protected:
    // Points the provider at a volume of its own with the index folder at \QARIN. The cached index
    // is cleared because it could come from another test's volume.
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        MetafilesTestAccess::setNorl23ModeQuery(&norl23);
        gNorl23 = false;
        IndexFile::clear();
        target_.basePath = L"\\";
        target_.qarinPath = L"\\QARIN";
        target_.volume = &volume_.files();
        NRTMetaFileProviderRecord record;
        record.target = &target_;
        provider_ = std::make_unique<NRTMetaFileProvider>(record);
    }
    void TearDown() override {
        IndexFile::clear();
        // Takes the query out again, so tests outside this fixture do not depend on the flag.
        MetafilesTestAccess::setNorl23ModeQuery(nullptr);
    }
    // The cache is cleared after the write, so that the next load reads the new file. Writing one
    // of the two index files leaves the other in place.
    void putIndex(const std::string& text, const char* name = "INDEX.XML") {
        volume_.put(std::string("QARIN/") + name, text);
        IndexFile::clear();
    }
    // Returns 0 for success and the exception's code otherwise. An exception of another type
    // passes through and fails the test.
    std::uint32_t reparse(XMLImpl& doc, const std::string& text) {
        try {
            doc.reparse(*provider_, bytes(text), text.size());
        } catch (const ImplException& e) {
            return e.code();
        }
        return 0;
    }
    // Builds an index file straight from text, so the checks on load run without the volume's
    // index or the cache.
    static IndexFile indexFile(const std::string& text) {
        return IndexFile(L"\\QARIN\\INDEX.XML", std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // Declared first and so destroyed last. Documents and records made in a test body are gone
    // before it, as the fixture outlives the body.
    MetaLibArea area_{16 << 20};
    test::TempVolume volume_;
    ProviderTarget target_;
    std::unique_ptr<NRTMetaFileProvider> provider_;
};

TEST_F(Reads, AReReadNormalisesTheTextAgainstTheIndex) {
    putIndex(index(clip(1)));
    AliasDoc alias;
    ASSERT_EQ(reparse(alias, aliasList("first &amp; best")), 0u);
    const xercesc::DOMElement* entry = alias.findElementWithAttribute({L"aliasList", L"clipTable", L"alias"}, L"clipId", L"C0001");
    ASSERT_NE(entry, nullptr);
    // The escaped ampersand was decoded by the library, escaped again on writing and decoded by
    // the DOM parser. A step missing from that chain would change the value or make the text
    // ill-formed.
    EXPECT_EQ(attributeOf(entry, L"value"), "first & best");

    // A disc-metadata text comes back in the mode's versions.
    for (const bool mode : {false, true}) {
        gNorl23 = mode;
        DiscMetaDoc disc;
        ASSERT_EQ(reparse(disc, discMeta("<UserDiscId value=\"mine\"/>", ":ver.1.10")), 0u) << mode;
        const xercesc::DOMElement* root = disc.findElement({L"DiscMeta"});
        ASSERT_NE(root, nullptr);
        // The input is in version 1.10, which neither mode writes, so a document that had simply
        // been passed through could not meet either expectation.
        EXPECT_EQ(toUtf8(fromXmlText(root->getNamespaceURI())),
                  mode ? "urn:schemas-lumbraMedia:discMeta:ver.1.00" : "urn:schemas-lumbraMedia:discMeta:ver.2.00");
        EXPECT_EQ(attributeOf(disc.findElement({L"DiscMeta", L"UserDiscId"}), L"value"), "mine");
    }
}

// The steps build on one another: the backup written second is still there when the live file
// turns out too large or torn, until the last step tears it as well.
TEST_F(Reads, TheIndexComesFromTheBackupWhenTheLiveFileIsMissing) {
    AliasDoc alias;
    EXPECT_EQ(reparse(alias, aliasList("x")), kErrNoIndex);
    EXPECT_EQ(alias.document(), nullptr);

    // Only the backup lists clip 1: the alias of clip 1 is kept only when the backup was read.
    putIndex(index(clip(1)), "INDEX.BUP");
    ASSERT_EQ(reparse(alias, aliasList("from backup")), 0u);
    EXPECT_NE(alias.findElementWithAttribute({L"aliasList", L"clipTable", L"alias"}, L"clipId", L"C0001"), nullptr);

    // A live file past the document limit is not read: the backup stands in.
    putIndex(std::string(kMaxDocumentBytes + 1, ' '), "INDEX.XML");
    EXPECT_EQ(reparse(alias, aliasList("from backup")), 0u);

    // A torn live file holds no index: the backup stands in; a torn backup too fails the parse.
    putIndex("<indexFile", "INDEX.XML");
    EXPECT_EQ(reparse(alias, aliasList("from backup")), 0u);
    putIndex("<indexFile", "INDEX.BUP");
    EXPECT_EQ(reparse(alias, aliasList("x")), kErrBadIndex);
    EXPECT_EQ(alias.document(), nullptr);
    // The previous read succeeded and left an index. It is gone now, because IndexParse frees the
    // old record before it parses.
    EXPECT_EQ(alias.indexRecord(), nullptr);
}

TEST_F(Reads, FailedReReadsLeaveNoDocument) {
    putIndex(index(clip(1)));
    struct Case {
        const char* what;
        std::string output;
        std::size_t claimed;
        std::uint32_t code;
    } cases[] = {
        {"ill-formed output", "<a><b></a>", 0, kErrParse},
        {"written past the room", "<a/>", 1u << 30, kErrSerialize},
        {"sound output", "<a/>", 0, 0},
    };
    for (const Case& c : cases) {
        FixedDoc doc;
        // Starts from an existing document, so a null pointer afterwards shows that the failed
        // re-read dropped it.
        doc.createDocument(L"", L"old");
        doc.output = c.output;
        // The input has 4 bytes and so gets 1004 bytes of room. The claimed 1073741824 must be
        // refused before the buffer is read that far.
        doc.claimed = c.claimed;
        EXPECT_EQ(reparse(doc, "<x/>"), c.code) << c.what;
        EXPECT_EQ(doc.document() != nullptr, c.code == 0) << c.what;
    }

    // The base offers no re-read.
    XMLImpl plain;
    // The default hook returns kErrParse, which reparse passes on as the exception's code. An
    // index is present, so the failure does not come from loading it.
    EXPECT_EQ(reparse(plain, "<x/>"), kErrParse);
    EXPECT_EQ(plain.document(), nullptr);

    AliasDoc alias;
    EXPECT_EQ(reparse(alias, "<aliasList"), kErrLibraryParse);
    DiscMetaDoc disc;
    EXPECT_EQ(reparse(disc, "not xml"), kErrLibraryParse);
    EXPECT_EQ(disc.document(), nullptr);
    // Each quote is written back as six bytes: more than twice the text.
    const std::string quotes = discMeta("<Description>" + std::string(1500, '\'') + "</Description>");
    disc.createDocument(L"", L"old");
    // The 1500 quotes alone grow to 9000 bytes, while the whole text stays under 2000 bytes and so
    // has less than 4000 bytes of room.
    EXPECT_EQ(reparse(disc, quotes), kErrSerialize);
    EXPECT_EQ(disc.document(), nullptr);
}

TEST_F(Reads, AnNrtTextIsReReadAtItsClipsRate) {
    // Gives clip 1 the UMID the NRT text refers to. Without that match the index would offer no
    // frame rate for the text.
    putIndex(index(replaced(clip(1), umid44(1), targetUmid44())));
    NrtDoc nrt;
    ASSERT_EQ(reparse(nrt, nrtDocument()), 0u);
    EXPECT_EQ(attributeOf(nrt.findElement({L"NonRealTimeMeta", L"Duration"}), L"value"), "250");
    const std::uint8_t nobody[22] = {};
    // A UMID that no clip of the index carries gives the rate 0.
    EXPECT_EQ(indexClipFrameRate(nrt.indexRecord(), nobody), 0);

    // A text whose clip the index does not list has no rate to be converted at.
    const std::string stranger = replaced(nrtDocument(), "C6A5B2D0", "00000000");
    // The text itself is sound; the failure comes after the parse, which is why the code differs
    // from the one for the torn text below.
    EXPECT_EQ(reparse(nrt, stranger), kErrSerialize);
    EXPECT_EQ(nrt.document(), nullptr);
    EXPECT_EQ(reparse(nrt, "<NonRealTimeMeta"), kErrLibraryParse);

    // A record's document: the re-written bytes need more room than a tiny size hint gives.
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaErrorInfo info{};
    NrtMeta* record = nullptr;
    const std::string text = nrtDocument();
    ASSERT_EQ(ParseNrtMeta(text.data(), static_cast<std::int32_t>(text.size()), &record, kNrtEntryLimit, handle, &info),
              META_OK);
    // The handle can go before the record is used, since the record is freed on its own at the end
    // of the test.
    metaDestroyParserHandle(handle);
    XMLImpl doc;
    EXPECT_NO_THROW(doc.nrtMeta(record, text.size(), 3));
    EXPECT_EQ(attributeOf(doc.findElement({L"NonRealTimeMeta", L"Duration"}), L"value"), "250");
    // 99 is no frame-rate code, so the conversion fails. The document of the successful call
    // before it must be gone afterwards.
    EXPECT_THROW(doc.nrtMeta(record, text.size(), 99), ImplException);
    EXPECT_EQ(doc.document(), nullptr);
    // nrtMeta borrowed the record twice and freed it neither time, so the test does.
    nrtFreeNrtMeta(record);
}

TEST_F(Reads, IndexLoadCheck) {
    // All fields start at zero. That makes strict the setting with mixed recording off, and the
    // other two switch on what their names say.
    _Clip_Param strict{}, mixed{}, tesk{};
    mixed.mixedRecordingMode = 1;
    tesk.mixedRecordingMode = 1;
    tesk.recordTESK = true;
    // Declared before the setting is changed, so that the library's own TESK setting does not
    // carry over to other tests.
    ScopedTeskSettings restore;
    idxSetTESK19201080Enable(2);
    const std::string teskClip = legalClip(2, "59.94i", "AVC100CBG_1920_1080_H422IP@L41", 8, "LPCM24");
    // DV beside HD: a mix the index accepts, the strict rule does not.
    const std::string dvAndHd = index(legalClip(1) + legalClip(2, "59.94i", "MPEG2HD25CBR_1440_1080_MP@H-14"));
    // Several rows use one index text with different settings, so the changed code is due to the
    // setting alone. The TESK clip appears four times: two of the refusals differ just by the
    // mode, and the one accepted row needs both TESK recording and the current mode.
    struct Case {
        const char* what;
        std::string text;
        const _Clip_Param* param;
        bool norl23;
        std::uint32_t code;
        bool hasComponents;
    } cases[] = {
        {"legal clips", index(legalClip(1) + legalClip(3)), &strict, false, 0, false},
        {"a component", index(legalClip(1), "", component(1)), &strict, false, 0, true},
        {"codec of a newer index", index(legalClip(1, "59.94i", "AVC_8192_4320")), &mixed, false, kErrNewerIndex, false},
        {"broken clip", index(clip(1, "", "0")), &mixed, false, kErrBadIndex, false},
        {"not XML", "<indexFile", &mixed, false, kErrBadIndex, false},
        {"clip the disc check refuses", index(clip(1)), &mixed, false, kErrBadIndex, false},
        {"50i beside 59.94i", index(legalClip(1) + legalClip(2, "50i", "DV25DATA_420")), &mixed, false, kErrBadIndex,
         false},
        {"format mix, strict", dvAndHd, &strict, false, kErrNewerIndex, false},
        {"format mix, mixing allowed", dvAndHd, &mixed, false, 0, false},
        {"TESK clip", index(teskClip), &mixed, false, kErrNewerIndex, false},
        {"TESK clip, older versions", index(teskClip), &mixed, true, kErrBadIndex, false},
        {"TESK clip, TESK recording", index(teskClip), &tesk, false, 0, false},
        {"TESK recording, older versions", index(teskClip), &tesk, true, kErrBadIndex, false},
    };
    for (const Case& c : cases) {
        gNorl23 = c.norl23;
        XMLImpl doc;
        // Starts as the opposite of the expected value, so the comparison fails if the check does
        // not write it.
        bool hasComponents = !c.hasComponents;
        std::string discId;
        EXPECT_EQ(doc.indexLoadAndCheck(indexFile(c.text), *c.param, hasComponents, discId), c.code) << c.what;
        // The outputs are compared for accepted indexes alone, as a refused one may have no disc
        // id to give.
        if (c.code == 0) {
            EXPECT_EQ(hasComponents, c.hasComponents) << c.what;
            EXPECT_EQ(discId, kDiscId) << c.what;
        }
    }
}

TEST_F(Reads, AFormatRecordInTheMasterMetadataCodes) {
    MetaParserHandle* handle = metaCreateParserHandle();
    MetaIndexErrorInfo info{};
    IdxIndex* idx = nullptr;
    const std::string text = index(replaced(legalClip(1, "50p"), audio(1, 4), audio(1, 4, "NonLPCM16")), "", component(1));
    // Parses without the 720p conversion that IndexParse would add, so the records hold what the
    // text says.
    ASSERT_EQ(ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &idx, handle, &info), META_OK);
    metaDestroyParserHandle(handle);
    const MixedCheck::FormatRecord clip = componentFormatRecord(*idx->clips);
    EXPECT_EQ(clip.fpsType, 4);
    EXPECT_EQ(clip.channels, 4);
    EXPECT_EQ(clip.videoType, 1);
    // Channel 4 was changed to NonLPCM16, and audio(1, 4) builds exactly the element legalClip
    // wrote, so the replacement finds it. The three LPCM16 channels give 1, the changed one 3, and
    // the four unused places stay 0.
    const std::uint8_t expected[8] = {1, 1, 1, 3, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(clip.audioFormats, expected, 8), 0);
    const MixedCheck::FormatRecord component = componentFormatRecord(*idx->components);
    EXPECT_EQ(component.fpsType, 2);
    EXPECT_EQ(component.videoType, 0);
    EXPECT_EQ(component.audioFormats[0], 1);
    idxFreeIndex(idx);
}

TEST_F(Reads, AliasLoadCheck) {
    const IndexFile good = indexFile(index(clip(1))), bad = indexFile("<indexFile");
    struct Case {
        const char* what;
        const char* alias;  // null: no file
        const IndexFile* file;
        std::uint32_t code;
    } cases[] = {
        {"no ALIAS.XML", nullptr, &good, kErrAliasRead},
        {"empty ALIAS.XML", "", &good, kErrLibraryParse},
        {"bad index", "<aliasList/>", &bad, kErrBadIndex},
        {"not an alias list", "<aliasList", &good, kErrLibraryParse},
        {"sound", nullptr, &good, 0},
    };
    const std::string sound = aliasList("x");
    // The row without an alias file has to come first, because later rows leave ALIAS.XML on the
    // volume. The bad index is reported although a file can be read, since the index is parsed
    // first.
    for (const Case& c : cases) {
        // The last row also has a null alias, but its expected code of 0 selects the sound text.
        // Null means no file just for rows that expect a failure.
        const std::string content = c.code == 0 ? sound : c.alias ? c.alias : "";
        if (c.alias || c.code == 0) volume_.put("QARIN/ALIAS.XML", content);
        XMLImpl doc;
        EXPECT_EQ(doc.aliasLoadAndCheck(volume_.files(), L"\\QARIN\\ALIAS.XML", *c.file), c.code) << c.what;
    }
}

TEST_F(Reads, DiscMetaOfTheIndexsDisc) {
    struct Case {
        const char* what;
        std::string text;
        bool ok, norl23;
    } cases[] = {
        {"current versions", discMeta(""), true, false},
        {"older versions", discMeta("", ":ver.1.00", ""), true, true},
        {"other disc", discMeta("", ":ver.2.00", ":ver.2.00", "00000000000000000000000000000000"), false, false},
        {"not disc metadata", "<DiscMeta", false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite value, so the refused rows also show that the flag is cleared
        // when the text is not accepted.
        bool norl23 = !c.norl23;
        EXPECT_EQ(XMLImpl::parseDiscmeta(bytes(c.text), c.text.size(), kDiscId, norl23), c.ok) << c.what;
        EXPECT_EQ(norl23, c.norl23) << c.what;
    }
}

TEST_F(Reads, DeletingTheKeyFrameOfAClip) {
    putIndex(index(clip(1) + clip(2)));
    // The key frame belongs to clip 2, though the index lists clips 1 and 2.
    const std::string keyed = discMeta("<DiscKeyFrame clipId=\"C0002\" uri=\"x.jpg\" frameCount=\"12\"/>");
    auto keyFrames = [](const XMLImpl& d) { return d.findElement({L"DiscMeta", L"DiscKeyFrame"}) != nullptr; };
    auto remove = [&](XMLImpl& d, const wchar_t* id) {
        try {
            d.deleteDiscKeyFrame(*provider_, id);
        } catch (const ImplException& e) {
            return e.code();
        }
        // Unsigned like the code returned above, because a lambda's return statements must agree
        // on one type.
        return 0u;
    };

    XMLImpl empty;
    // Without a document the call ends before the clip id or the index is looked at.
    EXPECT_EQ(remove(empty, L"C0002"), kErrNoDocument);
    // Four ways to miss: a clip the index lacks, a listed clip the key frame is not from, an id
    // with a letter among its digits, and an id with no digits.
    for (const wchar_t* other : {L"C0009", L"C0001", L"Cx002", L"C"}) {
        XMLImpl doc;
        doc.parse(bytes(keyed), keyed.size());
        EXPECT_EQ(remove(doc, other), kErrNotFound) << toUtf8(other);
        // A refused deletion leaves the document as it was, key frame included.
        EXPECT_TRUE(keyFrames(doc)) << toUtf8(other);
    }
    XMLImpl doc;
    doc.parse(bytes(keyed), keyed.size());
    ASSERT_EQ(remove(doc, L"C0002"), 0u);
    EXPECT_FALSE(keyFrames(doc));
    // The rest of the metadata has to survive the trip through the library, not just the key frame
    // disappear.
    EXPECT_NE(doc.findElement({L"DiscMeta", L"QarinIdRef"}), nullptr);
}

}  // namespace
}  // namespace NorlWriter
