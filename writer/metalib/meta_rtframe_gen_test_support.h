/*
 * Computes frame metadata on demand from a few settings and plays it through the change-point
 * calls. FrameStream's setters mostly store a value against the frame from which it holds, and
 * frame(i) takes the last setting at or before i; packet(i) gives that frame's KLV bytes
 * separately. record() walks the frames in order, hands the calls the previous and the current
 * frame, and fills the caller's NrtMeta. Frames are not stored, so a stream should be fully set up
 * before it is recorded: a later setting changes what the same index returns.
 */
#pragma once
// Generated real-time metadata of consecutive frames for tests and benchmarks: LTC with flags and
// jumps, user bits, basic or extended body UMIDs (When, Where, Who) and essence-mark packets.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "writer/metalib/meta_chgpoint.h"

namespace rtgen {

// Key of an essence-mark packet: ASCII (utf16 false) or UTF-16BE text.
inline std::vector<std::uint8_t> essenceMarkKey(bool utf16) {
    // The key has 16 bytes, and only the fourteenth tells the two text forms apart.
    return {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x03, 0x01, 0x02, 0x0A, 0x02,
            static_cast<std::uint8_t>(utf16 ? 1 : 0), 0x00, 0x00};
}

// Key, short BER length, then the text length byte and the text (ASCII bytes or UTF-16BE units).
inline std::vector<std::uint8_t> essenceMarkPacket(const std::u16string& text, bool utf16) {
    // The text length counts characters, the packet length bytes. "OK" gives 2, 'O', 'K' and a
    // packet length of 3 in ASCII, but 5 in UTF-16. The short length form ends at 127, so a text
    // may have at most 126 ASCII characters or 63 UTF-16 units; this is not checked here.
    std::vector<std::uint8_t> p = essenceMarkKey(utf16);
    std::vector<std::uint8_t> v{static_cast<std::uint8_t>(text.size())};
    for (char16_t c : text) {
        if (utf16) v.push_back(static_cast<std::uint8_t>(c >> 8));
        v.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    p.push_back(static_cast<std::uint8_t>(v.size()));
    p.insert(p.end(), v.begin(), v.end());
    return p;
}
inline std::vector<std::uint8_t> essenceMarkPacket(const std::string& text, bool utf16 = false) {
    // Each char is widened by itself with no decoding, so the text must be plain ASCII.
    return essenceMarkPacket(std::u16string(text.begin(), text.end()), utf16);
}

// Holds for 0 to 99: 26 becomes 0x26.
inline std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// When: time units with rate code (little-endian), then day, month, year in BCD.
inline void putWhen(std::uint8_t* out, std::uint32_t units, std::uint32_t rateCode, int yy, int mm, int dd) {
    // The rate code takes the low 6 bits, which leaves 26 for the units. 100 units with code 4
    // give 6404, or 0x1904, stored as 04 19 00 00.
    std::uint32_t t = units << 6 | (rateCode & 0x3F);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(t >> (8 * i));
    out[4] = bcd(dd);
    out[5] = bcd(mm);
    out[6] = bcd(yy);
    out[7] = 0;
}

// A 4-byte BCD coordinate of seven digits with its code nibble (byte 1 holds the lowest digits).
inline void putCoordinate(std::uint8_t* out, std::uint32_t value, std::uint8_t code) {
    // Takes two digits per round from the low end: 1234567 is stored as 67 45 23 01.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t two = value % 100;
        value /= 100;
        out[i] = bcd(static_cast<int>(two));
    }
    // The code replaces the upper digit of the last byte, which is why only seven digits fit.
    out[3] = static_cast<std::uint8_t>(code << 4 | (out[3] & 0x0F));
}

enum class UmidMode { None, Basic, Extended };

// The setters return the stream so that calls can be chained. Frame numbers given to them count
// from the start of the stream and do not include counterBase.
class FrameStream {
public:
    FrameStream(int tcFps, bool drop = false) : m_tcFps(tcFps), m_drop(drop) {}

    int tcFps() const { return m_tcFps; }
    FrameStream& startAt(std::int32_t ltcFrames) { m_start = ltcFrames; return *this; }
    // From frame onwards the time code runs delta frames further than before.
    FrameStream& jumpAt(std::uint32_t frame, std::int32_t delta) {
        // Deltas given for the same frame add up. The cached sums are dropped so that ltcFrames
        // builds them again; startAt need not do this, as the start is not part of them.
        m_jumps[frame] += delta;
        m_cumulative.clear();
        return *this;
    }
    // From frame onwards the hours byte carries bit 6 or not.
    FrameStream& hoursFlagFrom(std::uint32_t frame, bool on) { m_hoursFlag[frame] = on; return *this; }
    FrameStream& userBits(std::uint32_t ub) { m_ubit = ub; return *this; }
    FrameStream& counterBase(std::uint32_t base) { m_counterBase = base; return *this; }
    // From frame onwards the UMID is of this mode; each change makes a new material number.
    FrameStream& umidAt(std::uint32_t frame, UmidMode mode) { m_umid[frame] = mode; return *this; }
    FrameStream& whoAt(std::uint32_t frame, std::uint8_t user) { m_who[frame] = user; return *this; }
    FrameStream& whereAt(std::uint32_t frame, std::uint32_t altitude, std::uint32_t lon, std::uint32_t lat) {
        m_where[frame] = {altitude, lon, lat};
        return *this;
    }
    FrameStream& markAt(std::uint32_t frame, const std::string& text, bool utf16 = false) {
        // Shares its map with packetAt, so a frame carries at most one packet and the later call
        // wins.
        m_marks[frame] = essenceMarkPacket(text, utf16);
        return *this;
    }
    FrameStream& packetAt(std::uint32_t frame, std::vector<std::uint8_t> bytes) {
        m_marks[frame] = std::move(bytes);
        return *this;
    }

    NrtFrameRtMeta frame(std::uint32_t i) const {
        // Everything starts at zero, so the early returns below leave the UMID, or its extended
        // half, zero.
        NrtFrameRtMeta f{};
        f.frameCounter = m_counterBase + i;
        std::uint32_t ltc = 0;
        nrtFrmCntToLtc(m_tcFps, m_drop ? 2 : 1, ltcFrames(i), &ltc);
        f.ltc[0] = static_cast<std::uint8_t>(ltc >> 24);
        f.ltc[1] = static_cast<std::uint8_t>(ltc >> 16);
        f.ltc[2] = static_cast<std::uint8_t>(ltc >> 8);
        f.ltc[3] = static_cast<std::uint8_t>(ltc);
        // The flag is set after the conversion, on top of the hours digits.
        if (upTo(m_hoursFlag, i, false)) f.ltc[3] |= 0x40;
        for (int b = 0; b < 4; ++b) f.ubit[b] = static_cast<std::uint8_t>(m_ubit >> (8 * (3 - b)));
        // Finds the first mode change after i. If that is the first entry, no mode has been set
        // yet and the frame has no UMID.
        auto mode = m_umid.upper_bound(i);
        if (mode == m_umid.begin()) return f;
        --mode;
        if (mode->second == UmidMode::None) return f;
        static constexpr std::uint8_t kPrefix[10] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
        std::memcpy(f.umid, kPrefix, 10);
        f.umid[10] = 0x0D;
        // The length counts the bytes after itself: 0x13 is 19, for 13 + 19 = 32 bytes, and 0x33
        // is 51, for 64.
        f.umid[kNrtUmidLengthByte] = mode->second == UmidMode::Extended ? 0x33 : 0x13;
        // Derived from the frame where the mode began, so it stays the same until the next umidAt
        // entry. The multiplier is odd, so different frames give different numbers even after
        // 32-bit wrap; frame 0 gives 1.
        std::uint32_t material = mode->first * 2654435761u + 1;
        std::memcpy(f.umid + 16, &material, 4);
        if (mode->second != UmidMode::Extended) return f;
        // Taken from the time code count, so the When time follows the jumps too.
        std::uint32_t units = static_cast<std::uint32_t>(ltcFrames(i));
        putWhen(f.umid + kNrtWhenOffset, units, 4, 26, 12, 16);
        Where w = upTo(m_where, i, Where{});
        putCoordinate(f.umid + kNrtWhereOffset, w.altitude, 0);
        putCoordinate(f.umid + kNrtWhereOffset + 4, w.lon, 0);
        putCoordinate(f.umid + kNrtWhereOffset + 8, w.lat, 0);
        std::memcpy(f.umid + kNrtWhoOffset, "JPVELKORG", 9);
        // The user number is 1 until whoAt sets another.
        f.umid[kNrtWhoOffset + 11] = upTo(m_who, i, std::uint8_t{1});
        return f;
    }

    // The frame's KLV packet, empty when it carries none.
    const std::vector<std::uint8_t>& packet(std::uint32_t i) const {
        // Static, so the returned reference stays valid after the call. A reference to a stored
        // packet lasts until that packet is replaced or the stream ends.
        static const std::vector<std::uint8_t> kNone;
        auto it = m_marks.find(i);
        return it == m_marks.end() ? kNone : it->second;
    }

    std::int32_t ltcFrames(std::uint32_t i) const {
        // The running sums are built on first use, inside a const method, and kept until jumpAt
        // clears them.
        if (m_cumulative.empty() && !m_jumps.empty()) {
            std::int64_t sum = 0;
            for (const auto& j : m_jumps) m_cumulative.emplace_back(j.first, sum += j.second);
        }
        std::int64_t t = m_start + static_cast<std::int64_t>(i);
        // INT64_MAX as second member puts the search behind an entry for frame i itself, so a jump
        // counts from its own frame. With start 100, +10 at 5 and -3 at 8, frame 4 gives 104,
        // frame 5 gives 115 and frame 8 gives 100 + 8 + 7 = 115.
        auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), std::make_pair(i, INT64_MAX));
        if (it != m_cumulative.begin()) t += std::prev(it)->second;
        return static_cast<std::int32_t>(t);
    }

private:
    struct Where {
        std::uint32_t altitude = 0, lon = 0, lat = 0;
    };
    template <typename T>
    static T upTo(const std::map<std::uint32_t, T>& m, std::uint32_t i, T none) {
        // Both arguments must yield the same T, hence the typed uint8_t{1} in frame().
        auto it = m.upper_bound(i);
        if (it == m.begin()) return none;
        return std::prev(it)->second;
    }

    int m_tcFps;
    bool m_drop;
    std::int32_t m_start = 0;
    std::uint32_t m_ubit = 0;
    std::uint32_t m_counterBase = 0;
    std::map<std::uint32_t, std::int32_t> m_jumps;
    mutable std::vector<std::pair<std::uint32_t, std::int64_t>> m_cumulative;
    std::map<std::uint32_t, bool> m_hoursFlag;
    std::map<std::uint32_t, UmidMode> m_umid;
    std::map<std::uint32_t, std::uint8_t> m_who;
    std::map<std::uint32_t, Where> m_where;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_marks;
};

// Drives the change-point calls as the recording engine does for frames [0, count) of a stream.
struct RecordResult {
    std::int32_t firstError = 0;  // first non-zero KLV or UMID result
    std::uint32_t klvOver = 0;    // packets refused as over
};
// Expects a count of at least 1, because frame 0 is processed before the loop.
inline RecordResult record(NrtMeta* meta, const FrameStream& s, std::uint32_t count) {
    RecordResult out;
    const std::int32_t tcFps = s.tcFps();
    auto note = [&](std::int32_t r) {
        // A packet refused as over is counted apart and does not become firstError.
        if (r == META_OVER) ++out.klvOver;
        else if (r != 0 && out.firstError == 0) out.firstError = r;
    };
    auto packet = [&](std::uint32_t i, const NrtFrameRtMeta& f) {
        const std::vector<std::uint8_t>& p = s.packet(i);
        // Called for frames without a packet too, with null and size 0, so the table is told of
        // each frame in turn.
        if (meta->klvPacketTable)
            note(nrtTryKLVPacket(f.frameCounter, p.empty() ? nullptr : p.data(), p.size(), meta->klvPacketTable, 0));
    };
    meta->ltcChangeTable.tcFps = static_cast<std::uint32_t>(tcFps);
    NrtFrameRtMeta previous = s.frame(0);
    nrtSetChgTblStartFrame(meta, previous.frameCounter);
    // Frame 0 has no predecessor to compare with, so it goes through the init call instead of the
    // try calls.
    note(nrtInitUmidData(&previous, meta));
    packet(0, previous);
    for (std::uint32_t i = 1; i < count; ++i) {
        NrtFrameRtMeta current = s.frame(i);
        // Once the status reads 6 the time code check is skipped, while UMID and KLV handling goes
        // on.
        if (nrtGetNrtLtcCurStatus(meta) != 6) nrtChkLTCPro(&previous, &current, tcFps, meta);
        note(nrtTryUmidPro(&previous, &current, meta));
        if (meta->bodyUmidWhereChangeTable)
            note(nrtTryUmidWherePro(&previous, &current, meta->bodyUmidWhereChangeTable));
        packet(i, current);
        // Comes last, as the checks above need both frames of the pair.
        previous = current;
    }
    // After the loop previous is the last frame, and its time code is written with status 3 set
    // just before.
    nrtSetNrtLtcCurStatus(meta, 3);
    nrtWriteLTCData(&previous, meta);
    meta->duration = count;
    return out;
}

}  // namespace rtgen
