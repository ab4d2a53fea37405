// The start against a service that accepts connections and never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

// A listening socket nobody accepts from: connections complete in the
// kernel's backlog, and no byte ever comes back.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class SilentServiceStart : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tavirel-start-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "cache");
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("TAVIREL_SERVICE_URL", listener_.base().c_str(), 1);
    e2e::application();
    tasks_ = std::make_unique<QtTasks>();
    client_ = std::make_unique<e2e::TestClient>(dialogs_, *tasks_);
  }
  void TearDown() override {
    tasks_->shutdown();
    client_.reset();
    tasks_.reset();
    platform::deleteDirectory(home_.string());
  }
  static QWidget* splash() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("FormSplash") && w->isVisible()) return w;
    return nullptr;
  }

  fs::path home_;
  SilentListener listener_;
  test::FakeDialogs dialogs_;
  std::unique_ptr<QtTasks> tasks_;
  std::unique_ptr<e2e::TestClient> client_;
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

}  // namespace
