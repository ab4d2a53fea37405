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
  if (!allowed(info.requestUrl(), info.resourceType(), workingFolder_)) info.block(true);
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
    // Covers, banners, logos and the like; no script, request or frame.
    return type == R::ResourceTypeImage || type == R::ResourceTypeFontResource ||
           type == R::ResourceTypeStylesheet || type == R::ResourceTypeMedia || type == R::ResourceTypeFavicon;
  }
  return false;
}

GuardedPage::GuardedPage(QWebEngineProfile* profile, QString workingFolder, QObject* parent)
    : QWebEnginePage(profile, parent), workingFolder_(std::move(workingFolder)) {}

bool GuardedPage::allowed(const QUrl& url, const QString& workingFolder) {
  if (url.toString() == QLatin1String("about:blank")) return true;
  return insideFolder(url, workingFolder);
}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // Sub-frames of our own pages are not expected; refuse anything foreign alike.
  (void)isMainFrame;
  if (allowed(url, workingFolder_)) return true;
  qCInfo(lcBridge).noquote() << paneOf(this) << "refused navigation to" << shownUrl(url);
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
    : QWebEngineView(parent), id_(id), channel_(new QWebChannel(this)) {
  setObjectName(QString::fromStdString(paneName(id)));
  auto* page = new GuardedPage(profile, workingFolder, this);
  setPage(page);
  setContextMenuPolicy(Qt::NoContextMenu);
  auto* bridge = new AppBridgeObject(
      [this, handler = std::move(handler)](const ProcessMessage& m) {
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
  load(QUrl::fromLocalFile(path));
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

QWebEngineProfile* BrowserPane::createProfile(const QString& cacheFolder, const QString& workingFolder,
                                                QObject* parent) {
  chooseDrawing(QCoreApplication::arguments());
  auto* profile = new QWebEngineProfile(QStringLiteral("tavirel"), parent);
  profile->setUrlRequestInterceptor(new PaneRequestGuard(workingFolder, profile));
  profile->setCachePath(cacheFolder);
  profile->setPersistentStoragePath(cacheFolder + QStringLiteral("/storage"));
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
  return profile;
}

}  // namespace tavirel
