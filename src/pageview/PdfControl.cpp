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
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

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
// paper and carries on; the page is painted when it arrives.
constexpr int kPaintWaitMs = 900;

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
  preparer_->reset();
  firstPending_ = false;
  engine_ = std::move(engine);
  pageIndex_ = 0;
  textPage_ = -1;
  textTimer_->stop();
  bitmapPage_ = -1;
  bitmap_ = QImage();
  selActive_ = false;
  selecting_ = false;
  invalidateSelectionRects();
  computeLayout();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  computeLayout();
  updateHighlights();
  viewport()->update();
  if (OnPageChange) OnPageChange(*this);
}

void TPdfControl::Close() {
  preparer_->reset();
  firstPending_ = false;
  engine_->close();
  pageIndex_ = 0;
  textPage_ = -1;
  textTimer_->stop();
  bitmapPage_ = -1;
  bitmap_ = QImage();
  selActive_ = false;
  selecting_ = false;
  invalidateSelectionRects();
  highlightRects_.clear();
  computeLayout();
  viewport()->update();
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
  if (t == Transition::None) horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(t == Transition::Bottom ? verticalScrollBar()->maximum() : 0);
  computeLayout();
  updateHighlights();
  viewport()->update();
  if (OnPageChange) OnPageChange(*this);
}

void TPdfControl::SetScaleMode(TPdfControlScaleMode mode) {
  if (mode != scaleMode_) preparer_->dropWaiting();  // asked at the old size
  scaleMode_ = mode;
  computeLayout();
  viewport()->update();
}

void TPdfControl::SetZoomPercentage(int percent) {
  const int zoom = std::clamp(percent, 1, 10000);
  if (zoom != zoom_ && scaleMode_ == TPdfControlScaleMode::smZoom) preparer_->dropWaiting();
  zoom_ = zoom;
  computeLayout();
  viewport()->update();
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
  if (pageIndex_ + 1 < PageCount()) SetPageIndex(pageIndex_ + 1);
}

void TPdfControl::GotoPrevPage() {
  if (pageIndex_ > 0 && PageCount() > 0) SetPageIndex(pageIndex_ - 1);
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
  const double natural = pagePts_.width() / 72.0 * logicalDpiX();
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
  pagePts_ = engine_->pageSize(pageIndex_);
  const QSize full = contentsRect().size();  // the whole area, whatever bars show now
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  int cw = full.width(), ch = full.height();
  QSize s = layoutSize(pagePts_, cw, ch);
  bool hbar = false, vbar = false;
  if (s.width() > cw) {
    ch -= extent;
    hbar = true;
    s = layoutSize(pagePts_, cw, ch);
  }
  if (s.height() > ch) {
    cw -= extent;
    vbar = true;
    s = layoutSize(pagePts_, cw, ch);
  }
  if (!hbar && s.width() > cw) {  // the vertical bar made the page too wide
    ch -= extent;
    hbar = true;
    s = layoutSize(pagePts_, cw, ch);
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
  viewport()->update();
}

// ---------------------------------------------------------------- coordinates

QPointF TPdfControl::pageScale() const {
  if (pageRect_.isEmpty() || pagePts_.isEmpty()) return {};
  return QPointF(pageRect_.width() / pagePts_.width(), pageRect_.height() / pagePts_.height());
}

QPointF TPdfControl::DeviceToPage(double x, double y) const {
  const QPointF s = pageScale();
  if (s.isNull()) return {};
  return QPointF((x - pageRect_.left()) / s.x(), pagePts_.height() - (y - pageRect_.top()) / s.y());
}

PdfRect TPdfControl::DeviceToPage(const QRectF& r) const {
  const QPointF a = DeviceToPage(r.left(), r.top());
  const QPointF b = DeviceToPage(r.right(), r.bottom());
  return PdfRect{a.x(), a.y(), b.x(), b.y()};
}

QPointF TPdfControl::PageToDevice(double x, double y) const {
  const QPointF s = pageScale();
  if (s.isNull()) return {};
  return QPointF(pageRect_.left() + x * s.x(), pageRect_.top() + (pagePts_.height() - y) * s.y());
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
  hlText_ = text;
  hlCase_ = matchCase;
  hlWhole_ = matchWholeWord;
  updateHighlights();
  viewport()->update();
}

void TPdfControl::ClearHighlightText() {
  hlText_.clear();
  highlightRects_.clear();
  viewport()->update();
}

void TPdfControl::updateHighlights() {
  highlightRects_.clear();
  if (hlText_.isEmpty() || !Active()) return;
  // Every hit of the page in one engine call, kept by the engine for the next visit.
  highlightRects_ = engine_->findRects(pageIndex_, hlText_, hlCase_, hlWhole_);
}

// ---------------------------------------------------------------- painting

QImage TPdfControl::pageImage(int page, QSize logical, qreal dpr) {
  const QSize px(roundHalf(logical.width() * dpr), roundHalf(logical.height() * dpr));
  if (buffered_ && bitmapPage_ == page && bitmap_.size() == px) return bitmap_;
  bool ready = false, failed = false;
  // Rendered by a worker even now: the window never waits for the engine
  // longer than it may stand still. A page late for that is drawn when it comes.
  QImage img = preparer_->fetch(engine_, {page, px, dpr, ToQColor(pageColor_)}, kPaintWaitMs, &ready, &failed);
  if (img.isNull() && !failed) {
    waitingPage_ = page;
    return img;
  }
  waitingPage_ = -1;
  // A member who turns faster than the pages are prepared is ahead of the worker.
  turn_ = bitmapPage_ >= 0 ? page - bitmapPage_ : 0;
  ahead_ = !ready && std::abs(turn_) == 1;
  if (buffered_) {
    // The page being left is the previous neighbour now: hand it over rather than render it again.
    if (bitmapPage_ >= 0 && bitmapPage_ != page) preparer_->keep(engine_, bitmapPage_, bitmap_);
    bitmap_ = img;
    bitmapPage_ = page;
  }
  return img;
}

void TPdfControl::preparePages() {
  firstPending_ = false;
  if (!buffered_ || !Active()) return;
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
    const QSizeF pts = engine_->pageSize(n);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int cw = full.width(), ch = full.height();
    QSize s = layoutSize(pts, cw, ch);
    if (s.width() > cw) s = layoutSize(pts, cw, ch -= extent);
    if (s.height() > ch) s = layoutSize(pts, cw -= extent, ch);
    if (s.width() > cw && ch == full.height()) s = layoutSize(pts, cw, ch -= extent);
    const QSize px(roundHalf(s.width() * dpr), roundHalf(s.height() * dpr));
    const bool big = qint64(s.width()) * s.height() > kDirectDrawArea && (s.width() > cw || s.height() > ch);
    if (!px.isEmpty() && !big) jobs.push_back({n, px, dpr, ToQColor(pageColor_)});
  }
  preparer_->request(engine_, std::move(jobs));
  if (textPage_ != pageIndex_) {
    textPage_ = pageIndex_;
    textTimer_->start();
  }
}

void TPdfControl::paintPlaceholder(QPainter& p, const QRect& visible) {
  // A page the engine could not draw (damaged, or past its deadline): said
  // in its place, while every other page works.
  p.fillRect(visible, ToQColor(pageColor_));
  p.save();
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawText(pageRect_.intersected(visible), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(PagePlaceholder));
  p.restore();
}

void TPdfControl::paintMarks(QPainter& p, const std::vector<PdfRect>& rects, int bgr) {
  QColor c = ToQColor(bgr);
  c.setAlpha(MarkOpacity);
  for (const PdfRect& r : rects) p.fillRect(PageToDevice(r), c);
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
  const bool direct = larger && qint64(pageRect_.width()) * pageRect_.height() > kDirectDrawArea;
  if (direct) {
    // Only the visible part, at device resolution.
    const QSize px(roundHalf(pageRect_.width() * dpr), roundHalf(pageRect_.height() * dpr));
    const QRect part = visible.translated(-pageRect_.topLeft());
    const QRect clip(roundHalf(part.x() * dpr), roundHalf(part.y() * dpr), roundHalf(part.width() * dpr),
                     roundHalf(part.height() * dpr));
    p.fillRect(visible, ToQColor(pageColor_));
    QImage img = engine_->render(pageIndex_, px, clip);
    if (img.isNull()) {
      paintPlaceholder(p, visible);
    } else {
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
    paintPlaceholder(p, visible);
  else
    p.drawImage(pageRect_.topLeft(), img);  // opaque: laid on its paper
  return true;
}

void TPdfControl::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const bool first = bitmapPage_ < 0;
  const bool fromBitmap = paintPage(p, e->region());
  if (selActive_) paintMarks(p, SelectionRects(), SelectionColor);
  if (!highlightRects_.empty()) paintMarks(p, highlightRects_, HighlightColor);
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
    if (allowPageChange_ && pageIndex_ + 1 < PageCount()) setPage(pageIndex_ + 1, Transition::Top);
  } else {
    vs->setValue(vs->value() + vs->pageStep());
  }
}

void TPdfControl::pageUp() {
  QScrollBar* vs = verticalScrollBar();
  const bool atStart = vs->maximum() <= 0 || vs->value() <= 0;
  if (atStart) {
    if (allowPageChange_ && pageIndex_ > 0) setPage(pageIndex_ - 1, Transition::Bottom);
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
