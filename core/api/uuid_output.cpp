/*
 * Writes uuids and KLV keys to a stream as hexadecimal text, byte by byte. Both operators hold a
 * saver while they set their own flags and fill, and its destructor puts the caller's back on
 * return; the string form runs the uuid operator on a fresh stream.
 */
#include "core/api/uuid_output.h"

#include <iomanip>
#include <sstream>

namespace {

// Puts the caller's fill character and flags back, whatever the output did to them.
class StreamStateSaver {
public:
    explicit StreamStateSaver(std::ostream& out) : m_out(out), m_flags(out.flags()), m_fill(out.fill()) {}
    ~StreamStateSaver() {
        m_out.flags(m_flags);
        m_out.fill(m_fill);
    }
    StreamStateSaver(const StreamStateSaver&) = delete;
    StreamStateSaver& operator=(const StreamStateSaver&) = delete;

private:
    std::ostream& m_out;
    std::ios_base::fmtflags m_flags;
    char m_fill;
};

void putByte(std::ostream& out, std::uint8_t byte) {
    // The cast keeps the byte from printing as a character. A width lasts for one insertion, so it
    // is set again for each byte: 0x0a comes out as "0a".
    out << std::setw(2) << static_cast<unsigned>(byte);
}

}  // namespace

namespace util {

std::ostream& operator<<(std::ostream& out, const uuid& id) {
    StreamStateSaver saver(out);
    out << std::hex << std::nouppercase << std::right << std::setfill('0');
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out << '-';
        putByte(out, id.bytes[i]);
    }
    return out;
}

std::string toString(const uuid& id) {
    std::ostringstream out;
    out << id;
    return out.str();
}

}  // namespace util

namespace truv {

std::ostream& operator<<(std::ostream& out, const KLVKey& key) {
    StreamStateSaver saver(out);
    out << std::hex << std::uppercase << std::right << std::setfill('0');
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        if (i) out << '.';
        putByte(out, key.bytes[i]);
    }
    return out;
}

}  // namespace truv
