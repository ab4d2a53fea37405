#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "PdfEngine.h"
#include "PdfFixtures.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

class PdfEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }
  void SetUp() override { engine.load(pvtest::sampleBook()); }
  PdfEngine engine;
};

TEST_F(PdfEngineTest, PagesAndSizes) {
  ASSERT_TRUE(engine.isLoaded());
  ASSERT_EQ(engine.pageCount(), 4);
  const auto pages = pvtest::samplePages();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(engine.pageSize(i).width(), pages[i].size.width(), 0.5) << i;
    EXPECT_NEAR(engine.pageSize(i).height(), pages[i].size.height(), 0.5) << i;
  }
  EXPECT_TRUE(engine.pageSize(4).isEmpty());
  EXPECT_TRUE(engine.pageSize(-1).isEmpty());
  EXPECT_TRUE(engine.pageText(4).isEmpty());
  EXPECT_TRUE(engine.render(9, QSize(10, 10)).isNull());
}

TEST_F(PdfEngineTest, TextOfEveryPage) {
  EXPECT_TRUE(engine.pageText(0).startsWith("Hello World foo"));
  EXPECT_TRUE(engine.pageText(0).contains("Second line here"));
  EXPECT_EQ(engine.pageText(1), "Page two text");
  EXPECT_TRUE(engine.pageText(3).contains("Bottom"));
}

TEST_F(PdfEngineTest, CharacterAtPointAndItsRectangles) {
  const QString text = engine.pageText(0);
  const int world = static_cast<int>(text.indexOf("World"));
  // "World" sits on the baseline at y=100 from the top: 742 from the bottom.
  const auto rects = engine.textRects(0, world, 5);
  ASSERT_EQ(rects.size(), 1u);
  const PdfRect r = rects[0];
  EXPECT_GT(r.left, 100);
  EXPECT_LT(r.right, 145);
  EXPECT_GT(r.top, 742);
  EXPECT_LT(r.bottom, 744);
  EXPECT_GT(r.top, r.bottom);

  // Middle of the 'W', of the 'd', and a point far away from all text.
  const double mid = (r.top + r.bottom) / 2;
  EXPECT_EQ(engine.charIndexAt(0, QPointF(r.left + 2, mid), 5), world);
  EXPECT_EQ(engine.charIndexAt(0, QPointF(r.right - 1, mid), 5), world + 4);
  EXPECT_EQ(engine.charIndexAt(0, QPointF(500, 100), 5), -1);
  // With a huge tolerance the nearest character is found: the last one of the page.
  EXPECT_EQ(engine.charIndexAt(0, QPointF(500, 100), 65535), static_cast<int>(text.trimmed().size()) - 1);
  EXPECT_EQ(engine.charIndexAt(0, QPointF(0, 842), 65535), 0);

  EXPECT_EQ(engine.boundedText(0, r), "World");
  EXPECT_TRUE(engine.isOverText(0, QPointF(r.left + 2, mid), 5));
  EXPECT_FALSE(engine.isOverText(0, QPointF(300, 300), 5));
}

TEST_F(PdfEngineTest, RangeOverTwoLinesGivesTwoRectangles) {
  const QString text = engine.pageText(0);
  const int foo = static_cast<int>(text.indexOf("foo"));
  const int second = static_cast<int>(text.indexOf("Second"));
  const auto rects = engine.textRects(0, foo, second + 6 - foo);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_GT(rects[0].bottom, rects[1].top);  // first line above the second
  EXPECT_TRUE(engine.textRects(0, 0, 0).empty());
  EXPECT_TRUE(engine.textRects(0, 5000, 3).empty());
}

// A search reads only texts, so a page's size is measured later, when a query
// in page coordinates first needs it. Whichever came first, every query
// answers the same, on pages of four different sizes, and the text is read
// once per page.
TEST_F(PdfEngineTest, QueriesAnswerAlikeWhetherTheTextOrTheSizeCameFirst) {
  PdfEngine textFirst;
  textFirst.load(pvtest::sampleBook());
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(textFirst.pageText(i).isEmpty()) << i;
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(engine.pageSize(i).isEmpty()) << i;  // the fixture's: size first

  const auto pages = pvtest::samplePages();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QString text = engine.pageText(i);
    ASSERT_EQ(textFirst.pageText(i), text);
    const int n = static_cast<int>(text.trimmed().size());
    const auto rects = textFirst.textRects(i, 0, n);
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects, engine.textRects(i, 0, n));
    // The first word lies where the page put it, counted from the page's bottom.
    const pvtest::Word& w = pages[i].words.front();
    EXPECT_NEAR(rects.front().bottom, pages[i].size.height() - w.baseline.y(), 4);
    EXPECT_NEAR(rects.front().left, w.baseline.x(), 2);
    for (const PdfRect& r : rects) {
      const QPointF mid((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      EXPECT_EQ(textFirst.charIndexAt(i, mid, 5), engine.charIndexAt(i, mid, 5));
      EXPECT_GE(textFirst.charIndexAt(i, mid, 5), 0);
      EXPECT_TRUE(textFirst.isOverText(i, mid, 5));
      EXPECT_EQ(textFirst.boundedText(i, r), engine.boundedText(i, r));
      EXPECT_FALSE(textFirst.boundedText(i, r).isEmpty());
    }
    const PdfRect whole{0, pages[i].size.height(), pages[i].size.width(), 0};
    EXPECT_EQ(textFirst.textInside(i, whole), engine.textInside(i, whole));
    EXPECT_NEAR(textFirst.pageSize(i).width(), pages[i].size.width(), 0.5);
    EXPECT_NEAR(textFirst.pageSize(i).height(), pages[i].size.height(), 0.5);
  }
  EXPECT_EQ(textFirst.counts().textLoads, 4);
}

TEST_F(PdfEngineTest, FindWithCaseAndWholeWord) {
  struct Case {
    QString what;
    bool matchCase, wholeWord;
    size_t expected;
  } cases[] = {
      {"word", false, false, 4},  // word, wordy, sword, Word
      {"word", true, false, 3},
      {"word", false, true, 2},   // word, Word
      {"word", true, true, 1},
      {"Word", true, true, 1},
      {"wor", false, true, 0},
      {"", false, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine.find(2, c.what, c.matchCase, c.wholeWord).size(), c.expected)
        << c.what.toStdString() << " case " << c.matchCase << " whole " << c.wholeWord;
  const auto hits = engine.find(2, "sword", false, true);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], (PdfTextRange{11, 5}));
}

TEST_F(PdfEngineTest, RenderIsTransparentWhereNoInkAndClipsLargePages) {
  const QImage img = engine.render(0, QSize(595, 842));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.size(), QSize(595, 842));
  EXPECT_EQ(qAlpha(img.pixel(300, 600)), 0);
  // 100 times the size would be far too big in one piece; a clip is fine.
  EXPECT_TRUE(engine.render(0, QSize(59500, 84200)).isNull());
  const QImage part = engine.render(0, QSize(59500, 84200), QRect(7200, 8800, 400, 300));
  EXPECT_EQ(part.size(), QSize(400, 300));
}

TEST_F(PdfEngineTest, TextReadFromAnotherThreadWhileRendering) {
  PdfEngine big;
  big.load(pvtest::longBook(40));
  std::atomic<int> found{0};
  std::thread reader([&] {
    for (int i = 0; i < big.pageCount(); ++i)
      if (big.pageText(i).contains(QString("Page %1 of the book").arg(i))) ++found;
  });
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(big.render(i % big.pageCount(), QSize(200, 280)).isNull());
  reader.join();
  EXPECT_EQ(found.load(), 40);
}

// The engine's lock: a thread that lets go and asks again at once (the
// search's whole-book count, page after page) goes after the one already
// waiting (the UI's render); with a plain mutex it usually takes the lock
// straight back, and the render waits for many pages.
TEST(FifoLockTest, AWaitingThreadGoesBeforeTheOneThatJustLetGo) {
  FifoLock lock;
  std::vector<int> order;  // written under the lock
  lock.lock();
  std::thread other([&] {
    lock.lock();
    order.push_back(2);
    lock.unlock();
  });
  while (lock.queued() < 2) std::this_thread::yield();
  lock.unlock();
  lock.lock();
  order.push_back(1);
  lock.unlock();
  other.join();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(lock.queued(), 0);
}

TEST(PdfEngineBadInput, ThrowsReadableErrorsAndStaysEmpty) {
  test::application();
  const QByteArray good = pvtest::sampleBook();
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* says;
  } cases[] = {
      {"empty", QByteArray(), "empty"},
      {"garbage", QByteArray("this is not a PDF file at all, just words"), "damaged"},
      {"half", good.left(good.size() / 2), "damaged"},
      {"header only", good.left(20), "damaged"},
      {"password", pvtest::withPassword(good), "password"},
  };
  for (const Case& c : cases) {
    PdfEngine e;
    try {
      e.load(c.bytes);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const PdfError& err) {
      EXPECT_NE(std::string(err.what()).find(c.says), std::string::npos) << c.name << ": " << err.what();
    }
    EXPECT_FALSE(e.isLoaded()) << c.name;
    EXPECT_EQ(e.pageCount(), 0);
    EXPECT_TRUE(e.pageText(0).isEmpty());
    EXPECT_EQ(e.charIndexAt(0, QPointF(1, 1), 65535), -1);
  }
}

// Every way a book file breaks: the engine either refuses it with a readable
// error and stays empty, or (where it can rebuild the file) opens it with
// pages that can be measured, drawn and read. Never a crash.
TEST(PdfEngineBadInput, DamagedBooksFailCleanlyOrOpenSanely) {
  test::application();
  int refused = 0;
  for (const auto& d : pvtest::damagedBooks()) {
    SCOPED_TRACE(d.name);
    PdfEngine e;
    try {
      e.load(d.bytes);
    } catch (const PdfError& err) {
      ++refused;
      EXPECT_GT(std::string(err.what()).size(), 10u);
      EXPECT_FALSE(e.isLoaded());
      EXPECT_TRUE(e.render(0, QSize(50, 70)).isNull());
      EXPECT_TRUE(e.pageText(0).isEmpty());
      continue;
    }
    ASSERT_TRUE(e.isLoaded());
    EXPECT_GE(e.pageCount(), 1);
    for (int i = 0; i < std::min(e.pageCount(), 6); ++i) {
      const QSizeF size = e.pageSize(i);
      EXPECT_GT(size.width(), 0) << i;
      EXPECT_GT(size.height(), 0) << i;
      e.render(i, QSize(60, 80));
      e.pageText(i);
      e.charIndexAt(i, QPointF(10, 10), 65535);
      e.find(i, "e", false, false);
    }
  }
  EXPECT_GE(refused, 4);  // at least the noise, the short cuts and the password
  // The ones that can never open: the message says why.
  for (const auto& d : pvtest::damagedBooks()) {
    const std::string name = d.name;
    const char* says = name == "password" ? "password" : "damaged";
    if (name != "password" && name != "random bytes" && name != "truncated to the header") continue;
    PdfEngine e;
    try {
      e.load(d.bytes);
      ADD_FAILURE() << name << " loaded";
    } catch (const PdfError& err) {
      EXPECT_NE(std::string(err.what()).find(says), std::string::npos) << name << ": " << err.what();
    }
  }
}

// Page boxes at and past the edge of sense: the size is always usable (a box
// the engine cannot measure falls back to a Letter page).
TEST(PdfEngineBadInput, ExtremePageBoxesGiveUsableSizes) {
  test::application();
  struct Case {
    const char* box;
    QSizeF size;  // expected in points; empty: only positive and finite
  } cases[] = {
      {"0 0 3579139.5 1", QSizeF(3579139.5, 1)},
      {"0 0 1 2684354.7", QSizeF(1, 2684354.7)},
      {"0 0 0 0", QSizeF()},
      {"0 0 -300 -400", QSizeF(300, 400)},
      {"0 0 50000000000000000000000000000000000000 50000000000000000000000000000000000000", QSizeF()},
      {"0 0 50000000000000000000000000000000000000 1", QSizeF()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    PdfEngine e;
    ASSERT_NO_THROW(e.load(pvtest::pageWithBox(c.box)));
    const QSizeF s = e.pageSize(0);
    EXPECT_TRUE(std::isfinite(s.width()) && std::isfinite(s.height()));
    EXPECT_GT(s.width(), 0);
    EXPECT_GT(s.height(), 0);
    if (!c.size.isEmpty()) {
      EXPECT_NEAR(s.width(), c.size.width(), c.size.width() * 1e-6 + 0.01);
      EXPECT_NEAR(s.height(), c.size.height(), c.size.height() * 1e-6 + 0.01);
    }
  }
}

TEST(PdfEngineOutline, EntriesWithTheirPagesOrNoneForABookWithout) {
  test::application();
  PdfEngine plain;
  plain.load(pvtest::longBook(4));
  EXPECT_TRUE(plain.outline().empty());
  PdfEngine withToc;
  withToc.load(pvtest::withOutline(pvtest::longBook(4), {{"Pendahuluan", 0}, {"Bab Dua", 2}, {"Penutup", 3}}));
  const auto o = withToc.outline();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].title, "Pendahuluan");
  EXPECT_EQ(o[1].title, "Bab Dua");
  EXPECT_EQ(o[1].page, 2);
  EXPECT_EQ(o[2].page, 3);
  EXPECT_EQ(o[2].level, 0);
  EXPECT_EQ(withToc.pageText(2).contains("Page 2 of the book"), true);
  // Each entry leads to its place on the page (the fixture's /XYZ 0 800).
  ASSERT_TRUE(o[1].location.has_value());
  EXPECT_NEAR(o[1].location->y(), 800, 1);
  EXPECT_NEAR(o[1].location->x(), 0, 1);
}

TEST(PdfEngineLabels, PrintedLabelsOfFrontMatterBodyAndAppendixOrNoneForABookWithout) {
  test::application();
  PdfEngine plain;
  plain.load(pvtest::longBook(3));
  EXPECT_TRUE(plain.pageLabels().empty());
  PdfEngine book;
  book.load(pvtest::labelledBook());
  const std::vector<QString> want{"i", "ii", "iii", "iv", "1", "2", "3", "4", "5", "6", "A-1", "A-2"};
  EXPECT_EQ(book.pageLabels(), want);
  book.load(pvtest::longBook(2));  // a new document forgets the old labels
  EXPECT_TRUE(book.pageLabels().empty());
}

TEST_F(PdfEngineTest, AllHitsOfAPageWithTheirRectanglesInOneCall) {
  const auto ranges = engine.find(2, "word", false, false);
  ASSERT_EQ(ranges.size(), 4u);
  const auto hits = engine.hitRects(2, ranges);
  ASSERT_EQ(hits.size(), ranges.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].range, ranges[i]);
    EXPECT_EQ(hits[i].rects, engine.textRects(2, ranges[i].start, ranges[i].count));
    ASSERT_FALSE(hits[i].rects.empty());
  }
  EXPECT_LT(hits[0].rects[0].left, hits[1].rects[0].left);
  EXPECT_TRUE(engine.hitRects(99, ranges).empty());
}

}  // namespace
