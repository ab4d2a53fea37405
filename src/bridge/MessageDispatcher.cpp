/*
 * Routes the `app` messages of the browser panes' pages to actions and runs the service requests
 * those actions start. A static table gives each message name the page files allowed to send it
 * and a lambda that calls a dispatcher method; anything else is refused. Requests go through
 * startRequest, which numbers them per kind; accept then drops answers that are stale, stopped or
 * late at closing, stores the rest in the session's slot for that kind, and only then does the
 * completion render a page into a pane. Sign-in chains the user, banner, category and home
 * requests, while forgetMember and authFailed wipe the member's data and generated pages.
 */
#include "MessageDispatcher.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <string_view>

#include "Log.h"
#include "Pages.h"
#include "Text.h"
#include "ServiceClient.h"
#include "ServiceError.h"
#include "Utf8.h"

namespace tavirel {

namespace {

// jQuery-style scripts that hide or show the page's #btnMore element; the plain forms go to the
// home pane, the Bare forms (no trailing semicolon) to the sender of loadMore and to the chart
// pane.
constexpr const char* HideMore = "$(\"#btnMore\").hide();";
constexpr const char* HideMoreBare = "$(\"#btnMore\").hide()";
constexpr const char* ShowMore = "$(\"#btnMore\").show();";
constexpr const char* ShowMoreBare = "$(\"#btnMore\").show()";

// The text of a failed answer: its own message, or a plain one when it has none.
std::string failureText(const Json& answer) {
  std::string m = jstr(answer, "msg");
  return m.empty() ? std::string(UnreadableAnswerText) : m;
}

// The pane a detail page was asked from.
Pane paneOfOrigin(const std::string& from) {
  // Maps the `from` tag a detail request records to the pane to go back to when it fails; "home"
  // and any unknown tag fall back to Chromium1.
  if (from == "homeSection") return Pane::Chromium2;
  if (from == "category") return Pane::Chromium5;
  if (from == "chart") return Pane::Chromium6;
  if (from == "search") return Pane::Chromium7;
  return Pane::Chromium1;
}

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool isWebAddress(const std::string& url) {
  return (startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://")) &&
         url.find_first_of(" \t\r\n") == std::string::npos;
}

TMessageDispatcher::TMessageDispatcher(TPagoraLib& session, AppState& state, IPanes& panes, IDialogs& dialogs,
                                       ITasks& tasks, Hooks hooks)
    : state_(state), s_(session), panes_(panes), dialogs_(dialogs), tasks_(tasks), hooks_(std::move(hooks)) {}

TMessageDispatcher::~TMessageDispatcher() = default;

// Every table action and every request completion runs through this, so they share one handling,
// with dialogs_ and these two texts, of whatever the body throws.
template <class F>
void TMessageDispatcher::guarded(F&& body) {
  tavirel::guarded(dialogs_, "Error : ", std::forward<F>(body), "Unknown error");
}

void TMessageDispatcher::loadLoginPage() { panes_.loadFile(Pane::Chromium1, s_.filePath("login.html")); }

// The template is not changed: the filled copy is written under RetryLoginPage, so a later plain
// loadLoginPage shows an empty form again.
void TMessageDispatcher::loadLoginPageWith(const std::string& email) {
  // A refused sign-in keeps what was typed: the form again, its e-mail filled in.
  constexpr std::string_view field = "id=\"email\" ";
  std::string page;
  try {
    // An unreadable template still leaves the member with a usable form: the plain login page.
    page = readFile(s_.filePath("login.html"));
  } catch (const std::exception&) {
    return loadLoginPage();
  }
  const auto at = page.find(field);
  if (email.empty() || at == std::string::npos) return loadLoginPage();
  page.insert(at + field.size(), "value=\"" + htmlEscape(email) + "\" ");
  const std::string path = s_.filePath(RetryLoginPage);
  writeFile(path, page);
  panes_.loadFile(Pane::Chromium1, path);
}

void TMessageDispatcher::showLoading(Pane pane) { panes_.loadFile(pane, s_.filePath("loading.html")); }

// The session field that holds the latest accepted answer of each kind; accept writes through it
// and the render functions read those fields. Count is not a real kind and only falls through to
// FUserJson.
Json& TMessageDispatcher::slot(Kind kind) {
  switch (kind) {
    case Kind::User: return s_.FUserJson;
    case Kind::Banner: return s_.FBannerJson;
    case Kind::Category: return s_.FCategoryJson;
    case Kind::Home: return s_.FHomeContentJson;
    case Kind::HomeDetail: return s_.FHomeDetailJson;
    case Kind::CategoryContent: return s_.FCategoryContentJson;
    case Kind::SubCategoryContent: return s_.FSubCategoryContentJson;
    case Kind::Chart: return s_.FChartContentJson;
    case Kind::Detail: return s_.FDetailContentJson;
    case Kind::Search: return s_.FSearchContentJson;
    case Kind::Count: break;
  }
  return s_.FUserJson;  // not reached
}

// Compares the handle's address, so if CurrentTask was replaced by a newer request in the
// meantime, that newer one is kept.
void TMessageDispatcher::releaseIfCurrent(const TaskHandle& h) {
  // Only this task's own handle: a newer request must stay reachable.
  if (state_.CurrentTask && state_.CurrentTask.get() == &h) state_.CurrentTask.reset();
}

// Takes the task out of CurrentTask before abandoning it, so state never points at an abandoned
// task. A task that already finished is only dropped.
void TMessageDispatcher::abandonCurrent() {
  if (!state_.CurrentTask) return;
  auto old = std::move(state_.CurrentTask);
  state_.CurrentTask.reset();
  if (old->finished()) return;
  old->abandon();
  // Its completion will not run, so it cannot clear the search flag itself.
  if (old->name() == "SearchRequest") SearchBusy = false;
}

// Each call raises the kind's started counter and captures it as `seq`. Example: chart requests
// get seq 4 and then 5; if 5 answers first, applied becomes 5, and when 4 arrives, 4 <= 5, so it
// is dropped and never rendered.
TaskPtr TMessageDispatcher::startRequest(const std::string& name, Json params, Kind kind, Work work, Done done) {
  const auto k = static_cast<std::size_t>(kind);
  const std::uint64_t seq = ++started_[k];
  // The context is copied here, on the calling thread; the work lambda uses only this copy and
  // never touches the session.
  ServiceContext ctx = s_.context();
  return scope_.start(
      tasks_, name, std::move(params),
      [ctx, work = std::move(work)](TaskHandle& h) mutable -> Json {
        // Binding cancel to the task's stop flag lets requestStop and abandon cut the exchange
        // short.
        ctx.cancel = h.stopFlag();
        return work(ctx, h);
      },
      [this, kind, seq, done = std::move(done)](TaskHandle& h, Json answer) {
        // `done` runs only when accept has stored the answer in the kind's slot, so the
        // completions read it from the session, not from `answer`.
        guarded([&] {
          if (accept(h, kind, seq, std::move(answer))) done(h);
        });
      });
}

// The handle is released and the search flag cleared before any answer is refused, so even a
// dropped or stopped search does not block the next one.
bool TMessageDispatcher::accept(TaskHandle& h, Kind kind, std::uint64_t seq, Json&& answer) {
  releaseIfCurrent(h);
  if (kind == Kind::Search) SearchBusy = false;
  if (state_.AppClosing) return false;
  // A request asked to stop was cut short on purpose: nothing to show.
  if (h.stopRequested()) return false;
  auto& applied = applied_[static_cast<std::size_t>(kind)];
  if (seq <= applied) return false;  // a newer answer of this kind is already shown
  applied = seq;
  // Replaces the kind's slot only after the stale check, so a slow earlier answer never overwrites
  // a newer one on screen.
  slot(kind) = std::move(answer);
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// The generated pages, by the file each is written to (the working folder's
// loading page sends nothing).
constexpr std::string_view Login = "login.html";
constexpr std::string_view LoginAgain = TMessageDispatcher::RetryLoginPage;
constexpr std::string_view Home = "index.html";
constexpr std::string_view Section = "index_detail.html";
constexpr std::string_view Category = "category.html";
constexpr std::string_view CategoryBooks = "category_detail.html";
constexpr std::string_view SubCategoryBooks = "subCategoryDetail.html";
constexpr std::string_view Chart = "topChart.html";
constexpr std::string_view Detail = "detail.html";
constexpr std::string_view Search = "search_result.html";
constexpr std::string_view SearchKalimat = "search_kalimat_result.html";

}  // namespace

// One row per message: the pages that call it (what their `app` calls send)
// and what it does. A name without a row (e.g. "forgotPassRequest") is not
// ours; a row's message from any other page is refused.
const std::vector<TMessageDispatcher::Row>& TMessageDispatcher::rows() {
  using P = std::vector<std::string_view>;
  // Built once, on the first call, and shared. Login and its retry copy are both listed for the
  // sign-in rows, so the form served after a refused sign-in still works.
  static const std::vector<Row> table{
      {"login", P{Login, LoginAgain}, [](auto& d, Pane sender, auto& msg) { d.login(sender, msg); }},
      {"forgotPass", P{Login, LoginAgain},
       [](auto& d, Pane, auto&) { if (d.hooks_.openForgotPass) d.hooks_.openForgotPass(); }},
      {"register", P{Login, LoginAgain},
       [](auto& d, Pane, auto&) { if (d.hooks_.openRegistration) d.hooks_.openRegistration(); }},
      {"logout", P{Home, Chart, Search, SearchKalimat}, [](auto& d, Pane, auto&) { d.logout(); }},
      {"account", P{Home, Chart, Search, SearchKalimat},
       [](auto& d, Pane, auto&) { d.dialogs_.information("Under Construction"); }},
      {"openBanner", P{Home}, [](auto& d, Pane, auto& msg) { d.openBanner(msg.text(0)); }},
      {"loadMore", P{Home}, [](auto& d, Pane sender, auto&) { d.loadMore(sender); }},
      {"homeDetail", P{Home}, [](auto& d, Pane, auto& msg) { d.homeDetail(msg); }},
      {"loadKategori", P{Home},
       [](auto& d, Pane, auto&) {
         // The loading page is loaded and pane 4 shown before renderCategoryHtmlFile writes and
         // loads the category page; no request is started here.
         d.showLoading(Pane::Chromium4);
         d.panes_.showPane(Pane::Chromium4);
         renderCategoryHtmlFile(d.s_, d.panes_, d.dialogs_, Pane::Chromium4);
       }},
      {"changeDept", P{Category},
       [](auto& d, Pane, auto& msg) { renderDept(d.s_, d.panes_, d.dialogs_, Pane::Chromium4, msg.text(0)); }},
      {"kategoriKonten", P{Category}, [](auto& d, Pane, auto& msg) { d.categoryContent(msg, false); }},
      {"subKategoriKonten", P{Category}, [](auto& d, Pane, auto& msg) { d.categoryContent(msg, true); }},
      {"topChart", P{Home}, [](auto& d, Pane, auto&) { d.chart("topRead", 1, true); }},
      {"lastRead", P{Home}, [](auto& d, Pane, auto&) { d.chart("lastRead", 1, true); }},
      {"lastView", P{Home}, [](auto& d, Pane, auto&) { d.chart("lastView", 1, true); }},
      {"loadMoreChart", P{Chart}, [](auto& d, Pane, auto& msg) { d.chart("topRead", msg.integer(0), false); }},
      {"loadMoreLastRead", P{Chart}, [](auto& d, Pane, auto& msg) { d.chart("lastRead", msg.integer(0), false); }},
      {"loadMoreLastView", P{Chart}, [](auto& d, Pane, auto& msg) { d.chart("lastView", msg.integer(0), false); }},
      {"detail", P{Home}, [](auto& d, Pane, auto& msg) { d.detail(msg.text(0), "home", true); }},
      {"detailFromSection", P{Section},
       [](auto& d, Pane, auto& msg) { d.detail(msg.text(0), "homeSection", false); }},
      {"detailFromCategory", P{CategoryBooks, SubCategoryBooks},
       [](auto& d, Pane, auto& msg) { d.detail(msg.text(0), "category", false); }},
      {"detailFromChart", P{Chart}, [](auto& d, Pane, auto& msg) { d.detail(msg.text(0), "chart", false); }},
      {"detailFromSearch", P{Search, SearchKalimat},
       [](auto& d, Pane, auto& msg) { d.detail(msg.text(0), "search", false); }},
      {"back", P{Section, Category, CategoryBooks, SubCategoryBooks, Chart, Detail, Search, SearchKalimat},
       [](auto& d, Pane, auto&) { d.panes_.showPane(Pane::Chromium1); }},
      {"backToSection", P{Detail}, [](auto& d, Pane, auto&) { d.panes_.showPane(Pane::Chromium2); }},
      {"backKategori", P{CategoryBooks, SubCategoryBooks},
       [](auto& d, Pane, auto&) { d.panes_.showPane(Pane::Chromium4); }},
      {"backToCategory", P{Detail}, [](auto& d, Pane, auto&) { d.panes_.showPane(Pane::Chromium5); }},
      {"backToChart", P{Detail}, [](auto& d, Pane, auto&) { d.panes_.showPane(Pane::Chromium6); }},
      {"backToSearch", P{Detail}, [](auto& d, Pane, auto&) { d.panes_.showPane(Pane::Chromium7); }},
      {"searching", P{Home, Chart, Search, SearchKalimat},
       [](auto& d, Pane sender, auto& msg) { d.searching(sender, msg); }},
      {"baca", P{Detail}, [](auto& d, Pane, auto& msg) { d.borrow(msg); }},
      {"bacaSection", P{Chart}, [](auto& d, Pane, auto& msg) { d.borrow(msg); }},
      {"bacaKalimat", P{SearchKalimat}, [](auto& d, Pane, auto& msg) { d.borrow(msg); }},
  };
  return table;
}

// For each row, its name and its sending pages as plain strings, built fresh on every call from
// the same table.
std::map<std::string, std::vector<std::string>> TMessageDispatcher::senders() {
  std::map<std::string, std::vector<std::string>> out;
  for (const Row& r : rows()) out[std::string(r.name)].assign(r.from.begin(), r.from.end());
  return out;
}

// Looks the name up in the table, then checks the sender page: for example, "logout" from
// detail.html is refused because that row lists only the home, chart and search pages. Only a
// "login" that passed the check gives true; an unknown name gives false.
bool TMessageDispatcher::ProcessMessageReceived(Pane from, const ProcessMessage& m) {
  const std::string& n = m.name;
  // The name only: "login" carries the password.
  logging::write(logging::Area::Bridge, logging::Level::Debug,
                 paneName(from) + " sent \"" + n + "\" with " + std::to_string(m.args.size()) + " arguments");
  const auto& table = rows();
  const auto row = std::find_if(table.begin(), table.end(), [&](const Row& r) { return r.name == n; });
  if (row == table.end()) return n == "login";
  if (std::find(row->from.begin(), row->from.end(), m.senderPage) == row->from.end()) {
    // Not a call its page makes: whatever the page's script asks, nothing happens.
    logging::write(logging::Area::Bridge, logging::Level::Warning,
                   paneName(from) + " may not send \"" + n + "\": refused");
    return false;
  }
  // The action runs only after both checks, and under guarded so a throw stays inside the
  // dispatcher.
  guarded([&] { row->act(*this, from, m); });
  return n == "login";
}

// A banner link that is not a plain web address is dropped silently.
void TMessageDispatcher::openBanner(const std::string& url) {
  if (!isWebAddress(url)) return;
  if (hooks_.openUrl) hooks_.openUrl(url);
}

// ---- account ----

void TMessageDispatcher::login(Pane from, const ProcessMessage& m) {
  // The sign-in pane comes forward first, so a refusal for empty fields is seen on the form
  // itself.
  panes_.showPane(Pane::Chromium1);
  const std::string username = m.text(0), password = m.text(1);
  if (username.empty() || password.empty()) {
    dialogs_.error("Nama Pengguna Dan Kata Sandi Wajib Diisi");
    return;
  }
  showLoading(Pane::Chromium1);
  // The button is disabled in the pane that sent the message, which may be the retry page.
  panes_.runScript(from, DisableLoginButtonScript);
  state_.CurrentTask.reset();
  // The credentials travel as task parameters; signInStep reads the username back from them to
  // refill the form on failure.
  state_.CurrentTask = startRequest(
      "Login", Json{{"username", username}, {"password", password}}, Kind::User,
      [](const ServiceContext& c, const TaskHandle& h) {
        return service::LoginRequest(c, h.param("username"), h.param("password"));
      },
      [this](TaskHandle& h) { signInStep(h, s_.FUserJson, Kind::User); });
}

// The chain runs User, then Banner, then Category, then Home, each step starting the next from its
// completion. A refused User answer brings back the form with the username kept; a failure at
// Banner or Category gives the plain form.
void TMessageDispatcher::signInStep(TaskHandle& step, const Json& answer, Kind kind) {
  // An answer without a code (or not an object) is a failure like any other:
  // the member must get the form back.
  if (!answer.is_object() || jnull(answer, "code") || jstr(answer, "code") != "200") {
    dialogs_.notify(DialogKind::Warning, failureText(answer));
    if (kind == Kind::User) loadLoginPageWith(step.param("username"));
    else loadLoginPage();
    return;
  }
  switch (kind) {
    case Kind::User: {
      // The id, token and level are set before startRequest copies the session context for the
      // banner request.
      panes_.setHeaderVisible(true);
      const Json& data = jobj(answer, "data");
      s_.FUserId = jstr(data, "id_user");
      s_.FToken = jstr(data, "token");
      s_.FUserLevel = jstr(data, "level");
      if (hooks_.signedIn) hooks_.signedIn();
      state_.CurrentTask = startRequest(
          "BannerRequest", Json::object(), Kind::Banner,
          [](const ServiceContext& c, const TaskHandle&) { return service::BannerRequest(c); },
          [this](TaskHandle& h) { signInStep(h, s_.FBannerJson, Kind::Banner); });
      break;
    }
    case Kind::Banner:
      state_.CurrentTask = startRequest(
          "CategoryRequest", Json::object(), Kind::Category,
          [](const ServiceContext& c, const TaskHandle&) { return service::CategoryRequest(c); },
          [this](TaskHandle& h) { signInStep(h, s_.FCategoryJson, Kind::Category); });
      break;
    case Kind::Category: {
      // Setting applied to started marks every home request still under way as stale. Example:
      // started 3, applied 2 becomes applied 3, so an old answer with seq 3 is dropped, and the
      // new HomeRequest gets seq 4.
      HomePageIndex = 1;
      // A new home list: its count starts again, and answers of an earlier
      // list still on their way are not added to it.
      HomeLoadedCount = 0;
      HomeTotalCount = 0;
      const auto k = static_cast<std::size_t>(Kind::Home);
      applied_[k] = started_[k];
      state_.CurrentTask = startRequest(
          "HomeRequest", Json{{"page", 1}}, Kind::Home,
          [](const ServiceContext& c, const TaskHandle& h) {
            return service::HomeRequest(c, static_cast<int>(h.intParam("page")));
          },
          [this](TaskHandle& h) { homeResult(h); });
      break;
    }
    default:
      break;
  }
}

void TMessageDispatcher::logout() {
  const bool books = hooks_.openBookCount && hooks_.openBookCount() > 0;
  // Asked once, also with books open: they go back before the sign-out.
  if (dialogs_.message(DialogKind::Confirmation, books ? SignOutWithBooksQuestion : "Keluar dari akun anda?",
                       DialogButtons::OkCancel) != DialogAnswer::Ok)
    return;
  // finishLogout runs only through the callback handed to returnAllBooks, wrapped by scope_.guard,
  // once the books are handled.
  if (books && hooks_.returnAllBooks) {
    hooks_.returnAllBooks(scope_.guard([this] { finishLogout(); }));
    return;
  }
  finishLogout();
}

void TMessageDispatcher::finishLogout() {
  // Not kept in CurrentTask, and the answer is not read. The request carries
  // the member's credentials one last time; the session forgets them now.
  ServiceContext ctx = s_.context();
  forgetMember();
  if (hooks_.signedOut) hooks_.signedOut();
  // The work lambda returns nothing, so this task skips startRequest's numbering and no slot
  // changes.
  scope_.start(
      tasks_, "logout", Json::object(),
      [ctx](TaskHandle& h) mutable {
        ctx.cancel = h.stopFlag();
        (void)service::Logoutrequest(ctx);
      },
      [this](TaskHandle&) {
        // When the application is closing, the panes are left alone.
        if (state_.AppClosing) return;
        guarded([&] {
          panes_.showPane(Pane::Chromium1);
          loadLoginPage();
          panes_.setHeaderVisible(false);
        });
      });
}

void TMessageDispatcher::forgetMember() {
  // Requests on their way are cut short and their answers dropped.
  abandonCurrent();
  scope_.abandonAll();
  // After this, every seq already given out is at or below applied, so any answer still on its way
  // is dropped by accept.
  applied_ = started_;
  SearchBusy = false;
  s_.FToken.clear();
  s_.FUserId.clear();
  s_.FUserLevel.clear();
  for (Json* j : {&s_.FUserJson, &s_.FBannerJson, &s_.FCategoryJson, &s_.FCategoryContentJson,
                  &s_.FSubCategoryContentJson, &s_.FChartContentJson, &s_.FHomeContentJson, &s_.FHomeDetailJson,
                  &s_.FDetailContentJson, &s_.FSearchContentJson, &s_.FReadPermissionJson})
    *j = Json();
  HomePageIndex = 0;
  HomeLoadedCount = 0;
  HomeTotalCount = 0;
  SearchHitKeyword.clear();
  SearchHitPage = 0;
  lastSearchPage_.clear();
  // The pages written from the member's answers.
  for (const char* f : {"index.html", "index_detail.html", "category.html", "category_detail.html",
                        "subCategoryDetail.html", "topChart.html", "detail.html", "search_result.html",
                        "search_kalimat_result.html", RetryLoginPage}) {
    // The error_code form does not throw, so a page that was never written is simply skipped.
    std::error_code ec;
    std::filesystem::remove(s_.filePath(f), ec);
  }
}

// ---- home ----

void TMessageDispatcher::loadMore(Pane from) {
  // When everything is loaded, only the sender's button is hidden and no request starts. Example:
  // total 40, loaded 20: the button hides in pane 1 and page 2 is asked for.
  if (HomeLoadedCount >= HomeTotalCount) {
    panes_.runScript(from, HideMoreBare);
    return;
  }
  panes_.runScript(Pane::Chromium1, HideMore);
  ++HomePageIndex;
  state_.CurrentTask.reset();
  state_.CurrentTask = startRequest(
      "HomeContent", Json{{"page", HomePageIndex}}, Kind::Home,
      [](const ServiceContext& c, const TaskHandle& h) {
        return service::HomeRequest(c, static_cast<int>(h.intParam("page")));
      },
      [this](TaskHandle& h) { homeResult(h); });
}

// On failure, an auth refusal signs the member out; a later page restores HomePageIndex only if no
// newer click has moved it; a failed first page returns to the sign-in form.
void TMessageDispatcher::homeResult(TaskHandle& h) {
  const Json& home = s_.FHomeContentJson;
  const int page = static_cast<int>(h.intParam("page"));
  if (!home.is_object() || jnull(home, "code") || jstr(home, "code") != "200") {
    if (isAuthFailed(home)) return authFailed(AuthFailedPada);
    dialogs_.notify(DialogKind::Error, failureText(home));
    if (page > 1) {
      // The same page is asked for again at the next click.
      if (HomePageIndex == page) HomePageIndex = page - 1;
      panes_.runScript(Pane::Chromium1, ShowMore);
    } else {
      // No home list to go back to: the sign-in form, usable again.
      panes_.setHeaderVisible(false);
      loadLoginPage();
    }
    return;
  }
  // "count" is taken as the total of the list and "total" as the items in this answer. Example:
  // count 45, twenty per page: after pages 1 to 3 the loaded count is 60, which is at least 45, so
  // the button hides.
  HomeTotalCount = jint(home, "count");
  // Saturating, and a negative page size counts as none: no answer can make
  // the loaded count wrap below the total.
  HomeLoadedCount = addSaturated(HomeLoadedCount, std::max<std::int64_t>(0, jint(home, "total")));
  // The page this answer belongs to (HomePageIndex may have moved on).
  renderHomeHtmlFile(s_, panes_, dialogs_, Pane::Chromium1, static_cast<int>(h.intParam("page")));
  // At or past the total there is nothing more to ask for.
  panes_.runScript(Pane::Chromium1, HomeLoadedCount >= HomeTotalCount ? HideMore : ShowMore);
}

// The title is kept in the task parameters only so the render can head the page with it; only the
// id is sent to the service.
void TMessageDispatcher::homeDetail(const ProcessMessage& m) {
  panes_.showPane(Pane::Chromium2);
  showLoading(Pane::Chromium2);
  state_.CurrentTask.reset();
  state_.CurrentTask = startRequest(
      "HomeDetail", Json{{"judul", m.text(1)}, {"id_homepage", m.text(0)}}, Kind::HomeDetail,
      [](const ServiceContext& c, const TaskHandle& h) {
        return service::HomeDetailRequest(c, h.param("id_homepage"));
      },
      [this](TaskHandle& h) {
        catalogueResult(s_.FHomeDetailJson, AuthFailedPada, true, [&] {
          renderHomeDetailHtmlFile(s_, panes_, dialogs_, Pane::Chromium2, h.param("judul"));
        });
      });
}

// ---- categories ----

void TMessageDispatcher::categoryContent(const ProcessMessage& m, bool sub) {
  if (sub) {
    showLoading(Pane::Chromium5);
    panes_.showPane(Pane::Chromium5);
  } else {
    panes_.showPane(Pane::Chromium5);
    showLoading(Pane::Chromium5);
  }
  state_.CurrentTask.reset();
  if (!sub) {
    state_.CurrentTask = startRequest(
        "CategoryContentRequest",
        Json{{"id_dept", m.text(0)}, {"id_kategori", m.text(1)}, {"page", m.text(2)}, {"nama_kategori", m.text(3)}},
        Kind::CategoryContent,
        [](const ServiceContext& c, const TaskHandle& h) {
          return service::CategoryContentRequest(c, h.param("id_dept"), h.param("id_kategori"));
        },
        [this](TaskHandle& h) {
          catalogueResult(s_.FCategoryContentJson, AuthFailedPada, true, [&] {
            renderCategoryContent(s_, panes_, dialogs_, Pane::Chromium5, h.param("nama_kategori"));
          });
        });
  } else {
    state_.CurrentTask = startRequest(
        "CategoryContentRequest",
        Json{{"id_dept", m.text(0)},
             {"id_sub_kategori", m.text(1)},
             {"page", m.text(2)},
             {"nama_sub_kategori", m.text(3)}},
        Kind::SubCategoryContent,
        [](const ServiceContext& c, const TaskHandle& h) {
          return service::SubCategoryContentRequest(c, h.param("id_dept"), h.param("id_sub_kategori"));
        },
        [this](TaskHandle& h) {
          catalogueResult(s_.FSubCategoryContentJson, AuthFailedPada, true, [&] {
            renderSubCategoryContent(s_, panes_, dialogs_, Pane::Chromium5, h.param("nama_sub_kategori"));
          });
        });
  }
}

// ---- charts ----

void TMessageDispatcher::chart(const std::string& type, int page, bool firstPage) {
  // The first page of a chart asks a current task to stop when the type is topRead, so that task's
  // answer is dropped by accept.
  if (firstPage) {
    panes_.showPane(Pane::Chromium6);
    showLoading(Pane::Chromium6);
    if (type == "topRead" && state_.CurrentTask) state_.CurrentTask->requestStop();
  } else {
    // For a further page the chart stays on screen; only its button hides while the request runs.
    panes_.runScript(Pane::Chromium6, HideMoreBare);
  }
  state_.CurrentTask.reset();
  state_.CurrentTask = startRequest(
      "chartContentRequest", Json{{"type", type}, {"page", page}}, Kind::Chart,
      [](const ServiceContext& c, const TaskHandle& h) {
        return service::ChartContentRequest(c, h.param("type"), static_cast<int>(h.intParam("page")));
      },
      [this, firstPage](TaskHandle& h) {
        const Json& answer = s_.FChartContentJson;
        // A failed further page, unless it is an auth refusal, keeps the chart as it is; a failed
        // first page goes through catalogueResult and shows the home pane.
        if (!firstPage && jstr(answer, "code") != "200" &&
            !isAuthFailed(answer)) {
          // A further page failed: the chart stays, its button comes back and
          // asks for the same page again.
          dialogs_.notify(DialogKind::Error, failureText(answer));
          panes_.runScript(Pane::Chromium6, ShowMoreBare);
          return;
        }
        catalogueResult(answer, AuthFailedPada, true, [&] {
          const std::string t = h.param("type");
          const int p = static_cast<int>(h.intParam("page"));
          if (t == "topRead") renderTopChart(s_, panes_, dialogs_, Pane::Chromium6, p);
          else if (t == "lastRead") renderLastRead(s_, panes_, dialogs_, Pane::Chromium6, p);
          else if (t == "lastView") renderLastView(s_, panes_, dialogs_, Pane::Chromium6, p);
        });
      });
}

// ---- detail ----

void TMessageDispatcher::detail(const std::string& id_konten, const std::string& from, bool abandonPrevious) {
  // Only calls from the home page abandon the previous request; the others just replace
  // CurrentTask.
  panes_.showPane(Pane::Chromium3);
  showLoading(Pane::Chromium3);
  // Never wait for the previous request: a stalled exchange would freeze the window.
  if (abandonPrevious) abandonCurrent();
  state_.CurrentTask.reset();
  state_.CurrentTask = startRequest(
      "detail", Json{{"id_konten", id_konten}, {"from", from}}, Kind::Detail,
      [](const ServiceContext& c, const TaskHandle& h) { return service::DetailContentRequest(c, h.param("id_konten")); },
      [this](TaskHandle& h) {
        // On failure the member goes back to the pane the detail was asked from: "chart" gives
        // Chromium6, and "home" gives Chromium1.
        catalogueResult(
            s_.FDetailContentJson, AuthFailedDi, false,
            [&] { renderDetailContent(s_, panes_, dialogs_, Pane::Chromium3, h.param("from")); },
            [&] { backTo(paneOfOrigin(h.param("from")), Pane::Chromium3, "detail.html"); });
      });
}

// The answer is handed straight to showStock: it has no seq, no slot and does not touch
// FDetailContentJson.
void TMessageDispatcher::stockChanged(const std::string& id_konten) {
  if (id_konten.empty() || state_.AppClosing) return;
  ServiceContext ctx = s_.context();
  // Its own request: it neither replaces the detail shown nor waits for it.
  scope_.start(
      tasks_, "stock", Json{{"id_konten", id_konten}},
      [ctx](TaskHandle& h) mutable -> Json {
        ctx.cancel = h.stopFlag();
        return service::DetailContentRequest(ctx, h.param("id_konten"));
      },
      [this](TaskHandle& h, Json answer) {
        if (state_.AppClosing || h.stopRequested()) return;
        guarded([&] { showStock(s_, panes_, h.param("id_konten"), answer); });
      });
}

// ---- search ----

void TMessageDispatcher::searching(Pane from, const ProcessMessage& m) {
  // An empty keyword is refused first, then a search still running, so an empty field never waits
  // on the busy flag.
  const std::string keyword = m.text(0), field = m.text(1);
  if (keyword.empty()) {
    dialogs_.warning("Kata Kunci Pencarian Wajib Diisi");
    return;
  }
  if (SearchBusy) {
    dialogs_.information("Harap Tunggu..Sedang Memproses Pencarian Sebelumnya");
    return;
  }
  if (field == service::KalimatField) {
    // Characters, not bytes: the minimum counts letters.
    if (utf8Length(keyword) < 3) {
      dialogs_.warning("Minimal masukkan 3-huruf");
      return;
    }
    // The keyword is recorded only for kalimat searches.
    SearchHitKeyword = keyword;
  }
  showLoading(Pane::Chromium7);
  panes_.showPane(Pane::Chromium7);
  // Busy from the start, so that a second search is refused at once.
  SearchBusy = true;
  state_.CurrentTask.reset();
  state_.CurrentTask = startRequest(
      "SearchRequest",
      Json{{"field", field}, {"keyword", keyword}, {"page", m.integer(2)}},
      Kind::Search,
      [](const ServiceContext& c, const TaskHandle& h) {
        return service::SearchRequest(c, h.param("field"), h.param("keyword"), static_cast<int>(h.intParam("page")));
      },
      [this, from](TaskHandle& h) {
        // lastSearchPage_ tracks the result file last rendered; on failure backTo reloads it when
        // the search came from the search pane itself, or shows pane 1 when no such file exists.
        catalogueResult(
            s_.FSearchContentJson, AuthFailedDi, false,
            [&] {
              const int p = static_cast<int>(h.intParam("page"));
              if (h.param("field") == service::KalimatField) {
                renderSearchKalimatResult(s_, panes_, dialogs_, Pane::Chromium7, p, h.param("keyword"));
                lastSearchPage_ = "search_kalimat_result.html";
              } else {
                renderSearchResult(s_, panes_, dialogs_, Pane::Chromium7, p, h.param("keyword"), h.param("field"));
                lastSearchPage_ = "search_result.html";
              }
            },
            [&] { backTo(from, Pane::Chromium7, lastSearchPage_); });
      });
}

// ---- borrowing (continued by the reader) ----

void TMessageDispatcher::borrow(const ProcessMessage& m) {
  // With three or more books open no borrowing starts, whichever of the three messages asked.
  if (hooks_.openBookCount && hooks_.openBookCount() >= 3) {
    dialogs_.warning(BorrowLimitText);
    return;
  }
  const std::string& n = m.name;
  // "baca" starts no request: the download hook takes over, with the detail pane showing the
  // loading page.
  if (n == "baca") {
    panes_.showPane(Pane::Chromium3);
    showLoading(Pane::Chromium3);
    if (hooks_.startBookDownload) hooks_.startBookDownload();
    return;
  }
  // Only "bacaKalimat" records the hit page and switches to the loading page; "bacaSection" leaves
  // the chart on screen while its request runs.
  if (n == "bacaKalimat") {
    SearchHitPage = m.integer(1);
    panes_.showPane(Pane::Chromium3);
    showLoading(Pane::Chromium3);
  }
  state_.CurrentTask.reset();
  // This request uses Kind::Detail, so it replaces FDetailContentJson and makes any earlier detail
  // answer still on its way stale.
  state_.CurrentTask = startRequest(
      "detail", Json{{"id_konten", m.text(0)}, {"from", "home"}}, Kind::Detail,
      [](const ServiceContext& c, const TaskHandle& h) { return service::DetailContentRequest(c, h.param("id_konten")); },
      [this, n](TaskHandle& h) {
        // The completion only hands the message name and the task to the hook; nothing is rendered
        // here.
        if (hooks_.borrowDetailResult) hooks_.borrowDetailResult(n, h);
      });
}

// ---- results ----

void TMessageDispatcher::authFailed(const char* text) {
  // The token is gone: nothing of this member stays usable or on screen.
  forgetMember();
  if (hooks_.signedOut) hooks_.signedOut();
  panes_.setHeaderVisible(false);
  panes_.showPane(Pane::Chromium1);
  loadLoginPage();
  dialogs_.notify(DialogKind::Error, text);
}

// Ignored while closing or when no token is held, so a second sign-out notice does nothing.
void TMessageDispatcher::signedOutByService() {
  if (state_.AppClosing || s_.FToken.empty()) return;
  authFailed(SignInInvalidText);
}

// "200" renders; an auth refusal signs the member out; any other failure shows its text, then pane
// 1 if asked, then onFailure. Because onFailure runs after that pane switch, its own switch is
// what stays on screen.
void TMessageDispatcher::catalogueResult(const Json& answer, const char* authText, bool showHomeOnFailure,
                                         const std::function<void()>& render,
                                         const std::function<void()>& onFailure) {
  const std::string code = jstr(answer, "code");
  if (code == "200") {
    render();
    return;
  }
  if (isAuthFailed(answer)) {
    authFailed(authText);
    return;
  }
  dialogs_.notify(DialogKind::Error, failureText(answer));
  if (showHomeOnFailure) panes_.showPane(Pane::Chromium1);
  if (onFailure) onFailure();
}

// Example: a search sent from the search pane fails; the spinner pane is that same pane, so the
// last result file is loaded back if it still exists, otherwise pane 1 is shown.
void TMessageDispatcher::backTo(Pane pane, Pane spinnerPane, const std::string& ownPage) {
  // The request came from the pane that now shows the spinner: its previous
  // page is still in the working folder.
  if (pane == spinnerPane) {
    const std::string path = ownPage.empty() ? std::string() : s_.filePath(ownPage);
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) pane = Pane::Chromium1;
    else panes_.loadFile(pane, path);
  }
  panes_.showPane(pane);
}

}  // namespace tavirel
