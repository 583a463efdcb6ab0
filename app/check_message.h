#pragma once
// One message of a row: its level, its text and, for a refusal that the disc writer made, the
// plain line that says what in the file causes it.

#include <QObject>
#include <QString>

#include "app/check_result.h"

class CheckMessage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(QCheckResult::CheckResult status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY reasonChanged)
public:
    explicit CheckMessage(QObject* parent = nullptr) : QObject(parent) {}
    CheckMessage(QCheckResult::CheckResult status, const QString& messageText, QObject* parent = nullptr)
        : QObject(parent), m_messageText(messageText), m_status(status) {}

    QString messageText() const { return m_messageText; }
    QCheckResult::CheckResult status() const { return m_status; }
    QString reason() const { return m_reason; }
    void setMessageText(const QString& text);
    void setStatus(QCheckResult::CheckResult status);
    void setReason(const QString& reason);

    // An ingest notice says what ingest will change; a refused file is never ingested.
    bool isIngestNotice() const { return m_ingestNotice; }
    void setIngestNotice(bool notice) { m_ingestNotice = notice; }

signals:
    void messageTextChanged();
    void statusChanged();
    void reasonChanged();

private:
    QString m_messageText;
    QCheckResult::CheckResult m_status = QCheckResult::CR_None;
    QString m_reason;
    bool m_ingestNotice = false;
};
