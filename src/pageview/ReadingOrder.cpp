/*
 * Turns a page's engine text into reading order. splitLines cuts the text into trimmed line
 * ranges, readPage gives each range a box, and orderLines splits off top and bottom margin bands,
 * finds column gutters in the body, and emits body lines band by band and column by column, then
 * headers, then footers, marking paragraph starts. The resulting ReadingText joins the lines with
 * '\n' and keeps each line's offset into that text beside its start in the engine text, which
 * lineAt, engineIndex, offsetOf and engineRanges translate between. unitAt and sentencesOf run
 * Qt's boundary finder over a copy in which breaks inside a paragraph are blanks.
 */
#include "ReadingOrder.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tavirel {

namespace {

double centreY(const PdfRect& r) { return (r.top + r.bottom) / 2; }
double centreX(const PdfRect& r) { return (r.left + r.right) / 2; }

// A box with no width and no height, such as a default one, is dropped instead of stretching the
// union out to its corner. Boxes keep top above bottom in value, so the union takes the larger top
// and the smaller bottom.
PdfRect unite(const PdfRect& a, const PdfRect& b) {
  if (a.width() <= 0 && a.height() <= 0) return b;
  return PdfRect{std::min(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

// Only positive heights count, and 12 stands in when there are none. For an even count the upper
// middle is taken: heights {10, 12, 14, 20} give index 2, so 14.
double medianHeight(const std::vector<TextLine>& lines) {
  std::vector<double> h;
  for (const TextLine& l : lines)
    if (l.box.height() > 0) h.push_back(l.box.height());
  if (h.empty()) return 12;
  std::nth_element(h.begin(), h.begin() + static_cast<long>(h.size() / 2), h.end());
  return h[h.size() / 2];
}

// Gutters between columns: x intervals inside the body crossed by no line
// narrower than half the body, with at least two such lines on each side.
std::vector<std::pair<double, double>> findGutters(const std::vector<const TextLine*>& body, double lh) {
  // Fewer than four lines cannot hold two lines on each side of a gutter.
  if (body.size() < 4) return {};
  double left = body.front()->box.left, right = body.front()->box.right;
  for (const TextLine* l : body) left = std::min(left, l->box.left), right = std::max(right, l->box.right);
  const double width = right - left;
  if (width <= 0) return {};
  std::vector<const TextLine*> narrow;
  for (const TextLine* l : body)
    if (l->box.width() < 0.55 * width) narrow.push_back(l);
  if (narrow.size() < 4) return {};
  // One cell per point of width, offset from the body's left edge; a cell is set when some narrow
  // line covers it.
  const int cells = static_cast<int>(std::ceil(width)) + 1;
  std::vector<char> covered(static_cast<size_t>(cells), 0);
  for (const TextLine* l : narrow) {
    const int a = std::max(0, static_cast<int>(std::floor(l->box.left - left)));
    const int b = std::min(cells - 1, static_cast<int>(std::ceil(l->box.right - left)));
    for (int i = a; i <= b; ++i) covered[static_cast<size_t>(i)] = 1;
  }
  std::vector<std::pair<double, double>> out;
  // With a line height of 12 a gap must be at least max(6, 9.6) = 9.6 points wide.
  const double minGap = std::max(6.0, 0.8 * lh);
  // Gaps are searched only in the middle 80% of the width, so with a width of 500 the scan runs
  // over cells 50 to 449.
  int i = static_cast<int>(0.1 * width);
  const int stop = static_cast<int>(0.9 * width);
  while (i < stop) {
    if (covered[static_cast<size_t>(i)]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < cells && !covered[static_cast<size_t>(j)]) ++j;
    const double lo = left + i, hi = left + j;
    // A gap must end before the last cell, so an uncovered right edge never counts as a gutter.
    if (hi - lo >= minGap && j < cells) {
      int before = 0, after = 0;
      for (const TextLine* l : narrow) {
        // The 1-point slack lets lines that touch the gap's edge still count on that side.
        if (l->box.right <= lo + 1) ++before;
        if (l->box.left >= hi - 1) ++after;
      }
      if (before >= 2 && after >= 2) out.emplace_back(lo, hi);
    }
    i = j;
  }
  return out;
}

// Lines of one column, top to bottom; lines sharing a baseline left to right.
void sortRows(std::vector<const TextLine*>& ls, double lh) {
  // Lines are sorted top first, then grouped with every following line whose centre lies within
  // half a line height of the group's first line; with lh = 12, centres 700 and 695 share a row
  // and are ordered left to right.
  std::stable_sort(ls.begin(), ls.end(),
                   [](const TextLine* a, const TextLine* b) { return a->box.top > b->box.top; });
  size_t i = 0;
  while (i < ls.size()) {
    size_t j = i + 1;
    while (j < ls.size() && std::abs(centreY(ls[j]->box) - centreY(ls[i]->box)) < 0.5 * lh) ++j;
    std::stable_sort(ls.begin() + static_cast<long>(i), ls.begin() + static_cast<long>(j),
                     [](const TextLine* a, const TextLine* b) { return a->box.left < b->box.left; });
    i = j;
  }
}

// The caller must keep [from, from + count) inside s, since at() is used without a check.
bool isBlankText(const QString& s, int from, int count) {
  for (int i = from; i < from + count; ++i)
    if (!s.at(i).isSpace()) return false;
  return true;
}

// The text with the breaks inside a paragraph made blanks, so that words and
// sentences run on across lines (offsets unchanged).
QString flowing(const ReadingText& t) {
  // Only the break after a line whose successor is not a paragraph start becomes a blank, so the
  // length and every offset stay those of t.text.
  QString s = t.text;
  for (size_t i = 0; i + 1 < t.lines.size(); ++i) {
    const ReadingLine& l = t.lines[i];
    const int brk = l.offset + l.count;
    if (brk < s.size() && !t.lines[i + 1].paragraphStart) s[brk] = u' ';
  }
  return s;
}

}  // namespace

int ReadingText::lineAt(int offset) const {
  if (lines.empty()) return -1;
  auto it = std::upper_bound(lines.begin(), lines.end(), offset,
                             [](int o, const ReadingLine& l) { return o < l.offset; });
  if (it == lines.begin()) return 0;
  return static_cast<int>(it - lines.begin()) - 1;
}

int ReadingText::engineIndex(int offset) const {
  const int i = lineAt(offset);
  if (i < 0) return -1;
  const ReadingLine& l = lines[static_cast<size_t>(i)];
  const int k = offset - l.offset;
  // k == count is the '\n' after the line, which has no engine character.
  return (k >= 0 && k < l.count) ? l.start + k : -1;
}

// A linear scan over all lines; the first line whose engine range holds index wins.
int ReadingText::offsetOf(int index) const {
  for (const ReadingLine& l : lines)
    if (index >= l.start && index < l.start + l.count) return l.offset + index - l.start;
  return -1;
}

std::pair<int, int> ReadingText::paragraphAt(int offset) const {
  int i = lineAt(offset);
  if (i < 0) return {0, 0};
  int a = i;
  while (a > 0 && !lines[static_cast<size_t>(a)].paragraphStart) --a;
  int b = i + 1;
  while (b < static_cast<int>(lines.size()) && !lines[static_cast<size_t>(b)].paragraphStart) ++b;
  // The end is the next paragraph's first offset, so the range includes the '\n' before it; the
  // last paragraph runs to the end of the text.
  const int end = b < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(b)].offset
                                                     : static_cast<int>(text.size());
  return {lines[static_cast<size_t>(a)].offset, end};
}

PdfRect ReadingText::charBox(int offset) const {
  const int i = lineAt(offset);
  if (i < 0) return {};
  const ReadingLine& l = lines[static_cast<size_t>(i)];
  // A break offset clamps to count, the slot just past the last character. With a 100-point box
  // and 10 characters each slot is 10 wide, so k = 3 covers left+30 to left+40.
  const int k = std::clamp(offset - l.offset, 0, l.count);
  const double w = l.count > 0 ? l.box.width() / l.count : 0;
  return PdfRect{l.box.left + w * k, l.box.top, l.box.left + w * (k + 1), l.box.bottom};
}

// Each line's part of [from, to) is clipped to the line, so breaks add no range and lines outside
// add none.
std::vector<PdfTextRange> ReadingText::engineRanges(int from, int to) const {
  std::vector<PdfTextRange> out;
  for (const ReadingLine& l : lines) {
    const int a = std::max(from, l.offset), b = std::min(to, l.offset + l.count);
    if (b > a) out.push_back(PdfTextRange{l.start + a - l.offset, b - a});
  }
  return out;
}

std::pair<int, int> unitAt(const ReadingText& t, int offset, TextUnit unit) {
  const int n = static_cast<int>(t.text.size());
  if (n == 0) return {0, 0};
  // Offsets past the end are pulled back to the last character, so every unit is non-empty.
  offset = std::clamp(offset, 0, n - 1);
  switch (unit) {
    case TextUnit::Char:
      return {offset, offset + 1};
    case TextUnit::All:
      return {0, n};
    case TextUnit::Line: {
      const ReadingLine& l = t.lines[static_cast<size_t>(t.lineAt(offset))];
      // The line's range includes its trailing '\n' except on the last line, where n cuts it off.
      return {l.offset, std::min(n, l.offset + l.count + 1)};
    }
    case TextUnit::Paragraph:
      return t.paragraphAt(offset);
    case TextUnit::Word:
    case TextUnit::Sentence: {
      const QString flow = flowing(t);
      QTextBoundaryFinder f(unit == TextUnit::Word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Sentence,
                            flow);
      // Starting one past offset, the previous boundary is the last one at or before offset.
      f.setPosition(offset + 1);
      int begin = f.toPreviousBoundary();
      if (begin < 0) begin = 0;
      f.setPosition(begin);
      int end = f.toNextBoundary();
      if (end < 0) end = n;
      // Given "ab  cd", offset 3 is a blank, so begin 2 is a blank and the word at offset 1 is
      // taken instead, which is "ab" extended over the blanks to 4. The extension stops at a
      // paragraph's '\n'.
      if (unit == TextUnit::Word) {
        // A word with the blanks after it; blanks alone belong to the word before.
        if (flow.at(begin).isSpace() && begin > 0) return unitAt(t, begin - 1, unit);
        while (end < n && flow.at(end).isSpace() && flow.at(end) != u'\n') ++end;
      }
      return {begin, end};
    }
  }
  return {offset, offset};
}

// Each boundary segment is trimmed of blanks at both ends, and segments that are all blank are
// dropped. The loop ends when toNextBoundary returns -1.
std::vector<std::pair<int, int>> sentencesOf(const ReadingText& t) {
  std::vector<std::pair<int, int>> out;
  const QString flow = flowing(t);
  QTextBoundaryFinder f(QTextBoundaryFinder::Sentence, flow);
  int a = 0;
  for (int b = f.toNextBoundary(); b > 0; b = f.toNextBoundary()) {
    int end = b;
    while (end > a && flow.at(end - 1).isSpace()) --end;
    int begin = a;
    while (begin < end && flow.at(begin).isSpace()) ++begin;
    if (end > begin) out.emplace_back(begin, end);
    a = b;
  }
  return out;
}

// "\r\n", a lone "\r" and a lone "\n" each end one line. " ab \r\n" gives the range start 1, count
// 2.
std::vector<TextLine> splitLines(const QString& s) {
  std::vector<TextLine> out;
  int i = 0;
  const int n = static_cast<int>(s.size());
  while (i < n) {
    int j = i;
    while (j < n && s.at(j) != u'\r' && s.at(j) != u'\n') ++j;
    int a = i, b = j;
    while (a < b && s.at(a).isSpace()) ++a;
    while (b > a && s.at(b - 1).isSpace()) --b;
    if (b > a) out.push_back(TextLine{a, b - a, {}});
    i = j;
    if (i < n && s.at(i) == u'\r') ++i;
    if (i < n && s.at(i) == u'\n') ++i;
  }
  return out;
}

ReadingText orderLines(const QString& pageText, std::vector<TextLine> lines, QSizeF pageSize) {
  ReadingText out;
  // Ranges that are empty, outside the page text or all blanks are dropped first, which also keeps
  // isBlankText inside the text.
  std::erase_if(lines, [&](const TextLine& l) {
    return l.count <= 0 || l.start < 0 || l.start + l.count > pageText.size() || isBlankText(pageText, l.start, l.count);
  });
  if (lines.empty()) return out;
  const double lh = medianHeight(lines);
  // 842 is the fallback page height in points when the page size is unknown.
  const double h = pageSize.height() > 0 ? pageSize.height() : 842;

  // Running headers and footers: in the outer tenth of the page, set apart
  // from the body by more than a line's height.
  std::vector<const TextLine*> head, foot, body;
  for (const TextLine& l : lines) {
    const double y = centreY(l.box);
    // Higher values are higher on the page: with h = 842 a centre above 757.8 is a header
    // candidate and one below 84.2 a footer candidate.
    if (y > 0.9 * h) head.push_back(&l);
    else if (y < 0.1 * h) foot.push_back(&l);
    else body.push_back(&l);
  }
  // A margin line stands further from the body than the body's lines stand
  // from each other: with wide leading the last line of the body is no footer.
  double spacing = lh;
  {
    // Overlapping or touching lines (gaps of 0.5 or less) are ignored. Gaps {4, 4, 6} give a
    // median of 4, so 6, and then the line height of 12 wins.
    std::vector<const TextLine*> sorted = body;
    std::sort(sorted.begin(), sorted.end(), [](const TextLine* a, const TextLine* b) { return a->box.top > b->box.top; });
    std::vector<double> gaps;
    for (size_t i = 1; i < sorted.size(); ++i)
      if (const double g = sorted[i - 1]->box.bottom - sorted[i]->box.top; g > 0.5) gaps.push_back(g);
    if (!gaps.empty()) {
      std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
      spacing = std::max(lh, 1.5 * gaps[gaps.size() / 2]);
    }
  }
  // From the body outwards: band lines as close as the body's own lines join it.
  auto keepApart = [&](std::vector<const TextLine*>& band, bool top) {
    // Band lines are taken nearest the body first, and each joins while its gap to the current
    // edge is under spacing, which moves the edge outward. The first wider gap leaves it and every
    // line beyond it in the margin. With no body at all, the whole band becomes body.
    if (band.empty()) return;
    if (body.empty()) {
      body.insert(body.end(), band.begin(), band.end());
      band.clear();
      return;
    }
    double edge = top ? body.front()->box.top : body.front()->box.bottom;
    for (const TextLine* l : body) edge = top ? std::max(edge, l->box.top) : std::min(edge, l->box.bottom);
    std::sort(band.begin(), band.end(), [top](const TextLine* a, const TextLine* b) {
      return top ? a->box.bottom < b->box.bottom : a->box.top > b->box.top;
    });
    size_t joined = 0;
    for (; joined < band.size(); ++joined) {
      const TextLine* l = band[joined];
      const double gap = top ? l->box.bottom - edge : edge - l->box.top;
      if (gap >= spacing) break;
      edge = top ? std::max(edge, l->box.top) : std::min(edge, l->box.bottom);
    }
    body.insert(body.end(), band.begin(), band.begin() + static_cast<long>(joined));
    band.erase(band.begin(), band.begin() + static_cast<long>(joined));
  };
  keepApart(head, true);
  keepApart(foot, false);

  const auto gutters = findGutters(body, lh);
  std::vector<int> column(lines.size(), 0);
  // The index comes from pointer difference into lines, which is not resized after erase_if, so
  // the pointers in body, head and foot stay valid.
  auto colOf = [&](const TextLine* l) { return column[static_cast<size_t>(l - lines.data())]; };
  std::vector<char> spanning(lines.size(), 0);
  for (const TextLine* l : body) {
    const size_t k = static_cast<size_t>(l - lines.data());
    int c = 0;
    for (const auto& [lo, hi] : gutters) {
      // A line reaching more than a point past both sides of any gutter stands alone in the order.
      if (l->box.left < lo - 1 && l->box.right > hi + 1) spanning[k] = 1;
      // The column is the number of gutter midpoints left of the line's centre: with a gutter from
      // 290 to 310, a centre at 400 gives column 1.
      if (centreX(l->box) > (lo + hi) / 2) ++c;
    }
    column[k] = c;
  }

  // Bands of the body: lines crossing a gutter stand alone, the lines between
  // them are read column by column.
  sortRows(body, lh);
  std::vector<std::pair<const TextLine*, bool>> ordered;  // line, margin
  std::vector<const TextLine*> band;
  auto flush = [&] {
    // A stable sort keeps the top-to-bottom row order within each column.
    std::stable_sort(band.begin(), band.end(), [&](const TextLine* a, const TextLine* b) { return colOf(a) < colOf(b); });
    for (const TextLine* l : band) ordered.emplace_back(l, false);
    band.clear();
  };
  for (const TextLine* l : body) {
    if (spanning[static_cast<size_t>(l - lines.data())]) {
      flush();
      ordered.emplace_back(l, false);
    } else {
      band.push_back(l);
    }
  }
  flush();
  sortRows(head, lh);
  sortRows(foot, lh);
  for (const TextLine* l : head) ordered.emplace_back(l, true);
  for (const TextLine* l : foot) ordered.emplace_back(l, true);

  // Paragraphs: a larger gap than the leading, a first-line indent, a new
  // column, or a margin line.
  for (const auto& [l, margin] : ordered) {
    ReadingLine r;
    r.start = l->start;
    r.count = l->count;
    r.box = l->box;
    r.margin = margin;
    r.column = colOf(l);
    const ReadingLine* prev = out.lines.empty() ? nullptr : &out.lines.back();
    // A line higher on the page than the one before it, for example the top of the next column,
    // starts a paragraph.
    bool para = !prev || margin || prev->margin || prev->column != r.column || prev->box.bottom < r.box.bottom - 0.1;
    if (prev && !para) {
      const double gap = prev->box.bottom - r.box.top;
      if (gap > 0.8 * lh || r.box.left > prev->box.left + 0.8 * lh) para = true;
      // A previous line ending more than four line heights short of this one at the same left edge
      // is taken as the last line of a paragraph; with lh = 12 that is 48 points.
      if (std::abs(r.box.left - prev->box.left) < 0.8 * lh && prev->box.right < r.box.right - 4 * lh) para = true;
    }
    r.paragraphStart = para;
    // The '\n' goes before every line but the first, so each offset points just past its
    // separator.
    if (!out.text.isEmpty()) out.text += u'\n';
    r.offset = static_cast<int>(out.text.size());
    out.text += pageText.mid(l->start, l->count);
    out.lines.push_back(r);
  }
  return out;
}

ReadingText readPage(const PdfEngine& engine, int page) {
  const QString text = engine.pageText(page);
  std::vector<TextLine> lines = splitLines(text);
  if (lines.empty()) return {};
  const std::vector<PdfRect> runs = engine.textRects(page, 0, static_cast<int>(text.size()));
  // When the whole-page query yields one run per line, the runs are matched to lines by index.
  // Otherwise each line is queried on its own and its runs are united into one box.
  if (runs.size() == lines.size()) {
    for (size_t i = 0; i < lines.size(); ++i) lines[i].box = runs[i];
  } else {
    for (TextLine& l : lines)
      for (const PdfRect& r : engine.textRects(page, l.start, l.count)) l.box = unite(l.box, r);
  }
  return orderLines(text, std::move(lines), engine.pageSize(page));
}

}  // namespace tavirel
