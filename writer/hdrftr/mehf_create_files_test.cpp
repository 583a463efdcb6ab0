// Created partitions checked by independent readings: the engine's own import, the kit's reader,
// Debian's ffprobe and the kit's dictionary of sets and properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "writer/hdrftr/mehf_create_support.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/hdrftr/mxf_set_writers.h"
#include "writer/metalib/meta_test_support.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "truv/Dictionary.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"

namespace {

using mehftest::Creation;

using CreatedFiles = mehftest::EngineTest;

enum File { kVideo, kAudio, kSub };

struct Kind {
    const char* name;
    std::int32_t codec, fps;
    File file;
    std::int32_t importedCodec, importedFps;  // what the import of the header metadata finds
};

const Kind kKinds[] = {
    {"d10", 8, 2, kVideo, 8, 2},
    {"dv", 5, 2, kVideo, 5, 2},
    {"mpeg2_hd", 9, 2, kVideo, 9, 2},
    {"mpeg2_hd422", 17, 2, kVideo, 17, 2},
    {"avc", 28, 2, kVideo, 28, 2},
    {"avc_1080p", 33, 5, kVideo, 33, 5},
    // Without interlaced pictures a 25/1 edit rate reads as 25p.
    {"audio", 9, 2, kAudio, 1, 7},
    {"sub", 9, 2, kSub, 30, 7},
};

std::vector<std::uint8_t> element(std::initializer_list<std::uint8_t> track, std::size_t payload) {
    std::vector<std::uint8_t> e = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    e.insert(e.end(), track);
    e.push_back(0x83);
    e.push_back(static_cast<std::uint8_t>(payload >> 16));
    e.push_back(static_cast<std::uint8_t>(payload >> 8));
    e.push_back(static_cast<std::uint8_t>(payload));
    e.resize(e.size() + payload, 0);
    return e;
}

// Header, one dummy essence element (audio: the clip-wrapped bytes) and footer of one file.
std::vector<std::uint8_t> makeFile(const Kind& k) {
    Creation c(k.codec, k.fps);
    c.info->common.duration = 5;
    c.in().tcDuration = 5;
    std::vector<std::uint8_t> essence;
    if (k.file == kVideo) {
        const bool d10 = k.codec == 8;
        essence = element(d10 ? std::initializer_list<std::uint8_t>{0x05, 0x01, 0x01, 0x00}
                              : std::initializer_list<std::uint8_t>{0x15, 0x01, 0x05, 0x00}, 1000);
        c.in().videoEssenceSize = static_cast<std::int64_t>(essence.size());
    } else if (k.file == kAudio) {
        essence.assign(mxfAudioEssenceBytes(k.fps, 2, 5), 0);
        c.in().audioEssenceSize[0] = static_cast<std::int64_t>(essence.size());
    } else {
        essence = element({0x15, 0x01, 0x07, 0x00}, 1000);
        c.in().subEssenceSize = static_cast<std::int64_t>(essence.size());
    }
    auto setAreas = [&] {
        if (k.file == kVideo) c.setVideo();
        if (k.file == kAudio) c.setAudio(1);
        if (k.file == kSub) c.setSub();
    };
    const std::vector<std::uint8_t>& area = k.file == kVideo ? c.video : k.file == kAudio ? c.audio[0] : c.sub;
    setAreas();
    EXPECT_EQ(c.header(), 0) << k.name;
    std::vector<std::uint8_t> bytes(area);
    bytes.insert(bytes.end(), essence.begin(), essence.end());
    setAreas();
    EXPECT_EQ(c.footer(), 0) << k.name;
    bytes.insert(bytes.end(), area.begin(), area.end());
    return bytes;
}

void putKlv(std::vector<std::uint8_t>& out, const std::uint8_t* key, const std::vector<std::uint8_t>& value) {
    out.insert(out.end(), key, key + 16);
    const std::size_t n = value.size();
    out.insert(out.end(), {0x83, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), value.begin(), value.end());
}

// The header metadata of a video file (primer to the last SourceClip) as a source clip of the
// codec would carry it: its Preface declares a sound container beside the picture one, with the
// registered label of the codec, since the import takes no clip of a picture container alone.
std::vector<std::uint8_t> asSourceMetadata(const std::vector<std::uint8_t>& file, std::int32_t codec) {
    const std::vector<mehftest::Klv> list = mehftest::klvs(file, 0, 65536);
    std::vector<std::uint8_t> label(list[0].value + 88, list[0].value + 104);
    if (codec == 8) label[15] = 0x01;
    if (codec == 5) label = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x02, 0x01};
    std::vector<std::uint8_t> batch = {0, 0, 0, 2, 0, 0, 0, 16};
    batch.insert(batch.end(), label.begin(), label.end());
    batch.insert(batch.end(), {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x03, 0x00});
    std::vector<std::uint8_t> out;
    for (std::size_t i = 2; i + 1 < list.size(); ++i) {
        const mehftest::Klv& k = list[i];
        std::vector<std::uint8_t> value(k.value, k.value + k.len);
        if (k.key[14] == 0x2F && k.key[4] == 0x02) {
            value.clear();
            for (std::size_t p = 0; p + 4 <= k.len;) {
                const std::size_t n = static_cast<std::size_t>(k.value[p + 2] << 8 | k.value[p + 3]);
                const bool ec = k.value[p] == 0x3B && k.value[p + 1] == 0x0A;
                const std::vector<std::uint8_t> v = ec ? batch : std::vector<std::uint8_t>(k.value + p + 4, k.value + p + 4 + n);
                value.insert(value.end(), {k.value[p], k.value[p + 1], static_cast<std::uint8_t>(v.size() >> 8),
                                           static_cast<std::uint8_t>(v.size())});
                value.insert(value.end(), v.begin(), v.end());
                p += 4 + n;
            }
        }
        // A general-metadata area's container data names the SIDs of the real-time metadata file.
        if (k.key[14] == 0x23 && k.key[4] == 0x02 && value.size() >= 72) {
            value[63] = 1;
            value[71] = 2;
        }
        putKlv(out, k.key, value);
    }
    return out;
}

// Video files carry no index table, which the import's partition pack step asks of a source
// clip of their codecs: their header metadata goes through the import of a general-metadata
// area, against the clip parameters of the codec it was made for. Audio and sub-stream files go
// through the whole import as a source would.
TEST_F(CreatedFiles, ReimportGivesTheCodec) {
    for (const Kind& k : kKinds) {
        const std::vector<std::uint8_t> bytes = makeFile(k);
        if (k.file != kVideo) {
            mehftest::ClipImport r;
            r.bytes = bytes;
            mehftest::runImport(r);
            EXPECT_FALSE(mehfIsError(r.hpp)) << k.name << " " << r.hpp;
            // The clip-format judge refuses the sub-stream's 8-bit sound of a source; the import passes.
            EXPECT_EQ(r.hdr, k.file == kSub ? MEHF_J_AUDIO_BITS : 0) << k.name;
            EXPECT_FALSE(mehfIsError(r.fpp)) << k.name << " " << r.fpp;
            EXPECT_EQ(r.afterHeader.videoCodec, k.importedCodec) << k.name;
            EXPECT_EQ(r.afterHeader.fps, k.importedFps) << k.name;
            EXPECT_EQ(r.afterHeader.formatKind, k.file == kAudio ? 2 : 1) << k.name;
            continue;
        }
        const std::vector<std::uint8_t> metadata = asSourceMetadata(bytes, k.codec);
        auto info = std::make_unique<_MehfInfo>();
        info->common.umidKind = 1;
        info->common.callerUmid[12] = 0x5A;
        info->common.genAreaAdrs = metadata.data();
        info->common.genAreaSize = static_cast<std::int32_t>(metadata.size());
        MehfClipParam p{};
        p.umidKind = 1;
        p.umid[12] = 0x5A;
        p.duration = 5;
        p.videoCodec = k.codec;
        p.fps = k.fps;
        p.aspect = 3;
        const std::int32_t code = mehfAsImportParseGenMtd(0, info.get(), &p);
        // A D-10 source describes its sound in the picture file; a created D-10 picture file does not.
        EXPECT_EQ(code, k.codec == 8 ? MEHF_E_OTHER : 0) << k.name << " " << (diag_.errors().empty() ? "" : diag_.errors().back());
        EXPECT_EQ(info->imp.general.res.meta.videoCodec, k.importedCodec) << k.name;
        EXPECT_EQ(info->imp.general.res.meta.fps, k.importedFps) << k.name;
    }
}

class Findings : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string&) override {}
    void error(const util::uuid&, const std::string& t) override { errors += t + "\n"; }
    void fatalError(const util::uuid&, const std::string& t) override { fatal += t + "\n"; }
    std::string errors, fatal;
};

TEST_F(CreatedFiles, KitReadsEveryKindWithoutFatalFinding) {
    for (const Kind& k : kKinds) {
        const std::vector<std::uint8_t> bytes = makeFile(k);
        auto findings = std::make_shared<Findings>();
        auto reader = truv::createTRUVReader(
            std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())), truv::TRUVValidationMode::Standard);
        auto factory = truv::createTRUVDefaultMetadataFactory();
        factory->setErrorHandler(findings.get());
        reader->setMetadataFactory(factory);
        reader->setErrorHandler(findings);
        reader->read();
        EXPECT_EQ(findings->fatal, "") << k.name;
        EXPECT_EQ(findings->errors, "") << k.name;
    }
}

TEST_F(CreatedFiles, FfprobeOpensEveryKind) {
    if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    TempDir dir("mehf_created");
    for (const Kind& k : kKinds) {
        const std::vector<std::uint8_t> bytes = makeFile(k);
        const std::string path = dir.path + "/" + k.name + ".mxf";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        const std::string out = vdntest::commandOutput("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                                                       path + "' 2>&1; echo rc=$?");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << k.name << "\n" << out;
        EXPECT_NE(out.find(k.file == kAudio ? "audio" : "video"), std::string::npos) << k.name << "\n" << out;
    }
}

truv::KLVKey keyOf(const std::uint8_t* p) {
    truv::KLVKey k;
    std::copy(p, p + 16, k.bytes.begin());
    return k;
}

// The creation side's set keys and primer ULs against the kit's dictionary.
TEST_F(CreatedFiles, KeysAndUlsAgreeWithTheKitDictionary) {
    const std::pair<std::int32_t, const char*> sets[] = {
        {6, "Preface"},           {7, "Identification"},      {8, "ContentStorage"},        {9, "EssenceContainerData"},
        {10, "MaterialPackage"},  {11, "SourcePackage"},      {13, "TimelineTrack"},        {20, "TimelineTrack"},
        {22, "Sequence"},         {29, "Sequence"},           {31, "TimecodeComponent"},    {32, "TimecodeComponent"},
        {34, "SourceClip"},       {39, "SourceClip"},         {40, "MultipleDescriptor"},   {41, "CDCIPictureDescriptor"},
        {42, "MPEGVideoDescriptor"}, {44, "AES3AudioDescriptor"}, {45, "SoundDescriptor"}, {46, "DataDescriptor"},
    };
    for (const auto& [id, name] : sets) {
        const std::uint8_t* key = mxfCreateSetKey(id);
        ASSERT_NE(key, nullptr) << id;
        const truv::SetDef* def = truv::findSet(keyOf(key));
        ASSERT_NE(def, nullptr) << id;
        EXPECT_STREQ(def->name, name) << id;
    }
    std::set<std::uint16_t> tags, unknown;
    for (std::int32_t kind : {1, 2, 3, 4, 5, 16})
        for (std::uint16_t t : mxfPrimerTags(kind)) tags.insert(t);
    for (std::uint16_t t : tags) {
        std::uint8_t ul[16];
        ASSERT_TRUE(mxfTagUl(t, ul)) << std::hex << t;
        const truv::PropertyDef* p = truv::findProperty(keyOf(ul));
        if (t == 0x8201) {
            EXPECT_EQ(p, nullptr);  // a private item the kit does not know
            continue;
        }
        // The kit files FixedChannelStatusData under ...04.02.05.01.05 (FixedUserData's label in
        // SMPTE ST 382); ours is ...04.02.05.01.03. The kit's row is the one to mend.
        if (t == 0x3D11) {
            EXPECT_EQ(ul[12], 0x03);
            continue;
        }
        if (!p) {
            unknown.insert(t);
            continue;
        }
        if (p->localTag != 0) {
            EXPECT_EQ(p->localTag, t) << std::hex << t << " " << p->name;
        }
    }
    // The kit reads index table segments on their own, outside its dictionary.
    EXPECT_EQ(unknown, (std::set<std::uint16_t>{0x3F05, 0x3F08, 0x3F09, 0x3F0A, 0x3F0B, 0x3F0C, 0x3F0D}));
}

}  // namespace
