// The road of one check: options, announcement, format detection and rules, the full read.
// Every outcome ends in a defined set of reports and a return value; nothing escapes check.

#include <chrono>
#include <stdexcept>
#include <boost/format.hpp>
#include "core/api/VeridaneImpl.h"
#include "core/api/FormatRules.h"
#include "core/api/MXFStatistics.h"
#include "core/api/catalogue.h"
#include "core/api/message_ids.h"
#include "core/api/message_tables.h"
#include "core/api/norl_handler.h"
#include "core/api/validator_handler.h"
#include "core/api/writer_refusal.h"
#include "truv/file_source.h"
#include "core/util/text_conversion.h"

namespace velk {
namespace veridane {

namespace {

// The kit's file source arguments: binary input, with the platform's sharing and caching hints.
constexpr int kFileSourceMode = 32;
constexpr int kFileSourceFlags = 180;

// Sends "Completed in N ms" as the last thing the caller receives, on every path.
class CheckTimer {
public:
    // Taking the callback by shared pointer keeps it alive until the destructor has sent its line,
    // whatever else lets go of it during the check.
    explicit CheckTimer(std::shared_ptr<VeridaneCallBack> callBack)
        : m_start(std::chrono::steady_clock::now()), m_callBack(std::move(callBack)) {}
    // Runs during stack unwinding as well as on a plain return, so it uses the call that does not
    // throw. The division drops the fraction: 1,999,999 ns is reported as 1 ms.
    ~CheckTimer() {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        m_callBack->messageNoThrow("Completed in " + std::to_string(ns / 1000000) + " ms");
    }
    // A copy would send a second completion line from its own destructor.
    CheckTimer(const CheckTimer&) = delete;
    CheckTimer& operator=(const CheckTimer&) = delete;

private:
    std::chrono::steady_clock::time_point m_start;
    std::shared_ptr<VeridaneCallBack> m_callBack;
};

}  // namespace

int VeridaneImpl::check(const char* utf8Path, const CheckOptions* options) {
    // A null path becomes an empty name and null options become all zeros. checkOptions then turns
    // the zeros down, so neither needs a test further on.
    const std::string path = utf8Path ? utf8Path : "";
    const CheckOptions requested = options ? *options : CheckOptions{0, 0, 0};
    // Declared before any step that reports, so it is destroyed after all of them and its line
    // comes last, also on the early returns below.
    const CheckTimer timer(m_callBack);
    m_callBack->setFileName(path);
    // Must come before initialiseCheck, or findings left by an earlier check on the same object
    // would count in this one.
    resetCheckState();

    if (!initialiseCheck(path, requested)) return CheckResult::Aborted;
    if (const auto stopped = detectFormatAndApplyRules(path)) return *stopped;
    return validateFile(path);
}

// Returns false once an Aborted result has been sent. The inner try turns a cancellation raised by
// progress or message into its own result; the outer one takes everything else, including an
// exception thrown while the cancellation is being reported.
bool VeridaneImpl::initialiseCheck(const std::string& path, const CheckOptions& options) {
    try {
        try {
            // Options are tested before anything is stored or announced, so a refusal here sends
            // neither progress nor the opening line.
            if (!checkOptions(options)) return false;
            m_options = options;
            // applyFormatRules writes these only when a class was found, so a value from the
            // previous file would survive without the reset.
            m_systemClass.reset();
            m_resolutionClass.reset();
            m_callBack->progress(0, 100);
            m_callBack->message(detailed("Opening %1%", path));
            return true;
        } catch (const VeridaneCallBack::CancelCheckException&) {
            reportCancelled();
            return false;
        }
    } catch (const std::exception& e) {
        m_callBack->messageNoThrow(detailed("Exception: Initialising check - %1%", e.what()));
    } catch (...) {
        m_callBack->messageNoThrow(translate(kDomainDetailedMsg, "Exception: Initialising check - Unknown Reason"));
    }
    m_callBack->resultNoThrow(CheckResult::Aborted, checkErrorId, summaryText(kSummaryStatusAborted));
    return false;
}

bool VeridaneImpl::checkOptions(const CheckOptions& options) {
    // Both bitmaps need at least one bit. With {7, 0, 0} the systems are there and the resolutions
    // are not, so the text chosen is the one about resolutions.
    if (options.systemBitmap != 0 && options.resolutionsBitmap != 0) return true;
    const char* text = "Invalid User Options: No system or resolutions specified";
    if (options.systemBitmap != 0) text = "Invalid User Options: No resolutions specified";
    else if (options.resolutionsBitmap != 0) text = "Invalid User Options: No system specified";
    m_callBack->resultNoThrow(CheckResult::Aborted, optionsErrorId, translate(kDomainSummaryMsg, text));
    return false;
}

// The refusal of a check that an error ended; its detail line says which.
void VeridaneImpl::reportCheckError() {
    m_callBack->resultNoThrow(CheckResult::Refused, checkErrorId, summaryText(kSummaryStatusAborted));
}

// Uses only calls that do not throw, because the caller has already cancelled and a second
// exception here would leave the handlers that call this.
void VeridaneImpl::reportCancelled() {
    m_callBack->resultNoThrow(CheckResult::Aborted, cancelId, summaryText(kSummaryStatusCancelled));
    m_callBack->messageNoThrow(translate(kDomainSummaryMsg, "Check Cancelled"));
}

// Answers the return value when the check stops here, nothing when the full read follows.
std::optional<int> VeridaneImpl::detectFormatAndApplyRules(const std::string& path) {
    try {
        // False from determineFileFormat means the refusal has been sent already, so only the
        // return value is left to give.
        if (!determineFileFormat(path)) return static_cast<int>(CheckResult::Refused);
        // The rules may have ended in a refusal or in a cancellation, so the value comes from the
        // results sent and not from a fixed level.
        if (!applyFormatRules(path)) return m_callBack->lowestLevel();
        return std::nullopt;
    } catch (const FileFault& e) {
        m_callBack->messageNoThrow(detailed("Error reading file - %1%", e.what()));
        // The fault brings its own id and summary, which the handlers below would replace with the
        // general check error.
        m_callBack->resultNoThrow(CheckResult::Refused, e.id(), e.summary());
        return static_cast<int>(CheckResult::Refused);
    } catch (const std::exception& e) {
        m_callBack->messageNoThrow(detailed("Error reading file - %1%", e.what()));
    } catch (...) {
        // A cancellation raised by the message in determineFileFormat also ends here, since no
        // handler above takes it. The check then returns Refused.
        m_callBack->messageNoThrow(translate(kDomainDetailedMsg, "Error reading file - Unknown Reason"));
    }
    reportCheckError();
    return static_cast<int>(CheckResult::Refused);
}

bool VeridaneImpl::determineFileFormat(const std::string& path) {
    // Stays as it is when the read finishes without throwing but finds no header metadata;
    // otherwise the exception's text replaces it.
    std::string failure = "unknown error";
    bool hasHeaderMetadata = false;
    try {
        hasHeaderMetadata = readFileFormat(path);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (hasHeaderMetadata) return true;
    m_callBack->message(detailed("Failed to determine file format - %1%", failure));
    reportCheckError();
    return false;
}

// The partial read; true when it delivered header metadata, also when the kit failed afterwards.
bool VeridaneImpl::readFileFormat(const std::string& path) {
    try {
        readFormatStatistics(m_statistics,
                             truv::openFileStream(util::widen(path), kFileSourceMode, kFileSourceFlags));
    } catch (const std::exception&) {
        // A damaged body is no reason to stop here: once the header metadata is in, the format can
        // be judged and the full read reports the rest.
        if (!m_statistics->hasHeaderMetadata()) throw;
    }
    return m_statistics->hasHeaderMetadata();
}

bool VeridaneImpl::applyFormatRules(const std::string& path) {
    FileClasses classes;
    const bool accepted = FormatRules(*m_callBack, m_options, *m_statistics).apply(path, classes);
    // Copied before the verdict is returned, so classes found ahead of a refusal are kept too.
    if (classes.system) m_systemClass = classes.system;
    if (classes.resolution) m_resolutionClass = classes.resolution;
    return accepted;
}

int VeridaneImpl::validateFile(const std::string& path) {
    // readAndValidate turns its exceptions into results, so the left-out lines below are reported
    // after a failed or cancelled read as well. The level is taken before they are sent.
    const int level = readAndValidate(path);
    if (m_validatorHandler) m_validatorHandler->reportLeftOutLines();
    return level;
}

// Runs the full read with two handlers, one for the validator and one for the writer, and maps
// each way it can end to a result. The return value is the lowest level reported so far, which
// includes findings of the format rules.
int VeridaneImpl::readAndValidate(const std::string& path) {
    // Declared outside the try so that the handlers below can still flush it. It is null there if
    // building a handler failed, hence their tests.
    std::shared_ptr<NORLHandler> writerRelay;
    try {
        m_validatorHandler = std::make_shared<ValidatorHandler>(m_callBack, m_statistics, m_options);
        writerRelay = std::make_shared<NORLHandler>(m_callBack, m_statistics, m_options);
        // Why the writer refused, from the header and from the check's own findings on it.
        const std::weak_ptr<ValidatorHandler> findings = m_validatorHandler;
        // Evaluated only when the relay asks, so it sees findings made during the read. The weak
        // pointer keeps the relay from extending the validator handler's life; if that is gone,
        // the header's facts stand alone.
        writerRelay->setRefusalFacts([statistics = m_statistics, findings] {
            RefusalFacts facts = refusalFactsOf(*statistics);
            if (const auto handler = findings.lock())
                facts.unresolvedReference = handler->hasReported(E_MXFMETADATA_RESOLVED_REFERENCE);
            return facts;
        });
        // The option mismatch reports go out through calls that do not throw, so a cancellation
        // made there is first acted on here, before the long read begins.
        if (m_callBack->isCancelled()) throw VeridaneCallBack::CancelCheckException();
        writerRelay->holdRefusal();
        // A read that a fatal finding ended has its result already; nothing of another level follows.
        readWholeFile(path, writerRelay);
        return m_callBack->lowestLevel();
    } catch (const VeridaneCallBack::CancelCheckException&) {
        if (writerRelay) writerRelay->drainLog(true);
        reportCancelled();
        return m_callBack->lowestLevel();
    } catch (const NorlWriterException& e) {
        writerRelay->writerException(e, true);
        writerRelay->reportRefusal(true);
        return m_callBack->lowestLevel();
    } catch (const std::exception& e) {
        m_callBack->messageNoThrow(detailed("Error reading file - %1%", e.what()));
    } catch (...) {
        m_callBack->messageNoThrow(translate(kDomainDetailedMsg, "Error reading file - Unknown Reason"));
    }
    // Goes before the level is tested, because a refusal reported here can make the general error
    // below unnecessary.
    if (writerRelay) writerRelay->reportRefusal(true);
    // A caller that already has a Refused result is not sent a second, vaguer one.
    if (m_callBack->lowestLevel() != CheckResult::Refused)
        reportCheckError();
    return m_callBack->lowestLevel();
}

}  // namespace veridane
}  // namespace velk
