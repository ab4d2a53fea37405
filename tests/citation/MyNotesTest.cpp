// "Catatan Saya" without widgets: what is kept of an open book and after its
// return, the search across books, and the exports a reference manager reads
// (Web Annotation JSON-LD, BibTeX, RIS) against golden files.
// TAVIREL_UPDATE_GOLDEN=1 rewrites the golden files.
#include "MyNotes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "FakePorts.h"
#include "LocalStore.h"
#include "NotebookKeeper.h"
#include "TempFolders.h"
#include "Text.h"
#include "TestBooks.h"

namespace tavirel {
namespace {

using namespace std::chrono_literals;

// Words by page and the box's left edge; throws once "closed", as the engine
// of a returned book does.
class Pages : public INotebookPages {
 public:
  std::map<std::pair<int, double>, std::string> words;
  bool closed = false;
  int pictures = 0;
  int reads = 0;
  std::string textIn(int page, const annot::PageBox& box) override {
    ++reads;
    if (closed) throw std::runtime_error("closed");
    auto it = words.find({page, box.left});
    return it == words.end() ? std::string() : it->second;
  }
  NotebookPicture picture(int, const annot::PageBox&, const Json&) override {
    ++pictures;
    return {"PNG", 1, 1};
  }
};

Json box(double l, double t, double r, double b) { return Json{{"left", l}, {"top", t}, {"right", r}, {"bottom", b}}; }

TDetailBook bookA() {
  return ::test::Book()
      .id("901")
      .judul("Ilmu & Seni <Dasar>: \"Kutipan\" \xE1\xBC\x88\xCF\x81\xCF\x87\xCE\xAE \xE2\x80\x94 " "\xE7\x9F\xA5\xE8\xAF\x86")
      .penulis("Siti Nurhaliza, Budi Santoso dan Ana {Maria} Wijaya")
      .penerbit("Pustaka & Co")
      .tahun("2021")
      .isbn("978-602-0000-00-1")
      .romawi(3)
      .styles("N/A")
      .apa("Nurhaliza, S. (2021). <i>Ilmu &amp; Seni</i>.");
}

TDetailBook bookB() {
  return ::test::Book()
      .id("77/b")
      .judul("Sejarah 100% Nusantara_#1")
      .penulis("Nurhaliza, Siti")
      .penerbit("Tavirel")
      .tahun("2019")
      .mla("Nurhaliza, Siti. <i>Sejarah</i>. 2019.");
}

TDetailBook bookC() {
  return ::test::Book().id("55").judul("Jurnal Fisika").penulis("Tim Redaksi").dept("JURNAL");
}

Json annotationsA() {
  Json doc = annot::NewAnnotationDocument("901");
  Json& d = doc["data"];
  d.push_back(Json{{"page", 1},
                   {"type", "HIGHLIGHT"},
                   {"color", 65535},
                   {"point_data", Json::array({box(10, 700, 200, 690)})},
                   {"point", box(10, 700, 200, 690)}});
  d.push_back(Json{{"page", 4}, {"type", "RECTANGLE"}, {"color", 255}, {"point", box(50, 500, 100, 400)}});
  d.push_back(Json{{"page", 4},
                   {"type", "INK"},
                   {"color", 255},
                   {"point", Json{{"x", 30.0}, {"y", 40.0}}},
                   {"draw_data", Json::array({Json{{"x", 60.0}, {"y", 20.0}}})}});
  d.push_back(Json{{"page", 0},
                   {"type", "NOTES"},
                   {"note_id", ""},
                   {"date", "13/12/2026"},
                   {"text", "Catatan <penting> & \"dikutip\"\nbaris kedua"},
                   {"point", box(5, 5, 10, 0)}});
  return doc;
}

Json copyLogA() {
  Json log = newCopyLog("901");
  appendCopyRecord(log, "III", "Prakata yang \xCE\xB1\xCE\xB2\xCE\xB3 disalin");
  appendCopyRecord(log, "2", "Ringkasan hasil");
  return log;
}

Pages pagesA() {
  Pages p;
  p.words[{1, 10}] = "Kata\r\n pengantar  \xE7\x9F\xA5\xE8\xAF\x86";
  p.words[{4, 50}] = "Tabel 1 Hasil";
  return p;
}

std::vector<Notebook> shelfOfTwo() {
  Pages p = pagesA();
  // Two pages marked: the fourth (printed "1") and the first (printed "I").
  Notebook a = notebookFromStored(
      storedNotebookOf("m1", bookA(), annotationsA(), copyLogA(), &p, nullptr, false, 10, {3, 0}));
  Json annB = annot::NewAnnotationDocument("77/b");
  annB["data"].push_back(Json{{"page", 0},
                              {"type", "NOTES"},
                              {"note_id", ""},
                              {"date", "1/2/2025"},
                              {"text", "Bandingkan {dengan} bab 2 \\ 50%"},
                              {"point", box(5, 5, 10, 0)}});
  Notebook b = notebookFromStored(storedNotebookOf("m1", bookB(), annB, newCopyLog("77/b"), nullptr, nullptr, false, 5));
  return {a, b};
}

void checkGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(MYNOTES_GOLDEN_DIR) + "/" + name;
  if (std::getenv("TAVIREL_UPDATE_GOLDEN")) {
    writeFile(path, actual);
    return;
  }
  EXPECT_EQ(actual, readFile(path)) << "golden file " << path << " differs";
}

class MemoryShelf : public INotebookShelf {
 public:
  std::vector<StoredNotebook> kept;
  void keepNotebook(const StoredNotebook& nb) override {
    removeNotebook(nb.member, nb.idKonten);
    kept.push_back(nb);
  }
  void removeNotebook(const std::string& m, const std::string& id) override {
    std::erase_if(kept, [&](const StoredNotebook& n) { return n.member == m && n.idKonten == id; });
  }
  std::vector<StoredNotebook> notebooksOf(const std::string& m) override {
    std::vector<StoredNotebook> out;
    for (const auto& n : kept)
      if (n.member == m) out.push_back(n);
    return out;
  }
};

}  // namespace

TEST(MyNotesTest, KeepsWordsWhileOpenAndKeepsThemAfterTheReturnWithoutPictures) {
  test::TempDir dir;
  auto opened = LocalStore::open(dir.file("store"));
  ASSERT_TRUE(opened.store);
  StoreWriter store(std::move(opened.store));
  Pages pages = pagesA();
  // Nothing made yet: no entry.
  EXPECT_FALSE(keepBookNotebook(store, "m1", bookA(), annot::NewAnnotationDocument("901"), newCopyLog("901"), &pages,
                                true, 100));
  ASSERT_TRUE(keepBookNotebook(store, "m1", bookA(), annotationsA(), copyLogA(), &pages, true, 100));
  // The return: the engine is closed, the words stay.
  pages.closed = true;
  ASSERT_TRUE(keepBookNotebook(store, "m1", bookA(), annotationsA(), copyLogA(), &pages, false, 200));
  ASSERT_TRUE(store.flush(5s));
  EXPECT_EQ(pages.pictures, 0);

  auto kept = store.notebooksOf("m1");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].onLoan);
  EXPECT_EQ(kept[0].lastRead, 200);
  EXPECT_EQ(kept[0].items.find("PNG"), std::string::npos);
  const NotebookSummary s = summarizeNotebook(kept[0]);
  EXPECT_EQ(s.highlights, 3);
  EXPECT_EQ(s.notes, 1);
  EXPECT_EQ(s.copies, 2);
  const Notebook nb = notebookFromStored(kept[0]);
  EXPECT_EQ(nb.book.apa_style, bookA().apa_style);
  EXPECT_EQ(nb.book.halaman_romawi, 3);
  ASSERT_EQ(nb.entries.size(), 4u);
  EXPECT_EQ(nb.entries[0].label, "I");
  EXPECT_EQ(nb.entries[0].text, "Catatan <penting> & \"dikutip\"\nbaris kedua");
  EXPECT_EQ(nb.entries[1].label, "II");
  EXPECT_EQ(nb.entries[1].text, "Kata pengantar \xE7\x9F\xA5\xE8\xAF\x86");
  EXPECT_EQ(nb.entries[2].label, "2");
  EXPECT_EQ(nb.entries[2].text, "Tabel 1 Hasil");
  ASSERT_EQ(nb.copies.size(), 2u);
  EXPECT_EQ(nb.copies[0].label, "III");
  // Another member has nothing.
  EXPECT_TRUE(store.notebooksOf("m2").empty());
}

TEST(MyNotesTest, AnOpeningWithoutTheStoredAnnotationsDoesNotReplaceTheNotebook) {
  MemoryShelf shelf;
  Pages pages = pagesA();
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", bookA(), annotationsA(), copyLogA(), &pages, false, 100));
  const std::string items = shelf.kept[0].items;
  Json partial = annot::NewAnnotationDocument("901");
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", bookA(), partial, newCopyLog("901"), &pages, true, 300));
  ASSERT_EQ(shelf.kept.size(), 1u);
  EXPECT_EQ(shelf.kept[0].items, items);
  EXPECT_TRUE(shelf.kept[0].onLoan);
  EXPECT_EQ(shelf.kept[0].lastRead, 300);
}

TEST(MyNotesTest, BookmarksAloneMakeANotebookAndTheLatestListReplacesTheKeptOne) {
  MemoryShelf shelf;
  TDetailBook book = bookA();
  book.id_baca = "L1";
  const Json none = annot::NewAnnotationDocument("901");
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", book, none, newCopyLog("901"), nullptr, true, 100, {5, 2}));
  ASSERT_EQ(shelf.kept.size(), 1u);
  EXPECT_FALSE(storedNotebookIsEmpty(shelf.kept[0]));
  Notebook nb = notebookFromStored(shelf.kept[0]);
  ASSERT_EQ(nb.bookmarks.size(), 2u);
  EXPECT_EQ(nb.bookmarks[0].page, 2);
  EXPECT_EQ(nb.bookmarks[0].label, "III");
  EXPECT_EQ(nb.bookmarks[1].label, "3");
  EXPECT_EQ(summarizeNotebook(shelf.kept[0]).bookmarks, 2);
  // The member's latest list replaces the kept one; the notes stay.
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", book, annotationsA(), copyLogA(), nullptr, true, 200, {5, 2}));
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", book, annotationsA(), copyLogA(), nullptr, true, 300, {7}));
  nb = notebookFromStored(shelf.kept[0]);
  EXPECT_EQ(nb.entries.size(), 4u);
  ASSERT_EQ(nb.bookmarks.size(), 1u);
  EXPECT_EQ(nb.bookmarks[0].label, "5");
  // All removed during the loan: the notebook says so.
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", book, none, newCopyLog("901"), nullptr, false, 400, {}));
  EXPECT_TRUE(storedNotebookIsEmpty(shelf.kept[0]));
  const std::string html = notebookHtml(notebookFromStored(shelf.kept[0]));
  EXPECT_EQ(html.find("Penanda"), std::string::npos);
}

// A later loan of the book, here or after a return on another machine: the
// service's document is merged into what this machine kept, never listed twice,
// and what only this machine had (notes, earlier copies) stays.
TEST(MyNotesTest, TheServicesDocumentIsMergedIntoTheKeptNotebook) {
  TDetailBook first = bookA(), later = bookA();
  first.id_baca = "L1";
  later.id_baca = "L2";
  // Made on another machine: a highlight on page 2 and a note there.
  Json elsewhere = annotationsA();
  elsewhere["data"].push_back(Json{{"page", 2},
                                   {"type", "HIGHLIGHT"},
                                   {"color", 65535},
                                   {"point_data", Json::array({box(20, 600, 120, 590)})},
                                   {"point", box(20, 600, 120, 590)}});
  elsewhere["data"].push_back(Json{{"page", 2}, {"type", "NOTES"}, {"date", "14/12/2026"}, {"text", "Dari laptop"},
                                   {"point", box(5, 5, 10, 0)}});
  // As the service sends it back: text, numbers written as it writes them.
  const auto served = [](const Json& doc) { return parseLimited(doc.dump(1, '\t')); };
  Json withoutNote = annotationsA();
  withoutNote["data"].erase(3);
  Json junk = annot::NewAnnotationDocument("901");
  junk["data"] = Json::array({1, "x", Json{{"type", "HIGHLIGHT"}, {"page", "abc"}}});

  struct Case {
    const char* name;
    bool keptBefore;  // a notebook of an earlier loan on this machine
    Json document;    // what the opening of the later loan got
    std::vector<std::string> kinds;  // the notebook after it, in page order
    std::size_t copies;
  };
  const std::vector<std::string> four{"Komentar", "Highlight", "Kotak", "Pulpen"};
  const std::vector<std::string> six{"Komentar", "Highlight", "Highlight", "Komentar", "Kotak", "Pulpen"};
  const Case cases[] = {
      {"new items from another machine", true, served(elsewhere), six, 2},
      {"the same items again", true, served(annotationsA()), four, 2},
      {"a note only this machine kept", true, served(withoutNote), four, 2},
      {"the document could not be read", true, annot::NewAnnotationDocument("901"), four, 2},
      {"a document without a list", true, Json{{"data", "rusak"}}, four, 2},
      {"a document of damaged items", true, junk, four, 2},
      {"no notebook here yet", false, served(elsewhere), six, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryShelf shelf;
    Pages pages = pagesA();
    pages.words[{2, 20}] = "Bab dua";
    if (c.keptBefore) {
      ASSERT_TRUE(keepBookNotebook(shelf, "m1", first, annotationsA(), copyLogA(), &pages, false, 100));
    }
    ASSERT_TRUE(keepBookNotebook(shelf, "m1", later, c.document, newCopyLog("901"), &pages, true, 200));
    ASSERT_EQ(shelf.kept.size(), 1u);
    const Notebook nb = notebookFromStored(shelf.kept[0]);
    std::vector<std::string> kinds;
    for (const NotebookEntry& e : nb.entries) kinds.push_back(notebookKind(e.type));
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(nb.copies.size(), c.copies);
    for (const NotebookEntry& e : nb.entries) {
      if (e.type == "INK") continue;
      EXPECT_FALSE(e.text.empty()) << e.type << " on page " << e.page;
    }
    if (c.kinds == six) {
      EXPECT_EQ(nb.entries[2].text, "Bab dua");
      EXPECT_EQ(nb.entries[2].label, "III");
      EXPECT_EQ(nb.entries[3].text, "Dari laptop");
    }
    EXPECT_TRUE(shelf.kept[0].onLoan);
  }
}

// Within one loan the reader's document is what counts: a deleted item goes,
// one of an earlier loan stays; marks kept without words get them once open.
TEST(MyNotesTest, ItemsDeletedWhileReadingGoAndWordsAreFilledWhenTheBookIsOpen) {
  TDetailBook first = bookA(), later = bookA();
  first.id_baca = "L1";
  later.id_baca = "L2";
  MemoryShelf shelf;
  Pages pages = pagesA();
  // Kept while the engine gave no words.
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", first, annotationsA(), copyLogA(), nullptr, false, 100));
  EXPECT_TRUE(notebookFromStored(shelf.kept[0]).entries[1].text.empty());

  // The service's copy could not be read at the next opening; the book is open.
  Json doc = annot::NewAnnotationDocument("901");
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", later, doc, newCopyLog("901"), &pages, true, 200));
  Notebook nb = notebookFromStored(shelf.kept[0]);
  ASSERT_EQ(nb.entries.size(), 4u);
  EXPECT_EQ(nb.entries[1].text, "Kata pengantar \xE7\x9F\xA5\xE8\xAF\x86");
  EXPECT_EQ(nb.entries[2].text, "Tabel 1 Hasil");

  // A highlight made and deleted in this loan; the earlier loan's items stay.
  doc["data"].push_back(Json{{"page", 2},
                             {"type", "HIGHLIGHT"},
                             {"point_data", Json::array({box(20, 600, 120, 590)})}});
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", later, doc, newCopyLog("901"), &pages, true, 210));
  EXPECT_EQ(notebookFromStored(shelf.kept[0]).entries.size(), 5u);
  doc["data"].erase(0);
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", later, doc, newCopyLog("901"), &pages, false, 220));
  nb = notebookFromStored(shelf.kept[0]);
  EXPECT_EQ(nb.entries.size(), 4u);
  EXPECT_EQ(nb.copies.size(), 2u);
}

// Each request for words may wait for the book's engine: a change asks only
// for the marks whose words are not kept yet.
TEST(MyNotesTest, TheBookIsAskedOnlyForTheWordsOfNewMarks) {
  TDetailBook book = bookA();
  book.id_baca = "L1";
  MemoryShelf shelf;
  Pages pages = pagesA();
  pages.words[{2, 20}] = "Bab dua";
  Json doc = annotationsA();
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", book, doc, copyLogA(), &pages, true, 100));
  EXPECT_EQ(pages.reads, 2);  // the highlight's one line and the rectangle
  pages.reads = 0;
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", book, doc, copyLogA(), &pages, true, 110));
  EXPECT_EQ(pages.reads, 0);
  doc["data"].push_back(Json{{"page", 2},
                             {"type", "HIGHLIGHT"},
                             {"point_data", Json::array({box(20, 600, 120, 590)})}});
  ASSERT_TRUE(keepBookNotebook(shelf, "m1", book, doc, copyLogA(), &pages, true, 120));
  EXPECT_EQ(pages.reads, 1);
  const Notebook nb = notebookFromStored(shelf.kept[0]);
  ASSERT_EQ(nb.entries.size(), 5u);
  EXPECT_EQ(nb.entries[1].text, "Kata pengantar \xE7\x9F\xA5\xE8\xAF\x86");
  EXPECT_EQ(nb.entries[2].text, "Bab dua");
}

// The words are read on a worker, one job per book at a time, the latest
// change kept after it; the return is kept at once, reading only the marks
// made since, and a job still reading then adds its words to it.
TEST(NotebookKeeperTest, ReadsWordsOnAWorkerOneJobPerBookAndKeepsTheReturnAtOnce) {
  auto shelf = std::make_shared<MemoryShelf>();
  test::FakeTasks tasks;
  auto pages = std::make_shared<Pages>(pagesA());
  pages->words[{2, 20}] = "Bab dua";
  NotebookKeeper keeper(shelf, tasks);
  int keptCount = 0;
  keeper.onKept = [&](const std::string& member, const std::string& id) {
    EXPECT_EQ(member, "m1");
    EXPECT_EQ(id, "901");
    ++keptCount;
  };
  TDetailBook book = bookA();
  book.id_baca = "L1";
  const auto work = [&](const Json& doc, bool returning, bool open = true) {
    return NotebookKeeper::Work{"m1", book, doc, copyLogA(), open ? pages : nullptr, returning, !returning, 100};
  };

  Json doc = annotationsA();
  keeper.keep(work(doc, false));
  ASSERT_EQ(tasks.started.size(), 1u);
  EXPECT_TRUE(keeper.busy());
  EXPECT_EQ(pages->reads, 0);  // nothing read on the caller's thread
  EXPECT_TRUE(shelf->kept.empty());
  // Two changes while it runs: only the latest is kept after it.
  doc["data"].push_back(Json{{"page", 2}, {"type", "HIGHLIGHT"}, {"point_data", Json::array({box(20, 600, 120, 590)})}});
  keeper.keep(work(doc, false));
  doc["data"].push_back(Json{{"page", 2}, {"type", "NOTES"}, {"text", "Lihat bab dua"}, {"point", box(1, 1, 2, 0)}});
  keeper.keep(work(doc, false));
  ASSERT_EQ(tasks.started.size(), 1u);
  tasks.run(0);
  ASSERT_EQ(shelf->kept.size(), 1u);
  EXPECT_EQ(notebookFromStored(shelf->kept[0]).entries.size(), 4u);
  ASSERT_EQ(tasks.started.size(), 2u);
  tasks.run(1);
  EXPECT_FALSE(keeper.busy());
  Notebook nb = notebookFromStored(shelf->kept[0]);
  ASSERT_EQ(nb.entries.size(), 6u);
  EXPECT_EQ(nb.entries[2].text, "Bab dua");
  EXPECT_EQ(pages->reads, 3);
  EXPECT_EQ(keptCount, 2);

  // The book goes back, its view already gone, while a change is still being
  // read: kept at once, the words follow when the job ends.
  doc["data"].push_back(Json{{"page", 4}, {"type", "RECTANGLE"}, {"point", box(50, 300, 100, 200)}});
  keeper.keep(work(doc, false));
  keeper.keep(work(doc, true, false));
  EXPECT_EQ(tasks.started.size(), 3u);
  ASSERT_EQ(shelf->kept.size(), 1u);
  EXPECT_FALSE(shelf->kept[0].onLoan);
  nb = notebookFromStored(shelf->kept[0]);
  ASSERT_EQ(nb.entries.size(), 7u);
  EXPECT_EQ(nb.entries[6].text, "");
  tasks.run(2);
  EXPECT_EQ(tasks.started.size(), 3u);
  EXPECT_FALSE(shelf->kept[0].onLoan);
  nb = notebookFromStored(shelf->kept[0]);
  ASSERT_EQ(nb.entries.size(), 7u);
  EXPECT_EQ(nb.entries[2].text, "Bab dua");
  EXPECT_EQ(nb.entries[6].text, "Tabel 1 Hasil");
  EXPECT_EQ(keptCount, 4);

  // Returned with the book still open: the mark made since is read at once.
  doc["data"].push_back(Json{{"page", 2}, {"type", "HIGHLIGHT"}, {"point_data", Json::array({box(20, 560, 120, 550)})}});
  pages->reads = 0;
  keeper.keep(work(doc, true));
  EXPECT_EQ(tasks.started.size(), 3u);
  EXPECT_EQ(pages->reads, 1);
  nb = notebookFromStored(shelf->kept[0]);
  ASSERT_EQ(nb.entries.size(), 8u);
  EXPECT_EQ(nb.entries[4].text, "Bab dua");

  // A deleted item goes.
  keeper.keep(work(annotationsA(), true));
  EXPECT_EQ(notebookFromStored(shelf->kept[0]).entries.size(), 4u);
}

TEST(MyNotesTest, SearchFindsEachWordWithItsBookAndPageLabel) {
  MemoryShelf shelf;
  Pages pages = pagesA();
  keepBookNotebook(shelf, "m1", bookA(), annotationsA(), copyLogA(), &pages, false, 3);
  Json annB = annot::NewAnnotationDocument("77/b");
  annB["data"].push_back(Json{{"page", 0}, {"type", "NOTES"}, {"text", "Majapahit dan Sriwijaya"}, {"point", box(1, 1, 2, 0)}});
  keepBookNotebook(shelf, "m1", bookB(), annB, newCopyLog("77/b"), nullptr, false, 2);
  Json logC = newCopyLog("55");
  appendCopyRecord(logC, "4", "Hukum Newton kedua");
  keepBookNotebook(shelf, "m1", bookC(), annot::NewAnnotationDocument("55"), logC, nullptr, true, 1);
  const auto all = shelf.notebooksOf("m1");

  struct Case {
    const char* query;
    const char* book;
    const char* label;
    const char* kind;
  };
  const Case cases[] = {
      {"PENGANTAR", "901", "II", "Highlight"},
      {"tabel 1", "901", "2", "Kotak"},
      {"\xCE\x91\xCE\x92\xCE\x93", "901", "III", "Kutipan"},  // Greek capitals find the small letters
      {"\xE7\x9F\xA5\xE8\xAF\x86", "901", "", "Judul"},
      {"sriwijaya", "77/b", "1", "Komentar"},
      {"nusantara", "77/b", "", "Judul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto groups = searchNotebooks(all, c.query);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].idKonten, c.book);
    ASSERT_FALSE(groups[0].hits.empty());
    EXPECT_EQ(groups[0].hits[0].label, c.label);
    EXPECT_EQ(groups[0].hits[0].kind, c.kind);
  }
  // A journal's words are never kept, so never found.
  EXPECT_TRUE(searchNotebooks(all, "Newton").empty());
  EXPECT_TRUE(searchNotebooks(all, "   ").empty());
  // One letter in every book: a group each, in the order given.
  const auto every = searchNotebooks(all, "a");
  ASSERT_EQ(every.size(), 3u);
  EXPECT_EQ(every[2].idKonten, "55");
}

TEST(MyNotesTest, AuthorListsAndFormatsByName) {
  const std::pair<const char*, std::vector<std::string>> authors[] = {
      {"Siti Nurhaliza", {"Siti Nurhaliza"}},
      {"Nurhaliza, Siti", {"Nurhaliza, Siti"}},
      {"Siti Nurhaliza, Budi Santoso dan Ana Wijaya", {"Siti Nurhaliza", "Budi Santoso", "Ana Wijaya"}},
      {"A. Smith; B. Jones & C. Lee", {"A. Smith", "B. Jones", "C. Lee"}},
      {"", {}},
  };
  for (const auto& [text, want] : authors) EXPECT_EQ(authorList(text), want) << text;
  const std::pair<const char*, ShelfFormat> formats[] = {
      {"a.html", ShelfFormat::Html},         {"a.MD", ShelfFormat::Markdown}, {"a.jsonld", ShelfFormat::WebAnnotation},
      {"a.json", ShelfFormat::WebAnnotation}, {"a.bib", ShelfFormat::BibTeX},  {"a.Ris", ShelfFormat::Ris},
      {"a", ShelfFormat::Html},
  };
  for (const auto& [path, want] : formats) EXPECT_EQ(shelfFormatFor(path), want) << path;
}

TEST(MyNotesGolden, WebAnnotationHasTheModelsRequiredFields) {
  const std::string text = writeShelf(shelfOfTwo(), ShelfFormat::WebAnnotation);
  checkGolden("catatan.jsonld", text);
  const Json doc = Json::parse(text);
  EXPECT_EQ(doc["@context"], "http://www.w3.org/ns/anno.jsonld");
  EXPECT_EQ(doc["type"], "AnnotationCollection");
  EXPECT_TRUE(doc["id"].is_string());
  const Json& items = doc["first"]["items"];
  // Four annotations, two copies and two bookmarks of the first book, one note of the second.
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(doc["total"], 9);
  std::set<std::string> ids;
  for (const Json& a : items) {
    SCOPED_TRACE(a.dump());
    ASSERT_TRUE(a["id"].is_string());
    EXPECT_TRUE(ids.insert(a["id"].get<std::string>()).second) << "ids are unique";
    EXPECT_EQ(a["id"].get<std::string>().find(' '), std::string::npos);
    EXPECT_EQ(a["type"], "Annotation");
    ASSERT_TRUE(a["target"].is_object());
    ASSERT_TRUE(a["target"]["source"].is_string());
    const Json& sel = a["target"]["selector"];
    ASSERT_TRUE(sel.is_array());
    ASSERT_GE(sel.size(), 1u);
    EXPECT_EQ(sel[0]["type"], "FragmentSelector");
    EXPECT_TRUE(sel[0]["value"].get<std::string>().starts_with("page="));
    EXPECT_FALSE(sel[0]["label"].get<std::string>().empty());
    for (const Json& s : sel)
      if (s["type"] == "TextQuoteSelector") {
        EXPECT_FALSE(s["exact"].get<std::string>().empty());
      }
    if (a.contains("body")) {
      EXPECT_EQ(a["body"]["type"], "TextualBody");
      EXPECT_TRUE(a["body"]["value"].is_string());
    }
  }
  // The highlight: its words and its Roman page label.
  EXPECT_EQ(items[1]["target"]["selector"][0]["label"], "II");
  EXPECT_EQ(items[1]["target"]["selector"][1]["exact"], "Kata pengantar \xE7\x9F\xA5\xE8\xAF\x86");
  EXPECT_EQ(items[0]["target"]["source"], "urn:isbn:9786020000001");
  // Bookmarks: the page and its printed label, nothing quoted.
  for (const auto& [i, value, label] : {std::tuple{6, "page=1", "I"}, std::tuple{7, "page=4", "1"}}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i]["motivation"], "bookmarking");
    EXPECT_EQ(items[i]["label"], "Penanda");
    ASSERT_EQ(items[i]["target"]["selector"].size(), 1u);
    EXPECT_EQ(items[i]["target"]["selector"][0]["value"], value);
    EXPECT_EQ(items[i]["target"]["selector"][0]["label"], label);
    EXPECT_FALSE(items[i].contains("body"));
  }
}

TEST(MyNotesGolden, BibTeXAndRis) {
  const auto books = shelfOfTwo();
  const std::string bib = writeShelf(books, ShelfFormat::BibTeX);
  checkGolden("catatan.bib", bib);
  EXPECT_NE(bib.find("author = {Siti Nurhaliza and Budi Santoso and Ana \\{Maria\\} Wijaya}"), std::string::npos);
  EXPECT_NE(bib.find("title = {{Sejarah 100\\% Nusantara\\_\\#1}}"), std::string::npos);
  // Braces stay balanced whatever the text held.
  int depth = 0;
  for (std::size_t i = 0; i < bib.size(); ++i) {
    if (bib[i] == '\\') {
      ++i;
      continue;
    }
    depth += bib[i] == '{' ? 1 : bib[i] == '}' ? -1 : 0;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  const std::string ris = writeShelf(books, ShelfFormat::Ris);
  checkGolden("catatan.ris", ris);
  EXPECT_TRUE(ris.starts_with("TY  - BOOK\r\n"));
  for (const std::string& line : splitLines(ris)) {
    if (line.empty()) continue;
    EXPECT_EQ(line.substr(2, 4), "  - ") << line;
  }
}

TEST(MyNotesGolden, HtmlAndMarkdownOfSeveralBooks) {
  const auto books = shelfOfTwo();
  checkGolden("catatan-saya.html", writeShelf(books, ShelfFormat::Html));
  checkGolden("catatan-saya.md", writeShelf(books, ShelfFormat::Markdown));
  // One book alone is the notebook as the open book gives it, without pictures.
  EXPECT_EQ(writeShelf({books[0]}, ShelfFormat::Html), notebookHtml(books[0]));
}

}  // namespace tavirel
