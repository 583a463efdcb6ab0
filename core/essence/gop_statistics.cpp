/*
 * Gathers the picture types of the current GOP and, when it closes, folds them into running maxima
 * and flags that the check methods later compare with descriptor values. Callers add pictures,
 * call endGop at each GOP boundary and finish at the end of the stream. The checks belong after
 * finish, since it closes the pending GOP and sets the interlaced flag that doubles some counts.
 */
#include "core/essence/gop_statistics.h"

#include <algorithm>
#include "core/api/MXFStatistics.h"

namespace velk {
namespace veridane {

bool editRateEquals(const truv::MXFRational& reference, const std::optional<truv::MXFRational>& rate) {
    return rate && rationalsEqual(reference, *rate);
}

void GopStatistics::addPicture(std::uint8_t type) { m_current.push_back(type); }

void GopStatistics::endGop(bool lastGop) {
    if (!lastGop) ++m_gopsEnded;
    closeGop(lastGop, !lastGop);
}

void GopStatistics::finish(bool interlaced) {
    m_interlaced = interlaced;
    // Nothing is pending if the last GOP was already closed through endGop, so it is not counted
    // twice.
    if (m_current.empty()) return;
    closeGop(true, false);
}

void GopStatistics::closeGop(bool lastGop, bool compare) {
    // The first GOP with pictures becomes the reference; an empty one leaves the place open for
    // the next.
    if (m_reference.empty()) m_reference = m_current;
    if (compare) m_allIdentical = m_allIdentical && m_current == m_reference;
    // Clamped before the cast, since a GOP of 65536 pictures would otherwise wrap to length 0.
    std::size_t length = std::min<std::size_t>(m_current.size(), UINT16_MAX);
    m_longestGop = std::max<std::uint16_t>(m_longestGop, static_cast<std::uint16_t>(length));
    // For the types 1 3 3 2 3 3 the loop reports a run of 2 ending at index 3; the second run
    // reaches the end of the GOP and is counted after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < m_current.size(); ++i) {
        if (m_current[i] == 3) {
            ++run;
            continue;
        }
        if (run) countBRun(lastGop, run, i);
        run = 0;
    }
    if (run) countBRun(lastGop, run, m_current.size());
    m_current.clear();
}

void GopStatistics::countBRun(bool lastGop, std::size_t run, std::size_t endPosition) {
    std::uint16_t r = static_cast<std::uint16_t>(std::min<std::size_t>(run, UINT16_MAX));
    // A value of 0 means no B run has been seen yet, so the first run only sets the length to
    // compare with.
    if (m_longestBRun != 0) {
        bool bAfter = std::find(m_current.begin() + static_cast<std::ptrdiff_t>(endPosition), m_current.end(),
                                std::uint8_t(3)) != m_current.end();
        // The stream may stop in the middle of a run. With a longest run of 2, a last GOP of 1 3 3
        // 2 3 passes, but the same single B in an earlier GOP, or with more B pictures after it,
        // clears m_constantB for good.
        bool tolerated = lastGop && !bAfter && r < m_longestBRun;
        if (!tolerated) m_constantB = m_constantB && r == m_longestBRun;
    }
    m_longestBRun = std::max(m_longestBRun, r);
}

void GopStatistics::compareFlag(bool descriptor, bool bitstream, const util::uuid& id,
                                const std::string& name) const {
    if (!m_errorHandler || descriptor == bitstream) return;
    std::string text = name + " (" + (descriptor ? "true" : "false") + ") inconsistent with bitstream (" +
                       (bitstream ? "true" : "false") + ")";
    // Claiming a property the stream breaks is an error; failing to claim one it has is only a
    // warning.
    if (descriptor) m_errorHandler->error(id, text);
    else m_errorHandler->warning(id, text);
}

void GopStatistics::compareCount(std::uint64_t descriptor, std::uint64_t bitstream, const util::uuid& id,
                                 const std::string& name) const {
    if (!m_errorHandler || descriptor == bitstream) return;
    std::string text = name + " (" + std::to_string(descriptor) + ") inconsistent with bitstream (" +
                       std::to_string(bitstream) + ")";
    // A descriptor value below what the stream reaches is an error, a larger one only a warning.
    if (descriptor < bitstream) m_errorHandler->error(id, text);
    else m_errorHandler->warning(id, text);
}

void GopStatistics::checkClosedGop(bool descriptor, const util::uuid& id, const std::string& name) const {
    compareFlag(descriptor, m_allClosed, id, name);
}

void GopStatistics::checkConstantB(bool descriptor, const util::uuid& id, const std::string& name) const {
    compareFlag(descriptor, m_constantB, id, name);
}

void GopStatistics::checkIdenticalGop(bool descriptor, const util::uuid& id, const std::string& name) const {
    // The first GOP is the reference and the last is never compared: with fewer than two GOPs
    // before the last nothing was compared, and "identical" would be claimed without evidence.
    if (m_gopsEnded < 2) return;
    compareFlag(descriptor, m_allIdentical, id, name);
}

void GopStatistics::checkMaxGop(std::uint16_t descriptor, const util::uuid& id, const std::string& name) const {
    std::uint64_t bitstream = m_longestGop;
    // An interlaced GOP of 12 is compared as 24. Length 1 is left alone so that an intra-only
    // stream still matches 1, and the test for 0 below can recognise it.
    if (m_interlaced && bitstream != 1) bitstream *= 2;
    if (descriptor == 0) {
        // 0 stands for "unbounded"; only an intra-only stream contradicts it.
        if (bitstream == 1 && m_errorHandler)
            m_errorHandler->warning(id, name + " (0) inconsistent with bitstream (1)");
        return;
    }
    compareCount(descriptor, bitstream, id, name);
}

void GopStatistics::checkMaxBPictures(std::uint16_t descriptor, const util::uuid& id,
                                      const std::string& name) const {
    std::uint64_t bitstream = m_longestBRun;
    // Has no exception for 1: a run of 1 becomes 2. A descriptor value of 0 is compared as a plain
    // count here.
    if (m_interlaced) bitstream *= 2;
    compareCount(descriptor, bitstream, id, name);
}

void GopStatistics::checkMaxRefFrames(std::uint16_t descriptor, const util::uuid& id,
                                      const std::string& name) const {
    // Compared as noted, without doubling for interlaced streams.
    compareCount(descriptor, m_largestRefFrames, id, name);
}

}  // namespace veridane
}  // namespace velk
