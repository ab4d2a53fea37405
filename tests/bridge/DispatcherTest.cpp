/*
 * Tests TMessageDispatcher on its own, with fake panes, dialogs and tasks that record every effect
 * as text: pane steps such as "show X", "load X path", "script X code" and "header shown", dialogs
 * as a kind letter plus their text, and started tasks with their names and parameters. The fixture
 * gives every test a fresh TPagoraLib session in a private data folder, with the client and
 * category answers preset. Hooks append to a string list so that window-opening effects can be
 * compared. A test sends page messages, completes tasks by their index in start order, and
 * compares the recorded effects. Table-driven tests call TearDown and SetUp for each row so rows
 * never share state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>

#include "FakePorts.h"
#include "Log.h"
#include "MessageDispatcher.h"
#include "PagoraLibs.h"
#include "Pages.h"
#include "TempFolders.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

// One letter per dialog kind, so shown() can list dialogs as short strings such as "E:text".
std::string kindLetter(DialogKind k) {
  switch (k) {
    case DialogKind::Warning: return "W";
    case DialogKind::Error: return "E";
    case DialogKind::Information: return "I";
    case DialogKind::Confirmation: return "C";
  }
  return "?";
}

ProcessMessage msg(std::string name, std::vector<MessageArg> args = {}) { return {std::move(name), std::move(args)}; }

// A success envelope carries its code as the string "200", as the service sends it. A failure
// envelope has code "500", the message and no data.
Json ok(Json data = Json::object()) { return Json{{"code", "200"}, {"msg", ""}, {"data", std::move(data)}}; }
Json fail(const std::string& m) { return Json{{"code", "500"}, {"msg", m}}; }

const Json ClientJson = Json{{"code", "200"},
                             {"data",
                              {{"nama", "Perpustakaan"},
                               {"logo", "logo.png"},
                               {"warna_header", "#123456"},
                               {"warna_button", "#654321"}}}};

// The menu answer has a single department, id "4". It is preset in the session so that
// loadKategori can render without a request.
const Json CategoryJson = Json{{"code", "200"},
                               {"msg", ""},
                               {"data_departemen", Json::array({{{"id_departemen", "4"}, {"nama", "Umum"}}})}};

// A sign-in answer whose id, token and level the chain copies into the session.
Json userAnswer() { return ok({{"id_user", "77"}, {"token", "tok"}, {"level", "2"}}); }
// As the sign-in test shows, homeAnswer(30, 10) leads to HomeTotalCount 30 and HomeLoadedCount 10.
// The "count" field is therefore read as the overall number and "total" as this page's items.
Json homeAnswer(int count, int total) {
  return Json{{"code", "200"}, {"msg", ""}, {"count", count}, {"total", total}, {"data", Json::array()}};
}

// A session in a private application-data folder, the fakes, and the dispatcher.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes are fixture members that survive a manual TearDown/SetUp, so every record they
    // hold is emptied here.
    home_ = test::privateDataHome("tavirel-bridge");
    // Table rows run one after another in one test: start from nothing.
    panes.log.clear();
    dialogs.shown.clear();
    dialogs.answers.clear();
    tasks.started.clear();
    hooks.clear();
    openBooks = 0;
    state_ = AppState();
    // The session's page writer only puts empty loading and login pages into the folder, enough
    // for the dispatcher's file checks.
    session_ = std::make_unique<TPagoraLib>(
        [](const std::string& folder) {
          writeFile(folder + "/loading.html", "<html></html>");
          writeFile(folder + "/login.html", "<html></html>");
        },
        &dialogs);
    session_->FClientJson = ClientJson;
    session_->FCategoryJson = CategoryJson;
    makeDispatcher();
  }
  void TearDown() override {
    // The dispatcher holds a reference to the session, so it is destroyed first; the folder is
    // removed last.
    d.reset();
    session_.reset();
    fs::remove_all(home_);
  }

  void makeDispatcher() {
    // Each hook records a string instead of opening a window. openBookCount returns openBooks, so
    // a test can set the borrow limit state.
    TMessageDispatcher::Hooks h;
    h.openRegistration = [this] { hooks.push_back("registration"); };
    h.openForgotPass = [this] { hooks.push_back("forgotPass"); };
    h.openUrl = [this](const std::string& u) { hooks.push_back("open " + u); };
    h.openBookCount = [this] { return openBooks; };
    h.startBookDownload = [this] { hooks.push_back("download"); };
    h.borrowDetailResult = [this](const std::string& m, TaskHandle& t) {
      // The borrow hook records the message name, the task's id_konten and the code of the detail
      // answer stored at that moment, which shows the answer reached the session before the hook
      // ran.
      hooks.push_back("borrow " + m + " " + t.param("id_konten") + " " + jstr(session_->FDetailContentJson, "code"));
    };
    d = std::make_unique<TMessageDispatcher>(*session_, state_, panes, dialogs, tasks, h);
  }

  TPagoraLib& s() { return *session_; }
  std::string F() const { return session_->FPath; }
  // The log entry expected when a pane shows the loading page.
  std::string loading(const std::string& pane) const { return "load " + pane + " " + F() + "/loading.html"; }
  std::string loaded(const std::string& pane, const std::string& file) const {
    return "load " + pane + " " + F() + "/" + file;
  }

  // Sent from a page that makes the call (the first of its row) unless the
  // message names its page.
  bool send(ProcessMessage m, Pane from = Pane::Chromium1) {
    // senders() maps each message name to the pages allowed to send it. A name missing from the
    // map, or with no pages, keeps an empty sender.
    if (m.senderPage.empty()) {
      const auto all = TMessageDispatcher::senders();
      if (const auto row = all.find(m.name); row != all.end() && !row->second.empty())
        m.senderPage = row->second.front();
    }
    return d->ProcessMessageReceived(from, m);
  }
  // Sends with an explicit page, including pages not allowed for that name, to exercise the
  // refusal path.
  bool sendFrom(const std::string& page, ProcessMessage m, Pane from) {
    m.senderPage = page;
    return d->ProcessMessageReceived(from, m);
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& m : dialogs.shown) out.push_back(kindLetter(m.kind) + ":" + m.text);
    return out;
  }
  // Effects since the last call.
  void clear() {
    panes.log.clear();
    dialogs.shown.clear();
    hooks.clear();
  }
  // Signs in as far as the menu; returns the index of the HomeRequest task.
  std::size_t signInToHome() {
    send(msg("login", {"ani", "pw"}));
    // base is the index of the Login task just started. Each completion starts the next step
    // (banners, then menu), so the HomeRequest is base + 3.
    const std::size_t base = tasks.started.size() - 1;
    tasks.complete(base, userAnswer());
    tasks.complete(base + 1, ok(Json::array()));
    tasks.complete(base + 2, CategoryJson);
    return base + 3;
  }
  // at() throws on a bad index instead of reading past the list.
  const TaskHandle& task(std::size_t i) const { return *tasks.started.at(i).handle; }

  fs::path home_;
  // Recreated in every SetUp, so the working folder F() differs between rows.
  std::unique_ptr<TPagoraLib> session_;
  AppState state_;
  test::FakePanes panes;
  test::FakeDialogs dialogs;
  test::FakeTasks tasks;
  std::vector<std::string> hooks;
  int openBooks = 0;
  // Built after the fakes and the session it refers to, and reset before them.
  std::unique_ptr<TMessageDispatcher> d;
};

// ---- rows that act at once or start one task ---------------------------------

struct Row {
  const char* label;
  ProcessMessage m;
  Pane from;
  // "{F}" stands for the working folder.
  std::vector<std::string> panes;
  std::vector<std::string> dialogs;
  std::vector<std::string> hooks;
  std::string task;  // name of the one task started, or empty
  // Compared through dump(), so key order and value types must match exactly; it is nullptr on
  // rows that start no task.
  Json params;
};

// Each row starts from a fresh fixture, sends one message from the given pane, and compares the
// exact pane steps, dialogs, hooks and started task. The order of "show" and "load" varies by
// message and is checked as written.
TEST_F(DispatcherTest, EachRowHasItsChecksPaneStepsAndTask) {
  const std::string L = "{F}/loading.html";
  // Notable rows: a sentence search needs three letters, while a field search does not. Two "é"
  // make four bytes but count as two letters. Banner addresses open only for http or https in any
  // case. Names are case-sensitive, and unknown names do nothing. "baca" with no open books only
  // triggers the download hook.
  const std::vector<Row> rows = {
      {"login without password", msg("login", {"ani", ""}), Pane::Chromium1, {"show Chromium1"},
       {"E:Nama Pengguna Dan Kata Sandi Wajib Diisi"}, {}, "", nullptr},
      {"login without user", msg("login", {"", "pw"}), Pane::Chromium1, {"show Chromium1"},
       {"E:Nama Pengguna Dan Kata Sandi Wajib Diisi"}, {}, "", nullptr},
      {"login", msg("login", {"ani", "pw"}), Pane::Chromium1,
       {"show Chromium1", "load Chromium1 " + L,
        "script Chromium1 { const b = document.getElementById(\"btnLogin\"); if (b) b.disabled = true; }"},
       {}, {}, "Login", Json{{"username", "ani"}, {"password", "pw"}}},
      {"account", msg("account"), Pane::Chromium1, {}, {"I:Under Construction"}, {}, "", nullptr},
      {"register", msg("register"), Pane::Chromium1, {}, {}, {"registration"}, "", nullptr},
      {"forgotPass", msg("forgotPass", {"forgotPass"}), Pane::Chromium1, {}, {}, {"forgotPass"}, "", nullptr},
      {"forgotPassRequest is not ours", msg("forgotPassRequest", {"a@b.c"}), Pane::Chromium1, {}, {}, {}, "",
       nullptr},
      {"names are case-sensitive", msg("Detail", {"5"}), Pane::Chromium1, {}, {}, {}, "", nullptr},
      {"unknown", msg("nothing"), Pane::Chromium1, {}, {}, {}, "", nullptr},
      {"banner https", msg("openBanner", {"https://perpus.example/promo?a=1"}), Pane::Chromium1, {}, {},
       {"open https://perpus.example/promo?a=1"}, "", nullptr},
      {"banner HTTP upper case", msg("openBanner", {"HTTP://perpus.example"}), Pane::Chromium1, {}, {},
       {"open HTTP://perpus.example"}, "", nullptr},
      {"banner script address", msg("openBanner", {"javascript:alert(1)"}), Pane::Chromium1, {}, {}, {}, "",
       nullptr},
      {"banner local file", msg("openBanner", {"file:///etc/passwd"}), Pane::Chromium1, {}, {}, {}, "", nullptr},
      {"banner program", msg("openBanner", {"C:\\Windows\\calc.exe"}), Pane::Chromium1, {}, {}, {}, "", nullptr},
      {"banner empty", msg("openBanner", {""}), Pane::Chromium1, {}, {}, {}, "", nullptr},
      {"homeDetail", msg("homeDetail", {"7", "Terbaru"}), Pane::Chromium1,
       {"show Chromium2", "load Chromium2 " + L}, {}, {}, "HomeDetail",
       Json{{"judul", "Terbaru"}, {"id_homepage", "7"}}},
      {"loadKategori renders from the cached menu", msg("loadKategori"), Pane::Chromium1,
       {"load Chromium4 " + L, "show Chromium4", "load Chromium4 {F}/category.html"}, {}, {}, "", nullptr},
      {"kategoriKonten", msg("kategoriKonten", {"4", "12", "1", "Novel"}), Pane::Chromium4,
       {"show Chromium5", "load Chromium5 " + L}, {}, {}, "CategoryContentRequest",
       Json{{"id_dept", "4"}, {"id_kategori", "12"}, {"page", "1"}, {"nama_kategori", "Novel"}}},
      {"subKategoriKonten", msg("subKategoriKonten", {"4", "33", "1", "Puisi"}), Pane::Chromium4,
       {"load Chromium5 " + L, "show Chromium5"}, {}, {}, "CategoryContentRequest",
       Json{{"id_dept", "4"}, {"id_sub_kategori", "33"}, {"page", "1"}, {"nama_sub_kategori", "Puisi"}}},
      {"topChart", msg("topChart"), Pane::Chromium1, {"show Chromium6", "load Chromium6 " + L}, {}, {},
       "chartContentRequest", Json{{"type", "topRead"}, {"page", 1}}},
      {"lastRead", msg("lastRead"), Pane::Chromium1, {"show Chromium6", "load Chromium6 " + L}, {}, {},
       "chartContentRequest", Json{{"type", "lastRead"}, {"page", 1}}},
      {"lastView", msg("lastView"), Pane::Chromium1, {"show Chromium6", "load Chromium6 " + L}, {}, {},
       "chartContentRequest", Json{{"type", "lastView"}, {"page", 1}}},
      {"loadMoreChart", msg("loadMoreChart", {std::int32_t{3}}), Pane::Chromium6,
       {"script Chromium6 $(\"#btnMore\").hide()"}, {}, {}, "chartContentRequest",
       Json{{"type", "topRead"}, {"page", 3}}},
      {"loadMoreLastRead", msg("loadMoreLastRead", {std::int32_t{2}}), Pane::Chromium6,
       {"script Chromium6 $(\"#btnMore\").hide()"}, {}, {}, "chartContentRequest",
       Json{{"type", "lastRead"}, {"page", 2}}},
      {"loadMoreLastView", msg("loadMoreLastView", {std::int32_t{4}}), Pane::Chromium6,
       {"script Chromium6 $(\"#btnMore\").hide()"}, {}, {}, "chartContentRequest",
       Json{{"type", "lastView"}, {"page", 4}}},
      {"detail", msg("detail", {"501"}), Pane::Chromium1, {"show Chromium3", "load Chromium3 " + L}, {}, {},
       "detail", Json{{"id_konten", "501"}, {"from", "home"}}},
      {"detailFromSection", msg("detailFromSection", {"502"}), Pane::Chromium2,
       {"show Chromium3", "load Chromium3 " + L}, {}, {}, "detail",
       Json{{"id_konten", "502"}, {"from", "homeSection"}}},
      {"detailFromCategory", msg("detailFromCategory", {"503"}), Pane::Chromium5,
       {"show Chromium3", "load Chromium3 " + L}, {}, {}, "detail", Json{{"id_konten", "503"}, {"from", "category"}}},
      {"detailFromChart", msg("detailFromChart", {"504"}), Pane::Chromium6,
       {"show Chromium3", "load Chromium3 " + L}, {}, {}, "detail", Json{{"id_konten", "504"}, {"from", "chart"}}},
      {"detailFromSearch", msg("detailFromSearch", {"505"}), Pane::Chromium7,
       {"show Chromium3", "load Chromium3 " + L}, {}, {}, "detail", Json{{"id_konten", "505"}, {"from", "search"}}},
      {"back", msg("back"), Pane::Chromium3, {"show Chromium1"}, {}, {}, "", nullptr},
      {"backToSection", msg("backToSection"), Pane::Chromium3, {"show Chromium2"}, {}, {}, "", nullptr},
      {"backKategori", msg("backKategori"), Pane::Chromium5, {"show Chromium4"}, {}, {}, "", nullptr},
      {"backToCategory", msg("backToCategory"), Pane::Chromium3, {"show Chromium5"}, {}, {}, "", nullptr},
      {"backToChart", msg("backToChart"), Pane::Chromium3, {"show Chromium6"}, {}, {}, "", nullptr},
      {"backToSearch", msg("backToSearch"), Pane::Chromium3, {"show Chromium7"}, {}, {}, "", nullptr},
      {"search without keyword", msg("searching", {"", "Kalimat", std::int32_t{1}}), Pane::Chromium1, {},
       {"W:Kata Kunci Pencarian Wajib Diisi"}, {}, "", nullptr},
      {"sentence search of two letters", msg("searching", {"ab", "Kalimat", std::int32_t{1}}), Pane::Chromium1,
       {}, {"W:Minimal masukkan 3-huruf"}, {}, "", nullptr},
      {"sentence search counts letters, not bytes", msg("searching", {"\xC3\xA9\xC3\xA9", "Kalimat", std::int32_t{1}}),
       Pane::Chromium1, {}, {"W:Minimal masukkan 3-huruf"}, {}, "", nullptr},
      {"sentence search of three letters", msg("searching", {"abc", "Kalimat", std::int32_t{1}}), Pane::Chromium1,
       {"load Chromium7 " + L, "show Chromium7"}, {}, {}, "SearchRequest",
       Json{{"field", "Kalimat"}, {"keyword", "abc"}, {"page", 1}}},
      {"field search of two letters", msg("searching", {"ab", "penulis", std::int32_t{3}}), Pane::Chromium7,
       {"load Chromium7 " + L, "show Chromium7"}, {}, {}, "SearchRequest",
       Json{{"field", "penulis"}, {"keyword", "ab"}, {"page", 3}}},
      {"baca", msg("baca", {"501"}), Pane::Chromium3, {"show Chromium3", "load Chromium3 " + L}, {}, {"download"},
       "", nullptr},
      {"bacaSection: no pane switch", msg("bacaSection", {"601"}), Pane::Chromium6, {}, {}, {}, "detail",
       Json{{"id_konten", "601"}, {"from", "home"}}},
      {"bacaKalimat", msg("bacaKalimat", {"602", "41"}), Pane::Chromium7, {"show Chromium3", "load Chromium3 " + L},
       {}, {}, "detail", Json{{"id_konten", "602"}, {"from", "home"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // The fixture's own SetUp already ran once. Tearing down first keeps each row from inheriting
    // the previous row's folder and records.
    TearDown();
    SetUp();
    std::vector<std::string> expectedPanes;
    // "{F}" becomes the current row's working folder, known only after SetUp.
    for (auto p : r.panes) expectedPanes.push_back(replaceAll(p, "{F}", F()));
    const bool handled = send(r.m, r.from);
    // The table expects ProcessMessageReceived to report true only for "login".
    EXPECT_EQ(handled, r.m.name == "login");
    EXPECT_EQ(panes.log, expectedPanes);
    EXPECT_EQ(shown(), r.dialogs);
    EXPECT_EQ(hooks, r.hooks);
    if (r.task.empty()) {
      EXPECT_TRUE(tasks.started.empty());
      EXPECT_FALSE(d->CurrentTask());
    } else {
      ASSERT_EQ(tasks.started.size(), 1u);
      EXPECT_EQ(task(0).name(), r.task);
      // dump() compares key names, key order and value types in a single string.
      EXPECT_EQ(task(0).params().dump(), r.params.dump());  // names, order and types
      // A started task must also become the dispatcher's current task.
      EXPECT_EQ(d->CurrentTask().get(), &task(0));
    }
  }
}

TEST_F(DispatcherTest, MessagesAreLoggedByNameWithoutTheirArguments) {
  // A sink that keeps every bridge line, so the test can prove that neither the user name nor the
  // password is logged.
  struct Lines final : logging::Sink {
    bool enabled(logging::Area, logging::Level) const override { return true; }
    void write(logging::Area area, logging::Level, const std::string& line) override {
      if (area == logging::Area::Bridge) text.push_back(line);
    }
    std::vector<std::string> text;
  } sink;
  // The sink is removed again before it goes out of scope, so later logging cannot reach a dead
  // object.
  logging::setSink(&sink);
  send(msg("login", {"ani@contoh.id", "PASS-SECRET"}), Pane::Chromium1);
  logging::setSink(nullptr);
  ASSERT_EQ(sink.text.size(), 1u);
  // Only the pane, the name and the argument count appear: two arguments give "with 2 arguments".
  EXPECT_EQ(sink.text[0], "Chromium1 sent \"login\" with 2 arguments");
}

// Every message from a page that never makes that call (another page, the
// loading page, a pane showing nothing of ours) is refused: no dialog, no
// pane change, no request, no window; one warning by pane and name, never
// with the arguments.
TEST_F(DispatcherTest, AMessageFromAPageOutsideItsRowIsRefusedAndLogged) {
  struct Lines final : logging::Sink {
    bool enabled(logging::Area, logging::Level) const override { return true; }
    void write(logging::Area area, logging::Level level, const std::string& line) override {
      if (area == logging::Area::Bridge && level == logging::Level::Warning) text.push_back(line);
    }
    std::vector<std::string> text;
  } sink;
  // Every page the app produces, plus the loading page and an empty sender for a pane that shows
  // none of them.
  const std::vector<std::string> pages = {"login.html", "login_again.html", "index.html", "index_detail.html",
                                          "category.html", "category_detail.html", "subCategoryDetail.html",
                                          "topChart.html", "detail.html", "search_result.html",
                                          "search_kalimat_result.html", "loading.html", ""};
  s().FDetailContentJson = ok({{"id", "9"}});
  std::size_t refused = 0;
  logging::setSink(&sink);
  for (const auto& [name, from] : TMessageDispatcher::senders()) {
    for (const std::string& page : pages) {
      // Pages allowed for this name are skipped; every other page must be refused.
      if (std::find(from.begin(), from.end(), page) != from.end()) continue;
      SCOPED_TRACE(name + " from '" + page + "'");
      sink.text.clear();
      // The arguments mix strings and an integer so that any handler would find something to use;
      // the warning must still carry none of them.
      EXPECT_FALSE(sendFrom(page, msg(name, {"SECRET-ARG", "SECRET-ARG", 1, "SECRET-ARG"}), Pane::Chromium3));
      EXPECT_TRUE(panes.log.empty());
      EXPECT_TRUE(dialogs.shown.empty());
      EXPECT_TRUE(tasks.started.empty());
      EXPECT_TRUE(hooks.empty());
      ASSERT_EQ(sink.text.size(), 1u);
      EXPECT_EQ(sink.text[0], "Chromium3 may not send \"" + name + "\": refused");
      ++refused;
    }
  }
  logging::setSink(nullptr);
  // With 13 pages tried for each name, minus the allowed ones, more than 300 refusals shows the
  // rule was checked across the whole table.
  EXPECT_GT(refused, 300u);
  // The same message from its own page goes through.
  EXPECT_TRUE(sendFrom("login.html", msg("login", {"ani", "pw"}), Pane::Chromium1));
  EXPECT_EQ(tasks.started.size(), 1u);
}

TEST_F(DispatcherTest, ChangeDeptSwapsTheGridWithoutSwitchingPanes) {
  // Changing the department rewrites the grid in Chromium4 with one script and starts no request.
  send(msg("changeDept", {"4", "Umum"}), Pane::Chromium4);
  ASSERT_EQ(panes.log.size(), 1u);
  EXPECT_EQ(panes.log[0].rfind("script Chromium4 ", 0), 0u) << panes.log[0];
  EXPECT_TRUE(tasks.started.empty());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DispatcherTest, BorrowingIsRefusedAtThreeOpenBooks) {
  // Three open books is the limit, so each borrowing message shows the limit warning and does
  // nothing else.
  openBooks = 3;
  for (const auto& m : {msg("baca", {"1"}), msg("bacaSection", {"1"}), msg("bacaKalimat", {"1", "4"})}) {
    clear();
    send(m, Pane::Chromium3);
    EXPECT_EQ(shown(), std::vector<std::string>{std::string("W:") + BorrowLimitText});
    EXPECT_TRUE(panes.log.empty());
    EXPECT_TRUE(hooks.empty());
  }
  EXPECT_TRUE(tasks.started.empty());
  // bacaKalimat is refused before it records its page, so SearchHitPage stays 0.
  EXPECT_EQ(d->SearchHitPage, 0);
}

TEST_F(DispatcherTest, BorrowDetailAnswersGoToTheReader) {
  // bacaKalimat records its second argument, 41, as the page to open in the reader.
  send(msg("bacaKalimat", {"602", "41"}), Pane::Chromium7);
  EXPECT_EQ(d->SearchHitPage, 41);
  send(msg("bacaSection", {"601"}), Pane::Chromium6);
  tasks.complete(0, ok());
  tasks.complete(1, fail("Auth Failed"));
  // The older answer came first, so both are delivered.
  EXPECT_EQ(hooks, (std::vector<std::string>{"borrow bacaKalimat 602 200", "borrow bacaSection 601 500"}));
  EXPECT_FALSE(d->CurrentTask());
  EXPECT_TRUE(dialogs.shown.empty());  // the reader reports
}

// ---- the sign-in chain ---------------------------------------------------------


TEST_F(DispatcherTest, SignInChainRunsBannersMenuAndFirstHomePage) {
  send(msg("login", {"ani", "pw"}));
  clear();
  tasks.complete(0, userAnswer());
  // The first step's success only shows the header and starts the banner request.
  EXPECT_EQ(panes.log, std::vector<std::string>{"header shown"});
  EXPECT_EQ(s().FUserId, "77");
  EXPECT_EQ(s().FToken, "tok");
  EXPECT_EQ(s().FUserLevel, "2");
  ASSERT_EQ(tasks.names(), (std::vector<std::string>{"Login", "BannerRequest"}));
  EXPECT_EQ(d->CurrentTask().get(), &task(1));

  tasks.complete(1, ok(Json::array()));
  ASSERT_EQ(tasks.names().back(), "CategoryRequest");
  tasks.complete(2, CategoryJson);
  ASSERT_EQ(tasks.names().back(), "HomeRequest");
  // The home list always starts at page 1.
  EXPECT_EQ(task(3).params().dump(), R"({"page":1})");
  EXPECT_EQ(d->HomePageIndex, 1);

  clear();
  tasks.complete(3, homeAnswer(30, 10));
  // homeAnswer(30, 10) loads index.html and shows the more button, since 10 items loaded is below
  // the total of 30.
  EXPECT_EQ(panes.log, (std::vector<std::string>{loaded("Chromium1", "index.html"),
                                                 "script Chromium1 $(\"#btnMore\").show();"}));
  EXPECT_TRUE(dialogs.shown.empty()) << shown()[0];
  EXPECT_EQ(d->HomeTotalCount, 30);
  EXPECT_EQ(d->HomeLoadedCount, 10);
  EXPECT_FALSE(d->CurrentTask());
  EXPECT_EQ(tasks.started.size(), 4u);  // no pane switch, nothing further
}

TEST_F(DispatcherTest, AFailedChainStepWarnsAndReturnsToTheLoginPage) {
  struct Case {
    // The index of the step that fails; the steps before it are answered with success.
    std::size_t failingStep;  // 0 sign-in, 1 banners, 2 menu
    bool headerShown;         // the header stays once the sign-in itself succeeded
  };
  for (Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    SCOPED_TRACE(c.failingStep);
    TearDown();
    SetUp();
    send(msg("login", {"ani", "pw"}));
    // The successful answers for steps 0 to 2, used up to the failing one.
    const Json answers[] = {userAnswer(), ok(), CategoryJson};
    for (std::size_t i = 0; i < c.failingStep; ++i) tasks.complete(i, answers[i]);
    clear();
    tasks.complete(c.failingStep, fail("Password salah"));
    // Any failed step brings the login page back into Chromium1 with the answer's message as a
    // warning.
    EXPECT_EQ(panes.log, std::vector<std::string>{loaded("Chromium1", "login.html")});
    EXPECT_EQ(shown(), std::vector<std::string>{"W:Password salah"});
    EXPECT_EQ(tasks.started.size(), c.failingStep + 1);  // the chain stops
    EXPECT_FALSE(d->CurrentTask());
    TearDown();
    SetUp();
    send(msg("login", {"ani", "pw"}));
    for (std::size_t i = 0; i < c.failingStep; ++i) tasks.complete(i, answers[i]);
    tasks.complete(c.failingStep, fail("x"));
    // This second run calls no clear(), so "header shown" stays in the log when the sign-in step
    // itself succeeded before the later failure.
    const bool shownLast = std::find(panes.log.begin(), panes.log.end(), "header shown") != panes.log.end();
    EXPECT_EQ(shownLast, c.headerShown);
  }
}

TEST_F(DispatcherTest, ChainAnswersWithoutCodeOrOfTheWrongShapeFailWithAMessage) {
  const std::vector<std::pair<const char*, Json>> rows = {
      {"no code", Json{{"msg", "?"}}}, {"null", Json()}, {"array", Json::array({1, 2})}, {"no code, no text", Json::object()}};
  for (const auto& [name, answer] : rows) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    send(msg("login", {"ani", "pw"}));
    clear();
    tasks.complete(0, answer);
    // The form comes back, usable, and the member is told.
    EXPECT_EQ(panes.log, std::vector<std::string>{loaded("Chromium1", "login.html")});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Warning);
    const std::string m = jstr(answer, "msg");
    // With no "msg" the warning falls back to UnreadableAnswerText.
    EXPECT_EQ(dialogs.shown[0].text, m.empty() ? UnreadableAnswerText : m);
    EXPECT_EQ(tasks.started.size(), 1u);
  }
}


TEST_F(DispatcherTest, LoadMoreCountsHomeItemsAndHidesTheButtonAtTheTotal) {
  std::size_t i = signInToHome();
  tasks.complete(i, homeAnswer(30, 10));

  clear();
  send(msg("loadMore"), Pane::Chromium1);
  // While a page is on its way the button is hidden, so a second click cannot ask for the same
  // page twice.
  EXPECT_EQ(panes.log, std::vector<std::string>{"script Chromium1 $(\"#btnMore\").hide();"});
  ASSERT_EQ(tasks.names().back(), "HomeContent");
  EXPECT_EQ(tasks.started.back().handle->params().dump(), R"({"page":2})");
  EXPECT_EQ(d->HomePageIndex, 2);

  clear();
  tasks.complete(tasks.started.size() - 1, homeAnswer(30, 10));
  // After page 2, 20 of 30 items are loaded, so the items are appended and the button comes back.
  EXPECT_EQ(panes.log, (std::vector<std::string>{"script Chromium1 " + homeAppendScript(s().FHomeContentJson),
                                                  "script Chromium1 $(\"#btnMore\").show();"}));

  send(msg("loadMore"), Pane::Chromium1);
  EXPECT_EQ(tasks.started.back().handle->params().dump(), R"({"page":3})");
  clear();
  tasks.complete(tasks.started.size() - 1, homeAnswer(30, 10));
  // Page 3 brings the count to 30, equal to the total, so the button stays hidden.
  EXPECT_EQ(d->HomeLoadedCount, 30);
  EXPECT_EQ(panes.log, (std::vector<std::string>{"script Chromium1 " + homeAppendScript(s().FHomeContentJson),
                                                  "script Chromium1 $(\"#btnMore\").hide();"}));

  // Everything is there: only the sender's button goes, nothing is asked.
  clear();
  const auto before = tasks.started.size();
  send(msg("loadMore"), Pane::Chromium1);
  // At the total no task starts and the page index stays 3. The expected strings are exact,
  // including whether a trailing semicolon is present.
  EXPECT_EQ(panes.log, std::vector<std::string>{"script Chromium1 $(\"#btnMore\").hide()"});
  EXPECT_EQ(tasks.started.size(), before);
  EXPECT_EQ(d->HomePageIndex, 3);
}

TEST_F(DispatcherTest, HomeCountsFromHostileAnswersNeverWrap) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* second;  // count and total of the second page, as wire text
    std::int64_t loaded;
    bool more;
  };
  // First page 10 items. A total or count at or beyond the int64 limit saturates at the maximum,
  // and the button hides. A negative or string page count adds nothing, leaving 10 of a larger
  // total, so the button shows.
  const Case cases[] = {
      {R"("count":30,"total":9223372036854775807)", max, false},
      {R"("count":30,"total":1e300)", max, false},
      {R"("count":9223372036854775807,"total":9223372036854775807)", max, false},
      {R"("count":1e300,"total":-1e300)", 10, true},  // a negative page adds nothing
      {R"("count":"1e300","total":"-5")", 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    TearDown();
    SetUp();
    const std::size_t i = signInToHome();
    tasks.complete(i, homeAnswer(30, 10));
    send(msg("loadMore"), Pane::Chromium1);
    clear();
    tasks.complete(tasks.started.size() - 1,
                   Json::parse(std::string(R"({"code":"200","msg":"","data":[],)") + c.second + "}"));
    EXPECT_EQ(d->HomeLoadedCount, c.loaded);
    EXPECT_EQ(panes.log.back(), std::string("script Chromium1 $(\"#btnMore\").") + (c.more ? "show();" : "hide();"));
    // A further page cannot push the count past the limit either.
    if (c.more) continue;
    clear();
    const auto before = tasks.started.size();
    send(msg("loadMore"), Pane::Chromium1);
    EXPECT_EQ(tasks.started.size(), before);
  }
}

TEST_F(DispatcherTest, EachSignInStartsTheHomeCountAgain) {
  std::size_t i = signInToHome();
  tasks.complete(i, homeAnswer(30, 10));
  send(msg("loadMore"));
  // This loadMore is never answered before the second sign-in.
  const std::size_t stalled = tasks.started.size() - 1;  // still on its way at sign-out

  i = signInToHome();
  tasks.complete(i, homeAnswer(30, 10));
  // The second sign-in restarts the count at its first page: 10 loaded, page 1.
  EXPECT_EQ(d->HomeLoadedCount, 10);
  EXPECT_EQ(d->HomePageIndex, 1);
  // The earlier list's page arrives late: it belongs to no list shown now.
  clear();
  // The stale page belongs to the previous list, so it changes neither the count nor any pane.
  tasks.complete(stalled, homeAnswer(30, 10));
  EXPECT_EQ(d->HomeLoadedCount, 10);
  EXPECT_TRUE(panes.log.empty());
}

// ---- catalogue results -----------------------------------------------------

struct ResultRow {
  const char* label;
  ProcessMessage m;
  // The file loaded into the pane on "200"; authText is the error shown on "Auth Failed".
  std::string page;  // file loaded into the pane on "200"
  Pane pane;
  const char* authText;
  // When true, a failure other than "Auth Failed" shows Chromium1; otherwise it shows the pane the
  // request came from.
  bool homeOnFailure;
  Pane from = Pane::Chromium1;  // where the member asked from
};

TEST_F(DispatcherTest, CatalogueResultsRenderOrTakeTheirFailurePath) {
  const std::vector<ResultRow> rows = {
      {"section", msg("homeDetail", {"7", "Terbaru"}), "index_detail.html", Pane::Chromium2, AuthFailedPada, true},
      {"category", msg("kategoriKonten", {"4", "12", "1", "Novel"}), "category_detail.html", Pane::Chromium5,
       AuthFailedPada, true},
      {"sub-category", msg("subKategoriKonten", {"4", "33", "1", "Puisi"}), "subCategoryDetail.html",
       Pane::Chromium5, AuthFailedPada, true},
      {"top chart", msg("topChart"), "topChart.html", Pane::Chromium6, AuthFailedPada, true},
      {"last viewed", msg("lastView"), "topChart.html", Pane::Chromium6, AuthFailedPada, true},
      {"detail", msg("detailFromChart", {"504"}), "detail.html", Pane::Chromium3, AuthFailedDi, false,
       Pane::Chromium6},
      {"field search", msg("searching", {"tere", "penulis", std::int32_t{1}}), "search_result.html",
       Pane::Chromium7, AuthFailedDi, false},
      {"sentence search", msg("searching", {"cinta", "Kalimat", std::int32_t{2}}), "search_kalimat_result.html",
       Pane::Chromium7, AuthFailedDi, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // The pane's name as it appears in the fake's log entries.
    const std::string pane = paneName(r.pane);
    // "200": rendered into its own pane.
    TearDown();
    SetUp();
    // Each phase is the first request of a fresh session, so its task is always index 0.
    send(r.m);
    clear();
    tasks.complete(0, ok(Json::array()));
    ASSERT_FALSE(panes.log.empty());
    EXPECT_EQ(panes.log[0], loaded(pane, r.page));
    EXPECT_TRUE(dialogs.shown.empty()) << shown()[0];
    EXPECT_FALSE(d->CurrentTask());
    EXPECT_FALSE(d->SearchBusy);

    // "Auth Failed": signed out, the login page in front, and told why.
    TearDown();
    SetUp();
    send(r.m);
    clear();
    // "Auth Failed" signs the member out: header hidden, Chromium1 in front with the login page,
    // and token and user id cleared.
    tasks.complete(0, fail("Auth Failed"));
    EXPECT_EQ(shown(), std::vector<std::string>{std::string("E:") + r.authText});
    EXPECT_EQ(panes.log,
              (std::vector<std::string>{"header hidden", "show Chromium1", loaded("Chromium1", "login.html")}));
    EXPECT_TRUE(s().FToken.empty());
    EXPECT_TRUE(s().FUserId.empty());
    EXPECT_FALSE(d->SearchBusy);

    // Any other failure: its message, then home or nothing.
    // Any other failure: its message, then home or, for a detail or a search,
    // back where the member asked from (never left on the spinner).
    TearDown();
    SetUp();
    send(r.m, r.from);
    clear();
    // Any other code shows its message as an error and returns to a pane instead of leaving the
    // loading page in front.
    tasks.complete(0, Json{{"code", "404"}, {"msg", "Tidak ditemukan"}});
    EXPECT_EQ(shown(), std::vector<std::string>{"E:Tidak ditemukan"});
    EXPECT_EQ(panes.log, std::vector<std::string>{"show " + paneName(r.homeOnFailure ? Pane::Chromium1 : r.from)});
    EXPECT_FALSE(d->SearchBusy);
  }
}

TEST_F(DispatcherTest, ChartResultFollowsTheTaskType) {
  send(msg("lastView"));
  // The second request is a later page of the last-viewed chart on Chromium6.
  send(msg("loadMoreLastView", {std::int32_t{2}}), Pane::Chromium6);
  tasks.complete(0, ok(Json::array()));
  clear();
  // The stored chart is cleared, so only the task's own type can decide how the empty page is
  // handled.
  s().FChartContentJson = nullptr;
  tasks.complete(1, Json{{"code", "200"}, {"msg", ""}, {"total", 0}, {"data", Json::array()}});
  // A further page with nothing in it only hides the button.
  EXPECT_EQ(panes.log, std::vector<std::string>{"script Chromium6 $(\"#btnMore\").hide()"});
}

TEST_F(DispatcherTest, ALateResultLandsInItsOwnPaneBehind) {
  send(msg("homeDetail", {"7", "Terbaru"}));
  send(msg("back"), Pane::Chromium2);
  clear();
  // The result still renders into Chromium2 but does not bring it to the front, since the member
  // has moved away.
  tasks.complete(0, ok(Json::array()));
  EXPECT_EQ(panes.log, std::vector<std::string>{loaded("Chromium2", "index_detail.html")});
}

TEST_F(DispatcherTest, AnOlderAnswerAfterANewerOneOfItsKindIsDropped) {
  send(msg("detailFromSection", {"A"}), Pane::Chromium2);
  send(msg("detailFromChart", {"B"}), Pane::Chromium6);
  // The newer detail (B) is answered first and stored.
  tasks.complete(1, ok({{"id", "B"}}));
  clear();
  tasks.complete(0, ok({{"id", "A"}}));
  EXPECT_TRUE(panes.log.empty());
  EXPECT_TRUE(dialogs.shown.empty());
  // The older answer A came later and is dropped, so B stays stored.
  EXPECT_EQ(jstr(jobj(s().FDetailContentJson, "data"), "id"), "B");

  // In order, both are shown: the newer one last.
  send(msg("homeDetail", {"1", "S1"}));
  send(msg("homeDetail", {"2", "S2"}));
  clear();
  // Answered in start order, both renders happen and the stored section is the newer one, n = 2.
  tasks.complete(2, ok({{"n", 1}}));
  tasks.complete(3, ok({{"n", 2}}));
  EXPECT_EQ(panes.log, (std::vector<std::string>{loaded("Chromium2", "index_detail.html"),
                                                 loaded("Chromium2", "index_detail.html")}));
  EXPECT_EQ(jint(jobj(s().FHomeDetailJson, "data"), "n"), 2);
}

TEST_F(DispatcherTest, DetailAbandonsThePreviousTaskInsteadOfWaiting) {
  send(msg("searching", {"tere", "penulis", std::int32_t{1}}));
  ASSERT_TRUE(d->SearchBusy);
  send(msg("detail", {"501"}));
  // A plain detail abandons the running search, so SearchBusy is cleared at once rather than when
  // the search answers.
  EXPECT_TRUE(task(0).abandoned());
  EXPECT_EQ(d->CurrentTask().get(), &task(1));
  // Nobody waits for the search any more: a new one may start.
  EXPECT_FALSE(d->SearchBusy);
  clear();
  tasks.complete(0, ok(Json::array()));  // the abandoned answer is never shown
  EXPECT_TRUE(panes.log.empty());
  send(msg("searching", {"tere", "penulis", std::int32_t{1}}));
  EXPECT_EQ(tasks.names().back(), "SearchRequest");

  // The other detail messages only drop the handle.
  send(msg("detailFromSearch", {"505"}), Pane::Chromium7);
  // detailFromSearch only forgets the search handle; task 2 keeps running and SearchBusy stays
  // true.
  EXPECT_FALSE(task(2).abandoned());
  EXPECT_TRUE(d->SearchBusy);
}

TEST_F(DispatcherTest, ASecondSearchIsRefusedFromTheStartOfTheFirst) {
  send(msg("searching", {"tere", "penulis", std::int32_t{1}}));
  // The busy flag is set when the search starts, not when a worker picks it up.
  EXPECT_TRUE(d->SearchBusy);  // before any worker has run
  clear();
  send(msg("searching", {"liye", "Kalimat", std::int32_t{1}}));
  EXPECT_EQ(shown(), std::vector<std::string>{"I:Harap Tunggu..Sedang Memproses Pencarian Sebelumnya"});
  EXPECT_TRUE(panes.log.empty());
  EXPECT_EQ(tasks.started.size(), 1u);
  // The empty keyword is reported even while a search runs.
  clear();
  send(msg("searching", {"", "penulis", std::int32_t{1}}));
  EXPECT_EQ(shown(), std::vector<std::string>{"W:Kata Kunci Pencarian Wajib Diisi"});

  // The first search's answer clears the flag, and a new search then starts and records its
  // keyword.
  tasks.complete(0, ok(Json::array()));
  EXPECT_FALSE(d->SearchBusy);
  send(msg("searching", {"liye", "Kalimat", std::int32_t{1}}));
  EXPECT_EQ(tasks.started.size(), 2u);
  EXPECT_EQ(d->SearchHitKeyword, "liye");
}

TEST_F(DispatcherTest, TopChartStopsThePreviousRequestWhoseAnswerIsNotShown) {
  send(msg("detail", {"501"}));
  send(msg("topChart"));
  // topChart asks the previous task to stop but does not abandon it, so its answer still arrives.
  EXPECT_TRUE(task(0).stopRequested());
  EXPECT_FALSE(task(0).abandoned());
  clear();
  tasks.complete(0, fail("Request Detail Error : aborted"));
  // The stopped request's failure is swallowed: no dialog, no pane change, and the chart's handle
  // stays current.
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(panes.log.empty());
  EXPECT_EQ(d->CurrentTask().get(), &task(1));  // the chart's handle stays
  // "lastRead" does not stop anything.
  send(msg("lastRead"));
  EXPECT_FALSE(task(1).stopRequested());
}

TEST_F(DispatcherTest, SignOutAsksFirstThenForgetsTheMemberAndDropsTheirRequests) {
  signInToHome();
  s().FDetailContentJson = ok({{"id", "9"}});
  writeFile(F() + "/detail.html", "<html>9</html>");
  writeFile(F() + "/index.html", "<html>home</html>");
  tasks.started.clear();
  send(msg("detail", {"501"}));
  clear();
  // Cancel is queued as the answer to the confirmation, so the first logout stops after asking.
  dialogs.answers.push_back(DialogAnswer::Cancel);
  send(msg("logout"));
  EXPECT_EQ(shown(), std::vector<std::string>{"C:Keluar dari akun anda?"});
  EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::OkCancel);
  EXPECT_EQ(tasks.started.size(), 1u);
  EXPECT_TRUE(panes.log.empty());

  EXPECT_EQ(s().FToken, "tok");
  // No answer is queued for this second logout, and it goes ahead.
  send(msg("logout"));
  ASSERT_EQ(tasks.names(), (std::vector<std::string>{"detail", "logout"}));
  // Forgotten at once: credentials, answers and the member's pages.
  EXPECT_EQ(s().FToken, "");
  EXPECT_EQ(s().FUserId, "");
  EXPECT_EQ(s().FUserLevel, "");
  EXPECT_TRUE(s().FUserJson.is_null());
  EXPECT_TRUE(s().FCategoryJson.is_null());
  EXPECT_TRUE(s().FDetailContentJson.is_null());
  EXPECT_FALSE(fs::exists(F() + "/detail.html"));
  EXPECT_FALSE(fs::exists(F() + "/index.html"));
  EXPECT_FALSE(d->CurrentTask());
  // The request still on its way is cut short and its answer dropped.
  EXPECT_TRUE(task(0).abandoned());
  // The logout completes with an empty result and still ends on the login page with the header
  // hidden.
  tasks.complete(1, std::any{});
  EXPECT_EQ(panes.log, (std::vector<std::string>{"show Chromium1", loaded("Chromium1", "login.html"),
                                                 "header hidden"}));
  clear();
  // The abandoned detail's late answer neither renders nor refills the stored detail.
  tasks.complete(0, ok({{"id", "501"}}));
  EXPECT_TRUE(panes.log.empty());
  EXPECT_TRUE(s().FDetailContentJson.is_null());
}

TEST_F(DispatcherTest, NothingIsShownWhileTheWindowCloses) {
  TaskPtr& current = state_.CurrentTask;
  bool& closing = state_.AppClosing;
  send(msg("searching", {"tere", "penulis", std::int32_t{1}}));
  EXPECT_EQ(current.get(), &task(0));
  // The window-closing flag is set in the shared state the dispatcher reads.
  closing = true;
  clear();
  tasks.complete(0, ok(Json::array()));
  EXPECT_TRUE(panes.log.empty());
  EXPECT_FALSE(current);
  // Even while closing, completion clears the current task and the busy flag but stores no result.
  EXPECT_FALSE(d->SearchBusy);  // cleared even so
  EXPECT_TRUE(s().FSearchContentJson.is_null());
}

TEST_F(DispatcherTest, NoCompletionRunsAfterTheDispatcherIsGone) {
  send(msg("detail", {"501"}));
  d.reset();
  // Destroying the dispatcher abandons its running task.
  EXPECT_TRUE(task(0).abandoned());
  tasks.complete(0, ok());
  // Only the show and loading steps from before remain: the late completion adds nothing.
  EXPECT_TRUE(panes.log.size() == 2u);  // show and loading from before
}

TEST_F(DispatcherTest, AnExchangeThatFailsTakesTheFailurePath) {
  // Nothing listens on the discard port: the worker gets the made-up envelope.
  ::setenv("TAVIREL_SERVICE_URL", "http://127.0.0.1:9", 1);
  send(msg("detail", {"501"}));
  clear();
  // run() executes the real worker, whose failed exchange yields a "500" envelope that takes the
  // normal failure path.
  tasks.run(0);
  ::unsetenv("TAVIREL_SERVICE_URL");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  EXPECT_FALSE(dialogs.shown[0].text.empty());
  // Not left on the loading page: back to the home page it was asked from.
  EXPECT_EQ(panes.log, std::vector<std::string>{"show Chromium1"});
  EXPECT_EQ(jstr(s().FDetailContentJson, "code"), "500");
}

TEST(BannerAddress, OnlyWebAddressesOpen) {
  // A web address needs http or https in any case, directly followed by "://". Leading spaces and
  // embedded line breaks make it fail.
  EXPECT_TRUE(isWebAddress("http://a.b/c"));
  EXPECT_TRUE(isWebAddress("HTTPS://a.b"));
  EXPECT_FALSE(isWebAddress("https:/a.b"));
  EXPECT_FALSE(isWebAddress(" https://a.b"));
  EXPECT_FALSE(isWebAddress("https://a.b/\nfile:///x"));
  EXPECT_FALSE(isWebAddress("ftp://a.b"));
  EXPECT_FALSE(isWebAddress("mailto:x@y.z"));
}

TEST_F(DispatcherTest, AFailedLoadMoreCanBeDoneAgainForTheSamePage) {
  // A failure envelope, an answer without a code, and a null answer must all be recoverable.
  const Json faults[] = {fail("Server sibuk"), Json{{"msg", "?"}}, Json()};
  for (const Json& fault : faults) {
    SCOPED_TRACE(fault.dump());
    // Home: the counter stays, the button comes back, the next click asks for page 2 again.
    TearDown();
    SetUp();
    std::size_t i = signInToHome();
    tasks.complete(i, homeAnswer(30, 10));
    send(msg("loadMore"), Pane::Chromium1);
    clear();
    tasks.complete(tasks.started.size() - 1, fault);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(panes.log, std::vector<std::string>{"script Chromium1 $(\"#btnMore\").show();"});
    // A failed page leaves the index and count as they were, so the retry asks for page 2 again.
    EXPECT_EQ(d->HomePageIndex, 1);
    EXPECT_EQ(d->HomeLoadedCount, 10);
    send(msg("loadMore"), Pane::Chromium1);
    EXPECT_EQ(tasks.started.back().handle->params().dump(), R"({"page":2})");

    // Charts: the chart stays in front with its button back; the page asks again.
    for (const char* name : {"loadMoreChart", "loadMoreLastRead", "loadMoreLastView"}) {
      SCOPED_TRACE(name);
      send(msg(name, {std::int32_t{3}}), Pane::Chromium6);
      clear();
      tasks.complete(tasks.started.size() - 1, fault);
      EXPECT_EQ(dialogs.shown.size(), 1u);
      // A failed chart page shows one dialog and brings that pane's more button back.
      EXPECT_EQ(panes.log, std::vector<std::string>{"script Chromium6 $(\"#btnMore\").show()"});
    }
  }
}

TEST_F(DispatcherTest, AFailedFirstHomePageGivesTheSignInFormBack) {
  std::size_t i = signInToHome();
  clear();
  tasks.complete(i, fail("Server sibuk"));
  EXPECT_EQ(shown(), std::vector<std::string>{"E:Server sibuk"});
  // The first home page failing after sign-in hides the header and returns to the login page.
  EXPECT_EQ(panes.log, (std::vector<std::string>{"header hidden", loaded("Chromium1", "login.html")}));
}

TEST_F(DispatcherTest, AFailedRequestFromThePaneItReplacesBringsItsPageBack) {
  // A search from the search result page: that page comes back.
  writeFile(F() + "/search_result.html", "<html></html>");
  send(msg("searching", {"tere", "penulis", std::int32_t{1}}), Pane::Chromium7);
  tasks.complete(0, ok(Json::array()));
  send(msg("searching", {"hujan", "judul", std::int32_t{1}}), Pane::Chromium7);
  clear();
  tasks.complete(1, Json{{"msg", "?"}});
  // A failed search from Chromium7 reloads the result page already written there and shows it
  // again.
  EXPECT_EQ(panes.log, (std::vector<std::string>{loaded("Chromium7", "search_result.html"), "show Chromium7"}));
  EXPECT_FALSE(d->SearchBusy);
  // A detail asked from the search page: back to it, as it was.
  send(msg("detailFromSearch", {"501"}), Pane::Chromium7);
  clear();
  tasks.complete(2, fail("Tidak ada"));
  // A detail asked from the search pane returns to that pane as it was.
  EXPECT_EQ(panes.log, std::vector<std::string>{"show Chromium7"});
  // A search whose own pane had no result page yet: home.
  TearDown();
  SetUp();
  send(msg("searching", {"tere", "penulis", std::int32_t{1}}), Pane::Chromium7);
  clear();
  tasks.complete(0, fail("x"));
  // Without a result page in Chromium7, the failed search goes home instead.
  EXPECT_EQ(panes.log, std::vector<std::string>{"show Chromium1"});
}

TEST_F(DispatcherTest, AWrongPasswordKeepsTheEmailTyped) {
  // The real login page is written from the client answer, so login_again.html is built from it.
  writeFile(F() + "/login.html", loginPage(ClientJson));
  // The second address carries markup, which must come back HTML-escaped in the field and never as
  // a live script tag.
  for (const std::string& email : {std::string("ani@tavirel.id"), std::string("a\"><script>x</script>@b.id")}) {
    SCOPED_TRACE(email);
    tasks.started.clear();
    send(msg("login", {email, "salah"}));
    clear();
    tasks.complete(0, fail("Password salah"));
    EXPECT_EQ(shown(), std::vector<std::string>{"W:Password salah"});
    EXPECT_EQ(panes.log, std::vector<std::string>{loaded("Chromium1", "login_again.html")});
    const std::string page = readFile(F() + "/login_again.html");
    EXPECT_NE(page.find("id=\"email\" value=\"" + htmlEscape(email) + "\""), std::string::npos);
    EXPECT_EQ(page.find("<script>x"), std::string::npos);
  }
  // Signing out forgets it.
  send(msg("logout"));
  // Signing out deletes the page holding the typed address.
  EXPECT_FALSE(fs::exists(F() + "/login_again.html"));
}

}  // namespace
