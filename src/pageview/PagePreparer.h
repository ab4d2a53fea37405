#pragma once
// Two background threads that render the pages the reader is likely to show
// next (and, when the reader lingers, reads the shown page's text), so that
// turning a page costs a look-up. The engine lock serialises it with the UI
// thread; a job is one page, so the UI never waits long, and a new request
// drops every job still waiting.
//
// While more pages wait, the worker only renders and leaves laying the page
// on its paper to whoever takes it first: the engine renders one page at a
// time, so a member turning quickly waits for renders alone, and the paper
// pass runs beside the next render instead of before it. Once nothing else
// waits, the worker lays the pages left bare on their paper itself.
#include <QColor>
#include <QImage>
#include <QSize>

#include <condition_variable>
#include <deque>
#include <functional>
#include <set>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PdfEngine.h"

namespace tavirel {

class PagePreparer {
 public:
  struct Job {
    int page = 0;
    QSize pixels;  // device pixels; empty: only read the page's text
    qreal dpr = 1;
    QColor paper;  // the page is laid on this colour, so drawing it is a plain copy
  };

  // A rendered page (transparent where there is no ink) laid on its paper.
  static QImage onPaper(QImage page, const QColor& paper, qreal dpr);
  // The waiting jobs once the member turned to `page`: its own first, then
  // page jobs no more than `reach` away in their order; the rest are stale.
  static std::deque<Job> afterTurn(const std::deque<Job>& jobs, int page, int reach);

  PagePreparer();
  ~PagePreparer();
  PagePreparer(const PagePreparer&) = delete;
  PagePreparer& operator=(const PagePreparer&) = delete;

  // Replaces the waiting jobs; prepared images not named by them are dropped.
  // A job the worker is doing now is not queued again.
  void request(std::shared_ptr<PdfEngine> engine, std::vector<Job> jobs);
  // Adds a job after the waiting ones (work for when nothing else is asked).
  void append(const std::shared_ptr<PdfEngine>& engine, Job job);
  // Drops the waiting jobs (the sizes they were asked at are stale).
  void dropWaiting();
  // The member turned to `page`: its job goes first; waiting jobs for pages
  // more than `reach` away, and text jobs, are dropped.
  void turnTo(int page, int reach);
  // Keeps an image the view already has (the page it is leaving), so that a
  // request naming it does not render it again.
  void keep(const std::shared_ptr<PdfEngine>& engine, int page, QImage image);
  // Forgets every job and image (a new document, or none).
  void reset();
  // A prepared image of `page` at `pixels`, laid on its paper, else null;
  // the preparer lets go of it. If the worker is rendering exactly that page
  // now, waits for it (one render at most). `ready` tells whether it was
  // there when asked.
  QImage take(int page, QSize pixels, bool* ready = nullptr);
  // The page the member looks at: taken if prepared, else asked for before
  // everything else and waited for at most `waitMs`. Null when it is not
  // there in time (it comes later: onReady) or cannot be drawn (`failed`).
  QImage fetch(const std::shared_ptr<PdfEngine>& engine, const Job& job, int waitMs, bool* ready = nullptr,
               bool* failed = nullptr);
  // A page's text, read by a worker before everything else and waited for at
  // most `waitMs`; false when it is not there in time (it comes later).
  bool fetchText(const std::shared_ptr<PdfEngine>& engine, int page, int waitMs);
  bool busy() const;
  void waitIdle();

  // Runs on a worker thread each time a page is prepared or fails.
  std::function<void()> onReady;

 private:
  // A page as the worker left it: on its paper, or as the engine drew it.
  struct Prepared {
    QImage image;
    bool onPaper = false;
    QColor paper;
    qreal dpr = 1;
  };

  // What one worker does now.
  struct Worker {
    bool working = false;
    bool papering = false;  // the job only lays current on paper
    Job current;
  };

  void run(size_t worker);
  void startLocked();
  bool bareLocked() const;  // a prepared page still waits for its paper
  bool workingLocked() const;
  bool failedLocked(int page, QSize pixels) const {
    return failed_.count({page, {pixels.width(), pixels.height()}}) > 0;
  }
  QImage takeLocked(std::unique_lock<std::mutex>& g, int page, QSize pixels);
  // A worker renders (or lays on paper, when `papering`) exactly this page now.
  bool onItsWayLocked(int page, QSize pixels, bool papering = false) const;

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable done_;
  std::shared_ptr<PdfEngine> engine_;
  std::deque<Job> jobs_;
  std::map<int, Prepared> ready_;
  std::set<std::pair<int, std::pair<int, int>>> failed_;  // pages that cannot be drawn at a size
  // Two workers: the engine renders two pages at once, one in each of its helpers.
  std::vector<Worker> workers_;
  unsigned generation_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavirel
