#pragma once
// An error logger that keeps nothing: the fuzz targets look for crashes, not findings.

#include <string>
#include "core/api/error_logger.h"

namespace fuzzsupport {

class QuietLogger : public velk::veridane::ErrorLogger {
public:
    void info(const std::string&) override {}
    void report(const util::uuid&, int, const std::string&) override {}
};

}  // namespace fuzzsupport
