#pragma once
// Test support: an error handler that keeps every finding with the locator's line at that time.

#include <stdexcept>
#include <string>
#include <vector>
#include "truv/ErrorHandler.h"

namespace lumbra {
namespace test {

struct Finding {
    int level;  // 1 warning, 2 error, 3 fatal
    util::uuid id;
    std::string text;
    long long line;
};

class RecordingSink : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator& locator) override { m_locator = &locator; }
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid& id, const std::string& text) override { add(1, id, text); }
    void error(const util::uuid& id, const std::string& text) override { add(2, id, text); }
    void fatalError(const util::uuid& id, const std::string& text) override {
        add(3, id, text);
        if (throwOnFatal) throw std::runtime_error("fatal: " + text);
    }

    // The locator whose line is recorded with each finding.
    const truv::Locator* m_locator = nullptr;
    bool throwOnFatal = false;
    std::vector<Finding> findings;

private:
    void add(int level, const util::uuid& id, const std::string& text) {
        const long long line = m_locator ? static_cast<long long>(std::streamoff(m_locator->streampos())) : -1;
        findings.push_back({level, id, text, line});
    }
};

}  // namespace test
}  // namespace lumbra
