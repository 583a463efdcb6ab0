/*
 * Gives a critical section, an event and a worker thread with a message queue one bool-returning
 * interface. Posters wait on m_postEnable while the queue is full, and takers wait on
 * m_messageEvent while it is empty. Both events are changed under m_lock, so they agree with the
 * queue's size whenever the lock is free. Messages are bare pointers, taken in posting order and
 * never freed here.
 */
#include "writer/base/Util.h"

namespace Util {

bool CriticalSection::unlock() {
    m_section.leave();
    return true;
}

// The time-out is ignored: the call waits until the section is free.
bool CriticalSection::lock(std::uint32_t) {
    m_section.enter();
    return true;
}

Event::Event(bool initialState, bool manualReset) : m_event(manualReset, initialState) {}
bool Event::unlock() { return setEvent(); }
bool Event::lock(std::uint32_t timeout) { return m_event.wait(timeout); }
bool Event::setEvent() {
    m_event.set();
    return true;
}
bool Event::resetEvent() {
    m_event.reset();
    return true;
}
bool Event::pulseEvent() {
    m_event.pulse();
    return true;
}

ThreadManager::ThreadManager() = default;
ThreadManager::~ThreadManager() = default;

std::uint32_t ThreadManager::threadFunction(void*) { return 0; }

bool ThreadManager::beginThread(void*, std::uint32_t, void* data, std::uint32_t) {
    // The thread works on this object, so the manager must outlive it.
    return m_thread.start([this, data] { return threadFunction(data); });
}

bool ThreadManager::postThreadMessage(void* message) {
    for (;;) {
        if (!waitPostEnable()) return false;
        // On break the lock stays held until after the push, which makes the size check and the
        // push one step.
        m_lock.lock();
        // Two posters may both have seen posting enabled: the second waits again.
        if (m_queueMax == 0 || m_queue.size() < m_queueMax) break;
        m_postEnable.reset();
        m_lock.unlock();
    }
    m_queue.push_back(message);
    m_messageEvent.set();
    if (m_queueMax != 0 && m_queue.size() >= m_queueMax) m_postEnable.reset();
    m_lock.unlock();
    return true;
}

bool ThreadManager::peekMessage(void*& message) {
    m_lock.lock();
    const bool any = !m_queue.empty();
    if (any) message = m_queue.front();
    m_lock.unlock();
    return any;
}

bool ThreadManager::waitMessage(void*& message, std::uint32_t timeout) {
    if (!m_messageEvent.wait(timeout)) return false;
    m_lock.lock();
    // Another taker may have emptied the queue between the wake-up and the lock.
    const bool any = !m_queue.empty();
    if (any) {
        message = m_queue.front();
        m_queue.pop_front();
    }
    if (m_queue.empty()) m_messageEvent.reset();
    if (m_queueMax == 0 || m_queue.size() < m_queueMax) m_postEnable.set();
    m_lock.unlock();
    return any;
}

bool ThreadManager::waitPeekMessage(void*& message, std::uint32_t timeout) {
    if (!m_messageEvent.wait(timeout)) return false;
    return peekMessage(message);
}

bool ThreadManager::waitForEndThread(std::uint32_t timeout) { return m_thread.join(timeout); }

bool ThreadManager::waitPostEnable() { return m_postEnable.wait(kInfinite); }

// 0 means no limit. A maximum below the present count drops nothing; posting stays blocked until
// takers bring the queue under it.
void ThreadManager::setQueueMax(std::uint32_t maximum) {
    m_lock.lock();
    m_queueMax = maximum;
    if (maximum != 0 && m_queue.size() >= maximum) m_postEnable.reset();
    else m_postEnable.set();
    m_lock.unlock();
}

}  // namespace Util
