#pragma once
// Small PDFs made on the spot: known words at known places on pages of
// different sizes, and the ways a file can be broken.
#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <utility>
#include <vector>

namespace pvtest {

struct Word {
  QPointF baseline;  // points from the page's upper-left corner
  QString text;
};
struct Page {
  QSizeF size;  // points
  std::vector<Word> words;
};

// Text is DejaVu Sans at 12 points.
QByteArray makePdf(const std::vector<Page>& pages);

// Four pages:
//  0  A4 portrait 595x842: "Hello World foo" at (72,100), "Second line here" at (72,130)
//  1  landscape 792x612: "Page two text" at (100,200)
//  2  A5 420x595: "word wordy sword Word" at (50,100)
//  3  tall strip 300x1500: "Top" at (20,40), "Bottom" at (20,1480)
QByteArray sampleBook();
std::vector<Page> samplePages();

// A book of n A4 pages, each saying "Page <i> of the book" and a few lines.
QByteArray longBook(int n);

// The same document, marked as encrypted with a password nobody knows.
QByteArray withPassword(const QByteArray& pdf);

// A PDF written by hand from object bodies (object i + 1 is objects[i]; object
// 1 is the catalogue), with a correct cross-reference table.
QByteArray assemblePdf(const std::vector<QByteArray>& objects);

// One page whose /MediaBox is `box` (the array's inside, e.g. "0 0 612 792"),
// painted black all over its box.
QByteArray pageWithBox(const QByteArray& box);

// Damaged forms of a good document, by name: each one a way files break.
struct Damaged {
  const char* name;
  QByteArray bytes;
};
std::vector<Damaged> damagedBooks();

// A page tree that lists itself among its kids.
QByteArray pageTreeLoop();

// The same document with an outline (table of contents) of top-level
// entries, each a title and the page index it leads to.
QByteArray withOutline(const QByteArray& pdf, const std::vector<std::pair<QString, int>>& entries);

// Hostile books: each one small, each one a way a file can make the engine
// loop, recurse or grow without end. The good pages say "Halaman baik".
// A page (the second of three) filled with a pattern that draws itself.
QByteArray patternDrawsItself();
// A page (the second of three) showing a form that shows a second form that
// shows the first.
QByteArray formsDrawEachOther();
// Three good pages with an outline whose two entries name each other as /Next.
QByteArray outlineNextCycle();
// Three good pages with an outline entry that is its own /First child.
QByteArray outlineFirstCycle();

// The same document whose catalogue carries page labels: `nums` is the inside
// of the /PageLabels number tree's /Nums array, e.g.
// "0 << /S /r >> 4 << /S /D >> 10 << /S /D /P (A-) /St 1 >>".
QByteArray withPageLabels(const QByteArray& pdf, const QByteArray& nums);

// Twelve pages, each saying "Page <i> of the book", labelled as printed books
// are: i-iv front matter, 1-6 from the fifth page, then an appendix.
QByteArray labelledBook();

}  // namespace pvtest
