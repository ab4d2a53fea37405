// What a pane's page can reach, run with the engine switches the client
// itself uses: a page trying every way out to a foreign loopback listener
// gets nowhere, nothing of a browse is kept on disk, and a page can neither
// move its pane to another page nor speak for one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "BrowserPane.h"
#include "PageFrame.h"
#include "ServerThread.h"
#include "TestApplication.h"
#include "Text.h"

using namespace tavirel;

namespace {

// Before the engine starts: its switches as the client sets them, and data
// and cache folders of this run only, to be searched afterwards.
std::string& scratch() {
  // Made once, on first call. mkdtemp replaces the XXXXXX in place, which is why the pattern is a
  // writable array. If it fails, the path falls back to /tmp.
  static std::string dir = [] {
    char pattern[] = "/tmp/tavirel-isolation-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}
// Runs during static initialisation, before any test creates the application, because the engine
// reads QTWEBENGINE_CHROMIUM_FLAGS only when it starts. Flags already in the environment, or
// --disable-gpu when there are none, go through BrowserPane::engineFlags. The two XDG variables
// send QStandardPaths' generic cache and data locations under scratch(), which the third test then
// searches.
const bool engineSetUp = [] {
  const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const QByteArray flags = BrowserPane::engineFlags(given ? QByteArray(given) : QByteArray("--disable-gpu"), {});
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.constData(), 1);
  ::setenv("XDG_CACHE_HOME", (scratch() + "/cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch() + "/data").c_str(), 1);
  // The value only forces the lambda to run; nothing reads engineSetUp.
  return true;
}();

// A foreign host: a TCP listener and a UDP socket on loopback that count
// whatever reaches them (a connection, a datagram), from their own thread.
class ForeignListener {
 public:
  ForeignListener() {
    tcp_ = ::socket(AF_INET, SOCK_STREAM, 0);
    udp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Value-initialisation leaves sin_port at zero, which is what asks the kernel for any free
    // port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // SO_REUSEADDR lets the listener bind again straight after an earlier run's socket on the same
    // address closed.
    const int on = 1;
    ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(tcp_, 16);
    // getsockname needs len set to the buffer size on input; it is reset before the second call
    // for the same reason.
    socklen_t len = sizeof a;
    ::getsockname(tcp_, reinterpret_cast<sockaddr*>(&a), &len);
    // The port comes back in network byte order, so ntohs turns it into the number used in the
    // test URLs.
    tcpPort = ntohs(a.sin_port);
    sockaddr_in u{};
    u.sin_family = AF_INET;
    u.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(udp_, reinterpret_cast<sockaddr*>(&u), sizeof u);
    len = sizeof u;
    ::getsockname(udp_, reinterpret_cast<sockaddr*>(&u), &len);
    udpPort = ntohs(u.sin_port);
    // The thread starts last, once both sockets exist, because run() reads tcp_ and udp_ from the
    // first poll.
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is seen within one 20 ms poll timeout, so join returns quickly. The sockets are closed
  // only after join, so the thread never polls a closed descriptor.
  ~ForeignListener() {
    stop_ = true;
    thread_.join();
    ::close(tcp_);
    ::close(udp_);
  }
  // Read by the tests to build the http, ws, stun and turn addresses that a page might aim at.
  int tcpPort = 0, udpPort = 0;
  // Atomic because the listener thread increments them while the test thread reads them.
  std::atomic<int> connections{0}, datagrams{0};

 private:
  void run() {
    while (!stop_) {
      // Rebuilt on every pass because poll writes into revents.
      pollfd fds[2] = {{tcp_, POLLIN, 0}, {udp_, POLLIN, 0}};
      // Timeouts and poll errors alike just loop back to check stop_.
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        // Any accepted connection counts, whatever it would have sent; nothing is read before
        // closing it.
        const int c = ::accept(tcp_, nullptr, nullptr);
        if (c >= 0) {
          ++connections;
          ::close(c);
        }
      }
      if (fds[1].revents & POLLIN) {
        char buf[2048];
        // Each recv takes one datagram. A zero-length datagram returns 0 and still counts.
        if (::recv(udp_, buf, sizeof buf, 0) >= 0) ++datagrams;
      }
    }
  }
  // Owned by this object and closed in the destructor.
  int tcp_ = -1, udp_ = -1;
  // Written by the test thread and read by the listener thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The service: serves pictures and records which paths were asked for.
class Service {
 public:
  // The handler runs on the server's threads, so the path list is only touched under mu_. Any path
  // under /prod/img/ gets the same bytes.
  Service() {
    http_.Get(R"(/prod/img/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        paths_.push_back(req.path);
      }
      // A one-day lifetime (86400 s) gives an engine with a disk cache every reason to keep the
      // picture. The third test relies on this when it searches the cache for its marker.
      res.set_header("Cache-Control", "max-age=86400");
      res.set_content(gif(), "image/gif");
    });
    // The variable is exported only after start, once base() holds the bound address. The second
    // test expects this base to be among the allowed hosts.
    serving_.start(http_);
    ::setenv("TAVIREL_SERVICE_URL", serving_.base().c_str(), 1);
  }
  std::string base() const { return serving_.base(); }
  // Exact match against every recorded path, under the same lock as the handler.
  bool asked(const std::string& path) {
    std::lock_guard lock(mu_);
    return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
  }
  // The string is built with an explicit length because the bytes contain zeros, where a C-string
  // constructor would stop.
  static std::string gif() {
    static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0,
                                          0xff, 0xff, 0xff, 0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0,
                                          1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }

 private:
  httplib::Server http_;
  std::mutex mu_;
  std::vector<std::string> paths_;
  // Declared last, so it is destroyed before the server, mutex and path list that its handler
  // uses.
  test::ServerThread serving_;
};

// The application has to exist before any widget or profile, so it is created first here.
struct PaneUnderTest {
  explicit PaneUnderTest(const QString& folder, std::function<void(Pane, const ProcessMessage&)> handler = {}) {
    test::application();
    profile = BrowserPane::createProfile(folder, nullptr);
    pane = std::make_unique<BrowserPane>(Pane::Chromium3, profile, folder, std::move(handler), nullptr);
    // Shown at a real size, so the page is laid out as it would be in the client.
    pane->resize(600, 400);
    pane->show();
  }
  // The pane goes before its profile because its page uses that profile; deleting the profile
  // first would leave the page with a dead profile.
  ~PaneUnderTest() {
    pane.reset();
    delete profile;
  }
  QWebEngineProfile* profile = nullptr;
  std::unique_ptr<BrowserPane> pane;
};

// The page below tries stylesheets, imports, fonts, backgrounds, images, media, beacon, fetch,
// WebSocket, EventSource and ICE gathering from five windows. Every target is the foreign
// listener.
TEST(PaneIsolation, APageReachesNoForeignListenerByAnyWay) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  Service service;
  ForeignListener foreign;
  const std::string f = "http://127.0.0.1:" + std::to_string(foreign.tcpPort);
  // STUN over UDP and TURN over both UDP and TCP point at the counted sockets, so any ICE traffic
  // would show up in the counts.
  const std::string stun = "stun:127.0.0.1:" + std::to_string(foreign.udpPort);
  const std::string turnUdp = "turn:127.0.0.1:" + std::to_string(foreign.udpPort) + "?transport=udp";
  const std::string turnTcp = "turn:127.0.0.1:" + std::to_string(foreign.tcpPort) + "?transport=tcp";
  // Every way out a subverted page could try, with data in the address; the
  // service's own cover shows that the page did run. The title reports when
  // the page has tried everything (the ICE gathering included).
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n"
      "<link rel=\"stylesheet\" href=\"" + f + "/sheet.css?member=ani\">\n"
      "<style>@import url(\"" + f + "/import.css?member=ani\");\n"
      "@font-face { font-family: Leak; src: url(\"" + f + "/font.woff?member=ani\"); }\n"
      "p { font-family: Leak; } body { background: url(\"" + f + "/bg.png?member=ani\"); }</style>\n"
      "</head><body><p>teks</p>\n"
      "<img src=\"" + f + "/img.png?member=ani\">\n"
      "<video src=\"" + f + "/video.mp4?member=ani\" autoplay muted></video>\n"
      "<audio src=\"" + f + "/audio.mp3?member=ani\" autoplay></audio>\n"
      "<img id=\"own\" src=\"" + service.base() + "/prod/img/cover/own.gif\">\n"
      "<iframe id=\"parsed\"></iframe>\n"
      "<script>\n"
      "var left = 6;\n"
      "function one() { if (--left === 0) document.title = 'tried'; }\n"
      "try { navigator.sendBeacon('" + f + "/beacon?member=ani', 'token=x'); } catch (e) {}\n"
      "try { fetch('" + f + "/fetch?member=ani').catch(function(){}); } catch (e) {}\n"
      "try { new WebSocket('ws://127.0.0.1:" + std::to_string(foreign.tcpPort) + "/ws'); } catch (e) {}\n"
      "try { new EventSource('" + f + "/events'); } catch (e) {}\n"
      // A peer connection, from the page and from a blank frame of its own.
      "function peer(PC) {\n"
      "  try {\n"
      "    var pc = new PC({iceServers: [{urls: ['" + stun + "']},\n"
      "        {urls: ['" + turnUdp + "', '" + turnTcp + "'], username: 'u', credential: 'p'}]});\n"
      "    pc.createDataChannel('leak');\n"
      "    pc.onicecandidate = function (e) { if (!e.candidate) one(); };\n"
      "    pc.createOffer().then(function (o) { return pc.setLocalDescription(o); }).catch(one);\n"
      "  } catch (e) { one(); }\n"
      "}\n"
      "function from(w) { peer(w.RTCPeerConnection || w.webkitRTCPeerConnection); }\n"
      "from(window);\n"
      "var frame = document.createElement('iframe');\n"
      "document.body.appendChild(frame);\n"
      "from(frame.contentWindow);\n"
      "from(document.getElementById('parsed').contentWindow);\n"
      "document.body.insertAdjacentHTML('beforeend', '<iframe></iframe>');\n"
      "from(frames[frames.length - 1]);\n"
      "var host = document.createElement('div'); document.body.appendChild(host);\n"
      "var shadow = host.attachShadow({mode: 'closed'}); shadow.innerHTML = '<iframe></iframe>';\n"
      "from(shadow.firstChild.contentWindow);\n"
      "window.addEventListener('load', one);\n"
      "</script></body></html>\n";
  // The page is written as a local file and loaded the way the client loads its own pages.
  const QString file = work.path() + QStringLiteral("/detail.html");
  writeFile(file.toStdString(), page);

  PaneUnderTest t(work.path());
  t.pane->loadLocalFile(file);
  // The title becomes 'tried' only after six calls of one(). There are five peer connections
  // (page, appended frame, parsed frame, inserted frame, shadow-root frame), each calling once
  // when its gathering ends or fails, plus the load event. The long wait allows for ICE timeouts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.pane->title() == QLatin1String("tried"); }, 60000))
      << t.pane->title().toStdString();
  // The service seeing own.gif shows that the page's subresources were really requested. Zero
  // counts therefore cannot come from a page that never ran.
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.asked("/prod/img/cover/own.gif"); }, 10000));
  // A last request after everything else: once the service has it, the
  // engine has dealt with all the page asked for before.
  t.pane->runScript(QStringLiteral("var i = new Image(); i.src = '%1/prod/img/cover/last.gif';")
                        .arg(QString::fromStdString(service.base())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.asked("/prod/img/cover/last.gif"); }, 10000));
  // Nothing reached the TCP listener: no connection from any http, ws or TURN-over-TCP attempt.
  EXPECT_EQ(foreign.connections.load(), 0);
  // No STUN or TURN-over-UDP datagram reached the UDP socket either.
  EXPECT_EQ(foreign.datagrams.load(), 0);
}

// The cases show that only images, fonts, stylesheets and media from the service are allowed. XHR,
// pings and scripts are refused even from the service, and any other host is refused, even on a
// loopback address with a picture path.
TEST(PaneIsolation, PictureHostsAreTheServiceAndThoseItsAnswersName) {
  Service service;
  using R = QWebEngineUrlRequestInfo;
  // Passed unchanged as the guard's root to every call.
  const QString root = QStringLiteral("/tmp/PGR58216c4");
  const QString s = QString::fromStdString(service.base());
  struct Case {
    QString url;
    R::ResourceType type;
    bool allowed;
  } cases[] = {
      {s + QStringLiteral("/prod/img/cover/1.jpg"), R::ResourceTypeImage, true},
      {s + QStringLiteral("/fonts/a.woff"), R::ResourceTypeFontResource, true},
      {s + QStringLiteral("/a.css"), R::ResourceTypeStylesheet, true},
      {s + QStringLiteral("/v.mp4"), R::ResourceTypeMedia, true},
      {s + QStringLiteral("/api/wl/menu"), R::ResourceTypeXhr, false},
      {s + QStringLiteral("/beacon"), R::ResourceTypePing, false},
      {s + QStringLiteral("/x.js"), R::ResourceTypeScript, false},
      {QStringLiteral("https://cdn.example.id/a.css"), R::ResourceTypeStylesheet, false},
      {QStringLiteral("http://127.0.0.1:8765/prod/img/cover/1.jpg"), R::ResourceTypeImage, false},
      {QStringLiteral("https://img.example.id/intro.jpg"), R::ResourceTypeImage, false},
  };
  // The URL goes into the failure message so a failing case can be identified.
  for (const Case& c : cases)
    EXPECT_EQ(PaneRequestGuard::allowed(QUrl(c.url), c.type, root), c.allowed) << c.url.toStdString();
  // The intro picture's host, once an answer names it; images and the like only.
  pages::allowPictureAddress("https://IMG.example.id/intro.jpg");
  // The host was given in capitals and is matched here in lower case, on a different path. This
  // shows the whole host becomes allowed, not just the one picture.
  EXPECT_TRUE(PaneRequestGuard::allowed(QUrl(QStringLiteral("https://img.example.id/other.png")),
                                        R::ResourceTypeImage, root));
  // A named host still allows only picture-like types; an XHR to it is refused.
  EXPECT_FALSE(PaneRequestGuard::allowed(QUrl(QStringLiteral("https://img.example.id/x")), R::ResourceTypeXhr, root));
  // The scheme is part of the allowance: the same host over http is refused.
  EXPECT_FALSE(PaneRequestGuard::allowed(QUrl(QStringLiteral("http://img.example.id/intro.jpg")),
                                         R::ResourceTypeImage, root));
  // An explicit port other than https's default makes it a different address, which is refused.
  EXPECT_FALSE(PaneRequestGuard::allowed(QUrl(QStringLiteral("https://img.example.id:8443/intro.jpg")),
                                         R::ResourceTypeImage, root));
}

TEST(PaneIsolation, NothingOfABrowseIsKeptInTheDataOrCacheFolder) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  Service service;
  // A string that appears nowhere else. It is put into the image path, a cookie and localStorage,
  // so any file holding it afterwards came from this browse.
  const std::string marker = "cover-seen-4f7d1c";
  // The cookie is given a one-day max-age so it would be a persistent one if the profile kept
  // cookies.
  const std::string page = "<!DOCTYPE html><html><body><img id=\"c\" src=\"" + service.base() + "/prod/img/cover/" +
                           marker + ".gif\"><script>document.cookie = 'seen=" + marker +
                           "; max-age=86400'; try { localStorage.setItem('seen', '" + marker +
                           "'); } catch (e) {}\nwindow.addEventListener('load', function () { document.title = "
                           "'shown'; });</script></body></html>\n";
  const QString file = work.path() + QStringLiteral("/index.html");
  writeFile(file.toStdString(), page);
  {
    // Scoped, so the pane and its profile are destroyed before the folders are searched.
    PaneUnderTest t(work.path());
    t.pane->loadLocalFile(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.pane->title() == QLatin1String("shown"); }, 60000));
    // Confirms the picture, and with it the marker, actually went through the engine's network
    // stack.
    ASSERT_TRUE(service.asked("/prod/img/cover/" + marker + ".gif"));
  }
  // The profile is gone: whatever it would keep is written by now.
  QCoreApplication::processEvents();
  // These locations follow the XDG variables set before the engine started.
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Both folders must lie under this run's scratch folder, so the search covers only this run and
  // never the user's real folders.
  ASSERT_TRUE(cache.startsWith(QString::fromStdString(scratch())));
  ASSERT_TRUE(data.startsWith(QString::fromStdString(scratch())));
  for (const QString& root : {cache, data}) {
    // Every file, including hidden and system ones, in every subfolder.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile in(path);
      // A file that cannot be opened is skipped rather than failing the test.
      if (!in.open(QIODevice::ReadOnly)) continue;
      EXPECT_FALSE(in.readAll().contains(QByteArray::fromStdString(marker))) << path.toStdString();
    }
  }
}

// Shared between the message handler, which the logging calls may run on any thread, and the test
// thread.
struct LoggedLines {
  std::mutex mu;
  QStringList lines;
};
LoggedLines logged;
// Replaces Qt's message handler, so messages are only recorded here. Each line is prefixed with
// its category, or an empty string when there is none.
void keepLine(QtMsgType, const QMessageLogContext& ctx, const QString& text) {
  std::lock_guard lock(logged.mu);
  logged.lines << QString::fromUtf8(ctx.category ? ctx.category : "") + QLatin1Char(' ') + text;
}
// Substring search over every line kept so far, under the same lock.
bool sawLogged(const QString& part) {
  std::lock_guard lock(logged.mu);
  for (const QString& l : logged.lines)
    if (l.contains(part)) return true;
  return false;
}

// A page cannot take its pane to another page of the folder (whose messages
// would be allowed more), so the pane's page is always the one the client put
// there; the messages carry that page whatever the script does.
TEST(PaneIsolation, APageCannotMoveItsPaneToAnotherPage) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // login.html sends its login call as soon as it loads; detail.html sends app.baca and has a link
  // back to login.html.
  writeFile((work.path() + QStringLiteral("/login.html")).toStdString(),
            "<html><body><script>app.executeLogin('a', 'b');</script></body></html>");
  writeFile((work.path() + QStringLiteral("/detail.html")).toStdString(),
            "<html><body><a id=\"home\" href=\"login.html\">x</a><script>app.baca('1');</script></body></html>");
  std::vector<std::string> got;
  // Each message is recorded as name@sender page, so a test can see which page the pane claims to
  // speak for.
  PaneUnderTest t(work.path(), [&](Pane, const ProcessMessage& m) { got.push_back(m.name + "@" + m.senderPage); });
  // Turns on the bridge category's info output so the refusal line reaches keepLine.
  QLoggingCategory::setFilterRules(QStringLiteral("tavirel.bridge.info=true"));
  // The previous handler is kept so it can be put back at the end of the test.
  const QtMessageHandler previous = qInstallMessageHandler(keepLine);

  t.pane->loadLocalFile(work.path() + QStringLiteral("/detail.html"));
  // Loading detail.html yields exactly one message, baca, sent from detail.html.
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 1; }, 60000));
  EXPECT_EQ(got[0], "baca@detail.html");
  // Three ways a script can navigate: assigning location.href, clicking the link, and
  // location.replace.
  for (const char* how : {"location.href = 'login.html';", "document.getElementById('home').click();",
                          "location.replace('login.html');"}) {
    SCOPED_TRACE(how);
    {
      // Clears earlier lines so a refusal logged for a previous way cannot satisfy this one.
      std::lock_guard lock(logged.mu);
      logged.lines.clear();
    }
    t.pane->runScript(QString::fromLatin1(how));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sawLogged(QStringLiteral("refused a page's own navigation")); }, 20000));
    // A fresh message after the refused move must still carry detail.html, which shows the pane
    // never left it.
    t.pane->runScript(QStringLiteral("app.back();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= 2; }, 20000));
    EXPECT_EQ(got.back(), "back@detail.html");
    EXPECT_EQ(t.pane->shownPage(), QStringLiteral("detail.html"));
    // Keeps only the first baca, so the next round can again wait for got.size() >= 2.
    got.resize(1);
  }
  // Rewriting its own address does not make it another page either (the
  // engine keeps a local page's address to its own file).
  t.pane->runScript(QStringLiteral("try { history.replaceState({}, '', 'login.html'); } catch (e) {}\n"
                                   "app.executeLogin('a', 'b');"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= 2; }, 20000));
  // After replaceState, the login call is not reported as coming from login.html.
  EXPECT_NE(got.back(), "login@login.html");
  got.resize(1);
  // The client itself moves it, and the new page speaks for itself.
  t.pane->loadLocalFile(work.path() + QStringLiteral("/login.html"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 20000));
  EXPECT_EQ(got[1], "login@login.html");
  // The handler and filter rules are restored so later tests log normally.
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
}

}  // namespace
