/*
 * Defines a plain record of modes, flags and fixed byte arrays, and checks its layout while
 * compiling. The mode names are all aliases of one 32-bit integer, so the compiler does not tell
 * one mode from another. A changed type, order or array length that moves a field stops the build
 * at one of the assertions.
 */
#pragma once
// The clip parameter record the checker fills and the clip writer copies. Its byte layout is
// shared by both libraries and must not change: 216 bytes, little-endian integers.

#include <cstddef>
#include <cstdint>

using _NORL_NAMING_MODE = std::uint32_t;
using _NORL_AudioMode = std::uint32_t;
using _NORL_TCMode = std::uint32_t;
using _NORL_DFNDFMode = std::uint32_t;
using _NORL_DATA_ITEM_MODE = std::uint32_t;
using _NORL_2kAlignMode = std::uint32_t;
using _NORL_QarinHiddenMode = std::uint32_t;
using NORL_MixedRecordingMode = std::uint32_t;
using _NORL_UMID_MODE = std::uint32_t;

struct _NORL_OwnerInfo {
    // Three words and no wider type, so the struct needs only 4-byte alignment and fills offsets
    // 28 to 39 without a gap.
    std::uint32_t part[3];
};

struct _Clip_Param {
    _NORL_NAMING_MODE namingMode;
    _NORL_AudioMode audioMode[4];
    _NORL_TCMode tcMode;
    _NORL_DFNDFMode dfndfMode;
    _NORL_OwnerInfo ownerInfo;
    _NORL_DATA_ITEM_MODE dataItemMode;
    _NORL_2kAlignMode alignMode2k;
    std::uint32_t recInhibitMode;
    _NORL_QarinHiddenMode qarinHiddenMode;
    std::uint32_t reserved1;
    // The three arrays follow each other without padding: 60 + 32 = 92, 92 + 64 = 156, 156 + 32 =
    // 188.
    std::uint8_t modelName[32];
    std::uint8_t serialNo[64];
    std::uint8_t norlVersion[32];
    NORL_MixedRecordingMode mixedRecordingMode;
    std::uint32_t reserved2;
    std::uint32_t reserved3;
    std::uint8_t reserved4;
    // Sits right after reserved4 at 201; two padding bytes then bring reserved5 to 204.
    bool recordTESK;
    std::uint32_t reserved5;
    // Three padding bytes follow, so umidMode starts at 212 and the record ends at 216.
    bool secDeleteMode;
    _NORL_UMID_MODE umidMode;
};

// The offsets after the flags hold only if bool takes one byte, which the language leaves to the
// compiler.
static_assert(sizeof(bool) == 1, "one-byte flags");
static_assert(sizeof(_Clip_Param) == 216, "clip parameter record size");
static_assert(offsetof(_Clip_Param, namingMode) == 0, "layout");
static_assert(offsetof(_Clip_Param, audioMode) == 4, "layout");
static_assert(offsetof(_Clip_Param, tcMode) == 20, "layout");
static_assert(offsetof(_Clip_Param, dfndfMode) == 24, "layout");
static_assert(offsetof(_Clip_Param, ownerInfo) == 28, "layout");
static_assert(offsetof(_Clip_Param, dataItemMode) == 40, "layout");
static_assert(offsetof(_Clip_Param, alignMode2k) == 44, "layout");
static_assert(offsetof(_Clip_Param, recInhibitMode) == 48, "layout");
static_assert(offsetof(_Clip_Param, qarinHiddenMode) == 52, "layout");
static_assert(offsetof(_Clip_Param, reserved1) == 56, "layout");
static_assert(offsetof(_Clip_Param, modelName) == 60, "layout");
static_assert(offsetof(_Clip_Param, serialNo) == 92, "layout");
static_assert(offsetof(_Clip_Param, norlVersion) == 156, "layout");
static_assert(offsetof(_Clip_Param, mixedRecordingMode) == 188, "layout");
static_assert(offsetof(_Clip_Param, reserved2) == 192, "layout");
static_assert(offsetof(_Clip_Param, reserved3) == 196, "layout");
static_assert(offsetof(_Clip_Param, reserved4) == 200, "layout");
static_assert(offsetof(_Clip_Param, recordTESK) == 201, "layout");
static_assert(offsetof(_Clip_Param, reserved5) == 204, "layout");
static_assert(offsetof(_Clip_Param, secDeleteMode) == 208, "layout");
static_assert(offsetof(_Clip_Param, umidMode) == 212, "layout");
