/*
 * Drives the reading side of the client: borrowing a book into one of ReaderTabCount tabs,
 * navigating and searching it, reporting read status, and returning it to the service. A borrow is
 * a chain of tasks (download with an early open check, then read permission and stored
 * annotations) ending in openingStep and streamProcess on the UI thread, which register a
 * TDetailBook and a TReaderSettings for the tab; opening_ stops a second chain for the same book.
 * A return becomes a PendingReturn, kept in the journal and retried through runReturnAttempt until
 * it reaches Done, needs a sign-in or has failed for ReturnRetrySeconds.
 */
#include "Reader.h"

#include "ServiceClient.h"
#include "ServiceError.h"
#include "PageEntry.h"
#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace tavirel {

namespace {

// Result of one search worker, passed by value to its completion on the UI thread; page is set
// only for codes 1 and 2, text only for 3 and 13.
struct SearchOutcome {
  int message = 0;  // 0 none, 1 found, 2 found after a wrap, 3 not found, 13 failure
  int page = 0;
  std::string text;
};

// A null flag counts as never stopped.
bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

// Where a borrow came from and what it carries along its chain, so that two
// borrows in flight never mix their books, detail answers or start pages.
struct TReader::Borrow {
  std::string origin;  // "baca", "bacaSection" or "bacaKalimat"
  Json detail;         // the detail answer's "data" object
  // Start page of a sentence hit; 0 means none, and streamProcess then offers the resume question
  // instead.
  int hitPage = 0;
  std::string hitKeyword;
  std::string bytes;   // the downloaded book (PendingBook)
  // What the download's check opened from `bytes`; let go of with them.
  std::shared_ptr<OpenedBook> opened;
  // shrink_to_fit asks the string to release its capacity too, so a large book need not stay in
  // memory after the view has loaded it or the borrow has failed.
  void dropBook() {
    bytes.clear();
    bytes.shrink_to_fit();
    opened.reset();
  }
};

// What a pending return keeps in memory until it has got through: nothing of
// it is written to disk.
struct TReader::PendingReturn {
  // Unique within the run (from pendingSerial_); scheduleReturnRetry hands it back to retryReturn,
  // which finds the return by it.
  std::uint64_t id = 0;
  // Sent only while this member is signed in: never with another's token.
  std::string member;
  std::string idBaca, idKonten, title;
  int pageIndex = 0;
  // The tab the book was read in, sent as activeIndex.
  int tab = 0;
  std::string anotasi, textCopy;
  // The stored document could not be fetched at opening: fetch it now and
  // add what was drawn to it, so that it is never sent over with less.
  std::string mergeFrom;
  ReturnState state;
  // Failed attempts so far; returnRetryDelayMs turns it into the wait before the next one.
  int attempts = 0;
  // Set once the member has been told of this return; only then does its success get a message of
  // its own.
  bool announced = false;
  // Left owed by an earlier run: a loan the service has closed meanwhile
  // (its idle rule) is refused, which counts as returned.
  bool recovered = false;
  std::shared_ptr<Recovery> recovery;
  // When the attempts began to fail; after a day they stop until a sign-in.
  std::int64_t failingSince = 0;
  // Set after ReturnRetrySeconds of failures; retryReturn then skips it, and
  // retryPendingReturnsNow clears it.
  bool givenUp = false;
  bool refusalTold = false;
  // Non-null while an attempt runs and reset by returnAttemptDone; the callers start an attempt
  // only while it is null.
  TaskPtr task;
  // Borrows of the same book waiting for this return (true: it got through).
  std::vector<std::function<void(bool through)>> waiting;
};

// pageIndex is 0-based: (14, 230) asks about page 15 of 230.
std::string ResumeQuestionFor(int pageIndex, int total) {
  return "Lanjut ke halaman terakhir yang anda baca (halaman " + std::to_string(pageIndex + 1) + " dari " +
         std::to_string(total) + ")?";
}

std::string IdleWarningText(const std::string& judul) {
  return "Buku \"" + judul + "\" akan otomatis kembali ke rak dalam 2 menit karena tidak ada aktivitas.";
}

// Accepts the stored annotation document with a UTF-8 mark, with either UTF-16 mark (converted to
// UTF-8 by utf16ToUtf8 with its byte-order flag) or with none; anything that does not parse to a
// JSON object gives a null Json, which callers treat as not loaded.
Json parseAnnotationText(const std::string& bytes) {
  const std::string_view b(bytes);
  std::string text;
  if (b.starts_with("\xEF\xBB\xBF")) text = b.substr(3);
  else if (b.starts_with("\xFF\xFE")) text = utf16ToUtf8(b.substr(2), false);
  else if (b.starts_with("\xFE\xFF")) text = utf16ToUtf8(b.substr(2), true);
  else text = bytes;
  Json doc = parseObject(text);
  return doc.is_object() ? doc : Json();
}

// Each call is bound to a copy of the context, so a service built now keeps the credentials it was
// built with; returns go through BookReturnExchange.
ReaderService realReaderService(const ServiceContext& ctx) {
  ReaderService s;
  s.downloadBookFile = [ctx](const std::string& f, const ProgressFn& p) { return service::downloadBookFile(ctx, f, p); };
  s.ReadPermissionRequest = [ctx](const std::string& id) { return service::ReadPermissionRequest(ctx, id); };
  s.downloadAnnotations = [ctx](const std::string& url) { return service::downloadAnnotations(ctx, url); };
  s.BookReturnRequest = [ctx](const std::string& b, const std::string& k, const std::string& p) {
    return service::BookReturnExchange(ctx, b, k, p);
  };
  s.SaveAnnotationRequest = [ctx](const std::string& j) { return service::SaveAnnotationRequest(ctx, j); };
  s.SaveCopyText = [ctx](const std::string& j) { return service::SaveCopyText(ctx, j); };
  s.UpdateReadStatusRequest = [ctx](const std::string& b, const std::string& st) {
    return service::UpdateReadStatusRequest(ctx, b, st);
  };
  return s;
}

// Holds references only: the session, state, panes, dialogs, tasks and view must outlive the
// reader.
TReader::TReader(TPagoraLib& session, AppState& state, IPanes& panes, IDialogs& dialogs, ITasks& tasks,
                 IReaderView& view)
    : s_(session), state_(state), panes_(panes), dialogs_(dialogs), tasks_(tasks), view_(view) {}

TReader::~TReader() = default;

template <class F>
void TReader::guarded(const char* prefix, F&& body) {
  tavirel::guarded(dialogs_, prefix, std::forward<F>(body));
}

void TReader::reloadDetailPane() { panes_.loadFile(Pane::Chromium3, s_.filePath("detail.html")); }

void TReader::loadLoginPage() {
  panes_.showPane(Pane::Chromium1);
  panes_.loadFile(Pane::Chromium1, s_.filePath("login.html"));
}

// A tab is free only when the view shows no book in it and the registry has neither settings nor a
// book for it; -1 when all ReaderTabCount tabs are taken.
int TReader::firstFreeTab() const {
  for (int i = 0; i < ReaderTabCount; ++i)
    if (!view_.tabHoldsBook(i) && !reg_.settingsOf(i) && !reg_.bookOfTab(i)) return i;
  return -1;
}

// Labels are read from the view once per book and then kept in it.
std::string TReader::pageLabel(int index, TDetailBook& book) {
  // A book being opened has no tab of its own yet: it is in the one just shown.
  readPageLabels(book.TabSheet >= 0 ? book.TabSheet : view_.activeTab(), book);
  return PageBoxText(book.pageLabels, index, book.halaman_total);
}

// ---------------------------------------------------------------- borrowing

void TReader::startBookDownload() { startDownload("baca", 0, std::string()); }

// Completion of the detail request: "200" starts the download (a section borrow first puts the
// loading page up), an auth failure signs the member out, and any other answer shows the service's
// msg.
void TReader::borrowDetailResult(const std::string& message, TaskHandle&) {
  // The start page of a sentence hit belongs to this borrow alone, also when it fails.
  int hit = 0;
  std::string keyword;
  if (message == "bacaKalimat") {
    hit = state_.SearchHitPage;
    keyword = state_.SearchHitKeyword;
    state_.SearchHitPage = 0;
  }
  if (state_.AppClosing) {
    dialogs_.notify(DialogKind::Error, "Request Detail Error. Check Your Connection");
    return;
  }
  const Json& answer = s_.FDetailContentJson;
  const std::string code = jstr(answer, "code");
  if (code == "200") {
    if (message == "bacaSection") {
      panes_.showPane(Pane::Chromium3);
      panes_.loadFile(Pane::Chromium3, s_.filePath("loading.html"));
    }
    startDownload(message, hit, keyword);
    return;
  }
  if (isAuthFailed(answer)) {
    authFailed();
    return;
  }
  dialogs_.notify(DialogKind::Error, jstr(answer, "msg"));
}

// Copies the detail's data into the borrow, so a later detail answer stored in FDetailContentJson
// cannot change this one; the book id stays in opening_ until the chain ends.
void TReader::startDownload(const std::string& origin, int hitPage, const std::string& hitKeyword) {
  auto b = std::make_shared<Borrow>();
  b->origin = origin;
  b->detail = jobj(s_.FDetailContentJson, "data");
  b->hitPage = hitPage;
  b->hitKeyword = hitKeyword;
  const std::string id = jstr(b->detail, "id");
  // The same book asked for again while its chain runs (a second click, or
  // one made while a question of the first is up): the first one opens it.
  if (std::find(opening_.begin(), opening_.end(), id) != opening_.end()) return;
  // A loan whose return has not got through yet is finished first.
  if (PendingPtr p = pendingFor(id)) {
    // Kept in opening_ while it waits; the waiter goes on with the download if the return got
    // through, else takes the id out and tells the member.
    opening_.push_back(id);
    p->waiting.push_back(scope_.guard([this, b, id](bool through) {
      if (through && !state_.AppClosing) return downloadBook(b);
      std::erase(opening_, id);
      if (state_.AppClosing) return;
      dialogs_.notify(DialogKind::Warning, BorrowWaitsForReturnText);
      reloadDetailPane();
    }));
    // A return waiting for its retry timer is tried at once, so the borrow does not wait out the
    // delay.
    if (!p->task) startReturnAttempt(p);
    return;
  }
  opening_.push_back(id);
  downloadBook(b);
}

// First task of the chain: the download and an early open check off the UI thread. Its completion
// starts the second task, read permission and stored annotations, whose completion hands over to
// openingStep.
void TReader::downloadBook(const std::shared_ptr<Borrow>& b) {
  ServiceContext ctx = s_.context();
  const std::string file = jstr(b->detail, "nama_pc_file");
  const std::string id = jstr(b->detail, "id");
  // The member may cancel the download from its progress window.
  auto handle = std::make_shared<std::weak_ptr<TaskHandle>>();
  ProgressFn progress = view_.beginDownload(jstr(b->detail, "judul"), [handle] {
    if (auto t = handle->lock()) t->requestStop();
  });
  struct Downloaded {
    HttpResult http;
    bool opens = true;
    std::shared_ptr<OpenedBook> book;
  };
  auto task = scope_.start(
      tasks_, "bookDownload", Json{{"nama_pc_file", file}},
      [ctx, progress, f = serviceFactory, check = bookOpens, ahead = bookCheckAhead](TaskHandle& h) mutable {
        ctx.cancel = h.stopFlag();
        // The engine starts while the bytes come, not after.
        if (ahead)
          if (auto early = ahead()) check = std::move(early);
        // Without a check, or when the download did not succeed, opens stays true and the
        // completion judges by the HTTP result alone.
        Downloaded d;
        d.http = f(ctx).downloadBookFile(h.param("nama_pc_file"), progress);
        // Checked here, off the UI thread, before any loan exists.
        if (check && d.http.answered && d.http.status == 200 && !d.http.body.empty() && !h.stopRequested()) {
          d.book = check(d.http.body);
          d.opens = d.book != nullptr;
        }
        return d;
      },
      [this, b, id](TaskHandle& dl, Downloaded d) {
        // The progress window closes first, whatever the outcome.
        view_.endDownload();
        HttpResult& r = d.http;
        if (state_.AppClosing) {
          std::erase(opening_, id);
          return;
        }
        if (dl.stopRequested() || r.cancelled) {
          // Cancelled by the member: nothing was borrowed.
          std::erase(opening_, id);
          reloadDetailPane();
          return;
        }
        // A failed worker's message becomes the error text shown through networkFailureText.
        if (dl.failed()) r.error = dl.failure();
        if (!r.answered) {
          std::erase(opening_, id);
          // #671: no answer at all; #672 below: an answer that is not 200 or has no body.
          dialogs_.notify(DialogKind::Error, networkFailureText(r, "#671"));
          reloadDetailPane();
          return;
        }
        if (r.status != 200 || r.body.empty()) {
          std::erase(opening_, id);
          dialogs_.notify(DialogKind::Error, networkFailureText(r, "#672"));
          reloadDetailPane();
          return;
        }
        if (!d.opens) {
          std::erase(opening_, id);
          dialogs_.notify(DialogKind::Error, BrokenBookText);
          reloadDetailPane();
          return;
        }
        // The bytes and the opened book now live in the borrow until dropBook.
        b->bytes = std::move(r.body);
        b->opened = std::move(d.book);
        ServiceContext c = s_.context();
        scope_.start(
            tasks_, "readPermission", Json{{"id", jstr(b->detail, "id")}},
            [c, f = serviceFactory](TaskHandle& h) mutable {
              c.cancel = h.stopFlag();
              const ReaderService svc = f(c);
              PermissionResult res;
              res.permission = svc.ReadPermissionRequest(h.param("id"));
              const std::string url = jstr(res.permission, "file_anotasi");
              // "0" or an empty url means no stored document: annot keeps its default, and the
              // book starts with an empty document that is not marked unavailable.
              if (jstr(res.permission, "code") == "200" && url != "0" && !url.empty()) {
                const HttpResult a = svc.downloadAnnotations(url);
                Json doc = a.succeeded() && a.status == 200 ? parseAnnotationText(a.body) : Json();
                if (doc.is_object()) {
                  res.annot = PermissionResult::Annot::Loaded;
                  res.document = std::move(doc);
                } else {
                  res.annot = PermissionResult::Annot::Failed;
                }
              }
              return res;
            },
            [this, b, id](TaskHandle& h, PermissionResult res) {
              if (state_.AppClosing) {
                std::erase(opening_, id);
                return;
              }
              // A failed task becomes a code 500 answer, so openingStep takes its refusal branch
              // and shows the error text.
              if (h.failed()) res.permission = Json{{"code", "500"}, {"msg", "Error : " + h.failure()}};
              // Still "opening" while its questions are up: a second borrow
              // of this book must not replace what this one is building.
              openingStep(*b, std::move(res));
              std::erase(opening_, id);
            });
      });
  *handle = task;
}

// Turns the permission answer into an open tab. On a refusal the book bytes go and the member is
// told or signed out. Otherwise a book already open has its tab shown, a book with no free tab has
// its loan handed back, and any other is registered and streamed into the tab, a failure undoing
// both the registration and the loan.
void TReader::openingStep(Borrow& b, PermissionResult r) {
  s_.FReadPermissionJson = r.permission;
  // A copy: a question shown while opening lets other chains store answers.
  const Json p = r.permission;
  const std::string code = jstr(p, "code");
  if (code != "200") {
    b.dropBook();
    if (isAuthFailed(p)) {
      authFailed();
    } else {
      dialogs_.notify(DialogKind::Warning, jstr(p, "msg"));
      reloadDetailPane();
    }
    return;
  }
  const std::string key = jstr(b.detail, "id");
  guarded("Error Exception #1098 : ", [&] {
    if (auto it = reg_.books.find(key); it != reg_.books.end() && it->second->TabSheet >= 0) {
      // Already open: show its tab rather than a second copy of it.
      b.dropBook();
      view_.showTab(it->second->TabSheet, it->second->judul);
      PageControl1Change();
      view_.showReader();
      reloadDetailPane();
      return;
    }
    // Two borrows may both have passed the limit: the later one finds no tab.
    const int tab = firstFreeTab();
    if (tab < 0) {
      b.dropBook();
      // The service lent it all the same: no loan may stay open without a tab.
      handBack(jstr(p, "id_baca"));
      dialogs_.notify(DialogKind::Warning, LimitText);
      reloadDetailPane();
      return;
    }
    // Registered before streaming, while TabSheet is not yet assigned, so pageLabel reads the
    // labels from the active tab, which streamProcess has just shown; TabSheet is set only on
    // success.
    auto book = std::make_unique<TDetailBook>(TDetailBook::fromAnswers(b.detail, p));
    book->id = key;
    TDetailBook& ref = *book;
    reg_.books[key] = std::move(book);
    ++openBookCount_;
    const bool annotationsMissing = r.annot == PermissionResult::Annot::Failed;
    if (streamProcess(b, tab, ref, r)) {
      ref.TabSheet = tab;
      if (onOpened) onOpened(tab);
      // Writes the first journal entry of the loan, which a later run can pick up through
      // recoverOwedWork.
      workChanged(tab);
      if (annotationsMissing) dialogs_.notify(DialogKind::Warning, AnnotationsUnavailableText);
      if (onStockChanged) onStockChanged(key);
    } else {
      // Nothing of a failed opening stays behind, not even the loan.
      const std::string idBaca = ref.id_baca;
      reg_.books.erase(key);
      --openBookCount_;
      handBack(idBaca);
      dialogs_.notify(DialogKind::Information, LoanHandedBackText);
    }
    reloadDetailPane();
  });
}

// Tells the service the loan is over with read status "0"; the answer is not looked at.
void TReader::handBack(const std::string& id_baca) {
  if (id_baca.empty()) return;
  const ServiceContext ctx = s_.context();
  // Not bound to a stop flag: a loan handed back must reach the service.
  startTask(
      tasks_, "handBack", Json{{"id_baca", id_baca}},
      [ctx, f = serviceFactory](TaskHandle& h) { return f(ctx).UpdateReadStatusRequest(h.param("id_baca"), "0"); },
      [](TaskHandle&, Json) {});
}

// Builds the tab: view, document, zoom item 2 and selection off, then the start page (sentence
// hit, else the resume question, else the first page), then the tab's settings and timers. A
// failure removes the settings and closes the view if it was made; the book bytes are dropped
// either way. Returns whether everything ran.
bool TReader::streamProcess(Borrow& b, int tab, TDetailBook& book, PermissionResult& r) {
  bool created = false, ok = false;
  const std::string name = tabName(tab);
  guarded("Error Exception #1287 : ", [&] {
    view_.createView(tab);
    created = true;
    view_.showTab(tab, book.judul);
    view_.loadDocument(tab, b.bytes, b.opened);
    view_.applyZoomItem(tab, 2);
    view_.setAllowTextSelection(tab, false);
    view_.setZoomBox(2);

    std::string label, keyword;
    if (b.hitPage != 0) {
      view_.setPageIndex(tab, b.hitPage);
      // Index plus one, like every other page label.
      label = pageLabel(view_.pageIndex(tab), book);
      keyword = b.hitKeyword;
      view_.setSearchText(keyword);
      view_.highlightText(tab, keyword);
    } else if (book.page_index != 0 &&
               dialogs_.message(DialogKind::Confirmation, ResumeQuestionFor(book.page_index, book.halaman_total),
                                DialogButtons::YesNo) == DialogAnswer::Yes) {
      view_.setPageIndex(tab, book.page_index);
      label = pageLabel(view_.pageIndex(tab), book);
    } else {
      label = pageLabel(0, book);
    }
    view_.setPageLabel(label);

    auto st = std::make_unique<TReaderSettings>();
    st->CurrentPage = label;
    st->CurrentZoomIndex = 2;
    st->CurrentAnnotViewState = view_.annotViewChecked();
    st->CurrentSearchKeyWord = keyword;
    st->TextCopyObject = emptyBookDocument(book.id);
    st->IdBaca = book.id_baca;
    st->Member = s_.FUserId;
    // A new serial for each opened book; later completions compare it to tell whether the tab
    // still holds the same book.
    st->Serial = ++serial_;
    TReaderSettings& s = *st;
    // Keyed by the tab's name; TimerTick and the status completion find the settings through that
    // name.
    reg_.settings[name] = std::move(st);

    view_.createTimers(tab);
    // 1 while reading; reportStatus sends this value, and a reported 0 makes its completion close
    // the tab.
    s.ReadStatus = 1;
    view_.setAutoPageChecked(true);
    view_.setAutoPageChange(tab, true);

    using A = PermissionResult::Annot;
    if (r.annot == A::Loaded) {
      s.AnnotationObject = std::move(r.document);
    } else {
      s.AnnotationObject = emptyBookDocument(book.id);
      // Marks a book whose stored document could not be fetched, so fillWork merges into it rather
      // than overwriting it.
      s.AnnotationsUnavailable = r.annot == A::Failed;
    }
    if (b.origin == "bacaKalimat") panes_.showPane(Pane::Chromium7);
    else if (b.origin == "bacaSection") panes_.showPane(Pane::Chromium6);
    ok = true;
  });
  if (!ok) {
    reg_.settings.erase(name);
    if (created) view_.closeView(tab);
  }
  b.dropBook();
  view_.showReader();
  return ok;
}

// ---------------------------------------------------------------- tabs

void TReader::PageControl1Change() {
  // The toolbar controls are shared by all tabs: switching copies the active tab's saved page,
  // zoom, search, tool and auto-page state back into them.
  guarded("Error Exception #1336 : ", [&] {
    const int tab = view_.activeTab();
    if (tab < 0 || !view_.tabHoldsBook(tab)) return;
    TReaderSettings* s = reg_.settingsOf(tab);
    if (!s) return;
    view_.setPageLabel(s->CurrentPage);
    view_.setZoomBox(s->CurrentZoomIndex);
    view_.setSearchText(s->CurrentSearchKeyWord);
    updateSearchStatus(tab);
    view_.setAnnotViewChecked(s->CurrentAnnotViewState);
    for (AnnotTool t : AnnotToolButtons) view_.setToolActive(t, s->CurrentTool == t);
    view_.setAllowTextSelection(tab, s->CurrentTool == AnnotTool::Highlight || s->CurrentTool == AnnotTool::TextSelect);
    view_.setAutoPageChange(tab, s->AutoPageChange);
    view_.setAutoPageChecked(s->AutoPageChange);
    view_.repaint(tab);
  });
}

// Closes the tab locally: count task stopped, notice and timers off, view closed; removeTab
// reports whether a book went, which keeps openBookCount_ in step. Nothing is sent to the service.
void TReader::closeTab(int tab) {
  if (TReaderSettings* s = reg_.settingsOf(tab); s && s->SearchCountTask) s->SearchCountTask->requestStop();
  view_.showIdleWarning(tab, std::string());
  view_.setTimerRunning(tab, ReaderTimer::Checking, false);
  view_.setTimerRunning(tab, ReaderTimer::Idle, false);
  view_.closeView(tab);
  if (reg_.removeTab(tab)) --openBookCount_;
}

void TReader::closeAll() {
  for (int i = 0; i < ReaderTabCount; ++i)
    if (reg_.settingsOf(i) || view_.tabHoldsBook(i)) closeTab(i);
  // The registries are emptied and the count reset even for entries no tab held.
  reg_.books.clear();
  reg_.settings.clear();
  openBookCount_ = 0;
}

// ---------------------------------------------------------------- timers

void TReader::TimerTick(const std::string& timerName) {
  // The name is split at its first underscore: the part before is the settings key, the part after
  // is the timer kind, such as TimerIdle.
  const auto cut = timerName.find('_');
  if (cut == std::string::npos) return;
  const std::string key = timerName.substr(0, cut), kind = timerName.substr(cut + 1);
  const int tab = tabIndex(key);
  TReaderSettings* s = reg_.settingsOf(key);
  if (tab < 0 || !s) return;
  if (kind == "TimerIdle") {
    // While the limit is not reached, the warning goes up only on the tick where IdleTime equals
    // IdleLimitSeconds - IdleWarningSeconds.
    if (tickIdle(*s)) {
      view_.setTimerRunning(tab, ReaderTimer::Idle, false);
      // Back through the same path as "Selesai Baca": the page, the
      // annotations and the copy log go with it.
      const TDetailBook* book = reg_.bookOfTab(tab);
      // Title taken before returnTab, which removes the book from the registry.
      const std::string title = book ? book->judul : std::string();
      returnTab(tab);
      if (!state_.AppClosing) dialogs_.notify(DialogKind::Information, idleReturnedText(title));
    } else if (s->IdleTime == IdleLimitSeconds - IdleWarningSeconds)
      if (const TDetailBook* book = reg_.bookOfTab(tab)) view_.showIdleWarning(tab, IdleWarningText(book->judul));
  } else if (kind == "TimerChecking") {
    // The checking timer stays off until the status answer; its completion restarts it while the
    // book is still being read.
    if (tickChecking(*s)) {
      view_.setTimerRunning(tab, ReaderTimer::Checking, false);
      reportStatus(tab);
    }
  }
}

// Any mouse movement over the page restarts the idle count.
void TReader::PDFViewMouseMove(int tab) {
  TReaderSettings* s = reg_.settingsOf(tab);
  if (!s) return;
  // Past the warning the notice goes as the member is back.
  if (s->IdleTime >= IdleLimitSeconds - IdleWarningSeconds && s->ReadStatus != 0) view_.showIdleWarning(tab, {});
  s->IdleTime = 0;
}

// The notice's button: the notice always goes, and the count restarts only while the book is being
// read.
void TReader::ContinueReading(int tab) {
  TReaderSettings* s = reg_.settingsOf(tab);
  if (!s) return;
  view_.showIdleWarning(tab, {});
  if (s->ReadStatus != 0) s->IdleTime = 0;
}

void TReader::reportStatus(int tab) {
  TReaderSettings* s = reg_.settingsOf(tab);
  if (!s) return;
  // The status goes with the task: the completion acts on what was reported.
  const int status = s->ReadStatus;
  ServiceContext ctx = s_.context();
  // Stored as the tab's TimerTask; a completion whose task is no longer that one belongs to an
  // earlier book and does nothing.
  s->TimerTask = scope_.start(
      tasks_, "Update", Json{{"id_baca", s->IdBaca}, {"key", tabName(tab)}},
      [ctx, status, f = serviceFactory](TaskHandle& h) mutable {
        ctx.cancel = h.stopFlag();
        return f(ctx).UpdateReadStatusRequest(h.param("id_baca"), std::to_string(status));
      },
      [this, status](TaskHandle& h, Json answer) {
        if (state_.AppClosing) return;
        if (isAuthFailed(answer)) {
          const std::string key = h.param("key");
          if (TReaderSettings* st = reg_.settingsOf(key); st && st->TimerTask.get() == &h) st->TimerTask.reset();
          authFailed();
          return;
        }
        guarded("Error Exception #1578 ", [&] {
          const std::string key = h.param("key");
          TReaderSettings* st = reg_.settingsOf(key);
          // The book was returned meanwhile (perhaps another one opened in its tab).
          if (!st || st->TimerTask.get() != &h) return;
          st->TimerTask.reset();
          const int t = tabIndex(key);
          if (status != 0) {
            st->TimerCheckingRunning = true;
            view_.setTimerRunning(t, ReaderTimer::Checking, true);
            return;
          }
          // Status 0 was reported, so the tab is only closed locally with closeTab, without the
          // return chain.
          closeTab(t);
          dialogs_.notify(DialogKind::Information, IdleReturnText);
        });
      });
}

// ---------------------------------------------------------------- navigation

std::string pageEntryNotFoundText(const std::string& entry) {
  return "Halaman \"" + entry + "\" tidak ada di buku ini";
}

// An empty list after reading means the book has no labels of its own; the flag keeps it from
// being read again.
void TReader::readPageLabels(int tab, TDetailBook& book) {
  if (book.pageLabelsRead || !view_.tabHoldsBook(tab)) return;
  book.pageLabels = view_.pageLabels(tab);
  book.pageLabelsRead = true;
}

void TReader::PDFViewPageChange(int tab) {
  TDetailBook* book = reg_.bookOfTab(tab);
  if (!book) return;
  readPageLabels(tab, *book);
  // The page entry's note goes as soon as the page changes.
  if (tab == view_.activeTab()) view_.setPageEntryStatus({});
  const std::string label = pageLabel(view_.pageIndex(tab), *book);
  if (tab == view_.activeTab()) view_.setPageLabel(label);
  if (TReaderSettings* s = reg_.settingsOf(tab)) s->CurrentPage = label;
  updateSearchStatus(tab);
  // Journals the new page, so a recovered return sends the page the member reached.
  workChanged(tab);
}

void TReader::edPageEnter(const std::string& text) {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  TDetailBook* book = reg_.bookOfTab(tab);
  if (!book) return;
  readPageLabels(tab, *book);
  const auto index = ParsePageEntry(text, book->pageLabels, view_.pageCount(tab), book->halaman_romawi);
  // A valid entry naming the shown page changes nothing and is handled like an invalid one, but
  // without a note.
  if (index && *index != view_.pageIndex(tab)) {
    guarded("Failed Going Next Page : ", [&] { view_.setPageIndex(tab, *index); });
    return;
  }
  edPageRestore();
  // Said beside the box, without a window in the way: the page stays.
  std::string typed = text;
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.pop_back();
  // For whitespace-only text find_first_not_of gives npos, min turns that into erasing everything,
  // and no note is shown.
  typed.erase(0, std::min(typed.size(), typed.find_first_not_of(" \t")));
  view_.setPageEntryStatus(index || typed.empty() ? std::string() : pageEntryNotFoundText(typed));
}

void TReader::edPageRestore() {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  if (TDetailBook* book = reg_.bookOfTab(tab)) view_.setPageLabel(pageLabel(view_.pageIndex(tab), *book));
}

void TReader::btnNextClick() {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  guarded("Failed Going Next Page : ", [&] { view_.setPageIndex(tab, view_.pageIndex(tab) + 1); });
}

void TReader::btnPreviousClick() {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  guarded("Failed Going Previous Page : ", [&] {
    const int i = view_.pageIndex(tab);
    if (i > 0) view_.setPageIndex(tab, i - 1);
  });
}

void TReader::cmbZoomChange(int item) {
  const int tab = view_.activeTab();
  // Four zoom items, 0 to 3.
  if (tab < 0 || !view_.tabHoldsBook(tab) || item < 0 || item > 3) return;
  view_.applyZoomItem(tab, item);
  if (TReaderSettings* s = reg_.settingsOf(tab)) s->CurrentZoomIndex = item;
}

void TReader::CheckAutoPageClick(bool checked) {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) {
    view_.setAutoPageChecked(!checked);  // no book: the box keeps its state
    return;
  }
  view_.setAutoPageChange(tab, checked);
  if (TReaderSettings* s = reg_.settingsOf(tab)) s->AutoPageChange = checked;
}

void TReader::AnnotViewClick(bool checked) {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  if (TReaderSettings* s = reg_.settingsOf(tab)) s->CurrentAnnotViewState = checked;
  view_.repaint(tab);
}

void TReader::edSearchChange(const std::string& text) {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  if (text.empty()) view_.clearHighlight(tab);
  // A note about the last search does not stay beside a new text.
  if (TReaderSettings* s = reg_.settingsOf(tab); s && text != s->CurrentSearchKeyWord) s->SearchNote.clear();
  updateSearchStatus(tab);
}

void TReader::edSearchKeyPress(char key) {
  // 13 is Enter; with an empty box nothing is searched.
  if (key == 13 && !view_.searchText().empty()) btnSearchNextClick();
}

// Example with 10 pages, from 7, forward: pages 7, 8, 9, 0, ..., 6 are tried, and a hit on 2 comes
// back with wrapped set since 2 < 7. An empty book, keyword or matcher, a stop, or no hit gives
// the default SearchHit.
SearchHit findHitPage(const BookTextSource& source, const std::string& keyword, int from, bool forward,
                      const std::atomic<bool>* stop) {
  const int count = source.pageCount;
  if (count <= 0 || keyword.empty() || !source.matcher) return {};
  const auto pageContains = source.matcher(keyword);
  const int step = forward ? 1 : -1;
  // From `from` to the end, then from the other end up to where it began.
  for (int i = std::clamp(from, 0, count - 1), n = 0; n < count; ++n, i += step) {
    if (forward && i >= count) i = 0;
    if (!forward && i < 0) i = count - 1;
    if (stopped(stop)) return {};
    if (pageContains(i)) return {i, forward ? (i < from) : (i > from)};
  }
  return {};
}

// Pages in ascending order, each once; a stop returns an empty list rather than a partial one.
std::vector<int> findHitPages(const BookTextSource& source, const std::string& keyword,
                              const std::atomic<bool>* stop) {
  std::vector<int> pages;
  if (keyword.empty() || !source.matcher) return pages;
  const auto pageContains = source.matcher(keyword);
  for (int i = 0; i < source.pageCount; ++i) {
    if (stopped(stop)) return {};
    if (pageContains(i)) pages.push_back(i);
  }
  return pages;
}

// Needs hitPages sorted: {2, 5, 9} and page 5 give "2 dari 3"; page 6 gives an empty string.
std::string searchHitLabel(const std::vector<int>& hitPages, int page) {
  const auto it = std::lower_bound(hitPages.begin(), hitPages.end(), page);
  if (it == hitPages.end() || *it != page) return {};
  return std::to_string(it - hitPages.begin() + 1) + " dari " + std::to_string(hitPages.size());
}

// Matches in page order, each page's in the order its finder gives; a stop returns nothing.
std::vector<SearchMatch> findAllMatches(const BookTextSource& source, const std::string& keyword,
                                        const std::atomic<bool>* stop) {
  std::vector<SearchMatch> all;
  if (keyword.empty() || !source.finder) return all;
  const auto onPage = source.finder(keyword);
  for (int i = 0; i < source.pageCount; ++i) {
    if (stopped(stop)) return {};
    auto found = onPage(i);
    all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return all;
}

// Binary search over (page, start), so the list must be ordered that way: with matches at (1,4),
// (3,0) and (3,9), page 3 start 9 gives "3 dari 3".
std::string searchMatchLabel(const std::vector<SearchMatch>& matches, int page, int start) {
  const auto it = std::lower_bound(matches.begin(), matches.end(), std::pair(page, start),
                                   [](const SearchMatch& m, const std::pair<int, int>& at) {
                                     return std::pair(m.page, m.start) < at;
                                   });
  if (it == matches.end() || it->page != page || it->start != start) return {};
  return std::to_string(it - matches.begin() + 1) + " dari " + std::to_string(matches.size());
}

// One search at a time across all tabs (SearchBusy). The shown page's remaining matches are
// stepped through directly; otherwise a worker finds the next page with a hit, and its completion
// shows it unless the tab meanwhile holds another book.
void TReader::startSearch(int direction) {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab) || state_.SearchBusy) return;
  const std::string keyword = view_.searchText();
  TReaderSettings* s = reg_.settingsOf(tab);
  if (keyword.empty() || !s) return;
  s->CurrentSearchKeyWord = keyword;
  s->SearchNote.clear();
  const BookTextSource source = view_.textSource(tab);
  const int current = view_.pageIndex(tab);
  const bool forward = direction == 1;
  // The shown page is searched too, unless its hit is the one just shown:
  // then the next match on it, if any, else the pages past it.
  const bool pastShownHit = s->SearchHitPage == current && s->SearchHitKeyword == keyword;
  // Example: matches on the page start at 10, 40 and 80 and 40 is shown: forward goes to 80,
  // backward to 10; from 80 forward, or from 10 backward, the search moves on to the next page.
  if (pastShownHit && source.finder) {
    const auto onPage = source.finder(keyword)(current);
    const auto shown = std::find_if(onPage.begin(), onPage.end(),
                                    [&](const SearchMatch& m) { return m.start == s->SearchHitStart; });
    if (shown != onPage.end()) {
      const auto next = forward ? shown + 1 : shown;
      if (forward ? next != onPage.end() : shown != onPage.begin()) {
        showMatch(tab, forward ? *next : *(shown - 1), keyword, nullptr);
        return;
      }
    }
  }
  // May be -1 or pageCount; the worker then starts from the other end and reports the hit as
  // wrapped.
  const int from = pastShownHit ? current + (forward ? 1 : -1) : current;
  const std::uint64_t serial = s->Serial;
  state_.SearchBusy = true;
  scope_.start(
      tasks_, "searchWorker", Json{{"keyword", keyword}, {"direction", direction}},
      [source, from, forward](TaskHandle& h) {
        SearchOutcome out;
        try {
          const std::string kw = h.param("keyword");
          // Past either end the search goes round and says so beside the box.
          const bool pastEnd = forward ? from >= source.pageCount : from < 0;
          const SearchHit hit = findHitPage(source, kw, pastEnd ? (forward ? 0 : source.pageCount - 1) : from,
                                            forward, h.stopFlag());
          if (h.stopRequested()) return out;
          if (hit.page < 0) {
            out.message = 3;
            out.text = NotFoundText;
          } else {
            out.message = hit.wrapped || pastEnd ? 2 : 1;
            out.page = hit.page;
          }
        } catch (const std::exception& e) {
          out.message = 13;
          out.text = std::string("Error Exception #1338 : ") + e.what();
        }
        return out;
      },
      [this, tab, serial, forward](TaskHandle& h, SearchOutcome out) {
        auto sameBook = [&] {
          TReaderSettings* st = reg_.settingsOf(tab);
          return st && st->Serial == serial && view_.tabHoldsBook(tab);
        };
        // Cleared first, whatever the outcome.
        state_.SearchBusy = false;
        if (!sameBook()) {
          // An error is still shown when the book has gone; other outcomes are dropped.
          if (out.message == 13) dialogs_.notify(DialogKind::Error, out.text);
          return;
        }
        TReaderSettings* st = reg_.settingsOf(tab);
        if (out.message == 1 || out.message == 2) {
          const char* wrap = forward ? SearchWrappedForwardText : SearchWrappedBackwardText;
          showSearchHit(tab, out.page, h.param("keyword"), forward, out.message == 2 ? wrap : nullptr);
        } else if (out.message == 3) {
          st->SearchNote = out.text;
        } else if (out.message == 13) {
          dialogs_.notify(DialogKind::Error, out.text);
        }
        updateSearchStatus(tab);
      });
}

// The first match of the page in the direction of the search.
void TReader::showSearchHit(int tab, int page, const std::string& keyword, bool forward, const char* note) {
  const BookTextSource source = view_.textSource(tab);
  std::vector<SearchMatch> onPage = source.finder ? source.finder(keyword)(page) : std::vector<SearchMatch>{};
  // With no match found on the page the match keeps length 0, which moves to the page and
  // highlights the keyword without selecting one match.
  SearchMatch m{page, 0, 0, {}};
  if (!onPage.empty()) m = forward ? onPage.front() : onPage.back();
  showMatch(tab, m, keyword, note);
}

// Records the hit so the next search continues after it, then starts the whole-book count if the
// keyword is new.
void TReader::showMatch(int tab, const SearchMatch& m, const std::string& keyword, const char* note) {
  TReaderSettings* s = reg_.settingsOf(tab);
  if (!s) return;
  s->SearchHitPage = m.page;
  s->SearchHitKeyword = keyword;
  s->SearchHitStart = m.start;
  s->SearchHitLength = m.length;
  s->SearchNote = note ? note : "";
  view_.setPageIndex(tab, m.page);
  view_.highlightText(tab, keyword);
  if (m.length > 0) view_.showSearchMatch(tab, m);
  startSearchCount(tab, keyword);
  updateSearchStatus(tab);
}

void TReader::SearchResultClick(int index) {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  TReaderSettings* s = reg_.settingsOf(tab);
  // Only once the count is done, and with an index inside its list.
  if (!s || !s->SearchCounted || index < 0 || index >= static_cast<int>(s->SearchMatches.size())) return;
  const SearchMatch m = s->SearchMatches[static_cast<size_t>(index)];
  guarded("Failed Going Next Page : ", [&] { showMatch(tab, m, s->SearchCountKeyword, nullptr); });
}

// Counts the matches over the whole book in the background, once per
// keyword; the page texts it reads stay cached, so later searches cost little.
void TReader::startSearchCount(int tab, const std::string& keyword) {
  TReaderSettings* s = reg_.settingsOf(tab);
  if (!s || s->SearchCountKeyword == keyword) return;
  // A replaced count's completion sees another task in SearchCountTask and does nothing.
  if (s->SearchCountTask) s->SearchCountTask->requestStop();
  s->SearchCountKeyword = keyword;
  s->SearchCounted = false;
  s->SearchHitPages.clear();
  s->SearchMatches.clear();
  view_.setSearchResults(tab, {});
  const BookTextSource source = view_.textSource(tab);
  const std::uint64_t serial = s->Serial;
  s->SearchCountTask = scope_.start(
      tasks_, "searchCount", Json{{"keyword", keyword}},
      [source](TaskHandle& h) {
        try {
          return findAllMatches(source, h.param("keyword"), h.stopFlag());
        } catch (const std::exception&) {
          return std::vector<SearchMatch>{};  // no count shown; the search itself still works
        }
      },
      [this, tab, serial](TaskHandle& h, std::vector<SearchMatch> matches) {
        TReaderSettings* st = reg_.settingsOf(tab);
        if (!st || st->Serial != serial || st->SearchCountTask.get() != &h) return;
        st->SearchCountTask.reset();
        // A count stopped while still the tab's own clears the keyword, so the same keyword is
        // counted again next time.
        if (h.stopRequested()) {
          st->SearchCountKeyword.clear();
          return;
        }
        st->SearchHitPages.clear();
        // Matches come in page order, so comparing with the last entry is enough to list each page
        // once.
        for (const SearchMatch& m : matches)
          if (st->SearchHitPages.empty() || st->SearchHitPages.back() != m.page) st->SearchHitPages.push_back(m.page);
        st->SearchMatches = std::move(matches);
        st->SearchCounted = true;
        view_.setSearchResults(tab, st->SearchMatches);
        updateSearchStatus(tab);
      });
}

// Only for the shown tab. The "n dari m" label needs the counted keyword to equal both the last
// searched one and the box text; a note is added after a comma, as in "3 dari 12, <note>".
void TReader::updateSearchStatus(int tab) {
  if (tab != view_.activeTab()) return;
  const TReaderSettings* s = reg_.settingsOf(tab);
  std::string text;
  if (s && s->SearchCounted && s->SearchCountKeyword == s->CurrentSearchKeyWord &&
      s->SearchCountKeyword == view_.searchText())
    text = searchMatchLabel(s->SearchMatches, s->SearchHitPage, s->SearchHitStart);
  if (s && !s->SearchNote.empty() && s->CurrentSearchKeyWord == view_.searchText())
    text = text.empty() ? s->SearchNote : text + ", " + s->SearchNote;
  view_.setSearchStatus(text);
}

// ---------------------------------------------------------------- returning

struct TReader::ReturnAttempt {
  // Where the calls got; none: the worker did not get to judge any.
  std::optional<ReturnState> state;
  // Retry unless a verdict says otherwise.
  ReturnVerdict::Then then = ReturnVerdict::Then::Retry;
  std::string why;
  std::string refusal;
  std::string mergedAnotasi;  // set once the stored document was merged
  // Names of the calls made, in order: return, annotations, copyLog.
  ReturnLog sent;
};

// What one attempt sends: a copy, so the worker shares nothing with the UI thread.
struct TReader::ReturnWork {
  std::string idBaca, idKonten, anotasi, textCopy, mergeFrom;
  int pageIndex = 0;
};

namespace {

// The stored document with what was drawn added to it, or nothing when the
// stored one cannot be read.
std::optional<std::string> mergeStored(const HttpResult& a, const std::string& drawnText) {
  Json stored = a.succeeded() && a.status == 200 ? parseAnnotationText(a.body) : Json();
  if (!stored.is_object()) return std::nullopt;
  // A "data" that is no array is replaced by an empty one, the drawn items are appended after the
  // stored ones, and the result is written with one tab per level.
  if (!stored["data"].is_array()) stored["data"] = Json::array();
  const Json drawn = parseObject(drawnText);
  for (const Json& item : jarr(drawn, "data")) stored["data"].push_back(item);
  return stored.dump(1, '\t');
}

}  // namespace

std::string returnPendingText(const std::string& title, const std::string& why) {
  return "Pengembalian buku \"" + title + "\" belum sampai ke server" + (why.empty() ? "" : " (" + why + ")") +
         ". Halaman terakhir, anotasi dan salinan teks anda tetap disimpan, dan pengembalian akan "
         "dicoba lagi secara otomatis.";
}

std::string returnDoneText(const std::string& title) {
  return "Pengembalian buku \"" + title + "\" telah sampai ke server.";
}

std::string closeWithPendingQuestion(const std::vector<std::string>& titles) {
  std::string list;
  for (const auto& t : titles) list += "\n- " + t;
  return "Pengembalian buku berikut belum sampai ke server:" + list +
         "\n\nJika aplikasi ditutup sekarang, halaman terakhir, anotasi dan salinan teks dari buku tersebut "
         "akan hilang.\n\nKirim ulang sekarang dan tunggu sampai terkirim?";
}

namespace {
std::string titleList(const std::vector<std::string>& titles) {
  std::string list;
  for (const auto& t : titles) list += "\n- " + t;
  return list;
}
}  // namespace

std::string idleReturnedText(const std::string& title) {
  return "Buku \"" + title + "\" otomatis dikembalikan ke rak karena tidak ada aktivitas selama 30 menit. "
         "Halaman terakhir, anotasi dan salinan teks anda tetap disimpan dan dikirim ke server.";
}

std::string returnRefusedText(const std::string& title, const std::string& why) {
  return "Server tidak menerima pengembalian buku \"" + title + "\"" + (why.empty() ? "" : " (" + why + ")") +
         ", karena peminjamannya sudah berakhir di server. Buku ditutup; anotasi dan salinan teks anda tetap "
         "dikirim ke server.";
}

std::string returnGivenUpText(const std::string& title) {
  return "Pengembalian buku \"" + title + "\" belum juga sampai ke server setelah dicoba selama sehari. "
         "Halaman terakhir, anotasi dan salinan teks anda tetap tersimpan di komputer ini dan akan dikirim "
         "setelah anda masuk kembali.";
}

std::string recoveredSentText(const std::vector<std::string>& titles) {
  return "Catatan anda (halaman terakhir, anotasi dan salinan teks) dari buku berikut belum terkirim saat "
         "aplikasi terakhir ditutup. Catatan tersebut telah dipulihkan dan dikirim ke server, dan bukunya "
         "telah dikembalikan:" + titleList(titles);
}

std::string recoveredWaitingText(const std::vector<std::string>& titles) {
  return "Catatan anda dari buku berikut belum terkirim saat aplikasi terakhir ditutup. Catatan tersebut "
         "tersimpan di komputer ini dan akan dikirim ke server secara otomatis begitu server dapat dihubungi:" +
         titleList(titles);
}

// Attempts 1, 2 and 3 wait 5, 15 and 30 seconds; 0 or more than 3 waits a minute.
int returnRetryDelayMs(int attempts) {
  static constexpr int delays[] = {5000, 15000, 30000};
  return attempts >= 1 && attempts <= 3 ? delays[attempts - 1] : 60000;
}

void TReader::btnReturnClick() {
  const int tab = view_.activeTab();
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  if (dialogs_.message(DialogKind::Confirmation, ReturnQuestion, DialogButtons::YesNo) != DialogAnswer::Yes) return;
  returnTab(tab);
}

namespace {

// What goes with a return of the book as the member has it now. The saved
// annotations could not be fetched at opening: with nothing drawn the stored
// document stays as it is; else what was drawn is added to it first.
void fillWork(StoredLoan& l, const TDetailBook& book, const TReaderSettings& s) {
  l.member = s.Member;
  l.idBaca = book.id_baca;
  l.idKonten = book.id;
  l.title = book.judul;
  l.anotasi = s.AnnotationObject.dump(1, '\t');
  l.textCopy = s.TextCopyObject.dump(1, '\t');
  l.sendAnnotations = true;
  l.mergeFrom.clear();
  // Example: annotations unavailable, two items drawn and a stored file: sent, after merging into
  // that file; nothing drawn, or no stored file (empty or "0"): not sent at all.
  if (s.AnnotationsUnavailable) {
    const bool drawn = !jarr(s.AnnotationObject, "data").empty();
    l.sendAnnotations = drawn && !book.file_anotasi.empty() && book.file_anotasi != "0";
    if (l.sendAnnotations) l.mergeFrom = book.file_anotasi;
  }
}

}  // namespace

// Journals the tab's current work, only for the book whose TabSheet is this tab and which has a
// loan; onWork gets false, as the book stays open.
void TReader::workChanged(int tab) {
  const TDetailBook* book = reg_.bookOfTab(tab);
  const TReaderSettings* s = reg_.settingsOf(tab);
  if (!book || !s || book->id_baca.empty() || book->TabSheet != tab) return;
  if (onWork) onWork(tab, *book, *s, false);
  if (!journal) return;
  StoredLoan l;
  fillWork(l, *book, *s);
  l.pageIndex = view_.tabHoldsBook(tab) ? view_.pageIndex(tab) : 0;
  journal->keep(l);
}

void TReader::returnTab(int tab) {
  if (tab < 0 || !view_.tabHoldsBook(tab)) return;
  view_.showIdleWarning(tab, std::string());
  view_.setTimerRunning(tab, ReaderTimer::Checking, false);
  view_.setTimerRunning(tab, ReaderTimer::Idle, false);
  if (TReaderSettings* st = reg_.settingsOf(tab); st && st->SearchCountTask) st->SearchCountTask->requestStop();
  // Read before closeView, as the page index comes from the view.
  const int pageIndex = view_.pageIndex(tab);
  // onWork gets true: the last look at the work before the view goes.
  if (onWork && reg_.bookOfTab(tab) && reg_.settingsOf(tab)) onWork(tab, *reg_.bookOfTab(tab), *reg_.settingsOf(tab), true);
  view_.closeView(tab);
  TDetailBook* book = reg_.bookOfTab(tab);
  TReaderSettings* s = reg_.settingsOf(tab);
  PendingPtr p;
  // Built from the registry before removeTab drops the book and settings, and journaled as
  // returning before the first attempt, so an interrupted return is resumed by a later run.
  if (book && s) {
    StoredLoan work;
    fillWork(work, *book, *s);
    p = std::make_shared<PendingReturn>();
    p->id = ++pendingSerial_;
    p->member = work.member;
    p->idBaca = work.idBaca;
    p->idKonten = work.idKonten;
    p->title = work.title;
    p->pageIndex = pageIndex;
    p->tab = tab;
    p->anotasi = std::move(work.anotasi);
    p->textCopy = std::move(work.textCopy);
    p->state.sendAnnotations = work.sendAnnotations;
    p->mergeFrom = std::move(work.mergeFrom);
    p->state.mergePending = !p->mergeFrom.empty();
    pending_.push_back(p);
    keepPending(*p);
  }
  if (reg_.removeTab(tab)) --openBookCount_;
  // Started last; the return is already listed, so a new borrow of the same book finds it through
  // pendingFor and waits for it.
  if (p) startReturnAttempt(p);
}

void TReader::returnAllOpen() {
  for (int i = 0; i < ReaderTabCount; ++i)
    if (view_.tabHoldsBook(i) && reg_.settingsOf(i)) returnTab(i);
}

// returning and stage tell recoverOwedWork that a return is under way and how far it got.
void TReader::keepPending(const PendingReturn& p) {
  if (!journal) return;
  StoredLoan l;
  l.member = p.member;
  l.idBaca = p.idBaca;
  l.idKonten = p.idKonten;
  l.title = p.title;
  l.pageIndex = p.pageIndex;
  l.anotasi = p.anotasi;
  l.textCopy = p.textCopy;
  l.returning = true;
  l.stage = static_cast<int>(p.state.stage);
  l.maybeReached = p.state.maybeReached;
  l.sendAnnotations = p.state.sendAnnotations;
  l.mergeFrom = p.mergeFrom;
  journal->keep(l);
}

// With no journal or nobody signed in, nothing happens. Each journaled loan of the member that is
// neither open nor already pending becomes a recovered return, resumed at its stored stage or at
// Return for a loan never returned; all share one Recovery, which reports once at the end.
void TReader::recoverOwedWork() {
  const std::string member = s_.FUserId;
  if (!journal || member.empty()) return;
  auto rec = std::make_shared<Recovery>();
  for (const StoredLoan& l : journal->loansOf(member)) {
    if (l.idBaca.empty()) continue;
    // Open now, or already on its way in this run.
    bool known = false;
    for (const auto& [key, b] : reg_.books) known = known || b->id_baca == l.idBaca;
    for (const auto& q : pending_) known = known || (q->member == member && q->idBaca == l.idBaca);
    if (known) continue;
    auto p = std::make_shared<PendingReturn>();
    p->id = ++pendingSerial_;
    p->member = member;
    p->idBaca = l.idBaca;
    p->idKonten = l.idKonten;
    p->title = l.title;
    p->pageIndex = l.pageIndex;
    p->anotasi = l.anotasi;
    p->textCopy = l.textCopy;
    p->mergeFrom = l.mergeFrom;
    p->state.sendAnnotations = l.sendAnnotations;
    p->state.mergePending = !p->mergeFrom.empty();
    // The stored stage is clamped to 0..CopyLog, so an out-of-range journal value still gives a
    // valid stage.
    p->state.stage = l.returning ? static_cast<ReturnStage>(std::clamp(l.stage, 0, static_cast<int>(ReturnStage::CopyLog)))
                                 : ReturnStage::Return;
    p->state.maybeReached = l.maybeReached;
    p->recovered = true;
    // One message for all of them, once each has had its first answer.
    p->announced = true;
    p->recovery = rec;
    ++rec->waiting;
    pending_.push_back(p);
    // Rewritten as returning, so the journal shows the return has begun.
    if (!l.returning) keepPending(*p);
  }
  if (rec->waiting == 0) return;
  recovery_ = rec;
  // A copy, for the same reason as in retryPendingReturnsNow.
  const auto all = pending_;
  for (const auto& p : all)
    if (p->recovery == rec && !p->task) startReturnAttempt(p);
}

// Each recovered return reports once: its title joins sent or owed, and the last one to report
// shows a single message, e.g. two sent and one owed give both texts separated by a blank line.
void TReader::recoveredDone(const PendingPtr& p, bool through) {
  auto rec = std::move(p->recovery);
  p->recovery.reset();
  if (!rec) return;
  (through ? rec->sent : rec->owed).push_back(p->title);
  if (--rec->waiting > 0) return;
  if (recovery_ == rec) recovery_.reset();
  if (state_.AppClosing) return;
  std::string text;
  if (!rec->sent.empty()) text = recoveredSentText(rec->sent);
  if (!rec->owed.empty()) text += (text.empty() ? "" : "\n\n") + recoveredWaitingText(rec->owed);
  dialogs_.notify(DialogKind::Information, text);
}

void TReader::startReturnAttempt(const PendingPtr& p) {
  // Another member is signed in (or nobody): it waits for its own member.
  if (p->member != s_.FUserId) return;
  Json params{{"id_baca", p->idBaca},
              {"id_konten", p->idKonten},
              {"page_index", p->pageIndex},
              {"anotasi", p->anotasi},
              {"textCopy", p->textCopy},
              {"activeIndex", p->tab}};
  params["stage"] = static_cast<int>(p->state.stage);
  ReturnWork work{p->idBaca, p->idKonten, p->anotasi, p->textCopy, p->mergeFrom, p->pageIndex};
  ReturnState start = p->state;
  // A loan left owed by an earlier run may have been returned by it.
  start.maybeReached = start.maybeReached || p->recovered;
  // The session's credentials now: after a new sign-in the new token goes.
  const ServiceContext ctx = s_.context();
  // Neither bound to the task's stop flag nor kept by the scope: a return
  // that has started is finished, even when the reader goes meanwhile.
  p->task = startTask(
      tasks_, "bookReturn", std::move(params),
      [ctx, f = serviceFactory, work = std::move(work), start](TaskHandle&) {
        return runReturnAttempt(f(ctx), start, work);
      },
      scope_.guard([this, p](TaskHandle& h, ReturnAttempt out) {
        if (h.failed()) out.why = h.failure();
        returnAttemptDone(p, std::move(out));
      }));
}

// Runs on the worker: nextReturnCall picks the call the state asks for, returnStep judges its
// answer and gives the next state, and only Continue loops. doc starts as the member's document
// and becomes the merged one after FetchStored, so SaveAnnotations sends that.
TReader::ReturnAttempt TReader::runReturnAttempt(const ReaderService& svc, ReturnState state, const ReturnWork& w) {
  ReturnAttempt out;
  std::string doc = w.anotasi;
  for (;;) {
    std::optional<ServiceError> answer;
    switch (nextReturnCall(state)) {
      case ReturnCall::Return:
        answer = exchangeError(svc.BookReturnRequest(w.idBaca, w.idKonten, std::to_string(w.pageIndex)));
        out.sent.push_back("return");
        break;
      case ReturnCall::FetchStored: {
        const HttpResult a = svc.downloadAnnotations(w.mergeFrom);
        if (auto merged = mergeStored(a, doc)) {
          doc = out.mergedAnotasi = std::move(*merged);
        } else {
          // An unreadable stored document counts as malformed, with the fetch error as reason when
          // there is one.
          answer = ServiceError{ServiceError::Kind::Malformed, {},
                                a.error.empty() ? "the stored annotations could not be fetched" : a.error};
        }
        break;
      }
      case ReturnCall::SaveAnnotations:
        answer = envelopeError(svc.SaveAnnotationRequest(doc));
        out.sent.push_back("annotations");
        break;
      case ReturnCall::SaveCopyLog:
        answer = envelopeError(svc.SaveCopyText(w.textCopy));
        out.sent.push_back("copyLog");
        break;
      // No call: answer stays empty for returnStep.
      case ReturnCall::None: break;
    }
    const ReturnVerdict v = returnStep(state, answer);
    state = v.next;
    out.state = state;
    if (!v.refusal.empty()) out.refusal = v.refusal;
    out.then = v.then;
    out.why = v.why;
    if (v.then != ReturnVerdict::Then::Continue) return out;
  }
}

// Applies one attempt's result. Done: out of the list and the journal, stock refreshed, a message,
// and the waiting borrows told true. Otherwise: journaled at its new stage, waiting borrows told
// false, then a sign-out, a give-up after ReturnRetrySeconds, or a retry after the delay with a
// first-failure message.
void TReader::returnAttemptDone(const PendingPtr& p, ReturnAttempt out) {
  p->task.reset();
  if (out.state) p->state = *out.state;
  // The merged document replaces the member's and mergeFrom is cleared, so no later attempt
  // fetches the stored one again.
  if (!out.mergedAnotasi.empty()) {
    p->anotasi = std::move(out.mergedAnotasi);
    p->mergeFrom.clear();
  }
  // Taken out before any callback runs, so the callbacks see an empty list on the return.
  auto waiting = std::move(p->waiting);
  p->waiting.clear();
  if (!out.refusal.empty() && !p->refusalTold) {
    // Told now; the notes follow in this attempt.
    p->refusalTold = true;
    if (!state_.AppClosing) dialogs_.notify(DialogKind::Warning, returnRefusedText(p->title, out.refusal));
  }
  if (p->state.stage == ReturnStage::Done) {
    std::erase(pending_, p);
    if (journal) journal->drop(p->member, p->idBaca);
    if (onStockChanged && !state_.AppClosing) onStockChanged(p->idKonten);
    if (p->recovery) recoveredDone(p, true);
    else if (p->announced && !p->refusalTold && !state_.AppClosing)
      dialogs_.notify(DialogKind::Information, returnDoneText(p->title));
    for (auto& w : waiting) w(true);
    return;
  }
  keepPending(*p);
  if (p->recovery) recoveredDone(p, false);
  ++p->attempts;
  for (auto& w : waiting) w(false);
  if (out.then == ReturnVerdict::Then::SignIn) {
    // Waits for the next sign-in of its member; the sign-out says why.
    p->announced = true;
    authFailed();
    return;
  }
  // failingSince starts at the first failure and is cleared only by retryPendingReturnsNow.
  if (p->failingSince == 0) p->failingSince = now();
  if (now() - p->failingSince >= ReturnRetrySeconds) {
    p->givenUp = true;
    if (!state_.AppClosing) dialogs_.notify(DialogKind::Warning, returnGivenUpText(p->title));
    return;
  }
  view_.scheduleReturnRetry(returnRetryDelayMs(p->attempts), p->id);
  if (!p->announced && !state_.AppClosing) {
    p->announced = true;
    dialogs_.notify(DialogKind::Warning, returnPendingText(p->title, out.why));
  }
}

// The first pending return of the book for the signed-in member; another member's is ignored.
TReader::PendingPtr TReader::pendingFor(const std::string& id_konten) const {
  for (const auto& p : pending_)
    if (p->idKonten == id_konten && p->member == s_.FUserId) return p;
  return nullptr;
}

// Called with the id given to scheduleReturnRetry; a return already gone, running or given up is
// left alone.
void TReader::retryReturn(std::uint64_t id) {
  for (const auto& p : pending_)
    if (p->id == id) {
      if (!p->task && !p->givenUp) startReturnAttempt(p);
      return;
    }
}

void TReader::retryPendingReturnsNow() {
  // A copy: an attempt may end (and leave the list) before this loop does.
  const auto all = pending_;
  for (const auto& p : all) {
    if (p->task || p->member != s_.FUserId) continue;
    // A new sign-in gives a return that had stopped trying another day.
    p->givenUp = false;
    p->failingSince = 0;
    startReturnAttempt(p);
  }
}

// clockSeconds, when set, replaces the system clock.
std::int64_t TReader::now() const {
  if (clockSeconds) return clockSeconds();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void TReader::authFailed() {
  // The hook, when set, replaces the error message and the login page.
  if (onAuthFailed) return onAuthFailed();
  dialogs_.notify(DialogKind::Error, ReaderAuthFailed);
  loadLoginPage();
}

// Returns whether the app may close now. With a journal the pending returns are kept locally;
// without one the member chooses: No closes, Yes retries them all and keeps the app open.
bool TReader::confirmClose() {
  // Kept in the local store, they go after the next sign-in: nothing to lose.
  if (pending_.empty() || journal) return true;
  std::vector<std::string> titles;
  for (const auto& p : pending_) titles.push_back(p->title);
  if (dialogs_.message(DialogKind::Confirmation, closeWithPendingQuestion(titles), DialogButtons::YesNo) ==
      DialogAnswer::No)
    return true;
  retryPendingReturnsNow();
  return false;
}

// Counts returns whose task exists and has not finished.
int TReader::ReturnsInFlight() const {
  int n = 0;
  for (const auto& p : pending_)
    if (p->task && !p->task->finished()) ++n;
  return n;
}

}  // namespace tavirel
