/*
 * Keeps one stored notebook per member and book on a shelf, keyed by member and book id joined by
 * a newline. A keep call without pages, or while closing, stores at once. Otherwise the book's
 * words are read on a worker. Only one worker runs per key: later requests wait in waiting_, the
 * newest replacing older ones. Records stored at once while a worker runs are noted in
 * keptMeanwhile_, so the worker's result is merged into them instead of overwriting them.
 */
#include "NotebookKeeper.h"

#include "Log.h"

namespace tavirel {

NotebookKeeper::NotebookKeeper(std::shared_ptr<INotebookShelf> shelf, ITasks& tasks)
    : shelf_(std::move(shelf)), tasks_(tasks) {}

std::optional<StoredNotebook> NotebookKeeper::previousOf(const Work& w) {
  // The first shelf record with the same book id is taken, moved out of the returned list.
  for (StoredNotebook& n : shelf_->notebooksOf(w.member))
    if (n.idKonten == w.book.id) return std::move(n);
  return std::nullopt;
}

void NotebookKeeper::put(const StoredNotebook& nb) {
  shelf_->keepNotebook(nb);
  if (onKept) onKept(nb.member, nb.idKonten);
}

void NotebookKeeper::keep(Work work) {
  if (!shelf_ || work.member.empty() || work.book.id.empty()) return;
  const std::string key = work.member + '\n' + work.book.id;
  if (!work.pages || work.closing) {
    // Kept now: the words kept so far, and those of marks made since read now.
    const std::optional<StoredNotebook> previous = previousOf(work);
    // Nothing is stored for an empty notebook that was never kept; once a record exists, even an
    // empty one is stored so it replaces the old record.
    if (!previous && notebookIsEmpty(work.annotations, work.copyLog) && work.bookmarks.empty()) return;
    put(storedNotebookOf(work.member, work.book, work.annotations, work.copyLog, work.pages.get(),
                         previous ? &*previous : nullptr, work.onLoan, work.now, work.bookmarks));
    // Any waiting request for this key is dropped, since this record is newer.
    waiting_.erase(key);
    if (running_.count(key)) {
      // The pages are released so the remembered work holds no reference to the page engine.
      work.pages.reset();
      keptMeanwhile_.insert_or_assign(key, std::move(work));
    }
    return;
  }
  // A request that needs a worker supersedes any record noted as kept meanwhile.
  keptMeanwhile_.erase(key);
  if (running_.count(key)) {
    waiting_.insert_or_assign(key, std::move(work));
    return;
  }
  start(key, std::move(work));
}

void NotebookKeeper::start(const std::string& key, Work w) {
  std::optional<StoredNotebook> previous = previousOf(w);
  if (!previous && notebookIsEmpty(w.annotations, w.copyLog) && w.bookmarks.empty()) return;
  running_.insert(key);
  // Both callbacks share one immutable copy of the work and of the earlier record.
  auto work = std::make_shared<const Work>(std::move(w));
  auto before = std::make_shared<const std::optional<StoredNotebook>>(std::move(previous));
  scope_.start(
      tasks_, "notebookWords", Json::object(),
      [work, before](TaskHandle&) {
        const Work& x = *work;
        return storedNotebookOf(x.member, x.book, x.annotations, x.copyLog, x.pages.get(),
                                *before ? &**before : nullptr, x.onLoan, x.now, x.bookmarks);
      },
      [this, key, work, before](TaskHandle& h, StoredNotebook result) {
        if (h.failed()) {
          // Kept all the same, without the words that could not be read.
          logging::write(logging::Area::Reader, logging::Level::Warning, "notebook words not read: " + h.failure());
          result = storedNotebookOf(work->member, work->book, work->annotations, work->copyLog, nullptr,
                                    *before ? &**before : nullptr, work->onLoan, work->now, work->bookmarks);
        }
        finished(key, std::move(result));
      });
}

void NotebookKeeper::finished(const std::string& key, StoredNotebook result) {
  running_.erase(key);
  if (auto later = keptMeanwhile_.find(key); later != keptMeanwhile_.end()) {
    // Kept since with later documents: that record stands, with the words
    // read here where it has none. Removed meanwhile: it stays removed.
    const std::optional<StoredNotebook> since = previousOf(later->second);
    keptMeanwhile_.erase(later);
    // With no record left, the result is discarded, but waiting work still starts.
    if (!since) return startWaiting(key);
    result = withWordsFrom(*since, result);
  }
  put(result);
  startWaiting(key);
}

void NotebookKeeper::startWaiting(const std::string& key) {
  if (auto next = waiting_.find(key); next != waiting_.end()) {
    Work w = std::move(next->second);
    waiting_.erase(next);
    // start may still return without running when the notebook is empty and was never kept.
    start(key, std::move(w));
  }
}

}  // namespace tavirel
