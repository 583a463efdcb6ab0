#pragma once
// Test support: records what reaches the caller's callback as "R<level> <text>" and "M <text>".

#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

class CallRecorder : public CheckCallback {
public:
    bool reportResult(const char*, CheckResult::Enum level, const util::uuid* id, const char* text) override {
        ids.push_back(id ? *id : util::uuid());
        calls.push_back("R" + std::to_string(level) + " " + text);
        return true;
    }
    bool reportMessage(const char*, const char* text) override {
        calls.push_back(std::string("M ") + text);
        return true;
    }
    bool reportProgress(const char*, std::uint64_t, std::uint64_t) override { return true; }

    std::vector<std::string> calls;
    std::vector<util::uuid> ids;
};

}  // namespace veridane
}  // namespace velk
