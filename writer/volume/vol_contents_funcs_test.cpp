/*
 * Tests the lookups over a volume's index and alias list, the folder locks, and the clip and
 * component steps of delete and rename, on a scratch volume. The fixtures write QARIN documents as
 * text under m_root, while a simulated disc state supplies free space, the file-system version and
 * injected faults. Single steps come first; ContentsStepsTest then chains them in the order an
 * operation needs: open the set, load the index, edit the documents, mark the folder, commit,
 * finish the folder. The last test makes file-system calls fail at successive points and expects
 * documents and folders to agree after repair.
 */
#include "writer/volume/vol_contents_funcs.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include "testing/writeraccess/nrt_provider_access.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/metafiles/mf_alias_writer.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/volume/vol_file_sets.h"
#include "writer/volume/vol_free_space.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_test_tree.h"
#include "writer/volume/volume_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace {

using namespace toctest;
using volume_test::buildTree;

// Stands in for the debug output during the tests; it drops the text and answers 0, as quietError
// does.
std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

// Builds an ALIAS.XML whose qarinIdRef is kDiscId, the disc id that checkQarinFile hands back for
// the indexes written here. The component table is left out altogether when comps is empty, so a
// list without component aliases also covers the case of a missing table.
std::string aliasList(const std::string& clips, const std::string& comps = "") {
    std::string s = std::string("<aliasList xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.10\" qarinIdRef=\"") +
                    kDiscId + "\"><clipTable>" + clips + "</clipTable><editlistTable/>";
    if (!comps.empty()) s += "<componentTable>" + comps + "</componentTable>";
    return s + "</aliasList>";
}

// idName is the attribute that carries the id, "clipId" or "componentId", so one helper fills both
// tables. The umid must be the one the index gives the same entry: P0001 needs umid44(0x3001)
// because soundComponent adds 0x3000 to its number.
std::string alias(const char* idName, const std::string& id, const std::string& umid, const std::string& value) {
    return std::string("<alias ") + idName + "=\"" + id + "\" umid=\"" + umid + "\" value=\"" + value + "\"/>";
}

// Entries that also pass the disc-format checks of a real volume.
std::string soundClip(int n, const std::string& extra = "", const std::string& codec = "DLQ40", int channels = 4,
                      const std::string& audioType = "LPCM24") {
    // The id heads the file names below, as a clip rename expects: clip 2 gives C0002C01.SMI,
    // C0002V01.MXF and so on, and the rename test looks for the same names with C0009 in front.
    const std::string id = idText('C', n);
    std::string s = "<clip clipId=\"" + id + "\" umid=\"" + umid44(n) + "\" file=\"" + id +
                    "C01.SMI\" fps=\"59.94i\" dur=\"100\" ch=\"" + std::to_string(channels) + "\"" + extra +
                    "><video umid=\"" + umid44(0x1000 + n) + "\" file=\"" + id + "V01.MXF\" type=\"" + codec +
                    "\" header=\"65536\" clipBegin=\"0\"/>";
    // Each clip has a block of 16 UMID numbers for its tracks: clip 2, track 3 gets 0x1100 + 32 +
    // 3 = 0x1123. The blocks stay apart for up to 15 channels, but clip 16 would start at 0x1201,
    // the number the sub-stream of clip 1 uses, so keep n below 16. The "A0" in the file name
    // likewise allows one digit for the track.
    for (int k = 1; k <= channels; ++k)
        s += "<audio umid=\"" + umid44(0x1100 + 16 * n + k) + "\" file=\"" + id + "A0" + std::to_string(k) +
             ".MXF\" type=\"" + audioType + "\" header=\"65536\" trackDst=\"CH" + std::to_string(k) + "\"/>";
    s += "<subStream umid=\"" + umid44(0x1200 + n) + "\" file=\"" + id +
         "S01.MXF\" type=\"LM-SubStream\" header=\"65536\" clipBegin=\"0\"/><meta file=\"" + id +
         "M01.XML\" type=\"LM-Meta\"/>";
    // rfind with position 0 is a prefix test, so only codecs whose name starts with MPEG2 get this
    // extra meta file. Of the codecs used below that is the MPEG2HD25CBR one.
    if (codec.rfind("MPEG2", 0) == 0) s += "<meta file=\"" + id + "I01.PPN\" type=\"LM-PP\"/>";
    return s + "<rtmeta file=\"" + id + "R01.BIM\" type=\"basic\" header=\"65536\"/></clip>";
}

// The UMID numbers start at 0x2000, away from those of clips and components, so no two entries of
// one index share a UMID. The duration of 50 frames is half that of the clips.
std::string soundEditlist(int n) {
    const std::string id = idText('E', n);
    return "<editlist editlistId=\"" + id + "\" umid=\"" + umid44(0x2000 + n) + "\" file=\"" + id +
           "E01.SMI\" fps=\"59.94i\" dur=\"50\" ch=\"4\" videoCodec=\"DLQ40\"><meta file=\"" + id +
           "M01.XML\" type=\"LM-Meta\"/></editlist>";
}

// A component has a single audio track and no video. Its own UMID counts from 0x3000 and that of
// its audio from 0x4000, so P0001 has 0x3001 and 0x4001; an alias must quote the first.
std::string soundComponent(int n) {
    const std::string id = idText('P', n);
    return "<component componentId=\"" + id + "\" umid=\"" + umid44(0x3000 + n) + "\" file=\"" + id +
           "C01.SMI\" dur=\"100\" fps=\"59.94i\" ch=\"1\"><audio umid=\"" + umid44(0x4000 + n) + "\" file=\"" + id +
           "A01.MXF\" type=\"LPCM24\" header=\"65536\" trackDst=\"CH1\"/></component>";
}

// A volume whose INDEX.XML lists C0001 (used by E0001 and E0002), C0002 and C0003, edit lists
// E0001 and E0002 and component P0001; ALIAS.XML names C0002 and P0001.
class ContentsFuncsTest : public volume_test::VolumeTest {
protected:
    // The base set-up has to run first because the volume and the files below are placed under its
    // root. InterruptedRenameAndDeleteAreRepaired calls this again in mid-test through the derived
    // SetUp, so it must be able to rebuild everything after the QARIN folder is removed.
    void SetUp() override {
        VolumeTest::SetUp();
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        makeVolume(discfs::makeState(1024, 40000));
        buildTree(m_root, {"CLPR/C0001/C0001C01.SMI", "CLPR/C0002/C0002C01.SMI", "CLPR/C0003/C0003C01.SMI"});
        // Only C0001 has referers, which gives getReferringEditlists one entry with a list to
        // append. No INDEX.BUP is written, so removing or spoiling INDEX.XML leaves the volume
        // without an index unless a test supplies the backup itself.
        write("INDEX.XML", index(soundClip(1, " referer=\"E0001 E0002\"") + soundClip(2) + soundClip(3),
                                 soundEditlist(1) + soundEditlist(2), soundComponent(1)));
        write("ALIAS.XML", aliasList(alias("clipId", "C0002", umid44(2), "Second"),
                                     alias("componentId", "P0001", umid44(0x3001), "Sound")));
    }
    // Creates the folders on the way, so rel may name a file in a folder that does not exist yet.
    // An existing file is replaced, not appended to.
    void write(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories((m_root / "QARIN" / rel).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // the disc before the next line reads it.
        std::ofstream(m_root / "QARIN" / rel) << text;
    }
    // Ends in a backslash, because the tests append folder names such as CLPR directly to it.
    std::wstring qarin() const { return wroot() + L"\\QARIN\\"; }
    MetaLibArea area_{8 << 20};
};

TEST_F(ContentsFuncsTest, LookupsOverTheVolumesIndexAndAliases) {
    // Both tables share one QarinIndex, so the files are read once and the clip and component
    // lookups see the same state of them.
    auto index = std::make_shared<QarinIndex>(qarin());
    ContentsTable clips(index, ContentsTable::kClips), components(index, ContentsTable::kComponents);
    ASSERT_EQ(index->status(), 0u);
    ASSERT_EQ(clips.entries()->size(), 3u);
    EXPECT_EQ(index->editlists().size(), 2u);

    std::wstring name;
    EXPECT_EQ(findAliasById(clips, L"C0002", name), (LookupResult{true, true}));
    EXPECT_EQ(name, L"Second");
    // The first half of the result tells whether the table could be read, the second whether an
    // alias was found. {true, false} therefore covers a listed clip without an alias as well as an
    // id that is not listed.
    EXPECT_EQ(findAliasById(clips, L"C0001", name), (LookupResult{true, false}));  // listed, no alias
    EXPECT_EQ(findAliasById(clips, L"c0002", name), (LookupResult{true, false}));  // ids compare exactly
    EXPECT_EQ(findAliasById(components, L"P0001", name), (LookupResult{true, true}));
    EXPECT_EQ(name, L"Sound");

    ContentsEntry entry;
    EXPECT_EQ(findComponent(components, L"P0001", entry), (LookupResult{true, true}));
    // Byte 21 is the last of the 22; the number 0x3001 given to umid44 ends in 01 there.
    EXPECT_EQ(entry.umid[21], 0x01);
    EXPECT_EQ(findComponent(components, L"P0002", entry), (LookupResult{true, false}));

    // The list starts with an entry that does not belong to C0001, which shows that the call
    // appends and leaves earlier contents in place.
    std::vector<std::wstring> referers{L"E0009"};
    EXPECT_EQ(getReferringEditlists(clips, L"C0001", referers), 0);
    EXPECT_EQ(referers, (std::vector<std::wstring>{L"E0009", L"E0001", L"E0002"}));
    // An id the index does not list answers 2, which callers can tell from 0 with nothing
    // appended, the answer for a listed entry that no edit list uses.
    EXPECT_EQ(getReferringEditlists(clips, L"C0004", referers), 2);

    // The index object above has already been read and keeps its entries, so the file's absence
    // shows only through a table built afterwards.
    std::filesystem::remove(m_root / "QARIN/INDEX.XML");
    ContentsTable gone(qarin(), ContentsTable::kClips);
    EXPECT_EQ(gone.entries(), nullptr);
    EXPECT_EQ(findAliasById(gone, L"C0002", name), (LookupResult{false, false}));
    // An unreadable table answers 1, ahead of any question whether the id exists.
    EXPECT_EQ(getReferringEditlists(gone, L"C0001", referers), 1);
}

TEST_F(ContentsFuncsTest, BackupIndexAndRefusedIndexes) {
    // After the rename only the backup is left, and it alone must supply the three clips.
    std::filesystem::rename(m_root / "QARIN/INDEX.XML", m_root / "QARIN/INDEX.BUP");
    EXPECT_EQ(QarinIndex(qarin()).clips().size(), 3u);
    // An INDEX.XML that holds no index: the sound backup stands in; without one its parse tells.
    // An index with an unsound entry is still the index; the parse judges it.
    const struct {
        // withBackup is the status when INDEX.BUP holds the sound index, alone the status when
        // both files hold the case's text. An unsound clip gives kErrIndexParse in both columns:
        // the file is still an index, so the backup is not used in its place.
        const char* what;
        std::string text;
        std::uint32_t withBackup, alone;
    } cases[] = {
        {"not XML", "<indexFile", 0, QarinIndex::kErrIndexParse},
        {"an unsound clip", index(clip(1) + clip(2, "", "0")), QarinIndex::kErrIndexParse, QarinIndex::kErrIndexParse},
        {"empty", "", 0, QarinIndex::kErrNoIndex},
    };
    // Taken before the loop, because each round overwrites INDEX.BUP with the case's own text and
    // the next round needs the sound one again.
    const std::string backup = volume_test::contentOf(m_root, "INDEX.BUP");
    for (const auto& c : cases) {
        write("INDEX.XML", c.text);
        write("INDEX.BUP", backup);
        EXPECT_EQ(QarinIndex(qarin()).status(), c.withBackup) << c.what;
        if (c.withBackup == 0) {
            // Status 0 alone would not show which file was read; the three clips can come only
            // from the backup, since the case's own text holds none.
            EXPECT_EQ(QarinIndex(qarin()).clips().size(), 3u) << c.what;
        }
        write("INDEX.BUP", c.text);
        // With the same text in both files, empty ones count as no index at all, while text that
        // is not XML is reported as a parse error.
        EXPECT_EQ(QarinIndex(qarin()).status(), c.alone) << c.what;
    }
    write("INDEX.BUP", backup);
    // Too large to be an index: refused before it is read.
    std::filesystem::resize_file(m_root / "QARIN/INDEX.XML", (16u << 20) + 1);
    // Both files have to exceed the limit, since a backup of normal size would be used instead. At
    // (16 << 20) + 1 = 16777217 bytes they are one byte over 16 MiB, and the answer is
    // kErrNoIndex, not a parse error.
    std::filesystem::resize_file(m_root / "QARIN/INDEX.BUP", (16u << 20) + 1);
    EXPECT_EQ(QarinIndex(qarin()).status(), QarinIndex::kErrNoIndex);
}

TEST_F(ContentsFuncsTest, FolderEntriesAndLocks) {
    const std::wstring clpr = qarin() + L"CLPR\\";
    EXPECT_TRUE(folderHasEntry(clpr, L"C0001"));
    // C000 is the start of three folder names but the whole of none: names are compared in full.
    EXPECT_FALSE(folderHasEntry(clpr, L"C000"));
    EXPECT_FALSE(folderHasEntry(clpr + L"C0001\\", L"C0001C01.SMI"));  // files are no sub-folders
    EXPECT_FALSE(folderHasEntry(qarin() + L"NOPE\\", L"C0001"));

    VolumeManagerImpl owner(wroot());
    VolumeManagerClipFunc funcs(owner, 1);
    EXPECT_EQ(getFolderLockState(clpr, L"C0009").exists, false);
    EXPECT_EQ(getFolderLockState(clpr, L"C0001").locked, false);
    // Locking a folder that does not exist fails and must leave the version kind at
    // kFsVersionNone, or a later updateFsVersion would write a version for a change that never
    // took place.
    EXPECT_FALSE(funcs.setReadOnly(clpr, L"C0009"));
    EXPECT_EQ(funcs.fsVersionKind(), VolumeManagerFuncBase::kFsVersionNone);
    ASSERT_TRUE(funcs.setReadOnly(clpr, L"C0001"));
    // A successful lock takes its kind from getLockFsVersionKind(), which is kFsVersion15 for
    // clips. The component object below locks through the same base method and keeps
    // kFsVersionNone.
    EXPECT_EQ(funcs.fsVersionKind(), VolumeManagerFuncBase::kFsVersion15);
    EXPECT_TRUE(getFolderLockState(clpr, L"C0001").locked);
    ASSERT_TRUE(funcs.clearReadOnly(clpr, L"C0001"));
    EXPECT_FALSE(getFolderLockState(clpr, L"C0001").locked);

    VolumeManagerComponentFunc components(owner, 1);
    // The fixture's tree has clip folders only, and a lock needs a real folder to act on.
    std::filesystem::create_directories(m_root / "QARIN/CMPTR/P0001");
    ASSERT_TRUE(components.setReadOnly(qarin() + L"CMPTR\\", L"P0001"));
    EXPECT_EQ(components.fsVersionKind(), VolumeManagerFuncBase::kFsVersionNone);
    EXPECT_EQ(components.folderPath(), qarin() + L"CMPTR\\");
    EXPECT_EQ(funcs.folderPath(), clpr);
}

TEST_F(ContentsFuncsTest, WriterFlagsOfEachKind) {
    VolumeManagerImpl owner(wroot());
    VolumeManagerClipFunc clips(owner, 1);
    VolumeManagerComponentFunc components(owner, 1);
    const struct {
        // The kinds follow the operations below: 1 is a clip delete, 2 a clip rename, 16 a
        // component rename. renameCase selects the documents a rename writes: for clips, cases 1,
        // 2 and 4 give 0x187 and cases 3 and 5 only 0x005. A kind that belongs to the other class,
        // or a clip rename with case 0, answers 0.
        int kind, renameCase;
        std::uint32_t clip, component;
    } cases[] = {
        {1, 0, 0x185, 0},     {2, 1, 0x187, 0},     {2, 2, 0x187, 0},  {2, 4, 0x187, 0}, {2, 3, 0x005, 0},
        {2, 5, 0x005, 0},     {2, 0, 0, 0},         {3, 0, 0, 0},      {15, 0, 0, 0x105}, {16, 2, 0, 0x005},
    };
    // Both classes are asked about every row, so each row also checks that the class the kind does
    // not belong to answers 0.
    for (const auto& c : cases) {
        EXPECT_EQ(clips.getWriterFlags(c.kind, c.renameCase), c.clip) << c.kind << "/" << c.renameCase;
        EXPECT_EQ(components.getWriterFlags(c.kind, c.renameCase), c.component) << c.kind << "/" << c.renameCase;
    }
}

TEST_F(ContentsFuncsTest, VersionAfterADeleteAndItsCall) {
    // Deleting the only clip gives kFsVersion10, which is stored as 0. Deleting C0001 of three
    // gives kFsVersion15, stored as 6. Deleting C0003, the last of the three, or deleting from an
    // empty index gives kFsVersionNone, and the volume keeps its value.
    const struct {
        std::string clips;
        const wchar_t* deleted;
        int kind;
        std::uint8_t fsVersion;  // what the volume carries afterwards (0x55: untouched)
    } cases[] = {
        {clip(1), L"C0001", VolumeManagerFuncBase::kFsVersion10, 0},
        {clip(1) + clip(2) + clip(3), L"C0001", VolumeManagerFuncBase::kFsVersion15, 6},
        {clip(1) + clip(2) + clip(3), L"C0003", VolumeManagerFuncBase::kFsVersionNone, 0x55},
        {"", L"C0001", VolumeManagerFuncBase::kFsVersionNone, 0x55},
    };
    VolumeManagerImpl owner(wroot());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clips.size());
        write("INDEX.XML", index(c.clips));
        // The marker 0x55 is neither 0 nor 6, so a version that was written can be told from one
        // that was left alone.
        change([](discfs::State& s) { s.fsVersion = 0x55; });
        // A new object per case starts at kFsVersionNone; one kept across the loop would carry
        // over the kind chosen in the round before.
        VolumeManagerClipFunc funcs(owner, 1);
        // The index still lists the clip at this point. The decision depends on the entry's place
        // among the others, so it has to be made before the entry is deleted.
        funcs.decideFsVersionAfterDelete(ContentsTable(qarin(), ContentsTable::kClips), c.deleted);
        EXPECT_EQ(funcs.fsVersionKind(), c.kind);
        ZymaCtrlVolume v(wroot());
        ASSERT_TRUE(v.openVolumeHandle());
        // True is also the answer when the kind is kFsVersionNone and nothing is written, so the
        // stored version has to be checked separately.
        EXPECT_TRUE(funcs.updateFsVersion(v));
        EXPECT_EQ(state().fsVersion, c.fsVersion);
    }
    // With no index to judge by, no version is chosen.
    std::filesystem::remove(m_root / "QARIN/INDEX.XML");
    VolumeManagerClipFunc unreadable(owner, 1);
    unreadable.decideFsVersionAfterDelete(ContentsTable(qarin(), ContentsTable::kClips), L"C0001");
    EXPECT_EQ(unreadable.fsVersionKind(), VolumeManagerFuncBase::kFsVersionNone);
}

TEST_F(ContentsFuncsTest, MediaThatTakeNoVersion) {
    for (const std::uint8_t medium : {std::uint8_t{0xC3}, std::uint8_t{0xD2}}) {
        SCOPED_TRACE(int{medium});
        // SetUp has already made an ordinary volume; the access state is reset before a volume
        // with another medium type takes its place.
        ZymaCtrlVolumeTestAccess::reset();
        discfs::State s = discfs::makeState(1024, 40000);
        s.mount.mediumType = medium;
        // This medium type is tested together with its own media and volume status, which have to
        // be in the state before makeVolume mounts it.
        if (medium == 0xD2) {
            s.mount.mediaStatus = 1;
            s.mount.volumeStatus = 0x80;
        }
        s.fsVersion = 0x55;
        makeVolume(s);
        ZymaCtrlVolume v(wroot());
        ASSERT_TRUE(v.openVolumeHandle());
        VolumeManagerImpl owner(wroot());
        VolumeManagerClipFunc funcs(owner, 1);
        // The kind is set by hand to one that would store 0, so an unchanged 0x55 shows that the
        // medium held the write back and not a missing decision.
        funcs.setFsVersionKind(VolumeManagerFuncBase::kFsVersion10);
        EXPECT_TRUE(funcs.updateFsVersion(v));
        EXPECT_EQ(state().fsVersion, 0x55);
        // Write-once room is not measured by the free-space manager here: it answers unlimited.
        EXPECT_EQ(funcs.checkWriteOnceFreeSpace(v), 0u);
    }
}

TEST_F(ContentsFuncsTest, FreeSpaceCountsWholeUnits) {
    // The volume object is declared before the free-space object that borrows its handle, so it is
    // destroyed after it.
    ZymaCtrlVolume v(wroot());
    ASSERT_TRUE(v.openVolumeHandle());
    VolumeFreeSpace space;
    EXPECT_FALSE(space.getFreeSize().has_value());  // no volume attached
    space.attachHandle(v.getVolumeHandle());
    // The empty disc has 32 units of 65536 bytes, 2097152 bytes in all.
    EXPECT_EQ(space.getFreeSize(), std::optional<std::uint64_t>(32u * 65536u));
    // 40 blocks taken from the start leave units 2 to 31 whole; the unit they cut into is not free.
    change([](discfs::State& s) { discfs::allocate(s, {0, 0, 40}); });
    // The 40 blocks fill unit 0 and reach into unit 1. Both drop out in full, which leaves 30 *
    // 65536 = 1966080 bytes, although part of unit 1 is unused.
    EXPECT_EQ(space.getFreeSize(), std::optional<std::uint64_t>(30u * 65536u));
    // Units 2 to 31 lie side by side and still count as 30 runs, one for each unit, so the size of
    // this list is a number of units and not of gaps.
    EXPECT_EQ(space.runs().size(), 30u);
}

// The tree check and the volume check read the volume's own documents.
TEST_F(ContentsFuncsTest, TreeCheckAndVolumeCheckOverTheRealDocuments) {
    // The base fixture has folders for the clips only. The edit lists and the component need
    // theirs too, or the checks below would not find the tree in agreement with the index.
    buildTree(m_root, {"EDTR/E0001/E0001E01.SMI", "EDTR/E0002/E0002E01.SMI", "CMPTR/P0001/P0001C01.SMI"});
    std::string text;
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkQarinFile(text), 0u);
    EXPECT_EQ(text, kDiscId);
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkVolume(), 0u);

    // An extra clip folder is enough to make checkVolume fail; it is removed again so that the
    // later steps start from a consistent tree.
    std::filesystem::create_directories(m_root / "QARIN/CLPR/C0004");
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkVolume(), VolumeManagerImpl::kErrCheck2);  // not in the index
    std::filesystem::remove_all(m_root / "QARIN/CLPR/C0004");

    // A corrupt alias list is put aside and the backup takes its place.
    const std::string good = aliasList(alias("clipId", "C0003", umid44(3), "Third"));
    // The backup names C0003 while the list from SetUp names C0002 and P0001, so the lookup of
    // "Third" shows that the backup is the list in use.
    write("ALIAS.BUP", good);
    write("ALIAS.XML", "<aliasList qarinIdRef=");
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkQarinFile(text), 0u);
    EXPECT_EQ(volume_test::contentOf(m_root, "ALIAS.XML"), good);
    EXPECT_EQ(volume_test::contentOf(m_root, "ALIAS.BAD"), "<aliasList qarinIdRef=");
    std::wstring name;
    EXPECT_EQ(findAliasById(ContentsTable(qarin(), ContentsTable::kClips), L"C0003", name), (LookupResult{true, true}));
    EXPECT_EQ(name, L"Third");

    // Components on the disc that the index does not list.
    write("INDEX.XML", index(soundClip(1) + soundClip(2) + soundClip(3), soundEditlist(1) + soundEditlist(2)));
    // The restored alias list names C0003 only, which this index still lists, so the mismatch
    // comes from the folder P0001 and not from an alias.
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkQarinFile(text), VolumeManagerImpl::kErrIndexMismatch);
    // There is no INDEX.BUP here, so the parse error of the live file is what gets reported.
    write("INDEX.XML", "<indexFile");
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkQarinFile(text), QarinIndex::kErrIndexParse);
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkVolume(), VolumeManagerImpl::kErrCheckOther);  // index unreadable
    std::filesystem::remove(m_root / "QARIN/INDEX.XML");
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkQarinFile(text), VolumeManagerImpl::kErrNoIndex);
}

// The caller's parameters reach the index check: they decide the format-mix and TESK rules.
TEST_F(ContentsFuncsTest, TreeCheckJudgesTheIndexByTheVolumeParameters) {
    ScopedTeskSettings restore;
    idxSetTESK19201080Enable(2);
    // The alias list names P0001, which none of the indexes below contain. Without it the results
    // depend on the index and the parameters alone.
    std::filesystem::remove(m_root / "QARIN/ALIAS.XML");
    // All three start zeroed: strict allows neither a format mix nor TESK recording, mixed allows
    // the mix, and tesk sets both fields, so against mixed it differs in teskMode alone.
    _Volume_Param strict{}, mixed{}, tesk{};
    mixed.mixedRecordingMode = 1;
    tesk.mixedRecordingMode = 1;
    tesk.teskMode = 0x5A;  // any non-zero byte asks for it
    // The two clips share the audio type and the channel count and differ in the video codec, so
    // the codecs are what makes them a mix.
    const std::string dv = soundClip(1, "", "DV25DATA_411", 4, "LPCM16");
    const std::string hd = soundClip(2, "", "MPEG2HD25CBR_1440_1080_MP@H-14", 4, "LPCM16");
    const std::string teskClip = soundClip(3, "", "AVC100CBG_1920_1080_H422IP@L41", 8, "LPCM24");
    // Pairs of rows use the same clips with different parameters, so the changed code can come
    // only from the parameters. The last row fails under parameters that allow a mix and answers
    // kErrIndexParse: it is refused by the disc-format check, not by a rule the caller can relax.
    const struct {
        const char* what;
        std::string clips;
        const _Volume_Param* params;
        std::uint32_t code;
    } cases[] = {
        {"one format", soundClip(1) + soundClip(2), &strict, 0},
        {"format mix", dv + hd, &strict, VolumeManagerImpl::kErrIndexMismatch},
        {"format mix allowed", dv + hd, &mixed, 0},
        {"TESK clip, no TESK recording", teskClip, &mixed, VolumeManagerImpl::kErrIndexMismatch},
        {"TESK clip, TESK recording", teskClip, &tesk, 0},
        {"a clip the disc check refuses", soundClip(1, "", "DLQ40", 4, "LPCM16"), &mixed, QarinIndex::kErrIndexParse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folders stay as SetUp built them. "one format" lists two of the three clip folders
        // and is still accepted, so checkQarinFile does not object here to a clip folder the index
        // leaves out.
        write("INDEX.XML", index(c.clips));
        std::string text;
        EXPECT_EQ(VolumeManagerImpl(wroot()).checkQarinFile(*c.params, text), c.code);
        // The disc id is handed back even when the index is refused, so the text is no sign of
        // success; the returned code is.
        EXPECT_EQ(text, kDiscId);
    }
}

// Builds a DISCMETA.XML whose key frame names keyFrameClip. That is the one clipId in the text,
// which consistentClips relies on when it takes the first it finds.
std::string discMeta(const std::string& keyFrameClip) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DiscMeta "
                       "xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" "
                       "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\">\n<QarinIdRef value=\"") +
           kDiscId + "\"/>\n<InitializedDate value=\"2016-01-25T10:00:00+09:00\"/>\n<DiscKeyFrame clipId=\"" + keyFrameClip + "\" frameCount=\"12\"/>\n</DiscMeta>\n";
}

// Builds a clip's information file with a reference to its own R01.BIM. The reference contains the
// id, so a rename has to change the text of the file as well as its name.
std::string clipInfo(const std::string& id) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00\"><body><par>"
           "<metastream src=\"" + id + "R01.BIM\" type=\"basic\"/></par></body></smil>\n";
}

class ContentsStepsTest : public ContentsFuncsTest {
protected:
    // Makes C0002 the clip that appears everywhere: it has the alias, the key frame and an
    // information file with a reference. A step left out while it is renamed therefore shows up as
    // a document that still has the old id.
    void SetUp() override {
        ContentsFuncsTest::SetUp();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        write("DISCMETA.XML", discMeta("C0002"));
        // Replaces the file that the base fixture created under the same name, so it has to come
        // after the base SetUp.
        write("CLPR/C0002/C0002C01.SMI", clipInfo("C0002"));
        buildTree(m_root, {"EDTR/E0001/E0001E01.SMI", "EDTR/E0002/E0002E01.SMI", "CMPTR/P0001/P0001C01.SMI"});
    }
    void TearDown() override {
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        ContentsFuncsTest::TearDown();
    }
    // The documents of the set as the operations load them.
    void loadAll(ContentsFileSet& set) {
        // The index writer is required, but the alias writer may be absent because some sets are
        // opened without one. A failed ASSERT here leaves only this helper; the calling test goes
        // on.
        auto* index = set.writerAs<NorlWriter::IndexStreamWriter>(ContentsFileSet::kIndex);
        ASSERT_NE(index, nullptr);
        ASSERT_EQ(index->load(*set.files(), L"\\QARIN\\"), 0u);
        if (auto* alias = set.writerAs<NorlWriter::AliasStreamWriter>(ContentsFileSet::kAlias)) {
            ASSERT_EQ(alias->load(*set.files(), L"\\QARIN\\"), 0u);
        }
    }
};

// The steps of a clip rename, run in the order the operation runs them, leave every document
// and the folder agreeing on the new id.
TEST_F(ContentsStepsTest, ClipStepsCarryTheNewIdIntoEveryDocument) {
    VolumeManagerImpl owner(wroot());
    VolumeManagerClipFunc funcs(owner, 2);
    ContentsFileSet set(owner);
    // Kind 2 with rename case 1 asks for 0x187, a set that includes the clip's information. The
    // new id is passed as well as the old one, unlike in a delete, which passes an empty string.
    ASSERT_EQ(set.openClip(wroot(), L"C0002", 2, funcs.getWriterFlags(2, 1), L"C0009"), 0u);
    loadAll(set);
    ASSERT_EQ(funcs.loadContentsInfo(set), 0u);
    ASSERT_EQ(funcs.loadDiscMeta(set), 0u);

    // An unknown id is refused with kErrNotInIndex and changes nothing, so the real rename can
    // follow in the same set.
    EXPECT_EQ(funcs.renameIndexEntry(set, L"C0007", L"C0009"), VolumeManagerFuncBase::kErrNotInIndex);
    NorlWriter::Index::Clip renamed;
    // The optional last argument receives the entry as it stands after the rename. The checks
    // below confirm that the file names inside the entry follow the id, down to the fourth audio
    // track, audio[3], named A04.
    ASSERT_EQ(funcs.renameIndexEntry(set, L"C0002", L"C0009", &renamed), 0u);
    EXPECT_EQ(std::wstring(renamed.clipId), L"C0009");
    EXPECT_EQ(std::wstring(renamed.file), L"C0009C01.SMI");
    EXPECT_EQ(std::wstring(renamed.video.file), L"C0009V01.MXF");
    EXPECT_EQ(std::wstring(renamed.audio[3].file), L"C0009A04.MXF");
    EXPECT_EQ(std::wstring(renamed.rtmeta.file), L"C0009R01.BIM");
    EXPECT_EQ(funcs.fsVersionKind(), VolumeManagerFuncBase::kFsVersion15);
    ASSERT_EQ(funcs.renameAlias(set, L"Second", L"Zweite"), 0u);
    // The old alias is gone from the writer's data right after the first call, before anything is
    // stored, so repeating the call finds nothing and answers 0x8400000A.
    EXPECT_EQ(funcs.renameAlias(set, L"Second", L"Zweite"), 0x8400000Au);
    // The alias edits are followed by an explicit store, here and in deleteClip. The index rename
    // goes without one, while deleteClip stores the index itself after its delete.
    ASSERT_EQ(set.writer(ContentsFileSet::kAlias)->store(), 0u);
    ASSERT_EQ(funcs.renameContentsInfo(set, L"C0002", L"C0009"), 0u);
    ASSERT_EQ(funcs.updateDiscKeyFrame(set, 2, L"C0002", L"C0009"), 0u);

    ContentsRenamer renamer(owner, *set.content());
    // The folder is marked under its old id before the commit, and a rename uses the kDeleting
    // mark as well. The move to the new name waits until the documents are committed.
    ASSERT_EQ(renamer.markFolder(ContentsRenamer::kDeleting, L"C0002"), 0u);
    ASSERT_EQ(set.commit(), 0u);
    ASSERT_TRUE(renamer.finishRename(qarin() + L"CLPR\\", L"C0002", L"C0009"));
    set.close();

    // A new QarinIndex reads the committed files; one created earlier and already used would still
    // show the old ids.
    QarinIndex after(qarin());
    ASSERT_EQ(after.status(), 0u);
    std::vector<std::wstring> ids;
    for (const auto& c : after.clips()) ids.push_back(c.id + L"=" + c.alias);
    // The renamed clip keeps its second place in the index. The order matters because
    // decideFsVersionAfterDelete depends on which clip is last.
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"C0001=", L"C0009=Zweite", L"C0003="}));
    EXPECT_NE(volume_test::contentOf(m_root, "DISCMETA.XML").find("clipId=\"C0009\""), std::string::npos);
    // The file has moved to a folder and a name with the new id, and the reference inside it was
    // rewritten too.
    EXPECT_NE(volume_test::contentOf(m_root, "CLPR/C0009/C0009C01.SMI").find("C0009R01.BIM"), std::string::npos);
    EXPECT_EQ(VolumeManagerImpl(wroot()).checkVolume(), 0u);
}

TEST_F(ContentsStepsTest, ClipDeleteStepsAndAMissingKeyFrame) {
    VolumeManagerImpl owner(wroot());
    VolumeManagerClipFunc funcs(owner, 1);
    ContentsFileSet set(owner);
    ASSERT_EQ(set.openClip(wroot(), L"C0001", 1, funcs.getWriterFlags(1, 0), L""), 0u);
    loadAll(set);
    ASSERT_EQ(funcs.loadDiscMeta(set), 0u);
    // C0001 has no key frame: nothing to delete is no failure.
    EXPECT_EQ(funcs.updateDiscKeyFrame(set, 1, L"C0001", L""), 0u);
    // Kind 3 is neither the delete nor the rename of a clip; the call leaves the key frame alone
    // and answers 0.
    EXPECT_EQ(funcs.updateDiscKeyFrame(set, 3, L"C0001", L""), 0u);
    ASSERT_EQ(funcs.deleteIndexEntry(set, L"C0001"), 0u);
    // Deleting an entry that is already gone answers 0x8400000A, whereas renameIndexEntry answers
    // kErrNotInIndex, 0x8700000A, for an unknown id. Callers cannot test for one common code.
    EXPECT_EQ(funcs.deleteIndexEntry(set, L"C0001"), 0x8400000Au);
    // Steps whose writer the set lacks say so instead of succeeding.
    EXPECT_EQ(funcs.loadContentsInfo(set), NorlWriter::kErrNoDocument);
    // The set of a delete, opened with flags 0x185, has no writer for the clip's information, so
    // both of these steps answer kErrNoDocument.
    EXPECT_EQ(funcs.renameContentsInfo(set, L"C0001", L"C0002"), NorlWriter::kErrNoDocument);
}

TEST_F(ContentsStepsTest, ComponentStepsAndANewAliasList) {
    VolumeManagerImpl owner(wroot());
    VolumeManagerComponentFunc funcs(owner, 2);
    ContentsFileSet set(owner);
    // With rename case 0 the set has an alias writer, which the alias steps below need.
    // renameComponent uses case 1, whose set has none.
    ASSERT_EQ(set.openComponent(wroot(), L"P0001", 16, funcs.getWriterFlags(16, 0), L"P0002"), 0u);
    // Before the index is loaded its writer holds no document.
    EXPECT_EQ(funcs.renameIndexEntry(set, L"P0001", L"P0002"), VolumeManagerFuncBase::kErrIndexUnreadable);
    // A new alias list takes its disc id from the index writer, so it cannot be built before
    // loadAll either.
    EXPECT_EQ(initAliasFromIndex(set), VolumeManagerFuncBase::kErrIndexUnreadable);
    loadAll(set);
    NorlWriter::Index::Component renamed;
    ASSERT_EQ(funcs.renameIndexEntry(set, L"P0001", L"P0002", &renamed), 0u);
    EXPECT_EQ(std::wstring(renamed.file), L"P0002C01.SMI");
    EXPECT_EQ(std::wstring(renamed.audio.file), L"P0002A01.MXF");
    // The same step on a clip sets kFsVersion15; renaming a component leaves the file-system
    // version alone.
    EXPECT_EQ(funcs.fsVersionKind(), VolumeManagerFuncBase::kFsVersionNone);
    ASSERT_EQ(funcs.renameAlias(set, L"Sound", L"Ton"), 0u);
    // The delete has to use the new alias, since the rename just before replaced "Sound" in the
    // writer's data.
    ASSERT_EQ(funcs.deleteAlias(set, L"Ton"), 0u);
    EXPECT_EQ(funcs.deleteAlias(set, L"Ton"), 0x8400000Au);

    // A new list carries the index's disc id and nothing else; component aliases can be added.
    ASSERT_EQ(initAliasFromIndex(set), 0u);
    // addAlias takes a 32-byte UMID while an alias keeps 22 bytes. The value 0x42 set in byte 31
    // is found below in byte 21, ten places lower, so it is the tail of the long form that is
    // kept.
    std::uint8_t umid[32] = {};
    umid[31] = 0x42;
    ASSERT_EQ(funcs.addAlias(set, L"P0002", L"Neu", umid), 0u);
    std::uint32_t code = 0;
    const auto* data = set.writerAs<NorlWriter::AliasStreamWriter>(ContentsFileSet::kAlias)->getAliasData(code);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->qarinIdRef[0], 0x01);
    // The list loaded earlier had an alias for C0002; an empty clip table shows that the new list
    // replaced it and was not merged with it.
    EXPECT_TRUE(data->clipTable.aliases.empty());
    ASSERT_EQ(data->componentTable.aliases.size(), 1u);
    EXPECT_EQ(std::wstring(data->componentTable.aliases[0].value), L"Neu");
    EXPECT_EQ(data->componentTable.aliases[0].umid[21], 0x42);
    EXPECT_EQ(funcs.deleteIndexEntry(set, L"P0002"), 0u);
}

// One operation's frame: its file set, its steps, then the owner's repair rule on a failure.
template <class Funcs, class Steps>
std::uint32_t runOperation(const std::wstring& root, int namingMode, Steps steps) {
    VolumeManagerImpl owner(root);
    Funcs funcs(owner, namingMode);
    ContentsFileSet set(owner);
    // The steps return from their own lambda on the first error, so closing the set and calling
    // finishChange below happen on every path.
    const std::uint32_t rc = steps(owner, funcs, set);
    // The set is closed before finishChange, so a repair started there does not meet files the
    // operation still holds open.
    set.close();
    return owner.finishChange(rc, false);
}

// The common tail: mark the folder being deleted or renamed, commit, finish the folder.
template <class Finish>
std::uint32_t markCommitAndFinish(VolumeManagerImpl& owner, ContentsFileSet& set, const std::wstring& id,
                                  Finish finish) {
    // The mark goes first, the commit second and the folder last. Each failure ends the function
    // at once, so the folder is not moved or removed unless the documents were committed. The
    // finish step answers a bool, which becomes kErrMarkFailed when false.
    ContentsRenamer renamer(owner, *set.content());
    if (std::uint32_t r = renamer.markFolder(ContentsRenamer::kDeleting, id)) return r;
    if (std::uint32_t r = set.commit()) return r;
    return finish(renamer) ? 0u : ContentsRenamer::kErrMarkFailed;
}

// The steps of a clip rename, a clip delete and a component rename in the order the
// operations run them.
std::uint32_t renameClip(const std::wstring& root, const std::wstring& from, const std::wstring& to) {
    return runOperation<VolumeManagerClipFunc>(root, 2, [&](VolumeManagerImpl& owner, VolumeManagerClipFunc& funcs,
                                                            ContentsFileSet& set) -> std::uint32_t {
        if (std::uint32_t r = set.openClip(root, from, 2, funcs.getWriterFlags(2, 1), to)) return r;
        auto* index = set.writerAs<NorlWriter::IndexStreamWriter>(ContentsFileSet::kIndex);
        auto* alias = set.writerAs<NorlWriter::AliasStreamWriter>(ContentsFileSet::kAlias);
        if (std::uint32_t r = index->load(*set.files(), L"\\QARIN\\")) return r;
        // A missing or unreadable alias list does not stop a rename: a new list is built from the
        // index, which is why the index has to be loaded first.
        if (alias->load(*set.files(), L"\\QARIN\\") != 0) {
            if (std::uint32_t r = initAliasFromIndex(set)) return r;
        }
        if (std::uint32_t r = funcs.loadContentsInfo(set)) return r;
        if (std::uint32_t r = funcs.loadDiscMeta(set)) return r;
        if (std::uint32_t r = funcs.renameIndexEntry(set, from, to)) return r;
        if (std::uint32_t r = funcs.renameContentsInfo(set, from, to)) return r;
        // Follows the key frame to the new id. Without this step DISCMETA.XML would name a clip
        // the index no longer lists, which consistentClips reports.
        if (std::uint32_t r = funcs.updateDiscKeyFrame(set, 2, from, to)) return r;
        return markCommitAndFinish(owner, set, from,
                                   [&](ContentsRenamer& r) { return r.finishRename(owner.clprPath(), from, to); });
    });
}

std::uint32_t deleteClip(const std::wstring& root, const std::wstring& id, const std::wstring& aliasName) {
    return runOperation<VolumeManagerClipFunc>(root, 2, [&](VolumeManagerImpl& owner, VolumeManagerClipFunc& funcs,
                                                            ContentsFileSet& set) -> std::uint32_t {
        if (std::uint32_t r = set.openClip(root, id, 1, funcs.getWriterFlags(1, 0), L"")) return r;
        auto* index = set.writerAs<NorlWriter::IndexStreamWriter>(ContentsFileSet::kIndex);
        auto* alias = set.writerAs<NorlWriter::AliasStreamWriter>(ContentsFileSet::kAlias);
        if (std::uint32_t r = index->load(*set.files(), L"\\QARIN\\")) return r;
        if (std::uint32_t r = funcs.loadDiscMeta(set)) return r;
        // Kind 1 with an empty new id removes the key frame if it names this clip, and answers 0
        // when it names another.
        if (std::uint32_t r = funcs.updateDiscKeyFrame(set, 1, id, L"")) return r;
        if (std::uint32_t r = funcs.deleteIndexEntry(set, id)) return r;
        if (std::uint32_t r = index->store()) return r;
        // An alias list that cannot be loaded, or an empty aliasName, skips the alias step and the
        // delete goes on. This differs from renameClip, which builds a new list when loading
        // fails.
        if (alias->load(*set.files(), L"\\QARIN\\") == 0 && !aliasName.empty()) {
            if (std::uint32_t r = funcs.deleteAlias(set, aliasName)) return r;
            if (std::uint32_t r = alias->store()) return r;
        }
        // The folder was marked under its id by the common tail; once the commit has succeeded,
        // the marked folder is removed.
        return markCommitAndFinish(owner, set, id, [](ContentsRenamer& r) { return r.removeMarkedFolder(); });
    });
}

// Case 1 of a component rename (the id changes, no alias), whose set writes only the index.
std::uint32_t renameComponent(const std::wstring& root, const std::wstring& from, const std::wstring& to) {
    return runOperation<VolumeManagerComponentFunc>(
        root, 1, [&](VolumeManagerImpl& owner, VolumeManagerComponentFunc& funcs, ContentsFileSet& set) -> std::uint32_t {
            // Rename case 1 opens a set without an alias writer, so none is fetched here. The
            // caller must see to it that the component has no alias, or the list would keep the
            // old id.
            if (std::uint32_t r = set.openComponent(root, from, 16, funcs.getWriterFlags(16, 1), to)) return r;
            auto* index = set.writerAs<NorlWriter::IndexStreamWriter>(ContentsFileSet::kIndex);
            if (std::uint32_t r = index->load(*set.files(), L"\\QARIN\\")) return r;
            if (std::uint32_t r = funcs.renameIndexEntry(set, from, to)) return r;
            return markCommitAndFinish(owner, set, from,
                                       [&](ContentsRenamer& r) { return r.finishRename(owner.cmptrPath(), from, to); });
        });
}

// The component folders are those the index lists, each with its information and audio file.
std::vector<std::wstring> consistentComponents(const std::filesystem::path& root) {
    // The status is not checked: an unreadable index gives an empty list, which disagrees with any
    // folder found. The caller also compares the returned ids with P0001 and P0002, so an empty
    // result cannot pass there.
    QarinIndex index(root.wstring() + L"\\QARIN\\");
    std::vector<std::wstring> listed, folders;
    for (const auto& c : index.components()) listed.push_back(c.id);
    for (const auto& e : std::filesystem::directory_iterator(root / "QARIN/CMPTR"))
        folders.push_back(e.path().filename().wstring());
    // The directory iterator gives no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(folders.begin(), folders.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(folders, listed);
    for (const auto& id : listed)
        for (const wchar_t* suffix : {L"C01.SMI", L"A01.MXF"})
            EXPECT_TRUE(std::filesystem::exists(root / "QARIN/CMPTR" / id / (id + suffix)))
                << std::string(id.begin(), id.end());
    return listed;
}

// INDEX, ALIAS, DISCMETA and the clip folders agree; answers the clips the index lists.
std::vector<std::wstring> consistentClips(const std::filesystem::path& root) {
    const std::wstring qarin = root.wstring() + L"\\QARIN\\";
    QarinIndex index(qarin);
    EXPECT_EQ(index.status(), 0u);
    std::vector<std::wstring> listed, folders;
    for (const auto& c : index.clips()) listed.push_back(c.id);
    for (const auto& e : std::filesystem::directory_iterator(root / "QARIN/CLPR"))
        folders.push_back(e.path().filename().wstring());
    std::sort(folders.begin(), folders.end());
    // The comparison uses a sorted copy, so the returned list keeps the order of the index.
    std::vector<std::wstring> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(folders, sorted);
    for (const auto& id : listed)
        EXPECT_TRUE(std::filesystem::exists(root / "QARIN/CLPR" / id / (id + L"C01.SMI"))) << std::string(id.begin(), id.end());
    // A volume without an alias list is accepted; when the file is there, its entries must agree
    // with the index.
    if (std::filesystem::exists(root / "QARIN/ALIAS.XML")) {
        EXPECT_EQ(index.checkAlias(L"ALIAS.XML"), 0u);
    }
    const std::string meta = volume_test::contentOf(root, "DISCMETA.XML");
    const std::size_t at = meta.find("clipId=\"");
    if (at != std::string::npos) {
        // The search text clipId=" has 8 characters and an id has 5, so at + 8 is where an id such
        // as C0002 begins. A document without a key frame is accepted, as a delete may have
        // removed it.
        const std::string id = meta.substr(at + 8, 5);
        EXPECT_NE(std::find(listed.begin(), listed.end(), std::wstring(id.begin(), id.end())), listed.end())
            << "the key frame names " << id;
    }
    // Adds the volume's own check, on a new manager that reads the repaired files afresh.
    EXPECT_EQ(VolumeManagerImpl(root.wstring()).checkVolume(), 0u);
    return listed;
}

// Every file-system call of each operation fails in turn; the owner's repair (and, where the
// repair itself was cut short, the next one) leaves the volume consistent with every clip and
// component that was complete still complete, under its old or its new id.
TEST_F(ContentsStepsTest, InterruptedRenameAndDeleteAreRepaired) {
    // runs counts the rounds in which the fault was reached. Each of them is either forward or
    // back, so those two add up to runs; failed is counted separately and may overlap with both.
    struct Outcome {
        int runs = 0, failed = 0, forward = 0, back = 0;
    };
    // The values index the names array below, so the two must be kept in the same order.
    enum Op { kRenameClip, kDeleteClip, kRenameComponent };
    const char* const names[] = {"clip rename", "clip delete", "component rename"};
    std::map<std::string, Outcome> table;
    for (const Op op : {kRenameClip, kDeleteClip, kRenameComponent}) {
        for (const char* call : {"rename", "remove", "write", "mkdir", "rmdir"}) {
            // after is the number of calls of this kind let through before the fault, so it moves
            // one call further each round. The loop has no upper bound of its own and ends with
            // the first round in which the operation finishes before the fault is reached.
            for (std::uint64_t after = 0;; ++after) {
                SCOPED_TRACE(testing::Message() << names[op] << ", " << call << " after " << after);
                // Each round starts from a complete new volume, since the round before may have
                // left it renamed, reduced or repaired.
                std::filesystem::remove_all(m_root / "QARIN");
                ContentsStepsTest::SetUp();
                // The fixture gives P0001 only its information file, but consistentComponents also
                // requires the audio file.
                buildTree(m_root, {"CMPTR/P0001/P0001A01.MXF"});
                // A component with an alias is not renamed by id.
                if (op == kRenameComponent) write("ALIAS.XML", aliasList(alias("clipId", "C0002", umid44(2), "Second")));
                // Empties the fault list, so the fault added next is the one that front() reads
                // below.
                change([](discfs::State& st) { st.faults.clear(); });
                addFault(call, after, discfs::kErrorAccessDenied);
                const std::uint32_t rc = op == kRenameClip   ? renameClip(wroot(), L"C0002", L"C0009")
                                         : op == kDeleteClip ? deleteClip(wroot(), L"C0002", L"Second")
                                                             : renameComponent(wroot(), L"P0001", L"P0002");
                // Read before the list is cleared. With after = 2 the fault is reached on the
                // third call, when calls is 3; if the operation made only two such calls, 2 > 2 is
                // false and the round counts as uninterrupted. Calls made by the repair in
                // finishChange count too, as the fault is still set then.
                const bool fired = state().faults.front().calls > after;
                change([](discfs::State& st) { st.faults.clear(); });
                // A repair cut short by the fault is finished by the next one.
                {
                    ZymaCtrlVolume v(wroot());
                    ASSERT_TRUE(v.openVolumeHandle());
                    QarinVolumeDocuments documents(qarin());
                    // Runs with the faults removed, and its result is not looked at: the documents
                    // and folders examined next decide whether the repair worked.
                    VolumeChecker(wroot(), &documents).checkAndRepair(v);
                }
                const std::vector<std::wstring> clips = consistentClips(m_root);
                const std::vector<std::wstring> components = consistentComponents(m_root);
                bool moved = false;
                if (op == kRenameComponent) {
                    // The component must be found under exactly one of the two ids, never under
                    // both or neither.
                    moved = components == std::vector<std::wstring>{L"P0002"};
                    EXPECT_TRUE(moved || components == std::vector<std::wstring>{L"P0001"});
                    EXPECT_EQ(clips.size(), 3u);
                } else {
                    moved = std::find(clips.begin(), clips.end(), L"C0002") == clips.end();
                    // A rename leaves three clips whichever way it ends. A delete leaves two if it
                    // was completed and three if it was undone.
                    EXPECT_EQ(clips.size(), op == kRenameClip ? 3u : moved ? 2u : 3u);
                    EXPECT_EQ(components, std::vector<std::wstring>{L"P0001"});
                }
                for (const wchar_t* kept : {L"C0001", L"C0003"})
                    EXPECT_NE(std::find(clips.begin(), clips.end(), kept), clips.end());
                // No fault was met, so the operation ran undisturbed and has to succeed and be
                // carried through. This ends the series for this kind of call; a kind the
                // operation never uses ends here in its first round and gets no row in the table.
                if (!fired) {
                    EXPECT_EQ(rc, 0u);
                    EXPECT_TRUE(moved);
                    break;
                }
                Outcome& o = table[std::string(names[op]) + ", " + call];
                ++o.runs;
                // Adds 1 for a round that reported an error. A fault that was reached does not
                // have to show in rc, so this is counted and not asserted.
                o.failed += rc != 0;
                (moved ? o.forward : o.back) += 1;
                // Stops at the first interrupted round that leaves a failure, instead of repeating
                // it for all the later ones.
                if (HasFailure()) return;
            }
        }
    }
    // The totals are printed for information and nothing is asserted on them; the map's keys put
    // the rows in order by operation and then by call.
    for (const auto& [what, o] : table)
        std::printf("%-26s interrupted %d times: %d reported failed, %d completed, %d undone\n", what.c_str(),
                    o.runs, o.failed, o.forward, o.back);
}

}  // namespace
