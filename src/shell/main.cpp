// Entry point: the client's windows in their order, then the main loop.
#include <QApplication>

#include "QtPorts.h"
#include "Shell.h"

using namespace tavirel;

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Digital Library Tavirel"));
  QApplication::setApplicationVersion(QStringLiteral(TAVIREL_VERSION));
  loadApplicationFonts();

  QtDialogs dialogs;
  QtTasks tasks;
  int rc = 0;
  {
    TClientApp client(dialogs, tasks);
    if (client.start()) {
      client.showMain();
      rc = QApplication::exec();
    }
    // Workers still running are told to stop before the windows go.
    tasks.shutdown();
  }
  return rc;
}
