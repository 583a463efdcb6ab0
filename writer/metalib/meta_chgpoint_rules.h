#pragma once
// Transition rules of the recording change points: LTC, body-UMID kinds, When times, Where
// positions and essence-mark texts. No record is touched here.

#include <cstdint>

// Real-time metadata of one recorded frame, as the recording engine hands it over.
struct NrtFrameRtMeta {
    std::uint32_t frameCounter;
    std::uint8_t ltc[4];    // frames, seconds, minutes, hours (BCD with flags)
    std::uint8_t ubit[4];
    std::uint8_t umid[64];  // basic UMID (length byte at [12]), then When, Where, Who
};
constexpr int kNrtUmidLengthByte = 12;
constexpr int kNrtWhenOffset = 32, kNrtWhereOffset = 40, kNrtWhoOffset = 52;

// Packed LTC (frames byte high) of a frame's four LTC bytes: frames, seconds, minutes, hours.
std::uint32_t nrtPackLtc(const std::uint8_t ltc[4]);
// Frame count of a packed LTC value at tcFps 24, 25 or 30; -1 when it has none.
std::int32_t nrtLtcToFrmCnt(std::int32_t tcFps, std::uint32_t packed);
// 1 increment, 2 still, 4 increase, 5 decrease.
std::uint32_t nrtLtcTransition(std::int32_t tcFps, std::uint32_t previous, std::uint32_t current);
std::int32_t nrtFrmCntToLtc(std::int32_t rate, std::int32_t dropKind, std::int32_t frameCount, std::uint32_t* out);

struct NrtUmidOutcome {
    std::int32_t basic;   // 0 both carry a UMID, 1 neither, 2 lost, 3 gained
    std::int32_t source;  // 0 both extended, 1 neither, 2 extension lost, 3 gained
};
NrtUmidOutcome nrtUmidTransition(std::uint8_t previousLength, std::uint8_t current);

// Status (2 increment .. 7 decrease) from two 8-byte When values; META_FAIL for bad data.
std::int32_t nrtCompareWhen(const std::uint8_t previous[8], const std::uint8_t current[8], std::uint32_t* status);
// True when two 12-byte Where values lie far enough apart to count as a move.
bool nrtWhereMoved(const std::uint8_t previous[12], const std::uint8_t current[12]);

constexpr int kNrtEmKindCount = 18;
constexpr std::uint32_t kNrtEmKindOther = 0x80000000u;
void nrtInitEmKindTbl();
// Kind bit of an essence-mark text already checked; kNrtEmKindOther when no name matches.
std::uint32_t nrtEmKindOfText(const char* text, std::int32_t length);
// Kind of the length-and-value bytes of an essence-mark packet (keyKind 1 ASCII, 2 UTF-16BE).
// META_FAIL when the text is out of range or not of its encoding; 0 for a first byte with bit 7.
std::int32_t nrtEmKindOfValue(std::int32_t keyKind, const std::uint8_t* value, std::int32_t available,
                              std::uint32_t* kind, bool quiet = false);
// Counter slot (0..17, 18 other) of a non-zero kind.
int nrtEmCounterSlot(std::uint32_t kind);
