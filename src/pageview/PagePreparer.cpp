#include "PagePreparer.h"

#include <QPainter>

#include <algorithm>

namespace tavirel {

PagePreparer::PagePreparer() : thread_([this] { run(); }) {}

PagePreparer::~PagePreparer() {
  {
    std::lock_guard g(m_);
    stop_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  thread_.join();
}

void PagePreparer::request(std::shared_ptr<PdfEngine> engine, std::vector<Job> jobs) {
  {
    std::lock_guard g(m_);
    if (engine_ != engine) {
      ready_.clear();
      ++generation_;
    }
    engine_ = std::move(engine);
    jobs_.clear();
    std::map<int, QImage> keep;
    for (const Job& j : jobs) {
      auto it = ready_.find(j.page);
      if (!j.pixels.isEmpty() && it != ready_.end() && it->second.size() == j.pixels) {
        keep.insert(*it);
        continue;  // already there
      }
      if (working_ && current_.page == j.page && current_.pixels == j.pixels) continue;  // on its way
      jobs_.push_back(j);
    }
    ready_ = std::move(keep);
  }
  cv_.notify_all();
}

void PagePreparer::append(const std::shared_ptr<PdfEngine>& engine, Job job) {
  {
    std::lock_guard g(m_);
    if (engine_ != engine) return;  // a request for this document comes first
    if (working_ && current_.page == job.page && current_.pixels == job.pixels) return;
    for (const Job& j : jobs_)
      if (j.page == job.page && j.pixels == job.pixels) return;
    jobs_.push_back(job);
  }
  cv_.notify_all();
}

void PagePreparer::dropWaiting() {
  std::lock_guard g(m_);
  jobs_.clear();
  done_.notify_all();
}

void PagePreparer::keep(const std::shared_ptr<PdfEngine>& engine, int page, QImage image) {
  std::lock_guard g(m_);
  if (engine_ != engine || image.isNull()) return;
  ready_[page] = std::move(image);
}

void PagePreparer::reset() {
  std::lock_guard g(m_);
  jobs_.clear();
  ready_.clear();
  engine_.reset();
  ++generation_;
}

QImage PagePreparer::take(int page, QSize pixels) {
  std::unique_lock g(m_);
  // Not started yet: the caller renders it now, the worker must not again.
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [&](const Job& j) { return j.page == page && j.pixels == pixels; }),
              jobs_.end());
  if (working_ && current_.page == page && current_.pixels == pixels)
    done_.wait(g, [&] { return !(working_ && current_.page == page && current_.pixels == pixels); });
  auto it = ready_.find(page);
  if (it != ready_.end() && it->second.size() == pixels) return it->second;
  return {};
}

bool PagePreparer::busy() const {
  std::lock_guard g(m_);
  return working_ || !jobs_.empty();
}

void PagePreparer::waitIdle() {
  std::unique_lock g(m_);
  done_.wait(g, [&] { return !working_ && jobs_.empty(); });
}

QImage PagePreparer::onPaper(QImage page, const QColor& paper, qreal dpr) {
  if (page.isNull()) return page;
  // In place: a page image is megabytes, and a fresh one costs its page faults each turn.
  page.convertTo(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&page);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.fillRect(page.rect(), paper);
  }
  // Opaque now, so the same bits read as RGB32: drawn as a plain copy.
  page.reinterpretAsFormat(QImage::Format_RGB32);
  page.setDevicePixelRatio(dpr);
  return page;
}

void PagePreparer::run() {
  std::unique_lock g(m_);
  for (;;) {
    cv_.wait(g, [&] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    current_ = jobs_.front();
    jobs_.pop_front();
    working_ = true;
    auto engine = engine_;
    const unsigned gen = generation_;
    const Job job = current_;
    g.unlock();
    QImage img;
    if (engine) {
      if (job.pixels.isEmpty()) {
        engine->pageText(job.page);
      } else {
        img = onPaper(engine->render(job.page, job.pixels), job.paper, job.dpr);
      }
    }
    g.lock();
    working_ = false;
    if (!img.isNull() && gen == generation_) ready_[job.page] = img;
    done_.notify_all();
  }
}

}  // namespace tavirel
