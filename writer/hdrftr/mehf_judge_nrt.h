#pragma once
// The NRT judges that follow each partition import, and the parse of one NRT XML item.

#include <cstdint>

#include "writer/hdrftr/mehf_info.h"
#include "writer/metalib/meta_nrt.h"

// Parses one item's text into a new record (freed with nrtFreeNrtMeta): the parse, its 720p
// conversion, the merge of KLV packets at one frame, the trimming of change points.
std::int32_t mepsParseNrtItem(std::int32_t seqid, NrtMeta** out, const char* text, std::int32_t length,
                              std::int32_t fps);
// Same-position merge of the record's KLV packet table: 0, -30001 a move or delete failed, -30002 no record.
std::int32_t mepsMergeKlvPositions(NrtMeta* meta);

// Tests put a parser of their own in place of the one above (testing/writeraccess/hdrftr_access.h).
using MehfNrtItemParser = std::int32_t (*)(std::int32_t seqid, NrtMeta** out, const char* text, std::int32_t length,
                                           std::int32_t fps);
class MehfNrtTestHooks {
    friend struct HdrFtrTestAccess;
    // Null restores the library's parser.
    static void setItemParser(MehfNrtItemParser parser);
};

std::int32_t mehfAsJudgeParseHeaderNrt(std::int32_t seqid, std::uint8_t flag, _MehfInfo* info);
std::int32_t mehfAsJudgeParseFooterNrt(std::int32_t seqid, std::uint8_t flag, _MehfInfo* info);
std::int32_t mehfAsJudgeParseGeneralNrt(std::int32_t seqid, std::uint8_t flag, _MehfInfo* info);
