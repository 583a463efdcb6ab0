#pragma once
// The two filters of the full read: progress reports to the caller, and the tee that gives the
// writer every byte of the file in order, without gaps, even when the reader above seeks forward.
// Handler: drainLog(quiet), progress(position, total), writerException(e, quiet), isCancelled().

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ios>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <vector>
#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/operations.hpp>
#include <boost/iostreams/positioning.hpp>
#include "core/util/assertion.h"
#include "core/util/basic_buffer.h"

namespace velk {
namespace veridane {

inline constexpr std::int64_t kProgressInterval = 0x40000;
inline constexpr std::int64_t kMaxWriterGap = 100000000;

// A component of the chain read and sought directly by the filter above it, past the link
// between them: that link's buffer then stays empty, and each byte is copied once fewer on its
// way up. Reads and seeks give what they give through the link.
class direct_input {
public:
    using char_type = char;
    struct category : boost::iostreams::input_seekable, boost::iostreams::device_tag {};
    virtual ~direct_input() = default;
    virtual std::streamsize read(char* s, std::streamsize n) = 0;
    virtual std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way) = 0;
};

// The chain's own copy of the read-ahead source (see filtering_stream::component).
template <typename Device>
class direct_device : public direct_input {
public:
    explicit direct_device(Device* device) : m_device(device) {}
    std::streamsize read(char* s, std::streamsize n) override { return m_device->readSpan(s, n); }
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way) override {
        return m_device->seek(offset, way);
    }

private:
    Device* m_device;
};

// The chain's own copy of a filter, itself reading straight from `below`.
template <typename Filter>
class direct_filter : public direct_input {
public:
    direct_filter(Filter* filter, direct_input* below) : m_filter(filter), m_below(below) {}
    std::streamsize read(char* s, std::streamsize n) override { return m_filter->read(*m_below, s, n); }
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way) override {
        return m_filter->seek(*m_below, offset, way);
    }

private:
    Filter* m_filter;
    direct_input* m_below;
};

// The top of the chain for a forward reader (the validator): the progress filter's reads land
// in one buffer of the link's size, as in the chain's own top link, except that a read asking
// for a whole buffer or more takes the filter's reads straight into the reader's memory. The
// filter sees the same reads (one buffer's size each, from the same positions) and seeks. A seek
// back past the bytes still in this buffer reaches the filter, where the chain's link could have
// served it from its buffer.
class direct_top_streambuf : public std::streambuf {
public:
    direct_top_streambuf(direct_input* top, std::streamsize bufferSize)
        : m_top(top), m_size(bufferSize), m_buffer(static_cast<std::size_t>(kPutBack + bufferSize)) {}

protected:
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::streamsize keep = gptr() == nullptr ? 0 : std::min<std::streamsize>(gptr() - eback(), kPutBack);
        if (keep > 0) std::memmove(m_buffer.data() + kPutBack - keep, gptr() - keep, static_cast<std::size_t>(keep));
        setg(m_buffer.data() + kPutBack - keep, m_buffer.data() + kPutBack, m_buffer.data() + kPutBack);
        std::streamsize r = m_top->read(m_buffer.data() + kPutBack, m_size);
        if (r < 0) r = 0;
        setg(eback(), gptr(), m_buffer.data() + kPutBack + r);
        return r != 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

    std::streamsize xsgetn(char* s, std::streamsize n) override {
        std::streamsize got = 0;
        while (got < n) {
            const std::streamsize held = gptr() == nullptr ? 0 : egptr() - gptr();
            if (held > 0) {
                const std::streamsize take = std::min(held, n - got);
                std::memcpy(s + got, gptr(), static_cast<std::size_t>(take));
                gbump(static_cast<int>(take));
                got += take;
                continue;
            }
            if (n - got < m_size) {
                if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
                continue;
            }
            const std::streamsize r = m_top->read(s + got, m_size);
            if (r <= 0) break;
            got += r;
            // What the link would keep for putting back.
            const std::streamsize keep = std::min<std::streamsize>(r, kPutBack);
            std::memcpy(m_buffer.data() + kPutBack - keep, s + got - keep, static_cast<std::size_t>(keep));
            setg(m_buffer.data() + kPutBack - keep, m_buffer.data() + kPutBack, m_buffer.data() + kPutBack);
        }
        return got;
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        if (gptr() != nullptr && way == std::ios_base::cur && eback() - gptr() <= off && off <= egptr() - gptr()) {
            gbump(static_cast<int>(off));
            return pos_type(boost::iostreams::position_to_offset(m_top->seek(0, std::ios_base::cur)) -
                            static_cast<off_type>(egptr() - gptr()));
        }
        if (way == std::ios_base::cur && gptr() != nullptr) off -= static_cast<off_type>(egptr() - gptr());
        setg(nullptr, nullptr, nullptr);
        return pos_type(boost::iostreams::position_to_offset(m_top->seek(off, way)));
    }

    pos_type seekpos(pos_type sp, std::ios_base::openmode which) override {
        return seekoff(off_type(sp), std::ios_base::beg, which);
    }

private:
    static constexpr std::streamsize kPutBack = 4;
    direct_input* m_top;
    std::streamsize m_size;
    std::vector<char> m_buffer;
};

// An input stream over a direct_top_streambuf.
class direct_istream : public std::istream {
public:
    direct_istream(direct_input* top, std::streamsize bufferSize) : std::istream(nullptr), m_buffer(top, bufferSize) {
        rdbuf(&m_buffer);
    }

private:
    direct_top_streambuf m_buffer;
};

template <typename Handler>
class basic_progress_stream_filter {
public:
    using char_type = char;
    struct category : boost::iostreams::input_seekable, boost::iostreams::filter_tag,
                      boost::iostreams::multichar_tag {};

    basic_progress_stream_filter(std::shared_ptr<Handler> handler, std::int64_t interval = kProgressInterval)
        : m_handler(std::move(handler)), m_interval(interval) {}
    virtual ~basic_progress_stream_filter() = default;

    // From here on the filter reads and seeks `below` (which outlives the stream) instead of the
    // next link.
    void readDirectlyFrom(direct_input* below) { m_below = below; }

    template <typename Source>
    std::streamsize read(Source& next, char* s, std::streamsize n) {
        return m_below ? readFrom(*m_below, s, n) : readFrom(next, s, n);
    }

    template <typename Device>
    std::streampos seek(Device& next, boost::iostreams::stream_offset offset, std::ios_base::seekdir way) {
        return m_below ? seekIn(*m_below, offset, way) : seekIn(next, offset, way);
    }

private:
    template <typename Source>
    std::streamsize readFrom(Source& next, char* s, std::streamsize n) {
        namespace io = boost::iostreams;
        const std::streamsize r = io::read(next, s, n);
        if (r > 0) {
            m_position += r;
            if (m_lastReport >= 0 && m_position - m_lastReport <= m_interval) return r;
            if (m_total < 0 || m_total < m_position) measureTotal(next);
            m_lastReport = m_position;
        } else if (m_total < 0) {
            measureTotal(next);
        }
        m_handler->drainLog(false);
        m_handler->progress(static_cast<std::uint64_t>(m_position), static_cast<std::uint64_t>(m_total));
        return r;
    }

    template <typename Device>
    std::streampos seekIn(Device& next, boost::iostreams::stream_offset offset, std::ios_base::seekdir way) {
        if (way == std::ios_base::cur && offset == 0) return m_position;
        m_position = boost::iostreams::position_to_offset(boost::iostreams::seek(next, offset, way, std::ios_base::in));
        return m_position;
    }

    template <typename Source>
    void measureTotal(Source& next) {
        namespace io = boost::iostreams;
        const auto here = io::position_to_offset(io::seek(next, 0, std::ios_base::cur, std::ios_base::in));
        m_total = io::position_to_offset(io::seek(next, 0, std::ios_base::end, std::ios_base::in));
        io::seek(next, here, std::ios_base::beg, std::ios_base::in);
    }

    std::shared_ptr<Handler> m_handler;
    direct_input* m_below = nullptr;
    std::int64_t m_interval;
    std::int64_t m_total = -1;
    std::int64_t m_position = 0;
    std::int64_t m_lastReport = -1;
};

template <typename Writer, typename Handler, typename Exception>
class basic_norl_stream_filter {
public:
    using char_type = char;
    struct category : boost::iostreams::input_seekable, boost::iostreams::filter_tag,
                      boost::iostreams::multichar_tag {};

    basic_norl_stream_filter(std::shared_ptr<Writer> writer, std::shared_ptr<Handler> handler)
        : m_writer(std::move(writer)), m_handler(std::move(handler)) {}
    virtual ~basic_norl_stream_filter() = default;

    bool stopped() const { return m_stopped.has_value(); }

    template <typename Source>
    std::streamsize read(Source& next, char* s, std::streamsize n) {
        namespace io = boost::iostreams;
        std::int64_t skip = m_read < m_written ? m_written - m_read : 0;
        if (m_read > m_written) {
            fillGap(next);
            skip = 0;
        }
        if (m_read != m_source) {
            io::seek(next, m_read - m_source, std::ios_base::cur, std::ios_base::in);
            m_source = m_read;
        }
        const std::streamsize r = io::read(next, s, n);
        // 0 is "nothing yet" (a file still being written), not the end; only -1 ends the stream.
        if (r < 0) return -1;
        if (r == 0) return 0;
        if (r > skip) {
            deliverToWriter(s + skip, r - skip);
            m_read = m_source = m_written = m_read + r;
        } else {
            m_read = m_source = m_read + r;
        }
        return r;
    }

    template <typename Device>
    std::streampos seek(Device& next, boost::iostreams::stream_offset offset, std::ios_base::seekdir way) {
        namespace io = boost::iostreams;
        if (way == std::ios_base::beg)
            m_read = offset;
        else if (way == std::ios_base::cur)
            m_read += offset;
        else
            m_read = m_source = io::position_to_offset(io::seek(next, offset, std::ios_base::end, std::ios_base::in));
        return m_read;
    }

private:
    // The reader jumped ahead: the writer still gets the bytes in between.
    template <typename Source>
    void fillGap(Source& next) {
        namespace io = boost::iostreams;
        const std::int64_t gap = m_read - m_written;
        util::assert_true(gap < kMaxWriterGap, "valid seek size");
        if (!m_gap) m_gap = std::make_shared<util::basic_buffer>();
        m_gap->reserve(static_cast<std::uint64_t>(gap));
        m_gap->setSize(static_cast<std::uint64_t>(gap));
        io::seek(next, m_written - m_source, std::ios_base::cur, std::ios_base::in);
        std::int64_t got = 0;
        while (got < gap) {
            const std::streamsize r = io::read(next, m_gap->data() + got, gap - got);
            if (r <= 0) break;
            got += r;
        }
        if (got > 0) deliverToWriter(m_gap->data(), got);
        // A seek past the end leaves the writer at the end of what there is.
        m_written = m_source = m_written + got;
    }

    void deliverToWriter(const char* data, std::int64_t length) {
        if (!m_stopped && !m_handler->isCancelled()) {
            try {
                unsigned int written = 0;
                m_writer->Write(data, static_cast<unsigned int>(length), &written);
                util::assert_true(written == length, "wrote whole buffer");
            } catch (const Exception& e) {
                m_stopped = e;
                m_handler->writerException(e, false);
            }
        }
        m_handler->drainLog(false);
    }

    std::shared_ptr<Writer> m_writer;
    std::shared_ptr<Handler> m_handler;
    std::int64_t m_written = 0;
    std::int64_t m_source = 0;
    std::int64_t m_read = 0;
    std::optional<Exception> m_stopped;
    std::shared_ptr<util::basic_buffer> m_gap;
};

}  // namespace veridane
}  // namespace velk
