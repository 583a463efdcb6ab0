#pragma once
// Locks and a worker thread with a message queue, shared by every thread of the writer library.
// Time-outs are in milliseconds; 0xFFFFFFFF waits without limit.

#include <cstdint>
#include <deque>
#include "platform/win32/sync.h"

namespace Util {

inline constexpr std::uint32_t kInfinite = win32::kInfinite;

class SyncBase {
public:
    virtual ~SyncBase() = default;
    virtual bool unlock() = 0;
    virtual bool lock(std::uint32_t timeout = kInfinite) = 0;
};

// Re-entrant; the time-out is ignored: lock always waits and succeeds.
class CriticalSection : public SyncBase {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    bool unlock() override;
    bool lock(std::uint32_t timeout = kInfinite) override;

private:
    win32::CriticalSection m_section;
};

class Event : public SyncBase {
public:
    explicit Event(bool initialState = false, bool manualReset = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    bool unlock() override;
    // True when the event is signalled within the time-out.
    bool lock(std::uint32_t timeout = kInfinite) override;
    bool setEvent();
    bool resetEvent();
    bool pulseEvent();

private:
    win32::Event m_event;
};

// Owns one worker thread running threadFunction and a queue of message pointers it takes.
class ThreadManager {
public:
    ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;
    // Does not wait for the thread: a derived class that starts one waits before.
    virtual ~ThreadManager();

    bool beginThread(void* security, std::uint32_t stackSize, void* data, std::uint32_t flags);
    // Blocks while the queue is at its maximum.
    bool postThreadMessage(void* message);
    bool peekMessage(void*& message);
    bool waitMessage(void*& message, std::uint32_t timeout);
    bool waitPeekMessage(void*& message, std::uint32_t timeout);
    bool waitForEndThread(std::uint32_t timeout);
    bool waitPostEnable();
    void setQueueMax(std::uint32_t maximum);
    std::uint32_t threadId() const { return m_thread.id(); }

protected:
    virtual std::uint32_t threadFunction(void* data);

    std::deque<void*> m_queue;
    win32::Event m_messageEvent{true, false};
    std::uint32_t m_queueMax = 0;
    win32::Event m_postEnable{true, true};
    CriticalSection m_lock;

private:
    win32::Thread m_thread;
};

}  // namespace Util
