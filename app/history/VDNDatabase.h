#pragma once

#include "app/history/HistoryStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

class CheckListModel;
class CheckListModelItem;

// The history of finished checks as QML and the check runner see it. Never throws;
// every failure is reported through error().
class VDNDatabase : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString databaseName READ databaseName WRITE setDatabaseName NOTIFY databaseNameChanged)

public:
  explicit VDNDatabase(QObject* parent = nullptr);
  ~VDNDatabase() override;

  // The folder under which every later load places its files (the QML offline storage path).
  static void setStoragePath(const QString& folder);
  static QString storagePath();

  QString databaseName() const { return m_databaseName; }
  void setDatabaseName(const QString& name);

  Q_INVOKABLE void loadDatabase();
  Q_INVOKABLE void addCheckResult(CheckListModelItem* item);
  Q_INVOKABLE void getCheckHistoryResults(CheckListModel* model, QVariantList statusArray,
                                          QString keyword, QDateTime startDate, QDateTime endDate,
                                          bool defaultHistoryMessageExpanded);
  Q_INVOKABLE QString getDetailedMessages(QString id);
  Q_INVOKABLE void clearOldResults();

signals:
  void databaseNameChanged();
  void error(QString message);

private:
  QString m_databaseName;
  HistoryStore m_store;
};
