#pragma once
// The member's local store: one SQLite database per user account, in a
// private folder (0700, files 0600) beside the working folder. WAL journal and
// synchronous=FULL: what was committed survives a crash or a power loss.
//
// LocalStore is the synchronous database; StoreWriter puts a thread in front
// of it so that callers on the window's thread never wait for the disk.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BookKeeping.h"
#include "LoanJournal.h"
#include "NotebookShelf.h"

struct sqlite3;

namespace tavirel {

class LocalStore {
 public:
  // How opening went: Ok, or the store is unusable (the client then keeps
  // everything in memory), or it was damaged and set aside for a new one.
  enum class Opened { Ok, Recreated, Unusable };
  struct OpenResult {
    std::unique_ptr<LocalStore> store;  // null when Unusable
    Opened how = Opened::Ok;
    std::string detail;  // for the log
  };
  // `folder` is made 0700 when missing; the database file is `folder`/work.sqlite.
  static OpenResult open(const std::string& folder);
  static std::string fileName() { return "work.sqlite"; }

  ~LocalStore();
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  // One change of the batch: a record to write, or (loan null) one to remove.
  struct Change {
    std::string member, idBaca;
    std::optional<StoredLoan> loan;
  };
  // Every change in one transaction; false (and nothing written) on failure.
  bool commit(const std::vector<Change>& changes, std::string* why = nullptr);
  std::vector<StoredLoan> loansOf(const std::string& member, std::string* why = nullptr);

  // One notebook to write, or (notebook null) one to remove.
  struct NotebookChange {
    std::string member, idKonten;
    std::optional<StoredNotebook> notebook;
  };
  // Both kinds of change in one transaction.
  bool commit(const std::vector<Change>& changes, const std::vector<NotebookChange>& notebooks,
              std::string* why = nullptr);
  // Newest first.
  std::vector<StoredNotebook> notebooksOf(const std::string& member, std::string* why = nullptr);

  // A book's view and its bookmarks as a whole.
  struct ViewChange {
    std::string member, idKonten;
    StoredView view;
  };
  struct BookmarksChange {
    std::string member, idKonten;
    std::vector<int> pages;
  };
  // Every kind of change in one transaction.
  struct Batch {
    std::vector<Change> loans;
    std::vector<NotebookChange> notebooks;
    std::vector<ViewChange> views;
    std::vector<BookmarksChange> bookmarks;
  };
  bool commit(const Batch& batch, std::string* why = nullptr);
  std::optional<StoredView> viewOf(const std::string& member, const std::string& idKonten,
                                   std::string* why = nullptr);
  std::vector<int> bookmarksOf(const std::string& member, const std::string& idKonten, std::string* why = nullptr);
  // The schema the database has now (PRAGMA user_version).
  int schemaVersion();

 private:
  explicit LocalStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::mutex lock_;
};

// Commits changes on its own thread, each within `delay` of being handed in,
// all changes that arrived meanwhile in one transaction. A later change of the
// same loan replaces an earlier one that was not written yet.
class StoreWriter final : public ILoanJournal, public INotebookShelf, public IBookKeeping {
 public:
  explicit StoreWriter(std::unique_ptr<LocalStore> store,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(40));
  // Writes what is queued, then stops.
  ~StoreWriter() override;

  void keep(const StoredLoan& loan) override;
  void drop(const std::string& member, const std::string& idBaca) override;
  std::vector<StoredLoan> loansOf(const std::string& member) override;

  void keepNotebook(const StoredNotebook& nb) override;
  void removeNotebook(const std::string& member, const std::string& idKonten) override;
  std::vector<StoredNotebook> notebooksOf(const std::string& member) override;

  void keepView(const StoredView& view) override;
  std::optional<StoredView> viewOf(const std::string& member, const std::string& idKonten) override;
  void keepBookmarks(const std::string& member, const std::string& idKonten, const std::vector<int>& pages) override;
  std::vector<int> bookmarksOf(const std::string& member, const std::string& idKonten) override;

  // Waits until everything handed in so far is committed (or failed); false
  // when the time ran out first.
  bool flush(std::chrono::milliseconds timeout);
  // Called on the writer's thread when a commit fails (disk full, the file
  // taken away): once per run of failures.
  std::function<void(const std::string& why)> onFailure;

 private:
  void run();
  using Key = std::pair<std::string, std::string>;
  std::unique_ptr<LocalStore> store_;
  std::chrono::milliseconds delay_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::map<Key, LocalStore::Change> queued_;
  std::map<Key, LocalStore::NotebookChange> queuedNotebooks_;
  // Taken from the queue and not committed yet: still counts for readers.
  std::map<Key, LocalStore::Change> writing_;
  std::map<Key, LocalStore::NotebookChange> writingNotebooks_;
  std::map<Key, LocalStore::ViewChange> queuedViews_, writingViews_;
  std::map<Key, LocalStore::BookmarksChange> queuedBookmarks_, writingBookmarks_;
  bool nothingQueued() const;
  // Queues a change under the lock, replacing a queued one of the same key,
  // and wakes the writer.
  template <class Change>
  void enqueue(std::map<Key, Change>& queue, Key key, Change change) {
    {
      std::lock_guard<std::mutex> g(m_);
      queue.insert_or_assign(std::move(key), std::move(change));
      ++handedIn_;
    }
    wake_.notify_all();
  }
  std::uint64_t handedIn_ = 0, written_ = 0;
  bool stopping_ = false;
  bool failing_ = false;
  std::thread thread_;
};

}  // namespace tavirel
