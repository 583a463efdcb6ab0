/*
 * Makes one UMID per recording and derives each frame's 64-byte UMID from it or from a source
 * UMID. setUmidNode() has to come before generateBasicUmid(), which copies the node into the
 * context that finalizeUmid() later reuses. The single instance holds this state without a lock.
 */
#include "writer/recording/rec_umid_generator.h"

#include <cstring>

#include "writer/metalib/meta_timecode.h"
#include "writer/metalib/meta_umid.h"

namespace NorlWriter {

namespace {

// Byte 12 counts the bytes after it: 13 + 0x13 is 32, 13 + 0x33 is 64. Any other value gives 0,
// meaning unusable.
std::size_t umidLength(const std::uint8_t* u) { return u[12] == 0x13 ? 32 : u[12] == 0x33 ? 64 : 0; }

class EngineUmidGenerator : public UmidGenerator {
public:
    std::int32_t generateBasicUmid(std::int32_t fpsCode) override {
        std::memset(m_umid, 0, sizeof m_umid);
        std::memset(&m_ctx, 0, sizeof m_ctx);
        // A node that cannot be read stays zero; the UMID is still made.
        (void)umidGenSetParam(&m_ctx, fpsCode, 2, 0, 0, 1, 0);
        // Done after umidGenSetParam() so that the node set by the caller is the one that stays.
        std::memcpy(m_ctx.who, m_node, sizeof m_node);
        MetaTime t{};
        if (umidGetLocalTimeInfo(&t, &m_ctx.utcOffsetMinutes, &m_ctx.tzCode) != 0) return -1;
        m_ctx.sec = t.sec, m_ctx.min = t.min, m_ctx.hour = t.hour;
        m_ctx.mday = t.mday, m_ctx.mon = t.mon, m_ctx.year = t.year;
        if (umidGenSnapClock(&m_ctx) != 0) return -1;
        std::uint8_t extended[64] = {};
        if (!umidGenOriBasicUmid(&m_ctx, m_umid)) return -1;
        // The source pack of the recording's own UMID; its basic part stays the one just made.
        std::memcpy(extended, m_umid, 32);
        if (!umidGenOriExtendedUmid(&m_ctx, extended)) return -1;
        std::memcpy(m_umid + 32, extended + 32, 32);
        m_sequence = m_ctx.snapClock;
        return 0;
    }

    void copyBasicUmid(std::uint8_t* target, std::size_t size) override {
        if (!target || size < 32) return;
        std::memcpy(target, m_umid, 32);
        target[12] = 0x13;
    }

    void setUmidNode(const std::uint8_t node[12]) override { std::memcpy(m_node, node, sizeof m_node); }

    void getUmidSequence(std::uint8_t out[4]) override {
        // Lowest byte first: 0x01020304 comes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(m_sequence >> (8 * i));
    }

    void finalizeUmid(std::uint8_t out64[64], const std::uint8_t* source, std::int64_t framePosition, std::int32_t,
                      std::int32_t mode) override {
        m_ctx.frameOffset = static_cast<std::int32_t>(framePosition);
        m_ctx.mode = mode;
        std::uint8_t u[64] = {};
        // A missing source, or one of unknown length, falls back to the recording's own basic UMID
        // with a fresh extended part.
        if (const std::size_t n = source ? umidLength(source) : 0) {
            std::memcpy(u, source, n);
            (void)umidGenUpdateUmid(&m_ctx, u);
            // Runs after the update, so these 16 bytes of the recording's own UMID have the last
            // word.
            if ((source[11] & 0x0F) == 0x0F) std::memcpy(u + 16, m_umid + 16, 16);
        } else {
            std::memcpy(u, m_umid, 32);
            (void)umidGenOriExtendedUmid(&m_ctx, u);
        }
        std::memcpy(out64, u, 64);
    }

private:
    UmidGenContext m_ctx{};
    std::uint8_t m_umid[64] = {};
    std::uint8_t m_node[12] = {};
    std::uint32_t m_sequence = 0;
};

}  // namespace

UmidGenerator& engineUmidGenerator() {
    static EngineUmidGenerator generator;
    return generator;
}

}  // namespace NorlWriter
