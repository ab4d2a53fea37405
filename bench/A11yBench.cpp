// Reading order against rendering: the time to put a page's text in reading
// order (a fresh engine, so its text is read too) as a ratio of the page's
// render time at 96 dpi; the goal is a ratio of 0.2 or less. Then, where a
// speech engine is installed, the time from "Bacakan" to the engine speaking
// (goal: 500 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextToSpeech>

#include <cstdio>

#include "PdfEngine.h"
#include "ReadingOrder.h"

using namespace tavirel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/R/doc/manual/refman.pdf");
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "%s not found (bench/run.sh installs it)\n", qPrintable(path));
    return 1;
  }
  const QByteArray bytes = f.readAll();
  PdfEngine probe;
  probe.load(bytes);
  const int pages = std::min(probe.pageCount(), 40);
  double render = 0, order = 0;
  for (int p = 0; p < pages; ++p) {
    PdfEngine engine;
    engine.load(bytes);
    const QSizeF pts = engine.pageSize(p);
    QElapsedTimer t;
    t.start();
    const QImage img = engine.render(p, QSize(qRound(pts.width() * 96 / 72), qRound(pts.height() * 96 / 72)));
    render += static_cast<double>(t.nsecsElapsed());
    t.restart();
    const ReadingText text = readPage(engine, p);
    order += static_cast<double>(t.nsecsElapsed());
    (void)img;
    (void)text;
  }
  const double ratio = render > 0 ? order / render : 0;
  std::printf("reading order / render over %d pages: %.3f (goal <= 0.2) %s\n", pages, ratio,
              ratio <= 0.2 ? "met" : "NOT met");
  int met = ratio <= 0.2 ? 1 : 0, all = 1;

  QTextToSpeech tts;
  if (tts.state() == QTextToSpeech::Error || tts.availableVoices().isEmpty()) {
    std::printf("first audio: no speech engine on this machine, not measured\n");
    std::printf("BENCH-GOALS %d %d\n", met, all);
    return 0;
  }
  QElapsedTimer t;
  t.start();
  bool speaking = false;
  QObject::connect(&tts, &QTextToSpeech::stateChanged, [&](QTextToSpeech::State s) {
    if (s == QTextToSpeech::Speaking) speaking = true;
  });
  tts.say(QStringLiteral("Halo."));
  while (!speaking && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const double ms = static_cast<double>(t.elapsed());
  std::printf("first audio after Bacakan: %.0f ms, %.2f of the 500 ms goal\n", ms, ms / 500);
  met += ms <= 500 ? 1 : 0;
  ++all;
  std::printf("BENCH-GOALS %d %d\n", met, all);
  return 0;
}
