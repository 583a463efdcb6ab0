/*
 * Declares the functions that turn a template's item into bytes, all with one signature so that a
 * table row can hold any of them with a single integer argument. What that integer means depends
 * on the writer: a slot, a constant, an item id or a track role. The order of Role matters,
 * because the templates calculate with it: MPP is 2 and leads to sets 15, 24 and 34, and the two
 * timecode roles must stay below MPP.
 */
#pragma once
// The value writers the creation templates name (each an MxfValueWriter: bytes written, or -1),
// and the codes their arguments take.

#include <cstdint>

#include "writer/hdrftr/mxf_set_writers.h"

namespace mxfset {

// Track roles: material (M) or file (F) package, then timecode, picture, sound or data track.
enum Role : std::int32_t { MPT, FPT, MPP, FPP, MPS, FPS, MPD, FPD };
// Fill kinds: after the partition pack, to 64 KiB, after the audio, the sub-stream's 512-byte
// and index fills.
enum Fill : std::int32_t { F_PACK, F_64K, F_AUDIO, F_512_SUB, F_INDEX };
// Constant labels wLabel writes.
enum Label : std::int32_t {
    L_MULTI_SUB, L_DV_DATA_CODING, L_SUB_PICTURE_CODING, L_SUB_SOUND_EC, L_SUB_SOUND_COMPRESSION, L_SUB_PICTURE_EC,
};

// Serves both ends of a link: a set's own UID and a single reference to it pass the same slot.
std::int32_t wSlot(MxfItemCtx& c, std::int32_t slot);
std::int32_t wU8(MxfItemCtx& c, std::int32_t v);
std::int32_t wU16(MxfItemCtx& c, std::int32_t v);
std::int32_t wU32(MxfItemCtx& c, std::int32_t v);
std::int32_t wZero(MxfItemCtx& c, std::int32_t n);
std::int32_t wLabel(MxfItemCtx& c, std::int32_t i);
// The templates pass 16 for the preface's 0x3B0B and 0 for the index entry array.
std::int32_t wEmptyBatch(MxfItemCtx& c, std::int32_t size);
// Writers with an unnamed argument keep it to fit the common signature; the templates pass 0.
std::int32_t wRate(MxfItemCtx& c, std::int32_t);
std::int32_t wEcLabelItem(MxfItemCtx& c, std::int32_t);
std::int32_t wEcBatch(MxfItemCtx& c, std::int32_t);
std::int32_t wOp(MxfItemCtx& c, std::int32_t);
std::int32_t wDate(MxfItemCtx& c, std::int32_t which);
std::int32_t wIdent(MxfItemCtx& c, std::int32_t id);
std::int32_t wOwnUmid(MxfItemCtx& c, std::int32_t);
std::int32_t wFpUmid(MxfItemCtx& c, std::int32_t);
std::int32_t wSubOr(MxfItemCtx& c, std::int32_t v);
std::int32_t wPackages(MxfItemCtx& c, std::int32_t);
std::int32_t wOneRef(MxfItemCtx& c, std::int32_t slot);
std::int32_t wTracks(MxfItemCtx& c, std::int32_t fp);
std::int32_t wDescriptorRef(MxfItemCtx& c, std::int32_t);
std::int32_t wTrackUid(MxfItemCtx& c, std::int32_t role);
// The argument packs role * 4 + part, with part 1 for the sequence and 2 for the component.
std::int32_t wRoleSlot(MxfItemCtx& c, std::int32_t arg);
std::int32_t wRoleRef(MxfItemCtx& c, std::int32_t arg);
std::int32_t wTrackId(MxfItemCtx& c, std::int32_t);
std::int32_t wTrackNumber(MxfItemCtx& c, std::int32_t role);
std::int32_t wOrigin(MxfItemCtx& c, std::int32_t role);
std::int32_t wDataDef(MxfItemCtx& c, std::int32_t role);
std::int32_t wDuration(MxfItemCtx& c, std::int32_t);
std::int32_t wTcDuration(MxfItemCtx& c, std::int32_t);
std::int32_t wRoundedBase(MxfItemCtx& c, std::int32_t);
std::int32_t wStartTimecode(MxfItemCtx& c, std::int32_t);
std::int32_t wDropFrame(MxfItemCtx& c, std::int32_t);
std::int32_t wSourcePackageId(MxfItemCtx& c, std::int32_t role);
std::int32_t wSourceTrackId(MxfItemCtx& c, std::int32_t role);
// Takes item ids, not tags: 163, 165 to 195, and 211 to 220 for MPEG-2.
std::int32_t wPicture(MxfItemCtx& c, std::int32_t id);
std::int32_t wAes(MxfItemCtx& c, std::int32_t id);
std::int32_t wSoundDescUid(MxfItemCtx& c, std::int32_t);
std::int32_t wSoundDescLink(MxfItemCtx& c, std::int32_t);
std::int32_t wSubDescriptors(MxfItemCtx& c, std::int32_t);
std::int32_t wMultiEc(MxfItemCtx& c, std::int32_t);
std::int32_t wSubHeight(MxfItemCtx& c, std::int32_t);
std::int32_t wSubAspect(MxfItemCtx& c, std::int32_t);
std::int32_t wSubLineMap(MxfItemCtx& c, std::int32_t);
std::int32_t wSubPrivate(MxfItemCtx& c, std::int32_t);
std::int32_t wIndexRate(MxfItemCtx& c, std::int32_t);
std::int32_t wDeltas(MxfItemCtx& c, std::int32_t);
std::int32_t wPack(MxfItemCtx& c, std::int32_t id);
std::int32_t wFill(MxfItemCtx& c, std::int32_t kind);
std::int32_t wPrimer(MxfItemCtx& c, std::int32_t);
std::int32_t wSubSoundRate(MxfItemCtx& c, std::int32_t);

}  // namespace mxfset
