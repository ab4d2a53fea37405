#include "BrowserPane.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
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

GuardedPage::GuardedPage(QWebEngineProfile* profile, QString workingFolder, QObject* parent)
    : QWebEnginePage(profile, parent), workingFolder_(std::move(workingFolder)) {}

bool GuardedPage::allowed(const QUrl& url, const QString& workingFolder) {
  if (url.toString() == QLatin1String("about:blank")) return true;
  if (!url.isLocalFile() || workingFolder.isEmpty()) return false;
  const QString file = QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
  const QString root = QDir::cleanPath(QFileInfo(workingFolder).absoluteFilePath());
  return file.startsWith(root + QLatin1Char('/'));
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
  if (level == ErrorMessageLevel)
    qCWarning(lcBridge).noquote() << paneOf(this) << "script error:" << message << '(' + where + ')';
  else
    qCDebug(lcBridge).noquote() << paneOf(this) << "console:" << message << '(' + where + ')';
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

QWebEngineProfile* BrowserPane::createProfile(const QString& cacheFolder, QObject* parent) {
  auto* profile = new QWebEngineProfile(QStringLiteral("tavirel"), parent);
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
