/*
 * Starts the real client against a demo service and drives it for end-to-end tests.
 * ClientTest::SetUp starts the server, then a ClientRun that sets the data home and service URL in
 * the environment before it builds the task runner and the client, and then waits for the login
 * page. The helpers run scripts in a pane through runJavaScript and keep the Qt event loop turning
 * with QTest::qWaitFor until an answer arrives or a condition holds; click, waitPage, signInDemo
 * and openDetail are all built on js and waitJs. The reader helpers send mouse events to a PDF
 * view's viewport and poll the service's state JSON. TearDown resets run_ before server_.
 */
#include "ClientFixture.h"

#include "Reader.h"
#include "ReaderController.h"

#include "TempFolders.h"

#include <QMouseEvent>
#include <optional>
#include <tuple>

namespace e2e {

// Builds the process's one QApplication on the first call through a function-local static, and
// later calls return it. It has to exist before any widget of the client, which is why ClientRun
// calls it before it creates the client.
QApplication& application() {
  // Named and with its fonts, as the client's own start does.
  static QApplication* a = [] {
    QApplication* app = &tavirel::test::application();
    QApplication::setApplicationName(QStringLiteral("Digital Library Tavirel"));
    tavirel::loadApplicationFonts();
    return app;
  }();
  return *a;
}

bool TestClient::start() {
  // Shared: an outcome after the wait gave up must not write into it.
  auto outcome = std::make_shared<std::optional<bool>>();
  // The callback may run at any later point of the event loop, and it only sets the shared
  // optional.
  TClientApp::start([outcome](bool ok) { *outcome = ok; });
  // Longer than any limit of the start's own requests.
  if (!QTest::qWaitFor([&] { return outcome->has_value(); }, 3 * tavirel::VersionReadTimeoutMs)) {
    // This is a non-fatal failure; returning false lets the caller's assertion stop the test.
    ADD_FAILURE() << "the start never ended";
    return false;
  }
  // The first * reaches the optional and the second its bool, the outcome the client reported.
  return **outcome;
}

// The environment is set before the client exists, so the client reads the data home and the
// service URL from it.
ClientRun::ClientRun(const std::string& homeName, const std::string& serviceUrl, tavirel::IDialogs& dialogs,
                     const fs::path& existingHome) {
  if (existingHome.empty()) {
    // A fresh private home with its cache inside; the run owns it and deletes it at the end.
    home_ = tavirel::test::privateDataHome(homeName, tavirel::test::Cache::Inside);
  } else {
    home_ = existingHome;
    // Not owned, so the destructor leaves the folder on disk for later runs.
    ownsHome_ = false;
    // The cache folder is created before XDG_CACHE_HOME points at it.
    fs::create_directories(home_ / "cache");
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
  }
  ::setenv("TAVIREL_SERVICE_URL", serviceUrl.c_str(), 1);
  // Makes sure the application exists before the tasks and the client are built.
  application();
  tasks_ = std::make_unique<tavirel::QtTasks>();
  // The client keeps a reference to the tasks, so tasks_ is created before client_ and destroyed
  // after it.
  client_ = std::make_unique<TestClient>(dialogs, *tasks_);
}

// Called by endClient and again by the destructor; resetting a client_ that is already empty does
// nothing.
void ClientRun::end() {
  tasks_->shutdown();
  client_.reset();
}

ClientRun::~ClientRun() {
  end();
  // The tasks go only after the client that referred to them.
  tasks_.reset();
  // A home passed in by the caller stays on disk.
  if (ownsHome_) tavirel::platform::deleteDirectory(home_.string());
}

void ClientTest::SetUp() {
  // The server comes first, so its base URL exists when the client starts.
  startServer();
  startClient(serviceBase());
}

void ClientTest::startServer() { server_ = std::make_unique<demotest::DemoServer>(); }

// Empty when no server was started, so startClient can run without one.
std::string ClientTest::serviceBase() const { return server_ ? server_->base() : std::string(); }

void ClientTest::startClient(const std::string& serviceUrl, const fs::path& existingHome) {
  // The old run ends, and its owned home is deleted, before the new run sets the environment, so
  // two clients never exist at once.
  run_.reset();
  run_ = std::make_unique<ClientRun>("tavirel-e2e", serviceUrl, dialogs_, existingHome);
  // An ASSERT in a void helper returns only from the helper; the test goes on unless it checks for
  // fatal failures.
  ASSERT_TRUE(run_->client().start()) << "the start was refused";
  run_->client().showMain();
  ASSERT_TRUE(waitLoginPage()) << "no login page";
}

void ClientTest::endClient() { run_->end(); }

void ClientTest::TearDown() {
  // Workers stop before the windows and the service they talk to go.
  run_.reset();
  server_.reset();
}

QVariant ClientTest::js(Pane pane, const QString& script, int timeoutMs) {
  // Shared: a late answer must not write into a finished call.
  struct Result {
    bool done = false;
    QVariant value;
  };
  auto r = std::make_shared<Result>();
  // runJavaScript answers asynchronously through the event loop, which qWaitFor keeps running.
  main().chromium(pane)->page()->runJavaScript(script, [r](const QVariant& v) {
    r->value = v;
    r->done = true;
  });
  (void)QTest::qWaitFor([&] { return r->done; }, timeoutMs);
  return r->value;
}

bool ClientTest::waitJs(Pane pane, const QString& condition, int timeoutMs) {
  // The condition is wrapped so that a thrown error, such as reading a missing element, counts as
  // false, and !! turns any value into a boolean.
  const QString guarded = QStringLiteral("(function(){try{return !!(%1);}catch(e){return false;}})()").arg(condition);
  // Polled at a gentle pace: the page under test shares the CPU with us.
  return QTest::qWaitFor(
      [&] {
        // Each poll may take up to 5 seconds on its own; the outer time-out still bounds the whole
        // wait.
        if (js(pane, guarded, 5000).toBool()) return true;
        QTest::qWait(100);
        return false;
      },
      timeoutMs);
}

bool ClientTest::click(Pane pane, const QString& selector) {
  // The selector goes into a single-quoted script string with its single quotes escaped, so a
  // selector like li[onclick="app.topChart()"] passes intact and a quote inside an attribute value
  // does not end the string.
  const QString s = QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return false;e.click();return true;})()")
                        .arg(QStringLiteral("'") + QString(selector).replace(QLatin1Char('\''), QStringLiteral("\\'")) +
                             QStringLiteral("'"));
  return js(pane, s).toBool();
}

bool ClientTest::waitPage(Pane pane, const QString& file, const QString& extraCondition) {
  // Every part must hold: the document fully loaded, its path ending in /file, the page's app
  // object defined, and the extra condition. The slash matters: endsWith('/detail.html') does not
  // match index_detail.html or category_detail.html.
  const QString cond = QStringLiteral(
                           "document.readyState==='complete' && location.pathname.endsWith('/%1') && "
                           "typeof app!=='undefined' && (%2)")
                           .arg(file, extraCondition);
  return waitJs(pane, cond);
}

bool ClientTest::waitLoginPage() {
  return waitFront(Pane::Chromium1) &&
         waitPage(Pane::Chromium1, QStringLiteral("login.html"), QStringLiteral("document.getElementById('login_form')"));
}

void ClientTest::submitLogin(const QString& email, const QString& password) {
  // Fills the email and kata_sandi fields and clicks the form's submit button, so the page's own
  // submit handling runs.
  js(Pane::Chromium1, QStringLiteral("document.getElementById('email').value='%1';"
                                     "document.getElementById('kata_sandi').value='%2';"
                                     "document.querySelector('#login_form button[type=submit]').click();true")
                          .arg(email, password));
}

void ClientTest::signInDemo() {
  submitLogin(QStringLiteral("demo@tavirel.id"), QStringLiteral("demo1234"));
  ASSERT_TRUE(waitPage(Pane::Chromium1, QStringLiteral("index.html"),
                       QStringLiteral("document.querySelectorAll('.section-item').length>0")))
      << "no home page after signing in";
}

int ClientTest::waitDialog(const std::string& text, int timeoutMs) {
  int found = -1;
  (void)QTest::qWaitFor(
      [&] {
        // Each poll scans the whole list and keeps the last index whose text matches exactly, so
        // when two dialogs have the same text the later one is returned; found stays -1 when none
        // came before the time-out.
        for (std::size_t i = 0; i < dialogs_.shown.size(); ++i)
          if (dialogs_.shown[i].text == text) found = static_cast<int>(i);
        return found >= 0;
      },
      timeoutMs);
  return found;
}

bool ClientTest::openDetail(const demo::Book& book) {
  const QString search = QStringLiteral(
                             "(function(){var a=[].slice.call(document.querySelectorAll('.search-panel .dropdown-menu a'))"
                             ".filter(function(x){return x.textContent==='ISBN';})[0];a.click();"
                             "document.getElementById('keyword').value='%1';"
                             "document.querySelector('.icon-search').click();return true;})()")
                             .arg(QString::fromStdString(book.isbn));
  // The library button and ShowBrowserPane bring back the home pane, whose header search is used.
  main().btnLibrary->click();
  main().ShowBrowserPane(Pane::Chromium1);
  if (!js(Pane::Chromium1, search).toBool()) return false;
  // Finds the result link whose onclick holds the book id between non-word characters, so id 12
  // matches open('12') but not open('123').
  const QString link = QStringLiteral(
                           "[].slice.call(document.querySelectorAll('#contents .list-item a'))"
                           ".filter(function(x){return /\\W%1\\W/.test(x.getAttribute('onclick'));})[0]")
                           .arg(QString::fromStdString(book.id));
  // The link expression is the extra condition, so a results page from an earlier search that
  // lacks this book does not pass.
  if (!waitPage(Pane::Chromium7, QStringLiteral("search_result.html"), link)) return false;
  if (!js(Pane::Chromium7, QStringLiteral("(function(){var a=%1;a.click();return true;})()").arg(link)).toBool())
    return false;
  if (!waitFront(Pane::Chromium3)) return false;
  // The detail page counts as ready once its read button exists and its text shows the book's
  // ISBN.
  return waitPage(Pane::Chromium3, QStringLiteral("detail.html"),
                  QStringLiteral("document.querySelector('.btn-baca') && document.body.textContent.indexOf('%1')>=0")
                      .arg(QString::fromStdString(book.isbn)));
}

tavirel::TPdfControl* ClientTest::waitBookInTab(const std::string& id, int tab) {
  tavirel::TPdfControl* view = nullptr;
  const bool ok = QTest::qWaitFor(
      [&] {
        // The view and the registry's book of the tab are read again on each poll, and all three
        // conditions must hold together.
        view = client().reader().view(tab);
        const tavirel::TDetailBook* b = client().reader().reader().registry().bookOfTab(tab);
        return view && view->PageCount() > 0 && b && b->id == id;
      },
      60000);
  // Null on time-out, even when a view existed by then.
  return ok ? view : nullptr;
}

void ClientTest::drawRectangle(tavirel::TPdfControl* view) {
  // The rectangle tool is chosen before the drag.
  main().btnAnnotRect->click();
  const QRect page = view->GetPageRect();
  // A drag from 60,100 to 200,150 past the page's top-left corner, which makes a 140 by 50
  // rectangle.
  const QPointF from(page.left() + 60, page.top() + 100), to(page.left() + 200, page.top() + 150);
  // Press, move and release, with the left button held until the release; sendEvent delivers each
  // one straight to the viewport.
  for (auto [type, pos, held] : {std::tuple{QEvent::MouseButtonPress, from, Qt::MouseButtons(Qt::LeftButton)},
                                 std::tuple{QEvent::MouseMove, to, Qt::MouseButtons(Qt::LeftButton)},
                                 std::tuple{QEvent::MouseButtonRelease, to, Qt::MouseButtons(Qt::NoButton)}}) {
    QMouseEvent ev(type, pos, view->viewport()->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &ev);
  }
}

void ClientTest::highlightLongestBodyLine(tavirel::TPdfControl* view, int romawi, QString& line) {
  while (view->PageIndex() < romawi) main().btnNext->click();
  line.clear();
  // Splits the page text on CRLF and keeps its longest trimmed line.
  for (const QString& l : view->CurrentPageText().split(QStringLiteral("\r\n")))
    if (l.trimmed().size() > line.size()) line = l.trimmed();
  // The line needs at least four words.
  ASSERT_GE(line.split(u' ').size(), 4) << line.toStdString();
  // The line's character offset gives its text rectangles; the first and last, mapped to device
  // coordinates and united, span the whole line.
  const int at = static_cast<int>(view->CurrentPageText().indexOf(line));
  const auto rects = view->GetTextRects(at, static_cast<int>(line.size()));
  ASSERT_FALSE(rects.empty());
  const QRectF r = view->PageToDevice(rects.front()).united(view->PageToDevice(rects.back()));
  QTest::mouseClick(main().btnAnnotHighlight, Qt::LeftButton);
  // The drag runs from 1 pixel inside the left end to 1 pixel inside the right end at the line's
  // middle height, passing through the centre.
  const QPointF from(r.left() + 1, r.center().y()), to(r.right() - 1, r.center().y());
  for (auto [type, pos, held] : {std::tuple{QEvent::MouseButtonPress, from, Qt::MouseButtons(Qt::LeftButton)},
                                 std::tuple{QEvent::MouseMove, r.center(), Qt::MouseButtons(Qt::LeftButton)},
                                 std::tuple{QEvent::MouseMove, to, Qt::MouseButtons(Qt::LeftButton)},
                                 std::tuple{QEvent::MouseButtonRelease, to, Qt::MouseButtons(Qt::NoButton)}}) {
    QMouseEvent ev(type, pos, view->viewport()->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &ev);
  }
}

void ClientTest::returnShownBook(const demo::Book& book, const char* list, demo::Json& state) {
  main().btnReturn->click();
  // The return question must come within one second, and it must be a Confirmation.
  const int asked = waitDialog(tavirel::ReturnQuestion, 1000);
  ASSERT_GE(asked, 0);
  EXPECT_EQ(dialogs_.shown[static_cast<std::size_t>(asked)].kind, tavirel::DialogKind::Confirmation);
  waitServiceHolds(book, list, state);
}

void ClientTest::waitServiceHolds(const demo::Book& book, const char* list, demo::Json& state) {
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The state is fetched again on each poll, so on success the caller holds the state that
        // showed the entry; on time-out the failure message dumps it.
        state = service().stateJson();
        return findIn(state[list], book.id) != nullptr;
      },
      LoadTimeoutMs))
      << state.dump(1);
}

// Returns a pointer into list, which stays valid only while that JSON lives; null when no entry
// matches.
const demo::Json* ClientTest::findIn(const demo::Json& list, const std::function<bool(const demo::Json&)>& pred) {
  for (const auto& e : list)
    if (pred(e)) return &e;
  return nullptr;
}

}  // namespace e2e
