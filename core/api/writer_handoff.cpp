/*
 * Sets up and winds down the writer a check feeds. A WriterSession calls the given factory with
 * two empty paths and the fixed clip parameters, then attaches the log receiver, and its
 * destructor detaches it again. Closing is a separate call to closeWriter, which turns a
 * shortening status into a refusal and a message, so it has to happen while the session still
 * holds the writer.
 */
#include "core/api/writer_handoff.h"

#include <cstring>
#include <utility>
#include "core/api/catalogue.h"
#include "core/api/message_tables.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

namespace {

// The static is built on the first call, and the mutable reference lets the test setter replace
// the factory for later callers.
ClipWriterFactory& factorySlot() {
    static ClipWriterFactory factory = kRewrapInstalled ? libraryClipWriterFactory() : ClipWriterFactory();
    return factory;
}

struct TruncateReport {
    NORL_TRUNCATE_STATUS status;
    util::uuid id;
    const char* text;
};

// A status without a row here, such as NORL_TRUNCATE_NONE, yields no report.
constexpr TruncateReport truncateReports[] = {
    {NORL_TRUNCATE_ANNULUS, truncateAnnulusId, "NORL Close Failed NORL_TRUNCATE_ANNULUS"},
    {NORL_TRUNCATE_DURATION, truncateDurationId, "NORL Close Failed NORL_TRUNCATE_DURATION"},
    {NORL_TRUNCATE_AUDIO, truncateAudioId, "NORL Close Failed NORL_TRUNCATE_AUDIO"},
};

}  // namespace

_Clip_Param makeClipParam(bool avcFlag) {
    _Clip_Param p;
    // Zeroes the fields not set below and the padding, so two records can be compared byte by
    // byte.
    std::memset(&p, 0, sizeof p);
    p.namingMode = 2;
    for (auto& mode : p.audioMode) mode = 1;
    p.tcMode = 1;
    p.dfndfMode = 1;
    p.dataItemMode = 0x80000000u;
    p.alignMode2k = 1;
    p.mixedRecordingMode = 1;
    p.reserved2 = 4;
    p.reserved3 = 1;
    p.recordTESK = avcFlag;
    p.umidMode = 1;
    return p;
}

ClipWriterFactory libraryClipWriterFactory() {
    return [](const std::wstring& root, const std::wstring& clipName, const _Clip_Param& param) {
        return NorlWriter::ClipWriter::create(root, clipName, param);
    };
}

void setClipWriterFactoryForTesting(ClipWriterFactory factory) { factorySlot() = std::move(factory); }

const ClipWriterFactory& clipWriterFactory() { return factorySlot(); }

void closeWriter(NorlWriter::ClipWriter* writer, CallBackRelay* relay) {
    if (!writer) return;
    NORL_TRUNCATE_STATUS status = NORL_TRUNCATE_NONE;
    // Closes before the relay is looked at, so a null relay skips only the report.
    writer->Close(status);
    if (!relay) return;
    for (const auto& report : truncateReports) {
        if (report.status != status) continue;
        relay->result(CheckResult::Refused, report.id, summaryText(kSummaryStatusNotSpecified));
        relay->message(translate(kDomainDetailedMsg, report.text));
    }
}

WriterSession::WriterSession(const ClipWriterFactory& factory, bool avcFlag,
                             const std::shared_ptr<NORLHandler>& handler)
    : m_writer(factory(std::wstring(), std::wstring(), makeClipParam(avcFlag))) {
    util::assert_true(m_writer != nullptr, "writer created");
    installLogReceiver(*m_writer, handler);
}

WriterSession::~WriterSession() {
    if (m_writer) withdrawLogReceiver(*m_writer);
}

}  // namespace veridane
}  // namespace velk
