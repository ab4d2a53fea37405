#pragma once
// The reader's rules: borrowing and opening a book, reader tabs, the reading
// timers and read status, navigation, zoom, in-book search and returning.
// Plain C++ on ports; runs on the UI thread only. Workers get value snapshots
// and return results; completions store and act.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppState.h"
#include "HttpClient.h"
#include "Json.h"
#include "LoanJournal.h"
#include "PagoraLibs.h"
#include "Ports.h"
#include "ReaderState.h"
#include "ReturnSteps.h"
#include "TaskScope.h"
#include "Tasks.h"
#include "Text.h"

namespace tavirel {

inline constexpr const char* LimitText = BorrowLimitText;
inline constexpr const char* IdleReturnText =
    "Buku otomatis kembali ke rak , karena telah mencapai waktu idle selama 30-menit";
inline constexpr const char* ReturnQuestion = "Selesai dan kembalikan Buku Ini?";
inline constexpr const char* ResumeQuestion = "Lanjut ke halaman terakhir yang anda baca?";
// The resume question naming the page: index from 0, as the page box counts.
std::string ResumeQuestionFor(int pageIndex, int total);
// Shown two minutes before an idle book goes back by itself.
inline constexpr int IdleWarningSeconds = 120;
std::string IdleWarningText(const std::string& judul);
inline constexpr const char* NotFoundText = "Tidak Ditemukan";
// Beside the page box when an entry names no page of the book.
std::string pageEntryNotFoundText(const std::string& entry);
inline constexpr const char* SearchWrapForwardQuestion = "Akhir buku tercapai. Lanjutkan pencarian dari awal?";
inline constexpr const char* SearchWrapBackwardQuestion = "Awal buku tercapai. Lanjutkan pencarian dari akhir?";
inline constexpr const char* ReaderAuthFailed = SignInInvalidText;
inline constexpr const char* BrokenBookText =
    "Berkas buku ini rusak atau bukan PDF, sehingga tidak dapat dibuka. Buku tidak dipinjam.";
inline constexpr const char* LoanHandedBackText =
    "Buku tidak dapat dibuka, sehingga peminjamannya dibatalkan dan buku dikembalikan ke rak.";
inline constexpr const char* BorrowWaitsForReturnText =
    "Pengembalian buku ini sebelumnya belum sampai ke server, sehingga buku belum dapat dipinjam lagi. "
    "Pengembalian akan terus dicoba; silakan coba pinjam lagi nanti.";
inline constexpr const char* AnnotationsUnavailableText =
    "Anotasi yang tersimpan untuk buku ini belum dapat diunduh. Anotasi baru yang anda buat tetap disimpan "
    "dan akan digabungkan dengan anotasi tersimpan saat buku dikembalikan.";

// What the member is told about a return that did not get through, and when it did.
std::string returnPendingText(const std::string& title, const std::string& why);
std::string returnDoneText(const std::string& title);
// The question before closing while returns are pending; Yes waits and retries.
std::string closeWithPendingQuestion(const std::vector<std::string>& titles);
// Back-off of a pending return's next attempt after `attempts` failed ones.
int returnRetryDelayMs(int attempts);
// A return is retried this long at most; what still has not got through then
// stays owed in the local store until the member signs in again.
inline constexpr std::int64_t ReturnRetrySeconds = 24 * 60 * 60;
// After an idle book went back by itself.
std::string idleReturnedText(const std::string& title);
// The service refused the return itself (the loan is no longer open there):
// the loan ends on this side and the member's notes are still sent.
std::string returnRefusedText(const std::string& title, const std::string& why);
// A day of attempts did not get the return through.
std::string returnGivenUpText(const std::string& title);
// What the member is told once after sign-in about work an earlier run left
// owed: sent now, or kept to be sent when the service can be reached.
std::string recoveredSentText(const std::vector<std::string>& titles);
std::string recoveredWaitingText(const std::vector<std::string>& titles);

enum class ReaderTimer { Idle, Checking };

// Page texts of one book, safe to read from a worker thread.
struct BookTextSource {
  int pageCount = 0;
  // Makes the test of one keyword, once per search: whether a page's whole
  // text contains the keyword, ignoring case.
  std::function<std::function<bool(int page)>(const std::string& keyword)> matcher;
  // Every match of the keyword on a page, in reading order, found as the
  // matcher finds them: what is found is what is marked.
  std::function<std::function<std::vector<SearchMatch>(int page)>(const std::string& keyword)> finder;
};

// Where an in-book search goes: the first page from `from` on (forward) or
// from `from` back (backward) whose text holds the keyword; when there is
// none up to the end, the first such page from the other end (`wrapped`);
// page -1 when no page holds it (or `stop` was raised).
struct SearchHit {
  int page = -1;
  bool wrapped = false;
};
SearchHit findHitPage(const BookTextSource& source, const std::string& keyword, int from, bool forward,
                      const std::atomic<bool>* stop = nullptr);
// Every page whose text holds the keyword, in page order.
std::vector<int> findHitPages(const BookTextSource& source, const std::string& keyword,
                              const std::atomic<bool>* stop = nullptr);
// "n dari m" for a page among the hit pages; empty when the page is none of them.
std::string searchHitLabel(const std::vector<int>& hitPages, int page);
// Every match in the book, in page and reading order.
std::vector<SearchMatch> findAllMatches(const BookTextSource& source, const std::string& keyword,
                                        const std::atomic<bool>* stop = nullptr);
// "n dari m" for the match at (page, start) among all matches; empty when it is none of them.
std::string searchMatchLabel(const std::vector<SearchMatch>& matches, int page, int start);
// Beside the search box after the search went round an end of the book.
inline constexpr const char* SearchWrappedForwardText = "dilanjutkan dari awal";
inline constexpr const char* SearchWrappedBackwardText = "dilanjutkan dari akhir";

// A book the download's check opened, carried along the borrow to the view's
// load so that the book is not parsed a second time. What it holds is the
// view's business; the reader only passes it on and lets go of it.
struct OpenedBook {
  virtual ~OpenedBook() = default;
};

// What the reader does to the window: the tabs with their page views, the
// toolbar and the download progress. Tabs are 0..2.
class IReaderView {
 public:
  virtual ~IReaderView() = default;
  virtual bool tabHoldsBook(int tab) const = 0;
  virtual int activeTab() const = 0;  // -1 when none
  // Creates the tab's page view; raises its events to the reader.
  virtual void createView(int tab) = 0;
  // Shows the tab with its caption and makes it the active tab.
  virtual void showTab(int tab, const std::string& caption) = 0;
  // Loads the book; `opened` is what the download's check opened from these
  // bytes, or null. Throws (e.g. PdfError) when it cannot be opened.
  virtual void loadDocument(int tab, const std::string& bytes, const std::shared_ptr<OpenedBook>& opened) = 0;
  // Closes and frees the view (and its timers) and hides the tab.
  virtual void closeView(int tab) = 0;

  virtual int pageIndex(int tab) const = 0;
  virtual void setPageIndex(int tab, int index) = 0;
  virtual int pageCount(int tab) const { return textSource(tab).pageCount; }
  // The book's own page labels, one per page, or empty when it has none.
  virtual std::vector<std::string> pageLabels(int tab) const { (void)tab; return {}; }
  // Zoom box item 0..3 applied to the view.
  virtual void applyZoomItem(int tab, int item) = 0;
  virtual void setAllowTextSelection(int tab, bool on) = 0;
  virtual void setAutoPageChange(int tab, bool on) = 0;
  // Marks every match of the keyword as the search finds them (case and
  // diacritics folded, parts of words too).
  virtual void highlightText(int tab, const std::string& keyword) = 0;
  // The match being shown: marked apart from the others and scrolled into view.
  virtual void showSearchMatch(int tab, const SearchMatch& match) { (void)tab, (void)match; }
  // Every match of the book for the results list (empty: none, or a new search).
  virtual void setSearchResults(int tab, const std::vector<SearchMatch>& matches) { (void)tab, (void)matches; }
  virtual void clearHighlight(int tab) = 0;
  virtual void repaint(int tab) = 0;
  virtual BookTextSource textSource(int tab) const = 0;

  // The tab's two one-second timers, named tab name + "_TimerIdle" / "_TimerChecking".
  virtual void createTimers(int tab) = 0;
  virtual void setTimerRunning(int tab, ReaderTimer timer, bool running) = 0;

  // Toolbar
  virtual void setPageLabel(const std::string& text) = 0;
  // Beside the page box: why an entry went nowhere; empty hides it.
  virtual void setPageEntryStatus(const std::string& text) { (void)text; }
  virtual void setZoomBox(int item) = 0;
  virtual std::string searchText() const = 0;
  virtual void setSearchText(const std::string& text) = 0;
  // Where the shown page stands among the search's hits ("n dari m"), or empty.
  virtual void setSearchStatus(const std::string& text) = 0;
  virtual bool annotViewChecked() const = 0;
  virtual void setAnnotViewChecked(bool on) = 0;
  virtual void setAutoPageChecked(bool on) = 0;
  virtual void setToolActive(AnnotTool tool, bool active) = 0;
  // PanelReader to the front.
  virtual void showReader() = 0;
  // The notice that a tab's book is about to go back for idling, with a
  // button that keeps it; `text` empty hides it.
  virtual void showIdleWarning(int tab, const std::string& text) { (void)tab, (void)text; }

  // Book download progress; `progress` may be called from a worker thread.
  // `cancel` runs on the UI thread when the member cancels the download.
  virtual ProgressFn beginDownload(const std::string& title, std::function<void()> cancel) = 0;
  virtual void endDownload() = 0;

  // Calls TReader::retryReturn(id) on the UI thread after the delay.
  virtual void scheduleReturnRetry(int delayMs, std::uint64_t id) = 0;
};

// The service calls the reader makes, on one snapshot of the session. Tests
// put recording fakes here.
struct ReaderService {
  std::function<HttpResult(const std::string& nama_pc_file, const ProgressFn& progress)> downloadBookFile;
  std::function<Json(const std::string& id_konten)> ReadPermissionRequest;
  std::function<HttpResult(const std::string& url)> downloadAnnotations;
  // The exchange itself: the reader tells a refusal from an answer that never came.
  std::function<HttpResult(const std::string& id_baca, const std::string& id_konten, const std::string& page_index)>
      BookReturnRequest;
  std::function<Json(const std::string& JSONString)> SaveAnnotationRequest;
  std::function<Json(const std::string& JSonString)> SaveCopyText;
  std::function<Json(const std::string& id_baca, const std::string& status)> UpdateReadStatusRequest;
};
using ReaderServiceFactory = std::function<ReaderService(const ServiceContext&)>;
ReaderService realReaderService(const ServiceContext& ctx);

// What the "readPermission" worker hands to the opening step.
struct ReadPermissionResult {
  Json permission;
  // None: no saved annotations; Failed: they exist but could not be fetched.
  enum class Annot { None, Loaded, Failed } annot = Annot::None;
  Json document;
};

// What the "bookReturn" worker sent, in order ("return", "annotations", "copyLog").
using ReturnLog = std::vector<std::string>;



class TReader {
 public:
  TReader(TPagoraLib& session, AppState& state, IPanes& panes, IDialogs& dialogs, ITasks& tasks,
          IReaderView& view);
  // Abandons its tasks: no completion of this reader runs after it is gone.
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // Where the workers' service calls go.
  ReaderServiceFactory serviceFactory = realReaderService;
  // Where each loan's work and owed steps are kept until the service has
  // them; null keeps them in memory only.
  ILoanJournal* journal = nullptr;
  // The service no longer takes the member's sign-in (a read-status report or
  // a return said "Auth Failed"): the shell signs the member out.
  std::function<void()> onAuthFailed;
  // A book's work changed, or (returning) it is being returned while still
  // open: the member's notebook of it is kept past the loan from here.
  std::function<void(int tab, const TDetailBook& book, const TReaderSettings& state, bool returning)> onWork;
  // Seconds since the epoch (tests set their own clock).
  std::function<std::int64_t()> clockSeconds;
  // Opens downloaded bytes as a book on the download's worker thread, before
  // read permission is asked: the opened book, handed to the view's load, or
  // null when the bytes do not open. None: no check.
  std::function<std::shared_ptr<OpenedBook>(const std::string& bytes)> bookOpens;
  // A borrowed book is shown in its tab and its state exists: what the member
  // kept for it (view, bookmarks) can be given back.
  std::function<void(int tab)> onOpened;
  // A loan of the book began or its return went through: the catalogue's
  // stock of it changed.
  std::function<void(const std::string& id_konten)> onStockChanged;
  // Called on the download's worker as the download begins: the check for
  // this book's bytes in place of bookOpens, its engine started meanwhile.
  std::function<std::function<std::shared_ptr<OpenedBook>(const std::string& bytes)>()> bookCheckAhead;

  // ---- borrowing ----
  int OpenBookCount() const { return openBookCount_; }
  // "baca": download the book of the cached detail answer.
  void startBookDownload();
  // Completion of the "detail" task of "bacaSection" / "bacaKalimat".
  void borrowDetailResult(const std::string& message, TaskHandle& task);

  // ---- tabs ----
  void PageControl1Change();
  ReaderRegistry& registry() { return reg_; }
  const ReaderRegistry& registry() const { return reg_; }
  // The first tab that holds no book, or -1.
  int firstFreeTab() const;

  // ---- timers ----
  // Handler of both timers of every tab, found by the timer's name.
  void TimerTick(const std::string& timerName);
  // Pointer movement over a tab's page view.
  void PDFViewMouseMove(int tab);

  // ---- navigation, zoom, search ----
  void PDFViewPageChange(int tab);
  // Enter in the page box: goes to the page typed; anything that names no
  // page of the book puts the label back.
  void edPageEnter(const std::string& text);
  // The page box lost the focus or was left with Esc: the label comes back.
  void edPageRestore();
  // "Lanjut membaca" on the idle notice: the book counts as read again.
  void ContinueReading(int tab);
  void btnNextClick();
  void btnPreviousClick();
  void cmbZoomChange(int item);
  void CheckAutoPageClick(bool checked);
  void AnnotViewClick(bool checked);
  void edSearchChange(const std::string& text);
  void edSearchKeyPress(char key);
  void btnSearchNextClick() { startSearch(1); }
  void btnSearchPreviousClick() { startSearch(0); }
  // A row of the results list: shows that match.
  void SearchResultClick(int index);
  bool SearchBusy() const { return state_.SearchBusy; }

  // ---- the member's work ----
  // Something of a tab's book changed (a drawing, a note, a copy, a page): its
  // record in the journal follows.
  void workChanged(int tab);

  // ---- returning ----
  void btnReturnClick();
  // Returns the tab's book through the same path as "Selesai Baca", without
  // asking (the client is closing, or the book went idle).
  void returnTab(int tab);
  // Every open book, without asking.
  void returnAllOpen();
  // After a sign-in: what an earlier run left owed for this member (loans it
  // never finished, returns that had not got through) is sent now.
  void recoverOwedWork();
  // Return tasks still sending; closing the program now would lose them.
  int ReturnsInFlight() const;
  // Returns not yet through (sending or waiting for their next attempt).
  int PendingReturns() const { return static_cast<int>(pending_.size()); }
  // The next attempt of a pending return (the back-off timer).
  void retryReturn(std::uint64_t id);
  // Every pending return at once (a new sign-in, or the member asked to).
  void retryPendingReturnsNow();
  // Before the window closes: with returns pending, asks the member whether
  // to wait and retry now (false: stay open) or to close anyway (true).
  bool confirmClose();
  // Frees every open book locally (the window's close, when allowed).
  void closeAll();

 private:
  using PermissionResult = ReadPermissionResult;
  struct Borrow;
  struct PendingReturn;
  struct ReturnAttempt;
  struct ReturnWork;
  // Runs the return's calls on a worker until one stops it.
  static ReturnAttempt runReturnAttempt(const ReaderService& svc, ReturnState state, const ReturnWork& w);
  using PendingPtr = std::shared_ptr<PendingReturn>;
  void startDownload(const std::string& origin, int hitPage, const std::string& hitKeyword);
  void downloadBook(const std::shared_ptr<Borrow>& b);
  void openingStep(Borrow& b, PermissionResult r);
  void handBack(const std::string& id_baca);
  void startReturnAttempt(const PendingPtr& p);
  void keepPending(const PendingReturn& p);
  void recoveredDone(const PendingPtr& p, bool through);
  std::int64_t now() const;
  void authFailed();
  void returnAttemptDone(const PendingPtr& p, ReturnAttempt out);
  PendingPtr pendingFor(const std::string& id_konten) const;
  bool streamProcess(Borrow& b, int tab, TDetailBook& book, PermissionResult& r);
  void reloadDetailPane();
  void loadLoginPage();
  void closeTab(int tab);
  void reportStatus(int tab);
  void reportDone(TaskHandle& h);
  void startSearch(int direction);
  void showSearchHit(int tab, int page, const std::string& keyword, bool forward, const char* note);
  void showMatch(int tab, const SearchMatch& m, const std::string& keyword, const char* note);
  void startSearchCount(int tab, const std::string& keyword);
  void updateSearchStatus(int tab);
  // The page box text; reads the book's labels first if need be.
  std::string pageLabel(int index, TDetailBook& book);
  // Reads the book's own page labels once its view holds it.
  void readPageLabels(int tab, TDetailBook& book);

  template <class F>
  void guarded(const char* prefix, F&& body);

  TPagoraLib& s_;
  // The search flag and sentence hit shared with the catalogue side, and the
  // window's closing flag.
  AppState& state_;
  IPanes& panes_;
  IDialogs& dialogs_;
  ITasks& tasks_;
  IReaderView& view_;
  ReaderRegistry reg_;

  int openBookCount_ = 0;
  std::uint64_t serial_ = 0;

  std::vector<PendingPtr> pending_;
  std::uint64_t pendingSerial_ = 0;
  // Titles of the recovered returns of the last sign-in, until each has had
  // its first answer: the member is told once, for all of them.
  struct Recovery {
    int waiting = 0;
    std::vector<std::string> sent, owed;
  };
  std::shared_ptr<Recovery> recovery_;
  // Books whose borrowing chain is running: a second borrow of one joins it.
  std::vector<std::string> opening_;
  TaskScope scope_;  // last: its tasks are abandoned before anything else goes
};

// Annotation file text to a document: a byte-order mark selects UTF-8 or
// UTF-16; anything that is not a JSON object gives null.
Json parseAnnotationText(const std::string& bytes);

}  // namespace tavirel
