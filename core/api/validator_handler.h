#pragma once
// The check's message relay: turns each kit report into an optional summary result and one
// detail line, both through the callback relay.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include "core/api/error_logger.h"
#include "core/api/veridane_handler.h"

namespace velk {
namespace veridane {

class ValidatorHandler : public ErrorLogger, public VeridaneHandler {
public:
    using VeridaneHandler::VeridaneHandler;

    // Detail lines of one identifier sent in one check; the rest are counted instead.
    static constexpr std::uint64_t kLinesPerIdentifier = 100;

    void report(const util::uuid& id, int level, const std::string& text) override;
    void finding(const util::uuid& id, int level, const std::string& text, truv::FindingKind kind) override;
    bool showsNextLine(const util::uuid& id) const override;
    void countLines(const util::uuid& id, int level, std::uint64_t count) override;

    // The summary status of a report, from the table the file's classes and the options choose.
    std::optional<std::uint32_t> summaryStatus(const util::uuid& id, int level) const;
    std::string detailLine(const util::uuid& id, int level, const std::string& text) const;

    // One line for each identifier whose lines were cut short, with the count left out; the end
    // of the check sends them.
    void reportLeftOutLines();

    // Whether a finding of this identifier was reported (before the caller cancelled).
    bool hasReported(const util::uuid& id) const { return m_lines.count(id) != 0; }

private:
    void route(const util::uuid& id, int level, const std::string& text, truv::FindingKind kind);
    void sendSummary(const util::uuid& id, int level, const std::string& text, truv::FindingKind kind);
    std::string locatedText(const std::string& text) const;

    std::map<util::uuid, std::uint64_t> m_lines;  // keyed by the validators' identifiers only
    bool m_errorNamed = false;                    // an error without a row of its own has named itself
};

// The name a detail line shows for an identifier.
std::string messageName(const util::uuid& id);

// A finding the routing tables give no summary, whose error leaves the file at Warning at best:
// the text of that summary, or nothing.
std::optional<std::string> warningSummary(const util::uuid& id, int level);

// The summary of a file that ends inside a KLV, in the current language.
std::string cutShortSummary();

}  // namespace veridane
}  // namespace velk
