#pragma once
// For shared pointers to objects owned elsewhere.

namespace util {

struct null_deleter {
    template <typename T>
    void operator()(T*) const noexcept {}
};

}  // namespace util
