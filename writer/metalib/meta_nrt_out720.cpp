/*
 * Turns stored LTC and when change entries into the entries to be written. When active, ltcOf and
 * whenOf double the frame counts and adjust the last entry, and the next functions add one closing
 * entry after a last entry at frame 0. Callers start with a first function and pass each result
 * back until valid is false; the results point into the table, which must outlive the walk.
 */
#include "metalib/meta_nrt_out720.h"

#include <cstring>

#include "metalib/meta_timecode.h"

namespace {

// The two tables number their statuses differently, so the codes are not interchangeable.
constexpr std::uint32_t kLtcIncrement = 1, kLtcEnd = 3;
constexpr std::uint32_t kWhenIncrement = 2, kWhenEnd = 4;

}  // namespace

std::uint32_t metaLtcFollowingHalfStep(std::uint32_t v, std::uint32_t tcFps) {
    std::uint32_t h = tcFps == 25 ? 0x80u : tcFps == 30 ? 0x800000u : 0;
    // With the half-step bit clear, setting it is the whole step: at 25, 0x24000010 becomes
    // 0x24000090. At 24 there is no such bit and the value is returned unchanged.
    if (!h || !(v & h)) return v | h;
    v &= 0xFF7FFF7Fu;
    bool drop = tcFps == 30 && (v & 0x40000000u);
    std::int32_t kind = tcFps == 25 ? 0 : drop ? 2 : 1;
    // Digits of the LTC bytes (frames first) in the timecode maths' order (hours first).
    std::uint32_t frames = (v >> 24) & 0x3F, seconds = (v >> 16) & 0x7F, minutes = (v >> 8) & 0x7F, hours = v & 0x3F;
    std::uint32_t tc = hours << 24 | minutes << 16 | seconds << 8 | frames;
    std::int32_t count = metaTcToFrmCnt(kind, tc);
    if (count < 0) return v;
    std::uint32_t next = metaFrmCntToTc(kind, count + 1);
    std::uint32_t flags = v & 0xC0808080u;  // flag bits of each byte outside the digits
    return flags | (next & 0x3F) << 24 | ((next >> 8) & 0x7F) << 16 | ((next >> 16) & 0x7F) << 8 | (next >> 24 & 0x3F);
}

NrtOut720::Ltc NrtOut720::ltcOf(const LtcChange* e) const {
    Ltc out{e != nullptr, 0, 0, 0, e, false};
    if (!e) return out;
    out.frameCount = e->frameCount, out.value = e->value, out.status = e->status;
    if (!m_active) return out;
    bool last = e->next == nullptr;
    out.frameCount = e->frameCount * 2;
    // A last entry at record frame 10 is written at 21, an earlier one at 20.
    if (last && e->frameCount != 0) {
        out.frameCount += 1;
        out.value = metaLtcFollowingHalfStep(e->value, m_tcFps);
    }
    if (last && e->frameCount == 0) out.status = kLtcIncrement;
    return out;
}

NrtOut720::Ltc NrtOut720::firstLtc(const LtcChangeTable& table) const { return ltcOf(table.first); }

NrtOut720::Ltc NrtOut720::nextLtc(const LtcChangeTable&, const Ltc& cur) const {
    // A synthesised entry still points at the real last one, so without this test the walk would
    // produce closing entries for ever.
    if (!cur.entry || cur.synthesised) return Ltc{false, 0, 0, 0, nullptr, false};
    if (m_active && !cur.entry->next && cur.entry->frameCount == 0)
        return Ltc{true, 1, metaLtcFollowingHalfStep(cur.entry->value, m_tcFps), kLtcEnd, cur.entry, true};
    return ltcOf(cur.entry->next);
}

NrtOut720::When NrtOut720::whenOf(const BodyUmidWhenChange* e) const {
    When out{e != nullptr, 0, {}, 0, e, false};
    if (!e) return out;
    out.frameCount = e->frameCount, out.status = e->status;
    std::memcpy(out.value, e->value, sizeof out.value);
    if (!m_active) return out;
    bool last = e->next == nullptr;
    out.frameCount = e->frameCount * 2;
    // Unlike LTC, the extra frame needs the end status, and the value bytes stay as stored.
    if (last && e->status == kWhenEnd && e->frameCount != 0) out.frameCount += 1;
    if (last && e->frameCount == 0) out.status = kWhenIncrement;
    return out;
}

NrtOut720::When NrtOut720::firstWhen(const NrtChgTable& table) const {
    return whenOf(static_cast<const BodyUmidWhenChange*>(table.first));
}

NrtOut720::When NrtOut720::nextWhen(const NrtChgTable&, const When& cur) const {
    if (!cur.entry || cur.synthesised) return When{false, 0, {}, 0, nullptr, false};
    if (m_active && !cur.entry->next && cur.entry->frameCount == 0) {
        When s = whenOf(cur.entry);
        s.frameCount = 1, s.status = kWhenEnd, s.synthesised = true;
        return s;
    }
    return whenOf(cur.entry->next);
}
