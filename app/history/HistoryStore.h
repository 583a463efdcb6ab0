#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// One message row of a stored check.
struct HistoryMessage {
  HistoryMessage() = default;
  HistoryMessage(QString text_, int status_, QString reason_ = QString())
      : text(std::move(text_)), status(status_), reason(std::move(reason_)) {}

  QString text;
  int status = -1;
  // A writer refusal's plain line; stored in the message row after the text and a line break,
  // so that a keyword search finds it.
  QString reason;
};

// One finished check as the history keeps it.
struct HistoryCheck {
  qint64 id = 0;          // set by the store
  QString fileName;       // the file's URL text
  QString type;
  quint64 size = 0;
  QDateTime date;         // file date
  QDateTime checkDate;    // when the check ran
  int resultStatus = -1;
  QList<HistoryMessage> messages;
  QString detailedMessages;
};

struct HistorySearch {
  QList<int> statuses;    // empty: nothing matches
  QString keyword;
  QDateTime startDate;
  QDateTime endDate;      // the whole end day is included
};

// The SQL side of the history: schema, migrations and the four operations,
// on plain records. Failures go to the reporter; nothing throws.
class HistoryStore {
public:
  using Reporter = std::function<void(const QString&)>;

  static constexpr const char* currentVersion = "1.3";

  explicit HistoryStore(Reporter reporter);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens or creates <storage>/Databases/<md5(name)>.sqlite and brings it to the current schema.
  void load(const QString& storageFolder, const QString& databaseName);

  bool addCheck(const HistoryCheck& check);
  // Matching checks with their messages; nullopt when the search failed.
  std::optional<QList<HistoryCheck>> findChecks(const HistorySearch& search);
  // The stored detailed log; "." when the transaction failed.
  QString detailedMessages(const QString& id);
  bool clearOlderThan(const QDateTime& cutOff);

  // Exposed for tests: file names and the migration step.
  static QString fileStem(const QString& databaseName);
  QString upgradeSchema(QString version);
  static QString escapeLike(QString text);

private:
  bool runInTransaction(const std::function<bool()>& work);
  bool runStatement(const QString& text);
  bool runStatements(const QStringList& texts);
  bool insertCheck(const HistoryCheck& check);
  bool searchWork(const HistorySearch& search, QList<HistoryCheck>& found);
  bool rangeHoldsMostChecks(const QDateTime& start, const QDateTime& end);
  QList<HistoryMessage> messagesOf(const QString& id);
  QString driverError(const QSqlQuery& query) const;

  Reporter m_report;
  QSqlDatabase m_db;
  QSqlQuery m_messagesQuery;  // prepared at load; unprepared until then
  QSqlQuery m_detailsQuery;
};
