#pragma once
// A stream buffer whose get area stays where it is until its next underflow: the kit reading it
// takes a long value in place instead of copying it out.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <streambuf>

namespace truv {

class LendingStreambuf : public std::streambuf {
public:
    // The next n bytes where they lie, consumed; null (and nothing consumed) when the get area does
    // not hold them in one piece and cannot be made to. They stay valid until the next read from
    // this buffer.
    const std::uint8_t* lend(std::size_t n) {
        if (n > INT_MAX) return nullptr;
        if (gptr() == egptr() && traits_type::eq_int_type(sgetc(), traits_type::eof())) return nullptr;
        if (static_cast<std::size_t>(egptr() - gptr()) < n && !gather(n)) return nullptr;
        if (static_cast<std::size_t>(egptr() - gptr()) < n) return nullptr;
        const auto* at = reinterpret_cast<const std::uint8_t*>(gptr());
        gbump(static_cast<int>(n));
        return at;
    }
    // Steps back over the last n bytes read; false (nothing changed) unless all of them came from
    // the present get area.
    bool unread(std::size_t n) {
        if (static_cast<std::size_t>(gptr() - eback()) < n) return false;
        gbump(-static_cast<int>(n));
        return true;
    }

protected:
    // Makes the get area start at the next unread byte and hold at least n bytes in one piece,
    // waiting for them as a read would; false when this buffer cannot. The bytes before the next
    // one are then gone (no unread reaches them).
    virtual bool gather(std::size_t) { return false; }
};

}  // namespace truv
