#pragma once
// The check's message relay: turns each kit report into an optional summary result and one
// detail line, both through the callback relay.

#include <cstdint>
#include <optional>
#include <string>
#include "api/error_logger.h"
#include "api/veridane_handler.h"

namespace velk {
namespace veridane {

class ValidatorHandler : public ErrorLogger, public VeridaneHandler {
public:
    using VeridaneHandler::VeridaneHandler;

    void report(const util::uuid& id, int level, const std::string& text) override;

    // The summary status of a report, from the table the file's classes and the options choose.
    std::optional<std::uint32_t> summaryStatus(const util::uuid& id, int level) const;
    std::string detailLine(const util::uuid& id, int level, const std::string& text) const;

private:
    std::string locatedText(const std::string& text) const;
};

// The name a detail line shows for an identifier.
std::string messageName(const util::uuid& id);

}  // namespace veridane
}  // namespace velk
