/*
 * Tests saving and searching through VDNDatabase with real list model items and a database in a
 * temporary folder. Items built like finished checks are saved, and a search brings them back as
 * new rows in a second model, where the tests compare them. Signals from error() are gathered, so
 * a test can also require that nothing was reported.
 */
#include "app/history/VDNDatabase.h"

#include "app/check_list_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// QCoreApplication refers to argc and argv as long as it lives, hence the statics; the one
// instance serves all tests here.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "vdndatabase_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class VDNDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    application();
    ASSERT_TRUE(m_dir.isValid());
    VDNDatabase::setStoragePath(m_dir.path());
    // Connected before the database is loaded, so that a failure while loading is gathered too.
    // The path and the name must both be set by then, since loadDatabase() reads them.
    QObject::connect(&m_db, &VDNDatabase::error, [this](const QString& e) { m_errors << e; });
    m_db.setDatabaseName(QStringLiteral("QUELMHistory_DB"));
    m_db.loadDatabase();
  }

  // A finished row as the check runner leaves it.
  CheckListModelItem* finished(const QString& path, QCheckResult::CheckResult status,
                               const QList<QPair<QCheckResult::CheckResult, QString>>& messages) {
    auto* list = new MessagesListModel();
    for (const auto& m : messages) list->append(new CheckMessage(m.first, m.second, list));
    const QUrl url = QUrl::fromLocalFile(path);
    // Selected, collapsed and carrying its log: the opposite of what search() returns by default,
    // so a test can tell a row rebuilt from the database from this one.
    return new CheckListModelItem(QStringLiteral("{row}"), url, url.fileName(), QString(), 1234,
                                  QStringLiteral("MXF"), m_when.addDays(-3), m_when, status, true,
                                  false, list, QStringLiteral("log line"), 100, &m_checks);
  }

  // Both ends of the range are the moment that finished() gives as check date, so each stored row
  // lies within it.
  void search(const QVariantList& statuses, const QString& keyword = QString(), bool expanded = true) {
    m_db.getCheckHistoryResults(&m_history, statuses, keyword, m_when, m_when, expanded);
  }

  QTemporaryDir m_dir;
  VDNDatabase m_db;
  QStringList m_errors;
  CheckListModel m_checks;
  CheckListModel m_history;
  QDateTime m_when{QDate(2025, 3, 5), QTime(14, 30)};
};

TEST_F(VDNDatabaseTest, FinishedRowComesBackAsHistoryRow) {
  m_db.addCheckResult(finished("/tmp/clips/a b.mxf", QCheckResult::CR_Warning,
                               {{QCheckResult::CR_Warning, "late"}, {QCheckResult::CR_OK, "fine"}}));
  search({QCheckResult::CR_Warning});
  ASSERT_EQ(m_history.count(), 1);
  CheckListModelItem* row = m_history.get(0);
  // The name has a space, so it must survive being stored as URL text and decoded again.
  EXPECT_EQ(row->fileName(), "a b.mxf");
  EXPECT_EQ(row->url(), QUrl::fromLocalFile("/tmp/clips/a b.mxf"));
  EXPECT_EQ(row->size(), 1234u);
  EXPECT_EQ(row->checkDate(), m_when);
  EXPECT_EQ(row->resultStatus(), QCheckResult::CR_Warning);
  EXPECT_FALSE(row->selected());
  EXPECT_TRUE(row->expanded());
  EXPECT_EQ(row->detailedMessages(), ".");
  ASSERT_EQ(row->messages()->rowCount(), 2);
  EXPECT_EQ(row->messages()->get(0)->messageText(), "late");
  // The row came back with "." in place of its log; its uid is the key that fetches the text.
  EXPECT_EQ(m_db.getDetailedMessages(row->uid()), "log line");
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

TEST_F(VDNDatabaseTest, CleanOkCheckIsFoundAndEmptyStatusListClears) {
  m_db.addCheckResult(finished("/tmp/clips/clean.mxf", QCheckResult::CR_OK, {}));
  search({QVariant::fromValue(QCheckResult::CR_OK)}, "clean");
  ASSERT_EQ(m_history.count(), 1);
  EXPECT_EQ(m_history.get(0)->messages()->rowCount(), 0);
  // The row found above must go, although this search never reaches the store.
  search({});
  EXPECT_EQ(m_history.count(), 0);
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

// A writer refusal's plain line comes back under its summary, and a keyword from it finds the
// check; the summary text itself is kept as it was.
TEST_F(VDNDatabaseTest, RefusalReasonIsKeptAndSearched) {
  CheckListModelItem* item = finished("/tmp/clips/ffmpeg.mxf", QCheckResult::CR_Refused,
                                      {{QCheckResult::CR_OK, "1920x1080"}, {QCheckResult::CR_Refused, "Syntax error MXF File Body"}});
  // Only the second message gets a reason, so the test also sees that the first comes back with
  // none.
  item->messages()->get(1)->setReason(QStringLiteral("the primer pack at byte 512 has its length in a 2-byte form"));
  m_db.addCheckResult(item);
  m_db.addCheckResult(finished("/tmp/clips/other.mxf", QCheckResult::CR_Refused,
                               {{QCheckResult::CR_Refused, "Syntax error MXF File Body"}}));
  // These words stand only in the reason, so the other check, with the same summary, must stay
  // out.
  search({QCheckResult::CR_Refused}, "primer pack");
  ASSERT_EQ(m_history.count(), 1);
  const MessagesListModel* messages = m_history.get(0)->messages();
  ASSERT_EQ(messages->rowCount(), 2);
  EXPECT_EQ(messages->get(0)->reason(), QString());
  EXPECT_EQ(messages->get(1)->messageText(), "Syntax error MXF File Body");
  EXPECT_EQ(messages->get(1)->reason(), "the primer pack at byte 512 has its length in a 2-byte form");
  // The reason is stored beside the summary and not in its place, so the summary still finds both
  // checks.
  search({QCheckResult::CR_Refused}, "Syntax error MXF File Body");
  EXPECT_EQ(m_history.count(), 2);
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

TEST_F(VDNDatabaseTest, DatabaseNameNotifiesOnlyOnChange) {
  int changes = 0;
  QObject::connect(&m_db, &VDNDatabase::databaseNameChanged, [&] { ++changes; });
  // SetUp() has already set this name, so only the change to "Other" may count.
  m_db.setDatabaseName(QStringLiteral("QUELMHistory_DB"));
  m_db.setDatabaseName(QStringLiteral("Other"));
  EXPECT_EQ(changes, 1);
}

}  // namespace
