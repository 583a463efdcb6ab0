/*
 * Drives the metadata writers through open, edit and Close on the fixture's volume and compares
 * the files found there afterwards. An open loads the document into memory, replaceContent swaps
 * that copy, and Close hands it to the volume manager, whose refusal comes back as a
 * NorlWriterException. One test puts a recorder in the manager's place to see the call itself; the
 * others go through to the volume. Because the fixture's TearDown and SetUp can be run again
 * inside a test, table rows that need an untouched volume rebuild it that way.
 */
#include "writer/api/xml_writer.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/writeraccess/xml_writer_access.h"
#include "writer/base/NorlWriterException.h"
#include "writer/volume/vol_refcheck.h"
#include "writer/volume/vol_ops_test_fixture.h"

namespace {

using namespace opstest;
using namespace NorlWriter;

// Sizing to 0 comes first because writing over the old content would leave its tail behind
// whenever the new text is shorter. The seek then puts the next write at the start, wherever
// earlier calls left the position. The volume is untouched until Close.
void replaceContent(XMLReaderWriter& writer, const std::string& text) {
    writer.SetFileSize(0);
    std::int64_t at = 0;
    writer.Seek(0, &at, NORL_SEEK_SET);
    std::uint32_t written = 0;
    writer.Write(text.data(), static_cast<std::uint32_t>(text.size()), &written);
}

// The M01.XML writers read the caller's text through the metadata library.
class XmlCloseTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // The library is given a pointer to a member, so it must be taken back in TearDown, before
        // the fixture object goes.
        metaSetDebugCallbacks(&m_quiet);
    }
    // Undoes SetUp in reverse, with the base fixture last. The glue is reset even for tests that
    // never set one: a recorder captures locals of its test body by reference, and these are gone
    // by the time the next test closes a writer.
    void TearDown() override {
        metaSetDebugCallbacks(nullptr);
        XmlWriterTestAccess::setCloseGlue(nullptr);
        OpsTest::TearDown();
    }
    // 4 << 20 is 4,194,304. The member is made once per fixture object, so tests that call
    // TearDown and SetUp themselves keep using the same one.
    MetaLibArea m_library{4 << 20};
    MetaDebugCallbacks m_quiet{nullptr, quietError, quietDebug};
};

TEST_F(XmlCloseTest, EachDocumentLandsOnTheVolumeAndKeepsItConsistent) {
    std::string alias = text("ALIAS.XML");
    // The closing tag is 12 characters long and is put back at the end of the new text, so the
    // entry lands just inside the list. Without the tag, find gives npos and replace throws, which
    // fails the test.
    alias.replace(alias.find("</aliasList>"), 12,
                  "<componentTable><alias componentId=\"P0001\" umid=\"" + umid44(4) +
                      "\" value=\"sub\"/></componentTable></aliasList>");
    // The M01.XML documents take the time of storing as their lastUpdate.
    FixedClock clock(kStoreTime);
    const char* stored = "lastUpdate=\"2027-06-06T10:30:00Z\"";
    // Here text is the content to write, file is where it must land, and mark is a piece the
    // stored file must then contain. For example, "beach" in naming mode 2 is an alias, so its
    // document with duration 200 has to turn up in the folder of C5000.
    const struct {
        const char* what;
        std::function<std::shared_ptr<XMLReaderWriter>()> open;
        std::string text;
        const char* file;
        const char* mark;
    } cases[] = {
        {"alias", [&] { return AliasWriter::open(wroot()); }, alias, "ALIAS.XML", "value=\"sub\""},
        {"disc metadata", [&] { return DiscMetaWriter::open(wroot(), true); }, discMeta("C5000"), "DISCMETA.XML",
         "clipId=\"C5000\""},
        {"clip NRT", [&] { return ClipNRTMetaWriter::open(wroot(), L"C0001", 1); }, callerNrtMeta(1, 100),
         "CLPR/C0001/C0001M01.XML", stored},
        {"clip NRT by alias", [&] { return ClipNRTMetaWriter::open(wroot(), L"beach", 2); }, callerNrtMeta(2, 200),
         "CLPR/C5000/C5000M01.XML", "<Duration value=\"200\"/>"},
        {"edit-list NRT", [&] { return EdlNRTMetaWriter::open(wroot(), L"E0001M01", 1); }, callerNrtMeta(3, 50),
         "EDTR/E0001/E0001M01.XML", stored},
        {"edit list", [&] { return EditlistWriter::open(wroot(), L"E0001E01", 1, 2); },
         editlist(ref(2, "00:00:02:00", "00:00:00:00")), "EDTR/E0001/E0001E01.SMI", "smpte-30=00:00:02:00"},
    };
    // The rows share one volume and run in order, so each writer opens what the earlier closes
    // left, and consistency is checked after each step rather than once at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto writer = c.open();
        // The writer starts from the file on the volume.
        EXPECT_EQ(writer->GetFileSize(), static_cast<std::int64_t>(text(c.file).size()));
        replaceContent(*writer, c.text);
        ASSERT_NO_THROW(writer->Close());
        EXPECT_NE(text(c.file).find(c.mark), std::string::npos);
        EXPECT_EQ(consistency(), std::vector<std::string>{});
    }
}

// The edit list goes through the library's reading and writing: every sound level keeps its sign,
// also below one dB, and again when the stored list is rewritten.
TEST_F(XmlCloseTest, EditListSoundLevelsKeepTheirSign) {
    // Levels such as -0.50 have a whole part of 0, which carries no sign of its own, so a sign
    // taken from the whole part would be lost. A plus sign is dropped on storing: +0.50dB becomes
    // 0.50dB.
    const struct {
        const char* level;
        const char* stored;
    } rows[] = {{"-0.05dB", "-0.05dB"}, {"-0.50dB", "-0.50dB"}, {"-3.50dB", "-3.50dB"}, {"+0.50dB", "0.50dB"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        std::string item = ref(2, "00:00:02:00", "00:00:00:00");
        // The attribute goes in front of the last two characters, which relies on the item ending
        // in "/>".
        item.insert(item.size() - 2, std::string(" soundLevel=\"") + row.level + "\"");
        // Round 0 stores the caller's text. Round 1 opens the stored file and closes it unedited,
        // so the library must read its own output and write the same level again.
        for (int round = 0; round < 2; ++round) {
            auto writer = EditlistWriter::open(wroot(), L"E0001E01", 1, 2);
            if (round == 0) replaceContent(*writer, editlist(item));
            ASSERT_NO_THROW(writer->Close());
            const std::string stored = text("EDTR/E0001/E0001E01.SMI");
            // The quotes are part of the search: without them, 0.50dB would also be found inside
            // -0.50dB.
            EXPECT_NE(stored.find(std::string("soundLevel=\"") + row.stored + "\""), std::string::npos) << stored;
        }
    }
}

TEST_F(XmlCloseTest, ARefusedDocumentRaisesItsCodeAndLeavesTheVolume) {
    const std::string before = text("CLPR/C0001/C0001M01.XML");
    auto writer = ClipNRTMetaWriter::open(wroot(), L"C0001", 1);
    // A duration of 101 is refused for this clip, where the same document with 100 is accepted in
    // the first test.
    replaceContent(*writer, callerNrtMeta(1, 101));
    for (int round = 0; round < 2; ++round) {  // a failed Close keeps the content for another try
        try {
            writer->Close();
            // A Close that returns normally would otherwise skip the handler and let the round
            // pass.
            ADD_FAILURE() << "no exception";
        } catch (const NorlWriterException& e) {
            EXPECT_EQ(e.code(), VolumeOps::kErrRefDuration);
            EXPECT_EQ(std::string(e.what()),
                      "ClipNRTMetaWriter: RewriteClipNRTMetaFile error : KOB_RESULT=0x88000007 KOBREPAIR_STATUS=0x0");
            EXPECT_EQ(e.repairStatus(), 0);
        }
    }
    EXPECT_EQ(writer->GetFileSize(), static_cast<std::int64_t>(callerNrtMeta(1, 101).size()));
    EXPECT_EQ(text("CLPR/C0001/C0001M01.XML"), before);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

TEST_F(XmlCloseTest, TheGlueGetsTheWritersCallAndItsRepairStatusIsBounded) {
    std::vector<XmlCloseCall> calls;
    // The recorder captures this by reference, so assigning a new value later changes what the
    // next Close is told.
    VolumeManagerStatus answer{0x87000004, 7};
    XmlWriterTestAccess::setCloseGlue([&](const XmlCloseCall& call) {
        // The copied call shares ownership of the buffer, so its size can still be checked after
        // Close. Its target is a plain pointer and is not kept alive by the copy.
        calls.push_back(call);
        return answer;
    });
    auto edl = EditlistWriter::open(wroot(), L"E0001E01", 1, 2);
    try {
        // Nothing was edited, yet Close still makes the call, with the content read at open.
        edl->Close();
        ADD_FAILURE() << "no exception";
    } catch (const NorlWriterException& e) {
        EXPECT_EQ(e.code(), 0x87000004u);
        EXPECT_EQ(std::string(e.what()), "EditlistWriter: RewriteEdlFile error : KOB_RESULT=0x87000004 KOBREPAIR_STATUS=0x7");
        // The repair status of 7 is reported as 3 by the exception, while the message above keeps
        // the raw 0x7.
        EXPECT_EQ(e.repairStatus(), 3);
    }
    // Stops the test here if the count is wrong, since calls[0] would not exist after zero calls.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].document, XmlDocument::Editlist);
    EXPECT_EQ(calls[0].root, wroot());
    // The name is passed on as the caller gave it, while the target id is the shorter E0001 that
    // the folder carries.
    EXPECT_EQ(calls[0].name, L"E0001E01");
    EXPECT_EQ(calls[0].targetId, L"E0001");
    EXPECT_EQ(calls[0].umidMode, 2);
    EXPECT_EQ(static_cast<std::size_t>(calls[0].buffer->size()), text("EDTR/E0001/E0001E01.SMI").size());

    answer = {0, 0};
    auto user = UserMetaWriter::open(wroot(), L"beach", 2);  // the alias names C5000
    EXPECT_EQ(user->GetFileSize(), static_cast<std::int64_t>(text("CLPR/C5000/C5000M02.KLV").size()));
    EXPECT_NO_THROW(user->Close());
    EXPECT_EQ(calls.back().document, XmlDocument::UserMeta);
    EXPECT_EQ(calls.back().namingMode, 2u);
    EXPECT_EQ(calls.back().targetId, L"C5000");
}

TEST_F(XmlCloseTest, NamesOutsideTheIdFormAreRefusedBeforeAnyPathIsMade) {
    // Three refusals are told apart: 0x86000003 for a name of the wrong form, including an edit
    // list id given to the clip writer; 0x86000010 for a well-formed alias that names nothing; and
    // 0x86000006 for a naming mode other than 1 or 2, shown with a name that is valid in mode 1.
    const struct {
        const wchar_t* name;
        _NORL_NAMING_MODE mode;
        std::uint32_t code;
    } cases[] = {
        {L"..\\..\\x", 1, 0x86000003}, {L"C0001\\..", 1, 0x86000003}, {L"/C0001", 1, 0x86000003},
        {L"E0001", 1, 0x86000003},     {L"..\\..\\x", 2, 0x86000003}, {L"nowhere", 2, 0x86000010},
        {L"C0001", 0, 0x86000006},     {L"C0001", 3, 0x86000006},
    };
    for (const auto& c : cases) {
        try {
            ClipNRTMetaWriter::open(wroot(), c.name, c.mode);
            ADD_FAILURE() << "opened";
        } catch (const NorlWriterException& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

// Turns an outcome into a number that can be compared: 0 when the call returns, otherwise the
// exception's code. Exceptions of other types pass through and fail the test.
std::uint32_t codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const NorlWriterException& e) {
        return e.code();
    }
    return 0;
}

// Reading is not writing: on a write-protected or isolated volume every writer that opens a
// document reads it, and its Close is refused with the volume's code, the document as it was; a
// writer that creates or replaces a document is refused at its open.
TEST_F(XmlCloseTest, AGuardedVolumeIsReadAtOpenAndRefusedAtClose) {
    const struct {
        const char* what;
        std::function<void(discfs::State&)> guard;
        std::uint32_t code;
    } guards[] = {
        {"write-protected", [](discfs::State& s) { s.mount.writeProtectReasonFlags = 1; }, 0x88000013},
        {"isolated", [](discfs::State& s) { s.isolated = true; }, 0x87000007},
    };
    const struct {
        const char* what;
        std::function<std::shared_ptr<XMLReaderWriter>()> open;
        const char* file;
    } reads[] = {
        {"alias", [&] { return AliasWriter::open(wroot()); }, "ALIAS.XML"},
        {"disc metadata", [&] { return DiscMetaWriter::open(wroot(), true); }, "DISCMETA.XML"},
        {"clip NRT", [&] { return ClipNRTMetaWriter::open(wroot(), L"C0001", 1); }, "CLPR/C0001/C0001M01.XML"},
        {"edit-list NRT", [&] { return EdlNRTMetaWriter::open(wroot(), L"E0001M01", 1); }, "EDTR/E0001/E0001M01.XML"},
        {"edit list", [&] { return EditlistWriter::open(wroot(), L"E0001E01", 1, 2); }, "EDTR/E0001/E0001E01.SMI"},
        {"user metadata", [&] { return UserMetaWriter::open(wroot(), L"beach", 2); }, "CLPR/C5000/C5000M02.KLV"},
    };
    // Opening the disc metadata with readExisting false belongs here, because it replaces the
    // document instead of reading it.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"alias create", [&] { AliasWriter::create(wroot()); }},
        {"disc metadata replace", [&] { DiscMetaWriter::open(wroot(), false); }},
        {"edit list create", [&] { EditlistWriter::create(wroot(), L"", 1, 2); }},
        {"user metadata create", [&] { UserMetaWriter::create(wroot(), L"C0001", 1); }},
    };
    for (const auto& g : guards) {
        SCOPED_TRACE(g.what);
        // A fresh volume for each guard keeps the write protection of the first row out of the
        // second. The guard is applied after SetUp, which would otherwise build a new state over
        // it.
        TearDown();
        SetUp();
        change(g.guard);
        for (const auto& r : reads) {
            SCOPED_TRACE(r.what);
            const std::string before = text(r.file);
            std::shared_ptr<XMLReaderWriter> writer;
            // Must be an ASSERT: codeOf swallows the exception, so a failed open leaves writer
            // null and the next line would dereference it.
            ASSERT_EQ(codeOf([&] { writer = r.open(); }), 0u);
            EXPECT_EQ(writer->GetFileSize(), static_cast<std::int64_t>(before.size()));
            EXPECT_EQ(codeOf([&] { writer->Close(); }), g.code);
            EXPECT_EQ(text(r.file), before);
        }
        for (const auto& [what, call] : changes) EXPECT_EQ(codeOf(call), g.code) << what;
    }
}

// A disc whose disc metadata is missing or damaged, with either check and the repair answering
// 0, gets it anew with its label: of the disc its index names, readable by the disc metadata
// writer again.
TEST_F(XmlCloseTest, ALabelWritesAMissingOrDamagedDiscMetadataAnew) {
    // Null and "" are different cases: null leaves the file absent, while "" puts an empty file in
    // place.
    const struct {
        const char* what;
        const char* text;  // null: no file
    } rows[] = {
        {"missing", nullptr},
        {"not XML", "<discmeta damaged"},
        {"empty", ""},
        {"cut short",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\">"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        // The fixture's own file is removed for each row, so the missing case needs no further
        // step.
        fs::remove(m_root / "QARIN/DISCMETA.XML");
        if (row.text) put(m_root / "QARIN/DISCMETA.XML", row.text);
        ASSERT_EQ(codeOf([&] { SetVolumeLabel(wroot(), L"Disc A"); }), 0u);
        const std::string written = text("DISCMETA.XML");
        EXPECT_NE(written.find("<UserDiscId value=\"Disc A\"/>"), std::string::npos) << written;
        EXPECT_NE(written.find(std::string("<QarinIdRef value=\"") + kDisc + "\"/>"), std::string::npos) << written;
        EXPECT_NE(written.find("<InitializedDate value=\""), std::string::npos) << written;
        EXPECT_EQ(consistency(), std::vector<std::string>{});
        std::shared_ptr<DiscMetaWriter> writer;
        EXPECT_EQ(codeOf([&] { writer = DiscMetaWriter::open(wroot(), true); }), 0u);
        // Starts at 1 so that a check which never writes its result cannot pass as 0.
        std::uint32_t checked = 1;
        EXPECT_EQ(codeOf([&] { CheckVolume(wroot(), false, &checked); }), 0u);
        EXPECT_EQ(checked, 0u);
    }
}

}  // namespace
