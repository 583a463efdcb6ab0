#pragma once
// Replays an NRT LtcChangeTable frame by frame: the LTC word of each edit unit of the clip.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include "core/sidecar/nrt_meta.h"
#include "truv/ErrorHandler.h"
#include "truv/TimecodeCalculator.h"
#include "truv/types.h"

namespace lumbra {

// Four timecode bytes (frames, seconds, minutes, hours) and four user-bit bytes.
using LtcWord = std::array<std::uint8_t, 8>;

// A stored value as an LTC word: shorter values are padded with zero bytes, longer ones cut.
LtcWord ltcWordOf(const std::vector<std::uint8_t>& value);

class LTCChangeTableCalculator {
public:
    class FatalError : public std::runtime_error {
    public:
        explicit FatalError(const std::string& text) : std::runtime_error(text) {}
    };

    LTCChangeTableCalculator();
    virtual ~LTCChangeTableCalculator();
    // Not owned; without one nothing is reported, but exceptions are thrown all the same.
    virtual void setErrorHandler(truv::ErrorHandler* handler);

    void initialise(const struct NonRealTimeMeta::LtcChangeTable& table, truv::MXFRational editRate);
    // False once the table has ended; the frame then stays where it was.
    bool advance();
    // Empty when the timecode of the current frame cannot be computed.
    std::optional<LtcWord> timecodeAt();
    std::int64_t frame() const { return m_frame; }

private:
    using Entry = NonRealTimeMeta::ChangeEntry;

    bool isLast() const { return m_current + 1 >= m_entries.size(); }
    const Entry& current() const { return m_entries[m_current]; }
    const Entry& next() const { return m_entries[m_current + 1]; }
    void enterCurrent();
    std::int32_t frameNumberOf(const std::vector<std::uint8_t>& value) const;
    [[noreturn]] void fatal(const std::string& text);
    void reportOnce(int level, const std::string& text);

    std::vector<Entry> m_entries;
    std::uint8_t m_tcFps = 0;
    bool m_halfStep = false;
    std::uint32_t m_subFrames = 1;
    std::int64_t m_frame = -1;
    std::size_t m_current = 0;
    std::unique_ptr<truv::TimecodeCalculator> m_calculator;
    std::int32_t m_tcCurrent = 0;
    std::int32_t m_tcNext = 0;
    truv::ErrorHandler* m_handler = nullptr;
    bool m_reported = false;
    std::uint32_t m_ticks = 1;
    std::uint8_t m_factor = 1;
};

// The sub-frame index written into the flag bits of a timecode's four bytes; fails
// "valid sub frames" unless factor <= 32 and index < factor.
void writeSubFrameIndex(std::uint8_t bytes[4], std::uint32_t baseCode, std::uint32_t factor,
                        std::uint32_t index);

}  // namespace lumbra
