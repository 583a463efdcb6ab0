#pragma once
// The reader of cached non-real-time files that the library's user registers at volume creation.

#include <cstdint>
#include <string>

namespace NorlWriter {

class NORLCacheReader {
public:
    using Handle = std::int64_t;
    static constexpr Handle kInvalid = -1;

    virtual ~NORLCacheReader() = default;
    // path is relative to the volume root and begins with the backslash before "QARIN".
    virtual Handle open(const std::wstring& path) = 0;
    virtual void close(Handle handle) = 0;
    virtual bool read(Handle handle, void* buffer, std::uint32_t bytes, std::uint32_t& bytesRead) = 0;
    virtual bool size(Handle handle, std::int64_t& bytes) = 0;
};

}  // namespace NorlWriter
