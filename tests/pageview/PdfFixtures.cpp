#include "PdfFixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace pvtest {

QByteArray makePdf(const std::vector<Page>& pages) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  QPdfWriter writer(&out);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(pages.front().size, QPageSize::Point));
  QPainter p;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      writer.setPageSize(QPageSize(pages[i].size, QPageSize::Point));
      writer.newPage();
    } else {
      p.begin(&writer);
    }
    QFont f("DejaVu Sans");
    f.setPixelSize(12);
    p.setFont(f);
    for (const Word& w : pages[i].words) p.drawText(w.baseline, w.text);
  }
  p.end();
  return bytes;
}

std::vector<Page> samplePages() {
  return {
      {QSizeF(595, 842), {{QPointF(72, 100), "Hello World foo"}, {QPointF(72, 130), "Second line here"}}},
      {QSizeF(792, 612), {{QPointF(100, 200), "Page two text"}}},
      {QSizeF(420, 595), {{QPointF(50, 100), "word wordy sword Word"}}},
      {QSizeF(300, 1500), {{QPointF(20, 40), "Top"}, {QPointF(20, 1480), "Bottom"}}},
  };
}

QByteArray sampleBook() { return makePdf(samplePages()); }

QByteArray longBook(int n) {
  std::vector<Page> pages;
  for (int i = 0; i < n; ++i) {
    Page pg{QSizeF(595, 842), {}};
    pg.words.push_back({QPointF(72, 80), QString("Page %1 of the book").arg(i)});
    for (int l = 0; l < 20; ++l)
      pg.words.push_back({QPointF(72, 120 + 30 * l), QString("line %1 of page %2 with some words to read").arg(l).arg(i)});
    pages.push_back(pg);
  }
  return makePdf(pages);
}

QByteArray withPassword(const QByteArray& pdf) {
  // A standard security handler whose keys match no password, empty included.
  const QByteArray encrypt =
      "/Encrypt << /Filter /Standard /V 1 /R 2 /Length 40 /P -44 "
      "/O <0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF> "
      "/U <FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210> >> "
      "/ID [<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>] ";
  QByteArray out = pdf;
  const qsizetype at = out.lastIndexOf("trailer");
  const qsizetype open = out.indexOf("<<", at);
  out.insert(open + 2, " " + encrypt);
  return out;
}

void ensureApp() {
  static int argc = 1;
  static char name[] = "pageview_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
}

}  // namespace pvtest
