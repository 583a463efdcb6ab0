/*
 * Holds the fixed tables that turn a finding's identifier into its name and into a summary status,
 * and a status into its text. A lookup starts from the identifier: errorName() gives the name,
 * while a SummaryStatusTable gives a row whose number is the status that summaryText() then
 * translates. Which of the three status tables applies is up to the caller, since the same
 * identifier can have different rows in them. The tables are built on first use, stay unchanged
 * and live until the program ends, so references to them remain valid.
 */
#include "core/api/message_tables.h"

#include "core/api/catalogue.h"
#include "core/api/message_ids.h"

namespace velk {
namespace veridane {

// Merges the kit's and the core's lists into one map. Since emplace keeps the entry already there,
// the kit's name would win if both lists held the same identifier.
const std::map<util::uuid, std::string>& errorNameTable() {
    static const std::map<util::uuid, std::string> table = [] {
        std::map<util::uuid, std::string> names;
        std::size_t count = 0;
        const truv::MessageIdName* kit = truv::kitMessageIdNames(count);
        for (std::size_t i = 0; i < count; ++i) names.emplace(kit[i].id, kit[i].name);
        // Reuses count, which this call overwrites with the length of the core's list; the loop
        // over the kit's rows has to be finished by then.
        const truv::MessageIdName* core = coreMessageIdNames(count);
        for (std::size_t i = 0; i < count; ++i) names.emplace(core[i].id, core[i].name);
        return names;
    }();
    return table;
}

// An unknown identifier gives nullopt rather than an empty name, so the caller can tell the two
// apart. The name is returned as a copy.
std::optional<std::string> errorName(const util::uuid& id) {
    const auto& table = errorNameTable();
    const auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

SummaryStatusTable::SummaryStatusTable(std::vector<SummaryStatusEntry> rows) : m_rows(std::move(rows)) {
    // Reads m_rows because the parameter has been moved from. If an identifier occurs twice, the
    // index keeps its first row, while m_rows still holds both in the order given.
    for (const auto& entry : m_rows) m_index.emplace(entry.id, entry.row);
}

// Searches the index, so the order of the rows has no effect on the answer. An identifier without
// a row gives nullopt, which is different from a row with status 0.
std::optional<SummaryStatusRow> SummaryStatusTable::find(const util::uuid& id) const {
    const auto it = m_index.find(id);
    if (it == m_index.end()) return std::nullopt;
    return it->second;
}

// All seven findings lead to status 25, "Illegal Index Table", the one about the GOP structure
// included. None of them has a row in summaryStatusTable4K(), so a lookup there finds nothing for
// them.
const SummaryStatusTable& indexStatusTable4KDeck() {
    static const SummaryStatusTable table({
        {E_MXFVALIDATOR_INVALID_INDEX_STRUCTURE, {true, 25}},
        {E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_FLAGS, {false, 25}},
        {E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_KEY_FRAME_OFFSET, {true, 25}},
        {E_MXFVALIDATOR_INCORRECT_INDEX_ENTRY_TEMPORAL_OFFSET, {true, 25}},
        {E_MXFVALIDATOR_VBE_VIDEO_AT_END_OF_EDIT_UNIT, {true, 25}},
        {E_MXFVALIDATOR_INDEX_VELK_ORIGIN, {true, 25}},
        {E_MXFVALIDATOR_INVALID_GOP_STRUCTURE, {true, 25}},
    });
    return table;
}

// The three bitstream findings have the same rows here as in the 4K table, {false, 19}.
// E_MXFVALIDATOR_INCORRECT_GC_KEY differs: here it is {true, 11}, "Problem MXF File Body", and
// there {false, 4}, "Syntax error MXF File Body". The two tables therefore can't be merged or
// swapped.
const SummaryStatusTable& summaryStatusTableHD() {
    static const SummaryStatusTable table({
        {E_MXFVALIDATOR_MPEG2_BITSTREAM_SEQUENCE_END_CODE, {false, 19}},
        {E_MXFVALIDATOR_AVC_BITSTREAM_END_OF_SEQ, {false, 19}},
        {E_MXFVALIDATOR_AVC_BITSTREAM_NAL_STRUCTURE, {false, 19}},
        {E_MXFVALIDATOR_INCORRECT_GC_KEY, {true, 11}},
    });
    return table;
}

// Ordered by status, as the rows were specified.
const SummaryStatusTable& summaryStatusTable4K() {
    // Every row has the flag false, and many findings share a status: E_KLV_LENGTH and
    // E_MXF_ITEM_TAG both give 2, "MXF Syntax error". The order by status only helps the reader,
    // as find() goes through the index. A finding added here needs a status that has a text in
    // englishSummaryText().
    static const SummaryStatusTable table({
        {E_GROWINGMXFREAD_NOT_REFRESHABLE, {false, 2}},
        {E_IOS_FAILURE, {false, 2}},
        {E_KLV_KEY, {false, 2}},
        {E_KLV_LENGTH, {false, 2}},
        {E_KLV_LENGTH_FORM, {false, 2}},
        {E_MXF_ADJACENT_FILL_ITEMS, {false, 2}},
        {E_MXF_HEADER_BYTE_COUNT_KAG, {false, 2}},
        {E_MXF_ITEM_REQUIRED, {false, 2}},
        {E_MXF_ITEM_TAG, {false, 2}},
        {E_MXF_ITEM_UNIQUE, {false, 2}},
        {E_MXF_ITEM_VALUE, {false, 2}},
        {E_MXF_LENGTH_FORM, {false, 2}},
        {E_MXF_PARTITION_INDEX_SID, {false, 2}},
        {E_MXF_PARTITION_VALUE, {false, 2}},
        {E_MXF_PRIMER_CONSISTENT_KEY, {false, 2}},
        {E_MXF_PRIMER_FORMAT_KEY, {false, 2}},
        {E_MXF_PRIMER_VALUE, {false, 2}},
        {E_MXFMETADATA_FORWARD_REFERENCE, {false, 2}},
        {E_MXFMETADATA_ITEM_REQUIRED, {false, 2}},
        {E_MXFMETADATA_ITEM_VALUE, {false, 2}},
        {E_MXFMETADATA_RESOLVED_REFERENCE, {false, 2}},
        {E_MXFMETADATA_RESOLVED_REFERENCES, {false, 2}},
        {E_MXFMETADATA_ROOT_OBJECT, {false, 2}},
        {E_MXFMETADATA_UNIQUE_INSTANCE, {false, 2}},
        {E_MXFMETADATA_UNIQUE_REFERENCE, {false, 2}},
        {E_VELK_BODY_SID, {false, 2}},
        {E_VELK_ESSENCE_CONTAINERS, {false, 2}},
        {E_VELK_HEADER_BYTE_COUNT, {false, 2}},
        {E_VELK_INDEX_SID, {false, 2}},
        {E_VELK_KAG, {false, 2}},
        {E_VELK_MXF_VERSION, {false, 2}},
        {E_VELK_PARTITION_STATUS, {false, 2}},
        {E_VELK_RIP, {false, 2}},
        {E_GROWINGMXFREAD_USER_METADATA, {false, 3}},
        {E_MXF_PARTITION_STRUCTURE, {false, 3}},
        {E_MXF_RUN_IN, {false, 3}},
        {E_MXFIMPORT_USER_METADATA, {false, 3}},
        {E_MXFVALIDATOR_INCORRECT_SET_ORDER, {false, 3}},
        {E_VELK_ITEM_REQUIRED, {false, 3}},
        {E_MXFVALIDATOR_KAG_INDEX, {false, 3}},
        {E_MXF_PARTITION_PACK_NOT_FOUND_IN_CHUNK, {false, 4}},
        {E_MXFGC_KEY, {false, 4}},
        {E_MXFGC_LENGTH, {false, 4}},
        {E_MXFGC_LENGTH_FORM, {false, 4}},
        {E_MXFGC_SINGLE_ESSENCE, {false, 4}},
        {E_MXFSDTICP_BLOCK_COUNT, {false, 4}},
        {E_MXFSDTICP_CONTROL_DATA, {false, 4}},
        {E_MXFSDTICP_ESSENCE_METADATA, {false, 4}},
        {E_MXFSDTICP_KEY, {false, 4}},
        {E_MXFSDTICP_SYSTEM_METADATA, {false, 4}},
        {E_MXFVALIDATOR_INCORRECT_GC_KEY, {false, 4}},
        {E_VELK_UNEXPECTED_SYSTEM_ITEM, {false, 4}},
        {E_MXF_RIP_VALUE, {false, 5}},
        {E_VELK_FOOTER_PARTITION, {false, 5}},
        {E_MXF_KEY, {false, 6}},
        {E_MXF_PARTITION_KIND, {false, 6}},
        {E_VELK_OPERATIONAL_PATTERN, {false, 6}},
        {E_VELK_PARTITION_KIND, {false, 6}},
        {E_XMLVALIDATOR_XSD_VALIDATION, {false, 7}},
        {E_VELK_ITEM_VALUE, {false, 10}},
        {E_MXF_RIP, {false, 12}},
        {E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PICTURE_SIZE, {false, 13}},
        {E_MXFVALIDATOR_UNSUPPORTED_FORMAT, {false, 13}},
        {E_VELK_ITEM_UNEXPECTED, {false, 14}},
        {E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA, {false, 16}},
        {E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA, {false, 16}},
        {E_MXF_COMPATIBLE_VERSION, {false, 18}},
        {E_XMLVALIDATOR_XSD_UNSUPPORTED_VERSION, {false, 18}},
        {E_MXFVALIDATOR_AVC_BITSTREAM_ERROR, {false, 19}},
        {E_MXFVALIDATOR_MPEG2_BITSTREAM_ERROR, {false, 19}},
        {E_MXFVALIDATOR_UNEXPECTED_AVC_BITSTREAM_PARAMETERS, {false, 19}},
        {E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, {false, 19}},
        {E_MXFVALIDATOR_MPEG2_BITSTREAM_SEQUENCE_END_CODE, {false, 19}},
        {E_MXFVALIDATOR_AVC_BITSTREAM_END_OF_SEQ, {false, 19}},
        {E_MXFVALIDATOR_AVC_BITSTREAM_NAL_STRUCTURE, {false, 19}},
        {E_MXFVALIDATOR_INVALID_DURATION, {false, 24}},
        {E_VELK_ODD_DURATION, {false, 24}},
        {E_MXFIMPORT_XML_METADATA, {false, 26}},
        {E_XML_INVALID_UTF8, {false, 26}},
        {E_XML_OTHER, {false, 26}},
        {E_XML_PARSER, {false, 26}},
        {E_XML_SCHEMA, {false, 26}},
        {E_XMLVALIDATOR_XML_NOT_LOADED, {false, 26}},
        {E_XMLVALIDATOR_XSD_UNRECOGNISED, {false, 26}},
        {E_MXFIMPORT_USER_STAMP, {false, 28}},
        {E_VELK_INCORRECT_USER_STAMP, {false, 28}},
        {E_MXFVALIDATOR_INVALID_ACQUISITION_ANC, {false, 29}},
    });
    return table;
}

// The status is the position in the list, so a new text belongs at the end; one inserted in the
// middle would shift the meaning of every later number used in the status tables. The wording
// matters too, because summaryText() hands it to translate() as the message, and a changed text
// arrives there as a different one. Text 31 contains the placeholder %1%, which is returned
// unfilled.
const std::string& englishSummaryText(std::uint32_t status) {
    static const std::vector<std::string> texts = {
        "Evaluation aborted due to an unexpected problem",  // 0
        "Illegal filename",  // 1
        "MXF Syntax error",  // 2
        "Syntax error MXF File Header",  // 3
        "Syntax error MXF File Body",  // 4
        "Syntax error MXF File Footer",  // 5
        "Unsuitable MXF File Structure",  // 6
        "Problem not specified",  // 7
        "Unsupported Video, Audio or combination of formats",  // 8
        "Problem MXF File Header",  // 9
        "Illegal item value in MXF Header Metadata",  // 10
        "Problem MXF File Body",  // 11
        "Problem MXF File Footer",  // 12
        "Unsupported Video Format",  // 13
        "Unsupported Video Codec",  // 14
        "Unsupported Audio Format",  // 15
        "Inconsistent MXF Header Metadata with Video Data stream",  // 16
        "Inconsistent MXF Header Metadata with Audio Data stream",  // 17
        "Unsupported new format",  // 18
        "Illegal Video Data Stream",  // 19
        "Illegal Audio Data Stream",  // 20
        "Elementary Stream data size disparity",  // 21
        "Illegal Real-time Metadata track",  // 22
        "Illegal in number of Audio channels",  // 23
        "Illegal Duration",  // 24
        "Illegal Index Table",  // 25
        "Illegal Embedded XML metadata",  // 26
        "Illegal Embedded XML metadata (Footer)",  // 27
        "Illegal Timecode",  // 28
        "Error in Real-time Metadata track",  // 29
        "Not selected video format",  // 30
        "Not selected (%1%) video format",  // 31
        "Not selected frame rate",  // 32
        "Check Cancelled",  // 33
        "Some of the Real-time Metadata track will be removed during ingest",  // 34
        "Audio channels will be removed during ingest",  // 35
        "No-signal audio channels will be added during ingest",  // 36
        "Duration modified because of illegal duration",  // 37
        "Devided because of duration limitation",  // 38
        "Unsupported new format not preserved",  // 39
        "Embedded XML metadata abandoned because of syntax error",  // 40
        "Timecode renumberd because of irregular counting",  // 41
    };
    // There are 42 texts, so 41 is the last status with its own; 42 and above fall back to
    // kSummaryStatusNotSpecified, which must itself stay below 42. The parameter is unsigned, so a
    // negative number passed in becomes a huge one and takes the same way out.
    return texts[status < texts.size() ? status : kSummaryStatusNotSpecified];
}

// Translates at each call, so only the English text is kept in a table. For example, 9 starts from
// "Problem MXF File Header", and an out-of-range status starts from the fallback text. Whoever
// asks for status 31 has to fill in the %1% afterwards.
std::string summaryText(std::uint32_t status) {
    return translate(kDomainSummaryMsg, englishSummaryText(status));
}

}  // namespace veridane
}  // namespace velk
