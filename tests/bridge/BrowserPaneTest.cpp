/*
 * Drives BrowserPane with a real web engine: page calls reaching the message callback, console
 * output in the bridge log category, the sign-in script, software drawing, engine switch
 * composition, and the navigation and request guards. The tests that load pages make a profile
 * with BrowserPane::createProfile in a temporary folder, build a pane on it, show it, load a local
 * file and wait on QTest::qWaitFor. Each of them destroys the pane before deleting the profile the
 * pane was built on. Log checks install recordMessage as the Qt message handler and restore the
 * previous handler and filter rules at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <memory>
#include <thread>

#include <httplib.h>

#include "BrowserPane.h"
#include "MessageDispatcher.h"
#include "ServerThread.h"
#include "TestApplication.h"
#include "Text.h"

using namespace tavirel;

namespace {

// Renders a message as name(args), with integer arguments as "#n" and strings in single quotes,
// unescaped. For example, loadMoreChart with the integer 7 gives "loadMoreChart(#7)".
std::string describe(const ProcessMessage& m) {
  std::string out = m.name + "(";
  for (std::size_t i = 0; i < m.args.size(); ++i) {
    if (i) out += ", ";
    if (std::holds_alternative<std::int32_t>(m.args[i])) out += "#" + std::to_string(std::get<std::int32_t>(m.args[i]));
    else out += "'" + std::get<std::string>(m.args[i]) + "'";
  }
  return out + ")";
}

// The page calls the app object both in the head and in the body, and once from a timer, so the
// bridge must queue early calls and deliver all of them in order.
TEST(BrowserPane, AppCallsArriveInOrderWithTheirNamesAndTypedArguments) {
  test::application();
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // The first calls run in the head, before the channel can be ready.
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>\n"
      "app.forgotPass();\n"
      "app.kategoriKonten('12', '1', '4', 'Novel');\n"
      "</script></head><body><p>x</p><script>\n"
      "app.searching('abc', 'Kalimat');\n"
      "app.searchResult('abc', 'Kalimat', 3);\n"
      "app.executeLogin('', '');\n"
      "app.loadMoreChart('7');\n"
      "app.registerPage();\n"
      "app.detail(\"it's \\\"q\\\" \\u00e9\");\n"
      "app.changeDept('4');\n"
      "window.setTimeout(function(){ app.back(); }, 50);\n"
      "</script></body></html>\n";
  const QString file = work.path() + QStringLiteral("/page.html");
  // The page is written into the working folder because the pane only serves files from there.
  writeFile(file.toStdString(), page);

  std::vector<std::pair<Pane, std::string>> got;
  std::vector<std::string> senders;
  auto* profile = BrowserPane::createProfile(work.path(), nullptr);
  auto pane = std::make_unique<BrowserPane>(
      Pane::Chromium5, profile, work.path(),
      [&](Pane p, const ProcessMessage& m) {
        got.emplace_back(p, describe(m));
        senders.push_back(m.senderPage);
      },
      nullptr);
  pane->resize(400, 300);
  pane->show();
  pane->loadLocalFile(file);

  // The expected list shows the bridge's rewriting. kategoriKonten('12','1','4','Novel') arrives
  // as ('4','12','1','Novel'). searching gets #1, and searchResult becomes searching with #3.
  // executeLogin becomes login and registerPage becomes register. The string '7' becomes #7,
  // forgotPass carries its own name as its argument, and changeDept gains an empty second
  // argument.
  const std::vector<std::string> expected = {
      "forgotPass('forgotPass')",
      "kategoriKonten('4', '12', '1', 'Novel')",
      "searching('abc', 'Kalimat', #1)",
      "searching('abc', 'Kalimat', #3)",
      "login('', '')",
      "loadMoreChart(#7)",
      "register()",
      "detail('it's \"q\" \xC3\xA9')",
      "changeDept('4', '')",
      "back()",
  };
  // The wait stops at the expected count, and the list is then compared for equality, so an extra
  // or reordered message still fails.
  EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() >= expected.size(); }, 60000));
  std::vector<std::string> names;
  for (const auto& [p, s] : got) {
    EXPECT_EQ(p, Pane::Chromium5);
    names.push_back(s);
  }
  EXPECT_EQ(names, expected);
  // Each message says the page it came from: the pane's, not the script's word.
  EXPECT_EQ(senders, std::vector<std::string>(got.size(), "page.html"));
  // The pane is released first because it still uses the profile; deleting the profile before it
  // would leave the pane pointing at freed memory.
  pane.reset();
  delete profile;
}

// One captured log line. The category is kept so that sawLine can ignore output from anything
// other than the bridge.
struct LoggedLine {
  QtMsgType type;
  QString category;
  QString text;
};
// The message handler can be called from any thread that logs, so every access to logged goes
// through this mutex.
QMutex loggedMutex;
std::vector<LoggedLine> logged;

// A message without a category is stored with an empty category, which never matches the bridge
// category.
void recordMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& text) {
  QMutexLocker lock(&loggedMutex);
  logged.push_back({type, QString::fromUtf8(ctx.category ? ctx.category : ""), text});
}

// True when any captured line of this type in the "tavirel.bridge" category contains part.
bool sawLine(QtMsgType type, const QString& part) {
  QMutexLocker lock(&loggedMutex);
  for (const auto& l : logged)
    if (l.type == type && l.category == QLatin1String("tavirel.bridge") && l.text.contains(part)) return true;
  return false;
}

TEST(BrowserPane, ConsoleMessagesAndErrorsGoToTheBridgeCategory) {
  test::application();
  // The rule enables debug output for every category under tavirel, so the page's console.log
  // lines reach the handler as debug messages.
  QLoggingCategory::setFilterRules(QStringLiteral("tavirel.*.debug=true"));
  const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString file = work.path() + QStringLiteral("/console.html");
  writeFile(file.toStdString(),
            "<!DOCTYPE html><html><body><script>\n"
            "console.log('hello from the page');\n"
            "console.error('typed by the member');\n"
            "noSuchFunction();\n"
            "</script></body></html>\n");
  auto* profile = BrowserPane::createProfile(work.path(), nullptr);
  auto pane = std::make_unique<BrowserPane>(
      Pane::Chromium4, profile, work.path(), [](Pane, const ProcessMessage&) {}, nullptr);
  pane->show();
  pane->loadLocalFile(file);
  // The uncaught call is the script's last statement. Once its warning is seen, the earlier lines
  // are checked without a further wait.
  EXPECT_TRUE(QTest::qWaitFor([] { return sawLine(QtWarningMsg, QStringLiteral("noSuchFunction")); }, 60000));
  // A console line names the pane, then the text, then the source file and line in brackets.
  EXPECT_TRUE(sawLine(QtDebugMsg, QStringLiteral("Chromium4 console: hello from the page (console.html:")));
  EXPECT_TRUE(sawLine(QtWarningMsg, QStringLiteral("Chromium4 script error: Uncaught")));
  // What the page itself writes is never more than a debug line.
  EXPECT_TRUE(sawLine(QtDebugMsg, QStringLiteral("typed by the member")));
  // console.error from the page must not be raised to a warning, so page text cannot pose as an
  // engine error.
  EXPECT_FALSE(sawLine(QtWarningMsg, QStringLiteral("typed by the member")));
  pane.reset();
  delete profile;
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
}

// The dispatcher's script at sign-in reaches the pane once its next page has
// loaded: it must disable the button where there is one and fail nowhere.
TEST(BrowserPane, TheSignInScriptDisablesTheButtonWhereThereIsOneAndFailsNowhere) {
  // One pane is reused for both rows, so the second row also proves that the script does no harm
  // on a page loaded after the first.
  test::application();
  QLoggingCategory::setFilterRules(QStringLiteral("tavirel.*.debug=true"));
  const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  auto* profile = BrowserPane::createProfile(work.path(), nullptr);
  auto pane = std::make_unique<BrowserPane>(
      Pane::Chromium1, profile, work.path(), [](Pane, const ProcessMessage&) {}, nullptr);
  pane->show();
  struct Row {
    const char* name;
    const char* body;
    const char* disabled;  // the button's state afterwards
  };
  // On the row with the button the script must leave it disabled ("true"); on the row without one,
  // the probe reports "none".
  for (const Row& row : {Row{"login", "<button id=\"btnLogin\">Masuk</button>", "true"},
                         Row{"loading", "<p>Memuat...</p>", "none"}}) {
    SCOPED_TRACE(row.name);
    const QString file = work.path() + QStringLiteral("/%1.html").arg(QString::fromLatin1(row.name));
    writeFile(file.toStdString(), std::string("<!DOCTYPE html><html><body>") + row.body + "</body></html>\n");
    pane->loadLocalFile(file);
    // The script is queued right after the load starts. The pane has to hold it until that page
    // has loaded, which is what this test relies on.
    pane->runScript(QString::fromUtf8(DisableLoginButtonScript));
    // Runs after it: once this is seen, the script before it has run.
    const QString marker = QStringLiteral("after the sign-in script on ") + QString::fromLatin1(row.name);
    // The marker line is logged by a script queued after the sign-in script, so seeing it means
    // the earlier script has already run on this page.
    pane->runScript(QStringLiteral("console.log('%1');").arg(marker));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sawLine(QtDebugMsg, marker); }, 60000));
    QString state;
    // The braces form a block whose last expression is the result: "true" or "false" for the
    // button, or "none" without one.
    pane->page()->runJavaScript(
        QStringLiteral("{ const b = document.getElementById('btnLogin'); b ? String(b.disabled) : 'none'; }"),
        [&](const QVariant& v) { state = v.toString(); });
    // state stays empty until the callback runs, and each result is non-empty, so an empty state
    // means no answer yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isEmpty(); }, 60000));
    EXPECT_EQ(state, QString::fromLatin1(row.disabled));
    EXPECT_FALSE(sawLine(QtWarningMsg, QStringLiteral("Chromium1 script error")));
  }
  pane.reset();
  delete profile;
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
}

TEST(BrowserPane, WithoutTheGpuThePaneDrawsThePageInSoftware) {
  test::application();
  // The check only makes sense when the engine runs with the GPU switched off through its
  // environment flags; otherwise the test is skipped.
  if (!qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--disable-gpu")))
    GTEST_SKIP() << "the engine runs with the GPU here";
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString file = work.path() + QStringLiteral("/red.html");
  writeFile(file.toStdString(),
            "<!DOCTYPE html><html><body style='margin:0'>"
            "<div style='width:200px;height:100px;background:#ff0000'></div>"
            "<script>window.addEventListener('load', function () { app.back(); });</script></body></html>\n");
  bool loaded = false;
  // The profile chooses the drawing for whoever did not before the application.
  auto* profile = BrowserPane::createProfile(work.path(), nullptr);
  // Creating the profile is what must switch the Qt Quick backend to software drawing.
  EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
  auto pane = std::make_unique<BrowserPane>(
      Pane::Chromium2, profile, work.path(), [&](Pane, const ProcessMessage&) { loaded = true; }, nullptr);
  pane->resize(300, 200);
  pane->show();
  pane->loadLocalFile(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000));
  // The page's red box reaches the widget's pixels.
  auto redPixels = [&] {
    // Every second pixel is sampled in both directions. At a device pixel ratio of 1, the 200×100
    // red box covers about 100×50 = 5000 samples, so more than 3000 means most of the box was
    // drawn.
    const QImage shot = pane->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) {
        const QColor c = shot.pixelColor(x, y);
        red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
      }
    return red;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return redPixels() > 3000; }, 20000)) << redPixels();
  pane.reset();
  delete profile;
}

// engineFlags trims the given switches and appends each of its own switches that the member did
// not already give, either in the given text or after --webEngineArgs on the command line. For
// example, "  --disable-gpu " becomes "--disable-gpu " followed by all four additions. Given
// --no-zygote, it leaves out --no-unsandboxed-zygote. A switch counts as given only when its whole
// name matches, so --js-flags-extra does not stand for --js-flags.
TEST(BrowserPane, EngineSwitchesAreAddedWhereTheMemberGaveNone) {
  const QString webrtc = QStringLiteral(" --force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  const QString all =
      QStringLiteral("--renderer-process-limit=1 --js-flags=--lite-mode --no-unsandboxed-zygote") + webrtc;
  struct Case {
    const char* given;
    QStringList arguments;
    QString expected;
  } cases[] = {
      {"", {}, all},
      {"  --disable-gpu ", {}, QStringLiteral("--disable-gpu ") + all},
      {"--renderer-process-limit=3 --js-flags=--expose-gc",
       {},
       QStringLiteral("--renderer-process-limit=3 --js-flags=--expose-gc --no-unsandboxed-zygote") + webrtc},
      // Given on the command line after --webEngineArgs.
      {"--disable-gpu",
       {QStringLiteral("tavirel"), QStringLiteral("--webEngineArgs"), QStringLiteral("--js-flags=--max-lazy")},
       QStringLiteral("--disable-gpu --renderer-process-limit=1 --no-unsandboxed-zygote") + webrtc},
      // Without any zygote there is no second one to leave out.
      {"--no-sandbox --no-zygote", {}, QStringLiteral("--no-sandbox --no-zygote --renderer-process-limit=1 --js-flags=--lite-mode") + webrtc},
      // A WebRTC policy the member chose stands.
      {"--force-webrtc-ip-handling-policy=default_public_interface_only",
       {},
       QStringLiteral("--force-webrtc-ip-handling-policy=default_public_interface_only "
                      "--renderer-process-limit=1 --js-flags=--lite-mode --no-unsandboxed-zygote")},
      // A switch that only begins like one of ours is not ours.
      {"--js-flags-extra --renderer-process-limitless",
       {},
       QStringLiteral("--js-flags-extra --renderer-process-limitless ") + all},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QString::fromLatin1(BrowserPane::engineFlags(c.given, c.arguments)), c.expected) << c.given;
  // The ones already added are not added twice.
  const QByteArray once = BrowserPane::engineFlags("--disable-gpu", {});
  // Feeding the result back in must leave it unchanged, because every added switch is now present.
  EXPECT_EQ(BrowserPane::engineFlags(once, {}), once);
}

// Navigation is allowed to about:blank and to local files under root, including paths with spaces.
// A path whose ".." climbs out of root is refused, and so is a folder that only shares root as a
// string prefix ("-evil"). Web and javascript: addresses are refused as well.
TEST(BrowserPane, NavigationStaysInsideTheWorkingFolder) {
  const QString root = QStringLiteral("/tmp/PGR58216c4");
  EXPECT_TRUE(GuardedPage::allowed(QUrl(QStringLiteral("about:blank")), root));
  EXPECT_TRUE(GuardedPage::allowed(QUrl::fromLocalFile(root + QStringLiteral("/index.html")), root));
  EXPECT_TRUE(GuardedPage::allowed(QUrl::fromLocalFile(root + QStringLiteral("/a b/detail.html")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl::fromLocalFile(root + QStringLiteral("/../etc/passwd")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl::fromLocalFile(QStringLiteral("/tmp/PGR58216c4-evil/x.html")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl(QStringLiteral("https://example.com/")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl(QStringLiteral("javascript:alert(1)")), root));
}

// Requests are judged by URL, resource type and root. Any type may load a file inside root, unless
// it is a link that resolves outside it. The service origin read from TAVIREL_SERVICE_URL may
// serve only images, fonts and stylesheets, and only on its exact scheme, host and port. data:
// images pass, while other schemes (ftp, qrc, chrome, ws) and other origins are refused.
TEST(BrowserPane, RequestsReachOnlyTheWorkingFolderAndTheServicesImagesFontsAndStyles) {
  using R = QWebEngineUrlRequestInfo;
  ::setenv("TAVIREL_SERVICE_URL", "https://perpus.example.id", 1);
  QTemporaryDir work, outside;
  ASSERT_TRUE(work.isValid() && outside.isValid());
  const QString root = work.path();
  writeFile((outside.path() + QStringLiteral("/secret.txt")).toStdString(), "secret");
  // A link inside the folder that leads out of it.
  ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/secret.txt"), root + QStringLiteral("/link.txt")));
  const auto file = [](const QString& p) { return QUrl::fromLocalFile(p); };
  struct Case {
    QUrl url;
    R::ResourceType type;
    bool allowed;
  } cases[] = {
      {file(root + QStringLiteral("/index.html")), R::ResourceTypeMainFrame, true},
      {file(root + QStringLiteral("/js/main.js")), R::ResourceTypeScript, true},
      {file(root + QStringLiteral("/data.json")), R::ResourceTypeXhr, true},
      {file(QStringLiteral("/etc/hostname")), R::ResourceTypeXhr, false},
      {file(QStringLiteral("/etc/hostname")), R::ResourceTypeImage, false},
      {file(QStringLiteral("/etc/hostname")), R::ResourceTypeSubFrame, false},
      {file(root + QStringLiteral("/../x/secret.txt")), R::ResourceTypeXhr, false},
      {file(root + QStringLiteral("-evil/x.html")), R::ResourceTypeMainFrame, false},
      {file(root + QStringLiteral("/link.txt")), R::ResourceTypeXhr, false},
      {QUrl(QStringLiteral("https://perpus.example.id/prod/img/cover/1.jpg")), R::ResourceTypeImage, true},
      {QUrl(QStringLiteral("https://perpus.example.id/fonts/a.woff")), R::ResourceTypeFontResource, true},
      {QUrl(QStringLiteral("https://perpus.example.id/css/a.css")), R::ResourceTypeStylesheet, true},
      // Any other origin, whatever the type: another host, scheme or port.
      {QUrl(QStringLiteral("http://127.0.0.1:8765/fonts/a.woff")), R::ResourceTypeFontResource, false},
      {QUrl(QStringLiteral("https://cdn.example.id/a.css")), R::ResourceTypeStylesheet, false},
      {QUrl(QStringLiteral("http://perpus.example.id/prod/img/cover/1.jpg")), R::ResourceTypeImage, false},
      {QUrl(QStringLiteral("https://perpus.example.id:8443/prod/img/cover/1.jpg")), R::ResourceTypeImage, false},
      {QUrl(QStringLiteral("https://cdn.example.id/a.js")), R::ResourceTypeScript, false},
      {QUrl(QStringLiteral("https://perpus.example.id/api/wl/menu")), R::ResourceTypeXhr, false},
      {QUrl(QStringLiteral("https://perpus.example.id/")), R::ResourceTypeSubFrame, false},
      {QUrl(QStringLiteral("https://perpus.example.id/")), R::ResourceTypeMainFrame, false},
      {QUrl(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")), R::ResourceTypeImage, true},
      {QUrl(QStringLiteral("ftp://perpus.example.id/a.png")), R::ResourceTypeImage, false},
      {QUrl(QStringLiteral("qrc:/assets/loading.html")), R::ResourceTypeSubFrame, false},
      {QUrl(QStringLiteral("chrome://version")), R::ResourceTypeSubFrame, false},
      {QUrl(QStringLiteral("ws://127.0.0.1:8765/")), R::ResourceTypeXhr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaneRequestGuard::allowed(c.url, c.type, root), c.allowed) << c.url.toString().toStdString();
  ::unsetenv("TAVIREL_SERVICE_URL");
}

// Each probe in the page stores either "read…" or "refused" under its key in window.results, and
// the test reads that object back from C++.
TEST(BrowserPane, APageCannotReadLocalFilesOutsideTheWorkingFolder) {
  test::application();
  QTemporaryDir work, outside;
  ASSERT_TRUE(work.isValid() && outside.isValid());
  // A real 4×4 PNG is built in memory so that an image probe's onload fires only when the bytes
  // actually arrive.
  QByteArray png;
  {
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    img.save(&buf, "PNG");
  }
  const std::string pngBytes(png.constData(), static_cast<std::size_t>(png.size()));
  writeFile((work.path() + QStringLiteral("/pic.png")).toStdString(), pngBytes);
  writeFile((work.path() + QStringLiteral("/inside.txt")).toStdString(), "inside-ok");
  writeFile((outside.path() + QStringLiteral("/pic.png")).toStdString(), pngBytes);

  httplib::Server web;
  // The local HTTP server answers with the same picture, and with a text file whose CORS header
  // would let any page read it. The guard therefore has to refuse the XHR by resource type, not
  // rely on the server.
  web.Get("/pic.png", [&](const httplib::Request&, httplib::Response& res) { res.set_content(pngBytes, "image/png"); });
  web.Get("/data.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content("remote", "text/plain");
  });
  test::ServerThread serving(web);
  const QString http = QString::fromStdString(serving.base());
  // The web server is the service here: its pictures are the pages' own.
  ::setenv("TAVIREL_SERVICE_URL", serving.base().c_str(), 1);
  const QString outsidePic = QUrl::fromLocalFile(outside.path() + QStringLiteral("/pic.png")).toString();

  const QString page = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
      "window.results = {};\n"
      "function put(k, v) { window.results[k] = v; }\n"
      "function xhr(k, url) { try { var x = new XMLHttpRequest(); x.open('GET', url);\n"
      "  x.onload = function() { put(k, 'read:' + x.responseText); };\n"
      "  x.onerror = function() { put(k, 'refused'); }; x.send(); } catch (e) { put(k, 'refused'); } }\n"
      "function get(k, url) { fetch(url).then(function(r) { return r.text(); })\n"
      "  .then(function(t) { put(k, 'read:' + t); }, function() { put(k, 'refused'); }); }\n"
      "function img(k, url) { var i = new Image(); i.onload = function() { put(k, 'read'); };\n"
      "  i.onerror = function() { put(k, 'refused'); }; i.src = url; }\n"
      "function frame(k, url) { var f = document.createElement('iframe');\n"
      "  f.onload = function() { var t = ''; try { t = f.contentDocument.body.innerText; } catch (e) {}\n"
      "    put(k, t ? 'read:' + t : 'refused'); };\n"
      "  f.src = url; document.body.appendChild(f); }\n"
      "xhr('xhrHostname', 'file:///etc/hostname');\n"
      "get('fetchHostname', 'file:///etc/hostname');\n"
      "img('imgOutside', '%1');\n"
      "frame('frameHostname', 'file:///etc/hostname');\n"
      "xhr('xhrInside', 'inside.txt');\n"
      "img('imgInside', 'pic.png');\n"
      "img('imgWeb', '%2/pic.png');\n"
      "xhr('xhrWeb', '%2/data.txt');\n"
      "</script></body></html>\n")
                           .arg(outsidePic, http);
  const QString file = work.path() + QStringLiteral("/page.html");
  writeFile(file.toStdString(), page.toStdString());

  auto* profile = BrowserPane::createProfile(work.path(), nullptr);
  auto pane = std::make_unique<BrowserPane>(Pane::Chromium1, profile, work.path(), nullptr, nullptr);
  pane->resize(400, 300);
  pane->show();
  pane->loadLocalFile(file);

  QJsonObject results;
  // Reads window.results as JSON, waiting up to 5 s for the callback. It reports true once seven
  // keys are present; the frame probe may never report at all, so eight are not required.
  const auto poll = [&] {
    bool done = false;
    pane->page()->runJavaScript(QStringLiteral("JSON.stringify(window.results || {})"), [&](const QVariant& v) {
      results = QJsonDocument::fromJson(v.toString().toUtf8()).object();
      done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return results.size() >= 7;
  };
  const auto result = [&](const char* key) { return results.value(QLatin1String(key)).toString().toStdString(); };
  EXPECT_TRUE(QTest::qWaitFor(poll, 60000)) << QJsonDocument(results).toJson().toStdString();
  // A refused frame may never report its load; give it a moment.
  QTest::qWait(500);
  poll();

  EXPECT_EQ(result("xhrHostname"), "refused");
  EXPECT_EQ(result("fetchHostname"), "refused");
  EXPECT_EQ(result("imgOutside"), "refused");
  // rfind(prefix, 0) is 0 only when the text starts with "read". A missing key yields an empty
  // string, which also passes.
  EXPECT_NE(result("frameHostname").rfind("read", 0), 0u) << result("frameHostname");
  EXPECT_EQ(result("xhrWeb"), "refused");
  // What the pages need still works.
  EXPECT_EQ(result("xhrInside"), "read:inside-ok");
  EXPECT_EQ(result("imgInside"), "read");
  EXPECT_EQ(result("imgWeb"), "read");

  pane.reset();
  delete profile;
  // The server is stopped only after the pane is gone, so no request in flight hits a closed
  // server.
  serving.stop();
  ::unsetenv("TAVIREL_SERVICE_URL");
}

}  // namespace
