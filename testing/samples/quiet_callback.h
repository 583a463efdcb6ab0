#pragma once
// A caller's callback that takes every report and lets the check go on: for runs that only
// measure or exercise a check.

#include <cstdint>
#include "core/api/Veridane.h"

class QuietCallback : public velk::veridane::CheckCallback {
public:
    bool reportResult(const char*, velk::veridane::CheckResult::Enum, const util::uuid*, const char*) override {
        return true;
    }
    bool reportMessage(const char*, const char*) override { return true; }
    bool reportProgress(const char*, std::uint64_t, std::uint64_t) override { return true; }
};
