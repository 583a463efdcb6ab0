#include "core/api/validator_handler.h"

#include <algorithm>
#include <iterator>
#include <boost/format.hpp>
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/api/message_tables.h"
#include "core/api/uuid_output.h"

namespace velk {
namespace veridane {

namespace {

std::optional<std::uint32_t> lookup(const SummaryStatusTable& table, const util::uuid& id, int level) {
    const auto row = table.find(id);
    if (!row) return std::nullopt;
    if (row->always || level == ErrorLogger::Error || level == ErrorLogger::Fatal) return row->status;
    return std::nullopt;
}

const char* levelFormat(int level) {
    switch (level) {
    case ErrorLogger::Warning: return "WARN: %1% %2%";
    case ErrorLogger::Error: return "ERROR: %1% %2%";
    case ErrorLogger::Fatal: return "FATAL: %1% %2%";
    default: return nullptr;
    }
}

// What the header metadata's reading and its validator report: damage there may hide what the
// file is, so the file cannot end better than Warning.
constexpr util::uuid kHeaderMetadataFindings[] = {
    E_MXFMETADATA_KEY, E_MXFMETADATA_ITEM_REQUIRED, E_MXFMETADATA_ITEM_VALUE, E_MXFMETADATA_UNIQUE_INSTANCE,
    E_MXFMETADATA_UNIQUE_REFERENCE, E_MXFMETADATA_RESOLVED_REFERENCE, E_MXFMETADATA_FORWARD_REFERENCE,
    E_MXFMETADATA_OBJECTS_REFERENCED, E_MXFMETADATA_RESOLVED_REFERENCES, E_MXFMETADATA_ROOT_OBJECT,
    E_MXF_PRIMER_VALUE, E_MXF_PRIMER_FORMAT_KEY, E_MXF_PRIMER_FORMAT_TAG, E_MXF_PRIMER_CONSISTENT_KEY,
    E_MXF_PRIMER_CONSISTENT_TAG, E_MXF_ITEM_UNIQUE, E_MXF_ITEM_TAG, E_MXF_ITEM_REQUIRED,
    E_MXFVALIDATOR_INCONSISTENT_REPEAT, E_MXFVALIDATOR_KAG_PREFACE,
};

// What the companion check reports of the clip's non-real-time metadata: its validator, and the
// reading and schema check of the document itself.
constexpr util::uuid kNonRealTimeFindings[] = {
    E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE, E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE, E_XMLVALIDATOR_NRT_MISSING,
    E_XMLVALIDATOR_NRT_INCONSISTENT, E_XMLVALIDATOR_NRT_INVALID, E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY,
    E_XMLVALIDATOR_NRT_DEPRECATED, E_XMLVALIDATOR_NRT_UNDOCUMENTED, E_XML_PARSER, E_XML_SCHEMA, E_XML_OTHER,
    E_XML_INVALID_UTF8, E_XMLVALIDATOR_XML_NOT_LOADED, E_XMLVALIDATOR_XSD_VALIDATION, E_XMLVALIDATOR_XSD_UNRECOGNISED,
    E_XMLVALIDATOR_XSD_UNSUPPORTED_VERSION,
};

// What it reports of the clip's other companion files: proxies, the media profile, edit lists and
// the files they name, and the movie readers.
constexpr util::uuid kCompanionFileFindings[] = {
    E_XMLVALIDATOR_FILE_READ, E_XMLVALIDATOR_MEDIAPRO_MISSING, E_XMLVALIDATOR_MEDIAPRO_INCONSISTENT,
    E_XMLVALIDATOR_MEDIAPRO_INVALID, E_XMLVALIDATOR_MEDIAPRO_REFERRAL_INTEGRITY, E_XMLVALIDATOR_EDL_MISSING,
    E_XMLVALIDATOR_EDL_INCONSISTENT, E_XMLVALIDATOR_EDL_INVALID, E_XMLVALIDATOR_EDL_REFERRAL_INTEGRITY,
    E_XMLVALIDATOR_EDL_RESERVED, E_XMLVALIDATOR_EDL_DUPLICATE, E_XMLVALIDATOR_EDL_SUPPORT_FILE,
    E_MP4_UNSUPPORTED_REALTIME_TAG, E_MP4_INVALID_REALTIME_DATA, E_MOVVALIDATOR_INCONSISTENT,
    E_MOVVALIDATOR_DUPLICATE_ATOM, E_MOVVALIDATOR_ATOM_ORDER, E_MOVVALIDATOR_ATOM_VALUE, E_MOVVALIDATOR_ATOM_MISSING,
    E_MOVVALIDATOR_UNEXPECTED_ATOM, E_MOVVALIDATOR_SAMPLE_TABLE, E_MOV_UNKNOWN_ATOM, E_MOV_ATOM_SIZE, E_MOV_ERROR,
};

// Pictures the clip cannot hold: a clip with one is an illegal video stream in every resolution
// class, whatever the tables route its identifier to. In D-10, an element the MPEG-2 parser cannot
// read, one without a picture or cut short of its family's frame bytes, and a picture of another
// profile, chroma format, size, rate or picture type than the family's, or of another height or
// rate than the descriptor and the edit rate say; in long GOP, a picture of another size or chroma
// format than the descriptor says, or of a chroma format its own profile or the clip's has not; in
// AVC-Intra (any clip but D-10), an access unit of another class, size or scan than the
// descriptor's.
constexpr std::uint32_t kStatusIllegalVideo = 19;
enum class Mpeg2Kind { D10, LongGop, Both };
struct IllegalPicture {
    Mpeg2Kind kind;
    const util::uuid& id;
    const char* text;  // empty: any text
};
const IllegalPicture kIllegalPictures[] = {
    {Mpeg2Kind::D10, E_MXFVALIDATOR_MPEG2_BITSTREAM_ERROR, ""},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, "unexpected coded frame size value"},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS,
     "unexpected profile_and_level_indication value"},
    {Mpeg2Kind::Both, E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, "unexpected chroma_format value"},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, "unexpected video_object_layer_width value"},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS,
     "unexpected video_object_layer_height value"},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, "unexpected picture_coding_type value"},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS, "unexpected frame_rate_code value"},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA,
     "video_object_layer_height inconsistent with header metadata PictureDescriptor.StoredHeight"},
    {Mpeg2Kind::D10, E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA,
     "frame_rate_code inconsistent with header metadata TimelineTrack.EditRate"},
    {Mpeg2Kind::LongGop, E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA,
     "chroma_format inconsistent with header metadata PictureDescriptor.Subsampling"},
    {Mpeg2Kind::LongGop, E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA,
     "video_object_layer_width inconsistent with header metadata PictureDescriptor.DisplayWidth"},
    {Mpeg2Kind::LongGop, E_MXFVALIDATOR_INCONSISTENT_MPEG2_BITSTREAM_METADATA,
     "video_object_layer_height inconsistent with header metadata PictureDescriptor.DisplayHeight"},
    {Mpeg2Kind::Both, E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA,
     "profile_idc inconsistent with header metadata PictureDescriptor.PictureEssenceCoding"},
    {Mpeg2Kind::Both, E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA,
     "pic_width_in_mbs_minus1 inconsistent with header metadata PictureDescriptor.DisplayWidth"},
    {Mpeg2Kind::Both, E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA,
     "pic_height_in_map_units_minus1 inconsistent with header metadata PictureDescriptor.DisplayHeight"},
    {Mpeg2Kind::Both, E_MXFVALIDATOR_INCONSISTENT_AVC_BITSTREAM_METADATA,
     "frame_mbs_only_flag inconsistent with header metadata PictureDescriptor.FrameLayout"},
};

bool isIllegalPicture(const util::uuid& id, const std::string& text, bool d10) {
    const Mpeg2Kind kind = d10 ? Mpeg2Kind::D10 : Mpeg2Kind::LongGop;
    return std::any_of(std::begin(kIllegalPictures), std::end(kIllegalPictures), [&](const IllegalPicture& p) {
        return (p.kind == kind || p.kind == Mpeg2Kind::Both) && p.id == id && (!*p.text || text == p.text);
    });
}

template <std::size_t N>
bool contains(const util::uuid (&ids)[N], const util::uuid& id) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// The summary of an error that has no other: the first line of its text.
std::string errorSummary(const std::string& text) {
    return (boost::format(translate(kDomainSummaryMsg, "The check found an error in the file: %1%")) %
            text.substr(0, text.find('\n')))
        .str();
}

}  // namespace

std::optional<std::string> warningSummary(const util::uuid& id, int level) {
    if (level != ErrorLogger::Error && level != ErrorLogger::Fatal) return std::nullopt;
    if (contains(kHeaderMetadataFindings, id)) return translate(kDomainSummaryMsg, "MXF header metadata is damaged");
    if (contains(kNonRealTimeFindings, id))
        return translate(kDomainSummaryMsg, "The clip's non-real-time metadata disagrees with the clip");
    if (contains(kCompanionFileFindings, id))
        return translate(kDomainSummaryMsg, "A companion file of the clip cannot be read");
    return std::nullopt;
}

std::string messageName(const util::uuid& id) {
    if (auto name = errorName(id)) return *name;
    if (id.isNil()) return translate(kDomainDetailedMsg, "Unknown Error");
    return util::toString(id);
}

void ValidatorHandler::report(const util::uuid& id, int level, const std::string& text) {
    noteLevel(level);
    if (callBack().isCancelled()) return;
    sendSummary(id, level, text);
    // Info lines are the check's own steps, never a flood.
    if (level != Info && ++m_lines[id] > kLinesPerIdentifier) return;
    callBack().message(detailLine(id, level, text));
}

bool ValidatorHandler::showsNextLine(const util::uuid& id) const {
    if (callBack().isCancelled()) return false;
    const auto lines = m_lines.find(id);
    return lines == m_lines.end() || lines->second < kLinesPerIdentifier;
}

void ValidatorHandler::countLines(const util::uuid& id, int level, std::uint64_t count) {
    if (count == 0) return;
    noteLevel(level);
    if (callBack().isCancelled()) return;
    sendSummary(id, level, messageName(id));
    m_lines[id] += count;
}

void ValidatorHandler::sendSummary(const util::uuid& id, int level, const std::string& text) {
    const bool isError = level == Error || level == Fatal;
    if (level != Info && isIllegalPicture(id, text, isD10()))
        callBack().result(CheckResult::Refused, id, summaryText(kStatusIllegalVideo));
    else if (const auto status = summaryStatus(id, level))
        callBack().result(CheckResult::Refused, id, summaryText(*status));
    else if (const auto summary = warningSummary(id, level))
        callBack().result(CheckResult::Warning, id, *summary);
    else if (isError && !m_errorSummarised)
        // Nothing was found against a file that checks OK: an error the tables route nowhere
        // still leaves it at Warning, and its summary says what the first such error is.
        callBack().result(CheckResult::Warning, id, errorSummary(text));
    m_errorSummarised = m_errorSummarised || isError;
}

void ValidatorHandler::reportLeftOutLines() {
    if (callBack().isCancelled()) return;
    for (const auto& [id, lines] : m_lines) {
        if (lines <= kLinesPerIdentifier) continue;
        callBack().messageNoThrow(
            detailed("%1%: %2% more lines of this finding left out", messageName(id), lines - kLinesPerIdentifier));
    }
}

std::optional<std::uint32_t> ValidatorHandler::summaryStatus(const util::uuid& id, int level) const {
    const auto resolution = resolutionClass();
    const bool is4K = resolution && *resolution == kResolutionClass4K;
    if (is4K && options().format4K == kFormat4KDeck) {
        if (const auto status = lookup(indexStatusTable4KDeck(), id, level)) return status;
    }
    return lookup(is4K ? summaryStatusTable4K() : summaryStatusTableHD(), id, level);
}

std::string ValidatorHandler::detailLine(const util::uuid& id, int level, const std::string& text) const {
    if (level == Info) return (boost::format(translate(kDomainDetailedMsg, "INFO:%1%")) % locatedText(text)).str();
    const char* format = levelFormat(level);
    if (!format) return std::string();
    return (boost::format(translate(kDomainDetailedMsg, format)) % messageName(id) % locatedText(text)).str();
}

std::string ValidatorHandler::locatedText(const std::string& text) const {
    std::string located;
    if (const truv::Locator* current = locator()) {
        const std::streamoff position = current->streampos();
        if (position != -1) located = " @ " + std::to_string(position) + ",";
    }
    return located + " " + text;
}

}  // namespace veridane
}  // namespace velk
