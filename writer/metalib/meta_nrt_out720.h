#pragma once
// Walks the LTC and when change tables as they are written: at the 720p rates a table kept in
// record frames is written in full frames, and a lone last entry at frame 0 gains a closing entry.

#include <cstdint>

#include "metalib/meta_nrt.h"

// The following half step of a packed LTC value at tcFps 24, 25 or 30.
std::uint32_t metaLtcFollowingHalfStep(std::uint32_t value, std::uint32_t tcFps);

class NrtOut720 {
public:
    NrtOut720(bool active, std::uint32_t tcFps) : m_active(active), m_tcFps(tcFps) {}

    struct Ltc {
        bool valid;
        std::uint32_t frameCount, value, status;
        const LtcChange* entry;
        bool synthesised;
    };
    Ltc firstLtc(const LtcChangeTable& table) const;
    Ltc nextLtc(const LtcChangeTable& table, const Ltc& current) const;

    struct When {
        bool valid;
        std::uint32_t frameCount;
        std::uint8_t value[8];
        std::uint32_t status;
        const BodyUmidWhenChange* entry;
        bool synthesised;
    };
    When firstWhen(const NrtChgTable& table) const;
    When nextWhen(const NrtChgTable& table, const When& current) const;

private:
    Ltc ltcOf(const LtcChange* e) const;
    When whenOf(const BodyUmidWhenChange* e) const;
    bool m_active;
    std::uint32_t m_tcFps;
};
