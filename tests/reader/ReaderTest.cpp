/*
 * Drives TReader through fake panes, dialogs, tasks, view and service to check borrowing, the
 * reading timers, in-book search, page entry, returning, and the retry and journal paths that keep
 * a member's work owed until the service accepts it. Each fixture builds a session over a private
 * data folder, then a reader bound to that session and to the fakes, and points the reader's
 * service factory at FakeService, whose calls and bodies the tests compare. Tasks the reader
 * starts wait in tasks.started until a test runs them, so tests can interleave clicks, timer ticks
 * and completions in any order. Dialog answers are queued before the call that asks, and
 * table-driven tests clear the shared logs between rows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "FakePorts.h"
#include "PagoraLibs.h"
#include "Reader.h"
#include "PageEntry.h"
#include "ReaderFakes.h"
#include "TempFolders.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;
using namespace readertest;

namespace {

// Builds a detail answer in the service's shape for one book id. The download asks for
// nama_pc_file, so id "11" yields the call "book book11.pdf", and halaman_total sets the page
// count behind labels such as "1/230"; callers pass a smaller total to test short books.
Json detailAnswer(const std::string& id, int total = 230) {
  return Json{{"code", "200"},
              {"msg", ""},
              {"data",
               {{"id", id},
                {"kode", "K" + id},
                {"judul", "Buku " + id},
                {"nama_pc_file", "book" + id + ".pdf"},
                {"halaman_total", total},
                {"penulis", "Penulis"}}}};
}

// Builds a granted permission (code "200"). A nonzero pageIndex makes the reader ask whether to
// resume, and fileAnotasi "0" means there is no saved annotation document, so none is downloaded;
// any other value is fetched as an address.
Json permissionAnswer(const std::string& idBaca, int pageIndex = 0, const std::string& fileAnotasi = "0") {
  return Json{{"code", "200"},   {"msg", ""},  {"id_baca", idBaca}, {"page_index", pageIndex},
              {"file_anotasi", fileAnotasi}, {"rate", 4}};
}

// Fixture wiring one TReader to the fakes, kept as plain members the tests read and write
// directly: view for what the reader showed, dialogs for messages and queued answers, tasks for
// started work, panes for page loads, service for the calls sent.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own data folder, so files written through the session do not carry over;
    // TearDown removes it.
    home_ = test::privateDataHome("tavirel-reader");
    // Built before the reader because TReader takes the session by reference; the empty callback
    // ignores whatever the session reports.
    session = std::make_unique<TPagoraLib>([](const std::string&) {}, &dialogs);
    reader = std::make_unique<TReader>(*session, state, panes, dialogs, tasks, view);
    // Routes every request to FakeService, so it lands in service.calls instead of going out.
    reader->serviceFactory = service.factory();
    // The fake view calls back into the reader, for example through cancelDownload, so it needs
    // this pointer.
    view.reader = reader.get();
    // Default download answer: status 200 with bytes the tests treat as an openable book; rows
    // that test download faults overwrite it.
    service.book = answer(200, "pdf:230");
  }
  void TearDown() override {
    // The reader goes first because it holds a reference to the session; the reverse order would
    // leave it referring to a destroyed object while it is torn down.
    reader.reset();
    session.reset();
    fs::remove_all(home_);
  }

  // Full path of a page file as the session forms it, used to match the "load" lines in panes.log.
  std::string path(const std::string& f) const { return session->filePath(f); }

  // The whole "baca" chain with the service's set answers.
  void borrow(const std::string& id, Json permission = Json()) {
    // startBookDownload reads the detail answer from the session, so it must be set first;
    // EachBorrowKeepsItsOwnDetailAnswer shows that later changes do not reach a borrow already
    // started.
    session->FDetailContentJson = detailAnswer(id);
    // A null argument means the ordinary grant with loan id "L" plus the book id, such as "L11"
    // for "11".
    service.permission = permission.is_null() ? permissionAnswer("L" + id) : std::move(permission);
    reader->startBookDownload();
    // Runs the download, the permission step it queues, and anything those queue, so the borrow
    // has fully finished or failed on return.
    tasks.runAll();
  }

  void tick(const std::string& timer, int n) {
    // Each call stands for one timer period; timer names carry the tab's name, such as
    // "TabSheet1_TimerIdle" for tab 0.
    for (int i = 0; i < n; ++i) reader->TimerTick(timer);
  }

  // Index of the last task of that name, or -1.
  int lastTask(const std::string& name) const {
    // Searches from the back so repeated tasks of one name, such as several Update reports, give
    // the newest; the int cast lets an empty list start at -1 and skip the loop.
    for (int i = static_cast<int>(tasks.started.size()) - 1; i >= 0; --i)
      if (tasks.started[i].handle->name() == name) return i;
    return -1;
  }

  // Per-test data folder from SetUp.
  fs::path home_;
  test::FakePanes panes;
  test::FakeDialogs dialogs;
  test::FakeTasks tasks;
  FakeReaderView view;
  FakeService service;
  // Held by pointer so SetUp can build it after the fakes and TearDown can destroy it before the
  // folder is removed.
  std::unique_ptr<TPagoraLib> session;
  AppState state;
  // Reset first in TearDown, since it refers to the session, the state and the fakes.
  std::unique_ptr<TReader> reader;
};

// ---------------------------------------------------------------- borrowing

TEST_F(ReaderTest, BorrowFromDetailRunsItsStepsInOrderAndOpensTheFirstTab) {
  borrow("11");
  // The permission request starts only after the download task, so no loan is asked for until the
  // book is in hand.
  EXPECT_EQ(tasks.names(), (std::vector<std::string>{"bookDownload", "readPermission"}));
  EXPECT_EQ(tasks.started[0].handle->param("nama_pc_file"), "book11.pdf");
  EXPECT_EQ(tasks.started[1].handle->param("id"), "11");
  EXPECT_EQ(service.calls, (std::vector<std::string>{"book book11.pdf", "permission 11"}));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(reader->OpenBookCount(), 1);
  ASSERT_TRUE(view.tabHoldsBook(0));
  EXPECT_EQ(view.caption[0], "Buku 11");
  EXPECT_EQ(view.active, 0);
  // Labels read page index plus one over the total: index 0 of 230 shows "1/230".
  EXPECT_EQ(view.label, "1/230");
  // A new tab starts at zoom 2, and the shared zoom box shows the active tab's value.
  EXPECT_EQ(view.zoom[0], 2);
  EXPECT_EQ(view.zoomBox, 2);
  EXPECT_FALSE(view.selection[0]);
  EXPECT_TRUE(view.autoPage);
  EXPECT_TRUE(view.autoChange[0]);
  EXPECT_TRUE(view.idleRunning[0] && view.checkingRunning[0]);
  // Both per-tab timers are started under names built from "TabSheet1", the name of tab 0.
  EXPECT_NE(std::find(view.log.begin(), view.log.end(), "timers TabSheet1_TimerIdle TabSheet1_TimerChecking"),
            view.log.end());
  // Bringing the reader to front is the last logged step, after the timers start.
  EXPECT_EQ(view.log.back(), "reader in front");
  EXPECT_FALSE(view.progressShown);

  const TDetailBook* book = reader->registry().bookOfTab(0);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->id, "11");
  EXPECT_EQ(book->id_baca, "L11");
  EXPECT_EQ(book->halaman_total, 230);
  EXPECT_EQ(book->rate, 4);
  // Settings are looked up by tab name here and by tab index elsewhere; both must reach the same
  // record.
  const TReaderSettings* s = reader->registry().settingsOf("TabSheet1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->CurrentPage, "1/230");
  EXPECT_EQ(s->IdBaca, "L11");
  EXPECT_EQ(s->ReadStatus, 1);
  // With no saved document, annotations and copied text start as an empty list tagged with the
  // book id.
  EXPECT_EQ(s->AnnotationObject.dump(), R"({"id_konten":"11","data":[]})");
  EXPECT_EQ(s->TextCopyObject.dump(), R"({"id_konten":"11","data":[]})");
  EXPECT_FALSE(s->AnnotationsUnavailable);
  // "baca" leaves the detail pane in front, its page reloaded behind the reader.
  EXPECT_EQ(panes.log, (std::vector<std::string>{"load Chromium3 " + path("detail.html")}));
}

TEST_F(ReaderTest, DownloadAndPermissionFailuresShowTheirMessageAndOpenNothing) {
  HttpResult noAnswer;
  noAnswer.error = "Couldn't connect to server";
  // Each row names a fault, the download and permission answers that cause it, the one message and
  // kind expected first, and the pane log afterwards.
  struct Row {
    const char* name;
    HttpResult book;
    Json permission;
    std::string text;
    DialogKind kind;
    std::vector<std::string> panes;
  };
  const std::string detail = "load Chromium3 " + path("detail.html");
  // The no-answer row carries #671 with the transport's error text; the bad-status and empty-body
  // rows carry #672 with the HTTP status. Among these rows, only the auth row leaves the detail
  // pane for the login page.
  const std::vector<Row> rows = {
      {"no answer", noAnswer, Json(), "Koneksi ke server terputus. Coba lagi. (#671: Couldn't connect to server)",
       DialogKind::Error, {detail}},
      {"bad status", answer(404, "gone"), Json(),
       "Server menolak permintaan ini. Jika terus terjadi, hubungi perpustakaan. (#672: HTTP 404)", DialogKind::Error,
       {detail}},
      {"empty body", answer(200, ""), Json(), "Jawaban server tidak lengkap. Coba lagi. (#672: HTTP 200)",
       DialogKind::Error, {detail}},
      {"refused", answer(200, "pdf:3"), Json{{"code", "500"}, {"msg", "Buku sedang dipinjam"}},
       "Buku sedang dipinjam", DialogKind::Warning, {detail}},
      {"auth failed", answer(200, "pdf:3"), Json{{"code", "500"}, {"msg", "Auth Failed"}},
       ReaderAuthFailed, DialogKind::Error,
       {"show Chromium1", "load Chromium1 " + path("login.html")}},
      {"broken book", answer(200, "broken"), permissionAnswer("L1"), "Error Exception #1287 : not a PDF",
       DialogKind::Error, {detail}},
  };
  // The rows share one fixture, so every log the checks read is cleared first; reusing id "1"
  // works because each failing row must leave tab 0 free.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    panes.log.clear();
    dialogs.shown.clear();
    service.calls.clear();
    service.book = row.book;
    borrow("1", row.permission.is_null() ? permissionAnswer("L1") : row.permission);
    // Only a granted permission makes a loan; in this table that is the broken-book row, whose
    // permission is the ordinary grant.
    const bool lent = jstr(row.permission, "code") == "200";
    // A loan the service issued for a book that would not open is handed back.
    ASSERT_EQ(dialogs.shown.size(), lent ? 2u : 1u);
    EXPECT_EQ(dialogs.shown[0].text, row.text);
    if (lent) {
      EXPECT_EQ(dialogs.shown[1].text, LoanHandedBackText);
      // Handing a loan back shows as a status report of 0 for its loan id.
      EXPECT_EQ(service.calls.back(), "status L1 0");
    }
    EXPECT_EQ(dialogs.shown[0].kind, row.kind);
    EXPECT_EQ(panes.log, row.panes);
    // Nothing half-open: no book, no state, no count, the tab is free.
    EXPECT_EQ(reader->OpenBookCount(), 0);
    EXPECT_TRUE(reader->registry().books.empty());
    EXPECT_TRUE(reader->registry().settings.empty());
    EXPECT_FALSE(view.tabHoldsBook(0));
    // firstFreeTab 0 shows the failed borrow did not keep tab 0 reserved.
    EXPECT_EQ(reader->firstFreeTab(), 0);
    EXPECT_FALSE(view.progressShown);
  }
}

// borrowDetailResult handles a finished detail task for the named section, reading whatever detail
// answer the session holds at that moment.
TEST_F(ReaderTest, DetailCompletionOfChartAndSentenceStarts) {
  test::FakeTasks detailTasks;
  auto detailTask = std::make_shared<TaskHandle>("detail", Json{{"id_konten", "5"}, {"from", "home"}});

  session->FDetailContentJson = Json{{"code", "500"}, {"msg", "Auth Failed"}};
  reader->borrowDetailResult("bacaSection", *detailTask);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{ReaderAuthFailed}));
  EXPECT_EQ(panes.log, (std::vector<std::string>{"show Chromium1", "load Chromium1 " + path("login.html")}));
  // An auth failure sends the member to the login page and starts no download.
  EXPECT_TRUE(tasks.started.empty());

  dialogs.shown.clear();
  panes.log.clear();
  // Any other refusal shows the service's own msg as an error and leaves the panes alone.
  session->FDetailContentJson = Json{{"code", "500"}, {"msg", "Konten tidak ada"}};
  reader->borrowDetailResult("bacaSection", *detailTask);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Konten tidak ada"}));
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  EXPECT_TRUE(panes.log.empty());

  // A chart start: the loading page, the download, and the chart pane after opening.
  dialogs.shown.clear();
  session->FDetailContentJson = detailAnswer("5");
  service.permission = permissionAnswer("L5", 7);
  reader->borrowDetailResult("bacaSection", *detailTask);
  // A valid answer shows the loading page at once; Chromium6 is shown only after the book opens,
  // just before the detail page reloads.
  EXPECT_EQ(panes.log, (std::vector<std::string>{"show Chromium3", "load Chromium3 " + path("loading.html")}));
  tasks.runAll();
  EXPECT_EQ(panes.log.back(), "load Chromium3 " + path("detail.html"));
  EXPECT_EQ(panes.log[panes.log.size() - 2], "show Chromium6");
  EXPECT_EQ(reader->OpenBookCount(), 1);
}

TEST_F(ReaderTest, SentenceHitOpensAtItsPageWithTheKeywordAndNoResumeQuestion) {
  int& hitPage = state.SearchHitPage;
  std::string& keyword = state.SearchHitKeyword;
  // The search hit's page index and keyword are handed over through AppState.
  hitPage = 41;
  keyword = "fotosintesis";
  session->FDetailContentJson = detailAnswer("9");
  service.permission = permissionAnswer("L9", 7);
  auto detailTask = std::make_shared<TaskHandle>("detail", Json{{"id_konten", "9"}, {"from", "home"}});
  reader->borrowDetailResult("bacaKalimat", *detailTask);
  // Cleared as soon as this borrow takes it, so a later borrow cannot reuse the hit.
  EXPECT_EQ(hitPage, 0);  // belongs to this borrow now
  tasks.runAll();
  EXPECT_TRUE(dialogs.shown.empty());  // no resume question
  // Opens at the hit's index 41 although the permission recorded page 7, and the resume question
  // is skipped.
  EXPECT_EQ(view.page[0], 41);
  EXPECT_EQ(view.label, "42/230");  // index plus one, like every label
  EXPECT_EQ(view.search, "fotosintesis");
  EXPECT_EQ(view.highlight[0], "fotosintesis");
  EXPECT_EQ(reader->registry().settingsOf(0)->CurrentPage, "42/230");
  EXPECT_EQ(panes.log[panes.log.size() - 2], "show Chromium7");

  // A later plain borrow is not sent to an old hit page.
  dialogs.answers = {DialogAnswer::No};
  // No answers the resume question raised by page index 3, so this plain borrow opens at index 0
  // in tab 1.
  borrow("10", permissionAnswer("L10", 3));
  EXPECT_EQ(view.page[1], 0);
  EXPECT_EQ(view.label, "1/230");
}

TEST_F(ReaderTest, ResumeQuestionOnlyForARecordedPage) {
  struct Row {
    int pageIndex;
    std::deque<DialogAnswer> answers;
    bool asked;
    int page;
    std::string label;
  };
  // Page index 0 means nothing recorded, so no question; with 7, Yes opens index 7 shown as
  // "8/230" and No opens at the start.
  const std::vector<Row> rows = {{0, {}, false, 0, "1/230"},
                                 {7, {DialogAnswer::Yes}, true, 7, "8/230"},
                                 {7, {DialogAnswer::No}, true, 0, "1/230"}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pageIndex);
    dialogs.shown.clear();
    dialogs.answers = row.answers;
    // A fresh book id per row opens each borrow in a new tab; the loan id "L" is shared, and these
    // checks do not read it.
    borrow(std::to_string(++n), permissionAnswer("L", row.pageIndex));
    // Reads the tab the borrow made active, since each row opens into the next free tab.
    const int tab = view.active;
    ASSERT_GE(tab, 0);
    EXPECT_EQ(!dialogs.shown.empty(), row.asked);
    if (row.asked) {
      // The question gives the page as a label number: index 7 becomes 8 of 230.
      EXPECT_EQ(dialogs.shown[0].text, "Lanjut ke halaman terakhir yang anda baca (halaman 8 dari 230)?");
      EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::YesNo);
    }
    EXPECT_EQ(view.page[tab], row.page);
    EXPECT_EQ(view.label, row.label);
  }
}

TEST_F(ReaderTest, FirstFreeTabAndTheLimit) {
  borrow("1");
  borrow("2");
  borrow("3");
  EXPECT_EQ(reader->OpenBookCount(), 3);
  EXPECT_EQ(reader->registry().bookOfTab(2)->id, "3");
  // -1 means no free tab: three open books fill the limit.
  EXPECT_EQ(reader->firstFreeTab(), -1);

  // Return the middle one; the next book goes there and the others stay.
  view.active = 1;
  reader->btnReturnClick();
  EXPECT_EQ(reader->OpenBookCount(), 2);
  // Returning leaves the other tabs and their books where they were, not shifted down.
  EXPECT_TRUE(view.holds[0] && !view.holds[1] && view.holds[2]);
  EXPECT_EQ(reader->registry().bookOfTab(0)->id, "1");
  EXPECT_EQ(reader->registry().bookOfTab(2)->id, "3");
  borrow("4");
  // The next borrow takes the lowest free tab, the one just emptied.
  EXPECT_EQ(reader->registry().bookOfTab(1)->id, "4");
  EXPECT_EQ(reader->OpenBookCount(), 3);
}

TEST_F(ReaderTest, TwoBorrowsPastTheLimitCheckTheSecondFindsNoTab) {
  borrow("1");
  borrow("2");
  // Both requested while two books are open: both passed the limit.
  session->FDetailContentJson = detailAnswer("3");
  // Two downloads started back to back while two books are open, each with its own detail answer.
  reader->startBookDownload();
  session->FDetailContentJson = detailAnswer("4");
  reader->startBookDownload();
  // One permission answer serves both; its loan id "L" is the one later handed back.
  service.permission = permissionAnswer("L");
  dialogs.shown.clear();
  panes.log.clear();
  tasks.runAll();
  EXPECT_EQ(reader->OpenBookCount(), 3);
  EXPECT_EQ(reader->registry().books.size(), 3u);
  EXPECT_EQ(reader->registry().settings.size(), 3u);
  EXPECT_EQ(reader->registry().bookOfTab(2)->id, "3");
  // Book 3 finished first and took the last tab; book 4 found none and is not registered.
  EXPECT_EQ(reader->registry().books.count("4"), 0u);
  // The loan the service issued for the book without a tab goes back at once.
  EXPECT_EQ(service.calls.back(), "status L 0");
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{LimitText}));
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Warning);
  EXPECT_EQ(panes.log.back(), "load Chromium3 " + path("detail.html"));
}

TEST_F(ReaderTest, EachBorrowKeepsItsOwnDetailAnswer) {
  // The member opens another detail page while the book downloads.
  session->FDetailContentJson = detailAnswer("1");
  // The borrow must keep its own copy of this detail answer, because the next line replaces it
  // before any task runs.
  reader->startBookDownload();
  session->FDetailContentJson = detailAnswer("2");
  service.permission = permissionAnswer("L1");
  tasks.runAll();
  EXPECT_EQ(reader->registry().bookOfTab(0)->id, "1");
  EXPECT_EQ(view.caption[0], "Buku 1");
  EXPECT_EQ(service.calls, (std::vector<std::string>{"book book1.pdf", "permission 1"}));
}

// ---------------------------------------------------------------- annotations

TEST_F(ReaderTest, SavedAnnotationsAreLoadedAndNeverReplacedAfterAFailedDownload) {
  // A stored document with one highlight, served by the annotation download when a row's answer
  // carries it.
  const std::string doc = R"({"id_konten":"1","data":[{"type":"HIGHLIGHT","page":0}]})";
  struct Row {
    const char* name;
    HttpResult annotations;
    bool loaded;
  };
  HttpResult noAnswer;
  noAnswer.error = "timeout";
  // In these rows, the two 200 answers holding a JSON object load, with or without a UTF-8 byte
  // order mark; a timeout, a 404, an empty body or a JSON array leaves the book open with
  // AnnotationsUnavailable set.
  const std::vector<Row> rows = {{"plain", answer(200, doc), true},
                                 {"utf-8 mark", answer(200, "\xEF\xBB\xBF" + doc), true},
                                 {"no answer", noAnswer, false},
                                 {"not found", answer(404, doc), false},
                                 {"empty file", answer(200, ""), false},
                                 {"not an object", answer(200, "[1,2]"), false}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    service.calls.clear();
    service.annotations = row.annotations;
    const std::string id = std::to_string(++n);
    // An address in file_anotasi makes the reader fetch it after the book and the permission, so
    // it is the third call.
    borrow(id, permissionAnswer("L" + id, 0, "http://host/anotasi/" + id + ".json"));
    const int tab = view.active;
    const TReaderSettings* s = reader->registry().settingsOf(tab);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(service.calls[2], "annotations http://host/anotasi/" + id + ".json");
    EXPECT_EQ(s->AnnotationsUnavailable, !row.loaded);
    // When not loaded, the document in memory is the empty one for this id: row three gives
    // {"id_konten":"3","data":[]}.
    EXPECT_EQ(s->AnnotationObject.dump(), row.loaded ? doc : R"({"id_konten":")" + id + R"(","data":[]})");

    // The return still goes, but an unfetched document never overwrites the saved one.
    service.calls.clear();
    reader->btnReturnClick();
    tasks.runAll();
    // The return call carries loan id, book id and page index: "return L3 3 0" for row three.
    std::vector<std::string> expected = {"return L" + id + " " + id + " 0"};
    // saveAnnotation is left out when the stored document never arrived, so the empty one in
    // memory cannot overwrite it; saveCopyText still goes.
    if (row.loaded) expected.push_back("saveAnnotation");
    expected.push_back("saveCopyText");
    EXPECT_EQ(service.calls, expected);
  }
}

TEST_F(ReaderTest, NoSavedAnnotationsMeansNoDownloadAndAnEmptyDocument) {
  borrow("1", permissionAnswer("L1", 0, "0"));
  // With file_anotasi "0", no annotation download follows the permission call.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"book book1.pdf", "permission 1"}));
  const TReaderSettings* s = reader->registry().settingsOf(0);
  EXPECT_EQ(s->AnnotationObject.dump(), R"({"id_konten":"1","data":[]})");
  EXPECT_FALSE(s->AnnotationsUnavailable);
}

TEST(AnnotationText, ByteOrderMarksSelectTheEncoding) {
  // Lengths are given because the literals hold NUL bytes, which would otherwise end the string at
  // the first one.
  const std::string le("\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}\0", 20);
  const std::string be("\xFE\xFF\0{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}", 20);
  // Both byte orders must decode to the same UTF-8 JSON.
  EXPECT_EQ(parseAnnotationText(le).dump(), "{\"a\":\"\xC3\xA9\"}");
  EXPECT_EQ(parseAnnotationText(be).dump(), "{\"a\":\"\xC3\xA9\"}");
  // Empty or unparsable text yields a null Json, not an exception.
  EXPECT_TRUE(parseAnnotationText("").is_null());
  EXPECT_TRUE(parseAnnotationText("nonsense").is_null());
}

// ---------------------------------------------------------------- timers

TEST(TickRules, ReportEvery300AndIdleLimitAt1800) {
  // Exercises the tick rules on a bare settings record without a reader, one loop pass per timer
  // period.
  TReaderSettings s;
  int reports = 0, tick = 0, firstReport = 0;
  bool idle = false;
  int idleAt = 0;
  for (tick = 1; tick <= 1801; ++tick) {
    if (tickChecking(s)) {
      if (!firstReport) firstReport = tick;
      ++reports;
      // Sets the timer back to running, as the reader does when a report completes, so the next
      // count can begin.
      s.TimerCheckingRunning = true;
    }
    // Once idle fires the loop stops asking, so idleAt keeps the first tick.
    if (!idle && tickIdle(s)) {
      idle = true;
      idleAt = tick;
    }
  }
  // The first report fires on tick 301 and the next ones every 301 ticks, five within 1801 ticks.
  EXPECT_EQ(firstReport, 301);
  EXPECT_EQ(reports, 5);  // 301, 602, 903, 1204, 1505
  // The idle limit trips on tick 1801, one past 1800, setting ReadStatus to 0 and stopping the
  // idle timer.
  EXPECT_EQ(idleAt, 1801);
  EXPECT_EQ(s.ReadStatus, 0);
  EXPECT_FALSE(s.TimerIdleRunning);
}

TEST_F(ReaderTest, ReportsStatusOneWhileReadingAndPointerMovementKeepsTheBook) {
  borrow("1");
  const std::string idle = "TabSheet1_TimerIdle", checking = "TabSheet1_TimerChecking";
  // 300 ticks start no report; the 301st does, as in TickRules.
  tick(checking, 300);
  EXPECT_EQ(lastTask("Update"), -1);
  tick(checking, 1);
  const int u = lastTask("Update");
  ASSERT_GE(u, 0);
  // The report carries the loan id and the tab's name so its completion can find the tab again.
  EXPECT_EQ(tasks.started[u].handle->param("id_baca"), "L1");
  EXPECT_EQ(tasks.started[u].handle->param("key"), "TabSheet1");
  EXPECT_FALSE(view.checkingRunning[0]);  // paused while the report is out
  tasks.run(u);
  // A book being read reports status 1.
  EXPECT_EQ(service.calls.back(), "status L1 1");
  EXPECT_TRUE(view.checkingRunning[0]);

  // Moving the pointer once a minute for an hour keeps the book open.
  for (int minute = 0; minute < 60; ++minute) {
    // Sixty rounds of 60 idle ticks and one pointer move: 3600 periods in all, yet the count never
    // reaches the limit because each move resets it.
    tick(idle, 60);
    reader->PDFViewMouseMove(0);
  }
  EXPECT_EQ(reader->registry().settingsOf(0)->ReadStatus, 1);
  EXPECT_TRUE(view.idleRunning[0]);
  // Page changes and other events do not count as movement.
  reader->btnNextClick();
  // The page turn before this did not reset the idle count, so 1801 idle ticks return the book.
  tick(idle, 1801);
  EXPECT_EQ(reader->registry().settingsOf(0), nullptr);  // gone back
  EXPECT_FALSE(view.idleRunning[0]);
}

TEST_F(ReaderTest, AnIdleBookGoesBackThroughTheReturnPathWithItsWork) {
  borrow("1");
  borrow("2");  // shown; the first one counts on behind it
  // Pointer movement in tab 1 must not reset tab 0's idle count.
  reader->PDFViewMouseMove(1);
  TReaderSettings* s = reader->registry().settingsOf(0);
  // Work added to the idle book must still be sent when it goes back.
  s->AnnotationObject["data"].push_back({{"type", "HIGHLIGHT"}, {"page", 0}});
  s->TextCopyObject["data"].push_back({{"page", 0}, {"text", "kutipan"}});
  service.calls.clear();
  dialogs.shown.clear();
  for (int t = 0; t < 1800; ++t) {
    reader->TimerTick("TabSheet1_TimerIdle");
    reader->TimerTick("TabSheet1_TimerChecking");
    // Runs each new report as soon as it starts, so the checking timer resumes and reports keep
    // coming during the loop.
    if (int u = lastTask("Update"); u >= 0 && !tasks.started[u].done) tasks.run(u);
  }
  // After 1800 ticks the book is still held; the 1801st returns it, as in TickRules.
  EXPECT_TRUE(view.holds[0]);  // not yet: one more tick
  reader->TimerTick("TabSheet1_TimerIdle");
  EXPECT_FALSE(view.holds[0]);
  EXPECT_TRUE(view.holds[1]);
  EXPECT_EQ(reader->OpenBookCount(), 1);
  EXPECT_EQ(reader->registry().settingsOf(0), nullptr);
  EXPECT_EQ(reader->registry().bookOfTab(1)->id, "2");
  // The member is told by title which book went back.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{idleReturnedText("Buku 1")}));
  tasks.runAll();
  std::vector<std::string> sent;
  // Drops the status reports made during the loop, leaving the return chain.
  for (const auto& c : service.calls)
    if (c.rfind("status ", 0) != 0) sent.push_back(c);
  EXPECT_EQ(sent, (std::vector<std::string>{"return L1 1 0", "saveAnnotation", "saveCopyText"}));
  // The annotation body is sent first and the copy log second.
  EXPECT_EQ(parseObject(service.bodies[0])["data"][0]["type"], "HIGHLIGHT");
  EXPECT_EQ(parseObject(service.bodies[1])["data"][0]["text"], "kutipan");
  // Nothing stays owed once all three steps succeed.
  EXPECT_EQ(reader->PendingReturns(), 0);
}

TEST_F(ReaderTest, ReportCompletionAfterAReturnIsIgnored) {
  borrow("1");
  tick("TabSheet1_TimerChecking", 301);
  const int u = lastTask("Update");
  reader->btnReturnClick();
  dialogs.shown.clear();
  // Book 1's report completes only after the book was returned; the reader must ignore it and show
  // nothing.
  tasks.run(u);
  EXPECT_TRUE(dialogs.shown.empty());

  // Nor may a report of status 0 close a book opened meanwhile in the same tab.
  borrow("2");
  // Forces the next report for book 2 to carry status 0.
  reader->registry().settingsOf(0)->ReadStatus = 0;
  tick("TabSheet1_TimerChecking", 301);
  const int u2 = lastTask("Update");
  reader->btnReturnClick();
  // Book 3 opens in the same tab 0 before book 2's report completes.
  borrow("3");
  ASSERT_TRUE(view.holds[0]);
  dialogs.shown.clear();
  tasks.run(u2);
  // The stale report still reached the service for L2, but its completion must not close book 3.
  EXPECT_EQ(service.calls.back(), "status L2 0");
  EXPECT_TRUE(view.holds[0]);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(reader->OpenBookCount(), 1);
}

// ---------------------------------------------------------------- navigation

TEST_F(ReaderTest, NavigationZoomAndTheTabSwitch) {
  borrow("1");
  reader->btnNextClick();
  EXPECT_EQ(view.label, "2/230");
  reader->btnPreviousClick();
  // Two steps back from index 1 stop at 0: there is no page before the first.
  reader->btnPreviousClick();
  EXPECT_EQ(view.label, "1/230");
  EXPECT_EQ(view.page[0], 0);
  // Eleven steps forward from index 0 end on index 11, read back later as "12/230".
  for (int i = 0; i < 11; ++i) reader->btnNextClick();
  reader->cmbZoomChange(3);
  EXPECT_EQ(view.zoom[0], 3);
  reader->CheckAutoPageClick(false);
  EXPECT_FALSE(view.autoChange[0]);
  view.search = "kata";
  reader->btnSearchNextClick();
  tasks.runAll();

  borrow("2");
  // The new tab starts with its own defaults, and the shared controls show them.
  EXPECT_EQ(view.label, "1/230");
  EXPECT_EQ(view.zoomBox, 2);
  EXPECT_TRUE(view.autoPage);

  view.active = 0;
  // Switching back restores tab 0's page, zoom, search text and auto-page setting into the shared
  // controls.
  reader->PageControl1Change();
  EXPECT_EQ(view.label, "12/230");
  EXPECT_EQ(view.zoomBox, 3);
  EXPECT_EQ(view.zoom[0], 3);
  EXPECT_EQ(view.search, "kata");
  EXPECT_FALSE(view.autoPage);

  // Highlighter mode keeps text selection across a switch.
  reader->registry().settingsOf(0)->CurrentTool = AnnotTool::Highlight;
  // Only the settings record was changed above; the switches must apply it.
  view.active = 1;
  reader->PageControl1Change();
  // The highlighter is hidden while a tab that does not use it is active.
  EXPECT_FALSE(view.tools[AnnotTool::Highlight]);
  view.active = 0;
  reader->PageControl1Change();
  EXPECT_TRUE(view.selection[0]);
  EXPECT_TRUE(view.tools[AnnotTool::Highlight]);
}

TEST_F(ReaderTest, ControlsWithoutABookChangeNothing) {
  reader->btnNextClick();
  reader->cmbZoomChange(3);
  view.autoPage = true;
  // With no book, the auto-page box is set back to off.
  reader->CheckAutoPageClick(true);
  EXPECT_FALSE(view.autoPage);
  view.search = "x";
  reader->btnSearchNextClick();
  reader->btnReturnClick();
  // No task and no dialog: each control does nothing when no book is open.
  EXPECT_TRUE(tasks.started.empty());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ReaderTest, InBookSearchGoesMatchByMatchCountsMatchesAndSaysWrapsBesideTheBox) {
  // SearchBusy is set while a search worker runs and blocks a second search.
  bool& busy = state.SearchBusy;
  // Fake page text by index. The results row below shows each page's text begins with "page N ",
  // so a match at the start of the words begins at 7.
  view.words = {{1, "Fotosintesis"}, {4, "fotosintesis fotosintesis"}, {6, "other"}};
  borrow("1");
  // One member's session, row after row: where each search starts depends on the match shown before.
  struct Row {
    int from;
    int direction;
    std::string keyword;
    bool worker;  // false: the next match is on the page shown
    int expectedPage;
    int expectedStart;
    std::string status;
  };
  // "fotosintesis" ignores case: page 1 once, page 4 twice (starts 7 and 20), page 9 once, four in
  // all. The status gives the match's place among them and says when a search wrapped past the
  // last or the first page.
  const std::vector<Row> rows = {
      {0, 1, "fotosintesis", true, 1, 7, "1 dari 4"},
      {1, 1, "fotosintesis", true, 4, 7, "2 dari 4"},  // past the match shown
      {4, 1, "fotosintesis", false, 4, 20, "3 dari 4"},  // the next one on the same page
      {4, 0, "fotosintesis", false, 4, 7, "2 dari 4"},
      {4, 0, "fotosintesis", true, 1, 7, "1 dari 4"},
      {1, 0, "fotosintesis", true, 9, 7, "4 dari 4, dilanjutkan dari akhir"},
      {9, 1, "fotosintesis", true, 1, 7, "1 dari 4, dilanjutkan dari awal"},
      {5, 0, "FOTOSINTESIS", true, 4, 20, "3 dari 4"},  // another spelling: searched afresh
      {6, 1, "other", true, 6, 7, "1 dari 1"},           // a match on the shown page is found
      {6, 1, "other", true, 6, 7, "1 dari 1, dilanjutkan dari awal"},  // the only one, round the end
      {3, 1, "tidak ada", true, 3, -1, "Tidak Ditemukan"},
      {229, 1, "page", true, 229, 0, "230 dari 230"},
      {229, 1, "page", true, 0, 0, "1 dari 230, dilanjutkan dari awal"},
      {0, 0, "page", true, 229, 0, "230 dari 230, dilanjutkan dari akhir"},
      {0, 1, "sintesis", true, 1, 11, "1 dari 4"},  // part of a word: found and marked alike
  };
  // Added after the table but before the loop, so every row sees four matches.
  view.words[9] = "FotoSintesis";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keyword + " from " + std::to_string(row.from) + " direction " + std::to_string(row.direction));
    // Each search starts from the page shown, set here per row.
    view.page[0] = row.from;
    view.search = row.keyword;
    const std::size_t before = tasks.started.size();
    // direction 1 searches forward, 0 backward.
    if (row.direction == 1) reader->btnSearchNextClick();
    else reader->btnSearchPreviousClick();
    if (row.worker) {
      EXPECT_TRUE(busy);
      const int s = lastTask("searchWorker");
      ASSERT_GE(s, static_cast<int>(before));
      EXPECT_EQ(tasks.started[s].handle->param("keyword"), row.keyword);
      EXPECT_EQ(tasks.started[s].handle->intParam("direction"), row.direction);
      // A second click while it runs does nothing.
      reader->btnSearchNextClick();
      // The second click started no new worker, since the busy flag was still set.
      EXPECT_EQ(lastTask("searchWorker"), s);
      tasks.run(s);
    } else {
      // A later match on the page shown is found without a worker.
      EXPECT_EQ(lastTask("searchWorker") < static_cast<int>(before), true);
    }
    EXPECT_FALSE(busy);  // the match is shown at once; counting goes on in the background
    EXPECT_EQ(view.page[0], row.expectedPage);
    if (row.expectedStart >= 0) {
      EXPECT_EQ(view.shownMatch[0].page, row.expectedPage);
      EXPECT_EQ(view.shownMatch[0].start, row.expectedStart);
      EXPECT_EQ(view.highlight[0], row.keyword);
    }
    // Counting runs as its own task, so the status text settles only after these run.
    tasks.runAll();
    EXPECT_EQ(view.searchStatus, row.status);
    EXPECT_TRUE(dialogs.shown.empty());  // nothing in a window of its own
  }
  // The results list: every match, and a click shows it.
  ASSERT_EQ(view.results[0].size(), 4u);
  // The list holds the last keyword's matches, "sintesis" at start 11 on page 1, at 11 and 24 on
  // page 4 and at 11 on page 9; entry 2 is the second one on page 4, length 8.
  EXPECT_EQ(view.results[0][2], (SearchMatch{4, 24, 8, "page 4 fotosintesis fotosintesis"}));
  // A click shows that match and sets the status to its place, "3 dari 4".
  reader->SearchResultClick(2);
  EXPECT_EQ(view.page[0], 4);
  EXPECT_EQ(view.shownMatch[0].start, 24);
  EXPECT_EQ(view.searchStatus, "3 dari 4");
  // An index past the list moves nothing.
  reader->SearchResultClick(9);  // no such row
  EXPECT_EQ(view.page[0], 4);
  // Counted once per keyword that was found.
  const auto names = tasks.names();
  // Five keywords were found (fotosintesis, FOTOSINTESIS, other, page, sintesis); "tidak ada" was
  // not, so it was not counted.
  EXPECT_EQ(std::count(names.begin(), names.end(), "searchCount"), 5);
  EXPECT_EQ(reader->registry().settingsOf(0)->CurrentSearchKeyWord, "sintesis");

  // Enter starts a forward search; emptying the box clears the marks.
  view.page[0] = 0;
  view.search = "other";
  // 13 is the Enter key code; it runs a forward search like the next button.
  reader->edSearchKeyPress(13);
  tasks.runAll();
  EXPECT_EQ(view.page[0], 6);
  // Emptying the box also removes the marks from the page.
  reader->edSearchChange("");
  EXPECT_EQ(view.highlight[0], "");

  // A search still running when its book is returned moves nothing.
  view.page[0] = 0;
  view.search = "fotosintesis";
  reader->btnSearchNextClick();
  const int s = lastTask("searchWorker");
  // The book is returned while its search worker is still waiting to run.
  reader->btnReturnClick();
  borrow("2");  // a new book in the same tab
  ASSERT_TRUE(view.holds[0]);
  // The late worker finds a different book in tab 0 and must not move its page, yet it still
  // clears the busy flag.
  tasks.run(s);
  EXPECT_EQ(view.page[0], 0);
  EXPECT_FALSE(busy);
}

// ---------------------------------------------------------------- returning

TEST_F(ReaderTest, ReturnSendsReturnThenAnnotationsThenCopyLogOnlyAfterSuccess) {
  // Runs once with the return accepted and once with a 503; each pass borrows anew, since the
  // first pass ends with no book open.
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    borrow("1");
    // Forty-one steps forward leave the book on index 41, which the return sends as its page.
    for (int i = 0; i < 41; ++i) reader->btnNextClick();
    reader->registry().settingsOf(0)->TextCopyObject["data"].push_back({{"page", 41}, {"text", "kutipan"}});
    service.calls.clear();
    service.bodies.clear();
    // Queues one failing return answer; later returns get the fake's default answer.
    if (!accepted) service.returnResults = {answer(503, "")};
    dialogs.shown.clear();
    reader->btnReturnClick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Selesai dan kembalikan Buku Ini?");
    EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::YesNo);
    // Closed at once, before anything is sent.
    EXPECT_FALSE(view.holds[0]);
    // The tab is freed as soon as the member answers, before any call goes out.
    EXPECT_EQ(reader->OpenBookCount(), 0);
    EXPECT_TRUE(reader->registry().books.empty());
    EXPECT_TRUE(reader->registry().settings.empty());
    const int r = lastTask("bookReturn");
    ASSERT_GE(r, 0);
    const TaskHandle& h = *tasks.started[r].handle;
    EXPECT_EQ(h.param("id_baca"), "L1");
    EXPECT_EQ(h.param("id_konten"), "1");
    EXPECT_EQ(h.intParam("page_index"), 41);
    // The annotation document travels pretty-printed with tab indents.
    EXPECT_EQ(h.param("anotasi"), "{\n\t\"id_konten\": \"1\",\n\t\"data\": []\n}");
    EXPECT_EQ(h.intParam("activeIndex"), 0);
    // One return counts as in flight until its task runs.
    EXPECT_EQ(reader->ReturnsInFlight(), 1);
    tasks.run(r);
    EXPECT_EQ(reader->ReturnsInFlight(), 0);
    if (accepted) {
      // The return, then the annotations, then the copy log, each only after the previous one
      // succeeded.
      EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 41", "saveAnnotation", "saveCopyText"}));
      EXPECT_EQ(parseObject(service.bodies[1])["data"][0]["text"], "kutipan");
      EXPECT_EQ(dialogs.shown.size(), 1u);  // nothing shown afterwards
      EXPECT_EQ(reader->PendingReturns(), 0);
    } else {
      // Not taken: nothing else goes yet, but nothing is dropped either; the
      // member is told and the return waits for its next attempt.
      EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 41"}));
      ASSERT_EQ(dialogs.shown.size(), 2u);
      EXPECT_EQ(dialogs.shown[1].text, returnPendingText("Buku 1", "HTTP/1.1 503"));
      EXPECT_EQ(reader->PendingReturns(), 1);
      ASSERT_FALSE(view.retries.empty());
      // The first retry is scheduled after 5000 ms.
      EXPECT_EQ(view.retries.back().first, 5000);
    }
  }
}

TEST_F(ReaderTest, AnsweringNoKeepsTheBookAndItsTimers) {
  borrow("1");
  // No keeps the book: nothing closes and no return task starts.
  dialogs.answers = {DialogAnswer::No};
  reader->btnReturnClick();
  EXPECT_TRUE(view.holds[0]);
  EXPECT_TRUE(view.idleRunning[0] && view.checkingRunning[0]);
  EXPECT_EQ(reader->OpenBookCount(), 1);
  EXPECT_EQ(lastTask("bookReturn"), -1);
}

// ---------------------------------------------------------------- pending returns

// A returned book with one drawn item and one copied passage.
class PendingReturnTest : public ReaderTest {
 protected:
  // Borrows, steps to index 4, adds one PEN mark and one copied passage, then returns and runs
  // only the return task, leaving any scheduled retry unfired.
  void returnWithWork(const std::string& id = "1") {
    borrow(id);
    for (int i = 0; i < 4; ++i) reader->btnNextClick();
    TReaderSettings* s = reader->registry().settingsOf(view.active);
    s->AnnotationObject["data"].push_back({{"type", "PEN"}, {"page", 4}});
    s->TextCopyObject["data"].push_back({{"page", 4}, {"text", "kutipan"}});
    // Clears the logs so the checks see only what the return itself sent.
    service.calls.clear();
    service.bodies.clear();
    dialogs.shown.clear();
    reader->btnReturnClick();
    tasks.run(lastTask("bookReturn"));
  }
  // The back-off timer fires.
  void fireRetry() {
    ASSERT_FALSE(view.retries.empty());
    // Fires the newest scheduled retry by its id, then runs whatever it started.
    reader->retryReturn(view.retries.back().second);
    tasks.runAll();
  }
};

TEST_F(PendingReturnTest, EveryFaultKeepsTheReturnAndItGoesThroughOnceLifted) {
  // Book 1 at index 4, as returnWithWork leaves it.
  const std::string l = "return L1 1 4";
  struct Row {
    const char* name;
    std::deque<HttpResult> returns;
    std::deque<Json> annotations, copies;
    std::vector<std::string> firstCalls;   // until the fault
    std::vector<std::string> retryCalls;   // once it is lifted
  };
  // A well-formed refusal of a save step, given by the fake in place of its default answer.
  const Json refusal{{"code", "500"}, {"msg", "Gagal"}};
  // The first five rows fail the return itself, so nothing after it goes until the retry. The last
  // three fail a later step, and the retry starts at that step, so the return is not sent twice.
  const std::vector<Row> rows = {
      {"503", {answer(503, "")}, {}, {}, {l}, {l, "saveAnnotation", "saveCopyText"}},
      {"dropped connection", {noAnswer()}, {}, {}, {l}, {l, "saveAnnotation", "saveCopyText"}},
      {"truncated answer", {answer(200, R"({"code":"20)")}, {}, {}, {l}, {l, "saveAnnotation", "saveCopyText"}},
      {"not JSON", {answer(200, "<html>busy</html>")}, {}, {}, {l}, {l, "saveAnnotation", "saveCopyText"}},
      {"no code", {answer(200, R"({"msg":"ok"})")}, {}, {}, {l}, {l, "saveAnnotation", "saveCopyText"}},
      // A later step that fails is retried alone: the return is not sent twice.
      {"annotations refused", {}, {refusal}, {}, {l, "saveAnnotation"}, {"saveAnnotation", "saveCopyText"}},
      {"annotations without code", {}, {Json{{"msg", "?"}}}, {}, {l, "saveAnnotation"},
       {"saveAnnotation", "saveCopyText"}},
      {"copy log refused", {}, {}, {refusal}, {l, "saveAnnotation", "saveCopyText"}, {"saveCopyText"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    service.returnResults = row.returns;
    service.annotationAnswers = row.annotations;
    service.copyAnswers = row.copies;
    // Each row reads the newest retry, so older ones are cleared.
    view.retries.clear();
    returnWithWork();
    EXPECT_EQ(service.calls, row.firstCalls);
    EXPECT_EQ(reader->PendingReturns(), 1);
    ASSERT_EQ(dialogs.shown.size(), 2u);  // the question, then the notice
    EXPECT_EQ(dialogs.shown[1].kind, DialogKind::Warning);
    // Checks only the opening of the pending notice, which names the title.
    EXPECT_EQ(dialogs.shown[1].text.rfind("Pengembalian buku \"Buku 1\" belum sampai ke server", 0), 0u);
    // The book is closed all the same; its tab is free.
    EXPECT_FALSE(view.holds[0]);
    EXPECT_EQ(reader->OpenBookCount(), 0);

    service.calls.clear();
    service.bodies.clear();
    fireRetry();
    EXPECT_EQ(service.calls, row.retryCalls);
    EXPECT_EQ(reader->PendingReturns(), 0);
    // What the member made reached the service unchanged.
    const Json copy = parseObject(service.bodies.back());
    // In every row the copy log is the last body; when the annotations also went in the retry
    // there are two bodies, and the first holds the PEN mark.
    EXPECT_EQ(copy["data"][0]["text"], "kutipan");
    if (service.bodies.size() == 2) {
      EXPECT_EQ(parseObject(service.bodies[0])["data"][0]["type"], "PEN");
    }
    // Success after a retry is announced by title.
    EXPECT_EQ(dialogs.texts().back(), returnDoneText("Buku 1"));
  }
}

TEST_F(PendingReturnTest, RetriesBackOffAndStopAfterADayUntilTheNextSignIn) {
  std::int64_t clock = 1000000;
  // The reader reads time through this hook, so the test moves the clock by hand.
  reader->clockSeconds = [&clock] { return clock; };
  // Eight failing answers cover more than the six attempts made before the clock jump, so each of
  // those fails.
  for (int i = 0; i < 8; ++i) service.returnResults.push_back(answer(503, ""));
  returnWithWork();
  for (int i = 0; i < 5; ++i) fireRetry();
  std::vector<int> delays;
  for (const auto& [ms, id] : view.retries) delays.push_back(ms);
  // One delay per failed attempt: 5, 15 and 30 seconds, then held at 60 seconds.
  EXPECT_EQ(delays, (std::vector<int>{5000, 15000, 30000, 60000, 60000, 60000}));
  // Told once, not at every attempt; the annotations never went ahead of the return.
  EXPECT_EQ(dialogs.shown.size(), 2u);
  // Two dialogs, the confirm question and the first pending notice; later failures add none.
  EXPECT_EQ(std::count(service.calls.begin(), service.calls.end(), "saveAnnotation"), 0);
  EXPECT_EQ(reader->PendingReturns(), 1);
  // A day later it stops trying and says so; the work stays owed.
  clock += ReturnRetrySeconds;
  // After the clock passes the retry window, the next retry schedules nothing and says it has
  // given up.
  const auto before = view.retries.size();
  fireRetry();
  EXPECT_EQ(view.retries.size(), before);
  EXPECT_EQ(dialogs.texts().back(), returnGivenUpText("Buku 1"));
  EXPECT_EQ(reader->PendingReturns(), 1);
  service.calls.clear();
  // A leftover timer firing after giving up sends nothing.
  reader->retryReturn(view.retries.back().second);
  tasks.runAll();
  EXPECT_TRUE(service.calls.empty());
  // A sign-in starts it again.
  service.returnResults.clear();
  // retryPendingReturnsNow, the sign-in path, restarts the given-up return; with no failures
  // queued, all three steps go.
  reader->retryPendingReturnsNow();
  tasks.runAll();
  EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 4", "saveAnnotation", "saveCopyText"}));
  EXPECT_EQ(reader->PendingReturns(), 0);
  // A timer of a return that has since got through does nothing.
  const auto n = tasks.started.size();
  // A timer from before the success finds nothing owed and starts no task.
  reader->retryReturn(view.retries.back().second);
  EXPECT_EQ(tasks.started.size(), n);
}

TEST_F(PendingReturnTest, ARefusalIsToldApartFromAnOutageAndNeverAnnouncedAsSuccess) {
  struct Row {
    const char* name;
    std::deque<HttpResult> returns;  // before the refusal
    // After a timeout the earlier attempt may have reached the service, so a later "not found" is
    // read as arrived; an attempt flagged notSent reached nothing.
    bool refusalMeansArrived;        // the earlier attempt may have reached the service
  };
  const std::vector<Row> rows = {
      {"refused outright", {}, false},
      {"never connected, then refused", {[] {
                                            // A connect failure marked as never sent, built in
                                            // place by a lambda.
                                            HttpResult r = noAnswer("Couldn't connect to server");
                                            r.notSent = true;
                                            return r;
                                          }()},
       false},
      {"no answer, then refused", {noAnswer("Operation timed out")}, true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = std::to_string(++n);
    service.returnResults = row.returns;
    // Every return meets this refusal once the queued faults are used up.
    service.returnAnswer = Json{{"code", "500"}, {"msg", "Peminjaman tidak ditemukan"}};
    view.retries.clear();
    returnWithWork(id);
    // Rows with an earlier fault first fail, then meet the refusal on the retry.
    if (!row.returns.empty()) {
      EXPECT_EQ(reader->PendingReturns(), 1);
      service.calls.clear();
      dialogs.shown.clear();
      fireRetry();
    }
    // The loan is over either way, and the member's notes still went.
    const std::string ret = "return L" + id + " " + id + " 4";
    // Whatever the refusal means, the loan is treated as over, and the notes and copy log still
    // go.
    EXPECT_EQ(service.calls, (std::vector<std::string>{ret, "saveAnnotation", "saveCopyText"}));
    EXPECT_EQ(reader->PendingReturns(), 0);
    const auto texts = dialogs.texts();
    // A refusal no earlier arrival can explain is shown with the service's message; otherwise
    // nothing is shown for it.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), returnRefusedText("Buku " + id, "Peminjaman tidak ditemukan")),
              row.refusalMeansArrived ? 0 : 1);
    // For those rows the done notice must not appear.
    if (!row.refusalMeansArrived)
      EXPECT_EQ(std::count(texts.begin(), texts.end(), returnDoneText("Buku " + id)), 0);
  }
}

TEST_F(PendingReturnTest, AuthFailedFromAReportOrAReturnSignsOutAndKeepsTheReturnOwed) {
  int signedOut = 0;
  // Counts calls to the reader's sign-out hook.
  reader->onAuthFailed = [&] { ++signedOut; };
  borrow("1");
  // The read-status report says the sign-in is gone.
  service.statusAnswer = Json{{"code", "500"}, {"msg", "Auth Failed"}};
  tick("TabSheet1_TimerChecking", 301);
  // An Auth Failed answer to the status report signs out.
  tasks.run(lastTask("Update"));
  EXPECT_EQ(signedOut, 1);
  // Closes the open book before the return case below.
  reader->closeAll();
  service.statusAnswer = Json{{"code", "200"}};
  signedOut = 0;
  service.returnAnswer = Json{{"code", "500"}, {"msg", "Auth Failed"}};
  returnWithWork("2");
  EXPECT_EQ(signedOut, 1);
  EXPECT_EQ(reader->PendingReturns(), 1);
  // An auth failure schedules no retry; the return waits for retryPendingReturnsNow at the next
  // sign-in.
  EXPECT_TRUE(view.retries.empty());  // waits for a sign-in, not a timer
  // Annotations never go ahead of a return that was not accepted. Afterwards only the confirm
  // question is shown, with no pending notice added.
  EXPECT_EQ(std::count(service.calls.begin(), service.calls.end(), "saveAnnotation"), 0);
  // No "not yet at the server" notice on top of the sign-out's own message.
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(PendingReturnTest, ClosingWithReturnsPendingAsksFirst) {
  // true means the window may close.
  EXPECT_TRUE(reader->confirmClose());  // nothing pending: no question
  EXPECT_TRUE(dialogs.shown.empty());
  // Two connect failures: one for the return, one for the retry that the Yes answer starts.
  service.returnResults = {noAnswer(), noAnswer()};
  returnWithWork();
  dialogs.shown.clear();

  // Wait and retry now: the window stays and the return goes at once.
  dialogs.answers = {DialogAnswer::Yes};
  const auto before = tasks.started.size();
  // Yes keeps the window open, returning false, and starts one retry at once.
  EXPECT_FALSE(reader->confirmClose());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, closeWithPendingQuestion({"Buku 1"}));
  // The question must say that annotations and copied text are at stake.
  EXPECT_NE(dialogs.shown[0].text.find("anotasi dan salinan teks"), std::string::npos);
  EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::YesNo);
  EXPECT_EQ(tasks.started.size(), before + 1);
  tasks.runAll();  // still no answer
  EXPECT_EQ(reader->PendingReturns(), 1);

  // Close anyway.
  dialogs.answers = {DialogAnswer::No};
  // No closes regardless of the pending return.
  EXPECT_TRUE(reader->confirmClose());
}

TEST_F(PendingReturnTest, BorrowingABookWhoseReturnIsPendingFinishesTheReturnFirst) {
  // Two 503s: one for the first return, one for the retry the next borrow starts.
  service.returnResults = {answer(503, ""), answer(503, "")};
  returnWithWork();
  service.calls.clear();
  dialogs.shown.clear();
  // Still failing: the borrow waits for the return and says so.
  session->FDetailContentJson = detailAnswer("1");
  // Borrowing book 1 again first retries its owed return; while that fails, no download starts and
  // the tab stays empty.
  reader->startBookDownload();
  tasks.runAll();
  EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 4"}));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{BorrowWaitsForReturnText}));
  EXPECT_FALSE(view.holds[0]);

  // Through now: annotations and copy log, and only then the new loan.
  service.calls.clear();
  // The new loan gets its own id, "L1b", and a recorded page 4.
  service.permission = permissionAnswer("L1b", 4);
  // Answers are taken in order by the dialogs this borrow shows, ending with No for the resume
  // question raised by page index 4.
  dialogs.answers = {DialogAnswer::Ok, DialogAnswer::No};
  reader->startBookDownload();
  tasks.runAll();
  // The owed return completes all three steps before the book download and the new permission.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 4", "saveAnnotation", "saveCopyText",
                                                     "book book1.pdf", "permission 1"}));
  EXPECT_TRUE(view.holds[0]);
  EXPECT_EQ(reader->registry().bookOfTab(0)->id_baca, "L1b");
}

TEST_F(PendingReturnTest, DrawingOnABookWhoseStoredAnnotationsFailedIsMergedAndSaved) {
  const std::string url = "http://host/anotasi/1.json";
  const std::string stored = R"({"id_konten":"1","data":[{"type":"HIGHLIGHT","page":0}]})";
  // The stored document cannot be fetched when the book opens.
  service.annotations = noAnswer("timeout");
  borrow("1", permissionAnswer("L1", 0, url));
  // The member is told when the book opens.
  EXPECT_EQ(dialogs.texts().back(), AnnotationsUnavailableText);
  // A new mark drawn while the stored annotations are missing.
  reader->registry().settingsOf(0)->AnnotationObject["data"].push_back({{"type", "PEN"}, {"page", 2}});
  service.calls.clear();
  // The return tries the fetch again; while it fails, no saveAnnotation is sent, because that
  // would replace the stored document with only the new mark.
  reader->btnReturnClick();
  tasks.runAll();
  // Still unavailable: nothing is sent over the stored document; the rest waits.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 0", "annotations " + url}));
  EXPECT_EQ(reader->PendingReturns(), 1);

  service.calls.clear();
  service.bodies.clear();
  service.annotations = answer(200, stored);
  fireRetry();
  // Once fetched, the saved body is the stored list followed by the new mark, and then the copy
  // log goes.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"annotations " + url, "saveAnnotation", "saveCopyText"}));
  const Json saved = parseObject(service.bodies[0]);
  ASSERT_EQ(saved["data"].size(), 2u);
  EXPECT_EQ(saved["data"][0]["type"], "HIGHLIGHT");
  EXPECT_EQ(saved["data"][1]["type"], "PEN");
}

// ---------------------------------------------------------------- opening chain faults

TEST_F(ReaderTest, BytesThatDoNotOpenAsABookAreRefusedBeforeAnyLoan) {
  // Only bytes beginning "pdf:" open; the rows give three that do not.
  reader->bookOpens = [](const std::string& bytes) {
    return bytes.rfind("pdf:", 0) == 0 ? std::make_shared<OpenedBook>() : nullptr;
  };
  for (const std::string& bytes :
       {std::string("%PDF-1.4 truncated"), std::string("<html>error</html>"), std::string("\x00\x01\x02", 3)}) {
    SCOPED_TRACE(bytes);
    service.calls.clear();
    dialogs.shown.clear();
    service.book = answer(200, bytes);
    borrow("1");
    // A book that does not open ends the chain before any permission is asked, so there is no loan
    // to hand back.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"book book1.pdf"}));  // no read permission
    EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{BrokenBookText}));
    EXPECT_EQ(reader->OpenBookCount(), 0);
    EXPECT_FALSE(view.progressShown);
  }
}

TEST_F(ReaderTest, TheBookTheCheckOpenedGoesToTheViewAndIsLetGoOfWhateverTheLoanBecomes) {
  const OpenedBook* made = nullptr;
  std::weak_ptr<OpenedBook> alive;
  // Keeps a raw pointer to compare with what the view received, and a weak_ptr to see when the
  // last owner lets go.
  reader->bookOpens = [&](const std::string&) {
    auto book = std::make_shared<OpenedBook>();
    made = book.get();
    alive = book;
    return book;
  };
  struct Row {
    const char* name;
    Json permission;
    bool shown;
  };
  for (const Row& row : {Row{"lent", permissionAnswer("L1"), true},
                         Row{"refused", Json{{"code", "500"}, {"msg", "Buku sedang dipinjam"}}, false}}) {
    SCOPED_TRACE(row.name);
    view.opened = {};
    borrow("1", row.permission);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(view.tabHoldsBook(0), row.shown);
    // A refused loan shows nothing, so the view holds no book.
    EXPECT_EQ(view.opened[0], row.shown ? made : nullptr);
    // Nothing of the download is kept once the book is shown or refused.
    EXPECT_TRUE(alive.expired());
    // The weak reference has expired in both rows; closing all frees tab 0 for the next row.
    if (row.shown) reader->closeAll();
  }
}

TEST_F(ReaderTest, CancellingTheDownloadClosesItsProgressAndBorrowsNothing) {
  session->FDetailContentJson = detailAnswer("1");
  reader->startBookDownload();
  ASSERT_TRUE(view.progressShown);
  ASSERT_TRUE(view.cancelDownload);
  // The reader set this callback on the view when it showed the progress.
  view.cancelDownload();
  // Cancelling asks the running task to stop.
  EXPECT_TRUE(tasks.started[0].handle->stopRequested());
  tasks.runAll();
  EXPECT_FALSE(view.progressShown);
  // No permission task follows a cancelled download.
  EXPECT_EQ(tasks.names(), (std::vector<std::string>{"bookDownload"}));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(panes.log, (std::vector<std::string>{"load Chromium3 " + path("detail.html")}));
  EXPECT_EQ(reader->OpenBookCount(), 0);
}

TEST_F(ReaderTest, AWorkerThatThrowsStillEndsItsChain) {
  session->FDetailContentJson = detailAnswer("1");
  auto factory = service.factory();
  // Wraps the fake service so that only one of its functions throws.
  reader->serviceFactory = [factory](const ServiceContext& c) {
    ReaderService s = factory(c);
    s.downloadBookFile = [](const std::string&, const ProgressFn&) -> HttpResult {
      throw std::runtime_error("out of memory");
    };
    return s;
  };
  reader->startBookDownload();
  tasks.runAll();
  EXPECT_FALSE(view.progressShown);
  // An exception in the download is reported like a lost connection, #671 with the exception text,
  // and the progress closes.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Koneksi ke server terputus. Coba lagi. (#671: out of memory)"}));
  EXPECT_EQ(panes.log, (std::vector<std::string>{"load Chromium3 " + path("detail.html")}));

  // The permission step too: a message, and nothing opened.
  dialogs.shown.clear();
  reader->serviceFactory = [factory](const ServiceContext& c) {
    ReaderService s = factory(c);
    s.ReadPermissionRequest = [](const std::string&) -> Json { throw std::runtime_error("bad answer"); };
    return s;
  };
  reader->startBookDownload();
  tasks.runAll();
  // An exception in the permission step gives a plain error message with its text.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Error : bad answer"}));
  EXPECT_EQ(reader->OpenBookCount(), 0);
}

// Answers the resume question after running something in between, as a
// member's click would while the question is up.
class InterruptingDialogs : public test::FakeDialogs {
 public:
  using test::FakeDialogs::message;
  // Set by a test and run once, when the resume question appears.
  std::function<void()> duringResumeQuestion;
  DialogAnswer message(DialogKind kind, const std::string& text, DialogButtons buttons,
                       const std::string& caption) override {
    // Recognises the resume question by its opening words.
    if (text.rfind("Lanjut ke halaman terakhir", 0) == 0 && duringResumeQuestion) {
      // Moved out and cleared before running, so a dialog shown inside f cannot run it again, and
      // the test can check it was used.
      auto f = std::move(duringResumeQuestion);
      duringResumeQuestion = nullptr;
      f();
    }
    // The answer still comes from the base fake.
    return FakeDialogs::message(kind, text, buttons, caption);
  }
};

TEST(ReaderReentrancy, ASecondBacaWhileTheResumeQuestionIsUpJoinsTheFirst) {
  // A folder named by process id, so separate processes running this test do not share data.
  const fs::path home = fs::temp_directory_path() / ("tavirel-reenter-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  test::FakePanes panes;
  InterruptingDialogs dialogs;
  test::FakeTasks tasks;
  FakeReaderView view;
  FakeService service;
  {
    // Built inside a block so the reader and session are destroyed before the folder is removed.
    TPagoraLib session([](const std::string&) {}, &dialogs);
    AppState state;
    TReader reader(session, state, panes, dialogs, tasks, view);
    reader.serviceFactory = service.factory();
    view.reader = &reader;
    service.book = answer(200, "pdf:230");
    service.permission = permissionAnswer("L7", 12);
    session.FDetailContentJson = detailAnswer("7");
    // Runs while the resume question for page index 12 is up: two more borrows of book 7 start and
    // finish.
    dialogs.duringResumeQuestion = [&] {
      // Two more "baca" of the same book, and their tasks run at once.
      reader.startBookDownload();
      reader.startBookDownload();
      tasks.runAll();
    };
    reader.startBookDownload();
    tasks.runAll();
    // The later borrows join the first: one download and one permission in all.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"book book7.pdf", "permission 7"}));
    EXPECT_EQ(reader.OpenBookCount(), 1);
    EXPECT_EQ(reader.registry().books.size(), 1u);
    EXPECT_TRUE(view.holds[0]);
    EXPECT_FALSE(view.holds[1]);
    EXPECT_EQ(view.page[0], 12);
    // The book's record points at tab 0.
    EXPECT_EQ(reader.registry().bookOfTab(0)->TabSheet, 0);
    EXPECT_FALSE(dialogs.duringResumeQuestion);  // the question was up when the clicks came
    // Once open, a further "baca" shows its tab again rather than a copy.
    reader.startBookDownload();
    // Once the book is open, a further borrow brings up its tab again rather than opening a copy.
    tasks.runAll();
    EXPECT_EQ(reader.OpenBookCount(), 1);
  }
  fs::remove_all(home);
}

TEST(PageEntryTest, PhysicalPagesPrintedLabelsAndWhatNamesNoPage) {
  struct Row {
    const char* typed;
    int romawi;
    std::optional<int> index;
  };
  // A 24-page book; with four Roman pages its printed 1 is the fifth page.
  const Row rows[] = {
      {"5", 0, 4},         {" 24 ", 0, 23},    {"25", 0, std::nullopt}, {"0", 0, std::nullopt},
      {"5/24", 0, 4},      {"5/", 4, 4},        {"24/24", 4, 23},        {"25/24", 4, std::nullopt},
      {"1", 4, 4},         {"12", 4, 15},       {"20", 4, 23},           {"21", 4, std::nullopt},
      {"iv", 4, 3},        {"IV", 4, 3},        {"ii", 4, 1},            {"v", 4, std::nullopt},
      {"iv", 0, std::nullopt}, {"iiii", 4, std::nullopt}, {"", 4, std::nullopt}, {"abc", 4, std::nullopt},
      {"-3", 0, std::nullopt}, {"3.5", 0, std::nullopt}, {"99999999999", 0, std::nullopt}, {"/24", 0, std::nullopt},
  };
  // For 24 pages, a bare number is a printed page after the Roman ones, so with romawi 4 printed 1
  // is index 4 and printed 12 is index 15, while "n/24" or "n/" is the physical page. Roman
  // numerals name only the first romawi pages; out-of-range, zero, negative, fractional,
  // overflowing or empty input gives no page.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.typed + "\" romawi " + std::to_string(r.romawi));
    // 24 is the page total and r.romawi the count of Roman-numbered pages.
    EXPECT_EQ(ParsePageEntry(r.typed, 24, r.romawi), r.index);
  }
  // Subtractive pairs such as CM, XC and IV are read in either case.
  EXPECT_EQ(RomanValue("MCMXCIV"), 1994);
  EXPECT_EQ(RomanValue("xlii"), 42);
  // A subtraction outside the allowed pairs gives 0.
  EXPECT_EQ(RomanValue("IC"), 0);
}

TEST(PageEntryTest, TheBooksOwnLabelsThenPositionsWithinTheBook) {
  // i-iv, 1-6, A-1, A-2: twelve pages.
  const std::vector<std::string> labels{"i", "ii", "iii", "iv", "1", "2", "3", "4", "5", "6", "A-1", "A-2"};
  struct Row {
    const char* typed;
    std::optional<int> index;
  };
  // Labels are matched first, ignoring case; a number with no such label falls back to position,
  // so "7" is index 6. "3/12" is a position, the box's own text such as "iv (4/12)" reads back,
  // and 13 and 0 lie outside.
  const Row rows[] = {
      {"iv", 3},  {"IV", 3},   {"1", 4},          {" 6 ", 9},  {"A-1", 10},         {"a-2", 11},
      {"7", 6},   {"12", 11},  {"13", std::nullopt}, {"v", std::nullopt}, {"B-1", std::nullopt}, {"", std::nullopt},
      {"3/12", 2}, {"iv (4/12)", 3}, {"A-1 (11/12)", 10}, {"0", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    EXPECT_EQ(ParsePageEntry(r.typed, labels, 12, 2), r.index);  // halaman_romawi does not count
  }
  // Without labels: the catalogue's Roman pages, then positions within the book.
  EXPECT_EQ(ParsePageEntry("9", {}, 12, 4), 8);  // printed 9 would be the 13th page
  // Printed 8 fits: 8 + 4 - 1 = 11.
  EXPECT_EQ(ParsePageEntry("8", {}, 12, 4), 11);
  EXPECT_EQ(ParsePageEntry("iv", {}, 12, 4), 3);

  // PrintedPageLabel uses the book's labels when there are any; without them, the first romawi
  // pages get upper-case Roman numerals and later pages count from 1.
  EXPECT_EQ(PrintedPageLabel(labels, 3, 0), "iv");
  EXPECT_EQ(PrintedPageLabel(labels, 10, 0), "A-1");
  EXPECT_EQ(PrintedPageLabel({}, 3, 4), "IV");
  EXPECT_EQ(PrintedPageLabel({}, 4, 4), "1");
  // PageBoxText adds the position in brackets only when the label differs from it.
  EXPECT_EQ(PageBoxText(labels, 3, 12), "iv (4/12)");
  EXPECT_EQ(PageBoxText({"1", "2"}, 1, 2), "2/2");
  EXPECT_EQ(PageBoxText({}, 1, 230), "2/230");
  // Every label maps back to its own index.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(PageIndexOfPrintedLabel(labels, labels[i], 0), i);
  EXPECT_EQ(PageIndexOfPrintedLabel({}, "III", 4), 2);
  EXPECT_EQ(PageIndexOfPrintedLabel(labels, "zz", 0), -1);
}

TEST_F(ReaderTest, PageBoxShowsAndTakesTheBooksOwnLabelsAndSaysWhatItCannotFind) {
  // Labels the view reports for the book, stored on the book record when it opens.
  view.labels = {"i", "ii", "iii", "iv", "1", "2", "3", "4", "5", "6", "A-1", "A-2"};
  session->FDetailContentJson = detailAnswer("1", 12);
  service.book = answer(200, "pdf:12");
  service.permission = permissionAnswer("L1");
  reader->startBookDownload();
  tasks.runAll();
  ASSERT_EQ(view.label, "i (1/12)");
  struct Row {
    const char* typed;
    int page;
    const char* label;
    const char* status;
  };
  // Each row starts from the page the previous row left: "xx" keeps index 11 from "A-2" and puts
  // its message in the status line, which a successful entry empties.
  const Row rows[] = {{"iv", 3, "iv (4/12)", ""},
                      {"3", 6, "3 (7/12)", ""},
                      {"9", 8, "5 (9/12)", ""},  // no label 9: the ninth page
                      {"A-2", 11, "A-2 (12/12)", ""},
                      {"xx", 11, "A-2 (12/12)", "Halaman \"xx\" tidak ada di buku ini"},
                      {"1", 4, "1 (5/12)", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    // Typing goes through the same entry path as pressing Enter in the page box.
    reader->edPageEnter(r.typed);
    EXPECT_EQ(view.page[0], r.page);
    EXPECT_EQ(view.label, r.label);
    EXPECT_EQ(view.pageEntryStatus, r.status);
  }
  EXPECT_EQ(reader->registry().bookOfTab(0)->pageLabels, view.labels);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ReaderTest, TypedPageGoesThereAndAnythingElseRestoresTheLabel) {
  session->FDetailContentJson = detailAnswer("1", 24);
  // halaman_romawi 4 makes the first four pages Roman, so printed 1 is index 4.
  session->FDetailContentJson["data"]["halaman_romawi"] = 4;
  service.book = answer(200, "pdf:24");
  service.permission = permissionAnswer("L1");
  reader->startBookDownload();
  tasks.runAll();
  ASSERT_EQ(view.label, "1/24");
  struct Row {
    const char* typed;
    int page;
    const char* label;
  };
  // Without book labels the box shows positions, so "iii" goes to index 2 and reads "3/24";
  // "nonsense" and "99" change nothing and put back "5/24"; "20" is index 23.
  const Row rows[] = {{"10/24", 9, "10/24"}, {"iii", 2, "3/24"},  {"1", 4, "5/24"},  {"nonsense", 4, "5/24"},
                      {"99", 4, "5/24"},     {"5/24", 4, "5/24"}, {"20", 23, "24/24"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    view.label = r.typed;  // what the member typed stands in the box
    reader->edPageEnter(r.typed);
    EXPECT_EQ(view.page[0], r.page);
    EXPECT_EQ(view.label, r.label);
    EXPECT_EQ(reader->registry().settingsOf(0)->CurrentPage, r.label);
  }
  view.label = "7";
  // The typed "7" is discarded and the current page's label is written back.
  reader->edPageRestore();  // left without Enter
  EXPECT_EQ(view.label, "24/24");
  EXPECT_EQ(view.page[0], 23);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ReaderTest, IdleWarningTwoMinutesBeforeTheReturnAndContinuing) {
  borrow("1");
  const std::string idle = "TabSheet1_TimerIdle";
  // One tick short of the warning point shows nothing; the next tick shows it.
  tick(idle, IdleLimitSeconds - IdleWarningSeconds - 1);
  EXPECT_TRUE(view.idleWarning.empty());
  tick(idle, 1);
  ASSERT_EQ(view.idleWarning.count(0), 1u);
  EXPECT_EQ(view.idleWarning[0], IdleWarningText("Buku 1"));
  // "Lanjut membaca": the count starts again and the notice goes.
  reader->ContinueReading(0);
  // Continuing resets the idle count to 0 and removes the notice.
  EXPECT_TRUE(view.idleWarning.empty());
  EXPECT_EQ(reader->registry().settingsOf(0)->IdleTime, 0);
  // Warned again, then the pointer moves: the same.
  tick(idle, IdleLimitSeconds - IdleWarningSeconds);
  EXPECT_EQ(view.idleWarning.count(0), 1u);
  reader->PDFViewMouseMove(0);
  EXPECT_TRUE(view.idleWarning.empty());
  // Left alone to the end, the book goes back and its notice with it.
  tick(idle, IdleLimitSeconds - IdleWarningSeconds);
  EXPECT_EQ(view.idleWarning.count(0), 1u);
  // Past the limit the book is returned and its notice removed with it.
  tick(idle, IdleWarningSeconds + 1);
  EXPECT_EQ(reader->OpenBookCount(), 0);
  EXPECT_TRUE(view.idleWarning.empty());
}

}  // namespace

// ---------------------------------------------------------------- the member's work in the local store

class JournalTest : public PendingReturnTest {
 protected:
  // Signs in member m1 and hands the reader the in-memory journal, where owed loans are recorded
  // per member.
  void SetUp() override {
    PendingReturnTest::SetUp();
    session->FUserId = "m1";
    reader->journal = &journal;
  }
  // Builds a journal record as an earlier run would leave it: page 7, one RECT mark and one copied
  // passage, with book id "k" plus the loan id, so loan "A" returns as "return A kA 7".
  static StoredLoan stored(const std::string& member, const std::string& idBaca, const std::string& title,
                           bool returning, int stage) {
    StoredLoan l;
    l.member = member;
    l.idBaca = idBaca;
    l.idKonten = "k" + idBaca;
    l.title = title;
    l.pageIndex = 7;
    l.anotasi = R"({"id_konten":"k","data":[{"type":"RECT","page":7}]})";
    l.textCopy = R"({"id_konten":"k","data":[{"page":7,"text":"kutipan"}]})";
    l.returning = returning;
    l.stage = stage;
    return l;
  }
  MemoryJournal journal;
};

TEST_F(JournalTest, TheRecordFollowsTheWorkAndGoesOnlyOnceEveryStepIsThrough) {
  borrow("1");
  // A record exists as soon as the loan opens, not only on return.
  const StoredLoan* l = journal.find("m1", "L1");
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->returning);
  EXPECT_EQ(l->idKonten, "1");
  EXPECT_EQ(l->title, "Buku 1");
  reader->btnNextClick();
  reader->btnNextClick();
  // Page turns update the record.
  EXPECT_EQ(journal.find("m1", "L1")->pageIndex, 2);
  TReaderSettings* s = reader->registry().settingsOf(0);
  s->AnnotationObject["data"].push_back({{"type", "RECT"}, {"page", 2}});
  s->TextCopyObject["data"].push_back({{"page", 2}, {"text", "kutipan"}});
  // workChanged writes the tab's current annotations and copy log into the record.
  reader->workChanged(0);
  EXPECT_EQ(parseObject(journal.find("m1", "L1")->anotasi)["data"][0]["type"], "RECT");
  EXPECT_EQ(parseObject(journal.find("m1", "L1")->textCopy)["data"][0]["text"], "kutipan");

  // The copy log is refused: the record stays, owed from that step on.
  service.copyAnswers = {Json{{"code", "500"}, {"msg", "Gagal"}}};
  reader->btnReturnClick();
  l = journal.find("m1", "L1");
  ASSERT_NE(l, nullptr);
  // Before any call goes out the record is marked as returning at the Return stage, so a later run
  // would find the return owed.
  EXPECT_TRUE(l->returning);
  EXPECT_EQ(l->stage, static_cast<int>(ReturnStage::Return));
  EXPECT_EQ(l->pageIndex, 2);
  tasks.run(lastTask("bookReturn"));
  l = journal.find("m1", "L1");
  ASSERT_NE(l, nullptr);
  // The return and the annotations succeeded; the record now owes only the copy log.
  EXPECT_EQ(l->stage, static_cast<int>(ReturnStage::CopyLog));
  // With the work kept on disk, closing needs no question.
  dialogs.shown.clear();
  // With the owed work held in the journal, closing asks nothing.
  EXPECT_TRUE(reader->confirmClose());
  EXPECT_TRUE(dialogs.shown.empty());
  fireRetry();
  // The record is removed once the last step succeeds.
  EXPECT_EQ(journal.find("m1", "L1"), nullptr);
  EXPECT_TRUE(journal.loans.empty());
}

TEST_F(JournalTest, AfterSignInWhatAnEarlierRunOwedIsSentInOrderForThatMemberOnly) {
  journal.keep(stored("m1", "A", "Buku A", false, 0));  // open when the client died
  journal.keep(stored("m1", "B", "Buku B", true, static_cast<int>(ReturnStage::Annotations)));
  journal.keep(stored("m2", "C", "Buku C", true, 0));  // another member's
  // The service closed loan A meanwhile (its idle rule): that counts as returned.
  service.returnAnswer = Json{{"code", "500"}, {"msg", "Peminjaman tidak ditemukan"}};
  // Loan A meets "not found", which counts as returned, so its saves still follow.
  reader->recoverOwedWork();
  tasks.runAll();
  // A is returned and then saved; B skips the return and sends only its two saves; C belongs to m2
  // and is left alone.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"return A kA 7", "saveAnnotation", "saveCopyText",
                                                     "saveAnnotation", "saveCopyText"}));
  EXPECT_EQ(parseObject(service.bodies[0])["data"][0]["type"], "RECT");
  EXPECT_EQ(parseObject(service.bodies[1])["data"][0]["text"], "kutipan");
  // Told once, naming both.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // One message names both titles.
  EXPECT_EQ(dialogs.shown[0].text, recoveredSentText({"Buku A", "Buku B"}));
  EXPECT_EQ(journal.loansOf("m1").size(), 0u);
  ASSERT_EQ(journal.loansOf("m2").size(), 1u);
  // A second sign-in of the same member sends nothing again.
  service.calls.clear();
  // Records are removed once sent, so a second recovery sends nothing.
  reader->recoverOwedWork();
  tasks.runAll();
  EXPECT_TRUE(service.calls.empty());
}

TEST_F(JournalTest, RecoveredWorkThatCannotBeSentYetStaysOwedAndTheMemberIsToldOnce) {
  journal.keep(stored("m1", "A", "Buku A", true, 0));
  // The recovered return cannot connect.
  service.returnResults = {noAnswer("Couldn't connect to server")};
  reader->recoverOwedWork();
  tasks.runAll();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // The member is told once that recovered work is waiting.
  EXPECT_EQ(dialogs.shown[0].text, recoveredWaitingText({"Buku A"}));
  ASSERT_NE(journal.find("m1", "A"), nullptr);
  fireRetry();
  EXPECT_EQ(journal.find("m1", "A"), nullptr);
  EXPECT_EQ(dialogs.texts().back(), returnDoneText("Buku A"));
}

TEST_F(JournalTest, AReturnWaitsForItsOwnMemberAndNeverGoesWithAnothersToken) {
  service.returnResults = {answer(503, "")};
  returnWithWork();
  ASSERT_EQ(reader->PendingReturns(), 1);
  // Another member signs in on this client.
  session->FUserId = "m2";
  // m2 is now signed in on the same client.
  service.calls.clear();
  reader->retryPendingReturnsNow();
  fireRetry();
  // Neither a retry nor a retry on sign-in sends m1's return under m2; the recovery below sends
  // nothing either.
  EXPECT_TRUE(service.calls.empty());
  reader->recoverOwedWork();
  tasks.runAll();
  EXPECT_TRUE(service.calls.empty());
  // Their own borrow of the same book does not wait for it.
  borrow("1");
  // m2's own loan of book 1 goes ahead without waiting for m1's owed return and gets its own
  // record.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"book book1.pdf", "permission 1"}));
  ASSERT_NE(journal.find("m1", "L1"), nullptr);
  EXPECT_EQ(journal.find("m2", "L1")->member, "m2");
  // Back to the first member: it goes.
  reader->returnAllOpen();
  // Returning m2's open book without asking clears m2's record.
  tasks.runAll();
  EXPECT_EQ(journal.find("m2", "L1"), nullptr);
  session->FUserId = "m1";
  service.calls.clear();
  reader->retryPendingReturnsNow();
  tasks.runAll();
  // Back as m1, the owed return completes in full and its record is removed.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 4", "saveAnnotation", "saveCopyText"}));
  EXPECT_EQ(journal.find("m1", "L1"), nullptr);
}

TEST_F(JournalTest, ReturnAllOpenReturnsEveryBookWithoutAsking) {
  borrow("1");
  borrow("2");
  dialogs.shown.clear();
  service.calls.clear();
  reader->returnAllOpen();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(reader->OpenBookCount(), 0);
  tasks.runAll();
  // Each book's three steps go in order, one book after the other.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"return L1 1 0", "saveAnnotation", "saveCopyText",
                                                     "return L2 2 0", "saveAnnotation", "saveCopyText"}));
  EXPECT_TRUE(journal.loans.empty());
}
