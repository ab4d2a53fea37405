/*
 * Tests PaintAnnotations pixel by pixel. A page view fixture opens a sample book, and each paint
 * of the viewport draws the document's items and stores the returned error. Screenshots are then
 * scanned for the expected colours, mostly at 100 % and 200 % zoom. Items are made from device
 * points through the view's mapper at the starting zoom, and must stay on the same place of the
 * page after zooming. Further tests cover page filtering, the visibility flag, the note icon,
 * reversed boxes and saved documents with extreme numbers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "AnnotPaint.h"
#include "AnnotationDocument.h"
#include "PageViewFixture.h"

using namespace tavirel;
using namespace tavirel::annot;

namespace {

// Compares the three colour channels within a tolerance and ignores alpha.
bool near(QColor a, QColor b, int tol = 3) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

class AnnotPaintTest : public test::PageViewTest {
 protected:
  void SetUp() override {
    openSampleBook(700, 900);
    view.OnPaint = [this](TPdfControl& v, QPainter& p) {
      ++paints;
      // Keeps the error of the latest paint; tests check it after shot().
      error = PaintAnnotations(doc, v, p, icon, visible);
    };
    QApplication::processEvents();
  }
  // Grabbing repaints the viewport, and RGB32 drops alpha so pixel colours compare directly.
  QImage shot() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The page box of a word of the current page.
  PageBox wordBox(const QString& word) {
    const int at = static_cast<int>(view.CurrentPageText().indexOf(word));
    const auto r = view.GetTextRects(at, static_cast<int>(word.size()));
    EXPECT_EQ(r.size(), 1u);
    // A missing word gives a zero box, after the expectation above has already failed.
    return r.empty() ? PageBox{} : PageBox{r[0].left, r[0].top, r[0].right, r[0].bottom};
  }
  QRectF deviceOf(const PageBox& b) {
    // Normalised because the y flip decides which device corner comes first.
    return QRectF(view.PageToDevice(b.left, b.top), view.PageToDevice(b.right, b.bottom)).normalized();
  }
  // Bounding box of the pixels of one colour.
  static QRect boundsOf(const QImage& img, QColor c) {
    QRect out;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (near(img.pixelColor(x, y), c, 10)) out |= QRect(x, y, 1, 1);
    return out;
  }

  Json doc = NewAnnotationDocument("K");
  QImage icon = LoadNoteIcon();
  bool visible = true;
  int paints = 0;
  std::optional<std::string> error;
};

TEST_F(AnnotPaintTest, RectangleStaysOnTheSameWordAtEveryZoom) {
  const PageBox w = wordBox("World");
  // Made at 100 % with a pointer drag a few pixels around the word.
  const QRectF d = deviceOf(w);
  // The drag extends 4 px past each side of the word at 100 %.
  AppendAnnotation(doc, MakeRectangle(0, 0x0000FF, {d.left() - 4, d.top() - 4}, {d.right() + 4, d.bottom() + 4},
                                      MapperOf(view)));
  for (int zoom : {100, 200}) {
    view.SetZoomPercentage(zoom);
    const QImage img = shot();
    ASSERT_FALSE(error) << *error;
    // The stored colour 0x0000FF is expected on screen as red pixels.
    const QRect red = boundsOf(img, Qt::red);
    const QRectF word = deviceOf(w);
    SCOPED_TRACE(zoom);
    ASSERT_FALSE(red.isNull());
    // The outline surrounds the word closely, at either scale.
    EXPECT_TRUE(QRectF(red).contains(word)) << red.x() << "," << red.y() << " " << red.width() << "x" << red.height();
    // The 4 px margins on both sides scale with zoom, giving 8 at 100 % and 16 at 200 %, plus 6
    // for line width and rounding. At 200 % the limit is the word width + 22.
    EXPECT_LT(red.width(), word.width() + 8 * zoom / 100 + 6);
    EXPECT_LT(red.height(), word.height() + 8 * zoom / 100 + 6);
  }
}

TEST_F(AnnotPaintTest, HighlightBlendsAt130AndLetsTextShowThrough) {
  const PageBox w = wordBox("Hello");
  std::vector<DeviceRect> drawn;
  const QRectF d = deviceOf(w);
  // One selection box, in page coordinates, covering the word; the drag corners are its device
  // corners.
  AppendAnnotation(doc, MakeHighlight(0, 65535, {d.left(), d.top()}, {d.right(), d.bottom()}, {w}, MapperOf(view)));
  for (int zoom : {100, 200}) {
    view.SetZoomPercentage(zoom);
    const QImage img = shot();
    // Shrunk by 1 px on each side to skip antialiased edges.
    const QRect r = deviceOf(w).toAlignedRect().adjusted(1, 1, -1, -1);
    SCOPED_TRACE(zoom);
    // Paper under yellow: blue channel 255 * 125 / 255.
    int blended = 0, dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (near(c, QColor(255, 255, 125), 2)) ++blended;
        if (c.red() < 180) ++dark;  // black under yellow: 130, 130, 0
      }
    EXPECT_GT(blended, r.width() * r.height() / 3);
    EXPECT_GT(dark, 0);  // the glyphs are still there
    // Outside the word nothing is tinted.
    EXPECT_TRUE(near(img.pixelColor(r.right() + 30, r.bottom() + 30), Qt::white));
  }
}

TEST_F(AnnotPaintTest, InkStrokeAndOnePointStroke) {
  const auto map = MapperOf(view);
  // Points that stay inside the window at 200 % too.
  Json ink = BeginInk(0, 0xFF0000, {100, 600});
  AddInkPoint(ink, {200, 600});
  FinishInk(ink, map);
  AppendAnnotation(doc, ink);
  Json dot = BeginInk(0, 0xFF0000, {150, 650});
  // A stroke that is begun and finished with no added points: a single dot.
  FinishInk(dot, map);
  AppendAnnotation(doc, dot);
  for (int zoom : {100, 200}) {
    view.SetZoomPercentage(zoom);
    const QImage img = shot();
    SCOPED_TRACE(zoom);
    // Page (150, 600) lies on the stroke from x 100 to 200, and (150, 650) is the dot. (150, 620)
    // between them must stay paper.
    EXPECT_TRUE(near(img.pixelColor(view.PageToDevice(150, 600).toPoint()), Qt::blue));
    EXPECT_TRUE(near(img.pixelColor(view.PageToDevice(150, 650).toPoint()), Qt::blue));
    EXPECT_TRUE(near(img.pixelColor(view.PageToDevice(150, 620).toPoint()), Qt::white));
  }
}

TEST_F(AnnotPaintTest, NoteIconAtItsUpperLeftCorner) {
  ASSERT_FALSE(icon.isNull());
  // The fixed 48 x 48 size is what the pixel loop below walks.
  ASSERT_EQ(icon.size(), QSize(48, 48));
  // The note is placed at device (200, 300), where the icon's upper left corner must be drawn.
  AppendAnnotation(doc, MakeNote(0, FontSpec{"Tahoma", 8}, "d", "t", NoteDragRect({200, 300}), MapperOf(view)));
  const QImage img = shot();
  const QImage ic = icon.convertToFormat(QImage::Format_ARGB32);
  int same = 0, opaque = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      const QColor c = ic.pixelColor(x, y);
      // Only fully opaque icon pixels are compared, since translucent ones blend with the page.
      if (c.alpha() != 255) continue;
      ++opaque;
      if (near(img.pixelColor(200 + x, 300 + y), c, 4)) ++same;
    }
  ASSERT_GT(opaque, 100);
  // Nine in ten opaque pixels must match within 4 per channel.
  EXPECT_GT(same, opaque * 9 / 10);
}

TEST_F(AnnotPaintTest, OnlyTheShownPageAndOnlyWhileVisible) {
  AppendAnnotation(doc, Json{{"page", 1}, {"type", "RECTANGLE"}, {"color", 255},
                             {"point", {{"left", 100.0}, {"top", 500.0}, {"right", 200.0}, {"bottom", 400.0}}}});
  // An unknown type with a partial box must neither fail the paint nor be drawn.
  AppendAnnotation(doc, Json{{"page", 0}, {"type", "STAMP"}, {"point", {{"left", 0}, {"top", 900}}}});
  EXPECT_TRUE(boundsOf(shot(), Qt::red).isNull());  // page 1's item is not drawn on page 0
  view.SetPageIndex(1);
  EXPECT_FALSE(boundsOf(shot(), Qt::red).isNull());
  visible = false;  // "Tampilkan Anotasi" unticked
  EXPECT_TRUE(boundsOf(shot(), Qt::red).isNull());
  visible = true;
  EXPECT_FALSE(boundsOf(shot(), Qt::red).isNull());
  EXPECT_FALSE(error);
  // The unknown item is left exactly as it was.
  EXPECT_EQ(AnnotationItems(doc)[1].dump(), R"({"page":0,"type":"STAMP","point":{"left":0,"top":900}})");
}

TEST_F(AnnotPaintTest, ReversedRectangleIsDrawnAndHighlightWithoutRectanglesGainsPointData) {
  const auto map = MapperOf(view);
  // The corners are given reversed, from (300, 300) up to (200, 200), yet the outline still spans
  // 200 to 300.
  AppendAnnotation(doc, MakeRectangle(0, 0x0000FF, {300, 300}, {200, 200}, map));
  // An empty selection, so the builder writes no point_data.
  AppendAnnotation(doc, MakeHighlight(0, 65535, {10, 10}, {20, 20}, {}, map));
  const QRect red = boundsOf(shot(), Qt::red);
  EXPECT_NEAR(red.left(), 200, 2);
  EXPECT_NEAR(red.right(), 300, 2);
  // After painting, the highlight holds an empty point_data array.
  EXPECT_TRUE(AnnotationItems(doc)[1].contains("point_data"));
  EXPECT_TRUE(jarr(AnnotationItems(doc)[1], "point_data").empty());
}

// A saved document with numbers no client wrote: a page that would wrap to 0
// as a 32-bit int, coordinates and colours at the ends of the double range.
TEST_F(AnnotPaintTest, HostileNumbersInASavedDocumentPaintNothingWrong) {
  const Json saved = Json::parse(R"({"id_konten":"K","data":[
    {"page":4294967296,"type":"RECTANGLE","color":255,"point":{"left":100,"top":800,"right":300,"bottom":600}},
    {"page":-4294967296,"type":"RECTANGLE","color":255,"point":{"left":100,"top":800,"right":300,"bottom":600}},
    {"page":0,"type":"RECTANGLE","color":1e300,"point":{"left":-1e300,"top":1e300,"right":1e300,"bottom":-1e300}},
    {"page":0,"type":"HIGHLIGHT","color":-1e300,"point_data":[{"left":-1e300,"top":1e300,"right":1e300,"bottom":-1e300}]},
    {"page":0,"type":"INK","color":18446744073709551615,"point":{"x":1e300,"y":-1e300},
     "draw_data":[{"x":-1e300,"y":1e300},{"x":100,"y":700},{"x":1.7976931348623157e308,"y":0}]},
    {"page":0,"type":"NOTES","color":374470,"point":{"left":-1e300,"top":1e300,"right":0,"bottom":0}}
  ]})");
  doc = saved;
  const QImage img = shot();
  EXPECT_FALSE(error) << *error;
  // The two rectangles of pages that do not exist are not drawn on page 0.
  const QRectF where = deviceOf(PageBox{100, 800, 300, 600});
  // Checks the centre of that box's top edge for red, within 10.
  EXPECT_FALSE(near(img.pixelColor(where.toRect().center().x(), where.toRect().top()), Qt::red, 10));
  // No red anywhere, so none of the items with extreme numbers shows up as a red outline on page
  // 0.
  EXPECT_TRUE(boundsOf(img, Qt::red).isNull());
}

}  // namespace
