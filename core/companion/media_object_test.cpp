/*
 * Tests the path helpers as text and resolveMediaObject against files in temporary folders. A
 * resolution case builds an object that holds little more than a src, passes the two base folders
 * and perhaps a media profile, then reads back fileFound, media and the collected messages. The
 * cases cover plain paths, UMID references through the profile, references that must be refused,
 * and an external sample.
 */
#include "core/companion/media_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"
#include "core/api/message_ids.h"
#include "core/companion/temp_tree.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

// The same digits go into the profile through parseBasicUmid and into the src behind
// "urn:smpte:umid:", so a match needs both forms to parse to one value.
const char* const kUmid = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";

// The position stays at its default of 0, as these tests look at the outcome and not at where in
// the list it arose.
MediaObject objectFor(const std::string& src) {
    MediaObject object;
    auto prototype = std::make_shared<Edl::RefObjectPrototype>();
    prototype->src = src;
    object.prototype = prototype;
    return object;
}

TEST(MediaObjectPaths, ParentFolderAndRelativeJoin) {
    EXPECT_EQ(parentFolderOf("C:\\clips\\C0001M01.XML"), "C:\\clips\\");
    // A folder with its final separator gives its parent, not itself.
    EXPECT_EQ(parentFolderOf("C:\\clips\\"), "C:\\");
    EXPECT_EQ(parentFolderOf("/m/Clip//C0001M01.XML"), "/m/Clip/");
    EXPECT_EQ(parentFolderOf("/m/Clip/C0001/"), "/m/Clip/");
    EXPECT_EQ(parentFolderOf("name"), "name");
    EXPECT_EQ(joinRelativePath("/m/", "/Clip/C0001.MXF"), "/m/Clip/C0001.MXF");
}

TEST(MediaObjectResolution, PathsAreClassifiedByExtensionAndFoundBelowTheBase) {
    test::TempTree tree;
    // The second argument is the length in frames; it comes back as the duration of 12 checked
    // below.
    tree.writeMxf("Clip/C0001.MXF", 12);
    tree.writeText("Clip/C0001E01.SMI", "<smil/>");
    const std::string base = tree.root + "/";
    const struct {
        const char* src;
        std::uint32_t kind;
        bool found;
        bool opened;
    } cases[] = {
        {"Clip/C0001.MXF", 0, true, true},
        {"/Clip/C0001.MXF", 0, true, true},   // rooted at the base, not at the file system's root
        {"Clip/C0001.mxf", 10, true, false},  // extensions are matched in their exact case
        {"Clip/c0001e01.smi", 4, true, false},
        {"Clip/C0002.MXF", 0, false, false},
        {"Clip/C0001", 10, false, false},
        {"Clip.d/C0001", 10, false, false},
    };
    // The files on disk are C0001.MXF and C0001E01.SMI, so the two lower-case names also show that
    // lookup ignores case. "C0001.mxf" is found, yet it stays kind 10 and unopened, because the
    // kind is taken from the src as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        MediaObject object = objectFor(c.src);
        std::vector<CollectedMessage> messages;
        resolveMediaObject(object, base, base, nullptr, messages, "editList ref");
        EXPECT_EQ(object.kind, c.kind);
        EXPECT_EQ(object.fileFound, c.found);
        ASSERT_EQ(object.media != nullptr, c.opened);
        if (c.opened) {
            EXPECT_EQ(object.media->getDuration(), 12);
        }
        // Holds for the two missing files and the folder-like name too: not finding a file is no
        // message.
        EXPECT_TRUE(messages.empty());
    }
}

TEST(MediaObjectResolution, UmidReferencesGoThroughTheMediaProfile) {
    test::TempTree tree;
    tree.writeMxf("Clip/C0001.MXF", 7);
    MediaProfile profile;
    // This entry comes first and has no umid, so the search must pass over it; taking it would
    // lead to a file that does not exist.
    Positioned<MediaProfile::Material> other;
    other.value.uri = "./Clip/OTHER.MXF";
    other.value.type = "MXF";
    Positioned<MediaProfile::Material> material;
    material.value.uri = "./Clip/C0001.MXF";
    material.value.type = "MXF";
    material.value.umid = parseBasicUmid(kUmid);
    profile.Contents = {other, material};
    const std::string base = tree.root + "/";
    std::vector<CollectedMessage> messages;

    MediaObject object = objectFor(std::string("urn:smpte:umid:") + kUmid);
    // The path base is Clip/, but the uri starts at the medium's root. Joined to the path base it
    // would become Clip/Clip/C0001.MXF and not be found.
    resolveMediaObject(object, base + "Clip/", base, &profile, messages, "editList ref");
    EXPECT_EQ(object.kind, 0u);
    EXPECT_TRUE(object.fileFound);
    ASSERT_TRUE(object.media);
    EXPECT_EQ(object.media->getDuration(), 7);

    MediaProfile empty;
    // No profile and a profile without contents end alike: the private kind, nothing found and no
    // message.
    for (const MediaProfile* without : std::vector<const MediaProfile*>{nullptr, &empty}) {
        MediaObject unresolved = objectFor(std::string("urn:smpte:umid:") + kUmid);
        resolveMediaObject(unresolved, base, base, without, messages, "editList ref");
        EXPECT_EQ(unresolved.kind, 10u);
        EXPECT_FALSE(unresolved.fileFound);
        EXPECT_FALSE(unresolved.media);
    }
    MediaObject shortUmid = objectFor("urn:smpte:umid:060A2B34");
    // A UMID cut to four bytes is an assertion failure, not an entry in messages.
    EXPECT_THROW(resolveMediaObject(shortUmid, base, base, &profile, messages, "editList ref"),
                 util::assertion_failure);
    EXPECT_TRUE(messages.empty());
}

// Each case would block on the FIFO or read the outside file if it were opened.
TEST(MediaObjectResolution, ReferencesLeavingTheMediumOrNotRegularFilesAreRefused) {
    // A second tree, so that its files exist and could be opened but lie outside the medium under
    // test.
    test::TempTree outside;
    const std::string outsideFifo = outside.path("PIPE.MXF");
    ASSERT_EQ(::mkfifo(outsideFifo.c_str(), 0600), 0);
    const std::string outsideMxf = outside.writeMxf("REAL.MXF", 5);

    test::TempTree tree;
    const std::string base = tree.root + "/Clip/";
    tree.path("Clip/x");
    ASSERT_EQ(::mkfifo(tree.path("Clip/FIFO.MXF").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(outsideFifo.c_str(), tree.path("Clip/LINKPIPE.MXF").c_str()), 0);
    ASSERT_EQ(::symlink(outsideMxf.c_str(), tree.path("Clip/LINK.MXF").c_str()), 0);
    // A linked folder: "OUT/REAL.MXF" looks inside by its spelling and is found out once links are
    // followed.
    ASSERT_EQ(::symlink(outside.root.c_str(), tree.path("Clip/OUT").c_str()), 0);

    const struct {
        const char* src;
        const char* reason;
    } cases[] = {
        {"../../../../etc/passwd", "outside the medium"},
        {"../../OUTSIDE.MXF", "outside the medium"},
        {"FIFO.MXF", "not a regular file"},
        {"LINKPIPE.MXF", "outside the medium"},
        {"LINK.MXF", "outside the medium"},
        {"OUT/REAL.MXF", "outside the medium"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        MediaObject object = objectFor(c.src);
        std::vector<CollectedMessage> messages;
        // The path base is one level below the root. A single ".." would still be inside, so the
        // climbing cases use two or more.
        resolveMediaObject(object, base, tree.root + "/", nullptr, messages, "editList ref");
        EXPECT_FALSE(object.fileFound);
        EXPECT_FALSE(object.media);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].level, "error");
        EXPECT_EQ(messages[0].id, E_XMLVALIDATOR_EDL_REFERRAL_INTEGRITY);
        EXPECT_EQ(messages[0].text, std::string("editList ref src '") + c.src + "' refused - " + c.reason);
    }
}

}  // namespace
}  // namespace lumbra

namespace lumbra {
namespace {

TEST(MediaObjectResolution, ExternalSampleNamedThroughTheMediaProfileIsOpened) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string folder = vdntest::externalSamplesFolder() + "/";
    MediaProfile profile;
    Positioned<MediaProfile::Material> material;
    material.value.uri = "./op1a_avci100_1080i25_4xmono24.mxf";
    material.value.type = "MXF";
    material.value.umid = parseBasicUmid(kUmid);
    profile.Contents = {material};
    MediaObject object = objectFor(std::string("urn:smpte:umid:") + kUmid);
    std::vector<CollectedMessage> messages;
    // The uri starts at the medium's root, so the sample is looked for directly in the samples
    // folder.
    resolveMediaObject(object, folder, util::path::combine(folder, "."), &profile, messages, "editList ref");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(object.kind, 0u);
    ASSERT_TRUE(object.media);
    EXPECT_EQ(object.media->getDuration(), 12);
}

}  // namespace
}  // namespace lumbra
