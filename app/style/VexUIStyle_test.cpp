/*
 * Loads the style components from the compiled-in resources and checks that they come up complete.
 * One test builds a window holding the components and inspects its images, one compares the
 * palette with a table of colours, and one looks up the image slices by name. They share a single
 * application object, created by the first SetUp, and a warning list that is emptied before each
 * test. The message handler is installed for the length of a test, so that QML problems reported
 * merely as warnings can fail it too.
 */
#include "app/qt_warning_log.h"
#include "app/style/VexUIStyle.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

namespace {

using qtwarnings::warnings;

using qtwarnings::collectWarnings;

// A process can hold one application object, so the first call creates it and later calls return
// the same one. QGuiApplication keeps references to argc and argv, which is why these are static.
QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "vdnstyle_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    // Settings and caches go to an empty temporary folder, so the user's own cannot influence the
    // result. The variables must be set before the application is constructed, and the folder is
    // static so that it lasts as long as the process.
    static QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      qputenv(name, home.path().toUtf8());
    // The software renderer lets the window be drawn without OpenGL; the choice has to be made
    // before the first Quick window exists.
    qputenv("QT_QUICK_BACKEND", "software");
    auto* a = new QGuiApplication(argc, argv);
    initVexUIStyleResources();
    return a;
  }();
  return *app;
}

// A window with the palette and font the main window provides, holding every component.
const char* const gallery = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 1.4
import "qrc:/core/Styles"

Window {
    width: 800; height: 900; visible: true
    VDNColourPalette { id: colourPalette }
    FontLoader { id: fixedFont; name: "Arial" }
    property VexUIMenuBar menu: VexUIMenuBar { Menu { title: "File"; MenuItem { text: "Open" } } }

    Column {
        spacing: 2
        VexUIButton { text: "Check"; toggle: true; checked: true }
        VexUIButton { text: "Stop"; strong: true; enabled: false }
        VexUICheckBox { text: "All"; checked: true }
        VexUICheckBox { text: "None"; enabled: false }
        VexUIRadioButton { text: "One"; checked: true }
        VexUIRadioButton { text: "Two" }
        VexUIImageButton { text: "Image"; imgSource: "Images/panelExpanderUp_rest.png"
            imgOverSource: "Images/panelExpanderUp_hover.png" }
        VexUIPanel { lowered: true }
        VexUIGroupBox { objectName: "group"; width: 200; height: 60; title: "Options"
            Text { objectName: "groupChild"; text: "inside" } }
        VexUIProgressBar { objectName: "progress"; value: 25 }
        VexUIVerticalToolBarSeparator {}
        VexUIWindowFrame { width: 100; height: 40 }
        VexUIScrollView { width: 100; height: 50; Rectangle { width: 300; height: 300 } }
        VexUITabView { largeTabSize: true; Tab { title: "File Check" } Tab { title: "History" } }
        VexUITableView { width: 200; height: 80; TableViewColumn { title: "Name"; role: "name" }
            model: ListModel { ListElement { name: "a.mxf" } ListElement { name: "b.mxf" } } }
        VexUITextArea { width: 200; height: 60; text: "line\nline\nline\nline\nline\nline"; readOnly: true }
        VexUITextField { text: "2025/03/05"; validator: IntValidator {} }
    }
}
)";

// Walks the visual tree depth first, so it also reaches items the components create internally.
// The type is matched by name because QQuickImage has no public header.
void collectImages(QQuickItem* item, QList<QQuickItem*>& images) {
  if (item->inherits("QQuickImage")) images << item;
  for (QQuickItem* child : item->childItems()) collectImages(child, images);
}

class VexUIStyleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The application comes first, so that messages from its start-up do not land in the list,
    // which is then cleared before the handler starts collecting.
    application();
    warnings().clear();
    qInstallMessageHandler(collectWarnings);
  }
  // A null handler brings back Qt's default output.
  void TearDown() override { qInstallMessageHandler(nullptr); }
};

TEST_F(VexUIStyleTest, EveryComponentLoadsWithItsImages) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  // The text has no file of its own, so this address serves as the base for relative ones.
  component.setData(gallery, QUrl("qrc:/gallery.qml"));
  // create returns null when the text has an error or an import is not found; the assertion then
  // prints the reason.
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_TRUE(window);
  // A few rounds of the event loop let posted events and pending layout work run before the items
  // are inspected.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  QList<QQuickItem*> images;
  collectImages(window->contentItem(), images);
  int loaded = 0;
  for (QQuickItem* image : images) {
    const QUrl source = image->property("source").toUrl();
    // An image without a source has nothing to load and would not report ready, so it is passed
    // over.
    if (source.isEmpty()) continue;
    // Status 1 is Image.Ready; a wrong path would give 3, Image.Error.
    EXPECT_EQ(image->property("status").toInt(), 1) << source.toString().toStdString();
    ++loaded;
  }
  // Without this count the loop above would also pass if no images were found.
  EXPECT_GT(loaded, 20);

  // Children declared in the group box end up inside its content item.
  auto* child = root->findChild<QQuickItem*>("groupChild");
  auto* group = root->findChild<QQuickItem*>("group");
  ASSERT_TRUE(child && group);
  EXPECT_EQ(child->parentItem(), group->property("contentItem").value<QQuickItem*>());

  // A failed binding or an unknown name in QML does not stop create; it shows up only as a
  // warning.
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

TEST_F(VexUIStyleTest, PaletteHoldsTheColourSet) {
  QQmlEngine engine;
  QQmlComponent component(&engine, QUrl("qrc:/core/Styles/VDNColourPalette.qml"));
  std::unique_ptr<QObject> palette(component.create());
  ASSERT_TRUE(palette) << component.errorString().toStdString();
  const struct {
    const char* name;
    const char* colour;
  } expected[] = {
      {"menubar", "#4E4E4E"}, {"windowBorder", "#000000"}, {"windowInnerFrame", "#4E4E4E"},
      {"windowBackground", "#000000"}, {"windowInnerFrameShadow", "#3E3E3E"},
      {"windowInnerFrameHighlight", "#6C6C6C"}, {"menuBarBackground", "#4E4E4E"},
      {"menuBarHovered", "#265780"}, {"menuBarShadow", "#3E3E3E"}, {"menuBarItemHover", "#265780"},
      {"menuBarItemSelect", "#0078D8"}, {"menuBarSeparator", "#151515"}, {"tableOddRow", "#3B3B3B"},
      {"tableEvenRow", "#343434"}, {"font", "#DCDCDC"}, {"fontHover", "#FFFFFF"},
      {"fontDisabled", "#757575"}, {"fontDeselected", "#B4B4B4"}, {"paneBody", "#262626"},
      {"paneHighlight", "#3E3E3E"}, {"paneShadow", "#151515"}, {"indicatorActive", "#28bbff"},
      {"background", "#3b3b3b"}, {"displayOnlyBackground", "#303030"},
      {"panelBackground", "#262626"}, {"panelBorder", "#2f2f2f"}, {"actionButton", "#30488c"},
      {"backgroundDark", "#000002"}, {"fileMenuHover", "#0078d8"},
  };
  // A property the palette lacks reads as an invalid colour, which differs from the expected one,
  // so a missing name fails as well. Colours are compared by value, so "#3b3b3b" and "#3B3B3B" are
  // equal.
  for (const auto& e : expected)
    EXPECT_EQ(palette->property(e.name).value<QColor>(), QColor(e.colour)) << e.name;
  // This counts the rows of the table above, not the palette's properties: a colour added only to
  // the palette goes unnoticed here.
  EXPECT_EQ(std::size(expected), 29u);
}

TEST_F(VexUIStyleTest, SlicesExistForEveryStateTheComponentsAskFor) {
  QStringList names;
  // The same state is called "down" for buttons and "pressed" for toggles. The names must match
  // the suffixes that make_style_images.cpp writes.
  const QStringList buttonStates = {"rest", "hover", "down", "disabled"};
  const QStringList toggleStates = {"rest", "hover", "pressed", "disabled"};
  for (const QString part : {"buttonHeight26", "buttonStrongHeight26"})
    for (const QString side : {"Left", "Center", "Right"})
      for (const QString& state : buttonStates) names << part + side + "_" + state;
  for (const QString part : {"checkboxSelected", "checkboxDeselected", "radioButtonChecked",
                             "radioButtonUnchecked"})
    for (const QString& state : toggleStates) names << part + "_" + state;
  for (const QString part : {"scrollRight", "scrollDown", "scrollLeft", "scrollUp"})
    for (const QString state : {"rest", "hover", "pressed"}) names << part + "_" + state;
  for (const QString part : {"tabLeftEnd30", "tabMiddle30"})
    for (const QString state : {"rest", "down"}) names << part + "_" + state;
  // These slices have one form each. With the combinations around them the list comes to 83 names:
  // 24 button, 16 toggle, 12 scroll arrow, 4 tab, 21 single and 6 panel expander slices.
  names << "horizontal-track" << "vertical-track" << "scrollbarleftH" << "scrollbarH"
        << "scrollbarHKnob" << "scrollbarrightH" << "scrollbartopV" << "scrollbarV"
        << "scrollbarVKnob" << "scrollbarbottomV" << "progressBarTrack" << "progressBarIndicator"
        << "tableButton_left" << "tableButton_centre" << "tableButton_right" << "checked"
        << "warning" << "error" << "loading" << "expander_rest" << "arrowDown";
  for (const QString part : {"panelExpanderDown", "panelExpanderUp"})
    for (const QString state : {"rest", "hover", "pressed"}) names << part + "_" + state;

  for (const QString& name : names) {
    const QImage image(":/core/Styles/Images/" + name + ".png");
    // The image is null when the resource is missing and also when it cannot be decoded.
    EXPECT_FALSE(image.isNull()) << name.toStdString();
  }
  // Spot checks of the size, one slice each for a button, a table header and the two triangles.
  EXPECT_EQ(QImage(":/core/Styles/Images/buttonHeight26Left_rest.png").size(), QSize(3, 26));
  EXPECT_EQ(QImage(":/core/Styles/Images/tableButton_left.png").size(), QSize(4, 20));
  EXPECT_EQ(QImage(":/core/Styles/Images/expander_rest.png").size(), QSize(6, 12));
  EXPECT_EQ(QImage(":/core/Styles/Images/arrowDown.png").size(), QSize(12, 6));
}

}  // namespace

// fontconfig keeps its caches until the process ends; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
