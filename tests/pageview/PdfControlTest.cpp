#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "PagePreparer.h"
#include "PageViewFixture.h"

using namespace tavirel;

namespace {

class PdfControlTest : public test::PageViewTest {
 protected:
  void SetUp() override {
    view.resize(400, 300);
    view.OnPageChange = [this](TPdfControl&) { ++pageChanges; };
    view.show();
    QApplication::processEvents();
  }
  void load() {
    view.LoadFromStream(pvtest::sampleBook());
    QApplication::processEvents();
  }
  void send(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
            Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent ev(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &ev);
  }
  void click(QPointF pos) {
    send(QEvent::MouseButtonPress, pos);
    send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
  }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(&view, &release);
  }
  void wheel(int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QPointF at(50, 50);
    QWheelEvent ev(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &ev);
  }
  // Device point in the middle of a word of the current page.
  QPointF wordPoint(const QString& word, int offset = 1) {
    const int at = static_cast<int>(view.CurrentPageText().indexOf(word));
    const auto r = view.GetTextRects(at + offset, 1);
    return r.empty() ? QPointF() : view.PageToDevice(r[0]).center();
  }
  int extent() { return view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view); }

  int pageChanges = 0;
};

TEST_F(PdfControlTest, DefaultsAndNothingWithoutDocument) {
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(view.PageCount(), 0);
  EXPECT_EQ(view.ScaleMode(), TPdfControlScaleMode::smFitAuto);
  EXPECT_EQ(view.ZoomPercentage(), 100);
  EXPECT_EQ(view.PageColor(), 0xFFFFFF);
  EXPECT_EQ(view.Color(), 0x808080);
  EXPECT_TRUE(view.AllowUserTextSelection());
  EXPECT_TRUE(view.AllowUserPageChange());
  EXPECT_FALSE(view.AutoPageChange());
  EXPECT_TRUE(view.BufferedPageDraw());
  EXPECT_TRUE(view.ScrollTimer());

  view.SetPageIndex(3);
  view.GotoNextPage();
  view.GotoPrevPage();
  view.SelectAll();
  view.HightlightText("word", false, true);
  click(QPointF(100, 100));
  key(Qt::Key_PageDown);
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(pageChanges, 0);
  EXPECT_EQ(view.SelLength(), 0);
  EXPECT_TRUE(view.SelText().isEmpty());
  EXPECT_TRUE(view.GetPageRect().isEmpty());
  EXPECT_EQ(view.DeviceToPage(10, 10), QPointF());
  EXPECT_EQ(view.PageToDevice(10, 10), QPointF());
  EXPECT_TRUE(view.PageText(0).isEmpty());
  EXPECT_EQ(view.grab().size(), QSize(400, 300));  // paints the empty area without trouble
}

TEST_F(PdfControlTest, LoadRaisesPageChangeOnceAndEmptyStreamLoadsNothing) {
  QByteArray nothing;
  QBuffer empty(&nothing);
  empty.open(QIODevice::ReadOnly);
  view.LoadFromStream(empty);
  EXPECT_FALSE(view.Active());
  EXPECT_EQ(pageChanges, 0);

  QByteArray book = pvtest::sampleBook();
  QBuffer stream(&book);
  stream.open(QIODevice::ReadOnly);
  stream.seek(100);  // the whole stream is read, wherever it stands
  view.LoadFromStream(stream);
  EXPECT_TRUE(view.Active());
  EXPECT_EQ(view.PageCount(), 4);
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(pageChanges, 1);

  view.SetPageIndex(2);
  view.Close();
  EXPECT_FALSE(view.Active());
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(view.PageCount(), 0);
  EXPECT_EQ(pageChanges, 2);  // Close raises nothing
}

TEST_F(PdfControlTest, BadDocumentThrowsAndKeepsTheOpenOne) {
  load();
  view.SetPageIndex(1);
  const QByteArray good = pvtest::sampleBook();
  for (const QByteArray& bad : {good.left(good.size() / 3), QByteArray("%PDF-1.4 garbage"), pvtest::withPassword(good)}) {
    EXPECT_THROW(view.LoadFromStream(bad), PdfError);
    EXPECT_EQ(view.PageCount(), 4);
    EXPECT_EQ(view.PageIndex(), 1);
  }
  EXPECT_EQ(pageChanges, 2);
  TPdfControl fresh;
  EXPECT_THROW(fresh.LoadFromStream(QByteArray("garbage")), PdfError);
  EXPECT_FALSE(fresh.Active());
}

TEST_F(PdfControlTest, PageIndexClampsAndRaisesOnlyOnChange) {
  load();
  struct Step {
    int set, expected, events;
  } steps[] = {{0, 0, 1}, {2, 2, 2}, {2, 2, 2}, {4, 3, 3}, {99, 3, 3}, {-5, 0, 4}, {-1, 0, 4}};
  for (const Step& s : steps) {
    view.SetPageIndex(s.set);
    EXPECT_EQ(view.PageIndex(), s.expected) << s.set;
    EXPECT_EQ(pageChanges, s.events) << s.set;
  }
  view.GotoPrevPage();
  EXPECT_EQ(view.PageIndex(), 0);
  view.SetPageIndex(3);
  view.GotoNextPage();
  EXPECT_EQ(view.PageIndex(), 3);
  view.GotoPrevPage();
  EXPECT_EQ(view.PageIndex(), 2);
}

TEST_F(PdfControlTest, ZoomClamps) {
  for (auto [set, expected] : {std::pair{0, 1}, {-7, 1}, {1, 1}, {250, 250}, {10000, 10000}, {20000, 10000}}) {
    view.SetZoomPercentage(set);
    EXPECT_EQ(view.ZoomPercentage(), expected) << set;
  }
}

TEST_F(PdfControlTest, LayoutPerScaleModeAndWindowSize) {
  load();
  const int e = extent();
  const int dpi = view.logicalDpiX();
  struct Case {
    TPdfControlScaleMode mode;
    int page, zoom, cw, ch;
    QRect expected;
  } cases[] = {
      // A4 595x842 in 400x300: fits by height
      {TPdfControlScaleMode::smFitAuto, 0, 100, 400, 300, QRect(94, 0, 212, 300)},
      {TPdfControlScaleMode::smFitHeight, 0, 100, 400, 300, QRect(94, 0, 212, 300)},
      // landscape 792x612 in 400x300: fits by height too
      {TPdfControlScaleMode::smFitAuto, 1, 100, 400, 300, QRect(6, 0, 388, 300)},
      // ... but in 400x200 the height-fit is too wide: fit width
      {TPdfControlScaleMode::smFitAuto, 1, 100, 300, 300, QRect(0, 34, 300, 232)},
      // fit width on A4: taller than the window, the vertical bar takes its width
      {TPdfControlScaleMode::smFitWidth, 0, 100, 400, 300,
       QRect(0, 0, 400 - e, int(std::lround((400 - e) * 842.0 / 595)))},
      // wide window, fit width of the landscape page: fits
      {TPdfControlScaleMode::smFitWidth, 1, 100, 800, 700, QRect(0, 41, 800, 618)},
      {TPdfControlScaleMode::smFitHeight, 2, 100, 800, 700, QRect(153, 0, 494, 700)},
  };
  for (const Case& c : cases) {
    view.resize(c.cw, c.ch);
    view.SetScaleMode(c.mode);
    view.SetZoomPercentage(c.zoom);
    view.SetPageIndex(c.page);
    QApplication::processEvents();
    EXPECT_EQ(view.GetPageRect(), c.expected) << int(c.mode) << " page " << c.page << " " << c.cw << "x" << c.ch;
  }
  // Zoom: points to inches to pixels, scroll bars when larger than the window.
  view.resize(400, 300);
  view.SetPageIndex(0);
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetZoomPercentage(50);
  const int w = int(std::lround(595 / 72.0 * dpi * 0.5)), h = int(std::lround(842 / 72.0 * dpi * 0.5));
  EXPECT_EQ(view.GetPageRect().size(), QSize(w, h));
  EXPECT_EQ(view.verticalScrollBar()->maximum(), h > 300 ? h - (300 - (w > 400 - e ? e : 0)) : 0);
  view.SetZoomPercentage(10);  // small: centred, no bars
  const QSize small(int(std::lround(595 / 72.0 * dpi * 0.1)), int(std::lround(842 / 72.0 * dpi * 0.1)));
  EXPECT_EQ(view.GetPageRect(), QRect(QPoint((400 - small.width()) / 2, (300 - small.height()) / 2), small));
  EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
  // Scrolling moves the drawn rectangle.
  view.SetZoomPercentage(200);
  const QRect before = view.GetPageRect();
  view.verticalScrollBar()->setValue(100);
  EXPECT_EQ(view.GetPageRect().top(), before.top() - 100);
}

TEST_F(PdfControlTest, CoordinatesRoundTripAtSeveralZooms) {
  load();
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  for (int zoom : {25, 100, 173, 400}) {
    view.SetZoomPercentage(zoom);
    const QRect pr = view.GetPageRect();
    // Page corners land on the drawn rectangle's corners (origin lower left).
    const QPointF bl = view.PageToDevice(0, 0);
    EXPECT_NEAR(bl.x(), pr.left(), 1e-6);
    EXPECT_NEAR(bl.y(), pr.top() + pr.height(), 1e-6);
    const QPointF tr = view.PageToDevice(595, 842);
    EXPECT_NEAR(tr.x(), pr.left() + pr.width(), 0.5);
    EXPECT_NEAR(tr.y(), pr.top(), 0.5);
    for (QPointF p : {QPointF(72, 742), QPointF(300.5, 10), QPointF(0, 842)}) {
      const QPointF back = view.DeviceToPage(view.PageToDevice(p));
      EXPECT_NEAR(back.x(), p.x(), 1e-6) << zoom;
      EXPECT_NEAR(back.y(), p.y(), 1e-6) << zoom;
    }
    const PdfRect r{100, 700, 200, 650};
    const PdfRect back = view.DeviceToPage(view.PageToDevice(r));
    EXPECT_NEAR(back.left, 100, 1e-6);
    EXPECT_NEAR(back.top, 700, 1e-6);
    EXPECT_NEAR(back.right, 200, 1e-6);
    EXPECT_NEAR(back.bottom, 650, 1e-6);
  }
}

TEST_F(PdfControlTest, SelectionByPointerCharWordLine) {
  view.resize(900, 1200);
  load();
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetZoomPercentage(150);
  QApplication::processEvents();
  // press on "World" and drag to "foo"
  const QPointF w = wordPoint("World", 0), f = wordPoint("foo", 2);
  send(QEvent::MouseButtonPress, w);
  EXPECT_EQ(view.SelLength(), 1);  // start and end on the same character
  EXPECT_EQ(view.SelText(), "W");
  send(QEvent::MouseMove, f);
  send(QEvent::MouseButtonRelease, f, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view.SelText(), "World foo");
  EXPECT_EQ(view.SelStart(), 6);
  EXPECT_EQ(view.SelLength(), 9);
  EXPECT_EQ(view.GetTextRectCount(view.SelStart(), view.SelLength()), 1);
  const QRectF dev = view.PageToDevice(view.GetTextRect(view.SelStart(), view.SelLength(), 0));
  EXPECT_EQ(view.GetTextInRect(dev), "World foo");

  // double click selects the word, a third click inside it the line
  const QPointF s = wordPoint("line", 2);
  click(s);
  send(QEvent::MouseButtonDblClick, s);
  send(QEvent::MouseButtonRelease, s, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view.SelText(), "line");
  click(s);
  EXPECT_EQ(view.SelText(), "Second line here");

  view.ClearSelection();
  EXPECT_EQ(view.SelLength(), 0);
  EXPECT_EQ(view.SelStart(), 0);
  view.SetAllowUserTextSelection(false);
  click(w);
  EXPECT_EQ(view.SelLength(), 0);
}

TEST_F(PdfControlTest, PointerEventsAreForwardedInOrder) {
  load();
  std::vector<std::string> got;
  view.OnMouseDown = [&](TPdfControl&, QMouseEvent&) { got.push_back("down"); };
  view.OnMouseMove = [&](TPdfControl&, QMouseEvent&) { got.push_back("move"); };
  view.OnMouseUp = [&](TPdfControl& v, QMouseEvent&) { got.push_back("up sel " + std::to_string(v.SelLength())); };
  view.OnClick = [&](TPdfControl&) { got.push_back("click"); };
  view.OnDblClick = [&](TPdfControl&) { got.push_back("dbl"); };
  const QPointF w = wordPoint("World", 0), f = wordPoint("World", 4);
  send(QEvent::MouseButtonPress, w);
  send(QEvent::MouseMove, f);
  send(QEvent::MouseButtonRelease, f, Qt::LeftButton, Qt::NoButton);
  send(QEvent::MouseButtonDblClick, w);
  send(QEvent::MouseButtonRelease, w, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(got, (std::vector<std::string>{"down", "move", "click", "up sel 5", "dbl", "down", "up sel 5"}));
}

TEST_F(PdfControlTest, HighlightMarksFollowThePage) {
  load();
  view.SetPageIndex(2);
  view.HightlightText("word", false, true);
  EXPECT_EQ(view.HighlightRects().size(), 2u);
  view.HightlightText("word", false, false);
  EXPECT_EQ(view.HighlightRects().size(), 4u);
  view.HightlightText("Word", true, true);
  EXPECT_EQ(view.HighlightRects().size(), 1u);
  view.SetPageIndex(0);  // recomputed for the new page
  EXPECT_TRUE(view.HighlightRects().empty());
  view.HightlightText("world", false, true);
  EXPECT_EQ(view.HighlightRects().size(), 1u);
  view.SetPageIndex(2);
  EXPECT_TRUE(view.HighlightRects().empty());
  view.HightlightText("", false, false);
  EXPECT_TRUE(view.HighlightRects().empty());
  view.HightlightText("word", false, false);
  view.ClearHighlightText();
  EXPECT_TRUE(view.HighlightRects().empty());
  view.SetPageIndex(0);
  view.SetPageIndex(2);
  EXPECT_TRUE(view.HighlightRects().empty());
}

TEST(FindFoldedTest, CaseDiacriticsBlanksAndPartsOfWordsAlikeOnBothSides) {
  struct Row {
    const char* text;
    const char* what;
    std::vector<PdfTextRange> found;
  };
  const Row rows[] = {
      {"Perpustakaan Nasional", "pustaka", {{3, 7}}},
      {"Perpustakaan Nasional", "PUSTAKAAN nas", {{3, 13}}},
      {"Caf\u00E9 dan cafe", "cafe", {{0, 4}, {9, 4}}},           // é as one character
      {"Cafe\u0301 dan cafe", "caf\u00E9", {{0, 5}, {10, 4}}},    // e and its mark, taken along
      {"baris satu\r\nbaris dua", "satu baris", {{6, 11}}},       // a line break is a blank
      {"aaa", "aa", {{0, 2}}},                                     // not overlapping
      {"\uFB01le", "file", {{0, 3}}},                              // the ligature "fi"
      {"kata", "", {}},
      {"kata", "  ", {}},
      {"", "kata", {}},
      {"\u0130stanbul", "istanbul", {{0, 8}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(QString(r.text).toStdString() + " / " + QString(r.what).toStdString());
    EXPECT_EQ(FindFolded(QString(r.text), QString(r.what)), r.found);
  }
  EXPECT_EQ(MatchContext("satu dua tiga empat lima enam", 14, 5, 6), QString("\u2026tiga empat lima\u2026"));
  EXPECT_EQ(MatchContext("a\r\nb", 0, 1), QString("a b"));
}

TEST_F(PdfControlTest, WhatASearchFindsIsWhatIsMarkedWithDiacriticsAndPartsOfWords) {
  view.resize(700, 900);
  view.show();
  view.LoadFromStream(pvtest::makePdf(
      {{QSizeF(595, 842), {{QPointF(72, 100), QString::fromUtf8("Perpustakaan Caf\xC3\xA9 cafe")}}}}));
  for (const char* what : {"pustaka", "PUSTAKA", "cafe", "caf\xC3\xA9"}) {
    SCOPED_TRACE(what);
    const QString w = QString::fromUtf8(what);
    const auto found = FindFolded(view.PageText(0), w);
    view.HightlightText(w, false, false);
    std::vector<PdfRect> want;
    for (const auto& hit : view.Engine()->hitRects(0, found)) want.insert(want.end(), hit.rects.begin(), hit.rects.end());
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(view.HighlightRects(), want);
  }
  EXPECT_EQ(FindFolded(view.PageText(0), "cafe").size(), 2u);
  // The match looked at is marked apart, and goes when the marks go.
  const auto found = FindFolded(view.PageText(0), "cafe");
  view.ShowMatch(0, found[1].start, found[1].count);
  EXPECT_EQ(view.CurrentMatchRects(), view.Engine()->textRects(0, found[1].start, found[1].count));
  view.ClearHighlightText();
  EXPECT_TRUE(view.CurrentMatchRects().empty());
}

using Layout = TPdfViewState::Layout;

TEST_F(PdfControlTest, RotationTurnsThePageAndItsCoordinatesAlike) {
  load();
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetZoomPercentage(50);
  const QRect upright = view.GetPageRect();
  struct Row {
    int turns;
    int rotation;
    QPointF topLeftCorner;  // where the page's upper-left corner is drawn, as a share of the drawn page
  };
  // Clockwise: the upper-left corner goes to the upper-right, lower-right, lower-left.
  const Row rows[] = {{1, 90, {1, 0}}, {1, 180, {1, 1}}, {1, 270, {0, 1}}, {1, 0, {0, 0}}, {-1, 270, {0, 1}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rotation);
    view.Rotate(r.turns);
    ASSERT_EQ(view.ViewState().rotation, r.rotation);
    const QRect pr = view.GetPageRect();
    const bool sideways = r.rotation % 180 != 0;
    EXPECT_EQ(pr.width(), sideways ? upright.height() : upright.width());
    const QPointF corner = view.PageToDevice(0, 842);
    EXPECT_NEAR(corner.x(), pr.left() + r.topLeftCorner.x() * pr.width(), 0.01);
    EXPECT_NEAR(corner.y(), pr.top() + r.topLeftCorner.y() * pr.height(), 0.01);
    for (const QPointF pt : {QPointF(72, 700), QPointF(300, 20), QPointF(590, 840)}) {
      const QPointF back = view.DeviceToPage(view.PageToDevice(pt));
      EXPECT_NEAR(back.x(), pt.x(), 1e-6);
      EXPECT_NEAR(back.y(), pt.y(), 1e-6);
    }
    // Selection and marks follow: the word "Hello" lies under its own mark.
    view.HightlightText("Hello", false, false);
    ASSERT_EQ(view.HighlightRects().size(), 1u);
    const QPointF mid = view.PageToDevice(view.HighlightRects()[0]).center();
    const int hello = static_cast<int>(view.CurrentPageText().indexOf("Hello"));
    EXPECT_GE(view.CharIndexAt(mid, 2), hello);
    EXPECT_LT(view.CharIndexAt(mid, 2), hello + 5);
  }
  view.SetViewState({});
  EXPECT_EQ(view.GetPageRect(), upright);
}

TEST(NightImageTest, LightnessTurnsHuesAndGreysStay) {
  QImage img(5, 1, QImage::Format_ARGB32);
  const QRgb in[] = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(200, 100, 50), qRgb(30, 60, 90)};
  const QRgb out[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(205, 105, 55),
                      qRgb(165, 195, 225)};
  for (int x = 0; x < 5; ++x) img.setPixel(x, 0, in[x]);
  const QImage night = TPdfControl::NightImage(img);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(night.pixel(x, 0), out[x]) << x;
    EXPECT_EQ(QColor(night.pixel(x, 0)).hslHue(), QColor(in[x]).hslHue()) << x;
  }
}

TEST_F(PdfControlTest, NightModeDarkensThePaperButNotWhatTheOwnerPaints) {
  load();
  view.OnPaint = [](TPdfControl& v, QPainter& p) {
    p.fillRect(QRectF(v.PageToDevice(QPointF(100, 500)), QSizeF(20, 20)), QColor(255, 255, 0));
  };
  view.SetViewState({Layout::SinglePage, true, 0, true});
  const QImage shot = view.viewport()->grab().toImage();
  const QPointF paper = view.PageToDevice(QPointF(300, 300));
  EXPECT_LT(QColor(shot.pixel(paper.toPoint())).lightness(), 20);
  const QPointF mark = view.PageToDevice(QPointF(100, 500)) + QPointF(10, 10);
  EXPECT_EQ(QColor(shot.pixel(mark.toPoint())), QColor(255, 255, 0));  // the member's colour as chosen
}

TEST_F(PdfControlTest, ContinuousPagesFollowTheScrollAndDrawOnlyWhatIsNear) {
  view.resize(500, 700);
  view.LoadFromStream(pvtest::longBook(40));
  view.SetScaleMode(TPdfControlScaleMode::smFitWidth);
  std::vector<std::pair<int, QRect>> painted;
  view.OnPaint = [&](TPdfControl& v, QPainter&) { painted.emplace_back(v.PageIndex(), v.GetPageRect()); };
  view.SetViewState({Layout::Continuous, true, 0, false});
  view.viewport()->repaint();
  const std::vector<int> first = view.VisiblePages();
  ASSERT_GE(first.size(), 2u);  // a page and the top of the next
  EXPECT_EQ(first[0], 0);
  // One paint call for each page drawn, each with its own page.
  ASSERT_EQ(painted.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(painted[i].first, first[i]);
    EXPECT_EQ(painted[i].second, view.PageRectOf(first[i]));
  }
  EXPECT_EQ(view.PageIndex(), 0);
  // The worker draws the pages in view and near it, not the book.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    view.viewport()->repaint();
    return !view.PreparingPages();
  }, 5000));
  EXPECT_LE(view.Engine()->counts().renders, 8);

  // Scrolling: the page box follows the page most in view.
  pageChanges = 0;
  const int step = view.PageRectOf(1).top() - view.PageRectOf(0).top();
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + step * 5 + step / 3);
  EXPECT_EQ(view.PageIndex(), 5);
  EXPECT_EQ(pageChanges, 1);
  // Going to a page puts it at the top.
  view.SetPageIndex(20);
  EXPECT_EQ(view.PageIndex(), 20);
  EXPECT_NEAR(view.PageRectOf(20).top(), 8, 1);
  EXPECT_EQ(view.VisiblePages().front(), 20);
  view.GotoNextPage();
  EXPECT_EQ(view.PageIndex(), 21);
  // A press on the next page makes it the page worked on; its coordinates are its own.
  const QRect next = view.PageRectOf(22);
  ASSERT_FALSE(next.isEmpty());
  const QPointF at(next.left() + 40, std::min(next.top() + 40, view.viewport()->height() - 5));
  click(at);
  EXPECT_EQ(view.PageIndex(), 22);
  EXPECT_EQ(view.GetPageRect(), next);
  const QPointF pt = view.DeviceToPage(at);
  EXPECT_NEAR(pt.x(), 40 * 595.0 / next.width(), 0.5);
  // Search marks on every page drawn, not only the one worked on.
  view.SetPageIndex(30);
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + step * 3 / 5);
  ASSERT_EQ(view.PageIndex(), 31);
  view.HightlightText("LINE 19 of", false, false);
  const QImage marked = view.viewport()->grab().toImage();
  const int lineAt = static_cast<int>(view.PageText(30).indexOf("line 19 of"));
  const PdfRect words = view.Engine()->textRects(30, lineAt, 10).at(0);
  const QRect pr = view.PageRectOf(30);
  const QPoint mid(pr.left() + int((words.left + words.right) / 2 / 595 * pr.width()),
                   pr.top() + int((842 - (words.top + words.bottom) / 2) / 842 * pr.height()));
  ASSERT_TRUE(view.viewport()->rect().contains(mid));
  bool orange = false;
  for (int dx = -8; dx <= 8 && !orange; ++dx) {
    const QColor c = marked.pixelColor(mid + QPoint(dx, 0));
    orange = c.red() > 150 && c.red() > c.green() && c.green() > c.blue() && c.blue() < 200;
  }
  EXPECT_TRUE(orange);
  view.ClearHighlightText();
  // Back to one page: the page worked on stays.
  view.SetViewState({});
  EXPECT_EQ(view.PageIndex(), 31);
  EXPECT_EQ(view.VisiblePages(), std::vector<int>{31});
}

TEST_F(PdfControlTest, TwoPagesSideBySideWithTheCoverAloneOrNot) {
  view.resize(900, 600);
  view.LoadFromStream(pvtest::longBook(7));
  view.SetScaleMode(TPdfControlScaleMode::smFitAuto);
  view.SetViewState({Layout::TwoPages, true, 0, false});
  EXPECT_EQ(view.VisiblePages(), std::vector<int>{0});  // the cover alone
  view.GotoNextPage();
  EXPECT_EQ(view.VisiblePages(), (std::vector<int>{1, 2}));
  EXPECT_EQ(view.PageIndex(), 1);
  EXPECT_LT(view.PageRectOf(1).right(), view.PageRectOf(2).left() + 1);
  EXPECT_EQ(view.PageRectOf(1).top(), view.PageRectOf(2).top());
  view.GotoNextPage();
  EXPECT_EQ(view.VisiblePages(), (std::vector<int>{3, 4}));
  key(Qt::Key_Right);
  EXPECT_EQ(view.VisiblePages(), (std::vector<int>{5, 6}));
  view.GotoNextPage();  // the last spread
  EXPECT_EQ(view.PageIndex(), 5);
  key(Qt::Key_Left);
  EXPECT_EQ(view.VisiblePages(), (std::vector<int>{3, 4}));
  // A press on the right-hand page makes it the page worked on.
  click(view.PageRectOf(4).center());
  EXPECT_EQ(view.PageIndex(), 4);
  EXPECT_EQ(view.GetPageRect(), view.PageRectOf(4));
  // Without a cover of its own the book pairs from its first page.
  view.SetViewState({Layout::TwoPages, false, 0, false});
  EXPECT_EQ(view.VisiblePages(), (std::vector<int>{4, 5}));
  view.SetPageIndex(0);
  EXPECT_EQ(view.VisiblePages(), (std::vector<int>{0, 1}));
  // Rotated, the spread still pairs the pages, each turned.
  view.SetViewState({Layout::TwoPages, false, 90, false});
  EXPECT_GT(view.PageRectOf(0).width(), view.PageRectOf(0).height());
}

TEST_F(PdfControlTest, PaintingOrderPageSelectionHighlightThenOwner) {
  view.resize(600, 800);
  load();
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetZoomPercentage(100);
  view.SetPageColor(0x00FFFF);  // yellow paper
  const int at = static_cast<int>(view.CurrentPageText().indexOf("World"));
  view.Select(at, 5);
  view.HightlightText("Second", true, true);
  const QRectF sel = view.PageToDevice(view.SelectionRects().at(0));
  const QRectF hl = view.PageToDevice(view.HighlightRects().at(0));
  QPointF ownerSpot = view.PageToDevice(400, 400);
  bool painted = false;
  view.OnPaint = [&](TPdfControl& v, QPainter& p) {
    painted = true;
    EXPECT_EQ(v.SelLength(), 5);
    p.fillRect(QRectF(ownerSpot, QSizeF(10, 10)), Qt::green);
  };
  const QImage img = view.grab().toImage();
  ASSERT_TRUE(painted);
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  };
  auto blend = [](int bgr, QColor under) {
    const QColor c = TPdfControl::ToQColor(bgr);
    auto mix = [](int s, int d) { return (s * 127 + d * 128) / 255; };
    return QColor(mix(c.red(), under.red()), mix(c.green(), under.green()), mix(c.blue(), under.blue()));
  };
  const QColor paper(255, 255, 0);
  EXPECT_TRUE(near(img.pixelColor(2, 2), QColor(0x80, 0x80, 0x80)) || view.GetPageRect().left() <= 2);
  EXPECT_TRUE(near(img.pixelColor(view.PageToDevice(250, 600).toPoint()), paper));
  // a spot of the selection block between two glyphs: paper under blue
  auto blankIn = [&](QRectF r) {
    for (int x = int(r.left()) + 1; x < r.right() - 1; ++x)
      if (near(img.pixelColor(x, int(r.top()) + 1), blend(TPdfControl::SelectionColor, paper)) ||
          near(img.pixelColor(x, int(r.top()) + 1), blend(TPdfControl::HighlightColor, paper)))
        return img.pixelColor(x, int(r.top()) + 1);
    return QColor();
  };
  EXPECT_TRUE(near(blankIn(sel), blend(TPdfControl::SelectionColor, paper)));
  EXPECT_TRUE(near(blankIn(hl), blend(TPdfControl::HighlightColor, paper)));
  EXPECT_EQ(img.pixelColor(ownerSpot.toPoint() + QPoint(5, 5)), QColor(Qt::green));
}

TEST_F(PdfControlTest, KeysTurnAndScroll) {
  load();  // fit auto: the page fits, no vertical bar
  key(Qt::Key_PageDown);
  EXPECT_EQ(view.PageIndex(), 1);
  key(Qt::Key_PageUp);
  EXPECT_EQ(view.PageIndex(), 0);
  view.SetAllowUserPageChange(false);
  key(Qt::Key_PageDown);
  EXPECT_EQ(view.PageIndex(), 0);
  view.SetAllowUserPageChange(true);
  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.PageIndex(), 3);
  key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view.PageIndex(), 0);

  // zoomed in: Page Down scrolls first, turns at the end, Page Up shows the previous page's end
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetZoomPercentage(100);
  QScrollBar* vs = view.verticalScrollBar();
  ASSERT_GT(vs->maximum(), 0);
  key(Qt::Key_PageDown);
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(vs->value(), std::min(vs->maximum(), vs->pageStep()));
  key(Qt::Key_End);
  EXPECT_EQ(vs->value(), vs->maximum());
  key(Qt::Key_PageDown);
  EXPECT_EQ(view.PageIndex(), 1);
  EXPECT_EQ(vs->value(), 0);
  key(Qt::Key_PageUp);
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(vs->value(), vs->maximum());
  key(Qt::Key_Home);
  EXPECT_EQ(vs->value(), 0);
  key(Qt::Key_Down);
  EXPECT_EQ(vs->value(), 25);
  key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(vs->value(), 75);
  key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view.PageIndex(), 3);
  EXPECT_EQ(vs->value(), vs->maximum());
}

TEST_F(PdfControlTest, CopyChordIsRaisedOnPressWhicheverKeyIsReleasedFirst) {
  load();
  int downs = 0, copies = 0;
  std::vector<int> ups;
  view.OnKeyDown = [&](TPdfControl&, QKeyEvent&) { ++downs; };
  view.OnKeyUp = [&](TPdfControl&, QKeyEvent& e) { ups.push_back(e.key()); };
  view.OnCopyKey = [&](TPdfControl&) { ++copies; };
  auto send = [&](QEvent::Type type, int k, Qt::KeyboardModifiers mods, bool repeat = false) {
    QKeyEvent ev(type, k, mods, QString(), repeat);
    QApplication::sendEvent(&view, &ev);
  };
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.SelText(), view.CurrentPageText());
  EXPECT_EQ(downs, 1);

  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    bool ctrlReleasedFirst;
    int copies;
  };
  const Case cases[] = {
      {"Ctrl+C, C released first", Qt::Key_C, Qt::ControlModifier, false, 1},
      {"Ctrl+C, Ctrl released first", Qt::Key_C, Qt::ControlModifier, true, 1},
      {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier, false, 1},
      {"Ctrl+Shift+C", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, true, 1},
      {"C alone", Qt::Key_C, Qt::NoModifier, false, 0},
      {"Shift+C", Qt::Key_C, Qt::ShiftModifier, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copies = 0;
    send(QEvent::KeyPress, c.key, c.mods);
    send(QEvent::KeyPress, c.key, c.mods, true);  // auto-repeat copies nothing more
    if (c.ctrlReleasedFirst) {
      send(QEvent::KeyRelease, Qt::Key_Control, c.mods & ~Qt::ControlModifier);
      send(QEvent::KeyRelease, c.key, c.mods & ~Qt::ControlModifier);
    } else {
      send(QEvent::KeyRelease, c.key, c.mods);
    }
    EXPECT_EQ(copies, c.copies);
  }
  // Without a selection the chord is still raised: the owner tells the member.
  view.ClearSelection();
  copies = 0;
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copies, 1);
  EXPECT_FALSE(ups.empty());  // every release still reaches the owner
}

TEST_F(PdfControlTest, WheelScrollsZoomsAndTurnsOnlyTallPages) {
  load();
  view.SetAutoPageChange(true);
  wheel(-120);  // fit auto: the page fits, nothing turns
  EXPECT_EQ(view.PageIndex(), 0);
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetPageIndex(3);  // the tall strip
  QScrollBar* vs = view.verticalScrollBar();
  ASSERT_GT(vs->maximum(), 0);
  wheel(-120);
  EXPECT_EQ(vs->value(), 120);
  int guard = 0;
  while (view.PageIndex() == 3 && vs->value() < vs->maximum() && ++guard < 1000) wheel(-120);
  EXPECT_EQ(view.PageIndex(), 3);  // reaching the end does not turn yet
  view.SetPageIndex(2);
  view.SetPageIndex(3);
  vs->setValue(vs->maximum());
  wheel(120);
  EXPECT_EQ(vs->value(), vs->maximum() - 120);
  vs->setValue(0);
  wheel(120);  // at the top, scrolling up turns back to the end of the previous page
  EXPECT_EQ(view.PageIndex(), 2);

  view.SetAutoPageChange(false);
  view.SetPageIndex(3);
  vs->setValue(vs->maximum());
  wheel(-120);
  EXPECT_EQ(view.PageIndex(), 3);
  view.SetAutoPageChange(true);
  view.SetPageIndex(0);
  view.SetZoomPercentage(300);  // A4 taller than the window
  vs->setValue(vs->maximum());
  wheel(-120);
  EXPECT_EQ(view.PageIndex(), 1);  // the next page, from its top
  EXPECT_EQ(vs->value(), 0);

  view.SetZoomPercentage(100);
  wheel(240, Qt::ControlModifier);
  EXPECT_EQ(view.ZoomPercentage(), 110);
  wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(view.ZoomPercentage(), 105);
}

TEST_F(PdfControlTest, ZoomKeysAndCtrlWheelWorkInEveryScaleMode) {
  load();
  int zoomChanges = 0;
  view.OnZoomChange = [&](TPdfControl&) { ++zoomChanges; };
  struct Case {
    TPdfControlScaleMode mode;
    int key;  // 0: Ctrl+wheel one notch up
  };
  const Case cases[] = {{TPdfControlScaleMode::smFitAuto, Qt::Key_Plus},
                        {TPdfControlScaleMode::smFitWidth, Qt::Key_Minus},
                        {TPdfControlScaleMode::smFitHeight, Qt::Key_Equal},
                        {TPdfControlScaleMode::smFitAuto, 0},
                        {TPdfControlScaleMode::smFitWidth, 0}};
  for (const Case& c : cases) {
    view.SetScaleMode(c.mode);
    const int shown = view.EffectiveZoom();
    const int before = zoomChanges;
    if (c.key) key(c.key, Qt::ControlModifier);
    else wheel(120, Qt::ControlModifier);
    EXPECT_EQ(view.ScaleMode(), TPdfControlScaleMode::smZoom);
    const int expected = c.key == 0                 ? shown + 5
                         : c.key == Qt::Key_Minus ? TPdfControl::NextZoomStep(shown, -1)
                                                  : TPdfControl::NextZoomStep(shown, 1);
    EXPECT_EQ(view.ZoomPercentage(), expected) << "from " << shown;
    EXPECT_EQ(zoomChanges, before + 1);
  }
  // The steps run from 50 % to 400 % and stop there; Ctrl+0 is 100 %.
  view.ZoomTo(100);
  std::vector<int> up;
  for (int i = 0; i < 14; ++i) {
    key(Qt::Key_Plus, Qt::ControlModifier);
    up.push_back(view.ZoomPercentage());
  }
  EXPECT_EQ(up, (std::vector<int>{110, 125, 150, 175, 200, 250, 300, 400, 400, 400, 400, 400, 400, 400}));
  for (int i = 0; i < 20; ++i) key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(view.ZoomPercentage(), 50);
  key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(view.ZoomPercentage(), 100);
  EXPECT_EQ(TPdfControl::NextZoomStep(133, 1), 150);
  EXPECT_EQ(TPdfControl::NextZoomStep(133, -1), 125);
}

TEST_F(PdfControlTest, SpaceAndSideArrowsTurnPagesThatFit) {
  load();  // fit auto: the page fits the width
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    int page;
  };
  const Step steps[] = {{Qt::Key_Space, Qt::NoModifier, 1},   {Qt::Key_Right, Qt::NoModifier, 2},
                        {Qt::Key_Space, Qt::ShiftModifier, 1}, {Qt::Key_Left, Qt::NoModifier, 0},
                        {Qt::Key_Left, Qt::NoModifier, 0},     {Qt::Key_End, Qt::ControlModifier, 3},
                        {Qt::Key_Right, Qt::NoModifier, 3},    {Qt::Key_Home, Qt::ControlModifier, 0}};
  for (const Step& s : steps) {
    key(s.key, s.mods);
    EXPECT_EQ(view.PageIndex(), s.page) << "key " << s.key;
  }
  // Wider than the window: the arrows scroll sideways and Space scrolls down first.
  view.ZoomTo(300);
  QScrollBar* hs = view.horizontalScrollBar();
  QScrollBar* vs = view.verticalScrollBar();
  ASSERT_GT(hs->maximum(), 0);
  key(Qt::Key_Right);
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(hs->value(), 25);
  key(Qt::Key_Space);
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_EQ(vs->value(), std::min(vs->maximum(), vs->pageStep()));
}

TEST_F(PdfControlTest, HugeZoomDrawsOnlyTheVisiblePart) {
  load();
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetZoomPercentage(10000);
  EXPECT_GT(view.GetPageRect().width(), 50000);
  const QImage img = view.grab().toImage();
  EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::white));
  view.SetBufferedPageDraw(false);
  view.SetZoomPercentage(100);
  EXPECT_FALSE(view.grab().isNull());
}

// Page boxes far outside any real book, in every scale mode, zoom and window
// size: a drawn page of at least one pixel and a bounded size, scroll ranges
// that fit, coordinates that convert, and (where the engine can draw the box)
// the page's ink on screen.
TEST_F(PdfControlTest, ExtremePageBoxesLayOutSanely) {
  struct Box {
    const char* box;
    bool inkShows;
  } boxes[] = {
      {"0 0 3579139.5 1", true},
      {"0 0 1 2684354.7", true},
      {"0 0 0 0", false},
      {"0 0 -300 -400", false},
      {"0 0 50000000000000000000000000000000000000 50000000000000000000000000000000000000", false},
      {"0 0 50000000000000000000000000000000000000 1", false},
  };
  const TPdfControlScaleMode modes[] = {TPdfControlScaleMode::smFitAuto, TPdfControlScaleMode::smFitWidth,
                                        TPdfControlScaleMode::smFitHeight, TPdfControlScaleMode::smZoom};
  const QSize windows[] = {QSize(400, 300), QSize(1, 1), QSize(2000, 1500)};
  constexpr int kMaxSide = 1 << 20;
  for (const Box& b : boxes) {
    view.LoadFromStream(pvtest::pageWithBox(b.box));
    for (const QSize& w : windows) {
      view.resize(w);
      for (const auto mode : modes) {
        for (const int zoom : {1, 100, 10000}) {
          SCOPED_TRACE(std::string(b.box) + " mode " + std::to_string(int(mode)) + " zoom " + std::to_string(zoom) +
                       " window " + std::to_string(w.width()) + "x" + std::to_string(w.height()));
          view.SetScaleMode(mode);
          view.SetZoomPercentage(zoom);
          QApplication::processEvents();
          const QRect r = view.GetPageRect();
          ASSERT_FALSE(r.isEmpty());
          EXPECT_LE(r.width(), kMaxSide);
          EXPECT_LE(r.height(), kMaxSide);
          EXPECT_GE(view.horizontalScrollBar()->maximum(), 0);
          // The page's side plus at most a scroll bar (a window smaller than one).
          EXPECT_LE(view.horizontalScrollBar()->maximum(), kMaxSide + extent());
          EXPECT_LE(view.verticalScrollBar()->maximum(), kMaxSide + extent());
          view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
          const QPointF p = view.DeviceToPage(view.PageToDevice(1, 1));
          EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
          if (w != QSize(400, 300)) continue;
          view.verticalScrollBar()->setValue(0);
          const QImage img = view.grab().toImage();
          ASSERT_FALSE(img.isNull());
          if (!b.inkShows) continue;
          bool ink = false;
          for (int y = 0; y < img.height() && !ink; ++y)
            for (int x = 0; x < img.width() && !ink; ++x) ink = qRed(img.pixel(x, y)) < 64;
          EXPECT_TRUE(ink) << "page rect " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        }
      }
    }
  }
}

// A damaged book never takes the view down: it is refused with the open
// document kept, or (where the engine rebuilds it) it shows and paints.
TEST_F(PdfControlTest, DamagedBooksAreRefusedOrShownWithoutHarm) {
  for (const auto& d : pvtest::damagedBooks()) {
    SCOPED_TRACE(d.name);
    load();
    view.SetPageIndex(1);
    try {
      view.LoadFromStream(d.bytes);
    } catch (const PdfError&) {
      EXPECT_EQ(view.PageCount(), 4);
      EXPECT_EQ(view.PageIndex(), 1);
      continue;
    }
    EXPECT_GE(view.PageCount(), 1);
    EXPECT_EQ(view.PageIndex(), 0);
    for (int i = 0; i < std::min(view.PageCount(), 4); ++i) {
      view.SetPageIndex(i);
      EXPECT_FALSE(view.grab().isNull());
      click(QPointF(200, 150));
      view.SelectAll();
    }
  }
}

TEST_F(PdfControlTest, NeighbouringPagesArePreparedAndUsed) {
  view.LoadFromStream(pvtest::longBook(6));
  view.grab();  // first paint schedules the neighbours
  view.WaitForPreparedPages();
  view.GotoNextPage();
  const QImage img = view.grab().toImage();
  EXPECT_EQ(view.PageIndex(), 1);
  EXPECT_FALSE(img.isNull());
  // A worker reading texts while the view paints and turns pages.
  auto engine = view.Engine();
  std::thread reader([engine] {
    for (int i = 0; i < engine->pageCount(); ++i) EXPECT_TRUE(engine->pageText(i).contains("of the book"));
  });
  for (int i = 0; i < 5; ++i) {
    view.GotoNextPage();
    view.grab();
  }
  reader.join();
  EXPECT_EQ(view.PageIndex(), 5);
}

// What the engine does per turn: the page left behind is not rendered again,
// no page's text is read while turning, every page is rendered once.
TEST_F(PdfControlTest, TurningRendersEachPageOnceAndReadsNoText) {
  struct Row {
    const char* name;
    bool pause;  // wait for the neighbours after each turn
  };
  for (const Row row : {Row{"reading", true}, Row{"holding Page Down", false}}) {
    SCOPED_TRACE(row.name);
    view.LoadFromStream(pvtest::longBook(6));
    view.grab();
    if (row.pause) view.WaitForPreparedPages();
    for (int i = 0; i < 5; ++i) {
      view.GotoNextPage();
      EXPECT_FALSE(view.grab().isNull());
      if (row.pause) view.WaitForPreparedPages();
    }
    view.WaitForPreparedPages();
    const auto counts = view.Engine()->counts();
    EXPECT_EQ(view.PageIndex(), 5);
    EXPECT_EQ(counts.renders, 6);  // pages 0..5; page 4 is kept, not rendered again
    EXPECT_EQ(counts.textLoads, 0);
    // Going back uses the kept page.
    view.GotoPrevPage();
    view.grab();
    view.WaitForPreparedPages();
    EXPECT_EQ(view.Engine()->counts().renders, 7);  // only the new neighbour, page 3
  }
}

// A first page is rendered and shown before any neighbour is asked for; the
// neighbours follow once the window is idle again.
TEST_F(PdfControlTest, AFirstPageSharesTheEngineWithNothing) {
  view.LoadFromStream(pvtest::longBook(4));
  view.grab();
  EXPECT_EQ(view.Engine()->counts().renders, 1);
  EXPECT_TRUE(view.PreparingPages());
  QApplication::processEvents();
  view.WaitForPreparedPages();
  EXPECT_EQ(view.Engine()->counts().renders, 2);  // page 1
  EXPECT_FALSE(view.PreparingPages());
}

// A member turning faster than the worker prepares: it is given the next two
// pages in the direction of travel, so it never waits to be asked, and still
// renders no page twice.
TEST_F(PdfControlTest, TurningAheadOfTheWorkerPreparesTwoPagesThatWay) {
  view.LoadFromStream(pvtest::longBook(8));
  view.grab();
  view.WaitForPreparedPages();  // page 1 is ready, at this size
  view.resize(500, 380);        // ... and no longer the size drawn
  view.GotoNextPage();
  view.grab();
  view.WaitForPreparedPages();
  // 0 and 1 at both sizes, then 2 and 3 ahead.
  const int renders = view.Engine()->counts().renders;
  EXPECT_EQ(renders, 6);
  view.GotoNextPage();
  view.grab();
  view.WaitForPreparedPages();
  EXPECT_EQ(view.Engine()->counts().renders, renders);  // 2 and 3 were ready, 1 kept
  view.GotoNextPage();
  view.grab();
  view.WaitForPreparedPages();
  EXPECT_EQ(view.Engine()->counts().renders, renders + 1);  // only 4
  EXPECT_EQ(view.Engine()->counts().textLoads, 0);
}

TEST(PaperTest, APageIsLaidOnItsPaperAsAPainterWould) {
  // Wider than a run of eight pixels, so both the runs and the rest are walked.
  QImage page(11, 1, QImage::Format_ARGB32);
  page.fill(qRgba(0, 0, 0, 0));                  // bare paper
  page.setPixel(1, 0, qRgba(200, 10, 20, 255));  // solid ink
  page.setPixel(2, 0, qRgba(0, 0, 0, 128));      // half-covered edge
  page.setPixel(3, 0, qRgba(0, 0, 255, 64));
  page.setPixel(9, 0, qRgba(30, 200, 90, 200));
  const QColor paper(0xF0, 0xE0, 0xD0);
  QImage expected(page.size(), QImage::Format_RGB32);
  expected.fill(paper);
  QPainter(&expected).drawImage(0, 0, page);
  for (const QImage::Format f : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
    SCOPED_TRACE(f);
    const QImage out = PagePreparer::onPaper(page.convertToFormat(f), paper, 2.0);
    ASSERT_EQ(out.size(), page.size());
    EXPECT_EQ(out.devicePixelRatio(), 2.0);
    for (int x = 0; x < page.width(); ++x) {
      SCOPED_TRACE(x);
      const QColor a = out.pixelColor(x, 0), b = expected.pixelColor(x, 0);
      EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 3);
    }
    EXPECT_EQ(out.pixelColor(0, 0), paper);
    EXPECT_EQ(out.pixelColor(1, 0), QColor(200, 10, 20));
  }
  // An all-paper run and an all-ink run.
  QImage bare(16, 2, QImage::Format_ARGB32);
  bare.fill(qRgba(0, 0, 0, 0));
  for (int x = 8; x < 16; ++x) bare.setPixel(x, 1, qRgba(1, 2, 3, 255));
  const QImage out = PagePreparer::onPaper(bare, paper, 1.0);
  EXPECT_EQ(out.pixelColor(3, 0), paper);
  EXPECT_EQ(out.pixelColor(12, 1), QColor(1, 2, 3));
  EXPECT_EQ(out.pixelColor(3, 1), paper);
}

// With more pages waiting the worker only renders; whoever takes such a page
// gets it laid on its paper all the same, and the preparer lets go of it.
TEST(PagePreparerTest, EveryTakenPageIsOnItsPaper) {
  test::application();  // the book is written with the application's fonts
  auto engine = std::make_shared<PdfEngine>();
  engine->load(pvtest::longBook(4));
  const QColor paper(255, 255, 0);
  const QSize px(595, 842);  // a point a pixel: the text is plainly drawn
  PagePreparer preparer;
  // Queued together: page 1 finishes while page 2 waits (left bare), page 2
  // with nothing after it (laid on paper by the worker).
  preparer.request(engine, {{1, px, 1, paper}, {2, px, 1, paper}});
  preparer.waitIdle();
  EXPECT_EQ(engine->counts().renders, 2);
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    bool ready = false;
    const QImage img = preparer.take(page, px, &ready);
    EXPECT_TRUE(ready);
    ASSERT_EQ(img.size(), px);
    EXPECT_FALSE(img.hasAlphaChannel());
    EXPECT_EQ(img.pixelColor(2, 2), paper);  // the margin: bare paper
    bool ink = false;
    for (int y = 0; y < img.height() && !ink; ++y)
      for (int x = 0; x < img.width() && !ink; ++x) ink = img.pixelColor(x, y).red() < 128;
    EXPECT_TRUE(ink);  // the text is there, darker than the paper
    EXPECT_TRUE(preparer.take(page, px).isNull());  // taken once
  }
  EXPECT_EQ(engine->counts().renders, 2);
}

// A turn keeps the worker on what the new page still wants: the page asked
// for first, queued neighbours within reach in their order; far pages and
// text jobs are stale.
TEST(PagePreparerTest, ATurnKeepsTheNeighboursTheNewPageWants) {
  const QSize px(100, 140);
  auto page = [&](int n) { return PagePreparer::Job{n, px, 1, Qt::white}; };
  auto text = [](int n) { return PagePreparer::Job{n, QSize(), 1, QColor()}; };
  struct Row {
    const char* name;
    std::deque<PagePreparer::Job> queued;
    int turnTo;
    std::vector<int> after;
  } rows[] = {
      {"holding Page Down: the next but one stays", {page(12)}, 11, {12}},
      {"the page asked for goes first", {page(12), page(11), page(9)}, 11, {11, 12, 9}},
      {"a jump leaves nothing", {page(12), page(13), page(9)}, 40, {}},
      {"far pages and text are stale", {text(11), page(14), page(8), page(10)}, 11, {10}},
      {"nothing queued", {}, 3, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<int> got;
    for (const auto& j : PagePreparer::afterTurn(r.queued, r.turnTo, 2)) {
      EXPECT_EQ(j.pixels, px);
      got.push_back(j.page);
    }
    EXPECT_EQ(got, r.after);
  }
}

TEST_F(PdfControlTest, TheShownPageTextIsReadWhenNeededOrWhenIdle) {
  // Selection reads the text on demand.
  view.LoadFromStream(pvtest::longBook(3));
  view.grab();
  view.WaitForPreparedPages();
  EXPECT_EQ(view.Engine()->counts().textLoads, 0);
  view.SelectAll();
  EXPECT_TRUE(view.SelText().contains("Page 0 of the book"));
  EXPECT_EQ(view.Engine()->counts().textLoads, 1);
  // A member who stays on a page gets its text read in the background.
  view.GotoNextPage();
  view.grab();
  EXPECT_EQ(view.Engine()->counts().textLoads, 1);
  for (int i = 0; i < 500 && view.Engine()->counts().textLoads < 2; ++i) {
    QThread::msleep(10);
    QApplication::processEvents();
    view.WaitForPreparedPages();
  }
  EXPECT_EQ(view.Engine()->counts().textLoads, 2);
  view.SelectAll();
  EXPECT_EQ(view.Engine()->counts().textLoads, 2);  // served from the cache
}

}  // namespace

namespace {

// Pixels of a grabbed view that are neither the page's paper nor the window's
// background: whatever was drawn on the page.
int inkPixels(const QImage& shot, const QRect& page) {
  int n = 0;
  for (int y = page.top(); y <= page.bottom(); y += 2)
    for (int x = page.left(); x <= page.right(); x += 2) {
      const QRgb c = shot.pixel(x, y);
      if (qRed(c) < 0xE0 || qGreen(c) < 0xE0 || qBlue(c) < 0xE0) ++n;
    }
  return n;
}

}  // namespace

// A page the engine cannot draw in time shows its placeholder; the pages
// around it show as ever.
TEST_F(PdfControlTest, APageThatCannotBeDrawnShowsThePlaceholderAndTheRestWorks) {
  view.resize(400, 400);
  view.LoadFromStream(pvtest::formsDrawEachOther());
  ASSERT_EQ(view.PageCount(), 3);
  const QImage first = view.grab().toImage();
  // The neighbour (the hostile page) is prepared ahead, and fails within its deadline.
  view.WaitForPreparedPages();
  view.SetPageIndex(1);
  const QImage placeholder = view.grab().toImage();
  view.SetPageIndex(2);
  const QImage third = view.grab().toImage();
  EXPECT_TRUE(view.PageText(2).contains("Halaman baik tiga"));
  const QRect page = QRect(QPoint(0, 0), view.viewport()->size()).adjusted(20, 20, -20, -20);
  EXPECT_GT(inkPixels(first, page), 0);
  EXPECT_GT(inkPixels(third, page), 0);
  EXPECT_GT(inkPixels(placeholder, page), 0) << "nothing said in the page's place";
  EXPECT_STREQ(TPdfControl::PagePlaceholder, "Halaman ini tidak dapat ditampilkan");
}

// At a huge zoom the visible part of a page is drawn directly, by a worker:
// a part the engine is stuck on leaves the window free, and its placeholder
// shows once the engine gives up.
TEST_F(PdfControlTest, AStuckPartAtHugeZoomLeavesTheWindowFree) {
  view.resize(400, 400);
  view.LoadFromStream(pvtest::patternDrawsItself());
  view.SetScaleMode(TPdfControlScaleMode::smZoom);
  view.SetZoomPercentage(10000);
  view.SetPageIndex(1);
  const QRect area = QRect(QPoint(0, 0), view.viewport()->size()).adjusted(20, 20, -20, -20);
  EXPECT_EQ(inkPixels(view.grab().toImage(), area), 0) << "the window waited for the stuck page";
  EXPECT_TRUE(QTest::qWaitFor([&] { return inkPixels(view.grab().toImage(), area) > 0; }, 30000));
}

// A page's search marks cost the engine a page load per hit: they are worked
// out off the window's thread, which marks the page once they are there.
TEST_F(PdfControlTest, SearchMarksAreWorkedOutWhileTheWindowGoesOn) {
  view.resize(400, 400);
  view.LoadFromStream(pvtest::patternDrawsItself());
  ASSERT_TRUE(view.PageText(0).contains("Halaman baik"));
  // Both helpers busy with the page that draws itself, until their deadline.
  const auto engine = view.Engine();
  const int before = engine->counts().renders;
  std::thread a([&] { engine->render(1, QSize(300, 300)); });
  std::thread b([&] { engine->render(1, QSize(320, 320)); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine->counts().renders >= before + 2; }, 5000));
  view.HightlightText(QStringLiteral("Halaman"), false, false);
  EXPECT_TRUE(view.MarksPending()) << "the window waited for the engine";
  a.join();
  b.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.MarksPending(); }, 20000));
  EXPECT_FALSE(view.HighlightRects().empty());
}

// The window's thread never waits for a page the engine is stuck on: the
// paper shows at once, and the page's placeholder once the engine gives up.
TEST_F(PdfControlTest, AStuckPageLeavesTheWindowFreeAndIsPaintedWhenItsTurnEnds) {
  view.resize(400, 400);
  view.LoadFromStream(pvtest::patternDrawsItself());
  ASSERT_EQ(view.PageCount(), 3);
  view.SetPageIndex(1);
  const QRect page = QRect(QPoint(0, 0), view.viewport()->size()).adjusted(20, 20, -20, -20);
  EXPECT_EQ(inkPixels(view.grab().toImage(), page), 0) << "the window waited for the stuck page";
  // The render ends (the engine gives up on the page) and the view repaints it.
  int painted = 0;
  view.OnPaint = [&](TPdfControl&, QPainter&) { ++painted; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.PreparingPages() && painted > 0; }, 30000));
  EXPECT_GT(inkPixels(view.grab().toImage(), page), 0);
  // Other pages turn as ever.
  view.SetPageIndex(2);
  EXPECT_GT(inkPixels(view.grab().toImage(), page), 0);
}
