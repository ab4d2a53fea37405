// The notebook of a small book, read from a real PDF through the engine, and
// compared with the files a member would get. Pictures are checked apart (a
// valid PNG of the stated size showing the annotation's colour) and stand in
// the golden files as "PNG <w>x<h>".
// TAVIREL_UPDATE_GOLDEN=1 rewrites the golden files.
#include <QByteArray>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "Notebook.h"
#include "NotebookPages.h"
#include "PdfEngine.h"
#include "PdfFixtures.h"
#include "TestApplication.h"
#include "Text.h"
#include "TestBooks.h"

namespace tavirel {
namespace {

// Pages are 420 by 595 points, and annotation boxes use a y axis that grows upward, so a box's top
// is the larger number and a whole page is {0, PageHeight, 420, 0}.
constexpr double PageHeight = 595;  // A5

// Front matter (I, II) then the body (1, 2).
QByteArray fixturePdf() {
  const QSizeF a5(420, PageHeight);
  return pvtest::makePdf({
      {a5, {{QPointF(50, 80), "Kata Pengantar"}, {QPointF(50, 110), "Buku ini untuk pembaca umum."}}},
      {a5, {{QPointF(50, 80), "Daftar Isi"}, {QPointF(50, 110), "Bab 1 Pendahuluan"}}},
      {a5,
       {{QPointF(50, 80), "Bab 1 Pendahuluan"},
        {QPointF(50, 110), "Lorem ipsum dolor sit amet,"},
        {QPointF(50, 130), "consectetur adipiscing elit."}}},
      {a5, {{QPointF(50, 80), "Bab 2 Hasil"}, {QPointF(50, 110), "Ringkasan hasil ada di sini."}}},
  });
}

TDetailBook fixtureBook() {
  const std::string title =
      "Ilmu & Seni <Dasar>: \xE1\xBC\x88\xCF\x81\xCF\x87\xCE\xAE \xE2\x80\x94 \xE7\x9F\xA5\xE8\xAF\x86";
  return ::test::Book()
      .id("901")
      .judul(title)
      .penulis("Siti Nurhaliza")
      .penerbit("Pustaka Tavirel")
      .tahun("2021")
      .isbn("978-602-0000-00-1")
      .romawi(2)
      .styles("N/A")
      .mla("Nurhaliza, Siti. <i>" + title + "</i>. Pustaka Tavirel, 2021.")
      .apa("Nurhaliza, S. (2021). <i>" + title + "</i>. Jakarta: Pustaka Tavirel.");
}

// Converts an engine rectangle into the left, top, right, bottom object that annotations store in
// "point" and "point_data".
Json boxJson(const PdfRect& r) { return annot::BoxJson({r.left, r.top, r.right, r.bottom}); }

// Returns one box covering the page text from the start of `from` to the end of `to`. It takes the
// largest top and the smallest bottom because y grows upward. Both strings must be on the page,
// and the range must give at least one rectangle.
PdfRect rectOf(const PdfEngine& e, int page, const QString& from, const QString& to) {
  const QString text = e.pageText(page);
  const int a = static_cast<int>(text.indexOf(from));
  // b is one past the end of `to`, so b - a characters cover both words and the words between
  // them.
  const int b = static_cast<int>(text.indexOf(to)) + static_cast<int>(to.size());
  const auto rects = e.textRects(page, a, b - a);
  PdfRect u = rects.front();
  for (const PdfRect& r : rects) u = {std::min(u.left, r.left), std::max(u.top, r.top), std::max(u.right, r.right),
                                      std::min(u.bottom, r.bottom)};
  return u;
}

// One annotation of each kind, made out of page order, as the tools write them.
Json fixtureAnnotations(const PdfEngine& e) {
  Json doc = annot::NewAnnotationDocument("901");
  Json& data = doc["data"];

  // Page 3 is the second body page, so its label is "2" when there are two Roman pages.
  const PdfRect wide = rectOf(e, 3, "Ringkasan", "hasil");
  data.push_back(Json{{"page", 3},
                      {"type", "RECTANGLE"},
                      {"color", 16711680},
                      {"point", annot::BoxJson({wide.left - 1, wide.top + 4, wide.right + 1, wide.bottom - 4})}});

  const QString text = e.pageText(2);
  const int from = static_cast<int>(text.indexOf("dolor"));
  // 11 is the length of "consectetur", so the range ends after that word on the next line.
  const int to = static_cast<int>(text.indexOf("consectetur")) + 11;
  Json rects = Json::array();
  Json drawn = Json::array();
  for (const PdfRect& r : e.textRects(2, from, to - from)) {
    rects.push_back(boxJson(r));
    // One zeroed draw_data entry is added for each text rectangle, so draw_data and point_data
    // have the same length.
    drawn.push_back(Json{{"left", 0}, {"top", 0}, {"right", 0}, {"bottom", 0}});
  }
  const PdfRect all = rectOf(e, 2, "dolor", "consectetur");
  data.push_back(Json{{"page", 2},
                      {"type", "HIGHLIGHT"},
                      {"color", 65535},
                      {"draw_data", drawn},
                      {"point_data", rects},
                      {"point", boxJson(all)}});

  // Page 0 is the first front page, labelled "I". The text holds markup-like characters so the
  // tests can check that a note is escaped and not rendered.
  data.push_back(Json{{"page", 0},
                      {"type", "NOTES"},
                      {"note_id", ""},
                      {"color", 374470},
                      {"font", "Tahoma"},
                      {"size", 10},
                      {"font_color", 0},
                      {"date", "13/12/2026"},
                      {"text", "Baca ulang: A & B < C\nbaris kedua <i>bukan tag</i>"},
                      {"point", annot::BoxJson({200, 400, 237.5, 362.5})}});

  // The stroke starts at (45, PageHeight - 95) and has one more point. The left, top, right and
  // bottom fields enclose both points.
  Json ink{{"page", 1},
           {"type", "INK"},
           {"color", 255},
           {"point", Json{{"x", 45.0}, {"y", PageHeight - 95}, {"left", 45.0}, {"top", PageHeight - 70},
                          {"right", 130.0}, {"bottom", PageHeight - 95}}},
           {"draw_data", Json::array({Json{{"x", 90.0}, {"y", PageHeight - 70}}, Json{{"x", 130.0}, {"y", PageHeight - 95}}})}};
  data.push_back(ink);
  return doc;
}

Json fixtureCopies() {
  // The copy records use the labels a reader sees: "1" is page index 2 and "II" is index 1.
  Json log = newCopyLog("901");
  appendCopyRecord(log, "1", "Lorem ipsum");
  appendCopyRecord(log, "II", "Daftar Isi");
  return log;
}

// Each embedded picture checked and replaced by "PNG <w>x<h>".
std::string normalisePictures(const std::string& text, const std::vector<QColor>& colours) {
  // Only the base64 part is captured, so the replacement keeps the "data:image/png;base64," prefix
  // before "PNG <w>x<h>".
  static const QRegularExpression png(QStringLiteral("data:image/png;base64,([A-Za-z0-9+/=]+)"));
  QString out = QString::fromStdString(text);
  std::size_t n = 0;
  // The next search starts one character past the start of the previous whole match. This skips
  // the "data:" just handled, even though the replacement text is itself valid base64 characters.
  for (auto m = png.match(out); m.hasMatch(); m = png.match(out, m.capturedStart() + 1), ++n) {
    const QImage img = QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG");
    EXPECT_FALSE(img.isNull()) << "picture " << n;
    if (img.isNull()) continue;
    // Only the first colours.size() pictures are colour-checked. A picture passes if any pixel is
    // within 40 of the expected colour on every channel.
    if (n < colours.size()) {
      bool found = false;
      for (int y = 0; y < img.height() && !found; ++y)
        for (int x = 0; x < img.width() && !found; ++x) {
          const QColor c = img.pixelColor(x, y);
          found = std::abs(c.red() - colours[n].red()) < 40 && std::abs(c.green() - colours[n].green()) < 40 &&
                  std::abs(c.blue() - colours[n].blue()) < 40;
        }
      EXPECT_TRUE(found) << "picture " << n << " does not show its annotation";
    }
    // A pixel with grey level under 60 is taken as printed page text behind the annotation.
    bool dark = false;
    for (int y = 0; y < img.height() && !dark; ++y)
      for (int x = 0; x < img.width() && !dark; ++x) dark = qGray(img.pixel(x, y)) < 60;
    EXPECT_TRUE(dark) << "picture " << n << " shows no page text";
    out.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("PNG %1x%2").arg(img.width()).arg(img.height()));
  }
  // The count must equal the expected pictures exactly, so an extra or missing picture fails here.
  EXPECT_EQ(n, colours.size());
  return out.toStdString();
}

void compareWithGolden(const std::string& actual, const std::string& name) {
  const std::string path = std::string(NOTEBOOK_GOLDEN_DIR) + "/" + name;
  // In update mode the output is written and nothing is compared, so the test passes whatever the
  // output holds.
  if (std::getenv("TAVIREL_UPDATE_GOLDEN")) {
    writeFile(path, actual);
    return;
  }
  std::string expected;
  ASSERT_NO_THROW(expected = readFile(path)) << path;
  EXPECT_EQ(actual, expected) << "golden file " << path << " differs";
}

class NotebookGoldenTest : public ::testing::Test {
 protected:
  // Runs once before any test in the suite.
  static void SetUpTestSuite() { test::application(); }
  void SetUp() override {
    // A fresh engine is loaded for each test, because the rectangle test closes it.
    engine = std::make_shared<PdfEngine>();
    engine->load(fixturePdf());
  }
  Notebook notebook() {
    PdfNotebookPages pages(engine);
    // The annotations are rebuilt from the engine's own text rectangles, so the boxes follow the
    // real PDF layout.
    return collectNotebook(fixtureBook(), CiteStyle::MLA, fixtureAnnotations(*engine), fixtureCopies(), pages);
  }
  std::shared_ptr<PdfEngine> engine;
  // Pictures in page order: the stroke (red), then the rectangle (blue).
  const std::vector<QColor> colours{QColor(255, 0, 0), QColor(0, 0, 255)};
};

TEST_F(NotebookGoldenTest, HtmlNotebook) {
  const Notebook nb = notebook();
  const std::string html = notebookHtml(nb);
  // The points that matter, spelled out besides the golden file.
  EXPECT_NE(html.find("<h1>Ilmu &amp; Seni &lt;Dasar&gt;: \xE1\xBC\x88\xCF\x81\xCF\x87\xCE\xAE"), std::string::npos);
  EXPECT_NE(html.find("<blockquote>dolor sit amet, consectetur</blockquote>"), std::string::npos) << html;
  EXPECT_NE(html.find("<blockquote>Ringkasan hasil</blockquote>"), std::string::npos) << html;
  // The raw title markup and the note's <i> must not survive anywhere in the output.
  EXPECT_EQ(html.find("<Dasar>"), std::string::npos);
  EXPECT_EQ(html.find("<i>bukan"), std::string::npos);
  // Written before normalising, so the saved file holds the real pictures to look at.
  if (const char* dir = std::getenv("TAVIREL_SHOT_DIR")) writeFile(std::string(dir) + "/notebook.html", html);
  compareWithGolden(normalisePictures(html, colours), "notebook.html");
}

TEST_F(NotebookGoldenTest, MarkdownNotebook) {
  const std::string md = notebookMarkdown(notebook());
  EXPECT_NE(md.find("> dolor sit amet, consectetur\n"), std::string::npos) << md;
  compareWithGolden(normalisePictures(md, colours), "notebook.md");
}

TEST_F(NotebookGoldenTest, TextInsideARectangleFollowsItsLinesAndEdges) {
  PdfNotebookPages pages(engine);
  // The range spans both body lines, so the expected text joins them with one space.
  const PdfRect line = rectOf(*engine, 2, "Lorem", "elit.");
  struct Case {
    annot::PageBox box;
    const char* text;
  };
  const Case cases[] = {
      {{line.left - 2, line.top + 2, line.right + 2, line.bottom - 2}, "Lorem ipsum dolor sit amet, consectetur adipiscing elit."},
      {{0, PageHeight, 420, 0}, "Bab 1 Pendahuluan Lorem ipsum dolor sit amet, consectetur adipiscing elit."},
      {{300, 200, 400, 100}, ""},                 // white paper
      {{0, PageHeight, 420, 0}, ""},              // (page 9 below: no such page)
  };
  // Only the first three cases run on page 2. The fourth box is used below with a page that does
  // not exist.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages.textIn(2, cases[i].box), cases[i].text);
  }
  EXPECT_EQ(pages.textIn(9, cases[3].box), "");
  EXPECT_TRUE(pages.picture(9, cases[3].box, Json::object()).png.empty());
  // A picture is small whatever the box: at most 480 pixels a side.
  const NotebookPicture whole = pages.picture(2, cases[1].box, Json::object());
  // A whole-page box is the largest a picture can ask for. The second check makes sure the scaling
  // does not shrink it to almost nothing.
  EXPECT_LE(std::max(whole.width, whole.height), PdfNotebookPages::MaxPicturePixels);
  EXPECT_GT(std::min(whole.width, whole.height), 100);

  // The book returned while its notebook is written: an error, not a notebook without words.
  engine->close();
  // Both calls must throw once the engine is closed, instead of returning empty text or an empty
  // picture.
  EXPECT_THROW(pages.textIn(2, cases[0].box), std::runtime_error);
  EXPECT_THROW(pages.picture(2, cases[0].box, Json::object()), std::runtime_error);
}

}  // namespace
}  // namespace tavirel
