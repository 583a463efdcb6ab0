/*
 * Declares the list model that QML and the check runner share. QML uses the invokable methods and
 * reads rows through roles, while the runner takes item pointers from queueSelectedItems and may
 * hand them back to markItemsAborted. Writes made through the model are announced to its views; a
 * setter called directly on an item emits only that item's signal.
 */
#pragma once
// Every file list of the program: the File Check tab's rows and the History tab's rows.
// Owns its items; bulk operations announce one range per call.

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <QVariantList>

#include "app/check_list_model_item.h"

class CheckListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool allSelected READ allSelected WRITE setAllSelected NOTIFY allSelectedChanged)
    Q_PROPERTY(bool noneSelected READ noneSelected WRITE setNoneSelected NOTIFY noneSelectedChanged)
public:
    // Numbered upwards from Qt::UserRole + 1, which is 257, so ResultStatusRole is 264 and
    // ProgressRole 269. Inserting a role in the middle shifts the later ones, and the tests
    // compare some of these numbers directly.
    enum Role {
        UidRole = Qt::UserRole + 1,
        FileNameRole,
        ReelNameRole,
        SizeRole,
        TypeRole,
        DateRole,
        CheckDateRole,
        ResultStatusRole,
        SelectedRole,
        ExpandedRole,
        MessagesRole,
        DetailedMessagesRole,
        ProgressRole,
    };

    explicit CheckListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    ~CheckListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return m_items.size(); }
    bool allSelected() const { return m_allSelected; }
    bool noneSelected() const { return m_noneSelected; }
    // Public because it is the property's WRITE function; it changes the flag and not the rows.
    void setAllSelected(bool value);
    void setNoneSelected(bool value);

    using QObject::setProperty;
    Q_INVOKABLE void clear();
    // Takes ownership of the item; null is ignored.
    Q_INVOKABLE void append(CheckListModelItem* item);
    Q_INVOKABLE void appendAll(const QVariantList& items);
    // This overload takes a row and would hide QObject's two-argument setProperty without the
    // using declaration above.
    Q_INVOKABLE void setProperty(int row, const QString& property, const QVariant& value);
    Q_INVOKABLE void setObjectProperty(CheckListModelItem* item, const QString& property, const QVariant& value);
    Q_INVOKABLE void setPropertyOnRows(const QList<int>& rows, const QString& property, const QVariant& value);
    // Returns null for a row outside the list. The item stays owned by the model.
    Q_INVOKABLE CheckListModelItem* get(int row) const;
    Q_INVOKABLE void remove(int index, int count);
    // The database is reached through its getDetailedMessages(QString) so that this list does not
    // depend on the history library.
    Q_INVOKABLE void loadDetailedMessagesForSelectedItems(QObject* database);
    // Only builds the item. The caller still has to pass it to append or appendAll for it to
    // become a row.
    Q_INVOKABLE CheckListModelItem* createItem(const QString& _uid, const QUrl& _url, qulonglong _size,
                                               const QString& _type, const QDateTime& _date,
                                               const QDateTime& _checkDate,
                                               QCheckResult::CheckResult _resultStatus, bool _selected,
                                               bool _expanded, const QVariantList& messages,
                                               const QString& detailedMessages);
    // The lists are taken by value because they are trimmed and filtered in place.
    Q_INVOKABLE void createFileList(QList<QUrl> files, QList<quint64> sizes, QList<QDateTime> modificationDates,
                                    bool expanded);

    // For the check runner.
    QList<CheckListModelItem*> queueSelectedItems();
    void markItemsAborted(const QList<CheckListModelItem*>& items);

    // Searches by pointer from the start of the list and gives -1 for an item that is not listed.
    // The const_cast only matches the list's element type; nothing is modified.
    int rowOf(const CheckListModelItem* item) const { return m_items.indexOf(const_cast<CheckListModelItem*>(item)); }

signals:
    void countChanged();
    void allSelectedChanged();
    void noneSelectedChanged();

private:
    // Stores one property through the item's setter; the role touched, or 0 for an unknown name.
    int storeProperty(CheckListModelItem* item, const QString& property, const QVariant& value);
    void noteAddedItem(const CheckListModelItem* item);
    void recomputeSelectionFlags(bool all, bool none);
    void forwardMessageCount(CheckListModelItem* item);
    void onMessageLinesChanged();
    void emitRowRange(int first, int last, const QVector<int>& roles);

    QList<CheckListModelItem*> m_items;
    // Both flags start true, as fits an empty list, and are maintained separately: with some rows
    // selected and some not, both are false.
    bool m_allSelected = true;
    bool m_noneSelected = true;
    // True while a bulk write runs. It is a plain flag and not a counter, so a bulk method that
    // called another would lose the silence when the inner one returned.
    bool m_updating = false;
};
