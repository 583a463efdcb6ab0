/*
 * Hands items from pushing to popping threads in first-in, first-out order, without a size limit.
 * One mutex guards both the items and the closed flag. After close, push throws at once, while pop
 * still delivers what is left and throws when nothing remains.
 */
#pragma once
// Stand-in until the core library's queue lands; same operations, same exception text.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace util {

class concurrent_queue_closed_exception : public std::runtime_error {
public:
    concurrent_queue_closed_exception() : std::runtime_error("concurrent queue closed") {}
};

template <typename T>
class concurrent_queue {
public:
    void push(const T& value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) throw concurrent_queue_closed_exception();
        m_items.push_back(value);
        m_ready.notify_one();
    }
    T pop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked again after each wake-up, since a wait may end without cause or
        // another thread may have taken the item.
        m_ready.wait(lock, [this] { return !m_items.empty() || m_closed; });
        if (m_items.empty()) throw concurrent_queue_closed_exception();
        T value = m_items.front();
        m_items.pop_front();
        m_ready.notify_one();
        return value;
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        // All waiting threads must wake, as each has to see the flag.
        m_ready.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.clear();
        m_ready.notify_one();
    }
    template <typename F>
    void drain(F f) {
        // The lock is held while f runs, so f must not call this queue.
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_items.empty()) {
            f(m_items.front());
            m_items.pop_front();
        }
        m_ready.notify_one();
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_items;
    bool m_closed = false;
};

}  // namespace util
