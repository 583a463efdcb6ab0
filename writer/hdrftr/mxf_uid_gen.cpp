// UUID and package UMID maker.
#include "writer/hdrftr/mxf_uid_gen.h"

#include <sys/random.h>

#include <cstring>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_umid.h"
#include "platform/win32/system_identity.h"

namespace {
constexpr const char* kMehfModule = "src\\mxf_uid_gen";
constexpr const char* kMetaModule = kMehfModule;
// One tick is 100 ns, the unit of a UUID timestamp, so this is also how many distinct timestamps
// one second can give.
constexpr std::uint64_t kPerSecond = 10000000;
// Seconds from 15 October 1582, where UUID time starts, to 1 January 1970.
constexpr std::int64_t kGregorianOffset = 12219292800LL;

struct Clock {
    std::int64_t second;
    std::uint64_t counter;
};
// The last second used and the ticks handed out in it. Every caller of mxfUidGenUuid shares it, so
// it is read and changed under META_LOCK(10).
Clock g_clock{0, 0};

std::uint16_t randomWord() {
    std::uint16_t v = 0;
    if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) v = static_cast<std::uint16_t>(win32::systemIdentity().randomSeed());
    return v;
}

std::uint16_t nextPrs16() {
    std::int32_t v = umidGenPrs16(1, 0);
    return v < 0 ? 0 : static_cast<std::uint16_t>(v);
}

// Writes the low 32 bits first, then bits 32 to 47, then the top 12 bits under the version nibble.
// With version 1, 0x0123456789ABCDEF becomes 89 AB CD EF 45 67 11 23. mxfUuidTimestamp is the
// inverse.
void putTimestamp(std::uint8_t* u, std::uint64_t ts, std::uint8_t version) {
    for (int i = 0; i < 4; ++i) u[i] = static_cast<std::uint8_t>(ts >> (24 - 8 * i));
    u[4] = static_cast<std::uint8_t>(ts >> 40);
    u[5] = static_cast<std::uint8_t>(ts >> 32);
    u[6] = static_cast<std::uint8_t>(((ts >> 56) & 0x0F) | (version << 4));
    u[7] = static_cast<std::uint8_t>(ts >> 48);
}

// Adds within the low six bits, keeps bit 7 and sets bit 6. The callers add 15 at most, so a carry
// out of bit 5 lands in bit 6, which is set anyway, and cannot reach bit 7.
std::uint8_t bump23(std::uint8_t b, std::uint32_t add) {
    return static_cast<std::uint8_t>((b & 0xC0) | ((b & 0x3F) + add) | 0x40);
}

// Eight tracks is the size of MxfUmidSet::track. Both makers check before their first write, so a
// refused request leaves the output untouched.
bool validRequest(const MxfUmidRequest* r, const MxfUmidSet* out) {
    return r && out && r->tracks >= 0 && r->tracks <= 8 && r->kind >= 0 && r->kind <= 3;
}

void fileUmid(std::uint8_t* u) {
    u[10] = 0x0D;
    u[13] = 0xFF;
    u[14] = 0x00;
    u[15] = 0x00;
}

// Tracks are told apart by the number in bytes 16 to 19, taken as little-endian, and not by byte
// 23 as for kind 0.
void kind2(const MxfUmidRequest* r, MxfUmidSet* out) {
    std::memcpy(out->file, r->base, 32);
    fileUmid(out->file);
    std::memcpy(out->material, r->base, 32);
    out->material[10] = 0x06;
    for (int i = 0; i < r->tracks; ++i) {
        std::uint8_t* t = out->track[i];
        std::memcpy(t, r->base, 32);
        t[10] = 0x08;
        std::uint32_t m = 0;
        for (int k = 0; k < 4; ++k) m |= static_cast<std::uint32_t>(t[16 + k]) << (8 * k);
        // The sum carries across bytes: with FE 11 in bytes 16 and 17, track 1 gets 00 12.
        m += 2u * static_cast<std::uint32_t>(i);
        for (int k = 0; k < 4; ++k) t[16 + k] = static_cast<std::uint8_t>(m >> (8 * k));
    }
}

}  // namespace

std::uint64_t mxfUuidTimestamp(const std::uint8_t* u) {
    std::uint64_t low = static_cast<std::uint64_t>(u[0]) << 24 | static_cast<std::uint64_t>(u[1]) << 16 |
                        static_cast<std::uint64_t>(u[2]) << 8 | u[3];
    std::uint64_t mid = static_cast<std::uint64_t>(u[4]) << 8 | u[5];
    std::uint64_t hi = static_cast<std::uint64_t>(u[6] & 0x0F) << 8 | u[7];
    return hi << 48 | mid << 32 | low;
}

void MxfUidGenTestHooks::setClock(std::int64_t second, std::uint64_t counter) { g_clock = {second, counter}; }

std::int32_t mxfUidGenUuid(std::uint8_t* out) {
    if (!out) return -1;
    // A failed lock is reported but does not stop the call; the flag keeps the unlock paired with
    // a lock that was really taken.
    const bool locked = META_LOCK(10) == 0;
    if (!locked) MEHF_ERR(10, 0, 0);
    std::int64_t now = 0;
    win32::systemIdentity().now(now);
    if (now == g_clock.second) {
        ++g_clock.counter;
        // One more tick would run into the next second's timestamps. Nothing has been written to
        // out yet, and further calls fail too until the clock shows another second.
        if (g_clock.counter >= kPerSecond) {
            if (locked && META_UNLOCK(10) != 0) MEHF_ERR(10, 1, 0);
            return -1;
        }
    } else {
        g_clock = {now, 0};
    }
    // Computed before the unlock because it reads the shared counter. Second 1797289800 with
    // counter 0 gives 14016582600 * 10000000 = 140165826000000000.
    const std::uint64_t ts =
        (static_cast<std::uint64_t>(now + kGregorianOffset) * kPerSecond + g_clock.counter) & 0x0FFFFFFFFFFFFFFFULL;
    if (locked && META_UNLOCK(10) != 0) MEHF_ERR(10, 1, 0);
    putTimestamp(out, ts, 1);
    const std::uint16_t seq = nextPrs16();
    // The top two bits are fixed to binary 10, the RFC 4122 variant, which leaves 14 bits for the
    // sequence.
    out[8] = static_cast<std::uint8_t>(((seq >> 8) & 0x3F) | 0x80);
    out[9] = static_cast<std::uint8_t>(seq);
    UmidGenContext ctx{};
    if (umidGenGetNodeId(&ctx) == 0) {
        const std::uint8_t node[6] = {ctx.node[0], ctx.node[1], ctx.node[2], ctx.node[5], ctx.node[6], ctx.node[7]};
        std::memcpy(out + 10, node, 6);
    } else {
        for (int i = 0; i < 3; ++i) {
            std::uint16_t r = randomWord();
            out[10 + 2 * i] = static_cast<std::uint8_t>(r >> 8);
            out[11 + 2 * i] = static_cast<std::uint8_t>(r);
        }
        // The multicast bit keeps random node bytes from matching a real adapter's address. The
        // version changes to 4, but the clock bits written above stay.
        out[10] |= 0x01;
        out[6] = static_cast<std::uint8_t>((out[6] & 0x0F) | 0x40);
    }
    return 1;
}

void mxfUidGenUuidSeries(std::uint8_t* out, const std::uint8_t* base, std::uint32_t offset) {
    if (!out || !base) return;
    // Only a base with the RFC variant and version nibble 1 continues as version 1; anything else
    // is numbered as version 4.
    const std::uint8_t version = base[8] >= 0x80 && base[8] <= 0xBF && (base[6] >> 4) == 1 ? 1 : 4;
    const std::uint64_t ts = mxfUuidTimestamp(base);
    for (std::uint32_t i = 0; i < 88; ++i) {
        std::uint8_t* u = out + 16 * i;
        std::memcpy(u, base, 16);
        // Only the timestamp moves along the series; bytes 9 to 15 stay those of the base. The sum
        // is 64-bit, then cut to 60 bits so that it cannot spill into the version.
        putTimestamp(u, (ts + offset + i) & 0x0FFFFFFFFFFFFFFFULL, version);
        u[8] = static_cast<std::uint8_t>((base[8] & 0x3F) | 0x80);
    }
}

std::int32_t mxfUidGenUmids(const MxfUmidRequest* r, MxfUmidSet* out) {
    if (!validRequest(r, out)) return -1;
    if (r->kind == 2) {
        kind2(r, out);
        return 0;
    }
    // Kinds 1 and 3 start from the second base here, whereas mxfUidGenUmidsForHeader uses the
    // first base for every kind.
    const std::uint8_t* b = r->kind == 0 ? r->base : r->base2;
    std::memcpy(out->file, b, 32);
    fileUmid(out->file);
    std::memcpy(out->material, b, 32);
    out->material[10] = 0x06;
    for (int i = 0; i < r->tracks; ++i) {
        std::uint8_t* t = out->track[i];
        std::memcpy(t, b, 32);
        t[10] = 0x08;
        // Track 0 keeps the base's byte 23 unchanged. With 0x97 there, track 1 gets 0x80 | (0x17 +
        // 2) | 0x40 = 0xD9.
        if (i >= 1) t[23] = bump23(b[23], 2u * static_cast<std::uint32_t>(i));
    }
    return 0;
}

std::int32_t mxfUidGenUmidsForHeader(const MxfUmidRequest* r, MxfUmidSet* out) {
    if (!validRequest(r, out)) return -1;
    const std::uint8_t* b = r->base;
    if (r->kind == 2) {
        kind2(r, out);
    } else if (r->kind == 0) {
        std::memcpy(out->file, b, 32);
        fileUmid(out->file);
        // File, material and track 0 all move one step from the base, later tracks two more each:
        // 0x17 gives 0x58 for these three and 0x5A for track 1.
        out->file[23] = bump23(b[23], 1);
        std::memcpy(out->material, b, 32);
        out->material[10] = 0x06;
        out->material[23] = bump23(b[23], 1);
        for (int i = 0; i < r->tracks; ++i) {
            std::memcpy(out->track[i], b, 32);
            out->track[i][10] = 0x08;
            out->track[i][23] = bump23(b[23], 1 + 2u * static_cast<std::uint32_t>(i));
        }
    } else {
        std::uint8_t u[32];
        std::memcpy(u, b, 32);
        // Sets the low two bits and clears the next two, so 0x20 becomes 0x23.
        u[11] = static_cast<std::uint8_t>((u[11] & 0xF3) | 0x03);
        // Wraps from 0xFF to 1, so byte 13 is never 0 here.
        u[13] = u[13] == 0xFF ? 1 : static_cast<std::uint8_t>(u[13] + 1);
        std::uint16_t c = nextPrs16();
        if (c == 0) c = 1;
        auto put = [](std::uint8_t* p, std::uint16_t v) {
            p[14] = static_cast<std::uint8_t>(v >> 8);
            p[15] = static_cast<std::uint8_t>(v);
        };
        put(u, c);
        std::memcpy(out->material, u, 32);
        out->material[10] = 0x06;
        for (int i = 0; i < r->tracks; ++i) {
            std::memcpy(out->track[i], u, 32);
            out->track[i][10] = 0x08;
            put(out->track[i], static_cast<std::uint16_t>(c + i));
        }
        std::memcpy(out->file, u, 32);
        out->file[10] = 0x0D;
        out->file[13] = 0xFF;
        // The file takes the same number as track 1; bytes 10 and 13 still tell the two apart.
        put(out->file, static_cast<std::uint16_t>(c + 1));
    }
    return 0;
}
