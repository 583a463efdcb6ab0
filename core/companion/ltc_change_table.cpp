/*
 * Expands a sparse table of timecode changes into one LTC word per frame. initialise copies the
 * entries, derives the sub-frame factor and the edit units per timecode frame, and builds the
 * calculator. After that advance steps to a frame and timecodeAt gives its word, so advance has to
 * be called first. Between entries the value is interpolated from the cached frame numbers of the
 * current entry and its successor. An unusable table throws FatalError; a doubtful change is
 * reported once and gives no value.
 */
#include "core/companion/ltc_change_table.h"

#include <algorithm>
#include <string>
#include "core/api/message_ids.h"
#include "core/companion/nrt_vocabularies.h"
#include "core/util/assertion.h"

namespace lumbra {

namespace {

using Status = NonRealTimeMeta::ChangeStatus;

std::uint8_t bcd(std::uint32_t value) { return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10)); }

// Which flag bit holds each bit of the sub-frame index: byte, bit.
struct FlagBit {
    int byte;
    int bit;
};

// The index bits lie above the BCD tens, in bit 7 of the four bytes and bit 6 of byte 3. Index
// bits 1 and 3 have the same place in both families; 0, 2 and 4 move.
FlagBit flagBitOf(std::uint32_t indexBit, bool family25) {
    switch (indexBit) {
    case 0: return family25 ? FlagBit{3, 7} : FlagBit{1, 7};
    case 1: return {0, 7};
    case 2: return family25 ? FlagBit{1, 7} : FlagBit{2, 7};
    case 3: return {3, 6};
    default: return family25 ? FlagBit{2, 7} : FlagBit{3, 7};
    }
}

}  // namespace

// A shorter value is padded with zero bytes and a longer one is cut.
LtcWord ltcWordOf(const std::vector<std::uint8_t>& value) {
    LtcWord word{};
    std::copy_n(value.begin(), std::min(value.size(), word.size()), word.begin());
    return word;
}

void writeSubFrameIndex(std::uint8_t bytes[4], std::uint32_t baseCode, std::uint32_t factor,
                        std::uint32_t index) {
    util::assert_true(factor <= 32 && index < factor, "valid sub frames");
    // Writes as many bits as the factor needs: none for 1, bit 0 for 2, bits 0 to 2 for 8. They
    // are cleared first, so an index copied with the entry's word does not linger.
    for (std::uint32_t bit = 0; bit < 5 && (2u << bit) <= factor; ++bit) {
        const FlagBit at = flagBitOf(bit, baseCode == 1);
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << at.bit);
        bytes[at.byte] = static_cast<std::uint8_t>((bytes[at.byte] & ~mask) | (((index >> bit) & 1u) ? mask : 0));
    }
}

LTCChangeTableCalculator::LTCChangeTableCalculator() = default;
LTCChangeTableCalculator::~LTCChangeTableCalculator() = default;

void LTCChangeTableCalculator::setErrorHandler(truv::ErrorHandler* handler) { m_handler = handler; }

// Throws even when no handler is set, so callers need no return after it.
void LTCChangeTableCalculator::fatal(const std::string& text) {
    if (m_handler) m_handler->fatalError(E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE, text);
    throw FatalError(text);
}

void LTCChangeTableCalculator::reportOnce(int level, const std::string& text) {
    if (m_reported) return;
    m_reported = true;
    if (!m_handler) return;
    if (level == 1)
        m_handler->warning(E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE, text);
    else
        m_handler->error(E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE, text);
}

// The masks strip flag bits that share a byte with the tens: a frames byte of 0x64 gives 4 + 10 x
// (6 & 3) = 24. A std::runtime_error becomes FatalError here without the handler being told.
std::int32_t LTCChangeTableCalculator::frameNumberOf(const std::vector<std::uint8_t>& value) const {
    try {
        const LtcWord word = ltcWordOf(value);
        for (int i = 0; i < 4; ++i) util::assert_true((word[i] & 0x0F) < 10, "valid decimal units");
        const auto digits = [&](int i, std::uint8_t tensMask) {
            return static_cast<std::uint8_t>((word[i] & 0x0F) + 10 * ((word[i] >> 4) & tensMask));
        };
        const std::uint32_t index = timecodeFlagBits(word.data(), roundedTimecodeBaseCode(m_tcFps), m_factor);
        return static_cast<std::int32_t>(m_calculator->toFrameNumber(digits(3, 0x3), digits(2, 0x7), digits(1, 0x7),
                                                                     digits(0, 0x3), static_cast<std::uint8_t>(index)));
    } catch (const std::runtime_error& error) {
        throw FatalError(error.what());
    }
}

void LTCChangeTableCalculator::enterCurrent() {
    m_tcCurrent = frameNumberOf(current().value);
    m_tcNext = isLast() ? m_tcCurrent : frameNumberOf(next().value);
    const Status status = current().status;
    // A rising timecode that passes midnight ends on a smaller number. At 25 frames without
    // sub-frames, 23:59:59:24 is 2,159,999 and the next value 0; adding the day's 2,160,000 makes
    // the difference 1.
    if (m_tcNext < m_tcCurrent && (status == Status::increment || status == Status::increase))
        m_tcNext += static_cast<std::int32_t>(m_calculator->framesPerDay());
}

void LTCChangeTableCalculator::initialise(const struct NonRealTimeMeta::LtcChangeTable& table, truv::MXFRational editRate) {
    m_entries.clear();
    m_entries.reserve(table.LtcChange.size());
    for (const auto& entry : table.LtcChange) m_entries.push_back(entry.value);
    m_tcFps = table.tcFps;
    m_halfStep = table.halfStep;
    m_subFrames = table.subFrames;
    if (m_entries.empty()) fatal("no ltc change table entries");
    m_reported = false;
    m_frame = -1;
    m_current = 0;
    // The drop-frame flag of the first entry decides for the whole table.
    const bool dropFrame = (ltcWordOf(m_entries.front().value)[0] & 0x40) != 0;
    m_factor = static_cast<std::uint8_t>((m_subFrames & 0xFF) * (m_halfStep ? 2 : 1));
    util::assert_true(editRate.denominator != 0, "non-zero edit rate denominator");
    // Rounds up, so 30000/1001 counts as 30 and 24000/1001 as 24.
    const std::int64_t whole =
        (std::int64_t{editRate.numerator} + editRate.denominator - 1) / editRate.denominator;
    // A zero factor would divide by zero; it counts as one sub-frame.
    const std::uint32_t rate = static_cast<std::uint16_t>(whole) / std::max<std::uint32_t>(m_factor, 1);
    // More sub-frames than edit units a second leave no timecode frame to count in.
    if (rate == 0)
        fatal("sub frame factor " + std::to_string(m_factor) + " leaves no timecode frame in the rounded edit rate " +
              std::to_string(static_cast<std::uint16_t>(whole)));
    // Edit units per timecode frame: a rate of 50 against a tcFps of 25 gives 2. If tcFps is 0 or
    // does not divide the rate, this stays 1 and counting goes on at the full rate.
    m_ticks = 1;
    if (rate != m_tcFps) {
        if (m_tcFps == 0 || rate % m_tcFps != 0) {
            if (m_handler)
                m_handler->error(E_XMLVALIDATOR_NRT_INVALID_LTC_CHANGE, "LtcChangeTable.tcFps is not a multiple of formatFps");
        } else {
            m_ticks = rate / m_tcFps;
        }
    }
    try {
        m_calculator = truv::createTimecodeCalculator(static_cast<std::uint8_t>(rate / m_ticks), dropFrame, m_factor);
    } catch (const std::runtime_error& error) {
        fatal(error.what());
    }
    enterCurrent();
}

// Returns false without moving once the end entry is current. That entry's own frame is still
// delivered, as the step that reaches it returns true.
bool LTCChangeTableCalculator::advance() {
    if (current().status == Status::end) return false;
    ++m_frame;
    if (isLast()) fatal("no next change");
    // The match is exact, so entries must come in rising frameCount order; one already behind
    // would never be reached.
    if (next().frameCount == m_frame) {
        ++m_current;
        enterCurrent();
    }
    return true;
}

std::optional<LtcWord> LTCChangeTableCalculator::timecodeAt() {
    const Entry& entry = current();
    const bool inside = m_frame >= entry.frameCount && (isLast() ? m_frame == entry.frameCount : m_frame < next().frameCount);
    util::assert_true(inside, "valid frame");
    if (entry.status == Status::end || m_frame == entry.frameCount) return ltcWordOf(entry.value);
    if (isLast()) fatal("no next change");

    const std::int64_t steps = (std::int64_t{next().frameCount} - entry.frameCount) / m_ticks;
    if (steps == 0) return std::nullopt;  // entries closer together than one timecode frame
    const std::int64_t difference = std::int64_t{m_tcNext} - m_tcCurrent;
    const Status status = entry.status;
    const bool stepping = status == Status::increment || status == Status::still || status == Status::increase ||
                          status == Status::decrease;
    // Entries 100 frames apart with 2 ticks give 50 steps; a difference of 75 leaves 25 over, so
    // no whole step fits.
    if (stepping && difference % steps != 0) {
        reportOnce(1, "timecode change is not a whole number of ticks");
        return std::nullopt;
    }
    const std::int64_t step = difference / steps;
    switch (status) {
    case Status::increment:
    case Status::still:
    case Status::increase:
    case Status::decrease: {
        const bool valid = (status == Status::increment && step == 1) || (status == Status::still && step == 0) ||
                           (status == Status::increase && step >= 2) || (status == Status::decrease && step < 0);
        if (valid) break;
        reportOnce(2, "invalid timecode change");
        return std::nullopt;
    }
    case Status::irregular:
    case Status::over:
        reportOnce(1, "unsupported LTCChangeTable.status");
        return std::nullopt;
    default:
        reportOnce(2, "invalid LTCChangeTable.status");
        return std::nullopt;
    }

    // Multiplies before dividing. At step 1 with 2 ticks, 2 and 3 frames past the entry both give
    // 1 and share a timecode.
    const auto offset = static_cast<std::int32_t>((m_frame - entry.frameCount) * step / m_ticks);
    // The sum can run past midnight when enterCurrent has added a day, so it is normalised before
    // the split.
    const std::int64_t t = m_calculator->normalise(std::int64_t{offset} + m_tcCurrent);
    const truv::TimecodeFields fields = m_calculator->toTimecode(t);
    // A larger tens digit would spill into the flag bits kept below.
    util::assert_true(fields.hours / 10 < 3 && fields.minutes / 10 < 8 && fields.seconds / 10 < 8 && fields.frames / 10 < 4,
                      "valid tens");
    LtcWord word = ltcWordOf(entry.value);
    word[3] = static_cast<std::uint8_t>((word[3] & 0xC0) | bcd(fields.hours));
    word[2] = static_cast<std::uint8_t>((word[2] & 0x80) | bcd(fields.minutes));
    word[1] = static_cast<std::uint8_t>((word[1] & 0x80) | bcd(fields.seconds));
    word[0] = static_cast<std::uint8_t>((word[0] & 0xC0) | bcd(fields.frames));
    // Comes last because the masks above keep the entry's old index bits. The base code is taken
    // from m_tcFps as in frameNumberOf, so reading and writing use the same places.
    writeSubFrameIndex(word.data(), roundedTimecodeBaseCode(m_tcFps), m_factor, fields.subFrame);
    return word;
}

}  // namespace lumbra
