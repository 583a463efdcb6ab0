#pragma once
// The core library's one way in: create a checker, give it a callback, check a file, destroy it.

#include <cstdint>
#include "truv/uuid.h"

namespace velk {
namespace veridane {

struct CheckResult {
    enum Enum : std::int32_t {
        Aborted = 0,
        Refused = 1,
        RefusedByOptions = 2,
        Warning = 3,
        OK = 4,
    };
};

struct CheckOptions {
    std::uint32_t systemBitmap;       // 1 = 50, 2 = 60, 4 = 24 family
    std::uint32_t resolutionsBitmap;  // 1 = SD/HD, 2 = 4K
    std::uint32_t format4K;           // 0 = server, 1 = deck
};

// Implemented by the caller; every call arrives on the thread that called check.
// A false answer asks the check to stop.
class CheckCallback {
public:
    virtual ~CheckCallback() = default;
    virtual bool reportResult(const char* file, CheckResult::Enum level, const util::uuid* id,
                              const char* text) = 0;
    virtual bool reportMessage(const char* file, const char* text) = 0;
    virtual bool reportProgress(const char* file, std::uint64_t current, std::uint64_t total) = 0;
};

class Veridane {
public:
    virtual int check(const char* utf8Path, const CheckOptions* options) = 0;
    virtual void setCallback(CheckCallback* callback) = 0;
    virtual void setLanguage(const char* code) = 0;
    virtual ~Veridane() = default;
};

}  // namespace veridane
}  // namespace velk

extern "C" {
velk::veridane::Veridane* createVelkVeridane();
void destroyVelkVeridane(velk::veridane::Veridane* checker);
}
