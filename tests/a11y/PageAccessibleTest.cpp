/*
 * Tests the accessibility interface that presents a displayed PDF page to assistive tools as one
 * text document. Once per suite, the application is created, the page accessibility factory is
 * installed and recordEvent becomes the sink for page text events. For each test, SetUp clears the
 * recorded events, builds a two-page PDF in memory, shows it in a TPdfControl at 100% zoom and
 * fetches the view's accessible interface and its text interface. The tests then read the page
 * text through boundary queries, move the caret and selection, map characters to and from screen
 * points, and check which events a page turn or a zoom change raises.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <vector>

#include "PageAccessible.h"
#include "PdfControl.h"
#include "PdfFixtures.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

// Events raised for the control, as (type, caret position) pairs in arrival order; the position
// stays -1 for every type but TextCaretMoved. It is shared by all tests, so SetUp empties it.
std::vector<std::pair<QAccessible::Event, int>> g_events;
void recordEvent(QAccessibleEvent& e) {
  // Only events whose object is a TPdfControl are kept, so events from other widgets cannot
  // satisfy or break the assertions.
  if (qobject_cast<TPdfControl*>(e.object())) {
    int pos = -1;
    // The static cast relies on TextCaretMoved events being QAccessibleTextCursorEvent objects,
    // the Qt class that carries that type.
    if (e.type() == QAccessible::TextCaretMoved) pos = static_cast<QAccessibleTextCursorEvent&>(e).cursorPosition();
    g_events.emplace_back(e.type(), pos);
  }
}

// True if any recorded event has this type, whatever its position and however many times it
// occurs.
bool seen(QAccessible::Event type) {
  for (const auto& [t, p] : g_events)
    if (t == type) return true;
  return false;
}

class PageAccessibleTest : public ::testing::Test {
 protected:
  // The application must exist before any widget, and the factory and sink are installed here
  // once, before the first fixture creates its view.
  static void SetUpTestSuite() {
    test::application();
    installPageAccessibility();
    PageTextModel::setEventSink(recordEvent);
  }
  void SetUp() override {
    g_events.clear();
    view.resize(700, 500);
    view.show();
    std::vector<pvtest::Page> pages;
    pages.push_back({QSizeF(595, 842),
                     {{QPointF(72, 100), "First line of the page."}, {QPointF(72, 116), "Second line here."},
                      {QPointF(72, 140), "Another paragraph."}}});
    pages.push_back({QSizeF(595, 842), {{QPointF(72, 100), "Page two text."}}});
    view.LoadFromStream(pvtest::makePdf(pages));
    view.SetScaleMode(TPdfControlScaleMode::smZoom);
    view.SetZoomPercentage(100);
    // Lets the load and zoom take effect before the interface is queried.
    QApplication::processEvents();
    iface = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(iface, nullptr);
    text = iface->textInterface();
    ASSERT_NE(text, nullptr);
  }
  // Repaints and then processes events so that the announcements of a page turn or zoom change
  // have arrived before the assertions that follow.
  void settle() {
    view.viewport()->repaint();
    QApplication::processEvents();
  }

  TPdfControl view;
  QAccessibleInterface* iface = nullptr;
  QAccessibleTextInterface* text = nullptr;
};

}  // namespace

TEST_F(PageAccessibleTest, PageIsTextInReadingOrderWithItsName) {
  EXPECT_EQ(iface->role(), QAccessible::Document);
  EXPECT_EQ(iface->text(QAccessible::Name), "Halaman 1 dari 2");
  EXPECT_TRUE(iface->state().selectableText);
  // Lines are joined by a single '\n' with none at the end: 23 + 1 + 17 + 1 + 18 = 60 characters.
  const QString all = "First line of the page.\nSecond line here.\nAnother paragraph.";
  EXPECT_EQ(text->characterCount(), all.size());
  EXPECT_EQ(text->text(0, text->characterCount()), all);
  // The end offset is exclusive, so characters 6 to 9 give "line".
  EXPECT_EQ(text->text(6, 10), "line");
}

TEST_F(PageAccessibleTest, Boundaries) {
  struct Case {
    QAccessible::TextBoundaryType type;
    int offset;
    QString at, before, after;
  };
  // In the 60-character text, offset 7 lies inside "line" (6 to 10), and offset 30 is the blank
  // after "Second" on the second line, which starts at 24 because the first line ends with its
  // break at 23.
  const std::vector<Case> cases = {
      {QAccessible::CharBoundary, 1, "i", "F", "r"},
      {QAccessible::WordBoundary, 7, "line ", "First ", "of "},
            // Sentences and words keep the blanks after them; a line's break is one.
      {QAccessible::SentenceBoundary, 30, "Second line here.\n", "First line of the page.\n", "Another paragraph."},
      {QAccessible::LineBoundary, 30, "Second line here.\n", "First line of the page.\n", "Another paragraph."},
      {QAccessible::ParagraphBoundary, 2, "First line of the page.\nSecond line here.\n", "",
       "Another paragraph."},
  };
  for (const Case& c : cases) {
    int s = 0, e = 0;
    EXPECT_EQ(text->textAtOffset(c.offset, c.type, &s, &e), c.at) << c.type;
    EXPECT_EQ(text->textBeforeOffset(c.offset, c.type, &s, &e), c.before) << c.type;
    EXPECT_EQ(text->textAfterOffset(c.offset, c.type, &s, &e), c.after) << c.type;
  }
  int s = 0, e = 0;
  // An offset past the end gives empty text and a start of -1 instead of clamping to the last
  // word.
  EXPECT_TRUE(text->textAtOffset(999, QAccessible::WordBoundary, &s, &e).isEmpty());
  EXPECT_EQ(s, -1);
}

TEST_F(PageAccessibleTest, CaretSelectionAndGeometry) {
  // Setting the caret must raise TextCaretMoved through the sink with the new position, so the
  // recorded pair is checked as well as the getter.
  text->setCursorPosition(6);
  EXPECT_EQ(text->cursorPosition(), 6);
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(g_events.back(), (std::pair{QAccessible::TextCaretMoved, 6}));
  // Selection 0 from offset 6 to 10 covers "line".
  text->setSelection(0, 6, 10);
  ASSERT_EQ(text->selectionCount(), 1);
  int s = 0, e = 0;
  text->selection(0, &s, &e);
  EXPECT_EQ(std::pair(s, e), std::pair(6, 10));
  text->removeSelection(0);
  EXPECT_EQ(text->selectionCount(), 0);

  // characterRect is in global screen coordinates, so it is compared with the viewport mapped to
  // the screen and not with the widget's own rectangle.
  const QRect r = text->characterRect(6);
  ASSERT_FALSE(r.isEmpty());
  const QRect widget(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size());
  EXPECT_TRUE(widget.contains(r.center()));
  // offsetAtPoint is the reverse of characterRect: the centre of character 6 maps back to 6.
  EXPECT_EQ(text->offsetAtPoint(r.center()), 6);
  // The second line lies below the first.
  EXPECT_GT(text->characterRect(26).top(), r.bottom() - 2);
}

TEST_F(PageAccessibleTest, PageTurnAndZoomAreAnnounced) {
  // Touches the text interface before the events are cleared, so the events checked below can come
  // only from the page turn.
  text->characterCount();
  g_events.clear();
  // Page indices start at 0, so this shows the second page, whose name and text are checked below.
  view.SetPageIndex(1);
  settle();
  EXPECT_TRUE(seen(QAccessible::NameChanged));
  EXPECT_TRUE(seen(QAccessible::TextUpdated));
  EXPECT_TRUE(seen(QAccessible::TextCaretMoved));
  EXPECT_EQ(iface->text(QAccessible::Name), "Halaman 2 dari 2");
  EXPECT_EQ(text->text(0, -1), "Page two text.");
  g_events.clear();
  // A zoom change moves the text without changing it, so location and caret events are expected
  // here.
  view.SetZoomPercentage(150);
  settle();
  EXPECT_TRUE(seen(QAccessible::LocationChanged));
  EXPECT_TRUE(seen(QAccessible::TextCaretMoved));
}
