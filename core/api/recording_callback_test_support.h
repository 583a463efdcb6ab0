#pragma once
// A caller's callback for tests: every call as one line ("result L ID text", "message text",
// "progress C/T"), answering `answer`.

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/uuid_output.h"

namespace velk {
namespace veridane {

class RecordingCallback : public CheckCallback {
public:
    bool reportResult(const char*, CheckResult::Enum level, const util::uuid* id, const char* text) override {
        events.push_back("result " + std::to_string(level) + " " + (id ? util::toString(*id) : "-") + " " + text);
        return answer;
    }
    bool reportMessage(const char*, const char* text) override {
        events.push_back(std::string("message ") + text);
        return answer;
    }
    bool reportProgress(const char*, std::uint64_t current, std::uint64_t total) override {
        events.push_back("progress " + std::to_string(current) + "/" + std::to_string(total));
        progress.emplace_back(current, total);
        return answer;
    }
    // The lines that are the same from run to run: all but the progress and the lines that give
    // the path or the time (the writer's log lines begin with their level and time).
    std::vector<std::string> steadyEvents() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("progress ", 0) != 0 && e.rfind("message Opening ", 0) != 0 &&
                e.rfind("message Completed in ", 0) != 0 && !isWriterLogLine(e))
                out.push_back(e);
        return out;
    }
    // "message [I] [08:14:26:975.000] PID:..." and the like.
    static bool isWriterLogLine(const std::string& e) {
        return e.size() > 16 && e.compare(0, 9, "message [") == 0 && e.compare(10, 3, "] [") == 0 &&
               std::isdigit(static_cast<unsigned char>(e[13])) && e[15] == ':';
    }
    // How many lines begin with `prefix`.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }

    std::vector<std::string> events;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    bool answer = true;
};

// The steady lines a caller sees of a whole check of `path` with every system and resolution.
inline std::vector<std::string> checkedEvents(const std::string& path) {
    RecordingCallback callback;
    std::unique_ptr<Veridane, void (*)(Veridane*)> checker(createVelkVeridane(), destroyVelkVeridane);
    checker->setCallback(&callback);
    checker->setLanguage("en");
    CheckOptions options{7, 3, 0};
    checker->check(path.c_str(), &options);
    return callback.steadyEvents();
}

}  // namespace veridane
}  // namespace velk
