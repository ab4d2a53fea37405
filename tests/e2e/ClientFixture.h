#pragma once
// The real client against the demo service on a free loopback port, driven
// through its pages the way a member does: scripts that fill forms and click
// the elements, and waits on what the panes and the service then show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "BrowserPane.h"
#include "Catalogue.h"
#include "DemoServer.h"
#include "FakePorts.h"
#include "Main.h"
#include "PdfControl.h"
#include "Platform.h"
#include "QtPorts.h"
#include "Shell.h"
#include "TestApplication.h"

namespace e2e {

namespace fs = std::filesystem;
using tavirel::Pane;

inline constexpr int LoadTimeoutMs = 30000;

QApplication& application();

// The client as the tests start it: start() handles events until the outcome
// that main() gets through its callback is there.
class TestClient : public tavirel::TClientApp {
 public:
  using TClientApp::TClientApp;
  bool start();
};

// A client started as main() starts it, on a private data home of its own and
// talking to `serviceUrl`; it ends as main() ends it, and the home goes with it.
class ClientRun {
 public:
  // With `existingHome`, that folder is the data home and stays after the run
  // (a later run, or another process, uses it too).
  ClientRun(const std::string& homeName, const std::string& serviceUrl, tavirel::IDialogs& dialogs,
            const fs::path& existingHome = {});
  ~ClientRun();
  ClientRun(const ClientRun&) = delete;
  ClientRun& operator=(const ClientRun&) = delete;

  TestClient& client() { return *client_; }
  // What main() does after its event loop: the workers are told to stop, then the client goes.
  void end();

 private:
  fs::path home_;
  bool ownsHome_ = true;
  std::unique_ptr<tavirel::QtTasks> tasks_;
  std::unique_ptr<TestClient> client_;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The two halves of SetUp: the demo service, then a client at its login page.
  void startServer();
  void startClient(const std::string& serviceUrl, const fs::path& existingHome = {});
  std::string serviceBase() const;

  tavirel::TFormMain& main() { return run_->client().main(); }
  tavirel::TClientApp& client() { return run_->client(); }
  demo::DemoService& service() { return server_->service(); }
  demotest::Api api() { return demotest::Api(server_->port()); }

  // Runs a script in a pane and waits for its value (invalid on time-out).
  QVariant js(Pane pane, const QString& script, int timeoutMs = 10000);
  // Waits until a script in the pane yields true.
  bool waitJs(Pane pane, const QString& condition, int timeoutMs = LoadTimeoutMs);
  int count(Pane pane, const QString& selector) {
    return js(pane, QStringLiteral("document.querySelectorAll('%1').length").arg(selector)).toInt();
  }
  // Clicks the first element matching a selector; false when there is none.
  bool click(Pane pane, const QString& selector);
  bool inFront(Pane pane) { return main().panelBrowser->currentWidget() == main().chromium(pane); }
  bool waitFront(Pane pane, int timeoutMs = LoadTimeoutMs) {
    return QTest::qWaitFor([&] { return inFront(pane); }, timeoutMs);
  }
  // Waits for a page of the working folder, fully loaded, in the pane.
  bool waitPage(Pane pane, const QString& file, const QString& extraCondition = QStringLiteral("true"));
  // The login page in Chromium1, ready for typing.
  bool waitLoginPage();
  // Fills the login form and submits it.
  void submitLogin(const QString& email, const QString& password);
  // Signs the demo member in and waits for the home page with its sections.
  void signInDemo();
  // Waits for a dialog with this text; returns its index or -1.
  int waitDialog(const std::string& text, int timeoutMs = LoadTimeoutMs);
  // Finds the book by its ISBN from the home page's search and opens its
  // detail page; false when a step did not come (pages of an earlier book
  // still shown are waited out).
  bool openDetail(const demo::Book& book);
  // The view of `tab` once it holds the book `id` with its pages; null when
  // it does not within a minute.
  tavirel::TPdfControl* waitBookInTab(const std::string& id, int tab);
  // A rectangle drawn with the mouse on the view's page, as a member does.
  void drawRectangle(tavirel::TPdfControl* view);
  // Turns to the first body page (after `romawi` front pages) and drags the
  // highlighter over its longest line, the tool chosen first; `line` is it.
  void highlightLongestBodyLine(tavirel::TPdfControl* view, int romawi, QString& line);
  // Waits until the service's `list` ("returns", "annotations", "copy_logs")
  // holds an entry of the book; `state` is the service's state then.
  void waitServiceHolds(const demo::Book& book, const char* list, demo::Json& state);
  // "Selesai Baca" on the book shown, the question answered yes, then
  // waitServiceHolds.
  void returnShownBook(const demo::Book& book, const char* list, demo::Json& state);
  // The first entry of a list of the service's state that `pred` takes.
  static const demo::Json* findIn(const demo::Json& list, const std::function<bool(const demo::Json&)>& pred);
  // The first entry of the book (by "id_konten").
  static const demo::Json* findIn(const demo::Json& list, const std::string& idKonten) {
    return findIn(list, [&](const demo::Json& e) { return e.value("id_konten", "") == idKonten; });
  }
  // What main() does after its event loop: the workers are told to stop, then the client goes.
  void endClient();

  tavirel::test::FakeDialogs dialogs_;

 private:
  std::unique_ptr<demotest::DemoServer> server_;
  std::unique_ptr<ClientRun> run_;
};

}  // namespace e2e
