// Entry point: the client's windows in their order, then the main loop.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "BrowserPane.h"
#include "CommandLine.h"
#include "Logging.h"
#include "CaretReading.h"
#include "Main.h"
#include "PageAccessible.h"
#include "QtPorts.h"
#include "QtTranslations.h"
#include "Shell.h"
#include "SingleInstance.h"

using namespace tavirel;

int main(int argc, char** argv) {
  // The command line first: --help, --version and mistakes need no display.
  setApplicationNames(QStringLiteral(TAVIREL_VERSION));
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine commandLine = parseCommandLine(arguments);
  if (commandLine.action != CommandLine::Action::Run) return finishCommandLine(commandLine);
  applyServiceUrl(commandLine);
  // No address given and none built in: say how to give one, never guess.
  const QString noService = missingServiceUrlText();
  if (!noService.isEmpty()) {
    const QByteArray text = noService.toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
    // Started from the desktop, nobody reads the terminal: the same text in a box.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      QApplication app(argc, argv);
      setDesktopIdentity();
      QMessageBox::warning(nullptr, QString::fromLatin1(AppDisplayName), noService.trimmed());
    }
    return 2;
  }

  // Before the engine starts: it reads its switches once.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", BrowserPane::engineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), arguments));
  BrowserPane::chooseDrawing(arguments);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  setDesktopIdentity();
  installQtTranslations(app);
  installLogCategories();
  loadApplicationFonts();
  // The shown page as text for screen readers.
  installPageAccessibility();
  installCaretReading();

  QtDialogs dialogs;
  // One client per account: a later start hands over to the running one
  // before it could touch the working folder.
  TSingleInstance instance;
  if (!instance.claim()) {
    instance.handOver(dialogs);
    return 0;
  }
  QtTasks tasks;
  int rc = 0;
  {
    TClientApp client(dialogs, tasks);
    // A logout, a shutdown or Ctrl+C closes the way the member would, without
    // questions, and within a bounded time.
    client.closeOnSystemRequests();
    client.start([&instance, &client](bool ok) {
      // A refused build or a closed splash ends the program.
      if (!ok) return QCoreApplication::exit(0);
      instance.onActivate = [&client] { TSingleInstance::bringToFront(&client.main()); };
      client.showMain();
    });
    rc = QApplication::exec();
    instance.onActivate = nullptr;
    // Workers still running are told to stop before the windows go.
    tasks.shutdown();
  }
  return rc;
}
