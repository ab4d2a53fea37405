// The member's work survives the client's own end: killed, terminated, or
// closed while the service is away; it reaches the service after the next
// sign-in of the same member.
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <iostream>

#include "Catalogue.h"
#include "MessageDispatcher.h"
#include "ClientFixture.h"
#include "PdfControl.h"
#include "Reader.h"
#include "ReaderController.h"
#include "TempFolders.h"

namespace e2e {
namespace {

// The driver is this test program started again, for the part of a run that
// ends with the process.
const char* const DriverTest = "DurabilityTest.DISABLED_DriverDrawsCopiesAndWaits";

bool isDriver() { return std::getenv("TAVIREL_E2E_DRIVER") != nullptr; }

// The n-th short lendable book of the catalogue.
const demo::Book& shortBook(int n = 0) {
  for (const demo::Book& b : demo::Catalogue::instance().books)
    if (b.dept != "BUKU NON KOLEKSI" && b.dept != "JURNAL" && b.qty - b.lentElsewhere >= 1 && b.halamanTotal() >= 5 &&
        b.halamanTotal() <= 60 && n-- == 0)
      return b;
  throw std::runtime_error("no lendable book");
}

class DurabilityTest : public ClientTest {
 protected:
  void SetUp() override {
    if (isDriver()) {
      startClient(std::getenv("TAVIREL_E2E_SERVICE"), std::getenv("TAVIREL_E2E_HOME"));
      return;
    }
    application();
    startServer();
    home_ = tavirel::test::privateDataHome("tavirel-durable", tavirel::test::Cache::Inside);
  }
  void TearDown() override {
    if (driver_) {
      driver_->kill();
      driver_->waitForFinished(5000);
    }
    ClientTest::TearDown();
    if (!home_.empty()) fs::remove_all(home_);
  }

  // Starts the driver on the shared home and waits until its work is made.
  void startDriver() {
    driver_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVIREL_E2E_DRIVER"), QStringLiteral("1"));
    env.insert(QStringLiteral("TAVIREL_E2E_SERVICE"), QString::fromStdString(serviceBase()));
    env.insert(QStringLiteral("TAVIREL_E2E_HOME"), QString::fromStdString(home_.string()));
    driver_->setProcessEnvironment(env);
    driver_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver_->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=") + QLatin1String(DriverTest),
                    QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(driver_->waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          out += driver_->readAllStandardOutput();
          return out.contains("DRIVER-READY") || driver_->state() == QProcess::NotRunning;
        },
        180000))
        << out.toStdString();
    ASSERT_TRUE(out.contains("DRIVER-READY")) << out.toStdString();
  }

  // Ends with SIGTERM; true when it was gone, with code 0, within the bound
  // (plus room for a loaded machine).
  void terminateDriver() {
    driver_->terminate();
    ASSERT_TRUE(driver_->waitForFinished(15000)) << "still running after SIGTERM";
    EXPECT_EQ(driver_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(driver_->exitCode(), 0);
    // The working folder went with it.
    EXPECT_FALSE(fs::exists(home_ / "tavirel" / "PGR58216c4"));
  }

  // The return with its page, the rectangle and the copy, at the service.
  ::testing::AssertionResult delivered(const demo::Book& b, int timeoutMs) {
    demo::Json st;
    const bool ok = QTest::qWaitFor(
        [&] {
          st = service().stateJson();
          const demo::Json* loan = findIn(st["loans"], b.id);
          return findIn(st["copy_logs"], b.id) && findIn(st["annotations"], b.id) && loan &&
                 loan->value("state", "") == "returned";
        },
        timeoutMs);
    if (!ok) return ::testing::AssertionFailure() << st.dump(1);
    const demo::Json* loan = findIn(st["loans"], b.id);
    if (loan->value("page_index", -1) != 1) return ::testing::AssertionFailure() << "page " << loan->dump();
    const demo::Json& items = findIn(st["annotations"], b.id)->at("document").at("data");
    const auto rects = std::count_if(items.begin(), items.end(),
                                     [](const demo::Json& i) { return i.value("type", "") == "RECTANGLE"; });
    if (rects != 1) return ::testing::AssertionFailure() << items.dump();
    if (QString::fromStdString(findIn(st["copy_logs"], b.id)->value("text", "")).trimmed().isEmpty())
      return ::testing::AssertionFailure() << "empty copy";
    return ::testing::AssertionSuccess();
  }

  bool nothingDelivered(const demo::Book& b) {
    const demo::Json st = service().stateJson();
    return !findIn(st["copy_logs"], b.id) && !findIn(st["annotations"], b.id);
  }

  void fault(const std::string& path, int status) {
    api().postJson("/__demo/fault", demo::Json{{"path", path}, {"status", status}}.dump());
  }
  void clearFaults() {
    httplib::Client c(serviceBase());
    c.Delete("/__demo/fault");
  }

  // Finds the book by its ISBN, opens its detail and borrows it into `tab`.
  tavirel::TPdfControl* borrow(const demo::Book& book, int tab) {
    if (!openDetail(book)) return nullptr;
    if (!click(Pane::Chromium3, QStringLiteral(".btn-baca"))) return nullptr;
    return waitBookInTab(book.id, tab);
  }

  std::string loanState(const demo::Book& b) {
    const demo::Json st = service().stateJson();
    const demo::Json* loan = nullptr;
    for (const auto& l : st["loans"])
      if (l.value("id_konten", "") == b.id) loan = &l;
    return loan ? loan->value("state", "") : std::string();
  }

  fs::path home_;
  std::unique_ptr<QProcess> driver_;
};

// The driver: borrows the book, turns to its second page, draws a rectangle,
// copies a word, says so, and waits to be ended.
TEST_F(DurabilityTest, DISABLED_DriverDrawsCopiesAndWaits) {
  if (!isDriver()) GTEST_SKIP() << "started by the other tests of this file";
  const demo::Book& book = shortBook();
  signInDemo();
  tavirel::TPdfControl* view = borrow(book, 0);
  ASSERT_NE(view, nullptr);
  main().btnNext->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->PageIndex() == 1; }, 10000));

  drawRectangle(view);
  const tavirel::TReaderSettings* state = client().reader().reader().registry().settingsOf(0);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->AnnotationObject["data"].size(), 1u);

  const QString text = view->CurrentPageText();
  const auto word = QRegularExpression(QStringLiteral("\\b[A-Za-z]{5,}\\b")).match(text);
  ASSERT_TRUE(word.hasMatch());
  view->Select(static_cast<int>(word.capturedStart()), static_cast<int>(word.capturedLength()));
  view->setFocus();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(state->TextCopyObject["data"].size(), 1u);

  client().closeOnSystemRequests();
  std::cout << "DRIVER-READY" << std::endl;
  std::fflush(stdout);
  // Until a signal ends the event loop (or the test that started it kills it).
  QEventLoop loop;
  loop.exec();
}

TEST_F(DurabilityTest, KilledMidWorkTheNextSignInDeliversIt) {
  const demo::Book& book = shortBook();
  startDriver();
  // Every change is on disk within a quarter of a second; a second is ample.
  QTest::qWait(1000);
  driver_->kill();
  ASSERT_TRUE(driver_->waitForFinished(10000));
  ASSERT_TRUE(nothingDelivered(book));

  startClient(serviceBase(), home_);
  dialogs_.shown.clear();
  signInDemo();
  EXPECT_TRUE(delivered(book, LoadTimeoutMs));
  EXPECT_GE(waitDialog(tavirel::recoveredSentText({book.judul}), 10000), 0);
  // Nothing is left owed, so the next start sends nothing again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return client().reader().reader().PendingReturns() == 0; }, 10000));
}

TEST_F(DurabilityTest, TerminatedTheOpenBookIsReturnedBeforeTheProcessEnds) {
  const demo::Book& book = shortBook();
  startDriver();
  terminateDriver();
  EXPECT_TRUE(delivered(book, 1000));
}

TEST_F(DurabilityTest, TerminatedWhileTheServiceFailsTheWorkWaitsForTheNextSignIn) {
  const demo::Book& book = shortBook();
  startDriver();
  fault("/api/wl/bookReturn", 503);
  terminateDriver();
  ASSERT_TRUE(nothingDelivered(book));
  clearFaults();

  startClient(serviceBase(), home_);
  signInDemo();
  EXPECT_TRUE(delivered(book, LoadTimeoutMs));
}

// Signing out with two books open: asked once, both go back with their work,
// and the next member finds nothing of them.
TEST_F(DurabilityTest, SigningOutReturnsEveryOpenBookAndTheNextMemberSeesNothingOfThem) {
  startClient(serviceBase(), home_);
  const demo::Book &first = shortBook(0), &second = shortBook(1);
  signInDemo();
  tavirel::TPdfControl* view = borrow(first, 0);
  ASSERT_NE(view, nullptr);
  drawRectangle(view);
  ASSERT_NE(borrow(second, 1), nullptr);
  QTest::keyClicks(main().edSearch, QStringLiteral("rahasia"));
  dialogs_.shown.clear();

  main().ShowBrowserPane(Pane::Chromium7);
  ASSERT_TRUE(click(Pane::Chromium7, QStringLiteral(".login-list a[onclick^=\"app.logout\"]")));
  ASSERT_GE(waitDialog(tavirel::SignOutWithBooksQuestion), 0);
  ASSERT_TRUE(waitLoginPage());
  EXPECT_EQ(loanState(first), "returned");
  EXPECT_EQ(loanState(second), "returned");
  const demo::Json st = service().stateJson();
  EXPECT_NE(findIn(st["annotations"], first.id), nullptr);
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 0);
  EXPECT_EQ(client().reader().reader().PendingReturns(), 0);
  EXPECT_TRUE(main().edSearch->text().isEmpty());
  EXPECT_TRUE(main().edPage->text().isEmpty());

  // Another member on the same client.
  dialogs_.shown.clear();
  submitLogin(QStringLiteral("guru@tavirel.id"), QStringLiteral("guru1234"));
  ASSERT_TRUE(waitPage(Pane::Chromium1, QStringLiteral("index.html"),
                       QStringLiteral("document.querySelectorAll('.section-item').length>0")));
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 0);
  for (const auto& shown : dialogs_.shown) {
    EXPECT_EQ(shown.text.find(first.judul), std::string::npos) << shown.text;
    EXPECT_EQ(shown.text.find(second.judul), std::string::npos) << shown.text;
  }
}

// The service stops taking the sign-in while a book is open: the reader
// closes, and the book's work goes after the next sign-in of that member only.
TEST_F(DurabilityTest, AuthFailureClosesTheReaderAndTheWorkWaitsForItsOwnMember) {
  startClient(serviceBase(), home_);
  const demo::Book& book = shortBook(0);
  signInDemo();
  tavirel::TPdfControl* view = borrow(book, 0);
  ASSERT_NE(view, nullptr);
  drawRectangle(view);
  // Signed in elsewhere: this device's token is gone, and so is the loan.
  demotest::Device other("durable-other-device");
  ASSERT_EQ(api().login(other, "demo@tavirel.id", "demo1234").code(), "200");
  dialogs_.shown.clear();
  // The next read-status report meets "Auth Failed".
  client().reader().timer(0, tavirel::ReaderTimer::Checking)->setInterval(1);
  ASSERT_GE(waitDialog(tavirel::SignInInvalidText, LoadTimeoutMs), 0);
  ASSERT_TRUE(waitLoginPage());
  EXPECT_EQ(client().reader().reader().OpenBookCount(), 0);
  EXPECT_EQ(client().reader().view(0), nullptr);
  EXPECT_EQ(findIn(service().stateJson()["annotations"], book.id), nullptr);

  // Another member signs in: nothing of it is sent.
  submitLogin(QStringLiteral("guru@tavirel.id"), QStringLiteral("guru1234"));
  ASSERT_TRUE(waitPage(Pane::Chromium1, QStringLiteral("index.html"),
                       QStringLiteral("document.querySelectorAll('.section-item').length>0")));
  QTest::qWait(500);
  EXPECT_EQ(findIn(service().stateJson()["annotations"], book.id), nullptr);
  main().ShowBrowserPane(Pane::Chromium1);
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral(".login-list a[onclick^=\"app.logout\"]")));
  ASSERT_TRUE(waitLoginPage());

  // Its own member again: the loan is over at the service, the notes still go.
  signInDemo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return findIn(service().stateJson()["annotations"], book.id) != nullptr; },
                              LoadTimeoutMs));
}

// A store that cannot be used, or a damaged one: the client starts, says so
// once, and the reader works (from memory, or from a new store).
TEST_F(DurabilityTest, AnUnusableOrDamagedStoreIsToldOnceAndReadingStillWorks) {
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "damaged file" : "no folder can be made");
    const fs::path data = home_ / "tavirel";
    fs::remove_all(data);
    fs::create_directories(data);
    if (damaged) {
      fs::create_directories(data / "store");
      std::ofstream(data / "store" / "work.sqlite", std::ios::binary) << std::string(8192, 'x');
    } else {
      std::ofstream(data / "store") << "a file where the store's folder goes";
    }
    dialogs_.shown.clear();
    startClient(serviceBase(), home_);
    const auto told = [&] {
      return std::count_if(dialogs_.shown.begin(), dialogs_.shown.end(), [](const auto& d) {
        return d.text.find("enyimpanan catatan") != std::string::npos;
      });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return told() > 0; }, 10000));
    signInDemo();
    tavirel::TPdfControl* view = borrow(shortBook(0), 0);
    ASSERT_NE(view, nullptr);
    drawRectangle(view);
    EXPECT_EQ(told(), 1);
    if (damaged) {
      bool keptAside = false;
      for (const auto& e : fs::directory_iterator(data / "store"))
        keptAside = keptAside || e.path().filename().string().starts_with("work.sqlite.damaged-");
      EXPECT_TRUE(keptAside);
    }
    // Returned from memory either way.
    client().reader().reader().returnAllOpen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return findIn(service().stateJson()["annotations"], shortBook(0).id); },
                                LoadTimeoutMs));
    service().reset();
  }
}

}  // namespace
}  // namespace e2e
