/*
 * Converts between running frame numbers and hour, minute, second and frame labels, with optional
 * drop-frame counting and sub-frames. Both factory functions build the same Calculator, whose
 * constructor settles the base, drop and factor values that the const methods then share.
 * toTimecode() wraps any frame number into one day before splitting it, while toFrameNumber()
 * throws on a label that does not exist.
 */
#include "truv/TimecodeCalculator.h"

#include <stdexcept>

namespace truv {
namespace {

class Calculator : public TimecodeCalculator {
public:
    // Zero base and factor become 1, so later divisions by them are defined. The initialisers read
    // m_base and m_drop, so the fields must stay declared in this order. Base 30 drops 30 / 15 = 2
    // labels per minute, base 60 drops 4.
    Calculator(std::uint8_t base, bool dropFrame, std::uint8_t factor)
        : m_base(base ? base : 1),
          m_drop(dropFrame && m_base % 30 == 0),
          m_factor(factor ? factor : 1),
          m_dropPerMinute(m_drop ? m_base / 15 : 0) {}

    std::uint8_t base() const override { return m_base; }
    bool dropFrame() const override { return m_drop; }
    std::uint8_t subFrameFactor() const override { return m_factor; }

    std::int64_t framesPerDay() const override { return framesPerDayInTimecodeFrames() * m_factor; }

    std::int64_t normalise(std::int64_t n) const override {
        const auto day = framesPerDay();
        n %= day;
        // The remainder of a negative number is not positive in C++, so a day is added: on base
        // 25, -1 becomes 2159999.
        return n < 0 ? n + day : n;
    }

    std::int64_t toFrameNumber(const TimecodeFields& f) const override {
        if (f.hours >= 24 || f.minutes >= 60 || f.seconds >= 60 || f.frames >= m_base || f.subFrame >= m_factor)
            throw std::range_error("invalid timecode fields");
        const std::int64_t totalMinutes = 60 * f.hours + f.minutes;
        if (m_drop && f.seconds == 0 && f.frames < m_dropPerMinute && totalMinutes % 10 != 0)
            throw std::range_error("timecode label skipped by drop frame");
        std::int64_t frames = (totalMinutes * 60 + f.seconds) * m_base + f.frames;
        // Minutes divisible by ten skip no labels: 00:10:00:00 on base 30 is 18000 - 2 * (10 - 1)
        // = 17982.
        frames -= m_dropPerMinute * (totalMinutes - totalMinutes / 10);
        return frames * m_factor + f.subFrame;
    }

    TimecodeFields toTimecode(std::int64_t frameNumber) const override {
        const std::int64_t n = normalise(frameNumber);
        TimecodeFields out;
        out.subFrame = static_cast<std::uint8_t>(n % m_factor);
        std::int64_t frames = n / m_factor;
        if (m_drop) {
            // Put back the labels skipped so far: per ten minutes nine minutes lose theirs.
            const std::int64_t perTenMinutes = 600 * m_base - 9 * m_dropPerMinute;
            const std::int64_t perMinute = 60 * m_base - m_dropPerMinute;
            const std::int64_t tens = frames / perTenMinutes;
            const std::int64_t rest = frames % perTenMinutes;
            frames += 9 * m_dropPerMinute * tens;
            // The first minute of ten is longer by m_dropPerMinute, hence the shift: frame 1800
            // gives (1800 - 2) / 1798 = 1, so 2 is added and 1802 reads as 00:01:00:02.
            if (rest >= m_dropPerMinute) frames += m_dropPerMinute * ((rest - m_dropPerMinute) / perMinute);
        }
        out.frames = static_cast<std::uint8_t>(frames % m_base);
        const std::int64_t seconds = frames / m_base;
        out.seconds = static_cast<std::uint8_t>(seconds % 60);
        out.minutes = static_cast<std::uint8_t>((seconds / 60) % 60);
        out.hours = static_cast<std::uint8_t>((seconds / 3600) % 24);
        return out;
    }

private:
    std::int64_t framesPerDayInTimecodeFrames() const {
        // 54 of the 60 minutes in an hour drop labels: base 30 gives 2592000 - 2592 = 2589408.
        return 86400LL * m_base - 24LL * 54 * m_dropPerMinute;
    }

    std::uint8_t m_base;
    bool m_drop;
    std::uint8_t m_factor;
    std::int64_t m_dropPerMinute;
};

}  // namespace

std::unique_ptr<TimecodeCalculator> createTimecodeCalculator(std::uint8_t base, bool dropFrame, bool highFrameRate) {
    return std::make_unique<Calculator>(base, dropFrame, highFrameRate ? 2 : 1);
}

std::unique_ptr<TimecodeCalculator> createTimecodeCalculator(std::uint8_t base, bool dropFrame,
                                                             std::uint8_t subFrameFactor) {
    // Zero passes this check and becomes 1 in the constructor.
    if (subFrameFactor > 32) throw std::range_error("invalid sub-frame factor");
    return std::make_unique<Calculator>(base, dropFrame, subFrameFactor);
}

}  // namespace truv
