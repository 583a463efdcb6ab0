#pragma once
// 720p conversions of an NRT record's frame counts: halving after a parse or a recording, and
// the doubled values its writers put out again.

#include <cstdint>

#include "writer/metalib/meta_720p_steps.h"
#include "writer/metalib/meta_nrt.h"

std::int32_t nrt720pEncodeFrame(NrtMeta* meta, std::int32_t fpsCode);
std::int32_t nrt720pTransNrtMetaForRec(NrtMeta* meta, std::int32_t fpsCode);

// Output conversions: f is the clip's frame-rate code; a missing argument gives 0.
std::uint32_t metaGetNrtMetaDuration(const NrtMeta* meta, std::int32_t f);
std::uint32_t metaGetNrtMetaKeyframe(const NrtMeta* meta, std::int32_t f);
std::uint32_t metaGetLtcChangeFrmCnt(const LtcChange* e, const LtcChangeTable* t, std::int32_t f);
std::uint32_t metaGetLtcChangeTc(const LtcChange* e, const LtcChangeTable* t, std::int32_t f);
std::uint32_t metaGetLtcChangeStatus(const LtcChange* e, const LtcChangeTable* t, std::int32_t f);
// After a last entry at frame 0 the next entry is a synthesised "end" one (frame count all ones).
const LtcChange* metaGetNextLtcChange(const LtcChange* e, const LtcChangeTable* t, std::int32_t f);
std::uint32_t metaGetUBasicChangeFrmCnt(const BodyUmidBasicChange* e, const NrtChgTable* t, std::int32_t f);
std::uint32_t metaGetUWhenChangeFrmCnt(const BodyUmidWhenChange* e, const NrtChgTable* t, std::int32_t f);
std::uint32_t metaGetWhenChangeStatus(const BodyUmidWhenChange* e, const NrtChgTable* t, std::int32_t f);
const BodyUmidWhenChange* metaGetNextWhenChange(const BodyUmidWhenChange* e, const NrtChgTable* t,
                                                std::int32_t f);
std::uint32_t metaGetUWreWhoChangeFrmCnt(const BodyUmidWreWhoChange* e, const NrtChgTable* t, std::int32_t f);
std::uint32_t metaGetKlvPacketFrmCnt(const KlvPacket* e, const NrtChgTable* t, std::int32_t f);
// SMIL time values of kinds 6, 7 and 8 (50, 60, 60 drop) are doubled whatever the rate.
std::uint32_t metaGetSmiTimeFrame(const std::uint32_t* frames, std::uint32_t kind);

struct DmtDiscMeta;
struct IdxIndex;
// Halves the disc key frame of a 720p clip; the key frame is deleted (META_FORMAT_ERROR) when it
// is odd or its clip cannot be found.
std::int32_t dmt720pEncodeFrame(DmtDiscMeta* disc, IdxIndex* index);
