/*
 * Tests that feed whole DiscMeta documents to ParseDiscMeta and check the result code, the status
 * in the error info and the record that comes back. A helper wraps each body in a root with a
 * valid id and date, so a case spells out only the elements it is about. The fixture keeps one
 * parser handle and the latest record, and every parse through it replaces that record. The cases
 * separate refused optional parts, where a record still arrives with the rest filled, from a bad
 * InitializedDate, which yields no record.
 */
#include "writer/xml/xml_discmeta_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_list_xml.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/meta_title.h"

namespace {

// Both stubs drop their message, so the refusals provoked below print nothing through these
// callbacks.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// The id mixes lower and upper case on purpose, so that a test can see it normalised. The version
// is joined to the default namespace only; the lib namespace stays at 2.00.
std::string discMeta(const std::string& body, const std::string& version = ":ver.1.10") {
    return "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta" + version +
           "\" xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\">"
           "<QarinIdRef value=\"0123456789abcdef0123456789ABCDEF\"/>"
           "<InitializedDate value=\"2016-01-25T10:00:00+09:00\"/>" +
           body + "</DiscMeta>";
}

int subTitles(const DmtDiscMeta* d) {
    int n = 0;
    for (const DmtSubTitle* s = d->subTitle; s; s = s->next) ++n;
    return n;
}

class DiscmetaBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        handle_ = metaCreateParserHandle();
    }
    // The record goes before the handle, and both go while area_ still exists, since members are
    // destroyed only after TearDown.
    void TearDown() override {
        if (meta_) dmtFreeDiscMeta(meta_);
        metaDestroyParserHandle(handle_);
    }
    // Frees the previous record first, so any pointer taken from meta_ is dead after the next
    // call. Clearing meta_ keeps TearDown from freeing the same record twice if the parse hands
    // nothing back.
    std::int32_t parse(const std::string& text) {
        if (meta_) dmtFreeDiscMeta(meta_);
        meta_ = nullptr;
        return ParseDiscMeta(text.data(), static_cast<std::int32_t>(text.size()), &meta_, handle_, &info_);
    }
    MetaLibArea area_{4 << 20};
    MetaParserHandle* handle_ = nullptr;
    DmtDiscMeta* meta_ = nullptr;
    MetaErrorInfo info_{};
};

TEST_F(DiscmetaBuilderTest, FullDocumentFillsTheRecordAndRoundTrips) {
    ASSERT_EQ(parse(discMeta("")), META_OK) << info_.status;
    EXPECT_STREQ(meta_->qarinIdRef, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_STREQ(meta_->initializedDate, "2016-01-25T10:00:00+09:00");
    // The version text becomes major * 100 + minor: 1.10 gives 110 and 2.00 gives 200.
    EXPECT_EQ(meta_->discMetaNamespaceVersion, 110);
    EXPECT_EQ(meta_->libNamespaceVersion, 200);

    // The alias arrives in pieces: "Ma", the reference &#105; for "i", "n", then "alias" after a
    // comment, and must join to "Mainalias". One Alias carries the lib prefix and the other does
    // not. The 127-character disc id is the longest accepted.
    const std::string body =
        "<MainTitle usAscii=\"Main\"><lib:Alias xml:lang=\"ja\">Ma&#105;n<!-- cut -->alias</lib:Alias></MainTitle>"
        "<SubTitle usAscii=\"One\"><Alias>first</Alias></SubTitle>"
        "<SubTitle usAscii=\"Two\"/>"
        "<DiscKeyFrame clipId=\"C0002\" uri=\"x.jpg\" frameCount=\"12\"/>"
        "<UserSpecificDate type=\"shoot\" value=\"2016-02-01T09:00:00Z\"/>"
        "<UserDiscId value=\"" + std::string(127, 'u') + "\"/>"
        "<Description>a &amp; b<!-- c -->d</Description>";
    // ASSERT stops the test here on failure, because the lines below dereference meta_.
    ASSERT_EQ(parse(discMeta(body)), META_OK) << info_.status << " line " << info_.line;
    ASSERT_NE(meta_->mainTitle, nullptr);
    EXPECT_STREQ(metaTitle(meta_->mainTitle)->usAscii, "Main");
    EXPECT_STREQ(metaTitle(meta_->mainTitle)->alias, "Mainalias");
    EXPECT_STREQ(metaTitle(meta_->mainTitle)->lang, "ja");
    EXPECT_EQ(subTitles(meta_), 2);
    ASSERT_NE(meta_->discKeyFrame, nullptr);
    EXPECT_EQ(meta_->discKeyFrame->clipNumber, 2u);
    EXPECT_EQ(meta_->discKeyFrame->frameCount, 12u);
    ASSERT_NE(meta_->userSpecificDate, nullptr);
    EXPECT_STREQ(meta_->userSpecificDate->type, "shoot");
    EXPECT_EQ(std::string(meta_->userDiscId), std::string(127, 'u'));
    EXPECT_STREQ(meta_->description, "a & bd");

    std::int32_t length = 0;
    std::vector<char> text(16384);
    ASSERT_EQ(dmtSrlzDiscmetaWithVersion(text.data(), static_cast<std::int32_t>(text.size()), meta_, &length,
                                         INT32_MAX, INT32_MAX),
              META_OK);
    DmtDiscMeta* again = nullptr;
    // Only length bytes are parsed, as the rest of the 16384-byte buffer is zero fill.
    ASSERT_EQ(ParseDiscMeta(text.data(), length, &again, handle_, &info_), META_OK) << info_.status << text.data();
    EXPECT_STREQ(again->qarinIdRef, meta_->qarinIdRef);
    EXPECT_STREQ(metaTitle(again->mainTitle)->alias, "Mainalias");
    EXPECT_STREQ(metaTitle(again->mainTitle)->lang, "ja");
    EXPECT_EQ(subTitles(again), 2);
    EXPECT_STREQ(again->description, "a & bd");
    EXPECT_STREQ(again->userDiscId, meta_->userDiscId);
    EXPECT_STREQ(again->userSpecificDate->value, meta_->userSpecificDate->value);
    EXPECT_EQ(again->discKeyFrame->clipNumber, 2u);
    // The fixture does not track this second record, so the test frees it itself.
    dmtFreeDiscMeta(again);
}

TEST_F(DiscmetaBuilderTest, RefusedPartsAndLimits) {
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "<SubTitle usAscii=\"s\"/>";
    // The ninth SubTitle is dropped with a warning, and the first eight stay.
    EXPECT_EQ(parse(discMeta(nine)), META_WARNING);
    EXPECT_EQ(info_.status, 246);
    EXPECT_EQ(subTitles(meta_), 8);

    // The tab makes usAscii unacceptable, so the whole title is discarded, yet the UserDiscId
    // after it is still read.
    EXPECT_EQ(parse(discMeta("<MainTitle usAscii=\"a\tb\"/><UserDiscId value=\"x\"/>")), META_FORMAT_ERROR);
    EXPECT_EQ(info_.status, 33);
    EXPECT_EQ(meta_->mainTitle, nullptr);
    EXPECT_STREQ(meta_->userDiscId, "x");

    EXPECT_EQ(parse(discMeta("<UserDiscId value=\"" + std::string(128, 'u') + "\"/>")), META_FORMAT_ERROR);
    EXPECT_EQ(meta_->userDiscId[0], '\0');

    // The builder's text buffer has 2048 bytes, one of them for the terminator: 2047 characters
    // fit and 2048 are refused whole, not cut.
    EXPECT_EQ(parse(discMeta("<Description>" + std::string(2048, 'd') + "</Description>")), META_FORMAT_ERROR);
    EXPECT_EQ(info_.status, 34);
    EXPECT_EQ(meta_->description, nullptr);
    ASSERT_EQ(parse(discMeta("<Description>" + std::string(2047, 'd') + "</Description>")), META_OK);
    EXPECT_EQ(std::strlen(meta_->description), 2047u);

    // A second Alias is an error but does not replace the first or discard the title.
    EXPECT_EQ(parse(discMeta("<MainTitle usAscii=\"m\"><Alias>a</Alias><Alias>b</Alias></MainTitle>")),
              META_FORMAT_ERROR);
    EXPECT_EQ(info_.status, 7);
    EXPECT_STREQ(metaTitle(meta_->mainTitle)->alias, "a");

    // The time ends in a one-digit second, "10:00:0".
    const std::string shortDate = "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.1.00\">"
                                  "<QarinIdRef value=\"0123456789ABCDEF0123456789ABCDEF\"/>"
                                  "<InitializedDate value=\"2016-01-25T10:00:0\"/></DiscMeta>";
    EXPECT_EQ(parse(shortDate), META_FAIL);
    EXPECT_EQ(info_.status, 33);
    EXPECT_EQ(meta_, nullptr);
}

// The key frame's attributes by their rows: a frame count and at least one usable target.
TEST_F(DiscmetaBuilderTest, KeyFrameAttributesNeedACountAndATarget) {
    // 32 digits plus 32 letters A make 64 hex digits, which is 32 bytes: the first is 0x06 and the
    // last, at index 31, is 0xAA.
    const std::string umid64 = "060A2B340101010501010D4313000000" + std::string(32, 'A');
    struct Case {
        const char* what;
        std::string attributes;
        // A missing count and a missing target share status 4, while a malformed umid reports 33
        // even though it leaves no target. An unknown attribute gives 6 although the rest is
        // complete.
        std::int32_t result, status;
    } cases[] = {
        {"umid only", "umid=\"" + umid64 + "\" frameCount=\"3\"", META_OK, 0},
        {"short umid", "umid=\"0A\" frameCount=\"3\"", META_FORMAT_ERROR, 33},
        {"no target", "frameCount=\"3\"", META_FORMAT_ERROR, 4},
        {"no count", "clipId=\"C0001\"", META_FORMAT_ERROR, 4},
        {"unknown attribute", "clipId=\"C0001\" frameCount=\"3\" other=\"1\"", META_FORMAT_ERROR, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(discMeta("<DiscKeyFrame " + c.attributes + "/>")), c.result) << c.what;
        EXPECT_EQ(info_.status, c.status) << c.what;
    }
    // Parsed again because the loop's last case has replaced the record of the umid-only one.
    ASSERT_EQ(parse(discMeta("<DiscKeyFrame umid=\"" + umid64 + "\" frameCount=\"3\"/>")), META_OK);
    ASSERT_NE(meta_->discKeyFrame, nullptr);
    EXPECT_EQ(meta_->discKeyFrame->umid[0], 0x06);
    EXPECT_EQ(meta_->discKeyFrame->umid[31], 0xAA);
    EXPECT_EQ(meta_->discKeyFrame->frameCount, 3u);
}

}  // namespace
