// The "Catatan Saya" window on the real widgets over a real local store:
// listing, search, export in the background, removal after a question, and
// privacy between members.
#include "CatatanSaya.h"

#include <QApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "FakePorts.h"
#include "LocalStore.h"
#include "NotebookExport.h"
#include "TempFolders.h"
#include "TestApplication.h"
#include "Text.h"
#include "TestBooks.h"

namespace tavirel {
namespace {

using namespace std::chrono_literals;

// The author is built from the id, so each book's row differs in more than its title.
TDetailBook book(const std::string& id, const std::string& title) {
  return ::test::Book().id(id).judul(title).penulis("Penulis " + id).romawi(2).mla("N/A");
}

// One NOTES annotation on the given page with fixed coordinates and an empty note id.
Json note(int page, const std::string& text) {
  return Json{{"page", page}, {"type", "NOTES"}, {"note_id", ""}, {"text", text},
              {"point", Json{{"left", 1}, {"top", 1}, {"right", 2}, {"bottom", 0}}}};
}

class CatatanSayaTest : public ::testing::Test {
 protected:
  // One application for the whole suite, created before any widget.
  static void SetUpTestSuite() { test::application(); }

  // Each test gets a new store in its own temp folder, wrapped in a StoreWriter that the form
  // reads as its shelf.
  void SetUp() override {
    auto made = LocalStore::open(dir.file("store"));
    ASSERT_TRUE(made.store);
    store = std::make_unique<StoreWriter>(std::move(made.store));
    // Two books of m1 (the second read later), one of m2.
    keep("m1", book("1", "Buku Pertama"), {note(0, "catatan alfa")}, {}, true, 100);
    keep("m1", book("2", "Buku Kedua & <Lain>"), {note(3, "catatan beta"), note(2, "gamma")}, {{"1", "kutipan alfa"}},
         false, 200);
    keep("m2", book("3", "Buku Rahasia"), {note(0, "milik m2 alfa")}, {}, false, 300);
    // Dialogs and background tasks are fakes, so tests answer questions and run exports when they
    // choose.
    form = std::make_unique<TFormCatatanSaya>(dialogs, tasks, &parent);
    form->shelf = store.get();
    // Reads who on every call, so a test changes the member by assigning who and calling refresh.
    form->member = [this] { return who; };
    form->onLoan = [](const std::string& id) { return id == "1"; };
    // Records each request to open a book instead of opening one.
    form->openAt = [this](const std::string& id, int page) { opened.emplace_back(id, page); };
  }

  // Builds the book's annotation document and copy log, then stores them as this member's notebook
  // with its loan flag and time.
  void keep(const std::string& member, const TDetailBook& b, std::vector<Json> notes,
            std::vector<std::pair<std::string, std::string>> copies, bool onLoan, std::int64_t when) {
    Json doc = annot::NewAnnotationDocument(b.id);
    for (Json& n : notes) doc["data"].push_back(n);
    Json log = newCopyLog(b.id);
    for (auto& [label, text] : copies) appendCopyRecord(log, label, text);
    ASSERT_TRUE(keepBookNotebook(*store, member, b, doc, log, nullptr, onLoan, when));
  }

  // The text of every column of top-level row i.
  QStringList row(int i) const {
    QStringList out;
    for (int c = 0; c < form->books()->columnCount(); ++c) out << form->books()->topLevelItem(i)->text(c);
    return out;
  }

  test::TempDir dir;
  std::unique_ptr<StoreWriter> store;
  test::FakeDialogs dialogs;
  test::FakeTasks tasks;
  QWidget parent;
  std::unique_ptr<TFormCatatanSaya> form;
  // The member the form sees until a test changes it.
  std::string who = "m1";
  std::vector<std::pair<std::string, int>> opened;
};

TEST_F(CatatanSayaTest, ListsOnlyTheSignedInMembersBooksNewestFirst) {
  form->open();
  EXPECT_EQ(form->parentWidget(), &parent);
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Catatan Saya"));
  // Only m1's two books; m2's book stays hidden.
  ASSERT_EQ(form->books()->topLevelItemCount(), 2);
  // Book 2 was kept at 200 and book 1 at 100, so newest first puts book 2 in row 0.
  const QStringList second = row(0), first = row(1);
  EXPECT_EQ(second[0], QStringLiteral("Buku Kedua & <Lain>"));
  EXPECT_EQ(second[1], QStringLiteral("Penulis 2"));
  EXPECT_FALSE(second[2].isEmpty());
  EXPECT_EQ(second.mid(3, 3), (QStringList{"0", "2", "1"}));
  // The status column follows the loan flag stored with each notebook.
  EXPECT_EQ(second[6], QStringLiteral("Sudah dikembalikan"));
  EXPECT_EQ(first[0], QStringLiteral("Buku Pertama"));
  EXPECT_EQ(first[6], QStringLiteral("Sedang dipinjam"));
  EXPECT_FALSE(form->emptyLabel()->isVisible());

  // Another member signs in: none of m1's books, none of m1's words.
  form->searchBox()->setText(QStringLiteral("alfa"));
  who = "m2";
  form->refresh();
  ASSERT_EQ(form->books()->topLevelItemCount(), 1);
  EXPECT_EQ(row(0)[0], QStringLiteral("Buku Rahasia"));
  EXPECT_TRUE(form->searchBox()->text().isEmpty());
  // m1's notes also contain "alfa", yet only m2's book is found.
  form->searchBox()->setText(QStringLiteral("alfa"));
  ASSERT_EQ(form->results()->topLevelItemCount(), 1);
  EXPECT_EQ(form->results()->topLevelItem(0)->text(0), QStringLiteral("Buku Rahasia"));

  // With no member there are no rows, the empty notice shows and exporting everything is off.
  who = "";
  form->refresh();
  EXPECT_EQ(form->books()->topLevelItemCount(), 0);
  EXPECT_TRUE(form->emptyLabel()->isVisible());
  EXPECT_FALSE(form->exportAllButton()->isEnabled());
}

TEST_F(CatatanSayaTest, SearchGroupsByBookWithPageLabelsAndOpensABookOnLoan) {
  form->open();
  // Upper-case input still matches "kutipan alfa" and "catatan alfa".
  form->searchBox()->setText(QStringLiteral("ALFA"));
  ASSERT_TRUE(form->results()->isVisible());
  // Grouped by book, newest first: book 2 for its copy record, then book 1 for its note.
  ASSERT_EQ(form->results()->topLevelItemCount(), 2);
  QTreeWidgetItem* kedua = form->results()->topLevelItem(0);
  EXPECT_EQ(kedua->text(0), QStringLiteral("Buku Kedua & <Lain>"));
  ASSERT_EQ(kedua->childCount(), 1);
  EXPECT_EQ(kedua->child(0)->text(0), QStringLiteral("Halaman 1 \u00B7 Kutipan"));
  EXPECT_EQ(kedua->child(0)->text(1), QStringLiteral("kutipan alfa"));
  QTreeWidgetItem* pertama = form->results()->topLevelItem(1);
  ASSERT_EQ(pertama->childCount(), 1);
  EXPECT_EQ(pertama->child(0)->text(0), QStringLiteral("Halaman I \u00B7 Komentar"));

  // A returned book's result opens nothing; the one on loan opens at its page.
  form->results()->setCurrentItem(kedua->child(0));
  // The signal is emitted directly. Book 2 was returned, so nothing opens.
  emit form->results()->itemActivated(kedua->child(0), 0);
  EXPECT_TRUE(opened.empty());
  form->results()->setCurrentItem(pertama->child(0));
  emit form->results()->itemActivated(pertama->child(0), 0);
  ASSERT_EQ(opened.size(), 1u);
  // Book 1 is on loan, so it opens at page 0, the page its note is on.
  EXPECT_EQ(opened[0], (std::pair<std::string, int>{"1", 0}));

  form->searchBox()->setText(QStringLiteral("tidak ada di mana pun"));
  ASSERT_EQ(form->results()->topLevelItemCount(), 1);
  // With no hit, a single row shows the no-hit text.
  EXPECT_EQ(form->results()->topLevelItem(0)->text(0).toStdString(), CatatanSayaNoHitText);
  form->searchBox()->clear();
  EXPECT_FALSE(form->results()->isVisible());
}

TEST_F(CatatanSayaTest, ExportsTheSelectionInTheBackgroundInTheFormatOfTheName) {
  form->open();
  // Disabled until a row is selected; row 1 is book 1.
  EXPECT_FALSE(form->exportButton()->isEnabled());
  form->books()->topLevelItem(1)->setSelected(true);
  ASSERT_TRUE(form->exportButton()->isEnabled());
  const std::string path = dir.file("pilihan.jsonld");
  // The next answer the fake save dialog will give.
  dialogs.files.push_back(path);
  form->exportButton()->click();
  ASSERT_EQ(dialogs.saveFilters.size(), 1u);
  EXPECT_EQ(dialogs.saveFilters[0], ShelfFilter);
  // While the export waits in the background it cannot be started again, and nothing is on disk
  // yet.
  EXPECT_FALSE(form->exportButton()->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(path));
  tasks.runAll();
  const Json doc = Json::parse(readFile(path));
  // Only book 1 was selected, and its one note is the only item.
  ASSERT_EQ(doc["first"]["items"].size(), 1u);
  EXPECT_EQ(doc["first"]["items"][0]["body"]["value"], "catatan alfa");
  EXPECT_EQ(form->lastPath(), path);
  EXPECT_EQ(dialogs.texts().back(), std::string(NotebookSavedPrefix) + path);

  // All books, as RIS; a name without extension becomes HTML.
  dialogs.files.push_back(dir.file("semua.ris"));
  form->exportAllButton()->click();
  tasks.runAll();
  const std::string ris = readFile(dir.file("semua.ris"));
  EXPECT_NE(ris.find("TI  - Buku Kedua & <Lain>"), std::string::npos);
  EXPECT_NE(ris.find("TI  - Buku Pertama"), std::string::npos);
  // m2's book is never exported for m1.
  EXPECT_EQ(ris.find("Rahasia"), std::string::npos);
  // A name without an extension is written as HTML with .html appended.
  dialogs.files.push_back(dir.file("semua"));
  form->exportAllButton()->click();
  tasks.runAll();
  EXPECT_TRUE(std::filesystem::exists(dir.file("semua.html")));

  // A file that cannot be written says so.
  dialogs.files.push_back(dir.file("tidak/ada/folder.md"));
  form->exportAllButton()->click();
  tasks.runAll();
  EXPECT_EQ(dialogs.shown.back().kind, DialogKind::Error);
  EXPECT_TRUE(form->exportAllButton()->isEnabled());
}

TEST_F(CatatanSayaTest, RemovesABooksNotesOnlyAfterTheQuestionAndOnlyForThisMember) {
  // m2 has notes of the same book.
  keep("m2", book("2", "Buku Kedua & <Lain>"), {note(0, "m2")}, {}, false, 50);
  form->open();
  // Row 0 is book 2, the newest.
  form->books()->topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(form->deleteButton()->isEnabled());
  EXPECT_EQ(form->deleteButton()->text().toStdString(), CatatanSayaDeleteText);
  // Answering No leaves both rows in place.
  dialogs.answers.push_back(DialogAnswer::No);
  form->deleteButton()->click();
  EXPECT_EQ(dialogs.shown.back().kind, DialogKind::Confirmation);
  // The question names the book by its title.
  EXPECT_NE(dialogs.shown.back().text.find("Buku Kedua & <Lain>"), std::string::npos);
  EXPECT_EQ(form->books()->topLevelItemCount(), 2);

  dialogs.answers.push_back(DialogAnswer::Yes);
  form->deleteButton()->click();
  ASSERT_EQ(form->books()->topLevelItemCount(), 1);
  EXPECT_EQ(row(0)[0], QStringLiteral("Buku Pertama"));
  // Waits up to five seconds for the store's pending writes before reading it back.
  ASSERT_TRUE(store->flush(5s));
  EXPECT_EQ(store->notebooksOf("m1").size(), 1u);
  // m2's notebook for the same book is untouched, so m2 still has two.
  EXPECT_EQ(store->notebooksOf("m2").size(), 2u);
}

TEST_F(CatatanSayaTest, EscClosesAndTheWindowFitsItsScreen) {
  form->open();
  ASSERT_TRUE(form->isVisible());
  // Larger than a small screen (or one at a large scale) would hold: shrunk into it.
  const QRect room = form->screen()->availableGeometry();
  EXPECT_TRUE(room.contains(form->frameGeometry())) << form->frameGeometry().width() << "x"
                                                    << form->frameGeometry().height();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the window, so it does not depend on keyboard focus.
  QApplication::sendEvent(form.get(), &esc);
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace tavirel
