/*
 * Builds PDF bytes in memory for the tests in three ways: drawing pages with Qt's PDF writer
 * (makePdf and the books built on it), writing object bodies by hand through assemblePdf with a
 * fresh cross-reference table, and editing finished files as text. The text edits either damage a
 * good book (damagedBooks, withPassword) or append an incremental update (withOutline,
 * withPageLabels). Such an update finds the catalogue, /Size and last startxref by regular
 * expression, then writes a new catalogue and an xref section that points back with /Prev. The
 * hostile books share the threePages layout, so objects 1-8 stay the same and only the objects
 * from 9 on differ.
 */
#include "PdfFixtures.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <cstdint>

namespace pvtest {

// Draws at 72 dots per inch with no margins, so one device unit is one point and each Word's
// baseline lands where it says, measured from the upper-left corner. The first page's size is set
// before the painter begins, because beginning opens the first page; each later page sets its size
// before newPage().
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
    // The font is set again on every page; a pixel size of 12 at 72 dpi is the 12 points the
    // header promises.
    QFont f("DejaVu Sans");
    f.setPixelSize(12);
    p.setFont(f);
    for (const Word& w : pages[i].words) p.drawText(w.baseline, w.text);
  }
  // Ending the painter finishes the file, so `bytes` holds a whole PDF only after this line.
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
  // The /Encrypt and /ID entries go just inside the last trailer's dictionary, after its opening
  // <<. Because the trailer follows every object and the xref table, no recorded offset moves, and
  // startxref stays correct. The object bytes are left as they were.
  const qsizetype at = out.lastIndexOf("trailer");
  const qsizetype open = out.indexOf("<<", at);
  out.insert(open + 2, " " + encrypt);
  return out;
}

// Objects are numbered from 1 in the order given, and each object's byte offset is taken just
// before it is written. The table starts with the free entry for object 0, so /Size is the object
// count plus one. Offsets are zero-padded to ten digits so that every xref line is exactly 20
// bytes, the free entry included.
QByteArray assemblePdf(const std::vector<QByteArray>& objects) {
  // The second line is a comment of high bytes, which by PDF convention marks the file as binary.
  QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<qsizetype> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
  for (qsizetype o : offsets) out += QByteArray::number(qlonglong(o)).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
  return out;
}

// Object 4 holds the page's content. Its /Length is paint.size(), which counts the trailing
// newline before "endstream"; for "0 0 612 792" the stream is "0 0 0 rg 0 0 612 792 re f\n".
QByteArray pageWithBox(const QByteArray& box) {
  const QByteArray paint = "0 0 0 rg " + box + " re f\n";
  // "re" takes x y width height: for a box from the origin that is the box itself.
  return assemblePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + QByteArray::number(paint.size()) + " >>\nstream\n" + paint + "endstream",
  });
}

// Every case is cut or edited from the same sampleBook bytes, so each name always means the same
// fault.
std::vector<Damaged> damagedBooks() {
  const QByteArray good = sampleBook();
  std::vector<Damaged> out;
  out.push_back({"truncated to half", good.left(good.size() / 2)});
  out.push_back({"truncated to the header", good.left(20)});
  // Cutting at the last "trailer" keeps every object and the xref table but drops the trailer
  // dictionary and startxref.
  out.push_back({"truncated before the trailer", good.left(good.lastIndexOf("trailer"))});
  // Deterministic noise, with and without a PDF header in front.
  QByteArray noise;
  // The xorshift steps below start from a fixed seed, so the same 64 KiB come out on every run.
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < 64 * 1024; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    noise += char(x & 0xFF);
  }
  out.push_back({"random bytes", noise});
  out.push_back({"random bytes after a PDF header", "%PDF-1.7\n" + noise});
  out.push_back({"password", withPassword(good)});
  // Cross-reference tables that lie or are missing. The engine may rebuild
  // them from the objects themselves; the catalogue overwritten leaves it nothing.
  QByteArray offsets = good;
  // Each in-use xref entry ends in " 00000 n", and its ten-digit offset fills the ten bytes before
  // that. Every offset becomes 9999999999 and each line keeps its length, so nothing after it
  // shifts.
  for (qsizetype at = offsets.indexOf(" 00000 n"); at >= 0; at = offsets.indexOf(" 00000 n", at + 1))
    offsets.replace(at - 10, 10, "9999999999");
  out.push_back({"xref offsets past the end", offsets});
  QByteArray start = good;
  const qsizetype sx = start.lastIndexOf("startxref");
  // Everything from the last startxref to the end is replaced, so the pointer names a byte far
  // past the end of the file.
  start.replace(sx, start.size() - sx, "startxref\n123456789\n%%EOF\n");
  out.push_back({"startxref past the end", start});
  QByteArray noXref = good;
  // The backward search starts just before startxref, so the "xref" inside "startxref" is skipped
  // and the cut falls at the table's own keyword. The appended trailer has /Root but no /Size.
  noXref.truncate(noXref.lastIndexOf("xref", noXref.lastIndexOf("startxref") - 1));
  noXref += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  out.push_back({"xref table cut away", noXref});
  // Starts from the copy with broken offsets, so the engine has to rebuild. /Catalog, then /Pages,
  // then /Page are overwritten with x's of the same length, so every other byte keeps its place.
  QByteArray noCatalog = offsets;
  for (const char* name : {"/Catalog", "/Pages", "/Page"}) {
    const QByteArray key(name);
    for (qsizetype at = noCatalog.indexOf(key); at >= 0; at = noCatalog.indexOf(key, at + 1))
      noCatalog.replace(at, key.size(), QByteArray(key.size(), 'x'));
  }
  out.push_back({"xref and page tree both destroyed", noCatalog});
  return out;
}

// Object 2, the tree's root, lists itself among its kids, and object 3 lists both 2 and 3. Walking
// the kids never reaches a leaf page, and there is no page object at all to match the /Count of a
// million.
QByteArray pageTreeLoop() {
  return assemblePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 3 0 R] /Count 1000000 >>",
  });
}

QByteArray withOutline(const QByteArray& pdf, const std::vector<std::pair<QString, int>>& entries) {
  // An incremental update: a new catalogue naming the outline, the outline's
  // objects, and a cross-reference section for them.
  const QString text = QString::fromLatin1(pdf);
  // `num` takes the last match of a pattern, so after earlier updates the newest trailer's /Root,
  // /Size and startxref win; a pattern with no match gives -1.
  const auto num = [&](const QString& pattern) {
    QRegularExpressionMatch m;
    text.lastIndexOf(QRegularExpression(pattern), -1, &m);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  const int root = num(QStringLiteral("/Root (\\d+) 0 R"));
  const int size = num(QStringLiteral("/Size (\\d+)"));
  const int prev = num(QStringLiteral("startxref\\s+(\\d+)"));
  // The page list is read from the first /Kids array as object numbers, in order.
  // entries[i].second indexes that list, and pages.at throws std::out_of_range for an index past
  // its end.
  const QRegularExpressionMatch kids =
      QRegularExpression(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]")).match(text);
  std::vector<int> pages;
  auto it = QRegularExpression(QStringLiteral("(\\d+) 0 R")).globalMatch(kids.captured(1));
  while (it.hasNext()) pages.push_back(it.next().captured(1).toInt());
  // Captures the old catalogue's dictionary body, up to the first ">>" followed by endobj, so that
  // it can be copied into the new catalogue.
  const QRegularExpressionMatch catalog =
      QRegularExpression(QStringLiteral("\\b%1 0 obj\\s*<<(.*?)>>\\s*endobj").arg(root),
                         QRegularExpression::DotMatchesEverythingOption)
          .match(text);

  QByteArray out = pdf;
  // Starts with a newline so that the appended "N 0 obj" begins a line of its own.
  if (!out.endsWith('\n')) out += '\n';
  std::vector<std::pair<int, qsizetype>> offsets;
  // New objects are numbered from the old /Size. With /Size 10 and two entries, object 10 is the
  // outline root, 11 and 12 are the items, and the new /Size is 13.
  const int first = size, n = static_cast<int>(entries.size());
  offsets.push_back({root, out.size()});
  // The new catalogue keeps the old object number and the old entries, and adds /Outlines and
  // /PageMode. The later definition in the update replaces the earlier one.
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
    // Items are chained with /Prev and /Next: the first has no /Prev and the last has no /Next,
    // matching the root's /First and /Last.
    if (i > 0) item += QStringLiteral(" /Prev %1 0 R").arg(obj - 1);
    if (i + 1 < n) item += QStringLiteral(" /Next %1 0 R").arg(obj + 1);
    out += (item + QStringLiteral(" >>\nendobj\n")).toLatin1();
  }
  const qsizetype xref = out.size();
  auto entry = [](qsizetype offset) { return QStringLiteral("%1 00000 n \n").arg(offset, 10, 10, QLatin1Char('0')); };
  // There are two subsections: the catalogue's single number, then a run of n + 1 numbers from
  // `first` for the outline root and its items. offsets[0] is the catalogue, and the rest follow
  // in number order.
  QString table = QStringLiteral("xref\n%1 1\n").arg(root) + entry(offsets[0].second);
  table += QStringLiteral("%1 %2\n").arg(first).arg(n + 1);
  for (size_t i = 1; i < offsets.size(); ++i) table += entry(offsets[i].second);
  // /Prev points back to the earlier xref, so objects that were not rewritten are still found
  // there.
  table += QStringLiteral("trailer\n<< /Size %1 /Root %2 0 R /Prev %3 >>\nstartxref\n%4\n%%EOF\n")
               .arg(first + n + 1)
               .arg(root)
               .arg(prev)
               .arg(xref);
  out += table.toLatin1();
  return out;
}

namespace {

// /Length is the data's size; the newline before endstream lies outside it.
QByteArray streamObject(const QByteArray& dict, const QByteArray& data) {
  return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects 1-8: catalogue (with `catalogExtra`), page tree, three pages, the
// font and the good pages' text; the middle page's content is object 9 and
// its resources `middleResources`. Objects from 9 on are `more`.
QByteArray threePages(const QByteArray& middleResources, std::vector<QByteArray> more,
                      const QByteArray& catalogExtra = {}) {
  const QByteArray font = "/Font << /F1 4 0 R >>";
  std::vector<QByteArray> objects{
      "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 7 0 R /Resources << " + font + " >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 9 0 R /Resources << " + font + " " +
          middleResources + " >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 8 0 R /Resources << " + font + " >> >>",
      streamObject({}, "BT /F1 14 Tf 40 200 Td (Halaman baik satu) Tj ET"),
      streamObject({}, "BT /F1 14 Tf 40 200 Td (Halaman baik tiga) Tj ET"),
  };
  // Extra objects are numbered from 9 on, so the first must be the middle page's content.
  for (QByteArray& m : more) objects.push_back(std::move(m));
  return assemblePdf(objects);
}

}  // namespace

// Object 9 fills the middle page with pattern /P1, which is object 10. The pattern's own content
// fills with /P1 again from its own resources, so drawing it needs itself. Steps of 1 point over a
// 300-point box also ask for 90000 tiles.
QByteArray patternDrawsItself() {
  const QByteArray fill = "/Pattern cs /P1 scn 0 0 300 300 re f";
  return threePages("/Pattern << /P1 10 0 R >>",
                    {streamObject({}, fill),
                     streamObject("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 300] "
                                  "/XStep 1 /YStep 1 /Resources << /Pattern << /P1 10 0 R >> >>",
                                  "/Pattern cs /P1 scn 0 0 300 300 re f")});
}

// The template's /X entry names "1%1", which is replaced to give object 10 drawing 11 and object
// 11 drawing 10. Each draws the other twice, the second time at half scale, so every level of
// nesting doubles the work and the nesting has no end.
QByteArray formsDrawEachOther() {
  const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /XObject << /X 1%1 0 R >> >>";
  return threePages("/XObject << /X 10 0 R >>",
                    {streamObject({}, "/X Do"), streamObject(QByteArray(form).replace("1%1", "11"), "/X Do 0.5 0 0 0.5 1 1 cm /X Do"),
                     streamObject(QByteArray(form).replace("1%1", "10"), "/X Do 0.5 0 0 0.5 1 1 cm /X Do")});
}

// Object 9 gives the middle page its text. Items 11 and 12 name each other as both /Next and
// /Prev.
QByteArray outlineNextCycle() {
  return threePages({}, {streamObject({}, "BT /F1 14 Tf 40 200 Td (Halaman baik dua) Tj ET"),
                         "<< /Type /Outlines /First 11 0 R /Last 12 0 R /Count 2 >>",
                         "<< /Title (Satu) /Parent 10 0 R /Next 12 0 R /Prev 12 0 R /Dest [3 0 R /Fit] >>",
                         "<< /Title (Dua) /Parent 10 0 R /Next 11 0 R /Prev 11 0 R /Dest [5 0 R /Fit] >>"},
                    "/Outlines 10 0 R");
}

// Item 11 is its own /First and /Last child, so going down the tree comes back to the same item.
QByteArray outlineFirstCycle() {
  return threePages({}, {streamObject({}, "BT /F1 14 Tf 40 200 Td (Halaman baik dua) Tj ET"),
                         "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
                         "<< /Title (Satu) /Parent 10 0 R /First 11 0 R /Last 11 0 R /Count 1 /Dest [3 0 R /Fit] >>"},
                    "/Outlines 10 0 R");
}

QByteArray withPageLabels(const QByteArray& pdf, const QByteArray& nums) {
  // An incremental update that rewrites only the catalogue.
  const QString text = QString::fromLatin1(pdf);
  const auto num = [&](const QString& pattern) {
    QRegularExpressionMatch m;
    text.lastIndexOf(QRegularExpression(pattern), -1, &m);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  const int root = num(QStringLiteral("/Root (\\d+) 0 R"));
  const int size = num(QStringLiteral("/Size (\\d+)"));
  const int prev = num(QStringLiteral("startxref\\s+(\\d+)"));
  const QRegularExpressionMatch catalog =
      QRegularExpression(QStringLiteral("\\b%1 0 obj\\s*<<(.*?)>>\\s*endobj").arg(root),
                         QRegularExpression::DotMatchesEverythingOption)
          .match(text);
  QByteArray out = pdf;
  if (!out.endsWith('\n')) out += '\n';
  // The new catalogue's offset becomes the one entry of an xref subsection for the root's number.
  const qsizetype at = out.size();
  out += QStringLiteral("%1 0 obj\n<<%2 /PageLabels << /Nums [%3] >> >>\nendobj\n")
             .arg(root)
             .arg(catalog.captured(1).trimmed())
             .arg(QString::fromLatin1(nums))
             .toLatin1();
  const qsizetype xref = out.size();
  // /Size keeps the old value, because the update uses no new object number.
  out += QStringLiteral("xref\n%1 1\n%2 00000 n \ntrailer\n<< /Size %3 /Root %1 0 R /Prev %4 >>\nstartxref\n%5\n%%EOF\n")
             .arg(root)
             .arg(at, 10, 10, QLatin1Char('0'))
             .arg(size)
             .arg(prev)
             .arg(xref)
             .toLatin1();
  return out;
}

QByteArray labelledBook() {
  // Traced: pages 0-3 get lower-case roman numerals i-iv, pages 4-9 get decimals 1-6, and pages
  // 10-11 get "A-1" and "A-2".
  return withPageLabels(longBook(12), "0 << /S /r >> 4 << /S /D >> 10 << /S /D /P (A-) /St 1 >>");
}

}  // namespace pvtest
