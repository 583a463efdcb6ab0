#include "platform/truv/src/stream/source.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include "truv/lending_streambuf.h"

namespace truv {

namespace {
constexpr std::uint64_t kDirectSkip = 1 << 20;
constexpr std::uint64_t kLendFrom = 1 << 12;

// The buffers of ended sources, for the next ones: a reader makes a source for each partition it
// reads, often on a thread of its own, and a fresh buffer each time costs more than the read of a
// small partition.
constexpr std::size_t kSpareBuffers = 2;
struct SpareBuffers {
    std::mutex mutex;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
};
// Never destroyed: a source may end while the program exits.
SpareBuffers& spareBuffers() {
    static auto* spare = new SpareBuffers;
    return *spare;
}

std::unique_ptr<std::uint8_t[]> takeBuffer(std::size_t size) {
    SpareBuffers& spare = spareBuffers();
    {
        const std::lock_guard<std::mutex> lock(spare.mutex);
        if (!spare.buffers.empty()) {
            auto buffer = std::move(spare.buffers.back());
            spare.buffers.pop_back();
            return buffer;
        }
    }
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

void giveBack(std::unique_ptr<std::uint8_t[]> buffer) {
    SpareBuffers& spare = spareBuffers();
    const std::lock_guard<std::mutex> lock(spare.mutex);
    if (spare.buffers.size() < kSpareBuffers) spare.buffers.push_back(std::move(buffer));
}

}  // namespace

ForwardSource::ForwardSource(std::istream& in, std::int64_t start, std::int64_t limit)
    : in_(in), lender_(dynamic_cast<LendingStreambuf*>(in.rdbuf())), buf_(takeBuffer(kBufferSize)), pos_(start),
      limit_(limit) {}

ForwardSource::~ForwardSource() { giveBack(std::move(buf_)); }

std::size_t ForwardSource::fill(std::size_t want) {
    if (eof_) return 0;
    // Bytes move to the front only when the room behind them is short, so that most bytes are
    // copied once on their way in.
    if (kBufferSize - end_ < want && begin_ > 0) {
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // What was asked for, and what the stream holds already (taking it asks nothing of the chain
    // below); never much more, as the bytes kept past a value are the ones moved later.
    // A lending stream is read no further than asked, so that its long values can be lent.
    const std::streamsize held = lender_ ? 0 : in_.rdbuf()->in_avail();
    const std::size_t take =
        std::min(kBufferSize - end_, std::max(want, held > 0 ? static_cast<std::size_t>(held) : std::size_t(0)));
    in_.read(reinterpret_cast<char*>(buf_.get() + end_), static_cast<std::streamsize>(take));
    const auto got = static_cast<std::size_t>(in_.gcount());
    if (got == 0 || !in_) eof_ = true;
    end_ += got;
    return got;
}

std::size_t ForwardSource::ensure(std::size_t n) {
    n = std::min(n, kBufferSize);
    while (end_ - begin_ < n && fill(n - (end_ - begin_)) > 0) {
    }
    return std::min(n, end_ - begin_);
}

const std::uint8_t* ForwardSource::lend(std::uint64_t n) {
    if (!lender_ || eof_ || n < kLendFrom || !lender_->unread(buffered())) return nullptr;
    // The buffered bytes went back to the stream; read again, they come where they were.
    begin_ = end_ = 0;
    const std::uint8_t* at = lender_->lend(static_cast<std::size_t>(n));
    if (at) pos_ += static_cast<std::int64_t>(n);
    return at;
}

const std::uint8_t* ForwardSource::read(std::uint64_t n, std::vector<std::uint8_t>& storage) {
    if (const std::uint8_t* lent = lend(n)) return lent;
    if (n <= buffered() || (n <= kBufferSize && ensure(static_cast<std::size_t>(n)) == n)) {
        const std::uint8_t* p = data();
        consume(static_cast<std::size_t>(n));
        return p;
    }
    // Longer than the buffer: take what is buffered, then read straight into storage, growing it
    // only as bytes arrive.
    const std::size_t have = buffered();
    if (storage.size() < std::min<std::uint64_t>(n, std::max<std::uint64_t>(have, kBufferSize)))
        storage.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, std::max<std::uint64_t>(have, kBufferSize))));
    std::memcpy(storage.data(), data(), have);
    consume(have);
    std::uint64_t done = have;
    while (done < n && !eof_) {
        if (storage.size() < n) {
            const std::uint64_t grow = std::max<std::uint64_t>(storage.size() * 2, kBufferSize);
            storage.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, grow)));
        }
        const std::uint64_t want = std::min<std::uint64_t>(storage.size(), n) - done;
        in_.read(reinterpret_cast<char*>(storage.data() + done), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::uint64_t>(in_.gcount());
        if (got < want || !in_) eof_ = true;
        done += got;
        pos_ += static_cast<std::int64_t>(got);
    }
    return done == n ? storage.data() : nullptr;
}

bool ForwardSource::skip(std::uint64_t n) {
    const std::size_t have = buffered();
    if (n <= have) {
        consume(static_cast<std::size_t>(n));
        return true;
    }
    consume(have);
    std::uint64_t rest = n - have;
    if (rest > kDirectSkip && !eof_) {
        // Seek forward to the last byte and read it: a forward seek past the end does not fail.
        in_.seekg(static_cast<std::streamoff>(rest - 1), std::ios_base::cur);
        if (in_) {
            char last;
            in_.read(&last, 1);
            if (in_.gcount() == 1) {
                pos_ += static_cast<std::int64_t>(rest);
                return true;
            }
            eof_ = true;
            return false;
        }
        in_.clear(in_.rdstate() & ~std::ios_base::failbit);
    }
    while (rest > 0) {
        if (fill(static_cast<std::size_t>(std::min<std::uint64_t>(rest, kBufferSize))) == 0 && buffered() == 0)
            return false;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(rest, buffered()));
        consume(take);
        rest -= take;
    }
    return true;
}

}  // namespace truv
