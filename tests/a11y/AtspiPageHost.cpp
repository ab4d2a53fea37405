// A page view showing a small two-column page, for the AT-SPI test: it stays
// open until the test closes it.
#include <QApplication>
#include <QTimer>

#include "PageAccessible.h"
#include "PdfControl.h"
#include "PdfFixtures.h"

using namespace tavirel;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("tavirel-atspi-host"));
  installPageAccessibility();
  std::vector<pvtest::Word> words;
  const QStringList right = {"Right one begins.", "Right two goes on", "and ends here."};
  const QStringList left = {"Left one starts", "the page text.", "Left three ends."};
  for (int i = 0; i < right.size(); ++i) words.push_back({QPointF(320, 160 + 16.0 * i), right[i]});
  words.push_back({QPointF(280, 815), "Page 7"});
  for (int i = 0; i < left.size(); ++i) words.push_back({QPointF(72, 160 + 16.0 * i), left[i]});
  TPdfControl view;
  view.setAccessibleName(QStringLiteral("Halaman"));
  view.resize(700, 600);
  view.show();
  view.LoadFromStream(pvtest::makePdf({pvtest::Page{QSizeF(595, 842), words}, pvtest::Page{QSizeF(595, 842), {}}}));
  view.setFocus();
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec();
}
