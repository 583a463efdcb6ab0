#pragma once
// Tests that read the external MXF samples (../shared/fixtures/external beside the checkout).
// A checkout without them skips those tests with one line naming the folder looked for;
// VERIDANE_REQUIRE_EXTERNAL=1 (set by CI) makes the missing folder a failure instead, so the
// samples can never be skipped silently there. VERIDANE_EXTERNAL_FIXTURES in the environment
// points the tests at another folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vdntest {

inline std::string externalSamplesFolder()
{
    if (const char* dir = std::getenv("VERIDANE_EXTERNAL_FIXTURES"); dir && *dir)
        return dir;
    return VERIDANE_EXTERNAL_FIXTURES;
}

inline std::string externalSample(const std::string& name) { return externalSamplesFolder() + "/" + name; }

// Empty when the folder is there, else the line to skip (or fail) with.
inline std::string externalSamplesMissing()
{
    const std::string dir = externalSamplesFolder();
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return {};
    return "external MXF samples not found: no folder " + std::filesystem::path(dir).lexically_normal().string();
}

inline bool externalSamplesRequired()
{
    const char* v = std::getenv("VERIDANE_REQUIRE_EXTERNAL");
    return v && std::string(v) == "1";
}

}  // namespace vdntest

// First statement of a test that reads the samples.
#define VERIDANE_NEEDS_EXTERNAL_SAMPLES()                                                    \
    do {                                                                                     \
        const std::string vdnMissing_ = ::vdntest::externalSamplesMissing();                 \
        if (!vdnMissing_.empty()) {                                                          \
            if (::vdntest::externalSamplesRequired())                                        \
                FAIL() << vdnMissing_ << " (required: VERIDANE_REQUIRE_EXTERNAL=1)";         \
            GTEST_SKIP() << vdnMissing_;                                                     \
        }                                                                                    \
    } while (false)
