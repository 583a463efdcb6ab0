/*
 * Runs the history store against real SQLite files in a temporary folder and checks the schema,
 * the migration, searching, clearing and the reported errors. The fixture opens a store whose
 * reporter appends to a list, so a test can ask for the right result and for silence. Where the
 * tables themselves matter, a test closes the store and reads the file with plain SQL over a
 * connection of its own. A test that needs an old database writes it before the store is opened.
 */
#include "app/history/HistoryStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

const QString historyName = QStringLiteral("QUELMHistory_DB");
// Written out instead of taken from fileStem(), so that a change in naming, which would leave
// existing databases unfound, fails here.
const QString historyStem = QStringLiteral("6e17d1d25a1e542b9268d83aec7c4360");  // md5sum of the name

// Qt loads its SQL drivers through the application object. QCoreApplication refers to argc and
// argv for as long as it lives, so they are static too, and repeated calls get the same instance.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "vdnhistory_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs plain SQL on the database file through a connection of its own.
class RawDatabase {
public:
  // The name "raw" is shared by the whole process, so one RawDatabase must be gone before the next
  // is made. SQLite creates a missing file but no missing folder, which is why the migration test
  // makes the folder first.
  explicit RawDatabase(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
  }
  // The handles and queries in the other methods are locals, so none is left by now; Qt warns when
  // a connection is removed while still in use.
  ~RawDatabase() { QSqlDatabase::removeDatabase(QStringLiteral("raw")); }

  void exec(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("raw")));
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
  }
  // The first value of each row as text. A NULL comes back as an empty string, so the migration
  // test names it with ifnull().
  QStringList column(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("raw")));
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    QStringList values;
    while (query.next()) values << query.value(0).toString();
    return values;
  }
};

class HistoryStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    application();
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without a
    // folder.
    ASSERT_TRUE(m_dir.isValid());
  }

  // load() is given the folder above this one; the store adds Databases itself.
  QString folder() const { return m_dir.filePath(QStringLiteral("Databases")); }
  QString dbPath() const { return QDir(folder()).filePath(historyStem + QStringLiteral(".sqlite")); }
  QString iniPath() const { return QDir(folder()).filePath(historyStem + QStringLiteral(".ini")); }

  // A second call puts a new store on the same files, while m_errors keeps what it already holds.
  HistoryStore& open() {
    m_store = std::make_unique<HistoryStore>([this](const QString& e) { m_errors << e; });
    m_store->load(m_dir.path(), historyName);
    return *m_store;
  }
  // Called before a test reads the files directly, so that it checks what is left on disk.
  void close() { m_store.reset(); }

  static HistoryCheck check(const QString& path, int status, const QDateTime& when,
                            QList<HistoryMessage> messages = {}) {
    HistoryCheck c;
    c.fileName = QUrl::fromLocalFile(path).toString();
    c.type = QStringLiteral("MXF");
    c.size = 5000000000ULL;  // beyond 32 bits
    // Far from the dates on which the checks run, so that swapping the two date columns would
    // show.
    c.date = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    c.checkDate = when;
    c.resultStatus = status;
    c.messages = messages;
    return c;
  }

  // A moment in March 2025, at noon unless told otherwise; the milliseconds let a test reach the
  // very end of a day.
  static QDateTime day(int d, int h = 12, int m = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(2025, 3, d), QTime(h, m, s, ms));
  }

  // Gives the file names in the order the store returns them, which the tests compare as well.
  // Both ends of the range are midnights, so a check at noon on the last day is found only because
  // the whole end day counts. A failed search fails the test here and then looks like an empty
  // result.
  QStringList find(const QString& keyword, QList<int> statuses = {0, 1, 2, 3, 4}, int from = 1,
                   int to = 28) {
    HistorySearch search{statuses, keyword, day(from, 0), day(to, 0)};
    const auto found = m_store->findChecks(search);
    EXPECT_TRUE(found.has_value());
    QStringList names;
    if (found)
      for (const HistoryCheck& c : *found) names << QUrl(c.fileName).fileName();
    return names;
  }

  QTemporaryDir m_dir;
  std::unique_ptr<HistoryStore> m_store;
  QStringList m_errors;
};

TEST_F(HistoryStoreTest, NewDatabaseHasCurrentSchemaIndexesAndSettings) {
  open();
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
  close();

  QSettings ini(iniPath(), QSettings::IniFormat);
  EXPECT_EQ(ini.value("Name").toString(), historyName);
  EXPECT_EQ(ini.value("Version").toString(), "1.3");
  EXPECT_EQ(ini.value("Description").toString(), "Database for Veridane results");
  EXPECT_EQ(ini.value("EstimatedSize").toInt(), 1000000);
  EXPECT_EQ(ini.value("Driver").toString(), "QSQLITE");

  RawDatabase raw(dbPath());
  // The whole list is compared, so a leftover table fails too, as would sqlite_sequence, which
  // SQLite adds for AUTOINCREMENT keys.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            QStringList({"CheckResults", "DetailedMessageList", "ResultsList"}));
  EXPECT_EQ(raw.column("SELECT name || ':' || type FROM pragma_table_info('CheckResults')"),
            QStringList({"ID:INTEGER", "FileName:TEXT", "Type:TEXT", "Size:INTEGER",
                         "DateTime:INTEGER", "CheckDate:INTEGER", "ResultStatus:INTEGER"}));
  // SQLite sorts text by byte value here, so the names in capitals come before checkDateIndex.
  EXPECT_EQ(raw.column("SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' "
                       "ORDER BY name"),
            QStringList({"CheckResultsIDIndex CheckResults", "DetailsCheckIDIndex DetailedMessageList",
                         "FileNameIndex CheckResults", "ResultsCheckIDIndex ResultsList",
                         "ResultsMessageIndex ResultsList", "checkDateIndex CheckResults",
                         "resultStatusIndex CheckResults"}));
}

// The 1.1 tables have no ResultStatus column, so the migration must add it and fill it from the
// messages. Check 1 has the statuses 3, 1 and 4 and must get 1, the lowest, which is neither the
// first nor the last stored. Check 2 has no messages and stays null.
TEST_F(HistoryStoreTest, Version11DatabaseMigratesToCurrent) {
  QDir().mkpath(folder());
  {
    // The block ends this connection before the store opens the file and frees its name for the
    // second RawDatabase below.
    RawDatabase raw(dbPath());
    raw.exec("CREATE TABLE CheckResults (ID INTEGER PRIMARY KEY, FileName TEXT, Type TEXT, "
             "Size INTEGER, DateTime INTEGER, CheckDate INTEGER)");
    raw.exec("CREATE TABLE ResultsList (CheckID INTEGER, Message TEXT, Status INTEGER)");
    raw.exec("CREATE TABLE DetailedMessageList (CheckID INTEGER, Message TEXT)");
    // The ISO text stays text in an INTEGER column, since SQLite converts only text that reads as
    // a number.
    raw.exec("INSERT INTO CheckResults VALUES (1, 'file:///clips/a.mxf', 'MXF', 10, "
             "'2025-03-05T10:00:00.000', '2025-03-05T10:00:00.000')");
    raw.exec("INSERT INTO CheckResults VALUES (2, 'file:///clips/b.mxf', 'MXF', 10, "
             "'2025-03-05T11:00:00.000', '2025-03-05T11:00:00.000')");
    raw.exec("INSERT INTO ResultsList VALUES (1, 'late', 3), (1, 'bad', 1), (1, 'fine', 4)");
  }
  // The temporary QSettings writes the file when it is destroyed at the end of this statement, so
  // the version is on disk before open() reads it.
  QSettings(iniPath(), QSettings::IniFormat).setValue("Version", "1.1");

  open();
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
  close();

  EXPECT_EQ(QSettings(iniPath(), QSettings::IniFormat).value("Version").toString(), "1.3");
  RawDatabase raw(dbPath());
  EXPECT_EQ(raw.column("SELECT ifnull(ResultStatus, 'null') FROM CheckResults ORDER BY ID"),
            QStringList({"1", "null"}));
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            QStringList({"DetailsCheckIDIndex", "FileNameIndex", "ResultsCheckIDIndex",
                         "ResultsMessageIndex", "checkDateIndex", "resultStatusIndex"}));
}

TEST_F(HistoryStoreTest, StoredCheckComesBackWithItsValues) {
  open();
  HistoryCheck c = check("/clips/a.mxf", 3, day(5, 10, 30),
                         {{"", -1}, {"late", 3}, {"fine", 4}, {"", 0}});
  c.detailedMessages = "line 1\nline 2";
  ASSERT_TRUE(m_store->addCheck(c));

  // Start and end are the same midnight, yet the check at 10:30 is in the range.
  const auto found = m_store->findChecks({{3}, "", day(5, 0), day(5, 0)});
  ASSERT_TRUE(found && found->size() == 1);
  const HistoryCheck& got = found->front();
  EXPECT_EQ(got.fileName, "file:///clips/a.mxf");
  EXPECT_EQ(got.type, "MXF");
  EXPECT_EQ(got.size, 5000000000ULL);
  EXPECT_EQ(got.date, c.date);
  EXPECT_EQ(got.checkDate, c.checkDate);
  EXPECT_EQ(got.resultStatus, 3);
  // The empty placeholder (status -1) is not stored; an empty text with another status is.
  ASSERT_EQ(got.messages.size(), 3);
  EXPECT_EQ(got.messages[0].text, "late");
  EXPECT_EQ(got.messages[1].status, 4);
  EXPECT_EQ(got.messages[2].status, 0);
  EXPECT_EQ(m_store->detailedMessages(QString::number(got.id)), "line 1\nline 2");
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

// A check without message rows must still be found; an inner join with the message table would
// lose it.
TEST_F(HistoryStoreTest, CleanOkCheckWithoutMessagesIsFound) {
  open();
  ASSERT_TRUE(m_store->addCheck(check("/clips/clean.mxf", 4, day(5))));
  EXPECT_EQ(find(""), QStringList{"clean.mxf"});
  EXPECT_EQ(find("clean"), QStringList{"clean.mxf"});
  EXPECT_EQ(find("", {4}), QStringList{"clean.mxf"});
  EXPECT_EQ(find("other"), QStringList());
  // No detailed log stored: the empty text comes back.
  const auto found = m_store->findChecks({{4}, "", day(5, 0), day(5, 0)});
  ASSERT_TRUE(found && found->size() == 1);
  EXPECT_EQ(m_store->detailedMessages(QString::number(found->front().id)), "");
}

// The four moments lie on both sides of each limit. One millisecond before 5 March is out, its
// midnight is in, its last millisecond is in, and the next midnight is out.
TEST_F(HistoryStoreTest, SameDayRangeCoversTheWholeDay) {
  open();
  m_store->addCheck(check("/c/before.mxf", 4, day(4, 23, 59, 59, 999)));
  m_store->addCheck(check("/c/midnight.mxf", 4, day(5, 0)));
  m_store->addCheck(check("/c/last.mxf", 4, day(5, 23, 59, 59, 999)));
  m_store->addCheck(check("/c/next.mxf", 4, day(6, 0)));
  EXPECT_EQ(find("", {4}, 5, 5), QStringList({"midnight.mxf", "last.mxf"}));
}

TEST_F(HistoryStoreTest, StatusListSelectsChecks) {
  open();
  m_store->addCheck(check("/c/ok.mxf", 4, day(5), {{"a", 4}}));
  m_store->addCheck(check("/c/warn.mxf", 3, day(5), {{"a", 3}}));
  m_store->addCheck(check("/c/refused.mxf", 1, day(5), {{"a", 1}}));
  EXPECT_EQ(find("", {3, 1}), QStringList({"warn.mxf", "refused.mxf"}));
  EXPECT_EQ(find("", {2}), QStringList());
  // No status at all is a search that succeeds and matches nothing; find() would fail on a
  // nullopt.
  EXPECT_EQ(find("", {}), QStringList());
  EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(HistoryStoreTest, KeywordMatchesLiterally) {
  open();
  m_store->addCheck(check("/c/one.mxf", 3, day(5), {{"rate 50% reached", 3}}));
  m_store->addCheck(check("/c/two.mxf", 3, day(5), {{"rate 50 reached", 3}}));
  m_store->addCheck(check("/c/three.mxf", 3, day(5), {{"field_name wrong", 3}}));
  m_store->addCheck(check("/c/four.mxf", 3, day(5), {{"fieldXname wrong", 3}}));
  m_store->addCheck(check("/c/five.mxf", 3, day(5), {{"a^b", 3}}));
  m_store->addCheck(check("/c/x%y_z^w.mxf", 3, day(5), {{"m", 3}}));
  m_store->addCheck(check("/c/xAyBz^w.mxf", 3, day(5), {{"m", 3}}));
  // The stored URL has C:/clips with forward slashes, while the keyword below has the backslash of
  // a Windows path.
  m_store->addCheck(check("/data/C:/clips/six.mxf", 3, day(5), {{"m", 3}}));

  // In a LIKE pattern % and _ are wildcards. Unescaped, "50%" would also find two.mxf and
  // "field_name" would also find four.mxf. The last keyword would match every row if it were
  // pasted into the SQL text.
  const struct {
    const char* keyword;
    QStringList expected;
  } cases[] = {
      {"50%", {"one.mxf"}},
      {"field_name", {"three.mxf"}},
      {"a^b", {"five.mxf"}},
      {"^", {"five.mxf", "x%y_z^w.mxf", "xAyBz^w.mxf"}},
      {"x%y_z", {"x%y_z^w.mxf"}},
      {"C:\\clips", {"six.mxf"}},
      {"' OR 1=1 --", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find(c.keyword), c.expected) << c.keyword;
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

// A narrow range matches messages check by check, a wide one in one pass; both find the same.
TEST_F(HistoryStoreTest, NarrowAndWideRangesFindTheSameMessages) {
  open();
  // Matches by its message, in other letter case; the next check matches by its file name alone,
  // and miss.mxf shares only the word "timecode".
  m_store->addCheck(check("/c/hit.mxf", 3, day(5), {{"ok", 4}, {"Timecode BREAK at 10", 3}}));
  m_store->addCheck(check("/c/break_point.mxf", 4, day(5)));
  m_store->addCheck(check("/c/miss.mxf", 3, day(5), {{"timecode fine", 4}}));
  QStringList later;
  for (int i = 0; i < 10; ++i) {
    later << QStringLiteral("later%1.mxf").arg(i);
    m_store->addCheck(check("/c/" + later.back(), 3, day(20), {{"timecode break", 3}}));
  }
  // Day 5 holds 3 of the 13 checks and the range below holds all of them, so the two searches take
  // the two different ways.
  EXPECT_EQ(find("break", {0, 1, 2, 3, 4}, 5, 5), QStringList({"hit.mxf", "break_point.mxf"}));
  EXPECT_EQ(find("break", {0, 1, 2, 3, 4}, 1, 28), QStringList({"hit.mxf", "break_point.mxf"}) + later);
  EXPECT_EQ(find("timecode break", {3}, 1, 28), QStringList({"hit.mxf"}) + later);
  EXPECT_EQ(find("nothing", {0, 1, 2, 3, 4}, 1, 28), QStringList());
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

// The message and detail tables are read directly, since rows left without their check would not
// show in a search.
TEST_F(HistoryStoreTest, ClearOlderThanRemovesChecksAndTheirRows) {
  open();
  HistoryCheck old = check("/c/old.mxf", 3, day(1), {{"old message", 3}});
  old.detailedMessages = "old log";
  m_store->addCheck(old);
  m_store->addCheck(check("/c/new.mxf", 3, day(20), {{"new message", 3}}));
  ASSERT_TRUE(m_store->clearOlderThan(day(10)));
  EXPECT_EQ(find(""), QStringList{"new.mxf"});
  close();
  RawDatabase raw(dbPath());
  EXPECT_EQ(raw.column("SELECT Message FROM ResultsList"), QStringList{"new message"});
  EXPECT_EQ(raw.column("SELECT count(*) FROM DetailedMessageList"), QStringList{"0"});
}

// Without the settings file the store tries to create the tables again, which fails because they
// exist. The first two reports and the last are fixed and the number between them is left open. No
// version is written, yet the stored check can still be searched.
TEST_F(HistoryStoreTest, MissingSettingsFileReportsAndKeepsUsingTables) {
  open();
  m_store->addCheck(check("/c/kept.mxf", 3, day(5), {{"m", 3}}));
  close();
  QFile::remove(iniPath());

  open();
  ASSERT_GE(m_errors.size(), 3);
  EXPECT_TRUE(m_errors[0].startsWith("Error executing 'CREATE TABLE CheckResults"));
  EXPECT_EQ(m_errors[1], "error creating database structure");
  EXPECT_EQ(m_errors.last(), "unsupported database version: ");
  EXPECT_EQ(QSettings(iniPath(), QSettings::IniFormat).value("Version").toString(), "");
  EXPECT_EQ(find(""), QStringList{"kept.mxf"});
}

// Each operation reports twice, first that the transaction did not start and then what it was
// meant to do.
TEST_F(HistoryStoreTest, OperationsBeforeLoadFailWithErrors) {
  m_store = std::make_unique<HistoryStore>([this](const QString& e) { m_errors << e; });
  EXPECT_FALSE(m_store->addCheck(check("/c/a.mxf", 4, day(5))));
  EXPECT_EQ(m_errors, QStringList({"can't start transaction", "error adding check result"}));
  m_errors.clear();
  // The "." tells a failed read from a check stored without a log, which gives an empty text.
  EXPECT_EQ(m_store->detailedMessages("1"), ".");
  EXPECT_EQ(m_errors, QStringList({"can't start transaction", "error getting details"}));
}

// The caret is the escape character, so it is doubled before % and _ get theirs: "a^%_b" becomes
// "a^^%_b" and then "a^^^%^_b". Done last, the doubling would also hit the carets just added and
// give "a^^^^%^^_b".
TEST(HistoryStoreEscape, EscapesCaretFirst) {
  EXPECT_EQ(HistoryStore::escapeLike("a^%_b"), "a^^^%^_b");
  EXPECT_EQ(HistoryStore::fileStem(historyName), historyStem);
}

}  // namespace
