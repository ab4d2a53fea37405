// tavirel-outline: reads a PDF from standard input and writes its outline as
// JSON to standard output (see OutlineReader). Exit 0 also for a book without
// an outline; 2 when the input is not a PDF that can be opened.
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include "OutlineReader.h"
#include "PdfEngine.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
  QByteArray bytes = in.readAll();
  tavirel::PdfEngine engine;
  try {
    engine.load(std::move(bytes));
  } catch (const tavirel::PdfError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  const QByteArray out = tavirel::OutlineReader::encode(engine.outline());
  std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
