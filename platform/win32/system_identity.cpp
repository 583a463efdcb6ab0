/*
 * Answers clock, calendar, node address and seed queries from the Linux host, and holds the
 * process-wide pointer that decides which identity callers get. The pointer starts at a static
 * host object and falls back to it when null is installed, so systemIdentity() can always
 * dereference it. The host object's only state is the cached node address and its lock; the other
 * answers are worked out afresh on each call.
 */
#include "platform/win32/system_identity.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace win32 {
namespace {

class HostIdentity : public SystemIdentity {
public:
    bool now(std::int64_t& seconds) override {
        std::time_t t = std::time(nullptr);
        if (t == static_cast<std::time_t>(-1)) return false;
        seconds = static_cast<std::int64_t>(t);
        return true;
    }
    bool utcTime(std::int64_t seconds, std::tm& out) override {
        std::time_t t = static_cast<std::time_t>(seconds);
        return gmtime_r(&t, &out) != nullptr;
    }
    bool localTime(std::int64_t seconds, std::tm& out) override {
        std::time_t t = static_cast<std::time_t>(seconds);
        return localtime_r(&t, &out) != nullptr;
    }
    // The interfaces are read until an address is found, then that one stands for the process:
    // every clip asks, and reading them costs more than the rest of a UMID.
    bool nodeAddress(std::uint8_t mac[6]) override {
        const std::lock_guard<std::mutex> guard(m_nodeLock);
        // A failed scan leaves the flag false, so the next call scans again; until one succeeds
        // mac is left untouched.
        if (!m_nodeKnown) m_nodeKnown = readNodeAddress(m_node);
        if (m_nodeKnown) std::memcpy(mac, m_node, 6);
        return m_nodeKnown;
    }
    std::uint32_t randomSeed() override {
        std::uint32_t seed = 0;
        if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed)) return seed;
        // No entropy source: mix the process id into a fine clock so two processes still differ.
        auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        // Folding the high half of the tick count into the low one keeps bits that the cast to 32
        // bits would drop.
        return static_cast<std::uint32_t>(ticks ^ (ticks >> 32) ^ (static_cast<std::uint64_t>(getpid()) * 2654435761u));
    }

private:
    static bool readNodeAddress(std::uint8_t mac[6]) {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        bool found = false;
        for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
            // An interface may be listed without an address, so the null test must come before the
            // family is read.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
            auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            if (ll->sll_halen != 6) continue;
            std::memcpy(mac, ll->sll_addr, 6);
            found = true;
        }
        // The list owns the address bytes, which is why they were copied out before this point.
        freeifaddrs(list);
        return found;
    }

    std::mutex m_nodeLock;
    bool m_nodeKnown = false;
    std::uint8_t m_node[6] = {};
};

HostIdentity g_host;
SystemIdentity* g_current = &g_host;

}  // namespace

SystemIdentity& systemIdentity() { return *g_current; }

void setSystemIdentity(SystemIdentity* identity) { g_current = identity ? identity : &g_host; }

}  // namespace win32
