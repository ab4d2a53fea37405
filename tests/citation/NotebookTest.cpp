// The notebook: what it holds and in which order, escaping of outside text,
// journals, and the export flow on recording ports.
#include "Notebook.h"
#include "NotebookExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <unistd.h>

#include "FakePorts.h"
#include "Text.h"
#include "TestBooks.h"

namespace tavirel {
namespace {

namespace fs = std::filesystem;

// Words by page and by the rectangle's left edge; pictures are a marker.
class FakePages : public INotebookPages {
 public:
  // A rectangle's text is found only when the notebook asks with the exact page and left edge
  // stored here. This makes the test show which box was asked for.
  std::map<std::pair<int, double>, std::string> words;
  int textCalls = 0, pictureCalls = 0;
  std::vector<annot::PageBox> pictured;

  std::string textIn(int page, const annot::PageBox& box) override {
    ++textCalls;
    auto it = words.find({page, box.left});
    return it == words.end() ? std::string() : it->second;
  }
  NotebookPicture picture(int page, const annot::PageBox& box, const Json&) override {
    ++pictureCalls;
    pictured.push_back(box);
    // The PNG is the marker "PNG" plus the page number, so a test can tell which page's picture
    // ended up in which entry.
    return {"PNG" + std::to_string(page), 10, 5};
  }
};

TDetailBook book(const std::string& dept = "UMUM") {
  return ::test::Book()
      .id("7")
      .judul("Ilmu & Seni <Dasar>")
      .penulis("Siti")
      .penerbit("Pustaka")
      .tahun("2021")
      .isbn("978-1")
      .romawi(2)
      .dept(dept)
      .styles("N/A")
      .mla("Siti. <i>Ilmu & Seni</i>. Pustaka, 2021.")
      .apa("Siti (2021). <b>Ilmu</b>.");
}

Json box(double l, double t, double r, double b) { return Json{{"left", l}, {"top", t}, {"right", r}, {"bottom", b}}; }

// Made out of page order on purpose, with an item type this client does not make.
Json annotations() {
  Json doc = annot::NewAnnotationDocument("7");
  Json& data = doc["data"];
  // Left is greater than right here, so the notebook must put the edges in order before it asks
  // for text or a picture.
  data.push_back(Json{{"page", 3}, {"type", "RECTANGLE"}, {"color", 255}, {"point", box(100, 500, 50, 400)}});
  data.push_back(Json{{"page", 2},
                      {"type", "HIGHLIGHT"},
                      {"color", 65535},
                      {"point_data", Json::array({box(10, 700, 200, 690), box(20, 680, 90, 670)})},
                      {"point", box(10, 700, 200, 670)}});
  // STAMP is not a kind this client makes, so the notebook drops it and five items become four
  // entries.
  data.push_back(Json{{"page", 0}, {"type", "STAMP"}});
  data.push_back(Json{{"page", 0},
                      {"type", "NOTES"},
                      {"note_id", ""},
                      {"color", 374470},
                      {"date", "13/12/2026"},
                      {"text", "baris satu\nbaris dua"},
                      {"point", box(5, 5, 10, 0)}});
  data.push_back(Json{{"page", 1},
                      {"type", "INK"},
                      {"color", 255},
                      {"point", Json{{"x", 30.0}, {"y", 40.0}, {"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}}},
                      {"draw_data", Json::array({Json{{"x", 60.0}, {"y", 20.0}}, Json{{"x", 45.0}, {"y", 80.0}}})}});
  return doc;
}

Json copyLog() {
  Json log = newCopyLog("7");
  appendCopyRecord(log, "1", "Lorem ipsum");
  appendCopyRecord(log, "II", "Daftar Isi");
  // A label that names no page, so its copy has no page position.
  appendCopyRecord(log, "halaman?", "tanpa label");
  return log;
}

TEST(NotebookTest, CollectsEveryKindInPageOrderWithLabelsWordsAndPictures) {
  FakePages pages;
  // The two highlight lines are stored under their rectangles' left edges, 10 and 20. The notebook
  // joins them and turns each run of spaces, CR and LF into one space: "dolor sit amet,
  // consectetur".
  pages.words[{2, 10}] = "dolor sit\r\n";
  pages.words[{2, 20}] = "  amet,  consectetur";
  // Found only under left edge 50, which the rectangle has once its edges 100 and 50 are swapped.
  pages.words[{3, 50}] = "Ringkasan\r\nhasil";
  const Json doc = annotations(), log = copyLog();
  const Notebook nb = collectNotebook(book(), CiteStyle::MLA, doc, log, pages);

  ASSERT_EQ(nb.entries.size(), 4u);
  struct Want {
    int page;
    const char* label;
    const char* type;
    const char* text;
  };
  const Want want[] = {{0, "I", "NOTES", "baris satu\nbaris dua"},
                       {1, "II", "INK", ""},
                       {2, "1", "HIGHLIGHT", "dolor sit amet, consectetur"},
                       {3, "2", "RECTANGLE", "Ringkasan hasil"}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nb.entries[i].page, want[i].page);
    EXPECT_EQ(nb.entries[i].label, want[i].label);
    EXPECT_EQ(nb.entries[i].type, want[i].type);
    EXPECT_EQ(nb.entries[i].text, want[i].text);
  }
  EXPECT_EQ(nb.entries[0].date, "13/12/2026");
  // Pictures of the rectangle and the stroke only, each over its whole box.
  EXPECT_TRUE(nb.entries[0].picture.png.empty());
  EXPECT_EQ(nb.entries[1].picture.png, "PNG1");
  EXPECT_EQ(nb.entries[3].picture.png, "PNG3");
  ASSERT_EQ(pages.pictured.size(), 2u);
  EXPECT_EQ(pages.pictured[0], (annot::PageBox{50, 500, 100, 400}));  // the rectangle, reordered
  // x runs over 30, 60 and 45, giving 30 to 60. y runs over 40, 20 and 80, giving bottom 20 and
  // top 80.
  EXPECT_EQ(pages.pictured[1], (annot::PageBox{30, 80, 60, 20}));      // every point of the stroke

  // Copies in page order; a label that is none goes last.
  ASSERT_EQ(nb.copies.size(), 3u);
  // "II" is index 1 and "1" is index 2, so the copy made later in the log still comes first.
  EXPECT_EQ(nb.copies[0].label, "II");
  EXPECT_EQ(nb.copies[1].label, "1");
  EXPECT_EQ(nb.copies[2].label, "halaman?");
  // Only read: the documents are as they were.
  EXPECT_EQ(doc, annotations());
  EXPECT_EQ(log, copyLog());
}

TEST(NotebookTest, ABookWithItsOwnPageLabelsIsCitedAndOrderedByThem) {
  FakePages pages;
  TDetailBook b = book();
  // Once the book has its own labels, they replace the romawi count: "7" is index 2 and "8" is
  // index 3.
  b.pageLabels = {"i", "ii", "7", "8"};
  Json log = newCopyLog("7");
  appendCopyRecord(log, "8", "akhir");
  appendCopyRecord(log, "i", "awal");
  appendCopyRecord(log, "ii", "kedua");
  const Notebook nb = collectNotebook(b, CiteStyle::MLA, annotations(), log, pages);
  ASSERT_EQ(nb.entries.size(), 4u);
  EXPECT_EQ(nb.entries[0].label, "i");
  EXPECT_EQ(nb.entries[2].label, "7");
  EXPECT_EQ(nb.entries[3].label, "8");
  ASSERT_EQ(nb.copies.size(), 3u);
  // The copies are sorted by their index in pageLabels (i=0, ii=1, 8=3), not in the order they
  // were logged.
  EXPECT_EQ(nb.copies[0].label, "i");
  EXPECT_EQ(nb.copies[1].label, "ii");
  EXPECT_EQ(nb.copies[2].label, "8");
}

TEST(NotebookTest, JournalKeepsLabelsAndNotesButNotItsWordsOrPictures) {
  FakePages pages;
  pages.words[{2, 10}] = "kata jurnal";
  const Notebook nb = collectNotebook(book("JURNAL"), CiteStyle::MLA, annotations(), copyLog(), pages);
  // For a journal no page text or picture is asked for at all.
  EXPECT_EQ(pages.textCalls, 0);
  EXPECT_EQ(pages.pictureCalls, 0);
  ASSERT_EQ(nb.entries.size(), 4u);
  EXPECT_EQ(nb.entries[0].text, "baris satu\nbaris dua");
  // The reader's own note is not page text, so it stays. Every other entry is marked withheld.
  EXPECT_FALSE(nb.entries[0].withheld);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(nb.entries[i].withheld);
  for (const auto& format : {NotebookFormat::Html, NotebookFormat::Markdown}) {
    const std::string out = writeNotebook(nb, format);
    // The copied words "Lorem ipsum" and "Daftar Isi" must be absent in both formats, while the
    // withheld notice, a page label and the reference remain.
    EXPECT_EQ(out.find("Lorem"), std::string::npos);
    EXPECT_EQ(out.find("Daftar Isi"), std::string::npos);
    EXPECT_NE(out.find(NotebookJournalText), std::string::npos);
    EXPECT_NE(out.find("Halaman II"), std::string::npos);
    EXPECT_NE(out.find("Siti"), std::string::npos);  // the reference stays
  }
}

TEST(NotebookTest, ReferenceIsTheChosenStyleAndNeverOneMarkedNa) {
  FakePages pages;
  const Notebook apa = collectNotebook(book(), CiteStyle::APA, annotations(), copyLog(), pages);
  const std::string html = notebookHtml(apa);
  // The chosen style gets a line with its name, and the reference follows in a div, keeping its
  // <b>.
  EXPECT_NE(html.find("<p class=\"style\">APA Style</p>\n<div class=\"reference\">Siti (2021). <b>Ilmu</b>.</div>"),
            std::string::npos)
      << html;
  // In Markdown the same <b> becomes ** emphasis.
  EXPECT_NE(notebookMarkdown(apa).find("APA Style:\n\nSiti (2021). **Ilmu**.\n"), std::string::npos);

  // This book has no usable IEEE entry, so no style is kept and no reference heading is written.
  const Notebook na = collectNotebook(book(), CiteStyle::IEEE, annotations(), copyLog(), pages);
  EXPECT_FALSE(na.style.has_value());
  EXPECT_EQ(notebookHtml(na).find("Daftar Pustaka"), std::string::npos);
  EXPECT_EQ(firstAvailableStyle(book()), CiteStyle::MLA);
  TDetailBook none = book();
  // With MLA and APA also "N/A", no style is left to offer.
  none.mla_style = none.apa_style = "N/A";
  EXPECT_FALSE(firstAvailableStyle(none).has_value());
}

TEST(NotebookTest, EntriesKeepSimpleFormattingAndEscapeTheRest) {
  struct Case {
    const char* entry;
    const char* html;
    const char* markdown;
  };
  const Case cases[] = {
      {"Ani. <i>Judul</i>. Pustaka.", "Ani. <i>Judul</i>. Pustaka.", "Ani. *Judul*. Pustaka."},
      {"<I>A & B</I> &amp; C", "<i>A &amp; B</i> &amp; C", "*A & B* & C"},
      {"<script>alert(1)</script>x", "&lt;script&gt;alert(1)&lt;/script&gt;x", "\\<script\\>alert(1)\\</script\\>x"},
      {"<i onclick=\"x()\">a</i>", "&lt;i onclick=&quot;x()&quot;&gt;a", "\\<i onclick=\"x()\"\\>a"},
      {"<b>open <i>nested", "<b>open <i>nested</i></b>", "**open *nested***"},
      {"</i>stray<br/>line", "stray<br>line", "stray line"},
      {"<p>one</p><p>two</p>", "<p>one</p><p>two</p>", "one two"},
      {"&lt;Dasar&gt; &#955; &#x3bb; &bogus", "&lt;Dasar&gt; &#955; &#x3bb; &amp;bogus",
       "\\<Dasar\\> \xCE\xBB \xCE\xBB \\&bogus"},
      // Cut off at the end of the entry.
      {"<", "&lt;", "\\<"},
      {"a<i", "a&lt;i", "a\\<i"},
      {"</", "&lt;/", "\\</"},
      {"&#", "&amp;#", "\\&\\#"},
      {"&#x;", "&amp;#x;", "\\&\\#x;"},
      {"a_b *c* [d](e) #f |g| `h`", "a_b *c* [d](e) #f |g| `h`", "a\\_b \\*c\\* \\[d\\](e) \\#f \\|g\\| \\`h\\`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(referenceHtml(c.entry), c.html);
    EXPECT_EQ(referenceMarkdown(c.entry), c.markdown);
  }
}

TEST(NotebookTest, QuotedTextCannotStartMarkdownBlocks) {
  Notebook nb;
  nb.book = book();
  // The three fields are label, text and a flag. The text tries a list item, a numbered item, a
  // rule, raw HTML and an entity.
  nb.copies.push_back({"1", "- not a list\n1. nor this\n---\n<b>raw</b> & &amp;", false});
  const std::string md = notebookMarkdown(nb);
  // Each quoted line starts with "> " and ends with two spaces to keep the line break. Leading
  // block markers get a backslash, and &amp; gets one so it stays literal, while a lone & is left
  // as it is.
  EXPECT_NE(md.find("> \\- not a list  \n> 1\\. nor this  \n> \\---  \n> \\<b\\>raw\\</b\\> & \\&amp;\n"), std::string::npos)
      << md;
  // Headings escape < and > but leave & as it is.
  EXPECT_NE(md.find("# Ilmu & Seni \\<Dasar\\>\n"), std::string::npos) << md;
}

TEST(NotebookTest, FormatFileNameLabelsAndEncoding) {
  // Only the last extension counts, compared without case. Anything but .md is written as HTML.
  EXPECT_EQ(notebookFormatFor("/tmp/a.md"), NotebookFormat::Markdown);
  EXPECT_EQ(notebookFormatFor("/tmp/a.MD"), NotebookFormat::Markdown);
  EXPECT_EQ(notebookFormatFor("/tmp/a.html"), NotebookFormat::Html);
  EXPECT_EQ(notebookFormatFor("/tmp/a.md.txt"), NotebookFormat::Html);
  // A name without an extension gets ".html". A dot in a folder name or at the start of a hidden
  // file is not an extension.
  EXPECT_EQ(notebookPath("/tmp/catatan"), "/tmp/catatan.html");
  EXPECT_EQ(notebookPath("/tmp/v1.2/catatan"), "/tmp/v1.2/catatan.html");
  EXPECT_EQ(notebookPath("/tmp/.hidden"), "/tmp/.hidden.html");
  EXPECT_EQ(notebookPath("/tmp/c.md"), "/tmp/c.md");

  struct Label {
    const char* label;
    int romawi;
    int index;
  };
  // An index is the Roman value minus one while it is under romawi, and romawi plus the Arabic
  // number minus one after that: "1" with romawi 2 gives 2, "XIV" with romawi 20 gives 13. Zero,
  // empty, mixed and lowercase labels give -1.
  const Label labels[] = {{"I", 2, 0},   {"II", 2, 1}, {"1", 2, 2},  {"12", 0, 11}, {"XIV", 20, 13},
                          {"0", 2, -1},  {"", 2, -1},  {"IIx", 2, -1}, {"i", 2, -1}};
  for (const Label& l : labels) EXPECT_EQ(pageIndexOfLabel(l.label, l.romawi), l.index) << l.label;
  // pageLabel and pageIndexOfLabel must be exact inverses across the Roman part and the Arabic
  // part.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(pageIndexOfLabel(pageLabel(i, 4), 4), i);

  EXPECT_EQ(base64(""), "");
  // One or two input bytes produce "==" or "=" padding. Bytes at or above 0x80, and zero, must
  // encode like any other byte.
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64(std::string("\xFF\x00\x80", 3)), "/wCA");

  // The < and > in the title become "_", and & is kept.
  EXPECT_EQ(suggestedNotebookName(book()), "Catatan - Ilmu & Seni _Dasar_.html");
  TDetailBook odd = book();
  odd.judul = "a/b:c?. ";
  // "/", ":" and "?" each become "_", and the trailing ". " is dropped.
  EXPECT_EQ(suggestedNotebookName(odd), "Catatan - a_b_c_.html");
  odd.judul = "";
  EXPECT_EQ(suggestedNotebookName(odd), "Catatan.html");
  // A title ending in a letter of more than one byte keeps it; a long one is
  // cut before a character, never inside it.
  odd.judul = "Caf\xC3\xA9";
  EXPECT_EQ(suggestedNotebookName(odd), "Catatan - Caf\xC3\xA9.html");
  odd.judul = std::string(119, 'a') + "\xC3\xA9";
  // 119 'a' plus a two-byte character: the cut would fall inside it, so the whole character goes.
  EXPECT_EQ(suggestedNotebookName(odd), "Catatan - " + std::string(119, 'a') + ".html");
}

TEST(NotebookTest, EmptyMeansNoKnownAnnotationAndNoCopy) {
  const Json none = annot::NewAnnotationDocument("7");
  EXPECT_TRUE(notebookIsEmpty(none, newCopyLog("7")));
  // Null documents count as empty, not as an error.
  EXPECT_TRUE(notebookIsEmpty(Json(), Json()));
  Json stamp = none;
  stamp["data"].push_back(Json{{"page", 0}, {"type", "STAMP"}});
  EXPECT_TRUE(notebookIsEmpty(stamp, newCopyLog("7")));
  Json copied = newCopyLog("7");
  // A copy with empty text still counts, so the notebook is not empty.
  appendCopyRecord(copied, "1", "");
  EXPECT_FALSE(notebookIsEmpty(none, copied));
  EXPECT_FALSE(notebookIsEmpty(annotations(), newCopyLog("7")));
}

class NotebookExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process id, so concurrent test runs do not share it. It is
    // cleared first in case an earlier run left it behind.
    dir = fs::temp_directory_path() / ("notebook_export_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The exporter asks this callback for the open book. Setting `open` to false simulates having
    // no book.
    exporter.activeBook = [this]() -> std::optional<NotebookSource> {
      if (!open) return std::nullopt;
      return NotebookSource{book(), doc, log, pages};
    };
    // The test records the style the exporter offers, then either cancels or picks APA, so the
    // written reference is APA.
    exporter.chooseStyle = [this](const TDetailBook&, std::optional<CiteStyle>& style) {
      offered.push_back(style);
      if (!accept) return false;
      style = CiteStyle::APA;
      return true;
    };
  }
  void TearDown() override { fs::remove_all(dir); }

  test::FakeDialogs dialogs;
  test::FakeTasks tasks;
  TNotebookExport exporter{dialogs, tasks};
  // Shared, because NotebookSource takes the pages along into the queued write task.
  std::shared_ptr<FakePages> pages = std::make_shared<FakePages>();
  Json doc = annotations();
  Json log = copyLog();
  bool open = true, accept = true;
  std::vector<std::optional<CiteStyle>> offered;
  fs::path dir;
};

TEST_F(NotebookExportTest, SavesHtmlOrMarkdownByNameAndSaysWhere) {
  std::vector<bool> busy;
  exporter.busyChanged = [&busy](bool b) { busy.push_back(b); };
  dialogs.files.push_back((dir / "catatan").string());
  exporter.exportNotebook();
  // The flag goes true when the task is queued and only returns to false after the task has run.
  EXPECT_EQ(busy, std::vector<bool>{true});
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], CiteStyle::MLA);  // the first style with an entry
  ASSERT_EQ(tasks.names(), std::vector<std::string>{"notebookExport"});
  EXPECT_TRUE(exporter.busy());
  // A second export while one is writing is dropped before the style is offered.
  exporter.exportNotebook();  // while writing: ignored
  EXPECT_EQ(offered.size(), 1u);
  tasks.runAll();
  EXPECT_FALSE(exporter.busy());
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  const std::string html = readFile((dir / "catatan.html").string());
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("APA Style"), std::string::npos);
  // The file is written beside its target as ".part" and must not remain after a successful write.
  EXPECT_FALSE(fs::exists(dir / "catatan.html.part"));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Information);
  EXPECT_EQ(dialogs.shown[0].text, "Berhasil Disimpan Di : " + (dir / "catatan.html").string());
  EXPECT_EQ(dialogs.shown[0].caption, "Informasi");

  dialogs.files.push_back((dir / "catatan.md").string());
  exporter.exportNotebook();
  tasks.runAll();
  const std::string md = readFile((dir / "catatan.md").string());
  EXPECT_EQ(md.rfind("# Ilmu & Seni \\<Dasar\\>\n", 0), 0u) << md;
  EXPECT_EQ(exporter.lastPath(), (dir / "catatan.md").string());
}

TEST_F(NotebookExportTest, EmptyNotebookNoBookOrCancelWritesNothing) {
  doc = annot::NewAnnotationDocument("7");
  log = newCopyLog("7");
  exporter.exportNotebook();
  // An empty notebook shows only the empty notice. It offers no style and queues no task.
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{NotebookEmptyText});
  EXPECT_TRUE(offered.empty());
  EXPECT_TRUE(tasks.started.empty());

  dialogs.shown.clear();
  open = false;
  exporter.exportNotebook();
  EXPECT_TRUE(dialogs.shown.empty());

  open = true;
  doc = annotations();
  accept = false;
  dialogs.files.push_back((dir / "never.html").string());
  exporter.exportNotebook();  // the export dialog cancelled
  // When the style choice is cancelled, the save dialog is never opened, so its queued answer is
  // still unused.
  EXPECT_EQ(dialogs.files.size(), 1u);
  accept = true;
  dialogs.files.clear();
  // nullopt stands for the save dialog being cancelled.
  dialogs.files.push_back(std::nullopt);
  exporter.exportNotebook();  // the save dialog cancelled
  EXPECT_TRUE(tasks.started.empty());
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(NotebookExportTest, AFailedWriteIsReportedAndKeepsTheOlderFile) {
  // A folder with the ".part" name makes it impossible to create the temporary file.
  fs::create_directories(dir / "taken.html.part");  // the file beside it cannot be made
  writeFile((dir / "taken.html").string(), "older notebook");
  dialogs.files.push_back((dir / "taken.html").string());
  exporter.exportNotebook();
  tasks.runAll();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  EXPECT_EQ(dialogs.shown[0].text.rfind(NotebookErrorPrefix, 0), 0u) << dialogs.shown[0].text;
  // The failure is reported as an error and the earlier notebook stays unchanged.
  EXPECT_EQ(readFile((dir / "taken.html").string()), "older notebook");

  dialogs.shown.clear();
  // A target in a folder that does not exist must also end in an error dialog.
  dialogs.files.push_back((dir / "missing" / "x.html").string());
  exporter.exportNotebook();
  tasks.runAll();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
}

}  // namespace
}  // namespace tavirel
