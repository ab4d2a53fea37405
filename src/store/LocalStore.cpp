/*
 * Keeps the member's loans, notebooks, book views and bookmarks in one SQLite file, and writes
 * them from a background thread. LocalStore::open prepares a private folder and file and checks
 * the database. When the database is damaged, open renames it aside and builds a new one. After
 * that, each LocalStore call holds its own mutex for one statement or one transaction. StoreWriter
 * keeps pending changes in per-kind maps keyed by member and id, where a later change replaces an
 * earlier one; run() moves them into writing maps, commits them as one Batch outside the lock, and
 * queues them again if the commit fails. Readers lay those maps over what the database holds, so a
 * queued change already counts as written.
 */
#include "LocalStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavirel {

namespace {

constexpr int SchemaVersion = 3;

// Loans are keyed by member and id_baca. Because every table uses CREATE TABLE IF NOT EXISTS, the
// same setup text runs on each open without touching existing rows.
constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS loans("
    " member TEXT NOT NULL, id_baca TEXT NOT NULL, id_konten TEXT NOT NULL, title TEXT NOT NULL,"
    " page_index INTEGER NOT NULL, anotasi TEXT NOT NULL, text_copy TEXT NOT NULL,"
    " ended INTEGER NOT NULL, stage INTEGER NOT NULL, maybe_reached INTEGER NOT NULL,"
    " send_annotations INTEGER NOT NULL, merge_from TEXT NOT NULL, updated INTEGER NOT NULL,"
    " PRIMARY KEY(member, id_baca));";

// Added in version 2; a store of version 1 keeps its loans and gains the table.
constexpr const char* NotebooksSchema =
    "CREATE TABLE IF NOT EXISTS notebooks("
    " member TEXT NOT NULL, id_konten TEXT NOT NULL, title TEXT NOT NULL, author TEXT NOT NULL,"
    " book TEXT NOT NULL, items TEXT NOT NULL, on_loan INTEGER NOT NULL, last_read INTEGER NOT NULL,"
    " PRIMARY KEY(member, id_konten));";

// Added in version 3: each book's view and bookmarks for the member.
constexpr const char* BookSchema =
    "CREATE TABLE IF NOT EXISTS book_views("
    " member TEXT NOT NULL, id_konten TEXT NOT NULL, layout INTEGER NOT NULL, cover_alone INTEGER NOT NULL,"
    " rotation INTEGER NOT NULL, night INTEGER NOT NULL, scale_mode INTEGER NOT NULL,"
    " zoom_percent INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(member, id_konten));"
    "CREATE TABLE IF NOT EXISTS bookmarks("
    " member TEXT NOT NULL, id_konten TEXT NOT NULL, page_index INTEGER NOT NULL,"
    " PRIMARY KEY(member, id_konten, page_index));";

// Gives the text for why: SQLite's message when a handle exists, or "out of memory", the case in
// which sqlite3_open_v2 leaves no handle.
std::string lastError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// Runs one or more semicolon-separated statements. On failure it copies SQLite's message, or the
// handle's last error, into why when why is given, and it frees the message buffer either way.
bool exec(sqlite3* db, const char* sql, std::string* why) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
  if (why) *why = err ? err : lastError(db);
  sqlite3_free(err);
  return false;
}

// A prepared statement that finalises itself.
class Stmt {
 public:
  // Preparation errors are not reported here: s_ stays null, operator bool turns false, and
  // callers read the cause from the handle with lastError.
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  // sqlite3_finalize accepts a null statement, so a failed preparation needs no check here.
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  sqlite3_stmt* get() const { return s_; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the step. The
  // explicit length keeps any embedded NUL bytes.
  void text(int i, const std::string& v) { sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  // Reads by byte count rather than up to the first NUL. A NULL column comes back as an empty
  // string.
  std::string column(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Made 0700 from the start; an existing folder is closed to others too.
bool privateFolder(const std::string& folder, std::string& why) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    // Parent folders are made with the default mode and their errors are ignored; only the last
    // folder gets owner-only rights.
    fs::create_directories(fs::path(folder).parent_path(), ec);
    // EEXIST counts as success, so a folder that appears between the is_directory check and mkdir
    // is still used.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
      why = "cannot create " + folder + ": " + std::generic_category().message(errno);
      return false;
    }
  }
  ::chmod(folder.c_str(), S_IRWXU);
  return true;
}

// The database file exists as 0600 before SQLite opens it; its journal files
// take the same mode.
bool privateFile(const std::string& path, std::string& why) {
  // With O_CREAT and mode 0600, a missing file is owner-only from its first moment. An existing
  // file keeps its content because there is no O_TRUNC, and the fchmod below narrows its mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    why = "cannot open " + path + ": " + std::generic_category().message(errno);
    return false;
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
  return true;
}

// Damaged makes open() set the file aside and try once more; Failed ends opening as Unusable.
enum class Attempt { Ok, Damaged, Failed };

// On return, db is open only for Ok. For both failure kinds it is closed and null, and why holds
// the reason.
Attempt openDatabase(const std::string& path, sqlite3*& db, std::string& why) {
  db = nullptr;
  if (!privateFile(path, why)) return Attempt::Failed;
  // FULLMUTEX lets the handle be used from several threads. READWRITE without CREATE relies on
  // privateFile having already made the file.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    why = lastError(db);
    sqlite3_close(db);
    db = nullptr;
    return Attempt::Failed;
  }
  // A statement that meets a lock held by another connection waits up to 2000 ms before it returns
  // busy.
  sqlite3_busy_timeout(db, 2000);
  // A file that is not a database, or whose pages are damaged, shows here.
  Attempt result = Attempt::Ok;
  {
    // Preparation itself can fail on a file whose header is not SQLite's. When it runs,
    // quick_check yields "ok" for sound pages, and only its first row is read.
    Stmt check(db, "PRAGMA quick_check;");
    if (!check) {
      // NOTADB and CORRUPT count as damage that a new file can replace; any other code is a plain
      // failure.
      const int code = sqlite3_errcode(db);
      why = lastError(db);
      result = code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Attempt::Damaged : Attempt::Failed;
    } else {
      const int rc = sqlite3_step(check.get());
      if (rc == SQLITE_ROW && check.column(0) != "ok") {
        why = "quick_check: " + check.column(0);
        result = Attempt::Damaged;
      } else if (rc != SQLITE_ROW) {
        const int code = sqlite3_errcode(db);
        why = lastError(db);
        result = code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Attempt::Damaged : Attempt::Failed;
      }
    }
  }
  if (result == Attempt::Ok) {
    // One transaction: a migration that fails leaves the old version whole.
    const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; BEGIN IMMEDIATE; ") +
                              Schema + NotebooksSchema + BookSchema + "PRAGMA user_version=" + std::to_string(SchemaVersion) +
                              "; COMMIT;";
    if (!exec(db, setup.c_str(), &why)) {
      const int code = sqlite3_errcode(db);
      result = code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Attempt::Damaged : Attempt::Failed;
    }
  }
  if (result != Attempt::Ok) {
    sqlite3_close(db);
    db = nullptr;
  }
  return result;
}

// A damaged store is kept for whoever wants to look at it, never deleted.
void setAside(const std::string& path) {
  // One timestamp in seconds is shared by the database and its -wal and -shm files, so the three
  // renamed files carry the same suffix. Rename errors are swallowed through ec.
  const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = path + suffix;
    if (fs::exists(from, ec)) fs::rename(from, path + ".damaged-" + stamp + suffix, ec);
  }
}

}  // namespace

// Returns Ok with a store; Recreated when a damaged file was set aside and a new one opened; or
// Unusable with a null store and the reason in detail.
LocalStore::OpenResult LocalStore::open(const std::string& folder) {
  OpenResult out;
  std::string why;
  if (!privateFolder(folder, why)) {
    out.how = Opened::Unusable;
    out.detail = why;
    return out;
  }
  const std::string path = folder + "/" + fileName();
  sqlite3* db = nullptr;
  Attempt a = openDatabase(path, db, why);
  // Only damage earns a second attempt. For Recreated, detail keeps the first reason; if the
  // second attempt also fails, the reason from that attempt replaces it.
  if (a == Attempt::Damaged) {
    out.detail = why;
    setAside(path);
    a = openDatabase(path, db, why);
    if (a == Attempt::Ok) out.how = Opened::Recreated;
  }
  if (a != Attempt::Ok) {
    out.how = Opened::Unusable;
    out.detail = why;
    return out;
  }
  // The constructor is private, which std::make_unique cannot reach, so the store is built with
  // new inside this member function.
  out.store.reset(new LocalStore(db));
  return out;
}

// Inside StoreWriter, the destructor body joins the writer thread before store_ is destroyed, so
// no commit is still running when the handle closes.
LocalStore::~LocalStore() { sqlite3_close(db_); }

// Both shorter overloads copy their vectors into a Batch with no views or bookmarks and go through
// the same transaction path.
bool LocalStore::commit(const std::vector<Change>& changes, std::string* why) {
  return commit(changes, {}, why);
}

bool LocalStore::commit(const std::vector<Change>& changes, const std::vector<NotebookChange>& notebooks,
                        std::string* why) {
  Batch b;
  b.loans = changes;
  b.notebooks = notebooks;
  return commit(b, why);
}

// Holds lock_ for the whole transaction, so reads on this store wait for it. BEGIN IMMEDIATE takes
// the write lock at the start rather than at the first write.
bool LocalStore::commit(const Batch& batch, std::string* why) {
  const std::vector<Change>& changes = batch.loans;
  const std::vector<NotebookChange>& notebooks = batch.notebooks;
  std::lock_guard<std::mutex> g(lock_);
  if (!exec(db_, "BEGIN IMMEDIATE;", why)) return false;
  Stmt put(db_,
           "INSERT OR REPLACE INTO loans(member, id_baca, id_konten, title, page_index, anotasi, text_copy,"
           " ended, stage, maybe_reached, send_annotations, merge_from, updated)"
           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13);");
  Stmt del(db_, "DELETE FROM loans WHERE member = ?1 AND id_baca = ?2;");
  // Once ok is false, each later loop skips its work and everything rolls back at the end.
  bool ok = put && del;
  // One timestamp serves every loan in the batch, so their updated values tie and loansOf orders
  // them by rowid.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  for (const Change& c : changes) {
    if (!ok) break;
    // A Change with a loan becomes an upsert, and one without a loan a delete by the same key.
    // Both statements are reused, so the chosen one is reset and its bindings cleared first.
    Stmt& s = c.loan ? put : del;
    sqlite3_reset(s.get());
    sqlite3_clear_bindings(s.get());
    s.text(1, c.member);
    s.text(2, c.idBaca);
    if (const auto& l = c.loan) {
      s.text(3, l->idKonten);
      s.text(4, l->title);
      s.integer(5, l->pageIndex);
      s.text(6, l->anotasi);
      s.text(7, l->textCopy);
      // The ended column stores the loan's returning flag.
      s.integer(8, l->returning);
      s.integer(9, l->stage);
      s.integer(10, l->maybeReached);
      s.integer(11, l->sendAnnotations);
      s.text(12, l->mergeFrom);
      s.integer(13, now);
    }
    // Deleting a row that does not exist still ends in SQLITE_DONE, so dropping an unknown loan
    // succeeds.
    ok = sqlite3_step(s.get()) == SQLITE_DONE;
  }
  // Notebook statements are prepared only when there are notebook changes. They follow the same
  // upsert-or-delete rule, keyed by member and id_konten.
  if (ok && !notebooks.empty()) {
    Stmt putNb(db_,
               "INSERT OR REPLACE INTO notebooks(member, id_konten, title, author, book, items, on_loan, last_read)"
               " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    Stmt delNb(db_, "DELETE FROM notebooks WHERE member = ?1 AND id_konten = ?2;");
    ok = putNb && delNb;
    for (const NotebookChange& c : notebooks) {
      if (!ok) break;
      Stmt& s = c.notebook ? putNb : delNb;
      sqlite3_reset(s.get());
      sqlite3_clear_bindings(s.get());
      s.text(1, c.member);
      s.text(2, c.idKonten);
      if (const auto& n = c.notebook) {
        s.text(3, n->title);
        s.text(4, n->author);
        s.text(5, n->book);
        s.text(6, n->items);
        s.integer(7, n->onLoan);
        s.integer(8, n->lastRead);
      }
      ok = sqlite3_step(s.get()) == SQLITE_DONE;
    }
  }
  // Views are never removed: each change replaces the book's whole row and stamps it with now.
  // Every parameter is bound each time, so no clearing is needed.
  if (ok && !batch.views.empty()) {
    Stmt put(db_,
             "INSERT OR REPLACE INTO book_views(member, id_konten, layout, cover_alone, rotation, night, scale_mode,"
             " zoom_percent, updated) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);");
    ok = static_cast<bool>(put);
    for (const ViewChange& c : batch.views) {
      if (!ok) break;
      sqlite3_reset(put.get());
      put.text(1, c.member);
      put.text(2, c.idKonten);
      put.integer(3, c.view.layout);
      put.integer(4, c.view.coverAlone);
      put.integer(5, c.view.rotation);
      put.integer(6, c.view.night);
      put.integer(7, c.view.scaleMode);
      put.integer(8, c.view.zoomPercent);
      put.integer(9, now);
      ok = sqlite3_step(put.get()) == SQLITE_DONE;
    }
  }
  // Bookmarks are replaced as a whole set: every row for the book is deleted, then each page is
  // inserted. INSERT OR IGNORE drops a repeated page, so {3, 3, 9} stores two rows, and an empty
  // list clears the book's bookmarks.
  if (ok && !batch.bookmarks.empty()) {
    Stmt clear(db_, "DELETE FROM bookmarks WHERE member = ?1 AND id_konten = ?2;");
    Stmt put(db_, "INSERT OR IGNORE INTO bookmarks(member, id_konten, page_index) VALUES(?1, ?2, ?3);");
    ok = clear && put;
    for (const BookmarksChange& c : batch.bookmarks) {
      if (!ok) break;
      sqlite3_reset(clear.get());
      clear.text(1, c.member);
      clear.text(2, c.idKonten);
      ok = sqlite3_step(clear.get()) == SQLITE_DONE;
      for (int page : c.pages) {
        if (!ok) break;
        sqlite3_reset(put.get());
        put.text(1, c.member);
        put.text(2, c.idKonten);
        put.integer(3, page);
        ok = sqlite3_step(put.get()) == SQLITE_DONE;
      }
    }
  }
  if (ok && exec(db_, "COMMIT;", why)) return true;
  if (why && why->empty()) *why = lastError(db_);
  if (why && !ok) *why = lastError(db_);
  // ROLLBACK undoes every step of the batch, so on false nothing of it remains written. A failure
  // of the rollback itself is ignored.
  exec(db_, "ROLLBACK;", nullptr);
  return false;
}

// Returns the member's loans by oldest update first. On a prepare or step error it returns the
// rows read so far and sets why, so an empty result alone does not prove there are no loans.
std::vector<StoredLoan> LocalStore::loansOf(const std::string& member, std::string* why) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<StoredLoan> out;
  Stmt q(db_,
         "SELECT id_baca, id_konten, title, page_index, anotasi, text_copy, ended, stage, maybe_reached,"
         " send_annotations, merge_from, updated FROM loans WHERE member = ?1 ORDER BY updated, rowid;");
  if (!q) {
    if (why) *why = lastError(db_);
    return out;
  }
  q.text(1, member);
  int rc;
  while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
    StoredLoan l;
    l.member = member;
    l.idBaca = q.column(0);
    l.idKonten = q.column(1);
    l.title = q.column(2);
    l.pageIndex = sqlite3_column_int(q.get(), 3);
    l.anotasi = q.column(4);
    l.textCopy = q.column(5);
    l.returning = sqlite3_column_int(q.get(), 6) != 0;
    l.stage = sqlite3_column_int(q.get(), 7);
    l.maybeReached = sqlite3_column_int(q.get(), 8) != 0;
    l.sendAnnotations = sqlite3_column_int(q.get(), 9) != 0;
    l.mergeFrom = q.column(10);
    l.updatedAt = sqlite3_column_int64(q.get(), 11);
    out.push_back(std::move(l));
  }
  if (rc != SQLITE_DONE && why) *why = lastError(db_);
  return out;
}

// Orders by newest last_read first, breaking ties by the later rowid. Errors are handled as in
// loansOf.
std::vector<StoredNotebook> LocalStore::notebooksOf(const std::string& member, std::string* why) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<StoredNotebook> out;
  Stmt q(db_,
         "SELECT id_konten, title, author, book, items, on_loan, last_read FROM notebooks WHERE member = ?1"
         " ORDER BY last_read DESC, rowid DESC;");
  if (!q) {
    if (why) *why = lastError(db_);
    return out;
  }
  q.text(1, member);
  int rc;
  while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
    StoredNotebook n;
    n.member = member;
    n.idKonten = q.column(0);
    n.title = q.column(1);
    n.author = q.column(2);
    n.book = q.column(3);
    n.items = q.column(4);
    n.onLoan = sqlite3_column_int(q.get(), 5) != 0;
    n.lastRead = sqlite3_column_int64(q.get(), 6);
    out.push_back(std::move(n));
  }
  if (rc != SQLITE_DONE && why) *why = lastError(db_);
  return out;
}

// Returns nullopt both when the book has no stored view and on an error; only an error sets why.
std::optional<StoredView> LocalStore::viewOf(const std::string& member, const std::string& idKonten,
                                             std::string* why) {
  std::lock_guard<std::mutex> g(lock_);
  Stmt q(db_,
         "SELECT layout, cover_alone, rotation, night, scale_mode, zoom_percent FROM book_views"
         " WHERE member = ?1 AND id_konten = ?2;");
  if (!q) {
    if (why) *why = lastError(db_);
    return std::nullopt;
  }
  q.text(1, member);
  q.text(2, idKonten);
  const int rc = sqlite3_step(q.get());
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE && why) *why = lastError(db_);
    return std::nullopt;
  }
  StoredView v;
  v.member = member;
  v.idKonten = idKonten;
  v.layout = sqlite3_column_int(q.get(), 0);
  v.coverAlone = sqlite3_column_int(q.get(), 1) != 0;
  v.rotation = sqlite3_column_int(q.get(), 2);
  v.night = sqlite3_column_int(q.get(), 3) != 0;
  v.scaleMode = sqlite3_column_int(q.get(), 4);
  v.zoomPercent = sqlite3_column_int(q.get(), 5);
  return v;
}

// Returns pages in ascending order. An error leaves a partial list and sets why.
std::vector<int> LocalStore::bookmarksOf(const std::string& member, const std::string& idKonten, std::string* why) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<int> out;
  Stmt q(db_, "SELECT page_index FROM bookmarks WHERE member = ?1 AND id_konten = ?2 ORDER BY page_index;");
  if (!q) {
    if (why) *why = lastError(db_);
    return out;
  }
  q.text(1, member);
  q.text(2, idKonten);
  int rc;
  while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) out.push_back(sqlite3_column_int(q.get(), 0));
  if (rc != SQLITE_DONE && why) *why = lastError(db_);
  return out;
}

int LocalStore::schemaVersion() {
  std::lock_guard<std::mutex> g(lock_);
  Stmt q(db_, "PRAGMA user_version;");
  return q && sqlite3_step(q.get()) == SQLITE_ROW ? sqlite3_column_int(q.get(), 0) : -1;
}

// ---------------------------------------------------------------- writer

StoreWriter::StoreWriter(std::unique_ptr<LocalStore> store, std::chrono::milliseconds delay)
    : store_(std::move(store)), delay_(delay) {
  // Starts last in the constructor, after store_ and delay_ are set. run() takes m_ at once and
  // waits for work.
  thread_ = std::thread([this] { run(); });
}

// Setting stopping_ under m_ and notifying makes run() skip its delay, make one more commit
// attempt of whatever is queued, and return; join waits for that.
StoreWriter::~StoreWriter() {
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Keyed by member and idBaca, so a later keep or drop of the same loan replaces this one while it
// is still queued.
void StoreWriter::keep(const StoredLoan& loan) {
  enqueue(queued_, {loan.member, loan.idBaca}, LocalStore::Change{loan.member, loan.idBaca, loan});
}

void StoreWriter::drop(const std::string& member, const std::string& idBaca) {
  enqueue(queued_, {member, idBaca}, LocalStore::Change{member, idBaca, std::nullopt});
}

// Copies the pending maps under m_, then reads the database without m_ so the writer is not held
// up. A stored row whose key is pending gives way to the pending version, and a pending drop
// simply hides it.
std::vector<StoredLoan> StoreWriter::loansOf(const std::string& member) {
  // What is still queued counts as written.
  std::map<Key, LocalStore::Change> pending;
  {
    std::lock_guard<std::mutex> g(m_);
    pending = queued_;
    // map::insert skips keys already present, which is how a queued entry wins over a writing one
    // for the same key.
    pending.insert(writing_.begin(), writing_.end());  // the queued ones are newer
  }
  std::vector<StoredLoan> out;
  for (StoredLoan& l : store_->loansOf(member)) {
    const auto it = pending.find({member, l.idBaca});
    if (it == pending.end()) out.push_back(std::move(l));
  }
  // Pending keeps are added after the database rows in key order, not by update time.
  for (const auto& [key, change] : pending)
    if (key.first == member && change.loan) out.push_back(*change.loan);
  return out;
}

void StoreWriter::keepNotebook(const StoredNotebook& nb) {
  enqueue(queuedNotebooks_, {nb.member, nb.idKonten}, LocalStore::NotebookChange{nb.member, nb.idKonten, nb});
}

void StoreWriter::removeNotebook(const std::string& member, const std::string& idKonten) {
  enqueue(queuedNotebooks_, {member, idKonten}, LocalStore::NotebookChange{member, idKonten, std::nullopt});
}

std::vector<StoredNotebook> StoreWriter::notebooksOf(const std::string& member) {
  std::map<Key, LocalStore::NotebookChange> pending;
  {
    std::lock_guard<std::mutex> g(m_);
    pending = queuedNotebooks_;
    pending.insert(writingNotebooks_.begin(), writingNotebooks_.end());  // the queued ones are newer
  }
  std::vector<StoredNotebook> out;
  for (StoredNotebook& n : store_->notebooksOf(member))
    if (pending.find({member, n.idKonten}) == pending.end()) out.push_back(std::move(n));
  for (const auto& [key, change] : pending)
    if (key.first == member && change.notebook) out.push_back(*change.notebook);
  // stable_sort puts stored and pending notebooks together newest first. Entries with equal
  // lastRead keep database order, then pending key order.
  std::stable_sort(out.begin(), out.end(),
                   [](const StoredNotebook& a, const StoredNotebook& b) { return a.lastRead > b.lastRead; });
  return out;
}

void StoreWriter::keepView(const StoredView& view) {
  enqueue(queuedViews_, {view.member, view.idKonten}, LocalStore::ViewChange{view.member, view.idKonten, view});
}

std::optional<StoredView> StoreWriter::viewOf(const std::string& member, const std::string& idKonten) {
  {
    std::lock_guard<std::mutex> g(m_);
    // The queued one is newer than the one being written.
    for (const auto* pending : {&queuedViews_, &writingViews_})
      if (auto it = pending->find({member, idKonten}); it != pending->end()) return it->second.view;
  }
  return store_->viewOf(member, idKonten);
}

void StoreWriter::keepBookmarks(const std::string& member, const std::string& idKonten,
                                const std::vector<int>& pages) {
  // Pages are sorted and made unique before queuing, so {9, 3, 9} becomes {3, 9}, the same order
  // bookmarksOf returns from the database.
  std::vector<int> sorted = pages;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  enqueue(queuedBookmarks_, {member, idKonten}, LocalStore::BookmarksChange{member, idKonten, std::move(sorted)});
}

// A pending empty list is returned as it is, so cleared bookmarks read as none before the clearing
// is written.
std::vector<int> StoreWriter::bookmarksOf(const std::string& member, const std::string& idKonten) {
  {
    std::lock_guard<std::mutex> g(m_);
    for (const auto* pending : {&queuedBookmarks_, &writingBookmarks_})
      if (auto it = pending->find({member, idKonten}); it != pending->end()) return it->second.pages;
  }
  return store_->bookmarksOf(member, idKonten);
}

// Reads the queues without locking, so callers must hold m_; run() calls it only while holding g.
bool StoreWriter::nothingQueued() const {
  return queued_.empty() && queuedNotebooks_.empty() && queuedViews_.empty() && queuedBookmarks_.empty();
}

// Waits on counts, not contents: written_ must reach the handedIn_ value at the time of the call,
// so changes handed in later are not waited for. A failed commit also advances written_, so flush
// returns true then too.
bool StoreWriter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(m_);
  const std::uint64_t target = handedIn_;
  // This notify does not cut short delay_, because that wait ends early only on stopping_.
  wake_.notify_all();
  return done_.wait_for(g, timeout, [&] { return written_ >= target; });
}

void StoreWriter::run() {
  std::unique_lock<std::mutex> g(m_);
  for (;;) {
    // Sleeps until something is queued or stopping_ is set.
    wake_.wait(g, [&] { return stopping_ || !nothingQueued(); });
    // The thread ends only when the queues are empty, so a stop still gets one commit of what was
    // queued.
    if (nothingQueued() && stopping_) return;
    // Gather what arrives within the delay into one transaction.
    if (!stopping_) wake_.wait_for(g, delay_, [&] { return stopping_; });
    LocalStore::Batch all;
    std::vector<LocalStore::Change>& batch = all.loans;
    for (auto& [key, change] : queued_) batch.push_back(change);
    // Moved to writing_ so readers still see these changes while the commit runs without m_. The
    // copy in batch above is what gets committed.
    writing_ = std::move(queued_);
    queued_.clear();
    std::vector<LocalStore::NotebookChange>& notebooks = all.notebooks;
    for (auto& [key, change] : queuedNotebooks_) notebooks.push_back(change);
    writingNotebooks_ = std::move(queuedNotebooks_);
    queuedNotebooks_.clear();
    for (auto& [key, change] : queuedViews_) all.views.push_back(change);
    writingViews_ = std::move(queuedViews_);
    queuedViews_.clear();
    for (auto& [key, change] : queuedBookmarks_) all.bookmarks.push_back(change);
    writingBookmarks_ = std::move(queuedBookmarks_);
    queuedBookmarks_.clear();
    // Every change counted in handedIn_ so far is in this batch, because enqueue updates the queue
    // and the counter together under m_.
    const std::uint64_t target = handedIn_;
    // Unlocked during the commit so callers can enqueue and read while the disk works.
    g.unlock();
    std::string why;
    const bool ok = store_->commit(all, &why);
    g.lock();
    // Cleared under m_, so a reader finds each failed change either here or back in the queues,
    // never missing between them.
    writing_.clear();
    writingNotebooks_.clear();
    writingViews_.clear();
    writingBookmarks_.clear();
    if (!ok) {
      // What did not go stays queued for the next change, unless newer.
      for (auto& c : batch) queued_.try_emplace({c.member, c.idBaca}, std::move(c));
      for (auto& c : notebooks) queuedNotebooks_.try_emplace({c.member, c.idKonten}, std::move(c));
      for (auto& c : all.views) queuedViews_.try_emplace({c.member, c.idKonten}, std::move(c));
      for (auto& c : all.bookmarks) queuedBookmarks_.try_emplace({c.member, c.idKonten}, std::move(c));
      // onFailure fires only on the first failure after a success. It runs without m_, so the
      // callback cannot deadlock against enqueue or flush.
      if (!failing_ && onFailure) {
        g.unlock();
        onFailure(why);
        g.lock();
      }
      failing_ = true;
      written_ = target;  // a flush does not wait for a disk that refuses
      done_.notify_all();
      // Try again later rather than spin.
      if (!stopping_) wake_.wait_for(g, std::chrono::seconds(2), [&] { return stopping_; });
      if (stopping_) return;
      continue;
    }
    // A success ends the failure run, so the next failure calls onFailure again.
    failing_ = false;
    written_ = target;
    done_.notify_all();
  }
}

}  // namespace tavirel
