#pragma once
// The relay between a check and the caller's callback: names the file in every call, passes each
// distinct (level, text) finding once, keeps the lowest level and turns a "stop" answer into
// cancellation.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include "core/api/Veridane.h"
#include "core/api/veridane_handler.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

inline constexpr util::uuid cancelId = util::uuid::parse("a7d70701-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid checkErrorId = util::uuid::parse("a7d70104-83e6-11e5-a800-00237d535bd8");
inline constexpr util::uuid optionsErrorId = util::uuid::parse("a7d70101-83e6-11e5-a800-00237d535bd8");

class VeridaneCallBack : public CallBackRelay {
public:
    // Deliberately no std::exception: handlers that catch those let a cancellation pass.
    struct CancelCheckException {};

    void setCallback(CheckCallback* callback) { m_callback = callback; }
    // Starts a check: the file every call names; clears the cancellation.
    void setFileName(const std::string& path);
    // Forgets the findings of an earlier check, so that a new check starts from OK.
    void clearFindings();

    bool isCancelled() const override { return m_cancelled; }
    int lowestLevel() const { return m_lowestLevel; }

    // Throws CancelCheckException once the caller has asked to stop; callback exceptions pass.
    void result(CheckResult::Enum level, const util::uuid& id, const std::string& text) override;
    void message(const std::string& text) override;
    void progress(std::uint64_t current, std::uint64_t total);
    // Never throw.
    void resultNoThrow(CheckResult::Enum level, const util::uuid& id, const std::string& text) override;
    void messageNoThrow(const std::string& text) override;

private:
    void report(CheckResult::Enum level, const util::uuid& id, const std::string& text);
    void throwIfCancelled() const;

    CheckCallback* m_callback = nullptr;
    std::string m_fileName;
    bool m_cancelled = false;
    std::set<std::pair<int, std::string>> m_reported;
    int m_lowestLevel = CheckResult::OK;
};

}  // namespace veridane
}  // namespace velk
