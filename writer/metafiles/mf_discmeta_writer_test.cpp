// The disc metadata writer's edits, checked by reading what it stores through the library.
#include "writer/metafiles/mf_discmeta_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/meta_title.h"
#include "writer/xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace {

std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

std::string discMeta(const std::string& body, const std::string& ref = toctest::kDiscId) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\">\n"
           "<QarinIdRef value=\"" + ref + "\"/>\n<InitializedDate value=\"2016-01-25T10:00:00+09:00\"/>\n" + body +
           "</DiscMeta>\n";
}

// Description stands before DiscKeyFrame here, while the stored text has it after UserDiscId, so a
// test that stores this body also sees the elements being reordered. The escaped ampersand and
// angle brackets must come back as plain characters.
const std::string kBody =
    "<MainTitle usAscii=\"Main\"><lib:Alias xml:lang=\"ja\">main &amp; alias</lib:Alias></MainTitle>\n"
    "<SubTitle usAscii=\"One\"/>\n"
    "<Description>about &lt;this&gt; disc</Description>\n"
    "<DiscKeyFrame clipId=\"C0001\" frameCount=\"12\"/>\n";

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Each test loads a text through a temporary volume, edits it with writer_, then calls reread to
// see the result as the metadata library reads it. The volume has no index file at the start, so a
// test that needs the index first puts indexText_ into it.
class DiscMetaWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        IndexFile::clear();
        indexText_ = toctest::index(toctest::clip(1) + toctest::clip(2));
        target_.qarinPath = L"\\QARIN";
        target_.volume = &volume_.files();
        NRTMetaFileProviderRecord record;
        // The record holds the address of target_, which is declared before provider_ and so is
        // destroyed after it.
        record.target = &target_;
        provider_ = std::make_unique<NRTMetaFileProvider>(record);
    }
    void TearDown() override {
        IndexFile::clear();
        if (meta_) dmtFreeDiscMeta(meta_);
        // Put back here rather than in the test, since a failed ASSERT leaves the test body early
        // and the mode would stay on for later tests.
        MetafilesTestAccess::setNorl23ModeQuery(nullptr);
    }
    std::uint32_t load(const std::string& text) {
        volume_.put("QARIN/DISCMETA.XML", text);
        return writer_.load(volume_.files(), L"\\QARIN\\DISCMETA.XML");
    }
    // Stores and reads the stored text back through the library.
    std::int32_t reread() {
        // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a
        // function that returns a result.
        EXPECT_EQ(writer_.store(), 0u);
        SharedByteBuffer out;
        writer_.getData(out);
        text_.assign(reinterpret_cast<const char*>(out.data()), out.size());
        // A test may call reread several times; the earlier result is freed and meta_ cleared, so
        // a failed parse cannot leave a freed pointer for TearDown.
        if (meta_) dmtFreeDiscMeta(meta_);
        meta_ = nullptr;
        MetaParserHandle* handle = metaCreateParserHandle();
        MetaErrorInfo info{};
        const std::int32_t r = ParseDiscMeta(text_.data(), static_cast<std::int32_t>(text_.size()), &meta_, handle, &info);
        metaDestroyParserHandle(handle);
        return r;
    }
    MetaLibArea area_{16 << 20};
    test::TempVolume volume_;
    ProviderTarget target_;
    std::unique_ptr<NRTMetaFileProvider> provider_;
    DiscMetaStreamWriterImpl writer_;
    DmtDiscMeta* meta_ = nullptr;
    std::string indexText_, text_;
};

TEST_F(DiscMetaWriterTest, StoredDocumentReadsBackEqual) {
    ASSERT_EQ(load(discMeta(kBody)), 0u);
    ASSERT_EQ(writer_.setUserDiscId(u"disc \u00e9"), 0u);
    ASSERT_EQ(reread(), META_OK) << text_;
    EXPECT_NE(text_.find("xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\""), std::string::npos);
    EXPECT_STREQ(meta_->qarinIdRef, toctest::kDiscId);
    EXPECT_STREQ(meta_->userDiscId, "disc \xC3\xA9");
    ASSERT_NE(meta_->mainTitle, nullptr);
    EXPECT_STREQ(metaTitle(meta_->mainTitle)->alias, "main & alias");
    ASSERT_NE(meta_->description, nullptr);
    EXPECT_STREQ(meta_->description, "about <this> disc");
    ASSERT_NE(meta_->discKeyFrame, nullptr);
    EXPECT_EQ(meta_->discKeyFrame->clipNumber, 1u);
    // The new id comes after the key frame, and the description after it, as the layout orders them.
    EXPECT_LT(text_.find("DiscKeyFrame"), text_.find("UserDiscId"));
    EXPECT_LT(text_.find("UserDiscId"), text_.find("<Description"));

    ASSERT_EQ(writer_.setUserDiscId(u"second"), 0u);
    ASSERT_EQ(reread(), META_OK);
    EXPECT_STREQ(meta_->userDiscId, "second");
    // First and last occurrence are the same position, so the second call replaced the id instead
    // of adding another element.
    EXPECT_EQ(text_.find("UserDiscId"), text_.rfind("UserDiscId"));
    ASSERT_EQ(writer_.deleteUserDiscId(), 0u);
    // Deleting an id that is already gone counts as success, and the library reports the missing
    // element as an empty string.
    ASSERT_EQ(writer_.deleteUserDiscId(), 0u);
    ASSERT_EQ(reread(), META_OK);
    EXPECT_STREQ(meta_->userDiscId, "");

    // With the query answering true, store writes the ver.1.00 root namespace and the lib
    // namespace without a version, from the same document that gave ver.2.00 above.
    MetafilesTestAccess::setNorl23ModeQuery([] { return true; });
    ASSERT_EQ(writer_.store(), 0u);
    SharedByteBuffer out;
    writer_.getData(out);
    const std::string old(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_NE(old.find("xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.1.00\""), std::string::npos) << old;
    EXPECT_NE(old.find("xmlns:lib=\"urn:schemas-lumbraMedia:lib\""), std::string::npos);
}

TEST_F(DiscMetaWriterTest, UserDiscIdIsCheckedAsUtf16) {
    ASSERT_EQ(load(discMeta("")), 0u);
    // The limit counts UTF-8 bytes, not characters: 42 * 3 + 1 = 127 is accepted and 43 * 3 = 129
    // is not, although both texts are 43 characters long. Surrogates must come as a high one
    // followed by a low one.
    struct Case {
        const char* what;
        std::u16string text;
        std::uint32_t code;
    } cases[] = {
        {"127 bytes", std::u16string(127, u'a'), 0},
        {"128 bytes", std::u16string(128, u'a'), kErrConvert},
        {"42 three-byte characters", std::u16string(42, u'\u3042') + u"a", 0},
        {"43 three-byte characters", std::u16string(43, u'\u3042'), kErrConvert},
        {"a pair", u"\U0001F600", 0},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), kErrConvert},
        {"high surrogate at the end", u"a" + std::u16string(1, char16_t(0xD800)), kErrConvert},
        {"high then plain", std::u16string{char16_t(0xD800), u'a'}, kErrConvert},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writer_.setUserDiscId(c.text), c.code) << c.what;
        if (c.code == 0) {
            ASSERT_EQ(reread(), META_OK) << c.what;
            EXPECT_GT(std::strlen(meta_->userDiscId), 0u) << c.what;
        }
    }
    EXPECT_EQ(writer_.setUserDiscId(std::wstring(1, wchar_t(0xD800))), kErrConvert);
    EXPECT_EQ(writer_.setUserDiscId(std::wstring(L"\U0001F600")), 0u);

    // Without a document the code is kErrNoDocument; with a document under another root it is
    // kErrNotFound.
    DiscMetaStreamWriterImpl empty;
    EXPECT_EQ(empty.setUserDiscId(u"a"), kErrNoDocument);
    EXPECT_EQ(empty.store(), kErrNoDocument);
    ASSERT_EQ(load("<Other/>"), 0u);
    EXPECT_EQ(writer_.setUserDiscId(u"a"), kErrNotFound);
}

TEST_F(DiscMetaWriterTest, DiscIdReference) {
    std::uint8_t id[16];
    ASSERT_EQ(load(discMeta("")), 0u);
    ASSERT_EQ(writer_.getQarinIdRef(id), 0u);
    EXPECT_EQ(id[0], 0x01);
    EXPECT_EQ(id[15], 0xEF);
    ASSERT_EQ(load(discMeta("", "0123")), 0u);
    EXPECT_EQ(writer_.getQarinIdRef(id), kErrHexLength);
    // The reference is present but the root is not DiscMeta: the call succeeds and yields zeros,
    // so only the zeros show that no reference was read.
    ASSERT_EQ(load("<Other><QarinIdRef value=\"0123456789ABCDEF0123456789ABCDEF\"/></Other>"), 0u);
    ASSERT_EQ(writer_.getQarinIdRef(id), 0u);
    EXPECT_EQ(id[0], 0);
}

TEST_F(DiscMetaWriterTest, KeyFrameRenameSkipsFramesThatNameAUmid) {
    ASSERT_EQ(load(discMeta("<DiscKeyFrame clipId=\"C0001\" umid=\"" + std::string(64, '1') +
                            "\" frameCount=\"1\"/><DiscKeyFrame frameCount=\"2\" clipId=\"C0001\"/>"
                            "<DiscKeyFrame clipId=\"C0001\"/>")),
              0u);
    // The first frame has the clip id but also a umid, so it is passed over; the second is renamed
    // and the third, though it matches, stays as it was.
    ASSERT_EQ(writer_.renameKeyFrameClip(L"C0001", L"C0007"), 0u);
    EXPECT_EQ(writer_.renameKeyFrameClip(L"C0009", L"C0007"), kErrNotFound);
    ASSERT_EQ(writer_.store(), 0u);
    SharedByteBuffer out;
    writer_.getData(out);
    const std::string text(reinterpret_cast<const char*>(out.data()), out.size());
    const std::size_t first = text.find("clipId=\"C0001\"");
    const std::size_t renamed = text.find("clipId=\"C0007\"");
    ASSERT_NE(renamed, std::string::npos) << text;
    EXPECT_LT(first, renamed);
    EXPECT_NE(text.find("clipId=\"C0001\"", renamed), std::string::npos) << "only the first qualifying frame";
}

TEST_F(DiscMetaWriterTest, KeyFrameIsDeletedOnlyForAClipOfTheIndex) {
    ASSERT_EQ(load(discMeta(kBody)), 0u);
    // No index in the volume yet, so the clip cannot be looked up even though a frame names it.
    EXPECT_EQ(writer_.deleteDiscKeyFrame(*provider_, L"C0001"), kErrNoIndex);
    volume_.put("QARIN/INDEX.BUP", indexText_);
    EXPECT_EQ(writer_.deleteDiscKeyFrame(*provider_, L"C0009"), kErrNotFound);
    EXPECT_EQ(writer_.deleteDiscKeyFrame(*provider_, L"C00x1"), kErrNotFound);
    EXPECT_EQ(writer_.deleteDiscKeyFrame(*provider_, L"C0002"), kErrNotFound) << "the frame is another clip's";
    // The four refusals must have left the frame in place.
    ASSERT_EQ(reread(), META_OK);
    ASSERT_NE(meta_->discKeyFrame, nullptr);
    ASSERT_EQ(writer_.deleteDiscKeyFrame(*provider_, L"C0001"), 0u);
    ASSERT_EQ(reread(), META_OK) << text_;
    EXPECT_EQ(meta_->discKeyFrame, nullptr);
    EXPECT_STREQ(meta_->description, "about <this> disc");

    // No provider is set, so the one-argument form fails before it reaches the document; the form
    // that takes a volume and folder reads the index itself and succeeds.
    DiscMetaStreamWriter unregistered;
    EXPECT_EQ(unregistered.deleteDiscKeyFrame(L"C0001"), kErrNoIndex);
    volume_.put("QARIN/DISCMETA.XML", discMeta(kBody));
    ASSERT_EQ(unregistered.load(volume_.files(), L"\\QARIN\\DISCMETA.XML"), 0u);
    EXPECT_EQ(unregistered.deleteDiscKeyFrame(volume_.files(), L"\\QARIN", L"C0001"), 0u);
}

TEST_F(DiscMetaWriterTest, ReReadAndDiscIdCheck) {
    const std::string text = discMeta(kBody);
    volume_.put("QARIN/INDEX.XML", indexText_);
    ASSERT_EQ(writer_.parse(*provider_, bytes(text), text.size()), 0u);
    ASSERT_EQ(reread(), META_OK);
    EXPECT_EQ(meta_->discKeyFrame->clipNumber, 1u);
    const std::string broken = "<DiscMeta>";
    EXPECT_EQ(writer_.parse(*provider_, bytes(broken), broken.size()), kErrLibraryParse);
    // The failed parse also discarded the document that was loaded before, so nothing stale can be
    // stored.
    EXPECT_EQ(writer_.store(), kErrNoDocument);

    DiscMetaStreamWriter facade;
    // Starts as true, so the false seen below must have been written by the call.
    bool norl23 = true;
    EXPECT_TRUE(facade.parseDiscmeta(bytes(text), text.size(), toctest::kDiscId, norl23));
    EXPECT_FALSE(norl23);
    EXPECT_FALSE(facade.parseDiscmeta(bytes(text), text.size(), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", norl23));
}

}  // namespace
}  // namespace NorlWriter
