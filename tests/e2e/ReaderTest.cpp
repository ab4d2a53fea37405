// Borrowing, reading, zoom and in-book search, copy with citation, returning.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <unistd.h>

#include "Catalogue.h"
#include "ClientFixture.h"
#include "EksporCatatan.h"
#include "LocalStore.h"
#include "MyNotes.h"
#include "Notebook.h"
#include "NotebookExport.h"
#include "Text.h"
#include "PdfControl.h"
#include "Reader.h"
#include "ReaderController.h"
#include "ReaderWidgets.h"

namespace e2e {
namespace {

using tavirel::DialogKind;

// A book counts as lendable only when its dept is not "BUKU NON KOLEKSI", at least one copy is
// left after those lent elsewhere, and it has 5 to 60 pages inclusive. For example, qty 3 with
// lentElsewhere 2 leaves 1 and passes, but lentElsewhere 3 leaves 0 and fails.
bool lendable(const demo::Book& b) {
  return b.dept != "BUKU NON KOLEKSI" && b.qty - b.lentElsewhere >= 1 && b.halamanTotal() >= 5 &&
         b.halamanTotal() <= 60;
}

// A short lendable book with Roman-numbered front matter, cited on copy.
const demo::Book& lendableBook() {
  // Walks the catalogue in its stored order and takes the first match, so every test that calls
  // this works on the same book. Journals are skipped, and at least two Roman-numbered pages are
  // required.
  for (const demo::Book& b : demo::Catalogue::instance().books)
    if (lendable(b) && b.dept != "JURNAL" && b.halamanRomawi >= 2) return b;
  // When no book matches, the exception escapes the test body and gtest reports the test as
  // failed.
  throw std::runtime_error("no lendable book in the demo catalogue");
}

// Adds to the client fixture the borrow and wait helpers shared by the reader tests below.
class ReaderTest : public ClientTest {
 protected:
  // Waits for a book in reader tab `tab` showing label `page` in edPage.
  tavirel::TPdfControl* waitBook(int tab, const std::string& id, const QString& page) {
    // Captured by reference in the predicate, so after the wait it holds the view from the last
    // poll.
    tavirel::TPdfControl* v = nullptr;
    const bool ok = QTest::qWaitFor(
        [&] {
          v = client().reader().view(tab);
          const tavirel::TDetailBook* b = client().reader().reader().registry().bookOfTab(tab);
          // All four must hold in the same poll: a view with pages, a registry entry for the tab,
          // the expected book id, and the page box showing the label. For a 12-page book on its
          // first page the label is "1/12".
          return v && v->PageCount() > 0 && b && b->id == id && main().edPage->text() == page;
        },
        60000);
    // On timeout the message names the book, the tab and the text the page box actually shows. The
    // helper then returns null, so callers check the result with ASSERT_NE.
    EXPECT_TRUE(ok) << "book " << id << " in tab " << tab << ", edPage " << main().edPage->text().toStdString();
    return ok ? v : nullptr;
  }
  // Signs the demo member in and borrows the book from its detail page: its
  // view once the first page is shown, else null.
  tavirel::TPdfControl* signInAndBorrow(const demo::Book& book) {
    // Any failed step returns null: sign-in, opening the detail page, or clicking the ".btn-baca"
    // button.
    signInDemo();
    if (!openDetail(book) || !click(Pane::Chromium3, QStringLiteral(".btn-baca"))) return nullptr;
    return waitBook(0, book.id, "1/" + QString::number(book.halamanTotal()));
  }
  // Counts the loans that the demo service's JSON state marks "open". A loan without a "state"
  // field reads as "" and is not counted.
  int openLoans() {
    int n = 0;
    const demo::Json state = service().stateJson();
    for (const auto& l : state["loans"])
      if (l.value("state", "") == "open") ++n;
    return n;
  }
};

// Runs one book end to end: borrow, page turn, zoom, search both ways, cited copy, return with its
// uploads, and the resume offer on the next borrow.
TEST_F(ReaderTest, BorrowReadZoomSearchCopyWithCitationReturnAndResume) {
  const demo::Book& book = lendableBook();
  const QString total = QString::number(book.halamanTotal());
  // The client writes the front matter's numerals in capitals.
  const QString roman = QString::fromStdString(book.pageLabel(1)).toUpper();
  // Checks that the page at zero-based index 1 carries the Roman label "II". The citation and
  // copy-log checks below compare against this value, and lendableBook's halamanRomawi >= 2 makes
  // such a label possible.
  ASSERT_EQ(roman, QStringLiteral("II"));
  signInDemo();
  ASSERT_TRUE(openDetail(book));
  // Clears dialogs raised by sign-in and the detail page, so the emptiness check after borrowing
  // sees only dialogs from the borrow itself.
  dialogs_.shown.clear();

  // "BACA": the book opens in the first reader tab on its first page.
  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  tavirel::TPdfControl* view = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        view = client().reader().view(0);
        // Waits for the page count to equal the catalogue's page total, not merely to be above
        // zero, together with the first-page label.
        return view && view->PageCount() == book.halamanTotal() && main().edPage->text() == "1/" + total;
      },
      60000))
      << "edPage: " << main().edPage->text().toStdString();
  // gtest evaluates the streamed message only when the expectation fails, so front() is reached
  // only when the list holds at least one entry.
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 1);
  EXPECT_EQ(main().PageControl1->currentIndex(), 0);
  EXPECT_TRUE(main().PanelReader->isVisible());
  const tavirel::TDetailBook* opened = client().reader().reader().registry().bookOfTab(0);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->id, book.id);

  // The page box shows a one-based label while PageIndex is zero-based. One click forward
  // therefore gives "2/total" and index 1.
  main().btnNext->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return main().edPage->text() == "2/" + total; }, LoadTimeoutMs));
  EXPECT_EQ(view->PageIndex(), 1);

  // Zoom 200 %, then the book's own sentence searched forward and backward.
  main().cmbZoom->setCurrentIndex(3);
  // QComboBox emits activated only on user interaction and not on setCurrentIndex, so the test
  // emits it by hand. Index 3 is expected to give 200 percent.
  emit main().cmbZoom->activated(3);
  EXPECT_EQ(view->ZoomPercentage(), 200);
  // Finds the first page whose demo text holds "Catatan khusus " followed by the book's kode. The
  // loop stops at the first hit.
  int hitPage = -1;
  for (int p = 0; p < book.halamanTotal() && hitPage < 0; ++p)
    if (demo::Catalogue::pageText(book, p).find("Catatan khusus " + book.kode) != std::string::npos) hitPage = p;
  // Requiring the hit beyond index 1, the page now shown, makes sure the search has to move the
  // view.
  ASSERT_GT(hitPage, 1);
  QTest::keyClicks(main().edSearch, QStringLiteral("Catatan khusus ") + QString::fromStdString(book.kode));
  main().btnSearchNext->click();
  // The view jumps to the hit, and the label reads hit+1 over the total. A hit at index 4 of 12
  // pages shows "5/12".
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->PageIndex() == hitPage; }, LoadTimeoutMs));
  EXPECT_EQ(main().edPage->text(), QStringLiteral("%1/%2").arg(hitPage + 1).arg(total));
  EXPECT_FALSE(view->HighlightRects().empty());
  // The hit count label is read only after SearchBusy clears, so a count from a search still
  // running is not taken.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !client().reader().reader().SearchBusy(); }, LoadTimeoutMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return main().lblSearchHits->text() == "1 dari 1"; }, LoadTimeoutMs));
  // The sentence is there once: nothing before it, so going back goes round, back to it, and says so.
  main().btnSearchPrevious->click();
  // With a single occurrence, searching backward wraps around to the same hit. The label gains the
  // wrapped-backward text after "1 dari 1, ".
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return main().lblSearchHits->text() == QStringLiteral("1 dari 1, ") + tavirel::SearchWrappedBackwardText; },
      LoadTimeoutMs))
      << main().lblSearchHits->text().toStdString();
  EXPECT_EQ(view->PageIndex(), hitPage);
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;
  while (view->PageIndex() > 1) main().btnPrevious->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return main().edPage->text() == "2/" + total; }, LoadTimeoutMs));

  // Ctrl+C on a selected word: the citation block on the clipboard, one log record.
  const QString text = view->CurrentPageText();
  // Picks the first run of five or more ASCII letters between word boundaries. Its start offset
  // and length in the page text drive the selection.
  const auto word = QRegularExpression(QStringLiteral("\\b[A-Za-z]{5,}\\b")).match(text);
  ASSERT_TRUE(word.hasMatch()) << text.toStdString();
  view->Select(static_cast<int>(word.capturedStart()), static_cast<int>(word.capturedLength()));
  ASSERT_EQ(view->SelText().trimmed(), word.captured());
  // Emptying the clipboard first means stale text from earlier cannot satisfy the checks below.
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  const QString clip = QGuiApplication::clipboard()->text();
  // A split on CRLF giving six parts means the copied block has exactly five line breaks.
  EXPECT_EQ(clip.split(QStringLiteral("\r\n")).size(), 6) << clip.toStdString();
  EXPECT_TRUE(clip.contains(word.captured())) << clip.toStdString();
  EXPECT_TRUE(clip.contains(QString::fromStdString(book.judul))) << clip.toStdString();
  // The citation names the page by its Roman label, not by its position in the file.
  EXPECT_TRUE(clip.contains(QStringLiteral("Halaman : ") + roman)) << clip.toStdString();
  const tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  // Each logged copy is one entry in TextCopyObject["data"]. Its "page" field holds the same label
  // as the citation.
  ASSERT_EQ(state->TextCopyObject["data"].size(), 1u) << state->TextCopyObject.dump();
  EXPECT_EQ(QString::fromStdString(state->TextCopyObject["data"][0].value("page", "")), roman);
  // The same copy again adds no record.
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  // A repeat copy of the same selection leaves the log at one entry.
  EXPECT_EQ(state->TextCopyObject["data"].size(), 1u) << state->TextCopyObject.dump();
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;

  // Returning: confirmed, the tab closes at once, the service gets the return
  // with its page, the annotation document and the copy log.
  demo::Json st;
  // returnShownBook drives the return and fills st with the service state that the checks below
  // read.
  returnShownBook(book, "copy_logs", st);
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 0);
  EXPECT_EQ(client().reader().view(0), nullptr);
  // Matches service entries by id_konten. Entries without that field compare as "" and never
  // match.
  const auto forBook = [&](const demo::Json& e) { return e.value("id_konten", "") == book.id; };
  const demo::Json* ret = findIn(st["returns"], forBook);
  ASSERT_NE(ret, nullptr) << st["returns"].dump();
  EXPECT_EQ(findIn(st["loans"], forBook)->value("state", ""), "returned");
  // The stored page_index is the zero-based index of the page shown at return time, here the
  // second page.
  EXPECT_EQ(findIn(st["loans"], forBook)->value("page_index", -1), 1);
  EXPECT_NE(findIn(st["annotation_uploads"], forBook), nullptr) << st["annotation_uploads"].dump();
  const demo::Json* stored = findIn(st["annotations"], forBook);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->at("document").value("id_konten", ""), book.id);
  const demo::Json* copied = findIn(st["copy_logs"], forBook);
  EXPECT_EQ(QString::fromStdString(copied->value("page", "")), roman);
  EXPECT_EQ(QString::fromStdString(copied->value("text", "")).trimmed(), word.captured());
  // Exactly one copy log reaches the service for this book, so the repeated Ctrl+C was not sent
  // either.
  EXPECT_EQ(std::count_if(st["copy_logs"].begin(), st["copy_logs"].end(), forBook), 1);

  // Borrowing it again offers the page it was returned at; Yes goes there.
  dialogs_.shown.clear();
  main().btnLibrary->click();
  ASSERT_TRUE(waitFront(Pane::Chromium3));
  // Waits until the detail page is loaded again and its ".btn-baca" button exists, so the click
  // has a target.
  ASSERT_TRUE(waitPage(Pane::Chromium3, QStringLiteral("detail.html"), QStringLiteral("document.querySelector('.btn-baca')")));
  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  // The view already shows the second page, the one stored at return, when the question is
  // checked.
  ASSERT_NE(waitBook(0, book.id, "2/" + total), nullptr);
  // The question is built from the stored index 1 and the page total, and must appear within one
  // second as a confirmation.
  const int resume = waitDialog(tavirel::ResumeQuestionFor(1, book.halamanTotal()), 1000);
  ASSERT_GE(resume, 0);
  EXPECT_EQ(dialogs_.shown[resume].kind, DialogKind::Confirmation);
}

// Opens a book from a sentence search hit, then borrows from the top chart up to three open books
// and checks that a fourth is refused.
TEST_F(ReaderTest, SentenceHitOpensAtItsPageChartsLendUpToThreeBooksAndTheFourthIsRefused) {
  // The sentence every book carries once, on a page found from the demo's own text.
  const demo::Book* first = nullptr;
  int hitPage = -1;
  // hitPage is not reset between books. It stays -1 until some book has the sentence, and then the
  // loop breaks at once, so first and hitPage always belong together.
  for (const demo::Book& b : demo::Catalogue::instance().books) {
    if (!lendable(b)) continue;
    for (int p = 0; p < b.halamanTotal() && hitPage < 0; ++p)
      if (demo::Catalogue::pageText(b, p).find("Catatan khusus " + b.kode) != std::string::npos) hitPage = p;
    if (hitPage >= 0) {
      first = &b;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  const QString keyword = QStringLiteral("Catatan khusus ") + QString::fromStdString(first->kode);
  signInDemo();
  // The script picks the "Kalimat" search mode, fills the keyword field and clicks the search
  // icon. If no "Kalimat" entry exists, the click on undefined throws and the script does not
  // return true.
  const QString s = QStringLiteral(
                        "(function(){var a=[].slice.call(document.querySelectorAll('.search-panel .dropdown-menu a'))"
                        ".filter(function(x){return x.textContent==='Kalimat';})[0];a.click();"
                        "document.getElementById('keyword').value='%1';"
                        "document.querySelector('.icon-search').click();return true;})()")
                        .arg(keyword);
  ASSERT_TRUE(js(Pane::Chromium1, s).toBool());
  ASSERT_TRUE(waitFront(Pane::Chromium7));
  ASSERT_TRUE(waitPage(Pane::Chromium7, QStringLiteral("search_kalimat_result.html"),
                       QStringLiteral("document.querySelectorAll('.list-chart-row').length>0")));
  // The results pane must list exactly one book for this keyword before its button is clicked.
  ASSERT_EQ(count(Pane::Chromium7, QStringLiteral(".list-chart-row")), 1);
  ASSERT_TRUE(click(Pane::Chromium7, QStringLiteral(".list-chart-row button")));
  // Opening from the hit lands on the hit page, with the keyword in the reader's search box and
  // its matches highlighted.
  ASSERT_NE(waitBook(0, first->id, QStringLiteral("%1/%2").arg(hitPage + 1).arg(first->halamanTotal())), nullptr);
  EXPECT_EQ(client().reader().view(0)->PageIndex(), hitPage);
  EXPECT_EQ(main().edSearch->text(), keyword);
  EXPECT_FALSE(client().reader().view(0)->HighlightRects().empty());

  // Two more from the top chart, then the fourth is refused.
  main().btnLibrary->click();
  // The breadcrumb in the results pane leads back to the first pane, where the top chart entry is
  // clicked.
  ASSERT_TRUE(click(Pane::Chromium7, QStringLiteral(".breadcrumb a")));
  ASSERT_TRUE(waitFront(Pane::Chromium1));
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral("li[onclick=\"app.topChart()\"]")));
  ASSERT_TRUE(waitPage(Pane::Chromium6, QStringLiteral("topChart.html"),
                       QStringLiteral("document.querySelectorAll('.list-chart-row').length>0")));
  std::vector<std::string> candidates;
  // For each chart row, the script takes the first single-quoted word in its button's onclick
  // attribute, which is the book id.
  for (const QVariant& v : js(Pane::Chromium6, QStringLiteral("[].slice.call(document.querySelectorAll('.list-chart-row button'))"
                                                              ".map(function(b){return /'(\\w+)'/.exec(b.getAttribute('onclick'))[1];})"))
                               .toList()) {
    const demo::Book* b = demo::Catalogue::instance().find(v.toString().toStdString());
    // Only ids known to the catalogue that are lendable and differ from the first book are kept,
    // so each candidate is a new loan.
    if (b && lendable(*b) && b->id != first->id) candidates.push_back(b->id);
  }
  ASSERT_GE(candidates.size(), 3u);
  // Shows the library, then clicks the chart row whose button onclick contains the quoted id.
  const auto borrowFromChart = [&](const std::string& id) {
    main().btnLibrary->click();
    return click(Pane::Chromium6, QStringLiteral(".list-chart-row button[onclick*=\"'%1'\"]").arg(QString::fromStdString(id)));
  };
  // Each new book opens in the next reader tab: candidates 0 and 1 go to tabs 1 and 2.
  for (int tab = 1; tab <= 2; ++tab) {
    const std::string& id = candidates[tab - 1];
    ASSERT_TRUE(borrowFromChart(id));
    const demo::Book& b = *demo::Catalogue::instance().find(id);
    ASSERT_NE(waitBook(tab, id, QStringLiteral("1/%1").arg(b.halamanTotal())), nullptr);
  }
  // The client's open books and the service's open loans must agree at three.
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 3);
  EXPECT_EQ(openLoans(), 3);
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;

  // The fourth borrow raises the limit warning and changes neither count.
  ASSERT_TRUE(borrowFromChart(candidates[2]));
  const int refused = waitDialog(tavirel::LimitText);
  ASSERT_GE(refused, 0);
  EXPECT_EQ(dialogs_.shown[refused].kind, DialogKind::Warning);
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 3);
  EXPECT_EQ(openLoans(), 3);
}

// Checks that a journal copy is logged without a citation, and that an idle journal is returned by
// itself.
TEST_F(ReaderTest, JournalCopyIsLoggedNotCitedAndAnIdleBookReturnsItself) {
  const demo::Book* journal = nullptr;
  // Takes the first lendable book whose dept is "JURNAL".
  for (const demo::Book& b : demo::Catalogue::instance().books)
    if (lendable(b) && b.dept == "JURNAL") {
      journal = &b;
      break;
    }
  ASSERT_NE(journal, nullptr);
  signInDemo();
  ASSERT_TRUE(openDetail(*journal));
  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  tavirel::TPdfControl* view = waitBook(0, journal->id, QStringLiteral("1/%1").arg(journal->halamanTotal()));
  ASSERT_NE(view, nullptr);

  // A journal's copy goes into the log only; the clipboard keeps what it had.
  const auto word = QRegularExpression(QStringLiteral("\\b[A-Za-z]{4,}\\b")).match(view->CurrentPageText());
  ASSERT_TRUE(word.hasMatch());
  // Selected as a member does: the text tool, then a double-click on the word.
  main().btnTextSelect->click();
  // GetTextRect gives the word's rectangle, and PageToDevice turns it into viewport coordinates.
  // The double-click lands at its centre.
  const QRectF rect = view->PageToDevice(
      view->GetTextRect(static_cast<int>(word.capturedStart()), static_cast<int>(word.capturedLength()), 0));
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center().toPoint());
  ASSERT_EQ(view->SelText().trimmed(), word.captured());
  // The clipboard is preset so the test can show that a journal copy leaves it untouched while the
  // log still gains an entry.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  const tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->TextCopyObject["data"].size(), 1u) << state->TextCopyObject.dump();

  // With the reading clock sped up the idle limit comes at once: the book
  // goes back through the return path, with its page and the copy log, and
  // the member is told afterwards.
  dialogs_.shown.clear();
  // Both timers of tab 0 drop to one millisecond so the idle limit is reached at once. The wait
  // below still allows up to 60 seconds for the return.
  client().reader().timer(0, tavirel::ReaderTimer::Idle)->setInterval(1);
  client().reader().timer(0, tavirel::ReaderTimer::Checking)->setInterval(1);
  const int idle = waitDialog(tavirel::idleReturnedText(journal->judul), 60000);
  ASSERT_GE(idle, 0);
  // The member is told with an information dialog naming the journal's title. By then the tab is
  // closed and its view is gone.
  EXPECT_EQ(dialogs_.shown[idle].kind, DialogKind::Information);
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 0);
  EXPECT_EQ(client().reader().view(0), nullptr);
  demo::Json st;
  // waitServiceHolds fills st; the checks below read its returns and annotation uploads for the
  // journal.
  waitServiceHolds(*journal, "copy_logs", st);
  const auto forBook = [&](const demo::Json& e) { return e.value("id_konten", "") == journal->id; };
  EXPECT_EQ(openLoans(), 0);
  EXPECT_NE(findIn(st["returns"], forBook), nullptr) << st["returns"].dump();
  EXPECT_NE(findIn(st["annotation_uploads"], forBook), nullptr);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The button is always LeftButton while held varies: LeftButton for press and move, NoButton for
// release. The event goes synchronously to the viewport, with its global position mapped from
// there.
void sendMouse(tavirel::TPdfControl* view, QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
  QMouseEvent ev(type, pos, view->viewport()->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &ev);
}

// Pixels of the rectangle colour (pure red, drawn 2 pixels wide) in the view.
int redPixels(tavirel::TPdfControl* view) {
  // Grabs only the viewport and counts pixels with red above 200 and green and blue below 60,
  // which tolerates shading at rectangle edges.
  const QImage img = view->viewport()->grab().toImage();
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++n;
    }
  return n;
}

}  // namespace

// Checks that a rectangle and a pen dot drawn before a return are restored and painted after the
// next borrow.
TEST_F(ReaderTest, AnnotationsMadeBeforeAReturnComeBackWithTheNextBorrow) {
  const demo::Book& book = lendableBook();
  const QString first = "1/" + QString::number(book.halamanTotal());
  tavirel::TPdfControl* view = signInAndBorrow(book);
  ASSERT_NE(view, nullptr);
  // The baseline count lets the test compare against whatever red the page already shows.
  const int before = redPixels(view);

  // A rectangle dragged on the page, then a pen dot.
  const QRect page = view->GetPageRect();
  // Offsets are from the page's top-left corner. The rectangle spans 140 by 60 pixels, and the
  // middle move passes (130, 150) from that corner.
  const QPointF from(page.left() + 60, page.top() + 120), to(page.left() + 200, page.top() + 180);
  QTest::mouseClick(main().btnAnnotRect, Qt::LeftButton);
  sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
  sendMouse(view, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  sendMouse(view, QEvent::MouseMove, to, Qt::LeftButton);
  sendMouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
  QTest::mouseClick(main().btnAnnotPen, Qt::LeftButton);
  const QPointF dot(page.left() + 120, page.top() + 260);
  sendMouse(view, QEvent::MouseButtonPress, dot, Qt::LeftButton);
  // A press and release at one point with the pen makes a dot. Together with the rectangle, this
  // gives two annotation records.
  sendMouse(view, QEvent::MouseButtonRelease, dot, Qt::NoButton);
  const tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->AnnotationObject["data"].size(), 2u) << state->AnnotationObject.dump();
  // Copied so the restored document can be compared in full after the next borrow.
  const demo::Json made = state->AnnotationObject["data"];
  EXPECT_GT(redPixels(view), before);

  // Returned: the service keeps the document.
  demo::Json st;
  returnShownBook(book, "annotations", st);

  // Borrowed again: the same annotations come back and are painted.
  main().btnLibrary->click();
  ASSERT_TRUE(waitFront(Pane::Chromium3));
  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  view = waitBook(0, book.id, first);
  ASSERT_NE(view, nullptr);
  state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->AnnotationObject["data"], made) << state->AnnotationObject.dump();
  // Annotations are painted only with the annotation view on, so it is switched on when off. Then
  // the test repaints and waits up to five seconds.
  if (!state->CurrentAnnotViewState) QTest::mouseClick(main().AnnotView, Qt::LeftButton);
  view->Repaint();
  EXPECT_TRUE(QTest::qWaitFor([&] { return redPixels(view) > before; }, 5000));
}

// Checks that a page typed into the page box, locked rectangles with one undo, and a quick copy
// chord all reach the service on return.
TEST_F(ReaderTest, TypedPageLockedRectanglesWithUndoAndAQuickCopyChordReachTheService) {
  const demo::Book& book = lendableBook();
  const int total = book.halamanTotal();
  signInDemo();
  ASSERT_TRUE(openDetail(book));
  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  tavirel::TPdfControl* view = waitBook(0, book.id, "1/" + QString::number(total));
  ASSERT_NE(view, nullptr);
  dialogs_.shown.clear();

  // The page typed into the page box, as its position in the file.
  const int target = std::min(total - 1, 4);
  main().edPage->setFocus();
  // Selecting all first makes the typed label replace the old one. Return commits it, and the
  // index is checked without waiting.
  main().edPage->selectAll();
  QTest::keyClicks(main().edPage, QStringLiteral("%1/%2").arg(target + 1).arg(total));
  QTest::keyClick(main().edPage, Qt::Key_Return);
  ASSERT_EQ(view->PageIndex(), target);
  EXPECT_EQ(main().edPage->text(), QStringLiteral("%1/%2").arg(target + 1).arg(total));

  // The rectangle tool locked by a double click: two rectangles, one undone.
  QToolButton* rect = main().btnAnnotRect;
  const QPoint c = rect->rect().center();
  // Mirrors the order in which Qt delivers a real double click. The button counts as held on every
  // event except releases. This locks the rectangle tool so it stays active across both drags.
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                         QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const bool down = t != QEvent::MouseButtonRelease;
    QMouseEvent ev(t, c, rect->mapToGlobal(c), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(rect, &ev);
  }
  const QRect page = view->GetPageRect();
  for (int i = 0; i < 2; ++i) {
    // The second rectangle is the first shifted 80 pixels down: (60,100)-(200,150), then
    // (60,180)-(200,230).
    const QPointF from(page.left() + 60, page.top() + 100 + 80 * i), to(page.left() + 200, page.top() + 150 + 80 * i);
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  const tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->AnnotationObject["data"].size(), 2u) << state->AnnotationObject.dump();
  // Still the rectangle tool after two drags shows the lock held. Ctrl+Z removes one record, and
  // Escape leaves the tool.
  EXPECT_TRUE(state->CurrentTool == tavirel::AnnotTool::Rect);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(state->AnnotationObject["data"].size(), 1u);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(state->CurrentTool == tavirel::AnnotTool::Rect);

  // A quick chord: Ctrl let go before C.
  const QString text = view->CurrentPageText();
  const auto word = QRegularExpression(QStringLiteral("\\b[A-Za-z]{5,}\\b")).match(text);
  ASSERT_TRUE(word.hasMatch()) << text.toStdString();
  view->Select(static_cast<int>(word.capturedStart()), static_cast<int>(word.capturedLength()));
  QGuiApplication::clipboard()->clear();
  auto key = [&](QEvent::Type t, int k, Qt::KeyboardModifiers m) {
    QKeyEvent ev(t, k, m);
    QApplication::sendEvent(view, &ev);
  };
  // Ctrl is released before C; the copy must still happen.
  key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  key(QEvent::KeyRelease, Qt::Key_C, Qt::NoModifier);
  const QString clip = QGuiApplication::clipboard()->text();
  // The copied block starts with "Judul : " and the title, and ends with "Frase : " and the
  // selection.
  EXPECT_TRUE(clip.startsWith(QStringLiteral("Judul : ") + QString::fromStdString(book.judul))) << clip.toStdString();
  EXPECT_TRUE(clip.endsWith(QStringLiteral("Frase : ") + view->SelText())) << clip.toStdString();

  // Returned: the service has the typed page, exactly one rectangle and the copy.
  demo::Json st;
  returnShownBook(book, "copy_logs", st);
  const auto forBook = [&](const demo::Json& e) { return e.value("id_konten", "") == book.id; };
  // The loan records the typed page's index, and the stored document keeps exactly one RECTANGLE
  // after the undo.
  EXPECT_EQ(findIn(st["loans"], forBook)->value("page_index", -1), target);
  const demo::Json* stored = findIn(st["annotations"], forBook);
  ASSERT_NE(stored, nullptr);
  const demo::Json& items = stored->at("document").at("data");
  EXPECT_EQ(std::count_if(items.begin(), items.end(),
                          [](const demo::Json& i) { return i.value("type", "") == "RECTANGLE"; }),
            1)
      << items.dump();
  EXPECT_TRUE(dialogs_.shown.size() == 1u) << dialogs_.shown.back().text;
}

}  // namespace e2e

namespace e2e {
namespace {

// Answers the export dialog once it is up, with its own button.
void acceptExportDialogSoon(tavirel::TClientApp& app) {
  // Parented to the export dialog, so the timer goes with it. It polls every 50 milliseconds; once
  // the dialog is visible it stops, schedules its own deletion and presses the export button. It
  // must be armed before the click that opens the dialog.
  auto* timer = new QTimer(&app.eksporCatatan());
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, timer, [&app, timer] {
    if (!app.eksporCatatan().isVisible()) return;
    timer->stop();
    timer->deleteLater();
    app.eksporCatatan().btnExport()->click();
  });
  timer->start();
}

// Checks that the notebook export, from the toolbar and from Ctrl+Shift+E, writes the highlighted
// line and the book's reference, while the reader's documents stay unchanged.
TEST_F(ReaderTest, NotebookExportHoldsTheHighlightedLineAndTheReference) {
  const demo::Book& book = lendableBook();
  tavirel::TPdfControl* view = signInAndBorrow(book);
  ASSERT_NE(view, nullptr);
  dialogs_.shown.clear();

  // Nothing noted yet: the member is told so and no file is asked for.
  dialogs_.files.push_back(std::string("/nonexistent/never.html"));
  main().btnExportNotes->click();
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{tavirel::NotebookEmptyText});
  EXPECT_EQ(dialogs_.files.size(), 1u);
  // The annotation list's export button is the same export.
  dialogs_.shown.clear();
  // Looks up the side panel's export button by its object name; the test needs it to exist.
  auto* panelExport = main().sidePanel->findChild<QPushButton*>(QStringLiteral("btnPanelExportNotes"));
  ASSERT_NE(panelExport, nullptr);
  panelExport->click();
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{tavirel::NotebookEmptyText});
  EXPECT_EQ(dialogs_.files.size(), 1u);
  dialogs_.files.clear();
  dialogs_.shown.clear();

  // The first body page's longest line, highlighted with the highlighter.
  QString line;
  highlightLongestBodyLine(view, book.halamanRomawi, line);
  // A failed ASSERT inside a helper returns only from that helper, so the test stops here itself.
  if (HasFatalFailure()) return;
  const tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->AnnotationObject["data"].size(), 1u) << state->AnnotationObject.dump();
  // Snapshots both documents so the test can show afterwards that exporting left them unchanged.
  const tavirel::Json annotations = state->AnnotationObject, copies = state->TextCopyObject;
  // A screenshot is saved only when TAVIREL_SHOT_DIR is set.
  if (const char* shots = std::getenv("TAVIREL_SHOT_DIR"))
    main().grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/reader-toolbar.png"));

  // Exported from the toolbar as HTML: the line's words and the reference.
  const fs::path dir = fs::temp_directory_path() / ("tavirel_notebook_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string html = (dir / "catatan.html").string();
  dialogs_.files.push_back(html);
  acceptExportDialogSoon(client());
  main().btnExportNotes->click();
  ASSERT_GE(waitDialog(tavirel::NotebookSavedPrefix + html), 0) << ::testing::PrintToString(dialogs_.texts());
  const std::string text = tavirel::readFile(html);
  // simplified() collapses runs of whitespace into single spaces, the form the exported line is
  // compared in.
  const std::string words = line.simplified().toStdString();
  EXPECT_NE(text.find("<blockquote>" + tavirel::htmlEscape(words) + "</blockquote>"), std::string::npos) << text;
  EXPECT_NE(text.find(tavirel::referenceHtml(book.mla)), std::string::npos) << text;
  EXPECT_NE(text.find("Halaman 1 "), std::string::npos);

  // Ctrl+Shift+E in the reader, to a Markdown name.
  dialogs_.shown.clear();
  const std::string md = (dir / "catatan.md").string();
  dialogs_.files.push_back(md);
  acceptExportDialogSoon(client());
  // The window must be active before the key goes to the view, otherwise the shortcut may not
  // reach it.
  main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
  view->setFocus();
  QTest::keyClick(view, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_GE(waitDialog(tavirel::NotebookSavedPrefix + md), 0) << ::testing::PrintToString(dialogs_.texts());
  const std::string markdown = tavirel::readFile(md);
  // In Markdown the line appears as a "> " blockquote ended by a newline.
  EXPECT_NE(markdown.find("> " + tavirel::markdownEscape(words) + "\n"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find(tavirel::referenceMarkdown(book.mla)), std::string::npos) << markdown;

  // Only read: the documents that go back to the service are as they were.
  EXPECT_EQ(state->AnnotationObject, annotations);
  EXPECT_EQ(state->TextCopyObject, copies);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Checks that the stock shown on the detail page, on the search card and in the written
// detail.html drops by one on a borrow and comes back on return.
TEST_F(ReaderTest, TheCatalogueStockFollowsABorrowAndItsReturn) {
  const demo::Book& book = lendableBook();
  signInDemo();
  ASSERT_TRUE(openDetail(book));
  const QString id = QString::fromStdString(book.id);
  // Returns the second cell of the detail table row whose first cell reads "Stok", or '' when
  // there is no such row.
  const QString row = QStringLiteral(
      "(function(){var r=[].slice.call(document.querySelectorAll('.detail-book-wrapper table tr'))"
      ".filter(function(t){return t.cells[0].textContent==='Stok';})[0];return r?r.cells[1].textContent:'';})()");
  // Finds the card link whose onclick holds the id between non-word characters and returns its
  // second h4.author text. A missing card gives ''.
  const QString card = QStringLiteral(
                           "(function(){var a=[].slice.call(document.querySelectorAll('#contents .list-item a'))"
                           ".filter(function(x){return /\\W%1\\W/.test(x.getAttribute('onclick'));})[0];"
                           "return a?a.querySelectorAll('h4.author')[1].textContent:'';})()")
                           .arg(id);
  // Free copies are qty minus those lent elsewhere. With qty 3 and 1 lent elsewhere, the stock
  // reads "2/3", then "1/3" after the borrow.
  const int free = book.qty - book.lentElsewhere;
  const auto stock = [&](int n) { return QStringLiteral("%1/%2").arg(n).arg(book.qty); };
  ASSERT_EQ(js(Pane::Chromium3, row).toString(), ": " + stock(free));
  ASSERT_EQ(js(Pane::Chromium7, card).toString(), "Stok : " + stock(free));

  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  // Waits until the book is open before checking the stock, so the drop is not looked for too
  // early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client().reader().reader().OpenBookCount() == 1; }, 60000));
  // The detail page and the search result's card both follow the loan.
  EXPECT_TRUE(waitJs(Pane::Chromium3, row + " === ': " + stock(free - 1) + "'"))
      << js(Pane::Chromium3, row).toString().toStdString();
  EXPECT_TRUE(waitJs(Pane::Chromium7, card + " === 'Stok : " + stock(free - 1) + "'"))
      << js(Pane::Chromium7, card).toString().toStdString();
  // And so does the written page, which a reload shows.
  EXPECT_NE(tavirel::readFile(client().session().filePath("detail.html"))
                .find("<span>:</span> " + stock(free - 1).toStdString() + "</td>"),
            std::string::npos);

  // After the return is confirmed, both views go back to the original free count.
  main().btnReturn->click();
  ASSERT_GE(waitDialog(tavirel::ReturnQuestion, 1000), 0);
  EXPECT_TRUE(waitJs(Pane::Chromium3, row + " === ': " + stock(free) + "'"))
      << js(Pane::Chromium3, row).toString().toStdString();
  EXPECT_TRUE(waitJs(Pane::Chromium7, card + " === 'Stok : " + stock(free) + "'"));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Checks that night mode and a bookmark are stored per member and book, listed in the member's
// notebook, and restored on the next borrow.
TEST_F(ReaderTest, TheViewAndTheBookmarksOfABookAreKeptForTheMemberAndComeBackWithTheNextBorrow) {
  const demo::Book& book = lendableBook();
  tavirel::TPdfControl* view = signInAndBorrow(book);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(client().store(), nullptr);
  const std::string member = client().session().FUserId;
  // The store is keyed by this member id, so it must not be empty.
  ASSERT_FALSE(member.empty());

  // Night mode and the second page marked, from the menu's action and Ctrl+D's.
  client().reader().viewActions().night->trigger();
  main().btnNext->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->PageIndex() == 1; }, LoadTimeoutMs));
  client().reader().bookmarkAction()->trigger();
  ASSERT_EQ(main().sidePanel->bookmarkList->count(), 1);
  // Flushing waits up to five seconds for pending writes, so the reads below see the bookmark and
  // the view.
  ASSERT_TRUE(client().store()->flush(std::chrono::seconds(5)));
  // The bookmark is stored as the zero-based page index 1.
  EXPECT_EQ(client().store()->bookmarksOf(member, book.id), std::vector<int>{1});
  ASSERT_TRUE(client().store()->viewOf(member, book.id).has_value());
  EXPECT_TRUE(client().store()->viewOf(member, book.id)->night);
  // The notebook kept for the member lists the bookmark with its printed page
  // (kept in the background, once the words under marks are read).
  decltype(client().store()->notebooksOf(member)) notebooks;
  // The notebook is written in the background, so the test polls until exactly one exists with a
  // bookmark in it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        notebooks = client().store()->notebooksOf(member);
        return notebooks.size() == 1 && !tavirel::notebookFromStored(notebooks[0]).bookmarks.empty();
      },
      LoadTimeoutMs));
  const tavirel::Notebook nb = tavirel::notebookFromStored(notebooks[0]);
  ASSERT_EQ(nb.bookmarks.size(), 1u);
  EXPECT_EQ(nb.bookmarks[0].page, 1);
  // The side panel lists the bookmark as "Halaman " followed by the label stored in the notebook.
  EXPECT_EQ("Halaman " + nb.bookmarks[0].label, main().sidePanel->bookmarkList->item(0)->text().toStdString());

  main().btnReturn->click();
  ASSERT_GE(waitDialog(tavirel::ReturnQuestion, 1000), 0);
  // Waiting for no pending returns makes the next borrow start only after the return has gone
  // through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client().reader().reader().PendingReturns() == 0; }, LoadTimeoutMs));
  main().btnLibrary->click();
  ASSERT_TRUE(waitFront(Pane::Chromium3));
  ASSERT_TRUE(click(Pane::Chromium3, QStringLiteral(".btn-baca")));
  // Resumed on the page it was returned at.
  view = waitBook(0, book.id, "2/" + QString::number(book.halamanTotal()));
  ASSERT_NE(view, nullptr);
  // Night mode comes back both in the view state and as the checked menu action, and the bookmark
  // list holds the same single entry.
  EXPECT_TRUE(view->ViewState().night);
  EXPECT_TRUE(client().reader().viewActions().night->isChecked());
  ASSERT_EQ(main().sidePanel->bookmarkList->count(), 1);
  EXPECT_EQ(main().sidePanel->bookmarkList->item(0)->text().toStdString(), "Halaman " + nb.bookmarks[0].label);
}

}  // namespace
}  // namespace e2e
