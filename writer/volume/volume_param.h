#pragma once
// The volume parameter record a caller gives the tree check and the volume creation. It shares
// the clip parameter record's 216-byte layout: the index check reads it as clip parameters.

#include <cstddef>
#include <cstdint>

#include "writer/metafiles/clip_param.h"

struct _Volume_Param {
    std::uint8_t head[188];
    NORL_MixedRecordingMode mixedRecordingMode;  // non-zero: formats may be mixed on the volume
    std::uint32_t reserved1;
    std::uint32_t maxWriteRetryR;
    std::uint8_t norl23Test;  // non-zero: the media character decides the 2.3 mode
    std::uint8_t teskMode;  // non-zero: TESK recording
    std::uint8_t reserved2[2];
    std::int32_t refOP;
    std::uint8_t secDeleteMode;
    std::uint8_t tail[7];
};

static_assert(sizeof(_Volume_Param) == sizeof(_Clip_Param), "volume parameter record size");
static_assert(offsetof(_Volume_Param, mixedRecordingMode) == offsetof(_Clip_Param, mixedRecordingMode), "layout");
static_assert(offsetof(_Volume_Param, maxWriteRetryR) == 196, "layout");
static_assert(offsetof(_Volume_Param, norl23Test) == 200, "layout");
static_assert(offsetof(_Volume_Param, teskMode) == offsetof(_Clip_Param, recordTESK), "layout");
static_assert(offsetof(_Volume_Param, refOP) == 204, "layout");
static_assert(offsetof(_Volume_Param, secDeleteMode) == offsetof(_Clip_Param, secDeleteMode), "layout");

// The fields the index check reads, as clip parameters; flag bytes count as set when non-zero.
inline _Clip_Param asClipParam(const _Volume_Param& volume) {
    _Clip_Param clip{};
    clip.mixedRecordingMode = volume.mixedRecordingMode;
    clip.recordTESK = volume.teskMode != 0;
    clip.secDeleteMode = volume.secDeleteMode != 0;
    return clip;
}
