/*
 * Runs the objects that work out a content item's id, alias, folder and file reservation, and the
 * table views that answer questions about the volume's index, against a fixture volume on disk.
 * Several tests are tables of constructor arguments with the status expected from good(), and the
 * id and paths are compared when that status is 0. Others edit, empty or remove INDEX.XML and its
 * backup and build a new object afterwards, so the order of file change and construction matters.
 * The free-space test changes the disc state instead of the index.
 */
#include "writer/volume/contents_objects.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "writer/base/NorlWriterException.h"
#include "writer/api/xml_writer.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/volume/vol_ops_test_fixture.h"
#include "writer/disc/volume_common.h"

namespace {

using namespace opstest;
using namespace NorlWriter;

class ContentsObjectsTest : public OpsTest {
protected:
    // The path ends in a backslash, so a folder name is appended to it directly, as in L"CLPR\\".
    std::wstring qarin() const { return wroot() + L"\\QARIN\\"; }
    // More edit lists in the index, E<number> each.
    void addEditlists(int first, int last) {
        // Both bounds are included. The entries are spliced in front of the closing tag, so the
        // index must already hold an edit list table: without one, find gives npos and insert
        // throws. Each UMID comes from 0x1000 + n, so the entries of one call differ from each
        // other.
        std::string entries;
        for (int n = first; n <= last; ++n) {
            const std::string id = idOf('E', static_cast<std::uint32_t>(n));
            entries += "<editlist editlistId=\"" + id + "\" umid=\"" + umid44(0x1000 + n) +
                       "\" fps=\"59.94i\" dur=\"50\" ch=\"2\" file=\"" + id + "E01.SMI\" videoCodec=\"DV25DATA_411\">"
                       "<meta file=\"" + id + "M01.XML\" type=\"LM-Meta\"/></editlist>";
        }
        std::string index = text("INDEX.XML");
        index.insert(index.find("</editlistTable>"), entries);
        put(m_root / "QARIN/INDEX.XML", index);
    }
};

// Turns the hex text into raw bytes, two digits at a time, as isUmidUsed takes them: "1F" becomes
// 31. A last digit without a partner would be dropped by the loop's bound.
std::vector<std::uint8_t> umidBytes(int n) {
    const std::string hex = umid64(n);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST_F(ContentsObjectsTest, UserMetadataObjectResolvesItsClip) {
    // Write mode 0 creates and write mode 3 opens, so the same name gives opposite answers: C0009,
    // which has no metadata, is refused in mode 3 and accepted in mode 0, while C0001 is accepted
    // in mode 3 and refused in mode 0.
    const struct {
        const wchar_t* name;
        _NORL_NAMING_MODE mode;
        OBase::WriteMode writeMode;
        std::uint32_t status;
        const wchar_t* id;
        const wchar_t* alias;
    } cases[] = {
        {L"C0001", 2, 3, 0, L"C0001", L""},  // the id form: naming mode 1, no alias lookup
        {L"C0000", 2, 3, kObjNameRefused, L"", L""},
        {L"beach", 2, 3, 0, L"C5000", L"beach"},
        {L"gone", 2, 3, kObjAliasNotFound, L"", L""},
        {L"beach", 1, 3, kObjNameRefused, L"", L""},
        {L"C0001", 1, 0, kObjUserMetaPresent, L"", L""},
        {L"C0009", 1, 3, kObjUserMetaAbsent, L"", L""},
        {L"C0009", 1, 0, 0, L"C0009", L""},
        {L"", 1, 0, kObjNameRefused, L"", L""},
        {L"C0001", 3, 3, 0x86000006, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)) + " mode " + std::to_string(c.mode));
        OUserMeta o(wroot(), c.name, c.mode, c.writeMode);
        EXPECT_EQ(o.good(), c.status);
        // The id and alias columns of a refused row are placeholders and are not compared.
        if (c.status != 0) continue;
        EXPECT_EQ(o.getTargetId(), c.id);
        EXPECT_EQ(o.getAliasName(), c.alias);
        EXPECT_EQ(o.getTargetFolderPath(), qarin() + L"CLPR\\" + c.id + L"\\");
        EXPECT_EQ(o.getReserveFileCreationInfo().numberOfFiles, 0);
    }
}

TEST_F(ContentsObjectsTest, EditListObjectFindsOrHandsOutItsId) {
    // Adding just E0003 leaves a gap at E0002. The empty name in naming mode 1 takes that lowest
    // gap, whereas a new alias, "new one", is given E0099 from the upper end.
    addEditlists(3, 3);  // E0001 "cut" and E0003
    const struct {
        const wchar_t* name;
        _NORL_NAMING_MODE mode;
        OBase::WriteMode writeMode;
        OBase::FILE_TYPE fileType;
        std::uint32_t status;
        const wchar_t* id;
    } cases[] = {
        {L"", 1, 0, 4, 0, L"E0002"},  // the lowest free number
        {L"E0001E01", 1, 0, 4, kObjIdPresent, L""},
        {L"E0002E01", 1, 0, 4, 0, L"E0002"},
        {L"E0009E01", 1, 3, 4, kObjEditlistNotFound, L""},
        {L"E0003E01", 1, 3, 4, 0, L"E0003"},
        {L"", 1, 3, 4, kObjNameRefused, L""},
        {L"E0001", 1, 0, 4, kObjNameRefused, L""},
        {L"cut", 2, 3, 4, 0, L"E0001"},
        {L"gone", 2, 3, 4, kObjAliasNotFound, L""},
        {L"cut", 2, 0, 4, kObjAliasUsed, L""},
        {L"E0005", 2, 0, 4, 0, L"E0005"},  // an id-form name is its own id
        {L"E0003", 2, 0, 4, kObjIdPresent, L""},
        {L"new one", 2, 0, 4, 0, L"E0099"},
        {L"E0001M01", 2, 3, 5, 0, L"E0001"},  // the metadata file's name: naming mode 1
        {L"cutM01", 2, 3, 5, 0, L"E0001"},
        {L"a/b", 2, 0, 4, kObjNameRefused, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)) + " mode " + std::to_string(c.mode) + " write " +
                     std::to_string(c.writeMode));
        OEditList o(wroot(), c.name, c.mode, c.writeMode, c.fileType);
        EXPECT_EQ(o.good(), c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(o.getTargetId(), c.id);
        EXPECT_EQ(o.getTargetFolderPath(), qarin() + L"EDTR\\" + c.id + L"\\");
        // Creating an edit list reserves two files, and opening an existing one reserves none.
        EXPECT_EQ(o.getReserveFileCreationInfo().numberOfFiles, c.writeMode == 0 ? 2 : 0);
    }
}

TEST_F(ContentsObjectsTest, EditListCreationNeedsAReadableIndexWithRoom) {
    // Together with the fixture's E0001 this makes 99 edit lists, which is the full table.
    addEditlists(2, 99);
    EXPECT_EQ(OEditList(wroot(), L"E0050E01", 1, 0, 4).good(), kObjTooManyEditlists);  // before the name
    // A full table stops creation, not the opening of an edit list that is already there.
    EXPECT_EQ(OEditList(wroot(), L"E0050E01", 1, 3, 4).good(), 0u);
    fs::remove(m_root / "QARIN/INDEX.XML");
    fs::remove(m_root / "QARIN/INDEX.BUP");  // the backup would stand in
    // One unreadable index shows up as three statuses, depending on the step that needed it first:
    // counting the entries before a creation, finding an id, or finding an alias.
    EXPECT_EQ(OEditList(wroot(), L"", 1, 0, 4).good(), kObjIndexUnreadableCount);
    EXPECT_EQ(OEditList(wroot(), L"E0001E01", 1, 3, 4).good(), kObjIndexUnreadable);
    EXPECT_EQ(OEditList(wroot(), L"cut", 2, 3, 4).good(), kObjAliasUnreadable);
}

// Only zone 0's whole free units count: a full zone 0 takes no new edit list, however much
// room the recording zone has.
TEST_F(ContentsObjectsTest, EditListCreationNeedsFreeUnitsInZoneZero) {
    // Shows that the fixture has room at first, so the refusals below come from the change to the
    // free runs.
    EXPECT_EQ(OEditList(wroot(), L"", 1, 0, 4).good(), 0u);
    change([](discfs::State& s) {
        s.freeRuns.erase(std::remove_if(s.freeRuns.begin(), s.freeRuns.end(),
                                        [](const discfs::Area& a) { return a.zone == 0; }),
                         s.freeRuns.end());
    });
    EXPECT_EQ(OEditList(wroot(), L"", 1, 0, 4).good(), 0x86000013u);
    // Opening an existing edit list is refused as well, so the space check does not depend on the
    // write mode.
    EXPECT_EQ(OEditList(wroot(), L"E0001E01", 1, 3, 4).good(), 0x86000013u);
    // Stays 0 if create does not throw, which makes the comparison below fail.
    std::uint32_t raised = 0;
    try {
        NorlWriter::EditlistWriter::create(wroot(), L"", 1, 0);
    } catch (const NorlWriterException& e) {
        raised = e.code();
    }
    EXPECT_EQ(raised, 0x86000013u);  // the exported writer refuses it too
    // 10 752 blocks (336 units) hold the 22 020 096 bytes an edit list needs; one block fewer does not.
    change([](discfs::State& s) { s.freeRuns.push_back({0, 64, 10752}); });
    // 22 020 096 bytes over 10 752 blocks is 2048 bytes a block, and 10 752 blocks over 336 units
    // is 32 blocks a unit, so the run fits exactly.
    EXPECT_EQ(OEditList(wroot(), L"", 1, 0, 4).good(), 0u);
    // Takes the first block of the run, which leaves 10 751 blocks and so fewer than 336 whole
    // units.
    change([](discfs::State& s) { discfs::allocate(s, {0, 64, 1}); });
    EXPECT_EQ(OEditList(wroot(), L"", 1, 0, 4).good(), 0x86000013u);
    EXPECT_TRUE(consistency().empty());
}

TEST_F(ContentsObjectsTest, ComponentObjectHandsOutItsId) {
    // The root is a column here because one row needs an object without a volume.
    const struct {
        std::wstring root;
        const wchar_t* name;
        _NORL_NAMING_MODE mode;
        std::uint32_t status;
        const wchar_t* id;
        const wchar_t* alias;
    } cases[] = {
        {wroot(), L"P0001", 1, kObjIdPresent, L"", L""},
        {wroot(), L"P0002", 1, 0, L"P0002", L""},
        {wroot(), L"P0003", 2, 0, L"P0003", L""},
        {wroot(), L"sub", 2, 0, L"P5000", L"sub"},  // an automatic id, as the volume manager gives them
        {wroot(), L"sub", 1, kObjNameRefused, L"", L""},
        {wroot(), L"P5001", 1, kObjNameRefused, L"", L""},  // automatic ids are not the caller's
        {wroot(), L"P0000", 1, kObjNameRefused, L"", L""},
        {wroot(), L"X0001", 1, kObjNameRefused, L"", L""},
        {wroot(), L"CON", 2, kObjNameRefused, L"", L""},
        {wroot(), L"", 2, kObjNameRefused, L"", L""},
        {L"", L"P0002", 1, kObjNameRefused, L"", L""},  // no volume
        {wroot(), L"P0002", 0, 0x86000006, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)) + " mode " + std::to_string(c.mode));
        OComponent o(c.root, c.name, c.mode, 0, 8);
        EXPECT_EQ(o.good(), c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(o.getTargetId(), c.id);
        EXPECT_EQ(o.getAliasName(), c.alias);
        EXPECT_EQ(o.getBasePath(), qarin() + L"CMPTR\\");
        EXPECT_EQ(o.getTargetFolderPath(), qarin() + L"CMPTR\\");  // the folder is the caller's to name
        // The reservation covers the component's own folder too, since that folder is not there
        // yet.
        EXPECT_EQ(o.getReserveFileCreationInfo().numberOfFiles, 2);
        EXPECT_EQ(o.getReserveFileCreationInfo().numberOfFolders, 1);
    }
    fs::remove(m_root / "QARIN/INDEX.XML");
    fs::remove(m_root / "QARIN/INDEX.BUP");  // the backup would stand in
    // P0002 was accepted above with the same arguments, so the index is what makes the difference.
    EXPECT_EQ(OComponent(wroot(), L"P0002", 1, 0, 8).good(), kObjIndexUnreadable);

    // A new clip may come without a name: the object is good and its id stays empty, while the
    // component above refuses an empty name.
    OClip clip(wroot(), L"", 1, 0, 2);
    EXPECT_EQ(clip.good(), 0u);
    EXPECT_EQ(clip.getTargetId(), L"");
    EXPECT_EQ(clip.getBasePath(), qarin() + L"CLPR\\");
    // Creating a clip reserves 15 files. Opening one, in write mode 3 below, reserves none.
    EXPECT_EQ(clip.getReserveFileCreationInfo().numberOfFiles, 15);
    EXPECT_EQ(OClip(wroot(), L"", 1, 3, 2).getReserveFileCreationInfo().numberOfFiles, 0);
}

TEST_F(ContentsObjectsTest, TableViewsAndUmidLookup) {
    ClipTableInfo clips(qarin());
    Index::Clip entry;
    // The first value tells whether the index could be read and the second whether the clip was
    // found, so a clip that is not there gives true and false. The entry pointer may be null when
    // the caller needs just the answer.
    EXPECT_EQ(clips.findClip(L"C5000", &entry), std::make_pair(true, true));
    EXPECT_EQ(std::wstring(entry.clipId), L"C5000");
    EXPECT_EQ(clips.findClip(L"c5000", nullptr), std::make_pair(true, false));  // case matters
    EXPECT_EQ(clips.hasClipFileOfKind(L"C0001", 3), ClipTableInfo::kFound);
    // A clip without a file of that kind and a clip that does not exist, as on the next line, give
    // the same answer.
    EXPECT_EQ(clips.hasClipFileOfKind(L"C0001", 2), ClipTableInfo::kNotFound);
    EXPECT_EQ(clips.hasClipFileOfKind(L"C0009", 3), ClipTableInfo::kNotFound);
    std::wstring id;
    EXPECT_EQ(clips.findAlias(L"beach", id), ClipTableInfo::kFound);
    EXPECT_EQ(id, L"C5000");
    EXPECT_EQ(clips.findAlias(L"Beach", id), ClipTableInfo::kNotFound);
    // The optional holds a value, an empty string, which is a different answer from an optional
    // without one.
    EXPECT_EQ(clips.getLastClipId(), std::optional<std::wstring>(L""));

    IndexAliasCache cache(qarin());
    // The name leaves one entry out of the search, so an item does not collide with its own UMID:
    // number 1 counts as used for C5000 but not for C0001, the entry that carries it.
    const struct {
        int umid;
        const wchar_t* name;
        bool used;
    } umids[] = {
        {1, L"", true}, {1, L"C0001", false}, {1, L"C5000", true}, {4, L"", true},
        {3, L"", true}, {3, L"E0001", false}, {0x77, L"", false},
    };
    for (const auto& u : umids) EXPECT_EQ(cache.isUmidUsed(umidBytes(u.umid).data(), u.name), u.used) << u.umid;

    fs::remove(m_root / "QARIN/ALIAS.XML");
    // A new view is built after the alias file is gone. The lookup then answers "not found" and
    // not an error.
    ClipTableInfo noAlias(qarin());
    EXPECT_EQ(noAlias.findAlias(L"beach", id), ClipTableInfo::kNotFound);
    fs::remove(m_root / "QARIN/INDEX.XML");
    fs::remove(m_root / "QARIN/INDEX.BUP");  // the backup would stand in
    IndexAliasCache none(qarin());
    // False alone does not prove the UMID is free: here the index could not be read, and lastError
    // is what tells the two apart.
    EXPECT_FALSE(none.isUmidUsed(umidBytes(1).data(), L""));
    EXPECT_NE(none.lastError(), 0u);
}

TEST_F(ContentsObjectsTest, ComponentFormatCheck) {
    // The index's one component is 59.94i (code 2).
    const struct {
        // Codes 2 and 7 fit beside the 59.94i component without mixed recording. Mixed recording
        // does not open the volume to all rates: 8 and 1 are refused with it and without it.
        std::int32_t fps;
        bool mixed;
        bool allowed;
    } cases[] = {
        {2, false, true}, {7, false, true}, {1, false, false}, {8, false, false},
        {8, true, false}, {5, true, true}, {1, true, false},
    };
    for (const auto& c : cases) {
        ComponentTableInfo table(qarin());
        // The first value stays true for a refused format, because the index was read. It turns
        // false below, once the index is gone.
        EXPECT_EQ(table.formatCheck(c.fps, c.mixed), std::make_pair(true, c.allowed)) << c.fps << c.mixed;
    }
    fs::remove(m_root / "QARIN/INDEX.XML");
    fs::remove(m_root / "QARIN/INDEX.BUP");  // the backup would stand in
    EXPECT_FALSE(ComponentTableInfo(qarin()).formatCheck(2, false).first);
}

// A clip's format: one the layout records, and beside the volume's clips unless mixed recording is
// allowed. D-10 50 with four 24-bit channels at 25 is recorded; AVC-Intra 100 at 1080p50 is not.
TEST_F(ContentsObjectsTest, ClipFormatCheck) {
    // Fixes 24 bits and four channels, so the cases differ just in type, frame rate and the mixed
    // flag.
    const auto check = [](ClipTableInfo& table, std::int32_t type, std::int32_t fps, std::int32_t mixed) {
        return table.formatCheck(type, 24, 4, fps, 1, mixed);
    };
    // With an empty path there are no clips to compare with, so the layout alone decides.
    ClipTableInfo noVolume(L"");
    EXPECT_EQ(check(noVolume, 5, 1, 0), std::make_pair(true, true));
    EXPECT_EQ(check(noVolume, 26, 4, 0), std::make_pair(true, false));
    {
        // The volume's first clip is DV at 59.94i: with mixed recording allowed a D-10 clip of its
        // frame-rate group may join it, one at 50i never.
        ClipTableInfo table(qarin());
        EXPECT_EQ(check(table, 5, 2, 1), std::make_pair(true, true));
        EXPECT_EQ(check(table, 5, 1, 1), std::make_pair(true, false));
        EXPECT_EQ(check(table, 26, 4, 1), std::make_pair(true, false));
        EXPECT_FALSE(check(table, 5, 2, 0).second);
        EXPECT_FALSE(check(table, 5, 1, 0).second);
    }
    // Both copies are cut off in the middle of a tag, so the backup cannot stand in for the index.
    put(m_root / "QARIN/INDEX.XML", "<indexFile");
    put(m_root / "QARIN/INDEX.BUP", "<indexFile");
    // The files were changed directly on disk, so what IndexFile holds is dropped before the next
    // object reads them.
    IndexFile::clear();
    {
        ClipTableInfo unreadable(qarin());
        EXPECT_FALSE(check(unreadable, 5, 1, 0).first);
    }
    fs::remove(m_root / "QARIN/INDEX.XML");
    fs::remove(m_root / "QARIN/INDEX.BUP");
    IndexFile::clear();
    ClipTableInfo noIndex(qarin());  // a volume without clips yet
    // An absent index counts as a volume without clips and allows the format, whereas the damaged
    // one above reports a failed read. ComponentTableInfo differs: for it an absent index is a
    // failed read.
    EXPECT_EQ(check(noIndex, 5, 1, 0), std::make_pair(true, true));
}

TEST_F(ContentsObjectsTest, EmptyIndexFileFallsBackToTheBackup) {
    // The backup has to be written first, while INDEX.XML still has its text to copy.
    put(m_root / "QARIN/INDEX.BUP", text("INDEX.XML"));
    put(m_root / "QARIN/INDEX.XML", "");
    IndexFile::clear();
    const auto files = makeVolumeFiles(AnnulusFileIO::nativePath(wroot()));
    // getIndex takes one exact path and gives null for the empty file. loadIndexFile takes the
    // folder and goes on to the backup, which the path of its result shows.
    EXPECT_EQ(IndexFile::getIndex(*files, L"\\QARIN\\INDEX.XML"), nullptr);
    const auto loaded = IndexFile::loadIndexFile(*files, L"\\QARIN\\");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->path(), L"\\QARIN\\INDEX.BUP");
    // Clears the index just loaded, so the clip lookup has to go through the fallback by itself.
    IndexFile::clear();
    EXPECT_EQ(ClipTableInfo(qarin()).findClip(L"C0001", nullptr), std::make_pair(true, true));
}

}  // namespace
