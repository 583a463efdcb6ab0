#include "api/validator_handler.h"

#include <boost/format.hpp>
#include "api/catalogue.h"
#include "api/message_tables.h"
#include "api/uuid_output.h"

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

}  // namespace

std::string messageName(const util::uuid& id) {
    if (auto name = errorName(id)) return *name;
    if (id.isNil()) return translate(kDomainDetailedMsg, "Unknown Error");
    return util::toString(id);
}

void ValidatorHandler::report(const util::uuid& id, int level, const std::string& text) {
    noteLevel(level);
    if (callBack().isCancelled()) return;
    if (const auto status = summaryStatus(id, level)) callBack().result(CheckResult::Refused, id, summaryText(*status));
    callBack().message(detailLine(id, level, text));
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
