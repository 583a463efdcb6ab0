/*
 * Implements the row object: plain setters that signal only real changes, and the ownership of the
 * row's message list. The message list is always made a child of the item, both in the constructor
 * and in setMessages, and the model relies on that parent link to find the row a message change
 * belongs to.
 */
#include "app/check_list_model_item.h"

// Fills the members directly, so no change signals are emitted for the starting values.
CheckListModelItem::CheckListModelItem(const QString& uid, const QUrl& url, const QString& fileName,
                                       const QString& reelName, quint64 size, const QString& type,
                                       const QDateTime& date, const QDateTime& checkDate,
                                       QCheckResult::CheckResult resultStatus, bool selected, bool expanded,
                                       MessagesListModel* messages, const QString& detailedMessages,
                                       uint progress, QObject* parent)
    : QObject(parent), m_uid(uid), m_url(url), m_fileName(fileName), m_reelName(reelName), m_size(size),
      m_type(type), m_date(date), m_checkDate(checkDate), m_resultStatus(resultStatus), m_selected(selected),
      m_expanded(expanded), m_messages(messages), m_detailedMessages(detailedMessages), m_progress(progress) {
    if (m_messages)
        m_messages->setParent(this);
}

CheckListModelItem::~CheckListModelItem() {
    // Deleting a child also removes it from its parent's list, so QObject's cleanup does not
    // delete it a second time.
    delete m_messages;
}

// Every setter stores and announces only a real change.
#define VDN_ITEM_SETTER(member, signal) \
    if (value == member)                      \
        return;                               \
    member = value;                           \
    emit signal();

// The macro bodies expect the parameter to be called value. Returning early on an equal value also
// keeps bindings that write back what they read from looping.
void CheckListModelItem::setUid(const QString& value) { VDN_ITEM_SETTER(m_uid, uidChanged) }
void CheckListModelItem::setUrl(const QUrl& value) { VDN_ITEM_SETTER(m_url, urlChanged) }
void CheckListModelItem::setFileName(const QString& value) { VDN_ITEM_SETTER(m_fileName, fileNameChanged) }
void CheckListModelItem::setReelName(const QString& value) { VDN_ITEM_SETTER(m_reelName, reelNameChanged) }
void CheckListModelItem::setSize(quint64 value) { VDN_ITEM_SETTER(m_size, sizeChanged) }
void CheckListModelItem::setType(const QString& value) { VDN_ITEM_SETTER(m_type, typeChanged) }
void CheckListModelItem::setDate(const QDateTime& value) { VDN_ITEM_SETTER(m_date, dateChanged) }
void CheckListModelItem::setCheckDate(const QDateTime& value) { VDN_ITEM_SETTER(m_checkDate, checkDateChanged) }
void CheckListModelItem::setResultStatus(QCheckResult::CheckResult value) {
    VDN_ITEM_SETTER(m_resultStatus, resultStatusChanged)
}
void CheckListModelItem::setSelected(bool value) { VDN_ITEM_SETTER(m_selected, selectedChanged) }
void CheckListModelItem::setExpanded(bool value) { VDN_ITEM_SETTER(m_expanded, expandedChanged) }
void CheckListModelItem::setDetailedMessages(const QString& value) {
    VDN_ITEM_SETTER(m_detailedMessages, detailedMessagesChanged)
}
void CheckListModelItem::setProgress(uint value) { VDN_ITEM_SETTER(m_progress, progressChanged) }

#undef VDN_ITEM_SETTER

// The message list is replaced and the old one deleted, so pointers obtained earlier from
// messages() become invalid.
void CheckListModelItem::setMessages(MessagesListModel* value) {
    // Without this test, setting the current list again would delete it and then keep a dangling
    // pointer.
    if (value == m_messages)
        return;
    delete m_messages;
    m_messages = value;
    if (m_messages)
        m_messages->setParent(this);
    // Emitted last, so that listeners already read the new list.
    emit messagesChanged();
}

void CheckListModelItem::appendDetailedMessage(const QString& text) {
    // The separator goes only between entries: "one" followed by "two" gives "one\ntwo", with no
    // newline at either end.
    if (!m_detailedMessages.isEmpty())
        m_detailedMessages += QLatin1Char('\n');
    m_detailedMessages += text;
    emit detailedMessagesChanged();
}
