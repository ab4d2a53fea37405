#pragma once
// One browser pane: its view, its guarded page and its `app` bridge.
#include <functional>

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "Ports.h"
#include "ProcessMessage.h"

class QWebChannel;
class QWebEngineProfile;

namespace tavirel {

// The object the page's `app` functions talk to over the web channel. It only
// turns the call into a ProcessMessage and hands it on.
class AppBridgeObject final : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(ProcessMessage&)>;
  explicit AppBridgeObject(Handler handler, QObject* parent = nullptr)
      : QObject(parent), handler_(std::move(handler)) {}
  Q_INVOKABLE void post(const QString& name, const QVariantList& args);

 private:
  Handler handler_;
};

// Every address a page loads: files of the working folder (resolved, so no
// link leads out of it), and from the web only what a page shows (images,
// fonts, style sheets, media). Everything else, any other scheme included,
// is refused, whatever the page's script asks for.
class PaneRequestGuard final : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  PaneRequestGuard(QString workingFolder, QObject* parent);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  static bool allowed(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type, const QString& workingFolder);

 private:
  QString workingFolder_;
};

// Accepts navigation only to files of the working folder and about:blank.
class GuardedPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  GuardedPage(QWebEngineProfile* profile, QString workingFolder, QObject* parent);
  static bool allowed(const QUrl& url, const QString& workingFolder);
  // The file name of a page of the working folder; empty for anything else.
  static QString pageFile(const QUrl& url, const QString& workingFolder);
  // The client is about to load `url` into the pane: the one new page the
  // main frame may go to.
  void expect(const QUrl& url) { requested_ = url; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  // Script errors go to the tavirel.bridge category as warnings, other console
  // lines as debug lines (off unless turned on): pages hold what the member
  // types, so nothing of theirs is written by default.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceID) override;

 private:
  QString workingFolder_;
  QUrl requested_;
};

class BrowserPane final : public QWebEngineView {
  Q_OBJECT
 public:
  // Messages from this pane's pages reach `handler` with this pane's id.
  BrowserPane(Pane id, QWebEngineProfile* profile, const QString& workingFolder,
              std::function<void(Pane, const ProcessMessage&)> handler, QWidget* parent);
  Pane id() const { return id_; }
  void loadLocalFile(const QString& path);
  // The file name of the page the pane shows ("index.html"), as its messages
  // are told apart; empty when it shows nothing of the working folder.
  QString shownPage() const;
  void reloadPage();
  // Runs script in the page; a script asked for while a load is under way
  // waits for that page, so it never lands in the page being replaced.
  void runScript(const QString& script);

  // The engine's switches for panes that are pages of one application, shown
  // one at a time: `given` (QTWEBENGINE_CHROMIUM_FLAGS) with what is missing
  // added; a switch the member gave, in `given` or in `arguments`, stands.
  static QByteArray engineFlags(const QByteArray& given, const QStringList& arguments);
  // How the panes draw the engine's frames: in software when the engine
  // runs without the GPU. Before the application object, where it can; the
  // profile asks again for whoever made no such call.
  static void chooseDrawing(const QStringList& arguments);
  // The profile all panes share, off the record (nothing kept on disk), with
  // the `app` script installed in every page and the request guard for the
  // working folder and the picture hosts.
  static QWebEngineProfile* createProfile(const QString& workingFolder, QObject* parent);

 protected:
  // No pane ever shows a context menu.
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  Pane id_;
  QString workingFolder_;
  GuardedPage* guarded_ = nullptr;
  QWebChannel* channel_;
  bool loading_ = false;
  QStringList pendingScripts_;
};

}  // namespace tavirel
