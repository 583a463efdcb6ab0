#pragma once
// An input stream over the bytes of a vector, without copying them. The vector must outlive
// the stream and stay unchanged while it is read.

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

namespace util {

class vector_streambuf : public std::streambuf {
public:
    explicit vector_streambuf(const std::vector<std::uint8_t>& bytes);
    explicit vector_streambuf(const std::vector<char>& bytes);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which = std::ios_base::in) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which = std::ios_base::in) override;

private:
    void init(const char* data, std::size_t size);
    pos_type moveTo(off_type target);

    char* m_begin = nullptr;
    off_type m_size = 0;
};

// Holds the buffer so that it exists before the istream base is built over it.
class vector_istream_base {
protected:
    explicit vector_istream_base(const std::vector<std::uint8_t>& bytes) : m_buffer(bytes) {}
    explicit vector_istream_base(const std::vector<char>& bytes) : m_buffer(bytes) {}
    vector_streambuf m_buffer;
};

class vector_istream : private vector_istream_base, public std::istream {
public:
    explicit vector_istream(const std::vector<std::uint8_t>& bytes)
        : vector_istream_base(bytes), std::istream(&m_buffer) {}
    explicit vector_istream(const std::vector<char>& bytes)
        : vector_istream_base(bytes), std::istream(&m_buffer) {}
};

}  // namespace util
