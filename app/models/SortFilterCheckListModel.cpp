/*
 * Filters and sorts the rows of a CheckListModel and works out how far down each visible row
 * starts. The filter setters store a value and call invalidateFilter, which makes the base proxy
 * ask filterAcceptsRow again; sorting goes through lessThan. The proxy's own change signals then
 * drive the slots, which recount the selection and expansion flags and drop the cached offsets.
 * Edits and removals take view rows, map them to source rows and act on the source, whose signals
 * come back through the proxy. Item lookups need setSource first.
 */
#include "app/models/SortFilterCheckListModel.h"

#include "app/check_list_model.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// The onDataChanged slot looks for these three numbers in the changed roles. They must equal the
// roles the source reports, or the flags and offsets go stale.
const int selectedRole = 265;
const int expandedRole = 266;
const int messagesRole = 267;

template <typename T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The order of two role values; the left value's type decides how both are read.
int compareVariants(const QVariant& left, const QVariant& right) {
  // The enum's type id is no constant of QMetaType, so the switch below would send a status to the
  // text comparison in its default branch.
  if (left.userType() == qMetaTypeId<QCheckResult::CheckResult>())
    return compareValues(left.toInt(), right.toInt());
  switch (left.userType()) {
    case QMetaType::UnknownType:
      return right.isValid() ? 1 : 0;
    case QMetaType::Int: return compareValues(left.toInt(), right.toInt());
    case QMetaType::UInt: return compareValues(left.toUInt(), right.toUInt());
    case QMetaType::LongLong: return compareValues(left.toLongLong(), right.toLongLong());
    case QMetaType::ULongLong: return compareValues(left.toULongLong(), right.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
      const double a = left.toDouble();
      const double b = right.toDouble();
      return a < b ? -1 : (a > b ? 1 : 0);  // unordered values count as equal
    }
    case QMetaType::QChar: return compareValues(left.toChar().unicode(), right.toChar().unicode());
    case QMetaType::QDate: return compareValues(left.toDate().toJulianDay(), right.toDate().toJulianDay());
    case QMetaType::QTime:
      return compareValues(left.toTime().msecsSinceStartOfDay(), right.toTime().msecsSinceStartOfDay());
    case QMetaType::QDateTime: return compareValues(left.toDateTime(), right.toDateTime());
    default: {
      // Text and types without a case of their own are compared as strings by the user's locale;
      // the result is then cut down to -1, 0 or 1.
      const int order = QString::localeAwareCompare(left.toString(), right.toString());
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
  }
}

}  // namespace

SortFilterCheckListModel::SortFilterCheckListModel(QObject* parent) : QSortFilterProxyModel(parent) {
  // The slots listen to the proxy's own signals, not the source's, so rowCount and the row mapping
  // already show the change when they run. Rows that a filter change hides or shows arrive here as
  // removals and insertions too.
  connect(this, &QAbstractItemModel::rowsInserted, this, &SortFilterCheckListModel::onRowsInserted);
  connect(this, &QAbstractItemModel::rowsRemoved, this, &SortFilterCheckListModel::onRowsRemoved);
  connect(this, &QAbstractItemModel::dataChanged, this, &SortFilterCheckListModel::onDataChanged);
  connect(this, &QAbstractItemModel::modelReset, this, &SortFilterCheckListModel::onModelReset);
  connect(this, &QAbstractItemModel::layoutChanged, this, &SortFilterCheckListModel::onLayoutChanged);
}

void SortFilterCheckListModel::setSource(CheckListModel* source) {
  // Stored before the base call: filterAcceptsRow and roleNames read m_source, and a listener to
  // the reset could already ask for rows. With no source set, filterAcceptsRow accepts the row.
  m_source = source;
  setSourceModel(source);
}

QHash<int, QByteArray> SortFilterCheckListModel::roleNames() const {
  return m_source ? m_source->roleNames() : QHash<int, QByteArray>();
}

QByteArray SortFilterCheckListModel::sortRoleName() const {
  return roleNames().value(QSortFilterProxyModel::sortRole());
}

void SortFilterCheckListModel::setSortRole(const QByteArray& name) {
  const QHash<int, QByteArray> roles = roleNames();
  // Stays -1 for an empty or unknown name. The rows then compare as equal and lessThan falls back
  // to list order.
  int role = -1;
  for (auto it = roles.cbegin(); it != roles.cend(); ++it)
    if (!name.isEmpty() && it.value() == name) role = it.key();
  QSortFilterProxyModel::setSortRole(role);
}

// Returning early on an equal value spares the signal and a pass over the rows. On a change, the
// flag is stored before invalidateFilter, since filterAcceptsRow reads it.
void SortFilterCheckListModel::setFilterStatusOK(bool on) {
  if (on == m_filterStatusOK) return;
  m_filterStatusOK = on;
  emit filterStatusOKChanged();
  invalidateFilter();
}

void SortFilterCheckListModel::setFilterStatusWarning(bool on) {
  if (on == m_filterStatusWarning) return;
  m_filterStatusWarning = on;
  emit filterStatusWarningChanged();
  invalidateFilter();
}

void SortFilterCheckListModel::setFilterStatusError(bool on) {
  if (on == m_filterStatusError) return;
  m_filterStatusError = on;
  emit filterStatusErrorChanged();
  invalidateFilter();
}

void SortFilterCheckListModel::setFilterString(const QString& text) {
  // Composed form makes equal-looking keywords equal: "e" followed by U+0301 becomes U+00E9, so
  // entering the other form changes nothing.
  const QString keyword = text.normalized(QString::NormalizationForm_C);
  if (keyword == m_filterString) return;
  m_filterString = keyword;
  emit filterStringChanged();
  invalidateFilter();
}

// Stores the summary flag and leaves the rows' own selection alone; the next recountSelection
// overwrites the value. To select rows, use setPropertyAllRows.
void SortFilterCheckListModel::setAllSelected(bool value) {
  if (value == m_allSelected) return;
  m_allSelected = value;
  emit allSelectedChanged();
}

void SortFilterCheckListModel::setNoneSelected(bool value) {
  if (value == m_noneSelected) return;
  m_noneSelected = value;
  emit noneSelectedChanged();
}

void SortFilterCheckListModel::setAllExpanded(bool value) {
  if (value == m_allExpanded) return;
  m_allExpanded = value;
  emit allExpandedChanged();
}

void SortFilterCheckListModel::setRowHeight(double height) {
  if (height == m_rowHeight) return;
  m_rowHeight = height;
  // Cached offsets are multiples of the old row height, so they go before listeners hear of the
  // new one.
  clearHeights();
  emit rowHeightChanged();
}

CheckListModelItem* SortFilterCheckListModel::sourceItem(int sourceRow) const {
  return m_source ? m_source->get(sourceRow) : nullptr;
}

// The bounds are those of the filtered view; -1 tells get, setProperty and remove that there is no
// such row.
int SortFilterCheckListModel::getSourceRow(int modelIndex) const {
  if (modelIndex < 0 || modelIndex >= rowCount()) return -1;
  return mapToSource(index(modelIndex, 0)).row();
}

CheckListModelItem* SortFilterCheckListModel::get(int row) const {
  const int sourceRow = getSourceRow(row);
  return sourceRow < 0 ? nullptr : sourceItem(sourceRow);
}

void SortFilterCheckListModel::setProperty(int row, QString property, QVariant value) {
  const int sourceRow = getSourceRow(row);
  if (m_source && sourceRow >= 0) m_source->setProperty(sourceRow, property, value);
}

void SortFilterCheckListModel::setPropertyAllRows(QString property, QVariant value) {
  if (!m_source) return;
  // The source rows are gathered before anything is written: a changed property can re-sort or
  // re-filter the view and shift its row numbers, while source rows stay put.
  QList<int> rows;
  for (int row = 0; row < rowCount(); ++row) rows << getSourceRow(row);
  m_source->setPropertyOnRows(rows, property, value);
}

// Searches the visible rows one by one, so an item that the filter hides gives -1 as well.
int SortFilterCheckListModel::indexOf(CheckListModelItem* item) const {
  if (!m_source) return -1;
  for (int row = 0; row < rowCount(); ++row)
    if (get(row) == item) return row;
  return -1;
}

bool SortFilterCheckListModel::statusShown(int status) const {
  switch (status) {
    case QCheckResult::CR_Refused:
    case QCheckResult::CR_Refused_User: return m_filterStatusError;
    case QCheckResult::CR_Warning: return m_filterStatusWarning;
    case QCheckResult::CR_OK: return m_filterStatusOK;
    default: return true;  // waiting, running and aborted rows never hide
  }
}

bool SortFilterCheckListModel::keywordFound(const CheckListModelItem& item) const {
  // Native separators let a keyword match the path as the platform writes it, with backslashes on
  // Windows.
  const QString path = QDir::toNativeSeparators(item.url().toLocalFile());
  if (path.contains(m_filterString, Qt::CaseInsensitive)) return true;
  MessagesListModel* messages = item.messages();
  if (!messages) return false;
  for (int row = 0; row < messages->rowCount(); ++row) {
    const CheckMessage* message = messages->get(row);
    if (!message) continue;
    // A refusal's plain line too, as the history's search finds it.
    if (message->messageText().contains(m_filterString, Qt::CaseInsensitive) ||
        message->reason().contains(m_filterString, Qt::CaseInsensitive))
      return true;
  }
  return false;
}

bool SortFilterCheckListModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  const CheckListModelItem* item = sourceItem(sourceRow);
  // A row without an item is let through, as there is no status or text to judge it by.
  if (!item) return true;
  // The status test comes first, so a hidden status never costs a search through the messages.
  if (!statusShown(item->resultStatus())) return false;
  return m_filterString.isEmpty() || keywordFound(*item);
}

// Both indexes belong to the source, so row() is the place in the unsorted list. With equal sizes
// in rows 1 and 3, row 1 comes first ascending; for descending order the base class swaps the
// arguments and row 3 comes first.
bool SortFilterCheckListModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const int role = QSortFilterProxyModel::sortRole();
  const QVariant a = left.model() ? left.model()->data(left, role) : QVariant();
  const QVariant b = right.model() ? right.model()->data(right, role) : QVariant();
  int order = compareVariants(a, b);
  if (order == 0) order = compareValues(left.row(), right.row());  // ties keep list order
  return order < 0;
}

// Sorted descending, a row joins the last run when it lies just below that run's start. {5, 6, 9}
// is read as 9, 6, 5: 9 opens (9, 1), 6 opens (6, 1), and 5 turns that into (5, 2). Rows must be
// distinct, as a repeat would open a run of its own.
QList<QPair<int, int>> SortFilterCheckListModel::removalRuns(QList<int> sourceRows) {
  std::sort(sourceRows.begin(), sourceRows.end(), std::greater<int>());
  QList<QPair<int, int>> runs;
  for (int row : sourceRows) {
    if (!runs.isEmpty() && runs.last().first == row + 1) {
      runs.last().first = row;
      ++runs.last().second;
    } else {
      runs << qMakePair(row, 1);
    }
  }
  return runs;
}

void SortFilterCheckListModel::removeSourceRows(const QList<int>& sourceRows) {
  if (!m_source) return;
  // Going from the highest run down keeps the remaining row numbers valid, because a removal
  // shifts just the rows after it.
  for (const auto& run : removalRuns(sourceRows)) m_source->remove(run.first, run.second);
}

void SortFilterCheckListModel::remove(int index, int count) {
  // Neighbours in the view may lie far apart in the source, so each view row is mapped by itself,
  // and before the first removal changes the mapping. Rows outside the view are skipped.
  QList<int> rows;
  for (int row = index; row < index + count; ++row) {
    const int sourceRow = getSourceRow(row);
    if (sourceRow >= 0) rows << sourceRow;
  }
  removeSourceRows(rows);
}

// Walks the visible rows, so a selected row that the filter hides is kept.
void SortFilterCheckListModel::removeSelectedItems() {
  QList<int> rows;
  for (int row = 0; row < rowCount(); ++row) {
    const CheckListModelItem* item = get(row);
    if (item && item->selected()) rows << getSourceRow(row);
  }
  removeSourceRows(rows);
}

void SortFilterCheckListModel::recountSelection() {
  // Both flags start true, so an empty view counts as all selected and none selected at once, the
  // same as the members' initial values.
  bool all = true;
  bool none = true;
  for (int row = 0; row < rowCount(); ++row) {
    const CheckListModelItem* item = get(row);
    if (!item) continue;
    all = all && item->selected();
    none = none && !item->selected();
  }
  setAllSelected(all);
  setNoneSelected(none);
}

void SortFilterCheckListModel::recountExpansion() {
  bool all = true;
  for (int row = 0; row < rowCount(); ++row) {
    const CheckListModelItem* item = get(row);
    if (item && !item->expanded()) all = false;
  }
  setAllExpanded(all);
}

// The range is ignored and the whole view is recounted, since one row can flip a flag either way.
// The offsets are dropped before countChanged, so a listener that asks for them gets fresh ones.
void SortFilterCheckListModel::onRowsInserted(const QModelIndex&, int, int) {
  recountSelection();
  recountExpansion();
  clearHeights();
  emit countChanged();
}

void SortFilterCheckListModel::onRowsRemoved(const QModelIndex& parent, int first, int last) {
  onRowsInserted(parent, first, last);
}

void SortFilterCheckListModel::onDataChanged(const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
  if (roles.contains(selectedRole)) recountSelection();
  if (roles.contains(expandedRole)) recountExpansion();
  // Expansion and messages are the two row properties that getItemHeight reads.
  if (roles.contains(expandedRole) || roles.contains(messagesRole)) clearHeights();
}

void SortFilterCheckListModel::onModelReset() { clearHeights(); }

// Sorting moves rows without changing their number, so the size check in getItemOffset would not
// notice that the cached offsets are out of date.
void SortFilterCheckListModel::onLayoutChanged(const QList<QPersistentModelIndex>&,
                                               QAbstractItemModel::LayoutChangeHint) {
  clearHeights();
}

double SortFilterCheckListModel::getItemHeight(int modelIndex) {
  const CheckListModelItem* item = get(modelIndex);
  if (!item || !item->expanded() || !item->messages()) return m_rowHeight;
  // A message's plain reason stands on a line of its own under it.
  const int lines = item->messages()->lineCount();
  // An expanded row with no messages still takes one line. At row height 25, four message lines
  // give 100 and none give 25.
  return lines > 0 ? m_rowHeight * lines : m_rowHeight;
}

double SortFilterCheckListModel::getAverageItemHeight() { return m_averageHeight; }

// Stores running sums: heights 25, 25, 100, 25 become 25, 50, 150, 175, with an average of 43.75.
// An empty view keeps the previous average and avoids a division by zero.
void SortFilterCheckListModel::rebuildHeights() {
  m_heights.clear();
  double sum = 0;
  for (int row = 0; row < rowCount(); ++row) {
    sum += getItemHeight(row);
    m_heights << sum;
  }
  if (!m_heights.isEmpty()) m_averageHeight = sum / m_heights.size();
}

// A row starts where the row above it ends, hence the entry before it. An index equal to the row
// count is valid and gives the total height; anything outside that range gives 0.
double SortFilterCheckListModel::getItemOffset(int modelIndex) {
  if (modelIndex == 0) return 0;
  if (m_heights.size() != rowCount()) rebuildHeights();
  if (modelIndex <= 0 || modelIndex > m_heights.size()) return 0;
  return m_heights[modelIndex - 1];
}

int SortFilterCheckListModel::getItemAtOffset(double offset) {
  if (offset < 0) return -1;
  if (m_heights.size() != rowCount()) rebuildHeights();
  // The first row whose bottom is not above the offset: a boundary belongs to the row above.
  const auto it = std::lower_bound(m_heights.cbegin(), m_heights.cend(), offset);
  // With bottoms 25, 50, 150, 175, offset 25 gives row 0, 25.5 gives row 1, and 175.5 lies below
  // the last row and gives -1. The binary search relies on the sums never decreasing.
  return it == m_heights.cend() ? -1 : static_cast<int>(it - m_heights.cbegin());
}
