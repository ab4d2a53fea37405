#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QListWidget>
#include <QScrollBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "FakePorts.h"
#include "LocalStore.h"
#include "PagoraLibs.h"
#include "PdfFixtures.h"
#include "TempFolders.h"
#include "ReaderController.h"
#include "ReaderFixture.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

// The members the controller reads from a main window, on a plain widget.
struct Window : QWidget {
  // The tab widget that holds one tab per open book; each tab page is one of the three `TabSheet`
  // widgets below.
  QTabWidget* PageControl1;
  // Each sheet's object name is "TabSheet1" to "TabSheet3", and its timers take their names from
  // it, e.g. "TabSheet1_TimerIdle".
  std::array<QWidget*, 3> TabSheet{};
  QToolButton *btnReturn, *btnPrevious, *btnNext, *btnTextSelect, *btnAnnotHighlight, *btnAnnotRect, *btnAnnotPen,
      *btnAnnotText, *btnSearchPrevious, *btnSearchNext, *btnReader;
  QComboBox* cmbZoom;
  QCheckBox *CheckAutoPage, *AnnotView;
  QLineEdit *edPage, *edSearch;
  QLabel* lblSearchHits;
  QLabel* lblPageStatus;
  TReaderSidePanel* sidePanel;
  QToolButton* btnSidePanel;
  QToolButton* btnView;
  QToolButton* btnBookmark;
  TReaderNotice *ReaderNotice, *IdleNotice;
  // Set once the reader brings its window forward by clicking `btnReader`, so a test can tell that
  // the book was brought to the front.
  bool readerInFront = false;

  // Builds the controls in a toolbar row above the tabs and the side panel, giving the view room
  // to lay out pages.
  Window() {
    auto* v = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    v->addLayout(bar);
    // Makes a tool button that is a child of the window and sits in the toolbar row.
    auto button = [&] {
      auto* b = new QToolButton(this);
      bar->addWidget(b);
      return b;
    };
    btnReturn = button();
    cmbZoom = new QComboBox(this);
    // The index of each entry is the zoom choice the controller stores as `CurrentZoomIndex`: 0
    // default fit, 1 fit width, 2 is 100 % and 3 is 200 %.
    cmbZoom->addItems({"Default", "Fith Width", "100%", "200%"});
    bar->addWidget(cmbZoom);
    CheckAutoPage = new QCheckBox("Otomatis", this);
    btnPrevious = button();
    edPage = new QLineEdit(this);
    btnNext = button();
    lblPageStatus = new QLabel(this);
    bar->addWidget(lblPageStatus);
    btnTextSelect = button();
    AnnotView = new QCheckBox("Tampilkan Anotasi", this);
    btnAnnotHighlight = button();
    btnAnnotRect = button();
    btnAnnotPen = button();
    btnAnnotText = button();
    edSearch = new QLineEdit(this);
    btnSearchPrevious = button();
    btnSearchNext = button();
    lblSearchHits = new QLabel(this);
    bar->addWidget(lblSearchHits);
    btnReader = button();
    // Stands in for the main window's own handling of the reader button.
    QObject::connect(btnReader, &QToolButton::clicked, [this] { readerInFront = true; });
    PageControl1 = new QTabWidget(this);
    for (int i = 0; i < 3; ++i) {
      TabSheet[i] = new QWidget(PageControl1);
      TabSheet[i]->setObjectName(QString("TabSheet%1").arg(i + 1));
      auto* l = new QVBoxLayout(TabSheet[i]);
      l->setContentsMargins(0, 0, 0, 0);
      PageControl1->addTab(TabSheet[i], TabSheet[i]->objectName());
    }
    ReaderNotice = new TReaderNotice(this);
    IdleNotice = new TReaderNotice(this);
    btnSidePanel = button();
    // Checkable, so a click opens or closes the side panel.
    btnSidePanel->setCheckable(true);
    btnView = button();
    btnBookmark = button();
    auto* h = new QHBoxLayout;
    h->addWidget(PageControl1, 1);
    sidePanel = new TReaderSidePanel(this);
    // Hidden at start, so a test has to click `btnSidePanel` before the panel's lists are visible.
    sidePanel->hide();
    h->addWidget(sidePanel);
    v->addLayout(h, 1);
    // Large enough that a page at 100 % fits, while one at 200 % needs scrolling.
    resize(900, 700);
  }
};

class ReaderWidgetTest : public test::ReaderFixture {
 protected:
  void SetUp() override {
    openSession("tavirel-readerui");
    window = std::make_unique<Window>();
    window->show();
    // Binds the controller to this window and to the fake panes; it must run after `show()` so the
    // view has real sizes.
    startReader(*window, panes);
    // The download reports half its bytes once before finishing.
    service.progress = {{50, 100}};
    // The requests a return sends, by what they carry.
    service.onCall = [this](const std::string& call) {
      // Keeps only the last word of a return call, the page index handed back, so opening a book
      // and moving two pages forward records "return 2".
      if (call.rfind("return ", 0) == 0) sent.push_back("return " + call.substr(call.rfind(' ') + 1));
      if (call == "saveAnnotation") sent.push_back("annotations");
      if (call == "saveCopyText") sent.push_back("copyLog");
    };
  }
  // Drops the window before the fixture closes its session, so no widget outlives the controller.
  void closeWindows() override { window.reset(); }

  void open(int pages) { open(pvtest::longBook(pages), pages); }
  // Serves the bytes, answers the book details with that page count, and starts the download. The
  // progress window must be up before the queued tasks run; after `runAll()` the book is open. An
  // `ASSERT` failure here only leaves this helper, so the test goes on with no book.
  void open(const QByteArray& bytes, int pages) {
    book = bytes;
    serve(book);
    session->FDetailContentJson = Json{
        {"code", "200"},
        {"data", {{"id", "1"}, {"judul", "Buku Satu"}, {"nama_pc_file", "b.pdf"}, {"halaman_total", pages}}}};
    controller->reader().startBookDownload();
    ASSERT_TRUE(controller->progressDialog() && controller->progressDialog()->isVisible());
    tasks.runAll();
  }

  // The view in the first tab, or null while that tab holds no book.
  TPdfControl* view() const { return controller->view(0); }

  test::FakePanes panes;
  std::unique_ptr<Window> window;
  QByteArray book;  // what open() served
  // The return requests made so far, in the shortened form the `onCall` handler above gives them.
  std::vector<std::string> sent;
};

TEST_F(ReaderWidgetTest, OpensABookInTheFirstTabWithItsTimers) {
  open(5);
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().front();
  EXPECT_FALSE(controller->progressDialog()->isVisible());
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->parentWidget(), window->TabSheet[0]);
  EXPECT_TRUE(controller->tabHoldsBook(0));
  EXPECT_EQ(view()->PageCount(), 5);
  EXPECT_TRUE(window->PageControl1->isTabVisible(0));
  EXPECT_FALSE(window->PageControl1->isTabVisible(1));
  EXPECT_EQ(window->PageControl1->tabText(0), "Buku Satu");
  EXPECT_EQ(window->edPage->text(), "1/5");
  // A newly opened book starts at the 100 % entry with automatic page turning on and text
  // selection off.
  EXPECT_EQ(window->cmbZoom->currentText(), "100%");
  EXPECT_EQ(view()->ScaleMode(), TPdfControlScaleMode::smZoom);
  EXPECT_FALSE(view()->AllowUserTextSelection());
  EXPECT_TRUE(window->CheckAutoPage->isChecked());
  EXPECT_TRUE(view()->AutoPageChange());
  EXPECT_TRUE(window->readerInFront);
  QTimer* idle = controller->timer(0, ReaderTimer::Idle);
  QTimer* checking = controller->timer(0, ReaderTimer::Checking);
  ASSERT_TRUE(idle && checking);
  // Timers are named after their tab sheet; the idle timer ticks each second.
  EXPECT_EQ(idle->objectName(), "TabSheet1_TimerIdle");
  EXPECT_EQ(checking->objectName(), "TabSheet1_TimerChecking");
  EXPECT_TRUE(idle->isActive() && checking->isActive());
  EXPECT_EQ(idle->interval(), 1000);
}

TEST_F(ReaderWidgetTest, PagesZoomAndAutomaticTurning) {
  open(5);
  QTest::mouseClick(window->btnNext, Qt::LeftButton);
  EXPECT_EQ(view()->PageIndex(), 1);
  EXPECT_EQ(window->edPage->text(), "2/5");
  // Six more clicks from the second of five pages stop at the last one rather than running past
  // it.
  for (int i = 0; i < 6; ++i) QTest::mouseClick(window->btnNext, Qt::LeftButton);
  EXPECT_EQ(window->edPage->text(), "5/5");
  QTest::mouseClick(window->btnPrevious, Qt::LeftButton);
  EXPECT_EQ(window->edPage->text(), "4/5");

  struct Row {
    int item;
    TPdfControlScaleMode mode;
    int zoom;
  };
  // Each row picks a zoom entry and checks the mode and scale; fit modes leave the zoom at the
  // last explicit value, so 200 survives entries 0 and 1 until entry 2 sets 100.
  for (const Row& row : {Row{3, TPdfControlScaleMode::smZoom, 200}, Row{0, TPdfControlScaleMode::smFitAuto, 200},
                         Row{1, TPdfControlScaleMode::smFitWidth, 200}, Row{2, TPdfControlScaleMode::smZoom, 100}}) {
    window->cmbZoom->setCurrentIndex(row.item);
    emit window->cmbZoom->activated(row.item);
    EXPECT_EQ(view()->ScaleMode(), row.mode) << row.item;
    EXPECT_EQ(view()->ZoomPercentage(), row.zoom) << row.item;
    // The choice is kept in the tab's settings as well as shown on the view.
    EXPECT_EQ(controller->reader().registry().settingsOf(0)->CurrentZoomIndex, row.item);
  }

  QTest::mouseClick(window->CheckAutoPage, Qt::LeftButton);
  EXPECT_FALSE(window->CheckAutoPage->isChecked());
  EXPECT_FALSE(view()->AutoPageChange());
  EXPECT_FALSE(controller->reader().registry().settingsOf(0)->AutoPageChange);
}

TEST_F(ReaderWidgetTest, InBookSearchGoesMatchByMatchAndSaysWrapsAndMissesBesideTheBox) {
  open(6);
  window->edSearch->setText("PAGE 4 OF");
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  // Searches run as background tasks, so the answer only shows after the queue is run.
  tasks.runAll();
  // Page index 4 is the fifth page, whose text reads "Page 4 of the book"; the match is found
  // whatever its case.
  EXPECT_EQ(view()->PageIndex(), 4);
  EXPECT_EQ(window->edPage->text(), "5/6");
  EXPECT_FALSE(view()->HighlightRects().empty());
  EXPECT_FALSE(view()->CurrentMatchRects().empty());
  EXPECT_EQ(window->lblSearchHits->text(), "1 dari 1");

  // Nothing before it: the search goes round and says so beside the box.
  QTest::mouseClick(window->btnSearchPrevious, Qt::LeftButton);
  tasks.runAll();
  EXPECT_EQ(view()->PageIndex(), 4);
  EXPECT_EQ(window->lblSearchHits->text(), "1 dari 1, dilanjutkan dari akhir");

  window->edSearch->setText("page 1 of");
  QTest::keyClick(window->edSearch, Qt::Key_Return);  // Enter searches forward
  tasks.runAll();
  EXPECT_EQ(view()->PageIndex(), 1);
  // Searching forward from page index 4 for "page 1 of" passes the end and restarts at the
  // beginning, which the label notes.
  EXPECT_EQ(window->lblSearchHits->text(), "1 dari 1, dilanjutkan dari awal");

  // Matches are counted, not pages; every later search reads cached texts.
  window->edSearch->setText("of the book");
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  tasks.runAll();
  EXPECT_EQ(view()->PageIndex(), 1);
  // One match on each of six pages; the search went on from page index 1, so the first match after
  // it is the second of six.
  EXPECT_EQ(window->lblSearchHits->text(), "2 dari 6");
  const int loads = view()->Engine()->counts().textLoads;
  // Each page's text was loaded once, for the first search; the next search must load none.
  EXPECT_EQ(loads, 6);
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  tasks.runAll();
  EXPECT_EQ(view()->PageIndex(), 2);
  EXPECT_EQ(window->lblSearchHits->text(), "3 dari 6");
  EXPECT_EQ(view()->Engine()->counts().textLoads, loads);

  // Part of a word, in another case: "with" is found 20 times a page and marked where found.
  window->edSearch->setText("WIT");
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  tasks.runAll();
  EXPECT_EQ(view()->PageIndex(), 2);
  // Six pages with 20 hits each give 120; the current page index 2 holds hits 41 to 60, so the
  // first hit there is 41, and all 20 on the page are highlighted.
  EXPECT_EQ(window->lblSearchHits->text(), "41 dari 120");
  EXPECT_EQ(view()->HighlightRects().size(), 20u);
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);  // the next on the same page
  tasks.runAll();
  EXPECT_EQ(view()->PageIndex(), 2);
  EXPECT_EQ(window->lblSearchHits->text(), "42 dari 120");

  window->edSearch->setText("tidak ada");
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  tasks.runAll();
  EXPECT_EQ(view()->PageIndex(), 2);
  // A miss leaves the page where it was and only changes the label.
  EXPECT_EQ(window->lblSearchHits->text(), "Tidak Ditemukan");
  EXPECT_TRUE(dialogs.shown.empty());  // no window for any of it

  window->edSearch->clear();
  // Clearing the box drops the highlights and empties the label.
  EXPECT_TRUE(view()->HighlightRects().empty());
  EXPECT_EQ(window->lblSearchHits->text(), "");
}

TEST_F(ReaderWidgetTest, TheMatchShownIsScrolledIntoViewAndListedUnderHasil) {
  open(4);
  window->cmbZoom->setCurrentIndex(3);
  // Emitting `activated` by hand is what makes the controller act, since setting the index alone
  // does not.
  emit window->cmbZoom->activated(3);  // 200 %: a page is far taller than the view
  QTest::mouseClick(window->btnSidePanel, Qt::LeftButton);
  ASSERT_TRUE(window->sidePanel->isVisible());
  window->edSearch->setText("line 19 of page 2");
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  tasks.runAll();
  ASSERT_EQ(view()->PageIndex(), 2);
  ASSERT_FALSE(view()->CurrentMatchRects().empty());
  const QRectF shown = view()->PageToDevice(view()->CurrentMatchRects().front());
  EXPECT_TRUE(QRectF(view()->viewport()->rect()).contains(shown)) << shown.y();
  EXPECT_GT(view()->verticalScrollBar()->value(), 0);

  window->edSearch->setText("page 3 of");
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  tasks.runAll();
  QListWidget* hasil = window->sidePanel->searchList;
  ASSERT_EQ(hasil->count(), 1);
  // Rows give the one-based page number before the line of text: page index 3 is listed as "4: ".
  EXPECT_TRUE(hasil->item(0)->text().startsWith("4: ")) << hasil->item(0)->text().toStdString();
  EXPECT_TRUE(hasil->item(0)->text().contains("Page 3 of the book")) << hasil->item(0)->text().toStdString();
  window->edSearch->setText("line 2 of");
  QTest::mouseClick(window->btnSearchNext, Qt::LeftButton);
  tasks.runAll();
  // One row per page of four; clicking the last row jumps there and marks it as the fourth of four
  // matches.
  ASSERT_EQ(hasil->count(), 4);
  view()->SetPageIndex(0);
  emit hasil->itemClicked(hasil->item(3));
  EXPECT_EQ(view()->PageIndex(), 3);
  EXPECT_EQ(window->lblSearchHits->text(), "4 dari 4");
  // Search results must not pull the side panel off the tab the reader chose.
  EXPECT_EQ(window->sidePanel->tabs->currentWidget(), window->sidePanel->tabs->widget(0));  // never switched by itself
}

TEST_F(ReaderWidgetTest, TheTampilanMenuAndItsKeysChangeTheViewOfTheBookInFront) {
  open(12);
  window->activateWindow();
  // The view keys are only dispatched while the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const auto& a = controller->viewActions();
  ASSERT_NE(window->btnView->menu(), nullptr);
  EXPECT_EQ(window->btnView->menu()->actions().size(), 10);  // eight actions and two separators
  EXPECT_TRUE(a.singlePage->isChecked());
  using L = TPdfViewState::Layout;
  struct Row {
    QKeySequence keys;
    TPdfViewState want;
  };
  // Each row's state follows from the row before: Ctrl+R turns by 90 and Ctrl+Shift+L turns back
  // to 0, Ctrl+Shift+M flips the last field, Ctrl+3 and Ctrl+4 both give two pages, with the
  // second field true and false, and Ctrl+1 returns to single pages.
  const Row rows[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_2), {L::Continuous, true, 0, false}},
      {QKeySequence(Qt::CTRL | Qt::Key_R), {L::Continuous, true, 90, false}},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), {L::Continuous, true, 90, true}},
      {QKeySequence(Qt::CTRL | Qt::Key_3), {L::TwoPages, true, 90, true}},
      {QKeySequence(Qt::CTRL | Qt::Key_4), {L::TwoPages, false, 90, true}},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), {L::TwoPages, false, 0, true}},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), {L::TwoPages, false, 0, false}},
      {QKeySequence(Qt::CTRL | Qt::Key_1), {L::SinglePage, false, 0, false}},
  };
  std::vector<TPdfViewState> told;
  controller->onViewStateChanged = [&](int tab, const TPdfViewState& st) {
    EXPECT_EQ(tab, 0);
    told.push_back(st);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keys.toString().toStdString());
    QTest::keySequence(view(), r.keys);
    EXPECT_EQ(view()->ViewState(), r.want);
    EXPECT_EQ(a.continuous->isChecked(), r.want.layout == L::Continuous);
    EXPECT_EQ(a.twoPages->isChecked(), r.want.layout == L::TwoPages);
    EXPECT_EQ(a.night->isChecked(), r.want.night);
    EXPECT_EQ(a.coverAlone->isChecked(), r.want.coverAlone);
  }
  // The callback fires once for each key, with the first tab.
  EXPECT_EQ(told.size(), std::size(rows));

  // Continuous: the page box follows the page most in view.
  a.continuous->trigger();
  // In continuous layout the distance between the tops of two pages is one page step; scrolling
  // six steps plus a quarter leaves page index 6 mostly in view.
  const int step = view()->PageRectOf(1).top() - view()->PageRectOf(0).top();
  view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->value() + 6 * step + step / 4);
  EXPECT_EQ(view()->PageIndex(), 6);
  EXPECT_EQ(window->edPage->text(), "7/12");
  window->edPage->setText("10");
  QTest::keyClick(window->edPage, Qt::Key_Return);
  EXPECT_EQ(view()->PageIndex(), 9);
  // Typing a page number scrolls that page to the top of the view.
  EXPECT_EQ(view()->VisiblePages().front(), 9);

  // F11 fills the screen; Esc, wherever the focus is, leaves it.
  QTest::keyClick(view(), Qt::Key_F11);
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_TRUE(a.fullScreen->isChecked());
  // Esc sent to the search box still leaves full screen.
  QTest::keyClick(window->edSearch, Qt::Key_Escape);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_FALSE(a.fullScreen->isChecked());
  // Given back as it was kept.
  controller->setViewState(0, {L::TwoPages, true, 180, true});
  EXPECT_EQ(controller->viewState(0), (TPdfViewState{L::TwoPages, true, 180, true}));
  EXPECT_TRUE(a.twoPages->isChecked());
}

TEST_F(ReaderWidgetTest, ThePageBoxSpeaksTheBooksOwnPageNumbers) {
  open(pvtest::labelledBook(), 12);
  EXPECT_EQ(window->edPage->text(), "i (1/12)");
  struct Row {
    const char* typed;
    int page;
    const char* box;
    const char* status;
  };
  // Printed labels come before physical numbers: "1" is the label of page index 4, while "9" is no
  // label and so is page 9, index 8. "xii" matches neither, so the page stays and a status is
  // shown; "2/12" always means the physical page.
  const Row rows[] = {{"iv", 3, "iv (4/12)", ""},      {"1", 4, "1 (5/12)", ""},
                      {"9", 8, "5 (9/12)", ""},        {"A-2", 11, "A-2 (12/12)", ""},
                      {"xii", 11, "A-2 (12/12)", "Halaman \"xii\" tidak ada di buku ini"},
                      {"2/12", 1, "ii (2/12)", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    window->edPage->setText(r.typed);
    QTest::keyClick(window->edPage, Qt::Key_Return);
    EXPECT_EQ(view()->PageIndex(), r.page);
    EXPECT_EQ(window->edPage->text(), r.box);
    EXPECT_EQ(window->lblPageStatus->text(), r.status);
    // The status label is visible only while it holds text.
    EXPECT_EQ(window->lblPageStatus->isVisibleTo(window.get()), *r.status != 0);
  }
  EXPECT_EQ(controller->pageLabelOf(0, 10), "A-1");
  EXPECT_EQ(controller->reader().registry().bookOfTab(0)->pageLabels.size(), 12u);
}

TEST_F(ReaderWidgetTest, ReturnClosesTheTabAtOnceAndSendsInTheBackground) {
  open(5);
  QTest::mouseClick(window->btnNext, Qt::LeftButton);
  QTest::mouseClick(window->btnNext, Qt::LeftButton);
  QTest::mouseClick(window->btnReturn, Qt::LeftButton);
  // The confirm question comes first; after it the tab is emptied at once, before any request has
  // gone out.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Selesai dan kembalikan Buku Ini?"}));
  EXPECT_FALSE(controller->tabHoldsBook(0));
  EXPECT_EQ(controller->view(0), nullptr);
  EXPECT_FALSE(window->PageControl1->isTabVisible(0));
  EXPECT_EQ(controller->reader().OpenBookCount(), 0);
  tasks.runAll();
  // The requests go out in this order once the tasks run, with the page index the reader had
  // reached.
  EXPECT_EQ(sent, (std::vector<std::string>{"return 2", "annotations", "copyLog"}));
  // Deletes the widgets the closed tab left for deferred deletion, before the fixture tears down.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}


TEST_F(ReaderWidgetTest, TheProgressWindowsCancelButtonStopsTheDownload) {
  serve(pvtest::longBook(3));
  // The details carry no page count; `open()` is not used, so the download can be cancelled while
  // its progress window is still up.
  session->FDetailContentJson =
      Json{{"code", "200"}, {"data", {{"id", "1"}, {"judul", "Buku Satu"}, {"nama_pc_file", "b.pdf"}}}};
  controller->reader().startBookDownload();
  QProgressDialog* progress = controller->progressDialog();
  ASSERT_TRUE(progress && progress->isVisible());
  auto* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Batal");
  QTest::mouseClick(cancel, Qt::LeftButton);
  // The cancel only asks the download task to stop; it ends when the queue is run.
  EXPECT_TRUE(tasks.started.at(0).handle->stopRequested());
  tasks.runAll();
  EXPECT_FALSE(progress->isVisible());
  EXPECT_FALSE(controller->tabHoldsBook(0));
  // Only the download ran, so no loan was started and the book was never shown.
  EXPECT_EQ(tasks.names(), (std::vector<std::string>{"bookDownload"}));  // no read permission, no loan
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ReaderWidgetTest, AFailedReturnIsRetriedByItsTimer) {
  open(5);
  HttpResult dropped;
  dropped.error = "Connection reset by peer";
  // The first return request fails as if the connection dropped; later ones fall back to the fake
  // service's usual answer.
  service.returnResults = {dropped};
  QTest::mouseClick(window->btnReturn, Qt::LeftButton);
  tasks.runAll();
  EXPECT_EQ(sent, (std::vector<std::string>{"return 0"}));
  EXPECT_EQ(controller->reader().PendingReturns(), 1);
  // The first retry comes a few seconds later, on the real timer.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        tasks.runAll();
        return controller->reader().PendingReturns() == 0;
      },
      10000));
  EXPECT_EQ(sent, (std::vector<std::string>{"return 0", "return 0", "annotations", "copyLog"}));
}

TEST(ReaderBookCheck, OnlyBytesThatOpenAsAPdfPass) {
  test::application();
  const QByteArray good = pvtest::longBook(2);
  EXPECT_TRUE(bytesOpenAsPdf(good.toStdString()));
  // A bare header and an HTML error page must both be refused.
  for (const std::string& bad : {std::string("%PDF-1.4\n1 0 obj"), std::string("<html>503</html>"), std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(bytesOpenAsPdf(bad));
  }
  // Only the first bytes of a book.
  EXPECT_FALSE(bytesOpenAsPdf(good.left(64).toStdString()));
}

TEST(ReaderBookCheck, TheCheckedDocumentIsShownWithoutOpeningItAgain) {
  test::application();
  const std::string book = pvtest::longBook(2).toStdString();
  std::shared_ptr<OpenedBook> checked;
  // The check runs on another thread, as the download worker does, and its result must be usable
  // back on this one.
  std::thread([&] { checked = bytesOpenAsPdf(book); }).join();  // as the download's worker does
  ASSERT_NE(checked, nullptr);
  // The checked document is handed out only for the same bytes and only from a result of
  // `bytesOpenAsPdf`.
  EXPECT_EQ(checkedDocument(checked, pvtest::longBook(3).toStdString()), nullptr);  // other bytes
  EXPECT_EQ(checkedDocument(std::make_shared<OpenedBook>(), book), nullptr);       // not a checked PDF
  const std::shared_ptr<PdfEngine> engine = checkedDocument(checked, book);
  ASSERT_NE(engine, nullptr);
  TPdfControl view;
  int changes = 0;
  view.OnPageChange = [&](TPdfControl&) { ++changes; };
  view.resize(300, 400);
  view.Open(engine);
  EXPECT_TRUE(view.Active());
  EXPECT_EQ(view.Engine(), engine);
  EXPECT_EQ(view.PageCount(), 2);
  // Opening reports the first page once.
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(view.grab().isNull());
  EXPECT_TRUE(view.PageText(1).contains("Page 1 of the book"));
}

TEST_F(ReaderWidgetTest, ABorrowedBookIsShownFromTheDocumentItsCheckOpened) {
  std::shared_ptr<OpenedBook> opened;
  auto check = controller->reader().bookOpens;
  ASSERT_TRUE(check);
  // Wraps the controller's own check to keep the book it opened, without changing its result.
  controller->reader().bookOpens = [&](const std::string& bytes) { return opened = check(bytes); };
  // Its engine is started as the download begins, before the bytes are there.
  auto ahead = controller->reader().bookCheckAhead;
  ASSERT_TRUE(ahead);
  int started = 0;
  // The check started ahead is wrapped as well; it must be started once per download.
  controller->reader().bookCheckAhead = [&, ahead] {
    ++started;
    auto early = ahead();
    return std::function<std::shared_ptr<OpenedBook>(const std::string&)>(
        [&opened, early](const std::string& bytes) { return opened = early(bytes); });
  };
  open(4);
  EXPECT_EQ(started, 1);
  const std::shared_ptr<PdfEngine> checked = checkedDocument(opened, book.toStdString());
  ASSERT_NE(checked, nullptr);
  ASSERT_NE(view(), nullptr);
  // The view shows the engine the check opened rather than parsing the bytes a second time.
  EXPECT_EQ(view()->Engine(), checked);
  EXPECT_EQ(view()->PageCount(), 4);

  // Handed bytes it was not opened from, the view opens those bytes.
  controller->createView(1);
  // Given the earlier check with other bytes, the view falls back to opening the bytes it was
  // handed.
  controller->loadDocument(1, pvtest::longBook(3).toStdString(), opened);
  ASSERT_NE(controller->view(1), nullptr);
  EXPECT_NE(controller->view(1)->Engine(), checked);
  EXPECT_EQ(controller->view(1)->PageCount(), 3);
  controller->closeView(1);
}
}  // namespace

// View states are kept per member and book: member m1 finds the layout, night mode and zoom they
// left, and m2 on the same store starts from the defaults.
TEST_F(ReaderWidgetTest, TheViewIsGivenBackWhenTheSameMemberBorrowsTheBookAgainAndToNoOtherMember) {
  test::TempDir dir;
  auto opened = LocalStore::open(dir.file("store"));
  ASSERT_TRUE(opened.store) << opened.detail;
  StoreWriter store(std::move(opened.store));
  controller->keeping = &store;
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  using L = TPdfViewState::Layout;
  // Returns the book and waits for its requests, so the next `open()` finds the first tab free.
  const auto returnBook = [&] {
    QTest::mouseClick(window->btnReturn, Qt::LeftButton);
    tasks.runAll();
    ASSERT_FALSE(controller->tabHoldsBook(0));
  };

  session->FUserId = "m1";
  open(12);
  // Nothing kept yet: the book opens as every book does.
  EXPECT_EQ(view()->ViewState(), TPdfViewState{});
  QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::Key_2));
  QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::Key_R));
  QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
  window->cmbZoom->setCurrentIndex(3);
  emit window->cmbZoom->activated(3);
  const TPdfViewState left{L::Continuous, true, 90, true};
  ASSERT_EQ(view()->ViewState(), left);
  returnBook();
  // Waits for the store to write what the return kept, before the book is opened again.
  ASSERT_TRUE(store.flush(std::chrono::seconds(5)));

  // Borrowed again by the same member: as they left it.
  open(12);
  EXPECT_EQ(view()->ViewState(), left);
  EXPECT_EQ(view()->ScaleMode(), TPdfControlScaleMode::smZoom);
  EXPECT_EQ(view()->ZoomPercentage(), 200);
  EXPECT_EQ(window->cmbZoom->currentText(), "200%");
  EXPECT_TRUE(controller->viewActions().continuous->isChecked());
  EXPECT_TRUE(controller->viewActions().night->isChecked());
  // A scale reached with the view's own zoom keys is kept as well.
  view()->ZoomTo(150);
  returnBook();

  open(12);
  EXPECT_EQ(view()->ZoomPercentage(), 150);
  returnBook();

  // Another member on this machine gets the book as it comes.
  session->FUserId = "m2";
  open(12);
  EXPECT_EQ(view()->ViewState(), TPdfViewState{});
  EXPECT_EQ(view()->ZoomPercentage(), 100);
  EXPECT_EQ(window->cmbZoom->currentText(), "100%");
  EXPECT_FALSE(controller->viewActions().night->isChecked());
  // Nothing was kept for m2, since they changed nothing before the test ended.
  EXPECT_FALSE(store.viewOf("m2", "1").has_value());
  controller->keeping = nullptr;
}

// In the labelled book, page index 3 is "iv", index 10 is "A-1" and index 5 is "2"; the list shows
// labels, while the store keeps page indices in page order.
TEST_F(ReaderWidgetTest, CtrlDMarksPagesThatPenandaListsByTheirPrintedLabelsAndTheyComeBackWithTheBook) {
  test::TempDir dir;
  auto opened = LocalStore::open(dir.file("store"));
  ASSERT_TRUE(opened.store) << opened.detail;
  StoreWriter store(std::move(opened.store));
  controller->keeping = &store;
  session->FUserId = "m1";
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  open(pvtest::labelledBook(), 12);
  QTest::mouseClick(window->btnSidePanel, Qt::LeftButton);
  QListWidget* list = window->sidePanel->bookmarkList;
  const auto rows = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  };
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(window->btnBookmark->isChecked());

  controller->setPageIndex(0, 10);
  QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::Key_D));
  controller->setPageIndex(0, 3);
  // Ctrl+D works with the focus in the search box, not only on the view.
  QTest::keySequence(window->edSearch, QKeySequence(Qt::CTRL | Qt::Key_D));  // wherever the focus is
  EXPECT_EQ(rows(), (std::vector<std::string>{"Halaman iv", "Halaman A-1"}));
  EXPECT_EQ(window->ReaderNotice->text(), "Penanda ditambahkan: Halaman iv");
  EXPECT_TRUE(window->btnBookmark->isChecked());
  controller->setPageIndex(0, 4);
  // The bookmark button shows whether the current page is marked.
  EXPECT_FALSE(window->btnBookmark->isChecked());
  EXPECT_EQ(store.bookmarksOf("m1", "1"), (std::vector<int>{3, 10}));

  // A click and Enter go to the page.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(view()->PageIndex(), 10);
  list->setFocus();
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(view()->PageIndex(), 3);
  // Delete removes the row; Ctrl+D on a marked page unmarks it.
  list->setFocus();
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Halaman A-1"}));
  controller->setPageIndex(0, 10);
  // Clicking the button on a marked page removes that mark.
  window->btnBookmark->click();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(window->ReaderNotice->text(), "Penanda dihapus: Halaman A-1");
  controller->setPageIndex(0, 5);
  QTest::keySequence(view(), QKeySequence(Qt::CTRL | Qt::Key_D));
  EXPECT_EQ(controller->reader().registry().settingsOf(0)->Bookmarks, (std::vector<int>{5}));

  // Kept past the return: the same member finds them again.
  QTest::mouseClick(window->btnReturn, Qt::LeftButton);
  tasks.runAll();
  // Returning empties the list along with the tab.
  EXPECT_TRUE(rows().empty());
  ASSERT_TRUE(store.flush(std::chrono::seconds(5)));
  open(pvtest::labelledBook(), 12);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Halaman 2"}));
  QTest::mouseClick(window->btnReturn, Qt::LeftButton);
  tasks.runAll();
  session->FUserId = "m2";
  open(pvtest::labelledBook(), 12);
  EXPECT_TRUE(rows().empty());
  controller->keeping = nullptr;
}

TEST_F(ReaderWidgetTest, TheCatalogueIsToldOfTheStockWhenABorrowOpensAndWhenItsReturnGoesThrough) {
  std::vector<std::string> told;
  controller->reader().onStockChanged = [&](const std::string& id) { told.push_back(id); };
  open(5);
  // Opening a borrow tells the catalogue once, by book id.
  EXPECT_EQ(told, (std::vector<std::string>{"1"}));
  // A return that does not get through leaves the stock as it is.
  service.returnResults = {readertest::answer(503, "")};
  QTest::mouseClick(window->btnReturn, Qt::LeftButton);
  tasks.runAll();
  EXPECT_EQ(told.size(), 1u);
  // Retrying at once, without waiting for the timer, sends the return, and its success tells the
  // catalogue a second time.
  controller->reader().retryPendingReturnsNow();
  tasks.runAll();
  EXPECT_EQ(told, (std::vector<std::string>{"1", "1"}));
}
