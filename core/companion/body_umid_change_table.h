#pragma once
// Replays the four NRT body-UMID change tables frame by frame: the body UMID of each edit unit,
// basic or extended by its when, where and who parts.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>
#include "core/companion/umid_text.h"
#include "core/sidecar/nrt_meta.h"
#include "truv/ErrorHandler.h"
#include "truv/types.h"

namespace lumbra {

class BodyUMIDChangeTableCalculator {
public:
    using Entry = NonRealTimeMeta::ChangeEntry;
    using Entries = std::vector<Positioned<Entry>>;

    class FatalError : public std::runtime_error {
    public:
        explicit FatalError(const std::string& text) : std::runtime_error(text) {}
    };

    explicit BodyUMIDChangeTableCalculator(truv::MXFRational editRate);
    virtual ~BodyUMIDChangeTableCalculator();
    virtual void setErrorHandler(truv::ErrorHandler* handler);

    void initialise(const Entries& basic, const Entries& when, const Entries& where, const Entries& who);
    bool advance();
    std::optional<Umid> bodyUmidAt();
    std::int64_t frame() const { return m_frame; }
    bool unitRateMismatch() const { return m_unitRateMismatch; }
    // When parts less than 2 units apart; only once a unit-rate mismatch has been seen.
    bool isSimilar(const Umid& a, const Umid& b) const;

private:
    struct Table {
        std::vector<Entry> entries;
        std::size_t cursor = 0;
        bool empty() const { return entries.empty(); }
        const Entry& at() const { return entries[cursor]; }
        bool isLast() const { return cursor + 1 >= entries.size(); }
        const Entry& next() const { return entries[cursor + 1]; }
    };

    void reportOnce(int level, const std::string& text);
    void report(int level, const util::uuid& id, const std::string& text);
    // False when the frame has no result.
    bool whenPart(int& mode, std::vector<std::uint8_t>& when);
    bool stepWhen(int& mode, std::vector<std::uint8_t>& when, std::uint64_t unitsPerDay, std::int64_t step);
    bool otherPart(const Table& table, const char* name, int& mode, std::vector<std::uint8_t>& part);

    Table m_basic, m_when, m_where, m_who;
    truv::MXFRational m_editRate;
    std::int64_t m_frame = -1;
    truv::ErrorHandler* m_handler = nullptr;
    bool m_stepReported = false;
    bool m_unitRateMismatch = false;
    bool m_statusReported = false;
};

// The when part of a body UMID (8 bytes): unit rate, time of day in units, MJD date.
namespace umidwhen {
// Fails "supported unit rate" for a code outside the table.
truv::MXFRational unitRate(const std::vector<std::uint8_t>& when);
std::uint64_t unitsPerDay(const truv::MXFRational& rate);
std::int64_t units(const std::vector<std::uint8_t>& when);
void setUnits(std::vector<std::uint8_t>& when, std::int64_t units);
// Fail "is MJD date", "valid MJD date" / "valid range for MJD".
std::int64_t mjd(const std::vector<std::uint8_t>& when);
void setMjd(std::vector<std::uint8_t>& when, std::int64_t day);
}  // namespace umidwhen

}  // namespace lumbra
