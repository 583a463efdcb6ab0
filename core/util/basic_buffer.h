/*
 * Holds one heap block with separate capacity and used size: reserve makes room, the owner writes
 * through data(), and setSize then records how much is valid.
 */
#pragma once
// A growable byte buffer: capacity only grows, and the owner sets how much of it is in use.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include "core/util/assertion.h"

namespace util {

class basic_buffer {
public:
    basic_buffer() = default;
    // The new bytes are uninitialized until the owner writes them.
    explicit basic_buffer(std::uint64_t size) {
        reserve(size);
        m_size = size;
    }

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    std::uint64_t capacity() const { return m_capacity; }
    std::uint64_t size() const { return m_size; }
    void setSize(std::uint64_t size) {
        assert_true(size <= m_capacity, "size within capacity");
        m_size = size;
    }

    // Growing moves the bytes to a new block, so pointers from data() become invalid.
    void reserve(std::uint64_t capacity) {
        if (capacity <= m_capacity) return;
        std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
        assert_true(grown != nullptr, "successful allocation");
        // While nothing is in use m_data may still be null, which memcpy must not be given.
        if (m_size > 0) std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }

private:
    std::unique_ptr<char[]> m_data;
    std::uint64_t m_capacity = 0;
    std::uint64_t m_size = 0;
};

}  // namespace util
