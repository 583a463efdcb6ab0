#pragma once
// A scripted stand-in for the core library's checker: each file name plays back a list of steps
// through the callback, so that desktop tests can drive every path of the check runner.

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/Veridane.h"

namespace fakecore {

struct Step {
    enum Kind {
        Result,        // reportResult(level, id, text); the id is all zeros unless given
        Message,       // reportMessage(text)
        Progress,      // reportProgress(current, total)
        SleepMs,       // sleep `current` milliseconds
        Throw,         // throw std::runtime_error(text)
        UntilStopped,  // report progress (1, 100) every few ms until the callback says stop
    };
    Kind kind;
    unsigned level = 0;
    std::string text;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string id;  // 8-4-4-4-12 text form
};

inline Step result(unsigned level, std::string text) { return {Step::Result, level, std::move(text), 0, 0, {}}; }
inline Step result(unsigned level, std::string id, std::string text) {
    return {Step::Result, level, std::move(text), 0, 0, std::move(id)};
}
inline Step message(std::string text) { return {Step::Message, 0, std::move(text), 0, 0, {}}; }
inline Step progress(std::uint64_t current, std::uint64_t total) { return {Step::Progress, 0, {}, current, total, {}}; }
inline Step sleepMs(std::uint64_t ms) { return {Step::SleepMs, 0, {}, ms, 0, {}}; }
inline Step throwError(std::string text) { return {Step::Throw, 0, std::move(text), 0, 0, {}}; }
inline Step untilStopped() { return {Step::UntilStopped, 0, {}, 0, 0, {}}; }

struct Script {
    std::vector<Step> steps;
    int returnValue = 4;
};

// The text of the level-0 finding that a stopped check reports.
extern const char* const kCancelledText;

// Scripts are chosen by the last component of the checked path; other files report nothing.
void setScript(const std::string& fileName, const Script& script);
void reset();

velk::veridane::Veridane* create();
void destroy(velk::veridane::Veridane* checker);

struct Counters {
    int created = 0;
    int destroyed = 0;
    std::vector<std::string> paths;
    std::string language;
    velk::veridane::CheckOptions options{};
};
Counters counters();

}  // namespace fakecore
