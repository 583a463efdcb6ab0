// Files from other writers through the whole chain: the findings of the essence, audio, MPEG-2
// and checksum rules must all be true of the file.
#include <gtest/gtest.h>
#include <cstdlib>
#include "core/api/message_ids.h"
#include "core/essence/essence_test_support.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/samples/temp_dir.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;

std::vector<std::string> essenceFindings(const RecordingLogger& logger) {
    return logger.texts({E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA, E_MXFVALIDATOR_MPEG2_BITSTREAM_ERROR,
                         E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, E_MXFVALIDATOR_MPEG2_BITSTREAM_SEQUENCE_END_CODE,
                         E_MXFVALIDATOR_INCORRECT_GC_KEY, E_VELK_ITEM_VALUE, E_MXFGC_LENGTH_FORM,
                         E_MXFVALIDATOR_UNEXPECTED_UNCOMPRESSED_PICTURE_SIZE, E_MXFVALIDATOR_AUDIO_SYNC,
                         E_MXFVALIDATOR_AUDIO_EDIT_UNIT_SAMPLES, E_MXFVALIDATOR_AUDIO_WHOLE_SAMPLES,
                         E_MXFVALIDATOR_AUDIO_ELEMENT, E_MXFVALIDATOR_CHECKSUM_INVALID, E_MXFVALIDATOR_CHECKSUM_INCORRECT});
}

TEST(EssenceFiles, ExternalSamples) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const struct {
        const char* file;
        std::vector<std::string> findings;
    } cases[] = {
        // The writer's UMIDs say "material type not identified" (byte 10 is 0x0f).
        {"d10_50mbps_625i25_4ch24.mxf", {"unexpected source UMID material type", "unexpected material UMID material type"}},
        // True of the file: vbv_buffer_size is 1087 units where the format wants 1088, and the
        // descriptor's MaxGOP of 10 is below the 12-picture second GOP.
        {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf",
         {"unexpected source UMID material type", "unexpected material UMID material type",
          "unexpected vbv_buffer_size value", "MPEGDescriptor.MaxGOP (10) inconsistent with bitstream (12)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(essenceFindings(*validateFile(external(c.file))), c.findings) << c.file;
}

TEST(EssenceFiles, FfmpegD10) {
    const TempDir temp("essence_files");
    const std::string dir = temp.path, out = dir + "/d10.mxf";
    const int status = mxfsynth::runProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=720x608:rate=25", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000", "-frames:v", "10", "-t", "0.4", "-c:v", "mpeg2video", "-pix_fmt",
         "yuv422p", "-g", "1", "-bf", "0", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "2000000",
         "-rc_init_occupancy", "2000000", "-dc", "10", "-intra_vlc", "1", "-non_linear_quant", "1", "-qmax", "12", "-ps",
         "1", "-flags:v", "+ildct+ilme+bitexact", "-top", "1", "-threads", "2", "-aspect", "4:3", "-c:a", "pcm_s16le",
         "-fflags", "+bitexact", "-f", "mxf_d10", out});
    ASSERT_EQ(status, 0);
    EXPECT_EQ(essenceFindings(*validateFile(out)), std::vector<std::string>{});
}

}  // namespace
}  // namespace veridane
}  // namespace velk
