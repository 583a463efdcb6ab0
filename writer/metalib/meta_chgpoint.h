#pragma once
// Change points of a clip while it is recorded (LTC, body UMIDs, KLV packets), the closing of its
// change tables and the essence-mark counters.

#include <cstddef>
#include <cstdint>

#include "writer/metalib/meta_chgpoint_rules.h"
#include "writer/metalib/meta_nrt.h"

// Layout of the 256-byte KLV packet state: saved frame counter, key, length-and-value bytes, their count.
constexpr std::size_t kNrtKlvStateValueOffset = 20;
constexpr std::size_t kNrtKlvStateValueMax = 235;
constexpr std::size_t kNrtKlvStateLengthOffset = 255;

// Before a recording: the four UMID tables, and every change status reset with room for maximum
// change points. The allocation's result.
std::int32_t merecAsInitDtctChgPoint(std::int32_t id, NrtMeta* meta, std::int32_t maximum);

// Recording, once per pair of consecutive frames.
std::int32_t nrtChkLTCPro(const NrtFrameRtMeta* previous, const NrtFrameRtMeta* current, std::int32_t tcFps,
                          NrtMeta* meta);
std::int32_t nrtWriteLTCData(const NrtFrameRtMeta* frame, NrtMeta* meta);
std::int32_t nrtInitUmidData(const NrtFrameRtMeta* first, NrtMeta* meta);
std::int32_t nrtTryUmidPro(const NrtFrameRtMeta* previous, const NrtFrameRtMeta* current, NrtMeta* meta);
std::int32_t nrtTryUmidWherePro(const NrtFrameRtMeta* previous, const NrtFrameRtMeta* current, NrtChgTable* where);
std::int32_t nrtWriteUmidBasicData(const NrtFrameRtMeta* frame, NrtChgTable* table);
std::int32_t nrtWriteUmidWhenData(const NrtFrameRtMeta* frame, NrtChgTable* table);
std::int32_t nrtWriteUmidWreWhoData(const NrtFrameRtMeta* frame, NrtChgTable* table, std::uint32_t kind);
// packet: key, BER length and value, of available bytes (0 or null: the frame has no packet).
std::int32_t nrtTryKLVPacket(std::uint32_t frameCounter, const std::uint8_t* packet, std::size_t available,
                             NrtChgTable* klv, std::int32_t reserved);
std::int32_t nrtSetTypicalUbit(NrtMeta* meta, const std::uint8_t* ltc, const std::uint8_t* ubit);
std::int32_t nrtSetChgTblStartFrame(NrtMeta* meta, std::uint32_t frameCounter);
std::int32_t nrtResetLtcChgStatus(NrtMeta* meta, std::uint32_t maximum);
std::int32_t nrtResetUmidChgStatus(NrtMeta* meta, std::uint32_t maximum);
std::int32_t nrtResetKlvChgStatus(NrtMeta* meta, std::uint32_t maximum);
std::int32_t nrtKLVPacketStateInit(NrtChgTable* klv);
std::uint32_t nrtGetNrtLtcCurStatus(const NrtMeta* meta);
void nrtSetNrtLtcCurStatus(NrtMeta* meta, std::uint32_t status);
std::uint32_t nrtGetNrtWhenCurStatus(const NrtMeta* meta);
void nrtSetNrtWhenCurStatus(NrtMeta* meta, std::uint32_t status);

// End of recording and afterwards.
std::int32_t nrtDelEmptyChgTables(NrtMeta* meta);
std::int32_t nrtCleanKlvChgTable(NrtMeta* meta);
std::int32_t nrtDelExcessChgPoint(NrtMeta* meta, std::uint32_t limit);
std::int32_t nrtSetEmKind(NrtMeta* meta);
std::int32_t nrtSetNumOfEm(NrtMeta* meta);
// Essence-mark kind of a stored KLV entry (0 for other keys or unreadable values).
std::uint32_t nrtKlvEntryEmKind(const KlvPacket* entry);
