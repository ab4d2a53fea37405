#include "PdfEngine.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <unistd.h>

#include "Logging.h"
#include "PdfHelperProcess.h"
#include "PdfProtocol.h"

namespace tavirel {

namespace proto = pdfproto;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kOpenDeadline{10000};
constexpr milliseconds kPageDeadline{5000};
constexpr milliseconds kTextDeadline{5000};
constexpr milliseconds kOutlineDeadline{5000};
constexpr int kHelpers = 2;
// A book whose helpers keep dying is not given new ones forever.
constexpr int kMaxRestartsPerHelper = 8;
// Images beyond this are never made in one piece (a 10000 % zoom of a page).
constexpr qint64 kMaxRenderPixels = proto::kMaxImagePixels;

double distanceTo(const QRectF& r, QPointF p) {
  const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
  const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
  return std::hypot(dx, dy);
}

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The page the member looks at is asked for on the window's thread: it goes
// before the pages prepared ahead.
bool urgent() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

QString fromUtf16(const std::u16string& s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

// What the engine makes expensive, kept per page. QtPdf speaks points with the
// origin at the upper-left corner; the cache keeps that and converts at the edge.
struct PdfEngine::PageCache {
  QString text;
  std::vector<QRectF> runs;  // text runs of the whole page, upper-left origin
  int lastChar = -1;         // last character that is not white space
  QPointF anchor;            // a point on that character
};

// The helpers of one book, the watchdog's rules and their restarts. Shared
// with the threads that restart a helper, so closing the book never waits.
struct PdfEngine::Pool : std::enable_shared_from_this<Pool> {
  struct Slot {
    std::unique_ptr<PdfHelperProcess> proc;
    bool busy = false;
    bool starting = false;
    bool dead = false;
    int restarts = 0;
  };

  std::mutex m;
  std::condition_variable cv;
  Slot helpers[kHelpers];
  int bookFd = -1;
  bool closed = false;
  std::atomic<int> restarts{0};
  std::deque<std::uint64_t> urgentQueue, normalQueue;
  std::uint64_t nextTicket = 0;
  std::set<int> badPages;  // pages whose render failed: drawn as a placeholder from now on

  ~Pool() {
    for (Slot& s : helpers) s.proc.reset();
    if (bookFd >= 0) ::close(bookFd);
  }

  bool freeSlotLocked(int* index) const {
    for (int i = 0; i < kHelpers; ++i)
      if (helpers[i].proc && !helpers[i].busy && !helpers[i].starting && !helpers[i].dead) {
        *index = i;
        return true;
      }
    return false;
  }
  bool anyAliveLocked() const {
    return std::any_of(std::begin(helpers), std::end(helpers), [](const Slot& s) { return !s.dead; });
  }

  // A helper for one request, or -1 when the book is closed or none is left.
  // Urgent requests are served first, each kind in the order asked.
  int acquire(bool isUrgent) {
    std::unique_lock g(m);
    const std::uint64_t ticket = nextTicket++;
    auto& queue = isUrgent ? urgentQueue : normalQueue;
    queue.push_back(ticket);
    int index = -1;
    cv.wait(g, [&] {
      if (closed || !anyAliveLocked()) return true;
      const bool turn = isUrgent ? urgentQueue.front() == ticket
                                 : urgentQueue.empty() && normalQueue.front() == ticket;
      return turn && freeSlotLocked(&index);
    });
    queue.erase(std::find(queue.begin(), queue.end(), ticket));
    cv.notify_all();
    if (closed || index < 0) return -1;
    helpers[index].busy = true;
    return index;
  }

  void release(int index, PdfHelperProcess::Outcome outcome) {
    std::lock_guard g(m);
    Slot& s = helpers[index];
    s.busy = false;
    if (outcome != PdfHelperProcess::Outcome::Answered) {
      // Killed already by its call; a new one takes its place unless the book is gone.
      if (closed || s.restarts >= kMaxRestartsPerHelper) {
        s.dead = true;
      } else {
        ++s.restarts;
        s.starting = true;
        std::thread([self = shared_from_this(), index] { self->restart(index); }).detach();
      }
    }
    cv.notify_all();
  }

  void restart(int index) {
    auto proc = std::make_unique<PdfHelperProcess>();
    bool ok = false;
    {
      std::lock_guard g(m);
      if (closed) {
        helpers[index].starting = false;
        helpers[index].dead = true;
        cv.notify_all();
        return;
      }
    }
    std::string why;
    if (proc->start(bookFd, &why)) {
      const auto r = proc->call(proto::Op::Open, {}, kOpenDeadline);
      ok = r.outcome == PdfHelperProcess::Outcome::Answered && r.frame.status == proto::Status::Ok;
    } else {
      qCWarning(lcPdf) << "cannot start the engine helper again:" << why.c_str();
    }
    std::lock_guard g(m);
    ++restarts;
    Slot& s = helpers[index];
    s.starting = false;
    if (ok && !closed) {
      s.proc = std::move(proc);
    } else {
      s.dead = true;
      s.proc.reset();
    }
    cv.notify_all();
  }

  void close() {
    std::lock_guard g(m);
    closed = true;
    // Killed, not waited for: a helper stuck in a hostile page never holds up the member.
    for (Slot& s : helpers)
      if (s.proc) s.proc->kill();
    cv.notify_all();
  }

  // Asks one helper. `take` reads the answer while the helper is still held
  // (a page image lies in its shared memory until the next request). A
  // helper that dies is replaced and, when `again`, the request asked once
  // more; one that misses the deadline is replaced and the request fails.
  bool ask(proto::Op op, const std::string& body, milliseconds deadline, bool again,
           const std::function<bool(const proto::Frame&, const PdfHelperProcess&)>& take) {
    for (int attempt = 0; attempt < (again ? 2 : 1); ++attempt) {
      const int index = acquire(urgent());
      if (index < 0) return false;
      PdfHelperProcess* proc = helpers[index].proc.get();
      auto r = proc->call(op, body, deadline);
      bool taken = false;
      if (r.outcome == PdfHelperProcess::Outcome::Answered) {
        taken = r.frame.status == proto::Status::Ok && take(r.frame, *proc);
        if (r.frame.status == proto::Status::Ok && !taken) {
          // An answer that breaks the rules: the helper is not asked again.
          qCWarning(lcPdf) << "the engine helper gave a malformed answer to request" << int(op);
          proc->kill();
          r.outcome = PdfHelperProcess::Outcome::Died;
          again = false;
        }
      } else {
        qCWarning(lcPdf) << "the engine helper" << (r.outcome == PdfHelperProcess::Outcome::TimedOut ? "missed the deadline of" : "died during")
                         << "request" << int(op);
      }
      release(index, r.outcome);
      if (r.outcome != PdfHelperProcess::Outcome::Died) return taken;
    }
    return false;
  }
};

// The book may still be on its way into the memory file: the helpers read it
// only when asked to open it.
void PdfEngine::startHelpers(Pool& pool, std::string* why) {
  for (auto& slot : pool.helpers) {
    slot.proc = std::make_unique<PdfHelperProcess>();
    if (!slot.proc->start(pool.bookFd, why)) slot.proc.reset();
  }
}

PdfEngine::PdfEngine() = default;
PdfEngine::~PdfEngine() { close(); }

std::shared_ptr<PdfEngine::Pool> PdfEngine::pool() const {
  std::lock_guard g(cacheLock_);
  return pool_;
}

void PdfEngine::prepare() {
  auto pool = std::make_shared<Pool>();
  pool->bookFd = emptyBookFile();
  if (pool->bookFd < 0) return;
  std::string why;
  startHelpers(*pool, &why);
  std::shared_ptr<Pool> old;
  {
    std::lock_guard g(cacheLock_);
    old = std::exchange(prepared_, std::move(pool));
  }
  if (old) old->close();
}

void PdfEngine::load(QByteArray bytes) {
  std::shared_ptr<Pool> pool;
  {
    std::lock_guard g(cacheLock_);
    pool = std::move(prepared_);
    prepared_.reset();
  }
  close();
  renders_ = 0;
  textLoads_ = 0;
  if (bytes.isEmpty()) {
    if (pool) pool->close();
    throw PdfError("The document is empty.");
  }

  std::string why;
  if (pool && !fillBookFile(pool->bookFd, bytes.constData(), size_t(bytes.size()))) {
    pool->close();
    pool.reset();
  }
  if (!pool) {
    pool = std::make_shared<Pool>();
    pool->bookFd = sealedBookFile(bytes.constData(), size_t(bytes.size()));
    if (pool->bookFd < 0) throw PdfError("The PDF engine could not be started: no memory for the document.");
    startHelpers(*pool, &why);
  }
  if (!pool->helpers[0].proc && !pool->helpers[1].proc) {
    qCWarning(lcPdf) << "cannot start the engine helper:" << why.c_str();
    throw PdfError("The PDF engine could not be started (" + why + ").");
  }
  // Both open the book at once; the first answer that opens it is the book's.
  PdfHelperProcess::Result results[kHelpers];
  std::thread second;
  if (pool->helpers[1].proc)
    second = std::thread([&] { results[1] = pool->helpers[1].proc->call(proto::Op::Open, {}, kOpenDeadline); });
  if (pool->helpers[0].proc) results[0] = pool->helpers[0].proc->call(proto::Op::Open, {}, kOpenDeadline);
  if (second.joinable()) second.join();

  std::optional<proto::OpenAnswer> opened;
  proto::Status refusal = proto::Status::Failed;
  bool answered = false;
  for (int i = 0; i < kHelpers; ++i) {
    const auto& r = results[i];
    if (!pool->helpers[i].proc || r.outcome != PdfHelperProcess::Outcome::Answered) continue;
    answered = true;
    if (r.frame.status != proto::Status::Ok) {
      refusal = r.frame.status;
      continue;
    }
    if (!opened) opened = proto::decodeOpen(r.frame.body);
  }
  if (!opened) {
    pool->close();
    qCWarning(lcPdf) << "cannot open a document of" << bytes.size() << "bytes, status" << int(refusal)
                     << (answered ? "" : "(no answer in time)");
    if (!answered) throw PdfError("The PDF document is damaged: the engine could not open it in time.");
    switch (refusal) {
      case proto::Status::BadPassword:
        throw PdfError("The PDF document is protected by a password and cannot be opened.");
      case proto::Status::Unsupported:
        throw PdfError("The PDF document uses a security scheme that is not supported.");
      case proto::Status::NoPages: throw PdfError("The PDF document has no pages.");
      default: throw PdfError("The PDF document is damaged or is not a PDF document.");
    }
  }
  // A helper that failed where the other opened the book gets a second start.
  for (int i = 0; i < kHelpers; ++i) {
    auto& slot = pool->helpers[i];
    const bool ok = slot.proc && results[i].outcome == PdfHelperProcess::Outcome::Answered &&
                    results[i].frame.status == proto::Status::Ok;
    if (!ok) {
      if (slot.proc) slot.proc->kill();
      slot.busy = true;
      pool->release(i, PdfHelperProcess::Outcome::Died);
    }
  }
  const int n = opened->pageCount;
  {
    std::lock_guard g(cacheLock_);
    pages_.assign(size_t(n), nullptr);
    hits_.assign(size_t(n), {});
    hitCache_.assign(size_t(n), {});
    sizes_.assign(size_t(n), QSizeF());
    for (size_t i = 0; i < opened->sizes.size(); ++i) sizes_[i] = QSizeF(opened->sizes[i].first, opened->sizes[i].second);
    bytes_ = std::move(bytes);
    pool_ = std::move(pool);
  }
  pageCount_ = n;
  qCDebug(lcPdf) << "opened a document of" << bytes_.size() << "bytes," << n << "pages";
}

void PdfEngine::close() {
  std::shared_ptr<Pool> pool, prepared;
  {
    std::lock_guard g(cacheLock_);
    prepared = std::move(prepared_);
    prepared_.reset();
    pool = std::move(pool_);
    pool_.reset();
    pageCount_ = 0;
    pages_.clear();
    hits_.clear();
    hitCache_.clear();
    sizes_.clear();
    bytes_.clear();
  }
  if (pool) pool->close();
  if (prepared) prepared->close();
}

bool PdfEngine::isLoaded() const { return pageCount_ > 0; }

bool PdfEngine::holds(const char* data, qsizetype size) const {
  std::lock_guard g(cacheLock_);
  return pool_ && size == bytes_.size() && (size == 0 || std::memcmp(data, bytes_.constData(), size_t(size)) == 0);
}

QByteArray PdfEngine::bytes() const {
  std::lock_guard g(cacheLock_);
  return bytes_;
}

// The engine's objects live in the helpers: nothing is tied to a thread here.
void PdfEngine::moveToThread(QThread*) {}

int PdfEngine::pageCount() const { return pageCount_; }

bool PdfEngine::validPage(int page) const { return page >= 0 && page < pageCount_; }

std::vector<int> PdfEngine::helperPids() const {
  std::vector<int> out;
  std::shared_ptr<Pool> p;
  {
    std::lock_guard g(cacheLock_);
    p = pool_ ? pool_ : prepared_;
  }
  if (!p) return out;
  std::lock_guard g(p->m);
  for (const auto& s : p->helpers)
    if (s.proc && s.proc->pid() > 0) out.push_back(s.proc->pid());
  return out;
}

QSizeF PdfEngine::sizeFromHelper(int page) const {
  const auto p = pool();
  std::optional<std::pair<double, double>> size;
  if (p)
    p->ask(proto::Op::Size, proto::Writer().i32(page).take(), kPageDeadline, true,
           [&](const proto::Frame& f, const PdfHelperProcess&) { return (size = proto::decodeSize(f.body)).has_value(); });
  // A page that cannot be measured still gets a page to show: US Letter.
  return size ? QSizeF(size->first, size->second) : QSizeF(612, 792);
}

QSizeF PdfEngine::pageSize(int page) const {
  {
    std::lock_guard g(cacheLock_);
    if (page < 0 || page >= static_cast<int>(sizes_.size())) return {};
    if (const QSizeF& s = sizes_[size_t(page)]; !s.isEmpty()) return s;
  }
  const QSizeF s = sizeFromHelper(page);
  std::lock_guard g(cacheLock_);
  if (page >= static_cast<int>(sizes_.size())) return {};  // closed meanwhile
  sizes_[size_t(page)] = s;
  return s;
}

QImage PdfEngine::render(int page, QSize pixels, QRect clip) const {
  if (!validPage(page) || pixels.isEmpty()) return {};
  QSize want = pixels;
  if (clip.isEmpty()) {
    if (qint64(pixels.width()) * pixels.height() > kMaxRenderPixels) return {};
  } else {
    clip = clip.intersected(QRect(QPoint(0, 0), pixels));
    if (clip.isEmpty() || qint64(clip.width()) * clip.height() > kMaxRenderPixels) return {};
    want = clip.size();
  }
  const auto p = pool();
  if (!p) return {};
  {
    std::lock_guard g(p->m);
    if (p->badPages.count(page)) return {};
  }
  ++renders_;
  QImage out;
  const std::string body = proto::Writer()
                               .i32(page)
                               .i32(pixels.width())
                               .i32(pixels.height())
                               .i32(clip.x())
                               .i32(clip.y())
                               .i32(clip.width())
                               .i32(clip.height())
                               .take();
  const bool ok = p->ask(proto::Op::Render, body, kPageDeadline, true,
                         [&](const proto::Frame& f, const PdfHelperProcess& helper) {
                           const auto a = proto::decodeImage(f.body, want.width(), want.height(), helper.imageCapacity());
                           if (!a) return false;
                           // The one copy: out of the helper's memory into the image the view keeps.
                           QImage img(a->width, a->height, QImage::Format_ARGB32_Premultiplied);
                           if (img.isNull()) return true;  // no memory here: a placeholder, not the helper's fault
                           const size_t row = size_t(a->stride);
                           for (int y = 0; y < a->height; ++y)
                             std::memcpy(img.scanLine(y), helper.images() + row * size_t(y), row);
                           out = std::move(img);
                           return true;
                         });
  if (!ok) {
    // Drawn as a placeholder from now on rather than tried again on every turn.
    std::lock_guard g(p->m);
    if (!p->closed) p->badPages.insert(page);
  }
  return out;
}

std::shared_ptr<const PdfEngine::PageCache> PdfEngine::textOf(int page) const {
  std::shared_ptr<Pool> p;
  {
    std::unique_lock g(cacheLock_);
    for (;;) {
      if (page < 0 || page >= static_cast<int>(pages_.size())) return nullptr;
      if (pages_[size_t(page)]) return pages_[size_t(page)];
      if (!textLoading_.count(page)) break;
      textLoaded_.wait(g);  // bounded by the other asker's deadline
    }
    p = pool_;
    if (!p) return nullptr;
    textLoading_.insert(page);
  }
  ++textLoads_;
  auto c = std::make_shared<PageCache>();
  p->ask(proto::Op::Text, proto::Writer().i32(page).take(), kTextDeadline, true,
         [&](const proto::Frame& f, const PdfHelperProcess&) {
           auto t = proto::decodeText(f.body);
           if (!t) return false;
           c->text = fromUtf16(t->text);
           for (const proto::Box& b : t->runs) {
             const QRectF r(QPointF(b.left, b.top), QPointF(b.right, b.bottom));
             if (r.isValid()) c->runs.push_back(r);
           }
           return true;
         });
  // A page whose text cannot be read has none: it is not asked for again.
  for (int i = static_cast<int>(c->text.size()) - 1; i >= 0; --i) {
    if (!c->text[i].isSpace()) {
      c->lastChar = i;
      break;
    }
  }
  if (!c->runs.empty()) {
    const QRectF& r = c->runs.back();
    c->anchor = QPointF(r.right() - std::min(0.5, r.width() / 4), r.center().y());
  }
  std::lock_guard g(cacheLock_);
  textLoading_.erase(page);
  textLoaded_.notify_all();
  if (pool_ != p || page >= static_cast<int>(pages_.size())) return c;  // closed or replaced meanwhile
  if (!pages_[size_t(page)]) pages_[size_t(page)] = c;
  return pages_[size_t(page)];
}

bool PdfEngine::textKnown(int page) const {
  std::lock_guard g(cacheLock_);
  return page >= 0 && page < static_cast<int>(pages_.size()) && pages_[size_t(page)] != nullptr;
}

PdfEngine::Counts PdfEngine::counts() const {
  Counts c;
  c.renders = renders_;
  c.textLoads = textLoads_;
  if (const auto p = pool()) c.restarts = p->restarts;
  return c;
}

QString PdfEngine::pageText(int page) const {
  const auto c = textOf(page);
  return c ? c->text : QString();
}

int PdfEngine::charAt(int page, const PageCache& c, QPointF pt, double tolerance) const {
  if (c.runs.empty() || c.lastChar < 0) return -1;
  const QPointF q(pt.x(), pageSize(page).height() - pt.y());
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
  const auto p = pool();
  std::optional<int> found;
  if (!p || !p->ask(proto::Op::CharAt,
                    proto::Writer().i32(page).f64(in.x()).f64(in.y()).f64(c.anchor.x()).f64(c.anchor.y()).take(),
                    kTextDeadline, true, [&](const proto::Frame& f, const PdfHelperProcess&) {
                      return (found = proto::decodeCharAt(f.body, static_cast<int>(c.text.size()))).has_value();
                    }))
    return -1;
  // Equal characters give an empty selection: the point is on the anchor.
  if (*found < 0) return c.lastChar;
  return std::min(*found, c.lastChar);
}

int PdfEngine::charIndexAt(int page, QPointF pt, double tolerance) const {
  if (!validPage(page)) return -1;
  const auto c = textOf(page);
  return c ? charAt(page, *c, pt, tolerance) : -1;
}

bool PdfEngine::isOverText(int page, QPointF pt, double tolerance) const {
  if (!validPage(page)) return false;
  const auto c = textOf(page);
  if (!c) return false;
  const QPointF q(pt.x(), pageSize(page).height() - pt.y());
  return std::any_of(c->runs.begin(), c->runs.end(), [&](const QRectF& r) { return distanceTo(r, q) <= tolerance; });
}

std::vector<std::vector<PdfRect>> PdfEngine::rangeRects(int page, const std::vector<PdfTextRange>& ranges) const {
  std::vector<std::vector<PdfRect>> out(ranges.size());
  const auto p = pool();
  if (!p || ranges.empty() || ranges.size() > proto::kMaxRanges) return out;
  proto::Writer w;
  w.i32(page).u32(std::uint32_t(ranges.size()));
  for (const PdfTextRange& r : ranges) w.i32(r.start).i32(r.count);
  const double h = pageSize(page).height();
  p->ask(proto::Op::Rects, w.take(), kTextDeadline, true, [&](const proto::Frame& f, const PdfHelperProcess&) {
    auto boxes = proto::decodeRects(f.body, ranges.size());
    if (!boxes) return false;
    for (size_t i = 0; i < boxes->size(); ++i)
      for (const proto::Box& b : (*boxes)[i]) out[i].push_back(PdfRect{b.left, h - b.top, b.right, h - b.bottom});
    return true;
  });
  return out;
}

std::vector<PdfRect> PdfEngine::textRects(int page, int start, int count) const {
  if (!validPage(page) || count <= 0 || start < 0) return {};
  const auto c = textOf(page);
  if (!c || start >= c->text.size()) return {};
  count = std::min<int>(count, static_cast<int>(c->text.size()) - start);
  return std::move(rangeRects(page, {PdfTextRange{start, count}}).front());
}

std::vector<PdfRect> PdfEngine::findRects(int page, const QString& what, bool matchCase, bool wholeWord) const {
  if (!validPage(page) || what.isEmpty()) return {};
  const QString key = QString::number(int(matchCase) * 2 + int(wholeWord)) + what;
  {
    std::lock_guard g(cacheLock_);
    if (page < static_cast<int>(hits_.size()) && hits_[size_t(page)].first == key) return hits_[size_t(page)].second;
  }
  std::vector<PdfRect> all;
  for (auto& rects : rangeRects(page, find(page, what, matchCase, wholeWord)))
    all.insert(all.end(), rects.begin(), rects.end());
  std::lock_guard g(cacheLock_);
  if (page < static_cast<int>(hits_.size())) hits_[size_t(page)] = {key, all};
  return all;
}

QString PdfEngine::boundedText(int page, const PdfRect& rect) const {
  if (!validPage(page)) return {};
  const auto c = textOf(page);
  if (!c) return {};
  const double l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
  const double inset = std::min(0.5, (r - l) / 4);
  const double y = (rect.top + rect.bottom) / 2;
  const int a = charAt(page, *c, QPointF(l + inset, y), 2.0);
  const int b = charAt(page, *c, QPointF(r - inset, y), 2.0);
  if (a < 0 || b < 0) return {};
  return c->text.mid(std::min(a, b), std::abs(b - a) + 1);
}

QString PdfEngine::textInside(int page, const PdfRect& rect) const {
  if (!validPage(page)) return {};
  const auto cp = textOf(page);
  if (!cp) return {};
  const PageCache& c = *cp;
  const double h = pageSize(page).height();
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
    const int i = charAt(page, c, QPointF(a + inset, h - cy), 2.0);
    const int j = charAt(page, c, QPointF(b - inset, h - cy), 2.0);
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
  std::vector<PdfOutlineItem> out;
  const auto p = pool();
  if (!p) return out;
  const int pages = pageCount_;
  // Read as sent while the helper is held (a malformed answer ends it); the
  // places are checked against their pages after, so that measuring a page
  // never waits for the helper this call holds.
  std::string body;
  if (!p->ask(proto::Op::Outline, {}, kOutlineDeadline, false, [&](const proto::Frame& f, const PdfHelperProcess&) {
        if (!proto::decodeOutline(f.body, pages)) return false;
        body = f.body;
        return true;
      }))
    return out;
  // Not asked again after a crash: a damaged outline would only crash the next helper.
  const auto entries = proto::decodeOutline(body, pages, [this](int page) {
    const QSizeF s = pageSize(page);
    return s.isEmpty() ? std::nullopt : std::make_optional(std::make_pair(s.width(), s.height()));
  });
  if (!entries) return out;
  for (const auto& e : *entries) {
    PdfOutlineItem item{fromUtf16(e.title), e.page, e.level, std::nullopt};
    // The engine gives the place from the page's upper-left corner.
    if (e.placed) item.location = QPointF(e.x, pageSize(e.page).height() - e.y);
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<QString> PdfEngine::pageLabels() const {
  std::lock_guard once(labelsLock_);
  const auto p = pool();
  if (!p) return {};
  if (labelsRead_ && labelsOf_.lock() == p) return labels_;
  const int pages = pageCount_;
  std::vector<QString> labels;
  p->ask(proto::Op::Labels, {}, kTextDeadline, true, [&](const proto::Frame& f, const PdfHelperProcess&) {
    auto got = proto::decodeLabels(f.body, pages);
    if (!got) return false;
    labels.reserve(got->size());
    for (const auto& l : *got) labels.push_back(fromUtf16(l));
    return true;
  });
  // The engine answers a book without labels with the page numbers: that is none.
  bool any = false;
  for (size_t i = 0; i < labels.size() && !any; ++i)
    any = !labels[i].isEmpty() && labels[i] != QString::number(i + 1);
  if (!any) labels.clear();
  // Read once, also when the helper could not say: asked again it would fail again.
  labelsRead_ = true;
  labelsOf_ = p;
  labels_ = std::move(labels);
  return labels_;
}

std::vector<PdfEngine::TextHit> PdfEngine::hitRects(int page, const std::vector<PdfTextRange>& ranges) const {
  std::vector<TextHit> out;
  if (!validPage(page)) return out;
  const auto same = [&](const std::vector<TextHit>& hits) {
    return hits.size() == ranges.size() &&
           std::equal(hits.begin(), hits.end(), ranges.begin(), [](const TextHit& h, const PdfTextRange& r) { return h.range == r; });
  };
  {
    std::lock_guard g(cacheLock_);
    if (page < static_cast<int>(hitCache_.size()) && !ranges.empty() && same(hitCache_[size_t(page)]))
      return hitCache_[size_t(page)];
  }
  const auto c = textOf(page);
  const int n = c ? static_cast<int>(c->text.size()) : 0;
  out.reserve(ranges.size());
  // Only ranges inside the page's text are asked for, all in one request
  // (in pieces of the protocol's most only for a page of that many hits).
  std::vector<PdfTextRange> asked;
  std::vector<size_t> whose;
  for (const PdfTextRange& r : ranges) {
    out.push_back(TextHit{r, {}});
    if (r.start >= 0 && r.count > 0 && r.start < n) {
      asked.push_back(PdfTextRange{r.start, std::min(r.count, n - r.start)});
      whose.push_back(out.size() - 1);
    }
  }
  for (size_t from = 0; from < asked.size(); from += proto::kMaxRanges) {
    const size_t to = std::min(asked.size(), from + proto::kMaxRanges);
    auto rects = rangeRects(page, std::vector<PdfTextRange>(asked.begin() + long(from), asked.begin() + long(to)));
    for (size_t i = from; i < to; ++i) out[whose[i]].rects = std::move(rects[i - from]);
  }
  std::lock_guard g(cacheLock_);
  if (page < static_cast<int>(hitCache_.size()) && !ranges.empty()) hitCache_[size_t(page)] = out;
  return out;
}

}  // namespace tavirel
