#pragma once
// The one QApplication of a widget or browser test program.
#include <QApplication>

namespace tavirel::test {

// Made on first use and kept to the end of the process: Qt's own globals go
// before function statics, so it is never destroyed. Contexts are shared so
// browser panes can start in any test.
QApplication& application();

}  // namespace tavirel::test
