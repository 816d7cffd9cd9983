// Drawing and geometry helpers, the display settings with their XML form and the XML path
// helpers. Text is painted into a QImage on the offscreen platform.
#include "BravikMap.AdvancedSettings.h"
#include "BravikMap.CanvasFunc.h"
#include "BravikMap.XMLhelper.h"
#include "BravikSys.Exceptions.h"
#include "BravikSys.Rounding.h"
#include "TestUtil.h"

#include <QDomDocument>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every pixel starts white, so any non-white pixel found later was painted by the code under test;
// 300 x 200 is the area the tests' rectangles assume.
QImage White(int w = 300, int h = 200) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// Any pixel of the rectangle (right and bottom outside) that is not white.
bool AnyInk(const QImage &img, const QRect &r) {
  // QRect's right() and bottom() are the last pixel inside, so the inclusive loops visit exactly
  // width x height pixels; pixels past the image are skipped, so a rectangle may reach beyond the
  // picture.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (img.rect().contains(x, y) && img.pixel(x, y) != qRgb(255, 255, 255))
        return true;
  // Also false for an empty rectangle, where right() is below left() and no pixel is visited.
  return false;
}

} // namespace

TEST(CanvasFunc, TwoLineTextBox) {
  QImage img = White();
  QPainter p(&img);
  p.setPen(QPen(Qt::black, 1));
  p.setFont(QFont(QStringLiteral("Sans Serif"), 10));
  const QFontMetrics fm(p.font());
  // Measured with the painter's own font, so the expected box follows whatever font the offscreen
  // platform picks.
  const int lineH = fm.height(), wBB = fm.horizontalAdvance(QStringLiteral("BB"));
  // Left aligned at the north-west anchor: the text starts at x, its first line one pixel above y.
  const TBravikRect box = DrawTextBox(p, QPoint(50, 40), QStringLiteral("A\\nBB"), ancNorthWest,
                                      taLeftText, true);
  // The painter must be ended before pixels are read and before the box is compared.
  p.end();
  const int m = 2; // pen width 1 + 1
  // The box has a margin of 2 on each side, and each line takes lineH + 1 pixels. With lineH 17
  // and wBB 20 it is (48, 38, 73, 78). The wider line, BB, sets the width.
  EXPECT_EQ(box, TBravikRect(50 - m, 40 - m, 50 + wBB + m + 1, 40 + 2 * (lineH + 1) - 1 + m + 1));
  // Framed: the outline lies on the box's left and top edge; nothing outside it.
  EXPECT_EQ(img.pixel(box.Left, box.Top + 3), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(box.Left + 3, box.Top), qRgb(0, 0, 0));
  EXPECT_FALSE(AnyInk(img, QRect(0, 0, 300, box.Top)));
  // Columns from box.Right onward stay white, so Right is the first pixel outside the box.
  EXPECT_FALSE(AnyInk(img, QRect(box.Right, 0, 300 - box.Right, 200)));
  // The second line is drawn (ink in its row band), the first line ends before BB's width.
  EXPECT_TRUE(AnyInk(img, QRect(51, 40 + lineH + 1, wBB, lineH - 1)));
}

// No font is set here, so the painter's default font is both measured and drawn.
TEST(CanvasFunc, AnchoredSingleLine) {
  QImage img = White();
  QPainter p(&img);
  p.setPen(QPen(Qt::black, 1));
  const QFontMetrics fm(p.font());
  const int w = fm.horizontalAdvance(QStringLiteral("Mitte")), h = fm.height();
  const TBravikRect south =
      DrawTextBox(p, 100, 50, QStringLiteral("Mitte"), ancSouth, taCenterText, false);
  // Bottom of the text at 50, its middle at 100.
  EXPECT_EQ(south.Bottom, 50 + 3);
  EXPECT_EQ(south.Top, 50 - h - 2);
  // The text starts 2 pixels inside the box's left edge and is centred on x. With w 30: Left = 100
  // - 2 - 15 = 83.
  EXPECT_EQ(south.Left + 2 + BravikSys::RoundToInt(w / 2.0), 100);
  const TBravikRect se =
      DrawTextBox(p, 200, 100, QStringLiteral("Mitte"), ancSouthEast, taRightText, false);
  // 200 - w + w is 200, so with ancSouthEast the box's Right lies 3 pixels right of x, whatever
  // the text width.
  EXPECT_EQ(se.Right - 3, 200 - w + w); // right aligned: the box ends at x (+ margin)
  p.end();
  // Ink must land inside the box the call reported.
  EXPECT_TRUE(AnyInk(img, QRect(south.Left, south.Top, south.Width(), south.Height())));
}

TEST(CanvasFunc, GraphicPlacement) {
  QImage g(20, 10, QImage::Format_ARGB32);
  g.fill(Qt::red);
  QImage img = White();
  QPainter p(&img);
  // Centred: the 20 x 10 picture spans 50 - 10 to 50 + 10 and 50 - 5 to 50 + 5.
  EXPECT_EQ(DrawGraphicAnchored(p, QPoint(50, 50), g, ancCenter), TBravikRect(40, 45, 60, 55));
  // ancSouth puts the picture's bottom edge on y = 100, so it starts at 90.
  EXPECT_EQ(DrawGraphicAnchored(p, QPoint(50, 100), g, ancSouth), TBravikRect(40, 90, 60, 100));
  // Scaled to width 48: height 24, centred.
  EXPECT_EQ(DrawGraphicScaled(p, QPoint(200, 100), g, 48), TBravikRect(176, 88, 224, 113));
  // A 10 x 10 target and a 2:1 picture give 10 x 5, offset about 2.5 down inside the target.
  DrawGraphicFitted(p, TBravikRect(100, 150, 110, 160), g); // shrunk to 10 x 5, centred
  p.end();
  // The top-left pixel is red and the pixel at the reported Right is white, so Right is exclusive.
  EXPECT_EQ(img.pixel(40, 45), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(60, 45), qRgb(255, 255, 255));
  // Row 154 lies inside the fitted band and row 151 above it.
  EXPECT_EQ(img.pixel(105, 154), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(105, 151), qRgb(255, 255, 255));
}

TEST(CanvasFunc, LoadAndSavePictures) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkpath(QStringLiteral("bilder"));
  QImage g(4, 3, QImage::Format_RGB32);
  g.fill(Qt::blue);
  ASSERT_TRUE(g.save(dir.filePath(QStringLiteral("bilder/x.png"))));
  // The file exists but holds text, so it cannot be read as a picture.
  ASSERT_TRUE(testutil::WriteAll(dir.filePath(QStringLiteral("kaputt.png")), "no picture"));

  // A backslash-separated relative name is resolved against the base directory.
  EXPECT_EQ(LoadImageFromFile(QStringLiteral("bilder\\x.png"), dir.path()).size(), QSize(4, 3));
  // A full path with an empty base is used as it stands.
  EXPECT_EQ(LoadImageFromFile(dir.filePath(QStringLiteral("bilder/x.png")), QString()).size(),
            QSize(4, 3));
  // Neither x.gif nor fehlt.png exists. Both give a null image without throwing, unlike the broken
  // file below.
  EXPECT_TRUE(LoadImageFromFile(QStringLiteral("bilder/x.gif"), dir.path()).isNull());
  EXPECT_TRUE(LoadImageFromFile(QStringLiteral("fehlt.png"), dir.path()).isNull());
  EXPECT_THROW(LoadImageFromFile(QStringLiteral("kaputt.png"), dir.path()), EOPXError);
  // Drive-letter paths and paths starting with a double backslash count as absolute; a backslash
  // inside a relative name does not.
  EXPECT_TRUE(IsAbsoluteImagePath(QStringLiteral("C:\\x.png")));
  EXPECT_TRUE(IsAbsoluteImagePath(QStringLiteral("\\\\server\\share\\x.png")));
  EXPECT_FALSE(IsAbsoluteImagePath(QStringLiteral("bilder\\x.png")));

  // try/catch rather than EXPECT_THROW, so that the message text can be checked as well.
  try {
    SaveGraphicToFile(g, dir.filePath(QStringLiteral("karte.gif")));
    ADD_FAILURE() << "gif accepted";
  } catch (const EOPXError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Unbekanntes Dateiformat. Es werden zur Zeit nur BMP, "
                                          "PNG, JPE, JPEG, TIF und TIFF unterstützt."));
  }
  // A rejected format leaves no file behind.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("karte.gif"))));
  // The extension is matched regardless of case; the JPEG start-of-image marker FF D8 shows the
  // format was really applied.
  SaveGraphicToFile(g, dir.filePath(QStringLiteral("karte.JPEG")));
  EXPECT_TRUE(testutil::ReadAll(dir.filePath(QStringLiteral("karte.JPEG"))).startsWith("\xFF\xD8"));
  SaveGraphicToFile(g, dir.filePath(QStringLiteral("karte.bmp")));
  EXPECT_TRUE(testutil::ReadAll(dir.filePath(QStringLiteral("karte.bmp"))).startsWith("BM"));
}

TEST(CanvasFunc, PointInEllipse) {
  const TBravikRect r(10, 20, 50, 40); // centre (30, 30), half axes 20 and 10
  struct Case {
    QPoint p;
    bool inside;
  } cases[] = {{{30, 30}, true},  {{10, 30}, true},  {{50, 30}, true}, {{30, 20}, true},
               {{30, 40}, true},  {{9, 30}, false},  {{30, 41}, false}, {{12, 22}, false},
               {{45, 35}, true},  {{48, 37}, false}};
  // Boundary points count as inside. (12, 22) gives 0.9² + 0.8² = 1.45 and is outside; (45, 35)
  // gives 0.75² + 0.5² = 0.81 and is inside.
  for (const Case &c : cases)
    EXPECT_EQ(PointInEllipse(r, c.p), c.inside) << c.p.x() << "," << c.p.y();
  // Unnormalised rectangles count the same; no width or height: never inside.
  EXPECT_TRUE(PointInEllipse(TBravikRect(50, 40, 10, 20), QPoint(30, 30)));
  // With zero width, not even a point on the centre line is inside.
  for (const QPoint &p : {QPoint(10, 30), QPoint(10, 20), QPoint(0, 0)})
    EXPECT_FALSE(PointInEllipse(TBravikRect(10, 20, 10, 40), p));
}

TEST(CanvasFunc, PointInPolygon) {
  // Concave "L": the notch at the top right is outside.
  const QList<QPoint> L{{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {0, 20}};
  // A square rotated by 45 degrees about the origin, then moved.
  QList<QPoint> diamond;
  // Rotating (-10, -10) by 45 degrees gives (0, -14.14), rounded to (0, -14). The diamond's
  // corners are therefore about 14 from (50, 50) along each axis.
  for (const QPoint &p : {QPoint(-10, -10), QPoint(10, -10), QPoint(10, 10), QPoint(-10, 10)})
    diamond << RotatePoint(p, 45) + QPoint(50, 50);
  // Horizontal edge from right to left in point order (the top edge of a clockwise square is
  // left to right, the bottom edge right to left).
  const QList<QPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    const QList<QPoint> *poly;
    QPoint p;
    bool inside;
  } cases[] = {
      {&L, {5, 5}, true},      {&L, {15, 15}, true},    {&L, {15, 5}, false},
      {&L, {25, 15}, false},   {&L, {-1, 5}, false},    {&L, {10, 10}, true}, // vertex
      {&L, {5, 12}, true},
      {&diamond, {50, 50}, true}, {&diamond, {50, 36}, true}, {&diamond, {62, 62}, false},
      {&diamond, {44, 44}, true}, {&diamond, {36, 36}, false},
      {&square, {5, 10}, true},   // bottom edge, right to left
      {&square, {0, 0}, true},    // vertex
      {&square, {11, 5}, false},
  };
  // Points on edges and vertices count as inside, whatever direction the edge runs in point order.
  for (const Case &c : cases)
    EXPECT_EQ(PointInPolygon(*c.poly, c.p), c.inside) << c.p.x() << "," << c.p.y();
  // Checks the rounding of the rotation traced above.
  EXPECT_EQ(diamond.first(), QPoint(50, 36)); // rotated point, rounded
}

TEST(CanvasFunc, DirectionsAnchorsAndKnees) {
  struct Dir {
    QPoint d;
    TAnchor a;
  } dirs[] = {{{-10, -10}, ancNorthWest}, {{0, -10}, ancNorth}, {{10, -10}, ancNorthEast},
              {{10, 0}, ancEast},        {{10, 10}, ancSouthEast}, {{0, 10}, ancSouth},
              {{-10, 10}, ancSouthWest}, {{-10, 0}, ancWest},    {{0, 0}, ancSouth}};
  // Negative y is north. A zero offset yields ancSouth.
  for (const Dir &c : dirs)
    EXPECT_EQ(GetDirection(QPoint(5, 5), QPoint(5, 5) + c.d), c.a) << c.d.x() << "," << c.d.y();

  const TBravikRect r(10, 20, 30, 60);
  struct Anchor {
    TAnchor a;
    QPoint p;
  } anchors[] = {{ancCenter, {20, 40}},    {ancNorth, {20, 15}},    {ancSouth, {20, 65}},
                 {ancEast, {35, 40}},      {ancWest, {5, 40}},      {ancNorthEast, {35, 15}},
                 {ancSouthWest, {5, 65}}};
  // The rectangle's centre is (20, 40). Each anchor point lies 5 pixels beyond the named edge,
  // e.g. north at 20 - 5 = 15.
  for (const Anchor &c : anchors)
    EXPECT_EQ(GetAnchorPoint(r, c.a, 5), c.p) << c.a;

  // The knee leaves the start horizontally for |dx| - |dy| pixels, then a 45-degree leg reaches
  // the end. (40, -10) gives 30. A purely vertical line has its knee at the end; a mostly vertical
  // one runs vertically first.
  EXPECT_EQ(GetAngledLineKnee(QPoint(0, 0), QPoint(40, -10)), QPoint(30, 0));
  EXPECT_EQ(GetAngledLineKnee(QPoint(0, 0), QPoint(0, -50)), QPoint(0, -50));
  EXPECT_EQ(GetAngledLineKnee(QPoint(0, 0), QPoint(-40, 10)), QPoint(-30, 0));
  EXPECT_EQ(GetAngledLineKnee(QPoint(0, 0), QPoint(10, 40)), QPoint(0, 30));
  EXPECT_EQ(RotatePoint(QPoint(10, 0), 90), QPoint(0, 10)); // clockwise on screen
  // 2.5 x 3 = 7.5 comes out as 7.
  EXPECT_EQ(ScalePoint(QPoint(3, -4), 2.5), QPoint(7, -10));
}

TEST(XMLhelper, PathsAndValues) {
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(QStringLiteral(
      "<d><a><b>12</b><c>$000000FF</c><e>clRed</e><f>True</f><g>x</g><h>255</h></a></d>")));
  const QDomElement d = doc.documentElement();
  const QStringList path{QStringLiteral("a"), QStringLiteral("b")};
  // Index -1 follows no path element and returns the start node.
  EXPECT_EQ(GetNodeByPath(d, path, -1, false), QDomNode(d));
  // Index 1 follows the path through its second element.
  EXPECT_EQ(GetNodeByPath(d, path, 1, false).toElement().text(), QStringLiteral("12"));
  EXPECT_EQ(GetNodeInteger(d, path, 1, 7), 12);
  // A text that is not an integer, a missing node and an index past the path all give the default.
  EXPECT_EQ(GetNodeInteger(d, {"a", "g"}, 1, 7), 7);
  EXPECT_EQ(GetNodeInteger(d, {"a", "fehlt"}, 1, 7), 7);
  EXPECT_EQ(GetNodeInteger(d, path, 5, 7), 7); // path shorter than asked for
  // Colours may be a $-prefixed hex text, a named constant or a plain decimal number; anything
  // else gives the default.
  EXPECT_EQ(GetNodeColor(d, {"a", "c"}, 1, 1u), 0xFFu);
  EXPECT_EQ(GetNodeColor(d, {"a", "e"}, 1, 1u), 0xFFu);
  EXPECT_EQ(GetNodeColor(d, {"a", "h"}, 1, 1u), 255u);
  EXPECT_EQ(GetNodeColor(d, {"a", "g"}, 1, 1u), 1u);
  EXPECT_TRUE(GetNodeBoolean(d, {"a", "f"}, 1, false));
  EXPECT_FALSE(GetNodeBoolean(d, {"a", "g"}, 1, false));
  EXPECT_TRUE(GetNodeByPath(d, {"x", "y"}, 1, false).isNull());
  // With create set, the missing path is built in the document itself, as the next check shows.
  EXPECT_FALSE(GetNodeByPath(d, {"x", "y"}, 1, true).isNull()); // created
  EXPECT_FALSE(d.firstChildElement("x").firstChildElement("y").isNull());

  struct Col {
    TColor c;
    const char *text;
  } cols[] = {{0x000000, "clBlack"}, {0x0000FF, "clRed"}, {0xFFFFFF, "clWhite"},
              {0x123456, "$00123456"}};
  // Known colours write as names and others as $ with eight hex digits; each text reads back to
  // the same value.
  for (const Col &c : cols) {
    EXPECT_EQ(ColorToString(c.c), QString::fromLatin1(c.text));
    TColor back = 1;
    EXPECT_TRUE(StringToColor(QString::fromLatin1(c.text), back));
    EXPECT_EQ(back, c.c);
  }
  TColor c = 5;
  EXPECT_FALSE(StringToColor(QStringLiteral("$xyz"), c));
  EXPECT_FALSE(StringToColor(QStringLiteral("99999999999"), c));
  // Failed conversions return false and leave the target untouched.
  EXPECT_EQ(c, 5u);
}

TEST(AdvancedSettings, DefaultsRoundTripAndBadValues) {
  TBravikMapAdvancedSettings s;
  EXPECT_TRUE(s.GPSHistorie_ShowLine);
  EXPECT_EQ(s.GPSHistorie_LineColor, 0u);
  EXPECT_EQ(s.GPSHistorie_LineWidth, 2);
  EXPECT_TRUE(s.GPSHistorie_ShowPoints);
  EXPECT_EQ(s.GPSHistorie_PointWidth, 3);
  EXPECT_EQ(s.GPSHistorie_PointWidthLine, 1);

  QDomDocument doc;
  QDomNode details = doc.appendChild(doc.createElement(QStringLiteral("details")));
  // Without a GPSHistorie child, every field keeps its default.
  s.LoadSettings(details); // no "GPSHistorie": defaults stay
  EXPECT_EQ(s, TBravikMapAdvancedSettings());

  TBravikMapAdvancedSettings changed;
  changed.GPSHistorie_ShowLine = false;
  changed.GPSHistorie_LineColor = 0x0000FF;
  changed.GPSHistorie_LineWidth = 5;
  changed.GPSHistorie_ShowPoints = false;
  changed.GPSHistorie_PointColor = 0x123456;
  changed.GPSHistorie_PointColorFill = 0xFFFFFF;
  changed.GPSHistorie_PointWidth = 9;
  changed.GPSHistorie_PointWidthLine = 4;
  changed.SaveSettings(details);
  // Eight children, one per field: the second save replaced the first rather than appending.
  changed.SaveSettings(details); // writing twice replaces, no duplicates
  EXPECT_EQ(details.firstChildElement("GPSHistorie").childNodes().count(), 8);
  EXPECT_EQ(details.firstChildElement("GPSHistorie").firstChildElement("LineColor").text(),
            QStringLiteral("clRed"));
  TBravikMapAdvancedSettings read;
  read.LoadSettings(details);
  EXPECT_EQ(read, changed);

  // A text that does not convert leaves that field alone.
  QDomDocument bad;
  ASSERT_TRUE(bad.setContent(QStringLiteral(
      "<d><GPSHistorie><LineWidth>breit</LineWidth><LineColor>$zz</LineColor>"
      "<ShowLine>vielleicht</ShowLine><PointWidth>7</PointWidth></GPSHistorie></d>")));
  TBravikMapAdvancedSettings partly;
  partly.LoadSettings(bad.documentElement());
  TBravikMapAdvancedSettings expected;
  expected.GPSHistorie_PointWidth = 7;
  // Only PointWidth converts; the three bad texts leave their defaults in place.
  EXPECT_EQ(partly, expected);

  // A node outside any document cannot take children.
  QDomNode orphan;
  // A default QDomNode is null and belongs to no document.
  EXPECT_THROW(changed.SaveSettings(orphan), EOPXXMLDataError);
}
