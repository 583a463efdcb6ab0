// The three external samples through the public checker: the level each one checks to and the
// findings behind it.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "testing/samples/external_samples.h"

namespace velk {
namespace veridane {
namespace {


// The lines a caller sees, less progress, timing and the path.
struct Outcome {
    int level = 4;
    std::vector<std::string> events;
};

Outcome checkFile(const std::string& path) {
    Outcome outcome;
    outcome.events = checkedEvents(path);
    for (const auto& e : outcome.events)
        if (e.rfind("result ", 0) == 0) outcome.level = std::min(outcome.level, e[7] - '0');
    return outcome;
}

const std::string kTooShort = "result 1 b9e51506-83c8-11e5-88e9-00237d535bd8 Illegal Duration";
const std::string kTooShortError =
    "message ERROR: b9e51506-83c8-11e5-88e9-00237d535bd8 NORL_NOREPAIR : Duration too short : result=0x8900000f";

TEST(ExternalSamples, CheckToTheLevelTheirFindingsGive) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const struct {
        const char* file;
        int level;
        std::vector<std::string> events;
    } cases[] = {
        // The writer's UMIDs say "material type not identified" (byte 10 is 0x0f), which the format
        // does not expect: true of both samples. Both are under two seconds, which the re-wrap
        // refuses at the end of the clip.
        {"d10_50mbps_625i25_4ch24.mxf", 1,
         {"result 4 00000000-0000-0000-0000-000000000000 720x608 4:2:2 DLQ 50i LPCM 4ch",
          "message INFO: Validating sequential read",
          "message WARN: E_VELK_ITEM_VALUE  @ 3847, unexpected source UMID material type",
          "message WARN: E_VELK_ITEM_VALUE  @ 3360, unexpected material UMID material type",
          "message INFO: Validating index tables",
          "message INFO: Validation complete", kTooShort, kTooShortError,
          "message 25 frames: the disc layout records at least 50 at 25 fps"}},
        // All true of the file: the UMIDs as above, 22 frames are less than 2 seconds, its encoder
        // wrote vbv_buffer_size 1087 where the format asks 1088, and its second GOP has 12
        // pictures where the descriptor says MaxGOP 10. None of these carries a summary status of
        // its own: the first error leaves the file at Warning, naming itself; the writer's refusal
        // of the 22 frames refuses it.
        {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", 1,
         {"result 4 00000000-0000-0000-0000-000000000000 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody",
          "message INFO: Validating sequential read",
          "message WARN: E_VELK_ITEM_VALUE  @ 4099, unexpected source UMID material type",
          "message WARN: E_VELK_ITEM_VALUE  @ 3500, unexpected material UMID material type",
          "message WARN: E_MXFVALIDATOR_INVALID_DURATION  @ 3500, duration is less than 2 seconds",
          "result 3 1aa00503-4acf-11e2-bb4c-0800274531c1 The check found an error in the file: unexpected "
          "vbv_buffer_size value",
          "message ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 30228, unexpected vbv_buffer_size value",
          "message ERROR: E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA  @ 6074940, MPEGDescriptor.MaxGOP (10) "
          "inconsistent with bitstream (12)",
          "message INFO: Validating index tables", "message INFO: Validation complete", kTooShort, kTooShortError,
          "message 22 frames: the disc layout records at least 50 at 25 fps"}},
        // Its sound is broadcast wave, which the format rules refuse before the full read.
        {"op1a_avci100_1080i25_4xmono24.mxf", 1,
         {"result 4 00000000-0000-0000-0000-000000000000 1920x1080 4:2:2 TESK-I 50i LPCM 4ch",
          "message Unsupported file format, non AES3 audio",
          "result 1 a7d70302-83e6-11e5-a800-00237d535bd8 Unsupported Audio Format"}},
    };
    for (const auto& c : cases) {
        const auto outcome = checkFile(vdntest::externalSample(c.file));
        EXPECT_EQ(outcome.level, c.level) << c.file;
        EXPECT_EQ(outcome.events, c.events) << c.file;
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
