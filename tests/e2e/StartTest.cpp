// The start against a service that accepts connections and never answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "ClientFixture.h"
#include "FakePorts.h"
#include "Platform.h"
#include "QtPorts.h"
#include "MessageDispatcher.h"
#include "PagoraLibs.h"
#include "Shell.h"
#include "TempFolders.h"
#include "TestServers.h"

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

class SilentServiceStart : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<e2e::ClientRun>("tavirel-start", listener_.base(), dialogs_);
    client_ = &run_->client();
  }
  void TearDown() override { run_.reset(); }
  static QWidget* splash() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("FormSplash") && w->isVisible()) return w;
    return nullptr;
  }

  test::SilentListener listener_;
  test::FakeDialogs dialogs_;
  std::unique_ptr<e2e::ClientRun> run_;
  e2e::TestClient* client_ = nullptr;
};

}  // namespace

TEST_F(SilentServiceStart, TheSplashKeepsHandlingEventsAndTheLimitEndsTheWait) {
  bool splashAlive = false;
  // Runs only if the UI thread is free to handle events while the requests wait.
  QTimer::singleShot(8000, [&] { splashAlive = splash() != nullptr && !client_->main().isVisible(); });
  EXPECT_FALSE(client_->start());
  EXPECT_TRUE(splashAlive);
  // The version check's own limit ended the wait, with its connection message.
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].kind, DialogKind::Warning);
  EXPECT_EQ(dialogs_.shown[0].text, "#301 " + readTimeoutText(VersionReadTimeoutMs));
}

TEST_F(SilentServiceStart, ClosingTheSplashDuringTheWaitEndsTheStart) {
  QTimer::singleShot(1500, [] {
    if (QWidget* w = splash()) w->close();
  });
  EXPECT_FALSE(client_->start());
  EXPECT_TRUE(dialogs_.shown.empty());
}

namespace {

class ClientLifetime : public e2e::ClientTest {};

TEST_F(ClientLifetime, TheSessionOutlivesTheClosedMainWindowAndGoesWithTheClient) {
  const fs::path folder = client().session().FPath;
  ASSERT_TRUE(main().close());
  // What is still wired to the session finds it after the close.
  EXPECT_TRUE(fs::exists(folder / "login.html"));
  client().dispatcher().loadLoginPage();
  EXPECT_TRUE(client().state().AppClosing);  // the window's close, seen through the shared state
  endClient();
  EXPECT_FALSE(fs::exists(folder));
}

// The member closes the main window while the registration and help windows
// are still open: the client ends, as it does with the main window alone.
TEST_F(ClientLifetime, ClosingTheMainWindowEndsTheClientWhateverElseIsOpen) {
  std::vector<QWidget*> others;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("tavirel::TFormRegistrasi") || w->inherits("tavirel::TFormHelp")) {
      w->show();
      others.push_back(w);
    }
  }
  ASSERT_EQ(others.size(), 2u);
  ASSERT_TRUE(main().isVisible());
  QTimer::singleShot(0, &main(), [this] { main().close(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(10000);
  EXPECT_EQ(QCoreApplication::exec(), 0) << "the client went on after its main window was closed";
  for (QWidget* w : others) EXPECT_FALSE(w->isVisible());
}

}  // namespace
