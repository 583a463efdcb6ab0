/*
 * Plays prepared scripts through the checker interface and records how it was used. A test
 * registers scripts by file name, the code under test creates a checker and calls check(), and the
 * test then reads counters(). Scripts and counters are global, shared by all checkers and guarded
 * by one mutex, while the callback belongs to each checker.
 */
#include "testing/fakecore/fake_core.h"

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fakecore {

// The extern declaration in the header gives this constant external linkage; a const pointer would
// otherwise be local to this file.
const char* const kCancelledText = "Check cancelled by the user";

namespace {

std::mutex g_mutex;
std::map<std::string, Script> g_scripts;
Counters g_counters;

// Accepts both separators, so "C:\a/b.mxf" gives "b.mxf". Files of the same name in different
// folders share a script.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class ScriptedChecker : public velk::veridane::Veridane {
public:
    int check(const char* utf8Path, const velk::veridane::CheckOptions* options) override {
        // Works on a copy so that the lock is free while steps sleep or call back; a callback may
        // then call counters() or setScript() without deadlock. An unscripted file keeps the
        // default: no steps, return value 4.
        Script script;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_counters.paths.push_back(utf8Path);
            g_counters.options = *options;
            auto it = g_scripts.find(lastComponent(utf8Path));
            if (it != g_scripts.end())
                script = it->second;
        }
        for (const Step& step : script.steps) {
            if (!play(utf8Path, step))
                return cancelled(utf8Path);
        }
        return script.returnValue;
    }
    void setCallback(velk::veridane::CheckCallback* callback) override { m_callback = callback; }
    void setLanguage(const char* code) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_counters.language = code;
    }

private:
    // Returns false when the callback asks to stop, which sends check() to cancelled(). With no
    // callback set, reports count as accepted.
    bool play(const char* file, const Step& step) {
        using Level = velk::veridane::CheckResult::Enum;
        switch (step.kind) {
        case Step::Result: {
            const util::uuid id = step.id.empty() ? m_id : util::uuid::parse(step.id.c_str());
            return !m_callback || m_callback->reportResult(file, Level(step.level), &id, step.text.c_str());
        }
        case Step::Message: return !m_callback || m_callback->reportMessage(file, step.text.c_str());
        case Step::Progress: return !m_callback || m_callback->reportProgress(file, step.current, step.total);
        case Step::SleepMs: std::this_thread::sleep_for(std::chrono::milliseconds(step.current)); return true;
        // Leaves check() directly, so no cancelled finding is reported.
        case Step::Throw: throw std::runtime_error(step.text);
        case Step::UntilStopped:
            while (!m_callback || m_callback->reportProgress(file, 1, 100))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return false;
        }
        return true;
    }
    int cancelled(const char* file) {
        // The callback's answer is ignored because the check ends here anyway.
        if (m_callback)
            m_callback->reportResult(file, velk::veridane::CheckResult::Aborted, &m_id, kCancelledText);
        return velk::veridane::CheckResult::Aborted;
    }

    velk::veridane::CheckCallback* m_callback = nullptr;
    util::uuid m_id;
};

}  // namespace

void setScript(const std::string& fileName, const Script& script) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scripts[fileName] = script;
}

// Checkers still alive are not touched, and destroying one later counts in the fresh counters.
void reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scripts.clear();
    g_counters = Counters();
}

velk::veridane::Veridane* create() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counters.created;
    return new ScriptedChecker;
}

// A null pointer is ignored and not counted.
void destroy(velk::veridane::Veridane* checker) {
    if (!checker)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_counters.destroyed;
    }
    delete checker;
}

Counters counters() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_counters;
}

}  // namespace fakecore
