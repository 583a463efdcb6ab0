#include "app/history/HistoryStore.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>

namespace {

// A new file gets this layout at once and is marked 1.3, so a change to the tables needs both an
// edit here and a migration for existing files.
const char* const createStatements[] = {
    "CREATE TABLE CheckResults (ID INTEGER PRIMARY KEY, FileName TEXT, Type TEXT, Size INTEGER, "
    "DateTime INTEGER, CheckDate INTEGER, ResultStatus INTEGER)",
    "CREATE TABLE ResultsList (CheckID INTEGER, Message TEXT, Status INTEGER)",
    "CREATE TABLE DetailedMessageList (CheckID INTEGER, Message TEXT)",
    "CREATE INDEX checkDateIndex ON CheckResults(CheckDate)",
    "CREATE INDEX resultStatusIndex ON CheckResults(ResultStatus)",
    "CREATE INDEX FileNameIndex ON CheckResults(FileName)",
    "CREATE INDEX CheckResultsIDIndex ON CheckResults(ID)",
    "CREATE INDEX ResultsCheckIDIndex ON ResultsList(CheckID)",
    "CREATE INDEX ResultsMessageIndex ON ResultsList(Message)",
    "CREATE INDEX DetailsCheckIDIndex ON DetailedMessageList(CheckID)",
};

// A check takes the lowest status among its messages: 4, 3 and 1 give 1. One without messages gets
// NULL, since MIN over no rows is NULL.
const char* const migrate11To12[] = {
    "ALTER TABLE CheckResults ADD COLUMN ResultStatus INTEGER",
    "UPDATE CheckResults SET ResultStatus = "
    "(SELECT MIN(Status) FROM ResultsList WHERE ResultsList.CheckID = CheckResults.ID)",
};

const char* const migrate12To13[] = {
    "CREATE INDEX checkDateIndex ON CheckResults(CheckDate)",
    "CREATE INDEX resultStatusIndex ON CheckResults(ResultStatus)",
    "CREATE INDEX FileNameIndex ON CheckResults(FileName)",
    "CREATE INDEX ResultsCheckIDIndex ON ResultsList(CheckID)",
    "CREATE INDEX ResultsMessageIndex ON ResultsList(Message)",
    "CREATE INDEX DetailsCheckIDIndex ON DetailedMessageList(CheckID)",
};

// Same value as QCheckResult::CR_None.
const int CR_None = -1;

// Two ways to match the messages of the checks in the date range. A pattern with a leading wildcard
// cannot use an index, so each reads message rows: the checks' own, through the check index, or all
// of them in one pass, which costs about as much as a third of them read per check.
const char* const messagesPerCheck =
    "EXISTS (SELECT 1 FROM ResultsList WHERE ResultsList.CheckID = CheckResults.ID "
    "AND ResultsList.Message LIKE ? ESCAPE '^')";
// The subquery does not refer to the outer row, so SQLite can run it once and look up each ID in
// the result.
const char* const messagesInOnePass =
    "ID IN (SELECT CheckID FROM ResultsList WHERE Message LIKE ? ESCAPE '^')";

// The array is taken by reference so that its length is deduced; the lists need no count and no
// end marker.
template <std::size_t N>
QStringList statementList(const char* const (&texts)[N]) {
  QStringList list;
  for (const char* text : texts) list << QString::fromLatin1(text);
  return list;
}

// The form the stored FileName texts (QUrl::toString) have, so that a typed path matches them.
QString fileNamePattern(QString keyword) {
  // Typed Windows separators become slashes first, because a URL path holds only those.
  keyword.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString path =
      QUrl::fromLocalFile(keyword).path(QUrl::EncodeDelimiters | QUrl::EncodeReserved);
  // Escaping follows the encoding because the encoding itself produces percent signs: a#b becomes
  // a%23b, then a^%23b. The outer signs are added last and stay wildcards.
  return QLatin1Char('%') + HistoryStore::escapeLike(path) + QLatin1Char('%');
}

}  // namespace

// Without a name, addDatabase() registers Qt's default connection, so a second store alive in the
// same process would replace the first one's.
HistoryStore::HistoryStore(Reporter reporter)
    : m_report(std::move(reporter)), m_db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"))) {}

HistoryStore::~HistoryStore() {
  // Queries and the handle must be gone before the connection is removed.
  m_messagesQuery = QSqlQuery();
  m_detailsQuery = QSqlQuery();
  // Read before the handle is replaced, as an empty handle no longer knows the name.
  const QString connection = m_db.connectionName();
  m_db.close();
  m_db = QSqlDatabase();
  QSqlDatabase::removeDatabase(connection);
}

// The hash only turns any database name into 32 hex digits that are valid in a file name. Another
// hash would no longer find existing histories.
QString HistoryStore::fileStem(const QString& databaseName) {
  return QString::fromLatin1(
      QCryptographicHash::hash(databaseName.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The caret has to be doubled first: a^b_5% becomes a^^b^_5^%. Done last, it would also double the
// carets added for the wildcards and make those active again. The queries must name the same
// character in ESCAPE.
QString HistoryStore::escapeLike(QString text) {
  text.replace(QLatin1Char('^'), QStringLiteral("^^"));
  text.replace(QLatin1Char('%'), QStringLiteral("^%"));
  text.replace(QLatin1Char('_'), QStringLiteral("^_"));
  return text;
}

void HistoryStore::load(const QString& storageFolder, const QString& databaseName) {
  const QString stem = fileStem(databaseName);
  const QString folder = QDir(storageFolder).filePath(QStringLiteral("Databases"));
  QDir().mkpath(folder);
  const QString dbPath = QDir(folder).filePath(stem + QStringLiteral(".sqlite"));

  QSettings settings(QDir(folder).filePath(stem + QStringLiteral(".ini")), QSettings::IniFormat);
  QString version;
  // The version lives in the .ini file beside the database. It is read only if the database
  // exists, so a leftover .ini does not keep the tables from being created anew.
  if (QFileInfo::exists(dbPath)) {
    version = settings.value(QStringLiteral("Version")).toString();
  } else {
    settings.setValue(QStringLiteral("Name"), databaseName);
    // Stays empty until the tables exist; if creating them fails, the next load() tries again.
    settings.setValue(QStringLiteral("Version"), QString());
    settings.setValue(QStringLiteral("Description"), QStringLiteral("Database for Veridane results"));
    settings.setValue(QStringLiteral("EstimatedSize"), 1000000);
    settings.setValue(QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
  }

  m_db.setDatabaseName(dbPath);
  // Opening creates a missing file, which is why its existence is tested earlier.
  if (m_db.open()) {
    // Searches read the message rows of many checks; SQLite's default cache holds 2 MB of pages.
    runStatement(QStringLiteral("PRAGMA cache_size = -32768"));
    version = upgradeSchema(version);
    // Holds the last version reached, also after a failed step, so the next load() resumes from
    // there.
    settings.setValue(QStringLiteral("Version"), version);
  } else {
    m_report(QStringLiteral("Error opening database"));
  }
  settings.sync();

  // Prepared after the upgrade, since SQLite resolves table names when it prepares a statement.
  m_messagesQuery = QSqlQuery(m_db);
  m_messagesQuery.setForwardOnly(true);  // read once, in order: no row cache
  m_messagesQuery.prepare(QStringLiteral("SELECT * FROM ResultsList WHERE CheckID = ?"));
  m_detailsQuery = QSqlQuery(m_db);
  m_detailsQuery.prepare(QStringLiteral("SELECT * FROM DetailedMessageList WHERE CheckID = ?"));
}

// The steps run in sequence, so 1.1 passes through 1.2 to 1.3 in one call. A failed step leaves
// the version as it was, which makes the later conditions skip. An unknown version is reported and
// its tables stay untouched.
QString HistoryStore::upgradeSchema(QString version) {
  if (version.isEmpty()) {
    qDebug() << "creating database";
    if (runInTransaction([&] { return runStatements(statementList(createStatements)); }))
      version = QStringLiteral("1.3");
    else
      m_report(QStringLiteral("error creating database structure"));
  }
  if (version == QLatin1String("1.1")) {
    qDebug() << "updating database from 1.1 to 1.2";
    if (runInTransaction([&] { return runStatements(statementList(migrate11To12)); }))
      version = QStringLiteral("1.2");
    else
      m_report(QStringLiteral("error updating database structure"));
  }
  if (version == QLatin1String("1.2")) {
    qDebug() << "updating database from 1.2 to 1.3";
    if (runInTransaction([&] { return runStatements(statementList(migrate12To13)); }))
      version = QStringLiteral("1.3");
    else
      m_report(QStringLiteral("error updating database structure"));
  }
  if (version == QLatin1String(currentVersion))
    qDebug() << "database up to date";
  else
    m_report(QStringLiteral("unsupported database version: ") + version);
  return version;
}

// True means that the work succeeded and was committed. The work must not call this again, because
// SQLite refuses to begin a transaction inside another.
bool HistoryStore::runInTransaction(const std::function<bool()>& work) {
  if (!m_db.transaction()) {
    m_report(QStringLiteral("can't start transaction"));
    return false;
  }
  if (work()) {
    if (m_db.commit()) return true;
    m_report(QStringLiteral("can't commit transaction"));
    // A failed commit can leave the transaction open, which would block the next one from
    // starting.
    m_db.rollback();
    return false;
  }
  if (!m_db.rollback()) m_report(QStringLiteral("can't rollback transaction"));
  return false;
}

QString HistoryStore::driverError(const QSqlQuery& query) const {
  return query.lastError().text();
}

bool HistoryStore::runStatement(const QString& text) {
  QSqlQuery query(m_db);
  query.exec(text);
  if (query.isActive()) return true;
  m_report(QStringLiteral("Error executing '") + text + QStringLiteral("' ") + driverError(query));
  return false;
}

// Stops at the first failure and leaves it to the caller's transaction to undo the statements
// already run.
bool HistoryStore::runStatements(const QStringList& texts) {
  for (const QString& text : texts)
    if (!runStatement(text)) return false;
  return true;
}

bool HistoryStore::addCheck(const HistoryCheck& check) {
  if (runInTransaction([&] { return insertCheck(check); })) return true;
  m_report(QStringLiteral("error adding check result"));
  return false;
}

// Can fail after some rows are written, so it relies on the transaction of addCheck() to store a
// check whole or not at all.
bool HistoryStore::insertCheck(const HistoryCheck& check) {
  QSqlQuery insert(m_db);
  insert.prepare(QStringLiteral(
      "INSERT INTO CheckResults (FileName, Type, Size, DateTime, CheckDate, ResultStatus) "
      "VALUES (?, ?, ?, ?, ?, ?)"));
  insert.addBindValue(check.fileName);
  insert.addBindValue(check.type);
  insert.addBindValue(static_cast<qlonglong>(check.size));
  insert.addBindValue(check.date);
  insert.addBindValue(check.checkDate);
  insert.addBindValue(check.resultStatus);
  if (!insert.exec()) {
    m_report(QStringLiteral("error inserting check result: ") + driverError(insert));
    return false;
  }
  bool isNumber = false;
  // SQLite assigns the ID, as the insert leaves out the INTEGER PRIMARY KEY column. The message
  // and detail rows need it.
  const qlonglong id = insert.lastInsertId().toLongLong(&isNumber);
  if (!isNumber) return false;

  QSqlQuery message(m_db);
  message.prepare(QStringLiteral("INSERT INTO ResultsList (CheckID, Message, Status) VALUES (?, ?, ?)"));
  for (const HistoryMessage& m : check.messages) {
    if (m.text.isEmpty() && m.status == CR_None) continue;  // a running check's placeholder
    // Bound by position because the one prepared statement is executed again for each message.
    message.bindValue(0, id);
    // Text and reason share a column, parted by a line feed. messagesOf() splits at the first one,
    // so the text itself must not contain any.
    message.bindValue(1, m.reason.isEmpty() ? m.text : m.text + QLatin1Char('\n') + m.reason);
    message.bindValue(2, m.status);
    if (!message.exec()) {
      m_report(QStringLiteral("error inserting check result message: ") + driverError(message));
      return false;
    }
  }

  if (!check.detailedMessages.isEmpty()) {
    QSqlQuery details(m_db);
    details.prepare(QStringLiteral("INSERT INTO DetailedMessageList (CheckID, Message) VALUES (?, ?)"));
    details.addBindValue(id);
    details.addBindValue(check.detailedMessages);
    if (!details.exec()) {
      m_report(QStringLiteral("error inserting check result detailed message: ") +
               driverError(details));
      return false;
    }
  }
  return true;
}

// An empty list means nothing matched, an empty optional that the search failed. No statuses would
// leave empty parentheses in the SQL, hence the early return.
std::optional<QList<HistoryCheck>> HistoryStore::findChecks(const HistorySearch& search) {
  if (search.statuses.isEmpty()) return QList<HistoryCheck>();
  QList<HistoryCheck> found;
  if (runInTransaction([&] { return searchWork(search, found); })) return found;
  m_report(QStringLiteral("error getting results"));
  return std::nullopt;
}

// The threshold is a quarter: of 1000 checks, 300 in range give 1200 > 1000 and true, while 250
// give 1000 > 1000 and false. A failed count also gives false, which selects the search per check.
bool HistoryStore::rangeHoldsMostChecks(const QDateTime& start, const QDateTime& end) {
  QSqlQuery count(m_db);
  count.prepare(QStringLiteral(
      "SELECT (SELECT COUNT(*) FROM CheckResults WHERE CheckDate BETWEEN ? AND ?) * 4 > "
      "(SELECT COUNT(*) FROM CheckResults)"));
  count.addBindValue(start);
  count.addBindValue(end);
  return count.exec() && count.next() && count.value(0).toBool();
}

bool HistoryStore::searchWork(const HistorySearch& search, QList<HistoryCheck>& found) {
  // The end day counts in full, up to its last millisecond; the start is used exactly as passed.
  QDateTime end = search.endDate;
  end.setTime(QTime(23, 59, 59, 999));

  // Two statuses yield two placeholders joined by OR, and the binding loop below must supply as
  // many values.
  QStringList alternatives;
  for (int i = 0; i < search.statuses.size(); ++i)
    alternatives << QStringLiteral("+ResultStatus = ?");

  // A check is found by its file name or by any of its messages, also when it has none (a check
  // that ended OK without messages). The unary plus keeps the status index out, so the date range
  // drives the search: one status covers a large share of all checks.
  QSqlQuery query(m_db);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral(
      "SELECT ID, FileName, Type, Size, DateTime, CheckDate, ResultStatus FROM CheckResults "
      "WHERE CheckDate BETWEEN ? AND ? AND (%1) AND (FileName LIKE ? ESCAPE '^' OR %2) ORDER BY ID")
      .arg(alternatives.join(QStringLiteral(" OR ")),
           // Without a keyword every file name matches and the messages are never read.
           QLatin1String(!search.keyword.isEmpty() && rangeHoldsMostChecks(search.startDate, end)
                             ? messagesInOnePass : messagesPerCheck)));
  // Binding order follows the placeholders: start, end, statuses, file name, message. Both message
  // clauses hold one placeholder, so the same list fits either.
  query.addBindValue(search.startDate);
  query.addBindValue(end);
  for (int status : search.statuses) query.addBindValue(status);
  query.addBindValue(fileNamePattern(search.keyword));
  // Messages are stored as plain text, so the keyword is escaped but not URL-encoded. An empty
  // keyword gives two wildcards, which match any text.
  query.addBindValue(QLatin1Char('%') + escapeLike(search.keyword) + QLatin1Char('%'));
  if (!query.exec()) {
    qDebug() << query.lastQuery();
    m_report(QStringLiteral("error querying check results ") + driverError(query));
    return false;
  }

  // Columns by their place in the select list above.
  while (query.next()) {
    HistoryCheck check;
    check.id = query.value(0).toLongLong();
    check.fileName = query.value(1).toString();
    check.type = query.value(2).toString();
    check.size = query.value(3).toULongLong();
    check.date = query.value(4).toDateTime();
    check.checkDate = query.value(5).toDateTime();
    const QVariant status = query.value(6);
    // toInt() would turn a NULL into 0, which is the level CR_Aborted.
    check.resultStatus = status.isNull() ? CR_None : status.toInt();
    // Runs on its own prepared query, so the outer result keeps its place.
    check.messages = messagesOf(QString::number(check.id));
    found << check;
  }
  return true;
}

// A failed query is reported and gives an empty list; the search goes on with the other checks.
QList<HistoryMessage> HistoryStore::messagesOf(const QString& id) {
  QList<HistoryMessage> messages;
  m_messagesQuery.bindValue(0, id);
  if (!m_messagesQuery.exec()) {
    qDebug() << m_messagesQuery.lastQuery();
    m_report(QStringLiteral("error getting messages ") + driverError(m_messagesQuery));
    return messages;
  }
  const QSqlRecord columns = m_messagesQuery.record();
  const int message = columns.indexOf(QStringLiteral("Message"));
  const int status = columns.indexOf(QStringLiteral("Status"));
  while (m_messagesQuery.next()) {
    const QString stored = m_messagesQuery.value(message).toString();
    // Without a line feed this is -1, for which left() returns the whole string. With one at 16,
    // the text is the first 16 characters and the reason starts at 17.
    const int lineBreak = stored.indexOf(QLatin1Char('\n'));
    messages << HistoryMessage{stored.left(lineBreak), m_messagesQuery.value(status).toInt(),
                               lineBreak < 0 ? QString() : stored.mid(lineBreak + 1)};
  }
  // Releases the result but keeps the statement prepared for the next check.
  m_messagesQuery.finish();
  return messages;
}

// A check without details gives an empty text, as insertCheck() writes no row for it. A failed
// query is reported and also ends empty; the single dot is returned only when the transaction
// fails.
QString HistoryStore::detailedMessages(const QString& id) {
  QString text;
  const bool done = runInTransaction([&] {
    m_detailsQuery.bindValue(0, id);
    if (!m_detailsQuery.exec()) {
      qDebug() << m_detailsQuery.lastQuery();
      m_report(QStringLiteral("error getting details ") + driverError(m_detailsQuery));
      return true;
    }
    while (m_detailsQuery.next())
      text = m_detailsQuery.value(QStringLiteral("Message")).toString();
    m_detailsQuery.finish();
    return true;
  });
  if (done) return text;
  m_report(QStringLiteral("error getting details"));
  return QStringLiteral(".");
}

// A check dated exactly at the cut-off stays.
bool HistoryStore::clearOlderThan(const QDateTime& cutOff) {
  const bool done = runInTransaction([&] {
    QSqlQuery remove(m_db);
    remove.prepare(QStringLiteral("DELETE FROM CheckResults WHERE CheckDate < ?"));
    remove.addBindValue(cutOff);
    if (!remove.exec()) {
      m_report(QStringLiteral("error deleting old results: ") + driverError(remove));
      return false;
    }
    // Has to follow the delete above, since rows count as orphaned only once their check is gone.
    // Without AUTOINCREMENT, SQLite may hand out a freed highest ID again, and rows left behind
    // would then attach to the new check.
    return runStatements({
        QStringLiteral("DELETE FROM DetailedMessageList WHERE CheckID NOT IN (SELECT ID FROM CheckResults)"),
        QStringLiteral("DELETE FROM ResultsList WHERE CheckID NOT IN (SELECT ID FROM CheckResults)"),
    });
  });
  if (!done) m_report(QStringLiteral("error deleting old history"));
  return done;
}
