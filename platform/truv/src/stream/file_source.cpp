/*
 * Gives Boost.Iostreams a file device over a POSIX descriptor that can follow a file while it is
 * still being written. openFileStream builds the device, which turns the wide path into UTF-8 and
 * opens it read-only, and wraps it in a buffered stream. Copies of the device share one File, and
 * with it one descriptor, one read position and one record of growth. A read that finds no bytes
 * compares the file's size with the one last seen, and answers 0 while the file is still growing
 * or -1 once it has settled.
 */
#include "truv/file_source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <boost/iostreams/stream.hpp>

namespace truv {

namespace {

std::string narrowPath(const std::wstring& path) {
    // Code points to UTF-8; the path comes from the caller's UTF-8 text.
    std::string out;
    for (wchar_t wc : path) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A recorder appends in bursts; a file whose size has stood still this long is taken as done.
constexpr auto kGrowthSettle = std::chrono::milliseconds(2000);

std::int64_t fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::ios_base::failure(std::string("stat error: ") + std::strerror(errno));
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

struct file_source::File {
    int fd = -1;
    // Size last seen; once it changes while the file is open, the file is growing.
    std::int64_t size = 0;
    bool growing = false;
    std::chrono::steady_clock::time_point lastGrowth;
    // Runs when the last device copy lets go, and also when the size query in the constructor
    // throws, so the descriptor is closed on that path too.
    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// At the end of the bytes there are now: true when a writer is still adding to the file.
bool stillGrowing(file_source::File& file) {
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t size = fileSize(file.fd);
    // Growth is dated from when it is noticed here, not from when the bytes arrived. A file opened
    // at 1000 bytes and found at 1500 counts as growing for the next two seconds; if it is still
    // 1500 after that, it is finished. A file whose size never changed since opening is finished
    // at once, with no wait.
    if (size != file.size) {
        file.size = size;
        file.growing = true;
        file.lastGrowth = now;
    }
    return file.growing && now - file.lastGrowth < kGrowthSettle;
}

}  // namespace

file_source::file_source(const std::wstring& path, int /*openMode*/, int /*flags*/)
    : file_(std::make_shared<File>()) {
    file_->fd = ::open(narrowPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    // The size at opening is the baseline for the first growth check.
    if (file_->fd >= 0) file_->size = fileSize(file_->fd);
}

bool file_source::is_open() const { return file_ && file_->fd >= 0; }

std::streamsize file_source::read(char* s, std::streamsize n) {
    if (!is_open()) throw std::ios_base::failure("file not open");
    std::streamsize total = 0;
    // Keeps reading after short reads, so a result below n means the end of the present bytes was
    // reached.
    while (total < n) {
        const ssize_t r = ::read(file_->fd, s + total, static_cast<size_t>(n - total));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw std::ios_base::failure(std::string("read error: ") + std::strerror(errno));
        }
        if (r == 0) break;
        total += r;
    }
    // Bytes already read are handed over first; whether the file still grows is asked only by a
    // call that gets none.
    if (total > 0 || n <= 0) return total;
    // Nothing now: 0 while the file is still being written, -1 at the end of a finished file.
    return stillGrowing(*file_) ? 0 : -1;
}

std::streamsize file_source::read_blocks(char* const* buffers, std::size_t count, std::streamsize size) {
    if (!is_open()) throw std::ios_base::failure("file not open");
    constexpr std::size_t kMaxBuffers = 64;
    struct iovec parts[kMaxBuffers];
    // Buffers past the 64th are left untouched, so the caller must go by the returned byte count.
    count = std::min(count, kMaxBuffers);
    for (std::size_t i = 0; i < count; ++i) {
        parts[i].iov_base = buffers[i];
        parts[i].iov_len = static_cast<size_t>(size);
    }
    ssize_t r;
    do {
        // One successful readv ends the loop, unlike read(), so the result may stop partway
        // through a buffer even before the end of the file.
        r = ::readv(file_->fd, parts, static_cast<int>(count));
    } while (r < 0 && errno == EINTR);
    if (r < 0) throw std::ios_base::failure(std::string("read error: ") + std::strerror(errno));
    if (r > 0 || count == 0 || size <= 0) return r;
    return stillGrowing(*file_) ? 0 : -1;
}

std::streampos file_source::seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way) {
    if (!is_open()) throw std::ios_base::failure("file not open");
    const int whence = way == std::ios_base::beg ? SEEK_SET : way == std::ios_base::cur ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(file_->fd, static_cast<off_t>(offset), whence);
    if (r < 0) throw std::ios_base::failure(std::string("seek error: ") + std::strerror(errno));
    return std::streampos(static_cast<std::streamoff>(r));
}

// Drops this copy's share only; the descriptor stays open while another copy holds the File.
void file_source::close() { file_.reset(); }

std::shared_ptr<std::istream> openFileStream(const std::wstring& path, int openMode, int flags) {
    file_source source(path, openMode, flags);
    const bool open = source.is_open();
    // The stream keeps its own copy of the device, so the local one may go out of scope. The
    // second argument is a 64 KiB buffer.
    auto stream = std::make_shared<boost::iostreams::stream<file_source>>(source, 0x10000);
    // A failed open is reported through the stream state, so callers must test the stream and not
    // the pointer.
    if (!open) stream->setstate(std::ios_base::failbit);
    return stream;
}

}  // namespace truv
