/*
 * Runs the exported volume functions against a populated volume on disk and checks what each
 * leaves behind. A test makes the call, usually through `capture`, which turns a
 * `NorlWriterException` into a plain `Raised` value, then reads the volume's XML files and folders
 * and asks `consistency()` for problems. Tests that expect refusals compare the volume's texts
 * before and after, so one volume can serve a whole table of cases. Tests whose cases change the
 * volume call `fresh()` before each case. The logger, the drive settings and the cache reader are
 * reached through static calls, so the tests that set the logger or the reader also put them back.
 */
#include "writer/api/volume_functions.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/writeraccess/logger_access.h"
#include "writer/base/NorlLogger.h"
#include "writer/base/NorlWriterException.h"
#include "writer/base/UtilFiles.h"
#include "writer/volume/obase.h"
#include "platform/win32/settings_store.h"
#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

using namespace opstest;

// Adds a restart to the shared fixture, so that one test body can run many cases, each on a new
// volume.
class VolumeFunctionsTest : public OpsTest {
protected:
    // The framework runs `SetUp` before the body and `TearDown` after it. Tearing down first and
    // setting up again keeps those calls paired however often a loop comes through here.
    void fresh() {
        TearDown();
        SetUp();
    }
};

// What a call raised, or the defaults if it raised nothing. `repair` starts at -1 because 0 is a
// real status that an exception can carry, so the two stay distinguishable.
struct Raised {
    bool raised = false;
    std::string message;
    std::uint32_t code = 0;
    int repair = -1;
    // Held as strings, not as the pointers the exception hands out, so they can still be read
    // after the exception object is gone.
    std::wstring file, function;
};

// Catches `NorlWriterException` and nothing else. Any other exception type passes through and
// fails the running test instead of being taken for a refusal.
Raised capture(const std::function<void()>& call) {
    Raised r;
    try {
        call();
    } catch (const NorlWriterException& e) {
        r.raised = true;
        r.message = e.what();
        r.code = e.code();
        r.repair = static_cast<int>(e.repairStatus());
        // Building a `std::wstring` from a null pointer is undefined, so a null file or function
        // name becomes an empty string.
        r.file = e.file() ? e.file() : L"";
        r.function = e.function() ? e.function() : L"";
    }
    return r;
}

// Each exported call on a fresh populated volume: it changes the volume as its operation does,
// and the volume stays consistent.
TEST_F(VolumeFunctionsTest, SuccessfulCallsChangeTheVolume) {
    using namespace NorlWriter;
    // Each row pairs a call with a look at the one place on the volume it should have changed.
    // `getRecordableFrame` changes nothing, so its row tests the return value inside the call and
    // its check is empty.
    const struct Case {
        const char* what;
        std::function<void(const std::wstring&)> call;
        std::function<void()> check;
    } cases[] = {
        {"DeleteClipFile", [](auto& r) { DeleteClipFile(r, L"C0001", 2); },
         [&] { EXPECT_EQ(index().clips, v({"C5000"})); }},
        {"DeleteComponentFile", [](auto& r) { DeleteComponentFile(r, L"P0001", 2); },
         [&] { EXPECT_TRUE(index().components.empty()); }},
        {"DeleteEdlFile", [](auto& r) { DeleteEdlFile(r, L"cut", 2); },
         [&] { EXPECT_TRUE(index().editlists.empty()); }},
        {"DeleteUserMetaFile", [](auto& r) { DeleteUserMetaFile(r, L"C0001", 2); },
         [&] { EXPECT_EQ(text("INDEX.XML").find("C0001M02.KLV"), std::string::npos); }},
        {"LockClipFile", [](auto& r) { LockClipFile(r, L"beach", true, 2); },
         [&] { EXPECT_TRUE(readOnly("CLPR/C5000")); }},
        {"LockComponentFile", [](auto& r) { LockComponentFile(r, L"P0001", true, 2); },
         [&] { EXPECT_TRUE(readOnly("CMPTR/P0001")); }},
        {"RenameClipFile", [](auto& r) { RenameClipFile(r, L"beach", L"sea", 2); },
         [&] { EXPECT_NE(text("ALIAS.XML").find("\"sea\""), std::string::npos); }},
        {"RenameComponentFile", [](auto& r) { RenameComponentFile(r, L"P0001", L"P0002", 2); },
         [&] { EXPECT_EQ(index().components, v({"P0002"})); }},
        {"RenameEdlFile", [](auto& r) { RenameEdlFile(r, L"cut", L"final", 2); },
         [&] { EXPECT_NE(text("ALIAS.XML").find("\"final\""), std::string::npos); }},
        {"SetVolumeLabel", [](auto& r) { SetVolumeLabel(r, L"Disc A"); },
         [&] { EXPECT_NE(text("DISCMETA.XML").find("UserDiscId value=\"Disc A\""), std::string::npos); }},
        {"getRecordableFrame", [](auto& r) { EXPECT_EQ(getRecordableFrame(r), -1); }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows use the same names: `DeleteComponentFile` removes P0001, which the later lock and
        // rename rows need. Without a new volume per row their results would depend on the table
        // order.
        fresh();
        const Raised r = capture([&] { c.call(wroot()); });
        // An expectation rather than an assertion, so that one failing row does not keep the later
        // rows from running.
        EXPECT_FALSE(r.raised) << r.message;
        c.check();
        EXPECT_EQ(consistency(), std::vector<std::string>{});
        // A call that raised this count and returned without lowering it again would be caught
        // here, even though the volume's files look right.
        EXPECT_EQ(state().privilegedCount, 0u);
    }
}

// Refusals raise the form the function's table row gives, and leave the volume as it was.
TEST_F(VolumeFunctionsTest, FailuresRaiseTheirFormAndText) {
    using namespace NorlWriter;
    // The result code appears in the text as lower-case hex, so 0x8700000A reads 0x8700000a. The
    // clip lock and flush texts end after the result, while the other rows also give the repair
    // status.
    const struct Case {
        std::function<void(const std::wstring&)> call;
        std::uint32_t code;
        const char* message;
        const wchar_t* function;
    } cases[] = {
        {[](auto& r) { DeleteClipFile(r, L"C0009", 2); }, 0x8700000A,
         "TRUVKOB::DeleteClipFile : KOB_RESULT=0x8700000a KOBREPAIR_STATUS=0x0", L"NorlWriter::DeleteClipFile"},
        {[](auto& r) { DeleteComponentFile(r, L"P0009", 2); }, 0x8700000A,
         "TRUVKOB::DeleteComponentFile : KOB_RESULT=0x8700000a KOBREPAIR_STATUS=0x0",
         L"NorlWriter::DeleteComponentFile"},
        {[](auto& r) { DeleteEdlFile(r, L"E0001", 1); }, 0x87000001,
         "TRUVKOB::DeleteEdlFile : KOB_RESULT=0x87000001 KOBREPAIR_STATUS=0x0", L"NorlWriter::DeleteEdlFile"},
        {[](auto& r) { DeleteClipFile(r, L"a/b", 2); }, 0x87000002,
         "TRUVKOB::DeleteClipFile : KOB_RESULT=0x87000002 KOBREPAIR_STATUS=0x0", L"NorlWriter::DeleteClipFile"},
        {[](auto& r) { LockClipFile(r, L"C5000", true, 2); }, 0x8700000D,
         "TRUVKOB::LockClipFile : KOB_RESULT=0x8700000d", L"NorlWriter::LockClipFile"},
        {[](auto& r) { LockComponentFile(r, L"P0009", true, 2); }, 0x8700000A,
         "TRUVKOB::LockComponentFile : KOB_RESULT=0x8700000a KOBREPAIR_STATUS=0x0",
         L"NorlWriter::LockComponentFile"},
        {[](auto& r) { RenameClipFile(r, L"C0001", L"beach", 2); }, 0x8700000B,
         "TRUVKOB::RenameClipFile : KOB_RESULT=0x8700000b KOBREPAIR_STATUS=0x0", L"NorlWriter::RenameClipFile"},
        {[](auto& r) { RenameComponentFile(r, L"P0009", L"P0002", 2); }, 0x8700000A,
         "TRUVKOB::RenameComponentFile : KOB_RESULT=0x8700000a KOBREPAIR_STATUS=0x0",
         L"NorlWriter::RenameComponentFile"},
        {[](auto& r) { RenameEdlFile(r, L"E0001E01", L"E0002E01", 1); }, 0x87000001,
         "TRUVKOB::RenameEdlFile : KOB_RESULT=0x87000001 KOBREPAIR_STATUS=0x0", L"NorlWriter::RenameEdlFile"},
        {[](auto& r) { FlushVolume(r); }, 0x8700002A, "TRUVKOB::FlushVolume : KOB_RESULT=0x8700002a",
         L"NorlWriter::FlushVolume"},  // a rewritable volume is not one the flush handles
        {[](auto& r) { SetVolumeLabel(r, std::wstring(128, L'u')); }, 0x8400000B,
         "TRUVKOB::SetVolumeLabel : KOB_RESULT=0x8400000b KOBREPAIR_STATUS=0x0", L"NorlWriter::SetVolumeLabel"},
    };
    // Taken once for all rows. They share one volume without `fresh()`, since a refused call must
    // leave it fit for the next row, and the comparison after the loop covers them all together.
    const std::string before = text("INDEX.XML") + text("ALIAS.XML") + text("DISCMETA.XML");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Raised r = capture([&] { c.call(wroot()); });
        // Stops the test here, because the fields compared below would hold only their defaults if
        // nothing was raised.
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        // Zero for every row, including those whose text has no repair part: the exception still
        // carries the status, and -1 would mean it was never read.
        EXPECT_EQ(r.repair, 0);
        EXPECT_EQ(r.file, L"VolumeManagerWrapper.cpp");
        EXPECT_EQ(r.function, c.function);
    }
    EXPECT_EQ(text("INDEX.XML") + text("ALIAS.XML") + text("DISCMETA.XML"), before);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
    // No volume at the root: the query fails in the result form.
    const Raised r = capture([&] { NorlWriter::getRecordableFrame(wroot() + L"/none"); });
    if (r.raised) {
        // `rfind` with start position 0 can match only at the very beginning, which makes this a
        // prefix test. The digits after 0x are left open.
        EXPECT_EQ(r.message.rfind("TRUVKOB::GetRecordableFrame : KOB_RESULT=0x", 0), 0u) << r.message;
    }
}

// The call line before, the status line after, from the wrapper's file and the exported name.
TEST_F(VolumeFunctionsTest, CallsAreLoggedBeforeAndAfter) {
    const std::string settings = (m_root / "settings.ini").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete before the environment variable points to it.
    std::ofstream(settings) << "[SOFTWARE\\Velk Corporation\\QORVA Drive\\quelm]\nLogLevel=2\n";
    ::setenv(win32::kSettingsFileVariable, settings.c_str(), 1);
    NorlLogger::LoggerTestAccess::reset();
    NorlLogger::setLoggerKind(NorlLogger::kKindLibrary);
    std::vector<std::string> lines;
    // The lambda keeps a reference to `lines`, so no log line may reach it once this test has
    // returned. The logger is reset after the three calls, while `lines` still exists.
    NorlLogger::addCallbackAppender([&lines](std::string line) { lines.push_back(line); });
    // These calls are made for their log lines. `capture` absorbs what they raise, so a refusal
    // does not end the test before the lines are examined.
    capture([&] { NorlWriter::DeleteClipFile(wroot(), L"C0009", 2); });
    capture([&] { NorlWriter::LockClipFile(wroot(), L"C0009", true, 1); });
    capture([&] { NorlWriter::RenameEdlFile(wroot(), L"E0001", L"E0002", 1); });
    NorlLogger::LoggerTestAccess::reset();
    ::unsetenv(win32::kSettingsFileVariable);
    const std::string root(m_root.string());
    // Hides the fixture's `has`, which looks for a path on the volume. This one looks for a piece
    // of text in the collected log lines, so whatever precedes or follows it on the line does not
    // matter.
    const auto has = [&](const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    // Gathered only to be printed with the first expectation, to show what was logged when the
    // wanted text is not found.
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_TRUE(has("VolumeManagerWrapper.cpp:")) << lines.size() << all;
    EXPECT_TRUE(has("NorlWriter::DeleteClipFile() TRUVKOB::DeleteClipFile(\"" + root + "\",\"C0009\",2)"));
    // The log writes the result in upper-case hex, unlike the exception text for the same failure,
    // which has 0x8700000a.
    EXPECT_TRUE(has("NorlWriter::DeleteClipFile() TRUVKOB::VolumeManagerStatus=kobresult=0x8700000A repairStatus=0"));
    // The first 1 is the lock flag `true` written as a number, the second is the last argument of
    // the call.
    EXPECT_TRUE(has("TRUVKOB::LockClipFile(\"" + root + "\",\"C0009\",1,1)"));
    EXPECT_TRUE(has("NorlWriter::LockClipFile() KOB_RESULT=0x8700000A"));
    EXPECT_TRUE(has("NorlWriter::RenameEdlFile() TRUVKOB::RenameEdlFile(\"" + root + "\",\"E0001\",\"E0002\",1)"));
}

// Names that would leave their folder or name a device never reach the disc (an edit list's
// alias is only a value in ALIAS.XML, never a path).
TEST_F(VolumeFunctionsTest, NamesThatAreNoContentNamesAreRefused) {
    using namespace NorlWriter;
    const std::string before = text("INDEX.XML") + text("ALIAS.XML");
    // Covers both the name of existing content and the new name of a rename, with parent steps, a
    // leading slash, either kind of separator and a device name.
    const std::function<void()> calls[] = {
        [&] { DeleteClipFile(wroot(), L"..", 2); },
        [&] { DeleteClipFile(wroot(), L"../C0001", 2); },
        [&] { DeleteComponentFile(wroot(), L"/P0001", 2); },
        [&] { RenameClipFile(wroot(), L"beach", L"CON", 2); },
        [&] { RenameClipFile(wroot(), L"beach", L"..\\x", 2); },
        [&] { RenameComponentFile(wroot(), L"P0001", L"a/b", 2); },
    };
    for (const auto& call : calls) {
        const Raised r = capture(call);
        EXPECT_TRUE(r.raised);
        // Compares only the top byte of the code: 0x87000002 >> 24 gives 0x87. The calls may thus
        // differ in the exact refusal, while the default code 0 still fails.
        EXPECT_EQ(r.code >> 24, 0x87u) << r.message;
    }
    EXPECT_EQ(text("INDEX.XML") + text("ALIAS.XML"), before);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// A step failing after the operation touched the volume: one repair, its status in the exception.
TEST_F(VolumeFunctionsTest, AFailureAfterTheVolumeWasTouchedCarriesTheRepairStatus) {
    bool seen = false;
    // The test does not assume which rename comes after the volume was first touched. It tries n
    // from 0 to 15 and stops at the first run that raises with a repair status other than 0.
    for (std::uint64_t n = 0; n < 16 && !seen; ++n) {
        fresh();
        addFault("rename", n, discfs::kErrorAccessDenied, 1);
        const Raised r = capture([&] { NorlWriter::DeleteComponentFile(wroot(), L"P0001", 2); });
        // Faults are dropped before the volume is examined, so that one left unused cannot disturb
        // the consistency check.
        change([](discfs::State& s) { s.faults.clear(); });
        // Skips runs that do not show the case: the call succeeded despite the fault, or it failed
        // with status 0.
        if (!r.raised || r.repair == 0) continue;
        seen = true;
        EXPECT_TRUE(r.repair == 1 || r.repair == 2) << r.repair;
        // The longest text, with eight result digits and one status digit, takes 73 characters and
        // a terminator, so 96 bytes hold it uncut.
        char expected[96];
        std::snprintf(expected, sizeof expected, "TRUVKOB::DeleteComponentFile : KOB_RESULT=0x%x KOBREPAIR_STATUS=0x%x",
                      r.code, static_cast<unsigned>(r.repair));
        EXPECT_EQ(r.message, expected);
        EXPECT_EQ(consistency(), std::vector<std::string>{});
    }
    // Without this the test would pass even if none of the sixteen runs had reached a repair.
    EXPECT_TRUE(seen);
}

TEST_F(VolumeFunctionsTest, CheckVolumeRepairsOnlyARepairableFindingWhenAsked) {
    // Starts at a value other than the expected 0, so that a call which stored nothing through the
    // pointer would be noticed.
    std::uint32_t result = 1;
    NorlWriter::CheckVolume(wroot(), true, &result);
    EXPECT_EQ(result, 0u);

    // A delete under way: the check finds it and, when asked, the repair finishes it.
    fs::rename(m_root / "QARIN/CMPTR/P0001", m_root / "QARIN/CMPTR/$P0001");
    result = 1;
    NorlWriter::CheckVolume(wroot(), false, &result);
    EXPECT_EQ(result, 0x87000004u);
    // The marked folder is still there, which shows that a check without the repair flag reports
    // the finding but leaves it alone.
    EXPECT_TRUE(has("CMPTR/$P0001"));
    NorlWriter::CheckVolume(wroot(), true, &result);
    EXPECT_EQ(result, 0u);  // repaired
    EXPECT_FALSE(has("CMPTR/$P0001"));
    NorlWriter::CheckVolume(wroot(), false, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(consistency(), std::vector<std::string>{});

    // A folder the index does not list: a finding the repair is not asked for.
    put(m_root / "QARIN/CLPR/C0002/C0002C01.SMI", clipInfo("C0002"));
    // The flag asks for repair as before, but this finding comes back with its own code,
    // 0x87000005 instead of 0x87000004, and the unlisted file stays.
    NorlWriter::CheckVolume(wroot(), true, &result);
    EXPECT_EQ(result, 0x87000005u);
    EXPECT_TRUE(has("CLPR/C0002/C0002C01.SMI"));
}

TEST_F(VolumeFunctionsTest, CheckQarinFileAndDiscMetadataParse) {
    _Volume_Param param{};
    std::string text;
    // The fixture's clips have no real essence, so the index check refuses them.
    Raised r = capture([&] { NorlWriter::CheckQarinFile(wroot(), param, text); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.message, "TRUVKOB::CheckQarinFile : KOB_RESULT=0x8400000f");
    EXPECT_EQ(r.function, L"NorlWriter::CheckQarinFile");
    fs::remove(m_root / "QARIN/INDEX.XML");
    fs::remove(m_root / "QARIN/INDEX.BUP");  // the backup would stand in
    r = capture([&] { NorlWriter::CheckQarinFile(wroot(), param, text); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.message, "TRUVKOB::CheckQarinFile : KOB_RESULT=0x83000001");

    const std::string dm = discMeta("C0001");
    bool norl23 = true;
    EXPECT_TRUE(NorlWriter::parseDiscmeta(dm.data(), static_cast<int>(dm.size()), kDisc, norl23));
    // The same text with another disc's id is rejected, so parsing succeeds only when the id in
    // the text agrees with the one passed in.
    EXPECT_FALSE(NorlWriter::parseDiscmeta(dm.data(), static_cast<int>(dm.size()), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                           norl23));
    // A negative length and a null pointer with a positive length must both give false rather than
    // be read through.
    EXPECT_FALSE(NorlWriter::parseDiscmeta(dm.data(), -5, kDisc, norl23));
    EXPECT_FALSE(NorlWriter::parseDiscmeta(nullptr, 10, kDisc, norl23));
}

TEST_F(VolumeFunctionsTest, CreateVolumeSetsTheDriveSettings) {
    // Refuses every request. Only its address matters here, as the test compares it with the
    // reader that `CreateVolume` installed.
    struct Reader : NorlWriter::NORLCacheReader {
        Handle open(const std::wstring&) override { return kInvalid; }
        void close(Handle) override {}
        bool read(Handle, void*, std::uint32_t, std::uint32_t&) override { return false; }
        bool size(Handle, std::int64_t&) override { return false; }
    } reader;
    // The mode needs both the flag and a medium of W or S: flag 1 with R leaves it off, and so
    // does flag 0 with W. The rows expecting false follow those expecting true, so a mode that
    // stayed on from an earlier call would show.
    const struct {
        std::uint8_t flag;
        char medium;
        bool norl23;
    } cases[] = {{1, 'W', true}, {1, 'S', true}, {1, 'R', false}, {0, 'W', false}};
    for (const auto& c : cases) {
        _Volume_Param vp{};
        vp.maxWriteRetryR = 7;
        vp.norl23Test = c.flag;
        vp.teskMode = 1;
        vp.refOP = 3;
        vp.secDeleteMode = 1;
        Media_Param_ mp{};
        mp.DriveType = 2;
        mp.FwVersion = 0x0105;
        mp.MediaCharacter = c.medium;
        NorlWriter::CreateVolume(wroot(), vp, mp, &reader);
        // The flag is converted to `int` because a `std::uint8_t` would be printed as a character.
        EXPECT_EQ(ZymaCtrlVolume::isNorl23Mode(), c.norl23) << c.medium << int(c.flag);
        EXPECT_TRUE(ZymaCtrlVolume::isCreateVolume());
    }
    EXPECT_EQ(ZymaCtrlVolume::getFwVersion(), 0x0105u);
    EXPECT_EQ(ZymaCtrlVolume::getMaxWriteRetryR(), 7u);
    EXPECT_EQ(ZymaCtrlVolume::getDriveType(), 2);
    EXPECT_EQ(ZymaCtrlVolume::getRefOP(), 3);
    EXPECT_TRUE(ZymaCtrlVolume::isTESKMode());
    EXPECT_TRUE(ZymaCtrlVolume::isSECDeleteMode());
    EXPECT_EQ(Util::getCacheReader(), &reader);
    NorlWriter::CreateVolumeEnd();
    EXPECT_FALSE(ZymaCtrlVolume::isCreateVolume());
    // `reader` is a local object, so the static pointer to it has to be cleared before the test
    // returns or it would dangle.
    Util::setCacheReader(nullptr);
}

// The glue the XML writers' Close uses: the text lands on the volume, a refused one leaves it.
TEST_F(VolumeFunctionsTest, WriterGlueCommitsTheTextAndReportsTheResult) {
    OBase target(wroot(), L"", 1, 3, 1, 0);
    const std::string dm = discMeta("C5000");
    auto buffer = std::make_shared<TRUVKOB::DataBuffer>(dm.data(), static_cast<std::int64_t>(dm.size()));
    // The glue hands its outcome back as a value instead of raising it, so result and repair
    // status are read directly, without `capture`.
    const VolumeManagerWrapper::KobResult ok = VolumeManagerWrapper::closeDiscMetaFile(wroot(), target, buffer);
    EXPECT_EQ(ok.result, 0u);
    EXPECT_EQ(ok.repairStatus, 0);
    EXPECT_NE(text("DISCMETA.XML").find("clipId=\"C5000\""), std::string::npos);
    // This form pads the result to eight digits, unlike the message form tested below, where the
    // status 7 is written as 0x7.
    EXPECT_EQ(VolumeManagerWrapper::statusText(ok), L"kobresult=0x00000000 repairStatus=0");

    // A document built the same way but with a different disc id, so the refusal concerns the id
    // and not the shape of the text.
    const std::string other = discMeta("C5000", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    buffer = std::make_shared<TRUVKOB::DataBuffer>(other.data(), static_cast<std::int64_t>(other.size()));
    const VolumeManagerWrapper::KobResult refused = VolumeManagerWrapper::closeDiscMetaFile(wroot(), target, buffer);
    EXPECT_NE(refused.result, 0u);
    EXPECT_EQ(text("DISCMETA.XML").find("FFFFFFFF"), std::string::npos);
    EXPECT_EQ(VolumeManagerWrapper::statusMessage("DiscMetaWriter::Close: RewriteDiscMetaFile error", {0x8800000A, 7}),
              "DiscMetaWriter::Close: RewriteDiscMetaFile error : KOB_RESULT=0x8800000a KOBREPAIR_STATUS=0x7");

    // A view that cannot be a text is refused before anything is read through it.
    buffer = std::make_shared<TRUVKOB::DataBuffer>(nullptr, 10);
    EXPECT_EQ(VolumeManagerWrapper::closeAliasFile(wroot(), target, buffer).result,
              VolumeManagerWrapper::kErrDocumentTooLarge);
    // Here the pointer is good and the size is negative, the other way a view can be unusable.
    // Both give the same error value.
    buffer = std::make_shared<TRUVKOB::DataBuffer>(dm.data(), -1);
    EXPECT_EQ(VolumeManagerWrapper::closeDiscMetaFile(wroot(), target, buffer).result,
              VolumeManagerWrapper::kErrDocumentTooLarge);
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

// The two areas: one name acts in Dummies or in QARIN/USERDATA; names that would leave the
// area or name a device are refused with the operation's code.
TEST_F(VolumeFunctionsTest, AreaFunctionsActInTheirFolder) {
    using namespace NorlWriter;
    fs::create_directories(m_root / "Dummies");
    fs::create_directories(m_root / "QARIN/USERDATA");
    // The same name is placed in both areas, so a delete that went to the wrong folder would be
    // seen at once.
    put(m_root / "Dummies/a.bin", "general");
    put(m_root / "QARIN/USERDATA/a.bin", "user");
    DeleteGeneralFile(wroot(), L"a.bin");
    EXPECT_FALSE(fs::exists(m_root / "Dummies/a.bin"));
    EXPECT_TRUE(fs::exists(m_root / "QARIN/USERDATA/a.bin"));
    DeleteUserDataFile(wroot(), L"a.bin");
    EXPECT_FALSE(fs::exists(m_root / "QARIN/USERDATA/a.bin"));

    CreateUserDataDirectory(wroot(), L"sub", nullptr);
    EXPECT_TRUE(fs::is_directory(m_root / "QARIN/USERDATA/sub"));
    put(m_root / "QARIN/USERDATA/sub/x", "x");
    // Paths are relative to the area and may contain folders: `sub/x` becomes `y` at the top of
    // USERDATA. This also leaves `sub` empty before it is removed below.
    MoveUserDataFile(wroot(), L"sub/x", L"y");
    EXPECT_TRUE(fs::exists(m_root / "QARIN/USERDATA/y"));
    put(m_root / "QARIN/USERDATA/z", "z");
    // `y` already exists from the previous move. Afterwards it holds "z", so with this last
    // argument the move replaced the existing target.
    MoveUserDataFileEx(wroot(), L"z", L"y", 1);
    EXPECT_EQ(slurp(m_root / "QARIN/USERDATA/y"), "z");
    SetUserDataFileAttributes(wroot(), L"y", 1);
    RemoveUserDataDirectory(wroot(), L"sub");
    EXPECT_FALSE(fs::exists(m_root / "QARIN/USERDATA/sub"));
    CreateGeneralDirectory(wroot(), L"g", nullptr);
    EXPECT_TRUE(fs::is_directory(m_root / "Dummies/g"));
    RemoveGeneralDirectory(wroot(), L"g");

    // The code tells the operation, not the reason: deleting through a parent step and through an
    // absolute path both give 0x8A000004. The general functions carry the user-data names in their
    // texts, so the source file name is what tells the two areas apart.
    const struct Case {
        std::function<void()> call;
        std::uint32_t code;
        const char* message;
        const wchar_t* file;
    } cases[] = {
        {[&] { DeleteUserDataFile(wroot(), L"../INDEX.XML"); }, 0x8A000004,
         "TRUVKOB::DeleteUserDataFile : KOB_RESULT=0x8a000004", L"UserDataManagerWrapper.cpp"},
        {[&] { DeleteGeneralFile(wroot(), L"/etc/passwd"); }, 0x8A000004,
         "TRUVKOB::DeleteUserDataFile : KOB_RESULT=0x8a000004", L"GeneralManagerWrapper.cpp"},
        {[&] { CreateUserDataDirectory(wroot(), L"sub/CON", nullptr); }, 0x8A000001,
         "TRUVKOB::CreateUserDataDirectory : KOB_RESULT=0x8a000001", L"UserDataManagerWrapper.cpp"},
        {[&] { MoveUserDataFile(wroot(), L"y", L"LPT1.TXT"); }, 0x8A000003,
         "TRUVKOB::MoveUserDataFile : KOB_RESULT=0x8a000003", L"UserDataManagerWrapper.cpp"},
        {[&] { MoveGeneralFileEx(wroot(), L"..\\x", L"y", 0); }, 0x8A000003,
         "TRUVKOB::MoveUserDataFileEx : KOB_RESULT=0x8a000003", L"GeneralManagerWrapper.cpp"},
        {[&] { RemoveUserDataDirectory(wroot(), L"missing"); }, 0x8A000002,
         "TRUVKOB::RemoveUserDataDirectory : KOB_RESULT=0x8a000002", L"UserDataManagerWrapper.cpp"},
        {[&] { SetGeneralFileAttributes(wroot(), L"missing", 0); }, 0x8A000005,
         "TRUVKOB::SetUserDataFileAttributes : KOB_RESULT=0x8a000005", L"GeneralManagerWrapper.cpp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Raised r = capture(c.call);
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, c.file);
    }
    // `../INDEX.XML` seen from USERDATA is this file, so its presence shows that the refused
    // delete did not climb out of the area.
    EXPECT_TRUE(fs::exists(m_root / "QARIN/INDEX.XML"));
    // `sub` was removed earlier, and the refused creation of `sub/CON` must not have made it again
    // as a parent folder.
    EXPECT_FALSE(fs::exists(m_root / "QARIN/USERDATA/sub"));
    EXPECT_EQ(consistency(), std::vector<std::string>{});
}

}  // namespace
