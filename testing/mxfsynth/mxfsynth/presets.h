#pragma once

// Presets: one description per format the checker knows, with the labels that format carries.
// All use KAG 512, 4-byte BER lengths (RAW pictures: 8, as that format wants) and footers without
// header metadata, as the clip writer expects of a source clip.

#include <functional>
#include "testing/mxfsynth/mxfsynth/description.h"
#include "testing/mxfsynth/mxfsynth/header_model.h"
#include "testing/mxfsynth/mxfsynth/essence.h"

namespace mxfsynth {

enum class PresetId {
    D10_50_625i25,         // D-10 50 Mb/s, D-10 AES3 element (4 ch), CBE index in the header
    D10_30_625i25,         // D-10 30 Mb/s
    Mpeg2HD_1080i25,       // MPEG-2 4:2:2 long GOP HD, 8 mono AES3, VBE index in the footer
    Mpeg2HD_720p50,        // MPEG-2 4:2:2 long GOP 720p50
    Mpeg2HD420_1080i25,    // MPEG-2 4:2:0 MP@HL long GOP 1080i25 (4-channel rule)
    AvcIntra100_1080i25,   // AVC-Intra 100, 8 mono AES3, CBE index in the header, essence in a body partition
    AvcIntra50_1080i25,    // AVC-Intra 50 1440x1080
    AvcIntra4K_2160p50,    // 4K AVC intra, deck bit rate, 8 channels
    AvcLongGop4K_2160p50,  // 4K AVC long GOP 199999488 bit/s, VBE index in the header
    Dv_625i25,             // DV (refused)
    Proxy,                 // the disc's sub stream: closed-GOP MPEG-4 with A-law audio (refused)
    Raw,                   // RAW in the private container (refused)
    Mpeg4StudioProfile,    // MPEG-4 studio profile coding (refused)
    D10_40_625i25,         // D-10 40 Mb/s (last, so that the other presets keep their UMIDs and seeds)
};

enum class AudioWrapping { Default, AES3, BroadcastWave };

// Where the index goes. Header* with essence in the header partition, except HeaderCBEBodyEssence
// (index in the header, essence in body partitions); OwnPartitionCBE: a body partition holding only
// the index ahead of the essence partitions; BodyAndFooterCBE: the index in the first essence
// partition and repeated in the footer.
enum class IndexPlacement {
    Default,
    HeaderCBE,
    HeaderVBE,
    HeaderCBEBodyEssence,
    OwnPartitionCBE,
    BodyVBE,
    BodyAndFooterCBE,
    FooterVBE,
    None,
};

// The scan and raster of the AVC-Intra HD presets (1920 or 1440 wide at 1080 lines, 1280 or 960 at 720).
enum class AvcIntraScan { Interlaced1080, Progressive1080, Progressive720 };

struct PresetOptions {
    int64_t frames = 0;                   // 0: the preset's default
    std::optional<uint32_t> channels;     // sound channels (tracks for mono presets); D-10 with 8 is 16-bit
    AudioWrapping audio = AudioWrapping::Default; // mono tracks as AES3 or broadcast wave
    IndexPlacement index = IndexPlacement::Default;
    std::optional<bool> systemItem;       // SDTI-CP system item in every content package
    const ElementaryStream* essence = nullptr; // real picture frames (stored order); dummy otherwise
    std::optional<std::string> nrtXml;    // embedded XML as text-based DM
    uint32_t bodyPartitionFrames = 0;     // >0: a new body partition every n frames
    // Another edit rate of the same format (e.g. 24000/1001, 50/1, 60000/1001 for the 4K AVC
    // classes; 30000/1001 for AVC-Intra HD, whose frame size and coding label follow the rate).
    std::optional<Rational> editRate;
    bool ancData = false; // an ANC data track whose elements carry RDD 18 acquisition metadata
    bool as11 = false;    // AS-11 core, UK DPP and segmentation frameworks (one part)
    // MPEG-2 long GOP dummy pictures that parse: sequence header and extension, closed GOP header,
    // picture header and coding extension, one slice, then zero stuffing (sizes as without). At
    // 50p and 59.94p a GOP holds 10 pictures, so that it has no more than three P pictures.
    bool mpeg2Syntax = false;
    AvcIntraScan avcIntraScan = AvcIntraScan::Interlaced1080; // AVC-Intra HD presets only
    // Last changes to the clip before its header sets are made (labels, descriptor values).
    std::function<void(ClipModel&)> editClip;
};

// What the preset declares, for tests that compare a reader's view with it.
struct PresetFacts {
    std::string name;
    std::string videoCodec;     // ffprobe codec name, empty when ffprobe does not know the essence
    uint32_t width = 0, height = 0; // frame size
    Rational frameRate{25, 1};
    bool progressive = false;
    int64_t frames = 0;
    uint32_t soundTracks = 0;
    uint32_t channelsPerTrack = 1;
    uint32_t quantizationBits = 24;
    uint32_t dataTracks = 0;
    uint16_t essenceFormat = 0; // video kind | audio kind << 8, as the checker classifies it
    std::string operationalPattern = "OP1a"; // the label's name in the synthesiser's tables
    bool frameWrapped = true;
    std::string partitionLayout; // " SinglePartition", " SegmentedBody" or "" (CBE)
};

std::vector<PresetId> allPresets();
const char* presetName(PresetId id);
FileDescription makePreset(PresetId id, const PresetOptions& options = {});
PresetFacts presetFacts(PresetId id, const PresetOptions& options = {});

} // namespace mxfsynth
