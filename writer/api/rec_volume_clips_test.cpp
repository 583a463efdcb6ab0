// Clips of several families recorded one after another through the exported clip writer onto one
// formatted stand-in volume, each followed by the library's own volume checks and the core's
// readers of the documents it wrote.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/writeraccess/metafiles_access.h"
#include "testing/writeraccess/zyma_ctrl_volume_access.h"
#include "writer/volume/volume_test_support.h"
#include "writer/volume/contents_objects.h"
#include "writer/api/volume_functions.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_result.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_safe_replace.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/mxfsynth/mxfsynth/tables.h"
#include "testing/mxfsynth/mxfsynth/types.h"
#include "writer/recording/rec_clip_end.h"
#include "writer/recording/rec_engine_output.h"
#include "platform/discfs/discfs.h"
#include "writer/recording/rec_clip_end_test_support.h"
#include "writer/api/rec_record_support.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "core/companion/clip_companion_check.h"
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/sidecar_reader.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "writer/recording/kit_read_support.h"
#include "writer/recording/rec_volume_sink.h"
#include "writer/base/error_points.h"
#include "core/api/writer_refusal.h"
#include "testing/samples/read_whole.h"
#include "testing/samples/temp_dir.h"

using namespace NorlWriter;
using mxfsynth::PresetId;

namespace {

// A stand-in volume formatted as a blank disc of the layout; its recording zone holds 128 MiB
// unless told otherwise.
class BlankDisc {
public:
    explicit BlankDisc(std::uint32_t zoneBlocks = 65536, std::uint32_t zone2Blocks = 0) {
        char pattern[] = "/tmp/blank_disc_XXXXXX";
        m_root = ::mkdtemp(pattern);
        EXPECT_EQ(discfs::formatBlankDisc(m_root, discfs::makeState(4096, zoneBlocks, zone2Blocks)), 0u);
    }
    ~BlankDisc() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::wstring root() const { return std::wstring(m_root.begin(), m_root.end()); }
    std::string native(const std::string& relative) const { return m_root + "/" + relative; }
    bool has(const std::string& relative) const { return std::filesystem::exists(native(relative)); }
    std::string get(const std::string& relative) const {
        std::ifstream in(native(relative), std::ios::binary);
        return vdntest::restOf(in);
    }
    discfs::State state() const {
        discfs::State s;
        EXPECT_EQ(discfs::readState(m_root, s), 0u);
        return s;
    }
    std::uint64_t freeBlocks() const {
        std::uint64_t n = 0;
        for (const discfs::Area& a : state().freeRuns) n += a.count;
        return n;
    }

    // The stand-in's bookkeeping agrees with the files present: every essence file has extents,
    // every file with extents the blocks its length needs, and each block of a zone is free or
    // taken by one file, never both, never lost.
    void expectSpaceAgrees() const {
        const discfs::State s = state();
        std::map<std::uint32_t, std::vector<discfs::Area>> taken;
        for (const discfs::Area& a : s.freeRuns) taken[a.zone].push_back(a);
        for (const auto& [path, areas] : s.extents) {
            ASSERT_TRUE(std::filesystem::is_regular_file(native(path))) << path;
            std::uint64_t blocks = 0;
            for (const discfs::Area& a : areas) {
                blocks += a.count;
                taken[a.zone].push_back(a);
            }
            EXPECT_EQ(blocks, (std::filesystem::file_size(native(path)) + 2047) / 2048) << path;
        }
        for (const auto& e : std::filesystem::recursive_directory_iterator(native("QARIN/CLPR"))) {
            const std::string name = e.path().filename().string();
            const bool essence = name.size() > 4 && (name.substr(name.size() - 4) == ".MXF" || name.substr(name.size() - 4) == ".BIM");
            if (!essence) continue;
            EXPECT_EQ(s.extents.count(std::filesystem::relative(e.path(), m_root).string()), 1u) << e.path();
        }
        for (const discfs::Zone& z : s.zones) {
            std::vector<discfs::Area>& areas = taken[z.id];
            std::sort(areas.begin(), areas.end(), [](const discfs::Area& a, const discfs::Area& b) { return a.start < b.start; });
            std::uint64_t end = 0, total = 0;
            for (const discfs::Area& a : areas) {
                EXPECT_GE(a.start, end) << "zone " << z.id << ": block " << a.start << " is taken twice";
                end = std::uint64_t{a.start} + a.count;
                total += a.count;
            }
            EXPECT_EQ(total, z.blocks) << "zone " << z.id;
        }
    }

private:
    std::string m_root;
};

struct Family {
    const char* what;
    int volume;
    PresetId preset;
    std::optional<std::uint32_t> channels;
    const char* nrtTitle;  // the source carries an NRT document with this title; null: none
    std::optional<mxfsynth::Rational> rate = std::nullopt;  // another rate of the preset's format
};

// The source's NRT: what the writer keeps of it shows in the clip's own document.
std::string sourceNrt(const std::string& title, int frames,
                      const std::string& target = "060A2B340101010501010D4313000000AE1D3DF2C5B9450D8F2E3A41C1A2D3E4") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
           "<TargetMaterial umidRef=\"" + target + "\"/>\n"
           "<Duration value=\"" + std::to_string(frames) + "\"/>\n"
           "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"" + std::to_string(frames - 1) + "\" value=\"09020010\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n"
           "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" "
           "value=\"060A2B340101010501010D4313000000AE1D3DF2C5B9450D8F2E3A41C1A2D3E4\" status=\"start\"/>"
           "</BodyUmidBasicChangeTable>\n"
           "<VideoFormat>\n<VideoRecPort port=\"DIGITAL-COMPONENT\"/>\n"
           "<VideoFrame videoCodec=\"DLQ50\" formatFps=\"50i\"/>\n"
           "<VideoLayout pixel=\"720\" numOfVerticalLine=\"608\" aspectRatio=\"4:3\"/>\n</VideoFormat>\n"
           "<AudioFormat numOfChannel=\"4\">\n"
           "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH1\"/>\n"
           "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH2\"/>\n"
           "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH3\"/>\n"
           "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH4\"/>\n"
           "</AudioFormat>\n"
           "<Title usAscii=\"" + title + "\"/>\n"
           "</NonRealTimeMeta>\n";
}

// The disc layout's NRT item: a header KLV whose value is the document's text. The synthesiser
// writes local sets only, so the set's one property starts the text: its tag is "<?" and its
// length "xm", and the value, padded to that length with blanks, goes on from "l version".
mxfsynth::MetadataSet nrtItem(const std::string& text) {
    const std::string head = "<?xm";
    const std::size_t size = 0x786D;
    mxfsynth::MetadataSet set;
    set.name = "NRT";
    set.key = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x20, 0x01, 0x00, 0x00, 0x00};
    std::string rest = text.substr(head.size());
    rest.resize(size, ' ');
    set.properties.push_back({0x3C3F, {}, mxfsynth::Bytes(rest.begin(), rest.end())});
    return set;
}

std::vector<std::uint8_t> buildClip(const Family& f, int frames, const mxfsynth::ElementaryStream* essence = nullptr) {
    mxfsynth::PresetOptions o;
    o.frames = frames;
    o.essence = essence;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    o.channels = f.channels;
    o.editRate = f.rate;
    mxfsynth::FileDescription d = mxfsynth::makePreset(f.preset, o);
    if (f.nrtTitle) d.headerSets.push_back(nrtItem(sourceNrt(f.nrtTitle, frames)));
    const mxfsynth::BuildResult r = mxfsynth::build(d);
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

std::vector<std::wstring> listedClips(const std::string& text) {
    IndexStreamWriterImpl index;
    EXPECT_EQ(index.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0u);
    std::uint32_t code = 0;
    const Index::IndexData* data = index.getIndexData(code);
    std::vector<std::wstring> ids;
    if (data)
        for (const auto& c : data->clipTable.clips) ids.push_back(c.clipId);
    return ids;
}

// The volume's checks answer 0: its tree and repair state, and the index's disc-format check.
void expectVolumeChecksPass(const std::wstring& root, bool tesk = false, bool mixed = false) {
    std::uint32_t result = 1;
    EXPECT_NO_THROW(CheckVolume(root, false, &result));
    EXPECT_EQ(result, 0u) << std::hex << result;
    _Volume_Param param{};
    param.teskMode = tesk ? 1 : 0;
    param.mixedRecordingMode = mixed ? 1 : 0;
    std::string text;
    try {
        CheckQarinFile(root, param, text);
    } catch (const NorlWriterException& e) {
        ADD_FAILURE() << "CheckQarinFile: " << e.what();
    }
}

// The library's own parse of a document of one kind. It never reads a clip's information
// document: its SMIL builder takes edit lists and take info only.
enum class LibraryParse { None, Nrt, Index, Alias, DiscMeta };

struct DocumentKind {
    const char* suffix;         // how the file's name ends
    lumbra::XmlFileType schema;  // None: the core embeds no schema of the kind
    LibraryParse parse;
};

// Every XML document a clip's end leaves on a volume, by its name.
const DocumentKind kDocumentKinds[] = {
    {"INDEX.XML", lumbra::XmlFileType::None, LibraryParse::Index},
    {"INDEX.BUP", lumbra::XmlFileType::None, LibraryParse::Index},
    {"ALIAS.XML", lumbra::XmlFileType::None, LibraryParse::Alias},
    {"ALIAS.BUP", lumbra::XmlFileType::None, LibraryParse::Alias},
    {"M01.XML", lumbra::XmlFileType::NonRealTimeMeta, LibraryParse::Nrt},
    {"C01.SMI", lumbra::XmlFileType::ClipInfo, LibraryParse::None},
    {"DISCMETA.XML", lumbra::XmlFileType::DiscMeta, LibraryParse::DiscMeta},
};

const DocumentKind* documentKind(const std::string& name) {
    for (const DocumentKind& k : kDocumentKinds) {
        const std::string suffix = k.suffix;
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &k;
    }
    return nullptr;
}

// The metadata library's parse of the text: META_OK or its failure.
std::int32_t libraryParse(LibraryParse kind, const std::string& text, const std::string& indexText) {
    getMetaLibInitializer();
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return META_FAIL;
    const auto n = static_cast<std::int32_t>(text.size());
    MetaErrorInfo info{};
    MetaIndexErrorInfo indexInfo{};
    std::int32_t rc = META_OK;
    switch (kind) {
    case LibraryParse::None:
        break;
    case LibraryParse::Nrt: {
        NrtMeta* meta = nullptr;
        rc = ParseNrtMeta(text.data(), n, &meta, kNrtEntryLimit, handle, &info);
        if (meta) nrtFreeNrtMeta(meta);
        break;
    }
    case LibraryParse::DiscMeta: {
        DmtDiscMeta* meta = nullptr;
        rc = ParseDiscMeta(text.data(), n, &meta, handle, &info);
        if (meta) dmtFreeDiscMeta(meta);
        break;
    }
    case LibraryParse::Index:
    case LibraryParse::Alias: {
        // An alias list is read over the index it names.
        const std::string& indexDocument = kind == LibraryParse::Index ? text : indexText;
        IdxIndex* index = nullptr;
        rc = ParseIndex(indexDocument.data(), static_cast<std::int32_t>(indexDocument.size()), &index, handle,
                        &indexInfo);
        if (rc == META_OK && kind == LibraryParse::Alias) rc = ParseAliasList(text.data(), n, index, handle, &info);
        if (index) idxFreeIndex(index);
        break;
    }
    }
    metaDestroyParserHandle(handle);
    return rc;
}

// Every XML document on the volume is one of the kinds above, valid against the core's embedded
// schema of its kind, read by the core's reader and parsed by the library. Answers how many
// documents there are.
std::size_t expectEveryDocumentReads(const BlankDisc& disc) {
    std::size_t documents = 0;
    lumbra::registerSchemaInputCallbacks();
    const std::string index = disc.get("QARIN/INDEX.XML");
    for (const auto& e : std::filesystem::recursive_directory_iterator(disc.native("QARIN"))) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        const DocumentKind* kind = documentKind(name);
        if (!kind) {
            EXPECT_TRUE(ext == ".MXF" || ext == ".BIM" || ext == ".PPN" || ext == ".KLV")
                << "a document of no known kind: " << name;
            continue;
        }
        SCOPED_TRACE(name);
        ++documents;
        const std::string text = disc.get(std::filesystem::relative(e.path(), disc.native("")).string());
        EXPECT_EQ(libraryParse(kind->parse, text, index), META_OK) << text;
        if (kind->schema == lumbra::XmlFileType::None) continue;
        lumbra::test::RecordingSink sink;
        const auto doc = lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, nullptr, &sink));
        if (!doc) {
            ADD_FAILURE() << "not XML:\n" << text;
            continue;
        }
        const lumbra::XmlFileTypeInfo info = lumbra::detectXmlFileType(doc.get());
        EXPECT_EQ(info.type, kind->schema) << text;
        EXPECT_TRUE(lumbra::validateAgainstSchema(doc.get(), lumbra::schemaNameForKind(kind->schema), nullptr, &sink))
            << text;
        for (const auto& f : sink.findings) ADD_FAILURE() << f.text << "\n" << text;
        try {
            if (kind->schema == lumbra::XmlFileType::NonRealTimeMeta)
                lumbra::readNonRealTimeMeta(e.path().string(), nullptr);
            else if (kind->schema == lumbra::XmlFileType::DiscMeta)
                lumbra::readDiscMeta(e.path().string(), nullptr);
            else
                lumbra::readEdl(e.path().string(), nullptr);
        } catch (const std::exception& x) {
            ADD_FAILURE() << x.what() << "\n" << text;
        }
    }
    return documents;
}

// Every file under the folder by its path from the folder, with its size and, when asked, a hash
// of its bytes.
std::map<std::string, std::pair<std::uintmax_t, std::size_t>> filesUnder(const std::string& folder, bool hash) {
    std::map<std::string, std::pair<std::uintmax_t, std::size_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::size_t digest = 0;
        if (hash) {
            std::string bytes(static_cast<std::size_t>(e.file_size()), '\0');
            std::ifstream(e.path(), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            digest = std::hash<std::string>{}(bytes);
        }
        files[std::filesystem::relative(e.path(), folder).string()] = {e.file_size(), digest};
    }
    return files;
}

// The clip's M01.XML carries the source's creation date and, where the source has an NRT
// document, its title.
void expectM01CarriesTheSource(const BlankDisc& disc, const std::wstring& id, const char* nrtTitle) {
    const std::string name = clipendvol::fileName(id.c_str());
    const std::string path = "QARIN/CLPR/" + name + "/" + name + "M01.XML";
    try {
        const lumbra::NonRealTimeMeta nrt = lumbra::readNonRealTimeMeta(disc.native(path), nullptr);
        // The synthesiser's packages were made on the first of January 2026.
        EXPECT_EQ(nrt.CreationDate.value.year, 2026);
        EXPECT_EQ(nrt.CreationDate.value.month, 1);
        EXPECT_EQ(nrt.CreationDate.value.day, 1);
        EXPECT_EQ(nrt.Title.has_value(), nrtTitle != nullptr) << disc.get(path);
        if (nrtTitle && nrt.Title) {
            EXPECT_EQ(nrt.Title->value.usAscii, nrtTitle);
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "M01.XML: " << e.what() << "\n" << disc.get(path);
    }
}

// The index names the clip's sub-stream file, which the disc layout written here does not hold;
// the core's check of the clip's NRT beside its files finds no error for it (only the warning
// that no proxy was found).
void expectNoSubStreamFileAndNoFindingForIt(const BlankDisc& disc, const std::wstring& id) {
    const std::string name = clipendvol::fileName(id.c_str());
    const std::string folder = "QARIN/CLPR/" + name + "/";
    EXPECT_NE(disc.get("QARIN/INDEX.XML").find("file=\"" + name + "S01.MXF\""), std::string::npos);
    EXPECT_FALSE(disc.has(folder + name + "S01.MXF"));
    lumbra::test::RecordingSink sink;
    try {
        const lumbra::ClipCompanionCheck check(disc.native(folder + name + "M01.XML"), "", "", &sink);
        EXPECT_TRUE(check.proxyPath.empty());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "companion check: " << e.what();
    }
    for (const auto& f : sink.findings)
        if (f.level >= 2) ADD_FAILURE() << f.level << " " << f.text;
}

// Records the clip as the next of ids; then the volume's checks pass, the index and its backup
// list exactly ids, every document reads and M01.XML carries what the source holds.
void recordAndCheck(const BlankDisc& disc, std::vector<std::wstring>& ids, const std::vector<std::uint8_t>& bytes,
                    const char* nrtTitle, const _Clip_Param& param) {
    wchar_t id[8];
    std::swprintf(id, std::size(id), L"C%04zu", ids.size() + 1);
    const rectest::Written w = rectest::record(disc.root(), id, bytes, param);
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    ids.push_back(id);
    expectVolumeChecksPass(disc.root(), param.recordTESK, param.mixedRecordingMode != 0);
    disc.expectSpaceAgrees();
    EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), ids);
    EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.BUP")), ids);
    // The clips present are the clips listed.
    std::vector<std::wstring> folders;
    for (const auto& e : std::filesystem::directory_iterator(disc.native("QARIN/CLPR")))
        folders.push_back(rectest::wide(e.path().filename().string()));
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, ids);
    // The index and its backup, the disc metadata, and each clip's M01.XML and C01.SMI.
    EXPECT_EQ(expectEveryDocumentReads(disc), 3 + 2 * ids.size());
    expectM01CarriesTheSource(disc, id, nrtTitle);
    expectNoSubStreamFileAndNoFindingForIt(disc, id);
}

// A freshly formatted blank disc is one the volume functions take as it is.
TEST(ClipsOnOneVolume, AFreshlyFormattedBlankDiscPassesTheVolumeChecks) {
    BlankDisc disc;
    expectVolumeChecksPass(disc.root());
    EXPECT_TRUE(listedClips(disc.get("QARIN/INDEX.XML")).empty());
    EXPECT_EQ(disc.get("QARIN/INDEX.BUP"), disc.get("QARIN/INDEX.XML"));
}

TEST(ClipsOnOneVolume, EachClipLeavesAVolumeItsChecksPassAndItsDocumentsRead) {
    const int frames = 60;  // two seconds
    const mxfsynth::Rational kNtsc{30000, 1001};
    // Clips of one volume number go onto one volume in this order (formats that may share a disc).
    const Family families[] = {
        {"D-10 50 625i25 4ch", 1, PresetId::D10_50_625i25, std::nullopt, "Harbour at dawn"},
        {"D-10 50 625i25 4ch again", 1, PresetId::D10_50_625i25, std::nullopt, nullptr},
        {"D-10 50 625i25 4ch a third", 1, PresetId::D10_50_625i25, std::nullopt, nullptr},
        {"D-10 30 625i25 4ch", 2, PresetId::D10_30_625i25, std::nullopt, nullptr},
        {"D-10 30 625i25 4ch again", 2, PresetId::D10_30_625i25, std::nullopt, nullptr},
        {"MPEG-2 HD 1080i25", 4, PresetId::Mpeg2HD_1080i25, std::nullopt, nullptr},
        {"MPEG-2 HD 1080i25 again", 4, PresetId::Mpeg2HD_1080i25, std::nullopt, nullptr},
        {"MPEG-2 HD 720p50", 5, PresetId::Mpeg2HD_720p50, std::nullopt, nullptr},
        {"D-10 50 525i29.97 4ch", 6, PresetId::D10_50_625i25, std::nullopt, nullptr, kNtsc},
        {"D-10 50 525i29.97 4ch again", 6, PresetId::D10_50_625i25, std::nullopt, nullptr, kNtsc},
        {"D-10 30 525i29.97 4ch", 7, PresetId::D10_30_625i25, std::nullopt, nullptr, kNtsc},
        {"MPEG-2 HD 1080i29.97", 8, PresetId::Mpeg2HD_1080i25, std::nullopt, nullptr, kNtsc},
    };
    std::unique_ptr<BlankDisc> disc;
    int volume = 0;
    std::vector<std::wstring> ids;
    for (const Family& f : families) {
        SCOPED_TRACE(f.what);
        if (f.volume != volume) {
            disc = std::make_unique<BlankDisc>();
            volume = f.volume;
            ids.clear();
        }
        // Two seconds, the shortest clip the disc takes: 120 frames at 720p50.
        const int count = f.preset == PresetId::Mpeg2HD_720p50 ? 2 * frames : frames;
        recordAndCheck(*disc, ids, buildClip(f, count), f.nrtTitle, intaketest::defaultParam());
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// With mixed recording on (as the check records every clip), only the frame-rate rule of the mix
// check that always runs parts clips: every 25/50 Hz family shares one volume, every 29.97/59.94 Hz
// family another. D-10 records 4 channels of 24 bits or 8 of 16.
TEST(ClipsOnOneVolume, EveryRecordableFamilySharesTheVolumeOfItsFrameRateGroup) {
    const mxfsynth::Rational kNtsc{30000, 1001};
    const Family families[] = {
        {"D-10 50 625i25 4ch", 1, PresetId::D10_50_625i25, std::nullopt, "Harbour at dawn"},
        {"D-10 50 625i25 8ch", 1, PresetId::D10_50_625i25, 8, nullptr},
        {"D-10 40 625i25 4ch", 1, PresetId::D10_40_625i25, std::nullopt, nullptr},
        {"D-10 40 625i25 8ch", 1, PresetId::D10_40_625i25, 8, nullptr},
        {"D-10 30 625i25 4ch", 1, PresetId::D10_30_625i25, std::nullopt, nullptr},
        {"D-10 30 625i25 8ch", 1, PresetId::D10_30_625i25, 8, nullptr},
        {"MPEG-2 HD 1080i25", 1, PresetId::Mpeg2HD_1080i25, std::nullopt, nullptr},
        {"MPEG-2 HD 720p50", 1, PresetId::Mpeg2HD_720p50, std::nullopt, nullptr},
        {"AVC-Intra 100 1080i25", 1, PresetId::AvcIntra100_1080i25, std::nullopt, nullptr},
        {"D-10 50 525i29.97 4ch", 2, PresetId::D10_50_625i25, std::nullopt, nullptr, kNtsc},
        {"D-10 50 525i29.97 8ch", 2, PresetId::D10_50_625i25, 8, nullptr, kNtsc},
        {"D-10 40 525i29.97 4ch", 2, PresetId::D10_40_625i25, std::nullopt, nullptr, kNtsc},
        {"D-10 40 525i29.97 8ch", 2, PresetId::D10_40_625i25, 8, nullptr, kNtsc},
        {"D-10 30 525i29.97 4ch", 2, PresetId::D10_30_625i25, std::nullopt, nullptr, kNtsc},
        {"D-10 30 525i29.97 8ch", 2, PresetId::D10_30_625i25, 8, nullptr, kNtsc},
        {"MPEG-2 HD 1080i29.97", 2, PresetId::Mpeg2HD_1080i25, std::nullopt, "Evening tide", kNtsc},
    };
    // AVC-Intra pictures come from Debian's ffmpeg; without it that family is left out.
    const std::string dir = ::testing::TempDir() + "families_volume_" + std::to_string(::getpid());
    std::optional<mxfsynth::ElementaryStream> avc;
    if (std::system("ffmpeg -version >/dev/null 2>&1") == 0) {
        std::filesystem::create_directories(dir);
        avc = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 60, dir);
    }
    _Clip_Param param = intaketest::defaultParam();
    param.mixedRecordingMode = 1;
    param.recordTESK = true;
    std::unique_ptr<BlankDisc> disc;
    int volume = 0;
    std::vector<std::wstring> ids;
    for (const Family& f : families) {
        SCOPED_TRACE(f.what);
        const bool avcIntra = f.preset == PresetId::AvcIntra100_1080i25;
        if (avcIntra && !avc) continue;
        if (f.volume != volume) {
            // Nine clips, each placed where its largest annulus fits: AVC-Intra's needs 28 MiB.
            disc = std::make_unique<BlankDisc>(262144);
            volume = f.volume;
            ids.clear();
        }
        // Two seconds, the shortest clip the disc takes.
        const int frames = f.preset == PresetId::Mpeg2HD_720p50 ? 120 : 60;
        recordAndCheck(*disc, ids, buildClip(f, frames, avcIntra ? &*avc : nullptr), f.nrtTitle, param);
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// The mix check's rules part the clips of one volume: without mixed recording a clip must have the
// first clip's video type, channel count, sound depth and frame rate; with it, only a frame rate of
// the first clip's group (25 and 50 Hz together, 29.97 and 59.94 Hz together). A clip that would
// break them is refused before anything is written.
TEST(ClipsOnOneVolume, AClipTheMixCheckKeepsOffTheVolumeIsRefusedBeforeAnythingIsWritten) {
    const mxfsynth::Rational kNtsc{30000, 1001};
    BlankDisc disc;
    const Family first{"D-10 50 625i25 4ch", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    ASSERT_FALSE(rectest::record(disc.root(), L"C0001", buildClip(first, 60)).raised);
    std::vector<std::wstring> ids{L"C0001"};
    struct Case {
        Family family;
        bool mixed;
        bool recorded;
    };
    const Case cases[] = {
        {{"another D-10 video type", 1, PresetId::D10_30_625i25, std::nullopt, nullptr}, false, false},
        {{"8 channels of 16 bits beside 4 of 24", 1, PresetId::D10_50_625i25, 8, nullptr}, false, false},
        {{"another frame-rate group", 1, PresetId::D10_50_625i25, std::nullopt, nullptr, kNtsc}, false, false},
        {{"an HD video type", 1, PresetId::Mpeg2HD_1080i25, std::nullopt, nullptr}, false, false},
        {{"the first clip's format", 1, PresetId::D10_50_625i25, std::nullopt, nullptr}, false, true},
        {{"mixed: another video type and channel count", 1, PresetId::D10_30_625i25, 8, nullptr}, true, true},
        {{"mixed: another frame-rate group", 1, PresetId::D10_50_625i25, std::nullopt, nullptr, kNtsc}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.what);
        _Clip_Param param = intaketest::defaultParam();
        param.mixedRecordingMode = c.mixed ? 1 : 0;
        const auto before = filesUnder(disc.native("QARIN"), true);
        const std::wstring id = L"C000" + std::to_wstring(ids.size() + 1);
        const rectest::Written w = rectest::record(disc.root(), id, buildClip(c.family, 60), param);
        if (c.recorded) {
            ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
            ids.push_back(id);
        } else {
            EXPECT_TRUE(w.raised);
            EXPECT_EQ(w.code, kEngineFormatIntermingle) << std::hex << w.code << " " << w.message;
            EXPECT_EQ(filesUnder(disc.native("QARIN"), true), before);
        }
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), ids);
        expectVolumeChecksPass(disc.root(), false, true);
    }
}

// The body UMID the source's system items carry (its package metadata set), as hex; empty
// without system items.
std::string sourceBodyUmid(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01,
                                         0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x00};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(key), std::end(key));
    if (at == bytes.end()) return "";
    std::size_t p = static_cast<std::size_t>(at - bytes.begin()) + 16;
    p += bytes[p] & 0x80 ? 1 + (bytes[p] & 0x7F) : 1;  // the set's BER length
    EXPECT_EQ(bytes[p], 0x83);  // the UMID item, 32 bytes
    mxfsynth::UMID umid{};
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(p + 3), bytes.begin() + static_cast<std::ptrdiff_t>(p + 35),
              umid.begin());
    return mxfsynth::umidHex(umid);
}

// The value of every BodyUmidBasicChange of the document.
std::vector<std::string> basicChangeValues(const std::string& text) {
    std::vector<std::string> values;
    for (std::size_t at = text.find("<BodyUmidBasicChange "); at != std::string::npos;
         at = text.find("<BodyUmidBasicChange ", at + 1)) {
        const std::size_t v = text.find("value=\"", at);
        values.push_back(v == std::string::npos || v > text.find('>', at)
                             ? std::string()
                             : text.substr(v + 7, text.find('"', v + 7) - v - 7));
    }
    return values;
}

// A source without body UMIDs gets the clip's own basic UMID with a source pack in every frame, so
// M01.XML names one valid body UMID from frame 0; a source's own basic body UMIDs are finalised:
// extended, with a new instance of their material and a source pack.
TEST(ClipsOnOneVolume, EveryClipsNrtNamesAValidBodyUmid) {
    BlankDisc disc;
    for (const bool withUmids : {false, true}) {
        SCOPED_TRACE(withUmids ? "source with body UMIDs" : "source without body UMIDs");
        mxfsynth::PresetOptions o;
        o.frames = 60;
        o.systemItem = true;
        mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25, o);
        // System items with their timecode, but no package metadata set and so no body UMID.
        if (!withUmids)
            for (auto& partition : d.partitions)
                for (auto& package : partition.packages)
                    package.elements.erase(std::remove_if(package.elements.begin(), package.elements.end(),
                                                          [](const mxfsynth::Element& e) {
                                                              return e.key == mxfsynth::tables::klvKey("PackageMetadataSet");
                                                          }),
                                           package.elements.end());
        const mxfsynth::BuildResult built = mxfsynth::build(d);
        const std::vector<std::uint8_t> bytes(built.bytes.begin(), built.bytes.end());
        const std::string carried = sourceBodyUmid(bytes);
        ASSERT_EQ(carried.empty(), !withUmids);
        const std::wstring id = withUmids ? L"C0002" : L"C0001";
        const rectest::Written w = rectest::record(disc.root(), id, bytes);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        expectVolumeChecksPass(disc.root());

        const std::string name = clipendvol::fileName(id.c_str());
        const std::string path = "QARIN/CLPR/" + name + "/" + name + "M01.XML";
        const std::string text = disc.get(path);
        SCOPED_TRACE(text);
        try {
            const lumbra::NonRealTimeMeta nrt = lumbra::readNonRealTimeMeta(disc.native(path), nullptr);
            ASSERT_FALSE(nrt.BodyUmidBasicChangeTable.empty());
            if (!withUmids) {
                EXPECT_EQ(nrt.BodyUmidBasicChangeTable.size(), 1u);
            }
            EXPECT_EQ(nrt.BodyUmidBasicChangeTable[0].value.frameCount, 0u);
            EXPECT_EQ(nrt.BodyUmidBasicChangeTable[0].value.value.size(), 32u);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "M01.XML: " << e.what();
        }
        const std::vector<std::string> values = basicChangeValues(text);
        ASSERT_FALSE(values.empty());
        // The frames' source pack: a when table from frame 0.
        EXPECT_NE(text.find("<BodyUmidWhenChange frameCount=\"0\""), std::string::npos);
        if (withUmids) {
            ASSERT_EQ(carried.size(), 64u);
            for (const std::string& v : values) {
                ASSERT_EQ(v.size(), 64u);
                EXPECT_EQ(v.substr(0, 20), "060A2B34010101050101");
                EXPECT_EQ(v.substr(24, 2), "33");
                EXPECT_NE(v.substr(26, 6), carried.substr(26, 6)) << "a new instance";
                EXPECT_EQ(v.substr(32), carried.substr(32)) << "of the source's material";
            }
        } else {
            ASSERT_EQ(values.size(), 1u);
            // The clip's own UMID, as the basic part of an extended UMID (length byte 33h).
            ASSERT_EQ(values[0].size(), 64u);
            EXPECT_EQ(values[0].substr(0, 20), "060A2B34010101050101");
            EXPECT_EQ(values[0].substr(24, 2), "33");
            EXPECT_NE(values[0].substr(32).find_first_not_of('0'), std::string::npos);
            const std::size_t ref = text.find("umidRef=\"");
            ASSERT_NE(ref, std::string::npos);
            std::string material = text.substr(ref + 9, 64);
            material.replace(24, 2, "33");
            EXPECT_EQ(values[0], material);
        }
    }
}

// The clip's id, folder and files come from the naming rules: no name ever writes over a clip
// on the volume, and a name the rules refuse is refused before anything is written.
TEST(ClipNaming, IdsComeFromTheNamingRulesAndNothingIsEverWrittenOver) {
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    BlankDisc disc;
    ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
    const auto first = filesUnder(disc.native("QARIN/CLPR/C0001"), true);
    ASSERT_FALSE(first.empty());
    std::vector<std::wstring> listed{L"C0001"};

    struct Case {
        const char* what;
        std::wstring name;
        std::uint32_t namingMode;
        bool lockFirst;
        std::uint32_t code;  // 0: recorded
        std::wstring id;     // the id it is recorded under
        std::wstring alias;
    };
    const Case cases[] = {
        {"the same id again", L"C0001", 1, false, kObjIdPresent, L"", L""},
        {"a locked clip's id", L"C0001", 1, true, kObjIdPresent, L"", L""},
        {"an id of more than five characters", L"C00012345", 1, false, kObjNameRefused, L"", L""},
        {"an automatic id given by the caller", L"C5000", 1, false, kObjNameRefused, L"", L""},
        {"an alias in naming mode 1", L"beach", 1, false, kObjNameRefused, L"", L""},
        {"an alias with a slash", L"be/ach", 2, false, kObjNameRefused, L"", L""},
        {"no name: the first automatic id", L"", 1, false, 0, L"C5000", L""},
        {"an alias: the next automatic id", L"beach", 2, false, 0, L"C5001", L"beach"},
        {"the same alias again", L"beach", 2, false, kObjAliasUsed, L"", L""},
        {"no name in naming mode 2: an automatic id, no alias", L"", 2, false, 0, L"C5002", L""},
        {"more than five characters in naming mode 2: an alias", L"C00012345", 2, false, 0, L"C5003", L"C00012345"},
        {"an id in naming mode 2", L"C0002", 2, false, 0, L"C0002", L""},
        {"a listed id in naming mode 2", L"C0002", 2, false, kObjIdPresent, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lockFirst) LockClipFile(disc.root(), L"C0001", true, 1);
        _Clip_Param param = intaketest::defaultParam();
        param.namingMode = static_cast<_NORL_NAMING_MODE>(c.namingMode);
        const auto before = filesUnder(disc.native("QARIN/CLPR"), false);
        const rectest::Written w = rectest::record(disc.root(), c.name, bytes, param);
        if (c.lockFirst) LockClipFile(disc.root(), L"C0001", false, 1);
        if (c.code != 0) {
            EXPECT_TRUE(w.raised);
            EXPECT_EQ(w.code, c.code) << std::hex << w.code << " " << w.message;
            EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR"), false), before);
        } else {
            ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
            listed.push_back(c.id);
            const std::string folder = "QARIN/CLPR/" + clipendvol::fileName(c.id.c_str());
            EXPECT_TRUE(disc.has(folder + "/" + clipendvol::fileName(c.id.c_str()) + "V01.MXF"));
        }
        if (c.code == 0) {
            // The alias list names the clip exactly when it was recorded under an alias.
            const std::string aliases = disc.get("QARIN/ALIAS.XML");
            const std::string clipId = "clipId=\"" + clipendvol::fileName(c.id.c_str()) + "\"";
            EXPECT_EQ(aliases.find(clipId) != std::string::npos, !c.alias.empty()) << aliases;
            if (!c.alias.empty()) {
                EXPECT_NE(aliases.find("value=\"" + clipendvol::fileName(c.alias.c_str()) + "\""), std::string::npos)
                    << aliases;
            }
        }
        EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR/C0001"), true), first);
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), listed);
        expectVolumeChecksPass(disc.root());
    }
    // The index and the alias list with their backups, the disc metadata, and each clip's M01.XML
    // and C01.SMI.
    EXPECT_EQ(expectEveryDocumentReads(disc), 5 + 2 * listed.size());
}

// AVC-Intra 100 (real pictures from Debian's ffmpeg), recorded with TESK recording on.
TEST(ClipsOnOneVolume, AvcIntraClipsLeaveAVolumeItsChecksPass) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = ::testing::TempDir() + "avci_volume_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const auto essence = mxfsynth::makeEssence(mxfsynth::EssenceKind::AvcIntra100_1080i25, 60, dir);
    mxfsynth::PresetOptions o;
    o.essence = &essence;
    o.systemItem = true;
    const mxfsynth::BuildResult built = mxfsynth::build(mxfsynth::makePreset(PresetId::AvcIntra100_1080i25, o));
    const std::vector<std::uint8_t> bytes(built.bytes.begin(), built.bytes.end());
    _Clip_Param param = intaketest::defaultParam();
    param.recordTESK = true;
    BlankDisc disc;
    std::vector<std::wstring> ids;
    for (const wchar_t* id : {L"C0001", L"C0002"}) {
        const rectest::Written w = rectest::record(disc.root(), id, bytes, param);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        ids.push_back(id);
        expectVolumeChecksPass(disc.root(), true);
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), ids);
        const std::string name = clipendvol::fileName(id);
        EXPECT_NO_THROW(lumbra::readNonRealTimeMeta(disc.native("QARIN/CLPR/" + name + "/" + name + "M01.XML"), nullptr));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// With the older versions on (CreateVolume of a medium that takes them), every document a
// clip's end writes carries the older namespaces.
TEST(ClipsOnOneVolume, OlderVersionsModeWritesEveryDocumentWithTheOlderNamespaces) {
    _Volume_Param volumeParam{};
    volumeParam.norl23Test = 1;
    Media_Param_ media{};
    media.MediaCharacter = 'S';
    CreateVolume(L"", volumeParam, media, nullptr);
    CreateVolumeEnd();
    BlankDisc disc;
    _Clip_Param param = intaketest::defaultParam();
    param.namingMode = static_cast<_NORL_NAMING_MODE>(2);
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const rectest::Written w = rectest::record(disc.root(), L"harbour", buildClip(d10, 60), param);
    // The process-wide settings CreateVolume made go back to their defaults.
    ZymaCtrlVolumeTestAccess::reset();
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    const struct {
        const char* file;
        const char* ns;
    } documents[] = {
        {"QARIN/INDEX.XML", "xmlns=\"urn:schemas-lumbraMedia:index:ver.1.40\""},
        {"QARIN/INDEX.BUP", "xmlns=\"urn:schemas-lumbraMedia:index:ver.1.40\""},
        {"QARIN/CLPR/C5000/C5000M01.XML", "xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.1.30\""},
        {"QARIN/CLPR/C5000/C5000M01.XML", "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.1.40\""},
        {"QARIN/CLPR/C5000/C5000C01.SMI", "urn:schemas-lumbraMedia:edl:ver.1.40:clipInfo"},
        // The alias list keeps its serialiser's namespace in either mode.
        {"QARIN/ALIAS.XML", "xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1."},
        {"QARIN/ALIAS.BUP", "xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1."},
    };
    for (const auto& d : documents) {
        const std::string text = disc.get(d.file);
        EXPECT_NE(text.find(d.ns), std::string::npos) << d.file << "\n" << text;
        EXPECT_EQ(text.find("ver.2.00"), std::string::npos) << d.file << "\n" << text;
    }
    EXPECT_NE(disc.get("QARIN/ALIAS.XML").find("harbour"), std::string::npos);
    expectVolumeChecksPass(disc.root());
    // The older documents read as the current ones do: the index, the alias list and their
    // backups, the disc metadata, M01.XML and C01.SMI.
    EXPECT_EQ(expectEveryDocumentReads(disc), 7u);
    // The disc metadata is the format's until a disc metadata writer writes it: a recording leaves
    // it, and the format's version is what parseDiscmeta reports of the disc.
    const std::string index = disc.get("QARIN/INDEX.XML"), discMeta = disc.get("QARIN/DISCMETA.XML");
    const std::size_t id = index.find("qarinId=\"") + 9;
    bool norl23 = true;
    EXPECT_TRUE(NorlWriter::parseDiscmeta(discMeta.data(), static_cast<int>(discMeta.size()),
                                          index.substr(id, index.find('"', id) - id), norl23));
    EXPECT_FALSE(norl23) << discMeta;
}

// The clip's files take their blocks from the volume's free space as they grow. A clip larger than
// what is left keeps the annuli the volume could take and ends cut for size; a volume without room
// for one annulus refuses the next clip before anything is written. After each, the stand-in's
// bookkeeping agrees with the files and the earlier clip is as it was.
TEST(ClipPlacement, AClipBeyondTheFreeSpaceIsCutAndAFullVolumeRefusesTheNext) {
    // Each volume holds the short clip and two annuli of the long one: an annulus needs an area
    // that holds the largest one the format makes, and room for the footers.
    const struct {
        Family family;
        int shortFrames, longFrames;
        std::uint32_t zoneBlocks;
        int annulusFrames;
    } cases[] = {
        {{"D-10 50 625i25", 1, PresetId::D10_50_625i25, std::nullopt, nullptr}, 60, 250, 28000, 50},
        {{"MPEG-2 HD 720p50", 1, PresetId::Mpeg2HD_720p50, std::nullopt, nullptr}, 120, 500, 19500, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.what);
        const std::vector<std::uint8_t> shortClip = buildClip(c.family, c.shortFrames);
        const std::vector<std::uint8_t> longClip = buildClip(c.family, c.longFrames);
        BlankDisc disc(c.zoneBlocks);
        const std::uint64_t blank = disc.freeBlocks();
        ASSERT_FALSE(rectest::record(disc.root(), L"C0001", shortClip).raised);
        disc.expectSpaceAgrees();
        const auto first = filesUnder(disc.native("QARIN/CLPR/C0001"), true);
        EXPECT_LT(disc.freeBlocks(), blank);
        const std::uint64_t afterFirst = disc.freeBlocks();

        const rectest::Written cut = rectest::record(disc.root(), L"C0002", longClip);
        ASSERT_FALSE(cut.raised) << std::hex << cut.code << " " << cut.message;
        EXPECT_EQ(cut.status, NORL_TRUNCATE_ANNULUS);
        // The cut clip keeps the general metadata the uncut one of the same source keeps.
        EXPECT_EQ(disc.has("QARIN/CLPR/C0002/C0002M02.KLV"), disc.has("QARIN/CLPR/C0001/C0001M02.KLV"));
        if (c.family.preset == PresetId::D10_50_625i25) {
            EXPECT_TRUE(disc.has("QARIN/CLPR/C0002/C0002M02.KLV"));
        }
        expectVolumeChecksPass(disc.root());
        disc.expectSpaceAgrees();
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), (std::vector<std::wstring>{L"C0001", L"C0002"}));
        EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR/C0001"), true), first);
        const std::string nrt = disc.get("QARIN/CLPR/C0002/C0002M01.XML");
        const std::size_t at = nrt.find("<Duration value=\"");
        ASSERT_NE(at, std::string::npos);
        const int duration = std::stoi(nrt.substr(at + 17));
        EXPECT_GT(duration, c.annulusFrames);
        EXPECT_LE(duration, 2 * c.annulusFrames);
        if (c.family.preset == PresetId::Mpeg2HD_720p50) {
            EXPECT_EQ(duration % 2, 0) << "frames come in pairs at 50p";
        }
        // The cut video keeps whole pictures, the source's first ones, and reads as MXF to its footer.
        const std::string video = disc.get("QARIN/CLPR/C0002/C0002V01.MXF");
        EXPECT_EQ(kittest::kitFatal(video), "");
        const std::vector<std::string> pictures = rectest::essenceOf(video);
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(duration));
        const intaketest::IntakeResult source = intaketest::runIntake(longClip, 0, 4u << 20, intaketest::defaultParam());
        ASSERT_FALSE(source.raised) << source.message;
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            const std::vector<std::uint8_t>& picture = source.record->units.at(n).picture;
            ASSERT_EQ(pictures[n], std::string(picture.begin(), picture.end())) << "picture " << n;
        }
        const std::uint64_t afterCut = disc.freeBlocks();

        // What is left cannot take an annulus: the next clip is refused before anything is written.
        const auto before = filesUnder(disc.native("QARIN/CLPR"), true);
        const std::string index = disc.get("QARIN/INDEX.XML");
        const rectest::Written refused = rectest::record(disc.root(), L"C0003", shortClip);
        EXPECT_TRUE(refused.raised);
        EXPECT_EQ(refused.code, kVolumeNoSpace) << std::hex << refused.code << " " << refused.message;
        EXPECT_NE(refused.message.find("AnnulusWriteManager::create error"), std::string::npos) << refused.message;
        EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR"), true), before);
        EXPECT_EQ(disc.get("QARIN/INDEX.XML"), index);
        EXPECT_EQ(disc.freeBlocks(), afterCut);
        expectVolumeChecksPass(disc.root());

        // Deleting the cut clip gives its blocks back.
        try {
            DeleteClipFile(disc.root(), L"C0002", 1);
        } catch (const NorlWriterException& e) {
            FAIL() << "DeleteClipFile: " << e.what();
        }
        EXPECT_EQ(disc.freeBlocks(), afterFirst);
        disc.expectSpaceAgrees();
        expectVolumeChecksPass(disc.root());
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), std::vector<std::wstring>{L"C0001"});
        EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR/C0001"), true), first);
    }
}

// The decoded frames of an MPEG-2 elementary stream, one MD5 each, in display order.
std::vector<std::string> decodedFrames(const std::string& es) {
    const std::string out = es + ".framemd5";
    if (mxfsynth::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "mpegvideo", "-i", es, "-f", "framemd5",
                              out}) != 0)
        return {};
    std::vector<std::string> md5s;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 1));
    for (std::string& m : md5s) m.erase(0, m.find_first_not_of(' '));
    return md5s;
}

// Every written file of the clip is a run of KLV packets that ends with the file.
void expectKlvToTheEnd(const std::string& file, const std::string& name) {
    const std::vector<rectest::Packet> packets = rectest::packetsOf(file);
    ASSERT_FALSE(packets.empty()) << name;
    EXPECT_EQ(packets.back().value + packets.back().length, file.size()) << name << ": the walk stops at "
                                                                         << packets.back().value + packets.back().length;
}

// A 4-channel HD clip on a disc gets the no-signal channels its check announces: eight channels
// written and listed, and the disc's own checks pass.
TEST(ClipPlacement, AFourChannelHdClipIsWrittenWithTheNoSignalChannelsAdded) {
    for (const PresetId preset : {PresetId::Mpeg2HD_1080i25, PresetId::Mpeg2HD_720p50}) {
        SCOPED_TRACE(static_cast<int>(preset));
        BlankDisc disc;
        const rectest::Written w =
            rectest::record(disc.root(), L"C0001", buildClip({"MPEG-2 HD, 4 channels", 1, preset, 4u, nullptr}, 120));
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        expectVolumeChecksPass(disc.root());
        IndexStreamWriterImpl index;
        const std::string text = disc.get("QARIN/INDEX.XML");
        ASSERT_EQ(index.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0u);
        std::uint32_t code = 0;
        const Index::IndexData* data = index.getIndexData(code);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->clipTable.clips.size(), 1u);
        EXPECT_EQ(data->clipTable.clips[0].ch, 8u);
        for (int ch = 1; ch <= 8; ++ch)
            EXPECT_TRUE(disc.has("QARIN/CLPR/C0001/C0001A0" + std::to_string(ch) + ".MXF")) << ch;
    }
}

// On a three-zone volume the free-area search takes zones 1 and 2: with zone 1 taken whole by
// another file the clip goes to zone 2, whole.
TEST(ClipPlacement, AThreeZoneVolumeWhoseZoneOneIsFullTakesTheClipInZoneTwo) {
    BlankDisc disc(8192, 65536);
    const std::string filler = "FILLER.BIN";
    std::uint64_t taken = 0;
    ASSERT_EQ(discfs::updateState(disc.native(""), [&](discfs::State& s) {
                  std::vector<discfs::Area> zone1;
                  for (const discfs::Area& a : s.freeRuns)
                      if (a.zone == 1) zone1.push_back(a);
                  for (const discfs::Area& a : zone1) {
                      discfs::allocate(s, a);
                      s.extents[filler].push_back(a);
                      taken += a.count;
                  }
                  return 0u;
              }),
              0u);
    ASSERT_GT(taken, 0u);
    {
        std::ofstream(disc.native(filler), std::ios::binary);
    }
    std::filesystem::resize_file(disc.native(filler), taken * 2048);
    disc.expectSpaceAgrees();
    const std::uint64_t before = disc.freeBlocks();

    const rectest::Written w = rectest::record(
        disc.root(), L"C0001", buildClip({"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr}, 60));
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    EXPECT_EQ(w.status, NORL_TRUNCATE_NONE);
    expectVolumeChecksPass(disc.root());
    disc.expectSpaceAgrees();
    const discfs::State s = disc.state();
    std::uint64_t clipBlocks = 0;
    for (const auto& [path, areas] : s.extents) {
        // The essence; the clip's documents are placed by the file system.
        const bool essence = path.size() > 4 && (path.substr(path.size() - 4) == ".MXF" || path.substr(path.size() - 4) == ".BIM");
        if (path.rfind("QARIN/CLPR/C0001/", 0) != 0 || !essence) continue;
        for (const discfs::Area& a : areas) {
            EXPECT_EQ(a.zone, 2u) << path;
            clipBlocks += a.count;
        }
    }
    EXPECT_GT(clipBlocks, 0u);
    EXPECT_LE(disc.freeBlocks(), before - clipBlocks);
    std::uint64_t filled = 0;
    for (const discfs::Area& a : s.extents.at(filler)) filled += a.count;
    EXPECT_EQ(filled, taken);
}

// With the source's UMID kept (UMID mode 2) the source's NRT document must name the file's own
// material: then the clip's document keeps its TargetMaterial; naming another one is refused with
// a line that says so.
TEST(ClipsOnOneVolume, KeepingTheSourcesUmidTakesAnNrtDocumentOfItsOwnMaterial) {
    mxfsynth::PresetOptions o;
    o.frames = 60;
    o.systemItem = true;
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::D10_50_625i25, o);
    std::string material;
    for (const mxfsynth::MetadataSet& set : d.headerSets) {
        const mxfsynth::Property* uid = set.name == "MaterialPackage" ? set.find(0x4401) : nullptr;
        if (!uid || uid->value.size() != 32) continue;
        mxfsynth::UMID u{};
        std::copy(uid->value.begin(), uid->value.end(), u.begin());
        material = mxfsynth::umidHex(u);
    }
    ASSERT_EQ(material.size(), 64u);
    _Clip_Param param = intaketest::defaultParam();
    param.umidMode = 2;
    auto withNrt = [&](const std::string& target) {
        mxfsynth::FileDescription withDocument = d;
        withDocument.headerSets.push_back(nrtItem(sourceNrt("kept", 60, target)));
        const mxfsynth::BuildResult r = mxfsynth::build(withDocument);
        return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
    };
    BlankDisc disc;
    const rectest::Written kept = rectest::record(disc.root(), L"C0001", withNrt(material), param);
    ASSERT_FALSE(kept.raised) << std::hex << kept.code << " " << kept.message;
    const std::string nrt = disc.get("QARIN/CLPR/C0001/C0001M01.XML");
    EXPECT_NE(nrt.find("<TargetMaterial umidRef=\"" + material + "\""), std::string::npos) << nrt;
    EXPECT_NE(nrt.find("usAscii=\"kept\""), std::string::npos) << nrt;
    expectVolumeChecksPass(disc.root());

    const std::string other = "060A2B340101010501010D4313000000AE1D3DF2C5B9450D8F2E3A41C1A2D3E4";
    ASSERT_NE(other, material);
    const rectest::Written refused = rectest::record(disc.root(), L"C0002", withNrt(other), param);
    ASSERT_TRUE(refused.raised);
    EXPECT_EQ(refused.code, 0x91000005u) << std::hex << refused.code << " " << refused.message;
    EXPECT_EQ(refused.point, errorpoint::A(22, 2));
    velk::veridane::RefusalFacts facts;
    facts.detail = refused.detail;
    // The line in the process's language, both of which name the document.
    EXPECT_NE(velk::veridane::refusalReason(refused.point, refused.code, facts).find("NRT"), std::string::npos);
    expectVolumeChecksPass(disc.root());
    EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), std::vector<std::wstring>{L"C0001"});
}

// The body UMID's When counts the frame counter on the 25- or 29.97-frame count of its rate code:
// at 50p each progressive frame is one unit, and the records kept one per frame pair step two
// units, so the When table "increase"s; at 25i it "increment"s. In UMID mode 1 every frame's basic
// UMID has a new instance, so the basic table reads start, start, ..., limited with "over".
TEST(ClipsOnOneVolume, TheBodyUmidsWhenCountsTheFrameCounterAtEveryRate) {
    const struct {
        PresetId preset;
        const char* status;
    } rows[] = {{PresetId::Mpeg2HD_720p50, "increase"}, {PresetId::Mpeg2HD_1080i25, "increment"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.preset));
        BlankDisc disc;
        const rectest::Written w =
            rectest::record(disc.root(), L"C0001", buildClip({"HD", 1, row.preset, std::nullopt, nullptr}, 120));
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        const std::string nrt = disc.get("QARIN/CLPR/C0001/C0001M01.XML");
        // {status, count of units} of each When entry.
        std::vector<std::pair<std::string, std::uint32_t>> entries;
        for (std::size_t at = nrt.find("<BodyUmidWhenChange "); at != std::string::npos;
             at = nrt.find("<BodyUmidWhenChange ", at + 1)) {
            const std::string line = nrt.substr(at, nrt.find('>', at) - at);
            const std::size_t s = line.find("status=\"") + 8, v = line.find("value=\"") + 7;
            std::uint32_t time = 0;
            for (int i = 3; i >= 0; --i) time = time << 8 | static_cast<std::uint32_t>(std::stoul(line.substr(v + 2 * i, 2), nullptr, 16));
            entries.push_back({line.substr(s, line.find('"', s) - s), time >> 6});
        }
        ASSERT_EQ(entries.size(), 2u) << nrt;
        EXPECT_EQ(entries[0].first, row.status) << nrt;
        EXPECT_EQ(entries[1].first, "end") << nrt;
        EXPECT_EQ(entries[1].second - entries[0].second, 119u) << nrt;
        std::size_t basics = 0, starts = 0;
        for (std::size_t at = nrt.find("<BodyUmidBasicChange "); at != std::string::npos;
             at = nrt.find("<BodyUmidBasicChange ", at + 1), ++basics)
            if (nrt.compare(nrt.find("status=\"", at), 14, "status=\"start\"") == 0) ++starts;
        EXPECT_GT(basics, 2u) << nrt;
        EXPECT_EQ(starts, basics - 1) << nrt;
        EXPECT_NE(nrt.find("status=\"over\"", nrt.rfind("<BodyUmidBasicChange ")), std::string::npos) << nrt;
    }
}

// A progressive source whose VideoLineMap names one line is recorded: the line map the video file
// carries is the two-line batch with no second field, whether the header is made anew (UMID mode
// 0) or copies the source's picture items (mode 1).
TEST(ClipsOnOneVolume, AProgressiveSourcesOneLineVideoLineMapIsRecordedAsTheTwoLineBatch) {
    mxfsynth::PresetOptions o;
    o.frames = 120;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    mxfsynth::FileDescription d = mxfsynth::makePreset(PresetId::Mpeg2HD_720p50, o);
    bool cut = false;
    for (mxfsynth::MetadataSet& set : d.headerSets)
        if (mxfsynth::Property* p = set.name.find("Descriptor") != std::string::npos ? set.find(0x320D) : nullptr) {
            p->value = {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 26};
            cut = true;
        }
    ASSERT_TRUE(cut);
    const mxfsynth::BuildResult built = mxfsynth::build(d);
    const std::vector<std::uint8_t> source(built.bytes.begin(), built.bytes.end());
    for (const std::uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        _Clip_Param param = intaketest::defaultParam();
        param.umidMode = mode;
        BlankDisc disc;
        const rectest::Written w = rectest::record(disc.root(), L"C0001", source, param);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        const std::string video = disc.get("QARIN/CLPR/C0001/C0001V01.MXF");
        const std::string item = std::string("\x32\x0D\x00\x10", 4);
        const std::size_t at = video.find(item);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(video.substr(at + 4, 16), std::string("\0\0\0\2\0\0\0\4\0\0\0\x1A\0\0\0\0", 16));
        expectVolumeChecksPass(disc.root());
    }
}

// A clip the volume's room cuts below the shortest duration is refused as a full disc.
TEST(ClipPlacement, AClipCutBelowTheShortestDurationIsAFullDisc) {
    BlankDisc disc(12000);
    const rectest::Written w =
        rectest::record(disc.root(), L"C0001", buildClip({"MPEG-2 HD", 1, PresetId::Mpeg2HD_1080i25, std::nullopt, nullptr}, 101));
    ASSERT_TRUE(w.raised);
    EXPECT_EQ(w.code, 0x89000007u) << std::hex << w.code << " " << w.message;
    EXPECT_NE(w.message.find("Disc Full"), std::string::npos) << w.message;
    expectVolumeChecksPass(disc.root());
    disc.expectSpaceAgrees();
    EXPECT_TRUE(listedClips(disc.get("QARIN/INDEX.XML")).empty());
}

// A volume that fills at the clip's first annulus keeps none of the clip: the disc is full, as for a
// clip it cuts below the shortest duration, and the volume stays as it was.
TEST(ClipPlacement, AVolumeFullAtTheFirstAnnulusIsAFullDisc) {
    BlankDisc disc;
    const std::string root = disc.native("");
    bool filled = false;
    MetafilesTestAccess::setReplaceStepHook([&](const char* step, const std::wstring&) {
        if (filled || std::string(step) != "writeAnnulus") return;
        filled = true;
        volume_test::leaveFreeBlocks(root, 64);
    });
    const rectest::Written w = rectest::record(
        disc.root(), L"C0001", buildClip({"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr}, 60));
    MetafilesTestAccess::setReplaceStepHook(nullptr);
    ASSERT_TRUE(filled);
    ASSERT_TRUE(w.raised);
    EXPECT_EQ(w.code, 0x89000007u) << std::hex << w.code << " " << w.message;
    EXPECT_NE(w.message.find("Disc Full(Over max recordable frame)"), std::string::npos) << w.message;
    EXPECT_EQ(w.point, errorpoint::A(21, 2));
    EXPECT_TRUE(listedClips(disc.get("QARIN/INDEX.XML")).empty());
    expectVolumeChecksPass(disc.root());
    disc.expectSpaceAgrees();
}

// A write of the clip's files that the medium fails (a CRC error) fails the clip with the failed
// write's code where its writers end, and the repair leaves the volume as it was.
TEST(ClipPlacement, AFailedWriteOfTheClipsFilesFailsTheClipWithItsCode) {
    BlankDisc disc;
    const std::string root = disc.native("");
    const auto faults = [&](const std::function<void(discfs::State&)>& edit) {
        ASSERT_EQ(discfs::updateState(root, [&](discfs::State& s) -> std::uint32_t {
                      edit(s);
                      return 0;
                  }),
                  0u);
    };
    faults([](discfs::State& s) { s.faults.push_back({"write", 2, discfs::kErrorCrc, 1, 0}); });
    const rectest::Written w = rectest::record(
        disc.root(), L"C0001", buildClip({"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr}, 60));
    faults([](discfs::State& s) { s.faults.clear(); });
    ASSERT_TRUE(w.raised);
    EXPECT_EQ(w.code, 0x8200000Du) << std::hex << w.code << " " << w.message;
    EXPECT_NE(w.message.find("WriterThread error"), std::string::npos) << w.message;
    EXPECT_TRUE(listedClips(disc.get("QARIN/INDEX.XML")).empty());
    EXPECT_FALSE(disc.has("QARIN/CLPR/C0001"));
    expectVolumeChecksPass(disc.root());
    disc.expectSpaceAgrees();
}

// A new clip continues after the clip the index lists last, not in a hole an earlier clip left.
TEST(ClipPlacement, ANewClipGoesAfterTheLastClipNotIntoTheHoleOfADeletedOne) {
    BlankDisc disc;
    const std::vector<std::uint8_t> bytes =
        buildClip({"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr}, 100);
    for (const wchar_t* id : {L"C0001", L"C0002"}) {
        const rectest::Written w = rectest::record(disc.root(), id, bytes);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    }
    // Blocks of the clip's files in zone 1: {first, end}.
    auto span = [&](const std::string& id) {
        std::pair<std::uint64_t, std::uint64_t> s{UINT64_MAX, 0};
        for (const auto& [path, areas] : disc.state().extents) {
            // The essence: the clip's documents take blocks of their own wherever there is room.
            const bool essence = path.size() > 4 && (path.compare(path.size() - 4, 4, ".MXF") == 0 ||
                                                     path.compare(path.size() - 4, 4, ".BIM") == 0);
            if (path.rfind("QARIN/CLPR/" + id + "/", 0) != 0 || !essence) continue;
            for (const discfs::Area& a : areas) {
                EXPECT_EQ(a.zone, 1u) << path;
                s.first = std::min<std::uint64_t>(s.first, a.start);
                s.second = std::max<std::uint64_t>(s.second, std::uint64_t{a.start} + a.count);
            }
        }
        return s;
    };
    const auto first = span("C0001");
    const auto second = span("C0002");
    ASSERT_LE(first.second, second.first);
    // The hole is large enough to take the next clip's first annulus.
    AnnulusFileIO::AnnulusParam param;
    AnnulusFileIO::USBManager::getDefaultParam(param, AnnulusFileIO::kWriteClip, 0, false);
    ASSERT_GE(static_cast<std::int64_t>(second.first), param.maxAnnulusSize);
    try {
        DeleteClipFile(disc.root(), L"C0001", 1);
    } catch (const NorlWriterException& e) {
        FAIL() << "DeleteClipFile: " << e.what();
    }
    const rectest::Written w = rectest::record(disc.root(), L"C0003", bytes);
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    const auto third = span("C0003");
    EXPECT_GE(third.first, second.second) << "C0003 starts at block " << third.first << ", C0002 ends at "
                                          << second.second;
    expectVolumeChecksPass(disc.root());
    disc.expectSpaceAgrees();
}

// A long-GOP clip cut for a full volume ends on whole pictures that show as the source's first
// frames, all their references kept; the picture pointers, the duration and every sound file
// agree on that count, the room the cut left in each file is a fill item, and the general
// metadata stays.
TEST(ClipPlacement, ALongGopClipCutForSizeKeepsTheSourcesFirstFramesInEveryFile) {
    if (!rectest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no real MPEG-2 pictures";
    TempDir dir("size_cut");
    const struct {
        const char* what;
        PresetId preset;
        const char* source;  // ffmpeg's test source
        int frames;
        std::vector<std::string> encode;
        std::uint64_t soundPerFrame;  // bytes of each channel
    } cases[] = {
        {"MPEG-2 HD 1080i25", PresetId::Mpeg2HD_1080i25, "testsrc2=size=1920x1080:rate=25", 150,
         {"-flags:v", "+ildct+ilme+bitexact", "-top", "1"}, 1920 * 3},
        {"MPEG-2 HD 720p50", PresetId::Mpeg2HD_720p50, "testsrc2=size=1280x720:rate=50", 300, {"-flags:v", "+bitexact"},
         960 * 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string es = dir.path + "/" + std::to_string(c.frames) + ".m2v";
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", c.source,
                                         "-frames:v", std::to_string(c.frames), "-c:v", "mpeg2video", "-pix_fmt",
                                         "yuv422p", "-profile:v", "0", "-level:v", "2", "-b:v", "50M", "-minrate", "50M",
                                         "-maxrate", "50M", "-bufsize", "17825792", "-g", "12", "-bf", "2"};
        argv.insert(argv.end(), c.encode.begin(), c.encode.end());
        argv.insert(argv.end(), {"-threads", "1", "-f", "mpeg2video", es});
        ASSERT_EQ(mxfsynth::runProgram(argv), 0);
        const mxfsynth::ElementaryStream stream = mxfsynth::splitMpeg2(rectest::readFile(es));
        ASSERT_EQ(stream.frames.size(), static_cast<std::size_t>(c.frames));
        const std::vector<std::string> sourceFrames = decodedFrames(es);
        ASSERT_EQ(sourceFrames.size(), static_cast<std::size_t>(c.frames));
        const Family family{c.what, 1, c.preset, std::nullopt, nullptr};
        // Room for two annuli of the clip, not for a third.
        BlankDisc disc(20000);
        const rectest::Written w = rectest::record(disc.root(), L"C0001", buildClip(family, c.frames, &stream));
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(w.status, NORL_TRUNCATE_ANNULUS);
        expectVolumeChecksPass(disc.root());
        disc.expectSpaceAgrees();

        const std::string folder = "QARIN/CLPR/C0001/C0001";
        const std::string nrt = disc.get(folder + "M01.XML");
        const std::size_t at = nrt.find("<Duration value=\"");
        ASSERT_NE(at, std::string::npos);
        const int n = std::stoi(nrt.substr(at + 17));
        ASSERT_GT(n, 0);
        ASSERT_LT(n, c.frames);
        if (c.preset == PresetId::Mpeg2HD_720p50) {
            EXPECT_EQ(n % 2, 0) << "frames come in pairs at 50p";
        }

        const std::string video = disc.get(folder + "V01.MXF");
        expectKlvToTheEnd(video, "V01.MXF");
        const std::vector<std::string> pictures = rectest::essenceOf(video);
        ASSERT_EQ(pictures.size(), static_cast<std::size_t>(n));
        const std::string cut = dir.path + "/cut.m2v";
        {
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            for (const std::string& p : pictures) out << p;
        }
        const std::vector<std::string> decoded = decodedFrames(cut);
        EXPECT_EQ(decoded, std::vector<std::string>(sourceFrames.begin(), sourceFrames.begin() + n));

        // Each picture pointer names the file position of one of the kept pictures' bytes.
        std::set<std::uint64_t> picturesAt;
        for (const rectest::Packet& p : rectest::packetsOf(video)) picturesAt.insert(p.value);
        const std::string table = disc.get(folder + "I01.PPN");
        std::size_t entries = 0;
        for (std::size_t e = 8; e + 8 <= table.size(); e += 8, ++entries) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(table.data()) + e;
            const std::uint64_t offset =
                b[0] | b[1] << 8 | b[2] << 16 | std::uint64_t{b[3]} << 24 | std::uint64_t{b[4] & 0x3Fu} << 32;
            EXPECT_EQ(picturesAt.count(offset), 1u) << "entry " << entries << " at " << offset;
        }
        EXPECT_EQ(entries, static_cast<std::size_t>(n));

        for (int ch = 1; ch <= 8; ++ch) {
            const std::string name = "A0" + std::to_string(ch) + ".MXF";
            const std::string sound = disc.get(folder + name);
            expectKlvToTheEnd(sound, name);
            std::uint64_t bytes = 0;
            for (const std::string& e : rectest::essenceOf(sound)) bytes += e.size();
            EXPECT_EQ(bytes, c.soundPerFrame * static_cast<std::uint64_t>(n)) << name;
        }
    }
}

// The documents two clips' ends write, with what differs from run to run (UMIDs, the body UMIDs'
// times, dates and times) masked, as one digest: the bytes as they were written before the clip end's documents and
// commit were shared with the volume operations.
// The documents two clips' ends write, with what differs from run to run (UMIDs, dates and times)
// masked, as one digest: the bytes as they were written before the clip end's documents and
// commit were shared with the volume operations, every element on a line of its own.
TEST(ClipsOnOneVolume, TheClipEndWritesTheSameDocumentsAsBefore) {
    ZymaCtrlVolumeTestAccess::reset();
    BlankDisc disc;
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, "beach at dawn"};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
    _Clip_Param param = intaketest::defaultParam();
    param.namingMode = static_cast<_NORL_NAMING_MODE>(2);
    ASSERT_FALSE(rectest::record(disc.root(), L"harbour", bytes, param).raised);
    static const std::regex varying("[0-9A-Fa-f]{32,}|BodyUmidWhenChange [^>]*|[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9:.]+(Z|[+-][0-9:]+)?");
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char* file : {"QARIN/INDEX.XML", "QARIN/INDEX.BUP", "QARIN/ALIAS.XML", "QARIN/ALIAS.BUP",
                             "QARIN/CLPR/C0001/C0001C01.SMI", "QARIN/CLPR/C0001/C0001M01.XML",
                             "QARIN/CLPR/C5000/C5000C01.SMI", "QARIN/CLPR/C5000/C5000M01.XML"}) {
        const std::string masked = std::regex_replace(disc.get(file), varying, "*");
        if (std::getenv("CLIP_END_DIGEST")) std::cout << file << "\n" << masked << "\n";
        for (unsigned char c : std::string(file) + '\0' + masked + '\0') h = (h ^ c) * 1099511628211ull;
    }
    EXPECT_EQ(h, 6534282687372956715ull);
}

// A torn INDEX.XML is read past by the one backup rule: the next clip's end adds to INDEX.BUP's
// index, so neither clip drops out of it.
TEST(ClipsOnOneVolume, AClipEndOverATornIndexAddsToTheBackupsIndex) {
    ZymaCtrlVolumeTestAccess::reset();
    BlankDisc disc;
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
    const std::string index = disc.get("QARIN/INDEX.XML");
    std::ofstream(disc.native("QARIN/INDEX.XML"), std::ios::binary | std::ios::trunc) << index.substr(0, index.size() / 2);
    ASSERT_FALSE(rectest::record(disc.root(), L"C0002", bytes).raised);
    EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), (std::vector<std::wstring>{L"C0001", L"C0002"}));
    EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.BUP")), (std::vector<std::wstring>{L"C0001", L"C0002"}));
    expectVolumeChecksPass(disc.root());
}

// A volume named by a relative path is refused before anything is written anywhere.
TEST(ClipNaming, ARelativeVolumeRootIsRefusedBeforeTheClipIsBuilt) {
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const rectest::Written w = rectest::record(L"relative/volume", L"C0001", buildClip(d10, 60));
    EXPECT_TRUE(w.raised);
    EXPECT_EQ(w.code, kObjNoVolume) << std::hex << w.code << " " << w.message;
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

// Runs body in a child process and answers its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A clip that fails while an earlier clip's interrupted folder is on the volume: the repair after
// the failure takes both in hand, its status is the exception's, and the volume is consistent.
TEST(ClipEndInterruption, AClipFailingOverAnInterruptedFolderRepairsTheVolume) {
    constexpr int kKilled = 42;
    ZymaCtrlVolumeTestAccess::reset();
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    // No footer: the clip fails at its end, its files written.
    const std::vector<std::uint8_t> torn(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 3 / 4));
    bool interrupted = false;
    for (int step = 1; !interrupted && step < 100; ++step) {
        BlankDisc disc;
        ASSERT_EQ(inChild([&] { return rectest::record(disc.root(), L"C0001", bytes).raised ? 1 : 0; }), 0);
        const int recorded = inChild([&] {
            int seen = 0;
            MetafilesTestAccess::setReplaceStepHook([&](const char*, const std::wstring&) {
                if (++seen == step) ::_exit(kKilled);
            });
            return rectest::record(disc.root(), L"C0002", bytes).raised ? 1 : 0;
        });
        ASSERT_TRUE(recorded == kKilled || recorded == 0) << recorded;
        ASSERT_EQ(recorded, kKilled) << "no step left a marked folder";
        interrupted = disc.has("QARIN/CLPR/~C0002");
        if (!interrupted) continue;
        SCOPED_TRACE("killed before step " + std::to_string(step));
        const int failed = inChild([&] {
            const rectest::Written w = rectest::record(disc.root(), L"C0003", torn);
            if (!w.raised) return 10;
            return w.repair == 1 || w.repair == 2 ? 0 : 20 + static_cast<int>(w.repair);
        });
        EXPECT_EQ(failed, 0);
        EXPECT_FALSE(disc.has("QARIN/CLPR/~C0002"));
        EXPECT_FALSE(disc.has("QARIN/CLPR/C0003"));
        const int checked = inChild([&] {
            std::uint32_t result = 1;
            try {
                CheckVolume(disc.root(), false, &result);
                _Volume_Param param{};
                std::string text;
                CheckQarinFile(disc.root(), param, text);
            } catch (const NorlWriterException&) {
                return 2;
            }
            return result == 0 ? 0 : 3;
        });
        EXPECT_EQ(checked, 0);
        disc.expectSpaceAgrees();
        const std::vector<std::wstring> listed = listedClips(disc.get("QARIN/INDEX.XML"));
        EXPECT_EQ(listed.front(), L"C0001");
        EXPECT_LE(listed.size(), 2u);
    }
    EXPECT_TRUE(interrupted);
}

// A clip without its footer: it fails at its end, its files written.
std::vector<std::uint8_t> withoutFooter(const std::vector<std::uint8_t>& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 3 / 4));
}

std::string narrowId(const std::wstring& id) { return std::string(id.begin(), id.end()); }

// The ids after id ("C0001": C0002, C0003 ...), as the automatic naming gives them.
std::vector<std::string> idsAfter(const std::wstring& id, int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) {
        char next[16];
        std::snprintf(next, sizeof next, "C%04d", std::stoi(narrowId(id).substr(1)) + i);
        out.push_back(next);
    }
    return out;
}

// Writing folders of recordings cut short, empty or holding some of a clip's files, beside the
// clip recorded before them: the folders of two writers killed at once, or of ten.
void leaveWritingFolders(const BlankDisc& disc, const std::vector<std::string>& ids, bool partly) {
    for (const std::string& id : ids) {
        const std::string folder = disc.native("QARIN/CLPR/~" + id);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        if (!partly) continue;
        for (const char* file : {"V01.MXF", "A01.MXF", "R01.BIM"})
            std::ofstream(folder + "/" + id + file, std::ios::binary) << std::string(3000, 'x');
    }
}

// The volume holds the clips ids, listed alike by INDEX.XML and INDEX.BUP and each in a folder of
// its own, and is not isolated; its checks pass.
void expectOnlyClips(const BlankDisc& disc, const std::vector<std::wstring>& ids) {
    EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), ids);
    EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.BUP")), ids);
    std::vector<std::wstring> folders;
    for (const auto& e : std::filesystem::directory_iterator(disc.native("QARIN/CLPR")))
        folders.push_back(e.path().filename().wstring());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, ids);
    EXPECT_FALSE(disc.state().isolated);
    expectVolumeChecksPass(disc.root());
}

// One check with repair mends what several interrupted recordings left, the checker's walk
// repeated while marks are left; each walk rolls one writing folder back.
TEST(InterruptedRecordings, OneRepairMendsEveryLeftoverWritingFolder) {
    ZymaCtrlVolumeTestAccess::reset();
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    for (const int n : {2, 3, 10}) {
        for (const bool partly : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (partly ? " partly written" : " empty"));
            BlankDisc disc;
            const rectest::Written first = rectest::record(disc.root(), L"", bytes);
            ASSERT_FALSE(first.raised) << std::hex << first.code << " " << first.message;
            const auto kept = filesUnder(disc.native("QARIN/CLPR/" + narrowId(first.id)), true);
            const std::uint64_t freeBlocks = disc.freeBlocks();
            leaveWritingFolders(disc, idsAfter(first.id, n), partly);
            std::uint32_t result = 1;
            EXPECT_NO_THROW(CheckVolume(disc.root(), true, &result));
            EXPECT_EQ(result, 0u) << std::hex << result;
            expectOnlyClips(disc, {first.id});
            EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR/" + narrowId(first.id)), true), kept);
            EXPECT_EQ(disc.freeBlocks(), freeBlocks);
        }
    }
}

// A clip that fails meets the same state: its repair rolls back its own writing folder and every
// one left before it, and the exception carries the status of the roll back.
TEST(InterruptedRecordings, AFailedClipsRepairMendsEveryLeftoverWritingFolder) {
    ZymaCtrlVolumeTestAccess::reset();
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    const std::vector<std::uint8_t> torn = withoutFooter(bytes);
    BlankDisc disc;
    const rectest::Written first = rectest::record(disc.root(), L"", bytes);
    ASSERT_FALSE(first.raised) << std::hex << first.code << " " << first.message;
    const std::uint64_t freeBlocks = disc.freeBlocks();
    leaveWritingFolders(disc, idsAfter(first.id, 3), true);
    const rectest::Written failed = rectest::record(disc.root(), L"C0100", torn);
    ASSERT_TRUE(failed.raised);
    EXPECT_EQ(failed.repair, 2u) << std::hex << failed.code << " " << failed.message;
    expectOnlyClips(disc, {first.id});
    EXPECT_EQ(disc.freeBlocks(), freeBlocks);
    disc.expectSpaceAgrees();
}

// A clip that fails on a sound volume: the check finds its writing folder and rolls it back, as
// the repair's order has it (status 2), the volume as it was before the clip.
TEST(ClipRepair, AFailedClipOnASoundVolumeIsRolledBack) {
    ZymaCtrlVolumeTestAccess::reset();
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    const std::vector<std::uint8_t> torn = withoutFooter(bytes);
    BlankDisc disc;
    ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
    const auto before = filesUnder(disc.native("QARIN"), true);
    const std::uint64_t freeBlocks = disc.freeBlocks();
    const rectest::Written failed = rectest::record(disc.root(), L"C0002", torn);
    ASSERT_TRUE(failed.raised);
    EXPECT_EQ(failed.repair, 2u) << std::hex << failed.code << " " << failed.message;
    expectOnlyClips(disc, {L"C0001"});
    EXPECT_EQ(filesUnder(disc.native("QARIN"), true), before);
    EXPECT_EQ(disc.freeBlocks(), freeBlocks);
    disc.expectSpaceAgrees();
}

// A clip refused while its output is set up (an AVC-Intra clip with TESK recording off) has the
// volume repaired: its own writing folder and one an earlier clip left go, and the refusal
// carries that repair's status.
TEST(ClipRepair, ASetUpRefusalCarriesItsRepairsStatus) {
    ZymaCtrlVolumeTestAccess::reset();
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    BlankDisc disc;
    ASSERT_FALSE(rectest::record(disc.root(), L"C0001", buildClip(d10, 60)).raised);
    leaveWritingFolders(disc, {"C0002"}, true);
    mxfsynth::PresetOptions o;
    o.frames = 30;
    o.systemItem = true;
    const mxfsynth::BuildResult avc = mxfsynth::build(mxfsynth::makePreset(PresetId::AvcIntra100_1080i25, o));
    const rectest::Written refused =
        rectest::record(disc.root(), L"C0003", std::vector<std::uint8_t>(avc.bytes.begin(), avc.bytes.end()));
    ASSERT_TRUE(refused.raised);
    EXPECT_EQ(refused.code, kEngineFormatIntermingle) << std::hex << refused.code << " " << refused.message;
    EXPECT_EQ(refused.repair, 2u);
    expectOnlyClips(disc, {L"C0001"});
}

// The books' side of each removal, rename and cut the clip makes on disk (its folder's moves, its
// documents' replacements, its files' cuts) lost in turn, as a kill between the change and its
// books leaves it: the repair of a fresh process makes the books follow the files again.
TEST(ClipEndInterruption, ABooksUpdateLostAtTheClipEndIsMadeGoodByTheRepair) {
    ZymaCtrlVolumeTestAccess::reset();
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    int tried = 0;
    for (std::uint64_t n = 0; n < 400; ++n) {
        SCOPED_TRACE("books update " + std::to_string(n + 1) + " lost");
        BlankDisc disc;
        ASSERT_EQ(inChild([&] { return rectest::record(disc.root(), L"C0001", bytes).raised ? 1 : 0; }), 0);
        const std::wstring wide = disc.root();
        const std::string root(wide.begin(), wide.end());
        const auto faults = [&](const std::function<void(discfs::State&)>& edit) {
            ASSERT_EQ(discfs::updateState(root, [&](discfs::State& s) -> std::uint32_t {
                          edit(s);
                          return 0;
                      }),
                      0u);
        };
        faults([&](discfs::State& s) { s.faults.push_back({"books", n, discfs::kErrorAccessDenied, 1, 0}); });
        EXPECT_EQ(inChild([&] { return rectest::record(disc.root(), L"C0002", bytes).raised ? 1 : 0; }), 0);
        if (disc.state().faults.front().calls <= n) break;
        ++tried;
        faults([](discfs::State& s) { s.faults.clear(); });
        const int repaired = inChild([&] {
            std::uint32_t result = 1;
            try {
                CheckVolume(disc.root(), true, &result);
            } catch (const NorlWriterException&) {
                return 2;
            }
            return result == 0 ? 0 : 3;
        });
        EXPECT_EQ(repaired, 0);
        disc.expectSpaceAgrees();
        EXPECT_EQ(volume_test::booksMismatches(root), std::vector<std::string>{});
    }
    EXPECT_GT(tried, 0);
}

// A process killed before any step of a clip that changes the disc (each annulus of the essence,
// the middle of one, the footers and the headers; each write, rename and delete of the commit,
// and the moves of the clip's folder) leaves a volume that the repair of a fresh process makes
// consistent: the clip complete and indexed or gone with its blocks, the earlier clip as it was,
// the stand-in's bookkeeping agreeing with the files, and never a volume without INDEX.XML.
TEST(ClipEndInterruption, AKillAtEveryStepOfTheClipEndLeavesARepairableVolume) {
    constexpr int kKilled = 42;
    // The children inherit the process-wide volume state; earlier tests of this process leave theirs.
    ZymaCtrlVolumeTestAccess::reset();
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    const std::string stepFile = ::testing::TempDir() + "killed_step_" + std::to_string(::getpid());
    std::map<std::string, int> killedAt;
    bool completed = false;
    for (int step = 1; !completed && step < 100; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        BlankDisc disc;
        ASSERT_EQ(inChild([&] { return rectest::record(disc.root(), L"C0001", bytes).raised ? 1 : 0; }), 0);
        const auto first = filesUnder(disc.native("QARIN/CLPR/C0001"), true);
        const std::uint64_t freeAfterFirst = disc.freeBlocks();
        const int recorded = inChild([&] {
            int seen = 0;
            MetafilesTestAccess::setReplaceStepHook([&](const char* name, const std::wstring&) {
                if (++seen != step) return;
                std::ofstream(stepFile) << name;
                ::_exit(kKilled);
            });
            return rectest::record(disc.root(), L"C0002", bytes).raised ? 1 : 0;
        });
        ASSERT_TRUE(recorded == kKilled || recorded == 0) << recorded;
        completed = recorded == 0;
        std::string name;
        if (!completed) std::getline(std::ifstream(stepFile), name);
        SCOPED_TRACE(name);
        ++killedAt[name];
        const int repaired = inChild([&] {
            std::uint32_t result = 1;
            try {
                CheckVolume(disc.root(), true, &result);
                CheckVolume(disc.root(), false, &result);
                _Volume_Param param{};
                std::string text;
                CheckQarinFile(disc.root(), param, text);
            } catch (const NorlWriterException&) {
                return 2;
            }
            return result == 0 ? 0 : 3;
        });
        EXPECT_EQ(repaired, 0);
        ASSERT_TRUE(disc.has("QARIN/INDEX.XML"));
        const std::vector<std::wstring> listed = listedClips(disc.get("QARIN/INDEX.XML"));
        EXPECT_FALSE(disc.has("QARIN/CLPR/~C0002"));
        if (listed.size() == 2) {
            EXPECT_EQ(listed.back(), L"C0002");
            for (const char* file : {"V01.MXF", "A01.MXF", "R01.BIM", "C01.SMI", "M01.XML"})
                EXPECT_TRUE(disc.has(std::string("QARIN/CLPR/C0002/C0002") + file)) << file;
        } else {
            EXPECT_EQ(listed, std::vector<std::wstring>{L"C0001"});
            EXPECT_FALSE(disc.has("QARIN/CLPR/C0002"));
            EXPECT_FALSE(completed);
            EXPECT_EQ(disc.freeBlocks(), freeAfterFirst);
        }
        disc.expectSpaceAgrees();
        EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR/C0001"), true), first);
    }
    EXPECT_TRUE(completed);
    std::remove(stepFile.c_str());
    // The essence's own steps were among them: each annulus, the middle of one, footers, headers.
    EXPECT_EQ(killedAt["writeAnnulus"], 2);
    EXPECT_EQ(killedAt["writeAnnulusPart"], 2);
    EXPECT_EQ(killedAt["writeFooters"], 1);
    EXPECT_EQ(killedAt["writeHeaders"], 1);
}

// Something other than the volume's own steps' work at a name those steps use.
enum class Stray { File, Fifo, DanglingLink, FolderLink };

void plantStray(const std::string& at, Stray how) {
    switch (how) {
    case Stray::File: std::ofstream(at) << "stray"; break;
    case Stray::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
    case Stray::DanglingLink: std::filesystem::create_symlink("/nonexistent/veridane-stray", at); break;
    case Stray::FolderLink: std::filesystem::create_symlink("/tmp", at); break;
    }
}

const std::pair<Stray, const char*> kStrays[] = {
    {Stray::File, "a file"}, {Stray::Fifo, "a FIFO"}, {Stray::DanglingLink, "a dangling link"},
    {Stray::FolderLink, "a link to a folder outside"}};

// Any entry of CLPR keeps its id: the next automatic id goes past it, a caller's id it holds is
// refused before a byte is written, and a stray entry at a writing or deleting name is reported by
// the check and removed by the repair.
TEST(StrayNames, AnEntryOfAnyKindKeepsItsIdAndAStrayStagingNameIsRepairedAway) {
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    for (const auto& [how, what] : kStrays) {
        SCOPED_TRACE(what);
        BlankDisc disc;
        ASSERT_FALSE(rectest::record(disc.root(), L"", bytes).raised);  // C5000
        plantStray(disc.native("QARIN/CLPR/C5001"), how);
        plantStray(disc.native("QARIN/CLPR/~C5002"), how);
        plantStray(disc.native("QARIN/CLPR/C0007"), how);
        const auto before = filesUnder(disc.native("QARIN/CLPR"), false);

        _Clip_Param named = intaketest::defaultParam();
        named.namingMode = static_cast<_NORL_NAMING_MODE>(1);
        const rectest::Written refused = rectest::record(disc.root(), L"C0007", std::vector<std::uint8_t>(), named);
        EXPECT_TRUE(refused.raised);
        EXPECT_EQ(refused.code, kObjIdPresent) << std::hex << refused.code << " " << refused.message;
        EXPECT_EQ(filesUnder(disc.native("QARIN/CLPR"), false), before);

        std::uint32_t checked = 0;
        EXPECT_NO_THROW(CheckVolume(disc.root(), false, &checked));
        EXPECT_EQ(checked, 0x87000004u) << std::hex << checked;
        EXPECT_NO_THROW(CheckVolume(disc.root(), true, &checked));
        EXPECT_EQ(checked, 0u) << std::hex << checked;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(disc.native("QARIN/CLPR/~C5002"))));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(disc.native("QARIN/CLPR/C5001"))));
        EXPECT_TRUE(std::filesystem::is_directory("/tmp"));

        plantStray(disc.native("QARIN/CLPR/~C5002"), how);
        const rectest::Written next = rectest::record(disc.root(), L"", bytes);
        ASSERT_FALSE(next.raised) << std::hex << next.code << " " << next.message;
        EXPECT_EQ(next.id, L"C5003");
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), (std::vector<std::wstring>{L"C5000", L"C5003"}));
        std::filesystem::remove(disc.native("QARIN/CLPR/~C5002"));
        expectVolumeChecksPass(disc.root());
    }
}

// A stray entry at the name a delete moves its clip to, which the repair clears, and a folder at
// the books' own staging name, which blocks nothing: the delete, a lock and the next clip go through.
TEST(StrayNames, StrayEntriesAtTheStagingNamesOfADeleteAndOfTheBooksBlockNothing) {
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    for (const auto& [how, what] : kStrays) {
        SCOPED_TRACE(what);
        BlankDisc disc;
        ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
        ASSERT_FALSE(rectest::record(disc.root(), L"C0002", bytes).raised);
        plantStray(disc.native("QARIN/CLPR/$C0002"), how);
        std::filesystem::create_directories(disc.native(".discfs.new/inner"));
        std::uint32_t checked = 0;
        EXPECT_NO_THROW(CheckVolume(disc.root(), false, &checked));
        EXPECT_EQ(checked, 0x87000004u) << std::hex << checked;
        EXPECT_NO_THROW(CheckVolume(disc.root(), true, &checked));
        EXPECT_EQ(checked, 0u) << std::hex << checked;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(disc.native("QARIN/CLPR/$C0002"))));
        EXPECT_NO_THROW(DeleteClipFile(disc.root(), L"C0002", 1));
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), std::vector<std::wstring>{L"C0001"});
        EXPECT_NO_THROW(LockClipFile(disc.root(), L"C0001", true, 1));
        const rectest::Written third = rectest::record(disc.root(), L"C0003", bytes);
        EXPECT_FALSE(third.raised) << std::hex << third.code << " " << third.message;
        expectVolumeChecksPass(disc.root());
        disc.expectSpaceAgrees();
    }
}

// Something other than a file at a document's name is no document: the check reports it, the
// repair takes it away, so the volume reads as one without that document (for the index the
// other serves, and a copy taken away is written again from the other), and the next clips, one
// named by an alias, and a label write what they change. The volume is never isolated for it.
TEST(StrayNames, ANonFileAtADocumentsNameReadsAsThatDocumentMissing) {
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    const char* const names[] = {"INDEX.XML", "INDEX.BUP", "$INDEX.XML", "$INDEX.BUP", "ALIAS.XML", "ALIAS.BUP",
                                 "DISCMETA.XML"};
    enum class Plant { Folder, FullFolder, Fifo, DanglingLink, SelfLink, LinkOutside };
    const std::pair<Plant, const char*> plants[] = {
        {Plant::Folder, "an empty folder"}, {Plant::FullFolder, "a folder with a file"}, {Plant::Fifo, "a FIFO"},
        {Plant::DanglingLink, "a dangling link"}, {Plant::SelfLink, "a link to itself"},
        {Plant::LinkOutside, "a link to a file outside"}};
    BlankDisc outside;
    const std::string victim = outside.native("victim");
    std::ofstream(victim) << "outside";
    for (const char* name : names) {
        for (const auto& [how, what] : plants) {
            SCOPED_TRACE(std::string(name) + ": " + what);
            BlankDisc disc;
            ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
            const std::string at = disc.native(std::string("QARIN/") + name);
            std::filesystem::remove(at);
            switch (how) {
            case Plant::Folder: std::filesystem::create_directory(at); break;
            case Plant::FullFolder:
                std::filesystem::create_directory(at);
                std::ofstream(at + "/x") << "x";
                break;
            case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
            case Plant::DanglingLink: std::filesystem::create_symlink("/nonexistent/veridane-stray", at); break;
            case Plant::SelfLink: std::filesystem::create_symlink(name, at); break;
            case Plant::LinkOutside: std::filesystem::create_symlink(victim, at); break;
            }
            std::uint32_t checked = 0;
            EXPECT_NO_THROW(CheckVolume(disc.root(), false, &checked));
            EXPECT_EQ(checked, 0x87000004u) << std::hex << checked;
            EXPECT_NO_THROW(CheckVolume(disc.root(), true, &checked));
            EXPECT_EQ(checked, 0u) << std::hex << checked;
            // Written again from its other copy where it has one; otherwise gone, as a missing
            // document is, until the next change writes it again.
            const std::map<std::string, std::string> copies = {
                {"INDEX.XML", "INDEX.BUP"}, {"INDEX.BUP", "INDEX.XML"}, {"ALIAS.XML", "ALIAS.BUP"}, {"ALIAS.BUP", "ALIAS.XML"}};
            const auto copy = copies.find(name);
            if (copy != copies.end() && disc.has("QARIN/" + copy->second)) {
                EXPECT_EQ(disc.get(std::string("QARIN/") + name), disc.get("QARIN/" + copy->second));
            } else {
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at)));
            }
            expectVolumeChecksPass(disc.root());
            EXPECT_EQ(outside.get("victim"), "outside");
            const rectest::Written next = rectest::record(disc.root(), L"C0002", bytes);
            ASSERT_FALSE(next.raised) << std::hex << next.code << " " << next.message;
            _Clip_Param named = intaketest::defaultParam();
            named.namingMode = static_cast<_NORL_NAMING_MODE>(2);
            const rectest::Written aliased = rectest::record(disc.root(), L"harbour", bytes, named);
            ASSERT_FALSE(aliased.raised) << std::hex << aliased.code << " " << aliased.message;
            // A volume without disc metadata takes no label, as a blank one without it would not.
            if (std::string(name) != "DISCMETA.XML") {
                EXPECT_NO_THROW(SetVolumeLabel(disc.root(), L"Disc A"));
            }
            EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")),
                      (std::vector<std::wstring>{L"C0001", L"C0002", aliased.id}));
            EXPECT_EQ(disc.get("QARIN/INDEX.BUP"), disc.get("QARIN/INDEX.XML"));
            expectVolumeChecksPass(disc.root());
        }
    }
}

// A volume without an index backup gets one after the index at a clip's end. Killed in the middle
// of that write, the clip is listed and its folder still marked: the repair keeps the clip, takes
// the torn backup away and writes the backup again from the index. A full disc there leaves the
// clip recorded and listed, and the writer says so.
TEST(ClipEndBackup, ATornOrUnwrittenNewIndexBackupNeverStandsAsTheBackup) {
    constexpr int kKilled = 42;
    const Family d10{"D-10 50", 1, PresetId::D10_50_625i25, std::nullopt, nullptr};
    const std::vector<std::uint8_t> bytes = buildClip(d10, 60);
    {
        SCOPED_TRACE("torn");
        ZymaCtrlVolumeTestAccess::reset();
        BlankDisc disc;
        ASSERT_EQ(inChild([&] { return rectest::record(disc.root(), L"C0001", bytes).raised ? 1 : 0; }), 0);
        std::filesystem::remove(disc.native("QARIN/INDEX.BUP"));
        const std::string torn = disc.native("QARIN/~INDEX.BUP");
        const int recorded = inChild([&] {
            MetafilesTestAccess::setReplaceStepHook([&](const char* step, const std::wstring& path) {
                if (std::string(step) != "createNewFile" || path.find(L"~INDEX.BUP") == std::wstring::npos) return;
                const std::string index = disc.get("QARIN/INDEX.XML");
                std::ofstream(torn, std::ios::binary) << index.substr(0, index.size() / 2);
                ::_exit(kKilled);
            });
            return rectest::record(disc.root(), L"C0002", bytes).raised ? 1 : 0;
        });
        ASSERT_EQ(recorded, kKilled);
        ASSERT_TRUE(disc.has("QARIN/CLPR/~C0002/C0002C01.SMI"));
        const std::vector<std::wstring> both{L"C0001", L"C0002"};
        ASSERT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), both);
        std::uint32_t checked = 0;
        EXPECT_NO_THROW(CheckVolume(disc.root(), true, &checked));
        EXPECT_EQ(checked, 0u) << std::hex << checked;
        EXPECT_FALSE(disc.has("QARIN/~INDEX.BUP"));
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), both);
        EXPECT_EQ(disc.get("QARIN/INDEX.BUP"), disc.get("QARIN/INDEX.XML"));
        for (const char* file : {"V01.MXF", "A01.MXF", "C01.SMI", "M01.XML"})
            EXPECT_TRUE(disc.has(std::string("QARIN/CLPR/C0002/C0002") + file)) << file;
        expectVolumeChecksPass(disc.root());
        disc.expectSpaceAgrees();
        ASSERT_FALSE(rectest::record(disc.root(), L"C0003", bytes).raised);
        EXPECT_EQ(disc.get("QARIN/INDEX.BUP"), disc.get("QARIN/INDEX.XML"));
    }
    {
        SCOPED_TRACE("a whole new backup is put in place");
        BlankDisc disc;
        ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
        const std::string index = disc.get("QARIN/INDEX.XML");
        std::filesystem::rename(disc.native("QARIN/INDEX.BUP"), disc.native("QARIN/~INDEX.BUP"));
        std::uint32_t checked = 0;
        EXPECT_NO_THROW(CheckVolume(disc.root(), true, &checked));
        EXPECT_EQ(checked, 0u) << std::hex << checked;
        EXPECT_EQ(disc.get("QARIN/INDEX.BUP"), index);
    }
    {
        SCOPED_TRACE("disc full at the backup");
        BlankDisc disc;
        ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
        // Removed through the volume, so that its books go with it.
        ASSERT_EQ(discfs::removeFile(disc.native("QARIN/INDEX.BUP")), 0u);
        const std::string root = disc.native("");
        MetafilesTestAccess::setReplaceStepHook([&](const char* step, const std::wstring& path) {
            if (std::string(step) != "createNewFile" || path.find(L"~INDEX.BUP") == std::wstring::npos) return;
            discfs::updateState(root, [](discfs::State& st) -> std::uint32_t {
                discfs::Fault full;
                full.op = "write";
                full.error = discfs::kErrorDiskFull;
                full.times = 0;
                st.faults.push_back(full);
                return 0;
            });
        });
        const rectest::Written w = rectest::record(disc.root(), L"C0002", bytes);
        MetafilesTestAccess::setReplaceStepHook(nullptr);
        discfs::updateState(root, [](discfs::State& st) -> std::uint32_t {
            st.faults.clear();
            return 0;
        });
        EXPECT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(listedClips(disc.get("QARIN/INDEX.XML")), (std::vector<std::wstring>{L"C0001", L"C0002"}));
        EXPECT_TRUE(disc.has("QARIN/CLPR/C0002/C0002V01.MXF"));
        EXPECT_FALSE(disc.has("QARIN/~INDEX.BUP"));
        expectVolumeChecksPass(disc.root());
    }
}

}  // namespace
