#include "PdfEngine.h"

#include <QBuffer>
#include <functional>

#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Logging.h"

namespace tavirel {

// What the engine makes expensive, kept per page. QtPdf speaks points with the
// origin at the upper-left corner; the cache keeps that and converts at the edge.
struct PdfEngine::PageCache {
  bool sizeKnown = false;
  QSizeF size;
  bool textKnown = false;
  QString text;
  std::vector<QRectF> runs;  // text runs of the whole page, upper-left origin
  int lastChar = -1;         // last character that is not white space
  QPointF anchor;            // a point on that character
};

namespace {

// Images beyond this are never made in one piece (a 10000 % zoom of a page).
constexpr qint64 kMaxRenderPixels = 64LL * 1024 * 1024;

double distanceTo(const QRectF& r, QPointF p) {
  const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
  const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
  return std::hypot(dx, dy);
}

// QtPdf gives one box per text object; for text written glyph by glyph that is
// one per character. Merge neighbours on one line into line runs.
std::vector<QRectF> mergeRuns(const QList<QPolygonF>& polys) {
  std::vector<QRectF> out;
  for (const QPolygonF& poly : polys) {
    const QRectF r = poly.boundingRect();
    if (r.isEmpty()) continue;
    if (!out.empty()) {
      QRectF& cur = out.back();
      const double overlap = std::min(cur.bottom(), r.bottom()) - std::max(cur.top(), r.top());
      const double h = std::min(cur.height(), r.height());
      const double gap = r.left() - cur.right();
      if (overlap >= 0.5 * h && r.left() >= cur.left() - 0.5 && gap <= std::max(cur.height(), r.height())) {
        cur = cur.united(r);
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

}  // namespace

PdfEngine::PdfEngine() = default;
PdfEngine::~PdfEngine() { close(); }

void PdfEngine::load(QByteArray bytes) {
  std::lock_guard guard(lock_);
  doc_.reset();
  buffer_.reset();
  pages_.clear();
  pageCount_ = 0;
  counts_ = {};
  labelsRead_ = false;
  labels_.clear();
  {
    std::lock_guard sizes(sizeLock_);
    sizes_.clear();
  }
  bytes_ = std::move(bytes);
  if (bytes_.isEmpty()) throw PdfError("The document is empty.");

  auto buffer = std::make_unique<QBuffer>(&bytes_);
  buffer->open(QIODevice::ReadOnly);
  auto doc = std::make_unique<QPdfDocument>(nullptr);
  doc->load(buffer.get());
  if (doc->status() != QPdfDocument::Status::Ready || doc->pageCount() <= 0) {
    const auto err = doc->error();
    qCWarning(lcPdf) << "cannot open a document of" << bytes_.size() << "bytes, error" << int(err);
    doc.reset();
    buffer.reset();
    bytes_.clear();
    switch (err) {
      case QPdfDocument::Error::IncorrectPassword:
        throw PdfError("The PDF document is protected by a password and cannot be opened.");
      case QPdfDocument::Error::UnsupportedSecurityScheme:
        throw PdfError("The PDF document uses a security scheme that is not supported.");
      case QPdfDocument::Error::None:
        throw PdfError("The PDF document has no pages.");
      default:
        throw PdfError("The PDF document is damaged or is not a PDF document.");
    }
  }
  pages_.resize(static_cast<size_t>(doc->pageCount()));
  {
    std::lock_guard sizes(sizeLock_);
    sizes_.assign(static_cast<size_t>(doc->pageCount()), QSizeF());
  }
  buffer_ = std::move(buffer);
  doc_ = std::move(doc);
  pageCount_ = doc_->pageCount();
  qCDebug(lcPdf) << "opened a document of" << bytes_.size() << "bytes," << pageCount_ << "pages";
}

void PdfEngine::close() {
  std::lock_guard guard(lock_);
  if (doc_) doc_->close();
  doc_.reset();
  buffer_.reset();
  bytes_.clear();
  pages_.clear();
  pageCount_ = 0;
  labelsRead_ = false;
  labels_.clear();
  std::lock_guard sizes(sizeLock_);
  sizes_.clear();
}

bool PdfEngine::isLoaded() const { return pageCount_ > 0; }

bool PdfEngine::holds(const char* data, qsizetype size) const {
  std::lock_guard guard(lock_);
  return doc_ && size == bytes_.size() && (size == 0 || std::memcmp(data, bytes_.constData(), size_t(size)) == 0);
}

QByteArray PdfEngine::bytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

void PdfEngine::moveToThread(QThread* thread) {
  std::lock_guard guard(lock_);
  if (buffer_) buffer_->moveToThread(thread);
  if (doc_) doc_->moveToThread(thread);
}

int PdfEngine::pageCount() const { return pageCount_; }

bool PdfEngine::validPage(int page) const { return page >= 0 && page < pageCount_; }

PdfEngine::PageCache& PdfEngine::slotLocked(int page) const {
  auto& slot = pages_[static_cast<size_t>(page)];
  if (!slot) slot = std::make_unique<PageCache>();
  return *slot;
}

PdfEngine::PageCache& PdfEngine::cacheLocked(int page) const {
  PageCache* slot = &slotLocked(page);
  if (!slot->sizeKnown) {
    slot->size = doc_->pagePointSize(page);
    // A page box the engine cannot measure still gets a page to show: the
    // size PDF viewers fall back to (US Letter).
    const double w = slot->size.width(), h = slot->size.height();
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))) slot->size = QSizeF(612, 792);
    slot->sizeKnown = true;
    std::lock_guard sizes(sizeLock_);
    sizes_[static_cast<size_t>(page)] = slot->size;
  }
  return *slot;
}

QSizeF PdfEngine::pageSize(int page) const {
  {
    // A size asked before needs no engine: the UI lays out the next page
    // while the worker renders.
    std::lock_guard sizes(sizeLock_);
    if (page < 0 || page >= static_cast<int>(sizes_.size())) return {};
    if (const QSizeF& s = sizes_[static_cast<size_t>(page)]; !s.isEmpty()) return s;
  }
  std::lock_guard guard(lock_);
  if (!doc_ || page < 0 || page >= pageCount_) return {};
  return cacheLocked(page).size;
}

QImage PdfEngine::render(int page, QSize pixels, QRect clip) const {
  std::lock_guard guard(lock_);
  if (!doc_ || page < 0 || page >= pageCount_ || pixels.isEmpty()) return {};
  if (clip.isEmpty()) {
    if (qint64(pixels.width()) * pixels.height() > kMaxRenderPixels) return {};
    ++counts_.renders;
    return doc_->render(page, pixels);
  }
  clip = clip.intersected(QRect(QPoint(0, 0), pixels));
  if (clip.isEmpty() || qint64(clip.width()) * clip.height() > kMaxRenderPixels) return {};
  QPdfDocumentRenderOptions options;
  options.setScaledSize(pixels);
  options.setScaledClipRect(clip);
  ++counts_.renders;
  return doc_->render(page, clip.size(), options);
}

// Text only: a search reads many pages and needs no page size (measuring one
// costs the engine nearly a tenth of reading the text).
PdfEngine::PageCache& PdfEngine::loadTextLocked(int page) const {
  PageCache& c = slotLocked(page);
  if (c.textKnown) return c;
  ++counts_.textLoads;
  const QPdfSelection all = doc_->getAllText(page);
  c.text = all.text();
  c.runs = mergeRuns(all.bounds());
  c.lastChar = -1;
  for (int i = static_cast<int>(c.text.size()) - 1; i >= 0; --i) {
    if (!c.text[i].isSpace()) {
      c.lastChar = i;
      break;
    }
  }
  if (!c.runs.empty()) {
    const QRectF& r = c.runs.back();
    c.anchor = QPointF(r.right() - std::min(0.5, r.width() / 4), r.center().y());
  }
  c.textKnown = true;
  return c;
}

// Text and size: what a query in page coordinates needs to turn the cached
// runs (upper-left origin) around.
const PdfEngine::PageCache& PdfEngine::textAndSizeLocked(int page) const {
  loadTextLocked(page);
  return cacheLocked(page);
}

PdfEngine::Counts PdfEngine::counts() const {
  std::lock_guard guard(lock_);
  return counts_;
}

QString PdfEngine::pageText(int page) const {
  std::lock_guard guard(lock_);
  if (!doc_ || page < 0 || page >= pageCount_) return {};
  return loadTextLocked(page).text;
}

int PdfEngine::charAtLocked(int page, QPointF pt, double tolerance) const {
  const PageCache& c = textAndSizeLocked(page);
  if (c.runs.empty() || c.lastChar < 0) return -1;
  const QPointF q(pt.x(), c.size.height() - pt.y());
  const QRectF* best = nullptr;
  double bestDist = std::numeric_limits<double>::max();
  for (const QRectF& r : c.runs) {
    const double d = distanceTo(r, q);
    if (d < bestDist) {
      bestDist = d;
      best = &r;
    }
  }
  if (!best || bestDist > tolerance) return -1;
  // The engine finds a character only within a few points of it: bring the
  // point inside the nearest run first.
  const double ix = std::min(0.3, best->width() / 4), iy = best->height() / 4;
  const QPointF in(std::clamp(q.x(), best->left() + ix, best->right() - ix),
                   std::clamp(q.y(), best->top() + iy, best->bottom() - iy));
  // Equal characters give an empty selection: the point is on the anchor.
  const QPdfSelection sel = doc_->getSelection(page, in, c.anchor);
  if (!sel.isValid() || sel.text().isEmpty()) return c.lastChar;
  return std::min(sel.startIndex(), c.lastChar);
}

int PdfEngine::charIndexAt(int page, QPointF pt, double tolerance) const {
  std::lock_guard guard(lock_);
  if (!doc_ || page < 0 || page >= pageCount_) return -1;
  return charAtLocked(page, pt, tolerance);
}

bool PdfEngine::isOverText(int page, QPointF pt, double tolerance) const {
  std::lock_guard guard(lock_);
  if (!doc_ || page < 0 || page >= pageCount_) return false;
  const PageCache& c = textAndSizeLocked(page);
  const QPointF q(pt.x(), c.size.height() - pt.y());
  return std::any_of(c.runs.begin(), c.runs.end(),
                     [&](const QRectF& r) { return distanceTo(r, q) <= tolerance; });
}

std::vector<PdfRect> PdfEngine::textRects(int page, int start, int count) const {
  std::lock_guard guard(lock_);
  std::vector<PdfRect> out;
  if (!doc_ || page < 0 || page >= pageCount_ || count <= 0 || start < 0) return out;
  const PageCache& c = textAndSizeLocked(page);
  if (start >= c.text.size()) return out;
  count = std::min<int>(count, static_cast<int>(c.text.size()) - start);
  const QPdfSelection sel = doc_->getSelectionAtIndex(page, start, count);
  const double h = c.size.height();
  for (const QRectF& r : mergeRuns(sel.bounds()))
    out.push_back(PdfRect{r.left(), h - r.top(), r.right(), h - r.bottom()});
  return out;
}

QString PdfEngine::boundedText(int page, const PdfRect& rect) const {
  std::lock_guard guard(lock_);
  if (!doc_ || page < 0 || page >= pageCount_) return {};
  const double l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
  const double inset = std::min(0.5, (r - l) / 4);
  const double y = (rect.top + rect.bottom) / 2;
  const int a = charAtLocked(page, QPointF(l + inset, y), 2.0);
  const int b = charAtLocked(page, QPointF(r - inset, y), 2.0);
  if (a < 0 || b < 0) return {};
  const QString& text = pages_[static_cast<size_t>(page)]->text;
  return text.mid(std::min(a, b), std::abs(b - a) + 1);
}

QString PdfEngine::textInside(int page, const PdfRect& rect) const {
  std::lock_guard guard(lock_);
  if (!doc_ || page < 0 || page >= pageCount_) return {};
  const PageCache& c = textAndSizeLocked(page);
  const double h = c.size.height();
  const double l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
  // The cache keeps the engine's upper-left origin.
  const double top = h - std::max(rect.top, rect.bottom), bottom = h - std::min(rect.top, rect.bottom);
  std::vector<std::pair<int, int>> ranges;
  for (const QRectF& run : c.runs) {
    const double cy = run.center().y();
    if (cy < top || cy > bottom) continue;
    const double a = std::max(run.left(), l), b = std::min(run.right(), r);
    if (b <= a) continue;
    const double inset = std::min(0.5, (b - a) / 4);
    const int i = charAtLocked(page, QPointF(a + inset, h - cy), 2.0);
    const int j = charAtLocked(page, QPointF(b - inset, h - cy), 2.0);
    if (i < 0 || j < 0) continue;
    ranges.emplace_back(std::min(i, j), std::max(i, j));
  }
  std::sort(ranges.begin(), ranges.end());
  QString out;
  int end = -1;
  for (auto [from, to] : ranges) {
    if (to <= end) continue;
    from = std::max(from, end + 1);
    if (!out.isEmpty() && from > end + 1) out += u' ';
    out += c.text.mid(from, to - from + 1);
    end = to;
  }
  return out;
}

std::vector<PdfTextRange> PdfEngine::find(int page, const QString& what, bool matchCase, bool wholeWord) const {
  std::vector<PdfTextRange> out;
  if (what.isEmpty()) return out;
  const QString text = pageText(page);
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const auto n = what.size();
  for (qsizetype at = text.indexOf(what, 0, cs); at >= 0; at = text.indexOf(what, at + 1, cs)) {
    if (wholeWord) {
      if (at > 0 && isWordChar(text[at - 1]) && isWordChar(what.front())) continue;
      if (at + n < text.size() && isWordChar(text[at + n]) && isWordChar(what.back())) continue;
    }
    out.push_back(PdfTextRange{static_cast<int>(at), static_cast<int>(n)});
    at += n - 1;
  }
  return out;
}

std::vector<PdfOutlineItem> PdfEngine::outline() const {
  std::lock_guard guard(lock_);
  std::vector<PdfOutlineItem> out;
  if (!doc_) return out;
  QPdfBookmarkModel model;
  model.setDocument(doc_.get());
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex i = model.index(r, 0, parent);
      PdfOutlineItem item;
      item.title = i.data(int(QPdfBookmarkModel::Role::Title)).toString();
      item.page = i.data(int(QPdfBookmarkModel::Role::Page)).toInt();
      item.level = i.data(int(QPdfBookmarkModel::Role::Level)).toInt();
      // The model gives the place from the page's upper-left corner; an
      // entry naming only its page has none (0, 0 is its top-left).
      const QPointF at = i.data(int(QPdfBookmarkModel::Role::Location)).toPointF();
      if (!at.isNull() && item.page >= 0 && item.page < pageCount_) {
        const QSizeF size = cacheLocked(item.page).size;
        item.location = QPointF(at.x(), size.height() - at.y());
      }
      out.push_back(std::move(item));
      walk(i);
    }
  };
  walk(QModelIndex());
  model.setDocument(nullptr);
  return out;
}

std::vector<QString> PdfEngine::pageLabels() const {
  std::lock_guard guard(lock_);
  if (!doc_) return {};
  if (!labelsRead_) {
    labelsRead_ = true;
    labels_.clear();
    std::vector<QString> labels;
    labels.reserve(static_cast<size_t>(pageCount_));
    bool any = false;
    // The engine answers a book without labels with the page numbers.
    for (int i = 0; i < pageCount_; ++i) {
      labels.push_back(doc_->pageLabel(i));
      any = any || (!labels.back().isEmpty() && labels.back() != QString::number(i + 1));
    }
    if (any) labels_ = std::move(labels);
  }
  return labels_;
}

std::vector<PdfEngine::TextHit> PdfEngine::hitRects(int page, const std::vector<PdfTextRange>& ranges) const {
  std::lock_guard guard(lock_);
  std::vector<TextHit> out;
  if (!doc_ || page < 0 || page >= pageCount_) return out;
  const PageCache& c = textAndSizeLocked(page);
  const double h = c.size.height();
  const int n = static_cast<int>(c.text.size());
  for (const PdfTextRange& r : ranges) {
    TextHit hit{r, {}};
    if (r.start >= 0 && r.count > 0 && r.start < n) {
      const QPdfSelection sel = doc_->getSelectionAtIndex(page, r.start, std::min(r.count, n - r.start));
      for (const QRectF& q : mergeRuns(sel.bounds()))
        hit.rects.push_back(PdfRect{q.left(), h - q.top(), q.right(), h - q.bottom()});
    }
    out.push_back(std::move(hit));
  }
  return out;
}

}  // namespace tavirel
