/*
 * Works out, frame by frame, the body UMID that four lists of changes call for: basic, when, where
 * and who. initialise copies the lists and rewinds, advance moves on one frame and to entries that
 * begin there, and bodyUmidAt joins the parts for that frame, so it needs at least one advance
 * first. The parts share a mode that decides between a basic and an extended result. The umidwhen
 * functions read and write the unit count and the date packed into the 8 when bytes.
 */
#include "core/companion/body_umid_change_table.h"

#include <algorithm>
#include <string>
#include "core/api/message_ids.h"
#include "core/companion/expected_nrt_values.h"
#include "core/companion/unnamed_value.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

using Status = NonRealTimeMeta::ChangeStatus;
using Bytes = std::vector<std::uint8_t>;

// Cuts a longer value and pads a shorter one with zeros, so callers can index fixed positions
// whatever length the list gave.
Bytes sized(const Bytes& value, std::size_t size) {
    Bytes out(size, 0);
    std::copy_n(value.begin(), std::min(size, value.size()), out.begin());
    return out;
}

bool allZero(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// C++ division rounds towards zero; this rounds down, so -1 unit falls in day -1 and not in day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

namespace umidwhen {

truv::MXFRational unitRate(const Bytes& when) {
    static const struct {
        std::uint8_t code;
        truv::MXFRational rate;
    } rates[] = {{0, {750, 1}},   {1, {500, 1}},    {2, {24, 1}},          {3, {24000, 1001}},
                 {4, {25, 1}},    {6, {30, 1}},     {7, {30000, 1001}},    {8, {48, 1}},
                 {9, {48000, 1001}}, {10, {50, 1}}, {12, {60, 1}},         {13, {60000, 1001}},
                 {14, {72, 1}},   {16, {75, 1}},    {18, {90, 1}},         {20, {96, 1}},
                 {22, {100, 1}},  {24, {120, 1}},   {60, {44100, 64}},     {61, {44100000, 64064}}};
    // The low six bits are the rate code; the top two belong to the unit count.
    const std::uint8_t code = static_cast<std::uint8_t>(sized(when, 8)[0] & 0x3F);
    for (const auto& row : rates)
        if (row.code == code) return row.rate;
    throw lumbra::UnnamedValue("supported unit rate (code " + std::to_string(code) + ")",
                               "unit rate code " + std::to_string(code));
}

// Rounds up to whole units: 25/1 gives 2160000, and 30000/1001 gives 2589411 from 2589410.59.
std::uint64_t unitsPerDay(const truv::MXFRational& rate) {
    const std::uint64_t n = static_cast<std::uint64_t>(rate.numerator) * 86400u;
    const std::uint64_t d = static_cast<std::uint64_t>(rate.denominator);
    return (n + d - 1) / d;
}

// A 26-bit count whose lowest two bits are the top bits of byte 0. Bytes 0x44, 0x02, 0, 0 give 1 +
// 2 x 4 = 9, beside the rate code 4.
std::int64_t units(const Bytes& when) {
    const Bytes w = sized(when, 8);
    return std::int64_t{w[3]} * 262144 + std::int64_t{w[2]} * 1024 + std::int64_t{w[1]} * 4 + (w[0] >> 6);
}

// Keeps the rate code in byte 0. Bits above the 26th are dropped, so the caller must bring the
// value within one day first.
void setUnits(Bytes& when, std::int64_t value) {
    when = sized(when, 8);
    when[0] = static_cast<std::uint8_t>((when[0] & 0x3F) | ((value & 3) << 6));
    when[1] = static_cast<std::uint8_t>(value >> 2);
    when[2] = static_cast<std::uint8_t>(value >> 10);
    when[3] = static_cast<std::uint8_t>(value >> 18);
}

// Reads six decimal digits, two to a byte, highest pair in byte 6: 0x23, 0x01, 0x06 in bytes 4 to
// 6 is day 60123.
std::int64_t mjd(const Bytes& when) {
    const Bytes w = sized(when, 8);
    util::assert_true((w[7] & 0x80) != 0, "is MJD date");
    std::int64_t day = 0;
    for (int i = 6; i >= 4; --i) {
        const int high = w[i] >> 4, low = w[i] & 0x0F;
        util::assert_true(high < 10 && low < 10, "valid MJD date");
        day = day * 100 + high * 10 + low;
    }
    return day;
}

void setMjd(Bytes& when, std::int64_t day) {
    // Three bytes hold six digits at most. The check comes before when is touched, so a throw
    // leaves it unchanged.
    if (day < 0 || day >= 1000000)
        throw lumbra::UnnamedValue("valid range for MJD (day " + std::to_string(day) + ")",
                                   "Modified Julian Date day " + std::to_string(day));
    when = sized(when, 8);
    for (int i = 4; i <= 6; ++i) {
        const std::int64_t pair = day % 100;
        when[i] = static_cast<std::uint8_t>(((pair / 10) << 4) | (pair % 10));
        day /= 100;
    }
    when[7] = static_cast<std::uint8_t>(when[7] | 0x80);
}

}  // namespace umidwhen

BodyUMIDChangeTableCalculator::BodyUMIDChangeTableCalculator(truv::MXFRational editRate) : m_editRate(editRate) {}
BodyUMIDChangeTableCalculator::~BodyUMIDChangeTableCalculator() = default;

void BodyUMIDChangeTableCalculator::setErrorHandler(truv::ErrorHandler* handler) { m_handler = handler; }

void BodyUMIDChangeTableCalculator::report(int level, const util::uuid& id, const std::string& text) {
    if (!m_handler) return;
    if (level == 1)
        m_handler->warning(id, text);
    else
        m_handler->error(id, text);
}

// One flag serves all four lists: after the first bad status is reported, those of later frames
// and other lists stay silent.
void BodyUMIDChangeTableCalculator::reportOnce(int level, const std::string& text) {
    if (m_statusReported) return;
    m_statusReported = true;
    report(level, E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE, text);
}

void BodyUMIDChangeTableCalculator::initialise(const Entries& basic, const Entries& when, const Entries& where,
                                               const Entries& who) {
    // The first advance turns this into frame 0.
    m_frame = -1;
    m_stepReported = false;
    Table* tables[] = {&m_basic, &m_when, &m_where, &m_who};
    const Entries* lists[] = {&basic, &when, &where, &who};
    for (int i = 0; i < 4; ++i) {
        tables[i]->entries.clear();
        tables[i]->entries.reserve(lists[i]->size());
        for (const auto& entry : *lists[i]) tables[i]->entries.push_back(entry.value);
        tables[i]->cursor = 0;
    }
    for (const Entry& entry : m_when.entries) {
        // An all-zero value would read as rate code 0, 750 units a second, and be compared with
        // the edit rate as if it were a real one.
        if (entry.status == Status::none || allZero(sized(entry.value, 8))) continue;
        m_unitRateMismatch = !ratiosEqual(umidwhen::unitRate(entry.value), m_editRate);
        if (m_unitRateMismatch) report(1, E_XMLVALIDATOR_UNSUPPORTED, "body UMID unit rate doesn't match edit rate");
        break;
    }
}

// A cursor moves by at most one entry, and only when the next one starts on exactly this frame.
// The lists must therefore rise strictly in frameCount, or a cursor stays behind for good.
bool BodyUMIDChangeTableCalculator::advance() {
    ++m_frame;
    for (Table* table : {&m_basic, &m_when, &m_where, &m_who})
        if (!table->empty() && !table->isLast() && table->next().frameCount == m_frame) ++table->cursor;
    return true;
}

bool BodyUMIDChangeTableCalculator::stepWhen(int& mode, Bytes& when, std::uint64_t unitsPerDay, std::int64_t step) {
    if (mode == 0) {
        report(2, E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE, "not basic UMID");
        return false;
    }
    mode = 1;
    const Entry& w = m_when.at();
    when = sized(w.value, 8);
    // Signed, because a negative step can take the units below zero.
    const auto perDay = static_cast<std::int64_t>(unitsPerDay);
    // Counts from the entry's own value, not from the previous frame. At 25 units a second,
    // 2159990 plus 15 frames is 2160005, which becomes unit 5 of the next day.
    std::int64_t units = umidwhen::units(when) + step * (m_frame - std::int64_t{w.frameCount});
    // Whole days at once: a hostile step must not turn into a long loop.
    const std::int64_t days = floorDiv(units, perDay);
    units -= days * perDay;
    umidwhen::setUnits(when, units);
    // The date is read only when the day changes, since mjd asserts that a date in its form is
    // present.
    if (days != 0) umidwhen::setMjd(when, umidwhen::mjd(when) + days);
    return true;
}

// False means that the frame gets no UMID. Before the first entry the method succeeds and leaves
// mode alone.
bool BodyUMIDChangeTableCalculator::whenPart(int& mode, Bytes& when) {
    if (m_when.empty() || m_frame < m_when.at().frameCount) return true;
    const Entry& w = m_when.at();
    const auto takeValue = [&]() {
        if (mode == 0) {
            report(2, E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE, "not basic UMID");
            return false;
        }
        when = sized(w.value, 8);
        mode = 1;
        return true;
    };
    // On its own frame an entry's value stands unchanged, even for a moving status; the cases
    // below rule the frames after it.
    if (m_frame == w.frameCount) return w.status == Status::none || takeValue();
    const bool followedByValue = !m_when.isLast() && m_when.next().status != Status::none;
    const std::int64_t span = std::int64_t{m_when.isLast() ? w.frameCount : m_when.next().frameCount} - w.frameCount;
    switch (w.status) {
    case Status::none:
        mode = 0;
        return true;
    case Status::still:
    case Status::end:
    case Status::irregular:
        return takeValue();
    case Status::over:
        reportOnce(1, "unsupported BodyUmidWhenChange.status");
        return false;
    case Status::increment: {
        const truv::MXFRational u = umidwhen::unitRate(w.value);
        // With equal rates each frame is one unit, so no following value is needed.
        if (ratiosEqual(u, m_editRate)) return stepWhen(mode, when, umidwhen::unitsPerDay(u), 1);
        if (!followedByValue) {
            when = sized(w.value, 8);
            return true;
        }
        // Otherwise the step comes from the distance to the next value: from 100 to 120 over 10
        // frames is 2 units a frame, while 100 to 125 leaves a remainder and gives no UMID.
        const std::int64_t t = umidwhen::units(w.value), v = umidwhen::units(m_when.next().value);
        if (span <= 0 || (v - t) % span != 0) {
            if (!m_stepReported) report(1, E_XMLVALIDATOR_UNSUPPORTED, "UMID increment steps is not whole number");
            m_stepReported = true;
            return false;
        }
        return stepWhen(mode, when, umidwhen::unitsPerDay(u), (v - t) / span);
    }
    case Status::increase:
    case Status::decrease: {
        if (!followedByValue) {
            when = sized(w.value, 8);
            return true;
        }
        const truv::MXFRational u = umidwhen::unitRate(w.value);
        if (!ratiosEqual(u, m_editRate) || !ratiosEqual(umidwhen::unitRate(m_when.next().value), m_editRate))
            return false;
        const auto perDay = static_cast<std::int64_t>(umidwhen::unitsPerDay(u));
        std::int64_t t = umidwhen::units(w.value), v = umidwhen::units(m_when.next().value);
        // Whole days are added when the run crosses midnight. At 25 fps, falling from 5 to 2159995
        // in 10 frames lifts t to 2160005, a step of -1. Only the step uses the lifted value;
        // stepWhen starts from the entry again and moves the date itself.
        if (w.status == Status::decrease && t < v) t += ((v - t + perDay - 1) / perDay) * perDay;
        if (w.status == Status::increase && v < t) v += ((t - v + perDay - 1) / perDay) * perDay;
        if (span <= 0 || (v - t) % span != 0) return false;
        return stepWhen(mode, when, umidwhen::unitsPerDay(u), (v - t) / span);
    }
    default:
        reportOnce(2, "unsupported BodyUmidWhenChange.status");
        return false;
    }
}

// Where and who values do not move: a start value holds until the cursor reaches the next entry.
bool BodyUMIDChangeTableCalculator::otherPart(const Table& table, const char* name, int& mode, Bytes& part) {
    if (table.empty() || m_frame < table.at().frameCount) return true;
    const Entry& entry = table.at();
    switch (entry.status) {
    case Status::none:
        mode = 0;
        return true;
    case Status::start:
        if (mode == 0) {
            report(2, E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE, "not basic UMID");
            return false;
        }
        mode = 1;
        part = sized(entry.value, 12);
        return true;
    case Status::over:
        reportOnce(1, std::string("unsupported ") + name + ".status");
        return false;
    default:
        reportOnce(2, std::string("invalid ") + name + ".status");
        return false;
    }
}

std::optional<Umid> BodyUMIDChangeTableCalculator::bodyUmidAt() {
    util::assert_true(m_frame >= 0, "valid frame");
    if (m_basic.empty()) return std::nullopt;
    const Entry& b = m_basic.at();
    // Before the first basic entry the result is a basic UMID of 32 zero bytes, unlike the empty
    // result for a clip without basic entries.
    if (m_frame < b.frameCount) return Umid{0, Bytes(32, 0)};
    // 2 is a basic UMID so far, 1 an extended one, and 0 means there is no basic UMID to extend,
    // so a later value is an error.
    int mode = 2;
    Bytes basic(32, 0), when(8, 0), where(12, 0), who(12, 0);
    switch (b.status) {
    case Status::none:
        mode = 0;
        break;
    case Status::start:
        basic = sized(b.value, 32);
        break;
    case Status::over:
        reportOnce(1, "unsupported BodyUmidBasicChange.status");
        return std::nullopt;
    default:
        reportOnce(2, "invalid BodyUmidBasicChange.status");
        return std::nullopt;
    }
    if (!whenPart(mode, when)) return std::nullopt;
    if (!otherPart(m_where, "BodyUmidWhereChange", mode, where)) return std::nullopt;
    if (!otherPart(m_who, "BodyUmidWhoChange", mode, who)) return std::nullopt;
    Umid umid;
    umid.bytes = basic;
    if (mode == 1) {
        umid.kind = 1;
        // 32 + 8 + 12 + 12 bytes make the 64 of an extended UMID, in this fixed order.
        for (const Bytes* part : {&when, &where, &who}) umid.bytes.insert(umid.bytes.end(), part->begin(), part->end());
    }
    util::assert_true(umid.bytes.size() == 32 || umid.bytes.size() == 64, "valid size");
    return umid;
}

// May be called only after initialise found differing unit and edit rates. It compares just the
// unit counts, which may differ by one: 106 and 107 are similar, 106 and 108 are not.
bool BodyUMIDChangeTableCalculator::isSimilar(const Umid& a, const Umid& b) const {
    util::assert_true(m_unitRateMismatch, "allowSimilar is not enabled");
    if (a.kind != 1 || b.kind != 1) return false;
    for (const Umid* umid : {&a, &b}) {
        util::assert_true(umid->bytes.size() == 64, "is extended UMID");
        util::assert_true(umid->bytes[10] > 4, "is supported material type");
    }
    const Bytes whenA(a.bytes.begin() + 32, a.bytes.begin() + 40), whenB(b.bytes.begin() + 32, b.bytes.begin() + 40);
    const std::int64_t difference = umidwhen::units(whenA) - umidwhen::units(whenB);
    return difference > -2 && difference < 2;
}

}  // namespace lumbra
