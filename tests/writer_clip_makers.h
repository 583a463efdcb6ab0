#pragma once
// Synthesised clips the disc writer refuses for one cause each, shared by the tests of the re-wrap
// and of the plain reasons it gives.

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace vdntest {

// Changes to a synthesised clip: its preset's options, then the description built from them.
struct Edit {
    std::function<void(mxfsynth::PresetOptions&)> options;
    std::function<void(mxfsynth::FileDescription&)> file;
};

// Every edit unit carries a system item, as the disc layout asks of a source.
inline std::string synthesised(const TempDir& dir, const std::string& name, mxfsynth::PresetId id,
                               std::int64_t frames, const mxfsynth::ElementaryStream* essence = nullptr,
                               const Edit& edit = {}) {
    mxfsynth::PresetOptions options;
    options.frames = frames;
    options.essence = essence;
    options.systemItem = true;
    options.mpeg2Syntax = id == mxfsynth::PresetId::Mpeg2HD_720p50 || id == mxfsynth::PresetId::Mpeg2HD_1080i25;
    if (edit.options) edit.options(options);
    mxfsynth::FileDescription d = mxfsynth::makePreset(id, options);
    if (edit.file) edit.file(d);
    const std::string path = dir.path + "/" + name + ".mxf";
    mxfsynth::buildFile(d, path);
    return path;
}

// The sound of track 1 in edit unit 37 one 24-bit sample short.
inline Edit soundOneSampleShort() {
    return {{}, [](mxfsynth::FileDescription& d) {
                std::size_t unit = 0;
                for (auto& p : d.partitions)
                    for (auto& cp : p.packages)
                        if (unit++ == 37)
                            for (auto& e : cp.elements)
                                if (e.kind == mxfsynth::ItemKind::Sound) {
                                    e.value.resize(e.value.size() - 3);
                                    return;
                                }
            }};
}

// The system item pack of the fourth edit unit with a one-byte BER length.
inline Edit shortBerInTheBody() {
    return {{}, [](mxfsynth::FileDescription& d) {
                for (auto& p : d.partitions)
                    if (!p.packages.empty()) {
                        p.packages[3].elements.front().berSize = 1;
                        return;
                    }
            }};
}

// The EssenceContainerData set of the header metadata with a one-byte BER length.
inline Edit shortBerInTheHeaderMetadata() {
    return {{}, [](mxfsynth::FileDescription& d) {
                mxfsynth::Defect ber;
                ber.kind = mxfsynth::DefectKind::WrongLengthForm;
                ber.target = mxfsynth::TargetKind::Set;
                ber.setName = "EssenceContainerData";
                ber.berSize = 1;
                d.defects.push_back(ber);
            }};
}

inline Edit withoutSystemItems() {
    return {[](mxfsynth::PresetOptions& o) { o.systemItem = false; }, {}};
}

inline Edit at5994p() {
    return {[](mxfsynth::PresetOptions& o) { o.editRate = mxfsynth::Rational{60000, 1001}; }, {}};
}

// An ffmpeg elementary stream of 720p59.94 MPEG-2 long GOP pictures, a GOP of `gop` pictures with
// two B pictures between the references.
inline mxfsynth::ElementaryStream mpeg2_720p5994(const TempDir& dir, int frames, int gop) {
    const std::string path = dir.path + "/gop" + std::to_string(gop) + ".m2v";
    const std::vector<std::string> argv = {
        "ffmpeg", "-nostdin", "-v", "error", "-y", "-fflags", "+bitexact", "-f", "lavfi", "-i",
        "testsrc2=size=1280x720:rate=60000/1001", "-frames:v", std::to_string(frames), "-c:v", "mpeg2video",
        "-pix_fmt", "yuv422p", "-b:v", "50M", "-g", std::to_string(gop), "-bf", "2", "-flags:v", "+bitexact",
        "-threads", "1", "-f", "mpeg2video", path};
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + path);
    std::ifstream in(path, std::ios::binary);
    const mxfsynth::Bytes bytes = vdntest::restOfBytes<mxfsynth::Bytes>(in);
    return mxfsynth::splitMpeg2(bytes);
}

// Four P pictures in a GOP of 15, one more than the layout takes at 59.94p.
inline std::string gopOf15At5994p(const TempDir& dir) {
    const auto essence = mpeg2_720p5994(dir, 60, 15);
    return synthesised(dir, "gop15", mxfsynth::PresetId::Mpeg2HD_720p50, 60, &essence, at5994p());
}

}  // namespace vdntest
