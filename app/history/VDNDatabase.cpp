/*
 * Turns list model items into plain history records and back, and leaves the SQL to a
 * HistoryStore. Saving copies an item's values and messages into a record; a search empties the
 * caller's model and fills it with new items made from the records found. Failures in the store
 * come in through its reporter and go out as the error() signal. The storage folder is shared by
 * all instances and read at load time, so it must be set before loadDatabase().
 */
#include "app/history/VDNDatabase.h"

#include "app/check_list_model.h"
#include "app/file_paths.h"

#include <QDebug>
#include <QHash>
#include <QUrl>

namespace {

QString& storageFolder() {
  static QString folder;
  return folder;
}

HistoryCheck recordOf(const CheckListModelItem& item) {
  HistoryCheck check;
  check.fileName = item.url().toString();
  check.type = item.type();
  check.size = item.size();
  check.date = item.date();
  check.checkDate = item.checkDate();
  check.resultStatus = item.resultStatus();
  // An item without a message list gives a record without messages, which is stored all the same.
  if (MessagesListModel* messages = item.messages()) {
    for (int row = 0; row < messages->rowCount(); ++row) {
      const CheckMessage* message = messages->get(row);
      check.messages << HistoryMessage{message->messageText(), message->status(), message->reason()};
    }
  }
  check.detailedMessages = item.detailedMessages();
  return check;
}

// The folder of each found file, looked up on disk once per folder and search: many checks
// share a folder, and each lookup costs a few system calls.
class FolderCache {
public:
  QString folderOf(const QUrl& url) {
    const QString key = url.adjusted(QUrl::RemoveFilename).toString();
    auto found = m_folders.constFind(key);
    if (found == m_folders.constEnd()) found = m_folders.insert(key, folderOfUrl(url));
    return found.value();
  }

private:
  QHash<QString, QString> m_folders;
};

// The record's id becomes the item's uid, which getDetailedMessages() takes to fetch the log
// later.
CheckListModelItem* itemOf(const HistoryCheck& check, bool expanded, CheckListModel* model,
                           FolderCache& folders) {
  auto* messages = new MessagesListModel();
  for (const HistoryMessage& m : check.messages) {
    auto* message = new CheckMessage(static_cast<QCheckResult::CheckResult>(m.status), m.text, messages);
    message->setReason(m.reason);
    messages->append(message);
  }
  const QUrl url(check.fileName);
  // A stored detailed log is fetched on demand; "." marks it as not loaded.
  return new CheckListModelItem(QString::number(check.id), url, url.fileName(QUrl::FullyDecoded),
                                folders.folderOf(url), check.size, check.type, check.date, check.checkDate,
                                static_cast<QCheckResult::CheckResult>(check.resultStatus), false,
                                expanded, messages, QStringLiteral("."), 0, model);
}

}  // namespace

VDNDatabase::VDNDatabase(QObject* parent)
    : QObject(parent), m_store([this](const QString& message) { emit error(message); }) {}

VDNDatabase::~VDNDatabase() = default;

void VDNDatabase::setStoragePath(const QString& folder) { storageFolder() = folder; }

QString VDNDatabase::storagePath() { return storageFolder(); }

// Changes only the name; a database already loaded stays in use until the next loadDatabase().
void VDNDatabase::setDatabaseName(const QString& name) {
  if (name == m_databaseName) return;
  m_databaseName = name;
  emit databaseNameChanged();
}

void VDNDatabase::loadDatabase() { m_store.load(storageFolder(), m_databaseName); }

void VDNDatabase::addCheckResult(CheckListModelItem* item) {
  if (!item) {
    emit error(QStringLiteral("error adding check result"));
    return;
  }
  m_store.addCheck(recordOf(*item));
}

void VDNDatabase::getCheckHistoryResults(CheckListModel* model, QVariantList statusArray,
                                         QString keyword, QDateTime startDate, QDateTime endDate,
                                         bool defaultHistoryMessageExpanded) {
  if (!model) return;
  // Cleared before anything can fail, so an empty status list or a failed search leaves an empty
  // list and not the rows of the search before.
  model->clear();
  if (statusArray.isEmpty()) return;

  HistorySearch search{{}, keyword, startDate, endDate};
  for (const QVariant& status : statusArray) search.statuses << QCheckResult::fromVariant(status);
  const std::optional<QList<HistoryCheck>> found = m_store.findChecks(search);
  if (!found) return;

  QVariantList items;
  FolderCache folders;
  for (const HistoryCheck& check : *found)
    items << QVariant::fromValue(itemOf(check, defaultHistoryMessageExpanded, model, folders));
  model->appendAll(items);
}

QString VDNDatabase::getDetailedMessages(QString id) { return m_store.detailedMessages(id); }

void VDNDatabase::clearOldResults() {
  // Counted back from the present moment, not from midnight, so a check goes once it is 90 days
  // old to the second.
  const QDateTime cutOff = QDateTime::currentDateTime().addDays(-90);
  qDebug() << "Clearing history up to" << cutOff;
  m_store.clearOlderThan(cutOff);
}
