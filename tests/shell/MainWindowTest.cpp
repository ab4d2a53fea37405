/*
 * Tests the main window TFormMain against fake dialogs and tasks, a TPagoraLib session whose
 * folder writer may or may not create loading.html, and an AppState. Each test builds the window
 * with makeMain, shows it, lets events run with settle and, where needed, runs the queued start
 * tasks by hand. The checks cover start-up, minimising, the updater hand-off, refused and
 * confirmed closes that remove the working folder, the address guard, panes made on first use with
 * their script messages, help, and the reader toolbar layout. The last test runs the Qt save
 * dialog through QtDialogs and picks a filter and a name by hand.
 */
#include <gtest/gtest.h>

#include <QWebEnginePage>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTest>
#include <QWebEngineView>
#include <filesystem>
#include <set>

#include "BrowserPane.h"
#include "FakePorts.h"
#include "HelpWindow.h"
#include "Main.h"
#include "ReaderWidgets.h"
#include "PagoraLibs.h"
#include "QtPorts.h"
#include "TempFolders.h"
#include "TestApplication.h"
#include "Platform.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

// Each test gets the shared test application and a private data home with the cache inside it;
// TearDown deletes that home.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    home_ = test::privateDataHome("tavirel-shell", test::Cache::Inside);
  }
  // The engine may still be writing its cache meanwhile.
  void TearDown() override { platform::deleteDirectory(home_.string()); }

  // The session's folder writer creates loading.html only when asked. FClientJson is set to a
  // failing answer, so the start-page task has an error to report. The help callback makes the
  // help window once, shows it each time and counts the calls.
  std::unique_ptr<TFormMain> makeMain(bool withLoadingPage) {
    session_ = std::make_unique<TPagoraLib>(
        [withLoadingPage](const std::string& folder) {
          if (withLoadingPage) writeFile(folder + "/loading.html", "<html><body>...</body></html>");
        },
        &dialogs_);
    session_->FClientJson = Json{{"code", "500"}, {"msg", "#301 no network"}};
    TFormMain::Shell shell;
    shell.session = session_.get();
    shell.dialogs = &dialogs_;
    shell.tasks = &tasks_;
    shell.showHelp = [this] {
      if (!help_) help_ = std::make_unique<TFormHelp>();
      help_->show();
      ++helpShown_;
    };
    auto main = std::make_unique<TFormMain>(shell, state_);
    // The test owns the session: a close that goes through lets go of it.
    main->onClosing = [this] { session_.reset(); };
    return main;
  }

  // Twenty waits of 10 ms, about 200 ms in all, process pending events such as show, layout and
  // timers.
  static void settle() {
    for (int i = 0; i < 20; ++i) QTest::qWait(10);
  }

  fs::path home_;
  test::FakeDialogs dialogs_;
  test::FakeTasks tasks_;
  std::unique_ptr<TPagoraLib> session_;
  AppState state_;
  std::unique_ptr<TFormHelp> help_;
  int helpShown_ = 0;
};

}  // namespace

// On first show the header is hidden and pane 1 is in front. Exactly one task starts; running it
// shows "Error : " followed by the session's msg and leaves no current task.
TEST_F(MainWindowTest, FirstShowLoadsTheSpinnerHidesTheHeaderAndReportsABadConfiguration) {
  auto main = makeMain(true);
  EXPECT_EQ(main->windowTitle(), "Digital Library Tavirel");
  main->show();
  settle();
  EXPECT_TRUE(main->PanelHeader->isHidden());
  EXPECT_EQ(main->panelBrowser->currentWidget(), main->chromium(Pane::Chromium1));
  ASSERT_EQ(tasks_.started.size(), 1u);
  tasks_.runAll();
  // The start-page task reports the configuration's failure and keeps the spinner.
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].kind, DialogKind::Error);
  EXPECT_EQ(dialogs_.shown[0].text, "Error : #301 no network");
  EXPECT_EQ(main->CurrentTask, nullptr);
  main->close();
}

// Minimised, the panes' pages are hidden to their scripts (the home page's
// banners stop turning); restored, the pane in front is shown again.
TEST_F(MainWindowTest, AMinimisedWindowHidesItsPagesFromTheirScripts) {
  auto main = makeMain(true);
  main->show();
  settle();
  tasks_.runAll();
  // Pane 3 is never brought to front, so it stays hidden after a restore while the front pane
  // becomes visible again.
  QWebEnginePage* front = main->chromium(Pane::Chromium1)->page();
  QWebEnginePage* behind = main->chromium(Pane::Chromium3)->page();
  ASSERT_TRUE(front->isVisible());
  main->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(front->isVisible());
  EXPECT_FALSE(behind->isVisible());
  main->setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(front->isVisible());
  EXPECT_FALSE(behind->isVisible());
  main->close();
}

// Without loading.html, the window asks for a restart. The Ok answer closes it before any start
// task begins.
TEST_F(MainWindowTest, MissingLoadingPageAsksForARestartAndOkCloses) {
  auto main = makeMain(false);
  dialogs_.answers = {DialogAnswer::Ok};
  main->show();
  settle();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].kind, DialogKind::Confirmation);
  EXPECT_EQ(dialogs_.shown[0].text, "Harap mulai ulang aplikasi ini");
  EXPECT_EQ(dialogs_.shown[0].buttons, DialogButtons::OkCancel);
  EXPECT_TRUE(tasks_.started.empty());
  EXPECT_FALSE(main->isVisible());
}

TEST_F(MainWindowTest, AnAcceptedUpdateHandsItsAddressToTheUpdaterAndCloses) {
  // A stand-in updater beside the test program that notes the address it got.
  const fs::path updater = fs::path(platform::executableFolder()) / platform::updaterProgramName();
  const fs::path noted = home_ / "updater-argument";
  writeFile(updater.string(), "#!/bin/sh\nprintf '%s' \"$1\" > '" + noted.string() + "'\n");
  fs::permissions(updater, fs::perms::owner_all);
  state_.UpdateAccepted = true;
  state_.UpdateUrl = "https://example.test/setup-2.0.exe";
  auto main = makeMain(true);
  main->show();
  // Waits up to 5 s for the script to have written a non-empty file. The script is removed before
  // the assertions, so a failure does not leave it beside the test program.
  const bool ran = QTest::qWaitFor([&] { return fs::exists(noted) && fs::file_size(noted) > 0; }, 5000);
  fs::remove(updater);
  ASSERT_TRUE(ran);
  EXPECT_EQ(readFile(noted.string()), "https://example.test/setup-2.0.exe");
  EXPECT_FALSE(main->isVisible());
  EXPECT_TRUE(main->AppClosing);
  EXPECT_TRUE(tasks_.started.empty()) << "no start page behind the updater";
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(MainWindowTest, CloseIsRefusedWhileABookIsOpenAndThenFreesTheWorkingFolder) {
  auto main = makeMain(true);
  main->show();
  settle();
  const fs::path folder = session_->FPath;
  dialogs_.shown.clear();

  // Any child widget on TabSheet[1] counts as an open book. The close is refused with a warning,
  // and the working folder stays.
  auto* book = new QLabel(QStringLiteral("book"), main->TabSheet[1]);
  EXPECT_FALSE(main->close());
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].kind, DialogKind::Warning);
  EXPECT_EQ(dialogs_.shown[0].text,
            "Harap kembalikan terlebih dahulu semua buku yang anda baca sebelum menutup aplikasi ini");
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(main->AppClosing);
  EXPECT_TRUE(fs::exists(folder));

  delete book;
  // With the book gone, the close goes through: onClosing releases the session and the working
  // folder is deleted.
  EXPECT_TRUE(main->close());
  EXPECT_TRUE(main->AppClosing);
  EXPECT_EQ(session_, nullptr);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MainWindowTest, TheCloseAsksAboutWorkStillOnItsWayAndMayStayOpen) {
  auto main = makeMain(true);
  main->show();
  settle();
  const fs::path folder = session_->FPath;
  bool allow = false;
  int asked = 0;
  // confirmClose is asked on each close attempt. False keeps the window open and the folder in
  // place; true lets the close finish.
  main->confirmClose = [&] {
    ++asked;
    return allow;
  };
  EXPECT_FALSE(main->close());  // the member chose to wait
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(main->AppClosing);
  EXPECT_TRUE(fs::exists(folder));
  allow = true;  // close anyway
  EXPECT_TRUE(main->close());
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MainWindowTest, NoPaneShowsAContextMenuAndForeignAddressesAreRefused) {
  auto main = makeMain(true);
  main->show();
  settle();
  // chromium() returns the pane for each number from 1 to PaneCount, making any that were missing.
  // Each pane carries its numbered object name and no context menu, so a right-click event opens
  // no popup.
  for (int i = 1; i <= PaneCount; ++i) {
    auto* pane = main->chromium(static_cast<Pane>(i));
    EXPECT_EQ(pane->objectName().toStdString(), "Chromium" + std::to_string(i));
    EXPECT_EQ(pane->contextMenuPolicy(), Qt::NoContextMenu);
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(10, 10), pane->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(pane, &ev);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
  const QString folder = QString::fromStdString(session_->FPath);
  // A local file inside the session folder and about:blank are allowed. Other hosts, files outside
  // the folder, a ".." escape and a sibling folder whose name only starts with the folder's path
  // are refused.
  EXPECT_TRUE(GuardedPage::allowed(QUrl::fromLocalFile(folder + "/index.html"), folder));
  EXPECT_TRUE(GuardedPage::allowed(QUrl("about:blank"), folder));
  EXPECT_FALSE(GuardedPage::allowed(QUrl("https://example.com/"), folder));
  EXPECT_FALSE(GuardedPage::allowed(QUrl::fromLocalFile("/etc/passwd"), folder));
  EXPECT_FALSE(GuardedPage::allowed(QUrl::fromLocalFile(folder + "/../escape.html"), folder));
  EXPECT_FALSE(GuardedPage::allowed(QUrl::fromLocalFile(folder + "x/index.html"), folder));
  main->close();
}

TEST_F(MainWindowTest, APaneMadeOnFirstUseGetsItsPageAndItsMessages) {
  auto main = makeMain(true);
  std::vector<std::pair<Pane, std::string>> got;
  // Collects the sending pane and "name:first text" for each message coming from a page script.
  main->setMessageHandler([&](Pane from, const ProcessMessage& m) { got.emplace_back(from, m.name + ":" + m.text(0)); });
  main->show();
  settle();
  // Only the pane that shows the start is there; the others wait for their first page.
  EXPECT_TRUE(main->paneCreated(Pane::Chromium1));
  for (int i = 2; i <= PaneCount; ++i) EXPECT_FALSE(main->paneCreated(static_cast<Pane>(i))) << i;

  const std::string page = session_->FPath + "/detail.html";
  // On load the page calls app.detail('42'), which must arrive as the message "detail:42" from
  // pane 3.
  writeFile(page,
            "<html><body><p id='t'>detail</p><script>"
            "window.addEventListener('load', function () { app.detail('42'); });</script></body></html>");
  main->showPane(Pane::Chromium3);
  main->loadFile(Pane::Chromium3, page);
  ASSERT_TRUE(main->paneCreated(Pane::Chromium3));
  auto* pane = main->chromium(Pane::Chromium3);
  EXPECT_EQ(main->panelBrowser->currentWidget(), pane);
  EXPECT_EQ(pane->objectName(), QStringLiteral("Chromium3"));
  EXPECT_EQ(pane->contextMenuPolicy(), Qt::NoContextMenu);
  // The long wait allows for the web engine starting its first page in the new pane.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 20000));
  EXPECT_EQ(got[0].first, Pane::Chromium3);
  EXPECT_EQ(got[0].second, "detail:42");
  // Script for the pane reaches its page, and the pane is made once.
  main->runScript(Pane::Chromium3, "app.detail(document.getElementById('t').textContent)");
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 20000));
  EXPECT_EQ(got[1].second, "detail:detail");
  EXPECT_EQ(main->chromium(Pane::Chromium3), pane);
  // Two panes exist, 1 and 3, so loading and running a script in pane 3 did not make it twice.
  EXPECT_EQ(main->panelBrowser->count(), 2);
  // The front pane is still the one asked for after another pane is made.
  main->chromium(Pane::Chromium5);
  EXPECT_EQ(main->panelBrowser->currentWidget(), pane);
  main->close();
}

TEST_F(MainWindowTest, HelpButtonAndF1OpenTheLocalHelpPage) {
  auto main = makeMain(true);
  main->show();
  settle();
  // The header is hidden on the login page; F1 works there too.
  QTest::keyClick(main.get(), Qt::Key_F1);
  EXPECT_EQ(helpShown_, 1);
  main->PanelHeader->show();
  QTest::mouseClick(main->btnHelp, Qt::LeftButton);
  EXPECT_EQ(helpShown_, 2);
  ASSERT_NE(help_, nullptr);
  EXPECT_TRUE(help_->isVisible());
  EXPECT_EQ(help_->windowTitle(), "Bantuan");
  // Whole on the screen, however small: its close button stays in reach.
  ASSERT_NE(help_->screen(), nullptr);
  // The whole help window must lie inside the screen's available area; on a failure both heights
  // are printed.
  EXPECT_TRUE(help_->screen()->availableGeometry().contains(help_->geometry()))
      << help_->screen()->availableGeometry().height() << " " << help_->geometry().height();

  const QString text = help_->browser()->toPlainText();
  for (const char* part : {"Meminjam buku", "Membaca", "Anotasi", "Menyalin dengan sitasi", "Mengembalikan buku",
                           "Pintasan papan ketik", "Ctrl+C", "Ctrl+Shift+E", "Selesai Baca", "Page Down", "tiga buku"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
  // The page is drawn, not an empty frame.
  const QImage shot = help_->grab().toImage();
  // Every fourth pixel in both directions is sampled. More than 200 samples with a gray value
  // below 100 means text was drawn.
  int dark = 0;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4) dark += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(dark, 200);
  // Screenshots of the top and the scrolled end are saved only when TAVIREL_SCREENSHOT_DIR is set.
  if (const char* dir = std::getenv("TAVIREL_SCREENSHOT_DIR")) {
    shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/help.png"));
    auto* bar = help_->browser()->verticalScrollBar();
    bar->setValue(bar->maximum());
    help_->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/help-end.png"));
  }
  help_->close();
  main->close();
}

TEST_F(MainWindowTest, TheReaderToolbarKeepsOneRowAndNoticesLieOverThePage) {
  auto main = makeMain(true);
  main->show();
  settle();
  main->btnReader->click();
  // Every group of the toolbar on one row, whether the window is wide or narrow;
  // when narrow the captions go and every control still shows whole.
  for (int width : {1600, 1000, 800}) {
    SCOPED_TRACE(width);
    main->resize(width, 700);
    settle();
    QWidget* bar = main->PanelToolbar;
    std::set<int> rows;
    for (QWidget* group : bar->findChildren<QWidget*>(QStringLiteral("toolGroup")))
      if (group->isVisible()) rows.insert(group->geometry().top());
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(main->toolbarCompact(), width < 1600);
    for (QLabel* caption : bar->findChildren<QLabel*>(QStringLiteral("toolGroupCaption")))
      EXPECT_EQ(caption->isHidden(), main->toolbarCompact());
    // Once the captions are gone, these controls must still fit inside the bar and carry a
    // tooltip. The annotation view keeps only a tooltip, with no text.
    if (width <= 1000) {
      for (QWidget* control : {static_cast<QWidget*>(main->btnReturn), static_cast<QWidget*>(main->edSearch),
                               static_cast<QWidget*>(main->btnSearchNext)}) {
        const QRect r(control->mapTo(bar, QPoint(0, 0)), control->size());
        EXPECT_TRUE(bar->rect().contains(r)) << control->objectName().toStdString();
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
      }
      EXPECT_TRUE(main->AnnotView->text().isEmpty());
      EXPECT_FALSE(main->AnnotView->toolTip().isEmpty());
    }
  }
  EXPECT_EQ(main->cmbZoom->itemText(1), "Fit Width");

  // A notice covers the top of the page instead of pushing it down.
  const QRect page(main->PageControl1->mapTo(main.get(), QPoint(0, 0)), main->PageControl1->size());
  main->ReaderNotice->showNotice(QStringLiteral("Disalin dengan sitasi (Halaman : 3)"));
  main->IdleNotice->showNotice(QStringLiteral("Buku akan dikembalikan"), QStringLiteral("Tetap Baca"));
  settle();
  EXPECT_EQ(QRect(main->PageControl1->mapTo(main.get(), QPoint(0, 0)), main->PageControl1->size()), page);
  const QRect idle(main->IdleNotice->mapTo(main.get(), QPoint(0, 0)), main->IdleNotice->size());
  const QRect copied(main->ReaderNotice->mapTo(main.get(), QPoint(0, 0)), main->ReaderNotice->size());
  // The idle notice starts at the page's top and has the page's width. The copy notice sits right
  // below it; bottom() + 1 is used because QRect's bottom edge is inclusive.
  EXPECT_EQ(idle.top(), page.top());
  EXPECT_EQ(idle.width(), page.width());
  EXPECT_EQ(copied.top(), idle.bottom() + 1);
  EXPECT_TRUE(main->ReaderNotice->isVisible());
  main->close();
}

namespace {

// Runs `act` on the save dialog once it is up.
void onSaveDialog(std::function<void(QFileDialog&)> act) {
  // Polls every 20 ms for a modal QFileDialog, because saveFile blocks while the dialog is open.
  // On the first hit the timer stops, schedules its own deletion and runs the action.
  auto* timer = new QTimer();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    timer->stop();
    timer->deleteLater();
    act(*d);
  });
  timer->start();
}

TEST(QtDialogsTest, SaveDialogShowsTheFiltersAndGivesTheChosenFiltersExtension) {
  test::application();
  // "Name|pattern" pairs become Qt's "Name (pattern)" entries joined by ";;". A string already in
  // Qt form is returned unchanged.
  EXPECT_EQ(qtFileFilter("HTML File|*.html|Markdown File|*.md"),
            QStringLiteral("HTML File (*.html);;Markdown File (*.md)"));
  EXPECT_EQ(qtFileFilter("JPG File (*.jpg);;PNG File (*.png)"), QStringLiteral("JPG File (*.jpg);;PNG File (*.png)"));

  // The folder name includes the process id, so parallel test runs do not share a folder.
  const fs::path dir = fs::temp_directory_path() / ("tavirel-save-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  QtDialogs dialogs;
  QStringList filters;
  onSaveDialog([&](QFileDialog& d) {
    filters = d.nameFilters();
    d.setDirectory(QString::fromStdString(dir.string()));
    d.selectNameFilter(QStringLiteral("Markdown File (*.md)"));
    // The signal is emitted by hand, so code listening for the user's filter choice sees the
    // Markdown filter.
    emit d.filterSelected(QStringLiteral("Markdown File (*.md)"));
    // Typed into the name box, as a member does: selectFile() leaves the box
    // alone while it has the focus.
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("catatan"));
    static_cast<QDialog&>(d).accept();  // QFileDialog::accept, reached through its base
  });
  const auto picked = dialogs.saveFile("Ekspor Catatan", "Catatan.html", "HTML File|*.html|Markdown File|*.md");
  EXPECT_EQ(filters, QStringList({QStringLiteral("HTML File (*.html)"), QStringLiteral("Markdown File (*.md)")}));
  ASSERT_TRUE(picked.has_value());
  // The name was typed without an extension, and the chosen filter's ".md" is added, not ".html"
  // from the default name.
  EXPECT_EQ(fs::path(*picked), dir / "catatan.md");

  // A rejected dialog gives no path.
  onSaveDialog([](QFileDialog& d) { d.reject(); });
  EXPECT_FALSE(dialogs.saveFile("Ekspor Catatan", "", "HTML File|*.html").has_value());
  fs::remove_all(dir);
}

}  // namespace
