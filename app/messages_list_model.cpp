/*
 * Keeps a flat, owned list of check messages for Qt views, together with a running count of those
 * whose status is refused or warning. Messages enter singly or in batches, can be edited,
 * reordered or removed by row, and are deleted by the model when they leave. Code that changes a
 * row's status, or adds or removes rows, must keep the running count in step, since it is never
 * recounted from the list. Structural changes sit between Qt's begin and end calls, and the count
 * signals follow once the list is consistent.
 */
#include "app/messages_list_model.h"

#include <QVariantMap>

MessagesListModel::~MessagesListModel() {
    // Deleting a QObject detaches it from its parent, so the base destructor does not delete these
    // messages again.
    qDeleteAll(m_messages);
}

int MessagesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_messages.size();
}

QVariant MessagesListModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, for which get returns null, so it yields an empty variant.
    const CheckMessage* message = get(index.row());
    if (!message)
        return QVariant();
    switch (role) {
    case StatusRole: return static_cast<int>(message->status());
    case MessageTextRole: return message->messageText();
    case ReasonRole: return message->reason();
    default: return QVariant();
    }
}

QHash<int, QByteArray> MessagesListModel::roleNames() const {
    return {{StatusRole, "status"}, {MessageTextRole, "messageText"}, {ReasonRole, "reason"}};
}

// Counts one line per message plus one for each non-empty reason: three messages, one of them with
// a reason, give 4.
int MessagesListModel::lineCount() const {
    int lines = m_messages.size();
    for (const CheckMessage* message : m_messages)
        lines += message->reason().isEmpty() ? 0 : 1;
    return lines;
}

void MessagesListModel::clear() {
    if (m_messages.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_messages.size() - 1);
    qDeleteAll(m_messages);
    m_messages.clear();
    m_refusedWarningCount = 0;
    endRemoveRows();
    emit countChanged();
    emit refusedWarningCountChanged();
    emit lineCountChanged();
}

// Takes ownership of item. A message with the same status and text as an existing one is deleted
// instead of added, even if its reason differs, so callers must not use the pointer afterwards
// without knowing it was kept.
void MessagesListModel::append(CheckMessage* item) {
    if (!item)
        return;
    for (const CheckMessage* existing : qAsConst(m_messages)) {
        if (existing->status() == item->status() && existing->messageText() == item->messageText()) {
            delete item;
            return;
        }
    }
    item->setParent(this);
    const int row = m_messages.size();
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append(item);
    const bool counted = QCheckResult::isRefusedOrWarning(item->status());
    if (counted)
        ++m_refusedWarningCount;
    endInsertRows();
    emit countChanged();
    emit lineCountChanged();
    if (counted)
        emit refusedWarningCountChanged();
}

// Accepts objects or maps that carry both messageText and status, and skips other entries. New
// messages are built from the values, so source objects stay with their owner; a missing reason
// becomes empty. Unlike append, this does not drop duplicates.
void MessagesListModel::appendAll(const QVariantList& items) {
    QList<CheckMessage*> created;
    for (const QVariant& entry : items) {
        QObject* object = entry.value<QObject*>();
        if (object && object->property("messageText").isValid() && object->property("status").isValid()) {
            created.append(new CheckMessage(QCheckResult::fromVariant(object->property("status")),
                                            object->property("messageText").toString(), this));
            created.last()->setReason(object->property("reason").toString());
        } else if (entry.type() == QVariant::Map) {
            const QVariantMap map = entry.toMap();
            if (map.contains("messageText") && map.contains("status")) {
                created.append(new CheckMessage(QCheckResult::fromVariant(map.value("status")),
                                                map.value("messageText").toString(), this));
                created.last()->setReason(map.value("reason").toString());
            }
        }
    }
    if (created.isEmpty())
        return;
    int added = 0;
    for (const CheckMessage* message : qAsConst(created))
        added += QCheckResult::isRefusedOrWarning(message->status()) ? 1 : 0;
    // The range is inclusive and must match the rows really added, which is why entries are
    // filtered first: 3 existing rows and 2 created give 3 to 4.
    beginInsertRows(QModelIndex(), m_messages.size(), m_messages.size() + created.size() - 1);
    m_messages.append(created);
    m_refusedWarningCount += added;
    endInsertRows();
    emit countChanged();
    emit lineCountChanged();
    if (added > 0)
        emit refusedWarningCountChanged();
}

// Edits one field by name; an unknown name or a row out of range changes nothing and emits
// nothing.
void MessagesListModel::setProperty(int row, const QString& property, const QVariant& value) {
    CheckMessage* message = get(row);
    if (!message)
        return;
    int role = 0;
    bool countChangedNow = false;
    if (property == QLatin1String("messageText")) {
        message->setMessageText(value.toString());
        role = MessageTextRole;
    } else if (property == QLatin1String("reason")) {
        message->setReason(value.toString());
        role = ReasonRole;
    } else if (property == QLatin1String("status")) {
        const QCheckResult::CheckResult status = QCheckResult::fromVariant(value);
        if (status != message->status()) {
            const bool wasCounted = QCheckResult::isRefusedOrWarning(message->status());
            const bool isCounted = QCheckResult::isRefusedOrWarning(status);
            message->setStatus(status);
            // Adds 1, 0 or -1. Going from a warning to a refusal gives 0, so the count signal is
            // not sent.
            m_refusedWarningCount += int(isCounted) - int(wasCounted);
            countChangedNow = wasCounted != isCounted;
        }
        role = StatusRole;
    } else {
        return;
    }
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {role});
    if (role == ReasonRole)
        emit lineCountChanged();
    if (countChangedNow)
        emit refusedWarningCountChanged();
}

CheckMessage* MessagesListModel::get(int row) const {
    return row >= 0 && row < m_messages.size() ? m_messages.at(row) : nullptr;
}

// The new message is a child of the model but not yet a row; it appears only once passed to
// append.
CheckMessage* MessagesListModel::createItem(QCheckResult::CheckResult status, const QString& message) {
    return new CheckMessage(status, message, this);
}

// Moves refusals ahead of the other messages but leaves a leading CR_OK message at the top. Order
// within each group is kept: OK, warning A, refusal B, warning C, refusal D becomes OK, B, D, A,
// C.
void MessagesListModel::putRefusalsFirst() {
    const auto refusal = [](const CheckMessage* m) {
        return m->status() == QCheckResult::CR_Refused || m->status() == QCheckResult::CR_Refused_User;
    };
    const int first = !m_messages.isEmpty() && m_messages.first()->status() == QCheckResult::CR_OK ? 1 : 0;
    QList<CheckMessage*> ordered = m_messages.mid(0, first);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = first; i < m_messages.size(); ++i)
            if (refusal(m_messages.at(i)) == (pass == 0))
                ordered.append(m_messages.at(i));
    // Skips the reset when nothing moved, as a reset makes views drop their state, such as
    // selection.
    if (ordered == m_messages)
        return;
    beginResetModel();
    m_messages = ordered;
    endResetModel();
}

// A range that does not fit entirely is ignored, not shortened.
void MessagesListModel::remove(int index, int count) {
    if (count <= 0 || index < 0 || index + count > m_messages.size())
        return;
    beginRemoveRows(QModelIndex(), index, index + count - 1);
    int removedCounted = 0;
    for (int i = 0; i < count; ++i) {
        // Later messages shift down after each take, so the same index serves for the whole range.
        CheckMessage* message = m_messages.takeAt(index);
        removedCounted += QCheckResult::isRefusedOrWarning(message->status()) ? 1 : 0;
        delete message;
    }
    m_refusedWarningCount -= removedCounted;
    endRemoveRows();
    emit countChanged();
    emit lineCountChanged();
    if (removedCounted > 0)
        emit refusedWarningCountChanged();
}

// Prefers the last refusal whose text equals summary, and otherwise falls back to the last refusal
// of all. With refusals A then B, summary A picks A, while an unmatched C picks B. Returns false
// if there is no refusal.
bool MessagesListModel::setRefusalReason(const QString& summary, const QString& reason) {
    int row = -1;
    for (int i = m_messages.size() - 1; i >= 0; --i) {
        const CheckMessage* m = m_messages.at(i);
        if (m->status() != QCheckResult::CR_Refused && m->status() != QCheckResult::CR_Refused_User)
            continue;
        if (m->messageText() == summary) {
            row = i;
            break;
        }
        // Remembers only the first refusal met from the end; the search continues for an exact
        // match.
        if (row < 0)
            row = i;
    }
    if (row < 0)
        return false;
    setProperty(row, QStringLiteral("reason"), reason);
    return true;
}

void MessagesListModel::removeIngestNotices() {
    // Going backwards keeps the rows still to be visited at their positions after a removal.
    for (int i = m_messages.size() - 1; i >= 0; --i)
        if (m_messages.at(i)->isIngestNotice())
            remove(i, 1);
}
