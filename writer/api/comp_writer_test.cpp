/*
 * Records whole components through ComponentWriter on a test volume and inspects the resulting
 * files. The fixture prepares folders and an index with one clip; record() pushes a generated
 * stream through Write and Close and turns the first exception into a code. The tests then read
 * back the media file, the SMI, the index and the alias list, and check that a refused recording
 * leaves the volume as it was and an interrupted one can be repaired. The closing test checks the
 * frame counts of the clip info record without a volume.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/writeraccess/metafiles_access.h"
#include "writer/api/component_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/component/comp_driver.h"
#include "writer/component/comp_info_writer.h"
#include "writer/component/comp_test_support.h"
#include "testing/samples/tool_output.h"
#include "writer/recording/kit_read_support.h"
#include "writer/volume/volume_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace {

using namespace NorlWriter;
namespace fs = std::filesystem;

// Gives an empty string when the file cannot be opened, so two missing files compare equal; pair
// such a comparison with a check that one of them has content.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ComponentOnVolume : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        makeVolume(discfs::makeState(256, 64 * 1024));
        for (const char* d : {"QARIN", "QARIN/CLPR", "QARIN/CMPTR", "QARIN/EDTR"}) fs::create_directories(m_root / d);
        writeIndex(clipIndex("50i"));
        ensureWriterPlatformParams();
    }
    static std::string clipIndex(const std::string& fps) {
        std::string clip = toctest::clip(1);
        // find() has to succeed here, because replace() throws out_of_range when given npos.
        clip.replace(clip.find("59.94i"), 6, fps);
        return toctest::index(clip);
    }
    // Opening for writing truncates, so a shorter index leaves no tail of the old one behind.
    void writeIndex(const std::string& text) { std::ofstream(m_root / "QARIN/INDEX.XML", std::ios::binary) << text; }
    static _Component_Param params(std::uint32_t namingMode = 1) {
        _Component_Param p{};
        p.namingMode = namingMode;
        p.umidMode = 1;
        return p;
    }
    // Writes the stream in 64 KiB chunks and closes; the first failure's code, 0 when none.
    static std::uint32_t record(ComponentWriter& w, const std::vector<std::uint8_t>& bytes) {
        try {
            for (std::size_t at = 0; at < bytes.size(); at += 65536) {
                std::uint32_t n = 0;
                w.Write(bytes.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(65536, bytes.size() - at)), &n);
            }
            w.Close();
        } catch (const NorlWriterException& e) {
            return e.code();
        }
        return 0;
    }
};

TEST_F(ComponentOnVolume, AudioComponentIsRecordedWithItsMetadataAndReadByFfprobe) {
    // 100 frames at 25 a second of 16-bit samples, with half a frame more that is not recorded.
    const std::size_t samples = 100 * 1920;
    const comptest::ComponentSource s = comptest::makeComponentSource(6, 100, 16, samples * 2 + 1000);
    auto writer = ComponentWriter::create(wroot(), L"P0001", params());
    ASSERT_EQ(record(*writer, s.bytes), 0u);
    const fs::path folder = m_root / "QARIN/CMPTR/P0001";
    EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/~P0001"));
    ASSERT_TRUE(fs::exists(folder / "P0001A01.MXF"));
    // Header area, the whole-frame body with its fill to 64 KiB, footer.
    const std::string file = readAll(folder / "P0001A01.MXF");
    // 384000 body bytes rounded up to steps of 65536 are 6 * 65536 = 393216, of which 9216 are
    // fill.
    ASSERT_EQ(file.size(), 65536u + 393216u + 65536u);
    EXPECT_EQ(file.compare(65536, samples * 2, reinterpret_cast<const char*>(s.bytes.data() + s.bodyAt), samples * 2), 0);
    const std::string smil = readAll(folder / "P0001C01.SMI");
    EXPECT_NE(smil.find("urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo"), std::string::npos) << smil;
    EXPECT_NE(smil.find("trackDst=\"CH1\""), std::string::npos) << smil;
    EXPECT_NE(smil.find("LPCM16"), std::string::npos) << smil;
    const std::string index = readAll(m_root / "QARIN/INDEX.XML");
    EXPECT_NE(index.find("componentId=\"P0001\""), std::string::npos) << index;
    EXPECT_NE(index.find("C0001"), std::string::npos) << index;  // the clip stays listed

    EXPECT_EQ(kittest::kitFatal(file), "");

    // The checks above need no outside tool and have run by now, so a machine without ffprobe
    // skips just the rest.
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    // Error output is folded in and the exit status printed as rc=, because the result is searched
    // as text.
    const std::string out = vdntest::commandOutput(
        "ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=codec_name,sample_rate,channels,duration_ts"
        " -of default=nw=1 '" + (folder / "P0001A01.MXF").string() + "' 2>&1; echo rc=$?");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_NE(out.find("codec_name=pcm_s16le"), std::string::npos) << out;
    EXPECT_NE(out.find("sample_rate=48000"), std::string::npos) << out;
    // A tick is one sample here, so 192000 shows that the 500 surplus samples in the extra 1000
    // bytes were dropped.
    EXPECT_NE(out.find("duration_ts=" + std::to_string(samples)), std::string::npos) << out;
}

// Naming mode 2: an alias name gets an automatic id and its ALIAS.XML entry (a new list when the
// volume had none, then the existing list kept); a used alias is refused before anything is made.
TEST_F(ComponentOnVolume, AliasNamedComponentsGetAnIdAndAnAliasEntry) {
    const comptest::ComponentSource s = comptest::makeComponentSource(6, 100, 16, 100 * 3840);
    ASSERT_FALSE(fs::exists(m_root / "QARIN/ALIAS.XML"));
    // The order matters: the first pass creates ALIAS.XML and takes P5000, the second finds both
    // in place and must move on to P5001.
    for (const auto& [name, id] : {std::pair<const wchar_t*, const char*>{L"narration", "P5000"}, {L"music", "P5001"}}) {
        SCOPED_TRACE(id);
        auto writer = ComponentWriter::create(wroot(), name, params(2));
        ASSERT_EQ(record(*writer, s.bytes), 0u);
        EXPECT_TRUE(fs::exists(m_root / "QARIN/CMPTR" / id / (std::string(id) + "C01.SMI")));
        EXPECT_NE(readAll(m_root / "QARIN/INDEX.XML").find("componentId=\"" + std::string(id) + "\""), std::string::npos);
    }
    const std::string alias = readAll(m_root / "QARIN/ALIAS.XML");
    EXPECT_NE(alias.find("componentId=\"P5000\""), std::string::npos) << alias;
    EXPECT_NE(alias.find("value=\"narration\""), std::string::npos) << alias;
    EXPECT_NE(alias.find("value=\"music\""), std::string::npos) << alias;
    try {
        ComponentWriter::create(wroot(), L"music", params(2));
        ADD_FAILURE() << "a used alias was accepted";
    } catch (const NorlWriterException& e) {
        EXPECT_EQ(e.code(), 0x86000008u);
    }
    // An id-form name in mode 2 is an id, with no alias entry.
    auto writer = ComponentWriter::create(wroot(), L"P0007", params(2));
    ASSERT_EQ(record(*writer, s.bytes), 0u);
    EXPECT_TRUE(fs::exists(m_root / "QARIN/CMPTR/P0007"));
    // The list was read before this recording, so equal text shows that P0007 added nothing to it.
    EXPECT_EQ(readAll(m_root / "QARIN/ALIAS.XML"), alias);
}

TEST_F(ComponentOnVolume, StreamCutBeforeItsFooterIsRefusedAndLeavesNothing) {
    const comptest::ComponentSource s = comptest::makeComponentSource(6, 100, 16, 100 * 3840);
    const std::string indexBefore = readAll(m_root / "QARIN/INDEX.XML");
    {
        auto writer = ComponentWriter::create(wroot(), L"P0001", params());
        // The whole body and the first 100 of the footer pack's 512 bytes arrive, so no step fails
        // and it is Close() that finds the footer incomplete.
        const std::vector<std::uint8_t> cut(s.bytes.begin(), s.bytes.begin() + s.footerAt + 100);
        EXPECT_EQ(record(*writer, cut), kCompIncomplete);
        // record() has caught the exception, but the writer is still alive and with it the driver
        // that owns the working folder. Leaving the scope destroys both, and that removes the
        // folder.
        EXPECT_TRUE(fs::exists(m_root / "QARIN/CMPTR/~P0001"));
    }
    EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/~P0001"));
    EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/P0001"));
    EXPECT_EQ(readAll(m_root / "QARIN/INDEX.XML"), indexBefore);
}

// The volume has no index backup: the component's end writes one once the rest is in place. Killed
// in the middle of that write, the component is listed and its folder still marked: the repair
// keeps it, takes the torn backup away and writes the backup again from the index.
TEST_F(ComponentOnVolume, AKillInTheNewIndexBackupsWriteKeepsTheComponent) {
    // Differs from 0 and 1, the codes with which the child ends if the hook did not fire.
    constexpr int kKilled = 42;
    const comptest::ComponentSource s = comptest::makeComponentSource(6, 100, 16, 100 * 3840);
    const fs::path q = m_root / "QARIN";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on both paths: no destructor runs, so the driver cannot tidy
    // up as it would after an exception, and the child does not return into the test runner.
    if (child == 0) {
        MetafilesTestAccess::setReplaceStepHook([&](const char* step, const std::wstring& path) {
            // The hook is called for other steps and files too; the point wanted is where the new
            // backup has just been created under its temporary name.
            if (std::string(step) != "createNewFile" || path.find(L"~INDEX.BUP") == std::wstring::npos) return;
            const std::string index = readAll(q / "INDEX.XML");
            // Half of the index stands in the backup as a torn write would leave it. The stream is
            // a temporary, closed at the end of this statement, so the bytes are out before _exit,
            // which flushes nothing.
            std::ofstream(q / "~INDEX.BUP", std::ios::binary) << index.substr(0, index.size() / 2);
            ::_exit(kKilled);
        });
        auto writer = ComponentWriter::create(wroot(), L"P0001", params());
        ::_exit(record(*writer, s.bytes) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kKilled);
    ASSERT_TRUE(fs::exists(q / "CMPTR/~P0001/P0001C01.SMI"));
    // Starts at 1, so a 0 afterwards must have been written by CheckVolume.
    std::uint32_t checked = 1;
    EXPECT_NO_THROW(CheckVolume(wroot(), true, &checked));
    EXPECT_EQ(checked, 0u) << std::hex << checked;
    for (const char* file : {"P0001A01.MXF", "P0001C01.SMI"}) EXPECT_TRUE(fs::exists(q / "CMPTR/P0001" / file)) << file;
    EXPECT_FALSE(fs::exists(q / "CMPTR/~P0001"));
    EXPECT_FALSE(fs::exists(q / "~INDEX.BUP"));
    EXPECT_NE(readAll(q / "INDEX.XML").find("componentId=\"P0001\""), std::string::npos);
    // The line above shows that INDEX.XML has content, so this equality cannot come from two
    // unreadable files.
    EXPECT_EQ(readAll(q / "INDEX.BUP"), readAll(q / "INDEX.XML"));
    // Nothing marked is left (the fixture's index lists a clip it has no folder of).
    EXPECT_NO_THROW(CheckVolume(wroot(), false, &checked));
    EXPECT_EQ(checked, 0x87000005u) << std::hex << checked;
}

// A component's files take their blocks in the volume's books; one that the free room cannot take
// is refused as disc full and leaves nothing booked; a delete gives the blocks back.
TEST_F(ComponentOnVolume, AComponentTakesItsBlocksAndOnePastTheRoomIsRefused) {
    const comptest::ComponentSource s = comptest::makeComponentSource(6, 100, 16, 100 * 3840);
    const std::uint64_t empty = discfs::freeBlocks(state());
    // The writer is a temporary that dies at the end of this statement, so the blocks below are
    // counted with no recording open.
    ASSERT_EQ(record(*ComponentWriter::create(wroot(), L"P0001", params()), s.bytes), 0u);
    const std::string a01 = "QARIN/CMPTR/P0001/P0001A01.MXF";
    EXPECT_EQ(discfs::bookedBlocks(state(), a01), discfs::blocksFor(fs::file_size(m_root / a01)));
    // An upper bound and not an equality, because the component's other files take room as well as
    // the media file.
    EXPECT_LE(discfs::freeBlocks(state()), empty - discfs::blocksFor(fs::file_size(m_root / a01)));
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});

    // Other blocks leave 100 free: the body does not fit.
    leaveFreeBlocks(100);
    const std::string indexBefore = readAll(m_root / "QARIN/INDEX.XML");
    EXPECT_EQ(record(*ComponentWriter::create(wroot(), L"P0002", params()), s.bytes), kDrvDiscFull);
    EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/~P0002"));
    EXPECT_FALSE(fs::exists(m_root / "QARIN/CMPTR/P0002"));
    EXPECT_EQ(readAll(m_root / "QARIN/INDEX.XML"), indexBefore);
    // Exactly the 100 blocks left before the attempt: the part that was written has given its room
    // back.
    EXPECT_EQ(discfs::freeBlocks(state()), 100u);

    ASSERT_EQ(discfs::removeFile((m_root / "filler.bin").string()), 0u);
    DeleteComponentFile(wroot(), L"P0001", 1);
    // The delete has to clear the booking as well as the file, and the comparison below checks the
    // books against the folder tree.
    EXPECT_EQ(discfs::bookedBlocks(state(), a01), 0u);
    EXPECT_EQ(volume_test::booksMismatches(m_root), std::vector<std::string>{});
}

}  // namespace

namespace {

// At fps 5 the record counts pairs, so 1000 frames become rate 7 with an end of 500. At fps 6 the
// count is taken as it stands, rate 3 with an end of 1000. A negative duration is refused with
// kErrConvert.
TEST(ComponentInfo, HalfRatesCountFramePairs) {
    NorlWriter::ComponentWriteInfo info;
    info.componentId = L"P0001";
    info.meta.fps = 5;
    info.meta.quantizationBits = 24;
    info.duration = 1000;
    NorlWriter::StructComponentMasterMetadataExComponentInfo r;
    ASSERT_EQ(NorlWriter::fillSmilClipInfoRecord(info, r), 0u);
    EXPECT_EQ(r.clipBegin.rate, 7);
    EXPECT_EQ(r.clipBegin.frames, 0);
    EXPECT_EQ(r.clipEnd.rate, 7);
    EXPECT_EQ(r.clipEnd.frames, 500);
    info.meta.fps = 6;
    ASSERT_EQ(NorlWriter::fillSmilClipInfoRecord(info, r), 0u);
    EXPECT_EQ(r.clipEnd.rate, 3);
    EXPECT_EQ(r.clipEnd.frames, 1000);
    info.duration = -1;
    EXPECT_EQ(NorlWriter::fillSmilClipInfoRecord(info, r), NorlWriter::kErrConvert);
}

}  // namespace
