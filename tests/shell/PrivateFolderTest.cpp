// The working folder is the owner's alone, and one client runs per account.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <filesystem>
#include <future>

#include <sys/stat.h>

#include "AssetUnpack.h"
#include "FakePorts.h"
#include "PagoraLibs.h"
#include "Pages.h"
#include "Platform.h"
#include "SingleInstance.h"
#include "TempFolders.h"
#include "TestApplication.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

// Sets the process-wide umask for the guard's lifetime and restores the earlier one on
// destruction, so the mask does not carry into later tests.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t m) : old_(::umask(m)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

// Keeps the permission bits plus setuid, setgid and sticky, so results compare directly with 0700
// or 0600. A failed `stat` leaves `st` zeroed and gives 0.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Each test gets a fresh private data home, removed again in `TearDown`. `dialogs_` records every
// dialog the code under test shows.
class PrivateHome : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    home_ = test::privateDataHome("tavirel-private");
  }
  void TearDown() override { platform::deleteDirectory(home_.string()); }
  QString homeQ() const { return QString::fromStdString(home_.string()); }

  fs::path home_;
  test::FakeDialogs dialogs_;
};

}  // namespace

TEST_F(PrivateHome, WorkingFolderAndEveryFileInItAreTheOwnersAloneWhateverTheUmask) {
  // With umask 022, new files would be 0644 and folders 0755. The 0600 and 0700 checks below
  // therefore pass only if the code sets modes itself.
  UmaskGuard mask(022);
  // A leftover of an earlier run, open to everyone.
  const fs::path working = home_ / platform::AppFolderName / AppCode;
  fs::create_directories(working / "css");
  writeFile((working / "css" / "old.css").string(), "x");
  // This sets 0777, the widest start the session has to narrow.
  fs::permissions(working, fs::perms::all);

  TPagoraLib session(unpackAssets, &dialogs_);
  // `shown[0]` is read only when the assertion fails, that is, when the list is not empty.
  ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.shown[0].text;
  session.FClientJson = Json{{"code", "200"}, {"data", Json::object()}};
  test::FakePanes panes;
  renderLoginHtmlFile(session, panes, dialogs_, Pane::Chromium1);
  writeAndLoad(session, panes, Pane::Chromium3, "detail.html", "<html></html>");
  // A style sheet that existed with wider rights is narrowed when rewritten.
  const std::string css = session.filePath("css/style.css");
  // The file is 0644 before rewriting, so the later walk shows whether rewriting narrowed it to
  // 0600.
  fs::permissions(css, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  writeFile(css, "[WARNA_BUTTON_LOGIN]\n");
  session.patchStyleSheet(Json{{"code", "200"}, {"data", {{"warna_button_login", "#123456"}}}});
  // The placeholder line becomes the colour value, ending in CRLF.
  EXPECT_EQ(readFile(css), "#123456\r\n");
  ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.shown[0].text;

  EXPECT_EQ(modeOf(session.FPath), 0700u);
  int files = 0, folders = 0;
  for (const auto& e : fs::recursive_directory_iterator(session.FPath)) {
    if (e.is_directory()) {
      ++folders;
      EXPECT_EQ(modeOf(e.path()), 0700u) << e.path();
    } else {
      ++files;
      EXPECT_EQ(modeOf(e.path()), 0600u) << e.path();
    }
  }
  // The minimum counts make sure the walk covered the unpacked tree, so an empty folder cannot
  // pass the mode checks.
  EXPECT_GT(folders, 3);
  EXPECT_GT(files, 20);
  EXPECT_TRUE(fs::exists(session.filePath("login.html")));
  // The leftover file is gone, so the old working folder was replaced rather than merged into.
  EXPECT_FALSE(fs::exists(session.filePath("css/old.css")));
}

// The later start runs on another thread, and `qWaitFor` spins this thread's event loop so `first`
// can answer it.
TEST_F(PrivateHome, LaterStartBringsTheRunningClientToTheFrontAndStaysOut) {
  TSingleInstance first(homeQ());
  ASSERT_TRUE(first.claim());
  int activations = 0;
  first.onActivate = [&] { ++activations; };

  // Two rounds show the running client keeps answering after its first activation, counting one
  // activation per round.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // The later start blocks on its socket, as a separate program would, while
    // the running client answers from its event loop.
    auto later = std::async(std::launch::async, [this] {
      TSingleInstance second(homeQ());
      if (second.claim()) return std::string("claimed");
      return std::string(second.activateRunning() ? "activated" : "no answer");
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 20000));
    EXPECT_EQ(later.get(), "activated");
    EXPECT_EQ(activations, round);
  }
}

TEST_F(PrivateHome, ARunningClientThatDoesNotAnswerIsReported) {
  TSingleInstance probe(homeQ());
  // Holding the lock directly, with nothing listening, stands for a client that owns the lock but
  // never answers.
  QLockFile held(probe.lockPath());
  ASSERT_TRUE(held.tryLock(0));
  TSingleInstance later(homeQ());
  EXPECT_FALSE(later.claim());
  // With no answer, the hand-over shows the already-running text as an information dialog.
  later.handOver(dialogs_);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].text, AlreadyRunningText);
  EXPECT_EQ(dialogs_.shown[0].kind, DialogKind::Information);
}

TEST_F(PrivateHome, LockOfAGoneProcessOrAnEndedClientDoesNotBlock) {
  {
    SCOPED_TRACE("a client that ended");
    // Leaving the scope ends this client, and the next claim must still succeed.
    TSingleInstance first(homeQ());
    ASSERT_TRUE(first.claim());
  }
  QString lockPath;
  {
    TSingleInstance next(homeQ());
    ASSERT_TRUE(next.claim());
    lockPath = next.lockPath();
  }

  SCOPED_TRACE("a crashed client: its lock names a process that is gone");
  QProcess gone;
  // `/bin/true` exits at once, giving a process id whose process has ended.
  gone.start(QStringLiteral("/bin/true"));
  ASSERT_TRUE(gone.waitForStarted());
  const qint64 pid = gone.processId();
  ASSERT_TRUE(gone.waitForFinished());
  QFile lock(lockPath);
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The lock is rewritten as QLockFile lays it out: process id, application name and host name,
  // one per line. A lock whose process on this host is gone counts as stale.
  lock.write(QByteArray::number(pid) + "\ntavirel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  lock.close();
  TSingleInstance afterCrash(homeQ());
  EXPECT_TRUE(afterCrash.claim());
}
