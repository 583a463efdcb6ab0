#pragma once
// What the check's message relays share: the callback relay, the format classes found in the
// file and the options of the check.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include "core/api/Veridane.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {

// The operations of the check's callback relay that a message relay uses. The throwing ones
// raise the relay's cancel exception once the caller has asked to stop.
class CallBackRelay {
public:
    virtual ~CallBackRelay() = default;
    virtual bool isCancelled() const = 0;
    virtual void result(CheckResult::Enum level, const util::uuid& id, const std::string& text) = 0;
    virtual void resultNoThrow(CheckResult::Enum level, const util::uuid& id, const std::string& text) = 0;
    virtual void message(const std::string& text) = 0;
    virtual void messageNoThrow(const std::string& text) = 0;
};

// What format detection found that decides where a finding is summarised.
class ResolutionClassSource {
public:
    virtual ~ResolutionClassSource() = default;
    // 1 SD/HD, 2 4K; absent until the format rules have run.
    virtual std::optional<std::uint32_t> resolutionClass() const = 0;
};

inline constexpr std::uint32_t kResolutionClass4K = 2;
inline constexpr std::uint32_t kFormat4KDeck = 1;

class VeridaneHandler {
public:
    VeridaneHandler(std::shared_ptr<CallBackRelay> callBack, std::shared_ptr<const ResolutionClassSource> statistics,
                    const CheckOptions& options)
        : m_callBack(std::move(callBack)), m_statistics(std::move(statistics)), m_options(options) {}

    CallBackRelay& callBack() const { return *m_callBack; }
    const CheckOptions& options() const { return m_options; }
    std::optional<std::uint32_t> resolutionClass() const {
        return m_statistics ? m_statistics->resolutionClass() : std::nullopt;
    }

private:
    std::shared_ptr<CallBackRelay> m_callBack;
    std::shared_ptr<const ResolutionClassSource> m_statistics;
    CheckOptions m_options;
};

}  // namespace veridane
}  // namespace velk
