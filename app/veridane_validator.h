#pragma once
// The check runner: queues rows, checks them one at a time on its worker thread through a fresh
// checker of the core library, and brings every report back to the GUI thread.

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/api/Veridane.h"
#include "app/check_list_model.h"
#include "app/core_library.h"
#include "core/util/concurrent_queue.h"

Q_DECLARE_INTERFACE(velk::veridane::CheckCallback, "velk.veridane.CheckCallback")

class QLocale;

// The locale name handed to the core library's setLanguage: the locale's own name, but "en" for
// the C and POSIX locales, whose interface is the English source text.
QByteArray coreLanguageName(const QLocale& locale);

class Q4KFormat : public QObject {
    Q_OBJECT
public:
    enum Format4K : qint32 { RJX = 0, QHN = 1 };
    Q_ENUM(Format4K)
};

class VeridaneValidator : public QObject, public velk::veridane::CheckCallback {
    Q_OBJECT
    Q_INTERFACES(velk::veridane::CheckCallback)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool system24 READ system24 WRITE setSystem24 NOTIFY systemBitmapChanged)
    Q_PROPERTY(bool system50 READ system50 WRITE setSystem50 NOTIFY systemBitmapChanged)
    Q_PROPERTY(bool system60 READ system60 WRITE setSystem60 NOTIFY systemBitmapChanged)
    Q_PROPERTY(bool resolutionSD_HD READ resolutionSD_HD WRITE setResolutionSD_HD NOTIFY resolutionsBitmapChanged)
    Q_PROPERTY(bool resolution4K READ resolution4K WRITE setResolution4K NOTIFY resolutionsBitmapChanged)
    Q_PROPERTY(Q4KFormat::Format4K format4K READ format4K WRITE setFormat4K NOTIFY format4KChanged)
    Q_PROPERTY(uint systemBitmap READ systemBitmap WRITE setSystemBitmap NOTIFY systemBitmapChanged)
    Q_PROPERTY(uint resolutionsBitmap READ resolutionsBitmap WRITE setResolutionsBitmap NOTIFY resolutionsBitmapChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool aborting READ aborting NOTIFY abortingChanged)
    // The history database; reached through its addCheckResult(CheckListModelItem*).
    Q_PROPERTY(QObject* database READ database WRITE setDatabase NOTIFY databaseChanged)
public:
    explicit VeridaneValidator(QObject* parent = nullptr);
    ~VeridaneValidator() override;

    QString error() const { return m_error; }
    bool system24() const { return m_systemBitmap & 4; }
    bool system50() const { return m_systemBitmap & 1; }
    bool system60() const { return m_systemBitmap & 2; }
    bool resolutionSD_HD() const { return m_resolutionsBitmap & 1; }
    bool resolution4K() const { return m_resolutionsBitmap & 2; }
    Q4KFormat::Format4K format4K() const { return static_cast<Q4KFormat::Format4K>(m_format4K.load()); }
    uint systemBitmap() const { return m_systemBitmap; }
    uint resolutionsBitmap() const { return m_resolutionsBitmap; }
    bool running() const { return m_running; }
    bool aborting() const { return m_aborting; }
    QObject* database() const { return m_database; }

    void setSystem24(bool on) { setSystemBit(4, on); }
    void setSystem50(bool on) { setSystemBit(1, on); }
    void setSystem60(bool on) { setSystemBit(2, on); }
    void setResolutionSD_HD(bool on) { setResolutionBit(1, on); }
    void setResolution4K(bool on) { setResolutionBit(2, on); }
    void setFormat4K(Q4KFormat::Format4K format);
    bool setSystemBitmap(uint bitmap);
    bool setResolutionsBitmap(uint bitmap);
    void setDatabase(QObject* database);

    // CheckCallback: called on the worker thread inside check.
    bool reportResult(const char* file, velk::veridane::CheckResult::Enum level, const util::uuid* id,
                      const char* text) override;
    bool reportMessage(const char* file, const char* text) override;
    bool reportProgress(const char* file, std::uint64_t current, std::uint64_t total) override;

signals:
    void errorChanged();
    void systemBitmapChanged();
    void resolutionsBitmapChanged();
    void format4KChanged();
    void runningChanged();
    void abortingChanged();
    void databaseChanged();
    void completed(CheckListModel* model, CheckListModelItem* item, velk::veridane::CheckResult::Enum result);
    void cancelled(CheckListModel* model, QList<CheckListModelItem*> items);
    void checkMessage(CheckListModel* model, CheckListModelItem* item, velk::veridane::CheckResult::Enum level,
                      QString message, bool ingestNotice);
    // The plain line that says why the disc writer refused the file, for the refusal summary.
    void refusalReason(CheckListModel* model, CheckListModelItem* item, QString summary, QString reason);
    void detailedLogMessage(CheckListModel* model, CheckListModelItem* item, QString message);
    void checkProgress(CheckListModel* model, CheckListModelItem* item, qlonglong progress, qlonglong total);

public slots:
    void abort();
    bool addFile(CheckListModel* model, CheckListModelItem* item);
    bool addAllFiles(CheckListModel* model);
    void handleCancelled(CheckListModel* model, QList<CheckListModelItem*> items);
    void handleCompleted(CheckListModel* model, CheckListModelItem* item, velk::veridane::CheckResult::Enum result);
    void handleCheckMessage(CheckListModel* model, CheckListModelItem* item, velk::veridane::CheckResult::Enum level,
                            QString message, bool ingestNotice);
    void handleRefusalReason(CheckListModel* model, CheckListModelItem* item, QString summary, QString reason);
    void handleDetailedLogMessage(CheckListModel* model, CheckListModelItem* item, QString message);
    void handleCheckProgress(CheckListModel* model, CheckListModelItem* item, qlonglong progress, qlonglong total);

private:
    // The path is taken on the GUI thread so that the worker never reads a row.
    struct Job {
        CheckListModel* model = nullptr;
        CheckListModelItem* item = nullptr;
        QByteArray path;
        // The stop count when the job was queued: a stop it escaped while being taken still applies.
        std::uint64_t stopsBefore = 0;
    };

    void workerLoop();
    velk::veridane::CheckResult::Enum checkFile(const Job& job);
    void setSystemBit(uint mask, bool on);
    void setResolutionBit(uint mask, bool on);
    void setError(const QString& text);
    void setErrorQueued(const QString& text);
    void setRunningFromWorker(bool running);
    void waitForBacklog();
    void signalHandled();
    bool keepGoing() const { return !m_aborting && !m_shuttingDown; }
    static std::int64_t nowMs();

    QString m_error;
    std::atomic<std::uint32_t> m_systemBitmap{7};
    std::atomic<std::uint32_t> m_resolutionsBitmap{3};
    std::atomic<std::uint32_t> m_format4K{Q4KFormat::RJX};
    QObject* m_database = nullptr;
    const QString m_failedToAddText;
    const QString m_systemRangeText;
    const QString m_resolutionsRangeText;
    const CoreLibrary m_library;

    util::concurrent_queue<Job> m_queue;
    Job m_current;  // worker only
    // Worker only, per check: the refusals by identifier, so that the writer's error line, which
    // names its error point, finds its summary; and the summary whose plain line comes next.
    QHash<QString, QString> m_refusals;
    QString m_lastRefusal;
    QString m_reasonFor;
    bool m_reasonFollows = false;
    // The check's line just before (its opening line aside): a refusal by the format rules comes
    // right after its detail line, which goes under it as the writer's plain line does.
    QString m_detailLine;
    int m_lines = 0;

    std::atomic<int> m_pending{0};
    std::mutex m_backlogMutex;
    std::condition_variable m_backlogDrained;

    std::atomic<bool> m_progressInFlight{false};
    std::atomic<std::int64_t> m_lastProgressHandledMs{0};

    std::atomic<bool> m_aborting{false};
    std::atomic<bool> m_checking{false};
    std::atomic<std::uint64_t> m_stops{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_shuttingDown{false};

    std::thread m_worker;
};
