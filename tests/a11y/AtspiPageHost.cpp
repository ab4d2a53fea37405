// A page view showing a small book, for the AT-SPI test: "two" (the default)
// a two-column page, "one" a one-column book of two pages taller than the
// window. It stays open until the test closes it; F7 turns the caret on.
#include <QApplication>
#include <QTimer>

#include <cstring>

#include "CaretReading.h"
#include "PageAccessible.h"
#include "PdfControl.h"
#include "PdfFixtures.h"

using namespace tavirel;

namespace {

std::vector<pvtest::Page> twoColumns() {
  std::vector<pvtest::Word> words;
  const QStringList right = {"Right one begins.", "Right two goes on", "and ends here."};
  const QStringList left = {"Left one starts", "the page text.", "Left three ends."};
  for (int i = 0; i < right.size(); ++i) words.push_back({QPointF(320, 160 + 16.0 * i), right[i]});
  words.push_back({QPointF(280, 815), "Page 7"});
  for (int i = 0; i < left.size(); ++i) words.push_back({QPointF(72, 160 + 16.0 * i), left[i]});
  return {pvtest::Page{QSizeF(595, 842), words}, pvtest::Page{QSizeF(595, 842), {}}};
}

// Lines "Kalimat <n> di halaman <p>." from the top to near the foot, then the
// running header and the page number (written first, read last).
std::vector<pvtest::Page> oneColumn() {
  std::vector<pvtest::Page> pages;
  for (int p = 1; p <= 2; ++p) {
    std::vector<pvtest::Word> words;
    words.push_back({QPointF(250, 815), QStringLiteral("Halaman %1").arg(p)});
    words.push_back({QPointF(72, 50), QStringLiteral("Buku Contoh")});
    for (int l = 1; l <= 28; ++l)
      words.push_back({QPointF(72, 100 + 24.0 * l), QStringLiteral("Kalimat %1 di halaman %2.").arg(l).arg(p)});
    pages.push_back({QSizeF(595, 842), words});
  }
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tavirel-atspi-host"));
  installPageAccessibility();
  installCaretReading();
  const bool one = argc > 1 && std::strcmp(argv[1], "one") == 0;
  TPdfControl view;
  view.setAccessibleName(QStringLiteral("Halaman"));
  view.resize(700, 600);
  view.show();
  view.LoadFromStream(pvtest::makePdf(one ? oneColumn() : twoColumns()));
  view.activateWindow();
  view.setFocus();
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec();
}
