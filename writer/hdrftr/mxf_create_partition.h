#pragma once
// Partition creation: the checks, the template walk, the KLV encoding, the header and footer of
// every output file whose area is set, and what becomes of the source's general metadata.

#include <cstdint>

#include "writer/hdrftr/mehf_info.h"
#include "writer/hdrftr/mxf_set_writers.h"

// 0; -40203 a check failed; -40200 the audio element key is missing or a file's partition could not
// be written (its length stays 0, the other files are still written).
std::int32_t mxfCreateHeader(std::int32_t seqid, MehfCreationState* cre, MxfImpModInfo* imp, MehfHeldBytes* held);
std::int32_t mxfCreateFooter(std::int32_t seqid, MehfCreationState* cre, MxfImpModInfo* imp);
// 0 or -1; the region kept for the new file goes to cre->gmetaOutSize (bytes from held's start).
std::int32_t mxfCreateGenMeta(MxfImpModInfo* imp, MehfCreationState* cre, MehfHeldBytes* held);

// Bytes written from `out` (at most `size`, never more than 65,536), 0 when nothing, -1 on failure.
std::int32_t mxfWalkTemplate(const MxfTemplate& t, std::uint8_t* areaStart, std::uint8_t* out, std::int32_t size,
                             std::int32_t kind, std::int32_t channel, MehfCreationState* cre, const MxfImpModInfo* imp);

// Creation kind of a video codec, 0 for none.
std::int32_t mxfCreationKind(std::int32_t codec);
