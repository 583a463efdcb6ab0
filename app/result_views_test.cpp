// The results table and the details panel, loaded offscreen over a check list with the palette
// and font the main window provides.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTest>
#include <QTranslator>

#include <memory>

#include "app/qt_warning_log.h"
#include "app/style/VexUIStyle.h"
#include "app/i18n/translations.h"
#include "app/check_list_model.h"
#include "app/program_types.h"
#include "app/qml_registration.h"

namespace {

using Status = QCheckResult::CheckResult;
using Message = QPair<Status, QString>;

using qtwarnings::warnings;

using qtwarnings::collectWarnings;

// A JavaScript array that loadTable pastes into the QML text. Its order is the column order the
// tests address by index: 0 is the selection box, 2 the file name, 4 the size and 6 the messages.
const char* const fileCheckRoles =
    R"(["selected", "resultStatus", "fileName", "reelName", "size", "date", "messages"])";

// The body becomes a child of the window, where the names colourPalette and fixedFont are in
// reach. Tests count on the 1200 by 360 size: the message column takes what is left of 1200, and
// the closed details panel starts at 360 - 30.
QByteArray harness(const QByteArray& body) {
    return QByteArray(R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import veridaneValidatorLib 1.0
import "core"
import "core/Styles"

Window {
    width: 1200; height: 360; visible: true; color: "black"
    VDNColourPalette { id: colourPalette; objectName: "palette" }
    FontLoader { id: fixedFont; name: "DejaVu Sans Mono" }
)") + body + "\n}\n";
}

// The two dates are constant, so nothing shown depends on the clock or on real files. The default
// size of 1000 bytes shows as "0.000 GB", and the text "log of " plus the name is what the details
// panel test expects to read back.
CheckListModelItem* makeItem(const QString& name, Status status, const QList<Message>& messages = {},
                             bool expanded = false, quint64 size = 1000) {
    auto* list = new MessagesListModel;
    for (const Message& m : messages)
        list->append(new CheckMessage(m.first, m.second));
    const QUrl url = QUrl::fromLocalFile("/clips/" + name);
    return new CheckListModelItem(name, url, name, "/clips", size, "MXF", QDateTime(QDate(2024, 5, 6), QTime(7, 8)),
                                  QDateTime(), status, false, expanded, list, "log of " + name, 0);
}

// Walks the visual tree through childItems, parent before children. Delegates made by a view need
// not be QObject children of the table, so findChild could miss them.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

// Hidden items are in the result too, so a caller that counts what the user sees must test
// isVisible itself.
QList<QQuickItem*> findAll(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    collect(root, name, found);
    return found;
}

// The visible item of that name inside the given row's message cell.
QQuickItem* inMessageCell(QQuickItem* root, int row, const QString& name) {
    for (QQuickItem* cell : findAll(root, "messageCell")) {
        // Cells are matched by their row property, not by their place in the list, because the
        // order of delegates in the visual tree need not be the row order.
        if (cell->property("row").toInt() != row || !cell->isVisible())
            continue;
        // Only the cell has to be visible; the item found in it may be hidden. The progress test
        // relies on this when it expects progressLayer to exist but not to show.
        const QList<QQuickItem*> found = findAll(cell, name);
        return found.isEmpty() ? nullptr : found.first();
    }
    return nullptr;
}

// Gives null while the row has no visible background, so a test that may run ahead of the
// delegates waits with QTRY first.
QQuickItem* rowBackground(QQuickItem* root, int row) {
    for (QQuickItem* item : findAll(root, "rowBackground"))
        if (item->property("row").toInt() == row && item->isVisible())
            return item;
    return nullptr;
}

}  // namespace

// Each table test gets a new engine, window and model from loadTable, acts on the table through
// properties, invoked functions or mouse events, and then reads back items found by object name.
// Rows come in two numberings: m_list counts in the order of adding, while m_proxy, viewItem and
// selectRow count in the sorted and filtered order on screen. Many tests end by requiring an empty
// warnings(), so a QML warning raised on the way fails them as well.
class ResultViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after the engine so that it is destroyed before it: objects created from QML must
    // go before their engine.
    std::unique_ptr<QObject> m_window;
    // Owned by the engine as its QObject parent, so this pointer is valid only as long as m_engine
    // is.
    CheckListModel* m_list = nullptr;
    QObject* m_table = nullptr;
    // The model the table shows, sorted and filtered, as opposed to m_list, which holds the rows
    // behind it.
    QObject* m_proxy = nullptr;

    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(m_window.get()); }
    QQuickItem* content() const { return window()->contentItem(); }

    // A window holding one results table over a fresh check list with the given rows.
    bool loadTable(const QList<CheckListModelItem*>& items, bool details = false) {
        m_engine = std::make_unique<QQmlEngine>();
        // Context properties are set before the component is created, so bindings find them at
        // their first evaluation.
        m_engine->rootContext()->setContextProperty("showDetailsPanel", details);
        m_list = new CheckListModel(m_engine.get());
        m_engine->rootContext()->setContextProperty("checkList", m_list);
        QQmlComponent component(m_engine.get());
        // The url gives the text a place among the resources, so the relative imports "core" and
        // "core/Styles" resolve to folders under qrc:/.
        component.setData(harness(QByteArray("VDNCheckListTableView { objectName: \"table\"; anchors.fill: parent; "
                                             "sourceModel: checkList; columnRoles: ") +
                                  fileCheckRoles + " }"),
                          QUrl("qrc:/harness.qml"));
        m_window.reset(component.create());
        // create() gives null when the QML does not compile or load. The errors are logged and
        // false makes the caller's QVERIFY stop the test before any member is used.
        if (!m_window) {
            qWarning() << component.errors();
            return false;
        }
        m_table = m_window->findChild<QObject*>("table");
        m_proxy = m_table->property("model").value<QObject*>();
        QVariantList rows;
        for (CheckListModelItem* item : items)
            rows << QVariant::fromValue(item);
        // The rows go in once the table exists, so they reach it as insertions into a live model.
        m_list->appendAll(rows);
        // Mouse events and rendering need a window that is on screen; this gives false if it is
        // not exposed in time.
        return QTest::qWaitForWindowExposed(window());
    }

    // The row is a view row. The item stays null if the call fails or the proxy hands back none.
    CheckListModelItem* viewItem(int row) const {
        CheckListModelItem* item = nullptr;
        QMetaObject::invokeMethod(m_proxy, "get", Q_RETURN_ARG(CheckListModelItem*, item), Q_ARG(int, row));
        return item;
    }
    // A missing item reads as an empty name, so a comparison fails with a message instead of
    // crashing the whole run.
    QString viewName(int row) const {
        CheckListModelItem* item = viewItem(row);
        return item ? item->fileName() : QString();
    }
    // Functions written in QML take and return QVariant, hence the wrapping here, in selectRow and
    // in column. The result is -1 when nothing is selected.
    int selectedRow() const {
        QVariant row;
        QMetaObject::invokeMethod(m_table, "selectedRow", Q_RETURN_ARG(QVariant, row));
        return row.toInt();
    }
    void selectRow(int row) { QMetaObject::invokeMethod(m_table, "selectRow", Q_ARG(QVariant, row)); }
    CheckListModelItem* selectedItem() const {
        return m_table->property("tabSelectedItem").value<CheckListModelItem*>();
    }
    QObject* column(int index) const {
        QVariant column;
        QMetaObject::invokeMethod(m_table, "getColumn", Q_RETURN_ARG(QVariant, column), Q_ARG(QVariant, index));
        return column.value<QObject*>();
    }
    // A real click on the middle of a column's header.
    void clickHeader(int index) {
        // Adds up the widths of the columns to the left and half of the column's own. For index 0,
        // which is 25 wide, x is 12.5 and the click lands at 13; y = 10 is the middle of the 20
        // pixel header. This holds for a table that starts at the window's left edge and is not
        // scrolled sideways.
        qreal x = 0;
        for (int i = 0; i < index; ++i)
            x += column(i)->property("width").toReal();
        x += column(index)->property("width").toReal() / 2;
        QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(int(x) + 1, 10));
    }

private slots:
    void initTestCase() {
        // Must be set before the first Quick window is made, because the scene graph picks its
        // backend then. The software backend needs no graphics card.
        qputenv("QT_QUICK_BACKEND", "software");
        initVexUIStyleResources();
        registerVdnMetaTypes();
        // Registration comes once, ahead of all tests, because the harness imports
        // veridaneValidatorLib and uses its types as soon as it is compiled.
        registerVdnQmlTypes();
        registerProgramQmlTypes();
    }

    // Qt Test calls this before each test and again for each data row, so warnings left by one row
    // never count against the next.
    void init() {
        warnings().clear();
        qInstallMessageHandler(collectWarnings);
    }

    void cleanup() {
        // Null puts Qt's default handler back before the teardown, so messages raised while the
        // window and engine go away are not collected.
        qInstallMessageHandler(nullptr);
        // The window goes before the engine that runs its bindings. The engine then deletes the
        // model, its child, which is why m_list is cleared last.
        m_window.reset();
        m_engine.reset();
        m_list = nullptr;
    }

    void tableShowsRowsAndColumnsSortedByFileName() {
        // The rows are added as c, a, b so that the order a, b, c can only come from sorting.
        // 1073741824 bytes is 1.0737 decimal gigabytes and is shown as "1.074 GB".
        QVERIFY(loadTable({makeItem("c.mxf", Status::CR_OK, {{Status::CR_OK, "fine"}}),
                           makeItem("a.mxf", Status::CR_Warning, {{Status::CR_Warning, "odd"}}, false, 1073741824),
                           makeItem("b.mxf", Status::CR_None)}));
        QCOMPARE(m_table->property("rowCount").toInt(), 3);
        QCOMPARE(m_table->property("columnCount").toInt(), 7);

        const QStringList roles = {"selected", "resultStatus", "fileName", "reelName", "size", "date", "messages"};
        const QStringList titles = {"", "", "File Name", "Path", "Size", "Modified Date", "Messages"};
        // Sums the widths of the first six columns; the messages column is left out because its
        // own width is derived from this sum.
        qreal others = 0;
        for (int i = 0; i < roles.size(); ++i) {
            QCOMPARE(column(i)->property("role").toString(), roles[i]);
            QCOMPARE(column(i)->property("title").toString(), titles[i]);
            if (i < roles.size() - 1)
                others += column(i)->property("width").toReal();
        }
        QCOMPARE(column(0)->property("width").toInt(), 25);
        QCOMPARE(column(2)->property("width").toInt(), 200);
        QVERIFY(!column(1)->property("resizable").toBool());
        QVERIFY(column(3)->property("movable").toBool());
        // The last column fills the window less the others and 20 pixels, but is never narrower
        // than 500. If the others took 800, 1200 - 800 - 20 = 380 would give 500, while a window
        // of 2000 would give 1180.
        QCOMPARE(column(6)->property("width").toReal(), qMax<qreal>(500, 1200 - others - 20));
        m_window->setProperty("width", 2000);
        // The resize reaches the column through the event loop, so the width is polled instead of
        // read once.
        QTRY_COMPARE(column(6)->property("width").toReal(), 2000 - others - 20);

        // Sorted by the file name from the first row on.
        QCOMPARE(viewName(0), QString("a.mxf"));
        QCOMPARE(viewName(2), QString("c.mxf"));

        // Delegates are created as the view lays itself out, so the test waits for three cells
        // before it looks inside them.
        QTRY_COMPARE(findAll(content(), "messageCell").size(), 3);
        int rows = 0;
        // Backgrounds that are hidden or carry a negative row are not counted; the condition adds
        // 1 or 0.
        for (QQuickItem* row : findAll(content(), "rowBackground"))
            rows += row->property("row").toInt() >= 0 && row->isVisible();
        QCOMPARE(rows, 3);

        QStringList texts;
        for (QQuickItem* text : findAll(content(), "cellText"))
            texts << text->property("text").toString();
        // The failure message lists every text found, which shows whether a cell is missing or
        // only formatted differently.
        QVERIFY2(texts.contains("a.mxf") && texts.contains("/clips"), qPrintable(texts.join('|')));
        // Decimal gigabytes off Windows.
        QVERIFY2(texts.contains("1.074 GB") && texts.contains("0.000 GB"), qPrintable(texts.join('|')));
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    void headerClicksSortOrToggleTheVisibleRows() {
        // Names and sizes sort in different orders: by name the rows are a, b, c, by size c (1), a
        // (2), b (3). So c in row 0 after the click on the size header shows that the new column
        // is really used.
        QVERIFY(loadTable({makeItem("b.mxf", Status::CR_OK, {}, false, 3),
                           makeItem("a.mxf", Status::CR_Warning, {}, false, 2),
                           makeItem("c.mxf", Status::CR_Refused, {}, false, 1)}));
        clickHeader(2);  // the sort column: the order flips
        QCOMPARE(m_table->property("sortIndicatorOrder").toInt(), int(Qt::DescendingOrder));
        QCOMPARE(viewName(0), QString("c.mxf"));
        clickHeader(2);
        QCOMPARE(m_table->property("sortIndicatorOrder").toInt(), int(Qt::AscendingOrder));
        QCOMPARE(viewName(0), QString("a.mxf"));

        clickHeader(4);  // another column: the order stays, the indicator moves
        QCOMPARE(m_table->property("sortColumnRole").toString(), QString("size"));
        QCOMPARE(m_table->property("sortIndicatorOrder").toInt(), int(Qt::AscendingOrder));
        QCOMPARE(viewName(0), QString("c.mxf"));
        // The headers each have an arrow item, hidden or not, so the visible ones are counted;
        // exactly one may show.
        QList<QQuickItem*> shown;
        for (QQuickItem* arrow : findAll(content(), "sortIndicator"))
            if (arrow->isVisible())
                shown << arrow;
        QCOMPARE(shown.size(), 1);

        // Selection and expansion act on the visible rows only.
        m_proxy->setProperty("filterStatusOK", false);
        // Hiding the OK status takes b.mxf out of the view and leaves a and c.
        QCOMPARE(m_proxy->property("count").toInt(), 2);
        clickHeader(0);
        int selected = 0;
        // Counts over the full list, not the view, so that a hidden row selected by mistake would
        // raise the sum to 3.
        for (int row = 0; row < m_list->count(); ++row)
            selected += m_list->get(row)->selected();
        QCOMPARE(selected, 2);
        QVERIFY(!m_list->get(0)->selected());  // b.mxf, hidden
        QVERIFY(m_proxy->property("allSelected").toBool());
        clickHeader(0);
        QVERIFY(m_proxy->property("noneSelected").toBool());

        clickHeader(6);
        QVERIFY(m_proxy->property("allExpanded").toBool());
        // m_list keeps the order of adding, so row 0 is the hidden b.mxf and must stay collapsed,
        // while row 1 is a.mxf and must open.
        QVERIFY(!m_list->get(0)->expanded());
        QVERIFY(m_list->get(1)->expanded());
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    void theSelectionFollowsItsItem() {
        QList<CheckListModelItem*> items;
        // The names r0 to r7 are added already sorted, so at first a row has the same number in
        // the list and in the view. That lets the removals below use view positions.
        for (int i = 0; i < 8; ++i)
            items << makeItem(QString("r%1.mxf").arg(i), Status::CR_OK, {{Status::CR_OK, "ok"}});
        QVERIFY(loadTable(items));
        selectRow(5);
        CheckListModelItem* fifth = viewItem(5);
        QCOMPARE(selectedItem(), fifth);

        m_list->remove(1, 2);  // rows above the selection
        // Removing r1 and r2 leaves r0, r3, r4, r5 and on, which moves r5 from row 5 to row 3. The
        // item must stay selected, not the row number.
        QTRY_COMPARE(selectedRow(), 3);
        QCOMPARE(selectedItem(), fifth);

        m_list->remove(3, 1);  // the selected row itself
        // With its item gone, the selection becomes -1 and does not pass to the row that moves up
        // into its place.
        QTRY_COMPARE(selectedRow(), -1);
        QVERIFY(!selectedItem());

        // The view now holds r0, r3, r4, r6, r7, so row 2 is r4. When a.mxf sorts in ahead of r0,
        // r4 moves to row 3.
        selectRow(2);
        CheckListModelItem* second = viewItem(2);
        m_list->append(makeItem("a.mxf", Status::CR_OK));  // sorts in at row 0
        QTRY_COMPARE(selectedRow(), 3);
        QCOMPARE(selectedItem(), second);

        // A status change re-sorts a table sorted by status; the selection goes along.
        m_table->setProperty("sortColumnRole", "resultStatus");
        // setProperty on the list needs a list row. The appended a.mxf is last in the list but
        // first in the view, so r4 is list row 2 while it was view row 3; rowOf gives the right
        // one.
        const int row = m_list->rowOf(second);
        m_list->setProperty(row, "resultStatus", int(Status::CR_Refused));
        // The refused status sorts ahead of the OK rows in ascending order, which brings r4 to the
        // top.
        QTRY_COMPARE(selectedRow(), 0);
        QCOMPARE(viewItem(0), second);
        QCOMPARE(selectedItem(), second);
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    void messageCellShowsProgressAndCounts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("progressShown");
        // n of the count text beside the bar while waiting or checking, else on line 1; -1: no text.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("visibleLines");
        QTest::addColumn<QString>("icon");

        // Only one of the three messages is not OK, so the expected count is 1 while the expanded
        // row shows three lines.
        const QList<Message> three = {{Status::CR_OK, "first"}, {Status::CR_Refused, "second"}, {Status::CR_OK, "third"}};
        QTest::newRow("queued") << int(Status::CR_Queued) << QList<Message>() << false << true << -1 << 0 << "";
        // Collapsed, the row shows a single line however many messages it has. Of the two messages
        // only the warning is expected in the count.
        QTest::newRow("checking, one warning so far")
            << int(Status::CR_Checking) << QList<Message>{{Status::CR_None, ""}, {Status::CR_Warning, "w"}} << false
            << true << 1 << 1 << "loading.png";
        QTest::newRow("finished, collapsed") << int(Status::CR_Refused) << three << false << false << 1 << 1
                                             << "error.png";
        QTest::newRow("finished, expanded") << int(Status::CR_Refused) << three << true << false << 1 << 3
                                            << "error.png";
        // A count of 0 is not the same as -1: the text " (0 messages)" must be there, not left
        // out.
        QTest::newRow("two OK messages") << int(Status::CR_OK) << QList<Message>{{Status::CR_OK, "a"}, {Status::CR_OK, "b"}}
                                         << false << false << 0 << 1 << "checked.png";
        QTest::newRow("refused by the options") << int(Status::CR_Refused_User) << QList<Message>{{Status::CR_Refused_User, "x"}}
                                                << false << false << -1 << 1 << "error.png";
    }

    void messageCellShowsProgressAndCounts() {
        QFETCH(int, status);
        QFETCH(QList<Message>, messages);
        QFETCH(bool, expanded);
        QFETCH(bool, progressShown);
        QFETCH(int, count);
        // Turns the expected number into the exact text, leading space included: -1 means no text,
        // 1 gives " (1 message)" and 0 gives " (0 messages)". The singular and plural forms come
        // from the translation that main installs.
        auto countShown = [count](const QString& text) {
            return count < 0 ? text.isEmpty()
                             : text == (count == 1 ? QString(" (1 message)") : QString(" (%1 messages)").arg(count));
        };
        QFETCH(int, visibleLines);
        QFETCH(QString, icon);
        QVERIFY(loadTable({makeItem("x.mxf", Status(status), messages, expanded)}));
        // Waits until the cell exists; the lookups below use its items without a null check.
        QTRY_VERIFY(inMessageCell(content(), 0, "progressLayer"));

        QCOMPARE(inMessageCell(content(), 0, "progressLayer")->isVisible(), progressShown);
        if (progressShown) {
            QCOMPARE(inMessageCell(content(), 0, "progressBar")->property("value").toInt(), 0);
            QQuickItem* text = inMessageCell(content(), 0, "progressCount");
            // A hidden text item can still hold a string, so hidden is treated as no text.
            const QString shown = text->isVisible() ? text->property("text").toString() : QString();
            QVERIFY2(countShown(shown), qPrintable(shown));
        } else {
            const QString shown = inMessageCell(content(), 0, "messageCount")->property("text").toString();
            QVERIFY2(countShown(shown), qPrintable(shown));
        }
        int lines = 0;
        // Lines of a collapsed row may stay in the tree while hidden, so only visible ones count:
        // three messages give 1 collapsed and 3 expanded.
        for (QQuickItem* line : findAll(content(), "messageLine"))
            lines += line->isVisible();
        QCOMPARE(lines, visibleLines);
        if (!messages.isEmpty())
            QCOMPARE(inMessageCell(content(), 0, "messageText")->property("text").toString(), messages[0].second);
        // A line is 25 high. Three messages expanded make 75 and collapsed 25; qMax keeps an
        // expanded row without messages at one line.
        QCOMPARE(rowBackground(content(), 0)->height(), 25.0 * qMax(1, expanded ? messages.size() : 1));

        QString source;
        // The icon is told by the file name at the end of its url; source stays empty if no icon
        // is visible.
        for (QQuickItem* image : findAll(content(), "statusIcon"))
            if (image->isVisible())
                source = image->property("source").toUrl().fileName();
        QCOMPARE(source, icon);
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    // A writer refusal's plain line has its own line under the refusal's summary when the row is
    // expanded, in the language the core wrote it; the row grows by that line.
    void aRefusalsPlainLineStandsUnderItsSummary_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("plain");
        QTest::newRow("English") << "Problem MXF File Header"
                                 << "the header partition is laid out on a KAG of 1; the disc layout records a KAG of 512";
        // main installs the English translation, so Japanese text on screen shows that both lines
        // are passed through as given and not replaced.
        QTest::newRow("Japanese") << "ファイル先頭部分に問題があります"
                                  << "ヘッダーパーティションが KAG 1 で配置されています。ディスクレイアウトは KAG 512 で記録します";
    }
    void aRefusalsPlainLineStandsUnderItsSummary() {
        QFETCH(QString, summary);
        QFETCH(QString, plain);
        // The refusal stands between two other messages, so the test can see both that the plain
        // line belongs to it and that the next message moves down.
        CheckListModelItem* item = makeItem("kag.mxf", Status::CR_Refused,
                                            {{Status::CR_OK, "1920x1080 AVC-I 100"}, {Status::CR_Refused, summary},
                                             {Status::CR_Warning, "later"}},
                                            true);
        // Set before the table is loaded, so the row is built with the extra line from the start.
        item->messages()->get(1)->setReason(plain);
        QVERIFY(loadTable({item}));
        // The plain line is part of the refusal's message line, so there are still three lines,
        // not four.
        QTRY_COMPARE(findAll(content(), "messageLine").size(), 3);

        QQuickItem* summaryLabel = nullptr;
        // Every message uses the same object name, so the refusal's label is picked by its text.
        for (QQuickItem* text : findAll(content(), "messageText"))
            if (text->property("text").toString() == summary && text->isVisible())
                summaryLabel = text;
        QList<QQuickItem*> reasons;
        for (QQuickItem* text : findAll(content(), "reasonText"))
            if (text->isVisible())
                reasons << text;
        QVERIFY(summaryLabel);
        // Only the message that was given a reason may show one; the other two must not leave an
        // empty line visible.
        QCOMPARE(reasons.size(), 1);
        QCOMPARE(reasons[0]->property("text").toString(), plain);
        // The two labels can have different parents, so both are mapped to scene coordinates
        // before they are compared.
        const QPointF summaryAt = summaryLabel->mapToScene(QPointF(0, 0));
        const QPointF reasonAt = reasons[0]->mapToScene(QPointF(0, 0));
        QVERIFY2(reasonAt.y() >= summaryAt.y() + summaryLabel->height(), qPrintable(QString::number(reasonAt.y())));
        QVERIFY(reasonAt.x() >= summaryAt.x());
        // Nothing else moves onto the plain line's place: the next message comes below it.
        for (QQuickItem* text : findAll(content(), "messageText"))
            if (text->property("text").toString() == "later")
                QVERIFY(text->mapToScene(QPointF(0, 0)).y() >= reasonAt.y() + reasons[0]->height());
        // Three messages and one plain line make four lines of 25, so 100.
        QCOMPARE(rowBackground(content(), 0)->height(), 25.0 * 4);

        // Collapsed, the row keeps one line.
        QMetaObject::invokeMethod(m_proxy, "setProperty", Q_ARG(int, 0), Q_ARG(QString, "expanded"),
                                  Q_ARG(QVariant, false));
        QTRY_COMPARE(rowBackground(content(), 0)->height(), 25.0);
        for (QQuickItem* text : findAll(content(), "reasonText"))
            QVERIFY(!text->isVisible() || !text->parentItem()->isVisible());
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    // A name or finding too long for its cell is shortened, never its row's message count; hovering
    // shows the whole text, so two names that shorten alike can be told apart.
    void shortenedTextsShowWholeOnHover() {
        // The two names share this long start and differ only in "left" and "right" behind it,
        // past the point where a 200 pixel column cuts them off.
        const QString stem = "camera_a_reel_0042_take_0007_final_delivery_master_";
        const QString first = stem + "left_eye_version_with_subtitles.mxf";
        const QString second = stem + "right_eye_version_with_subtitles.mxf";
        // The 67 characters repeated six times make 402, more than the message cell can show
        // beside the count.
        const QString finding = QString("Audio channel 3 differs from the descriptor in its block alignment ").repeated(6);
        QVERIFY(loadTable({makeItem(first, Status::CR_Warning, {{Status::CR_Warning, finding}, {Status::CR_OK, "b"}}),
                           makeItem(second, Status::CR_OK, {{Status::CR_OK, "fine"}})}));
        QTRY_COMPARE(findAll(content(), "messageCell").size(), 2);
        // value(0) gives null for an empty list, where first() would assert. The same tip item is
        // then used for both names.
        QQuickItem* tip = findAll(content(), "fullTextTip").value(0);
        QVERIFY(tip);
        QVERIFY(!tip->isVisible());

        for (const QString& name : {first, second}) {
            QQuickItem* label = nullptr;
            // Cells of several columns share the name cellText, so the label is found by its full
            // text, which the item keeps even when it is drawn shortened.
            for (QQuickItem* text : findAll(content(), "cellText"))
                if (text->property("text").toString() == name && text->isVisible())
                    label = text;
            QVERIFY(label);
            QVERIFY(label->property("truncated").toBool());
            // mouseMove takes window coordinates, so a point 20 in and 5 down in the label is
            // mapped to the scene first.
            QTest::mouseMove(window(), label->mapToScene(QPointF(20, 5)).toPoint());
            QTRY_VERIFY(tip->isVisible());
            QCOMPARE(findAll(content(), "fullTextTipLabel").value(0)->property("text").toString(), name);
        }
        // Moves to an empty part of the table: header and two rows end at 20 + 2 * 25 = 70, while
        // this point is at 355.
        QTest::mouseMove(window(), QPoint(5, window()->height() - 5));
        QTRY_VERIFY(!tip->isVisible());

        // The long finding gives way to the count, which ends inside its cell.
        QQuickItem* count = inMessageCell(content(), 0, "messageCount");
        QQuickItem* cell = nullptr;
        for (QQuickItem* c : findAll(content(), "messageCell"))
            if (c->property("row").toInt() == 0 && c->isVisible())
                cell = c;
        QVERIFY(count && cell);
        QCOMPARE(count->property("text").toString(), QString(" (1 message)"));
        QVERIFY(inMessageCell(content(), 0, "messageText")->property("truncated").toBool());
        // Maps the right end of the count text into the cell's coordinates, where it can be
        // compared with the cell's width directly.
        const qreal countEnd = count->mapToItem(cell, QPointF(count->width(), 0)).x();
        QVERIFY2(countEnd <= cell->width(), qPrintable(QString("%1 > %2").arg(countEnd).arg(cell->width())));
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    void cellClicksEditTheirRow() {
        QVERIFY(loadTable({makeItem("a.mxf", Status::CR_Checking,
                                    {{Status::CR_OK, "one"}, {Status::CR_Warning, "two"}, {Status::CR_OK, "three"}})}));
        // With a single row, list row 0 and view row 0 are the same item.
        CheckListModelItem* item = m_list->get(0);
        QTRY_VERIFY(inMessageCell(content(), 0, "expander"));
        // Works out the centre at the time of the click, because a row that has opened or closed
        // places its items anew. For the same reason the expander is looked up again for the
        // second click.
        auto clickAt = [this](QQuickItem* target) {
            const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        };

        // The box in the first column, 12 pixels in and 10 down.
        QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(12, 20 + 10));
        QVERIFY(item->selected());
        QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(12, 20 + 10));
        QVERIFY(!item->selected());

        clickAt(inMessageCell(content(), 0, "expander"));
        QVERIFY(item->expanded());
        // The item's own state changes with the click, but the height follows when the view lays
        // out again: 3 * 25 = 75 for the three messages.
        QTRY_COMPARE(rowBackground(content(), 0)->height(), 75.0);
        clickAt(inMessageCell(content(), 0, "expander"));
        QVERIFY(!item->expanded());
        QTRY_COMPARE(rowBackground(content(), 0)->height(), 25.0);

        // The loading icon turns while the file is checked and stands upright after.
        QQuickItem* icon = findAll(content(), "statusIcon").value(0);
        QVERIFY(icon);
        // Polled, since the rotation only leaves 0 once the animation has run for a moment.
        QTRY_VERIFY(icon->rotation() > 0);
        m_list->setProperty(0, "resultStatus", int(Status::CR_OK));
        // The icon must be upright at once. The second look after 50 ms catches an animation that
        // is still running and would turn it again.
        QCOMPARE(icon->rotation(), 0.0);
        QTest::qWait(50);
        QCOMPARE(icon->rotation(), 0.0);
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }

    void rowColoursFollowTheDetailsSwitch_data() {
        QTest::addColumn<bool>("details");
        QTest::newRow("details panel off") << false;
        QTest::newRow("details panel on") << true;
    }

    // Each row covers one case: row 0 is plain, row 1 selected, row 2 hovered. With the panel on,
    // rows 1 and 2 take the select and hover colours; with it off, they keep the odd and even
    // stripe as if nothing were selected or hovered.
    void rowColoursFollowTheDetailsSwitch() {
        QFETCH(bool, details);
        QVERIFY(loadTable({makeItem("a.mxf", Status::CR_OK, {{Status::CR_OK, "a"}}),
                           makeItem("b.mxf", Status::CR_OK, {{Status::CR_OK, "b"}}),
                           makeItem("c.mxf", Status::CR_OK, {{Status::CR_OK, "c"}})},
                          details));
        selectRow(1);
        // The hovered row is set directly, so the result does not depend on where the pointer is.
        m_table->setProperty("hoverRow", 2);
        QObject* palette = m_window->findChild<QObject*>("palette");
        QVERIFY(palette);
        // Expected colours are read from the palette in the window by name, so a change of shade
        // there does not break this test.
        auto colour = [&](const char* name) { return palette->property(name).value<QColor>(); };
        QTRY_VERIFY(rowBackground(content(), 2));
        QCOMPARE(rowBackground(content(), 0)->property("color").value<QColor>(), colour("tableEvenRow"));
        QCOMPARE(rowBackground(content(), 1)->property("color").value<QColor>(),
                 details ? colour("menuBarItemSelect") : colour("tableOddRow"));
        QCOMPARE(rowBackground(content(), 2)->property("color").value<QColor>(),
                 details ? colour("menuBarItemHover") : colour("tableEvenRow"));
        // The text has to change along with the background of the selected row, or it would keep
        // the ordinary font colour on the selection colour.
        QCOMPARE(inMessageCell(content(), 1, "messageText")->property("color").value<QColor>(),
                 details ? colour("panelBackground") : colour("font"));
    }

    // Renders the table; with VDN_TABLE_SHOT set the picture is also written there.
    void tableRendersInTheDarkLook() {
        QVERIFY(loadTable({makeItem("A001C002_240506.mxf", Status::CR_OK, {{Status::CR_OK, "No problems found"}}),
                           makeItem("A001C003_240506.mxf", Status::CR_Warning,
                                    {{Status::CR_Warning, "Timecode break at frame 1200"},
                                     {Status::CR_OK, "Index table complete"}},
                                    true, 2147483648ULL),
                           makeItem("A001C004_240506.mxf", Status::CR_Refused,
                                    {{Status::CR_Refused, "Header partition missing"}}),
                           makeItem("A001C005_240506.mxf", Status::CR_Queued)}));
        QTRY_COMPARE(findAll(content(), "messageCell").size(), 4);
        // Gives layout and painting a moment to settle before the picture is taken.
        QTest::qWait(100);
        // The grab is finished later by the scene graph, so the result object is held and polled
        // until its image is no longer null.
        auto grab = content()->grabToImage();
        QVERIFY(grab);
        QTRY_VERIFY(!grab->image().isNull());
        const QImage image = grab->image();
        const QByteArray path = qgetenv("VDN_TABLE_SHOT");
        if (!path.isEmpty())
            QVERIFY(image.save(QString::fromLocal8Bit(path)));
        // Below the header: the first row in the even colour, the second (two lines high) in the odd.
        QCOMPARE(QColor(image.pixel(1150, 20 + 12)), QColor("#343434"));
        // y is 85. The second row starts at 20 + 25 = 45 and is 50 high, so this point lies in its
        // second line and proves that the colour fills the whole row. x = 1150 is near the right
        // end of the 1200 pixel window, clear of the short texts.
        QCOMPARE(QColor(image.pixel(1150, 20 + 25 + 40)), QColor("#3B3B3B"));
    }

    // Of these values only the exact text "1" shows the panel; a leading blank or the word "true"
    // does not.
    void detailsPanelOnlyWithTheSwitch_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("space 1") << QByteArray(" 1") << false;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("unset") << QByteArray() << false;
    }

    void detailsPanelOnlyWithTheSwitch() {
        QFETCH(QByteArray, value);
        QFETCH(bool, shown);
        // QByteArray() is null, which stands for a variable that is not set at all, as distinct
        // from one set to a value.
        if (value.isNull())
            qunsetenv("VDN_SHOW_DETAILS");
        else
            qputenv("VDN_SHOW_DETAILS", value);
        m_engine = std::make_unique<QQmlEngine>();
        // This test does not set showDetailsPanel itself as the others do, so the environment has
        // to be in place before this call.
        setVdnContextProperties(m_engine->rootContext(), nullptr);
        QQmlComponent component(m_engine.get());
        component.setData(harness("VDNDetailsPanel { objectName: \"panel\" }"), QUrl("qrc:/harness.qml"));
        m_window.reset(component.create());
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QCOMPARE(m_window->findChild<QQuickItem*>("panel")->isVisible(), shown);
    }

    void detailsPanelOpensAndShowsTheLog() {
        m_engine = std::make_unique<QQmlEngine>();
        // Set directly, so the result does not depend on what the environment holds.
        m_engine->rootContext()->setContextProperty("showDetailsPanel", true);
        QQmlComponent component(m_engine.get());
        component.setData(harness("VDNDetailsPanel { objectName: \"panel\" }"), QUrl("qrc:/harness.qml"));
        m_window.reset(component.create());
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        auto* panel = m_window->findChild<QQuickItem*>("panel");
        auto* text = m_window->findChild<QQuickItem*>("detailsText");
        auto* scroller = m_window->findChild<QQuickItem*>("detailsScroller");
        QVERIFY(panel && text && scroller);
        // Closed, the panel is 30 high and lies on the bottom edge of the 360 high window, at y =
        // 330.
        QCOMPARE(panel->height(), 30.0);
        QCOMPARE(panel->y(), 360.0 - 30);
        QCOMPARE(text->property("text").toString(), QString());

        // A real click on the title opens it to 200 the first time.
        auto* title = m_window->findChild<QQuickItem*>("detailsTitle");
        const QPointF titleCentre = title->mapToScene(QPointF(title->width() / 2, title->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, titleCentre.toPoint());
        // The first opening uses 200, as no other height has been stored yet.
        QCOMPARE(panel->height(), 200.0);
        QCOMPARE(scroller->property("verticalScrollBarPolicy").toInt(), int(Qt::ScrollBarAsNeeded));
        QMetaObject::invokeMethod(panel, "toggle");
        QCOMPARE(panel->height(), 30.0);
        // Opening uses lastHeight, so a changed value must take effect: the panel goes from 30 to
        // 350, not back to 200.
        panel->setProperty("lastHeight", 350);
        QMetaObject::invokeMethod(panel, "toggle");
        QCOMPARE(panel->height(), 350.0);
        // At 100 the scroll bar is switched off altogether, while at 200 it was shown as needed.
        panel->setHeight(100);
        QCOMPARE(scroller->property("verticalScrollBarPolicy").toInt(), int(Qt::ScrollBarAlwaysOff));

        // The text follows the selected item, line by line while it is checked.
        std::unique_ptr<CheckListModelItem> item(makeItem("a.mxf", Status::CR_Checking));
        panel->setProperty("currentSelectedItem", QVariant::fromValue(item.get()));
        QCOMPARE(text->property("text").toString(), QString("log of a.mxf"));
        // The panel must follow the item's own change without being given the item again; the new
        // text is joined on with a line break.
        item->appendDetailedMessage("next line");
        QCOMPARE(text->property("text").toString(), QString("log of a.mxf\nnext line"));
        // An invalid variant clears the selection. It is done while the item still lives, because
        // the unique_ptr deletes it at the end of this function, before cleanup takes the window
        // down.
        panel->setProperty("currentSelectedItem", QVariant());
        QCOMPARE(text->property("text").toString(), QString());
        QVERIFY2(warnings().isEmpty(), qPrintable(warnings().join('\n')));
    }
};

int main(int argc, char** argv) {
    // Widgets are linked in, so the test's mouse helpers expect a QApplication.
    QApplication application(argc, argv);
    // The English plural forms of the count texts come with the program's translation.
    registerTranslations();
    QTranslator english;
    // Without the translation the count texts would lack their singular and plural forms, so the
    // program ends with 1 before running any test.
    if (!loadProgramTranslation(english, QLocale(QLocale::English, QLocale::UnitedStates)))
        return 1;
    // Installed ahead of the tests, so each QML window finds its texts translated when it is
    // created. The translator lives in main until after the last test.
    application.installTranslator(&english);
    ResultViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "result_views_test.moc"
