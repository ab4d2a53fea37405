/*
 * Tests the reading-order logic that turns a page's text lines, given in the order the PDF writes
 * them, into text in reading order. The geometric cases build TextLine records with at(), which
 * appends each line to one engine-style string separated by "\r\n", and pass the lines to
 * orderLines with an A4-sized page. Other tests check how reading offsets map back to engine
 * characters, the word, sentence, line and paragraph ranges from unitAt and sentencesOf, and the
 * whole path through a PdfEngine and readPage. In every expected order, body text comes column by
 * column, and lines set apart at the top or bottom margin come last.
 */
#include <gtest/gtest.h>

#include "PdfEngine.h"
#include "PdfFixtures.h"
#include "ReadingOrder.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

// A line of text at a place given from the page's upper-left corner, 12 points high.
TextLine at(QString& text, const QString& words, double x, double yFromTop, double width, double pageH = 842) {
  // Lines are separated by "\r\n" as in the engine's text, so each new line's start index skips
  // two break characters.
  if (!text.isEmpty()) text += "\r\n";
  // The box is in PDF coordinates, where y grows upwards: with yFromTop 100 on an 842-point page
  // the y values are 842 - 100 + 9 = 751 and 842 - 100 - 3 = 739, 12 points apart.
  TextLine l{static_cast<int>(text.size()), static_cast<int>(words.size()),
             PdfRect{x, pageH - yFromTop + 9, x + width, pageH - yFromTop - 3}};
  text += words;
  return l;
}

// The ordered text joins its lines with a single '\n', so splitting it gives the lines in reading
// order.
QStringList linesOf(const ReadingText& t) { return t.text.split(u'\n'); }

// Written out of order on purpose: right column, footer, left column, header, title.
std::vector<pvtest::Word> twoColumnWords() {
  // Right column at x 320 and left column at x 72 both start at y 160 with a 16-point step; the
  // title at y 120 is wide enough to span both; the head at y 40 and the number at y 815 sit in
  // the margins.
  std::vector<pvtest::Word> w;
  const QStringList right = {"Right one begins.", "Right two goes on", "and ends here.", "Right four."};
  const QStringList left = {"Left one starts", "the page text.", "Left three is", "the last one."};
  for (int i = 0; i < right.size(); ++i) w.push_back({QPointF(320, 160 + 16.0 * i), right[i]});
  w.push_back({QPointF(280, 815), "Page 7"});
  for (int i = 0; i < left.size(); ++i) w.push_back({QPointF(72, 160 + 16.0 * i), left[i]});
  w.push_back({QPointF(72, 40), "Running Head"});
  w.push_back({QPointF(72, 120), "A title that spans both columns of the page."});
  return w;
}

// Spanning title first, then the whole left column, then the right column, then the margin lines.
const QStringList kTwoColumnOrder = {"A title that spans both columns of the page.",
                                     "Left one starts", "the page text.", "Left three is", "the last one.",
                                     "Right one begins.", "Right two goes on", "and ends here.", "Right four.",
                                     "Running Head", "Page 7"};

}  // namespace

TEST(ReadingOrder, SplitLinesDropsBlanksAndBreaks) {
  // Indices: "ab" starts at 2 and its trailing blank is not counted, the empty and blank-only
  // lines are dropped, "cd" starts at 13 after "\r\n\r\n   \n", and a lone '\r' also ends a line
  // before "last".
  const auto lines = splitLines("  ab \r\n\r\n   \ncd\rlast");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].start, 2);
  EXPECT_EQ(lines[0].count, 2);
  EXPECT_EQ(lines[1].start, 13);
  EXPECT_EQ(lines[2].count, 4);
}

// Geometric cases without the engine: each a set of lines written in file
// order and the reading order expected.
TEST(ReadingOrder, GeometricCases) {
  struct Case {
    const char* name;
    std::vector<std::tuple<QString, double, double, double>> lines;  // text, x, y from top, width
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"one column, written bottom up",
       {{"third", 72, 132, 300}, {"second", 72, 116, 300}, {"first", 72, 100, 300}},
       {"first", "second", "third"}},
      {"two columns written row by row",
       {{"L1", 72, 100, 200}, {"R1", 320, 100, 200}, {"L2", 72, 116, 200}, {"R2", 320, 116, 200},
        {"L3", 72, 132, 200}, {"R3", 320, 132, 200}},
       {"L1", "L2", "L3", "R1", "R2", "R3"}},
      {"three columns",
       {{"C1", 320, 100, 120}, {"C2", 320, 116, 120}, {"A1", 50, 100, 120}, {"A2", 50, 116, 120},
        {"B1", 185, 100, 120}, {"B2", 185, 116, 120}},
       {"A1", "A2", "B1", "B2", "C1", "C2"}},
      {"header and footer after the body",
       {{"footer", 280, 820, 40}, {"header", 72, 30, 200}, {"body one", 72, 200, 450}, {"body two", 72, 216, 450}},
       {"body one", "body two", "header", "footer"}},
      {"text near the top that is not set apart stays body",
       {{"near top", 72, 60, 450}, {"next", 72, 74, 450}, {"more", 72, 88, 450}},
       {"near top", "next", "more"}},
      {"columns then a spanning line then columns",
       {{"L1", 72, 100, 200}, {"L2", 72, 116, 200}, {"R1", 320, 100, 200}, {"R2", 320, 116, 200},
        {"SPAN", 72, 140, 450}, {"l3", 72, 164, 200}, {"l4", 72, 180, 200}, {"r3", 320, 164, 200},
        {"r4", 320, 180, 200}},
       {"L1", "L2", "R1", "R2", "SPAN", "l3", "l4", "r3", "r4"}},
      {"ragged right one column is not split",
       {{"long line", 72, 100, 450}, {"short", 72, 116, 60}, {"long again", 72, 132, 450}, {"tiny", 72, 148, 30},
        {"x", 72, 164, 20}},
       {"long line", "short", "long again", "tiny", "x"}},
  };
  // Each case's lines are built in the order listed, which is the order a PDF would write them.
  for (const Case& c : cases) {
    QString text;
    std::vector<TextLine> lines;
    for (const auto& [t, x, y, w] : c.lines) lines.push_back(at(text, t, x, y, w));
    const ReadingText r = orderLines(text, lines, QSizeF(595, 842));
    EXPECT_EQ(linesOf(r), c.expected) << c.name;
    // Every reading line must copy its text from the engine string at its start, so its offset in
    // the reading text maps back to the engine's characters.
    for (const ReadingLine& l : r.lines) EXPECT_EQ(r.text.mid(l.offset, l.count), text.mid(l.start, l.count)) << c.name;
  }
}

TEST(ReadingOrder, OffsetsMapToEngineCharacters) {
  QString text;
  // "second" is written first at engine index 0, then "\r\n", then "first" at 8; reading order
  // puts "first" at offsets 0 to 4, an added '\n' at 5 and "second" from 6.
  std::vector<TextLine> lines{at(text, "second", 72, 116, 300), at(text, "first", 72, 100, 300)};
  const ReadingText r = orderLines(text, lines, QSizeF(595, 842));
  ASSERT_EQ(r.text, "first\nsecond");
  EXPECT_EQ(r.engineIndex(0), text.indexOf("first"));
  EXPECT_EQ(r.engineIndex(5), -1);  // the break we put in
  EXPECT_EQ(r.engineIndex(6), 0);
  EXPECT_EQ(r.offsetOf(text.indexOf("first") + 2), 2);
  // Engine index 6 is the '\r' after "second", which has no place in the reading text.
  EXPECT_EQ(r.offsetOf(6), -1);  // the engine's own break
  // Reading offsets 3 to 9 are "st\nsec": engine characters 11 and 12, then 0 to 2; the added
  // break maps to no engine range.
  const auto ranges = r.engineRanges(3, 9);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], (PdfTextRange{static_cast<int>(text.indexOf("first")) + 3, 2}));
  EXPECT_EQ(ranges[1], (PdfTextRange{0, 3}));
  // The box of each character is an even share of the line: 300 points over 5 characters gives 60
  // each, so character 1 spans 132 to 192.
  const PdfRect b = r.charBox(1);
  EXPECT_NEAR(b.left, 72 + 60, 0.01);
  EXPECT_NEAR(b.right, 72 + 120, 0.01);
}

TEST(ReadingOrder, UnitsRunAcrossLinesWithinAParagraph) {
  QString text;
  // The 34-point gap before "New para." is more than the 16-point line step, so it starts a new
  // paragraph; the reading text is 17 + 1 + 13 + 1 + 9 = 41 characters.
  std::vector<TextLine> lines{at(text, "One sentence runs", 72, 100, 450), at(text, "on. Two here.", 72, 116, 450),
                              at(text, "New para.", 72, 150, 450)};
  const ReadingText r = orderLines(text, lines, QSizeF(595, 842));
  ASSERT_EQ(r.text, "One sentence runs\non. Two here.\nNew para.");
  const auto sentences = sentencesOf(r);
  ASSERT_EQ(sentences.size(), 3u);
  EXPECT_EQ(r.text.mid(sentences[0].first, sentences[0].second - sentences[0].first), "One sentence runs\non.");
  EXPECT_EQ(r.text.mid(sentences[1].first, sentences[1].second - sentences[1].first), "Two here.");
  EXPECT_EQ(r.text.mid(sentences[2].first, sentences[2].second - sentences[2].first), "New para.");
  // Word ranges include the blank after the word, so offsets 5 and 12 both give "sentence " at 4
  // to 13.
  EXPECT_EQ(unitAt(r, 5, TextUnit::Word), (std::pair{4, 13}));  // "sentence "
  EXPECT_EQ(unitAt(r, 12, TextUnit::Word), (std::pair{4, 13}));  // the blank after it
  // A line's range ends after its break: the second line runs from 18 to 32.
  EXPECT_EQ(unitAt(r, 20, TextUnit::Line), (std::pair{18, 32}));
  EXPECT_EQ(unitAt(r, 2, TextUnit::Paragraph), (std::pair{0, 32}));
  EXPECT_EQ(unitAt(r, 35, TextUnit::Paragraph), (std::pair{32, 41}));
  EXPECT_EQ(unitAt(r, 0, TextUnit::Char), (std::pair{0, 1}));
  EXPECT_EQ(unitAt(r, 3, TextUnit::All), (std::pair{0, 41}));
  // An empty text gives an empty range for any unit and no sentences, rather than failing.
  ReadingText empty;
  EXPECT_EQ(unitAt(empty, 0, TextUnit::Word), (std::pair{0, 0}));
  EXPECT_TRUE(sentencesOf(empty).empty());
}

// Through the real engine: a two-column page written out of order.
TEST(ReadingOrder, TwoColumnPdfThroughTheEngine) {
  // The application must exist before the engine loads a document.
  test::application();
  PdfEngine engine;
  // The second page has no words, and its text is checked to be empty below.
  engine.load(pvtest::makePdf({pvtest::Page{QSizeF(595, 842), twoColumnWords()},
                               pvtest::Page{QSizeF(595, 842), {}}}));
  const ReadingText r = readPage(engine, 0);
  EXPECT_EQ(linesOf(r), kTwoColumnOrder) << r.text.toStdString();
  EXPECT_TRUE(r.lines.back().margin);
  // Reading a page loads the engine's page text at most once.
  EXPECT_LE(engine.counts().textLoads, 1);
  EXPECT_TRUE(readPage(engine, 1).text.isEmpty());
  // Index 7 is past the two pages and gives no lines.
  EXPECT_TRUE(readPage(engine, 7).lines.empty());
}

// A one-column page longer than a screen, with its running header and page
// number written before the body, as many books write them.
TEST(ReadingOrder, OneColumnPdfThroughTheEngine) {
  test::application();
  std::vector<pvtest::Word> w;
  QStringList body;
  // The page number and running head are written before the body, at y 815 and y 50, while the 28
  // body lines run from y 124 to 772 in 24-point steps.
  w.push_back({QPointF(250, 815), "Halaman 1"});
  w.push_back({QPointF(72, 50), "Buku Contoh"});
  for (int l = 1; l <= 28; ++l) {
    body << QStringLiteral("Kalimat %1 di halaman 1.").arg(l);
    w.push_back({QPointF(72, 100 + 24.0 * l), body.back()});
  }
  PdfEngine engine;
  engine.load(pvtest::makePdf({pvtest::Page{QSizeF(595, 842), w}}));
  const ReadingText r = readPage(engine, 0);
  const QStringList want = body + QStringList{QStringLiteral("Buku Contoh"), QStringLiteral("Halaman 1")};
  EXPECT_EQ(linesOf(r), want) << r.text.toStdString();
  // Indices 0 to 27 are the body lines; 28 and 29 are the head and page number, both marked as
  // margin.
  EXPECT_FALSE(r.lines[27].margin);
  EXPECT_TRUE(r.lines[28].margin && r.lines[29].margin);
}
