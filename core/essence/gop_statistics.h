#pragma once
// The GOP tracker shared by the long-GOP validators: it learns the GOP structure of a whole
// stream picture by picture and compares it with what the descriptor claims at the end.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "truv/ErrorHandler.h"
#include "truv/types.h"

namespace velk {
namespace veridane {

// False when the rate is absent or exactly one denominator is 0; else a cross-multiplied compare.
bool editRateEquals(const truv::MXFRational& reference, const std::optional<truv::MXFRational>& rate);

class GopStatistics {
public:
    // Picture coding types: 1 I, 2 P, 3 B.
    void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }

    void addPicture(std::uint8_t type);
    // Called before each I picture; the last GOP of a stream is neither compared nor held to
    // a full B run.
    void endGop(bool lastGop);
    void finish(bool interlaced);

    void checkClosedGop(bool descriptor, const util::uuid& id, const std::string& name) const;
    void checkConstantB(bool descriptor, const util::uuid& id, const std::string& name) const;
    // Only with two GOPs or more before the last one.
    void checkIdenticalGop(bool descriptor, const util::uuid& id, const std::string& name) const;
    void checkMaxGop(std::uint16_t descriptor, const util::uuid& id, const std::string& name) const;
    void checkMaxBPictures(std::uint16_t descriptor, const util::uuid& id, const std::string& name) const;
    void checkMaxRefFrames(std::uint16_t descriptor, const util::uuid& id, const std::string& name) const;

    void setNotClosed() { m_allClosed = false; }
    void noteRefFrames(std::uint16_t count) {
        if (count > m_largestRefFrames) m_largestRefFrames = count;
    }

    const std::vector<std::uint8_t>& currentGop() const { return m_current; }
    bool allClosed() const { return m_allClosed; }
    bool allIdentical() const { return m_allIdentical; }
    bool constantB() const { return m_constantB; }
    std::uint16_t longestGop() const { return m_longestGop; }
    std::uint16_t longestBRun() const { return m_longestBRun; }
    std::uint16_t largestRefFrames() const { return m_largestRefFrames; }
    bool interlaced() const { return m_interlaced; }

private:
    void closeGop(bool lastGop, bool compare);
    void countBRun(bool lastGop, std::size_t run, std::size_t endPosition);
    void compareFlag(bool descriptor, bool bitstream, const util::uuid& id, const std::string& name) const;
    void compareCount(std::uint64_t descriptor, std::uint64_t bitstream, const util::uuid& id,
                      const std::string& name) const;

    truv::ErrorHandler* m_errorHandler = nullptr;
    std::vector<std::uint8_t> m_reference;
    std::vector<std::uint8_t> m_current;
    bool m_allClosed = true;
    bool m_allIdentical = true;
    bool m_constantB = true;
    std::uint16_t m_longestGop = 1;
    std::uint16_t m_longestBRun = 0;
    std::uint16_t m_largestRefFrames = 0;
    bool m_interlaced = false;
    std::uint64_t m_gopsEnded = 0;  // by a following I picture
};

}  // namespace veridane
}  // namespace velk
