#pragma once
// One message of a row: its level and its text, nothing else.

#include <QObject>
#include <QString>

#include "app/check_result.h"

class CheckMessage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(QCheckResult::CheckResult status READ status WRITE setStatus NOTIFY statusChanged)
public:
    explicit CheckMessage(QObject* parent = nullptr) : QObject(parent) {}
    CheckMessage(QCheckResult::CheckResult status, const QString& messageText, QObject* parent = nullptr)
        : QObject(parent), m_messageText(messageText), m_status(status) {}

    QString messageText() const { return m_messageText; }
    QCheckResult::CheckResult status() const { return m_status; }
    void setMessageText(const QString& text);
    void setStatus(QCheckResult::CheckResult status);

signals:
    void messageTextChanged();
    void statusChanged();

private:
    QString m_messageText;
    QCheckResult::CheckResult m_status = QCheckResult::CR_None;
};
