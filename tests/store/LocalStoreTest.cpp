/*
 * These tests cover LocalStore, a SQLite file in a folder, and StoreWriter, which wraps an opened
 * store and takes keep, drop and remove calls. StoreWriter answers reads with its queued changes
 * already applied, and flush(timeout) reports whether they were committed in time. The tests check
 * loans, notebooks, views and bookmarks kept apart per member, and later changes replacing earlier
 * ones. They also check file permissions, a damaged file being set aside, a folder that cannot be
 * written, data surviving a writer killed at random, and the upgrade of version 1 and version 2
 * files to schema 3.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include "LocalStore.h"
#include "TempFolders.h"

namespace fs = std::filesystem;
using namespace tavirel;
using namespace std::chrono_literals;

namespace {

// The title mixes quotes, an ampersand, angle brackets and a non-ASCII letter to prove text is
// kept byte for byte. The page is embedded in anotasi, so records of different pages differ there
// too.
StoredLoan loan(const std::string& member, const std::string& idBaca, int page) {
  StoredLoan l;
  l.member = member;
  l.idBaca = idBaca;
  l.idKonten = "k-" + idBaca;
  l.title = "Buku \"Ajaib\" & <Ω>";
  l.pageIndex = page;
  l.anotasi = R"({"id_konten":"k","data":[{"page":)" + std::to_string(page) + "}]}";
  l.textCopy = R"({"id_konten":"k","data":[]})";
  return l;
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Accepts Ok and Recreated alike. An Unusable result fails the test and prints the detail.
std::unique_ptr<LocalStore> openOk(const std::string& folder) {
  auto r = LocalStore::open(folder);
  EXPECT_NE(r.how, LocalStore::Opened::Unusable) << r.detail;
  return std::move(r.store);
}

}  // namespace

TEST(LocalStore, KeepsEachMembersLoansApartAndPrivate) {
  test::TempDir dir;
  const std::string folder = dir.file("store");
  {
    // The block ends the writer before the store is opened again below.
    StoreWriter w(openOk(folder));
    w.keep(loan("m1", "b1", 3));
    w.keep(loan("m2", "b2", 4));
    // A loan in its return stage, with every return field set, to check each survives the round
    // trip.
    StoredLoan returning = loan("m1", "b3", 9);
    returning.returning = true;
    returning.stage = 1;
    returning.maybeReached = true;
    returning.mergeFrom = "http://x/a.json";
    w.keep(returning);
    // Queued and not yet written still counts.
    EXPECT_EQ(w.loansOf("m1").size(), 2u);
    ASSERT_TRUE(w.flush(2s));
  }
  // The folder is 0700 and the database 0600. The loop checks that no file in the folder, journals
  // included, has any group or other bit.
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/work.sqlite"), 0600u);
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_EQ(modeOf(e.path()) & 077, 0u) << e.path();

  auto store = openOk(folder);
  const auto m1 = store->loansOf("m1");
  ASSERT_EQ(m1.size(), 2u);
  StoredLoan expected = loan("m1", "b1", 3);
  // updatedAt is set by the store, so it is copied in before comparing whole records.
  expected.updatedAt = m1[0].updatedAt;
  EXPECT_EQ(m1[0], expected);
  EXPECT_TRUE(m1[1].returning);
  EXPECT_EQ(m1[1].stage, 1);
  EXPECT_TRUE(m1[1].maybeReached);
  EXPECT_EQ(m1[1].mergeFrom, "http://x/a.json");
  ASSERT_EQ(store->loansOf("m2").size(), 1u);
  EXPECT_TRUE(store->loansOf("m3").empty());
}

TEST(LocalStore, LaterChangesReplaceEarlierOnesAndDropRemoves) {
  test::TempDir dir;
  StoreWriter w(openOk(dir.file("s")));
  // Fifty keeps of the same key b. Only the last, page 49, may survive.
  for (int i = 0; i < 50; ++i) w.keep(loan("m", "b", i));
  w.keep(loan("m", "gone", 1));
  // A drop queued after a keep of the same key cancels it before anything is written.
  w.drop("m", "gone");
  ASSERT_TRUE(w.flush(2s));
  const auto all = w.loansOf("m");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].pageIndex, 49);
  // A drop after the flush is seen by loansOf at once, without another flush.
  w.drop("m", "b");
  EXPECT_TRUE(w.loansOf("m").empty());
}

TEST(LocalStore, DamagedFileIsSetAsideAndANewOneUsed) {
  test::TempDir dir;
  const std::string folder = dir.file("s");
  fs::create_directories(folder);
  // 8192 bytes of 'x' are not a SQLite file, so opening must fail and recreate it.
  const std::string junk(8192, 'x');
  std::ofstream(folder + "/work.sqlite", std::ios::binary) << junk;
  auto r = LocalStore::open(folder);
  ASSERT_EQ(r.how, LocalStore::Opened::Recreated) << r.detail;
  // The new file must take a commit.
  ASSERT_TRUE(r.store->commit({{"m", "b", loan("m", "b", 1)}}));
  bool keptAside = false;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("work.sqlite.damaged-")) {
      keptAside = true;
      EXPECT_EQ(fs::file_size(e.path()), junk.size());
    }
  EXPECT_TRUE(keptAside);
}

TEST(LocalStore, ReadOnlyFolderIsUnusableNotFatal) {
  if (::geteuid() == 0) {
    // root writes through any mode bits: a file in place of the folder does it.
    test::TempDir dir;
    std::ofstream(dir.file("notafolder")) << "x";
    const auto r = LocalStore::open(dir.file("notafolder"));
    EXPECT_EQ(r.how, LocalStore::Opened::Unusable);
    EXPECT_FALSE(r.store);
    EXPECT_FALSE(r.detail.empty());
    return;
  }
  test::TempDir dir;
  fs::create_directories(dir.file("ro"));
  ::chmod(dir.file("ro").c_str(), 0500);
  // An unwritable folder yields Unusable rather than an abort or an exception.
  const auto r = LocalStore::open(dir.file("ro"));
  EXPECT_EQ(r.how, LocalStore::Opened::Unusable);
  ::chmod(dir.file("ro").c_str(), 0700);
}

// A writer killed at random moments: what it was told is committed is there
// after each kill, and the file always opens.
TEST(LocalStore, SurvivesKillsAtRandomMoments) {
  test::TempDir dir;
  const std::string folder = dir.file("s");
  // A fixed seed makes the kill delays repeat from run to run.
  std::mt19937 rng(12345);
  int lastSeen = -1;
  for (int round = 0; round < 25; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Each round starts its pages at (round + 1) * 100000, e.g. round 0 at 100000 and round 1 at
    // 200000. Every value written is therefore above all earlier rounds, which lets the check
    // against lastSeen work.
    const int base = (round + 1) * 100000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child loops until killed. Each pass keeps a and b, keeps c except when i is a multiple
    // of 7 (then it drops c), flushes, and only then sends i down the pipe as acknowledged. Exit
    // codes 3, 4 and 5 tell apart a failed open, flush or pipe write.
    if (child == 0) {
      ::close(fds[0]);
      auto r = LocalStore::open(folder);
      if (!r.store) ::_exit(3);
      StoreWriter w(std::move(r.store), 5ms);
      for (int i = base;; ++i) {
        w.keep(loan("m", "a", i));
        w.keep(loan("m", "b", i));
        if (i % 7 == 0) w.drop("m", "c");
        else w.keep(loan("m", "c", i));
        if (!w.flush(5s)) ::_exit(4);
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(5);
      }
    }
    ::close(fds[1]);
    // Waits 20 to 120 ms, then kills the writer with no chance to clean up.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 120)(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only a signal may end the child; any exit means one of its own steps failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << WEXITSTATUS(status);
    // The last whole int read from the pipe is the highest value the child saw committed.
    int acked = -1, v;
    while (::read(fds[0], &v, sizeof v) == sizeof v) acked = v;
    ::close(fds[0]);

    // Reopening must give Ok, not Recreated: a kill must never leave a damaged file.
    auto r = LocalStore::open(folder);
    ASSERT_EQ(r.how, LocalStore::Opened::Ok) << "round " << round << ": " << r.detail;
    const auto all = r.store->loansOf("m");
    int a = -1, b = -1;
    for (const auto& l : all) {
      if (l.idBaca == "a") a = l.pageIndex;
      if (l.idBaca == "b") b = l.pageIndex;
    }
    // Every acknowledged value must be on disk for both a and b.
    if (acked >= 0) {
      EXPECT_GE(a, acked) << "round " << round;
      EXPECT_GE(b, acked) << "round " << round;
    }
    // Across rounds the stored page of a never goes backwards.
    EXPECT_GE(a, lastSeen);
    lastSeen = std::max(a, lastSeen);
  }
  EXPECT_GT(lastSeen, 0) << "no change was ever committed";
}

// ---------------------------------------------------------------- notebooks

namespace {

// The title mixes Greek, Chinese and angle brackets to check that text round-trips unchanged.
StoredNotebook notebook(const std::string& member, const std::string& idKonten, std::int64_t lastRead) {
  StoredNotebook n;
  n.member = member;
  n.idKonten = idKonten;
  n.title = "Σοφία & 中文 <" + idKonten + ">";
  n.author = "Penulis";
  n.book = R"({"judul":"x"})";
  n.items = R"({"entries":[],"copies":[]})";
  n.onLoan = true;
  n.lastRead = lastRead;
  return n;
}

}  // namespace

TEST(LocalStoreNotebooks, EachMemberSeesOnlyTheirOwnNewestFirstAndTheyOutliveTheLoan) {
  test::TempDir dir;
  const std::string folder = dir.file("store");
  {
    StoreWriter w(openOk(folder));
    w.keep(loan("m1", "b1", 3));
    w.keepNotebook(notebook("m1", "k1", 100));
    w.keepNotebook(notebook("m1", "k2", 300));
    w.keepNotebook(notebook("m2", "k1", 200));
    // Queued and written alike count at once.
    ASSERT_EQ(w.notebooksOf("m1").size(), 2u);
    ASSERT_TRUE(w.flush(5s));
    // The loan ends: its record goes, the notebook stays.
    w.drop("m1", "b1");
    StoredNotebook returned = notebook("m1", "k1", 400);
    returned.onLoan = false;
    w.keepNotebook(returned);
  }
  auto store = openOk(folder);
  EXPECT_TRUE(store->loansOf("m1").empty());
  const auto m1 = store->notebooksOf("m1");
  // Newest first: k1, now read at 400, comes before k2 at 300.
  ASSERT_EQ(m1.size(), 2u);
  EXPECT_EQ(m1[0].idKonten, "k1");
  EXPECT_FALSE(m1[0].onLoan);
  EXPECT_EQ(m1[0].title, "Σοφία & 中文 <k1>");
  EXPECT_EQ(m1[1], notebook("m1", "k2", 300));
  const auto m2 = store->notebooksOf("m2");
  ASSERT_EQ(m2.size(), 1u);
  EXPECT_EQ(m2[0], notebook("m2", "k1", 200));
  EXPECT_TRUE(store->notebooksOf("m3").empty());
  EXPECT_EQ(modeOf(fs::path(folder) / LocalStore::fileName()), 0600u);
}

TEST(LocalStoreNotebooks, RemovingOneBookLeavesOtherBooksAndOtherMembers) {
  test::TempDir dir;
  StoreWriter w(openOk(dir.file("store")));
  w.keepNotebook(notebook("m1", "k1", 1));
  w.keepNotebook(notebook("m1", "k2", 2));
  w.keepNotebook(notebook("m2", "k1", 3));
  ASSERT_TRUE(w.flush(5s));
  // Removing a notebook is keyed on member and idKonten, so m2's k1 must stay.
  w.removeNotebook("m1", "k1");
  // Gone at once for whoever lists, before the writer got to it.
  auto m1 = w.notebooksOf("m1");
  ASSERT_EQ(m1.size(), 1u);
  EXPECT_EQ(m1[0].idKonten, "k2");
  ASSERT_TRUE(w.flush(5s));
  EXPECT_EQ(w.notebooksOf("m1").size(), 1u);
  EXPECT_EQ(w.notebooksOf("m2").size(), 1u);
}

TEST(LocalStoreNotebooks, AStoreOfTheFirstVersionKeepsItsLoansAndGainsNotebooks) {
  test::TempDir dir;
  const std::string folder = dir.file("store");
  fs::create_directories(folder);
  {
    // The first version's layout, with one loan in it.
    sqlite3* db = nullptr;
    // Builds a version 1 file by hand: only the loans table, user_version 1, and one loan with
    // ended 1 and stage 2.
    ASSERT_EQ(sqlite3_open((folder + "/" + LocalStore::fileName()).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE loans(member TEXT NOT NULL, id_baca TEXT NOT NULL, id_konten TEXT NOT NULL,"
                           " title TEXT NOT NULL, page_index INTEGER NOT NULL, anotasi TEXT NOT NULL,"
                           " text_copy TEXT NOT NULL, ended INTEGER NOT NULL, stage INTEGER NOT NULL,"
                           " maybe_reached INTEGER NOT NULL, send_annotations INTEGER NOT NULL,"
                           " merge_from TEXT NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(member, id_baca));"
                           "INSERT INTO loans VALUES('m1','b1','k1','Judul',7,'{}','{}',1,2,0,1,'',5);"
                           "PRAGMA user_version=1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = openOk(folder);
  // Opening upgrades the file to schema 3.
  EXPECT_EQ(store->schemaVersion(), 3);
  const auto loans = store->loansOf("m1");
  ASSERT_EQ(loans.size(), 1u);
  EXPECT_EQ(loans[0].pageIndex, 7);
  // The old ended column is read back as returning.
  EXPECT_TRUE(loans[0].returning);
  EXPECT_EQ(loans[0].stage, 2);
  // The first list holds loans and the second notebooks. The notebooks table exists only after the
  // upgrade.
  ASSERT_TRUE(store->commit({}, {{"m1", "k1", notebook("m1", "k1", 9)}}));
  EXPECT_EQ(store->notebooksOf("m1").size(), 1u);
}

namespace {

// scaleMode and zoom are fixed. Layout, rotation and night mode differ between calls so records
// can be told apart.
StoredView view(const std::string& member, const std::string& idKonten, int layout, int rotation, bool night) {
  StoredView v;
  v.member = member;
  v.idKonten = idKonten;
  v.layout = layout;
  v.coverAlone = false;
  v.rotation = rotation;
  v.night = night;
  v.scaleMode = 3;
  v.zoomPercent = 175;
  return v;
}

}  // namespace

TEST(LocalStoreBooks, ViewsAndBookmarksAreKeptPerMemberAndBookAndCountWhileQueued) {
  test::TempDir dir;
  const std::string folder = dir.file("store");
  {
    StoreWriter w(openOk(folder));
    w.keepView(view("m1", "k1", 1, 90, true));
    w.keepView(view("m2", "k1", 2, 0, false));
    // Bookmarks {7, 2, 7, 0} read back as {0, 2, 7}, sorted and without the duplicate.
    w.keepBookmarks("m1", "k1", {7, 2, 7, 0});
    w.keepBookmarks("m1", "k2", {4});
    // Queued changes are what the readers get at once.
    EXPECT_EQ(w.viewOf("m1", "k1"), view("m1", "k1", 1, 90, true));
    EXPECT_EQ(w.bookmarksOf("m1", "k1"), (std::vector<int>{0, 2, 7}));
    ASSERT_TRUE(w.flush(5s));
    w.keepView(view("m1", "k1", 2, 270, false));  // a later change replaces the kept one
    w.keepBookmarks("m1", "k2", {});              // the last bookmark removed
  }
  auto store = openOk(folder);
  EXPECT_EQ(store->viewOf("m1", "k1"), view("m1", "k1", 2, 270, false));
  EXPECT_EQ(store->viewOf("m2", "k1"), view("m2", "k1", 2, 0, false));
  // No kept view for that member and book gives an empty optional, not a default view.
  EXPECT_FALSE(store->viewOf("m3", "k1").has_value());
  EXPECT_FALSE(store->viewOf("m1", "k9").has_value());
  EXPECT_EQ(store->bookmarksOf("m1", "k1"), (std::vector<int>{0, 2, 7}));
  // Keeping an empty list for a book leaves it with no bookmarks.
  EXPECT_TRUE(store->bookmarksOf("m1", "k2").empty());
  EXPECT_TRUE(store->bookmarksOf("m2", "k1").empty());
}

TEST(LocalStoreBooks, AStoreOfTheSecondVersionKeepsLoansAndNotebooksAndGainsViewsAndBookmarks) {
  test::TempDir dir;
  const std::string folder = dir.file("store");
  fs::create_directories(folder);
  {
    // The second version's layout, with a loan and a notebook in it.
    sqlite3* db = nullptr;
    // Builds a version 2 file by hand, with loans and notebooks tables and user_version 2.
    ASSERT_EQ(sqlite3_open((folder + "/" + LocalStore::fileName()).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE loans(member TEXT NOT NULL, id_baca TEXT NOT NULL, id_konten TEXT NOT NULL,"
                           " title TEXT NOT NULL, page_index INTEGER NOT NULL, anotasi TEXT NOT NULL,"
                           " text_copy TEXT NOT NULL, ended INTEGER NOT NULL, stage INTEGER NOT NULL,"
                           " maybe_reached INTEGER NOT NULL, send_annotations INTEGER NOT NULL,"
                           " merge_from TEXT NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(member, id_baca));"
                           "CREATE TABLE notebooks(member TEXT NOT NULL, id_konten TEXT NOT NULL, title TEXT NOT NULL,"
                           " author TEXT NOT NULL, book TEXT NOT NULL, items TEXT NOT NULL, on_loan INTEGER NOT NULL,"
                           " last_read INTEGER NOT NULL, PRIMARY KEY(member, id_konten));"
                           "INSERT INTO loans VALUES('m1','b1','k1','Judul',7,'{}','{}',0,0,0,1,'',5);"
                           "INSERT INTO notebooks VALUES('m1','k1','Judul','P','{}','{}',0,42);"
                           "PRAGMA user_version=2;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = openOk(folder);
  EXPECT_EQ(store->schemaVersion(), 3);
  ASSERT_EQ(store->loansOf("m1").size(), 1u);
  EXPECT_EQ(store->loansOf("m1")[0].pageIndex, 7);
  ASSERT_EQ(store->notebooksOf("m1").size(), 1u);
  EXPECT_EQ(store->notebooksOf("m1")[0].lastRead, 42);
  // A Batch committed straight to the store, without a writer. Its views and bookmarks lists need
  // the tables added by the upgrade.
  LocalStore::Batch b;
  b.views.push_back({"m1", "k1", view("m1", "k1", 1, 180, true)});
  b.bookmarks.push_back({"m1", "k1", {3, 5}});
  ASSERT_TRUE(store->commit(b));
  EXPECT_EQ(store->viewOf("m1", "k1"), view("m1", "k1", 1, 180, true));
  EXPECT_EQ(store->bookmarksOf("m1", "k1"), (std::vector<int>{3, 5}));
}
