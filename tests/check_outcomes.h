#pragma once
// Whole checks through the public checker, as a caller sees them, held against what a case expects.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include "core/api/recording_callback_test_support.h"

namespace velk {
namespace veridane {

// A whole check of `path` as checkedEvents gives it: the lowest level, the result lines, the
// findings (every line but the INFO messages) and all lines.
struct CheckOutcome {
    int level = CheckResult::OK;
    std::vector<std::string> results;
    std::vector<std::string> findings;
    std::vector<std::string> all;
};

inline CheckOutcome checkOutcomeOf(const std::string& path) {
    CheckOutcome o;
    o.all = checkedEvents(path);
    for (const auto& e : o.all) {
        if (e.rfind("result ", 0) == 0) {
            o.level = std::min(o.level, e[7] - '0');
            o.results.push_back(e);
        } else if (e.rfind("message INFO:", 0) != 0) {
            o.findings.push_back(e);
        }
    }
    return o;
}

// The lines one to a line, for a failure's message.
inline std::string dumpLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += "\n  " + l;
    return text;
}

// A file made by `make`, checked: its lowest level, every result line in order, and detail lines
// that must be among its findings (none: no finding at all).
struct CheckCase {
    std::string name;
    std::function<std::string()> make;
    int level;
    std::vector<std::string> results;
    std::vector<std::string> lines;
};

inline void expectCheckOutcomes(const std::vector<CheckCase>& cases) {
    for (const auto& c : cases) {
        const CheckOutcome o = checkOutcomeOf(c.make());
        EXPECT_EQ(o.level, c.level) << c.name << dumpLines(o.all);
        EXPECT_EQ(o.results, c.results) << c.name << dumpLines(o.all);
        if (c.lines.empty()) {
            EXPECT_EQ(o.findings, std::vector<std::string>{}) << c.name;
        }
        for (const auto& line : c.lines)
            EXPECT_TRUE(std::any_of(o.findings.begin(), o.findings.end(),
                                    [&](const std::string& f) { return f.find(line) != std::string::npos; }))
                << c.name << ": no " << line << dumpLines(o.all);
    }
}

}  // namespace veridane
}  // namespace velk
