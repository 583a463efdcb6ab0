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

// Findings whose summary their kind decides, in every resolution class and whatever the tables
// route their identifier to; each refuses the file. A picture the clip cannot hold makes it an
// illegal video stream; a file cut short says so.
constexpr std::uint32_t kStatusIllegalVideo = 19;
constexpr const char* kCutShort = "The file is cut short: it ends inside a KLV";
struct KindSummary {
    truv::FindingKind kind;
    std::uint32_t status;  // 0: the summary is `text`
    const char* text;
};
constexpr KindSummary kKindSummaries[] = {
    {truv::FindingKind::IllegalPicture, kStatusIllegalVideo, nullptr},
    {truv::FindingKind::CutShort, 0, kCutShort},
};

std::optional<std::string> kindSummary(truv::FindingKind kind) {
    for (const KindSummary& row : kKindSummaries)
        if (row.kind == kind) return row.status != 0 ? summaryText(row.status) : translate(kDomainSummaryMsg, row.text);
    return std::nullopt;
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

std::string cutShortSummary() { return translate(kDomainSummaryMsg, kCutShort); }

std::string messageName(const util::uuid& id) {
    if (auto name = errorName(id)) return *name;
    if (id.isNil()) return translate(kDomainDetailedMsg, "Unknown Error");
    return util::toString(id);
}

void ValidatorHandler::report(const util::uuid& id, int level, const std::string& text) {
    route(id, level, text, truv::FindingKind::Plain);
}

void ValidatorHandler::finding(const util::uuid& id, int level, const std::string& text, truv::FindingKind kind) {
    const int reported = level <= Warning ? Warning : level == Error ? Error : Fatal;
    route(id, reported, text, kind);
    if (reported == Fatal) throw FatalErrorException(text);
}

void ValidatorHandler::route(const util::uuid& id, int level, const std::string& text, truv::FindingKind kind) {
    noteLevel(level);
    if (callBack().isCancelled()) return;
    sendSummary(id, level, text, kind);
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
    sendSummary(id, level, messageName(id), truv::FindingKind::Plain);
    m_lines[id] += count;
}

void ValidatorHandler::sendSummary(const util::uuid& id, int level, const std::string& text, truv::FindingKind kind) {
    const bool isError = level == Error || level == Fatal;
    if (const auto summary = kindSummary(kind)) {
        callBack().result(CheckResult::Refused, id, *summary);
    } else if (const auto status = summaryStatus(id, level)) {
        callBack().result(CheckResult::Refused, id, summaryText(*status));
    } else if (const auto summary = warningSummary(id, level)) {
        callBack().result(CheckResult::Warning, id, *summary);
    } else if (isError && !m_errorNamed) {
        // Nothing was found against a file that checks OK: an error the tables route nowhere
        // still leaves it at Warning, and its summary says what the first such error is, also
        // after errors that had summaries of their own.
        m_errorNamed = true;
        callBack().result(CheckResult::Warning, id, errorSummary(text));
    }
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
