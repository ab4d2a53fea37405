// Hostile books from the member's own folder (the demo service's --books):
// each costs only itself. The window keeps answering, a book that cannot be
// opened is refused with a message and no loan, a page that cannot be drawn
// shows its placeholder, and a second book open meanwhile keeps working and
// goes back with its annotations.
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "ClientFixture.h"
#include "PdfControl.h"
#include "PdfFixtures.h"
#include "Reader.h"
#include "ReaderController.h"
#include "TempFolders.h"

namespace e2e {
namespace {

const char* const DriverTest = "HostileBookTest.DISABLED_DriverReadsBesideAHostileBook";

// What a hostile book does to the member.
enum class Effect { NotOpened, PagePlaceholder, OutlineOnly };

struct HostileCase {
  const char* name;  // also the book's file name, so the catalogue keeps this order
  QByteArray (*bytes)();
  Effect effect;
};

// The good book is the folder's first file (id 1001); the hostile ones follow
// in this order (1002, 1003, ...).
const HostileCase kCases[] = {
    {"b-pohon-halaman-melingkar", pvtest::pageTreeLoop, Effect::NotOpened},
    {"c-pola-menggambar-dirinya", pvtest::patternDrawsItself, Effect::PagePlaceholder},
    {"d-formulir-saling-menggambar", pvtest::formsDrawEachOther, Effect::PagePlaceholder},
    {"e-daftar-isi-next-melingkar", pvtest::outlineNextCycle, Effect::OutlineOnly},
    {"f-daftar-isi-first-melingkar", pvtest::outlineFirstCycle, Effect::OutlineOnly},
};
const char* const GoodBookId = "1001";

std::string hostileId(std::size_t index) { return std::to_string(1002 + index); }

bool isDriver() { return std::getenv("TAVIREL_E2E_HOSTILE") != nullptr; }

const demo::Json* loanOf(const demo::Json& state, const std::string& id) {
  const demo::Json* found = nullptr;
  for (const auto& l : state["loans"])
    if (l.value("id_konten", "") == id) found = &l;
  return found;
}

int rectanglesOf(const demo::Json& state, const std::string& id) {
  for (const auto& a : state["annotations"])
    if (a.value("id_konten", "") == id) {
      const demo::Json& items = a.at("document").at("data");
      return int(std::count_if(items.begin(), items.end(),
                               [](const demo::Json& i) { return i.value("type", "") == "RECTANGLE"; }));
    }
  return 0;
}

// How long the window's thread keeps a zero-timer waiting: posted every
// 100 ms, its round trip measured, as is any late tick of the poster itself.
class WindowProbe {
 public:
  WindowProbe() {
    clock_.start();
    tick_.setInterval(100);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      if (last_ >= 0) worst_ = std::max(worst_, now - last_ - tick_.interval());
      last_ = now;
      QTimer::singleShot(0, &tick_, [this, now] { worst_ = std::max(worst_, clock_.elapsed() - now); });
    });
    tick_.start();
  }
  qint64 worstMs() const { return worst_; }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 worst_ = 0;
};

// What the page area of the view shows: the page drawn (dark ink), the
// placeholder (grey words only), or paper alone.
enum class Shown { Paper, Placeholder, Page };

Shown shownPage(tavirel::TPdfControl* view) {
  const QImage shot = view->viewport()->grab().toImage();
  const QRect page = view->GetPageRect().intersected(shot.rect());
  int dark = 0, grey = 0;
  for (int y = page.top(); y <= page.bottom(); ++y)
    for (int x = page.left(); x <= page.right(); ++x) {
      const QRgb c = shot.pixel(x, y);
      const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
      if (lo < 0x60) ++dark;
      else if (lo < 0xE0) ++grey;
    }
  if (dark > 0) return Shown::Page;
  return grey > 0 ? Shown::Placeholder : Shown::Paper;
}

class HostileBookTest : public ClientTest {
 protected:
  void SetUp() override {
    application();
    if (isDriver()) startClient(std::getenv("TAVIREL_E2E_SERVICE"));
  }
  void TearDown() override {
    ClientTest::TearDown();
    if (servicePid_ > 0) {
      ::kill(servicePid_, SIGTERM);
      ::waitpid(servicePid_, nullptr, 0);
    }
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // The real demo service with the books of a folder.
  void startService() {
    folder_ = tavirel::test::privateDataHome("tavirel-hostile-books", tavirel::test::Cache::Inside);
    fs::create_directories(folder_ / "books");
    const auto write = [&](const std::string& name, const QByteArray& bytes) {
      std::ofstream(folder_ / "books" / (name + ".pdf"), std::ios::binary).write(bytes.constData(), bytes.size());
    };
    write("a-buku-baik", pvtest::longBook(6));
    for (const HostileCase& c : kCases) write(c.name, c.bytes());
    const std::string portFile = (folder_ / "port").string(), books = (folder_ / "books").string();
    servicePid_ = ::fork();
    if (servicePid_ == 0) {
      ::execl(TAVIREL_DEMO_SERVICE, TAVIREL_DEMO_SERVICE, "--port", "0", "--port-file", portFile.c_str(), "--books",
              books.c_str(), "--test-hooks", "--quiet", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          std::ifstream in(portFile);
          return bool(in >> port_) && port_ > 0;
        },
        30000))
        << "the demo service did not start";
  }

  demo::Json state() { return demotest::Api(port_).state(); }

  // Home page, the book's detail, "BACA"; the view of `tab` once it holds the book.
  tavirel::TPdfControl* borrowLocal(const std::string& id, int tab, bool expectOpen) {
    main().btnLibrary->click();
    main().ShowBrowserPane(Pane::Chromium1);
    if (!js(Pane::Chromium1, QStringLiteral("app.detail('%1');true").arg(QString::fromStdString(id))).toBool())
      return nullptr;
    const QString button = QStringLiteral(
                               "document.querySelector('.btn-baca') && "
                               "/\\W%1\\W/.test(document.querySelector('.btn-baca').getAttribute('onclick'))")
                               .arg(QString::fromStdString(id));
    if (!waitPage(Pane::Chromium3, QStringLiteral("detail.html"), button)) return nullptr;
    if (!click(Pane::Chromium3, QStringLiteral(".btn-baca"))) return nullptr;
    if (!expectOpen) return nullptr;
    return waitBookInTab(id, tab);
  }

  // Waits until the view shows `what` on its current page.
  bool waitShown(tavirel::TPdfControl* view, Shown what, int timeoutMs = 30000) {
    return QTest::qWaitFor([&] { return shownPage(view) == what; }, timeoutMs);
  }

  fs::path folder_;
  pid_t servicePid_ = -1;
  int port_ = 0;
};

// The driver: one hostile book beside the good one, in a client of its own
// process, so that a client the book froze still ends the test.
TEST_F(HostileBookTest, DISABLED_DriverReadsBesideAHostileBook) {
  if (!isDriver()) GTEST_SKIP() << "started by the other tests of this file";
  const std::size_t index = std::size_t(std::atoi(std::getenv("TAVIREL_E2E_HOSTILE")));
  ASSERT_LT(index, std::size(kCases));
  const HostileCase& hostile = kCases[index];
  const std::string id = hostileId(index);
  signInDemo();

  tavirel::TPdfControl* good = borrowLocal(GoodBookId, 0, true);
  ASSERT_NE(good, nullptr);
  ASSERT_TRUE(waitShown(good, Shown::Page));
  WindowProbe probe;

  dialogs_.shown.clear();
  tavirel::TPdfControl* bad = borrowLocal(id, 1, hostile.effect != Effect::NotOpened);
  switch (hostile.effect) {
    case Effect::NotOpened:
      ASSERT_GE(waitDialog(tavirel::BrokenBookText, 60000), 0);
      EXPECT_EQ(client().reader().view(1), nullptr);
      EXPECT_EQ(client().reader().reader().OpenBookCount(), 1);
      break;
    case Effect::PagePlaceholder:
      ASSERT_NE(bad, nullptr);
      ASSERT_EQ(bad->PageCount(), 3);
      EXPECT_TRUE(waitShown(bad, Shown::Page)) << "the first page";
      main().btnNext->click();
      ASSERT_EQ(bad->PageIndex(), 1);
      EXPECT_TRUE(waitShown(bad, Shown::Placeholder)) << "no placeholder for the page that cannot be drawn";
      main().btnNext->click();
      ASSERT_EQ(bad->PageIndex(), 2);
      EXPECT_TRUE(waitShown(bad, Shown::Page)) << "the page after it";
      EXPECT_TRUE(bad->CurrentPageText().contains(QStringLiteral("Halaman baik tiga")));
      break;
    case Effect::OutlineOnly:
      ASSERT_NE(bad, nullptr);
      ASSERT_EQ(bad->PageCount(), 3);
      for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        if (page > 0) main().btnNext->click();
        ASSERT_EQ(bad->PageIndex(), page);
        EXPECT_TRUE(waitShown(bad, Shown::Page));
        EXPECT_TRUE(bad->CurrentPageText().contains(QStringLiteral("Halaman baik")));
      }
      break;
  }

  // The good book, still open beside it, turns and takes a rectangle.
  main().PageControl1->setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client().reader().activeTab() == 0; }, 10000));
  main().btnNext->click();
  ASSERT_EQ(good->PageIndex(), 1);
  EXPECT_TRUE(waitShown(good, Shown::Page));
  EXPECT_TRUE(good->CurrentPageText().contains(QStringLiteral("Page 1 of the book")));
  drawRectangle(good);

  client().reader().reader().returnAllOpen();
  EXPECT_TRUE(QTest::qWaitFor([&] { return client().reader().reader().OpenBookCount() == 0; }, 30000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return client().reader().reader().PendingReturns() == 0; }, 30000));
  std::cout << "DRIVER-WORST-WAIT-MS " << probe.worstMs() << std::endl;
  EXPECT_LT(probe.worstMs(), 1000) << "the window did not answer for " << probe.worstMs() << " ms";
}

// One case of the table in a client process of its own, against the real
// demo service holding the folder.
class HostileBook : public HostileBookTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HostileBook, CostsOnlyItself) {
  const std::size_t i = GetParam();
  const HostileCase& hostile = kCases[i];
  startService();
  QProcess driver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TAVIREL_E2E_HOSTILE"), QString::number(i));
  env.insert(QStringLiteral("TAVIREL_E2E_SERVICE"), QStringLiteral("http://127.0.0.1:%1").arg(port_));
  driver.setProcessEnvironment(env);
  driver.setProcessChannelMode(QProcess::MergedChannels);
  driver.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=") + QLatin1String(DriverTest),
                QStringLiteral("--gtest_also_run_disabled_tests")});
  ASSERT_TRUE(driver.waitForStarted(10000));
  QByteArray out;
  const bool ended = QTest::qWaitFor(
      [&] {
        out += driver.readAll();
        return driver.state() == QProcess::NotRunning;
      },
      240000);
  out += driver.readAll();
  if (!ended) {
    driver.kill();
    driver.waitForFinished(5000);
  }
  ASSERT_TRUE(ended) << "the client never finished\n" << out.toStdString();
  EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(driver.exitCode(), 0) << out.toStdString();
  const int worst = out.indexOf("DRIVER-WORST-WAIT-MS");
  if (worst >= 0)
    std::cout << hostile.name << ": " << out.mid(worst, out.indexOf('\n', worst) - worst).toStdString() << "\n";

  // At the service: no loan left open, the good book's rectangle came back.
  const demo::Json st = state();
  for (const auto& l : st["loans"]) EXPECT_NE(l.value("state", ""), "open") << l.dump();
  if (hostile.effect == Effect::NotOpened) EXPECT_EQ(loanOf(st, hostileId(i)), nullptr);
  EXPECT_EQ(rectanglesOf(st, GoodBookId), 1) << st["annotations"].dump();
}

INSTANTIATE_TEST_SUITE_P(Table, HostileBook, ::testing::Range<std::size_t>(0, std::size(kCases)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = kCases[info.param].name + 2;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace e2e
