// Entry point: splash and version check, the windows in their order, then the
// main loop.
#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QFontDatabase>
#include <QWebEngineUrlScheme>
#include <memory>

#include "About.h"
#include "AssetUnpack.h"
#include "Main.h"
#include "Pages.h"
#include "PagoraLibs.h"
#include "QtPorts.h"
#include "Shell.h"
#include "Splash.h"

using namespace tavirel;

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Digital Library Tavirel"));
  QApplication::setApplicationVersion(QStringLiteral(TAVIREL_VERSION));
  loadApplicationFonts();

  QtDialogs dialogs;
  QtTasks tasks;

  TFormSplash::Setup setup;
  setup.dialogs = &dialogs;
  setup.tasks = &tasks;
  setup.createSession = [&dialogs] { return std::make_unique<TPagoraLib>(unpackAssets, &dialogs); };
  setup.checkVersion = versionCheckWorker();
  auto* splash = new TFormSplash(std::move(setup));
  splash->show();
  app.processEvents();

  bool updateAccepted = false;
  std::string updateUrl;
  TFormMain::Shell shell;
  shell.session = splash->session();
  shell.dialogs = &dialogs;
  shell.tasks = &tasks;
  shell.updateAccepted = &updateAccepted;
  shell.updateUrl = &updateUrl;
  auto about = std::make_unique<TFormAbout>();
  shell.showAbout = [a = about.get()] { a->show(); };
  shell.fetchClientConfig = [](TPagoraLib& s) { s.getClientJson(); };
  shell.releaseSplash = [&splash] {
    delete splash;
    splash = nullptr;
  };
  auto main = std::make_unique<TFormMain>(std::move(shell));
  dialogs.setParent(main.get());
  main->renderLoginPage = [&main, &dialogs, session = splash->session()] {
    renderLoginHtmlFile(*session, *main, dialogs, Pane::Chromium1);
  };
  auto windows = createSecondaryWindows(*main, *splash->session(), dialogs, tasks);
  auto bookmark = std::make_unique<TFormBookmark>();

  while (splash && !splash->completed) app.processEvents(QEventLoop::WaitForMoreEvents);
  if (!splash || splash->terminateRequested) {
    // A refused build: the folder stays until the next start clears it.
    tasks.shutdown();
    return 0;
  }
  updateAccepted = splash->UpdateAccepted;
  updateUrl = splash->UpdateUrl;
  splash->hide();

  // Without a window manager "maximised" alone would leave the default size.
  if (auto* screen = QGuiApplication::primaryScreen()) main->setGeometry(screen->availableGeometry());
  main->showMaximized();
  const int rc = app.exec();
  tasks.shutdown();
  return rc;
}
