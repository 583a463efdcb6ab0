#pragma once
// Import entry points of the header/footer engine: a source clip's header partition pack, header
// metadata and index, footer partition pack, footer metadata and a general-metadata area.

#include <cstdint>
#include <cstring>

#include "writer/hdrftr/mehf_info.h"

std::int32_t mehfAsImportParseHpp(std::int32_t seqid, _MehfInfo* info);
std::int32_t mehfAsImportParseHdrMtdIdx(std::int32_t seqid, _MehfInfo* info);
std::int32_t mehfAsImportParseFpp(std::int32_t seqid, _MehfInfo* info);
std::int32_t mehfAsImportParseFtrMtdIdx(std::int32_t seqid, _MehfInfo* info, const MehfClipParam* param);

// The clip parameters a footer metadata import is checked against, as the header import left them.
inline MehfClipParam mehfFooterClipParam(const MehfCommon& c) {
    MehfClipParam p{};
    p.umidKind = c.umidKind;
    std::memcpy(p.umid, c.resultUmid, 32);
    p.duration = c.duration;
    p.origin = c.origin;
    p.fps = c.fps;
    p.videoCodec = c.videoCodec;
    p.aspect = c.aspect;
    p.channels = c.audioChannels;
    return p;
}
std::int32_t mehfAsImportParseGenMtd(std::int32_t seqid, _MehfInfo* info, const MehfClipParam* param);

// The clip-format judge over the common area after a header metadata import: 0 or -40902 to -40912,
// -40200 without platform parameters.
std::int32_t mehfJudgeClipFormat(const _MehfInfo* info);

// The general metadata region the common area names, in the record's own bytes (null when there is
// none), and NRT item i of the common area there (its KLV from the key; null when there is none).
// Both stay valid as long as the record, and in any whole copy of it.
const std::uint8_t* mehfHeldRegion(const _MehfInfo* info, std::int32_t* size);
const std::uint8_t* mehfHeldNrtItem(const _MehfInfo* info, std::int32_t i);
