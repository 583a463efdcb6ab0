/*
 * Steps packed time codes by half a frame and tells which frame-rate codes count in pairs. A step
 * inside a frame only sets or clears the half-step bit. A step across a frame boundary turns the
 * digits into a frame count of the day, moves it by one and packs it again.
 */
#include "writer/metalib/meta_720p_steps.h"

#include "writer/metalib/meta_chgpoint_rules.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_result.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_720p_steps";
constexpr std::uint32_t kBothHalfSteps = 0x00800080u;
constexpr std::uint32_t kDigits = 0x3F7F7F3Fu;

// Drop frame skips two numbers in each minute except every tenth, 108 an hour, so a day has
// 2592000 - 2592 = 2589408 frames.
std::int32_t framesPerDay(std::int32_t tcFps, std::int32_t dfKind) {
    if (tcFps == 24) return 2073600;
    if (tcFps == 25) return 2160000;
    return dfKind == 2 ? 2589408 : 2592000;
}

// Moves the time digits by delta frames, keeping every flag bit but the half steps.
bool stepFrames(std::int32_t tcFps, std::uint32_t value, std::int32_t delta, std::uint32_t* out) {
    std::int32_t df = metaGetLtcDfKind(tcFps, value);
    std::uint32_t clean = value & ~kBothHalfSteps;
    std::int32_t count = nrtLtcToFrmCnt(tcFps, clean);
    if (count < 0) return false;
    std::int32_t perDay = framesPerDay(tcFps, df);
    // The remainder of a negative number is negative in C++, so perDay is added: at 25, one frame
    // before 0 gives 2159999.
    std::int32_t next = ((count + delta) % perDay + perDay) % perDay;
    std::uint32_t digits = 0;
    if (nrtFrmCntToLtc(tcFps, df, next, &digits) != META_OK) return false;
    *out = (clean & ~kDigits) | (digits & kDigits);
    return true;
}
}  // namespace

std::int32_t idxIsExec720pEncodeFps(std::int32_t fpsCode) {
    if (fpsCode < 2 || fpsCode > 13) {
        META_ERR("invld par.", static_cast<std::uint32_t>(fpsCode), 0, 0);
        return META_INVALIDARG;
    }
    return fpsCode == 5 || fpsCode == 6 ? META_CHANGED : META_OK;
}

bool meta720pCode(std::int32_t fpsCode) { return fpsCode == 5 || fpsCode == 6; }

std::uint32_t metaHalfStepBit(std::int32_t tcFps) {
    return tcFps == 25 ? 0x80u : tcFps == 30 ? 0x800000u : 0u;
}

std::int32_t metaGetLtcDfKind(std::int32_t tcFps, std::uint32_t value) {
    if (!(value & 0x40000000u)) return 1;
    if (tcFps == 30) return 2;
    META_TRACE("df bit exist in pal ltc.", value, 0, 0, 0, 0);
    return 1;
}

std::uint32_t metaGetAftHalfStepLtc(std::int32_t tcFps, std::uint32_t value) {
    std::uint32_t h = metaHalfStepBit(tcFps);
    // From the first half the second half lies in the same frame, so the digits stay.
    if (h != 0 && !(value & h)) return value | h;
    std::uint32_t out = 0;
    if (!stepFrames(tcFps, value, 1, &out)) {
        META_TRACE("get aft ltc err.", value, 0, 0, 0, 0);
        return 0;
    }
    return out;
}

std::uint32_t metaGetPrevHalfStepLtc(std::int32_t tcFps, std::uint32_t value) {
    std::uint32_t h = metaHalfStepBit(tcFps);
    if (h != 0 && (value & h)) return value & ~kBothHalfSteps;
    std::uint32_t out = 0;
    if (!stepFrames(tcFps, value, -1, &out)) {
        META_TRACE("get prev ltc err.", value, 0, 0, 0, 0);
        return 0;
    }
    // Stepping back out of a first half lands on the second half of the frame before; at 24 the
    // bit is 0 and a whole frame is stepped.
    return out | h;
}
