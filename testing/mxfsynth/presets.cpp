/*
 * Turns a preset id and its options into a complete description of an MXF clip, with header sets,
 * picture and sound frames, index segments and partitions. A table row per format holds the raw
 * numbers; withOptions copies a row and bends it to the requested rate, scan and sound wrapping,
 * and both makePreset and presetFacts start from that copy. makePreset first fills a clip model
 * and makes the header sets from it, then builds one content package a frame, then spreads
 * packages and index over partitions. Track numbers in the model and element keys in the packages
 * are built separately from the same values, so they have to change together. presetFacts builds
 * the description again and reads frame count and partition layout from it.
 */
#include "testing/mxfsynth/mxfsynth/presets.h"

#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/header_model.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace mxfsynth {

namespace {

// D10Element puts all channels in one element that shares the picture's container. The three
// styles after it write one element a track and need a row in soundWrapping.
enum class SoundStyle { None, D10Element, AES3Mono, WaveMono, ALawStereo };

// The last four bytes of an essence element key. pictureTrack packs the same four into the track
// number, which ties a track to its elements.
struct ElementKey {
    uint8_t itemType, count, elementType, number;
};

// One format's raw values. The table fills the members by position, so a new member belongs at the
// end with a default, or every row has to be extended. The helpers below change copies; the table
// itself stays const.
struct PresetRow {
    PresetId id;
    const char* name;
    const char* container;   // picture essence container label
    const char* coding;      // picture essence coding label
    PictureDescriptorKind descriptor;
    bool mpeg;               // MPEG descriptor properties
    bool avc;                // AVC sub-descriptor
    Rational rate;
    bool progressive;
    uint32_t storedWidth, storedHeight; // per field when interlaced
    uint32_t displayHeight;  // per field when interlaced
    // Non-zero for the D-10 rows alone. It also decides that the sampled height, and the height in
    // the facts, is the stored one rather than the display one.
    int32_t displayYOffset;
    uint32_t depth, hSub, vSub;
    uint8_t signalStandard;
    Rational aspect;
    ElementKey picture;
    // In a long GOP the P pictures get half of this and the B pictures a quarter: 200000, 100000
    // and 50000 bytes for the 1080i25 4:2:2 row.
    uint32_t frameBytes;     // dummy picture bytes (I frame for long GOP)
    uint16_t gop;            // 1: intra
    uint32_t bitRate;
    SoundStyle sound;
    uint32_t channels;
    uint32_t kag;
    uint16_t minorVersion;
    IndexPlacement index;
    bool systemItem;
    const char* ffprobeCodec;
    // The low byte is the video kind and the high byte the audio kind. presetFacts compares the
    // low byte with 6 to pick the layout rule for AVC, and replaces the high byte when the sound
    // becomes broadcast wave.
    uint16_t essenceFormat;
    const char* operationalPattern = "OP1a";
    const char* pictureKey = nullptr; // a private picture element key (klvKeys); GC key otherwise
    int pictureBerSize = 0;           // BER size of the picture lengths; 0: the file's
};

// The formats of the checker's format rules; labels after ST 386, 381, 381-3, 383 and 382.
const std::vector<PresetRow>& rows()
{
    using P = PictureDescriptorKind;
    // Built on first use and kept for the program's life, so references to rows, and the name
    // pointers in them, stay valid.
    static const std::vector<PresetRow> table = {
        {PresetId::D10_50_625i25, "d10_50_625i25", "EC.D10_50_625", "PEC.D10_50_625", P::CDCI, false, false,
         {25, 1}, false, 720, 304, 288, 16, 8, 2, 1, 1, {4, 3}, {0x05, 1, 1, 0}, 250000, 1, 50000000,
         SoundStyle::D10Element, 4, 512, 2, IndexPlacement::HeaderCBE, true, "mpeg2video", 0x101},
        {PresetId::D10_30_625i25, "d10_30_625i25", "EC.D10_30_625", "PEC.D10_30_625", P::CDCI, false, false,
         {25, 1}, false, 720, 304, 288, 16, 8, 2, 1, 1, {4, 3}, {0x05, 1, 1, 0}, 150000, 1, 30000000,
         SoundStyle::D10Element, 4, 512, 2, IndexPlacement::HeaderCBE, true, "mpeg2video", 0x101},
        {PresetId::Mpeg2HD_1080i25, "mpeg2_422_1080i25", "EC.MPEGFrame", "PEC.MPEG2_422P_HL_LongGOP", P::MPEG, true,
         false, {25, 1}, false, 1920, 544, 540, 0, 8, 2, 1, 4, {16, 9}, {0x15, 1, 5, 0}, 200000, 12, 50000000,
         SoundStyle::AES3Mono, 8, 512, 3, IndexPlacement::FooterVBE, true, "mpeg2video", 0x203},
        {PresetId::Mpeg2HD_720p50, "mpeg2_422_720p50", "EC.MPEGFrame", "PEC.MPEG2_422P_HL_LongGOP", P::MPEG, true,
         false, {50, 1}, true, 1280, 720, 720, 0, 8, 2, 1, 4, {16, 9}, {0x15, 1, 5, 0}, 100000, 12, 50000000,
         SoundStyle::AES3Mono, 8, 512, 3, IndexPlacement::FooterVBE, true, "mpeg2video", 0x203},
        {PresetId::Mpeg2HD420_1080i25, "mpeg2_420_1080i25", "EC.MPEGFrame", "PEC.MPEG2_MP_HL_LongGOP", P::MPEG, true,
         false, {25, 1}, false, 1920, 544, 540, 0, 8, 2, 2, 4, {16, 9}, {0x15, 1, 5, 0}, 150000, 12, 35000000,
         SoundStyle::AES3Mono, 4, 512, 3, IndexPlacement::FooterVBE, true, "mpeg2video", 0x203},
        {PresetId::AvcIntra100_1080i25, "avci100_1080i25", "EC.AVCFrame", "PEC.AVCI100_1080i25", P::CDCI, false, true,
         {25, 1}, false, 1920, 540, 540, 0, 10, 2, 1, 4, {16, 9}, {0x15, 1, 5, 0}, 568832, 1, 111820800,
         SoundStyle::AES3Mono, 8, 512, 3, IndexPlacement::HeaderCBEBodyEssence, false, "h264", 0x206},
        {PresetId::AvcIntra50_1080i25, "avci50_1080i25", "EC.AVCFrame", "PEC.AVCI50_1080i25", P::CDCI, false, true,
         {25, 1}, false, 1440, 540, 540, 0, 10, 2, 1, 4, {16, 9}, {0x15, 1, 5, 0}, 281088, 1, 54272000,
         SoundStyle::AES3Mono, 8, 512, 3, IndexPlacement::HeaderCBEBodyEssence, false, "h264", 0x206},
        {PresetId::AvcIntra4K_2160p50, "avc_intra_2160p50", "EC.AVCFrame", "PEC.AVC_High422Intra", P::CDCI, false, true,
         {50, 1}, true, 3840, 2160, 2160, 0, 10, 2, 1, 4, {16, 9}, {0x15, 1, 5, 0}, 1250304, 1, 500121600,
         SoundStyle::AES3Mono, 8, 512, 3, IndexPlacement::HeaderCBE, false, "", 0x206},
        {PresetId::AvcLongGop4K_2160p50, "avc_longgop_2160p50", "EC.AVCFrame", "PEC.AVC_High422", P::CDCI, false, true,
         {50, 1}, true, 3840, 2160, 2160, 0, 10, 2, 1, 4, {16, 9}, {0x15, 1, 5, 0}, 900000, 24, 199999488,
         SoundStyle::AES3Mono, 8, 512, 3, IndexPlacement::HeaderVBE, false, "", 0x206},
        {PresetId::Dv_625i25, "dv_625i25", "EC.DV_IEC_625", "PEC.DV_IEC_625", P::CDCI, false, false, {25, 1}, false,
         720, 288, 288, 0, 8, 2, 2, 1, {4, 3}, {0x18, 1, 1, 0}, 144000, 1, 25000000, SoundStyle::AES3Mono, 2, 512, 3,
         IndexPlacement::FooterVBE, false, "dvvideo", 0x202},
        // The disc's sub stream: MPEG-4 pictures in the closed-GOP container, four A-law stereo
        // tracks, a proxy system item, the private pattern and a CBE index in the header.
        {PresetId::Proxy, "proxy", "EC.MPEGClosedGOP", "PEC.MPEG4_Proxy", P::CDCI, false, false, {25, 1}, true, 352,
         288, 288, 0, 8, 2, 2, 1, {4, 3}, {0x15, 1, 7, 0}, 20000, 1, 0, SoundStyle::ALawStereo, 4, 512, 2,
         IndexPlacement::HeaderCBE, false, "", 0x304, "PrivateOP"},
        // RAW in the private container, its picture element under the private key with 8-byte lengths.
        {PresetId::Raw, "raw", "EC.PrivateRAW", "PEC.MPEG2_MP_HL_LongGOP", P::RGBA, false, false, {25, 1}, true, 4096,
         2160, 2160, 0, 12, 1, 1, 1, {256, 135}, {0x15, 1, 0x7f, 0}, 300000, 1, 0, SoundStyle::AES3Mono, 2, 512, 3,
         IndexPlacement::FooterVBE, false, "", 0x205, "OP1a", "RAWPicture", 8},
        {PresetId::Mpeg4StudioProfile, "mpeg4_studio_1080p25", "EC.MPEGFrame", "PEC.MPEG4_StudioProfile", P::MPEG, true,
         false, {25, 1}, true, 1920, 1080, 1080, 0, 10, 2, 1, 4, {16, 9}, {0x15, 1, 5, 0}, 400000, 1, 440000000,
         SoundStyle::AES3Mono, 8, 512, 3, IndexPlacement::FooterVBE, false, "", 0x203},
        {PresetId::D10_40_625i25, "d10_40_625i25", "EC.D10_40_625", "PEC.D10_40_625", P::CDCI, false, false,
         {25, 1}, false, 720, 304, 288, 16, 8, 2, 1, 1, {4, 3}, {0x05, 1, 1, 0}, 200000, 1, 40000000,
         SoundStyle::D10Element, 4, 512, 2, IndexPlacement::HeaderCBE, true, "mpeg2video", 0x101},
    };
    return table;
}

// Searches by id, so the order of the rows need not follow the enum. An id without a row throws
// instead of falling back to some default format.
const PresetRow& row(PresetId id)
{
    for (const PresetRow& r : rows())
        if (r.id == id)
            return r;
    throw std::invalid_argument("unknown preset");
}

// Samples in frame n: the whole-number sequence (1602, 1601, ... for 48 kHz at 29.97).
uint32_t samplesInFrame(const Rational& rate, int64_t n, uint64_t samplingRate = 48000)
{
    const uint64_t num = uint64_t(rate.numerator), den = uint64_t(rate.denominator);
    // The difference of two rounded-down running totals, so rounding errors don't add up. At
    // 30000/1001 and 48 kHz the frames from n = 0 hold 1601, 1602, 1601, 1602 and 1602 samples,
    // exactly 8008 in five frames. At 25/1 each frame holds 1920.
    return uint32_t(samplingRate * uint64_t(n + 1) * den / num - samplingRate * uint64_t(n) * den / num);
}

// A copy of the preset's row at another edit rate; AVC-Intra HD takes its class's frame size.
PresetRow atRate(PresetRow r, const std::optional<Rational>& rate)
{
    // Without a change of rate the row's own bit rate and labels stay as the table gives them. The
    // comparison is by numerator and denominator, so 50/2 counts as another rate than 25/1.
    if (!rate || *rate == r.rate)
        return r;
    // The roundings below divide by the denominator, and samplesInFrame later divides by the
    // numerator.
    if (rate->numerator <= 0 || rate->denominator <= 0)
        throw std::invalid_argument("edit rate must be positive");
    // 30/1 is caught by the remainder, 30000/1001 by its denominator, since 30000 is a multiple of
    // 25. 25/1 and 50/1 fall outside the family.
    const bool family60 = (rate->numerator % 25) != 0 || rate->denominator == 1001;
    // Rounded up to the nominal whole rate: 30000/1001 gives 31000 / 1001 = 30, and 60000/1001
    // gives 60.
    const int ceilRate = (rate->numerator + rate->denominator - 1) / rate->denominator;
    r.rate = *rate;
    // D-10 at 29.97 is the 525-line format: its labels, raster and the frame size of its bit rate.
    struct D10At525 {
        PresetId id;
        const char* container;
        const char* coding;
        uint32_t frameBytes;
    };
    // Each size is the nominal bit rate over one frame of 1001/30000 s, rounded down: 50000000 / 8
    // * 1001 / 30000 = 208541.
    static const D10At525 d10At525[] = {
        {PresetId::D10_50_625i25, "EC.D10_50_525", "PEC.D10_50_525", 208541},
        {PresetId::D10_40_625i25, "EC.D10_40_525", "PEC.D10_40_525", 166833},
        {PresetId::D10_30_625i25, "EC.D10_30_525", "PEC.D10_30_525", 125125},
    };
    for (const D10At525& d : d10At525)
        if (family60 && r.id == d.id) {
            r.container = d.container;
            r.coding = d.coding;
            r.storedHeight = 256;
            r.displayHeight = 243;
            r.displayYOffset = 13;
            r.frameBytes = d.frameBytes;
        }
    // The 4K class keeps its bits a frame, 1250304 * 8 = 10002432, so the bit rate follows the
    // frame rate: 50 times that is the row's 500121600, and 24 times it is 240058368.
    r.bitRate = r.id == PresetId::AvcIntra4K_2160p50 ? uint32_t(ceilRate) * 10002432u
                                                    : uint32_t(uint64_t(r.frameBytes) * 8 * uint64_t(ceilRate));
    if (r.id == PresetId::AvcLongGop4K_2160p50 || r.mpeg)
        r.bitRate = row(r.id).bitRate;
    return r;
}

// The 4K intra preset is left out on purpose of the class tables in avcIntraHD: its raster and
// label come straight from its row.
bool isAvcIntraHD(PresetId id)
{
    return id == PresetId::AvcIntra100_1080i25 || id == PresetId::AvcIntra50_1080i25;
}

// AVC-Intra HD at its scan and rate: the class's raster and label, and its whole coded frame: the
// picture's bytes of the class and the parameter sets with their filler ahead of them (9,728 bytes
// at 1080 lines, 5,632 at 720), as encoders write it. The bit rate counts the pictures only.
PresetRow avcIntraHD(PresetRow r, AvcIntraScan scan)
{
    // The three flags select entries in the tables below, where false and true serve as index 0
    // and 1. The rate has to be final here, so atRate runs first.
    const bool c100 = r.id == PresetId::AvcIntra100_1080i25;
    const bool family60 = (r.rate.numerator % 25) != 0 || r.rate.denominator == 1001;
    const int ceilRate = (r.rate.numerator + r.rate.denominator - 1) / r.rate.denominator;
    const bool lines720 = scan == AvcIntraScan::Progressive720;
    r.progressive = scan != AvcIntraScan::Interlaced1080;
    r.storedWidth = lines720 ? (c100 ? 1280 : 960) : (c100 ? 1920 : 1440);
    // Heights are per field when interlaced, hence 540 for 1080 lines; presetFacts doubles them
    // again.
    r.storedHeight = r.displayHeight = lines720 ? 720 : r.progressive ? 1080 : 540;
    static const uint32_t picture[2][2][2] = {// [class 100][720 lines][60 Hz family]
                                              {{271360, 223232}, {135168, 111104}},
                                              {{559104, 462848}, {279040, 230912}}};
    const uint32_t bytes = picture[c100][lines720][family60];
    // Class 100 at 1080i25 gives 559104 + 9728 = 568832, the size its table row holds too.
    r.frameBytes = bytes + (lines720 ? 5632 : 9728);
    // 559104 * 8 * 25 = 111820800 for class 100 at 1080i25. The parameter sets and filler added
    // above stay out, so frame size times rate comes out higher than the declared bit rate.
    r.bitRate = uint32_t(uint64_t(bytes) * 8 * uint64_t(ceilRate));
    static const char* const labels[2][3][2] = {
        // [class 100][scan][60 Hz family]
        {{"PEC.AVCI50_1080i25", "PEC.AVCI50_1080i2997"},
         {"PEC.AVCI50_1080p25", "PEC.AVCI50_1080p2997"},
         {"PEC.AVCI50_720p50", "PEC.AVCI50_720p5994"}},
        {{"PEC.AVCI100_1080i25", "PEC.AVCI100_1080i2997"},
         {"PEC.AVCI100_1080p25", "PEC.AVCI100_1080p2997"},
         {"PEC.AVCI100_720p50", "PEC.AVCI100_720p5994"}},
    };
    // The scan is used as an index, so the order of the AvcIntraScan values must stay that of the
    // middle dimension.
    r.coding = labels[c100][int(scan)][family60];
    return r;
}

// The upper bits hold a code for the nominal rate and the lowest bit marks a 1001 denominator:
// 25/1 gives 0x04, 30000/1001 gives 0x07. A rate outside the list gets code 0 rather than an
// error.
uint8_t packageRateByte(const Rational& rate)
{
    const int r = (rate.numerator + rate.denominator - 1) / rate.denominator;
    const uint8_t code = r == 24 ? 1 : r == 25 ? 2 : r == 30 ? 3 : r == 48 ? 4 : r == 50 ? 5 : r == 60 ? 6 : 0;
    return uint8_t((code << 1) | (rate.denominator == 1001 ? 1 : 0));
}

// Bytes run from frames up to hours. Frame 900037 at 25 is 10:00:01:12 and gives 12 01 00 10 in
// hexadecimal. Counting is without dropped numbers, so at 29.97 it runs at 30 a second, and hours
// wrap at 24.
Bytes bcdTimecode(int64_t frame, int fps)
{
    auto bcd = [](int64_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); };
    const int64_t f = frame % fps, s = frame / fps % 60, m = frame / fps / 60 % 60, h = frame / fps / 3600 % 24;
    return {bcd(f), bcd(s), bcd(m), bcd(h)};
}

// SDTI-CP system metadata pack: bitmap, rate, type, channel handle, continuity count, label,
// creation stamp, user stamp (a 12M timecode).
Element systemMetadataPack(const PresetRow& r, int64_t frame, int64_t startTimecode, const UL& label)
{
    Bytes v;
    ByteWriter w(v);
    w.u8(0x5C);
    w.u8(packageRateByte(r.rate));
    w.u8(0);
    w.u16(0);
    // The count is 16 bits wide and starts over after 65536 frames.
    w.u16(uint16_t(frame));
    w.bytes(label);
    // An empty creation stamp. It takes the same 17 bytes as the user stamp that follows, which is
    // one byte, four timecode bytes and twelve zeros; the sizes fix where a reader finds the later
    // fields.
    w.bytes(Bytes(17, 0));
    w.u8(0x81);
    const int fps = (r.rate.numerator + r.rate.denominator - 1) / r.rate.denominator;
    w.bytes(bcdTimecode(startTimecode + frame, fps));
    w.bytes(Bytes(12, 0));
    return {ItemKind::SystemItem, tables::klvKey("SystemMetadataPack"), v, false};
}

// Proxy system item: version, flag, entry count, entry size, then 8-byte entries; here one entry,
// the frame's timecode in BCD followed by four zero bytes.
Element proxySystemItem(const PresetRow& r, int64_t frame, int64_t startTimecode)
{
    Bytes v;
    ByteWriter w(v);
    w.u16(1);
    w.u16(0);
    // Entry count and entry size describe the bytes below: four of timecode and four zeros make
    // the 8. Another entry or a longer one has to change these two as well.
    w.u32(1);
    w.u32(8);
    const int fps = (r.rate.numerator + r.rate.denominator - 1) / r.rate.denominator;
    w.bytes(bcdTimecode(startTimecode + frame, fps));
    w.u32(0);
    return {ItemKind::SystemItem, tables::klvKey("ProxySystemItem"), v, false};
}

// SMPTE 436M ANC data element with one RDD 18 packet (DID 43h, SDID 05h) that carries a lens unit
// set with its iris F-number (tag 8000h): acquisition metadata as cameras record it.
Element ancDataElement(int64_t frame)
{
    Bytes set;
    ByteWriter sw(set);
    sw.bytes(tables::klvKey("RDD18.LensUnit"));
    // Six bytes of value: a two-byte tag, a two-byte length and the two-byte number.
    sw.ber(6, 1);
    sw.u16(0x8000);
    sw.u16(2);
    // The low byte follows the frame so that neighbouring frames carry different values: frame 300
    // gives 0x2000 + 44 = 0x202C. The values repeat after 256 frames.
    sw.u16(uint16_t(0x2000 + (frame & 0xFF)));
    // DID, SDID and data count open the packet. The count covers the 0x01 byte and the set, hence
    // the plus one, and it has to fit in one byte.
    Bytes payload{0x43, 0x05, uint8_t(set.size() + 1), 0x01};
    payload.insert(payload.end(), set.begin(), set.end());
    Bytes v;
    ByteWriter w(v);
    w.u16(1);     // packets
    w.u16(9);     // line number
    w.u8(0x01);   // VANC frame
    w.u8(0x04);   // 8-bit luma samples
    w.u16(uint16_t(payload.size()));
    // The size is written a second time as the head of the sample array: number of items, then one
    // byte an item.
    w.u32(uint32_t(payload.size()));
    w.u32(1);
    w.bytes(payload);
    // The key's last four bytes must equal the data track number 0x17010201 set in makePreset.
    return {ItemKind::Data, tables::elementKey(0x17, 1, 0x02, 1), v, false};
}

Element packageMetadataSet(const UMID& umid)
{
    // A local item: tag 0x83, then the two-byte length 0x0020, which is the 32 bytes of the UMID
    // that follows.
    Bytes v{0x83, 0x00, 0x20};
    v.insert(v.end(), umid.begin(), umid.end());
    return {ItemKind::SystemItem, tables::klvKey("PackageMetadataSet"), v, false};
}

// A four-byte start code and a NAL unit of type 9, the access unit delimiter.
const uint8_t kAccessUnitDelimiter[6] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10};

// Display-order GOP of dummy long-GOP frames: I B B P B B ..., stored as I P B B P B B ...
std::vector<EssenceFrame> dummyFrames(const PresetRow& r, int64_t frames)
{
    std::vector<EssenceFrame> out;
    // Clamped first, since a negative count converted to size_t would ask for an enormous reserve.
    out.reserve(size_t(std::max<int64_t>(frames, 0)));
    for (int64_t n = 0; n < frames; ++n) {
        EssenceFrame f;
        // Intra formats: all frames have the full size and each one is an entry point, so no
        // offset back to a key frame is needed.
        if (r.gop <= 1) {
            f.data.assign(r.frameBytes, 0);
            // Uncoded, but framed as an AVC-Intra access unit: it opens with its delimiter.
            if (isAvcIntraHD(r.id) && f.data.size() >= 6)
                std::copy(std::begin(kAccessUnitDelimiter), std::end(kAccessUnitDelimiter), f.data.begin());
            f.index.flags = 0x80 | (r.mpeg ? 0x40 : 0);
            out.push_back(std::move(f));
            continue;
        }
        const int64_t inGop = n % r.gop;
        const int64_t gopStart = n - inGop;
        // stored position inGop: 0 = I, then (P, B, B) triples
        if (inGop == 0) {
            f.data.assign(r.frameBytes, 0);
            f.index = {0, 0, 0xC0};
        } else if (inGop % 3 == 1) {
            f.data.assign(r.frameBytes / 2, 0);
            f.index = {0, int8_t(gopStart - n), 0x22};
        } else {
            f.data.assign(r.frameBytes / 4, 0);
            f.index = {0, int8_t(gopStart - n), 0x33};
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Bits written most significant first.
class BitWriter {
public:
    // Writes the low `bits` bits of the value and ignores higher ones, which lets callers split a
    // number into parts. A byte is added when its first bit arrives: put(5, 3) on an empty writer
    // leaves 0xA0 with three bits used.
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_fill == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() = uint8_t(m_bytes.back() | (0x80 >> m_fill));
            m_fill = (m_fill + 1) % 8;
        }
    }
    void startCode(uint8_t code)
    {
        // Start codes sit on byte boundaries. Dropping the fill leaves the rest of the last byte
        // zero and makes the next put open a new byte after the code.
        m_fill = 0;
        m_bytes.insert(m_bytes.end(), {0, 0, 1, code});
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    // Bits already used in the last byte; 0 means that the next bit needs a new one.
    int m_fill = 0;
};

// The headers of one MPEG-2 picture of the I P B B ... pattern at stored position `stored` of a GOP
// of `count` pictures, as ISO/IEC 13818-2 lays them out, followed by zeros up to `size` bytes.
Bytes mpeg2Picture(const PresetRow& r, int64_t frame, int64_t stored, int64_t count, size_t size)
{
    const bool fast = r.progressive && r.rate.numerator >= 50 * r.rate.denominator;
    const bool p420 = r.vSub == 2;
    const uint32_t width = r.storedWidth, height = r.progressive ? r.displayHeight : r.displayHeight * 2;
    // The standard's frame rate codes: 3 for 25, 4 for 29.97, 6 for 50 and 7 for 59.94.
    const uint32_t rateCode = r.rate.denominator == 1001 ? (fast ? 7 : 4) : (fast ? 6 : 3);
    // Counted in units of 400 bit/s and split over two headers: the low 18 bits in the sequence
    // header, the rest in the extension. 50000000 gives 125000, which fits in the low part;
    // 440000000 gives 1100000, split into 51424 and 4.
    const uint32_t bitRate = r.bitRate / 400;
    // Split in the same way after 10 bits: 1088 is written as 64 in the sequence header and 1 in
    // the extension.
    const uint32_t vbv = p420 ? 597 : 1088;
    const int type = stored == 0 ? 1 : stored % 3 == 1 ? 2 : 3;
    // Display position within the GOP. The P picture at stored 1 is shown at 3, and the B pictures
    // at 2 and 3 are shown at 1 and 2. The cap handles a GOP that ends inside a triple: with 12
    // pictures, stored 10 is shown at 11 and stored 11 at 10.
    const int64_t reference = type == 1 ? 0 : type == 2 ? std::min(stored + 2, count - 1) : stored - 1;
    BitWriter w;
    if (stored == 0) {
        w.startCode(0xB3);
        w.put(width, 12);
        w.put(height, 12);
        w.put(3, 4);  // 16:9
        w.put(rateCode, 4);
        w.put(bitRate & 0x3FFFF, 18);
        w.put(1, 1);
        w.put(vbv & 0x3FF, 10);
        w.put(0, 3);  // constrained parameters, no matrices
        w.startCode(0xB5);
        w.put(1, 4);
        // The same profile and level that pictureTrack declares in the MPEG descriptor; a reader
        // comparing stream and header expects them to agree.
        w.put(p420 ? 0x44 : 0x82, 8);
        w.put(r.progressive ? 1 : 0, 1);
        w.put(p420 ? 1 : 2, 2);
        w.put(0, 4);
        w.put(bitRate >> 18, 12);
        w.put(1, 1);
        w.put(vbv >> 10, 8);
        w.put(0, 8);  // low delay, frame rate extension
        const int fps = int((r.rate.numerator + r.rate.denominator - 1) / r.rate.denominator);
        // The GOP timecode counts from zero at the first frame, not from the clip's start
        // timecode.
        const int64_t tc = frame;
        w.startCode(0xB8);
        w.put(0, 1);
        w.put(uint32_t(tc / fps / 3600 % 24), 5);
        w.put(uint32_t(tc / fps / 60 % 60), 6);
        w.put(1, 1);
        w.put(uint32_t(tc / fps % 60), 6);
        w.put(uint32_t(tc % fps), 6);
        w.put(1, 1);  // closed GOP
        w.put(0, 6);
    }
    w.startCode(0x00);
    w.put(uint32_t(reference), 10);
    w.put(uint32_t(type), 3);
    // All ones is the standard's value for a stream without a constant-rate buffer delay.
    w.put(0xFFFF, 16);
    if (type >= 2)
        w.put(7, 4);
    if (type == 3)
        w.put(7, 4);
    w.put(0, 1);
    w.startCode(0xB5);
    w.put(8, 4);
    // 15 marks a direction that the picture doesn't use: both for I, backward for P. The codes
    // come in the order forward horizontal, forward vertical, backward horizontal, backward
    // vertical.
    const uint32_t f = type == 1 ? 0xF : 2;
    w.put(f, 4);
    w.put(f, 4);
    w.put(type == 3 ? 2 : 0xF, 4);
    w.put(type == 3 ? 2 : 0xF, 4);
    w.put(2, 2);  // intra DC precision 10 bits
    w.put(3, 2);  // frame picture
    // Top field first for interlaced pictures; the other bits tied to the scan are frame-only
    // prediction, alternate scan and the progressive frame flag.
    w.put(r.progressive ? 0 : 1, 1);
    w.put(r.progressive ? 1 : 0, 1);
    w.put(0, 1);
    w.put(1, 1);  // q_scale_type
    w.put(1, 1);  // intra_vlc_format
    w.put(r.progressive ? 0 : 1, 1);
    w.put(0, 1);
    w.put(0, 1);
    w.put(r.progressive ? 1 : 0, 1);
    w.put(0, 1);
    // The first slice with its quantiser scale and no macroblocks: enough for a header parser, not
    // a decodable picture.
    w.startCode(0x01);
    w.put(1, 5);
    w.put(0, 1);
    Bytes out = w.bytes();
    // Checked before the resize, which would otherwise cut the headers short. The size has to come
    // out exactly as asked, so that index and bit rate figures hold with and without this syntax.
    if (out.size() > size)
        throw std::invalid_argument("picture too small for its headers");
    out.resize(size, 0);
    return out;
}

// A D-10 intra picture's headers as the D-10 rules want them (4:2:2P@ML, interlaced, top field
// first, the row's bit rate and aspect ratio), then zero stuffing to the frame's bytes.
Bytes d10Picture(const PresetRow& r, int64_t frame, size_t size)
{
    const bool ntsc = r.rate.denominator == 1001;
    const uint32_t bitRate = r.bitRate / 400;
    BitWriter w;
    w.startCode(0xB3);
    w.put(r.storedWidth, 12);
    w.put(r.storedHeight * 2, 12);
    // Cross-multiplied to avoid fractions: 16:9 gives 144 on both sides and code 3, while 4:3
    // gives 36 against 48 and code 2.
    w.put(r.aspect.numerator * 9 == r.aspect.denominator * 16 ? 3 : 2, 4);
    w.put(ntsc ? 4 : 3, 4);
    w.put(bitRate & 0x3FFFF, 18);
    w.put(1, 1);
    // Buffer size in units of 16384 bits, just large enough for a frame rounded down: 250000 * 8 /
    // 16384 = 122.
    w.put(r.frameBytes * 8 / 16384 & 0x3FF, 10);
    w.put(0, 3);  // constrained parameters, no matrices
    w.startCode(0xB5);
    w.put(1, 4);
    w.put(0x85, 8);
    w.put(0, 1);  // interlaced
    w.put(2, 2);  // 4:2:2
    w.put(0, 4);
    w.put(bitRate >> 18, 12);
    w.put(1, 1);
    w.put(0, 8);
    w.put(0, 8);  // low delay, frame rate extension
    const int fps = ntsc ? 30 : 25;
    w.startCode(0xB8);
    w.put(0, 1);
    w.put(uint32_t(frame / fps / 3600 % 24), 5);
    w.put(uint32_t(frame / fps / 60 % 60), 6);
    w.put(1, 1);
    w.put(uint32_t(frame / fps % 60), 6);
    w.put(uint32_t(frame % fps), 6);
    w.put(1, 1);  // closed GOP
    w.put(0, 6);
    w.startCode(0x00);
    // Each picture is a GOP of its own, so its display position is 0 and the type is I.
    w.put(0, 10);
    w.put(1, 3);
    // One frame period on the 90 kHz clock: 90000 / 25 = 3600, and 90000 * 1001 / 30000 = 3003.
    w.put(ntsc ? 3003 : 3600, 16);
    w.put(0, 1);
    w.startCode(0xB5);
    w.put(8, 4);
    w.put(0xFFFF, 16);  // f_codes
    w.put(2, 2);        // intra DC precision 10 bits
    w.put(3, 2);        // frame picture
    w.put(1, 1);        // top field first
    w.put(0, 2);        // frame_pred_frame_dct, concealment vectors
    w.put(1, 1);        // q_scale_type
    w.put(1, 1);        // intra_vlc_format
    w.put(0, 5);        // alternate scan, repeat first field, 4:2:0 type, progressive frame, composite
    w.startCode(0x01);
    w.put(1, 5);
    w.put(0, 1);
    Bytes out = w.bytes();
    if (out.size() > size)
        throw std::invalid_argument("picture too small for its headers");
    out.resize(size, 0);
    return out;
}

// Temporal offsets of stored-order frames with the I P B B ... pattern of dummyFrames, and of real
// streams whose display order the splitter already put in `temporalOffset` (left as is).
void setDummyTemporalOffsets(std::vector<EssenceFrame>& frames, uint16_t gop)
{
    // Intra frames are stored in display order, so their offsets stay at zero.
    if (gop <= 1)
        return;
    // display index -> stored index within a GOP: I0, B1->2, B2->3, P3->1, B4->5, B5->6, P6->4, ...
    const int64_t count = int64_t(frames.size());
    for (int64_t display = 0; display < count; ++display) {
        const int64_t g = display - display % gop;
        const int64_t d = display % gop;
        int64_t stored = d;
        if (d > 0) {
            const int64_t triple = (d - 1) / 3;
            const int64_t pos = (d - 1) % 3;
            // The third picture of a displayed triple is the P, stored ahead of its two B
            // pictures. Display 4 has triple 1 and position 0, is stored at 5 and gets +1; display
            // 6 has position 2, is stored at 4 and gets -2.
            stored = pos == 2 ? 1 + 3 * triple : 2 + 3 * triple + pos;
        }
        if (g + stored >= count)
            stored = d;
        // The entry is looked up by display position and holds the distance to the stored one, so
        // the offset goes on frames[display], which is not necessarily the picture being
        // described.
        frames[size_t(display)].index.temporalOffset = int8_t(stored - d);
    }
}

EssenceTrack pictureTrack(const PresetRow& r)
{
    EssenceTrack t;
    t.trackID = 2;
    // Bytes 15 01 05 00 become 0x15010500. makePreset builds the public picture key from the same
    // four values.
    t.trackNumber = uint32_t(r.picture.itemType) << 24 | uint32_t(r.picture.count) << 16 |
                    uint32_t(r.picture.elementType) << 8 | r.picture.number;
    PictureTrack p;
    p.kind = r.descriptor;
    p.essenceContainer = tables::label(r.container);
    p.pictureEssenceCoding = tables::label(r.coding);
    p.storedWidth = r.storedWidth;
    p.storedHeight = r.storedHeight;
    p.displayWidth = r.storedWidth;
    p.displayHeight = r.displayHeight;
    p.sampledHeight = r.displayYOffset ? r.storedHeight : r.displayHeight;
    p.displayYOffset = r.displayYOffset;
    p.frameLayout = r.progressive ? 0 : 1;
    // First active lines of the two fields, or one line and a zero when progressive. Among the
    // standard definition rasters, a stored height of 256, set by atRate, tells the 525-line form
    // from the 625-line one.
    p.videoLineMap = r.progressive ? std::vector<int32_t>{r.storedHeight == 720 ? 26 : 42, 0}
                                   : (r.signalStandard != 1 ? std::vector<int32_t>{21, 584}
                                      : r.storedHeight == 256 ? std::vector<int32_t>{7, 270}
                                                              : std::vector<int32_t>{7, 320});
    p.aspectRatio = r.aspect;
    p.signalStandard = r.signalStandard;
    // Left unset for progressive pictures, which have no first field to name.
    p.fieldDominance = r.progressive ? std::optional<uint8_t>() : std::optional<uint8_t>(1);
    p.componentDepth = r.depth;
    p.horizontalSubsampling = r.hSub;
    p.verticalSubsampling = r.vSub;
    p.colorSiting = r.signalStandard == 1 ? 4 : 0;
    if (r.mpeg) {
        MpegProperties m;
        m.codedContentType = r.progressive ? 1 : 2;
        m.maxGOP = r.gop;
        m.maxBPictureCount = r.gop > 1 ? 2 : 0;
        m.bitRate = r.bitRate;
        m.closedGOP = r.gop <= 1;
        m.profileAndLevel = r.vSub == 2 ? 0x44 : 0x82;
        p.mpeg = m;
    }
    if (r.avc) {
        AvcSubDescriptor a;
        a.maximumGOPSize = r.gop;
        a.maximumBitrate = r.bitRate;
        // Long GOP and 4K rows and class 100 end up with profile 122, class 50 with 110. The
        // constraint value 0x10 goes with the intra rows.
        a.profile = r.gop > 1 ? 122 : 110;
        a.profileConstraint = r.gop > 1 ? 0 : 0x10;
        if (r.id == PresetId::AvcIntra100_1080i25 || r.storedWidth == 3840)
            a.profile = 122;
        a.level = r.storedWidth == 3840 ? 51 : 41;
        // BT.709 throughout, as the formats' AVC files signal it.
        p.colourPrimaries = tables::label("ColourPrimaries.BT709");
        p.transferCharacteristic = tables::label("TransferCharacteristic.BT709");
        p.codingEquations = tables::label("CodingEquations.BT709");
        if (r.gop > 1) {
            // The sub-descriptor's defaults describe intra coding, with no delay and a closed GOP,
            // so only long GOP rows have to change them.
            a.decodingDelay = 1;
            a.maximumRefFrames = 2;
            a.maximumBPictureCount = 2;
            a.closedGOP = false;
        }
        p.avc = a;
    }
    t.picture = p;
    return t;
}

// AS-11 values of a UK DPP HD delivery; one programme part of the whole duration.
AS11DM as11Metadata(int64_t frames)
{
    AS11DM dm;
    dm.core = {
        {"AS11Core.SeriesTitle", utf16("Synth Series")},
        {"AS11Core.ProgrammeTitle", utf16("Synth Programme")},
        {"AS11Core.EpisodeTitleNumber", utf16("Episode 1")},
        {"AS11Core.ShimName", utf16("UK DPP HD")},
        {"AS11Core.ShimVersion", be16(0x0101)},
        {"AS11Core.AudioTrackLayout", Bytes{3}},
        {"AS11Core.PrimaryAudioLanguage", utf16("eng")},
        {"AS11Core.ClosedCaptionsPresent", Bytes{0}},
    };
    dm.ukdpp = {
        {"UKDPP.ProductionNumber", utf16("PN/0001/01")},
        {"UKDPP.Synopsis", utf16("A synthesised programme")},
        {"UKDPP.Originator", utf16("Veridane")},
        {"UKDPP.CopyrightYear", be16(2026)},
        {"UKDPP.PictureRatio", rationalBytes({16, 9})},
        {"UKDPP.ThreeD", Bytes{0}},
        {"UKDPP.PSEPass", Bytes{2}},
        {"UKDPP.SecondaryAudioLanguage", utf16("zxx")},
        {"UKDPP.TertiaryAudioLanguage", utf16("zxx")},
        {"UKDPP.AudioLoudnessStandard", Bytes{1}},
        {"UKDPP.LineUpStart", be64(0)},
        {"UKDPP.IdentClockStart", be64(0)},
        {"UKDPP.TotalNumberOfParts", be16(1)},
        {"UKDPP.TotalProgrammeDuration", be64(uint64_t(frames))},
        {"UKDPP.AudioDescriptionPresent", Bytes{0}},
        {"UKDPP.OpenCaptionsPresent", Bytes{0}},
        {"UKDPP.SigningPresent", Bytes{2}},
        {"UKDPP.CompletionDate", timestamp(2026, 1, 2, 3, 4, 5)},
        {"UKDPP.ContactEmail", utf16("synth@example.org")},
        {"UKDPP.ContactTelephoneNumber", utf16("+44 20 0000 0000")},
    };
    // The part numbers and duration must agree with the total number of parts and the programme
    // duration written above, which use the same `frames`.
    dm.segments = {{1, 1, frames}};
    return dm;
}

// D-10's AES3 element carries 4 channels of 24 bits or 8 of 16, the two forms the format records.
uint32_t d10QuantizationBits(uint32_t channels)
{
    return channels > 4 ? 16 : 24;
}

uint32_t soundTrackCount(const PresetRow& r, uint32_t channels)
{
    // For track-based styles `channels` is really the number of tracks: the A-law row's 4 means
    // four stereo tracks, eight channels. D-10 has one track however many channels it carries.
    return r.sound == SoundStyle::D10Element ? 1 : r.sound == SoundStyle::None ? 0 : channels;
}

// Per sound style: container, element type (key byte 14), channels a track, bits, sampling rate.
struct SoundWrapping {
    SoundStyle style;
    const char* container;
    uint8_t elementType;
    uint32_t channelsPerTrack;
    uint32_t quantizationBits;
    int32_t samplingRate;
    SoundDescriptorKind descriptor;
};

// D10Element and None have no row and end in the exception, so callers have to test for them
// before asking.
const SoundWrapping& soundWrapping(SoundStyle style)
{
    static const SoundWrapping table[] = {
        {SoundStyle::AES3Mono, "EC.AES3Frame", 0x03, 1, 24, 48000, SoundDescriptorKind::AES3},
        {SoundStyle::WaveMono, "EC.BWFFrame", 0x01, 1, 24, 48000, SoundDescriptorKind::Wave},
        {SoundStyle::ALawStereo, "EC.ALawCustom", 0x0a, 2, 8, 8000, SoundDescriptorKind::Generic},
    };
    for (const SoundWrapping& w : table)
        if (w.style == style)
            return w;
    throw std::logic_error("sound style without track wrapping");
}

} // namespace

std::vector<PresetId> allPresets()
{
    std::vector<PresetId> ids;
    for (const PresetRow& r : rows())
        ids.push_back(r.id);
    return ids;
}

const char* presetName(PresetId id)
{
    return row(id).name;
}

static PresetRow withOptions(PresetId id, const PresetOptions& options)
{
    // Order matters: the rate comes first because the AVC-Intra class tables choose by it and
    // overwrite the frame and bit rate figures that atRate derived.
    PresetRow r = atRate(row(id), options.editRate);
    if (isAvcIntraHD(id))
        r = avcIntraHD(r, options.avcIntraScan);
    if (r.sound == SoundStyle::AES3Mono && options.audio == AudioWrapping::BroadcastWave)
        r.sound = SoundStyle::WaveMono;
    if (r.sound == SoundStyle::WaveMono && options.audio == AudioWrapping::AES3)
        r.sound = SoundStyle::AES3Mono;
    // With 10 pictures the P pictures sit at stored positions 1, 4 and 7; a GOP of 12 would add a
    // fourth at 10.
    if (options.mpeg2Syntax && r.mpeg && r.progressive && r.rate.numerator >= 50 * r.rate.denominator)
        r.gop = 10;
    return r;
}

FileDescription makePreset(PresetId id, const PresetOptions& options)
{
    const PresetRow r = withOptions(id, options);
    const IndexPlacement placement = options.index == IndexPlacement::Default ? r.index : options.index;
    // a VBE index in the header stays within the writer's 512 header index bytes up to 19 frames
    const int64_t defaultFrames = placement == IndexPlacement::HeaderVBE ? 12 : r.gop > 1 ? 24 : 10;
    // Supplied essence decides the length, and options.frames is then ignored.
    const int64_t frames = options.essence ? int64_t(options.essence->frames.size())
                                           : (options.frames > 0 ? options.frames : defaultFrames);
    const uint32_t channels = options.channels.value_or(r.channels);
    const bool systemItem = options.systemItem.value_or(r.systemItem);
    const uint32_t indexSID = 1, bodySID = 2;

    const UL pictureContainer = tables::label(r.container);
    const bool trackSound = r.sound != SoundStyle::None && r.sound != SoundStyle::D10Element;
    // Null for D-10 sound and for no sound, so later uses either test it or sit behind a check of
    // the style. It points into a static table and needs no release.
    const SoundWrapping* wrapping = trackSound ? &soundWrapping(r.sound) : nullptr;
    const UL soundContainer = wrapping ? tables::label(wrapping->container) : UL{};
    const uint32_t soundTracks = soundTrackCount(r, channels);

    ClipModel clip;
    clip.name = r.name;
    clip.editRate = r.rate;
    clip.duration = frames;
    clip.operationalPattern = tables::label(r.operationalPattern);
    clip.essenceContainers = {pictureContainer};
    if (wrapping)
        clip.essenceContainers.push_back(soundContainer);
    if (options.ancData)
        clip.essenceContainers.push_back(tables::label("EC.ANC"));
    // Two numbers an id, so presets don't share them: id 0 takes 1 and 2, id 1 takes 3 and 4. They
    // and the seed follow the enum value, so inserting an id in the middle changes the output of
    // those after it.
    clip.materialPackageUID = makeUmid(uint32_t(id) * 2 + 1);
    clip.sourcePackageUID = makeUmid(uint32_t(id) * 2 + 2);
    clip.bodySID = bodySID;
    clip.indexSID = placement == IndexPlacement::None ? 0 : indexSID;
    const int fps = (r.rate.numerator + r.rate.denominator - 1) / r.rate.denominator;
    clip.timecodeBase = uint16_t(fps);
    // Ten hours at the nominal rate: 900000 frames at 25, 1080000 at 29.97.
    clip.startTimecode = int64_t(10) * 3600 * fps;
    clip.seed = uint32_t(id) + 1;
    clip.tracks.push_back(pictureTrack(r));
    const uint8_t soundElementType = wrapping ? wrapping->elementType : 0;
    for (uint32_t i = 0; i < soundTracks; ++i) {
        EssenceTrack t;
        t.trackID = 3 + i;
        SoundTrack s;
        if (r.sound == SoundStyle::D10Element) {
            // Must match the element key 06 01 10 00 given to the D-10 sound element below.
            t.trackNumber = 0x06011000;
            s.kind = SoundDescriptorKind::Generic;
            s.essenceContainer = pictureContainer;
            s.channelCount = channels;
            s.quantizationBits = d10QuantizationBits(channels);
        } else {
            // Type, number of tracks, element type and index, one byte each: the third of eight
            // AES3 tracks is 0x16080302. The count and index therefore have to fit in a byte.
            t.trackNumber = 0x16000000u | (soundTracks << 16) | (uint32_t(soundElementType) << 8) | i;
            s.kind = wrapping->descriptor;
            s.essenceContainer = soundContainer;
            s.channelCount = wrapping->channelsPerTrack;
            s.quantizationBits = wrapping->quantizationBits;
            s.samplingRate = {wrapping->samplingRate, 1};
            if (r.sound == SoundStyle::ALawStereo)
                s.soundEssenceCoding = tables::label("SEC.ALaw");
        }
        t.sound = s;
        clip.tracks.push_back(t);
    }
    const uint32_t dataTrackID = 3 + soundTracks;
    if (options.ancData) {
        EssenceTrack t;
        t.trackID = dataTrackID;
        t.trackNumber = 0x17010201;
        t.data = DataTrack{tables::label("EC.ANC")};
        clip.tracks.push_back(t);
    }
    if (options.as11)
        clip.as11 = as11Metadata(frames);
    if (options.nrtXml) {
        TextDM text;
        text.xml = *options.nrtXml;
        text.payloadScheme = tables::label("NRT.PayloadScheme");
        clip.textDM = text;
    }

    FileDescription d;
    d.kag = r.kag;
    d.minorVersion = r.minorVersion;
    d.fillKeyVersion = r.minorVersion == 2 ? 0x01 : 0x02;
    d.operationalPattern = clip.operationalPattern;
    d.essenceContainers = clip.essenceContainers;
    // Runs after the pattern and containers were copied into the description, so changes to those
    // reach the header sets but not these copies. The system items below read the start timecode
    // and material UMID from the edited clip, so the timecode must still be set when one is
    // written.
    if (options.editClip)
        options.editClip(clip);
    d.headerSets = makeHeaderSets(clip);

    // Content packages
    std::vector<EssenceFrame> pictures = options.essence ? options.essence->frames : dummyFrames(r, frames);
    if (!options.essence)
        setDummyTemporalOffsets(pictures, r.gop);
    if (!options.essence && options.mpeg2Syntax && r.mpeg)
        for (int64_t n = 0; n < frames; ++n) {
            const int64_t stored = n % r.gop;
            // The last GOP may be cut short: with 30 frames and a GOP of 12, frame 25 belongs to a
            // GOP that starts at 24 and holds 6 pictures.
            const int64_t count = std::min<int64_t>(r.gop, frames - (n - stored));
            Bytes& data = pictures[size_t(n)].data;
            data = mpeg2Picture(r, n, stored, count, data.size());
        }
    // D-10 dummies get their headers without mpeg2Syntax. Their rows have `mpeg` off, so the loop
    // above doesn't touch them.
    if (!options.essence && r.sound == SoundStyle::D10Element)
        for (int64_t n = 0; n < frames; ++n) {
            Bytes& data = pictures[size_t(n)].data;
            data = d10Picture(r, n, data.size());
        }
    std::vector<ContentPackage> packages;
    const UL pictureKey = r.pictureKey ? tables::klvKey(r.pictureKey)
                                       : tables::elementKey(r.picture.itemType, r.picture.count,
                                                            r.picture.elementType, r.picture.number);
    for (int64_t n = 0; n < frames; ++n) {
        const uint32_t samples = samplesInFrame(r.rate, n, wrapping ? uint64_t(wrapping->samplingRate) : 48000);
        ContentPackage cp;
        cp.frame = pictures[size_t(n)].index;
        if (systemItem) {
            // D-10 names its own container in the system item; the other formats the multiple wrapping
            const UL systemLabel = r.sound == SoundStyle::D10Element ? pictureContainer : tables::label("EC.Multiple");
            cp.elements.push_back(systemMetadataPack(r, n, *clip.startTimecode, systemLabel));
            cp.elements.push_back(packageMetadataSet(clip.materialPackageUID));
        }
        if (r.id == PresetId::Proxy)
            cp.elements.push_back(proxySystemItem(r, n, *clip.startTimecode));
        // Moves the bytes out, as a frame can be large; the index information was copied before,
        // and the picture data isn't read again.
        cp.elements.push_back({ItemKind::Picture, pictureKey, std::move(pictures[size_t(n)].data), false, r.pictureBerSize});
        if (r.sound == SoundStyle::D10Element) {
            // Eight channel slots of four bytes a sample, whatever the number of channels in use,
            // after a four-byte head: 1920 samples give 61444 bytes.
            Bytes v(4 + samples * 8 * 4, 0);
            v[0] = 0x00;
            v[1] = uint8_t(samples >> 8);
            v[2] = uint8_t(samples);
            // One bit a channel in use: 4 channels give 0x0F and 8 give 0xFF.
            v[3] = uint8_t((1u << channels) - 1);
            cp.elements.push_back({ItemKind::Sound, tables::elementKey(0x06, 1, 0x10, 0), std::move(v), false});
        } else {
            // Bits are rounded up to whole bytes: 24-bit mono takes 3 bytes a sample, so 5760 a
            // frame at 25 fps; 8-bit stereo takes 2, so 640 at 8 kHz.
            const uint32_t sampleBytes =
                wrapping ? wrapping->channelsPerTrack * ((wrapping->quantizationBits + 7) / 8) : 0;
            for (uint32_t i = 0; i < soundTracks; ++i)
                cp.elements.push_back({ItemKind::Sound,
                                       tables::elementKey(0x16, uint8_t(soundTracks), soundElementType, uint8_t(i)),
                                       Bytes(samples * sampleBytes, 0), false});
        }
        if (options.ancData)
            cp.elements.push_back(ancDataElement(n));
        packages.push_back(std::move(cp));
    }

    IndexSegment segment;
    segment.editRate = r.rate;
    segment.duration = frames;
    segment.indexSID = indexSID;
    segment.bodySID = bodySID;
    // The entries themselves are derived when the file is written; what is set here is the
    // segment's frame and form.
    segment.derive = true;
    segment.cbe = placement == IndexPlacement::HeaderCBE || placement == IndexPlacement::OwnPartitionCBE ||
                  placement == IndexPlacement::HeaderCBEBodyEssence || placement == IndexPlacement::BodyAndFooterCBE;
    // variable-size pictures put the items after them in a slice of their own
    segment.sliceCount = !segment.cbe && soundTracks > 0 ? 1 : 0;
    for (size_t i = 0; i < segment.instanceUid.size(); ++i)
        segment.instanceUid[i] = uint8_t(0xA0 + i + uint32_t(id));

    Partition header;
    header.kind = PartitionKind::Header;
    header.headerMetadata = true;
    const bool essenceInHeader = placement == IndexPlacement::HeaderCBE || placement == IndexPlacement::HeaderVBE;
    // The header takes all packages here, so bodyPartitionFrames has no effect with these
    // placements.
    if (essenceInHeader) {
        header.bodySID = bodySID;
        header.indexSID = indexSID;
        header.index.push_back(segment);
        header.packages = std::move(packages);
        d.partitions.push_back(std::move(header));
    } else {
        if (placement == IndexPlacement::HeaderCBEBodyEssence) {
            header.indexSID = indexSID;
            header.index.push_back(segment);
        }
        d.partitions.push_back(std::move(header));
        if (placement == IndexPlacement::OwnPartitionCBE) {
            Partition indexPartition;
            // Has no body SID, since it carries the index without essence.
            indexPartition.kind = PartitionKind::Body;
            indexPartition.indexSID = indexSID;
            indexPartition.index.push_back(segment);
            d.partitions.push_back(std::move(indexPartition));
        }
        // Without a limit one body partition takes everything. With 24 packages and a limit of 10
        // the ranges are 0-10, 10-20 and 20-24. With no packages the step is zero, but the loop
        // isn't entered.
        const size_t chunk = options.bodyPartitionFrames ? options.bodyPartitionFrames : packages.size();
        for (size_t start = 0; start < packages.size(); start += chunk) {
            Partition body;
            body.kind = PartitionKind::Body;
            body.bodySID = bodySID;
            const size_t end = std::min(packages.size(), start + chunk);
            body.packages.assign(std::make_move_iterator(packages.begin() + std::ptrdiff_t(start)),
                                 std::make_move_iterator(packages.begin() + std::ptrdiff_t(end)));
            if (placement == IndexPlacement::BodyVBE) {
                // Each body partition indexes its own frames: the second of 10 frames starts at 10
                // with duration 10. The other placements use the segment for the whole clip.
                IndexSegment s = segment;
                s.startPosition = int64_t(start);
                s.duration = int64_t(end - start);
                body.indexSID = indexSID;
                body.index.push_back(s);
            } else if (placement == IndexPlacement::BodyAndFooterCBE && start == 0) {
                body.indexSID = indexSID;
                body.index.push_back(segment);
            }
            d.partitions.push_back(std::move(body));
        }
    }
    Partition footer;
    footer.kind = PartitionKind::Footer;
    // The footer repeats or holds the index for the full duration, even when the essence is split
    // over several body partitions.
    if (placement == IndexPlacement::FooterVBE || placement == IndexPlacement::BodyAndFooterCBE) {
        footer.indexSID = indexSID;
        footer.index.push_back(segment);
    }
    d.partitions.push_back(std::move(footer));
    return d;
}

PresetFacts presetFacts(PresetId id, const PresetOptions& options)
{
    const PresetRow r = withOptions(id, options);
    // Builds all the essence as well, so the call costs as much as makePreset and runs
    // options.editClip again.
    const FileDescription d = makePreset(id, options);
    PresetFacts f;
    f.name = r.name;
    f.videoCodec = r.ffprobeCodec;
    f.width = r.storedWidth;
    // D-10 codes its VBI lines, so the coded picture is the stored one; others code the display size
    const uint32_t lines = r.displayYOffset ? r.storedHeight : r.displayHeight;
    // Interlaced rows hold field heights: D-10 gives 2 * 304 = 608, HD gives 2 * 540 = 1080.
    f.height = r.progressive ? lines : 2 * lines;
    f.frameRate = r.rate;
    f.progressive = r.progressive;
    for (const Partition& p : d.partitions)
        f.frames += int64_t(p.packages.size());
    const uint32_t channels = options.channels.value_or(r.channels);
    f.soundTracks = soundTrackCount(r, channels);
    f.channelsPerTrack = r.sound == SoundStyle::D10Element ? channels
                         : r.sound == SoundStyle::None     ? 1
                                                           : soundWrapping(r.sound).channelsPerTrack;
    if (r.sound == SoundStyle::D10Element)
        f.quantizationBits = d10QuantizationBits(channels);
    else if (r.sound != SoundStyle::None)
        f.quantizationBits = soundWrapping(r.sound).quantizationBits;
    f.operationalPattern = r.operationalPattern;
    f.frameWrapped = tables::label(r.container)[15] != 0x07; // 07: wrapped by closed GOP
    f.dataTracks = options.ancData ? 1 : 0;
    // Broadcast wave replaces the audio kind and keeps the video kind: 0x203 becomes 0x403.
    f.essenceFormat = r.sound == SoundStyle::WaveMono ? uint16_t((r.essenceFormat & 0xFF) | 0x400) : r.essenceFormat;
    // The checker's layout words: CBE gives none; AVC needs header + footer with the index in the
    // header; other kinds header, one indexed body partition and the footer.
    bool cbe = false;
    // The segments are copies of one, so whichever is seen last gives the answer. With no index
    // the flag stays false and the layout below comes out as segmented.
    for (const Partition& p : d.partitions)
        for (const IndexSegment& s : p.index)
            cbe = s.cbe || s.editUnitByteCount != 0;
    if (!cbe) {
        const size_t c = d.partitions.size();
        const size_t footer = d.partitions.back().kind == PartitionKind::Footer ? 1 : 0;
        bool single = false, indexed = false;
        // An AVC clip with a VBE index in the header has two partitions and counts as single. A
        // clip of another kind needs the index in the partition after the header: BodyVBE with one
        // body partition qualifies, while FooterVBE is reported as segmented.
        if ((r.essenceFormat & 0xFF) == 6) {
            single = c <= 1 + footer;
            indexed = !d.partitions[0].index.empty();
        } else {
            single = c <= 2 + footer;
            indexed = c >= 2 && d.partitions[1].kind == PartitionKind::Body && !d.partitions[1].index.empty();
        }
        f.partitionLayout = single && indexed ? " SinglePartition" : " SegmentedBody";
    }
    return f;
}

} // namespace mxfsynth
