#include "platform/win32/sync.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

namespace win32 {

std::uint32_t currentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

namespace {
std::atomic<std::uint32_t> g_waitGuard{0};

// The deadline of a wait, or none when it may last for ever.
bool deadlineOf(std::uint32_t milliseconds, std::chrono::steady_clock::time_point& deadline) {
    std::uint32_t limit = milliseconds;
    if (milliseconds == kInfinite) {
        limit = g_waitGuard.load();
        if (limit == 0) return false;
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    return true;
}
}  // namespace

void setInfiniteWaitGuard(std::uint32_t milliseconds) { g_waitGuard = milliseconds; }
std::uint32_t infiniteWaitGuard() { return g_waitGuard.load(); }

void Event::set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    if (m_manual) m_cv.notify_all();
    else m_cv.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

void Event::pulse() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
    if (m_waiters == 0) return;
    ++m_pulses;
    m_pulseCredit = m_manual ? m_waiters : 1;
    m_cv.notify_all();
}

bool Event::wait(std::uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto take = [&] {
        if (m_signalled) {
            if (!m_manual) m_signalled = false;
            return true;
        }
        return false;
    };
    if (take()) return true;
    if (milliseconds == 0) return false;
    std::chrono::steady_clock::time_point deadline;
    const bool limited = deadlineOf(milliseconds, deadline);
    const std::uint64_t pulsesAtStart = m_pulses;
    ++m_waiters;
    bool result = false;
    for (;;) {
        if (take()) { result = true; break; }
        if (m_pulses != pulsesAtStart && m_pulseCredit > 0) {
            --m_pulseCredit;
            result = true;
            break;
        }
        if (!limited) m_cv.wait(lock);
        else if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            result = take();
            break;
        }
    }
    --m_waiters;
    return result;
}

struct Thread::State {
    Event ended{true, false};
    std::atomic<std::uint32_t> exitCode{0};
    std::mutex lock;
    std::thread worker;
};

Thread::~Thread() {
    // A thread that was never joined runs on, on its own.
    if (!m_state) return;
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->worker.joinable()) m_state->worker.detach();
}

bool Thread::start(std::function<std::uint32_t()> body) {
    if (m_state) return false;
    auto state = std::make_shared<State>();
    std::promise<std::uint32_t> started;
    std::future<std::uint32_t> id = started.get_future();
    try {
        // The state outlives this object, so a thread that is never joined stays sound.
        std::thread worker([state, started = std::move(started), body = std::move(body)]() mutable {
            started.set_value(currentThreadId());
            state->exitCode = body();
            state->ended.set();
        });
        std::lock_guard<std::mutex> hold(state->lock);
        state->worker = std::move(worker);
    } catch (const std::system_error&) {
        return false;
    }
    m_id = id.get();  // known when start returns, as the system's thread creation gives it
    m_state = std::move(state);
    return true;
}

bool Thread::join(std::uint32_t milliseconds) {
    if (!m_state || !m_state->ended.wait(milliseconds)) return false;
    // Past its end event the thread only unwinds: waiting for that too means that a joined
    // thread is gone from the process when join returns.
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->worker.joinable() && m_state->worker.get_id() != std::this_thread::get_id()) m_state->worker.join();
    return true;
}

std::uint32_t Thread::exitCode() const { return m_state ? m_state->exitCode.load() : 0; }

}  // namespace win32
