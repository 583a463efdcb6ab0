/*
 * Joins a Qt proxy model and a row height interface in one object, so a view can take both its
 * rows and their geometry from it. Public methods take view rows, counted after filtering and
 * sorting; source rows appear in what getSourceRow returns, in removalRuns and in the private
 * helpers. The filter members feed filterAcceptsRow, and the public slots keep the summary flags
 * and the offset cache in step with what is visible. Changes to rows are passed to the source and
 * not stored here.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>
#include <QVector>

class CheckListModel;
class CheckListModelItem;

// Row heights and offsets for views whose rows grow with their expanded messages.
class QQuickItemHeightModel {
public:
  virtual ~QQuickItemHeightModel() = default;
  // Takes a view row and is computed from the item on each call, without the offset cache.
  virtual double getItemHeight(int modelIndex) = 0;
  // Returns the mean found when the offsets were last built, and does not build them itself.
  virtual double getAverageItemHeight() = 0;
  // The top of a view row; the row count itself is accepted and gives the height of the whole
  // list.
  virtual double getItemOffset(int modelIndex) = 0;
  // The inverse of getItemOffset: the view row at an offset, or -1 above the first row and below
  // the last.
  virtual int getItemAtOffset(double offset) = 0;
};
// Together with Q_INTERFACES in the class below, this lets qobject_cast turn a QObject pointer
// into the interface.
Q_DECLARE_INTERFACE(QQuickItemHeightModel, "QQuickItemHeightModel")

// What a results table shows of one check list: rows filtered by status and keyword, sorted
// by one role with ties in list order, and summaries over the visible rows.
class SortFilterCheckListModel : public QSortFilterProxyModel, public QQuickItemHeightModel {
  Q_OBJECT
  Q_INTERFACES(QQuickItemHeightModel)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(CheckListModel* source READ source WRITE setSource)
  Q_PROPERTY(QByteArray sortRole READ sortRoleName WRITE setSortRole)
  Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder WRITE setSortOrder)
  Q_PROPERTY(bool filterStatusOK READ filterStatusOK WRITE setFilterStatusOK NOTIFY filterStatusOKChanged)
  Q_PROPERTY(bool filterStatusWarning READ filterStatusWarning WRITE setFilterStatusWarning NOTIFY filterStatusWarningChanged)
  Q_PROPERTY(bool filterStatusError READ filterStatusError WRITE setFilterStatusError NOTIFY filterStatusErrorChanged)
  Q_PROPERTY(QString filterString READ filterString WRITE setFilterString NOTIFY filterStringChanged)
  Q_PROPERTY(bool allSelected READ allSelected WRITE setAllSelected NOTIFY allSelectedChanged)
  Q_PROPERTY(bool noneSelected READ noneSelected WRITE setNoneSelected NOTIFY noneSelectedChanged)
  Q_PROPERTY(bool allExpanded READ allExpanded WRITE setAllExpanded NOTIFY allExpandedChanged)
  Q_PROPERTY(double rowHeight READ rowHeight WRITE setRowHeight NOTIFY rowHeightChanged)

public:
  explicit SortFilterCheckListModel(QObject* parent = nullptr);

  // The number of rows left after filtering, not the size of the source.
  int count() const { return rowCount(); }
  CheckListModel* source() const { return m_source; }
  void setSource(CheckListModel* source);
  QByteArray sortRoleName() const;
  void setSortRole(const QByteArray& name);
  // The base proxy stays in source order until sort is called with a column, so setting a sort
  // role alone is not enough.
  void setSortOrder(Qt::SortOrder order) { sort(0, order); }

  bool filterStatusOK() const { return m_filterStatusOK; }
  void setFilterStatusOK(bool on);
  bool filterStatusWarning() const { return m_filterStatusWarning; }
  void setFilterStatusWarning(bool on);
  bool filterStatusError() const { return m_filterStatusError; }
  void setFilterStatusError(bool on);
  QString filterString() const { return m_filterString; }
  void setFilterString(const QString& text);

  bool allSelected() const { return m_allSelected; }
  void setAllSelected(bool value);
  bool noneSelected() const { return m_noneSelected; }
  void setNoneSelected(bool value);
  bool allExpanded() const { return m_allExpanded; }
  void setAllExpanded(bool value);
  double rowHeight() const { return m_rowHeight; }
  void setRowHeight(double height);

  QHash<int, QByteArray> roleNames() const override;

  Q_INVOKABLE CheckListModelItem* get(int row) const;
  Q_INVOKABLE void setProperty(int row, QString property, QVariant value);
  Q_INVOKABLE void setPropertyAllRows(QString property, QVariant value);
  // Takes a range of view rows; the source rows behind it need not be adjacent.
  Q_INVOKABLE void remove(int index, int count);
  Q_INVOKABLE void removeSelectedItems();
  Q_INVOKABLE int indexOf(CheckListModelItem* item) const;
  Q_INVOKABLE double getItemHeight(int modelIndex) override;
  Q_INVOKABLE double getAverageItemHeight() override;
  Q_INVOKABLE double getItemOffset(int modelIndex) override;
  Q_INVOKABLE int getItemAtOffset(double offset) override;
  Q_INVOKABLE int getSourceRow(int modelIndex) const;

  // Turns descending source rows into (first row, length) runs of adjacent rows, highest first.
  static QList<QPair<int, int>> removalRuns(QList<int> sourceRows);

public slots:
  // These are connected to the proxy's own signals in the constructor, so they need no connection
  // from outside.
  void onRowsInserted(const QModelIndex& parent, int first, int last);
  void onRowsRemoved(const QModelIndex& parent, int first, int last);
  void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
  void onModelReset();
  void onLayoutChanged(const QList<QPersistentModelIndex>& parents, QAbstractItemModel::LayoutChangeHint hint);

signals:
  void countChanged();
  void filterStatusOKChanged();
  void filterStatusWarningChanged();
  void filterStatusErrorChanged();
  void filterStringChanged();
  void allSelectedChanged();
  void noneSelectedChanged();
  void allExpandedChanged();
  void rowHeightChanged();

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
  // Takes a source row, unlike the public get, and is therefore usable while the filter is still
  // deciding which rows are visible.
  CheckListModelItem* sourceItem(int sourceRow) const;
  bool statusShown(int status) const;
  bool keywordFound(const CheckListModelItem& item) const;
  void removeSourceRows(const QList<int>& sourceRows);
  void recountSelection();
  void recountExpansion();
  void rebuildHeights();
  // An empty cache no longer matches the row count, so the next getItemOffset or getItemAtOffset
  // that needs it builds it anew.
  void clearHeights() { m_heights.clear(); }

  // Not owned: this class never deletes it.
  CheckListModel* m_source = nullptr;
  // The three status filters start on, so nothing is hidden until one is switched off.
  bool m_filterStatusOK = true;
  bool m_filterStatusWarning = true;
  bool m_filterStatusError = true;
  // Held in composed Unicode form; empty means that no keyword is applied.
  QString m_filterString;
  // The three summary flags start true, which is what the recounts give for an empty view.
  bool m_allSelected = true;
  bool m_noneSelected = true;
  bool m_allExpanded = true;
  // Height of one line and the unit of all row heights; they are 0 until it is set.
  double m_rowHeight = 0;
  QVector<double> m_heights;  // entry i: bottom offset of view row i
  double m_averageHeight = 0;
};
