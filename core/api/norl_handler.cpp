/*
 * Passes the writer library's log lines and its first failure on to the check's callback. Lines
 * enter a queue through the installed receiver and leave it in drainLog; a writer exception first
 * drains the queue, is then stored, and is turned by reportRefusal into a result row, a detail
 * line and a reason. The row's summary status comes from a table lookup on the exception's error
 * point. While a refusal is held, the exception is only stored until reportRefusal is called.
 */
#include "core/api/norl_handler.h"

#include <array>
#include <utility>
#include <boost/format.hpp>
#include "core/api/catalogue.h"
#include "core/api/message_tables.h"
#include "core/api/uuid_output.h"

namespace velk {
namespace veridane {

namespace {

constexpr util::uuid writerGroupA = util::uuid::parse("b9e50000-83c8-11e5-88e9-00237d535bd8");
constexpr util::uuid writerGroupB = util::uuid::parse("8e550000-929a-11e5-801b-00237d535bd8");

struct ByteToStatus {
    std::uint8_t byte2;
    std::uint32_t status;
};

// Values without a row, such as 2 or 25, fall back to kSummaryStatusNotSpecified in statusOf.
constexpr std::array<ByteToStatus, 24> groupAStatuses = {{
    {1, 0}, {3, 2}, {4, 3}, {5, 4}, {6, 29}, {7, 5}, {8, 6}, {9, 9}, {10, 11}, {11, 12}, {12, 8}, {13, 14},
    {14, 15}, {15, 16}, {16, 17}, {17, 18}, {18, 19}, {19, 20}, {20, 21}, {21, 24}, {22, 26}, {23, 27},
    {24, 10}, {29, 28},
}};

// The same byte means different things in the two groups: 1 gives status 0 in group A but 11 here,
// so the group must be settled before the lookup.
constexpr std::array<ByteToStatus, 5> groupBStatuses = {{{1, 11}, {2, 12}, {3, 4}, {4, 29}, {5, 5}}};

// Bytes 2 and 3 vary within a group and are skipped; the other fourteen must match.
bool inGroup(const util::uuid& id, const util::uuid& group) {
    for (std::size_t i = 0; i < 16; ++i)
        if (i != 2 && i != 3 && id.bytes[i] != group.bytes[i]) return false;
    return true;
}

template <std::size_t N>
std::uint32_t statusOf(const std::array<ByteToStatus, N>& table, std::uint8_t byte2) {
    for (const auto& row : table)
        if (row.byte2 == byte2) return row.status;
    return kSummaryStatusNotSpecified;
}

std::string repairStatusName(std::uint32_t status) {
    static const std::array<const char*, 4> names = {"NORL_NOREPAIR", "NORL_REPAIR_NEW", "NORL_REPAIR_OLD",
                                                     "NORL_REPAIR_FAIL"};
    return translate(kDomainDetailedMsg, status < names.size() ? names[status] : "unknown status");
}

}  // namespace

// An error point of group A with 6 in byte 2 gives status 29; one in neither group gives status 7.
std::uint32_t writerSummaryStatus(const util::uuid& errorPoint) {
    if (inGroup(errorPoint, writerGroupA)) return statusOf(groupAStatuses, errorPoint.bytes[2]);
    if (inGroup(errorPoint, writerGroupB)) return statusOf(groupBStatuses, errorPoint.bytes[2]);
    return kSummaryStatusNotSpecified;
}

// The base class is initialised before m_relay, so it must take a copy of callBack; moving there
// would leave m_relay empty.
NORLHandler::NORLHandler(std::shared_ptr<VeridaneCallBack> callBack,
                         std::shared_ptr<const ResolutionClassSource> statistics, const CheckOptions& options)
    : VeridaneHandler(callBack, std::move(statistics), options), m_relay(std::move(callBack)) {}

void NORLHandler::log(std::string line) { m_log.push(std::move(line)); }

void NORLHandler::drainLog(bool quiet) {
    // Lines that arrive while the loop runs are sent as well.
    while (m_log.size() > 0) {
        std::string line;
        try {
            m_log.pop(line);
        } catch (const util::concurrent_queue_closed_exception&) {
            return;
        }
        if (quiet)
            m_relay->messageNoThrow(line);
        else
            m_relay->message(line);
    }
}

void NORLHandler::writerException(const NorlWriterException& e, bool quiet) {
    // Quiet whatever the caller asked for, so that a cancellation cannot escape before the
    // exception is stored below.
    drainLog(true);
    if (!m_first) m_first = e;
    m_exception = e;
    if (!m_holding) reportRefusal(quiet);
}

void NORLHandler::reportRefusal(bool quiet) {
    // Cleared even when there is nothing to report, so that later exceptions are no longer held.
    m_holding = false;
    if (!m_first || m_reported || m_relay->isCancelled()) return;
    // Set before anything is sent, so a cancellation thrown halfway does not lead to a second
    // report.
    m_reported = true;
    const NorlWriterException& e = *m_first;
    const std::string summary = summaryText(writerSummaryStatus(e.errorPoint()));
    const std::string detail = (boost::format(translate(kDomainDetailedMsg, "ERROR: %|1$04X| %2% : %3%")) %
                                e.errorPoint() % repairStatusName(e.repairStatus()) % e.what())
                                   .str();
    // Calling an empty std::function would throw, so default facts stand in when no source was
    // set.
    RefusalFacts facts = m_facts ? m_facts() : RefusalFacts();
    facts.detail = e.detail();
    const std::string reason = refusalReason(e.errorPoint(), e.code(), facts);
    if (quiet) {
        m_relay->resultNoThrow(CheckResult::Refused, e.errorPoint(), summary);
        m_relay->messageNoThrow(detail);
        m_relay->messageNoThrow(reason);
    } else {
        m_relay->result(CheckResult::Refused, e.errorPoint(), summary);
        m_relay->message(detail);
        m_relay->message(reason);
    }
}

void installLogReceiver(NorlWriter::ClipWriter& writer, const std::shared_ptr<NORLHandler>& handler) {
    std::weak_ptr<NORLHandler> weak = handler;
    writer.setLoggerCallBack([weak](std::string line) {
        if (auto h = weak.lock()) h->log(std::move(line));
    });
}

void withdrawLogReceiver(NorlWriter::ClipWriter& writer) { writer.setLoggerCallBack({}); }

}  // namespace veridane
}  // namespace velk
