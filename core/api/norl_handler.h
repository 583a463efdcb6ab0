#pragma once
// What comes back from the writer library during a check: log lines, queued on the writer's
// threads and delivered on the check thread, and the first writer exception, reported as one
// refusal with one detail line.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "writer/api/ClipWriter.h"
#include "core/api/VeridaneCallBack.h"
#include "core/api/writer_refusal.h"
#include "core/api/veridane_handler.h"
#include "core/util/concurrent_queue.h"

namespace velk {
namespace veridane {

class NORLHandler : public VeridaneHandler {
public:
    NORLHandler(std::shared_ptr<VeridaneCallBack> callBack, std::shared_ptr<const ResolutionClassSource> statistics,
                const CheckOptions& options);

    // Called on the writer's threads.
    void log(std::string line);
    // Sends the queued lines unchanged; quiet swallows a cancellation instead of throwing it.
    void drainLog(bool quiet);
    // Only the first exception of a check is reported, with a plain line of why after the
    // writer's own. After holdRefusal, the report waits for reportRefusal.
    void writerException(const NorlWriterException& e, bool quiet);
    // The writer meets a refusal while the check reads, at a moment its threads decide: held back
    // to the end of the read, it comes after the check's own rows in every run.
    void holdRefusal() { m_holding = true; }
    // Sends a refusal held back, if any; later ones are reported as they come.
    void reportRefusal(bool quiet);
    // What the check read of the clip, asked for when a refusal is reported.
    void setRefusalFacts(std::function<RefusalFacts()> facts) { m_facts = std::move(facts); }
    const std::optional<NorlWriterException>& storedException() const { return m_exception; }

    void progress(std::uint64_t position, std::uint64_t total) { m_relay->progress(position, total); }
    bool isCancelled() const { return m_relay->isCancelled(); }

private:
    std::shared_ptr<VeridaneCallBack> m_relay;
    util::concurrent_queue<std::string> m_log;
    std::optional<NorlWriterException> m_exception;
    std::optional<NorlWriterException> m_first;  // the one reported
    bool m_holding = false;
    bool m_reported = false;
    std::function<RefusalFacts()> m_facts;
};

// The summary status of a writer failure, chosen by its error point.
std::uint32_t writerSummaryStatus(const util::uuid& errorPoint);

// The writer library has one log receiver per process. The receiver holds the handler weakly, so
// a line arriving after the check is dropped; withdraw it before the writer is released.
void installLogReceiver(NorlWriter::ClipWriter& writer, const std::shared_ptr<NORLHandler>& handler);
void withdrawLogReceiver(NorlWriter::ClipWriter& writer);

}  // namespace veridane
}  // namespace velk
