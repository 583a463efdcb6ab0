// The History tab and its date pickers, offscreen, over a history database the test fills.

#include <gtest/gtest.h>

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
#include <QTest>

#include <memory>

#include "app/history/VDNDatabase.h"
#include "app/style/VexUIStyle.h"
#include "check_list_model.h"
#include "program_types.h"
#include "qml_registration.h"

namespace {

QStringList& warnings() {
  static QStringList list;
  return list;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg) warnings() << text;
}

QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "vdn_history_tab_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    static QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      qputenv(variable, home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") qputenv("QT_QUICK_BACKEND", "software");
    auto* a = new QGuiApplication(argc, argv);
    initVexUIStyleResources();
    registerVdnMetaTypes();
    registerVdnQmlTypes();
    registerProgramQmlTypes();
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

class HistoryTabTest : public ::testing::Test {
protected:
  void SetUp() override {
    application();
    ASSERT_TRUE(m_dir.isValid());
    VDNDatabase::setStoragePath(m_dir.path());
    QObject::connect(&m_db, &VDNDatabase::error, [this](const QString& e) { m_errors << e; });
    m_db.setDatabaseName(QStringLiteral("QUELMHistory_DB"));
    m_db.loadDatabase();
    warnings().clear();
    qInstallMessageHandler(collectWarnings);
  }
  void TearDown() override {
    m_window.reset();
    m_engine.reset();
    qInstallMessageHandler(nullptr);
  }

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
    const QDate today = QDate::currentDate();
    store("/clips/alpha.mxf", QCheckResult::CR_OK, QDateTime(today, QTime(0, 0, 1)), "fine");
    store("/clips/beta.mxf", QCheckResult::CR_Warning, QDateTime(today, QTime(9, 30)), "late timecode");
    store("/clips/gamma.mxf", QCheckResult::CR_Refused, QDateTime(today, QTime(12, 0)), "bad partition");
    store("/clips/delta.mxf", QCheckResult::CR_Refused_User, QDateTime(today, QTime(23, 59, 59)),
          "system not chosen");
    store("/clips/old.mxf", QCheckResult::CR_OK, QDateTime(today.addDays(-3), QTime(8, 0)), "fine");
  }

  void load() {
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->rootContext()->setContextProperty("testDatabase", &m_db);
    QQmlComponent component(m_engine.get());
    component.setData(harness, QUrl("qrc:/history_tab_harness.qml"));
    m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(m_window) << component.errorString().toStdString();
    m_tab = m_window->findChild<QQuickItem*>("historyTab");
    m_list = m_window->findChild<CheckListModel*>("historyList");
    ASSERT_TRUE(m_tab && m_list);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  QObject* find(const char* name) const { return m_window->findChild<QObject*>(name); }

  // Runs script on the tab's results table.
  QVariant onTable(const QString& js) {
    QObject* table = find("historyTable");
    QQmlExpression expression(qmlContext(table), table, js);
    const QVariant value = expression.evaluate();
    EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    return value;
  }

  void selectRow(int row) {
    onTable(QString("selection.clear(); if (%1 >= 0) selection.select(%1)").arg(row));
  }

  void setRange(const QDate& start, const QDate& end) {
    find("startPicker")->setProperty("selectedDate", QDateTime(start, QTime()));
    find("endPicker")->setProperty("selectedDate", QDateTime(end, QTime()));
  }

  void setFilters(bool ok, bool warning, bool error) {
    find("okBox")->setProperty("checked", ok);
    find("warningBox")->setProperty("checked", warning);
    find("errorBox")->setProperty("checked", error);
  }

  void search() {
    QMetaObject::invokeMethod(m_tab, "search");
    QTest::qWait(50);  // the table lays out its new rows
  }

  QStringList rows() const {
    QStringList names;
    for (int row = 0; row < m_list->count(); ++row) names << m_list->get(row)->fileName();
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

  search();
  EXPECT_EQ(rows(), (QStringList{"alpha.mxf", "beta.mxf", "delta.mxf", "gamma.mxf"}));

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
    EXPECT_EQ(m_tab->property("keyword").toString(), c.keyword);
    search();
    EXPECT_EQ(rows(), c.found) << c.keyword;
  }
  EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();

  if (qEnvironmentVariableIsSet("VDN_HISTORY_TAB_SHOT")) {
    find("keywordField")->setProperty("text", "");
    setRange(QDate::currentDate().addDays(-5), QDate::currentDate());
    search();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    auto grab = m_window->contentItem()->grabToImage();
    ASSERT_TRUE(grab);
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_TRUE(grab->image().save(qEnvironmentVariable("VDN_HISTORY_TAB_SHOT")));
  }
}

TEST_F(HistoryTabTest, DateRangeAndStatusFiltersChooseTheRows) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  const QDate today = QDate::currentDate();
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
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

TEST_F(HistoryTabTest, ClearRemovesSelectedRowsUntilTheNextSearch) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  search();
  ASSERT_EQ(m_list->count(), 4);
  for (int row = 0; row < m_list->count(); ++row)
    if (m_list->get(row)->fileName() == "beta.mxf") m_list->setProperty(row, "selected", true);
  EXPECT_TRUE(m_tab->property("clearButtonEnabled").toBool());
  EXPECT_TRUE(m_tab->property("reportButtonEnabled").toBool());

  QMetaObject::invokeMethod(m_tab, "removeCheckedItems");
  EXPECT_EQ(rows(), (QStringList{"alpha.mxf", "delta.mxf", "gamma.mxf"}));
  EXPECT_FALSE(m_tab->property("clearButtonEnabled").toBool());

  search();
  EXPECT_EQ(m_list->count(), 4);
}

TEST_F(HistoryTabTest, SelectedRowLoadsItsLogOnlyWhileDetailsAreShown) {
  storeChecks();
  ASSERT_NO_FATAL_FAILURE(load());
  setFilters(false, true, false);
  search();
  ASSERT_EQ(m_list->count(), 1);
  CheckListModelItem* item = m_list->get(0);

  selectRow(0);
  ASSERT_EQ(m_tab->property("tabSelectedItem").value<QObject*>(), item);
  EXPECT_EQ(item->detailedMessages(), ".");

  find("details")->setProperty("visible", true);
  selectRow(-1);
  EXPECT_EQ(m_tab->property("tabSelectedItem").value<QObject*>(), nullptr);
  selectRow(0);
  EXPECT_EQ(item->detailedMessages(), "log of beta.mxf");

  // Once loaded, selecting it again reads nothing more.
  QSignalSpy changes(item, &CheckListModelItem::detailedMessagesChanged);
  selectRow(0);
  EXPECT_EQ(changes.count(), 0);
}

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

  const QDate chosen(2024, 2, 29);
  field()->setProperty("text", chosen.toString(format()));
  EXPECT_TRUE(picker()->property("isValid").toBool());
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), chosen);
  EXPECT_TRUE(picker()->property("textEdited").toBool());

  // 30 February fits the mask but is no date: red, and the calendar keeps its date.
  QString impossible = format();
  impossible.replace("yyyy", "2025").replace("MM", "02").replace("dd", "30");
  field()->setProperty("text", impossible);
  EXPECT_FALSE(picker()->property("isValid").toBool());
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), chosen);

  QVariant valid;
  QMetaObject::invokeMethod(picker(), "validate", Q_RETURN_ARG(QVariant, valid));
  EXPECT_FALSE(valid.toBool());
  QObject* dialog = picker()->findChild<QObject*>("invalidDateDialog");
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("text").toString(), "Please enter a date in format " + format());

  // The tab's search stops at the invalid start date.
  search();
  EXPECT_EQ(m_list->count(), 0);
}

TEST_F(DatePickerTest, CalendarChoiceBecomesTheDateWhenTheCalendarCloses) {
  ASSERT_NO_FATAL_FAILURE(load());
  m_window->requestActivate();
  QSignalSpy selected(picker(), SIGNAL(dateSelected()));
  QSignalSpy opening(picker(), SIGNAL(beforeCalendarOpen()));
  auto* calendar = picker()->findChild<QQuickItem*>("calendar");
  ASSERT_TRUE(calendar);

  QMetaObject::invokeMethod(picker(), "openCalendar");
  EXPECT_EQ(opening.count(), 1);
  EXPECT_TRUE(calendar->isVisible());
  EXPECT_EQ(calendar->parentItem(), m_window->contentItem());
  EXPECT_EQ(calendar->size(), QSizeF(250, 250));
  EXPECT_TRUE(calendar->hasActiveFocus());

  const QDate chosen(2025, 3, 5);
  calendar->setProperty("selectedDate", QDateTime(chosen, QTime()));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(m_window.get(), &press);
  EXPECT_FALSE(calendar->isVisible());
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(picker()->property("selectedDate").toDateTime().date(), chosen);
  EXPECT_EQ(field()->property("text").toString(), chosen.toString(format()));
}

TEST_F(DatePickerTest, EmptyFieldIsANullDateOnlyWhereAllowed) {
  ASSERT_NO_FATAL_FAILURE(load());
  const QString empty = picker()->property("emptyValue").toString();
  field()->setProperty("text", "");
  EXPECT_FALSE(picker()->property("isValid").toBool());

  field()->setProperty("text", QDate(2025, 3, 5).toString(format()));
  picker()->setProperty("allowEmpty", true);
  field()->setProperty("text", "");
  EXPECT_TRUE(picker()->property("isValid").toBool());
  EXPECT_TRUE(picker()->property("nullSelected").toBool());
  EXPECT_EQ(picker()->property("dateString").toString(), empty);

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
    QLocale::setDefault(QLocale(c.locale));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.12\nimport \"qrc:/core\"\nimport \"qrc:/core/Styles\"\n"
                      "Item { VDNColourPalette { id: colourPalette }\n"
                      "FontLoader { id: fixedFont; name: \"Arial\" }\n"
                      "property var picker: DatePicker {} }",
                      QUrl("qrc:/picker_harness.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QObject* picker = root->property("picker").value<QObject*>();
    EXPECT_EQ(picker->property("dateFormat").toString(), c.format) << c.locale;
    EXPECT_EQ(picker->property("inputMask").toString(), c.mask) << c.locale;
    EXPECT_EQ(picker->property("emptyValue").toString(), c.empty) << c.locale;
  }
  QLocale::setDefault(QLocale::c());
}

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libqoffscreen.so\nleak:QQuickPixmap::load\n"
         "leak:QSGRenderContext::textureForFactory\n";
}
