// Writes the seed corpora of the fuzz targets: short synthesised files of every preset, and small
// sidecar documents of each kind, and ffmpeg-made AVC and MPEG-2 pictures.
// Usage: make_seeds MXF_FOLDER XML_FOLDER AVC_FOLDER MPEG2_FOLDER WORK_FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include "mxfsynth/builder.h"
#include "mxfsynth/essence.h"
#include "mxfsynth/presets.h"

namespace {

const mxfsynth::PresetId kPresets[] = {
    mxfsynth::PresetId::D10_50_625i25,       mxfsynth::PresetId::D10_30_625i25,
    mxfsynth::PresetId::Mpeg2HD_1080i25,     mxfsynth::PresetId::Mpeg2HD_720p50,
    mxfsynth::PresetId::Mpeg2HD420_1080i25,  mxfsynth::PresetId::AvcIntra100_1080i25,
    mxfsynth::PresetId::AvcIntra50_1080i25,  mxfsynth::PresetId::AvcIntra4K_2160p50,
    mxfsynth::PresetId::AvcLongGop4K_2160p50, mxfsynth::PresetId::Dv_625i25,
    mxfsynth::PresetId::Proxy,               mxfsynth::PresetId::Raw,
    mxfsynth::PresetId::Mpeg4StudioProfile,
};

const char* const kDocuments[] = {
    R"(<cueupinfo xmlns="urn:schemas-lumbraMedia:cueupinfo:ver.2.10"/>)",
    R"(<DiscMeta xmlns="urn:schemas-lumbraMedia:discMeta:ver.2.00"/>)",
    R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.10:clipInfo"><body><par><ref src="C0001.MXF" begin="smpte-25=00:00:00:00" clipBegin="smpte-25=00:00:00:10" clipEnd="smpte-25=00:00:04:10"/></par></body></smil>)",
    R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.10:editList"/>)",
    R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo"/>)",
    R"(<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile" version="2.40"/>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10" lastUpdate="2015-10-21T10:20:30+09:00">
<TargetMaterial umidRef="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1"/>
<Duration value="250"/>
<LtcChangeTable tcFps="25">
<LtcChange frameCount="0" value="00000010" status="increment"/>
<LtcChange frameCount="249" value="24090010" status="end"/>
</LtcChangeTable>
<CreationDate value="2015-10-21T01:20:30+09:00"/>
</NonRealTimeMeta>
)",
};

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_seeds MXF_FOLDER XML_FOLDER AVC_FOLDER MPEG2_FOLDER WORK_FOLDER\n");
        return 2;
    }
    const std::string mxfFolder = argv[1], xmlFolder = argv[2];
    int n = 0;
    for (auto id : kPresets) {
        mxfsynth::PresetOptions options;
        options.frames = 2;  // short seeds keep the fuzzers fast
        const auto description = mxfsynth::makePreset(id, options);
        const auto built = mxfsynth::build(description);
        const std::string bytes(built.bytes.begin(), built.bytes.end());
        if (!writeFile(mxfFolder + "/preset" + std::to_string(n++) + ".mxf", bytes)) return 1;
    }
    n = 0;
    for (const char* document : kDocuments)
        if (!writeFile(xmlFolder + "/doc" + std::to_string(n++) + ".xml", document)) return 1;

    // A few pictures of each kind: intra, and a long GOP's I, P and B.
    const struct {
        mxfsynth::EssenceKind kind;
        const char* folder;
    } pictures[] = {{mxfsynth::EssenceKind::AvcIntra100_1080i25, argv[3]},
                    {mxfsynth::EssenceKind::AvcIntra50_1080i25, argv[3]},
                    {mxfsynth::EssenceKind::Mpeg2LongGop1080i25, argv[4]},
                    {mxfsynth::EssenceKind::D10_50_625i25, argv[4]}};
    n = 0;
    for (const auto& p : pictures) {
        const auto stream = mxfsynth::makeEssence(p.kind, 4, argv[5]);
        for (const auto& frame : stream.frames)
            if (!writeFile(std::string(p.folder) + "/pic" + std::to_string(n++) + ".bin",
                           std::string(frame.data.begin(), frame.data.end())))
                return 1;
    }
    return 0;
}
