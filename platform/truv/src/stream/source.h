#pragma once
// Forward-only buffered reading of a std::istream, with the absolute position of every byte.
// Values are read in steps so that a hostile length never allocates more than the stream holds.

#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

namespace truv {

class LendingStreambuf;

class ForwardSource {
public:
    // limit: the stream's size when known (partial reader), else -1.
    ForwardSource(std::istream& in, std::int64_t start, std::int64_t limit);
    ~ForwardSource();
    ForwardSource(const ForwardSource&) = delete;
    ForwardSource& operator=(const ForwardSource&) = delete;

    std::int64_t position() const { return pos_; }
    std::int64_t limit() const { return limit_; }
    // Makes up to n (<= buffer size) bytes contiguous; returns how many are there (less only at
    // the end of the stream).
    std::size_t ensure(std::size_t n);
    const std::uint8_t* data() const { return buf_.get() + begin_; }
    std::size_t buffered() const { return end_ - begin_; }
    void consume(std::size_t n) {
        begin_ += n;
        pos_ += static_cast<std::int64_t>(n);
    }
    // The next n bytes, contiguous: a pointer into the buffer or into `storage`. Null when the
    // stream ends first (then everything up to the end is consumed).
    const std::uint8_t* read(std::uint64_t n, std::vector<std::uint8_t>& storage);
    // Skips n bytes; false when the stream ends first.
    bool skip(std::uint64_t n);

private:
    // Reads at least `want` more bytes unless the stream ends first; returns how many came.
    std::size_t fill(std::size_t want);
    // A long value of a lending stream, in place; null when it cannot be lent.
    const std::uint8_t* lend(std::uint64_t n);

    std::istream& in_;
    LendingStreambuf* lender_;
    static constexpr std::size_t kBufferSize = 1 << 18;
    // Not cleared: only bytes read into it are used, and a reader of a short stream should not
    // pay for clearing all of it.
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::int64_t pos_;
    std::int64_t limit_;
    bool eof_ = false;
};

}  // namespace truv
