// A recorded clip's documents name its streams as its MXF files do: the INDEX entry and C01.SMI
// name V01.MXF and every A0n.MXF by the material package UMID written in that file, header and
// footer alike; C01.SMI's clip ranges read back to the values written, at 50p too. The files keep
// their source's dates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "writer/api/ClipWriter.h"
#include "testing/intake/clip_intake_support.h"
#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_test_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/package_umids.h"

using namespace NorlWriter;

namespace {

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }


bool allZero(const std::string& hexText) { return hexText.find_first_not_of('0') == std::string::npos; }


// The one UMID the file carries in all its header metadata (the footer's too, where it has one).
std::string fileUmid(const std::string& bytes) {
    const std::vector<std::string> all = vdntest::materialPackageUmids(bytes);
    EXPECT_FALSE(all.empty());
    if (all.empty()) return "";
    for (const auto& u : all) EXPECT_EQ(u, all[0]) << "header and footer disagree";
    return all[0];
}

// The value of `name` in the start tag at `at`.
std::string attribute(const std::string& text, std::size_t at, const std::string& name) {
    const std::size_t end = text.find('>', at);
    const std::size_t p = text.find(" " + name + "=\"", at);
    if (p == std::string::npos || p > end) return "";
    const std::size_t v = p + name.size() + 3;
    return text.substr(v, text.find('"', v) - v);
}

// src of every `element` of a clip information document, by trackDst for audio.
std::vector<std::pair<std::string, std::string>> sources(const std::string& smil, const std::string& element) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = smil.find("<" + element + " "); at != std::string::npos;
         at = smil.find("<" + element + " ", at + 1))
        out.emplace_back(attribute(smil, at, "trackDst"), attribute(smil, at, "src"));
    return out;
}

const std::string kUrn = "urn:smpte:umid:";

std::string emptyIndex() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<indexFile xmlns=\"urn:schemas-lumbraMedia:index\" "
           "qarinId=\"0123456789ABCDEF0123456789ABCDEF\">\n<clipTable path=\"/QARIN/CLPR/\"></clipTable>\n"
           "<editlistTable path=\"/QARIN/EDTR/\"></editlistTable>\n</indexFile>\n";
}

std::vector<Index::Clip> listedClips(const test::TempVolume& volume) {
    IndexStreamWriterImpl index;
    const std::string text = volume.get("QARIN/INDEX.XML");
    EXPECT_EQ(index.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0u);
    std::uint32_t code = 0;
    const Index::IndexData* data = index.getIndexData(code);
    return data ? data->clipTable.clips : std::vector<Index::Clip>{};
}

std::vector<std::uint8_t> synthesised(mxfsynth::PresetId preset, std::int64_t frames) {
    mxfsynth::PresetOptions o;
    o.frames = frames;
    o.systemItem = true;
    o.mpeg2Syntax = preset != mxfsynth::PresetId::D10_50_625i25;
    const mxfsynth::BuildResult built = mxfsynth::build(mxfsynth::makePreset(preset, o));
    return std::vector<std::uint8_t>(built.bytes.begin(), built.bytes.end());
}

void record(const test::TempVolume& volume, const std::vector<std::uint8_t>& bytes, std::int32_t umidMode = 1) {
    _Clip_Param param = intaketest::defaultParam();
    param.umidMode = static_cast<_NORL_UMID_MODE>(umidMode);
    try {
        auto writer = ClipWriter::create(wide(volume.root()), L"C0001", param);
        std::uint32_t written = 0;
        writer->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
        NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
        writer->Close(status);
    } catch (const NorlWriterException& e) {
        ADD_FAILURE() << std::hex << e.code() << " " << e.what();
    }
}

TEST(StreamUmids, TheClipsDocumentsNameEachFileByTheUmidItCarries) {
    const struct {
        mxfsynth::PresetId preset;
        std::int32_t umidMode;  // 2: the clip keeps the source's UMID
    } cases[] = {{mxfsynth::PresetId::D10_50_625i25, 1},
                 {mxfsynth::PresetId::Mpeg2HD_1080i25, 1},
                 {mxfsynth::PresetId::D10_50_625i25, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(mxfsynth::presetName(k.preset)) + " UMID mode " + std::to_string(k.umidMode));
        test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
        volume.put("QARIN/INDEX.XML", emptyIndex());
        record(volume, synthesised(k.preset, 60), k.umidMode);
        const std::string dir = "QARIN/CLPR/C0001/C0001";

        const std::vector<Index::Clip> clips = listedClips(volume);
        ASSERT_EQ(clips.size(), 1u);
        const Index::Clip& clip = clips[0];
        ASSERT_GE(clip.ch, 4u);
        const std::string video = fileUmid(volume.get(dir + "V01.MXF"));
        ASSERT_EQ(video.size(), 64u);
        EXPECT_FALSE(allZero(video));
        std::vector<std::string> audio;
        for (std::uint32_t n = 1; n <= clip.ch; ++n) audio.push_back(fileUmid(volume.get(dir + "A0" + std::to_string(n) + ".MXF")));

        // The index keeps the 22 bytes after the fixed label.
        EXPECT_EQ(vdntest::upperHex(clip.video.umid, 22), video.substr(20));
        for (std::uint32_t n = 0; n < clip.ch; ++n) {
            SCOPED_TRACE(n + 1);
            EXPECT_FALSE(allZero(audio[n]));
            EXPECT_EQ(vdntest::upperHex(clip.audio[n].umid, 22), audio[n].substr(20));
        }
        // Clip, video and every channel are told apart.
        std::set<std::string> distinct(audio.begin(), audio.end());
        distinct.insert(video);
        distinct.insert(vdntest::upperHex(clip.umid, 22));
        EXPECT_EQ(distinct.size(), clip.ch + 2);
        EXPECT_FALSE(allZero(vdntest::upperHex(clip.umid, 22)));

        const std::string smil = volume.get(dir + "C01.SMI");
        EXPECT_EQ(attribute(smil, smil.find("<smil"), "umid").substr(20), vdntest::upperHex(clip.umid, 22));
        const auto videos = sources(smil, "video");
        ASSERT_EQ(videos.size(), 1u) << smil;
        EXPECT_EQ(videos[0].second, kUrn + video);
        const auto audios = sources(smil, "audio");
        ASSERT_EQ(audios.size(), clip.ch) << smil;
        for (std::uint32_t n = 0; n < clip.ch; ++n) {
            EXPECT_EQ(audios[n].first, "CH" + std::to_string(n + 1));
            EXPECT_EQ(audios[n].second, kUrn + audio[n]);
        }
    }
}

// The six dates of one header metadata: Preface, Identification, material and file package.
struct Dates {
    truv::MXFTimestamp preface, identification, materialCreated, materialModified, fileCreated, fileModified;
};

std::string text(const truv::MXFTimestamp& t) {
    char out[40];
    std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u.%u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.quarterMilliseconds);
    return out;
}

Dates datesOf(const truv::Preface& p) {
    Dates d;
    d.preface = p.getLastModifiedDate();
    if (auto id = p.getIdentification(0)) d.identification = id->getModificationDate();
    const auto storage = p.getContentStorage();
    for (std::size_t i = 0; storage && i < storage->getPackagesCount(); ++i) {
        const auto pkg = storage->getPackage(i);
        if (std::dynamic_pointer_cast<truv::MaterialPackage>(pkg)) {
            d.materialCreated = pkg->getPackageCreationDate();
            d.materialModified = pkg->getPackageModifiedDate();
        } else if (pkg) {
            d.fileCreated = pkg->getPackageCreationDate();
            d.fileModified = pkg->getPackageModifiedDate();
        }
    }
    return d;
}

void expectDates(const Dates& got, const Dates& want) {
    EXPECT_EQ(text(got.preface), text(want.preface)) << "Preface";
    EXPECT_EQ(text(got.identification), text(want.identification)) << "Identification";
    EXPECT_EQ(text(got.materialCreated), text(want.materialCreated)) << "material package created";
    EXPECT_EQ(text(got.materialModified), text(want.materialModified)) << "material package modified";
    EXPECT_EQ(text(got.fileCreated), text(want.fileCreated)) << "file package created";
    EXPECT_EQ(text(got.fileModified), text(want.fileModified)) << "file package modified";
}

// Gives every 8-byte date item of the source a date of its own (the synthesiser writes one date
// everywhere), so an item taken from the wrong place shows.
void spreadDates(std::vector<std::uint8_t>& bytes) {
    const std::uint8_t same[] = {0x07, 0xEA, 1, 1, 0, 0, 0, 0};
    std::uint8_t day = 2;
    for (std::size_t at = 4; at + sizeof same <= bytes.size(); ++at) {
        if (bytes[at - 2] != 0 || bytes[at - 1] != 8 || std::memcmp(&bytes[at], same, sizeof same) != 0) continue;
        bytes[at + 2] = 2;       // February
        bytes[at + 3] = day++;   // its own day
        bytes[at + 4] = 12;      // noon
    }
}

// Every clip of this road is made with the source's UMIDs at hand (kind 1 or 2): each file but
// the sub-stream keeps the source's description, its dates with it, whatever the recording time.
TEST(PackageDates, EveryRecordedFileKeepsItsSourcesDates) {
    for (const std::int32_t umidMode : {1, 2}) {
        SCOPED_TRACE("UMID mode " + std::to_string(umidMode));
        std::vector<std::uint8_t> source = synthesised(mxfsynth::PresetId::Mpeg2HD_1080i25, 60);
        spreadDates(source);
        const auto read = vdntest::prefacesOf(std::string(source.begin(), source.end()));
        ASSERT_FALSE(read.empty());
        const Dates want = datesOf(*read[0]);
        ASSERT_NE(text(want.materialCreated), text(want.fileModified)) << "the source's dates were not spread";

        test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
        volume.put("QARIN/INDEX.XML", emptyIndex());
        record(volume, source, umidMode);
        for (const char* file : {"V01.MXF", "A01.MXF", "A04.MXF"}) {
            SCOPED_TRACE(file);
            const auto written = vdntest::prefacesOf(volume.get(std::string("QARIN/CLPR/C0001/C0001") + file));
            ASSERT_FALSE(written.empty());
            for (const auto& p : written) expectDates(datesOf(*p), want);
        }
    }
}

// 100 frames at 50p: the video, audio and real-time metadata ranges count frame pairs (smpte-50,
// written doubled), the sub-stream's 25-frame line counts the same halves; each reads back to
// the value written and writes the same text again.
TEST(ClipInformationClock, A50pClipsRangesReadBackEqual) {
    test::TempVolume volume{test::TempVolume::Start::kBlankDisc};
    volume.put("QARIN/INDEX.XML", emptyIndex());
    record(volume, synthesised(mxfsynth::PresetId::Mpeg2HD_720p50, 100));
    const std::string smil = volume.get("QARIN/CLPR/C0001/C0001C01.SMI");
    ASSERT_FALSE(smil.empty());
    const struct {
        const char* element;
        TimecodeValue begin, end;
        const char* endText;
    } ranges[] = {
        {"metastream", {6, 0}, {6, 50}, "smpte-50=00:00:02:00"},
        {"ref", {3, 0}, {3, 50}, "smpte-25=00:00:02:00"},
        {"video", {6, 0}, {6, 50}, "smpte-50=00:00:02:00"},
        {"audio", {6, 0}, {6, 50}, "smpte-50=00:00:02:00"},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.element);
        const std::size_t at = smil.find(std::string("<") + r.element + " ");
        ASSERT_NE(at, std::string::npos) << smil;
        EXPECT_EQ(attribute(smil, at, "clipEnd"), r.endText);
        for (const auto& [name, expected] : {std::pair{"clipBegin", r.begin}, std::pair{"clipEnd", r.end}}) {
            const std::string text = attribute(smil, at, name);
            TimecodeValue read;
            ASSERT_EQ(XMLTemplate::parseSmpteClock(wide(text), read), 0u) << text;
            EXPECT_EQ(read.kind, expected.kind) << name;
            EXPECT_EQ(read.frame, expected.frame) << name;
            std::wstring again;
            ASSERT_EQ(XMLTemplate::smpteClockText(read, again), 0u);
            EXPECT_EQ(again, wide(text));
        }
    }
}

}  // namespace
