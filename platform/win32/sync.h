#pragma once
// Locks, events and threads with the semantics the writer library was designed against:
// re-entrant critical sections, manual/auto-reset events with pulse, joinable threads.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace win32 {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Tests set a limit so an endless wait fails the test instead of hanging it; 0 = no limit.
// The operating system's id of the calling thread; Thread::id gives the same for the thread it
// started, so every part of the system names a thread alike.
std::uint32_t currentThreadId();

void setInfiniteWaitGuard(std::uint32_t milliseconds);
std::uint32_t infiniteWaitGuard();

class CriticalSection {
public:
    void enter() { m_mutex.lock(); }
    void leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class Event {
public:
    Event(bool manualReset, bool initialState) : m_manual(manualReset), m_signalled(initialState) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Releases the threads waiting now (all of them, or one for an auto-reset event) and leaves
    // the event not signalled; later waiters are not released.
    void pulse();
    // True when signalled within the time-out (kInfinite waits without limit).
    bool wait(std::uint32_t milliseconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    const bool m_manual;
    bool m_signalled;
    std::uint64_t m_pulses = 0;     // pulses so far
    std::uint32_t m_waiters = 0;
    std::uint32_t m_pulseCredit = 0;  // waiters a pulse still has to release
};

// A thread that may be waited for with a time-out; the object can be dropped without waiting.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // False when a thread was already started or the system refused one.
    bool start(std::function<std::uint32_t()> body);
    bool started() const { return m_state != nullptr; }
    // True when the thread ended within the time-out.
    bool join(std::uint32_t milliseconds);
    std::uint32_t exitCode() const;
    std::uint32_t id() const { return m_id; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::uint32_t m_id = 0;
};

}  // namespace win32
