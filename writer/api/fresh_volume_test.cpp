// A volume as the project formats it takes a label, disc metadata and components through the
// exported interface; a component's documents and its audio file name that file by one UMID, and
// every document written is one the core's schemas and the metadata library accept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "platform/discfs/discfs.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/package_umids.h"
#include "writer/api/component_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/api/xml_writer.h"
#include "writer/base/NorlWriterException.h"
#include "writer/component/comp_test_support.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/metafiles/mf_layout_test_support.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_result.h"

namespace {

using namespace NorlWriter;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which the MXF file needs. A file that cannot be opened
// gives an empty string, so the comparisons that follow fail on their text.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}


// The cast to unsigned char is needed because toupper is undefined for negative values. UMIDs are
// compared in upper case, so the case of their hex digits does not matter.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The value of `name` in the first start tag of `element` after `from`.
std::string attribute(const std::string& text, const std::string& element, const std::string& name,
                      std::size_t from = 0) {
    // The space after the element's name keeps a longer name with the same beginning from
    // matching.
    const std::size_t at = text.find("<" + element + " ", from);
    if (at == std::string::npos) return "";
    const std::size_t end = text.find('>', at);
    const std::size_t p = text.find(" " + name + "=\"", at);
    // An attribute found beyond the tag's end belongs to a later element and counts as absent.
    if (p == std::string::npos || p > end) return "";
    // The 3 stands for the leading space, the equals sign and the opening quote: for src, the
    // value begins 3 + 3 = 6 characters after p.
    const std::size_t v = p + name.size() + 3;
    return text.substr(v, text.find('"', v) - v);
}


// Valid against the core's embedded schema of its kind; an empty text when it is.
std::string schemaFindings(const std::string& text, lumbra::XmlFileType kind) {
    // The callbacks are registered before validation, which looks the embedded schema up by its
    // name.
    lumbra::registerSchemaInputCallbacks();
    lumbra::test::RecordingSink sink;
    const auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, nullptr, &sink));
    if (!doc) return "not XML";
    // The kind is detected from the document itself, so a well-formed document of another kind is
    // reported as such and not as a schema error.
    if (lumbra::detectXmlFileType(doc.get()).type != kind) return "not a document of its kind";
    std::string out;
    // Findings are added even when validation succeeds, so a caller that expects an empty text
    // also fails on a mere finding.
    if (!lumbra::validateAgainstSchema(doc.get(), lumbra::schemaNameForKind(kind), nullptr, &sink)) out = "invalid";
    for (const auto& f : sink.findings) out += "\n" + f.text;
    return out;
}

// The metadata library reads the index (the core embeds no schema of it).
std::int32_t libraryParsesIndex(const std::string& text) {
    // The library is started before the first parser handle is made.
    getMetaLibInitializer();
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return META_FAIL;
    IdxIndex* index = nullptr;
    MetaIndexErrorInfo info{};
    const std::int32_t rc = ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &index, handle, &info);
    // The index is freed whatever the return code, as a failed parse may have set it too, and
    // before its parser handle is destroyed.
    if (index) idxFreeIndex(index);
    metaDestroyParserHandle(handle);
    return rc;
}

// Gives each test a newly formatted volume in a directory of its own. The volume access is reset
// before and after, so no state from one test's volume reaches the next.
class FreshVolume : public ::testing::Test {
protected:
    void SetUp() override {
        ZymaCtrlVolumeTestAccess::reset();
        // A fatal failure here keeps the test body from running on an unformatted directory.
        ASSERT_EQ(discfs::formatBlankDisc(m_dir.path, discfs::makeState(256, 64 * 1024)), 0u);
    }
    void TearDown() override { ZymaCtrlVolumeTestAccess::reset(); }
    std::wstring root() const { return fs::path(m_dir.path).wstring(); }
    fs::path qarin() const { return fs::path(m_dir.path) / "QARIN"; }
    std::string text(const std::string& relative) const { return readAll(qarin() / relative); }

    // Records one component through the exported writer and returns 0, or adds a test failure and
    // returns the exception's code. The source has 1920 samples a frame, which is 48 000 a second
    // at 25 frames, so its sound takes 100 * 1920 * 2 = 384 000 bytes.
    static std::uint32_t recordComponent(const std::wstring& root, const std::wstring& name) {
        // 100 frames at 25 a second of 16-bit samples.
        const comptest::ComponentSource s = comptest::makeComponentSource(6, 100, 16, 100 * 1920 * 2);
        _Component_Param p{};
        p.namingMode = 1;
        p.umidMode = 1;
        try {
            auto w = ComponentWriter::create(root, name, p);
            // The stream goes in as pieces of 65 536 bytes with the remainder last, so the
            // writer's parser has to carry its state from one call to the next.
            for (std::size_t at = 0; at < s.bytes.size(); at += 65536) {
                std::uint32_t n = 0;
                w->Write(s.bytes.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(65536, s.bytes.size() - at)),
                         &n);
            }
            // Closed inside the try block, so that an error found on finishing the component is
            // reported like one from Write.
            w->Close();
        } catch (const NorlWriterException& e) {
            ADD_FAILURE() << e.what();
            return e.code();
        }
        return 0;
    }

    TempDir m_dir{"fresh_volume"};
};

TEST_F(FreshVolume, TakesALabelDiscMetadataAndAComponent) {
    // The volume's own id is read here because the replacement document below has to refer to it
    // in QarinIdRef.
    const std::string discId = attribute(text("INDEX.XML"), "indexFile", "qarinId");
    ASSERT_EQ(discId.size(), 32u);
    EXPECT_EQ(schemaFindings(text("DISCMETA.XML"), lumbra::XmlFileType::DiscMeta), "");

    ASSERT_NO_THROW(SetVolumeLabel(root(), L"Disc A"));
    EXPECT_EQ(attribute(text("DISCMETA.XML"), "UserDiscId", "value"), "Disc A");
    EXPECT_EQ(test::layoutFaults(text("DISCMETA.XML")), "") << text("DISCMETA.XML");

    // A caller's own document replaces the disc metadata as a whole.
    const std::string own = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" "
                            "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\"><QarinIdRef value=\"" + discId +
                            "\"/><InitializedDate value=\"2026-01-25T10:00:00+09:00\"/>"
                            "<UserDiscId value=\"Disc B\"/></DiscMeta>\n";
    auto writer = DiscMetaWriter::open(root(), false);
    std::uint32_t written = 0;
    writer->Write(own.data(), static_cast<std::uint32_t>(own.size()), &written);
    ASSERT_NO_THROW(writer->Close());
    // The writer is released before the file is read back and before the component is recorded on
    // the same volume.
    writer.reset();
    EXPECT_EQ(attribute(text("DISCMETA.XML"), "UserDiscId", "value"), "Disc B");
    EXPECT_EQ(schemaFindings(text("DISCMETA.XML"), lumbra::XmlFileType::DiscMeta), "");

    ASSERT_EQ(recordComponent(root(), L"P0001"), 0u);
    EXPECT_TRUE(fs::exists(qarin() / "CMPTR/P0001/P0001A01.MXF"));
    EXPECT_EQ(schemaFindings(text("CMPTR/P0001/P0001C01.SMI"), lumbra::XmlFileType::ClipInfo), "");
    EXPECT_EQ(libraryParsesIndex(text("INDEX.XML")), META_OK) << text("INDEX.XML");
    // Recording a component must leave the disc metadata as the caller wrote it.
    EXPECT_EQ(attribute(text("DISCMETA.XML"), "UserDiscId", "value"), "Disc B");
}

TEST_F(FreshVolume, AComponentsDocumentsNameItsAudioFileByTheUmidTheFileCarries) {
    // Two components are recorded so that their UMIDs can be compared with each other at the end.
    ASSERT_EQ(recordComponent(root(), L"P0001"), 0u);
    ASSERT_EQ(recordComponent(root(), L"P0002"), 0u);
    std::vector<std::string> audioUmids;
    for (const char* id : {"P0001", "P0002"}) {
        SCOPED_TRACE(id);
        const std::string smil = text(std::string("CMPTR/") + id + "/" + id + "C01.SMI");
        const std::string src = attribute(smil, "audio", "src");
        ASSERT_EQ(src.rfind("urn:smpte:umid:", 0), 0u) << smil;
        // Skips the 15 characters of "urn:smpte:umid:". The 64 hex digits left are a 32-byte UMID.
        const std::string audio = upper(src.substr(15));
        ASSERT_EQ(audio.size(), 64u);
        EXPECT_NE(audio.find_first_not_of('0'), std::string::npos) << "a zero UMID";

        const std::string index = text("INDEX.XML");
        // This position lies inside the component's start tag, so its audio element is searched
        // for forwards from here and the start of the tag itself backwards.
        const std::size_t entry = index.find("componentId=\"" + std::string(id) + "\"");
        ASSERT_NE(entry, std::string::npos) << index;
        // The index keeps a shorter form: without its first 20 digits the 64-digit UMID leaves the
        // 44 that stand there.
        EXPECT_EQ(upper(attribute(index, "audio", "umid", entry)), audio.substr(20)) << index;
        // The component is its audio file: the entry's own UMID is that file's.
        EXPECT_EQ(upper(attribute(index, "component", "umid", index.rfind("<component ", entry))), audio.substr(20))
            << index;

        const std::vector<std::string> inFile =
            vdntest::materialPackageUmids(readAll(qarin() / "CMPTR" / id / (std::string(id) + "A01.MXF")));
        // An empty list would pass the loop below without comparing anything.
        ASSERT_FALSE(inFile.empty());
        for (const std::string& u : inFile) EXPECT_EQ(u, audio);
        audioUmids.push_back(audio);
    }
    // Both entries exist at this point, because a failed assertion in the loop would have left the
    // test.
    EXPECT_NE(audioUmids[0], audioUmids[1]);
    // The second entry is laid out as the first, which came with the table.
    EXPECT_EQ(test::layoutFaults(text("INDEX.XML")), "") << text("INDEX.XML");
    EXPECT_EQ(test::layoutFaults(text("CMPTR/P0002/P0002C01.SMI")), "");
}

TEST_F(FreshVolume, DeletingTheLastComponentDropsTheComponentTable) {
    const std::string blank = text("INDEX.XML");
    ASSERT_EQ(recordComponent(root(), L"P0001"), 0u);
    ASSERT_EQ(recordComponent(root(), L"P0002"), 0u);
    ASSERT_NO_THROW(DeleteComponentFile(root(), L"P0001", 1));
    // P0002 is still recorded, so the table has to survive the first deletion.
    EXPECT_NE(text("INDEX.XML").find("<componentTable"), std::string::npos);
    ASSERT_NO_THROW(DeleteComponentFile(root(), L"P0002", 1));
    const std::string index = text("INDEX.XML");
    // Searched without the opening bracket, so a closing tag left behind would be found as well.
    EXPECT_EQ(index.find("componentTable"), std::string::npos) << index;
    EXPECT_EQ(libraryParsesIndex(index), META_OK) << index;
    // The component's folder goes with its index entry.
    EXPECT_FALSE(fs::exists(qarin() / "CMPTR/P0002"));
    // Another component after that makes the table again.
    ASSERT_EQ(recordComponent(root(), L"P0003"), 0u);
    EXPECT_NE(text("INDEX.XML").find("<componentTable path=\"/QARIN/CMPTR/\""), std::string::npos);
}

// The exported disc-metadata check starts what it needs when nothing else ran before it: it runs
// in a process of its own, the test's program executed again for this test alone.
TEST(ParseDiscmetaDeathTest, AnswersAsTheFirstCallOfAProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The same 32 characters go into QarinIdRef and into the call, since the check is given the
    // disc's id next to the document.
    const std::string disc(32, 'A');
    const std::string dm = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" "
                           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\"><QarinIdRef value=\"" + disc +
                           "\"/><InitializedDate value=\"2026-01-25T10:00:00+09:00\"/></DiscMeta>\n";
    // The child ends with 0 only if the document was accepted and the flag went from true to
    // false, which shows that the call wrote it. _Exit ends the process without running static
    // destructors or exit handlers, so the code is the check's answer alone.
    EXPECT_EXIT(
        {
            bool norl23 = true;
            const bool accepted = NorlWriter::parseDiscmeta(dm.data(), static_cast<int>(dm.size()), disc, norl23);
            std::_Exit(accepted && !norl23 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The same in this process, whatever ran before.
    bool norl23 = true;
    EXPECT_TRUE(NorlWriter::parseDiscmeta(dm.data(), static_cast<int>(dm.size()), disc, norl23));
    EXPECT_FALSE(norl23);
}

}  // namespace
