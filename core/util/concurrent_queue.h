#pragma once
// A blocking queue shared by threads. Once closed it hands out what is left, then throws.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace util {

class concurrent_queue_closed_exception : public std::exception {
public:
    const char* what() const noexcept override { return "concurrent queue closed"; }
};

template <typename T>
class concurrent_queue {
public:
    void push(T value) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed) throw concurrent_queue_closed_exception();
            m_items.push_back(std::move(value));
        }
        m_changed.notify_one();
    }

    // Waits while the queue is empty and open.
    void pop(T& out) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_items.empty() || m_closed; });
            if (m_items.empty()) throw concurrent_queue_closed_exception();
            out = std::move(m_items.front());
            m_items.pop_front();
        }
        m_changed.notify_one();
    }

    // Several at once under one lock, so a waiting consumer wakes to the whole run.
    void push_all(const T* values, std::size_t count) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed) throw concurrent_queue_closed_exception();
            m_items.insert(m_items.end(), values, values + count);
        }
        m_changed.notify_one();
    }

    // Waits while the queue is empty and open, then takes up to max elements in order.
    std::size_t pop_some(T* out, std::size_t max) {
        std::size_t taken = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_items.empty() || m_closed; });
            if (m_items.empty()) throw concurrent_queue_closed_exception();
            while (taken < max && !m_items.empty()) {
                out[taken++] = std::move(m_items.front());
                m_items.pop_front();
            }
        }
        m_changed.notify_one();
        return taken;
    }

    void close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }

    void clear() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.clear();
        }
        m_changed.notify_one();
    }

    // Hands every element in order to fn and removes it, all under the lock: fn must not
    // touch this queue.
    template <typename Fn>
    void drain(Fn&& fn) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (!m_items.empty()) {
                T item = std::move(m_items.front());
                m_items.pop_front();
                fn(std::move(item));
            }
        }
        m_changed.notify_one();
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_closed = false;
};

}  // namespace util
