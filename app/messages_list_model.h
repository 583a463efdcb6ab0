#pragma once
// The messages of one row, in the order they arrived; owns its messages.

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>

#include "app/check_message.h"

class MessagesListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int refusedWarningCount READ refusedWarningCount NOTIFY refusedWarningCountChanged)
    // Lines the messages take when all are shown: one each, and one more under each with a reason.
    Q_PROPERTY(int lineCount READ lineCount NOTIFY lineCountChanged)
public:
    enum Role { StatusRole = Qt::UserRole + 1, MessageTextRole, ReasonRole };

    explicit MessagesListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    ~MessagesListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return m_messages.size(); }
    int refusedWarningCount() const { return m_refusedWarningCount; }
    int lineCount() const;

    using QObject::setProperty;
    Q_INVOKABLE void clear();
    // Takes ownership; an exact duplicate (status and text) is deleted at once.
    Q_INVOKABLE void append(CheckMessage* item);
    Q_INVOKABLE void appendAll(const QVariantList& items);
    Q_INVOKABLE void setProperty(int row, const QString& property, const QVariant& value);
    Q_INVOKABLE CheckMessage* get(int row) const;
    Q_INVOKABLE CheckMessage* createItem(QCheckResult::CheckResult status, const QString& message);
    Q_INVOKABLE void remove(int index, int count);
    // A refused file's messages: its refusals ahead of its warnings and notices, so that a notice
    // such as the channels ingest would add never reads as the file's outcome. A leading OK line
    // (the file's format summary) stays first; each group keeps its order.
    void putRefusalsFirst();
    // The plain reason under the last refusal with this text, or under the last refusal when no
    // refusal has it; false when the list holds no refusal.
    bool setRefusalReason(const QString& summary, const QString& reason);
    // Drops the notices of what ingest would change, for a file that is refused.
    void removeIngestNotices();

signals:
    void countChanged();
    void refusedWarningCountChanged();
    void lineCountChanged();

private:
    QList<CheckMessage*> m_messages;
    int m_refusedWarningCount = 0;
};
