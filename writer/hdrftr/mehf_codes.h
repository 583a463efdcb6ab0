#pragma once
// Result codes of the header/footer engine. 0 success; -40001 to -40100 warnings (results usable);
// below -40100 errors.

#include <cstdint>

enum : std::int32_t {
    MEHF_OK = 0,
    MEHF_W_FIRST = -40001,  // the top of the warning range; no step gives it a meaning of its own
    MEHF_W_SKIPPED = -40002,
    MEHF_W_VERSION = -40011,
    MEHF_W_IDENTIFICATION = -40021,
    MEHF_W_NO_DURATION = -40022,
    MEHF_W_TIMECODE = -40023,
    MEHF_W_TEMPLATE_ITEM = -40024,
    MEHF_W_D10_AUDIO = -40025,
    MEHF_W_AUDIO = -40026,
    MEHF_W_VALUE_CUT = -40027,
    MEHF_W_UNKNOWN_TAG = -40028,
    MEHF_W_FOOTER_INCOMPLETE = -40029,
    MEHF_W_FOOTER_BATCH = -40030,
    MEHF_W_FOOTER_CONTAINERS = -40031,
    MEHF_W_FOOTER_NRT_MANY = -40040,
    MEHF_W_FOOTER_NRT = -40041,
    MEHF_W_KAG_ZERO = -40044,
    // Creation and finalisation outcomes: the header's values could not all be kept.
    MEHF_F_UMID_DIFFERENCE = -40079,
    MEHF_F_UMID_LIVE = -40080,
    MEHF_F_FPS = -40091,
    MEHF_F_VIDEO_CODEC = -40092,
    MEHF_F_ASPECT = -40093,
    MEHF_F_AUDIO_BITS = -40094,
    MEHF_F_ORIGIN = -40095,
    MEHF_F_DURATION = -40096,
    MEHF_F_GIVEN_UP = -40097,
    MEHF_W_REFERENCE = -40100,
    MEHF_E_LENGTH = -40101,
    MEHF_E_STRUCTURE = -40102,
    MEHF_E_PACK_KEY = -40111,
    MEHF_E_MAJOR_VERSION = -40112,
    MEHF_E_KAG = -40113,
    MEHF_E_HEADER_BYTES = -40114,
    MEHF_E_INDEX_BYTES = -40115,
    MEHF_E_PATTERN = -40116,
    MEHF_E_CONTAINERS = -40117,
    MEHF_E_PRIMER = -40121,
    MEHF_E_PREFACE_PATTERN = -40123,
    MEHF_E_PREFACE_CONTAINERS = -40124,
    MEHF_E_UMID = -40127,
    MEHF_E_NO_EUBC = -40128,
    MEHF_E_INDEX_KEY = -40129,
    MEHF_E_INDEX_LENGTH = -40130,
    MEHF_E_DYNAMIC_ITEM = -40131,
    MEHF_E_ITEM_VALUE = -40132,
    MEHF_E_OTHER = -40200,
    MEHF_E_NOT_READY = -40203,
    MEHF_E_FOOTER_KEY = -40204,
    MEHF_E_FOOTER_HEADER_BYTES = -40205,
    MEHF_E_FOOTER_INDEX_BYTES = -40206,
    MEHF_J_FPS = -40902,
    MEHF_J_CODEC = -40903,
    MEHF_J_CODEC_FPS = -40904,
    MEHF_J_ORIGIN = -40905,
    MEHF_J_DURATION = -40906,
    MEHF_J_AUDIO_BITS = -40907,
    MEHF_J_CHANNELS = -40908,
    MEHF_J_AUDIO_LAYOUT = -40909,
    MEHF_J_SAMPLING_RATE = -40910,
    MEHF_J_CHANNEL_STATUS = -40911,
    MEHF_J_ANC = -40912,
};

// A header of UMID kind 2 answers the finalisation outcomes -40091..-40097 raised by this much
// (-40081..-40087).
constexpr std::int32_t kMehfUmidKind2Shift = 10;

inline bool mehfIsError(std::int32_t code) { return code < MEHF_W_REFERENCE; }
inline bool mehfIsWarning(std::int32_t code) { return code <= MEHF_W_FIRST && code >= MEHF_W_REFERENCE; }

// 0 success, 1 the warnings the callers pass over, 2 everything else.
std::int32_t mehfCodeClass(std::int32_t code);
