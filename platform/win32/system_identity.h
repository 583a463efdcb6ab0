#pragma once
// Clock, time zone, node address and random seed as the UMID and UUID makers read them.
// Tests install a fake; the real one reads the host.

#include <cstdint>
#include <ctime>

namespace win32 {

class SystemIdentity {
public:
    virtual ~SystemIdentity() = default;
    // Seconds since 1970 (UTC); false when the clock cannot be read.
    virtual bool now(std::int64_t& seconds) = 0;
    virtual bool utcTime(std::int64_t seconds, std::tm& out) = 0;
    virtual bool localTime(std::int64_t seconds, std::tm& out) = 0;
    // Hardware address of the first interface that is not loopback.
    virtual bool nodeAddress(std::uint8_t mac[6]) = 0;
    virtual std::uint32_t randomSeed() = 0;
};

SystemIdentity& systemIdentity();
// Null restores the host's identity. Not thread-safe: install before use.
void setSystemIdentity(SystemIdentity* identity);

}  // namespace win32
