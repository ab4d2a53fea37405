#pragma once
// What the client does with every page action: checks, dialogs, pane switches,
// loading pages and request tasks, and the completions that render the answers.
// Plain C++ on the ports; runs on the UI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppState.h"
#include "Json.h"
#include "PagoraLibs.h"
#include "Ports.h"
#include "ProcessMessage.h"
#include "TaskScope.h"
#include "Tasks.h"

namespace tavirel {

// "Auth Failed": the sign-in is no longer valid; the message names the likely
// causes rather than asserting one.
inline constexpr const char* AuthFailedPada = SignInInvalidText;
inline constexpr const char* AuthFailedDi = SignInInvalidText;
// Signing out while books are open: they go back first.
inline constexpr const char* SignOutWithBooksQuestion =
    "Keluar dari akun anda?\n\nBuku yang sedang anda baca akan dikembalikan terlebih dahulu, beserta halaman "
    "terakhir, anotasi dan salinan teksnya.";
// A failed answer that says nothing itself (no code, no message).
inline constexpr const char* UnreadableAnswerText =
    "Jawaban server tidak dapat dibaca. Periksa koneksi anda dan coba lagi.";

// Run in the sending pane as a sign-in starts. By then the pane is on its way
// to the loading page, which has no such button: the script must not fail there.
inline constexpr const char* DisableLoginButtonScript =
    "{ const b = document.getElementById(\"btnLogin\"); if (b) b.disabled = true; }";

class TMessageDispatcher {
 public:
  // What lies outside the catalogue side: windows, the shell, the reader.
  struct Hooks {
    std::function<void()> openRegistration;  // "register": TFormRegistrasi, not modal
    std::function<void()> openForgotPass;    // "forgotPass": TFormForgotPass, not modal
    // Opens an address with the desktop's handler; only http(s) addresses reach it.
    std::function<void(const std::string& url)> openUrl;
    // Books open in reader tabs (the lending limit is 3); none when unset.
    std::function<int()> openBookCount;
    // "baca": Chromium3 already shows the loading page; download the book of
    // the cached detail answer.
    std::function<void()> startBookDownload;
    // Completion of the "detail" task of "bacaSection" / "bacaKalimat"
    // (message name given): CurrentTask is released and the answer is in
    // FDetailContentJson; the reader tests its code and goes on borrowing.
    // Not called while the window closes, nor for an answer overtaken by a
    // newer detail answer.
    std::function<void(const std::string& message, TaskHandle& task)> borrowDetailResult;
    // A member has signed in (the new credentials are in the session).
    std::function<void()> signedIn;
    // Signing out with books open: returns every one of them through the
    // return path, then calls `then` (once they are through or had their time).
    std::function<void(std::function<void()> then)> returnAllBooks;
    // The member is signed out (by themselves or because the service no
    // longer takes the sign-in): nothing of theirs may stay on screen.
    std::function<void()> signedOut;
  };

  TMessageDispatcher(TPagoraLib& session, AppState& state, IPanes& panes, IDialogs& dialogs, ITasks& tasks,
                     Hooks hooks);
  // Abandons every task it started that is still running: no completion of
  // this dispatcher runs after it is gone.
  ~TMessageDispatcher();
  TMessageDispatcher(const TMessageDispatcher&) = delete;
  TMessageDispatcher& operator=(const TMessageDispatcher&) = delete;

  // Every pane's messages. Each message is acted on only when its sender's
  // page (m.senderPage) is one of the pages that call it; any other is
  // refused and logged by pane and name. Returns true for an accepted "login"
  // (handled), false otherwise.
  bool ProcessMessageReceived(Pane from, const ProcessMessage& m);

  // Message name -> the page files allowed to send it: the dispatcher's rows.
  static std::map<std::string, std::vector<std::string>> senders();

  TaskPtr& CurrentTask() { return state_.CurrentTask; }
  bool AppClosing() const { return state_.AppClosing; }

 private:
  AppState& state_;

 public:
  // The search flags of the shared state, by their names.
  bool& SearchBusy = state_.SearchBusy;  // the reader's in-book search clears it too
  std::string& SearchHitKeyword = state_.SearchHitKeyword;
  int& SearchHitPage = state_.SearchHitPage;
  // Process-wide state of the catalogue side (UI thread).
  int HomePageIndex = 0;
  std::int64_t HomeLoadedCount = 0;
  std::int64_t HomeTotalCount = 0;

  // Loading the login page written at start into Chromium1 (no new render).
  void loadLoginPage();
  // The login page with the e-mail already typed in (a refused sign-in).
  void loadLoginPageWith(const std::string& email);
  static constexpr const char* RetryLoginPage = "login_again.html";
  void showLoading(Pane pane);

 private:
  // One per cache slot: answers of one kind replace each other.
  enum class Kind { User, Banner, Category, Home, HomeDetail, CategoryContent, SubCategoryContent, Chart,
                    Detail, Search, Count };
  struct Row {
    std::string_view name;
    std::vector<std::string_view> from;  // the pages that send it
    void (*act)(TMessageDispatcher& d, Pane sender, const ProcessMessage& m);
  };
  static const std::vector<Row>& rows();

  using Work = std::function<Json(const ServiceContext&, const TaskHandle&)>;
  using Done = std::function<void(TaskHandle&)>;

  TaskPtr startRequest(const std::string& name, Json params, Kind kind, Work work, Done done);
  // Common opening of a completion; false when the answer must be dropped.
  bool accept(TaskHandle& h, Kind kind, std::uint64_t seq, Json&& answer);
  Json& slot(Kind kind);
  void releaseIfCurrent(const TaskHandle& h);
  void abandonCurrent();

  // Message rows
  void login(Pane from, const ProcessMessage& m);
  void logout();
  void finishLogout();

 public:
  // The service no longer takes the member's sign-in ("Auth Failed" from any
  // request, the reader's included): signed out, told why, back to the login page.
  void signedOutByService();
  // A borrow or a return of the book went through: its stock is asked again
  // and shown wherever the catalogue lists it.
  void stockChanged(const std::string& id_konten);

 private:
  // Everything of the signed-in member: credentials, answers, pages, requests.
  void forgetMember();
  void loadMore(Pane from);
  void homeDetail(const ProcessMessage& m);
  void categoryContent(const ProcessMessage& m, bool sub);
  void chart(const std::string& type, int page, bool firstPage);
  void detail(const std::string& id_konten, const std::string& from, bool abandonPrevious);
  void searching(Pane from, const ProcessMessage& m);
  void borrow(const ProcessMessage& m);
  void openBanner(const std::string& url);

  // Completions
  void signInStep(TaskHandle& h, const Json& answer, Kind kind);
  void homeResult(TaskHandle& h);
  // A catalogue answer: render on "200", else the failure path of its row.
  void catalogueResult(const Json& answer, const char* authText, bool showHomeOnFailure,
                       const std::function<void()>& render, const std::function<void()>& onFailure = {});
  // After a failed request: the member back at the pane it was asked from.
  // `spinnerPane` shows the loading page; `ownPage` is its previous page.
  void backTo(Pane pane, Pane spinnerPane, const std::string& ownPage);
  void authFailed(const char* text);

  template <class F>
  void guarded(F&& body);

  TPagoraLib& s_;
  IPanes& panes_;
  IDialogs& dialogs_;
  ITasks& tasks_;
  Hooks hooks_;

  static constexpr std::size_t KindCount = static_cast<std::size_t>(Kind::Count);
  std::array<std::uint64_t, KindCount> started_{};
  std::array<std::uint64_t, KindCount> applied_{};
  std::string lastSearchPage_;  // the search result file shown last
  TaskScope scope_;  // last: its tasks are abandoned before anything else goes
};

// True for an address the banner may open: http or https only.
bool isWebAddress(const std::string& url);

}  // namespace tavirel
