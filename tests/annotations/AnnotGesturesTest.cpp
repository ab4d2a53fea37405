/*
 * Drives TAnnotGestures with real Qt mouse events sent to a page view fixture. The checks cover
 * three things: each tool's drag or click becomes a document item, each single-use tool switches
 * itself off by pressing its own button, and double-click in delete mode confirms or opens. SetUp
 * routes the view's mouse, click, double-click and paint callbacks to the gesture object. It also
 * replaces the note editor hooks with recorders of where a note was placed and which item was
 * opened. Every button press goes through ButtonAnnotClick and is applied as the reader applies
 * it, so modes and text selection stay in step.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "AnnotGestures.h"
#include "AnnotPaint.h"
#include "AnnotationDocument.h"
#include "FakePorts.h"
#include "PageViewFixture.h"

using namespace tavirel;
using namespace tavirel::annot;

namespace {

// A reader tab in miniature: its view, document and modes, wired as the
// reader wires them.
class AnnotGesturesTest : public test::PageViewTest {
 protected:
  void SetUp() override {
    openSampleBook(700, 900);
    // The target holds pointers to the fixture's view, document and modes plus the tab name, and
    // each lambda captures it by value. The fixture members therefore must outlive the callbacks.
    const AnnotTarget t{&view, &doc, &modes, "TabSheet1"};
    view.OnMouseDown = [this, t](TPdfControl&, QMouseEvent& e) { gestures.PDFViewMouseDown(t, e); };
    view.OnMouseMove = [this, t](TPdfControl&, QMouseEvent& e) { gestures.PDFViewMouseMove(t, e); };
    view.OnMouseUp = [this, t](TPdfControl&, QMouseEvent& e) { gestures.PDFViewMouseUp(t, e); };
    view.OnClick = [this, t](TPdfControl&) { gestures.PDFViewClick(t); };
    view.OnDblClick = [this, t](TPdfControl&) { gestures.PDFViewDblClick(t); };
    // Annotations are painted first and the gesture feedback after, so an unfinished drag is drawn
    // on top of stored items.
    view.OnPaint = [this](TPdfControl& v, QPainter& p) {
      PaintAnnotations(doc, v, p, QImage(), modes.View);
      gestures.PaintFeedback(v, p);
    };
    // Finishing a single-use tool presses its button through this hook, so switching off updates
    // modes and text selection exactly like a user click.
    gestures.ClickButton = [this](AnnotButton b) { press(b); };
    // Records the tab name and the integer device corners, for example "TabSheet1 150,200
    // 200,250".
    gestures.PlaceNote = [this](TPdfControl*, const std::string& tab, const DeviceRect& r) {
      placed.push_back(tab + " " + std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + " " +
                       std::to_string(int(r.right)) + "," + std::to_string(int(r.bottom)));
    };
    gestures.OpenNote = [this](const std::string&, std::size_t i, TPdfControl*, const Json&) { opened.push_back(i); };
    // Text selection starts disabled, so the highlight test below can see the tool turn it on.
    view.SetAllowUserTextSelection(false);
    QApplication::processEvents();
  }
  // The toolbar button handler, as the reader applies its result.
  void press(AnnotButton b) {
    const auto r = ButtonAnnotClick(b, modes);
    modes = r.modes;
    // Unchanged leaves the view's setting alone; On and Off set it.
    if (r.selection != SelectionChange::Unchanged) view.SetAllowUserTextSelection(r.selection == SelectionChange::On);
  }
  void send(QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
    // The event position is mapped to global through the viewport. The changing button is always
    // left, while "held" says whether it is still down, which is nothing on release.
    QMouseEvent ev(type, pos, view.viewport()->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &ev);
  }
  void drag(QPointF from, QPointF to) {
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The midpoint move gives the gesture movement before the final point, so a drag records more
    // than its press point.
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  QRectF wordRect(const QString& word) {
    // Uses the first occurrence of the word and its first text rectangle; the word must be on the
    // current page.
    const int at = static_cast<int>(view.CurrentPageText().indexOf(word));
    return view.PageToDevice(view.GetTextRects(at, static_cast<int>(word.size())).at(0));
  }

  test::FakeDialogs dialogs;
  AnnotColors colors;
  TAnnotGestures gestures{dialogs, colors};
  Json doc = NewAnnotationDocument("K");
  AnnotModes modes;
  std::vector<std::string> placed;
  std::vector<std::size_t> opened;
};

TEST_F(AnnotGesturesTest, RectangleByDragThenToolOff) {
  press(AnnotButton::Rect);
  drag({100, 100}, {220, 160});
  ASSERT_EQ(AnnotationCount(doc), 1u);
  const Json& r = AnnotationItems(doc)[0];
  EXPECT_EQ(ItemType(r), "RECTANGLE");
  EXPECT_EQ(ItemColor(r), 0x0000FFu);
  const PageBox b = ReadBox(jobj(r, "point"));
  // The stored page corners map back exactly to the press and release points.
  EXPECT_EQ(view.PageToDevice(b.left, b.top), QPointF(100, 100));
  EXPECT_EQ(view.PageToDevice(b.right, b.bottom), QPointF(220, 160));
  // One drag used up the tool, and annotations are shown afterwards.
  EXPECT_NE(modes.tool, AnnotTool::Rect);
  EXPECT_TRUE(modes.View);
  // A second drag without the tool adds nothing.
  drag({300, 300}, {350, 350});
  EXPECT_EQ(AnnotationCount(doc), 1u);
}

TEST_F(AnnotGesturesTest, PenStrokeAndPressWithoutMovement) {
  // The colour is set before the button press and is stored with the stroke.
  colors.PenColor = 0x00FF00;
  press(AnnotButton::Pen);
  drag({100, 400}, {200, 420});
  // The pen switched itself off after the stroke, so it is pressed again for the second gesture.
  press(AnnotButton::Pen);
  send(QEvent::MouseButtonPress, {300, 500}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {300, 500}, Qt::NoButton);
  ASSERT_EQ(AnnotationCount(doc), 2u);
  const Json& stroke = AnnotationItems(doc)[0];
  // Midpoint and end are the two moves of the drag; the press point is not counted among these
  // draw points.
  EXPECT_EQ(jarr(stroke, "draw_data").size(), 2u);
  EXPECT_EQ(ItemColor(stroke), 0x00FF00u);
  const Json& dot = AnnotationItems(doc)[1];
  // A press and release without movement still stores one draw point, at the press position.
  ASSERT_EQ(jarr(dot, "draw_data").size(), 1u);
  const PagePoint p = ReadPoint(jarr(dot, "draw_data")[0]);
  EXPECT_EQ(view.PageToDevice(p.x, p.y), QPointF(300, 500));
  EXPECT_NE(modes.tool, AnnotTool::Pen);
  // Grabbing the viewport repaints it, so the stored dot must show in green.
  const QImage img = view.viewport()->grab().toImage();
  EXPECT_EQ(img.pixelColor(300, 500), QColor(Qt::green));
}

TEST_F(AnnotGesturesTest, HighlighterOverAWordCoversItAtBothZooms) {
  press(AnnotButton::Highlight);
  // The highlighter enables text selection so that the drag selects the word under it.
  EXPECT_TRUE(view.AllowUserTextSelection());
  const QRectF w = wordRect("World");
  // The drag runs along the word's vertical centre, starting and ending 1 px inside its edges.
  drag({w.left() + 1, w.center().y()}, {w.right() - 1, w.center().y()});
  ASSERT_EQ(AnnotationCount(doc), 1u);
  const Json& h = AnnotationItems(doc)[0];
  ASSERT_EQ(jarr(h, "point_data").size(), 1u);
  EXPECT_NE(modes.tool, AnnotTool::Highlight);
  // Switching the tool off disables selection again.
  EXPECT_FALSE(view.AllowUserTextSelection());
  // Clears the text selection so its colour does not mix into the pixel check below.
  view.ClearSelection();
  for (int zoom : {100, 200}) {
    view.SetZoomPercentage(zoom);
    const QRectF word = wordRect("World");
    const PageBox b = ReadBox(jarr(h, "point_data")[0]);
    // The stored box is in page coordinates and is mapped again at each zoom. Normalising puts the
    // corners in order after the y flip.
    const QRectF painted = QRectF(view.PageToDevice(b.left, b.top), view.PageToDevice(b.right, b.bottom)).normalized();
    SCOPED_TRACE(zoom);
    EXPECT_NEAR(painted.left(), word.left(), 1.5);
    EXPECT_NEAR(painted.right(), word.right(), 1.5);
    const QImage img = view.viewport()->grab().toImage();
    // Paper between the letters is yellow-tinted.
    int tinted = 0;
    for (int x = int(word.left()); x < int(word.right()); ++x) {
      const QColor c = img.pixelColor(x, int(word.top()) + 1);
      // A pixel counts as tinted when red stays above 245 and blue falls within 115..135, around
      // the 125 of white paper under the highlight.
      if (c.blue() > 115 && c.blue() < 135 && c.red() > 245) ++tinted;
    }
    // More than a third of the row must be tinted; the rest allows for glyph pixels.
    EXPECT_GT(tinted, word.width() / 3);
  }
}

TEST_F(AnnotGesturesTest, NoteToolHandsThePlaceToTheEditor) {
  press(AnnotButton::Text);
  send(QEvent::MouseButtonPress, {150, 200}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {150, 200}, Qt::NoButton);
  // The placed box is 50 by 50 device pixels from the press point, handed over with the tab name.
  EXPECT_EQ(placed, std::vector<std::string>{"TabSheet1 150,200 200,250"});
  EXPECT_NE(modes.tool, AnnotTool::Text);
  // The gesture only hands the place over: the document gains nothing here.
  EXPECT_EQ(AnnotationCount(doc), 0u);  // written by the editor
}

TEST_F(AnnotGesturesTest, DoubleClickDeletesWithConfirmationButOpensNotes) {
  // The mapper takes the view's current zoom and offset, so the items sit at these device points.
  const auto map = MapperOf(view);
  AppendAnnotation(doc, MakeRectangle(0, 255, {100, 100}, {200, 200}, map));
  AppendAnnotation(doc, MakeNote(0, FontSpec{"Tahoma", 8}, "d", "t", NoteDragRect({300, 300}), map));
  press(AnnotButton::Delete);
  // A move to the spot, then the press, release, double-click and release that Qt delivers for a
  // double-click.
  auto dbl = [&](QPointF at) {
    send(QEvent::MouseMove, at, Qt::NoButton);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
  };
  dbl({320, 320});  // the note: opened, not deleted
  // 1 is the note's position in data.
  EXPECT_EQ(opened, std::vector<std::size_t>{1});
  EXPECT_TRUE(dialogs.shown.empty());
  // The first confirmation is cancelled, so the rectangle stays. The second has no queued answer
  // and the rectangle is deleted.
  dialogs.answers.push_back(DialogAnswer::Cancel);
  dbl({150, 150});
  EXPECT_EQ(AnnotationCount(doc), 2u);
  dbl({150, 150});
  ASSERT_EQ(AnnotationCount(doc), 1u);
  EXPECT_EQ(ItemType(AnnotationItems(doc)[0]), "NOTES");
  // Only the rectangle asked, twice with the same text; the note's double-click asked nothing.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Hapus Anotasi?", "Hapus Anotasi?"}));
}

}  // namespace
