// The check list model, its rows and their messages.

#include <QSignalSpy>
#include <QTest>

#include "app/check_list_model.h"

// Stands in for the history database. It offers just the one invokable method the model looks up
// by name and records which uids were requested.
class FakeHistory : public QObject {
    Q_OBJECT
public:
    QStringList asked;
    // The answer contains the uid, so a log stored in the wrong row would show up.
    Q_INVOKABLE QString getDetailedMessages(QString id) {
        asked << id;
        return QStringLiteral("log of ") + id;
    }
};

// Private slots are run by Qt Test as separate cases; each builds its own model or item, so no
// state carries over.
class CheckListModelTest : public QObject {
    Q_OBJECT

private:
    // Adds the names as files with the same size and date. An equal name gives an equal URL, which
    // is what the model uses to detect files already listed.
    static void addFiles(CheckListModel& model, const QStringList& names) {
        QList<QUrl> urls;
        QList<quint64> sizes;
        QList<QDateTime> dates;
        for (const QString& name : names) {
            urls << QUrl::fromLocalFile(QStringLiteral("/clips/") + name);
            sizes << 42;
            dates << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        }
        model.createFileList(urls, sizes, dates, false);
    }
    // Uses the name as uid too, so the uids requested from the history can be compared with plain
    // names. The item is not yet a row.
    static CheckListModelItem* newItem(CheckListModel& model, const QString& name, bool selected,
                                       const QString& log = QString()) {
        return model.createItem(name, QUrl::fromLocalFile("/clips/" + name), 1, "MXF", QDateTime(), QDateTime(),
                                QCheckResult::CR_OK, selected, false, {}, log);
    }

private slots:
    void aNewModelIsEmptyWithBothFlagsSet() {
        CheckListModel model;
        QCOMPARE(model.count(), 0);
        QVERIFY(model.allSelected());
        QVERIFY(model.noneSelected());
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy count(&model, &CheckListModel::countChanged);
        model.clear();
        // Both counts must be zero for the sum to be zero: clearing an empty list signals neither
        // a removal nor a new count.
        QCOMPARE(removed.count() + count.count(), 0);
    }

    void createFileListAddsSelectedRowsInOneRange() {
        CheckListModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy none(&model, &CheckListModel::noneSelectedChanged);
        addFiles(model, {"a.mxf", "b.mxf", "b.mxf"});
        QCOMPARE(model.count(), 3);  // a duplicate inside one call stays
        QCOMPARE(inserted.count(), 1);
        QVERIFY(model.allSelected());
        QVERIFY(!model.noneSelected());
        // The flag goes from true to false once for the whole call and not once per file.
        QCOMPARE(none.count(), 1);

        const CheckListModelItem* item = model.get(0);
        QCOMPARE(item->fileName(), QStringLiteral("a.mxf"));
        QCOMPARE(item->type(), QStringLiteral("MXF"));
        QCOMPARE(item->size(), 42u);
        QCOMPARE(item->resultStatus(), QCheckResult::CR_None);
        QVERIFY(item->selected());
        // A file that has not been checked carries an invalid check date.
        QVERIFY(!item->checkDate().isValid());
        // QUuid::toString puts the id in braces.
        QVERIFY(item->uid().startsWith('{') && item->uid().endsWith('}'));
        QVERIFY(item->uid() != model.get(1)->uid());
        const QModelIndex at = model.index(0);
        // The variant types are pinned as well as the values, because QML and other readers
        // convert according to them.
        QCOMPARE(model.data(at, CheckListModel::SizeRole).userType(), int(QMetaType::ULongLong));
        QCOMPARE(model.data(at, CheckListModel::ResultStatusRole).userType(), int(QMetaType::Int));
        QCOMPARE(model.data(at, CheckListModel::ProgressRole).userType(), int(QMetaType::UInt));
        // Only rows 0 to 2 exist, so index(5) is invalid and data() answers with an empty
        // QVariant.
        QVERIFY(!model.data(model.index(5), CheckListModel::UidRole).isValid());
        QVERIFY(!model.data(at, Qt::DisplayRole).isValid());
        // 264 is Qt::UserRole (256) plus 8, as resultStatus is the eighth role.
        QCOMPARE(model.roleNames().value(264), QByteArray("resultStatus"));
        QCOMPARE(model.roleNames().size(), 13);

        QSignalSpy anything(&model, &QAbstractItemModel::rowsInserted);
        // Both URLs are already listed, so the filter leaves nothing and the call returns before
        // announcing an insertion.
        addFiles(model, {"a.mxf", "b.mxf"});
        QCOMPARE(anything.count(), 0);
        QCOMPARE(model.count(), 3);
    }

    // Walks one model through a mixed selection, a full deselection, an insertion, a removal and a
    // clear, checking the flags after each step.
    void selectionFlagsFollowEveryChange() {
        CheckListModel model;
        addFiles(model, {"a.mxf", "b.mxf"});
        model.setProperty(0, "selected", false);
        QVERIFY(!model.allSelected());
        QVERIFY(!model.noneSelected());
        model.setProperty(1, "selected", false);
        QVERIFY(model.noneSelected());
        addFiles(model, {"c.mxf"});  // a deselected row keeps allSelected false
        QVERIFY(!model.allSelected());
        QVERIFY(!model.noneSelected());
        model.remove(0, 2);  // the deselected rows go
        // Only c.mxf is left and it is selected, so the recount turns allSelected back on.
        QVERIFY(model.allSelected());
        model.append(newItem(model, "d.mxf", false));
        QVERIFY(!model.allSelected());
        // Row 0 is c.mxf and row 1 the appended d.mxf. Deselecting both leaves nothing selected.
        model.setPropertyOnRows({0, 1}, "selected", false);
        QVERIFY(model.noneSelected());
        model.clear();
        QVERIFY(model.allSelected() && model.noneSelected());
    }

    void setPropertyStoresKnownNamesOnly() {
        CheckListModel model;
        addFiles(model, {"a.mxf"});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A status may be given as a number, as an enum value or as something unreadable, which
        // ends up as CR_None.
        model.setProperty(0, "resultStatus", 3);
        QCOMPARE(model.get(0)->resultStatus(), QCheckResult::CR_Warning);
        model.setProperty(0, "resultStatus", QVariant::fromValue(QCheckResult::CR_Refused));
        QCOMPARE(model.get(0)->resultStatus(), QCheckResult::CR_Refused);
        model.setProperty(0, "resultStatus", "nonsense");
        QCOMPARE(model.get(0)->resultStatus(), QCheckResult::CR_None);
        // The unreadable value counts too: it is stored as CR_None and announced like the others.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{264});

        const QUrl url = model.get(0)->url();
        // Three writes that must have no effect: a property without a role, a name in the wrong
        // case, and a row past the end.
        model.setProperty(0, "url", QUrl("file:///elsewhere.mxf"));
        model.setProperty(0, "Selected", false);
        model.setProperty(1, "selected", false);
        QCOMPARE(model.get(0)->url(), url);
        QVERIFY(model.get(0)->selected());
        QCOMPARE(changed.count(), 3);

        QVariantMap warning{{"messageText", "w"}, {"status", 3}};
        model.setProperty(0, "messages", QVariantList{warning, warning});
        QCOMPARE(model.get(0)->messages()->count(), 2);  // not checked for duplicates
        QCOMPARE(model.get(0)->messages()->refusedWarningCount(), 2);
    }

    void setPropertyOnRowsAnnouncesOneRange() {
        CheckListModel model;
        addFiles(model, {"a.mxf", "b.mxf", "c.mxf", "d.mxf"});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Out of order and with one row too many. Row 3 sets the range to 3..3, row 1 widens it to
        // 1..3, and row 9 is skipped.
        model.setPropertyOnRows({3, 1, 9}, "expanded", true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 3);
        // Row 2 lies inside the announced range but is not written.
        QVERIFY(model.get(1)->expanded() && model.get(3)->expanded() && !model.get(2)->expanded());
    }

    void queueingResetsTheSelectedRows() {
        CheckListModel model;
        addFiles(model, {"a.mxf", "b.mxf", "c.mxf"});
        model.setProperty(1, "selected", false);
        CheckListModelItem* first = model.get(0);
        // Gives the row old results, so that the reset has something to clear.
        first->messages()->append(first->messages()->createItem(QCheckResult::CR_Warning, "old"));
        first->appendDetailedMessage("old log");
        first->setProgress(50);
        // Created after the preparation, because the appended message is itself announced for a
        // listed row.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QList<CheckListModelItem*> queued = model.queueSelectedItems();
        // Row 1 was deselected, so rows 0 and 2 are returned in row order.
        QCOMPARE(queued, (QList<CheckListModelItem*>{model.get(0), model.get(2)}));
        QCOMPARE(first->resultStatus(), QCheckResult::CR_Queued);
        QCOMPARE(first->messages()->count(), 0);
        QCOMPARE(first->detailedMessages(), QString());
        QCOMPARE(first->progress(), 0u);
        QVERIFY(first->checkDate().isValid());
        QCOMPARE(model.get(1)->resultStatus(), QCheckResult::CR_None);
        // The message count change inside the operation is not announced on its own.
        QCOMPARE(changed.count(), 1);
        // These are the result status, detailed messages, progress and check date roles, in the
        // order the model passes them.
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), (QVector<int>{264, 268, 269, 263}));

        model.setPropertyOnRows({0, 1, 2}, "selected", false);
        // The deselection above was announced too, so the spy is emptied before the call under
        // test.
        changed.clear();
        QVERIFY(model.queueSelectedItems().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void markItemsAbortedDropsThePlaceholder() {
        CheckListModel model;
        addFiles(model, {"a.mxf", "b.mxf"});
        CheckListModelItem* item = model.get(1);
        // An empty message without a status takes the first place, followed by a real warning.
        item->messages()->append(item->messages()->createItem(QCheckResult::CR_None, QString()));
        item->messages()->append(item->messages()->createItem(QCheckResult::CR_Warning, "w"));
        model.markItemsAborted({item});
        QCOMPARE(item->resultStatus(), QCheckResult::CR_Aborted);
        QVERIFY(!item->selected());
        // Only the first message is dropped; the warning moves up to row 0.
        QCOMPARE(item->messages()->count(), 1);
        QCOMPARE(item->messages()->get(0)->messageText(), QStringLiteral("w"));
        // Aborting deselects the row, and the model's flag has to follow although the item's
        // setter was used.
        QVERIFY(!model.allSelected());
    }

    void messageCountChangesAreForwardedForListedRows() {
        CheckListModel model;
        addFiles(model, {"a.mxf"});
        model.append(newItem(model, "appended.mxf", true));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        MessagesListModel* listed = model.get(0)->messages();
        listed->append(listed->createItem(QCheckResult::CR_Warning, "w"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        // 267 is MessagesRole, the only role announced for a change inside a message list.
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{267});
        MessagesListModel* appended = model.get(1)->messages();
        appended->append(appended->createItem(QCheckResult::CR_Warning, "w"));
        QCOMPARE(changed.count(), 1);  // rows added by append do not forward
    }

    void detailedMessagesLoadOnlyForSelectedPlaceholderRows() {
        CheckListModel model;
        // The four rows cover the cases: selected with a placeholder at both ends, a placeholder
        // that is not selected, and a selected row with an empty log.
        model.appendAll({QVariant::fromValue(newItem(model, "one", true, ".")),
                         QVariant::fromValue(newItem(model, "two", false, ".")),
                         QVariant::fromValue(newItem(model, "three", true, "")),
                         QVariant::fromValue(newItem(model, "four", true, "."))});
        FakeHistory history;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.loadDetailedMessagesForSelectedItems(&history);
        // The uids arrive in row order, and only for rows that are both selected and still hold
        // ".".
        QCOMPARE(history.asked, (QStringList{"one", "four"}));
        QCOMPARE(model.get(0)->detailedMessages(), QStringLiteral("log of one"));
        QCOMPARE(model.get(1)->detailedMessages(), QStringLiteral("."));
        QCOMPARE(model.get(2)->detailedMessages(), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        // The range runs from row 0 to row 3 and includes the two rows that were passed over.
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 3);
    }

    void detailedLogLinesAreJoined() {
        // Works on an item without a model or message list, which the log functions do not need.
        CheckListModelItem item;
        QSignalSpy changed(&item, &CheckListModelItem::detailedMessagesChanged);
        item.appendDetailedMessage("one");
        item.appendDetailedMessage("two");
        QCOMPARE(item.detailedMessages(), QStringLiteral("one\ntwo"));
        item.setDetailedMessages("one\ntwo");
        QCOMPARE(changed.count(), 2);  // an equal write announces nothing
    }

    void messagesDropExactDuplicatesAndCountRefusalsAndWarnings() {
        MessagesListModel messages;
        QSignalSpy counted(&messages, &MessagesListModel::refusedWarningCountChanged);
        // Seven messages with one exact repeat. The refused "w" has the same text as the warning
        // but another status, so it is kept.
        const QList<QPair<QCheckResult::CheckResult, QString>> added = {
            {QCheckResult::CR_None, ""},          {QCheckResult::CR_Warning, "w"},
            {QCheckResult::CR_Warning, "w"},      {QCheckResult::CR_Refused, "w"},
            {QCheckResult::CR_Refused_User, "u"}, {QCheckResult::CR_OK, "ok"},
            {QCheckResult::CR_Aborted, "stop"},
        };
        for (const auto& entry : added)
            messages.append(messages.createItem(entry.first, entry.second));
        QCOMPARE(messages.count(), 6);
        // The warning, the refusal and the user refusal count; the empty, OK and aborted entries
        // do not.
        QCOMPARE(messages.refusedWarningCount(), 3);
        QCOMPARE(counted.count(), 3);

        messages.setProperty(1, "status", int(QCheckResult::CR_Refused));  // warning to refused
        // Both statuses belong to the counted group, so the total stays at 3 and no signal is
        // sent.
        QCOMPARE(messages.refusedWarningCount(), 3);
        QCOMPARE(counted.count(), 3);
        messages.setProperty(1, "status", int(QCheckResult::CR_OK));
        QCOMPARE(messages.refusedWarningCount(), 2);
        // Removes the refusal and the user refusal, the last two counted messages. Six messages
        // become four.
        messages.remove(2, 2);
        QCOMPARE(messages.refusedWarningCount(), 0);
        QCOMPARE(messages.count(), 4);
        QCOMPARE(messages.data(messages.index(0), 257).toInt(), int(QCheckResult::CR_None));
        QVERIFY(!messages.data(messages.index(9), 257).isValid());
        QVERIFY(messages.get(9) == nullptr);
        messages.clear();
        QCOMPARE(messages.count(), 0);
    }

    void appendAllTakesObjectsAndMaps() {
        MessagesListModel messages;
        CheckMessage object(QCheckResult::CR_Warning, "from object");
        QSignalSpy inserted(&messages, &QAbstractItemModel::rowsInserted);
        // Mixes an object, a complete map, a bare number and a map without a status. Only the
        // first two become messages, and they are inserted as one range.
        messages.appendAll({QVariant::fromValue<QObject*>(&object),
                            QVariantMap{{"messageText", "from map"}, {"status", 1}},
                            QVariant(7), QVariantMap{{"messageText", "no status"}}});
        QCOMPARE(messages.count(), 2);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(messages.get(1)->status(), QCheckResult::CR_Refused);
        QCOMPARE(messages.refusedWarningCount(), 2);
        // The list holds a message of its own, so the object on the stack is not taken over.
        QVERIFY(messages.get(0) != &object);
    }
};

// Classes with Q_OBJECT are defined in this source file, so the code moc generates for them has to
// be included below.
QTEST_MAIN(CheckListModelTest)
#include "check_list_model_test.moc"
