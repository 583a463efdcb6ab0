#pragma once
// Creation entry points of the header/footer engine: the header and footer partitions of every
// output file, and the finalisation of a clip's duration, origin and UMID.

#include <cstdint>

#include "writer/hdrftr/mehf_info.h"

// 0; -40203 null record or a failed check; -40200 the package UMIDs could not be derived or a
// file's partition could not be written.
std::int32_t mehfAsCreateHeader(std::int32_t seqid, _MehfInfo* info);
std::int32_t mehfAsCreateFooter(std::int32_t seqid, _MehfInfo* info);

// Finalisation with the total edit units recorded; mode 1 as the glue calls it, 2 gives up the
// source's identity. 0, or -40079 to -40097 (warnings: the record's values were chosen anew).
std::int32_t mehfAsUpdateMdtKlv(std::int32_t seqid, _MehfInfo* info, std::uint64_t totalUnits, std::int32_t mode);

// The general metadata region the last header creation kept for the new file, in the record's
// own bytes (null when none).
const std::uint8_t* mehfCreatedGenMeta(const _MehfInfo* info, std::int32_t* size);
