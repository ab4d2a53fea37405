#pragma once
// Keeps each open book's notebook on the shelf with the words under new marks
// read from the book on a worker, so that the engine's answers never hold up
// the window. One job per book at a time; what changes meanwhile is kept by
// the next job, with the latest documents. The return is kept at once (the
// book closes right after): only marks made since the last job ended are
// read then; a job still running adds its words when it ends.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MyNotes.h"
#include "TaskScope.h"

namespace tavirel {

class NotebookKeeper {
 public:
  struct Work {
    std::string member;
    TDetailBook book;
    Json annotations;
    Json copyLog;
    std::shared_ptr<INotebookPages> pages;  // none: no words are read
    bool closing = false;                   // kept at once: the book closes next
    bool onLoan = true;
    std::int64_t now = 0;
    std::vector<int> bookmarks;  // the member's whole list for the book
  };

  NotebookKeeper(std::shared_ptr<INotebookShelf> shelf, ITasks& tasks);
  NotebookKeeper(const NotebookKeeper&) = delete;
  NotebookKeeper& operator=(const NotebookKeeper&) = delete;

  void keep(Work work);
  // A book's notebook went to the shelf (on the window's thread).
  std::function<void(const std::string& member, const std::string& idKonten)> onKept;
  // Some job is reading words.
  bool busy() const { return !running_.empty(); }

 private:
  void start(const std::string& key, Work work);
  void finished(const std::string& key, StoredNotebook result);
  void startWaiting(const std::string& key);
  std::optional<StoredNotebook> previousOf(const Work& work);
  void put(const StoredNotebook& nb);

  std::shared_ptr<INotebookShelf> shelf_;
  ITasks& tasks_;
  std::set<std::string> running_;        // by member and book
  std::map<std::string, Work> waiting_;  // the next job of a book whose job runs
  std::map<std::string, Work> keptMeanwhile_;  // kept at once while its job ran
  TaskScope scope_;  // last: its completions go before the rest
};

}  // namespace tavirel
