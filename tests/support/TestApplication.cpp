/*
 * Returns the process's single QApplication, reusing one that already exists or creating it once.
 */
#include "TestApplication.h"

#include <cerrno>

namespace tavirel::test {

QApplication& application() {
  static QApplication* app = [] {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    // Static because QApplication keeps a reference to argc for its whole lifetime.
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace tavirel::test
