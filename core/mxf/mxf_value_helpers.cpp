/*
 * Compares, converts and reports MXF values through free functions that keep no state between
 * calls. Edit rates are matched against short fixed lists, one for the high-rate test and one for
 * the timecode base. The longest path is the label batch: darkPropertyLabels fetches a property's
 * bytes, wraps them in a stream and lets readLabelBatch walk the items. Malformed batches and
 * rates without a base throw util::assertion_failure, whereas the report functions only tell a
 * handler and return.
 */
#include "core/mxf/mxf_value_helpers.h"

#include <algorithm>
#include <initializer_list>
#include "core/api/MXFStatistics.h"
#include "core/util/assertion.h"
#include "core/util/big_endian.h"
#include "core/util/vector_istream.h"

namespace velk {
namespace veridane {

namespace {

constexpr std::size_t kLabelSize = 16;

// Bytes between the read position and the end; 0 when the stream cannot tell.
std::uint64_t bytesRemaining(std::istream& in) {
    const std::streampos here = in.tellg();
    if (here == std::streampos(-1)) return 0;
    in.seekg(0, std::ios_base::end);
    const std::streampos end = in.tellg();
    // The old position comes back before the end is judged, so the caller's next read starts where
    // it would have without the measuring.
    in.seekg(here);
    if (end == std::streampos(-1) || end < here) return 0;
    return static_cast<std::uint64_t>(end - here);
}

}  // namespace

bool equalsIgnoringVersion(const truv::KLVKey& a, const truv::KLVKey& b) { return a.equalsIgnoringVersion(b); }

bool timestampsDiffer(const truv::MXFTimestamp& a, const truv::MXFTimestamp& b) { return a != b; }

// The result does not depend on the handler: with a null one the text is lost but a false
// condition still returns false, so callers can branch on it.
bool reportErrorUnless(const bool& condition, const util::uuid& id, const std::string& text,
                       truv::ErrorHandler* handler) {
    if (!condition && handler) handler->error(id, text);
    return condition;
}

bool reportWarningUnless(const bool& condition, const util::uuid& id, const std::string& text,
                         truv::ErrorHandler* handler) {
    if (!condition && handler) handler->warning(id, text);
    return condition;
}

void reportError(const util::uuid& id, const std::string& text, truv::ErrorHandler* handler) {
    if (handler) handler->error(id, text);
}

bool isHighFrameRateEditRate(const truv::MXFRational& rate) {
    // Membership in the list decides, not a threshold: 100/2 matches 50/1, while 100/1 is faster
    // and still returns false.
    for (const truv::MXFRational& r : {truv::MXFRational{48000, 1001}, truv::MXFRational{48, 1},
                                       truv::MXFRational{50, 1}, truv::MXFRational{60000, 1001},
                                       truv::MXFRational{60, 1}})
        if (rationalsEqual(rate, r)) return true;
    return false;
}

std::uint16_t roundedTimecodeBase(const truv::MXFRational& rate, std::uint8_t& multiplier) {
    util::assert_true(rate.denominator != 0, "non-zero edit rate denominator");
    // Whole frames a second; summed in 64 bits so that a hostile numerator cannot overflow.
    const auto sum = static_cast<std::int32_t>(std::int64_t{rate.numerator} + rate.denominator - 1);
    // Adding denominator - 1 before the division rounds up: 30000/1001 gives 31000 / 1001 = 30,
    // and 25/1 stays 25.
    const auto frames = static_cast<std::uint16_t>(std::int64_t{sum} / rate.denominator);
    // The first divisor wins, so the order matters: 120 becomes 30 x 4 although 24 x 5 fits too. A
    // rate of 0 divides evenly and gives 30 x 0.
    for (const std::uint16_t base : {30, 25, 24}) {
        if (frames % base == 0) {
            multiplier = static_cast<std::uint8_t>(frames / base);
            return base;
        }
    }
    util::assert_true(false, "valid roundedTiemcodeBase");
    return 0;
}

std::uint16_t roundedTimecodeBase(const truv::MXFRational& rate) {
    std::uint8_t multiplier = 0;
    return roundedTimecodeBase(rate, multiplier);
}

// std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. It holds
// nothing finer than seconds, hence the zero quarter milliseconds.
truv::MXFTimestamp timestampFromTm(const std::tm& time) {
    truv::MXFTimestamp t;
    t.year = static_cast<std::uint16_t>(time.tm_year + 1900);
    t.month = static_cast<std::uint8_t>(time.tm_mon + 1);
    t.day = static_cast<std::uint8_t>(time.tm_mday);
    t.hour = static_cast<std::uint8_t>(time.tm_hour);
    t.minute = static_cast<std::uint8_t>(time.tm_min);
    t.second = static_cast<std::uint8_t>(time.tm_sec);
    t.quarterMilliseconds = 0;
    return t;
}

std::tm currentUtcTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's struct, where gmtime would return a static buffer shared between
    // threads.
    gmtime_r(&now, &utc);
    return utc;
}

TimecodeFields makeTimecodeFields(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                                  std::uint8_t frames, std::uint8_t fifth) {
    return TimecodeFields{hours, minutes, seconds, frames, fifth};
}

TimecodeFields timecodeFields(std::int64_t frameCount, const truv::TimecodeCalculator& calculator) {
    return calculator.split(calculator.toTimecode(frameCount));
}

bool timecodeFieldsEqual(const TimecodeFields& a, const TimecodeFields& b) { return a == b; }

// Null counts as empty text, since building a std::wstring from a null pointer is undefined.
bool wideTextEquals(const wchar_t* text, const std::wstring& other) {
    // Wide text holds whole code points; cutting them to 16 bits would make U+1F600 equal U+F600.
    return (text ? std::wstring(text) : std::wstring()) == other;
}

void readLabelBatch(std::istream& in, std::vector<truv::KLVKey>& labels) {
    std::uint32_t count = 0;
    std::uint32_t itemLength = 0;
    util::read_uint32_be(in, count);
    util::read_uint32_be(in, itemLength);
    // Old contents go only once both header fields are read; a failure in a later item leaves the
    // labels read so far in the list.
    labels.clear();
    // The count comes from the file: reserve no more than the bytes left can hold.
    labels.reserve(std::min<std::uint64_t>(count, bytesRemaining(in) / kLabelSize));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::streampos start = in.tellg();
        truv::KLVKey label;
        in.read(reinterpret_cast<char*>(label.bytes.data()), kLabelSize);
        util::assert_true(in.good() && in.gcount() == static_cast<std::streamsize>(kLabelSize), "successful read()");
        labels.push_back(label);
        // Signed arithmetic keeps a short item visible: length 12 gives -4 and fails, where an
        // unsigned difference would wrap to a large skip.
        const std::streamoff skip = std::streamoff(itemLength) - std::streamoff(kLabelSize);
        util::assert_true(skip >= 0, "valid external length");
        // The seek is measured from the item's start, not from the end of the label: an item of 20
        // bytes at position 8 leads to 28.
        in.seekg(start + std::streamoff(itemLength));
        util::assert_true(!in.fail(), "successful seekg()");
    }
}

// The bytes are a local declared before the stream, so they outlive it. A property too short for
// the eight header bytes fails an assertion instead of giving an empty list.
std::vector<truv::KLVKey> darkPropertyLabels(const truv::MetadataRoot& preface, const truv::KLVKey& key) {
    const std::vector<std::uint8_t> bytes = preface.getDarkProperty(key);
    util::vector_istream in(bytes);
    std::vector<truv::KLVKey> labels;
    readLabelBatch(in, labels);
    return labels;
}

}  // namespace veridane
}  // namespace velk
