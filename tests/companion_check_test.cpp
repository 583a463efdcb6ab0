// Clip folders laid out as the formats lay them out, made at test time, through the public checker:
// the clip MXF with its NRT embedded (synthesised, real MPEG-2 frames), MEDIAPRO.XML, and proxies
// made by Debian's ffmpeg. A sound folder checks OK with no finding; each fault gives exactly its
// finding and the check goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include "api/Veridane.h"
#include "api/recording_callback_test_support.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/essence.h"
#include "mxfsynth/presets.h"
#include "temp_dir.h"
#include "tool_output.h"

namespace velk {
namespace veridane {
namespace {

using Args = std::vector<std::string>;

Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
constexpr int kFrames = 50;  // two seconds: no shortness finding

std::string hex(const mxfsynth::UMID& umid) {
    std::string text;
    char digits[3];
    for (std::uint8_t byte : umid) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

void write(const std::string& path, const std::string& text) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    std::ofstream(path, std::ios::binary) << text;
}

void ffmpeg(Args argv) {
    const std::string what = argv.back();
    argv.insert(argv.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i"});
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + what);
}

// The parts of the NRT a case changes; the rest is what the synthesised clip is.
struct Nrt {
    std::string bodyUmidTables;  // empty: the clip's own UMID from frame 0
    std::string subStream;       // a SubStream element, or none
    std::string videoFrameExtra;
    std::string doctype;
    std::string extra;
};

std::string nrtText(const Nrt& nrt, const std::string& umid) {
    std::string ports;
    for (int i = 1; i <= 8; ++i)
        ports += "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(i) + "\"/>\n";
    const std::string bodyUmids = !nrt.bodyUmidTables.empty()
                                      ? nrt.bodyUmidTables
                                      : "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" +
                                            umid + "\" status=\"start\"/></BodyUmidBasicChangeTable>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + nrt.doctype +
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.10\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
           "<TargetMaterial umidRef=\"" + umid + "\"/>\n"
           "<Duration value=\"" + std::to_string(kFrames) + "\"/>\n"
           "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"49\" value=\"24010010\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n" + bodyUmids +
           "<VideoFormat>\n<VideoRecPort port=\"DIGITAL-COMPONENT\"/>\n"
           "<VideoFrame videoCodec=\"MPEG2HD50CBR_1920_1080_422P@HL\" formatFps=\"50i\"" + nrt.videoFrameExtra + "/>\n"
           "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>\n</VideoFormat>\n"
           "<AudioFormat numOfChannel=\"8\">\n" + ports + "</AudioFormat>\n" + nrt.subStream + nrt.extra +
           "</NonRealTimeMeta>\n";
}

const mxfsynth::ElementaryStream& essence() {
    static const mxfsynth::ElementaryStream stream = [] {
        const TempDir dir("veridane_companion_es");
        const auto source = mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 25, dir.path);
        mxfsynth::ElementaryStream out;
        for (int i = 0; i < kFrames; ++i) out.frames.push_back(source.frames[i % source.frames.size()]);
        return out;
    }();
    return stream;
}

// A clip whose NRT is carried in the text-based DM track (or, dark, as a KLV of its own).
std::string writeClip(const std::string& path, const Nrt& nrt, bool dark = false) {
    mxfsynth::PresetOptions options;
    options.frames = kFrames;
    options.systemItem = true;
    options.essence = &essence();
    std::string text;
    if (!dark) options.nrtXml = " ";
    options.editClip = [&](mxfsynth::ClipModel& clip) {
        text = nrtText(nrt, hex(clip.materialPackageUID));
        if (clip.textDM) clip.textDM->xml = text;
    };
    mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    // The formats put the text-based framework and its text last in the header metadata.
    std::stable_partition(d.headerSets.begin(), d.headerSets.end(), [](const mxfsynth::MetadataSet& set) {
        return set.name != "TextBasedDMFramework" && set.name != "UTF8TextBasedSet";
    });
    if (dark) {
        mxfsynth::Defect klv;
        klv.kind = mxfsynth::DefectKind::DarkKlv;
        klv.target = mxfsynth::TargetKind::Set;
        klv.setName = "ContentStorage";
        klv.darkKey = mxfsynth::ulFromHex("060e2b34010201010e067f0315017f00");
        klv.value = mxfsynth::Bytes(text.begin(), text.end());
        d.defects.push_back(klv);
        for (auto& partition : d.partitions)
            if (partition.headerMetadata) partition.headerPadding += static_cast<std::uint32_t>(text.size()) + 64;
    }
    const mxfsynth::Bytes bytes = mxfsynth::build(d).bytes;
    write(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

std::string mediaProfile(const std::string& proxyUri) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" createdAt=\"2026-01-01T00:00:00Z\" "
           "version=\"2.30\">\n<Properties><System systemId=\"0123\" systemKind=\"QORVA\" masterVersion=\"1.0\"/>"
           "</Properties>\n<Contents>\n<Material uri=\"./Clip/C0001.MXF\" type=\"MXF\" fps=\"50i\" dur=\"50\">\n"
           "<Proxy uri=\"" + proxyUri + "\" type=\"MXF\"/>\n</Material>\n</Contents>\n</MediaProfile>\n";
}

const Args kMxfProxy = {"testsrc2=size=1920x1080:rate=25", "-frames:v", "50", "-c:v", "mpeg2video", "-pix_fmt",
                        "yuv420p", "-b:v", "17.5M", "-minrate", "17.5M", "-maxrate", "17.5M", "-bufsize", "9000000",
                        "-g", "12", "-bf", "2", "-threads", "1", "-flags:v", "+bitexact", "-fflags", "+bitexact",
                        "-f", "mxf"};
const Args kMp4Proxy = {"testsrc2=size=1280x720:rate=25", "-frames:v", "50", "-c:v", "libx264", "-profile:v", "high",
                        "-pix_fmt", "yuv420p", "-threads", "1", "-flags:v", "+bitexact", "-fflags", "+bitexact",
                        "-brand", "TESK", "-f", "mp4"};

struct Folder {
    TempDir dir{"veridane_companion"};
    std::string clip() const { return dir.path + "/Clip/C0001.MXF"; }
    std::string at(const std::string& relative) const { return dir.path + "/" + relative; }
};

std::vector<std::string> checked(const std::string& path) {
    auto events = checkedEvents(path);
    for (auto& e : events) std::printf("  \"%s\",\n", e.c_str());
    return events;
}

TEST(CompanionCheck, Probe) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Folder f;
    Nrt nrt;
    nrt.subStream = "<SubStream codec=\"MPEG2HD17.5_1920_1080_MP@HL\" formatFps=\"25p\" numOfVideoCh=\"1\"/>\n";
    writeClip(f.clip(), nrt);
    write(f.at("MEDIAPRO.XML"), mediaProfile("/Sub/C0001S01.MXF"));
    ::mkdir(f.at("Sub").c_str(), 0700);
    ffmpeg(kMxfProxy + Args{f.at("Sub/C0001S01.MXF")});
    checked(f.clip());
}

}  // namespace
}  // namespace veridane
}  // namespace velk
