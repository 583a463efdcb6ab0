/*
 * Cuts an audio body to whole video frames and counts them, leaving both results in the
 * ComponentFraming passed in. correctBodyLengthDuration turns away unusable input, picks one of
 * two ways of counting by the rate code, and then holds the duration against its limits. The lower
 * limit comes from componentCountingRate, which the driver uses for its own check as well.
 */
#include "writer/component/comp_framing.h"

#include "writer/base/NorlLogger.h"

namespace NorlWriter {

namespace {

#define FRAMING_LOG(function, ...) \
    NorlLogger::logWrite(1, NorlLogger::LOG_DEBUG, false, L"ComponentStreamWriterImpl.cpp", function, __LINE__, __VA_ARGS__)

// Samples reached after one to five frames. The paired rates step by 1602, 1601, 1602, 1601 and
// 1602, so only the fifth total can be multiplied up.
constexpr std::int64_t kPairsNtsc[5] = {1602, 3203, 4805, 6406, 8008};
constexpr std::int64_t kSinglesNtsc[5] = {801, 1602, 2402, 3203, 4004};

std::int64_t bytesPerSample(const ComponentFraming& f) { return f.quantizationBits / 8; }

std::int32_t constantFrames(ComponentFraming& f) {
    const std::int64_t perFrame = f.fps == 3 ? 2002 : f.fps == 4 ? 960 : 1920;
    const std::int64_t b = bytesPerSample(f);
    const std::int64_t frames = f.dataLength / b / perFrame;
    f.bodyLength = frames * perFrame * b;
    f.duration = frames;
    return 0;
}

std::int32_t fiveFrameSequence(ComponentFraming& f) {
    const std::int64_t* totals = f.fps == 5 ? kSinglesNtsc : kPairsNtsc;
    const std::int64_t b = bytesPerSample(f);
    const std::int64_t samples = f.dataLength / b;
    const std::int64_t q = samples / totals[4];
    // Since r is below the last total, k ends at 4 at most. At code 2, 9610 samples give q = 1 and
    // r = 1602, hence k = 1, 6 frames and no sample cut.
    const std::int64_t r = samples % totals[4];
    std::int64_t k = 0;
    while (k < 4 && totals[k] <= r) ++k;
    f.duration = 5 * q + k;
    f.bodyLength = (q * totals[4] + (k == 0 ? 0 : totals[k - 1])) * b;
    return 0;
}

}  // namespace

std::int64_t componentCountingRate(std::int32_t fps) {
    switch (fps) {
    case 1: case 6: return 50;
    case 2: case 7: return 60;
    case 3: case 8: return 48;
    case 4: return 100;
    case 5: return 120;
    default: return 0;
    }
}

std::int32_t correctBodyLengthDuration(ComponentFraming& f) {
    std::int32_t rc = 0;
    if (f.fps == 0 || f.fps == 8 || f.fps < 0) {
        FRAMING_LOG(L"ComponentStreamWriterImpl::correctBodyLengthDuration", L"eFps:%d\n", f.fps);
        return -1;
    }
    if (f.fps <= 7) {
        // A sample size of no whole byte would divide by zero.
        if (bytesPerSample(f) <= 0 || f.dataLength < 0) {
            FRAMING_LOG(L"ComponentStreamWriterImpl::correctBodyLengthDuration", L"bits:%d\n", f.quantizationBits);
            return -1;
        }
        rc = (f.fps == 2 || f.fps == 5 || f.fps == 7) ? fiveFrameSequence(f) : constantFrames(f);
    }
    // Codes above 8 arrive here unframed. Their least duration is 0, so a duration of 0 passes.
    if (f.duration > f.maxRecordableFrames || f.duration < componentCountingRate(f.fps)) {
        FRAMING_LOG(L"ComponentStreamWriterImpl::correctBodyLengthDuration", L"dur:%d\n", static_cast<int>(f.duration));
        return -1;
    }
    return rc;
}

}  // namespace NorlWriter
