#pragma once
// Pieces shared by the fuzz targets: a silent error handler, an in-memory stream and private
// temporary folders for the readers that take paths.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include "testing/samples/temp_dir.h"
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

// A private temporary folder that files can be written into. A target that cannot make or fill
// it aborts: that is a fault of the machine, not of the input.
class TempFolder {
public:
    const std::string& root() const { return m_dir.path; }
    // Makes the parent folders of the relative path; returns the whole path.
    std::string write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path path = std::filesystem::path(m_dir.path) / relative;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (error || !out) std::abort();
        return path.string();
    }

private:
    TempDir m_dir{"veridane-fuzz"};
};

inline std::string textOf(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzsupport
