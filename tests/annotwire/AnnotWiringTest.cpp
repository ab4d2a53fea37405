/*
 * End-to-end tests of the reader's annotation and reading controls, built on a real TFormMain with
 * its reader controller, the annotation windows and the copy-with-citation wiring. They run over a
 * served sample book, scripted dialogs and a task queue that the tests run by hand. Each test
 * opens books through open, which serves the PDF, fills the book details and runs the download
 * tasks. It then drives the page viewport with mouse and key events sent synchronously. Results
 * are read back from the active tab's TReaderSettings (mostly its AnnotationObject), from pixels
 * grabbed off the viewport, and from the toolbar, side panel and notice widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "AnnotTools.h"
#include "AnnotWidgets.h"
#include "AnnotationDocument.h"
#include "AnnotationWiring.h"
#include "CaretReading.h"
#include "PageAccessible.h"
#include "FakePorts.h"
#include "Main.h"
#include "Notes.h"
#include "PagoraLibs.h"
#include "PdfFixtures.h"
#include "ReaderController.h"
#include "AnnotSettings.h"
#include "ReaderWidgets.h"
#include "Shell.h"
#include "StickyNotes.h"
#include "ReaderFixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

namespace fs = std::filesystem;
using namespace tavirel;
using namespace tavirel::annot;

namespace {

// Returns the first top-level widget of type W, or nullptr when there is none. The annotation
// windows are found this way because the fixture keeps no typed pointer to them.
template <class W>
W* window() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* w = qobject_cast<W*>(t)) return w;
  return nullptr;
}

// Loose test for red in rendered pixels that tolerates antialiasing and blending: strong red with
// weak green and blue.
bool reddish(const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }

// The main window, its reader and the annotation wiring, with the service faked:
// annotations sent on return come back on the next borrow.
class AnnotWiringTest : public test::ReaderFixture {
 protected:
  // Built in this order: session, main window, reader, then the annotation windows and the copy
  // wiring attached to the main window and the controller.
  void SetUp() override {
    openSession("tavirel-annotwire", test::Cache::Inside);

    // Without a session the first show only asks for a restart; Cancel keeps it open.
    TFormMain::Shell shell;
    shell.dialogs = &dialogs;
    shell.tasks = &tasks;
    main = std::make_unique<TFormMain>(shell, appState);
    startReader(*main, *main);
    // Set before any book opens, so annotations sent on return are kept and handed back on the
    // next borrow.
    service.keepsAnnotations = true;
    annotations = createAnnotationWindows(*main, *controller, dialogs);
    wireCopyWithCitation(*main, *controller, dialogs);
    dialogs.answers = {DialogAnswer::Cancel};
    main->resize(1100, 900);
    main->show();
    // About twenty short waits let the first show and its queued events settle before the startup
    // dialogs are cleared.
    for (int i = 0; i < 20; ++i) QTest::qWait(5);
    // Cleared so that each test's checks on dialogs.shown see only that test's own dialogs.
    dialogs.shown.clear();
    dialogs.answers.clear();
  }
  void closeWindows() override {
    // The annotation windows are released before the main window they were wired to.
    annotations.reset();
    main.reset();
  }

  // Serves a book with the given page count and details and opens it in a new active tab. romawi
  // is the number of leading pages labelled with roman numerals, and outline pairs chapter titles
  // with page indexes.
  void open(const std::string& id = "7", int pages = 3, int romawi = 0, const std::string& judul = "",
            std::vector<std::pair<QString, int>> outline = {}) {
    serve(outline.empty() ? pvtest::longBook(pages) : pvtest::withOutline(pvtest::longBook(pages), outline));
    session->FDetailContentJson = Json{{"code", "200"},
                                       {"data",
                                        {{"id", id},
                                         {"judul", judul.empty() ? "Buku " + id : judul},
                                         {"nama_pc_file", "b.pdf"},
                                         {"halaman_total", pages},
                                         {"halaman_romawi", romawi},
                                         {"penulis", "Penulis"},
                                         {"penerbit", "Penerbit"},
                                         {"tahun_terbit", "2020"}}}};
    // The download runs as queued tasks, and runAll finishes it synchronously so the tab exists
    // when the asserts run.
    controller->reader().startBookDownload();
    tasks.runAll();
    ASSERT_NE(view(), nullptr);
    ASSERT_NE(state(), nullptr);
    QApplication::processEvents();
  }

  // Both accessors follow the active tab, so after a tab switch they refer to the other book.
  TPdfControl* view() const { return controller->view(controller->activeTab()); }
  TReaderSettings* state() const { return controller->reader().registry().settingsOf(controller->activeTab()); }
  // The annotation items of the active tab's settings.
  const Json& items() const { return AnnotationItems(state()->AnnotationObject); }

  // The event's button is always the left one and only the held buttons vary. sendEvent delivers
  // it at once, so the handler has run by the time send returns.
  void send(QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
    QMouseEvent ev(type, pos, view()->viewport()->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &ev);
  }
  // The order Qt produces for a real double click: press, release, double-click, release.
  void doubleClick(QPointF at) {
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  // One move at the midpoint and one at the end, so the handler sees motion with the button held
  // before the release.
  void drag(QPointF from, QPointF to) {
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  QImage shot() const { return view()->viewport()->grab().toImage(); }
  // The middle of the rectangle's top edge, drawn 2 pixels wide.
  bool topEdgeRed(const QImage& img) const {
    // Checks three rows around from.y() at the horizontal middle, which allows one pixel of
    // rounding either way around a 2 pixel edge.
    const int x = int((from.x() + to.x()) / 2);
    for (int y = int(from.y()) - 1; y <= int(from.y()) + 1; ++y)
      if (reddish(img.pixelColor(x, y))) return true;
    return false;
  }
  // A 140 by 60 pixel box placed relative to the page rectangle, so it lands on the same part of
  // the page wherever the page sits in the viewport.
  void placeRectangle() {
    const QRect page = view()->GetPageRect();
    from = QPointF(page.left() + 80, page.top() + 200);
    to = QPointF(page.left() + 220, page.top() + 260);
  }
  void key(QWidget* w, QEvent::Type type, int k, Qt::KeyboardModifiers mods) {
    QKeyEvent ev(type, k, mods);
    QApplication::sendEvent(w, &ev);
  }
  // Press, release, then the second press as the system sends a double click.
  void doubleClickButton(QAbstractButton* b, bool secondPressToo) {
    const QPoint c = b->rect().center();
    auto sendTo = [&](QEvent::Type t, Qt::MouseButtons held) {
      QMouseEvent ev(t, c, b->mapToGlobal(c), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(b, &ev);
    };
    sendTo(QEvent::MouseButtonPress, Qt::LeftButton);
    sendTo(QEvent::MouseButtonRelease, Qt::NoButton);
    // Both sequences are exercised, with and without a second press ahead of the double-click
    // event.
    if (secondPressToo) sendTo(QEvent::MouseButtonPress, Qt::LeftButton);
    sendTo(QEvent::MouseButtonDblClick, Qt::LeftButton);
    sendTo(QEvent::MouseButtonRelease, Qt::NoButton);
  }
  void drawRectangle() {
    // A single click arms the tool for one use, which the drag then spends.
    placeRectangle();
    QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
    drag(from, to);
  }

  std::unique_ptr<TFormMain> main;
  AnnotationWindowsPtr annotations;
  // What the service keeps of the annotations sent to it.
  std::string& saved = service.keptAnnotations;
  // Device corners of the last rectangle placed, shared by the drawing helpers and topEdgeRed.
  QPointF from, to;
};

TEST_F(AnnotWiringTest, RectangleToolStoresPageCoordinatesPaintsAndHidesWithTheViewBox) {
  open();
  placeRectangle();
  // Nothing red yet where the rectangle will go, so the later check can only pass because of the
  // new outline.
  EXPECT_FALSE(topEdgeRed(shot()));
  QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
  EXPECT_TRUE(state()->CurrentTool == AnnotTool::Rect);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), ACTIVE_TOOL_COLOR);
  // Arming a tool also switches the annotation view on.
  EXPECT_TRUE(main->AnnotView->isChecked());
  EXPECT_TRUE(state()->CurrentAnnotViewState);

  drag(from, to);
  ASSERT_EQ(items().size(), 1u);
  const Json& r = items()[0];
  EXPECT_EQ(ItemType(r), "RECTANGLE");
  // The stored 0x0000FF is painted red below, just as the stored 0xFF0000 of the pen test is
  // painted blue: the stored value holds the channels in the reverse of the on-screen RGB order.
  EXPECT_EQ(ItemColor(r), 0x0000FFu);
  const PageBox b = ReadBox(jobj(r, "point"));
  // Corners are stored as page coordinates, converted from the drag's device points by the same
  // view.
  const QPointF tl = view()->DeviceToPage(from), br = view()->DeviceToPage(to);
  EXPECT_NEAR(b.left, tl.x(), 1e-6);
  EXPECT_NEAR(b.top, tl.y(), 1e-6);
  EXPECT_NEAR(b.right, br.x(), 1e-6);
  EXPECT_NEAR(b.bottom, br.y(), 1e-6);
  // Single use: the tool is off again and its glyph black.
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::Rect);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), INACTIVE_TOOL_COLOR);

  EXPECT_TRUE(topEdgeRed(shot()));
  EXPECT_FALSE(reddish(shot().pixelColor(((from + to) / 2).toPoint())));  // hollow

  // AnnotView toggles the painting off and on again; the stored item is untouched either way.
  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  EXPECT_FALSE(state()->CurrentAnnotViewState);
  EXPECT_FALSE(topEdgeRed(shot()));
  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  EXPECT_TRUE(topEdgeRed(shot()));

  // At 200 % the outline follows the page: drawn where the stored corners now are.
  main->cmbZoom->setCurrentIndex(3);
  // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the zoom
  // handler.
  emit main->cmbZoom->activated(3);
  ASSERT_EQ(view()->ZoomPercentage(), 200);
  // The stored corners mapped back at 200 %: the box that was 140 pixels wide is now about 280.
  from = view()->PageToDevice(b.left, b.top);
  to = view()->PageToDevice(b.right, b.bottom);
  EXPECT_NEAR(to.x() - from.x(), 2 * 140, 2);
  EXPECT_TRUE(topEdgeRed(shot()));
  // The streamed message, and with it front(), is evaluated only when the expectation fails.
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().front();
}

// Two annotation items alike: the same members in the same order, the same
// whole numbers, page coordinates within a pixel of each other.
void expectAlike(const Json& a, const Json& b, const std::string& where) {
  ASSERT_EQ(a.type(), b.type()) << where;
  if (a.is_object()) {
    ASSERT_EQ(a.size(), b.size()) << where;
    auto i = a.begin();
    auto j = b.begin();
    // Members are walked side by side, so the same keys in a different order fail.
    for (; i != a.end(); ++i, ++j) {
      ASSERT_EQ(i.key(), j.key()) << where;
      expectAlike(i.value(), j.value(), where + "." + i.key());
    }
  } else if (a.is_array()) {
    ASSERT_EQ(a.size(), b.size()) << where;
    for (size_t k = 0; k < a.size(); ++k) expectAlike(a[k], b[k], where + "[" + std::to_string(k) + "]");
  } else if (a.is_number_float()) {
    // Floating values here are page coordinates, and a tolerance of 1.0 absorbs rounding through
    // different device layouts.
    EXPECT_NEAR(a.get<double>(), b.get<double>(), 1.0) << where;
  } else {
    EXPECT_EQ(a, b) << where;
  }
}

TEST_F(AnnotWiringTest, AnnotationsLandOnTheirPageAndTheDocumentIsTheSameWhateverTheViewMode) {
  using L = TPdfViewState::Layout;
  struct Mode {
    const char* name;
    TPdfViewState state;
  };
  // Besides the layout, the states differ in rotation and, in one case, in night mode; the first
  // mode is the default state.
  const Mode modes[] = {{"one page", {}},
                        {"continuous", {L::Continuous, true, 0, false}},
                        {"two pages", {L::TwoPages, true, 0, false}},
                        {"one page turned", {L::SinglePage, true, 90, false}},
                        {"two pages turned, at night", {L::TwoPages, true, 270, true}},
                        {"continuous upside down", {L::Continuous, true, 180, false}}};
  open("7", 4);
  view()->ZoomTo(50);  // two pages one under the other fit in the window
  // Where a page point of any page laid out is drawn, turned as the view turns its pages.
  auto devicePoint = [&](int page, QPointF pt) {
    const QRect r = view()->PageRectOf(page);
    // s and t are the point's fractions across and down a 595 by 842 point page whose y runs
    // upward. For example, (100, 700) gives s ≈ 0.168 and t ≈ 0.169, and at 90 degrees u = 1 − t ≈
    // 0.831 and v = s ≈ 0.168.
    const double s = pt.x() / 595, t = (842 - pt.y()) / 842;
    double u = s, v = t;
    switch (view()->ViewState().rotation) {
      case 90: u = 1 - t, v = s; break;
      case 180: u = 1 - s, v = 1 - t; break;
      case 270: u = t, v = 1 - s; break;
      default: break;
    }
    return QPointF(r.left() + u * r.width(), r.top() + v * r.height());
  };
  std::vector<Json> made;
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    // Applied to tab 0, the only tab open.
    controller->setViewState(0, m.state);
    view()->SetPageIndex(1);
    QApplication::processEvents();
    // A rectangle on page 1 (index), then a pen stroke on the page after it.
    QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
    from = devicePoint(1, QPointF(100, 700));
    to = devicePoint(1, QPointF(300, 600));
    drag(from, to);
    // In the one-page layout page 2 must be turned to before it is laid out; the next assert
    // checks that it is on screen.
    if (m.state.layout == L::SinglePage) view()->SetPageIndex(2);
    QTest::mouseClick(main->btnAnnotPen, Qt::LeftButton);
    ASSERT_FALSE(view()->PageRectOf(2).isEmpty());
    const QPointF dot = devicePoint(2, QPointF(200, 400));
    send(QEvent::MouseButtonPress, dot, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, dot, Qt::NoButton);
    // Items build up across the modes, so the last two are the ones this mode made.
    ASSERT_GE(items().size(), 2u);
    const Json& rect = items()[items().size() - 2];
    const Json& ink = items().back();
    EXPECT_EQ(ItemPage(rect), 1);
    EXPECT_EQ(ItemPage(ink), 2);
    made.push_back(rect);
    made.push_back(ink);
    // Drawn where it was made, in the member's colour, night or not.
    if (m.state.layout != L::SinglePage) {
      const QPointF mid = devicePoint(1, QPointF(200, 700));
      bool red = false;
      const QImage img = shot();
      // A 5 by 5 window around the expected middle of the rectangle's top edge allows for rounding
      // in the mapping.
      for (int dy = -2; dy <= 2 && !red; ++dy)
        for (int dx = -2; dx <= 2 && !red; ++dx) red = reddish(img.pixelColor(mid.toPoint() + QPoint(dx, dy)));
      EXPECT_TRUE(red);
    }
  }
  // made holds a rectangle and an ink stroke in turn, so made[i % 2] is the first mode's item of
  // the same kind and i / 2 is the mode that made made[i]. Each later mode must store the same
  // JSON within a pixel.
  for (size_t i = 2; i < made.size(); ++i) expectAlike(made[i % 2], made[i], std::string(modes[i / 2].name));
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().front();
}

TEST_F(AnnotWiringTest, PenClickWithoutMovementStoresAOnePointStrokeAndTurnsTheViewOn) {
  open();
  // The view is toggled on and then off first, so the later check shows that the pen tool itself
  // turns it back on.
  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  ASSERT_TRUE(state()->CurrentAnnotViewState);
  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  ASSERT_FALSE(state()->CurrentAnnotViewState);

  QTest::mouseClick(main->btnAnnotPen, Qt::LeftButton);
  EXPECT_TRUE(main->AnnotView->isChecked());
  const QRect page = view()->GetPageRect();
  const QPointF p(page.left() + 150, page.top() + 300);
  // Press and release at one spot, with no move between them.
  send(QEvent::MouseButtonPress, p, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, p, Qt::NoButton);
  ASSERT_EQ(items().size(), 1u);
  const Json& ink = items()[0];
  EXPECT_EQ(ItemType(ink), "INK");
  EXPECT_EQ(ItemColor(ink), 0xFF0000u);
  ASSERT_EQ(jarr(ink, "draw_data").size(), 1u);
  const PagePoint q = ReadPoint(jarr(ink, "draw_data")[0]);
  // The one stored point maps back to the pixel that was clicked.
  EXPECT_EQ(view()->PageToDevice(q.x, q.y).toPoint(), p.toPoint());
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::Pen);
  const QColor c = shot().pixelColor(p.toPoint());
  EXPECT_TRUE(c.blue() > 180 && c.red() < 90) << c.name().toStdString();
}

TEST_F(AnnotWiringTest, ToolsSwitchEachOtherOffAndTheDeleteToolStaysOn) {
  open();
  QTest::mouseClick(main->btnAnnotHighlight, Qt::LeftButton);
  // The highlighter works through text selection, so arming it enables selection.
  EXPECT_TRUE(view()->AllowUserTextSelection());
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::Highlight);
  EXPECT_EQ(GlyphColor(main->btnAnnotHighlight), INACTIVE_TOOL_COLOR);
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), ACTIVE_TOOL_COLOR);
  EXPECT_FALSE(view()->AllowUserTextSelection());
  // Text selection is a tool of its own, yet it leaves the delete mode on, and a second click
  // switches it off.
  QTest::mouseClick(main->btnTextSelect, Qt::LeftButton);
  EXPECT_TRUE(state()->CurrentTool == AnnotTool::TextSelect);
  EXPECT_TRUE(state()->CurrentAnnotDeleteState);
  EXPECT_TRUE(view()->AllowUserTextSelection());
  QTest::mouseClick(main->btnTextSelect, Qt::LeftButton);
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::TextSelect);
  EXPECT_FALSE(view()->AllowUserTextSelection());
}

TEST_F(AnnotWiringTest, HighlighterCoversTheWordInItsColourAndLeavesNoSelection) {
  open();
  QTest::mouseClick(main->btnAnnotHighlight, Qt::LeftButton);
  ASSERT_TRUE(view()->AllowUserTextSelection());
  const int at = static_cast<int>(view()->CurrentPageText().indexOf("some words"));
  // Device rectangle of the 10 characters starting at "some words".
  const QRectF w = view()->PageToDevice(view()->GetTextRects(at, 10).at(0));
  // Insetting one pixel from each end keeps both the start and the end of the drag inside the
  // word.
  drag({w.left() + 1, w.center().y()}, {w.right() - 1, w.center().y()});
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(ItemType(items()[0]), "HIGHLIGHT");
  EXPECT_EQ(jarr(items()[0], "point_data").size(), 1u);
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::Highlight);
  EXPECT_FALSE(view()->AllowUserTextSelection());
  EXPECT_FALSE(view()->HasSelection());
  // Paper between the letters is yellow, not the selection's blue under yellow.
  const QImage img = shot();
  int yellow = 0, other = 0;
  // Samples the row just inside the top of the word box; blue-dominant pixels there would mean a
  // selection was drawn under the highlight.
  for (int x = int(w.left()) + 1; x < int(w.right()); ++x) {
    const QColor c = img.pixelColor(x, int(w.top()) + 1);
    if (c.red() > 220 && c.green() > 220 && c.blue() < 150) ++yellow;
    else if (c.blue() > c.red()) ++other;
  }
  EXPECT_GT(yellow, int(w.width()) / 2);
  EXPECT_EQ(other, 0);
}

// From the keyboard: a selection made without the mouse (as the caret keys
// make it) and Ctrl+H give the same highlight as the highlighter's drag.
TEST_F(AnnotWiringTest, CtrlHHighlightsTheSelectionAsTheHighlighterDoes) {
  open();
  QTest::mouseClick(main->btnAnnotHighlight, Qt::LeftButton);
  const int at = static_cast<int>(view()->CurrentPageText().indexOf("some words"));
  const QRectF w = view()->PageToDevice(view()->GetTextRects(at, 10).at(0));
  drag({w.left() + 1, w.center().y()}, {w.right() - 1, w.center().y()});
  ASSERT_EQ(items().size(), 1u);
  // Copied by value, because the undo below removes the item that a reference would point at.
  const auto byMouse = items()[0];
  // Ctrl+Z removes the mouse highlight, so Ctrl+H starts from an empty document.
  QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(items().empty());
  // Select sets the selection without the mouse, as the caret keys do.
  view()->Select(at, 10);
  ASSERT_TRUE(view()->HasSelection());
  ASSERT_FALSE(view()->SelectionRects().empty());
  QTest::keyClick(view(), Qt::Key_H, Qt::ControlModifier);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0], byMouse);
  EXPECT_FALSE(view()->HasSelection());
}

// Ctrl+M on a selection made with the caret keys: the note is placed at the
// selection's start and opened for typing, and it reaches the document as the
// note tool's click at that point makes it.
TEST_F(AnnotWiringTest, CtrlMMakesANoteAtTheCaretSelectionAsTheNoteToolDoes) {
  // The sticky editor already exists after setup, before any book is open.
  auto* sticky = window<TFormSticky>();
  ASSERT_TRUE(sticky);
  open("7", 3);
  view()->setFocus();
  // With caret reading on, Shift+Right extends a selection from the caret, and four presses select
  // four characters.
  CaretReading::of(view())->setOn(true);
  for (int i = 0; i < 4; ++i) QTest::keyClick(view(), Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_TRUE(view()->HasSelection());
  const QRectF start = view()->PageToDevice(view()->SelectionRects().front());

  // The view is off beforehand, so the next checks show that Ctrl+M turns it on.
  ASSERT_FALSE(state()->CurrentAnnotViewState);
  QTest::keyClick(view(), Qt::Key_M, Qt::ControlModifier);
  ASSERT_TRUE(sticky->isVisible());
  EXPECT_EQ(sticky->focusWidget(), sticky->RichEdit1);
  EXPECT_FALSE(view()->HasSelection());
  // The note is seen once kept: the annotations are shown, as the tool shows them.
  EXPECT_TRUE(state()->CurrentAnnotViewState);
  QTest::keyClicks(sticky->RichEdit1, QStringLiteral("Baca lagi"));
  QTest::keyClick(sticky->RichEdit1, Qt::Key_Escape);  // keeps what was typed
  EXPECT_FALSE(sticky->isVisible());
  ASSERT_EQ(items().size(), 1u);
  const Json byKeys = items()[0];
  EXPECT_EQ(ItemType(byKeys), "NOTES");
  EXPECT_EQ(ItemPage(byKeys), 0);
  EXPECT_EQ(jstr(byKeys, "text"), "Baca lagi");

  // Undo clears the note, so the same note can be made again with the note tool and compared.
  QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(items().empty());
  QTest::mouseClick(main->btnAnnotText, Qt::LeftButton);
  // A move comes before the press, as with a real pointer reaching the spot.
  send(QEvent::MouseMove, start.topLeft(), Qt::NoButton);
  send(QEvent::MouseButtonPress, start.topLeft(), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start.topLeft(), Qt::NoButton);
  ASSERT_TRUE(sticky->isVisible());
  sticky->RichEdit1->setPlainText(QStringLiteral("Baca lagi"));
  sticky->btnSaveNotesClick();
  ASSERT_EQ(items().size(), 1u);
  // The tool's note at the selection start matches the keyboard's note field for field.
  EXPECT_EQ(items()[0], byKeys);

  // Nothing selected and no caret: nothing placed, and the member is told how.
  CaretReading::of(view())->setOn(false);
  view()->ClearSelection();
  QTest::keyClick(view(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_FALSE(sticky->isVisible());
  EXPECT_TRUE(main->ReaderNotice->label()->text().contains("Ctrl+M"));
  EXPECT_EQ(items().size(), 1u);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(AnnotWiringTest, ModesAndGlyphsBelongToTheirTab) {
  open("7");
  // Delete mode is switched on in book 7, and then book 8 opens in a second tab.
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  open("8");
  ASSERT_EQ(controller->activeTab(), 1);
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), INACTIVE_TOOL_COLOR);
  QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), ACTIVE_TOOL_COLOR);

  // Back to tab 0: its delete mode returns, and tab 1's armed rectangle tool does not show here.
  main->PageControl1->setCurrentIndex(0);
  EXPECT_TRUE(state()->CurrentAnnotDeleteState);
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::Rect);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), INACTIVE_TOOL_COLOR);
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), ACTIVE_TOOL_COLOR);
  // A drag here makes nothing: the rectangle tool is on in the other tab only.
  placeRectangle();
  drag(from, to);
  EXPECT_TRUE(items().empty());

  main->PageControl1->setCurrentIndex(1);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), ACTIVE_TOOL_COLOR);
  drag(from, to);
  EXPECT_EQ(items().size(), 1u);
  // Tab 1's drag lands in its own document, and tab 0's document stays empty.
  EXPECT_TRUE(AnnotationItems(controller->reader().registry().settingsOf(0)->AnnotationObject).empty());
}

TEST_F(AnnotWiringTest, NotesGoThroughTheEditorAndViewerAndTheDeleteToolRemovesShapes) {
  auto* sticky = window<TFormSticky>();
  auto* notes = window<TFormNotes>();
  auto* colours = window<TFormAnnotSettings>();
  ASSERT_TRUE(sticky && notes && colours);
  QTest::mouseClick(main->btnAnnotSettings, Qt::LeftButton);
  // The settings button is tried before open to show that it needs a book.
  EXPECT_FALSE(colours->isVisible());  // no book open
  open();
  QTest::mouseClick(main->btnAnnotSettings, Qt::LeftButton);
  EXPECT_TRUE(colours->isVisible());
  colours->hide();

  drawRectangle();
  QTest::mouseClick(main->btnAnnotText, Qt::LeftButton);
  // 300 pixels right of the rectangle, so the note's spot does not overlap it.
  const QPointF n = from + QPointF(300, 0);
  send(QEvent::MouseMove, n, Qt::NoButton);
  send(QEvent::MouseButtonPress, n, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, n, Qt::NoButton);
  ASSERT_TRUE(sticky->isVisible());
  // The note tool is single use as well: it is off once the editor opens.
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::Text);
  sticky->RichEdit1->setPlainText("Baca lagi");
  sticky->btnSaveNotesClick();
  ASSERT_EQ(items().size(), 2u);
  EXPECT_EQ(ItemType(items()[1]), "NOTES");
  EXPECT_EQ(jstr(items()[1], "text"), "Baca lagi");

  // The delete tool asks before removing a shape and leaves notes to the viewer.
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  // Only one answer is queued: the first question gets Cancel, and the second double click deletes
  // the rectangle.
  dialogs.answers = {DialogAnswer::Cancel};
  doubleClick((from + to) / 2);
  EXPECT_EQ(items().size(), 2u);
  doubleClick((from + to) / 2);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{AskDeleteAnnotation, AskDeleteAnnotation}));

  // A double click inside the note opens the viewer instead of asking, even with the delete tool
  // on.
  doubleClick(n + QPointF(10, 10));
  ASSERT_TRUE(notes->isVisible());
  EXPECT_EQ(notes->RichEdit1->toPlainText(), "Baca lagi");
  EXPECT_EQ(items().size(), 1u);
  // The viewer's delete slot, called directly, removes the note and hides the viewer.
  notes->Button2Click();
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(notes->isVisible());
}

TEST_F(AnnotWiringTest, AnnotationsComeBackAfterAReturnAndANewBorrow) {
  open();
  drawRectangle();
  ASSERT_EQ(items().size(), 1u);
  const Json made = items()[0];
  // Delete mode is on when the book is returned, to show that it is not carried into the next
  // borrow.
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  ASSERT_EQ(GlyphColor(main->btnAnnotDelete), ACTIVE_TOOL_COLOR);

  // The return raises ReturnQuestion and completes once the queued tasks run, closing the tab.
  QTest::mouseClick(main->btnReturn, Qt::LeftButton);
  tasks.runAll();
  ASSERT_EQ(view(), nullptr);
  // The service received and kept the annotations.
  ASSERT_FALSE(saved.empty());

  // The same book, borrowed again, is served its kept annotations.
  open();
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), INACTIVE_TOOL_COLOR);
  EXPECT_FALSE(state()->CurrentAnnotDeleteState);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0], made);
  // Whether the view is on after reopening is not fixed here, so it is switched on when needed.
  if (!main->AnnotView->isChecked()) QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  ASSERT_TRUE(state()->CurrentAnnotViewState);
  EXPECT_TRUE(topEdgeRed(shot()));
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{ReturnQuestion});
}

TEST_F(AnnotWiringTest, PageBoxTakesATypedPageOnEnterAndOtherwiseShowsTheLabel) {
  // 24 pages with the first 4 labelled in roman numerals, so printed page 1 is index 4.
  open("7", 24, 4);
  ASSERT_EQ(main->edPage->text(), "1/24");
  struct Row {
    const char* typed;
    int page;
  };
  // Trace: "12/24" is read as position 12 of 24, index 11; "iv" is roman page 4, index 3; a plain
  // "12" is printed page 12, 4 + 12 − 1 = 15; "zz" and "0" are rejected and leave index 15.
  const Row rows[] = {{"12/24", 11}, {"iv", 3}, {"12", 15}, {"zz", 15}, {"0", 15}, {"24/24", 23}, {"ii", 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    main->edPage->setFocus();
    main->edPage->selectAll();
    QTest::keyClicks(main->edPage, QString::fromLatin1(r.typed));
    QTest::keyClick(main->edPage, Qt::Key_Return);
    EXPECT_EQ(view()->PageIndex(), r.page);
    // After each Enter the box shows index + 1 over the total, whatever form was typed.
    EXPECT_EQ(main->edPage->text(), QStringLiteral("%1/24").arg(r.page + 1));
  }
  // Typed and left without Enter: the label comes back.
  main->edPage->setFocus();
  main->edPage->setText(QStringLiteral("9"));
  // editingFinished is emitted by hand to stand for leaving without Enter; the typed 9 is dropped
  // and the box shows the current page again.
  emit main->edPage->editingFinished();
  EXPECT_EQ(main->edPage->text(), "2/24");
  EXPECT_EQ(view()->PageIndex(), 1);
}

TEST_F(AnnotWiringTest, ReaderKeysTurnPagesAndTheZoomBoxShowsTheScale) {
  open("7", 6);
  view()->setFocus();
  struct Row {
    int key;
    Qt::KeyboardModifiers mods;
    int page;
    const char* zoomBox;
  };
  // The book opens at 100 %: a page taller than the window, as wide as it.
  const Row rows[] = {{Qt::Key_End, Qt::ControlModifier, 5, "100%"},
                      {Qt::Key_Home, Qt::ControlModifier, 0, "100%"},
                      {Qt::Key_Plus, Qt::ControlModifier, 0, "110%"},
                      {Qt::Key_Plus, Qt::ControlModifier, 0, "125%"},
                      {Qt::Key_Minus, Qt::ControlModifier, 0, "110%"},
                      {Qt::Key_0, Qt::ControlModifier, 0, "100%"},
                      {Qt::Key_Minus, Qt::ControlModifier, 0, "90%"},
                      {Qt::Key_Minus, Qt::ControlModifier, 0, "75%"},
                      {Qt::Key_Minus, Qt::ControlModifier, 0, "67%"},
                      {Qt::Key_Minus, Qt::ControlModifier, 0, "50%"},
                      {Qt::Key_Right, Qt::NoModifier, 1, "50%"},  // the page fits: arrows turn
                      {Qt::Key_Space, Qt::NoModifier, 2, "50%"},
                      {Qt::Key_Space, Qt::ShiftModifier, 1, "50%"},
                      {Qt::Key_Left, Qt::NoModifier, 0, "50%"}};
  // The rows run as one sequence, each checked after its key. Ctrl+Plus and Ctrl+Minus walk the
  // zoom steps 100, 110, 125 and back down to 50, Ctrl+0 returns to 100, and at 50 % the arrows
  // and Space turn pages.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    QTest::keyClick(view(), static_cast<Qt::Key>(r.key), r.mods);
    EXPECT_EQ(view()->PageIndex(), r.page);
    EXPECT_EQ(main->cmbZoom->currentText(), QString::fromLatin1(r.zoomBox));
    EXPECT_EQ(main->edPage->text(), QStringLiteral("%1/6").arg(r.page + 1));
  }
  // A fit mode zooms on from the scale it shows; the box follows.
  main->cmbZoom->setCurrentIndex(1);
  // As in the rectangle test, activated is emitted by hand; index 1 selects fit width.
  emit main->cmbZoom->activated(1);
  EXPECT_EQ(view()->ScaleMode(), TPdfControlScaleMode::smFitWidth);
  EXPECT_EQ(main->cmbZoom->currentText(), "Fit Width");
  // In fit-width mode the box shows a name rather than a scale, so the scale is read from the
  // view. Ctrl+Plus then steps up from it and switches back to plain zoom.
  const int shown = view()->EffectiveZoom();
  QTest::keyClick(view(), Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(view()->ScaleMode(), TPdfControlScaleMode::smZoom);
  EXPECT_EQ(main->cmbZoom->currentText(), QStringLiteral("%1%").arg(TPdfControl::NextZoomStep(shown, 1)));
  // A scale typed into the box.
  main->cmbZoom->lineEdit()->setText(QStringLiteral("150"));
  // A number typed into the combo's line edit and confirmed with Return sets that zoom, and the
  // box adds the percent sign.
  emit main->cmbZoom->lineEdit()->returnPressed();
  EXPECT_EQ(view()->ZoomPercentage(), 150);
  EXPECT_EQ(main->cmbZoom->currentText(), "150%");
}

TEST_F(AnnotWiringTest, CopyActsWhenTheChordIsPressedWhicheverKeyIsReleasedFirst) {
  // Six pages, the first two labelled in roman numerals, so index 3 is printed page 2, which the
  // citation gives as "Halaman : 2".
  open("7", 6, 2);
  view()->SetPageIndex(3);
  const int at = static_cast<int>(view()->CurrentPageText().indexOf("Page"));
  ASSERT_GE(at, 0);
  struct Row {
    const char* name;
    int key;
    bool ctrlUpFirst;
  };
  const Row rows[] = {{"C let go first", Qt::Key_C, false},
                      {"Ctrl let go first", Qt::Key_C, true},
                      {"Ctrl+Insert", Qt::Key_Insert, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    view()->Select(at, 4);
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    // Ctrl goes down first and carries its own modifier, as the system reports it.
    key(view(), QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    key(view(), QEvent::KeyPress, r.key, Qt::ControlModifier);
    // Copied as soon as the chord is down.
    const QString clip = QGuiApplication::clipboard()->text();
    // The citation lines come from the served book details plus the printed page and the selected
    // phrase, joined by CR LF with no trailing break.
    EXPECT_EQ(clip, QStringLiteral("Judul : Buku 7\r\nPenulis : Penulis\r\nPenerbit : Penerbit\r\n"
                                   "Tahun Terbit : 2020\r\nHalaman : 2\r\nFrase : Page"));
    // Either release order must leave the clipboard as it was copied at press time.
    if (r.ctrlUpFirst) {
      key(view(), QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
      key(view(), QEvent::KeyRelease, r.key, Qt::NoModifier);
    } else {
      key(view(), QEvent::KeyRelease, r.key, Qt::ControlModifier);
      key(view(), QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), clip);
    EXPECT_TRUE(main->ReaderNotice->isVisibleTo(main.get()));
    EXPECT_TRUE(main->ReaderNotice->label()->text().startsWith("Disalin")) << main->ReaderNotice->label()->text().toStdString();
    EXPECT_TRUE(main->ReaderNotice->label()->text().contains("Halaman : 2"));
  }
  // One record, however often it was copied; the button copies too.
  EXPECT_EQ(state()->TextCopyObject["data"].size(), 1u);
  QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
  // The copy button produces the same citation.
  main->btnCopy->click();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith("Frase : Page"));
  // Nothing selected: nothing copied, and the member is told.
  view()->ClearSelection();
  QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
  QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "earlier");
  EXPECT_TRUE(main->ReaderNotice->label()->text().startsWith("Pilih teks"));
  EXPECT_EQ(state()->TextCopyObject["data"].size(), 1u);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(AnnotWiringTest, ALockedToolStaysOnUntilClickedAgainOrEsc) {
  open();
  placeRectangle();
  struct Row {
    const char* how;
    std::function<void()> lock;
    std::function<void()> unlock;
  };
  // Three ways of locking the rectangle tool, each with its own way of unlocking it.
  const Row rows[] = {
      {"double click, second press delivered", [&] { doubleClickButton(main->btnAnnotRect, true); },
       [&] { QTest::keyClick(view(), Qt::Key_Escape); }},
      {"double click, no second press", [&] { doubleClickButton(main->btnAnnotRect, false); },
       [&] { QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton); }},
      {"Shift+click", [&] { QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton, Qt::ShiftModifier); },
       [&] { QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton, Qt::ShiftModifier); }},
  };
  std::size_t made = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.how);
    r.lock();
    ASSERT_TRUE(state()->CurrentTool == AnnotTool::Rect);
    EXPECT_FALSE(main->btnAnnotRect->autoRaise());  // the locked look
    // Three drags, each 10 pixels lower than the one before, make three rectangles while the tool
    // is locked.
    for (int i = 0; i < 3; ++i) drag(from + QPointF(0, 10 * i), to + QPointF(0, 10 * i));
    // made counts rectangles across all rows, because the document is not reset between them.
    made += 3;
    EXPECT_EQ(items().size(), made);
    EXPECT_TRUE(state()->CurrentTool == AnnotTool::Rect);
    EXPECT_EQ(GlyphColor(main->btnAnnotRect), ACTIVE_TOOL_COLOR);
    r.unlock();
    EXPECT_FALSE(state()->CurrentTool == AnnotTool::Rect);
    EXPECT_TRUE(main->btnAnnotRect->autoRaise());
    drag(from, to);  // off: nothing more
    EXPECT_EQ(items().size(), made);
  }
  // A single click is still single use; another tool ends a lock.
  QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
  drag(from, to);
  drag(from, to);
  // One click arms a single use, so of the two drags only the first makes a rectangle.
  EXPECT_EQ(items().size(), made + 1);
  // The pen is locked by a double click, and the lock ends when the rectangle tool is picked.
  doubleClickButton(main->btnAnnotPen, true);
  QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
  EXPECT_FALSE(state()->CurrentTool == AnnotTool::Pen);
  EXPECT_TRUE(main->btnAnnotPen->autoRaise());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(AnnotWiringTest, UndoRedoAndTheAnnotationListOfTheBookInFront) {
  open("7", 4);
  main->btnSidePanel->click();
  ASSERT_TRUE(main->sidePanel->isVisible());
  placeRectangle();
  // Locked, so both drags below make rectangles, one on page index 0 and one on index 2; Esc then
  // unlocks the tool.
  doubleClickButton(main->btnAnnotRect, true);
  drag(from, to);
  view()->SetPageIndex(2);
  drag(from, to);
  QTest::keyClick(view(), Qt::Key_Escape);
  ASSERT_EQ(items().size(), 2u);
  QTreeWidget* list = main->sidePanel->annotationList;
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(0), "3");  // the page's printed number
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Kotak");

  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    std::size_t items;
  };
  // Run in order: two undos empty the document, a third finds nothing to undo, Ctrl+Y redoes one,
  // Ctrl+Shift+Z redoes the other, and a further Ctrl+Y finds nothing left. The list follows each
  // step.
  const Step steps[] = {{Qt::Key_Z, Qt::ControlModifier, 1},
                        {Qt::Key_Z, Qt::ControlModifier, 0},
                        {Qt::Key_Z, Qt::ControlModifier, 0},
                        {Qt::Key_Y, Qt::ControlModifier, 1},
                        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 2},
                        {Qt::Key_Y, Qt::ControlModifier, 2}};
  for (const Step& s : steps) {
    QTest::keyClick(view(), static_cast<Qt::Key>(s.key), s.mods);
    EXPECT_EQ(items().size(), s.items);
    EXPECT_EQ(list->topLevelItemCount(), static_cast<int>(s.items));
  }
  // The list jumps to an annotation and deletes it after asking; undo brings it back.
  view()->SetPageIndex(0);
  list->setCurrentItem(list->topLevelItem(1));
  // setCurrentItem does not emit itemClicked, so the click is emitted by hand; it jumps to the
  // item's page.
  emit list->itemClicked(list->topLevelItem(1), 0);
  EXPECT_EQ(view()->PageIndex(), 2);
  // Cancel, then Ok: the first delete is refused and the second removes the rectangle on page
  // index 2.
  dialogs.answers = {DialogAnswer::Cancel, DialogAnswer::Ok};
  main->sidePanel->btnDeleteAnnotation->click();
  EXPECT_EQ(items().size(), 2u);
  main->sidePanel->btnDeleteAnnotation->click();
  ASSERT_EQ(items().size(), 1u);
  // The one left is the rectangle on page index 0.
  EXPECT_EQ(ItemPage(items()[0]), 0);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Hapus Anotasi?", "Hapus Anotasi?"}));
  QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(items().size(), 2u);

  // Another book has its own history and list.
  open("8", 4);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(items().empty());
  main->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(list->topLevelItemCount(), 2);
}

// Every kind of annotation from the keyboard alone: Ctrl+Shift+A reaches the
// list, Enter opens the annotation's page with the caret on it, and Delete
// goes through the same question and undo as the mouse and leaves the same
// document, with the change handed on to the local store.
TEST_F(AnnotWiringTest, EveryAnnotationKindIsListedJumpedToAndDeletedFromTheKeyboard) {
  auto* notes = window<TFormNotes>();
  auto* sticky = window<TFormSticky>();
  ASSERT_TRUE(notes && sticky);
  open("7", 4);
  int changes = 0;
  // Chains onto the existing onWork hook and counts only the calls not made for a return, each one
  // a change handed on to the local store.
  controller->reader().onWork = [&changes, prev = controller->reader().onWork](
                                    int tab, const TDetailBook& b, const TReaderSettings& s, bool returning) {
    if (prev) prev(tab, b, s, returning);
    if (!returning) ++changes;
  };
  // One of each kind, each on a page of its own but the note.
  const QString text = view()->CurrentPageText();
  const int word = static_cast<int>(text.indexOf("some words", text.indexOf("line 3 ")));
  QTest::mouseClick(main->btnAnnotHighlight, Qt::LeftButton);
  const QRectF w = view()->PageToDevice(view()->GetTextRects(word, 10).at(0));
  drag({w.left() + 1, w.center().y()}, {w.right() - 1, w.center().y()});
  view()->SetPageIndex(1);
  drawRectangle();
  view()->SetPageIndex(2);
  QTest::mouseClick(main->btnAnnotPen, Qt::LeftButton);
  drag(from + QPointF(0, 100), to + QPointF(0, 100));
  view()->SetPageIndex(1);
  QTest::mouseClick(main->btnAnnotText, Qt::LeftButton);
  const QPointF n = from + QPointF(300, 0);
  send(QEvent::MouseButtonPress, n, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, n, Qt::NoButton);
  sticky->RichEdit1->setPlainText(QStringLiteral("Baca lagi"));
  sticky->btnSaveNotesClick();
  ASSERT_EQ(items().size(), 4u);
  // Snapshot of the full four-item document: the highlight on page index 0, the rectangle on 1,
  // the ink on 2 and the note on 1, in that order.
  const Json all = state()->AnnotationObject;
  QTreeWidget* list = main->sidePanel->annotationList;

  // To the list and down to a row, from wherever the focus is.
  QApplication::setActiveWindow(main.get());
  // Opens the list with Ctrl+Shift+A from the page, then Home and one Down press per row select
  // the given row.
  auto toRow = [&](int row) {
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(main->sidePanel->isVisible());
    EXPECT_TRUE(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < row; ++i) QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(main->sidePanel->selectedAnnotation(), row);
  };

  // Enter: the page, the focus on it, and the caret on the annotation.
  struct Jump {
    int row;
    int page;
  };
  // Rows paired with their pages: the note in row 3 is on page index 1, like the rectangle.
  for (const Jump& j : {Jump{1, 1}, Jump{0, 0}, Jump{2, 2}, Jump{3, 1}}) {
    SCOPED_TRACE(j.row);
    view()->SetPageIndex(3);
    toRow(j.row);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(view()->PageIndex(), j.page);
    EXPECT_TRUE(view()->hasFocus());
    ASSERT_TRUE(CaretReading::of(view())->on());
    PageTextModel* m = PageTextModel::of(view());
    const PageBox box = ReadBox(jobj(items()[static_cast<size_t>(j.row)], "point"));
    const QRect caret = m->rectOf(m->caret(), m->caret() + 1);
    // The caret's line lies within 30 pixels of the annotation's top edge on screen.
    EXPECT_LT(std::abs(caret.center().y() - view()->PageToDevice(box.left, box.top).y()), 30);
    // Row 0 is the highlight, so its words are selected as well.
    if (j.row == 0) {
      EXPECT_EQ(m->text().text.mid(m->selectionStart(), m->selectionEnd() - m->selectionStart()), "some words");
      EXPECT_TRUE(view()->HasSelection());
    }
  }
  CaretReading::of(view())->setOn(false);
  view()->ClearSelection();

  // Tab goes on from the list to its buttons, those added later included.
  auto* extra = new QPushButton(QStringLiteral("Ekspor"));
  // A button added after setup must join the tab order after the delete button.
  main->sidePanel->addAnnotationAction(extra);
  QApplication::processEvents();  // shown by its layout
  toRow(1);
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_TRUE(main->sidePanel->btnDeleteAnnotation->hasFocus());
  QTest::keyClick(main->sidePanel->btnDeleteAnnotation, Qt::Key_Tab);
  EXPECT_TRUE(extra->hasFocus());
  // Esc goes back to the page.
  QTest::keyClick(extra, Qt::Key_Escape);
  EXPECT_TRUE(view()->hasFocus());

  // Delete, by the mouse and then by the keys, one kind at a time.
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  // With the delete tool on, each item is deleted by double click and then from the list, and both
  // ways must leave the same document.
  for (int row = 0; row < 4; ++row) {
    const Json& item = all["data"][static_cast<size_t>(row)];
    SCOPED_TRACE(ItemType(item));
    const bool note = ItemType(item) == "NOTES";
    view()->SetPageIndex(ItemPage(item));
    const PageBox b = ReadBox(jobj(item, "point"));
    // A note is hit just inside its corner; the other kinds are hit at the centre of their box.
    const QPointF hit = note ? view()->PageToDevice(b.left, b.top) + QPointF(10, 10)
                             : (view()->PageToDevice(b.left, b.top) + view()->PageToDevice(b.right, b.bottom)) / 2;
    dialogs.shown.clear();
    // One Ok for the single question the mouse path raises, from the delete tool or, for a note,
    // from the viewer.
    dialogs.answers = {DialogAnswer::Ok};
    const int before = changes;
    doubleClick(hit);
    if (note) {
      ASSERT_TRUE(notes->isVisible());
      notes->Button2Click();
    }
    ASSERT_EQ(items().size(), 3u);
    const Json byMouse = state()->AnnotationObject;
    const auto asked = dialogs.texts();
    EXPECT_GT(changes, before);
    // Undo restores the whole document, item order included.
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(state()->AnnotationObject, all);

    dialogs.shown.clear();
    // Cancel, then Ok, for the two Delete presses on the list.
    dialogs.answers = {DialogAnswer::Cancel, DialogAnswer::Ok};
    toRow(row);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(state()->AnnotationObject, all);  // cancelled
    const int keyed = changes;
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(state()->AnnotationObject, byMouse);
    // The keys raised the same question as the mouse, twice.
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{asked.front(), asked.front()}));
    EXPECT_EQ(asked.front(), note ? AskDeleteNote : AskDeleteAnnotation);
    EXPECT_GT(changes, keyed);
    // The keys stay on the list, on the row that took the deleted one's place.
    EXPECT_TRUE(list->hasFocus());
    // Deleting row 3 of four leaves no row 3, so the selection falls back to row 2, the new last
    // row.
    EXPECT_EQ(main->sidePanel->selectedAnnotation(), std::min(row, 2));
    QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(state()->AnnotationObject, all);
  }
}

TEST_F(AnnotWiringTest, SidePanelShowsThumbnailsInTheBackgroundAndJumps) {
  open("7", 5);
  EXPECT_FALSE(main->sidePanel->isVisible());  // hidden until asked for
  EXPECT_EQ(main->sidePanel->book(), nullptr);  // and nothing of the book built meanwhile
  main->btnSidePanel->click();
  TReaderSidePanel* panel = main->sidePanel;
  ASSERT_TRUE(panel->isVisible());
  // The outline is read by a helper process while the pages show.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->readingOutline(); }, 20000));
  EXPECT_FALSE(panel->hasOutline());  // this book has none, and the contents tab says so
  const int tabShown = panel->tabs->currentIndex();
  // The contents tree holds one row carrying the no-contents message.
  ASSERT_EQ(panel->outlineTree->topLevelItemCount(), 1);
  EXPECT_EQ(panel->outlineTree->topLevelItem(0)->text(0), "Buku ini tidak memiliki daftar isi");
  ASSERT_EQ(panel->thumbnailList->count(), 5);
  // Thumbnails render in the background; this waits up to 10 seconds for all five.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->thumbnailsDone() == 5; }, 10000));
  EXPECT_EQ(panel->thumbnailsDrafted(), 5);  // every page showed at least a quick draft on its way
  const QImage thumb = panel->thumbnailList->item(2)->icon().pixmap(TReaderSidePanel::ThumbnailWidth, 200).toImage();
  EXPECT_FALSE(thumb.isNull());
  emit panel->thumbnailList->itemClicked(panel->thumbnailList->item(3));
  EXPECT_EQ(view()->PageIndex(), 3);
  EXPECT_EQ(main->edPage->text(), "4/5");
  view()->SetPageIndex(1);
  // Turning the page moves the thumbnail selection with it.
  EXPECT_EQ(panel->thumbnailList->currentRow(), 1);
  main->btnSidePanel->click();
  EXPECT_FALSE(panel->isVisible());

  // A book with contents shows them first; a click opens the chapter's page.
  open("8", 5, 0, "", {{"Pendahuluan", 0}, {"Bab Dua", 2}, {"Penutup", 4}});
  main->btnSidePanel->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->hasOutline(); }, 20000));
  EXPECT_EQ(panel->tabs->currentIndex(), tabShown);  // the panel never switches by itself
  ASSERT_EQ(panel->outlineTree->topLevelItemCount(), 3);
  EXPECT_EQ(panel->outlineTree->topLevelItem(1)->text(0), "Bab Dua");
  emit panel->outlineTree->itemClicked(panel->outlineTree->topLevelItem(2), 0);
  EXPECT_EQ(view()->PageIndex(), 4);
  // The section being read is marked as the member reads on.
  EXPECT_EQ(panel->currentSection(), panel->outlineTree->topLevelItem(2));
  // Page index 3 lies after Bab Dua's start at 2 and before Penutup's at 4, so Bab Dua becomes the
  // current section and is shown bold.
  view()->SetPageIndex(3);
  EXPECT_EQ(panel->currentSection(), panel->outlineTree->topLevelItem(1));
  EXPECT_TRUE(panel->currentSection()->font(0).bold());
  EXPECT_FALSE(panel->outlineTree->topLevelItem(2)->font(0).bold());
  // Back to the first book: its pages, no contents.
  main->PageControl1->setCurrentIndex(0);
  EXPECT_FALSE(panel->hasOutline());
  EXPECT_EQ(panel->thumbnailList->count(), 5);
}

TEST_F(AnnotWiringTest, TitlesSearchTextsAndIdleNoticePerBook) {
  open("7", 3, 0, "Kopi & Teh");
  // Qt reads a single & in a tab label as a mnemonic marker, so a literal & is doubled.
  EXPECT_EQ(main->PageControl1->tabText(0), "Kopi && Teh");  // shown as "Kopi & Teh"
  QTest::keyClicks(main->edSearch, QStringLiteral("kopi"));
  open("8");
  EXPECT_EQ(main->edSearch->text(), "");
  QTest::keyClicks(main->edSearch, QStringLiteral("teh"));
  main->PageControl1->setCurrentIndex(0);
  EXPECT_EQ(main->edSearch->text(), "kopi");
  main->PageControl1->setCurrentIndex(1);
  EXPECT_EQ(main->edSearch->text(), "teh");

  // Two minutes before the idle return: a notice whose button keeps the book.
  TReader& r = controller->reader();
  // Ticks the idle timer of TabSheet2, book 8's tab, up to IdleWarningSeconds before the limit.
  for (int i = 0; i < IdleLimitSeconds - IdleWarningSeconds; ++i) r.TimerTick("TabSheet2_TimerIdle");
  ASSERT_FALSE(main->IdleNotice->isHidden());
  EXPECT_EQ(main->IdleNotice->label()->text().toStdString(), IdleWarningText("Buku 8"));
  EXPECT_EQ(main->IdleNotice->button()->text(), "Lanjut membaca");
  main->IdleNotice->button()->click();
  EXPECT_TRUE(main->IdleNotice->isHidden());
  // The notice button resets that book's idle count.
  EXPECT_EQ(state()->IdleTime, 0);
}

TEST_F(AnnotWiringTest, EveryReaderControlAndWindowButtonHasANameAndATooltip) {
  open();
  // The main window's header and reader panels, plus the sticky, notes and colour windows, which
  // are separate top-level widgets.
  std::vector<QWidget*> roots{main->PanelHeader, main->PanelReader};
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t != main.get() && (qobject_cast<TFormSticky*>(t) || qobject_cast<TFormNotes*>(t) ||
                            qobject_cast<TFormAnnotSettings*>(t)))
      roots.push_back(t);
  ASSERT_GE(roots.size(), 5u);
  int checked = 0;
  for (QWidget* root : roots) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
      // A combo box's own line edit is skipped, since the combo carries the name and the tooltip.
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                           (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()));
      // The notice's button is left out of the check.
      if (!control || w->objectName() == "noticeButton") continue;
      ++checked;
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
      EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
    }
  }
  EXPECT_GT(checked, 30);
  EXPECT_EQ(main->btnReturn->accessibleName(), "Tutup Buku Dan Kembalikan Ke Rak");
  EXPECT_EQ(main->edPage->accessibleName(), "Nomor Halaman");
  EXPECT_EQ(main->AnnotView->accessibleName(), "Tampil / Sembunyikan Anotasi");
}

TEST_F(AnnotWiringTest, ReaderFitsSmallWindowsWithTheSidePanelOpen) {
  // When TAVIREL_SHOT_DIR is set, the application fonts are loaded and one screenshot per size is
  // saved into that directory.
  const QByteArray shots = qgetenv("TAVIREL_SHOT_DIR");
  if (!shots.isEmpty()) loadApplicationFonts();  // the glyphs, as the client shows them
  open("7", 4);
  main->btnSidePanel->click();
  // 1000 x 700, and a 1920 x 1080 screen at 200 % (960 x 540 in window units).
  for (const QSize size : {QSize(1000, 700), QSize(960, 540)}) {
    SCOPED_TRACE(size.width());
    main->resize(size);
    QApplication::processEvents();
    QTest::qWait(20);
    EXPECT_LE(main->width(), size.width());  // nothing forces the window wider
    const QRect window = main->rect();
    int seen = 0;
    for (QWidget* w : main->PanelToolbar->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(main.get()) || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                                            qobject_cast<QLineEdit*>(w)))
        continue;
      // Line edits inside a combo box are counted through their combo.
      if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
      ++seen;
      // Each control's rectangle, in main-window coordinates, must lie wholly inside the window.
      const QRect r(w->mapTo(main.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(window.contains(r)) << w->objectName().toStdString() << " at " << r.x() << "," << r.y();
    }
    EXPECT_GT(seen, 15);
    // The page keeps most of the height.
    EXPECT_GT(view()->height(), size.height() / 2) << view()->height();
    EXPECT_TRUE(main->sidePanel->isVisible());
    if (!shots.isEmpty())
      main->grab().save(QStringLiteral("%1/reader-%2x%3-scale%4.png")
                            .arg(QString::fromLocal8Bit(shots))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(main->devicePixelRatioF()));
  }
}

}  // namespace

TEST_F(AnnotWiringTest, ADragRunningOntoTheNextPageStopsAtTheEdgeOfThePageItBeganOn) {
  using L = TPdfViewState::Layout;
  open("7", 4);
  view()->ZoomTo(50);  // two pages one under the other fit in the window
  // Continuous layout at 50 %, so pages 1 and 2 are on screen together.
  controller->setViewState(0, {L::Continuous, true, 0, false});
  view()->SetPageIndex(1);
  QApplication::processEvents();
  ASSERT_FALSE(view()->PageRectOf(2).isEmpty());
  // From near the foot of page 1 (index) to the middle of page 2.
  const QRect one = view()->PageRectOf(1), two = view()->PageRectOf(2);
  // Starts 20 % across and 10 % above the foot of page 1, and ends 60 % across and halfway down
  // page 2.
  const QPointF start(one.left() + one.width() * 0.2, one.bottom() - one.height() * 0.1);
  const QPointF end(one.left() + one.width() * 0.6, two.top() + two.height() * 0.5);
  QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
  const std::size_t before = items().size();
  drag(start, end);
  ASSERT_EQ(items().size(), before + 1);
  const Json& rect = items().back();
  EXPECT_EQ(ItemPage(rect), 1);
  const PageBox b = ReadBox(jobj(rect, "point"));
  // Within the page (points, origin lower left): its foot is the page's foot.
  EXPECT_NEAR(std::min(b.top, b.bottom), 0.0, 1.5);
  // Worked numbers: the drag stops at page 1's foot, y = 0, after starting 10 % up, 842 × 0.1 =
  // 84.2 points. Across, the edges are 595 × 0.2 = 119 and 595 × 0.6 = 357.
  EXPECT_NEAR(std::max(b.top, b.bottom), 842 * 0.1, 2.0);
  EXPECT_NEAR(b.left, 595 * 0.2, 2.0);
  EXPECT_NEAR(b.right, 595 * 0.6, 2.0);
}
