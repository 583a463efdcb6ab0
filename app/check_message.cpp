/*
 * Each setter returns early when the value is equal, so a change signal means a real change and
 * writing the current value back ends there.
 */
#include "app/check_message.h"

void CheckMessage::setMessageText(const QString& text) {
    if (text == m_messageText)
        return;
    m_messageText = text;
    emit messageTextChanged();
}

void CheckMessage::setStatus(QCheckResult::CheckResult status) {
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void CheckMessage::setReason(const QString& reason) {
    if (reason == m_reason)
        return;
    m_reason = reason;
    emit reasonChanged();
}
