/*
 * Serves a flat list of file rows to Qt views and changes those rows singly or in bulk. A write
 * goes through the item's setters and then reaches the views as one dataChanged for the span of
 * rows touched. While it runs, m_updating silences onMessageLinesChanged, so message lists that
 * change along the way cause no announcements of their own. The allSelected and noneSelected flags
 * are kept in step as rows are added, removed or given a new selection through the model. Listed
 * rows belong to the model, which deletes them in remove, clear or its destructor.
 */
#include "app/check_list_model.h"

#include <QUuid>

#include "app/file_paths.h"

namespace {

// Pairs a property name with its role. roleNames hands the names to QML and storeProperty turns a
// name back into a role, so a new property needs an entry here as well as a branch there; without
// the entry its value would be stored but not announced.
struct PropertyRole {
    const char* name;
    int role;
};

// "url" has no role and cannot be set through the model.
const PropertyRole kPropertyRoles[] = {
    {"uid", CheckListModel::UidRole},
    {"fileName", CheckListModel::FileNameRole},
    {"reelName", CheckListModel::ReelNameRole},
    {"size", CheckListModel::SizeRole},
    {"type", CheckListModel::TypeRole},
    {"date", CheckListModel::DateRole},
    {"checkDate", CheckListModel::CheckDateRole},
    {"resultStatus", CheckListModel::ResultStatusRole},
    {"selected", CheckListModel::SelectedRole},
    {"expanded", CheckListModel::ExpandedRole},
    {"messages", CheckListModel::MessagesRole},
    {"detailedMessages", CheckListModel::DetailedMessagesRole},
    {"progress", CheckListModel::ProgressRole},
};

}  // namespace

// Deletes the rows while m_items still exists. Items made by createItem but never listed are
// children of this object and go with QObject's own cleanup.
CheckListModel::~CheckListModel() {
    clear();
}

int CheckListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means the children of a row are asked for, and rows of a flat list have none.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, which get refuses, so it yields an empty QVariant.
    const CheckListModelItem* item = get(index.row());
    if (!item)
        return QVariant();
    switch (role) {
    case UidRole: return item->uid();
    case FileNameRole: return item->fileName();
    case ReelNameRole: return item->reelName();
    case SizeRole: return QVariant::fromValue<qulonglong>(item->size());
    case TypeRole: return item->type();
    case DateRole: return item->date();
    case CheckDateRole: return item->checkDate();
    case ResultStatusRole: return static_cast<int>(item->resultStatus());
    case SelectedRole: return item->selected();
    case ExpandedRole: return item->expanded();
    // The pointer stays the same while messages come and go, which is why onMessageLinesChanged
    // has to announce this role.
    case MessagesRole: return QVariant::fromValue(item->messages());
    case DetailedMessagesRole: return item->detailedMessages();
    case ProgressRole: return item->progress();
    default: return QVariant();
    }
}

QHash<int, QByteArray> CheckListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (const PropertyRole& entry : kPropertyRoles)
        names.insert(entry.role, entry.name);
    return names;
}

// Stores the flag and signals a real change; the rows' own selected state is left alone.
void CheckListModel::setAllSelected(bool value) {
    if (value == m_allSelected)
        return;
    m_allSelected = value;
    emit allSelectedChanged();
}

void CheckListModel::setNoneSelected(bool value) {
    if (value == m_noneSelected)
        return;
    m_noneSelected = value;
    emit noneSelectedChanged();
}

// A new row can only turn a flag off, so no scan is needed. A deselected row added to a fully
// selected list clears allSelected and leaves noneSelected as it was.
void CheckListModel::noteAddedItem(const CheckListModelItem* item) {
    if (item->selected() && m_noneSelected)
        setNoneSelected(false);
    if (!item->selected() && m_allSelected)
        setAllSelected(false);
}

// The parameters choose which flags are written. With no rows the loop leaves both results true,
// the same state clear() sets.
void CheckListModel::recomputeSelectionFlags(bool all, bool none) {
    bool every = true;
    bool nothing = true;
    for (const CheckListModelItem* item : qAsConst(m_items)) {
        every = every && item->selected();
        nothing = nothing && !item->selected();
    }
    if (all)
        setAllSelected(every);
    if (none)
        setNoneSelected(nothing);
}

void CheckListModel::forwardMessageCount(CheckListModelItem* item) {
    if (item->messages())
        // A reason added to a message changes the lines the row takes, as a message does.
        connect(item->messages(), &MessagesListModel::lineCountChanged, this, &CheckListModel::onMessageLinesChanged);
}

// Finds the row from the sender: the item is the parent of its message list. A sender whose parent
// is not a listed item gives row -1 and is ignored.
void CheckListModel::onMessageLinesChanged() {
    if (m_updating)
        return;
    const int row = rowOf(qobject_cast<CheckListModelItem*>(sender()->parent()));
    if (row >= 0)
        emitRowRange(row, row, {MessagesRole});
}

// Both rows must be in the list, because index() returns an invalid index for others. Unchanged
// rows inside the span are merely read again by the views.
void CheckListModel::emitRowRange(int first, int last, const QVector<int>& roles) {
    emit dataChanged(index(first), index(last), roles);
}

void CheckListModel::clear() {
    if (m_items.isEmpty())
        return;
    // Views have to be told of the removal before the items are deleted, with the last row given
    // inclusively.
    beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
    qDeleteAll(m_items);
    m_items.clear();
    endRemoveRows();
    emit countChanged();
    setAllSelected(true);
    setNoneSelected(true);
}

void CheckListModel::append(CheckListModelItem* item) {
    if (!item)
        return;
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size());
    // Parenting makes the model the owner and keeps the QML engine from garbage collecting an item
    // that came from script.
    item->setParent(this);
    m_items.append(item);
    endInsertRows();
    emit countChanged();
    noteAddedItem(item);
}

void CheckListModel::appendAll(const QVariantList& items) {
    // Usable items are gathered first, because beginInsertRows needs the last new row in advance:
    // with 2 rows listed and 3 added the range is 2 to 4. Entries that hold no CheckListModelItem
    // are dropped.
    QList<CheckListModelItem*> added;
    for (const QVariant& entry : items) {
        if (auto* item = qobject_cast<CheckListModelItem*>(entry.value<QObject*>()))
            added.append(item);
    }
    if (added.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size() + added.size() - 1);
    for (CheckListModelItem* item : qAsConst(added)) {
        item->setParent(this);
        m_items.append(item);
        forwardMessageCount(item);
        noteAddedItem(item);
    }
    endInsertRows();
    emit countChanged();
}

// Names are compared case-sensitively. The return value 0 can stand for an unknown name because
// the model's roles start above Qt::UserRole.
int CheckListModel::storeProperty(CheckListModelItem* item, const QString& property, const QVariant& value) {
    if (property == QLatin1String("uid")) item->setUid(value.toString());
    else if (property == QLatin1String("fileName")) item->setFileName(value.toString());
    else if (property == QLatin1String("reelName")) item->setReelName(value.toString());
    else if (property == QLatin1String("size")) item->setSize(value.toULongLong());
    else if (property == QLatin1String("type")) item->setType(value.toString());
    else if (property == QLatin1String("date")) item->setDate(value.toDateTime());
    else if (property == QLatin1String("checkDate")) item->setCheckDate(value.toDateTime());
    else if (property == QLatin1String("resultStatus")) item->setResultStatus(QCheckResult::fromVariant(value));
    else if (property == QLatin1String("selected")) item->setSelected(value.toBool());
    else if (property == QLatin1String("expanded")) item->setExpanded(value.toBool());
    else if (property == QLatin1String("detailedMessages")) item->setDetailedMessages(value.toString());
    else if (property == QLatin1String("progress")) item->setProgress(value.toUInt());
    else if (property == QLatin1String("messages")) {
        if (item->messages()) {
            // The existing message list is refilled, not replaced, so the pointer views hold and
            // the connection made by forwardMessageCount stay valid.
            item->messages()->clear();
            item->messages()->appendAll(value.toList());
        }
    } else {
        return 0;
    }
    for (const PropertyRole& entry : kPropertyRoles)
        if (property == QLatin1String(entry.name))
            return entry.role;
    return 0;
}

void CheckListModel::setProperty(int row, const QString& property, const QVariant& value) {
    CheckListModelItem* item = get(row);
    if (!item)
        return;
    // Refilling "messages" changes the line count; with the flag up, only the announcement below
    // goes out.
    m_updating = true;
    const int role = storeProperty(item, property, value);
    m_updating = false;
    if (role == 0)
        return;
    // Goes out even if the value was equal, since storeProperty reports the role and not whether
    // anything changed.
    emitRowRange(row, row, {role});
    if (role == SelectedRole)
        recomputeSelectionFlags(true, true);
}

void CheckListModel::setObjectProperty(CheckListModelItem* item, const QString& property, const QVariant& value) {
    const int row = rowOf(item);
    if (row >= 0)
        setProperty(row, property, value);
}

// Rows may come in any order and those outside the list are skipped. For {3, 1, 9} in a list of
// four, rows 3 and 1 are written and one range from 1 to 3 is announced.
void CheckListModel::setPropertyOnRows(const QList<int>& rows, const QString& property, const QVariant& value) {
    if (rows.isEmpty())
        return;
    m_updating = true;
    int first = -1;
    int last = -1;
    int role = 0;
    for (int row : rows) {
        CheckListModelItem* item = get(row);
        if (!item)
            continue;
        role = storeProperty(item, property, value);
        // The name is the same for each row, so an unknown one already fails at the first valid
        // row, before anything is stored.
        if (role == 0)
            break;
        first = first < 0 ? row : qMin(first, row);
        last = qMax(last, row);
    }
    m_updating = false;
    if (role == 0 || first < 0)
        return;
    emitRowRange(first, last, {role});
    if (role == SelectedRole)
        recomputeSelectionFlags(true, true);
}

CheckListModelItem* CheckListModel::get(int row) const {
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

void CheckListModel::remove(int index, int count) {
    // A range outside the list would corrupt the model's bookkeeping; it is refused.
    if (count <= 0 || index < 0 || index + count > m_items.size())
        return;
    beginRemoveRows(QModelIndex(), index, index + count - 1);
    // The list closes up after each takeAt, so the next row to delete is again at the same index.
    for (int i = 0; i < count; ++i)
        delete m_items.takeAt(index);
    endRemoveRows();
    emit countChanged();
    // Taking rows away can only turn a flag on, so a flag that is already true needs no recount.
    // Removing the deselected rows makes allSelected true; removing the last row makes both true.
    recomputeSelectionFlags(!m_allSelected, !m_noneSelected);
}

// Fetches logs only for selected rows whose log is the placeholder ".". A row with real or empty
// text is not asked for again.
void CheckListModel::loadDetailedMessagesForSelectedItems(QObject* database) {
    if (m_items.isEmpty() || !database)
        return;
    m_updating = true;
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_items.size(); ++row) {
        CheckListModelItem* item = m_items.at(row);
        if (!item->selected() || item->detailedMessages() != QLatin1String("."))
            continue;
        QString text;
        // The method is found by name and argument type at run time, so both must match the
        // database's invokable method. A direct call runs in this thread, which makes the result
        // available on return.
        QMetaObject::invokeMethod(database, "getDetailedMessages", Qt::DirectConnection,
                                  Q_RETURN_ARG(QString, text), Q_ARG(QString, item->uid()));
        item->setDetailedMessages(text);
        // Rows are visited in ascending order, so the first hit is the lowest row and the latest
        // hit the highest.
        first = first < 0 ? row : first;
        last = row;
    }
    m_updating = false;
    if (first >= 0)
        emitRowRange(first, last, {DetailedMessagesRole});
}

CheckListModelItem* CheckListModel::createItem(const QString& _uid, const QUrl& _url, qulonglong _size,
                                               const QString& _type, const QDateTime& _date,
                                               const QDateTime& _checkDate,
                                               QCheckResult::CheckResult _resultStatus, bool _selected,
                                               bool _expanded, const QVariantList& messages,
                                               const QString& detailedMessages) {
    // The item takes over this message list. The item itself gets the model as parent but is not a
    // row until it is appended.
    auto* messageModel = new MessagesListModel;
    messageModel->appendAll(messages);
    return new CheckListModelItem(_uid, _url, _url.fileName(QUrl::FullyDecoded), folderOfUrl(_url), _size, _type,
                                  _date, _checkDate, _resultStatus, _selected, _expanded, messageModel,
                                  detailedMessages, 0, this);
}

void CheckListModel::createFileList(QList<QUrl> files, QList<quint64> sizes, QList<QDateTime> modificationDates,
                                    bool expanded) {
    // A short parallel list would leave files without a size or date; those files are left out.
    const int n = qMin(files.size(), qMin(sizes.size(), modificationDates.size()));
    files = files.mid(0, n);
    sizes = sizes.mid(0, n);
    modificationDates = modificationDates.mid(0, n);
    // Drops files whose URL is already listed. Only existing rows are compared, so a URL given
    // twice in the same call makes two rows.
    for (const CheckListModelItem* item : qAsConst(m_items)) {
        // Going backwards keeps the remaining indexes valid after a removal, and all three lists
        // lose the same index so that they stay parallel.
        for (int i = files.size() - 1; i >= 0; --i) {
            if (files.at(i) == item->url()) {
                files.removeAt(i);
                sizes.removeAt(i);
                modificationDates.removeAt(i);
            }
        }
    }
    // Read before the insertion. The new rows are all selected, so the result depends only on the
    // old ones, and an empty list has none that could be deselected.
    const bool allSelectedAfter = m_allSelected || m_items.isEmpty();
    if (files.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_items.size(), m_items.size() + files.size() - 1);
    for (int i = 0; i < files.size(); ++i) {
        CheckListModelItem* item =
            createItem(QUuid::createUuid().toString(), files.at(i), sizes.at(i), QStringLiteral("MXF"),
                       modificationDates.at(i), QDateTime(), QCheckResult::CR_None, true, expanded, {}, QString());
        m_items.append(item);
        forwardMessageCount(item);
    }
    endInsertRows();
    emit countChanged();
    setAllSelected(allSelectedAfter);
    setNoneSelected(false);
}

// Resets the selected rows for a new check and returns them in row order. The pointers still
// belong to the model, so removing a row makes its pointer invalid.
QList<CheckListModelItem*> CheckListModel::queueSelectedItems() {
    QList<CheckListModelItem*> queued;
    m_updating = true;
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_items.size(); ++row) {
        CheckListModelItem* item = m_items.at(row);
        if (!item->selected())
            continue;
        item->setResultStatus(QCheckResult::CR_Queued);
        if (item->messages())
            item->messages()->clear();
        item->setDetailedMessages(QString());
        item->setProgress(0);
        item->setCheckDate(QDateTime::currentDateTime());
        queued.append(item);
        first = first < 0 ? row : first;
        last = row;
    }
    m_updating = false;
    // With nothing selected there is no range to announce and the returned list is empty.
    if (first >= 0)
        emitRowRange(first, last, {ResultStatusRole, DetailedMessagesRole, ProgressRole, CheckDateRole});
    return queued;
}

// Items may come in any order. One that is no longer listed is still updated but adds nothing to
// the announced range, so its pointer must be valid.
void CheckListModel::markItemsAborted(const QList<CheckListModelItem*>& items) {
    m_updating = true;
    int first = -1;
    int last = -1;
    for (CheckListModelItem* item : items) {
        const int row = rowOf(item);
        if (row >= 0) {
            first = first < 0 ? row : qMin(first, row);
            last = qMax(last, row);
        }
        item->setResultStatus(QCheckResult::CR_Aborted);
        item->setSelected(false);
        // Drops the first message, whatever it is: a list holding an empty entry and then "w"
        // keeps only "w".
        if (item->messages() && item->messages()->count() > 0)
            item->messages()->remove(0, 1);
    }
    m_updating = false;
    if (first >= 0)
        emitRowRange(first, last, {ResultStatusRole, SelectedRole});
    // The items were deselected through their own setters, which do not touch the model's flags.
    recomputeSelectionFlags(true, true);
}
