#pragma once
// Pieces shared by the fuzz targets: a silent error handler and an in-memory stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "truv/ErrorHandler.h"
#include <sstream>

namespace fuzzsupport {

// Findings are expected on damaged input; only crashes, leaks and hangs count.
class SilentErrorHandler : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string&) override {}
    void error(const util::uuid&, const std::string&) override {}
    void fatalError(const util::uuid&, const std::string&) override {}
};

inline std::shared_ptr<std::istream> streamOf(const std::uint8_t* data, std::size_t size) {
    return std::make_shared<std::istringstream>(
        std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary);
}

}  // namespace fuzzsupport
