// "Catatan Saya" in the real client: a borrowed book's highlight, note and
// copy stay listed, searchable and exportable after its return, and the next
// member to sign in on this machine sees none of it.
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTreeWidget>

#include <unistd.h>

#include "Catalogue.h"
#include "CatatanSaya.h"
#include "ClientFixture.h"
#include "NotebookExport.h"
#include "PagoraLibs.h"
#include "PdfControl.h"
#include "Reader.h"
#include "ReaderController.h"
#include "Text.h"

namespace e2e {
namespace {

const demo::Book& shortBook() {
  for (const demo::Book& b : demo::Catalogue::instance().books)
    if (b.dept != "BUKU NON KOLEKSI" && b.dept != "JURNAL" && b.qty - b.lentElsewhere >= 1 && b.halamanTotal() >= 5 &&
        b.halamanTotal() <= 60 && b.halamanRomawi >= 2)
      return b;
  throw std::runtime_error("no lendable book in the demo catalogue");
}

class MyNotesTest : public ClientTest {
 protected:
  // The notebook is kept in the background: waits until the list's only row
  // shows these cells (title, then counts of highlights, notes, copies, loan).
  static bool waitRow(tavirel::TFormCatatanSaya& notes, const std::string& title, const QStringList& cells) {
    return QTest::qWaitFor(
        [&] {
          if (!notes.isVisible() || notes.books()->topLevelItemCount() != 1) return false;
          const QTreeWidgetItem* row = notes.books()->topLevelItem(0);
          if (row->text(0).toStdString() != title) return false;
          for (int i = 0; i < cells.size(); ++i)
            if (row->text(3 + i) != cells[i]) return false;
          return true;
        },
        LoadTimeoutMs);
  }
  // Waits for the search's first group to hold a hit.
  static bool waitHit(tavirel::TFormCatatanSaya& notes) {
    return QTest::qWaitFor(
        [&] {
          return notes.results()->topLevelItemCount() == 1 && notes.results()->topLevelItem(0)->childCount() >= 1;
        },
        LoadTimeoutMs);
  }
};

TEST_F(MyNotesTest, BorrowHighlightNoteCopyReturnThenListedExportedAndHiddenFromTheNextMember) {
  const demo::Book& book = shortBook();
  signInDemo();
  ASSERT_TRUE(openDetail(book));
  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  tavirel::TPdfControl* view = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        view = client().reader().view(0);
        return view && view->PageCount() == book.halamanTotal();
      },
      60000));
  dialogs_.shown.clear();

  // The first body page's longest line, highlighted with the highlighter.
  QString line;
  highlightLongestBodyLine(view, book.halamanRomawi, line);
  if (HasFatalFailure()) return;
  QTest::mouseClick(main().btnAnnotHighlight, Qt::LeftButton);
  tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->AnnotationObject["data"].size(), 1u) << state->AnnotationObject.dump();

  // A note as the notes tool writes it, on the same page.
  state->AnnotationObject["data"].push_back(tavirel::Json{
      {"page", book.halamanRomawi},
      {"type", "NOTES"},
      {"note_id", ""},
      {"color", 374470},
      {"date", "13/12/2026"},
      {"text", "Ingat untuk skripsi bab dua"},
      {"point", tavirel::Json{{"left", 40}, {"top", 60}, {"right", 60}, {"bottom", 40}}}});
  client().reader().reader().workChanged(0);

  // Ctrl+C on a word of the page.
  const QString text = view->CurrentPageText();
  const auto word = QRegularExpression(QStringLiteral("\\b[A-Za-z]{5,}\\b")).match(text);
  ASSERT_TRUE(word.hasMatch());
  view->Select(static_cast<int>(word.capturedStart()), static_cast<int>(word.capturedLength()));
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(state->TextCopyObject["data"].size(), 1u);

  // Returned.
  main().btnReturn->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client().reader().reader().OpenBookCount() == 0; }, LoadTimeoutMs));

  // Ctrl+Shift+N opens the window above the main window.
  // Ctrl+Shift+N on the main window opens it above the main window.
  main().btnLibrary->click();
  main().activateWindow();
  QApplication::setActiveWindow(&main());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
  QTest::keyClick(&main(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  tavirel::TFormCatatanSaya& notes = client().catatanSaya();
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes.isVisible(); }, 5000));
  EXPECT_EQ(notes.parentWidget(), &main());
  ASSERT_TRUE(waitRow(notes, book.judul, {"1", "1", "1", "Sudah dikembalikan"}));

  // The highlighted words are found after the return, with the page label.
  const QString words = line.simplified();
  notes.searchBox()->setText(words.section(u' ', 1, 2));
  ASSERT_TRUE(waitHit(notes));
  EXPECT_EQ(notes.results()->topLevelItem(0)->child(0)->text(0), QStringLiteral("Halaman 1 \u00B7 Highlight"));

  // Exported after the return: words, note and copy with their reference.
  const fs::path dir = fs::temp_directory_path() / ("tavirel_mynotes_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string md = (dir / "catatan.md").string();
  dialogs_.files.push_back(md);
  notes.exportAllButton()->click();
  ASSERT_GE(waitDialog(tavirel::NotebookSavedPrefix + md), 0) << ::testing::PrintToString(dialogs_.texts());
  const std::string markdown = tavirel::readFile(md);
  EXPECT_NE(markdown.find("> " + tavirel::markdownEscape(words.toStdString())), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("Ingat untuk skripsi bab dua"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find(word.captured().toStdString()), std::string::npos) << markdown;
  EXPECT_EQ(markdown.find("data:image"), std::string::npos);
  const std::string ris = (dir / "catatan.ris").string();
  dialogs_.files.push_back(ris);
  notes.exportAllButton()->click();
  ASSERT_GE(waitDialog(tavirel::NotebookSavedPrefix + ris), 0);
  EXPECT_NE(tavirel::readFile(ris).find("TI  - " + book.judul), std::string::npos);
  fs::remove_all(dir);

  // The member signs out through the account menu, the window still open,
  // and the next member signs in on this machine: nothing of it is shown.
  ASSERT_TRUE(notes.isVisible());
  main().ShowBrowserPane(Pane::Chromium1);
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral(".login-list a[onclick^=\"app.logout\"]")));
  ASSERT_TRUE(waitLoginPage());
  EXPECT_FALSE(notes.isVisible());
  EXPECT_TRUE(client().session().FUserId.empty());
  submitLogin(QStringLiteral("guru@tavirel.id"), QStringLiteral("guru1234"));
  ASSERT_TRUE(waitPage(Pane::Chromium1, QStringLiteral("index.html"),
                       QStringLiteral("document.querySelectorAll('.section-item').length>0")));
  EXPECT_EQ(client().session().FUserId, "1002");
  main().btnMyNotes->click();
  ASSERT_TRUE(notes.isVisible());
  EXPECT_EQ(notes.books()->topLevelItemCount(), 0);
  EXPECT_TRUE(notes.emptyLabel()->isVisible());
  notes.searchBox()->setText(QStringLiteral("skripsi"));
  EXPECT_EQ(notes.results()->topLevelItem(0)->text(0).toStdString(), tavirel::CatatanSayaNoHitText);

  // Back to the first member: the notes were kept for them, not dropped.
  notes.hide();
  main().ShowBrowserPane(Pane::Chromium1);
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral(".login-list a[onclick^=\"app.logout\"]")));
  ASSERT_TRUE(waitLoginPage());
  signInDemo();
  main().btnMyNotes->click();
  ASSERT_TRUE(notes.isVisible());
  ASSERT_EQ(notes.books()->topLevelItemCount(), 1);
  EXPECT_EQ(notes.books()->topLevelItem(0)->text(0).toStdString(), book.judul);
}

// Notes a member made on another machine and returned there: the next opening
// here merges them into the book's entry in "Catatan Saya" with nothing made on
// this machine, beside what an earlier loan here kept, the words under the
// marks read from the open book; they stay after the return, and the
// service's document goes back as it came.
TEST_F(MyNotesTest, NotesOfABookReturnedOnAnotherMachineAreKeptFromItsNextOpening) {
  const demo::Book& book = shortBook();
  // The body's first page: its longest line, boxed generously around it.
  const demo::PdfLine* line = nullptr;
  for (const demo::PdfLine& l : book.pages.at(static_cast<std::size_t>(book.halamanRomawi)).lines)
    if (!line || l.text.size() > line->text.size()) line = &l;
  ASSERT_NE(line, nullptr);
  const tavirel::Json around{{"left", line->x - 2}, {"top", line->y + line->size}, {"right", 580.0},
                             {"bottom", line->y - 3}};
  tavirel::Json doc{{"id_konten", book.id}, {"data", tavirel::Json::array()}};
  doc["data"].push_back(tavirel::Json{{"page", book.halamanRomawi},
                                      {"type", "HIGHLIGHT"},
                                      {"color", 65535},
                                      {"point_data", tavirel::Json::array({around})},
                                      {"point", around}});
  doc["data"].push_back(tavirel::Json{{"page", book.halamanRomawi + 1},
                                      {"type", "RECTANGLE"},
                                      {"color", 255},
                                      {"point", tavirel::Json{{"left", 60}, {"top", 700}, {"right", 300}, {"bottom", 600}}}});
  doc["data"].push_back(tavirel::Json{{"page", book.halamanRomawi},
                                      {"type", "NOTES"},
                                      {"note_id", ""},
                                      {"color", 374470},
                                      {"date", "12/12/2026"},
                                      {"text", "Ditulis di laptop perpustakaan"},
                                      {"point", tavirel::Json{{"left", 40}, {"top", 60}, {"right", 60}, {"bottom", 40}}}});
  const auto borrow = [&] {
    ASSERT_TRUE(openDetail(book));
    ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          tavirel::TPdfControl* view = client().reader().view(0);
          return view && view->PageCount() == book.halamanTotal();
        },
        60000));
  };
  const auto giveBack = [&] {
    main().btnReturn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client().reader().reader().OpenBookCount() == 0; }, LoadTimeoutMs));
  };

  // An earlier loan on this machine: a word copied, nothing drawn.
  signInDemo();
  borrow();
  tavirel::TPdfControl* view = client().reader().view(0);
  const QString text = view->CurrentPageText();
  const auto word = QRegularExpression(QStringLiteral("\\b[A-Za-z]{5,}\\b")).match(text);
  ASSERT_TRUE(word.hasMatch());
  view->Select(static_cast<int>(word.capturedStart()), static_cast<int>(word.capturedLength()));
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  giveBack();
  main().ShowBrowserPane(Pane::Chromium1);
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral(".login-list a[onclick^=\"app.logout\"]")));
  ASSERT_TRUE(waitLoginPage());

  // Meanwhile on the library's laptop: borrowed, annotated, returned.
  demotest::Device laptop("e2e-laptop");
  ASSERT_EQ(api().login(laptop, "demo@tavirel.id", "demo1234").code(), "200");
  ASSERT_EQ(api().postJson("/api/wl/saveAnotasi", doc.dump(), laptop.headers()).code(), "200");

  signInDemo();
  borrow();
  tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->AnnotationObject["data"].size(), 3u);

  // Listed while on loan, nothing made here.
  tavirel::TFormCatatanSaya& notes = client().catatanSaya();
  main().btnMyNotes->click();
  ASSERT_TRUE(waitRow(notes, book.judul, {"2", "1", "1", "Sedang dipinjam"}));
  notes.hide();
  giveBack();

  // After the return: the same items once each, with the words of the line.
  main().btnMyNotes->click();
  ASSERT_TRUE(waitRow(notes, book.judul, {"2", "1", "1", "Sudah dikembalikan"}));
  const QString words = QString::fromStdString(line->text).simplified();
  notes.searchBox()->setText(words.section(u' ', 1, 2));
  ASSERT_TRUE(waitHit(notes));
  EXPECT_EQ(notes.results()->topLevelItem(0)->child(0)->text(0), QStringLiteral("Halaman 1 \u00B7 Highlight"));
  notes.searchBox()->setText(QStringLiteral("laptop perpustakaan"));
  ASSERT_EQ(notes.results()->topLevelItemCount(), 1);

  // The service keeps the document it had.
  const demo::Json state2 = service().stateJson();
  const demo::Json* stored = nullptr;
  for (const demo::Json& a : state2["annotations"])
    if (a["id_user"] == "1001" && a["id_konten"] == book.id) stored = &a;
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ((*stored)["document"].dump(), demo::Json::parse(doc.dump()).dump());
}

}  // namespace
}  // namespace e2e
