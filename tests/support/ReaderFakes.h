/*
 * Test doubles for the reader. FakeReaderView implements IReaderView for three tabs with plain
 * arrays: it records what the reader sets, and it calls back into the TReader it is given when a
 * tab is shown or a tab's page changes. FakeService hands out a ReaderServiceFactory whose calls
 * are logged in order and answered from preset fields and queues. MemoryJournal keeps stored loans
 * in a map keyed by member and loan id. answer and noAnswer build HttpResults for a reply with a
 * status and for a request that got no reply.
 */
#pragma once
// A recording reader view and a recording service for the reader's tests.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Reader.h"

namespace readertest {

using namespace tavirel;

inline std::string lower(std::string s) {
  // The cast through unsigned char keeps tolower from being given a negative char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Books are texts "pdf:<page count>"; "broken" cannot be opened. Page i reads
// "page <i>" plus whatever a test puts into `words`.
class FakeReaderView : public IReaderView {
 public:
  // When set, showTab, loadDocument and setPageIndex call back into it as the real view's events
  // would; a null reader keeps the view silent.
  TReader* reader = nullptr;
  // Per-tab state for tabs 0-2. Only tabHoldsBook checks its index; the other members index the
  // arrays with t directly.
  std::array<bool, 3> holds{};
  int active = -1;
  std::array<int, 3> page{}, count{};
  // -1 means no zoom item has been applied to that tab.
  std::array<int, 3> zoom{-1, -1, -1};
  std::array<std::string, 3> caption, highlight;
  std::array<bool, 3> selection{}, autoChange{}, idleRunning{}, checkingRunning{};
  std::map<int, std::string> words;  // page -> extra text (every book)
  std::string label, search, searchStatus, pageEntryStatus;
  std::vector<std::string> labels;  // the book's own page labels (every book)
  int zoomBox = -1;
  bool annotView = false, autoPage = false, progressShown = false;
  std::vector<std::string> log;
  std::map<AnnotTool, bool> tools;
  // What the download's check opened, as handed to each tab's load (compared only).
  std::array<const OpenedBook*, 3> opened{};

  bool tabHoldsBook(int t) const override { return t >= 0 && t < 3 && holds[t]; }
  int activeTab() const override { return active; }
  void createView(int t) override {
    holds[t] = true;
    log.push_back("create " + std::to_string(t));
  }
  // The tab becomes active before the reader is told, so PageControl1Change sees the new active
  // tab.
  void showTab(int t, const std::string& c) override {
    caption[t] = c;
    active = t;
    if (reader) reader->PageControl1Change();
  }
  // Real PDF bytes (from a service) open with `realPages` pages, unless the
  // view is told to refuse every book.
  bool refuseBooks = false;
  int realPages = 10;
  void loadDocument(int t, const std::string& bytes, const std::shared_ptr<OpenedBook>& book) override {
    // The book is recorded even when the load then throws, so tests can check what was handed
    // over.
    opened[t] = book.get();
    if (refuseBooks) throw std::runtime_error("cannot open");
    // Bytes starting "%PDF-" get realPages pages, and "pdf:7" gets 7. Anything else, "broken"
    // included, throws as a failed open would. A successful load goes to page 0 and reports the
    // page change.
    if (bytes.rfind("%PDF-", 0) == 0) {
      count[t] = realPages;
      page[t] = 0;
      if (reader) reader->PDFViewPageChange(t);
      return;
    }
    if (bytes.rfind("pdf:", 0) != 0) throw std::runtime_error("not a PDF");
    count[t] = std::stoi(bytes.substr(4));
    page[t] = 0;
    if (reader) reader->PDFViewPageChange(t);
  }
  void closeView(int t) override {
    holds[t] = false;
    idleRunning[t] = checkingRunning[t] = false;
    log.push_back("close " + std::to_string(t));
    // Closing the active tab passes activity to the lowest-numbered tab still holding a book, or
    // sets it to -1 when none does.
    if (active == t) {
      active = -1;
      for (int i = 0; i < 3; ++i)
        if (holds[i]) {
          active = i;
          break;
        }
    }
  }
  int pageIndex(int t) const override { return page[t]; }
  void setPageIndex(int t, int i) override {
    // The page is clamped into 0..count-1, or to 0 for an empty book; with 5 pages, 9 becomes 4.
    // Asking for the current page reports nothing, so the reader only hears of real changes.
    i = std::clamp(i, 0, std::max(0, count[t] - 1));
    if (i == page[t]) return;
    page[t] = i;
    if (reader) reader->PDFViewPageChange(t);
  }
  void applyZoomItem(int t, int item) override { zoom[t] = item; }
  void setAllowTextSelection(int t, bool on) override { selection[t] = on; }
  void setAutoPageChange(int t, bool on) override { autoChange[t] = on; }
  void highlightText(int t, const std::string& k) override { highlight[t] = k; }
  std::array<SearchMatch, 3> shownMatch{};
  std::array<std::vector<SearchMatch>, 3> results;
  void showSearchMatch(int t, const SearchMatch& m) override { shownMatch[t] = m; }
  void setSearchResults(int t, const std::vector<SearchMatch>& r) override { results[t] = r; }
  void clearHighlight(int t) override { highlight[t].clear(); }
  void repaint(int) override {}
  BookTextSource textSource(int t) const override {
    BookTextSource s;
    s.pageCount = count[t];
    // The words map is copied into the closures, so a test's later changes do not alter a source
    // already handed out.
    auto w = words;
    // Page p matches when "page p" plus its extra words contains the keyword, ignoring case; "PAGE
    // 1" matches both page 1 and page 10.
    s.matcher = [w](const std::string& k) {
      return [w, k = lower(k)](int p) {
        std::string text = "page " + std::to_string(p);
        if (auto it = w.find(p); it != w.end()) text += " " + it->second;
        return lower(text).find(k) != std::string::npos;
      };
    };
    // Every occurrence, as the real view finds them (parts of words too).
    s.finder = [w](const std::string& k) {
      return [w, k = lower(k)](int p) {
        std::string text = "page " + std::to_string(p);
        if (auto it = w.find(p); it != w.end()) text += " " + it->second;
        std::vector<SearchMatch> out;
        const std::string low = lower(text);
        // The search resumes after each match, so matches never overlap: "aa" in "aaa" is found
        // once. An empty keyword finds nothing. Offsets index the lower-cased text, which has the
        // same length as the original.
        for (auto at = low.find(k); !k.empty() && at != std::string::npos; at = low.find(k, at + k.size()))
          out.push_back({p, static_cast<int>(at), static_cast<int>(k.size()), text});
        return out;
      };
    };
    return s;
  }
  void createTimers(int t) override {
    // Both timers start running, and the log line names them with tabName.
    idleRunning[t] = checkingRunning[t] = true;
    log.push_back("timers " + tabName(t) + "_TimerIdle " + tabName(t) + "_TimerChecking");
  }
  void setTimerRunning(int t, ReaderTimer which, bool on) override {
    (which == ReaderTimer::Idle ? idleRunning : checkingRunning)[t] = on;
  }
  void setPageLabel(const std::string& t) override { label = t; }
  void setPageEntryStatus(const std::string& t) override { pageEntryStatus = t; }
  std::vector<std::string> pageLabels(int) const override { return labels; }
  void setZoomBox(int i) override { zoomBox = i; }
  std::string searchText() const override { return search; }
  void setSearchText(const std::string& t) override { search = t; }
  void setSearchStatus(const std::string& t) override { searchStatus = t; }
  bool annotViewChecked() const override { return annotView; }
  void setAnnotViewChecked(bool on) override { annotView = on; }
  void setAutoPageChecked(bool on) override { autoPage = on; }
  void setToolActive(AnnotTool tool, bool on) override { tools[tool] = on; }
  void showReader() override { log.push_back("reader in front"); }
  std::map<int, std::string> idleWarning;  // tab -> notice shown
  void showIdleWarning(int t, const std::string& text) override {
    // An empty text removes the tab's notice, so the map holds only the notices still shown.
    if (text.empty()) idleWarning.erase(t);
    else idleWarning[t] = text;
  }
  ProgressFn beginDownload(const std::string& title, std::function<void()> cancel) override {
    progressShown = true;
    // The cancel callback is kept so tests can press it as the Cancel button; the progress
    // callback returned here ignores every report.
    cancelDownload = std::move(cancel);
    log.push_back("progress " + title);
    return [](std::int64_t, std::int64_t) {};
  }
  // Retries are only recorded here and never run.
  void scheduleReturnRetry(int delayMs, std::uint64_t id) override { retries.emplace_back(delayMs, id); }
  // The progress window's Cancel button.
  std::function<void()> cancelDownload;
  // Back-off timers asked for: (delay, pending return).
  std::vector<std::pair<int, std::uint64_t>> retries;
  void endDownload() override {
    progressShown = false;
    log.push_back("progress end");
  }
};

// Every service call of the reader, recorded in order, with set answers.
struct FakeService {
  std::vector<std::string> calls;
  std::vector<std::string> bodies;  // JSON texts sent
  HttpResult book;
  Json permission;
  HttpResult annotations;
  Json returnAnswer = Json{{"code", "200"}, {"msg", ""}};
  Json statusAnswer = Json{{"code", "200"}};
  // Given in order before `returnAnswer` (faults: no answer, 503, cut off ...).
  std::deque<HttpResult> returnResults;
  std::deque<Json> annotationAnswers, copyAnswers;  // before {"code":"200"}
  // Progress the download reports before its answer: (received, total).
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  // Annotations the service took come back with the next read permission, as
  // the real service keeps them.
  bool keepsAnnotations = false;
  std::string keptAnnotations;
  // Told of every call, as `calls` records it.
  std::function<void(const std::string&)> onCall;

  void record(std::string call) {
    // The call is recorded before onCall runs, so a handler already finds it in `calls`.
    calls.push_back(call);
    if (onCall) onCall(call);
  }

  template <class T>
  static T next(std::deque<T>& q, T otherwise) {
    // Takes the queue's front answer if there is one, otherwise the default. With returnResults
    // holding only a 503, the first return gets the 503 and the next one gets returnAnswer.
    if (q.empty()) return otherwise;
    T t = std::move(q.front());
    q.pop_front();
    return t;
  }
  static HttpResult answerOf(const Json& j) {
    HttpResult r;
    r.answered = true;
    r.status = 200;
    r.body = j.dump();
    return r;
  }

  ReaderServiceFactory factory() {
    // The service's functions capture `this`, so this FakeService has to outlive every service
    // built from the factory; the context is ignored.
    return [this](const ServiceContext&) {
      ReaderService s;
      s.downloadBookFile = [this](const std::string& f, const ProgressFn& p) {
        record("book " + f);
        // The preset progress pairs are replayed in order before the book is returned, and only
        // when a progress function is given.
        if (p)
          for (const auto& [received, total] : progress) p(received, total);
        return book;
      };
      s.ReadPermissionRequest = [this](const std::string& id) {
        record("permission " + id);
        // Once a save has been kept, the permission carries file_anotasi naming an annotation
        // file; otherwise it comes back as preset.
        if (keepsAnnotations && !keptAnnotations.empty()) {
          Json p = permission;
          p["file_anotasi"] = "anotasi.json";
          return p;
        }
        return permission;
      };
      s.downloadAnnotations = [this](const std::string& url) {
        record("annotations " + url);
        // With keepsAnnotations set, the download returns the last kept JSON instead of
        // `annotations`.
        if (!keepsAnnotations) return annotations;
        HttpResult r;
        r.answered = true;
        r.status = 200;
        r.body = keptAnnotations;
        return r;
      };
      s.BookReturnRequest = [this](const std::string& b, const std::string& k, const std::string& p) {
        record("return " + b + " " + k + " " + p);
        return next(returnResults, answerOf(returnAnswer));
      };
      s.SaveAnnotationRequest = [this](const std::string& j) {
        record("saveAnnotation");
        bodies.push_back(j);
        Json a = next(annotationAnswers, Json{{"code", "200"}});
        // Only a save answered with code "200" replaces the kept annotations.
        if (keepsAnnotations && a.value("code", "") == "200") keptAnnotations = j;
        return a;
      };
      s.SaveCopyText = [this](const std::string& j) {
        record("saveCopyText");
        bodies.push_back(j);
        return next(copyAnswers, Json{{"code", "200"}});
      };
      s.UpdateReadStatusRequest = [this](const std::string& b, const std::string& st) {
        record("status " + b + " " + st);
        return statusAnswer;
      };
      return s;
    };
  }
};

// The local store's door, in memory: what the reader keeps, by member and loan.
struct MemoryJournal : ILoanJournal {
  std::map<std::pair<std::string, std::string>, StoredLoan> loans;
  int writes = 0;
  void keep(const StoredLoan& l) override {
    // Keyed by (member, idBaca), so keeping the same loan again replaces it, while `writes` still
    // counts every keep.
    loans[{l.member, l.idBaca}] = l;
    ++writes;
  }
  void drop(const std::string& member, const std::string& idBaca) override { loans.erase({member, idBaca}); }
  std::vector<StoredLoan> loansOf(const std::string& member) override {
    std::vector<StoredLoan> out;
    // Map order sorts by member and then idBaca, so a member's loans come back in idBaca order.
    for (const auto& [key, l] : loans)
      if (key.first == member) out.push_back(l);
    return out;
  }
  const StoredLoan* find(const std::string& member, const std::string& idBaca) const {
    const auto it = loans.find({member, idBaca});
    // The pointer points into the map and stays usable until that loan is dropped.
    return it == loans.end() ? nullptr : &it->second;
  }
};

inline HttpResult answer(long status, std::string body) {
  HttpResult r;
  r.answered = true;
  r.status = status;
  r.body = std::move(body);
  // Statuses of 400 and up also carry an error text, and the body is kept as well; 503 gives
  // "HTTP/1.1 503".
  if (status >= 400) r.error = "HTTP/1.1 " + std::to_string(status);
  return r;
}

inline HttpResult noAnswer(std::string why = "Connection reset by peer") {
  // A request that got no reply: only the error text is set here, and `answered` and the status
  // are left untouched.
  HttpResult r;
  r.error = std::move(why);
  return r;
}

}  // namespace readertest
