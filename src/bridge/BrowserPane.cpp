#include "BrowserPane.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <utility>

#include "Logging.h"
#include "PageFrame.h"

namespace tavirel {
namespace {

QString paneOf(const QObject* page) {
  return page->parent() ? page->parent()->objectName() : QStringLiteral("pane");
}

// Where a page came from, without its query: enough to find it, nothing more.
QString shownUrl(const QUrl& url) { return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo); }

}  // namespace

void AppBridgeObject::post(const QString& name, const QVariantList& args) {
  ProcessMessage m;
  m.name = name.toStdString();
  for (const auto& a : args) {
    const auto map = a.toMap();
    if (map.contains(QStringLiteral("i"))) {
      m.args.emplace_back(static_cast<std::int32_t>(map.value(QStringLiteral("i")).toLongLong()));
    } else {
      m.args.emplace_back(map.value(QStringLiteral("t")).toString().toStdString());
    }
  }
  if (handler_) handler_(m);
}

namespace {

// The path as it is on disk: links resolved where the file exists.
QString resolved(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool insideFolder(const QUrl& url, const QString& workingFolder) {
  if (!url.isLocalFile() || workingFolder.isEmpty()) return false;
  return resolved(url.toLocalFile()).startsWith(resolved(workingFolder) + QLatin1Char('/'));
}

}  // namespace

PaneRequestGuard::PaneRequestGuard(QString workingFolder, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), workingFolder_(std::move(workingFolder)) {}

void PaneRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (allowed(info.requestUrl(), info.resourceType(), workingFolder_)) return;
  info.block(true);
  qCInfo(lcBridge).noquote() << "refused a request to" << shownUrl(info.requestUrl());
}

bool PaneRequestGuard::allowed(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type,
                               const QString& workingFolder) {
  using R = QWebEngineUrlRequestInfo;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("file")) return insideFolder(url, workingFolder);
  // In-page content reaches nothing outside the page.
  if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("about"))
    return true;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    // Covers, banners, logos and the like, from the service and the picture
    // hosts its answers name; no script, request, beacon or frame, and
    // nothing at all from anywhere else.
    const bool shown = type == R::ResourceTypeImage || type == R::ResourceTypeFontResource ||
                       type == R::ResourceTypeStylesheet || type == R::ResourceTypeMedia ||
                       type == R::ResourceTypeFavicon;
    return shown && pages::pictureOriginAllowed(pages::originOf(url.toString(QUrl::FullyEncoded).toStdString()));
  }
  return false;
}

GuardedPage::GuardedPage(QWebEngineProfile* profile, QString workingFolder, QObject* parent)
    : QWebEnginePage(profile, parent), workingFolder_(std::move(workingFolder)) {}

bool GuardedPage::allowed(const QUrl& url, const QString& workingFolder) {
  if (url.toString() == QLatin1String("about:blank")) return true;
  return insideFolder(url, workingFolder);
}

QString GuardedPage::pageFile(const QUrl& url, const QString& workingFolder) {
  if (!insideFolder(url, workingFolder)) return {};
  return QFileInfo(url.toLocalFile()).fileName();
}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Sub-frames of our own pages are not expected; refuse anything foreign alike.
  if (!allowed(url, workingFolder_)) {
    qCInfo(lcBridge).noquote() << paneOf(this) << "refused navigation to" << shownUrl(url);
    return false;
  }
  if (!isMainFrame) return true;
  // The pane's page decides what its messages may do, so only the client
  // moves a pane to another page: a page may reload itself or change its
  // fragment, never go to another file of the folder by itself.
  const auto samePage = [](const QUrl& a, const QUrl& b) {
    return a.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == b.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
  };
  const bool blank = url.toString() == QLatin1String("about:blank") && type == NavigationTypeTyped;
  if (samePage(url, requested_) || samePage(url, this->url()) || blank) return true;
  qCInfo(lcBridge).noquote() << paneOf(this) << "refused a page's own navigation to" << shownUrl(url);
  return false;
}

void GuardedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID) {
  const QString where = QFileInfo(QUrl(sourceID).path()).fileName() + QLatin1Char(':') + QString::number(lineNumber);
  const QString text = message.left(500);
  // Only the engine's own reports of a failed script are warnings; what a
  // page writes to its console (it might echo what the member typed) stays a
  // debug line.
  if (level == ErrorMessageLevel && message.startsWith(QLatin1String("Uncaught")))
    qCWarning(lcBridge).noquote() << paneOf(this) << "script error:" << text << '(' + where + ')';
  else
    qCDebug(lcBridge).noquote() << paneOf(this) << "console:" << text << '(' + where + ')';
}

BrowserPane::BrowserPane(Pane id, QWebEngineProfile* profile, const QString& workingFolder,
                         std::function<void(Pane, const ProcessMessage&)> handler, QWidget* parent)
    : QWebEngineView(parent), id_(id), workingFolder_(workingFolder), channel_(new QWebChannel(this)) {
  setObjectName(QString::fromStdString(paneName(id)));
  auto* page = new GuardedPage(profile, workingFolder, this);
  guarded_ = page;
  setPage(page);
  setContextMenuPolicy(Qt::NoContextMenu);
  auto* bridge = new AppBridgeObject(
      [this, handler = std::move(handler)](ProcessMessage& m) {
        // Who sent it is the pane's to say, from the page it shows.
        m.senderPage = shownPage().toStdString();
        if (handler) handler(id_, m);
      },
      this);
  channel_->registerObject(QStringLiteral("tavirelBridge"), bridge);
  page->setWebChannel(channel_, QWebEngineScript::MainWorld);
  auto* s = page->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, id == Pane::Chromium1);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);  // covers and banners
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
  s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            qCWarning(lcBridge).noquote() << objectName() << "page process ended, status" << int(status)
                                          << "exit code" << exitCode;
          });
  connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (!ok) qCWarning(lcBridge).noquote() << objectName() << "could not load" << shownUrl(url());
    loading_ = false;
    const QStringList scripts = std::exchange(pendingScripts_, {});
    for (const auto& js : scripts) this->page()->runJavaScript(js);
  });
  setUrl(QUrl(QStringLiteral("about:blank")));
}

void BrowserPane::loadLocalFile(const QString& path) {
  loading_ = true;
  const QUrl url = QUrl::fromLocalFile(path);
  guarded_->expect(url);
  load(url);
}

QString BrowserPane::shownPage() const {
  // The engine's address of the document shown. A page cannot rewrite it to
  // another file (the history API only changes the query or fragment of a
  // local page) nor, above, go to another file itself.
  return GuardedPage::pageFile(page()->url(), workingFolder_);
}

void BrowserPane::reloadPage() {
  loading_ = true;
  reload();
}

void BrowserPane::runScript(const QString& script) {
  if (loading_) {
    pendingScripts_ << script;
    return;
  }
  page()->runJavaScript(script);
}

void BrowserPane::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

QByteArray BrowserPane::engineFlags(const QByteArray& given, const QStringList& arguments) {
  QByteArray flags = given.trimmed();
  const auto has = [&](const char* name) {
    const QByteArray sw(name);
    for (const QByteArray& f : flags.split(' '))
      if (f == sw || f.startsWith(sw + '=')) return true;
    for (const QString& a : arguments)
      if (a == QLatin1String(sw) || a.startsWith(QLatin1String(sw + '='))) return true;
    return false;
  };
  const auto add = [&](const char* flag) {
    if (!flags.isEmpty()) flags += ' ';
    flags += flag;
  };
  // One renderer process serves all seven panes instead of one each (some
  // 50 MiB less when idle at home).
  if (!has("--renderer-process-limit")) add("--renderer-process-limit=1");
  // The pages' scripts are small and mostly wait for the member: script
  // speed matters less than the renderer's memory (about 15 MiB less).
  if (!has("--js-flags")) add("--js-flags=--lite-mode");
  // The engine's GPU, network and storage work runs in the client process,
  // so the second zygote, kept for helpers outside the sandbox, would only
  // sit idle (about 10 MiB).
  if (!has("--no-unsandboxed-zygote") && !has("--no-zygote")) add("--no-unsandboxed-zygote");
  // No page needs WebRTC, and its STUN and TURN traffic passes no request
  // guard: this policy keeps it off UDP (the panes' profile takes peer
  // connections away from every frame, see createProfile).
  if (!has("--force-webrtc-ip-handling-policy")) add("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  return flags;
}

void BrowserPane::chooseDrawing(const QStringList& arguments) {
  // Chosen by the member or the system: that choice stands.
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
  const QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
  const QLatin1String noGpu("--disable-gpu");
  if (!flags.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(noGpu) && !arguments.contains(noGpu)) return;
  // Without the GPU the engine composes its frames in software. Drawing them
  // through OpenGL would go through a software GL as well (llvmpipe: some
  // 100 MiB more and a slower start) for the same pixels, so the panes draw
  // in software and nothing else of the client needs OpenGL.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

namespace {

// Everything it uses is taken before any page script runs: a page that
// replaces Object.defineProperty, Array methods or DOM getters later changes
// nothing here.
const char* const NoPeerConnectionsScript = R"JS((function () {
  'use strict';
  var apply = Reflect.apply, define = Object.defineProperty, describe = Object.getOwnPropertyDescriptor;
  var done = new WeakSet(), has = WeakSet.prototype.has, add = WeakSet.prototype.add;
  var Observer = MutationObserver, observe = MutationObserver.prototype.observe;
  var select = Document.prototype.querySelectorAll, selectIn = DocumentFragment.prototype.querySelectorAll;
  var count = describe(NodeList.prototype, 'length').get, item = NodeList.prototype.item;
  var frameOf = [describe(HTMLIFrameElement.prototype, 'contentWindow').get,
                 describe(HTMLFrameElement.prototype, 'contentWindow').get,
                 describe(HTMLObjectElement.prototype, 'contentWindow').get];
  var names = ['RTCPeerConnection', 'webkitRTCPeerConnection'];
  var roots = [];  // documents and shadow roots of this page and of its frames
  function keep(root, find) {
    define(roots, roots.length, {value: {root: root, find: find}, writable: true, enumerable: true, configurable: true});
  }
  function windowsIn(list, out) {
    var n = apply(count, list, []);
    for (var j = 0; j < n; ++j) {
      var el = apply(item, list, [j]);
      for (var k = 0; k < 3; ++k) {
        try {
          var w = apply(frameOf[k], el, []);
          if (w) define(out, out.length, {value: w, writable: true, enumerable: true, configurable: true});
          break;
        } catch (e) {}
      }
    }
  }
  function scan() {
    var found = [];
    for (var r = 0; r < roots.length; ++r) {
      try { windowsIn(apply(roots[r].find, roots[r].root, ['iframe,frame,object']), found); } catch (e) {}
    }
    for (var i = 0; i < found.length; ++i) harden(found[i]);
  }
  function watch(node) {
    try { apply(observe, new Observer(scan), [node, {childList: true, subtree: true}]); } catch (e) {}
  }
  function after(proto, name) {
    var d = proto && describe(proto, name);
    if (!d) return;
    if (typeof d.value === 'function') {
      var f = d.value;
      d.value = function () { try { return apply(f, this, arguments); } finally { scan(); } };
    } else if (d.set) {
      var set = d.set;
      d.set = function (v) { try { apply(set, this, [v]); } finally { scan(); } };
    } else {
      return;
    }
    try { define(proto, name, d); } catch (e) {}
  }
  function harden(w) {
    try {
      if (apply(has, done, [w])) return;
      apply(add, done, [w]);
      for (var i = 0; i < names.length; ++i) {
        try { define(w, names[i], {value: undefined, writable: false, configurable: false}); } catch (e) {}
      }
      var insertions = [
        [w.Node, ['appendChild', 'insertBefore', 'replaceChild']],
        [w.Element, ['append', 'prepend', 'before', 'after', 'replaceWith', 'replaceChildren', 'insertAdjacentElement',
                     'insertAdjacentHTML', 'innerHTML', 'outerHTML']],
        [w.CharacterData, ['before', 'after', 'replaceWith']],
        [w.DocumentType, ['before', 'after', 'replaceWith']],
        [w.Document, ['append', 'prepend', 'replaceChildren', 'write', 'writeln', 'execCommand']],
        [w.ShadowRoot, ['innerHTML']],
        [w.Range, ['insertNode', 'surroundContents']]];
      for (var t = 0; t < insertions.length; ++t) {
        var type = insertions[t][0], members = insertions[t][1];
        for (var m = 0; m < members.length; ++m) after(type && type.prototype, members[m]);
      }
      var attach = w.Element && w.Element.prototype.attachShadow;
      if (attach) {
        w.Element.prototype.attachShadow = function () {
          var root = apply(attach, this, arguments);
          keep(root, selectIn);
          watch(root);
          return root;
        };
      }
      // Frames the parser makes: the observer runs before its next script.
      keep(w.document, select);
      watch(w.document);
    } catch (e) {}
  }
  harden(window);
})();
)JS";

}  // namespace

QWebEngineProfile* BrowserPane::createProfile(const QString& workingFolder, QObject* parent) {
  chooseDrawing(QCoreApplication::arguments());
  // Off the record: no disk cache, no cookies or storage on disk. The
  // addresses of the covers a member looked at stay in memory and go with
  // the client.
  auto* profile = new QWebEngineProfile(parent);
  profile->setUrlRequestInterceptor(new PaneRequestGuard(workingFolder, profile));
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

  QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  if (channelJs.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channelJs.readAll());
  source += QLatin1Char('\n') + QString::fromStdString(appBridgeScript());
  QWebEngineScript script;
  script.setName(QStringLiteral("tavirel-app"));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);

  // No page uses WebRTC. The engine switch keeps it off UDP, but a TURN
  // server over TCP would still be reached past the request guard: no frame
  // gets a peer connection at all. A frame's first blank document runs no
  // injected script, so every frame is cleared as it comes into being, before
  // the page's next statement (a DOM insertion) or its next script (the parser).
  QWebEngineScript noPeers;
  noPeers.setName(QStringLiteral("tavirel-no-peer-connections"));
  noPeers.setSourceCode(QString::fromLatin1(NoPeerConnectionsScript));
  noPeers.setInjectionPoint(QWebEngineScript::DocumentCreation);
  noPeers.setWorldId(QWebEngineScript::MainWorld);
  noPeers.setRunsOnSubFrames(true);
  profile->scripts()->insert(noPeers);
  return profile;
}

}  // namespace tavirel
