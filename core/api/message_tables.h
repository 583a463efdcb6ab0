#pragma once
// Names of the message identifiers, the tables that map them to summary statuses, and the
// summary texts. All are built once and never change afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "truv/uuid.h"

namespace velk {
namespace veridane {

// Identifier to the name shown in detail lines; kit and core identifiers together.
const std::map<util::uuid, std::string>& errorNameTable();
std::optional<std::string> errorName(const util::uuid& id);

struct SummaryStatusRow {
    bool always;           // summarise at every level, not only at error and fatal
    std::uint32_t status;  // 0 to 41, see summaryText
};

struct SummaryStatusEntry {
    util::uuid id;
    SummaryStatusRow row;
};

class SummaryStatusTable {
public:
    explicit SummaryStatusTable(std::vector<SummaryStatusEntry> rows);
    std::optional<SummaryStatusRow> find(const util::uuid& id) const;
    const std::vector<SummaryStatusEntry>& rows() const { return m_rows; }
    std::size_t size() const { return m_index.size(); }

private:
    std::vector<SummaryStatusEntry> m_rows;
    std::map<util::uuid, SummaryStatusRow> m_index;
};

const SummaryStatusTable& indexStatusTable4KDeck();
const SummaryStatusTable& summaryStatusTable4K();
const SummaryStatusTable& summaryStatusTableHD();

inline constexpr std::uint32_t kSummaryStatusCount = 42;
inline constexpr std::uint32_t kSummaryStatusAborted = 0;
inline constexpr std::uint32_t kSummaryStatusNotSpecified = 7;
inline constexpr std::uint32_t kSummaryStatusNotSelectedTarget = 31;  // %1% is the 4K target's name
inline constexpr std::uint32_t kSummaryStatusCancelled = 33;

// The stored English text; a status out of range gives the text of status 7.
const std::string& englishSummaryText(std::uint32_t status);
// The same, translated in the summary domain.
std::string summaryText(std::uint32_t status);

}  // namespace veridane
}  // namespace velk
