#include "PagePreparer.h"


#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVIREL_SSE2 1
#endif

namespace tavirel {

PagePreparer::PagePreparer() = default;

PagePreparer::~PagePreparer() {
  {
    std::lock_guard g(m_);
    stop_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void PagePreparer::startLocked() {
  // Started with the first job: a view that never shows a page needs no thread,
  // and a first page does not wait for one.
  if (!threads_.empty()) return;
  workers_.resize(2);
  for (size_t w = 0; w < workers_.size(); ++w) threads_.emplace_back([this, w] { run(w); });
}

bool PagePreparer::workingLocked() const {
  return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.working; });
}

bool PagePreparer::onItsWayLocked(int page, QSize pixels, bool papering) const {
  return std::any_of(workers_.begin(), workers_.end(), [&](const Worker& w) {
    return w.working && (!papering || w.papering) && w.current.page == page && w.current.pixels == pixels;
  });
}

void PagePreparer::request(std::shared_ptr<PdfEngine> engine, std::vector<Job> jobs) {
  {
    std::lock_guard g(m_);
    if (engine_ != engine) {
      ready_.clear();
      failed_.clear();
      ++generation_;
    }
    engine_ = std::move(engine);
    jobs_.clear();
    std::map<int, Prepared> keep;
    for (const Job& j : jobs) {
      auto it = ready_.find(j.page);
      if (!j.pixels.isEmpty() && it != ready_.end() && it->second.image.size() == j.pixels) {
        keep.insert(*it);
        continue;  // already there
      }
      if (onItsWayLocked(j.page, j.pixels) || failedLocked(j.page, j.pixels)) continue;  // on its way, or never
      jobs_.push_back(j);
    }
    ready_ = std::move(keep);
    if (jobs_.empty()) return;
    startLocked();
  }
  cv_.notify_all();
}

void PagePreparer::append(const std::shared_ptr<PdfEngine>& engine, Job job) {
  {
    std::lock_guard g(m_);
    if (engine_ != engine) return;  // a request for this document comes first
    if (onItsWayLocked(job.page, job.pixels)) return;
    for (const Job& j : jobs_)
      if (j.page == job.page && j.pixels == job.pixels) return;
    jobs_.push_back(job);
    startLocked();
  }
  cv_.notify_all();
}

void PagePreparer::dropWaiting() {
  std::lock_guard g(m_);
  jobs_.clear();
  done_.notify_all();
}

std::deque<PagePreparer::Job> PagePreparer::afterTurn(const std::deque<Job>& jobs, int page, int reach) {
  std::deque<Job> kept;
  for (const Job& j : jobs) {
    if (j.pixels.isEmpty() || std::abs(j.page - page) > reach) continue;
    if (j.page == page)
      kept.push_front(j);
    else
      kept.push_back(j);
  }
  return kept;
}

void PagePreparer::turnTo(int page, int reach) {
  std::lock_guard g(m_);
  jobs_ = afterTurn(jobs_, page, reach);
  done_.notify_all();
}

void PagePreparer::keep(const std::shared_ptr<PdfEngine>& engine, int page, QImage image) {
  std::lock_guard g(m_);
  if (image.isNull()) return;
  if (engine_ != engine) {
    if (engine_) return;  // another document's
    engine_ = engine;     // nothing asked for this one yet (its first page was just left)
  }
  ready_[page] = Prepared{std::move(image), true, QColor(), 1};
}

void PagePreparer::reset() {
  std::lock_guard g(m_);
  jobs_.clear();
  ready_.clear();
  failed_.clear();
  engine_.reset();
  ++generation_;
}

QImage PagePreparer::take(int page, QSize pixels, bool* ready) {
  std::unique_lock g(m_);
  if (ready) {
    auto it = ready_.find(page);
    *ready = (it != ready_.end() && it->second.image.size() == pixels) || onItsWayLocked(page, pixels, true);
  }
  // Not started yet: the caller renders it now, the worker must not again.
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [&](const Job& j) { return j.page == page && j.pixels == pixels; }),
              jobs_.end());
  if (onItsWayLocked(page, pixels)) done_.wait(g, [&] { return !onItsWayLocked(page, pixels); });
  return takeLocked(g, page, pixels);
}

QImage PagePreparer::takeLocked(std::unique_lock<std::mutex>& g, int page, QSize pixels) {
  auto it = ready_.find(page);
  if (it == ready_.end() || it->second.image.size() != pixels) return {};
  // Out of the map, so the paper pass below works on the only reference.
  Prepared p = std::move(it->second);
  ready_.erase(it);
  g.unlock();
  if (!p.onPaper) p.image = onPaper(std::move(p.image), p.paper, p.dpr);
  return p.image;
}

QImage PagePreparer::fetch(const std::shared_ptr<PdfEngine>& engine, const Job& job, int waitMs, bool* ready,
                           bool* failed) {
  std::unique_lock g(m_);
  if (engine_ != engine) {
    ready_.clear();
    failed_.clear();
    jobs_.clear();
    ++generation_;
    engine_ = engine;
  }
  const auto there = [&] {
    auto it = ready_.find(job.page);
    return it != ready_.end() && it->second.image.size() == job.pixels;
  };
  if (ready) *ready = there() || onItsWayLocked(job.page, job.pixels, true);
  if (failed) *failed = failedLocked(job.page, job.pixels);
  if (failedLocked(job.page, job.pixels)) return {};
  if (!there() && !onItsWayLocked(job.page, job.pixels)) {
    // First in line: the member waits for this one.
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                               [&](const Job& j) { return j.page == job.page && j.pixels == job.pixels; }),
                jobs_.end());
    jobs_.push_front(job);
    startLocked();
    cv_.notify_all();
  }
  // Never longer than the window may stand still; the page is drawn when it comes.
  done_.wait_for(g, std::chrono::milliseconds(waitMs), [&] {
    return there() || failedLocked(job.page, job.pixels) ||
           (!onItsWayLocked(job.page, job.pixels) &&
            std::none_of(jobs_.begin(), jobs_.end(),
                         [&](const Job& j) { return j.page == job.page && j.pixels == job.pixels; }));
  });
  if (failed) *failed = failedLocked(job.page, job.pixels);
  if (onItsWayLocked(job.page, job.pixels, true)) done_.wait(g, [&] { return !onItsWayLocked(job.page, job.pixels, true); });
  return takeLocked(g, job.page, job.pixels);
}

bool PagePreparer::fetchText(const std::shared_ptr<PdfEngine>& engine, int page, int waitMs) {
  if (!engine || engine->textKnown(page)) return engine != nullptr;
  std::unique_lock g(m_);
  if (engine_ != engine) return false;  // a request for this document comes first
  const auto asked = [&](const Job& j) { return j.page == page && j.pixels.isEmpty(); };
  const bool reading = std::any_of(workers_.begin(), workers_.end(), [&](const Worker& w) { return w.working && asked(w.current); });
  if (!reading) {
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), asked), jobs_.end());
    jobs_.push_front(Job{page, QSize(), 1, QColor()});
    startLocked();
    cv_.notify_all();
  }
  return done_.wait_for(g, std::chrono::milliseconds(waitMs), [&] { return engine->textKnown(page); });
}

bool PagePreparer::busy() const {
  std::lock_guard g(m_);
  return workingLocked() || !jobs_.empty() || bareLocked();
}

void PagePreparer::waitIdle() {
  std::unique_lock g(m_);
  done_.wait(g, [&] { return !workingLocked() && jobs_.empty() && !bareLocked(); });
}

namespace {

// (x * a + y * (255 - a)) / 255 for each channel of two pixels, rounded.
inline std::uint32_t mixPixel(std::uint32_t x, std::uint32_t y, std::uint32_t a) {
  const std::uint32_t b = 255 - a;
  std::uint32_t rb = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
  rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  std::uint32_t g = ((x >> 8) & 0xff) * a + ((y >> 8) & 0xff) * b;
  g = ((g + (g >> 8) + 0x80) >> 8) & 0xff;
  return 0xff000000u | rb | (g << 8);
}

// y + x * (255 - alpha(y)) / 255 for each channel: paper under a premultiplied pixel.
inline std::uint32_t underPixel(std::uint32_t px, std::uint32_t paper) {
  const std::uint32_t b = 255 - (px >> 24);
  std::uint32_t rb = (paper & 0xff00ff) * b;
  rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  std::uint32_t g = ((paper >> 8) & 0xff) * b;
  g = ((g + (g >> 8) + 0x80) >> 8) & 0xff;
  return 0xff000000u | ((px & 0xffffff) + (rb | (g << 8)));
}

[[maybe_unused]] void paperRow(std::uint32_t* px, int w, std::uint32_t back, bool premultiplied) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    std::uint32_t any = 0, all = 0xffffffffu;
    for (int i = 0; i < 8; ++i) {
      any |= px[x + i];
      all &= px[x + i];
    }
    if ((any >> 24) == 0) {
      for (int i = 0; i < 8; ++i) px[x + i] = back;
    } else if ((all >> 24) != 0xff) {
      for (int i = 0; i < 8; ++i) {
        const std::uint32_t s = px[x + i];
        px[x + i] = premultiplied ? underPixel(s, back) : mixPixel(s, back, s >> 24);
      }
    }
  }
  for (; x < w; ++x) {
    const std::uint32_t s = px[x];
    px[x] = premultiplied ? underPixel(s, back) : mixPixel(s, back, s >> 24);
  }
}

#ifdef TAVIREL_SSE2
// mixPixel or underPixel for two pixels widened to 16 bits a channel; the
// same sums and rounding, so both paths give the same bits.
template <bool Premultiplied>
inline __m128i paperMix(__m128i s, __m128i paper16) {
  const __m128i c255 = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80);
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  __m128i t = _mm_mullo_epi16(paper16, _mm_sub_epi16(c255, a));
  if (!Premultiplied) t = _mm_add_epi16(t, _mm_mullo_epi16(s, a));
  t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
  return Premultiplied ? _mm_add_epi16(s, t) : t;
}

// paperRow four pixels at a time.
template <bool Premultiplied>
void paperRowSse2(std::uint32_t* px, int w, std::uint32_t back) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i paper = _mm_set1_epi32(static_cast<int>(back));
  const __m128i paper16 = _mm_unpacklo_epi8(paper, zero);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    auto* p = reinterpret_cast<__m128i*>(px + x);
    const __m128i v = _mm_loadu_si128(p);
    const __m128i a = _mm_and_si128(v, alpha);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xffff) {
      _mm_storeu_si128(p, paper);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha)) == 0xffff) continue;
    const __m128i lo = paperMix<Premultiplied>(_mm_unpacklo_epi8(v, zero), paper16);
    const __m128i hi = paperMix<Premultiplied>(_mm_unpackhi_epi8(v, zero), paper16);
    _mm_storeu_si128(p, _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  for (; x < w; ++x) px[x] = Premultiplied ? underPixel(px[x], back) : mixPixel(px[x], back, px[x] >> 24);
}
#endif

}  // namespace

QImage PagePreparer::onPaper(QImage page, const QColor& paper, qreal dpr) {
  if (page.isNull()) return page;
  const QImage::Format f = page.format();
  if (f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) page.convertTo(QImage::Format_ARGB32);
  const bool premultiplied = page.format() == QImage::Format_ARGB32_Premultiplied;
  const std::uint32_t back = paper.rgb() | 0xff000000u;
  // One pass in place, on this thread: a page image is megabytes, and Qt's own
  // conversion and composition would each walk it again (and hand it to a
  // pool thread). Most pixels are bare paper or solid ink; a run of them
  // costs one test.
  const int w = page.width(), h = page.height();
  for (int y = 0; y < h; ++y) {
    auto* px = reinterpret_cast<std::uint32_t*>(page.scanLine(y));
#ifdef TAVIREL_SSE2
    if (premultiplied)
      paperRowSse2<true>(px, w, back);
    else
      paperRowSse2<false>(px, w, back);
#else
    paperRow(px, w, back, premultiplied);
#endif
  }
  // Opaque now: the same bits read as RGB32, drawn as a plain copy.
  page.reinterpretAsFormat(QImage::Format_RGB32);
  page.setDevicePixelRatio(dpr);
  return page;
}

bool PagePreparer::bareLocked() const {
  return std::any_of(ready_.begin(), ready_.end(), [](const auto& r) { return !r.second.onPaper; });
}

void PagePreparer::run(size_t index) {
  std::unique_lock g(m_);
  for (;;) {
    cv_.wait(g, [&] { return stop_ || !jobs_.empty() || bareLocked(); });
    if (stop_) return;
    Worker& me = workers_[index];
    if (jobs_.empty()) {
      // Nothing else to render: lay a page left bare on its paper here, so
      // that turning to it is a plain look-up. A taker waits for it meanwhile.
      auto it = std::find_if(ready_.begin(), ready_.end(), [](const auto& r) { return !r.second.onPaper; });
      Prepared p = std::move(it->second);
      me.current = Job{it->first, p.image.size(), p.dpr, p.paper};
      ready_.erase(it);
      me.working = me.papering = true;
      const unsigned gen = generation_;
      g.unlock();
      p.image = onPaper(std::move(p.image), p.paper, p.dpr);
      p.onPaper = true;
      g.lock();
      me.working = me.papering = false;
      if (gen == generation_) ready_.try_emplace(me.current.page, std::move(p));
      done_.notify_all();
      continue;
    }
    me.current = jobs_.front();
    jobs_.pop_front();
    me.working = true;
    auto engine = engine_;
    const unsigned gen = generation_;
    const Job job = me.current;
    g.unlock();
    QImage img;
    if (engine) {
      if (job.pixels.isEmpty()) {
        engine->pageText(job.page);
      } else {
        // The view lays out the pages around this one next; with their sizes
        // known it does so without waiting for this render.
        for (int near : {job.page + 1, job.page - 1, job.page + 2, job.page - 2}) engine->pageSize(near);
        img = engine->render(job.page, job.pixels);
      }
    }
    g.lock();
    me.working = false;
    // Bare: the paper pass waits until nothing else is asked for.
    const bool drawn = !img.isNull();
    if (drawn && gen == generation_) ready_[job.page] = Prepared{std::move(img), false, job.paper, job.dpr};
    const bool told = engine && !job.pixels.isEmpty() && gen == generation_;
    if (!drawn && told) failed_.insert({job.page, {job.pixels.width(), job.pixels.height()}});
    done_.notify_all();
    if (told && onReady) {
      g.unlock();
      onReady();
      g.lock();
    }
  }
}

}  // namespace tavirel
