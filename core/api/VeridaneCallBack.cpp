/*
 * Both result forms go through report, which records the level and the finding before it calls the
 * caller. After that the throwing forms raise CancelCheckException if the cancel flag is set,
 * while the NoThrow forms only leave it set for isCancelled or the next throwing call. A new check
 * needs both setFileName and clearFindings, since each resets what the other keeps.
 */
#include "core/api/VeridaneCallBack.h"

#include <algorithm>

namespace velk {
namespace veridane {

void VeridaneCallBack::setFileName(const std::string& path) {
    m_fileName = path;
    m_cancelled = false;
}

void VeridaneCallBack::clearFindings() {
    m_reported.clear();
    m_lowestLevel = CheckResult::OK;
}

void VeridaneCallBack::report(CheckResult::Enum level, const util::uuid& id, const std::string& text) {
    // After a stop, findings neither count nor reach the caller, except one with cancelId, so the
    // cancellation itself can still be reported.
    if (m_cancelled && id != cancelId) return;
    // Counted before the caller sees it, so a callback that throws cannot hide the level.
    m_lowestLevel = std::min(m_lowestLevel, static_cast<int>(level));
    // The identifier is not part of the pair: the same level and text under another id is a
    // repeat.
    const bool isNew = m_reported.emplace(static_cast<int>(level), text).second;
    if (isNew && m_callback && !m_callback->reportResult(m_fileName.c_str(), level, &id, text.c_str()))
        m_cancelled = true;
}

void VeridaneCallBack::throwIfCancelled() const {
    if (m_cancelled) throw CancelCheckException();
}

void VeridaneCallBack::result(CheckResult::Enum level, const util::uuid& id, const std::string& text) {
    report(level, id, text);
    throwIfCancelled();
}

void VeridaneCallBack::resultNoThrow(CheckResult::Enum level, const util::uuid& id, const std::string& text) {
    try {
        report(level, id, text);
    } catch (...) {
    }
}

void VeridaneCallBack::message(const std::string& text) {
    if (m_callback && !m_callback->reportMessage(m_fileName.c_str(), text.c_str())) m_cancelled = true;
    throwIfCancelled();
}

void VeridaneCallBack::messageNoThrow(const std::string& text) {
    if (!m_callback) return;
    try {
        if (!m_callback->reportMessage(m_fileName.c_str(), text.c_str())) m_cancelled = true;
    } catch (...) {
    }
}

void VeridaneCallBack::progress(std::uint64_t current, std::uint64_t total) {
    if (m_callback && !m_callback->reportProgress(m_fileName.c_str(), current, total)) m_cancelled = true;
    throwIfCancelled();
}

}  // namespace veridane
}  // namespace velk
