// Draws the bitmap slices of the VexUI style components into a folder.
// Usage: make_style_images <output folder>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Buttons and toggles share these states; the suffix tables further down decide whether Down is
// written as "down" or "pressed".
enum class State { Rest, Hover, Down, Disabled };

// top and bottom are the two ends of the gradient, edge is the border colour and mark the colour
// of an arrow drawn on the body. A colour may stay empty where the chosen painter does not use it.
struct Shade {
  QColor top, bottom, edge, mark;
};

// The greys of the dark look; a "strong" button is drawn in the action blue.
Shade shadeOf(State state, bool strong) {
  if (strong) {
    switch (state) {
      case State::Rest: return {"#3d5aa8", "#30488c", "#151515", "#dcdcdc"};
      case State::Hover: return {"#4a6cc4", "#3a56a4", "#151515", "#ffffff"};
      // The pressed state turns the gradient round, darker at the top than at the bottom, so the
      // button looks sunken; the grey set below does the same.
      case State::Down: return {"#263a72", "#30488c", "#151515", "#dcdcdc"};
      case State::Disabled: return {"#2f3a58", "#2a3450", "#151515", "#757575"};
    }
  }
  switch (state) {
    case State::Rest: return {"#5a5a5a", "#444444", "#151515", "#dcdcdc"};
    case State::Hover: return {"#6c6c6c", "#505050", "#151515", "#ffffff"};
    case State::Down: return {"#363636", "#484848", "#151515", "#dcdcdc"};
    case State::Disabled: return {"#404040", "#393939", "#262626", "#757575"};
  }
  // Reached only with a value outside the enum; the colours are then invalid.
  return {};
}

using Painter = std::function<void(QPainter&, int w, int h)>;

// One image to produce. The name has no extension and serves both as file name and as resource
// alias, so it must be unique within its folder. paint gets a painter on a transparent image of
// exactly width by height pixels.
struct Slice {
  QString name;
  int width;
  int height;
  Painter paint;
};

// Bit flags that are combined with |: Left | Top | Bottom is 1 + 4 + 8 = 13.
enum Edge { Left = 1, Right = 2, Top = 4, Bottom = 8 };

// A gradient body with a dark edge on the given sides.
Painter body(Shade s, int edges, Qt::Orientation direction = Qt::Vertical) {
  // The values are captured by copy, because the painter runs later, in writeSlices, when the
  // caller's shade is gone.
  return [=](QPainter& p, int w, int h) {
    // The gradient runs from the origin to (0, h) when vertical and to (w, 0) when horizontal, so
    // it spans the slice whatever its size.
    QLinearGradient g(0, 0, direction == Qt::Vertical ? 0 : w, direction == Qt::Vertical ? h : 0);
    g.setColorAt(0, s.top);
    g.setColorAt(1, s.bottom);
    p.fillRect(0, 0, w, h, g);
    // The edges go over the finished gradient, one pixel wide inside the slice. For a left button
    // slice of 3 x 26 they fill column 0 and rows 0 and 25.
    if (edges & Top) p.fillRect(0, 0, w, 1, s.edge);
    if (edges & Bottom) p.fillRect(0, h - 1, w, 1, s.edge);
    if (edges & Left) p.fillRect(0, 0, 1, h, s.edge);
    if (edges & Right) p.fillRect(w - 1, 0, 1, h, s.edge);
  };
}

Painter checkBox(Shade s, bool selected) {
  return [=](QPainter& p, int w, int h) {
    body(s, Left | Right | Top | Bottom)(p, w, h);
    if (!selected) return;
    // Smoothing is switched on after the body, for the slanted tick. In a box of 13 x 13 the tick
    // runs from (3, 6.5) through (5.46, 9.5) to (10, 3).
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#28bbff"), 2));
    p.drawPolyline(QPolygonF({{3.0, h / 2.0}, {w * 0.42, h - 3.5}, {w - 3.0, 3.0}}));
  };
}

Painter radioButton(Shade s, bool checked) {
  return [=](QPainter& p, int w, int h) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, s.top);
    g.setColorAt(1, s.bottom);
    p.setPen(QPen(s.edge, 1));
    p.setBrush(g);
    // The half-pixel inset keeps the one-pixel outline inside the image: at 13 x 13 the circle
    // runs from 0.5 to 12.5 and its pen covers 0 to 13.
    p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
    if (!checked) return;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#28bbff"));
    // The dot is 5 pixels wide around the centre, from 4 to 9 in a 13-pixel slice.
    p.drawEllipse(QRectF(w / 2.0 - 2.5, h / 2.0 - 2.5, 5, 5));
  };
}

// An arrow button of a scroll bar; angle 0 points right.
Painter arrow(Shade s, int angle) {
  return [=](QPainter& p, int w, int h) {
    body(s, Left | Right | Top | Bottom)(p, w, h);
    p.setRenderHint(QPainter::Antialiasing);
    // With the origin in the middle, the rotation turns the arrow in place. The y axis points
    // down, so angles run clockwise: 90 points down, 180 left and 270 up.
    p.translate(w / 2.0, h / 2.0);
    p.rotate(angle);
    p.setPen(Qt::NoPen);
    p.setBrush(s.mark);
    // The triangle reaches from 2 before the centre to 3 past it; at angle 0 in an 18-pixel button
    // that is x from 7 to 12.
    p.drawPolygon(QPolygonF({{-2.0, -4.0}, {3.0, 0.0}, {-2.0, 4.0}}));
  };
}

Painter flat(QColor colour) {
  return [=](QPainter& p, int w, int h) { p.fillRect(0, 0, w, h, colour); };
}

Painter knob(Qt::Orientation o) {
  return [=](QPainter& p, int w, int h) {
    p.fillRect(0, 0, w, h, QColor("#5a5a5a"));
    for (int i = 0; i < 3; ++i) {
      // Three grip lines, 3 pixels apart, at 1, 4 and 7 along the knob, which suits the 9-pixel
      // length used in slices. They stop 2 pixels short of both long sides.
      if (o == Qt::Horizontal) p.fillRect(1 + 3 * i, 2, 1, h - 4, QColor("#2f2f2f"));
      else p.fillRect(2, 1 + 3 * i, w - 4, 1, QColor("#2f2f2f"));
    }
  };
}

// A filled triangle pointing along angle (0: right), centred in the slice.
Painter triangle(QColor colour, int angle) {
  return [=](QPainter& p, int w, int h) {
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(w / 2.0, h / 2.0);
    p.rotate(angle);
    // After a quarter turn the slice's width lies across the arrow and its height along it, so the
    // two change roles. For 12 x 6 at angle 90, half is 6 and depth is 3, and the turned triangle
    // fills the slice exactly. Without the swap it would stick out at top and bottom and leave the
    // sides empty.
    const bool across = angle % 180 != 0;
    const double half = (across ? w : h) / 2.0;
    const double depth = (across ? h : w) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({{-depth, -half}, {depth, 0.0}, {-depth, half}}));
  };
}

// The result icons of the tables: a round or triangular badge with a mark.
enum class Badge { Ok, Warning, Error };

Painter badge(Badge kind) {
  return [=](QPainter& p, int w, int h) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, w - 2, h - 2);
    p.setPen(Qt::NoPen);
    if (kind == Badge::Warning) {
      p.setBrush(QColor("#e8c21a"));
      p.drawPolygon(QPolygonF({{w / 2.0, 1.0}, {w - 1.0, h - 1.5}, {1.0, h - 1.5}}));
      p.setPen(QPen(QColor("#262626"), 2));
      // The exclamation mark is a line and a dot, placed by fractions of the height: at 18 pixels
      // the line runs from 6.3 to 11.7 and the dot sits at 14.4.
      p.drawLine(QPointF(w / 2.0, h * 0.35), QPointF(w / 2.0, h * 0.65));
      p.drawPoint(QPointF(w / 2.0, h * 0.8));
      // The warning has a body of its own, so it must not go on to the round badge.
      return;
    }
    p.setBrush(kind == Badge::Ok ? QColor("#2fa84f") : QColor("#d23a3a"));
    p.drawEllipse(box);
    p.setPen(QPen(Qt::white, 2));
    if (kind == Badge::Ok) {
      p.drawPolyline(QPolygonF({{w * 0.27, h * 0.52}, {w * 0.44, h * 0.7}, {w * 0.74, h * 0.32}}));
    } else {
      p.drawLine(QPointF(w * 0.32, h * 0.32), QPointF(w * 0.68, h * 0.68));
      p.drawLine(QPointF(w * 0.68, h * 0.32), QPointF(w * 0.32, h * 0.68));
    }
  };
}

// Three quarters of a ring, so that turning it reads as work going on.
Painter spinner() {
  return [](QPainter& p, int w, int h) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#28bbff"), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at the top and runs 270 degrees round by the left, leaving the upper right quarter
    // open. The inset of 2.5 leaves room for the 1.25 pixels that the pen reaches beyond the line.
    p.drawArc(QRectF(2.5, 2.5, w - 5, h - 5), 90 * 16, 270 * 16);
  };
}

// The details panel's toggle: a small button with an arrow up (opens) or down (closes).
Painter panelExpander(Shade s, bool down) {
  return [=](QPainter& p, int w, int h) {
    body(s, Left | Right | Top | Bottom)(p, w, h);
    p.save();
    // triangle centres itself in the size it is given, so the origin moves to the corner of a 10 x
    // 6 box in the middle of the button, (4, 6) for 18 x 18. Because triangle leaves its own shift
    // and rotation on the painter, save and restore enclose the call.
    p.translate(w / 2.0 - 5, h / 2.0 - 3);
    triangle(s.mark, down ? 90 : 270)(p, 10, 6);
    p.restore();
  };
}

Painter magnifier() {
  return [](QPainter& p, int w, int h) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#dcdcdc"), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, w * 0.55, h * 0.55));
    p.setPen(QPen(QColor("#dcdcdc"), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(w * 0.62, h * 0.62), QPointF(w - 2.0, h - 2.0));
  };
}

Painter calendarPage() {
  return [](QPainter& p, int w, int h) {
    p.fillRect(1, 2, w - 2, h - 3, QColor("#dcdcdc"));
    p.fillRect(1, 2, w - 2, 4, QColor("#0078d8"));
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 4; ++col) p.fillRect(3 + col * 3, 8 + row * 3, 2, 2, QColor("#262626"));
  };
}

// The suffixes become part of the resource names that the components ask for, so changing one here
// breaks the lookup there.
const struct {
  State state;
  const char* suffix;
} buttonStates[] = {
    {State::Rest, "rest"}, {State::Hover, "hover"}, {State::Down, "down"}, {State::Disabled, "disabled"}};

const struct {
  State state;
  const char* suffix;
} toggleStates[] = {
    {State::Rest, "rest"}, {State::Hover, "hover"}, {State::Down, "pressed"}, {State::Disabled, "disabled"}};

// Builds the full list of style slices without drawing: each entry holds its painter until
// writeSlices calls it. The order here is also the order of the resource list.
std::vector<Slice> slices() {
  std::vector<Slice> list;
  auto add = [&](QString name, int w, int h, Painter p) { list.push_back({name, w, h, p}); };

  for (bool strong : {false, true}) {
    const QString part = strong ? "buttonStrongHeight26" : "buttonHeight26";
    for (const auto& st : buttonStates) {
      const Shade s = shadeOf(st.state, strong);
      add(part + "Left_" + st.suffix, 3, 26, body(s, Left | Top | Bottom));
      // The centre slice has no side edges, so it joins the left and right ends without a line
      // between them.
      add(part + "Center_" + st.suffix, 4, 26, body(s, Top | Bottom));
      add(part + "Right_" + st.suffix, 3, 26, body(s, Right | Top | Bottom));
    }
  }
  for (const auto& st : toggleStates) {
    const Shade s = shadeOf(st.state, false);
    add(QString("checkboxSelected_") + st.suffix, 13, 13, checkBox(s, true));
    add(QString("checkboxDeselected_") + st.suffix, 13, 13, checkBox(s, false));
    add(QString("radioButtonChecked_") + st.suffix, 13, 13, radioButton(s, true));
    add(QString("radioButtonUnchecked_") + st.suffix, 13, 13, radioButton(s, false));
  }
  for (const auto& st : toggleStates) {
    // Scroll arrows have no disabled form, so that state is left out for them.
    if (st.state == State::Disabled) continue;
    const Shade s = shadeOf(st.state, false);
    add(QString("scrollRight_") + st.suffix, 18, 18, arrow(s, 0));
    add(QString("scrollDown_") + st.suffix, 18, 18, arrow(s, 90));
    add(QString("scrollLeft_") + st.suffix, 18, 18, arrow(s, 180));
    add(QString("scrollUp_") + st.suffix, 18, 18, arrow(s, 270));
  }
  const Shade handle = shadeOf(State::Rest, false);
  // body does not read the mark colour, so it stays empty here and in the tab and header shades
  // below.
  add("horizontal-track", 4, 18, body({"#262626", "#2f2f2f", "#151515", {}}, Top | Bottom));
  // The upright parts shade from left to right, across the bar. A top-to-bottom gradient would
  // start afresh in each slice and show a step where they meet.
  add("vertical-track", 18, 4, body({"#262626", "#2f2f2f", "#151515", {}}, Left | Right, Qt::Horizontal));
  add("scrollbarleftH", 2, 18, body(handle, Left | Top | Bottom));
  add("scrollbarH", 4, 18, body(handle, Top | Bottom));
  add("scrollbarrightH", 2, 18, body(handle, Right | Top | Bottom));
  add("scrollbarHKnob", 9, 18, knob(Qt::Horizontal));
  add("scrollbartopV", 18, 2, body(handle, Left | Right | Top, Qt::Horizontal));
  add("scrollbarV", 18, 4, body(handle, Left | Right, Qt::Horizontal));
  add("scrollbarbottomV", 18, 2, body(handle, Left | Right | Bottom, Qt::Horizontal));
  add("scrollbarVKnob", 18, 9, knob(Qt::Vertical));

  add("progressBarTrack", 4, 2, flat("#151515"));
  // No edges are asked for, so the edge colour can stay empty as well.
  add("progressBarIndicator", 4, 2, body({"#28bbff", "#0078d8", {}, {}}, 0));

  // Large tabs: a selected tab is drawn at rest, the others "down".
  const Shade selectedTab{"#4e4e4e", "#262626", "#151515", {}};
  const Shade otherTab{"#3e3e3e", "#262626", "#151515", {}};
  // Tabs have no bottom edge, so a tab is open towards what lies under it.
  add("tabLeftEnd30_rest", 2, 30, body(selectedTab, Left | Top));
  add("tabMiddle30_rest", 4, 30, body(selectedTab, Top));
  add("tabLeftEnd30_down", 2, 30, body(otherTab, Left | Top));
  add("tabMiddle30_down", 4, 30, body(otherTab, Top));

  const Shade header{"#4e4e4e", "#3b3b3b", "#151515", {}};
  add("tableButton_left", 4, 20, body(header, Left | Top | Bottom));
  add("tableButton_centre", 4, 20, body(header, Top | Bottom));
  add("tableButton_right", 4, 20, body(header, Right | Top | Bottom));

  // Results tables: status icons, the message expander and the sort indicator.
  add("checked", 18, 18, badge(Badge::Ok));
  add("warning", 18, 18, badge(Badge::Warning));
  add("error", 18, 18, badge(Badge::Error));
  add("loading", 18, 18, spinner());
  // These sizes follow the direction: the triangle pointing right is 6 wide and 12 high, the one
  // pointing down 12 wide and 6 high.
  add("expander_rest", 6, 12, triangle(QColor("#dcdcdc"), 0));
  add("arrowDown", 12, 6, triangle(QColor("#dcdcdc"), 90));

  const struct {
    State state;
    const char* suffix;
  } panelStates[] = {{State::Rest, "rest"}, {State::Hover, "hover"}, {State::Down, "pressed"}};
  for (const auto& st : panelStates) {
    const Shade s = shadeOf(st.state, false);
    add(QString("panelExpanderDown_") + st.suffix, 18, 18, panelExpander(s, true));
    add(QString("panelExpanderUp_") + st.suffix, 18, 18, panelExpander(s, false));
  }
  return list;
}

// Icons of the program's own screens, read from "core/Images/".
std::vector<Slice> programImages() {
  return {{"searchIcon", 16, 16, magnifier()}, {"calendar", 16, 16, calendarPage()}};
}

// Draws each slice into the sub-folder of the output folder and lists it in the resource file.
bool writeSlices(const QDir& out, const QString& folder, const std::vector<Slice>& list, QTextStream& qrc) {
  // mkpath also succeeds when the folder is already there, so the program can run again over its
  // earlier output.
  if (!QDir().mkpath(out.filePath(folder))) return false;
  for (const Slice& slice : list) {
    const QString file = folder + "/" + slice.name + ".png";
    // The alias drops the sub-folder: style/warning.png on disk becomes
    // /core/Styles/Images/warning.png under the prefix that main has opened. Names go into the XML
    // as they are, so they must not contain characters such as & or <.
    qrc << "    <file alias=\"" << slice.name << ".png\">" << file << "</file>\n";
    QImage image(slice.width, slice.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this fill, the places that round shapes leave
    // free would show them.
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is saved, so that drawing is complete.
      QPainter painter(&image);
      slice.paint(painter, slice.width, slice.height);
    }
    if (!image.save(out.filePath(file), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(file)));
      return false;
    }
  }
  return true;
}

}  // namespace

// Exits with 0 when the images are written, 1 when a folder or file cannot be created, and 2 on a
// wrong number of arguments.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  // The resource list that packs the images under the folder the components read from.
  QFile qrc(out.filePath("images.qrc"));
  if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  // The stream is declared after the file and so is destroyed before it, which writes out its
  // buffer while the file is still open.
  QTextStream list(&qrc);
  list << "<RCC>\n  <qresource prefix=\"/core/Styles/Images\">\n";
  // writeSlices adds only the file entries, so the surrounding tags must be written here, before
  // and after each call. On failure the list stays incomplete, and exit code 1 tells the caller
  // not to use it.
  if (!writeSlices(out, "style", slices(), list)) return 1;
  list << "  </qresource>\n  <qresource prefix=\"/core/Images\">\n";
  if (!writeSlices(out, "program", programImages(), list)) return 1;
  list << "  </qresource>\n</RCC>\n";
  return 0;
}
