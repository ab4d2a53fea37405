/*
 * Builds PDF bytes for the tests. makePdf draws each Page's words at their baselines through
 * QPainter into a QPdfWriter backed by an in-memory buffer, giving every page its own size.
 * samplePages and longBook supply the page lists. withPassword and withOutline patch finished
 * bytes by editing their trailer text, and ensureApp creates a QApplication only when none exists
 * yet.
 */
#include "PdfFixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace pvtest {

QByteArray makePdf(const std::vector<Page>& pages) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  QPdfWriter writer(&out);
  // At 72 dots per inch one device unit is one point, so a baseline given in points lands at that
  // spot, measured from the page's top.
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // The first page's size must be set before begin(); later pages set theirs before newPage(). The
  // pages list must not be empty, since front() is read unconditionally.
  writer.setPageSize(QPageSize(pages.front().size, QPageSize::Point));
  QPainter p;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      writer.setPageSize(QPageSize(pages[i].size, QPageSize::Point));
      writer.newPage();
    } else {
      // The painter is begun once, on the first page, after that page's size is set.
      p.begin(&writer);
    }
    QFont f("DejaVu Sans");
    f.setPixelSize(12);
    p.setFont(f);
    // The y coordinate counts down from the top, so a word at y=100 on an 842-point page sits 742
    // points above the bottom.
    for (const Word& w : pages[i].words) p.drawText(w.baseline, w.text);
  }
  p.end();
  return bytes;
}

std::vector<Page> samplePages() {
  // Four pages of four different sizes. The third page holds "word" in four forms for the case and
  // whole-word search tests.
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
    // Twenty lines, 30 points apart from y=120, so the last one (l=19) sits at 690, inside the
    // 842-point page.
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
  // The encryption entries go just after the opening "<<" of the last trailer dictionary.
  const qsizetype at = out.lastIndexOf("trailer");
  const qsizetype open = out.indexOf("<<", at);
  out.insert(open + 2, " " + encrypt);
  return out;
}

QByteArray withOutline(const QByteArray& pdf, const std::vector<std::pair<QString, int>>& entries) {
  // An incremental update: a new catalogue naming the outline, the outline's
  // objects, and a cross-reference section for them.
  const QString text = QString::fromLatin1(pdf);
  // Returns the first capture of the last match in the whole file, or -1 when nothing matches.
  const auto num = [&](const QString& pattern) {
    QRegularExpressionMatch m;
    text.lastIndexOf(QRegularExpression(pattern), -1, &m);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  const int root = num(QStringLiteral("/Root (\\d+) 0 R"));
  const int size = num(QStringLiteral("/Size (\\d+)"));
  // The old startxref offset becomes /Prev, chaining the new cross-reference section to the
  // original one.
  const int prev = num(QStringLiteral("startxref\\s+(\\d+)"));
  const QRegularExpressionMatch kids =
      QRegularExpression(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]")).match(text);
  std::vector<int> pages;
  // Page object numbers in /Kids order. An entry's page index picks from them, and at() throws
  // when the index is out of range.
  auto it = QRegularExpression(QStringLiteral("(\\d+) 0 R")).globalMatch(kids.captured(1));
  while (it.hasNext()) pages.push_back(it.next().captured(1).toInt());
  const QRegularExpressionMatch catalog =
      QRegularExpression(QStringLiteral("\\b%1 0 obj\\s*<<(.*?)>>\\s*endobj").arg(root),
                         QRegularExpression::DotMatchesEverythingOption)
          .match(text);

  QByteArray out = pdf;
  if (!out.endsWith('\n')) out += '\n';
  std::vector<std::pair<int, qsizetype>> offsets;
  // New objects are numbered from the old /Size: first is the outline dictionary, first+1 to
  // first+n its items.
  const int first = size, n = static_cast<int>(entries.size());
  offsets.push_back({root, out.size()});
  // The catalogue keeps its old number. The newer cross-reference section makes this copy replace
  // the old one.
  out += QStringLiteral("%1 0 obj\n<<%2 /Outlines %3 0 R /PageMode /UseOutlines >>\nendobj\n")
             .arg(root)
             .arg(catalog.captured(1).trimmed())
             .arg(first)
             .toLatin1();
  offsets.push_back({first, out.size()});
  out += QStringLiteral("%1 0 obj\n<< /Type /Outlines /First %2 0 R /Last %3 0 R /Count %4 >>\nendobj\n")
             .arg(first)
             .arg(first + 1)
             .arg(first + n)
             .arg(n)
             .toLatin1();
  for (int i = 0; i < n; ++i) {
    const int obj = first + 1 + i;
    offsets.push_back({obj, out.size()});
    QString item = QStringLiteral("%1 0 obj\n<< /Title (%2) /Parent %3 0 R /Dest [%4 0 R /XYZ 0 800 0]")
                       .arg(obj)
                       .arg(entries[i].first)
                       .arg(first)
                       .arg(pages.at(static_cast<size_t>(entries[i].second)));
    if (i > 0) item += QStringLiteral(" /Prev %1 0 R").arg(obj - 1);
    if (i + 1 < n) item += QStringLiteral(" /Next %1 0 R").arg(obj + 1);
    out += (item + QStringLiteral(" >>\nendobj\n")).toLatin1();
  }
  const qsizetype xref = out.size();
  // Each entry is 20 bytes: offset 1234 gives "0000001234 00000 n " plus a newline.
  auto entry = [](qsizetype offset) { return QStringLiteral("%1 00000 n \n").arg(offset, 10, 10, QLatin1Char('0')); };
  // Two subsections: one entry for the catalogue (offsets[0]), then n+1 consecutive entries
  // starting at first.
  QString table = QStringLiteral("xref\n%1 1\n").arg(root) + entry(offsets[0].second);
  table += QStringLiteral("%1 %2\n").arg(first).arg(n + 1);
  for (size_t i = 1; i < offsets.size(); ++i) table += entry(offsets[i].second);
  table += QStringLiteral("trailer\n<< /Size %1 /Root %2 0 R /Prev %3 >>\nstartxref\n%4\n%%EOF\n")
               .arg(first + n + 1)
               .arg(root)
               .arg(prev)
               .arg(xref);
  out += table.toLatin1();
  return out;
}

void ensureApp() {
  static int argc = 1;
  static char name[] = "pageview_tests";
  static char* argv[] = {name, nullptr};
  // The static initialiser runs once. argc and argv are static because QApplication keeps
  // referring to them, and the instance is never deleted.
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
}

}  // namespace pvtest
