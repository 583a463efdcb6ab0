#pragma once
// A seekable, read-only file device for Boost Iostreams (copies share one open file).
// open mode and flags use the original platform's numbering: open mode 1 in, 32 binary; reading
// is always binary. The flags (sharing and caching hints) have no meaning here and are ignored.
// A file that cannot be opened gives a device whose stream reports failure through its state.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <istream>
#include <memory>
#include <string>
#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/positioning.hpp>

namespace truv {

class file_source {
public:
    using char_type = char;
    struct category : boost::iostreams::input_seekable, boost::iostreams::device_tag,
                      boost::iostreams::closable_tag {};

    explicit file_source(const std::wstring& path, int openMode = 33, int flags = 0);

    bool is_open() const;
    // Bytes read; at the end of the bytes there are, 0 while the file is growing (its size changed
    // while it was open and last changed under two seconds ago), else -1. Throws
    // std::ios_base::failure on a read error.
    std::streamsize read(char* s, std::streamsize n);
    // One read into up to `count` buffers of `size` bytes each, filled in order (fewer system calls
    // than a read a buffer); the result as for read.
    std::streamsize read_blocks(char* const* buffers, std::size_t count, std::streamsize size);
    std::streampos seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way);
    void close();

    struct File;

private:
    std::shared_ptr<File> file_;
};

// A stream over a file_source whose state is already failed when the file could not be opened.
std::shared_ptr<std::istream> openFileStream(const std::wstring& path, int openMode = 33, int flags = 0);

}  // namespace truv
