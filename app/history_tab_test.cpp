// The History tab and its date pickers, offscreen, over a history database the test fills.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <memory>

#include "app/history/VDNDatabase.h"
#include "app/models/SortFilterCheckListModel.h"
#include "app/qt_warning_log.h"
#include "app/style/VexUIStyle.h"
#include "app/check_list_model.h"
#include "app/program_types.h"
#include "app/qml_registration.h"

namespace {

using qtwarnings::warnings;

using qtwarnings::collectWarnings;

// Makes the one GUI application of the process on the first call. argc and argv are static because
// Qt refers to them as long as the application lives.
QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "vdn_history_tab_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    // The home and settings folders point to a temporary folder, so the run neither reads nor
    // changes the user's own files there. Qt reads the environment when the application is made,
    // so it is set before that.
    static QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      qputenv(variable, home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform may have no OpenGL, so Qt Quick draws in software there; another
    // platform named in the environment keeps its own renderer.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") qputenv("QT_QUICK_BACKEND", "software");
    // Never deleted, so the application is still there when static objects are destroyed at exit.
    auto* a = new QGuiApplication(argc, argv);
    // The resources and types must be registered before load() compiles the harness, which imports
    // them.
    initVexUIStyleResources();
    registerVdnMetaTypes();
    registerVdnQmlTypes();
    registerProgramQmlTypes();
    // The results table's model, for as long as no registration of the program's covers it.
    if (!QMetaType::type("SortFilterCheckListModel*"))
      qmlRegisterType<SortFilterCheckListModel>("veridaneValidatorLib", 1, 0, "SortFilterCheckListModel");
    return a;
  }();
  return *app;
}

// A main window's share of the tab: palette, font, history list and a details panel.
const char* const harness = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import veridaneValidatorLib 1.0
import "qrc:/core"
import "qrc:/core/Styles"

Window {
    width: 1280; height: 400; visible: true
    VDNColourPalette { id: colourPalette }
    FontLoader { id: fixedFont; name: "Arial" }
    CheckListModel { id: historyList; objectName: "historyList" }
    Item { id: details; objectName: "details"; visible: false }
    VDNMXFCheckLog {
        objectName: "historyTab"
        anchors.fill: parent
        database: testDatabase
        historyList: historyList
        detailsPanel: details
    }
}
)";

using Status = QCheckResult::CheckResult;

// Holds a new database for each test and, after load(), a window with the History tab over it. A
// test stores its checks, calls load(), sets the controls by their object names, searches and
// compares the rows of the list model. The helpers that reach into the window or the tab need
// load() first, since until then both pointers are null.
class HistoryTabTest : public ::testing::Test {
protected:
  void SetUp() override {
    application();
    ASSERT_TRUE(m_dir.isValid());
    VDNDatabase::setStoragePath(m_dir.path());
    QObject::connect(&m_db, &VDNDatabase::error, [this](const QString& e) { m_errors << e; });
    m_db.setDatabaseName(QStringLiteral("QUELMHistory_DB"));
    m_db.loadDatabase();
    // Cleared after the database is loaded, so what the log holds later comes from the window and
    // the searches.
    warnings().clear();
    qInstallMessageHandler(collectWarnings);
  }
  void TearDown() override {
    // The window goes before the engine that its bindings run on, and both go before the database
    // they use as a context property. The message handler, which counts for the whole process, is
    // put back last, so that warnings from the teardown still reach the log.
    m_window.reset();
    m_engine.reset();
    qInstallMessageHandler(nullptr);
  }

  // The log text carries the file name, so a test can see that the log loaded belongs to the row
  // it selected.
  void store(const QString& path, Status status, const QDateTime& checkDate, const QString& message) {
    auto* list = new MessagesListModel();
    list->append(new CheckMessage(status, message, list));
    const QUrl url = QUrl::fromLocalFile(path);
    m_db.addCheckResult(new CheckListModelItem(QStringLiteral("{row}"), url, url.fileName(), QString(),
                                               2048, QStringLiteral("MXF"), checkDate.addDays(-10),
                                               checkDate, status, true, false, list,
                                               "log of " + url.fileName(), 100, &m_checks));
  }

  // Four checks today, one of each stored status, and one three days ago.
  void storeChecks() {
    // alpha.mxf and delta.mxf sit at the very start and end of the day, so a search from today to
    // today finds both only if it covers the whole day.
    const QDate today = QDate::currentDate();
    store("/clips/alpha.mxf", QCheckResult::CR_OK, QDateTime(today, QTime(0, 0, 1)), "fine");
    store("/clips/beta.mxf", QCheckResult::CR_Warning, QDateTime(today, QTime(9, 30)), "late timecode");
    store("/clips/gamma.mxf", QCheckResult::CR_Refused, QDateTime(today, QTime(12, 0)), "bad partition");
    store("/clips/delta.mxf", QCheckResult::CR_Refused_User, QDateTime(today, QTime(23, 59, 59)),
          "system not chosen");
    store("/clips/old.mxf", QCheckResult::CR_OK, QDateTime(today.addDays(-3), QTime(8, 0)), "fine");
  }

  // Builds the window. Its assertions are fatal but leave only this function, so callers wrap it
  // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void load() {
    m_engine = std::make_unique<QQmlEngine>();
    // Context properties are set before create(), because the harness binds testDatabase to the
    // tab while it is being created.
    m_engine->rootContext()->setContextProperty("testDatabase", &m_db);
    m_engine->rootContext()->setContextProperty("showDetailsPanel", false);
    QQmlComponent component(m_engine.get());
    component.setData(harness, QUrl("qrc:/history_tab_harness.qml"));
    // The pointer is null when the QML text has an error or its root is no window; the next line
    // then prints what the component reports.
    m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(m_window) << component.errorString().toStdString();
    m_tab = m_window->findChild<QQuickItem*>("historyTab");
    m_list = m_window->findChild<CheckListModel*>("historyList");
    ASSERT_TRUE(m_tab && m_list);
    // A few rounds of the event loop run the work queued while the window was built.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Searches at any depth below the window by object name; null when there is no such object.
  QObject* find(const char* name) const { return m_window->findChild<QObject*>(name); }

  // Runs script on the tab's results table.
  QVariant onTable(const QString& js) {
    QObject* table = find("historyTable");
    // Evaluated in the table's own context with the table as scope, so a script can write
    // "selection" with no prefix. A script error fails the test, since the value alone would not
    // show it.
    QQmlExpression expression(qmlContext(table), table, js);
    const QVariant value = expression.evaluate();
    EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    return value;
  }

  void selectRow(int row) {
    // Both %1 take the row number. With -1 the condition is false and the script only clears the
    // selection.
    onTable(QString("selection.clear(); if (%1 >= 0) selection.select(%1)").arg(row));
  }

  void setRange(const QDate& start, const QDate& end) {
    // A valid date with an invalid time is taken by QDateTime as the start of that day.
    find("startPicker")->setProperty("selectedDate", QDateTime(start, QTime()));
    find("endPicker")->setProperty("selectedDate", QDateTime(end, QTime()));
  }

  void setFilters(bool ok, bool warning, bool error) {
    find("okBox")->setProperty("checked", ok);
    find("warningBox")->setProperty("checked", warning);
    find("errorBox")->setProperty("checked", error);
  }

  void search() {
    // Calls the tab's own QML function, so a test can search without the button.
    QMetaObject::invokeMethod(m_tab, "search");
    QTest::qWait(50);  // the table lays out its new rows
  }

  // A left click at a point of the window's scene.
  void click(const QPointF& point) {
    // sendEvent() returns only when the event has been handled, so the effect can be checked at
    // once. For a release the set of held buttons no longer has the left one, as in a real click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, point, point, m_window->mapToGlobal(point.toPoint()), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(m_window.get(), &event);
    }
  }

  // The first visible item below `root` whose text reads `text`.
  static const QQuickItem* dayLabel(const QQuickItem* root, const QString& text) {
    // Goes down depth first in child order and skips hidden items with all that lies below them.
    // An item's own text counts before that of its children, and null means that no visible item
    // has the text.
    const QQuickItem* found = nullptr;
    for (const QQuickItem* child : root->childItems()) {
      if (!child->isVisible()) continue;
      if (child->property("text").toString() == text && !found) found = child;
      if (const QQuickItem* below = dayLabel(child, text); below && !found) found = below;
    }
    return found;
  }

  void clickItem(const char* name) {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    ASSERT_TRUE(item) << name;
    // Clicks the centre of the item, mapped to the scene, so the test also notices when something
    // else covers it.
    click(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    QTest::qWait(50);
  }

  void shoot(const QString& path) {
    QTest::qWait(100);
    // The grab is only scheduled here and the image is there once ready is emitted, so the test
    // waits up to five seconds for the signal.
    auto grab = m_window->contentItem()->grabToImage();
    ASSERT_TRUE(grab);
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_TRUE(grab->image().save(path)) << path.toStdString();
  }

  QStringList rows() const {
    QStringList names;
    for (int row = 0; row < m_list->count(); ++row) names << m_list->get(row)->fileName();
    // Sorted, so the tests compare which rows are there and not their order; expected lists must
    // be written in alphabetical order.
    names.sort();
    return names;
  }

  QTemporaryDir m_dir;
  VDNDatabase m_db;
  QStringList m_errors;
  CheckListModel m_checks;
  std::unique_ptr<QQmlEngine> m_engine;
  std::unique_ptr<QQuickWindow> m_window;
  QQuickItem* m_tab = nullptr;
  CheckListModel* m_list = nullptr;
};

TEST_F(HistoryTabTest, KeywordSearchOfTodayFindsFileNamesAndMessages) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  EXPECT_EQ(m_list->count(), 0);  // nothing is shown before the first search

  clickItem("searchButton");
  // Both pickers start on today, so old.mxf is not among the rows.
  EXPECT_EQ(rows(), (QStringList{"alpha.mxf", "beta.mxf", "delta.mxf", "gamma.mxf"}));

  // "beta" stands only in a file name, "partition" only in a message, and "/clips/" in the path of
  // each check, so it finds all of today's.
  const struct {
    const char* keyword;
    QStringList found;
  } cases[] = {
      {"beta", {"beta.mxf"}},
      {"partition", {"gamma.mxf"}},
      {"/clips/", {"alpha.mxf", "beta.mxf", "delta.mxf", "gamma.mxf"}},
      {"nowhere", {}},
  };
  for (const auto& c : cases) {
    find("keywordField")->setProperty("text", c.keyword);
    // The tab must have taken over the field's text, or the search below would run with the
    // keyword before it.
    EXPECT_EQ(m_tab->property("keyword").toString(), c.keyword);
    search();
    EXPECT_EQ(rows(), c.found) << c.keyword;
  }
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();

  // Pictures for a look by eye: the tab with every stored check, then with a calendar open.
  if (qEnvironmentVariableIsSet("VDN_HISTORY_TAB_SHOTS")) {
    const QDir folder(qEnvironmentVariable("VDN_HISTORY_TAB_SHOTS"));
    find("keywordField")->setProperty("text", "");
    // Five days back takes in old.mxf, which is three days old.
    setRange(QDate::currentDate().addDays(-5), QDate::currentDate());
    search();
    shoot(folder.filePath("history-tab.png"));
    QMetaObject::invokeMethod(find("startPicker"), "openCalendar");
    QTest::qWait(300);
    shoot(folder.filePath("history-tab-calendar.png"));
  }
}

TEST_F(HistoryTabTest, DateRangeAndStatusFiltersChooseTheRows) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  const QDate today = QDate::currentDate();
  // old.mxf lies at day -3 and the other four at day 0. The range -2 to -1 falls between them, so
  // it is empty with every box ticked.
  const struct {
    int startDays, endDays;  // relative to today
    bool ok, warning, error;
    QStringList found;
  } cases[] = {
      {-3, 0, true, false, false, {"alpha.mxf", "old.mxf"}},
      {-3, -3, true, true, true, {"old.mxf"}},
      {-2, -1, true, true, true, {}},
      {0, 0, false, false, true, {"delta.mxf", "gamma.mxf"}},  // refused by the file and by the options
      {0, 0, false, true, false, {"beta.mxf"}},
      {-3, 0, false, false, false, {}},  // no box ticked clears the list
  };
  for (const auto& c : cases) {
    setRange(today.addDays(c.startDays), today.addDays(c.endDays));
    setFilters(c.ok, c.warning, c.error);
    search();
    EXPECT_EQ(rows(), c.found) << c.startDays << ".." << c.endDays;
  }
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

TEST_F(HistoryTabTest, ReversedRangeIsRefusedAndKeepsTheList) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  search();
  ASSERT_EQ(m_list->count(), 4);

  const QDate today = QDate::currentDate();
  // Each picker holds a valid date and only their order is wrong, so it is the range that is
  // refused and not a date.
  setRange(today, today.addDays(-1));
  search();
  EXPECT_TRUE(find("invalidRangeDialog")->property("visible").toBool());
  EXPECT_EQ(find("invalidRangeDialog")->property("text").toString(), "Start date must be before end date!");
  EXPECT_EQ(m_list->count(), 4);
}

TEST_F(HistoryTabTest, EmptyDatabaseShowsNoRowsAndNoError) {
  ASSERT_NO_FATAL_FAILURE(load());
  search();
  EXPECT_EQ(m_list->count(), 0);
  EXPECT_FALSE(find("invalidRangeDialog")->property("visible").toBool());
  EXPECT_FALSE(find("startPicker")->findChild<QObject*>("invalidDateDialog")->property("visible").toBool());
  EXPECT_FALSE(m_tab->property("clearButtonEnabled").toBool());
  EXPECT_FALSE(m_tab->property("reportButtonEnabled").toBool());
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
  // QML problems come as warnings and not as failures, so a broken binding in the tab would show
  // here even with the row count right.
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

TEST_F(HistoryTabTest, ClearRemovesSelectedRowsUntilTheNextSearch) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  search();
  ASSERT_EQ(m_list->count(), 4);
  for (int row = 0; row < m_list->count(); ++row)
    if (m_list->get(row)->fileName() == "beta.mxf") m_list->setProperty(row, "selected", true);
  // The mark on the row in the model is what enables both buttons; nothing was clicked in the
  // table.
  EXPECT_TRUE(m_tab->property("clearButtonEnabled").toBool());
  EXPECT_TRUE(m_tab->property("reportButtonEnabled").toBool());

  clickItem("clearButton");
  EXPECT_EQ(rows(), (QStringList{"alpha.mxf", "delta.mxf", "gamma.mxf"}));
  EXPECT_FALSE(m_tab->property("clearButtonEnabled").toBool());

  // The button takes rows out of the list and not out of the database, so beta.mxf is back.
  search();
  EXPECT_EQ(m_list->count(), 4);
}

TEST_F(HistoryTabTest, SelectedRowLoadsItsLogOnlyWhileDetailsAreShown) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  // Only warnings are let through, which leaves beta.mxf as the single row.
  setFilters(false, true, false);
  search();
  ASSERT_EQ(m_list->count(), 1);
  CheckListModelItem* item = m_list->get(0);

  selectRow(0);
  ASSERT_EQ(m_tab->property("tabSelectedItem").value<QObject*>(), item);
  // The details panel is hidden, so selecting the row has not fetched its log.
  EXPECT_EQ(item->detailedMessages(), ".");

  find("details")->setProperty("visible", true);
  // Clearing the selection must also take the item away from the tab; the row is then selected
  // anew with the panel shown, and that fetches the log.
  selectRow(-1);
  EXPECT_EQ(m_tab->property("tabSelectedItem").value<QObject*>(), nullptr);
  selectRow(0);
  EXPECT_EQ(item->detailedMessages(), "log of beta.mxf");

  // Once loaded, selecting it again reads nothing more.
  QSignalSpy changes(item, &CheckListModelItem::detailedMessagesChanged);
  selectRow(0);
  EXPECT_EQ(changes.count(), 0);
}

// Tests the start picker inside the loaded tab, so these tests also begin with load(). The field's
// format depends on the locale, so dates are typed and compared through format().
class DatePickerTest : public HistoryTabTest {
protected:
  QObject* picker() { return find("startPicker"); }
  QObject* field() { return picker()->findChild<QObject*>("dateField"); }
  QString format() { return picker()->property("dateFormat").toString(); }
};

TEST_F(DatePickerTest, TypedDateReachesTheCalendarAndInvalidTextDoesNot) {
  ASSERT_NO_FATAL_FAILURE(load());
  const QDate today = QDate::currentDate();
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), today);
  EXPECT_EQ(field()->property("text").toString(), today.toString(format()));

  // A leap day, valid in 2024, so the check of the typed text must know the length of that month.
  const QDate chosen(2024, 2, 29);
  field()->setProperty("text", chosen.toString(format()));
  EXPECT_TRUE(picker()->property("isValid").toBool());
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), chosen);
  EXPECT_TRUE(picker()->property("textEdited").toBool());
  // The signal is declared in QML and has no C++ member to point to, hence the SIGNAL() text.
  QSignalSpy selected(picker(), SIGNAL(dateSelected()));
  QMetaObject::invokeMethod(field(), "editingFinished");
  EXPECT_EQ(selected.count(), 1);

  // 30 February fits the mask but is no date: red, and the calendar keeps its date.
  QString impossible = format();
  // Fills in the format whatever its order: "MM/dd/yyyy" becomes "02/30/2025" and "dd.MM.yyyy"
  // becomes "30.02.2025".
  impossible.replace("yyyy", "2025").replace("MM", "02").replace("dd", "30");
  field()->setProperty("text", impossible);
  EXPECT_FALSE(picker()->property("isValid").toBool());
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), chosen);
  QMetaObject::invokeMethod(field(), "editingFinished");
  // Still the one signal from the valid date, as ending the edit with a bad date announces
  // nothing.
  EXPECT_EQ(selected.count(), 1);

  QVariant valid;
  // A QML function without a declared return type returns a QVariant, so the result must be taken
  // as one.
  QMetaObject::invokeMethod(picker(), "validate", Q_RETURN_ARG(QVariant, valid));
  EXPECT_FALSE(valid.toBool());
  QObject* dialog = picker()->findChild<QObject*>("invalidDateDialog");
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("text").toString(), "Please enter a date in format " + format());

  // The tab's search stops at the invalid start date.
  search();
  EXPECT_EQ(m_list->count(), 0);
}

TEST_F(DatePickerTest, CalendarOpensBelowTheButtonAndClosesOnKeysAndClicks) {
  ASSERT_NO_FATAL_FAILURE(load());
  m_window->requestActivate();
  QSignalSpy selected(picker(), SIGNAL(dateSelected()));
  QSignalSpy opening(picker(), SIGNAL(beforeCalendarOpen()));
  auto* calendar = picker()->findChild<QQuickItem*>("calendar");
  auto* button = picker()->findChild<QQuickItem*>("calendarButton");
  ASSERT_TRUE(calendar && button);

  const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  click(centre);
  EXPECT_EQ(opening.count(), 1);
  ASSERT_TRUE(calendar->isVisible());
  // The open calendar hangs directly in the window's content item, so its position is in scene
  // coordinates and can be compared with mapToScene() below.
  EXPECT_EQ(calendar->parentItem(), m_window->contentItem());
  EXPECT_EQ(calendar->size(), QSizeF(250, 250));
  const qreal pickerY = qobject_cast<QQuickItem*>(picker())->y();
  EXPECT_EQ(calendar->position(), button->mapToScene(QPointF(0, pickerY + 30 - 5)));
  EXPECT_TRUE(calendar->hasActiveFocus());

  // Each of these keys closes the calendar and keeps the date.
  const QDate chosen(2025, 3, 5);
  // Set on the calendar; the picker and its text field must show the same date once the loop is
  // done.
  calendar->setProperty("selectedDate", QDateTime(chosen, QTime()));
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Back}) {
    QMetaObject::invokeMethod(picker(), "openCalendar");
    ASSERT_TRUE(calendar->hasActiveFocus());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // The window passes a key to the item with active focus, which is why the calendar's focus is
    // asserted first.
    QCoreApplication::sendEvent(m_window.get(), &press);
    EXPECT_FALSE(calendar->isVisible()) << key;
    EXPECT_TRUE(press.isAccepted()) << key;
  }
  EXPECT_EQ(selected.count(), 5);
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), chosen);
  EXPECT_EQ(field()->property("text").toString(), chosen.toString(format()));

  // A click on a day chooses it and closes the calendar. The days are laid out for the next
  // frames, which a loaded machine may be slow to draw.
  QSignalSpy drawn(m_window.get(), &QQuickWindow::frameSwapped);
  QMetaObject::invokeMethod(picker(), "openCalendar");
  // Waits for two frames, up to two seconds for each; when no frame comes in that time the loop
  // ends and the test goes on.
  while (drawn.count() < 2 && drawn.wait(2000)) {
  }
  QTest::qWait(50);
  // Found by its label: the cells' places follow the font metrics of the machine.
  const QQuickItem* twelfth = dayLabel(calendar, "12");
  ASSERT_TRUE(twelfth);
  click(twelfth->mapToScene(QPointF(twelfth->width() / 2, twelfth->height() / 2)));
  EXPECT_FALSE(calendar->isVisible());
  EXPECT_EQ(selected.count(), 6);
  const QDate clicked = picker()->property("selectedDate").toDateTime().date();
  // The calendar opens on March 2025, the month of the date set above, so the label 12 stands for
  // 12 March.
  EXPECT_EQ(clicked, QDate(2025, 3, 12));
  EXPECT_EQ(field()->property("text").toString(), clicked.toString(format()));

  // The shade over the rest of the window closes it too.
  QMetaObject::invokeMethod(picker(), "openCalendar");
  QTest::qWait(300);
  // Five pixels in from the lower right corner, which is 1275, 395 in the harness's window and
  // well away from the calendar.
  click(QPointF(m_window->width() - 5, m_window->height() - 5));
  EXPECT_FALSE(calendar->isVisible());
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), clicked);
}

TEST_F(DatePickerTest, SeparateCalendarWindowFollowsAndClosesWithItsParent) {
  ASSERT_NO_FATAL_FAILURE(load());
  // The calendar now gets a window of its own in place of a spot inside the main one.
  picker()->setProperty("separateCalendarWindow", true);
  auto* calendar = picker()->findChild<QQuickItem*>("calendar");
  auto* popup = picker()->property("popupWindow").value<QQuickWindow*>();
  ASSERT_TRUE(calendar && popup);

  QMetaObject::invokeMethod(picker(), "openCalendar");
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(calendar->parentItem(), popup->contentItem());
  EXPECT_EQ(calendar->position(), QPointF(0, 0));
  auto* button = picker()->findChild<QQuickItem*>("calendarButton");
  const qreal pickerY = qobject_cast<QQuickItem*>(picker())->y();
  // A window's position is on the screen, so the main window's position is added to the button's
  // place in the scene.
  EXPECT_EQ(popup->position(), (button->mapToScene(QPointF(0, pickerY + 25)) + m_window->position()).toPoint());

  m_window->setPosition(m_window->position() + QPoint(40, 30));
  QTest::qWait(50);
  // The same sum with the window's new position: the popup must have moved by 40 and 30 as well.
  EXPECT_EQ(popup->position(), (button->mapToScene(QPointF(0, pickerY + 25)) + m_window->position()).toPoint());

  // Hiding the main window must close the popup too, which would otherwise stay on the screen
  // alone.
  m_window->hide();
  EXPECT_FALSE(calendar->isVisible());
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(DatePickerTest, EmptyFieldIsANullDateOnlyWhereAllowed) {
  ASSERT_NO_FATAL_FAILURE(load());
  const QString empty = picker()->property("emptyValue").toString();
  field()->setProperty("text", "");
  EXPECT_FALSE(picker()->property("isValid").toBool());

  // The field gets a date again first, so that emptying it below is a change the picker can react
  // to.
  field()->setProperty("text", QDate(2025, 3, 5).toString(format()));
  picker()->setProperty("allowEmpty", true);
  field()->setProperty("text", "");
  EXPECT_TRUE(picker()->property("isValid").toBool());
  EXPECT_TRUE(picker()->property("nullSelected").toBool());
  EXPECT_EQ(picker()->property("dateString").toString(), empty);
  // A date chosen in the calendar fills the field again.
  picker()->findChild<QObject*>("calendar")->setProperty("selectedDate", QDateTime(QDate(2025, 4, 1), QTime()));
  EXPECT_FALSE(picker()->property("nullSelected").toBool());
  EXPECT_EQ(field()->property("text").toString(), QDate(2025, 4, 1).toString(format()));

  // In JavaScript NaN is not equal to itself, so two empty dates need a case of their own to count
  // as equal. Months count from 0 there, so 2025, 2, 5 is 5 March.
  const struct {
    const char* dates;
    bool equal;
  } cases[] = {
      {"new Date(NaN), new Date(NaN)", true},
      {"new Date(NaN), new Date(2025, 2, 5)", false},
      {"new Date(2025, 2, 5), new Date(2025, 2, 5)", true},
      {"new Date(2025, 2, 5), new Date(2025, 2, 6)", false},
  };
  for (const auto& c : cases) {
    QQmlExpression expression(qmlContext(picker()), picker(), QString("datesEqual(%1)").arg(c.dates));
    EXPECT_EQ(expression.evaluate().toBool(), c.equal) << c.dates;
  }
}

// The field's format comes from the locale's narrow date format, widened to full digits.
TEST(DatePickerFormatTest, FormatMaskAndEmptyValueFollowTheLocale) {
  application();
  // In the mask each 9 stands for a required digit, and the space after the semicolon is the
  // character shown for a blank. With the blanks taken out an empty field leaves only the
  // separators, "//" or "..".
  const struct {
    const char* locale;
    const char* format;
    const char* mask;
    const char* empty;
  } cases[] = {
      {"ja_JP", "yyyy/MM/dd", "9999/99/99; ", "//"},
      {"en_US", "MM/dd/yyyy", "99/99/9999; ", "//"},
      {"de_DE", "dd.MM.yyyy", "99.99.9999; ", ".."},
  };
  for (const auto& c : cases) {
    // Set before the picker is created, which takes its format from the default locale. The engine
    // is new for each locale, so nothing from the one before is kept.
    QLocale::setDefault(QLocale(c.locale));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.12\nimport \"qrc:/core\"\nimport \"qrc:/core/Styles\"\n"
                      "Item { VDNColourPalette { id: colourPalette }\n"
                      "FontLoader { id: fixedFont; name: \"Arial\" }\n"
                      "property var picker: DatePicker {} }",
                      QUrl("qrc:/picker_harness.qml"));
    // Declared after the engine and the component, so it is destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QObject* picker = root->property("picker").value<QObject*>();
    EXPECT_EQ(picker->property("dateFormat").toString(), c.format) << c.locale;
    EXPECT_EQ(picker->property("inputMask").toString(), c.mask) << c.locale;
    EXPECT_EQ(picker->property("emptyValue").toString(), c.empty) << c.locale;

    // A Japanese calendar names the year before the month.
    const QLocale locale(c.locale);
    const QDate today = QDate::currentDate();
    const QString month = locale.standaloneMonthName(today.month());
    const QString title = locale.name().startsWith("ja") ? QString::number(today.year()) + " " + month
                                                          : month + " " + QString::number(today.year());
    auto* titleText = picker->findChild<QObject*>("calendarTitle");
    ASSERT_TRUE(titleText) << c.locale;
    EXPECT_EQ(titleText->property("text").toString(), title) << c.locale;
  }
  // The default locale counts for the whole process; without this line the German one of the last
  // case would stay.
  QLocale::setDefault(QLocale::c());
}

}  // namespace

// LeakSanitizer calls this hook by its plain C name when it is part of the build; otherwise
// nothing does. Each line names a library or function, and a leak with a match in its call stack
// is not reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libqoffscreen.so\nleak:QQuickPixmap::load\n"
         "leak:QSGRenderContext::textureForFactory\n";
}
