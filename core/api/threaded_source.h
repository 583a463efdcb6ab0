#pragma once
// A seekable input device that reads its source ahead on its own thread, so that parsing and
// disk reading overlap. The consumer may only seek forward past what it has not yet read;
// every read must be able to take a whole block.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <thread>
#include <vector>
#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>
#include "truv/file_source.h"
#include "core/util/basic_buffer.h"
#include "core/util/concurrent_queue.h"

namespace velk {
namespace veridane {

template <typename Source>
class basic_threaded_source {
public:
    using char_type = char;
    struct category : boost::iostreams::input_seekable, boost::iostreams::device_tag {};

    static constexpr std::uint64_t kBlockCount = 64;
    static constexpr std::uint64_t kDefaultBlockSize = 0x10000;

    basic_threaded_source(const Source& source, std::uint64_t blockSize)
        : m_source(source), m_blockSize(blockSize), m_blocks(kBlockCount) {}

    // The stream copies the device when it is pushed: the copy starts afresh.
    basic_threaded_source(const basic_threaded_source& other)
        : m_source(other.m_source), m_blockSize(other.m_blockSize), m_blocks(kBlockCount),
          m_measuredEnd(other.m_measuredEnd.load()) {}
    basic_threaded_source& operator=(const basic_threaded_source&) = delete;

    ~basic_threaded_source() {
        m_full.close();
        m_full.clear();
        m_free.close();
        m_free.clear();
        if (m_thread.joinable()) m_thread.join();
    }

    std::streamsize read(char* s, std::streamsize n) {
        if (!m_thread.joinable()) start();
        if (m_readPosition < m_nextBlockStart) return readHeldBlock(s, n);
        std::uint64_t index = 0;
        if (!popBlockAtReadPosition(index)) return -1;
        const std::int64_t a = m_readPosition - m_nextBlockStart;
        const auto b = static_cast<std::int64_t>(m_blocks[index].size());
        if (n < b) throw std::ios_base::failure("unexpected read size");
        std::copy(m_blocks[index].data() + a, m_blocks[index].data() + b, s);
        hold(index);
        m_nextBlockStart += b;
        m_readPosition = m_nextBlockStart;
        return b - a;
    }

    // Up to n bytes from the read position, across blocks, fewer only at the end (-1 when there
    // are none): what a link buffer over this device would give, for a reader above that takes
    // the device directly. Any n will do.
    std::streamsize readSpan(char* s, std::streamsize n) {
        if (!m_thread.joinable()) start();
        std::streamsize got = 0;
        while (got < n) {
            if (inHeldBlock()) {
                const util::basic_buffer& block = m_blocks[m_heldIndex];
                const std::int64_t a = m_readPosition - m_heldStart;
                const std::streamsize take = std::min<std::streamsize>(n - got, static_cast<std::int64_t>(block.size()) - a);
                std::copy(block.data() + a, block.data() + a + take, s + got);
                got += take;
                m_readPosition += take;
                continue;
            }
            if (m_readPosition < m_nextBlockStart) throw std::ios_base::failure("unexpected read position");
            std::uint64_t index = 0;
            if (!popBlockAtReadPosition(index)) break;
            hold(index);
            m_nextBlockStart += static_cast<std::int64_t>(m_blocks[index].size());
        }
        return got > 0 || n <= 0 ? got : -1;
    }

    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way) {
        if (way == std::ios_base::beg)
            m_readPosition = offset;
        else if (way == std::ios_base::cur)
            m_readPosition += offset;
        else
            m_readPosition = m_measuredEnd.load() + offset;
        return m_readPosition;
    }

private:
    // The last block handed out stays until the next one is: a link buffer above that is thrown
    // away by a seek (the progress filter measuring a growing file) can be read again.
    void hold(std::uint64_t index) {
        if (m_holding) release(m_heldIndex);
        m_holding = true;
        m_heldIndex = index;
        m_heldStart = m_nextBlockStart;
    }

    // Consumed blocks go back in runs: a reader thread that has caught up then wakes once for a
    // run instead of once a block. The run is far below the block count, so the reader thread
    // always has a block to fill while this side waits for one.
    void release(std::uint64_t index) {
        m_released[m_releasedCount++] = index;
        if (m_releasedCount < kReleaseRun) return;
        m_free.push_all(m_released, m_releasedCount);
        m_releasedCount = 0;
    }

    // A forward seek past the end leaves the held block behind the next block start: only its own
    // bytes can be read again.
    bool inHeldBlock() const {
        return m_holding && m_readPosition >= m_heldStart &&
               m_readPosition < m_heldStart + static_cast<std::int64_t>(m_blocks[m_heldIndex].size());
    }

    std::streamsize readHeldBlock(char* s, std::streamsize n) {
        if (!inHeldBlock()) throw std::ios_base::failure("unexpected read position");
        const util::basic_buffer& block = m_blocks[m_heldIndex];
        const auto b = static_cast<std::int64_t>(block.size());
        if (n < b) throw std::ios_base::failure("unexpected read size");
        const std::int64_t a = m_readPosition - m_heldStart;
        std::copy(block.data() + a, block.data() + b, s);
        m_readPosition = m_heldStart + b;
        return b - a;
    }

    // The block that holds the read position (at or after the next block start), handing back
    // the blocks a forward seek passed over; false at the end.
    bool popBlockAtReadPosition(std::uint64_t& index) {
        if (!popFull(index)) return false;
        while (m_readPosition - m_nextBlockStart >= static_cast<std::int64_t>(m_blocks[index].size())) {
            m_nextBlockStart += static_cast<std::int64_t>(m_blocks[index].size());
            release(index);
            if (!popFull(index)) return false;
        }
        return true;
    }

    // False at the end; throws when the reader thread met an input failure.
    bool popFull(std::uint64_t& index) {
        try {
            m_full.pop(index);
            return true;
        } catch (const util::concurrent_queue_closed_exception&) {
            if (m_error.load()) throw std::ios_base::failure("error reading from source");
            return false;
        }
    }

    void start() {
        for (std::uint64_t i = 0; i < kBlockCount; ++i) m_free.push(i);
        m_thread = std::thread([this] { readAhead(); });
    }

    void measureEnd() {
        namespace io = boost::iostreams;
        const std::streampos here = m_source.seek(0, std::ios_base::cur);
        m_measuredEnd.store(io::position_to_offset(m_source.seek(0, std::ios_base::end)));
        m_source.seek(io::position_to_offset(here), std::ios_base::beg);
    }

    // Sources that can fill several blocks in one call get a run of free blocks at a time.
    template <typename S>
    static auto readRun(S& source, char* const* buffers, std::size_t count, std::streamsize size, int)
        -> decltype(source.read_blocks(buffers, count, size)) {
        return source.read_blocks(buffers, count, size);
    }
    template <typename S>
    static std::streamsize readRun(S& source, char* const* buffers, std::size_t, std::streamsize size, long) {
        return source.read(buffers[0], size);
    }

    void readAhead() {
        try {
            std::int64_t sum = 0;
            std::streamsize r = 0;
            auto backOff = std::chrono::microseconds(100);
            do {
                if (sum == 0 || m_measuredEnd.load() < sum) measureEnd();
                std::uint64_t indices[kReadRun];
                char* buffers[kReadRun];
                // Blocks for what the source holds past what was read, one at least (the end, or a
                // file still being written, shows in one): a short file takes no run of buffers
                // that it never fills.
                const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(m_measuredEnd.load() - sum, 1));
                const auto wanted = std::min<std::uint64_t>(kReadRun, (left + m_blockSize - 1) / m_blockSize);
                const std::size_t count = m_free.pop_some(indices, static_cast<std::size_t>(wanted));
                for (std::size_t i = 0; i < count; ++i) {
                    m_blocks[indices[i]].reserve(m_blockSize);
                    buffers[i] = m_blocks[indices[i]].data();
                }
                const auto size = static_cast<std::streamsize>(m_blockSize);
                r = readRun(m_source, buffers, count, size, 0);
                if (r < 1) {
                    m_free.push_all(indices, count);
                    // A file still being written: wait a little before asking again.
                    if (r == 0) {
                        std::this_thread::sleep_for(backOff);
                        backOff = std::min(backOff * 2, std::chrono::microseconds(20000));
                    }
                } else {
                    backOff = std::chrono::microseconds(100);
                    std::size_t filled = 0;
                    for (std::int64_t left = r; left > 0; ++filled) {
                        const std::int64_t got = std::min<std::int64_t>(left, size);
                        m_blocks[indices[filled]].setSize(static_cast<std::uint64_t>(got));
                        left -= got;
                    }
                    m_full.push_all(indices, filled);
                    if (filled < count) m_free.push_all(indices + filled, count - filled);
                    sum += r;
                }
            } while (r != -1);
            m_full.close();
        } catch (const std::ios_base::failure&) {
            m_error.store(true);
            m_full.close();
        } catch (const util::concurrent_queue_closed_exception&) {
        }
    }

    Source m_source;
    std::uint64_t m_blockSize;
    std::vector<util::basic_buffer> m_blocks;
    util::concurrent_queue<std::uint64_t> m_full;
    util::concurrent_queue<std::uint64_t> m_free;
    static constexpr std::uint64_t kReleaseRun = 16;
    // Blocks filled by one read of the source: 1 MiB a system call instead of 64 KiB.
    static constexpr std::size_t kReadRun = 16;
    std::uint64_t m_released[kReleaseRun] = {};
    std::uint64_t m_releasedCount = 0;
    std::thread m_thread;
    std::int64_t m_nextBlockStart = 0;
    bool m_holding = false;
    std::uint64_t m_heldIndex = 0;
    std::int64_t m_heldStart = 0;
    std::int64_t m_readPosition = 0;
    std::atomic<std::int64_t> m_measuredEnd{0};
    std::atomic<bool> m_error{false};
};

using threaded_source = basic_threaded_source<truv::file_source>;

}  // namespace veridane
}  // namespace velk
