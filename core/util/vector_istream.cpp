/*
 * Lays the stream's get area directly over the vector's bytes, so reading needs no refill and
 * running off the end is end of file. Both seek overrides go through moveTo, which checks the
 * range and resets the read pointer.
 */
#include "core/util/vector_istream.h"

namespace util {

vector_streambuf::vector_streambuf(const std::vector<std::uint8_t>& bytes) {
    init(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

vector_streambuf::vector_streambuf(const std::vector<char>& bytes) {
    init(bytes.data(), bytes.size());
}

void vector_streambuf::init(const char* data, std::size_t size) {
    // The get area is never written through: the buffer is read-only.
    m_begin = const_cast<char*>(data);
    m_size = static_cast<off_type>(size);
    setg(m_begin, m_begin, m_begin + m_size);
}

vector_streambuf::pos_type vector_streambuf::moveTo(off_type target) {
    // Position m_size is allowed and leaves nothing to read. On an empty buffer even a seek to 0
    // fails.
    if (m_size == 0 || target < 0 || target > m_size) return pos_type(off_type(-1));
    setg(m_begin, m_begin + target, m_begin + m_size);
    return pos_type(target);
}

vector_streambuf::pos_type vector_streambuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode) {
    off_type base = 0;
    if (dir == std::ios_base::cur) base = gptr() - eback();
    else if (dir == std::ios_base::end) base = m_size;
    // Offsets from a file can be hostile: keep the sum from overflowing.
    if (off > m_size || off < -m_size) return pos_type(off_type(-1));
    // base is within 0 to m_size and off within m_size either way, so the sum cannot overflow;
    // moveTo rejects what falls outside.
    return moveTo(base + off);
}

vector_streambuf::pos_type vector_streambuf::seekpos(pos_type pos, std::ios_base::openmode) {
    return moveTo(off_type(pos));
}

}  // namespace util
