#include "PdfControl.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QIODevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

#include "PagePreparer.h"
#include "QtLook.h"

namespace tavirel {

namespace {

// Pages bigger than this (and than the window) are drawn piece by piece.
constexpr qint64 kDirectDrawArea = 0x870000;
constexpr int kScrollStep = 25;
// A page shown this long without a turn gets its text read in the background,
// ready for a selection; a member turning quickly pays for no text at all.
constexpr int kIdleTextMs = 300;
// The longest the window waits for a page being drawn before it shows the
// paper and carries on; the page is painted when it arrives. A page waited
// for once is not waited for again: a page the engine is stuck on costs the
// window this once, not on every paint until the engine gives up.
constexpr int kPaintWaitMs = 500;
// Space between pages laid out together, in pixels.
constexpr int kPageGap = 8;

bool isBlank(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 9 && u <= 13) || u == 32 || u == 133 || u == 160 || u == 0x2028 || u == 0x2029 ||
         c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

int roundHalf(double v) { return static_cast<int>(std::lround(v)); }

// The longest side a drawn page may have, in device pixels: far beyond a
// 10000 % zoom of any real page, yet small enough that every pixel sum
// (scroll ranges, rectangles, the device pixel ratio) stays inside int.
constexpr double kMaxPageSide = 1 << 20;

// One side of the drawn page from a size computed in floating point: never
// below one pixel (a valid page always shows), never above kMaxPageSide, and
// NaN (an empty window times an extreme ratio) as one pixel.
int pageSide(double v) {
  if (!(v >= 1)) return 1;
  return roundHalf(std::min(v, kMaxPageSide));
}

}  // namespace

namespace {

// Text folded for searching, with the index in the original of each folded character.
struct Folded {
  QString text;
  std::vector<int> from;
};

Folded fold(const QString& text) {
  Folded f;
  f.text.reserve(text.size());
  f.from.reserve(static_cast<size_t>(text.size()));
  bool blank = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const int at = static_cast<int>(i);
    if (c.isSpace()) {
      if (!blank) f.text += u' ', f.from.push_back(at);
      blank = true;
      continue;
    }
    blank = false;
    if (c.unicode() < 0x80) {
      f.text += c.toLower();
      f.from.push_back(at);
      continue;
    }
    QString one(c);
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) one += text[++i];
    // Letters with their marks apart, the marks left out, then case folded.
    for (QChar d : one.normalized(QString::NormalizationForm_KD)) {
      const auto cat = d.category();
      if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
        continue;
      for (QChar e : QString(d).toCaseFolded()) {
        f.text += e;
        f.from.push_back(at);
      }
    }
  }
  return f;
}

}  // namespace

std::vector<PdfTextRange> FindFolded(const QString& text, const QString& what) {
  std::vector<PdfTextRange> out;
  const QString needle = fold(what.trimmed()).text;
  if (needle.isEmpty()) return out;
  const Folded hay = fold(text);
  for (qsizetype at = hay.text.indexOf(needle); at >= 0; at = hay.text.indexOf(needle, at + needle.size())) {
    const int first = hay.from[static_cast<size_t>(at)];
    int last = hay.from[static_cast<size_t>(at + needle.size() - 1)];
    if (last + 1 < text.size() && text[last].isHighSurrogate()) ++last;
    // A match ending inside a letter's marks takes the marks along.
    while (last + 1 < text.size() && text[last + 1].category() == QChar::Mark_NonSpacing) ++last;
    if (!out.empty() && first <= out.back().start + out.back().count - 1) continue;
    out.push_back(PdfTextRange{first, last - first + 1});
  }
  return out;
}

QString MatchContext(const QString& text, int start, int length, int around) {
  const int n = static_cast<int>(text.size());
  start = std::clamp(start, 0, n);
  const int end = std::clamp(start + length, start, n);
  int a = std::max(0, start - around), b = std::min(n, end + around);
  // Whole words at both ends.
  while (a > 0 && a < start && !text[a - 1].isSpace()) ++a;
  while (b < n && b > end && !text[b].isSpace()) --b;
  QString out = text.mid(a, b - a).simplified();
  if (a > 0) out.prepend(QStringLiteral("\u2026"));
  if (b < n) out.append(QStringLiteral("\u2026"));
  return out;
}

QColor TPdfControl::ToQColor(int bgr) { return fromWindowsColor(static_cast<std::uint32_t>(bgr)); }

TPdfControl::TPdfControl(QWidget* parent)
    : QAbstractScrollArea(parent), engine_(std::make_shared<PdfEngine>()), preparer_(std::make_unique<PagePreparer>()) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  horizontalScrollBar()->setSingleStep(kScrollStep);
  verticalScrollBar()->setSingleStep(kScrollStep);
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setInterval(50);
  connect(scrollTimer_, &QTimer::timeout, this, [this] { autoScroll(); });
  // Pages of the continuous and two-page layouts come from the worker: the
  // view looks again until every page in view has come.
  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(40);
  connect(pollTimer_, &QTimer::timeout, this, [this] { viewport()->update(); });
  textTimer_ = new QTimer(this);
  textTimer_->setSingleShot(true);
  textTimer_->setInterval(kIdleTextMs);
  preparer_->onReady = [this] {
    QMetaObject::invokeMethod(
        this, [this] {
          if (waitingPage_ >= 0) viewport()->update();
        },
        Qt::QueuedConnection);
  };
  connect(textTimer_, &QTimer::timeout, this, [this] {
    if (Active() && textPage_ == pageIndex_) preparer_->append(engine_, {pageIndex_, QSize(), 1, QColor()});
  });
}

TPdfControl::~TPdfControl() = default;

// ---------------------------------------------------------------- document

void TPdfControl::LoadFromStream(QIODevice& stream) {
  if (!stream.isSequential()) stream.seek(0);
  LoadFromStream(stream.readAll());
}

void TPdfControl::LoadFromStream(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  auto engine = std::make_shared<PdfEngine>();
  engine->load(bytes);  // throws PdfError; the current document stays
  Open(std::move(engine));
}

void TPdfControl::Open(std::shared_ptr<PdfEngine> engine) {
  if (!engine || !engine->isLoaded()) return;
  forgetDocument();
  engine_ = std::move(engine);
  computeLayout();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  computeLayout();
  updateHighlights();
  viewport()->update();
  if (OnPageChange) OnPageChange(*this);
}

void TPdfControl::Close() {
  forgetDocument();
  engine_->close();
  computeLayout();
  viewport()->update();
}

// What belongs to the document shown, forgotten alike when another opens and
// when it closes.
void TPdfControl::forgetDocument() {
  preparer_->reset();
  firstPending_ = false;
  pageIndex_ = 0;
  textPage_ = -1;
  textTimer_->stop();
  bitmapPage_ = -1;
  bitmap_ = QImage();
  selActive_ = false;
  selecting_ = false;
  invalidateSelectionRects();
  marksJob_.reset();
  highlightRects_.clear();
  matchPage_ = -1;
  matchRects_.clear();
  clearImages();
}

bool TPdfControl::Active() const { return engine_->isLoaded(); }
int TPdfControl::PageCount() const { return engine_->pageCount(); }

// ---------------------------------------------------------------- properties

void TPdfControl::SetPageIndex(int index) { setPage(index, Transition::None); }

void TPdfControl::setPage(int index, Transition t) {
  const int count = PageCount();
  if (count <= 0) return;
  index = std::clamp(index, 0, count - 1);
  if (index == pageIndex_) return;
  // The asked-for page goes before any queued neighbour; neighbours the new
  // page also wants stay queued, so a worker ahead of the member goes on.
  preparer_->turnTo(index, 2);
  selActive_ = false;
  selecting_ = false;
  scrollTimer_->stop();
  invalidateSelectionRects();
  pageIndex_ = index;
  computeLayout();
  if (state_.layout == TPdfViewState::Layout::Continuous) {
    // The page's top at the top of the view; the scroll does not pick another page.
    placing_ = true;
    for (const Slot& sl : slots_)
      if (sl.page == index) verticalScrollBar()->setValue(sl.rect.top() - kPageGap);
    placing_ = false;
  } else {
    if (t == Transition::None) horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(t == Transition::Bottom ? verticalScrollBar()->maximum() : 0);
  }
  computeLayout();
  updateHighlights();
  viewport()->update();
  if (OnPageChange) OnPageChange(*this);
}

void TPdfControl::SetScaleMode(TPdfControlScaleMode mode) {
  if (mode != scaleMode_) preparer_->dropWaiting();  // asked at the old size
  scaleMode_ = mode;
  computeLayout();
  keepPageInPlace();
  viewport()->update();
}

void TPdfControl::SetZoomPercentage(int percent) {
  const int zoom = std::clamp(percent, 1, 10000);
  if (zoom != zoom_ && scaleMode_ == TPdfControlScaleMode::smZoom) preparer_->dropWaiting();
  zoom_ = zoom;
  computeLayout();
  keepPageInPlace();
  viewport()->update();
}

// Continuous pages change their places with the scale: the page worked on
// stays the one at the top.
void TPdfControl::keepPageInPlace() {
  if (state_.layout != TPdfViewState::Layout::Continuous) return;
  placing_ = true;
  for (const Slot& sl : slots_)
    if (sl.page == pageIndex_) verticalScrollBar()->setValue(sl.rect.top() - kPageGap);
  placing_ = false;
  computeLayout();
}

void TPdfControl::SetPageColor(int bgr) {
  if ((bgr & 0xFFFFFF) != pageColor_) {
    // Prepared pages carry the old paper.
    preparer_->reset();
    bitmapPage_ = -1;
    bitmap_ = QImage();
  }
  pageColor_ = bgr & 0xFFFFFF;
  viewport()->update();
}

void TPdfControl::SetColor(int bgr) {
  color_ = bgr & 0xFFFFFF;
  viewport()->update();
}

void TPdfControl::SetAllowUserTextSelection(bool on) {
  allowSelection_ = on;
  if (!on) selecting_ = false;
}

void TPdfControl::SetBufferedPageDraw(bool on) {
  buffered_ = on;
  bitmapPage_ = -1;
  bitmap_ = QImage();
  viewport()->update();
}

void TPdfControl::GotoNextPage() {
  if (state_.layout == TPdfViewState::Layout::TwoPages) {
    const auto [a, b] = spreadOf(pageIndex_);
    if (std::max(a, b) + 1 < PageCount()) SetPageIndex(std::max(a, b) + 1);
    return;
  }
  if (pageIndex_ + 1 < PageCount()) SetPageIndex(pageIndex_ + 1);
}

void TPdfControl::GotoPrevPage() {
  if (state_.layout == TPdfViewState::Layout::TwoPages) {
    const int a = spreadOf(pageIndex_).first;
    if (a > 0) SetPageIndex(spreadOf(a - 1).first);
    return;
  }
  if (pageIndex_ > 0 && PageCount() > 0) SetPageIndex(pageIndex_ - 1);
}

// ---------------------------------------------------------------- view modes

QSizeF TPdfControl::shownPts(QSizeF pts) const {
  return state_.rotation == 90 || state_.rotation == 270 ? pts.transposed() : pts;
}

QSize TPdfControl::renderPixels(QSize shown) const {
  return state_.rotation == 90 || state_.rotation == 270 ? shown.transposed() : shown;
}

QImage TPdfControl::NightImage(QImage image) {
  if (image.isNull()) return image;
  const qreal dpr = image.devicePixelRatio();
  image = image.convertToFormat(QImage::Format_ARGB32);
  // Moving all three channels by the same amount keeps hue and saturation;
  // this amount turns the lightness (max + min) / 2 into its opposite.
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x];
      const int r = qRed(c), g = qGreen(c), b = qBlue(c);
      const int d = 255 - std::max({r, g, b}) - std::min({r, g, b});
      line[x] = qRgba(r + d, g + d, b + d, qAlpha(c));
    }
  }
  image.setDevicePixelRatio(dpr);
  return image;
}

QImage TPdfControl::dressed(QImage img) const {
  if (img.isNull()) return img;
  const qreal dpr = img.devicePixelRatio();
  if (state_.rotation != 0) img = img.transformed(QTransform().rotate(state_.rotation));
  if (state_.night) img = NightImage(std::move(img));
  img.setDevicePixelRatio(dpr);
  return img;
}

void TPdfControl::clearImages() {
  images_.clear();
  partJob_.reset();
  otherMarks_.clear();
  slots_.clear();
  if (pollTimer_) pollTimer_->stop();
}

void TPdfControl::SetViewState(const TPdfViewState& wanted) {
  TPdfViewState st = wanted;
  st.rotation = ((st.rotation % 360) + 360) % 360 / 90 * 90;
  if (st == state_) return;
  state_ = st;
  // Every image drawn so far is of the old mode.
  preparer_->dropWaiting();
  clearImages();
  bitmapPage_ = -1;
  bitmap_ = QImage();
  selActive_ = false;
  selecting_ = false;
  invalidateSelectionRects();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  computeLayout();
  if (state_.layout == TPdfViewState::Layout::Continuous) {
    placing_ = true;
    for (const Slot& sl : slots_)
      if (sl.page == pageIndex_) verticalScrollBar()->setValue(sl.rect.top() - kPageGap);
    placing_ = false;
  }
  computeLayout();
  updateHighlights();
  viewport()->update();
}

void TPdfControl::Rotate(int quarterTurns) {
  TPdfViewState st = state_;
  st.rotation += 90 * quarterTurns;
  SetViewState(st);
}

std::pair<int, int> TPdfControl::spreadOf(int page) const {
  const int n = PageCount();
  int a = page;
  if (state_.coverAlone) {
    if (page <= 0) return {0, -1};
    a = 1 + (page - 1) / 2 * 2;
  } else {
    a = page - page % 2;
  }
  return {a, a + 1 < n ? a + 1 : -1};
}

void TPdfControl::computeMultiLayout() {
  const QSize full = contentsRect().size();
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const int n = PageCount();
  pagePts_ = engine_->pageSize(pageIndex_);
  slots_.clear();
  int cw = full.width(), ch = full.height();
  bool hbar = false, vbar = false;
  QSize content;
  if (state_.layout == TPdfViewState::Layout::Continuous) {
    // Every page gets the place of the first: asking each page's size would
    // cost a second on a large book. A page of another size is fitted into it.
    const QSizeF ref = shownPts(engine_->pageSize(0));
    QSize s = layoutSize(ref, cw - 2 * kPageGap, ch - 2 * kPageGap);
    const qint64 step = s.height() + kPageGap;
    vbar = step * n + kPageGap > ch;
    if (vbar) {
      cw -= extent;
      s = layoutSize(ref, cw - 2 * kPageGap, ch - 2 * kPageGap);
    }
    hbar = s.width() + 2 * kPageGap > cw;
    if (hbar) ch -= extent;
    const qint64 h = std::min<qint64>(qint64(s.height() + kPageGap) * n + kPageGap, (1LL << 30));
    content = QSize(s.width() + 2 * kPageGap, static_cast<int>(h));
    slots_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const qint64 top = kPageGap + qint64(i) * (s.height() + kPageGap);
      if (top > h) break;
      slots_.push_back({i, QRect(kPageGap, static_cast<int>(top), s.width(), s.height())});
    }
  } else {
    const auto [a, b] = spreadOf(pageIndex_);
    const QSizeF pa = shownPts(engine_->pageSize(a));
    const QSizeF pb = b >= 0 ? shownPts(engine_->pageSize(b)) : QSizeF();
    // The spread as one sheet, the two pages side by side.
    const QSizeF both(pa.width() + pb.width(), std::max(pa.height(), pb.height()));
    QSize s = layoutSize(both, cw, ch);
    if (s.width() > cw) hbar = true, ch -= extent, s = layoutSize(both, cw, ch);
    if (s.height() > ch) vbar = true, cw -= extent, s = layoutSize(both, cw, ch);
    if (!hbar && s.width() > cw) hbar = true, ch -= extent, s = layoutSize(both, cw, ch);
    hbar = s.width() > cw;
    vbar = s.height() > ch;
    const double k = both.width() > 0 ? s.width() / both.width() : 1;
    const int wa = roundHalf(pa.width() * k), ha = roundHalf(pa.height() * k);
    slots_.push_back({a, QRect(0, (s.height() - ha) / 2, std::max(1, wa), std::max(1, ha))});
    if (b >= 0) {
      const int wb = std::max(1, s.width() - wa), hb = roundHalf(pb.height() * k);
      slots_.push_back({b, QRect(wa, (s.height() - hb) / 2, wb, std::max(1, hb))});
    }
    content = s;
  }
  cw = full.width() - (vbar ? extent : 0);
  ch = full.height() - (hbar ? extent : 0);
  setBarPolicies(hbar, vbar);
  QScrollBar* hs = horizontalScrollBar();
  QScrollBar* vs = verticalScrollBar();
  hs->setRange(0, std::max(0, content.width() - cw));
  hs->setPageStep(std::max(1, cw));
  vs->setRange(0, std::max(0, content.height() - ch));
  vs->setPageStep(std::max(1, ch));
  contentOrigin_ = QPoint(std::max(0, (cw - content.width()) / 2) - hs->value(),
                          std::max(0, (ch - content.height()) / 2) - vs->value());
  pageRect_ = PageRectOf(pageIndex_);
}

QRect TPdfControl::PageRectOf(int page) const {
  if (!multi()) return page == pageIndex_ ? pageRect_ : QRect();
  for (const Slot& sl : slots_) {
    if (sl.page != page) continue;
    // A page of another size than its place: fitted into it, centred.
    const QSizeF pts = shownPts(engine_->pageSize(page));
    QRect r = sl.rect;
    if (pts.width() > 0 && pts.height() > 0) {
      const double k = std::min(r.width() / pts.width(), r.height() / pts.height());
      const QSize size(std::max(1, roundHalf(pts.width() * k)), std::max(1, roundHalf(pts.height() * k)));
      r = QRect(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2,
                size.width(), size.height());
    }
    return r.translated(contentOrigin_);
  }
  return {};
}

std::vector<int> TPdfControl::VisiblePages() const {
  std::vector<int> out;
  if (!Active()) return out;
  if (!multi()) return {pageIndex_};
  const QRect view = viewport()->rect();
  for (const Slot& sl : slots_)
    if (sl.rect.translated(contentOrigin_).intersects(view)) out.push_back(sl.page);
  return out;
}

int TPdfControl::slotAt(QPoint device) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].rect.translated(contentOrigin_).contains(device)) return static_cast<int>(i);
  return -1;
}

void TPdfControl::followMostInView() {
  if (state_.layout != TPdfViewState::Layout::Continuous || placing_ || pressed_ || slots_.empty()) return;
  const QRect view = viewport()->rect();
  int best = -1;
  qint64 bestArea = 0;
  for (const Slot& sl : slots_) {
    const QRect in = sl.rect.translated(contentOrigin_).intersected(view);
    const qint64 area = in.isEmpty() ? 0 : qint64(in.width()) * in.height();
    if (area > bestArea) bestArea = area, best = sl.page;
  }
  if (best < 0 || best == pageIndex_) return;
  selActive_ = false;
  selecting_ = false;
  invalidateSelectionRects();
  pageIndex_ = best;
  pagePts_ = engine_->pageSize(best);
  pageRect_ = PageRectOf(best);
  updateHighlights();
  if (OnPageChange) OnPageChange(*this);
}

QImage TPdfControl::multiImage(int page, QSize logical, qreal dpr, bool* failed) {
  const QSize px(roundHalf(logical.width() * dpr), roundHalf(logical.height() * dpr));
  if (const auto it = images_.find(page); it != images_.end() && it->second.size() == px) return it->second;
  // Only what the worker prepared: the window's thread neither renders nor
  // waits for a page on its way here; it is painted when it comes.
  QImage img = preparer_->fetch(engine_, {page, renderPixels(px), dpr, ToQColor(pageColor_)}, 0, nullptr, failed);
  if (img.isNull()) return img;
  img = dressed(std::move(img));
  img.setDevicePixelRatio(dpr);
  images_[page] = img;
  return img;
}

void TPdfControl::requestVisible() {
  const std::vector<int> shown = VisiblePages();
  if (shown.empty()) return;
  const qreal dpr = viewport()->devicePixelRatioF();
  // The pages in view first, then one screen's worth either side.
  std::vector<int> pages = shown;
  const int reach = state_.layout == TPdfViewState::Layout::TwoPages ? 2 : std::max<int>(2, int(shown.size()));
  for (int d = 1; d <= reach; ++d) {
    pages.push_back(shown.back() + d);
    pages.push_back(shown.front() - d);
  }
  // Images far from the view go.
  for (auto it = images_.begin(); it != images_.end();)
    it = std::abs(it->first - pageIndex_) > reach + int(shown.size()) + 2 ? images_.erase(it) : std::next(it);
  std::vector<PagePreparer::Job> jobs;
  for (int n : pages) {
    if (n < 0 || n >= PageCount()) continue;
    QRect r = PageRectOf(n);
    if (r.isEmpty() && state_.layout == TPdfViewState::Layout::Continuous && !slots_.empty())
      r = slots_.front().rect;  // a neighbour not laid out: the place every page has
    if (r.isEmpty()) continue;
    const QSize px(roundHalf(r.width() * dpr), roundHalf(r.height() * dpr));
    if (const auto it = images_.find(n); it != images_.end() && it->second.size() == px) continue;
    jobs.push_back({n, renderPixels(px), dpr, ToQColor(pageColor_)});
  }
  if (!jobs.empty()) preparer_->request(engine_, std::move(jobs));
}

void TPdfControl::Repaint() { viewport()->repaint(); }

// ---------------------------------------------------------------- zoom steps

int TPdfControl::NextZoomStep(int current, int direction) {
  if (direction > 0) {
    for (int z : ZoomSteps)
      if (z > current) return z;
    return std::max(current, ZoomSteps[std::size(ZoomSteps) - 1]);
  }
  for (auto it = std::rbegin(ZoomSteps); it != std::rend(ZoomSteps); ++it)
    if (*it < current) return *it;
  return std::min(current, ZoomSteps[0]);
}

int TPdfControl::EffectiveZoom() const {
  if (scaleMode_ == TPdfControlScaleMode::smZoom || pageRect_.isEmpty() || pagePts_.width() <= 0) return zoom_;
  const double natural = shownPts(pagePts_).width() / 72.0 * logicalDpiX();
  return natural > 0 ? std::max(1, roundHalf(pageRect_.width() * 100.0 / natural)) : zoom_;
}

void TPdfControl::ZoomTo(int percent) {
  const int before = zoom_;
  const bool wasZoom = scaleMode_ == TPdfControlScaleMode::smZoom;
  scaleMode_ = TPdfControlScaleMode::smZoom;
  SetZoomPercentage(percent);
  if (!wasZoom || zoom_ != before)
    if (OnZoomChange) OnZoomChange(*this);
}

void TPdfControl::ZoomStep(int direction) { ZoomTo(NextZoomStep(EffectiveZoom(), direction)); }

// ---------------------------------------------------------------- layout

QSize TPdfControl::layoutSize(QSizeF pts, int cw, int ch) const {
  const double W = pts.width(), H = pts.height();
  if (!(W > 0 && H > 0 && std::isfinite(W) && std::isfinite(H))) return {};
  // In double throughout: a page box of 1 x 2684354 points fitted to a
  // window's width is billions of pixels tall before the clamp.
  const double w = cw, h = ch;
  auto byWidth = [&] { return QSize(pageSide(w), pageSide(w * (H / W))); };
  auto byHeight = [&] { return QSize(pageSide(h * (W / H)), pageSide(h)); };
  switch (scaleMode_) {
    case TPdfControlScaleMode::smFitWidth:
      return byWidth();
    case TPdfControlScaleMode::smFitHeight:
      return byHeight();
    case TPdfControlScaleMode::smFitAuto: {
      const QSize s = byHeight();
      return s.width() > cw ? byWidth() : s;
    }
    case TPdfControlScaleMode::smZoom:
      return QSize(pageSide(W / 72.0 * logicalDpiX() * zoom_ / 100.0),
                   pageSide(H / 72.0 * logicalDpiY() * zoom_ / 100.0));
  }
  return {};
}

void TPdfControl::setBarPolicies(bool hbar, bool vbar) {
  // Setting a policy lays out the scroll area again even when it is the same.
  const auto h = hbar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  const auto v = vbar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (horizontalScrollBarPolicy() != h) setHorizontalScrollBarPolicy(h);
  if (verticalScrollBarPolicy() != v) setVerticalScrollBarPolicy(v);
}

void TPdfControl::computeLayout() {
  if (!Active()) {
    pageRect_ = QRect();
    pagePts_ = QSizeF();
    setBarPolicies(false, false);
    return;
  }
  if (multi()) {
    computeMultiLayout();
    return;
  }
  pagePts_ = engine_->pageSize(pageIndex_);
  const QSizeF shown = shownPts(pagePts_);
  const QSize full = contentsRect().size();  // the whole area, whatever bars show now
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  int cw = full.width(), ch = full.height();
  QSize s = layoutSize(shown, cw, ch);
  bool hbar = false, vbar = false;
  if (s.width() > cw) {
    ch -= extent;
    hbar = true;
    s = layoutSize(shown, cw, ch);
  }
  if (s.height() > ch) {
    cw -= extent;
    vbar = true;
    s = layoutSize(shown, cw, ch);
  }
  if (!hbar && s.width() > cw) {  // the vertical bar made the page too wide
    ch -= extent;
    hbar = true;
    s = layoutSize(shown, cw, ch);
  }
  hbar = s.width() > cw;
  vbar = s.height() > ch;
  cw = full.width() - (vbar ? extent : 0);
  ch = full.height() - (hbar ? extent : 0);

  setBarPolicies(hbar, vbar);
  QScrollBar* hs = horizontalScrollBar();
  QScrollBar* vs = verticalScrollBar();
  hs->setRange(0, std::max(0, s.width() - cw));
  hs->setPageStep(std::max(1, cw));
  vs->setRange(0, std::max(0, s.height() - ch));
  vs->setPageStep(std::max(1, ch));
  const int left = std::max(0, (cw - s.width()) / 2) - hs->value();
  const int top = std::max(0, (ch - s.height()) / 2) - vs->value();
  pageRect_ = QRect(left, top, s.width(), s.height());
}

void TPdfControl::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  preparer_->dropWaiting();  // asked at the old size
  computeLayout();
  viewport()->update();
}

void TPdfControl::scrollContentsBy(int, int) {
  computeLayout();
  followMostInView();
  viewport()->update();
}

// ---------------------------------------------------------------- coordinates

// Through the page's own unit square (s, t from its upper-left corner) and
// the drawn one (u, v), which is that square turned clockwise.
QPointF TPdfControl::DeviceToPage(double x, double y) const {
  if (pageRect_.isEmpty() || pagePts_.isEmpty()) return {};
  const double u = (x - pageRect_.left()) / pageRect_.width(), v = (y - pageRect_.top()) / pageRect_.height();
  double s = u, t = v;
  switch (state_.rotation) {
    case 90: s = v, t = 1 - u; break;
    case 180: s = 1 - u, t = 1 - v; break;
    case 270: s = 1 - v, t = u; break;
    default: break;
  }
  return QPointF(s * pagePts_.width(), pagePts_.height() * (1 - t));
}

PdfRect TPdfControl::DeviceToPage(const QRectF& r) const {
  const QPointF a = DeviceToPage(r.left(), r.top());
  const QPointF b = DeviceToPage(r.right(), r.bottom());
  return PdfRect{a.x(), a.y(), b.x(), b.y()};
}

QPointF TPdfControl::PageToDevice(double x, double y) const {
  if (pageRect_.isEmpty() || pagePts_.isEmpty()) return {};
  const double s = x / pagePts_.width(), t = (pagePts_.height() - y) / pagePts_.height();
  double u = s, v = t;
  switch (state_.rotation) {
    case 90: u = 1 - t, v = s; break;
    case 180: u = 1 - s, v = 1 - t; break;
    case 270: u = t, v = 1 - s; break;
    default: break;
  }
  return QPointF(pageRect_.left() + u * pageRect_.width(), pageRect_.top() + v * pageRect_.height());
}

QRectF TPdfControl::PageToDevice(const PdfRect& r) const {
  return QRectF(PageToDevice(r.left, r.top), PageToDevice(r.right, r.bottom)).normalized();
}

// ---------------------------------------------------------------- text

int TPdfControl::SelStart() const { return selActive_ ? std::min(selFrom_, selTo_) : 0; }
int TPdfControl::SelLength() const { return selActive_ ? std::abs(selTo_ - selFrom_) + 1 : 0; }

QString TPdfControl::SelText() const {
  if (!selActive_) return {};
  return CurrentPageText().mid(SelStart(), SelLength());
}

void TPdfControl::ClearSelection() {
  if (!selActive_ && !selecting_) return;
  selActive_ = false;
  selecting_ = false;
  invalidateSelectionRects();
  viewport()->update();
}

void TPdfControl::Select(int start, int length) {
  const int n = engine_->charCount(pageIndex_);
  if (n <= 0 || length <= 0 || start < 0 || start >= n) {
    ClearSelection();
    return;
  }
  selFrom_ = start;
  selTo_ = std::min(start + length, n) - 1;
  selActive_ = true;
  invalidateSelectionRects();
  viewport()->update();
}

void TPdfControl::SelectAll() { Select(0, engine_->charCount(pageIndex_)); }

void TPdfControl::invalidateSelectionRects() {
  selRectsValid_ = false;
  selRects_.clear();
}

const std::vector<PdfRect>& TPdfControl::SelectionRects() const {
  if (!selRectsValid_) {
    selRects_ = selActive_ ? engine_->textRects(pageIndex_, SelStart(), SelLength()) : std::vector<PdfRect>{};
    selRectsValid_ = true;
  }
  return selRects_;
}

std::vector<PdfRect> TPdfControl::GetTextRects(int start, int length) const {
  if (selActive_ && start == SelStart() && length == SelLength()) return SelectionRects();
  return engine_->textRects(pageIndex_, start, length);
}

int TPdfControl::GetTextRectCount(int start, int length) const {
  return static_cast<int>(GetTextRects(start, length).size());
}

PdfRect TPdfControl::GetTextRect(int start, int length, int i) const {
  const auto rects = GetTextRects(start, length);
  return i >= 0 && i < static_cast<int>(rects.size()) ? rects[static_cast<size_t>(i)] : PdfRect{};
}

QString TPdfControl::GetTextInRect(const QRectF& deviceRect) const {
  if (pageRect_.isEmpty()) return {};
  return engine_->boundedText(pageIndex_, DeviceToPage(deviceRect));
}

QString TPdfControl::PageText(int page) const { return engine_->pageText(page); }

int TPdfControl::CharIndexAt(QPointF devicePoint, double tolerance) const {
  if (pageRect_.isEmpty()) return -1;
  return engine_->charIndexAt(pageIndex_, DeviceToPage(devicePoint), tolerance);
}

// ---------------------------------------------------------------- search marks

void TPdfControl::HightlightText(const QString& text, bool matchCase, bool matchWholeWord) {
  if (text != hlText_) matchPage_ = -1;
  otherMarks_.clear();
  hlText_ = text;
  hlCase_ = matchCase;
  hlWhole_ = matchWholeWord;
  updateHighlights();
  viewport()->update();
}

void TPdfControl::ClearHighlightText() {
  hlText_.clear();
  otherMarks_.clear();
  marksJob_.reset();
  highlightRects_.clear();
  matchPage_ = -1;
  matchRects_.clear();
  viewport()->update();
}

// Shared with the thread that works the marks out, so that neither a view
// that goes nor a newer search ever waits for it.
struct TPdfControl::MarksJob {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::vector<PdfRect> highlights, match;
};

void TPdfControl::updateHighlights() {
  highlightRects_.clear();
  matchRects_.clear();
  marksJob_.reset();
  marksWaited_ = false;
  scrollToMatch_ = false;
  if (!Active()) return;
  const bool match = matchPage_ == pageIndex_ && matchLength_ > 0;
  if (hlText_.isEmpty() && !match) return;
  auto job = std::make_shared<MarksJob>();
  marksJob_ = job;
  // The page's text and every hit's boxes come from the engine, a page load
  // per hit: never on the window's thread.
  std::thread([job, engine = engine_, page = pageIndex_, text = hlText_, matchCase = hlCase_, whole = hlWhole_,
               match, start = matchStart_, length = matchLength_] {
    std::vector<PdfRect> highlights, matchRects;
    if (!text.isEmpty()) {
      const auto ranges = matchCase || whole ? engine->find(page, text, matchCase, whole)
                                             : FindFolded(engine->pageText(page), text);
      // Every hit of the page in one engine call, kept by the engine for the next visit.
      for (const PdfEngine::TextHit& hit : engine->hitRects(page, ranges)) {
        highlights.insert(highlights.end(), hit.rects.begin(), hit.rects.end());
        if (match && hit.range.start == start && hit.range.count == length) matchRects = hit.rects;
      }
    }
    if (match && matchRects.empty()) matchRects = engine->textRects(page, start, length);
    std::lock_guard g(job->m);
    job->highlights = std::move(highlights);
    job->match = std::move(matchRects);
    job->done = true;
    job->cv.notify_all();
  }).detach();
}

bool TPdfControl::takeMarks(int waitMs) const {
  if (!marksJob_) return true;
  std::shared_ptr<MarksJob> job = marksJob_;
  std::unique_lock g(job->m);
  if (!job->cv.wait_for(g, std::chrono::milliseconds(waitMs), [&] { return job->done; })) return false;
  highlightRects_ = std::move(job->highlights);
  matchRects_ = std::move(job->match);
  marksJob_.reset();
  return true;
}

void TPdfControl::collectMarks() {
  // Waited for in the first paint only; while they are on their way, the
  // view looks again shortly.
  if (!marksJob_) return;
  if (takeMarks(marksWaited_ ? 0 : kPaintWaitMs)) {
    // Not from within the paint: scrolling repaints.
    if (scrollToMatch_) QTimer::singleShot(0, this, [this] { if (scrollToMatch_) scrollToMatch(); });
    return;
  }
  marksWaited_ = true;
  QTimer::singleShot(40, this, [this] { viewport()->update(); });
}

bool TPdfControl::MarksPending() const {
  if (!marksJob_) return false;
  std::lock_guard g(marksJob_->m);
  return !marksJob_->done;
}

// Whoever asks for the marks wants them: waited for as long as the engine's
// own deadlines allow (a page's text and its boxes).
constexpr int kMarksAskWaitMs = 12000;

const std::vector<PdfRect>& TPdfControl::HighlightRects() const {
  takeMarks(kMarksAskWaitMs);
  return highlightRects_;
}

const std::vector<PdfRect>& TPdfControl::CurrentMatchRects() const {
  takeMarks(kMarksAskWaitMs);
  return matchRects_;
}

void TPdfControl::ShowMatch(int page, int start, int length) {
  if (!Active() || page < 0 || page >= PageCount()) return;
  matchPage_ = page;
  matchStart_ = start;
  matchLength_ = length;
  if (page != pageIndex_) SetPageIndex(page);  // marks the page it shows
  else updateHighlights();
  // Scrolled to once its boxes are known: now if they come in a moment,
  // else when they come.
  scrollToMatch_ = true;
  if (takeMarks(kPaintWaitMs)) scrollToMatch();
  else marksWaited_ = true;
  viewport()->update();
}

void TPdfControl::scrollToMatch() {
  scrollToMatch_ = false;
  if (matchRects_.empty()) return;
  PdfRect all = matchRects_.front();
  for (const PdfRect& r : matchRects_) {
    all.left = std::min(all.left, r.left);
    all.right = std::max(all.right, r.right);
    all.top = std::max(all.top, r.top);
    all.bottom = std::min(all.bottom, r.bottom);
  }
  ScrollIntoView(all);
}

void TPdfControl::ScrollToPlace(QPointF at) {
  if (pageRect_.isEmpty()) return;
  const QPointF d = PageToDevice(at);
  const bool wasPlacing = placing_;
  placing_ = true;
  QScrollBar* vs = verticalScrollBar();
  vs->setValue(vs->value() + int(std::floor(d.y())) - 8);
  QScrollBar* hs = horizontalScrollBar();
  if (d.x() < 0 || d.x() > viewport()->width()) hs->setValue(hs->value() + int(std::floor(d.x())) - 8);
  placing_ = wasPlacing;
}

void TPdfControl::ScrollIntoView(const PdfRect& r) {
  if (pageRect_.isEmpty()) return;
  const QRectF d = PageToDevice(r);
  const QRect client = viewport()->rect();
  // A margin of a few lines around it, so the match is read in its context.
  const int margin = std::min(client.height() / 4, 60);
  // The page looked at stays the page worked on, whatever else comes into view.
  const bool wasPlacing = placing_;
  placing_ = true;
  QScrollBar* vs = verticalScrollBar();
  QScrollBar* hs = horizontalScrollBar();
  if (d.top() < client.top() + margin) vs->setValue(vs->value() + int(std::floor(d.top())) - margin);
  else if (d.bottom() > client.bottom() - margin)
    vs->setValue(vs->value() + int(std::ceil(d.bottom())) - client.bottom() + margin);
  if (d.left() < client.left()) hs->setValue(hs->value() + int(std::floor(d.left())) - margin);
  else if (d.right() > client.right()) hs->setValue(hs->value() + int(std::ceil(d.right())) - client.right() + margin);
  placing_ = wasPlacing;
}

// ---------------------------------------------------------------- painting

QImage TPdfControl::pageImage(int page, QSize logical, qreal dpr) {
  const QSize px(roundHalf(logical.width() * dpr), roundHalf(logical.height() * dpr));
  if (buffered_ && bitmapPage_ == page && bitmap_.size() == px) return bitmap_;
  bool ready = false, failed = false;
  const QSize rpx = renderPixels(px);
  // Rendered by a worker even now: the window never waits for the engine
  // longer than it may stand still. A page late for that is drawn when it comes.
  const int wait = waitingPage_ == page ? 0 : kPaintWaitMs;
  QImage img = preparer_->fetch(engine_, {page, rpx, dpr, ToQColor(pageColor_)}, wait, &ready, &failed);
  if (img.isNull() && !failed) {
    waitingPage_ = page;
    return img;
  }
  waitingPage_ = -1;
  const bool plain = state_.rotation == 0 && !state_.night;
  if (!plain && !img.isNull()) img = dressed(std::move(img));
  // A member who turns faster than the pages are prepared is ahead of the worker.
  turn_ = bitmapPage_ >= 0 ? page - bitmapPage_ : 0;
  ahead_ = !ready && std::abs(turn_) == 1;
  if (buffered_) {
    // The page being left is the previous neighbour now: hand it over rather than render it again.
    if (plain && bitmapPage_ >= 0 && bitmapPage_ != page) preparer_->keep(engine_, bitmapPage_, bitmap_);
    bitmap_ = img;
    bitmapPage_ = page;
  }
  return img;
}

void TPdfControl::preparePages() {
  firstPending_ = false;
  if (!buffered_ || !Active() || multi()) return;
  const qreal dpr = viewport()->devicePixelRatioF();
  const QSize full = contentsRect().size();  // the whole area, whatever bars show now
  std::vector<PagePreparer::Job> jobs;
  // Turning one way faster than the worker: two pages that way, so it goes
  // on from one to the next without waiting to be asked. Otherwise one each side.
  const int t = turn_ < 0 ? -1 : 1;
  std::vector<int> pages{pageIndex_ + t, pageIndex_ - t};
  if (ahead_) pages.insert(pages.begin() + 1, pageIndex_ + 2 * t);
  for (int n : pages) {
    if (n < 0 || n >= PageCount()) continue;
    // The neighbour's drawn size, as computeLayout will find it.
    const QSizeF pts = shownPts(engine_->pageSize(n));
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int cw = full.width(), ch = full.height();
    QSize s = layoutSize(pts, cw, ch);
    if (s.width() > cw) s = layoutSize(pts, cw, ch -= extent);
    if (s.height() > ch) s = layoutSize(pts, cw -= extent, ch);
    if (s.width() > cw && ch == full.height()) s = layoutSize(pts, cw, ch -= extent);
    const QSize px(roundHalf(s.width() * dpr), roundHalf(s.height() * dpr));
    const bool big = qint64(s.width()) * s.height() > kDirectDrawArea && (s.width() > cw || s.height() > ch);
    if (!px.isEmpty() && !big) jobs.push_back({n, renderPixels(px), dpr, ToQColor(pageColor_)});
  }
  preparer_->request(engine_, std::move(jobs));
  if (textPage_ != pageIndex_) {
    textPage_ = pageIndex_;
    textTimer_->start();
  }
}

void TPdfControl::paintPlaceholder(QPainter& p, const QRect& page, const QRect& visible) {
  // A page the engine could not draw (damaged, or past its deadline): said
  // in its place, while every other page works.
  p.fillRect(visible, ToQColor(pageColor_));
  p.save();
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawText(page.intersected(visible), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(PagePlaceholder));
  p.restore();
}

void TPdfControl::paintMarks(QPainter& p, const std::vector<PdfRect>& rects, int bgr) {
  QColor c = ToQColor(bgr);
  c.setAlpha(MarkOpacity);
  for (const PdfRect& r : rects) p.fillRect(PageToDevice(r), c);
}

// The visible part of a page too large to prepare whole, drawn by a thread
// of its own; shared with it, so that the view never waits for it to end.
struct TPdfControl::PartJob {
  int page = -1;
  QSize pixels;
  QRect clip;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  QImage image;
};

QImage TPdfControl::visiblePart(int page, QSize pixels, QRect clip, bool* failed) {
  if (!partJob_ || partJob_->page != page || partJob_->pixels != pixels || partJob_->clip != clip) {
    auto job = std::make_shared<PartJob>();
    job->page = page;
    job->pixels = pixels;
    job->clip = clip;
    partJob_ = job;
    partWaited_ = false;
    std::thread([job, engine = engine_] {
      QImage img = engine->render(job->page, job->pixels, job->clip);
      std::lock_guard g(job->m);
      job->image = std::move(img);
      job->done = true;
      job->cv.notify_all();
    }).detach();
  }
  const std::shared_ptr<PartJob> job = partJob_;
  std::unique_lock g(job->m);
  // Waited for once, briefly, as a page is; then painted when it comes.
  const int wait = partWaited_ ? 0 : kPaintWaitMs;
  if (!job->cv.wait_for(g, std::chrono::milliseconds(wait), [&] { return job->done; })) {
    partWaited_ = true;
    QTimer::singleShot(40, this, [this] { viewport()->update(); });
    return {};
  }
  *failed = job->image.isNull();
  return job->image;
}

bool TPdfControl::paintPage(QPainter& p, const QRegion& region) {
  const QRect client = viewport()->rect();
  if (pageRect_.isEmpty()) {
    for (const QRect& r : region) p.fillRect(r, ToQColor(color_));
    return false;
  }
  const QRect visible = pageRect_.intersected(client);
  // Around the page only, and only what is to be painted: each pixel of the
  // page is written once.
  for (const QRect& r : region.intersected(client).subtracted(visible)) p.fillRect(r, ToQColor(color_));
  const qreal dpr = viewport()->devicePixelRatioF();
  const bool larger = pageRect_.width() > client.width() || pageRect_.height() > client.height();
  const bool direct = larger && qint64(pageRect_.width()) * pageRect_.height() > kDirectDrawArea &&
                      state_.rotation == 0 && !state_.night;
  if (direct) {
    // Only the visible part, at device resolution.
    const QSize px(roundHalf(pageRect_.width() * dpr), roundHalf(pageRect_.height() * dpr));
    const QRect part = visible.translated(-pageRect_.topLeft());
    const QRect clip(roundHalf(part.x() * dpr), roundHalf(part.y() * dpr), roundHalf(part.width() * dpr),
                     roundHalf(part.height() * dpr));
    p.fillRect(visible, ToQColor(pageColor_));
    bool failed = false;
    QImage img = visiblePart(pageIndex_, px, clip, &failed);
    if (failed) {
      paintPlaceholder(p, pageRect_, visible);
    } else if (!img.isNull()) {
      img.setDevicePixelRatio(dpr);
      p.drawImage(visible.topLeft(), img);
    }
    return false;
  }
  const bool first = bitmapPage_ < 0;
  const QImage img = pageImage(pageIndex_, pageRect_.size(), dpr);
  // The worker starts on the neighbours while this page is drawn, except
  // after the first page, which shares the processor with nothing.
  if (!first) preparePages();
  if (img.isNull() && waitingPage_ == pageIndex_)
    p.fillRect(visible, ToQColor(pageColor_));  // on its way
  else if (img.isNull())
    paintPlaceholder(p, pageRect_, visible);
  else
    p.drawImage(pageRect_.topLeft(), img);  // opaque: laid on its paper
  return true;
}

void TPdfControl::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  if (multi() && Active()) {
    p.fillRect(e->rect(), ToQColor(color_));
    const qreal dpr = viewport()->devicePixelRatioF();
    QColor paper = ToQColor(pageColor_);
    if (state_.night) {
      QImage one(1, 1, QImage::Format_ARGB32);
      one.fill(paper);
      paper = NightImage(one).pixelColor(0, 0);
    }
    bool missing = false;
    const std::vector<int> shown = VisiblePages();
    for (int page : shown) {
      const QRect r = PageRectOf(page);
      bool failed = false;
      const QImage img = multiImage(page, r.size(), dpr, &failed);
      if (img.isNull() && failed) {
        paintPlaceholder(p, r, r);
      } else if (img.isNull()) {
        p.fillRect(r, paper);
        missing = true;
      } else {
        p.drawImage(r.topLeft(), img);
      }
    }
    requestVisible();
    if (missing) pollTimer_->start();
    else pollTimer_->stop();
    collectMarks();
    if (selActive_) paintMarks(p, SelectionRects(), SelectionColor);
    if (!highlightRects_.empty()) paintMarks(p, highlightRects_, HighlightColor);
    if (!matchRects_.empty()) {
      paintMarks(p, matchRects_, HighlightColor);
      p.setPen(QPen(ToQColor(SelectionColor), 2));
      p.setBrush(Qt::NoBrush);
      for (const PdfRect& r : matchRects_) p.drawRect(PageToDevice(r).adjusted(-1, -1, 1, 1));
    }
    // The search marks of the other pages drawn, each page's found as its own.
    if (!hlText_.isEmpty()) {
      const int keepIndex = pageIndex_;
      const QRect keepRect = pageRect_;
      const QSizeF keepPts = pagePts_;
      for (int page : shown) {
        if (page == keepIndex) continue;
        auto it = otherMarks_.find(page);
        if (it == otherMarks_.end() && !preparer_->fetchText(engine_, page, kPaintWaitMs)) {
          // Its text is read by a worker: the window waits for it no longer
          // than for a page, and marks it when it comes.
          pollTimer_->start();
          continue;
        }
        if (it == otherMarks_.end()) {
          std::vector<PdfRect> rects;
          const auto ranges = hlCase_ || hlWhole_ ? engine_->find(page, hlText_, hlCase_, hlWhole_)
                                                  : FindFolded(engine_->pageText(page), hlText_);
          for (const PdfEngine::TextHit& hit : engine_->hitRects(page, ranges))
            rects.insert(rects.end(), hit.rects.begin(), hit.rects.end());
          it = otherMarks_.emplace(page, std::move(rects)).first;
        }
        pageIndex_ = page;
        pageRect_ = PageRectOf(page);
        pagePts_ = engine_->pageSize(page);
        paintMarks(p, it->second, HighlightColor);
      }
      pageIndex_ = keepIndex;
      pageRect_ = keepRect;
      pagePts_ = keepPts;
    }
    if (OnPaint) {
      // Once for each page drawn, each speaking of its own page.
      const int keepIndex = pageIndex_;
      const QRect keepRect = pageRect_;
      const QSizeF keepPts = pagePts_;
      for (int page : shown) {
        pageIndex_ = page;
        pageRect_ = PageRectOf(page);
        pagePts_ = engine_->pageSize(page);
        p.save();
        OnPaint(*this, p);
        p.restore();
      }
      pageIndex_ = keepIndex;
      pageRect_ = keepRect;
      pagePts_ = keepPts;
    }
    return;
  }
  const bool first = bitmapPage_ < 0;
  const bool fromBitmap = paintPage(p, e->region());
  collectMarks();
  if (selActive_) paintMarks(p, SelectionRects(), SelectionColor);
  if (!highlightRects_.empty()) paintMarks(p, highlightRects_, HighlightColor);
  if (!matchRects_.empty()) {
    // The match being looked at: marked twice over and outlined.
    paintMarks(p, matchRects_, HighlightColor);
    p.setPen(QPen(ToQColor(SelectionColor), 2));
    p.setBrush(Qt::NoBrush);
    for (const PdfRect& r : matchRects_) p.drawRect(PageToDevice(r).adjusted(-1, -1, 1, 1));
  }
  if (OnPaint) {
    p.save();
    OnPaint(*this, p);
    p.restore();
  }
  if (fromBitmap && first) {
    // The neighbours of a first page wait until it is on screen.
    firstPending_ = true;
    QTimer::singleShot(0, this, [this] {
      if (firstPending_) preparePages();
    });
  }
}

bool TPdfControl::PreparingPages() const { return firstPending_ || preparer_->busy(); }
void TPdfControl::WaitForPreparedPages() {
  if (firstPending_) preparePages();
  preparer_->waitIdle();
}

// ---------------------------------------------------------------- pointer

bool TPdfControl::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Leave && !pressed_) viewport()->unsetCursor();
  return QAbstractScrollArea::viewportEvent(e);
}

void TPdfControl::startSelection(QPoint pos, bool word) {
  const int c = CharIndexAt(pos);
  const QString text = CurrentPageText();
  if (c < 0 || c >= text.size()) {
    ClearSelection();
    return;
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const int n = static_cast<int>(text.size());
  if (!word && wordFrom_ >= 0 && now - wordTime_ <= QApplication::doubleClickInterval() && c >= wordFrom_ &&
      c <= wordTo_) {
    // third click inside the word: the whole line
    int a = c, b = c;
    while (a > 0 && !isLineBreak(text[a - 1])) --a;
    while (b + 1 < n && !isLineBreak(text[b + 1])) ++b;
    wordFrom_ = -1;
    selFrom_ = a;
    selTo_ = b;
    selActive_ = true;
    selecting_ = false;
  } else if (word) {
    int a = c;
    while (a < n && isBlank(text[a])) ++a;
    if (a >= n) {
      ClearSelection();
      return;
    }
    int b = a;
    while (a > 0 && !isBlank(text[a - 1])) --a;
    while (b + 1 < n && !isBlank(text[b + 1])) ++b;
    selFrom_ = a;
    selTo_ = b;
    selActive_ = true;
    selecting_ = false;
    wordFrom_ = a;
    wordTo_ = b;
    wordTime_ = now;
  } else {
    wordFrom_ = -1;
    selFrom_ = selTo_ = c;
    selActive_ = true;
    selecting_ = true;
  }
  invalidateSelectionRects();
  viewport()->update();
}

void TPdfControl::extendSelection(QPoint pos) {
  if (!selecting_ || !selActive_) return;
  const int c = CharIndexAt(pos);
  if (c < 0 || c == selTo_) return;
  selTo_ = c;
  invalidateSelectionRects();
  viewport()->update();
}

void TPdfControl::mousePressEvent(QMouseEvent* e) { press(*e, false); }

void TPdfControl::mouseDoubleClickEvent(QMouseEvent* e) {
  // OnDblClick comes before the press of the second click, with the pointer already known.
  lastMouse_ = e->position().toPoint();
  if (OnDblClick && e->button() == Qt::LeftButton) OnDblClick(*this);
  press(*e, true);
}

void TPdfControl::press(QMouseEvent& e, bool doubleClick) {
  lastMouse_ = e.position().toPoint();
  if (multi() && Active()) {
    // The page pressed on becomes the page worked on.
    const int i = slotAt(lastMouse_);
    if (i >= 0 && slots_[static_cast<size_t>(i)].page != pageIndex_) {
      selActive_ = false;
      selecting_ = false;
      invalidateSelectionRects();
      pageIndex_ = slots_[static_cast<size_t>(i)].page;
      pagePts_ = engine_->pageSize(pageIndex_);
      pageRect_ = PageRectOf(pageIndex_);
      updateHighlights();
      viewport()->update();
      if (OnPageChange) OnPageChange(*this);
    }
  }
  pressed_ = true;
  dblPress_ = doubleClick;
  if (e.button() == Qt::LeftButton && allowSelection_ && Active()) {
    setFocus(Qt::MouseFocusReason);
    startSelection(lastMouse_, doubleClick);
  }
  if (OnMouseDown) OnMouseDown(*this, e);
}

void TPdfControl::mouseMoveEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  if (selecting_ && (e->buttons() & Qt::LeftButton)) {
    extendSelection(lastMouse_);
    const bool outside = !viewport()->rect().contains(lastMouse_);
    const bool bars = horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0;
    if (outside && bars && scrollTimerOn_) {
      if (!scrollTimer_->isActive()) scrollTimer_->start();
    } else {
      scrollTimer_->stop();
    }
  } else if (e->buttons() == Qt::NoButton && Active() && allowSelection_) {
    // A pointer passing over the page never waits for its text: until a
    // worker has read it, the pointer keeps its usual shape.
    const bool known = engine_->textKnown(pageIndex_);
    if (!known && Active()) preparer_->append(engine_, {pageIndex_, QSize(), 1, QColor()});
    const bool over =
        known && !pageRect_.isEmpty() && engine_->isOverText(pageIndex_, DeviceToPage(lastMouse_), 5.0);
    if (over)
      viewport()->setCursor(Qt::IBeamCursor);
    else
      viewport()->unsetCursor();
  }
  if (OnMouseMove) OnMouseMove(*this, *e);
}

void TPdfControl::mouseReleaseEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  const bool wasPressed = pressed_;
  pressed_ = false;
  scrollTimer_->stop();
  if (e->button() == Qt::LeftButton && wasPressed && !dblPress_ && viewport()->rect().contains(lastMouse_) && OnClick)
    OnClick(*this);
  if (OnMouseUp) OnMouseUp(*this, *e);
  if (e->button() == Qt::LeftButton && selecting_) {
    extendSelection(lastMouse_);
    selecting_ = false;
  }
  dblPress_ = false;
}

void TPdfControl::autoScroll() {
  if (!selecting_) {
    scrollTimer_->stop();
    return;
  }
  const QRect r = viewport()->rect();
  QScrollBar* hs = horizontalScrollBar();
  QScrollBar* vs = verticalScrollBar();
  if (lastMouse_.x() < r.left()) hs->setValue(hs->value() - kScrollStep);
  if (lastMouse_.x() > r.right()) hs->setValue(hs->value() + kScrollStep);
  if (lastMouse_.y() < r.top()) vs->setValue(vs->value() - kScrollStep);
  if (lastMouse_.y() > r.bottom()) vs->setValue(vs->value() + kScrollStep);
  extendSelection(lastMouse_);
}

// ---------------------------------------------------------------- scrolling and keys

bool TPdfControl::scrollVertical(int delta) {
  QScrollBar* vs = verticalScrollBar();
  const int before = vs->value();
  vs->setValue(before + delta);
  return vs->value() != before;
}

void TPdfControl::turnPageForScroll(int pos) {
  // Only a page taller than the window turns by scrolling.
  if (!autoPageChange_ || verticalScrollBar()->maximum() <= 0) return;
  if (state_.layout == TPdfViewState::Layout::Continuous) return;  // the pages are all there
  if (state_.layout == TPdfViewState::Layout::TwoPages) {
    const auto [a, b] = spreadOf(pageIndex_);
    if (pos == 0 && a > 0) setPage(spreadOf(a - 1).first, Transition::Bottom);
    else if (pos != 0 && std::max(a, b) + 1 < PageCount()) setPage(std::max(a, b) + 1, Transition::Top);
    return;
  }
  if (pos == 0) {
    if (pageIndex_ > 0) setPage(pageIndex_ - 1, Transition::Bottom);
  } else if (pageIndex_ + 1 < PageCount()) {
    setPage(pageIndex_ + 1, Transition::Top);
  }
}

void TPdfControl::wheelEvent(QWheelEvent* e) {
  if (OnMouseWheel) OnMouseWheel(*this, *e);
  const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
  e->accept();
  if (delta == 0) return;
  if (e->modifiers() & Qt::ControlModifier) {
    // In a fit mode the wheel zooms on from the scale shown now.
    const int from = EffectiveZoom();
    const int to = from + delta * 5 / 120;
    if (to != from || scaleMode_ != TPdfControlScaleMode::smZoom) ZoomTo(to);
    return;
  }
  if (e->modifiers() & Qt::ShiftModifier) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta);
    return;
  }
  if (!scrollVertical(-delta)) turnPageForScroll(verticalScrollBar()->value());
}

void TPdfControl::pageDown() {
  QScrollBar* vs = verticalScrollBar();
  const bool atEnd = vs->maximum() <= 0 || vs->value() >= vs->maximum();
  if (atEnd) {
    if (!allowPageChange_) return;
    const int next = state_.layout == TPdfViewState::Layout::TwoPages
                         ? std::max(spreadOf(pageIndex_).first, spreadOf(pageIndex_).second) + 1
                         : pageIndex_ + 1;
    if (next < PageCount()) setPage(next, Transition::Top);
  } else {
    vs->setValue(vs->value() + vs->pageStep());
  }
}

void TPdfControl::pageUp() {
  QScrollBar* vs = verticalScrollBar();
  const bool atStart = vs->maximum() <= 0 || vs->value() <= 0;
  if (atStart) {
    if (!allowPageChange_) return;
    const int first = state_.layout == TPdfViewState::Layout::TwoPages ? spreadOf(pageIndex_).first : pageIndex_;
    if (first > 0)
      setPage(state_.layout == TPdfViewState::Layout::TwoPages ? spreadOf(first - 1).first : first - 1,
              Transition::Bottom);
  } else {
    vs->setValue(vs->value() - vs->pageStep());
  }
}

void TPdfControl::keyPressEvent(QKeyEvent* e) {
  const auto mods = e->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  // The copy chord acts when it is pressed, whichever key is let go first.
  if (e->matches(QKeySequence::Copy) || (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_Insert))) {
    e->accept();
    if (!e->isAutoRepeat() && OnCopyKey) OnCopyKey(*this);
    return;
  }
  if (OnKeyDown) OnKeyDown(*this, *e);
  QScrollBar* hs = horizontalScrollBar();
  QScrollBar* vs = verticalScrollBar();
  const int step = shift ? 2 * kScrollStep : kScrollStep;
  // Left and Right turn the page when there is nothing to scroll sideways.
  const bool fitsWidth = hs->maximum() <= 0;
  if (ctrl) {
    switch (e->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        ZoomStep(1);
        e->accept();
        return;
      case Qt::Key_Minus:
        ZoomStep(-1);
        e->accept();
        return;
      case Qt::Key_0:
        ZoomTo(100);
        e->accept();
        return;
      default:
        break;
    }
  }
  switch (e->key()) {
    case Qt::Key_PageDown:
      pageDown();
      break;
    case Qt::Key_PageUp:
      pageUp();
      break;
    case Qt::Key_Space:
      if (shift) pageUp();
      else pageDown();
      break;
    case Qt::Key_Home:
      if (ctrl) {
        setPage(0, Transition::Top);
        vs->setValue(0);
      } else
        (shift ? hs : vs)->setValue(0);
      break;
    case Qt::Key_End:
      if (ctrl) {
        setPage(PageCount() - 1, Transition::Bottom);
        vs->setValue(vs->maximum());
      } else {
        (shift ? hs : vs)->setValue((shift ? hs : vs)->maximum());
      }
      break;
    case Qt::Key_Up:
      if (!scrollVertical(-step)) turnPageForScroll(vs->value());
      break;
    case Qt::Key_Down:
      if (!scrollVertical(step)) turnPageForScroll(vs->value());
      break;
    case Qt::Key_Left:
      if (fitsWidth && !ctrl) {
        if (allowPageChange_) GotoPrevPage();
      } else {
        hs->setValue(hs->value() - step);
      }
      break;
    case Qt::Key_Right:
      if (fitsWidth && !ctrl) {
        if (allowPageChange_) GotoNextPage();
      } else {
        hs->setValue(hs->value() + step);
      }
      break;
    case Qt::Key_A:
      if (ctrl) SelectAll();
      break;
    default:
      break;
  }
  e->accept();
}

void TPdfControl::keyReleaseEvent(QKeyEvent* e) {
  if (OnKeyUp) OnKeyUp(*this, *e);
  e->accept();
}

}  // namespace tavirel
