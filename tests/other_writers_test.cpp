// Files written by another MXF writer (Debian's ffmpeg muxers, from streams ffmpeg/x264 make at test
// time) through the public checker: each gives exactly the findings that are true of it.
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"

namespace velk {
namespace veridane {
namespace {

using Args = std::vector<std::string>;

void run(Args argv) {
    const std::string what = argv.back();
    argv.insert(argv.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + what);
}

Args testSource(const std::string& size, const std::string& rate, int frames) {
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-frames:v", std::to_string(frames),
            "-fflags", "+bitexact"};
}

Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Args kMpeg2HD = {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-profile:v", "0", "-level:v", "2", "-b:v", "50M",
                       "-minrate", "50M", "-maxrate", "50M", "-bufsize", "17825792", "-threads", "1"};
const Args kInterlaced = {"-flags:v", "+ildct+ilme+bitexact", "-top", "1"};
const Args kD10 = {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-g", "1", "-bf", "0", "-profile:v", "0",
                   "-level:v", "5", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "2000000",
                   "-rc_init_occupancy", "2000000", "-dc", "10", "-intra_vlc", "1", "-non_linear_quant", "1",
                   "-qmax", "12", "-ps", "1", "-flags:v", "+ildct+ilme+bitexact", "-top", "1", "-threads", "2"};
const Args kAvcIntra100 = {"-c:v", "libx264", "-pix_fmt", "yuv422p10le", "-avcintra-class", "100", "-threads", "1"};

// A file of one elementary stream (none when `format` is empty) and `tracks` tracks of sine, each
// of `channels` 24-bit channels, both as long as the pictures so that neither is cut.
struct Muxed {
    const char* name;
    Args encode;  // what follows the lavfi source, up to the elementary stream's muxer
    const char* size;
    const char* rate;
    int frames;
    const char* format;  // the elementary stream's muxer
    int tracks;
    const char* muxer;
    int channels = 1;
};

std::string make(const TempDir& dir, const Muxed& m) {
    const std::string base = dir.path + "/" + m.name;
    Args inputs, maps;
    if (*m.format) {
        run(testSource(m.size, m.rate, m.frames) + m.encode + Args{"-f", m.format, base + ".es"});
        inputs = {"-r", m.rate, "-i", base + ".es"};
        maps = {"-map", "0:v"};
    }
    if (m.tracks > 0) {
        run({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t",
             std::to_string(m.frames / std::stod(m.rate)), "-ac", std::to_string(m.channels), "-fflags", "+bitexact",
             "-c:a", "pcm_s24le", base + ".wav"});
        inputs = inputs + Args{"-i", base + ".wav"};
        for (int i = 0; i < m.tracks; ++i) maps = maps + Args{"-map", *m.format ? "1:a" : "0:a"};
    }
    run(inputs + maps + Args{"-c", "copy", "-fflags", "+bitexact", "-f", m.muxer, base + ".mxf"});
    return base + ".mxf";
}

std::string summary(const std::string& text) { return "result 4 00000000-0000-0000-0000-000000000000 " + text; }

const std::string kRead = "message INFO: Validating sequential read";
const std::string kIndex = "message INFO: Validating index tables";
const std::string kDone = "message INFO: Validation complete";
const std::string kShort = "message WARN: E_MXFVALIDATOR_INVALID_DURATION  @ ";
const std::string kAvcParameter = "message WARN: E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PARAMETERS  @ ";
const std::string kNoColourLabels =
    "message WARN: E_MXFVALIDATOR_UNEXPECTED_HDR_WCG_SIGNALLING  unexpected combination of MXF header metadata, "
    "Acquisition metadata and AVC bitstream Colour Primaries, Transfer Characteristics and Coding Equations";
// ffmpeg's MXF muxers write their short header sets with short-form lengths; the disc layout's
// framing takes 4-byte lengths only, so the writer refuses every file it is given, before any
// other rule of its own.
const std::string kLengthForm = "result 1 8e550304-929a-11e5-801b-00237d535bd8 Syntax error MXF File Body";
const std::string kLengthFormError =
    "message ERROR: 8e550304-929a-11e5-801b-00237d535bd8 NORL_NOREPAIR : Body Length not 4-byte BER long-form.";
const std::string kLengthFormReason =
    "message the primer pack at byte 512 has its length in a 3-byte form (0x82); the disc layout reads only the 4-byte BER long form (0x83)";
const std::string kUnsupportedVideo = "result 1 a7d70901-83e6-11e5-a800-00237d535bd8 Unsupported Video Format";
// An error without a summary row of its own names itself in the file's summary.
const std::string kErrorNamed = "result 3 ";
const std::string kAdded =
    "result 3 a7d70401-83e6-11e5-a800-00237d535bd8 No-signal audio channels will be added during ingest";

TEST(OtherWriters, FfmpegFilesGiveExactlyTheFindingsTrueOfThem) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TempDir dir("veridane_writers");
    const struct {
        Muxed file;
        std::vector<std::string> events;
    } cases[] = {
        // Files of two seconds or more (the shortest the writer records): the check finds nothing.
        {{"mpeg2hd", kMpeg2HD + Args{"-g", "12", "-bf", "2"} + kInterlaced, "1920x1080", "25", 50, "mpeg2video", 8,
          "mxf"},
         {summary("1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody"), kRead, kIndex, kDone, kLengthForm,
          kLengthFormError, kLengthFormReason}},
        {{"d10", kD10, "720x608", "25", 50, "mpeg2video", 1, "mxf_d10", 4},
         {summary("720x608 4:2:2 DLQ 50i LPCM 4ch"), kRead, kIndex, kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        // Under two seconds: long GOP's own rule finds it short (the rule is not one of D-10's).
        {{"mpeg2hd_short", kMpeg2HD + Args{"-g", "12", "-bf", "2"} + kInterlaced, "1920x1080", "25", 15,
          "mpeg2video", 8, "mxf"},
         {summary("1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody"), kRead,
          kShort + "3335, duration is less than 2 seconds", kIndex, kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        {{"d10_short", kD10, "720x608", "25", 3, "mpeg2video", 1, "mxf_d10", 4},
         {summary("720x608 4:2:2 DLQ 50i LPCM 4ch"), kRead, kIndex, kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        // Two tracks are filled up to the format's eight on recording.
        {{"mpeg2hd_720p", kMpeg2HD + Args{"-g", "12", "-bf", "2", "-flags:v", "+bitexact"}, "1280x720", "50", 100,
          "mpeg2video", 2, "mxf"},
         {summary("1280x720 4:2:2 MPEG2HD 50p LPCM 2ch SegmentedBody"),
          "message Audio channels changed from 2 to 8. Channel(s) will be added", kAdded, kRead, kIndex, kDone,
          kLengthForm, kLengthFormError, kLengthFormReason}},
        // Without B pictures ffmpeg marks every I picture a random access point, also those whose
        // GOP the bitstream leaves open; the format marks closed GOPs only. (GOPs of four: the
        // writer takes no more P pictures in one.)
        {{"mpeg2hd_ipp", kMpeg2HD + Args{"-g", "4", "-bf", "0"} + kInterlaced, "1920x1080", "25", 50, "mpeg2video",
          8, "mxf"},
         {summary("1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody"), kRead, kIndex,
          kErrorNamed + "1aa00202-4acf-11e2-bb4c-0800274531c1 The check found an error in the file: index entry flags "
                        "are incorrect, expected '40', actual 'C0'",
          "message ERROR: E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS  @ 776192, index entry flags are incorrect, "
          "expected '40', actual 'C0'",
          kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        // Bottom field first, where the format's 1080i is top field first.
        {{"mpeg2hd_bff", kMpeg2HD + Args{"-g", "12", "-bf", "2", "-flags:v", "+ildct+ilme+bitexact", "-top", "0"},
          "1920x1080", "25", 50, "mpeg2video", 8, "mxf"},
         {summary("1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody"), kRead,
          kErrorNamed + "1aa00503-4acf-11e2-bb4c-0800274531c1 The check found an error in the file: unexpected "
                        "topfield_first value",
          "message ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 12820, unexpected topfield_first "
          "value",
          kIndex, kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        // x264's AVC-Intra has neither overscan nor video signal type in its VUI, and the writer
        // puts no colour labels in the descriptor.
        {{"avci100", kAvcIntra100 + kInterlaced, "1920x1080", "25", 50, "h264", 4, "mxf"},
         {summary("1920x1080 4:2:2 TESK-I 50i LPCM 4ch"),
          "message Audio channels changed from 4 to 8. Channel(s) will be added", kAdded, kRead,
          kAvcParameter + "578580, unexpected overscan_info_present_flag value",
          kAvcParameter + "578580, unexpected video_signal_type_present_flag value", kNoColourLabels, kIndex,
          kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        // At 50 frames a second the class asks level 4.2; x264 writes 5.0.
        {{"avci100_1080p50", kAvcIntra100 + Args{"-flags:v", "+bitexact"}, "1920x1080", "50", 100, "h264", 8, "mxf"},
         {summary("1920x1080 4:2:2 TESK-I 50p LPCM 8ch"), kRead,
          kAvcParameter + "581652, unexpected level value",
          kAvcParameter + "581652, unexpected overscan_info_present_flag value",
          kAvcParameter + "581652, unexpected video_signal_type_present_flag value", kNoColourLabels, kIndex,
          kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        // Refused before the read: AVC-Intra 50 and DV, which the formats do not take.
        {{"avci50",
          Args{"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-avcintra-class", "50", "-threads", "1"} + kInterlaced,
          "1440x1080", "25", 2, "h264", 2, "mxf"},
         {summary("1440x1080 4:2:0 TESK-I 50i LPCM 2ch"),
          "message Unsupported file format, TESK is not 4K or supported HD", kUnsupportedVideo}},
        // Four tracks are the most the 4:2:0 format records, and ffmpeg writes a BitRate of 0
        // for a stream it was not told the rate of; the stream says 35 Mb/s.
        {{"mpeg2_420",
          Args{"-c:v", "mpeg2video", "-pix_fmt", "yuv420p", "-b:v", "35M", "-maxrate", "35M", "-bufsize", "9000000",
               "-g", "12", "-bf", "2", "-threads", "1"} + kInterlaced,
          "1920x1080", "25", 50, "mpeg2video", 8, "mxf"},
         {summary("1920x1080 4:2:0 MPEG2HD 50i LPCM 8ch SegmentedBody"),
          "message Audio channels changed from 8 to 4. Channel(s) will be removed",
          "result 3 a7d70402-83e6-11e5-a800-00237d535bd8 Audio channels will be removed during ingest", kRead,
          "message WARN: E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA  @ 12820, bit_rate inconsistent with "
          "header metadata MPEGDescriptor.BitRate",
          kIndex, kDone, kLengthForm, kLengthFormError, kLengthFormReason}},
        {{"dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-flags:v", "+ildct+bitexact", "-top", "0"}, "720x576",
          "25", 2, "dv", 2, "mxf"},
         {"message Unsupported file format, DV is not supported", kUnsupportedVideo}},
        // VC-3 is no video kind the format rules take: refused without a message.
        {{"dnxhd", {"-c:v", "dnxhd", "-b:v", "120M", "-pix_fmt", "yuv422p", "-flags:v", "+ildct+bitexact"},
          "1920x1080", "25", 2, "dnxhd", 2, "mxf"},
         {kUnsupportedVideo}},
        // Sound alone is edited at its sample rate, which is no frame rate of the formats.
        {{"audio", {}, "", "25", 5, "", 1, "mxf_opatom"},
         {"message Error reading file - edit rate 48000/1 is not a supported video frame rate",
          "result 1 a7d70104-83e6-11e5-a800-00237d535bd8 Evaluation aborted due to an unexpected problem"}},
    };
    for (const auto& c : cases) {
        const std::string path = make(dir, c.file);
        // The writer's refusal, whenever the writer meets it, comes after the check's own lines.
        EXPECT_EQ(checkedEvents(path), c.events) << c.file.name;
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
