/*
 * Checks queued files one after another on a worker thread and brings the findings to the list
 * models. addFile() queues a job, workerLoop() takes it and checkFile() runs the core library,
 * which calls back through the report methods on the worker thread. These emit signals whose
 * handlers run in the validator's own thread, where models and items are changed. waitForBacklog()
 * counts a signal before it is emitted and signalHandled() takes it off again, which keeps a fast
 * check from flooding the receiver. abort() empties the queue and stops the running check through
 * a counter.
 */
#include "app/veridane_validator.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <memory>
#include <utility>

using velk::veridane::CheckResult;

// The C locale has no language of its own and is given as English; others keep their full name,
// such as "de_DE".
QByteArray coreLanguageName(const QLocale& locale) {
    if (locale.language() == QLocale::C)
        return QByteArrayLiteral("en");
    return locale.name().toUtf8();
}

namespace {

// The number of emitted but unhandled signals at which the worker pauses.
constexpr int kBacklogLimit = 10;
// A further rest after the backlog has drained, which leaves the receiving thread time for other
// events.
constexpr auto kBacklogRest = std::chrono::milliseconds(500);
constexpr std::int64_t kProgressIntervalMs = 1000;

// The core's notices of the sound channels that ingest adds or removes.
const QString kChannelsAddedNotice = QStringLiteral("a7d70401-83e6-11e5-a800-00237d535bd8");
// Compared as text with the result of uuidText(), so both must stay in lower case and without
// braces.
const QString kChannelsRemovedNotice = QStringLiteral("a7d70402-83e6-11e5-a800-00237d535bd8");

// A null identifier gives an empty text, which equals none of the constants above.
QString uuidText(const util::uuid* id) {
    if (!id)
        return QString();
    const QByteArray bytes(reinterpret_cast<const char*>(id->bytes.data()), int(id->bytes.size()));
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

// The writer's own line for its refusal, "ERROR: <error point> <repair status> : <reason>"; the
// plain line follows it.
QString writerErrorPoint(const QString& line) {
    // The identifier is captured and put in lower case, because it is looked up among keys made by
    // uuidText(). A line that does not match gives an empty text.
    static const QRegularExpression pattern(QStringLiteral(
        "^ERROR: ([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}) \\S+ : "),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(line);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// The identifiers of the core's own rules (the format rules among them), as against a validator's.
bool isFormatRule(const QString& id) {
    // Just the three digits after "a7d70" are free: "a7d70401-83e6-11e5-a800-00237d535bd8"
    // qualifies.
    return id.startsWith(QLatin1String("a7d70")) && id.endsWith(QLatin1String("-83e6-11e5-a800-00237d535bd8"));
}

// "ERROR: …", "INFO: …", "[I] [time] …": lines of findings and of the log, never a rule's detail.
bool isTaggedLine(const QString& line) {
    // The word before the colon must be all capitals: "INFO: x" is tagged, "Codec: x" is not.
    static const QRegularExpression tag(QStringLiteral("^(\\[|[A-Z]+: )"));
    return tag.match(line).hasMatch();
}

// Signals from the worker are queued, and a queued argument is copied by its registered type.
void registerSignalTypes() {
    qRegisterMetaType<CheckResult::Enum>("velk::veridane::CheckResult::Enum");
    qRegisterMetaType<QList<CheckListModelItem*>>("QList<CheckListModelItem*>");
}

}  // namespace

// The thread starts last, when the members are set and the handlers connected. Each of the six
// signals has a handler that calls signalHandled(); a new signal counted by waitForBacklog() needs
// one too, or the count would not return to zero.
VeridaneValidator::VeridaneValidator(QObject* parent)
    : QObject(parent),
      m_failedToAddText(tr("Failed to add url.")),
      m_systemRangeText(tr("System option out of range")),
      m_resolutionsRangeText(tr("Resolutions option out of range")),
      m_library(coreLibrary()) {
    registerSignalTypes();
    m_lastProgressHandledMs = nowMs();
    connect(this, &VeridaneValidator::completed, this, &VeridaneValidator::handleCompleted);
    connect(this, &VeridaneValidator::cancelled, this, &VeridaneValidator::handleCancelled);
    connect(this, &VeridaneValidator::checkMessage, this, &VeridaneValidator::handleCheckMessage);
    connect(this, &VeridaneValidator::refusalReason, this, &VeridaneValidator::handleRefusalReason);
    connect(this, &VeridaneValidator::detailedLogMessage, this, &VeridaneValidator::handleDetailedLogMessage);
    connect(this, &VeridaneValidator::checkProgress, this, &VeridaneValidator::handleCheckProgress);
    m_worker = std::thread([this] { workerLoop(); });
}

VeridaneValidator::~VeridaneValidator() {
    {
        // A worker held back by unhandled signals would wait for ever: nobody handles them now.
        std::lock_guard<std::mutex> lock(m_backlogMutex);
        // Changed under the mutex, so that a worker between testing its condition and falling
        // asleep cannot miss the wake-up.
        m_shuttingDown = true;
        m_backlogDrained.notify_all();
    }
    m_queue.close();
    // The rows may already be gone while the program ends: waiting files are dropped without
    // touching them, and only the running check is stopped.
    m_queue.clear();
    // The queue is empty by now, so this raises the stop count and, during a check, sets
    // m_aborting. The join must follow, as the worker uses this object's members until it ends.
    abort();
    m_worker.join();
}

// A steady clock is not moved by changes to the system time; the values serve just for
// differences.
std::int64_t VeridaneValidator::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void VeridaneValidator::setError(const QString& text) {
    if (text == m_error)
        return;
    m_error = text;
    emit errorChanged();
}

// For the worker thread: the text is copied into a call that runs in this object's own thread,
// where m_error is changed.
void VeridaneValidator::setErrorQueued(const QString& text) {
    QMetaObject::invokeMethod(this, [this, text] { setError(text); }, Qt::QueuedConnection);
}

// The exchange makes sure that only a real change is signalled. The signal carries no value, so a
// receiver reads the state as it is by then.
void VeridaneValidator::setRunningFromWorker(bool running) {
    if (m_running.exchange(running) != running)
        QMetaObject::invokeMethod(this, [this] { emit runningChanged(); }, Qt::QueuedConnection);
}

// Changes the bits of the mask and leaves the others: 5 with mask 2 switched on becomes 7. An
// unchanged bitmap emits nothing.
void VeridaneValidator::setSystemBit(uint mask, bool on) {
    const std::uint32_t old = m_systemBitmap;
    const std::uint32_t bitmap = on ? (old | mask) : (old & ~mask);
    if (bitmap == old)
        return;
    m_systemBitmap = bitmap;
    emit systemBitmapChanged();
}

void VeridaneValidator::setResolutionBit(uint mask, bool on) {
    const std::uint32_t old = m_resolutionsBitmap;
    const std::uint32_t bitmap = on ? (old | mask) : (old & ~mask);
    if (bitmap == old)
        return;
    m_resolutionsBitmap = bitmap;
    emit resolutionsBitmapChanged();
}

// Three bits with at least one set, hence 1 to 7. A value out of range leaves the bitmap alone and
// sets the error text; the present value is accepted without a signal.
bool VeridaneValidator::setSystemBitmap(uint bitmap) {
    if (bitmap < 1 || bitmap > 7) {
        setError(m_systemRangeText);
        return false;
    }
    if (m_systemBitmap.exchange(bitmap) != bitmap)
        emit systemBitmapChanged();
    return true;
}

// As for the system bitmap, but with two bits, hence 1 to 3.
bool VeridaneValidator::setResolutionsBitmap(uint bitmap) {
    if (bitmap < 1 || bitmap > 3) {
        setError(m_resolutionsRangeText);
        return false;
    }
    if (m_resolutionsBitmap.exchange(bitmap) != bitmap)
        emit resolutionsBitmapChanged();
    return true;
}

void VeridaneValidator::setFormat4K(Q4KFormat::Format4K format) {
    const auto value = static_cast<std::uint32_t>(format);
    if (m_format4K.exchange(value) != value)
        emit format4KChanged();
}

// The object must offer an invokable addCheckResult(CheckListModelItem*), which handleCompleted()
// calls by name.
void VeridaneValidator::setDatabase(QObject* database) {
    if (database == m_database)
        return;
    m_database = database;
    emit databaseChanged();
}

bool VeridaneValidator::addFile(CheckListModel* model, CheckListModelItem* item) {
    Job job;
    job.model = model;
    job.item = item;
    // The stop count at queueing time: a later abort() raises m_stops, and the worker then sees
    // that this job is older than the stop.
    job.stopsBefore = m_stops.load();
    // The path is copied here, so the worker does not have to read the item. A null item leaves
    // the path empty.
    if (item)
        job.path = QDir::toNativeSeparators(item->url().toLocalFile()).toUtf8();
    try {
        m_queue.push(job);
    } catch (const std::exception& e) {
        setError(m_failedToAddText + QLatin1Char(' ') + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool VeridaneValidator::addAllFiles(CheckListModel* model) {
    if (!model)
        return true;
    const QList<CheckListModelItem*> items = model->queueSelectedItems();
    for (CheckListModelItem* item : items) {
        // Ends at the first failure; the files queued before it stay queued.
        if (!addFile(model, item))
            return false;
    }
    return true;
}

// Waiting jobs of the first model found go out in one cancelled signal, those of other models one
// by one as Aborted. With A1, B1, A2 in the queue, B1 is completed first, then A1 and A2 are
// cancelled together.
void VeridaneValidator::abort() {
    CheckListModel* reference = nullptr;
    QList<CheckListModelItem*> waiting;
    m_queue.drain([&](const Job& job) {
        if (!reference)
            reference = job.model;
        if (job.model == reference) {
            waiting.append(job.item);
        } else {
            // In the validator's own thread this does not sleep, it just counts; the handler runs
            // inside the emit and takes the count off again.
            waitForBacklog();
            emit completed(job.model, job.item, CheckResult::Aborted);
        }
    });
    if (reference && !waiting.isEmpty()) {
        waitForBacklog();
        emit cancelled(reference, waiting);
    }
    // Counted before m_checking is read; the worker sets m_checking before it compares the count,
    // so a job being taken right now is stopped by one side or the other.
    ++m_stops;
    if (m_checking && !m_aborting) {
        m_aborting = true;
        emit abortingChanged();
    }
}

void VeridaneValidator::workerLoop() {
    for (;;) {
        setRunningFromWorker(m_queue.size() != 0);
        try {
            // Blocks until there is a job. The job is kept in a member because the report methods
            // need its model and item; a closed queue throws, which ends the thread.
            m_queue.pop(m_current);
        } catch (const util::concurrent_queue_closed_exception&) {
            setRunningFromWorker(false);
            return;
        }
        setRunningFromWorker(true);
        m_checking = true;
        // A job queued at stop count 4 is not opened when the count is now 5.
        const CheckResult::Enum result =
            m_current.stopsBefore != m_stops.load() ? CheckResult::Aborted : checkFile(m_current);
        waitForBacklog();
        emit completed(m_current.model, m_current.item, result);
        m_checking = false;
        if (m_aborting.exchange(false))
            QMetaObject::invokeMethod(this, [this] { emit abortingChanged(); }, Qt::QueuedConnection);
    }
}

// Runs on the worker thread. The fields reset first belong to one file; left over, they would tie
// a refusal of the last file to a line of this one. Exceptions end here as an error text and
// Refused, since one leaving the thread function would end the program.
CheckResult::Enum VeridaneValidator::checkFile(const Job& job) {
    m_refusals.clear();
    m_lastRefusal.clear();
    m_reasonFollows = false;
    m_detailLine.clear();
    m_lines = 0;
    // The core library would only say that it cannot read the file's format.
    const QString path = QString::fromUtf8(job.path);
    if (!QFileInfo::exists(path)) {
        waitForBacklog();
        emit checkMessage(job.model, job.item, CheckResult::Refused, tr("The file no longer exists"), false);
        waitForBacklog();
        emit detailedLogMessage(job.model, job.item, tr("The file no longer exists: %1").arg(path));
        return CheckResult::Refused;
    }
    try {
        if (!m_library.create || !m_library.destroy)
            throw std::runtime_error("no core library");
        // A new checker for each file, given back through the library's own destroy function, also
        // when check() throws.
        std::unique_ptr<velk::veridane::Veridane, void (*)(velk::veridane::Veridane*)> checker(
            m_library.create(), m_library.destroy);
        checker->setCallback(this);
        checker->setLanguage(coreLanguageName(QLocale::system()).constData());
        // The options are read once here, so a change made during a check applies from the next
        // file on.
        const velk::veridane::CheckOptions options{m_systemBitmap, m_resolutionsBitmap, m_format4K};
        return static_cast<CheckResult::Enum>(checker->check(job.path.constData(), &options));
    } catch (const std::exception& e) {
        setErrorQueued(tr("Error: Exception - ") + QString::fromUtf8(e.what()));
    } catch (...) {
        setErrorQueued(tr("Error: Unknown Exception"));
    }
    return CheckResult::Refused;
}

// Must come before each counted emit. At ten open signals the worker waits until none is left, not
// just until there are nine, so signals arrive in bursts. The validator's own thread must not
// wait, as it would wait for itself.
void VeridaneValidator::waitForBacklog() {
    if (thread() != QThread::currentThread() && m_pending >= kBacklogLimit && !m_shuttingDown) {
        std::unique_lock<std::mutex> lock(m_backlogMutex);
        m_backlogDrained.wait(lock, [this] { return m_pending == 0 || m_shuttingDown; });
        m_backlogDrained.wait_for(lock, kBacklogRest, [this] { return bool(m_shuttingDown); });
    }
    ++m_pending;
}

// Counting down under the mutex keeps the wake-up from falling between the worker's test and its
// sleep.
void VeridaneValidator::signalHandled() {
    std::lock_guard<std::mutex> lock(m_backlogMutex);
    if (--m_pending <= 0)
        m_backlogDrained.notify_all();
}

bool VeridaneValidator::reportResult(const char*, CheckResult::Enum level, const util::uuid* id, const char* text) {
    const QString message = QString::fromUtf8(text ? text : "");
    const QString idText = uuidText(id);
    if (level == CheckResult::Refused || level == CheckResult::RefusedByOptions) {
        // Kept by identifier, so that reportMessage() can find the summary when the writer's error
        // line names the same one.
        m_refusals.insert(idText, message);
        m_lastRefusal = message;
    }
    const bool ingestNotice = idText == kChannelsAddedNotice || idText == kChannelsRemovedNotice;
    waitForBacklog();
    emit checkMessage(m_current.model, m_current.item, level, message, ingestNotice);
    // Taken and cleared whatever the level, so a detail line can belong only to the result right
    // after it.
    const QString detail = std::exchange(m_detailLine, QString());
    // A refusal by the options is followed by its line, not preceded.
    if (level == CheckResult::Refused && isFormatRule(idText) && !detail.isEmpty()) {
        waitForBacklog();
        emit refusalReason(m_current.model, m_current.item, message, detail);
    }
    return keepGoing();
}

// A reason reaches its refusal in two ways. An untagged line is kept in m_detailLine for a result
// that may follow; a writer's error line after a refusal sets m_reasonFollows, and the next line
// is sent as the reason. Every line also goes to the detailed log.
bool VeridaneValidator::reportMessage(const char*, const char* text) {
    const QString message = QString::fromUtf8(text ? text : "");
    // A detail line stands right before its refusal: the first line opens the file, and log and
    // finding lines carry their tag.
    const bool opening = m_lines++ == 0;
    m_detailLine.clear();
    if (m_reasonFollows) {
        m_reasonFollows = false;
        waitForBacklog();
        emit refusalReason(m_current.model, m_current.item, m_reasonFor, message);
    } else {
        if (!opening && !isTaggedLine(message))
            m_detailLine = message;
        const QString point = writerErrorPoint(message);
        // Without an earlier refusal there is no summary to attach a reason to.
        if (!point.isEmpty() && !m_lastRefusal.isEmpty()) {
            m_reasonFollows = true;
            // A summary the relay passed once already came with another identifier.
            m_reasonFor = m_refusals.value(point, m_lastRefusal);
        }
    }
    waitForBacklog();
    emit detailedLogMessage(m_current.model, m_current.item, message);
    return keepGoing();
}

// The first and last reports pass. Others are dropped while one is unhandled or until more than
// 1000 ms have gone by since the last was handled: after 5000, a report at 5900 is dropped and one
// at 6001 passes.
bool VeridaneValidator::reportProgress(const char*, std::uint64_t current, std::uint64_t total) {
    const bool firstOrLast = current == 0 || current == total;
    if (!firstOrLast &&
        (m_progressInFlight || nowMs() - m_lastProgressHandledMs <= kProgressIntervalMs))
        return keepGoing();
    waitForBacklog();
    // Set before the emit: set afterwards, it could overwrite the handler's reset and hold back
    // later reports.
    m_progressInFlight = true;
    emit checkProgress(m_current.model, m_current.item, static_cast<qlonglong>(current),
                       static_cast<qlonglong>(total));
    return keepGoing();
}

void VeridaneValidator::handleCheckMessage(CheckListModel* model, CheckListModelItem* item, CheckResult::Enum level,
                                           QString message, bool ingestNotice) {
    // Comes before any early return, here and in the other handlers, or the worker would wait for
    // a signal that is already done.
    signalHandled();
    if (!model || !item)
        return;
    model->setObjectProperty(item, QStringLiteral("resultStatus"), int(QCheckResult::CR_Checking));
    MessagesListModel* messages = item->messages();
    if (!messages)
        return;
    // The first message puts an empty row ahead of itself, which handleCompleted() removes at the
    // end.
    if (messages->count() == 0)
        messages->append(messages->createItem(QCheckResult::CR_None, QString()));
    CheckMessage* created = messages->createItem(static_cast<QCheckResult::CheckResult>(level), message);
    created->setIngestNotice(ingestNotice);
    messages->append(created);
}

void VeridaneValidator::handleRefusalReason(CheckListModel*, CheckListModelItem* item, QString summary,
                                            QString reason) {
    signalHandled();
    if (item && item->messages())
        item->messages()->setRefusalReason(summary, reason);
}

void VeridaneValidator::handleDetailedLogMessage(CheckListModel*, CheckListModelItem* item, QString message) {
    signalHandled();
    if (item)
        item->appendDetailedMessage(message);
}

void VeridaneValidator::handleCheckProgress(CheckListModel* model, CheckListModelItem* item, qlonglong progress,
                                            qlonglong total) {
    signalHandled();
    m_lastProgressHandledMs = nowMs();
    m_progressInFlight = false;
    if (!model || !item)
        return;
    // Split so that a large byte count cannot overflow the multiplication.
    const quint64 done = progress > 0 ? quint64(progress) : 0;
    const quint64 whole = total > 0 ? quint64(total) : 0;
    // 150 of 200 gives 0 + 15000 / 200 = 75; a total of zero gives 0.
    const quint64 percent = whole > 0 ? done / whole * 100 + done % whole * 100 / whole : 0;
    model->setObjectProperty(item, QStringLiteral("progress"), static_cast<uint>(percent));
}

void VeridaneValidator::handleCompleted(CheckListModel* model, CheckListModelItem* item, CheckResult::Enum result) {
    signalHandled();
    if (!model || !item)
        return;
    model->setObjectProperty(item, QStringLiteral("resultStatus"), int(result));
    model->setObjectProperty(item, QStringLiteral("selected"), false);
    // Removes the empty row put in by handleCheckMessage(); a check that ended without messages
    // has none, hence the count.
    if (item->messages() && item->messages()->count() > 0)
        item->messages()->remove(0, 1);
    if (item->messages() && (result == CheckResult::Refused || result == CheckResult::RefusedByOptions)) {
        item->messages()->removeIngestNotices();
        item->messages()->putRefusalsFirst();
    }
    // Called directly and last, so the item already has its final status and messages. Aborted
    // checks are not passed on.
    if (result != CheckResult::Aborted && m_database)
        QMetaObject::invokeMethod(m_database, "addCheckResult", Qt::DirectConnection,
                                  Q_ARG(CheckListModelItem*, item));
}

void VeridaneValidator::handleCancelled(CheckListModel* model, QList<CheckListModelItem*> items) {
    signalHandled();
    if (model)
        model->markItemsAborted(items);
}
