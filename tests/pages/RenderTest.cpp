/*
 * Tests the page renderers, which write HTML files into a session's working folder and then have a
 * pane load them or run a script in them. The fixture builds a TPagoraLib session over a private
 * folder whose path holds a blank, with fake dialogs and panes that record every request. Each
 * test fills the session's cached JSON answers, calls one or more renderers, and then checks three
 * things: the pane log, the dialogs shown, and the text of the written file. WelcomeCounter is
 * global and is reset in SetUp. A home "load more" only works on an index.html that an earlier
 * full render wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "FakePorts.h"
#include "Fixtures.h"
#include "Pages.h"
#include "TempFolders.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;
using namespace tavirel::test;

namespace {

// A session whose working folder path has blanks in it.
class RenderTest : public ::testing::Test {
 protected:
  // The assertion makes sure FPath contains a blank, so every load path checked below carries one.
  // WelcomeCounter starts at 1 so the welcome test can see it move to 2 exactly once.
  void SetUp() override {
    home_ = test::privateDataHome("tavirel pages");
    session_ = std::make_unique<TPagoraLib>([](const std::string&) {}, &dialogs_);
    ASSERT_NE(session_->FPath.find(' '), std::string::npos);
    s().FClientJson = client();
    WelcomeCounter = 1;
  }
  void TearDown() override {
    // The session is destroyed before its folder is removed.
    session_.reset();
    fs::remove_all(home_);
  }
  TPagoraLib& s() { return *session_; }
  // Reads a written page through the session's own filePath; the load lines show that this is
  // FPath + "/" + name.
  std::string file(const std::string& name) { return readFile(s().filePath(name)); }

  fs::path home_;
  FakeDialogs dialogs_;
  FakePanes panes_;
  std::unique_ptr<TPagoraLib> session_;
};

// True only when every '\n' follows a '\r' and the text ends in "\r\n". For example, "a\r\nb\r\n"
// passes, "a\nb\r\n" fails at its first '\n', "a\r\nb" fails on the ending, and empty text fails.
bool allCRLF(const std::string& t) {
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) return false;
  return !t.empty() && t.ends_with("\r\n");
}

}  // namespace

TEST_F(RenderTest, EveryFullRenderWritesItsFileWithCRLFAndLoadsItsPath) {
  s().FBannerJson = Json{{"data", Json::array()}};
  s().FHomeContentJson = Json{{"data", Json::array()}};
  // A bare "\n" here and a "\r\n" in the synopsis below feed both kinds of line break, so the CRLF
  // check covers converted text.
  s().FHomeDetailJson = Json{{"data", Json::array({book("1", "A\nB")})}};
  s().FCategoryJson = Json{{"data_departemen", Json::array()}};
  s().FCategoryContentJson = Json{{"data", Json::array()}};
  s().FSubCategoryContentJson = Json{{"data", Json::array()}};
  s().FChartContentJson = Json{{"total", 0}, {"data", Json::array()}};
  s().FDetailContentJson = Json{{"data", {{"sinopsis", "a\r\nb"}}}};
  s().FSearchContentJson = Json{{"total_rows", 0}, {"data", Json::array()}};
  struct Case {
    std::string file;
    Pane pane;
    std::function<void()> render;
  };
  // Three renderers share topChart.html in Chromium6, so each of them must rewrite that file
  // completely.
  const std::vector<Case> cases = {
      {"login.html", Pane::Chromium1, [&] { renderLoginHtmlFile(s(), panes_, dialogs_, Pane::Chromium1); }},
      {"index.html", Pane::Chromium1, [&] { renderHomeHtmlFile(s(), panes_, dialogs_, Pane::Chromium1, 1); }},
      {"index_detail.html", Pane::Chromium2, [&] { renderHomeDetailHtmlFile(s(), panes_, dialogs_, Pane::Chromium2, "S"); }},
      {"category.html", Pane::Chromium4, [&] { renderCategoryHtmlFile(s(), panes_, dialogs_, Pane::Chromium4); }},
      {"category_detail.html", Pane::Chromium5, [&] { renderCategoryContent(s(), panes_, dialogs_, Pane::Chromium5, "K"); }},
      {"subCategoryDetail.html", Pane::Chromium5,
       [&] { renderSubCategoryContent(s(), panes_, dialogs_, Pane::Chromium5, "K"); }},
      {"topChart.html", Pane::Chromium6, [&] { renderTopChart(s(), panes_, dialogs_, Pane::Chromium6, 1); }},
      {"topChart.html", Pane::Chromium6, [&] { renderLastRead(s(), panes_, dialogs_, Pane::Chromium6, 1); }},
      {"topChart.html", Pane::Chromium6, [&] { renderLastView(s(), panes_, dialogs_, Pane::Chromium6, 1); }},
      {"detail.html", Pane::Chromium3, [&] { renderDetailContent(s(), panes_, dialogs_, Pane::Chromium3, "home"); }},
      {"search_result.html", Pane::Chromium7,
       [&] { renderSearchResult(s(), panes_, dialogs_, Pane::Chromium7, 1, "a b", "Semua"); }},
      {"search_kalimat_result.html", Pane::Chromium7,
       [&] { renderSearchKalimatResult(s(), panes_, dialogs_, Pane::Chromium7, 1, "a b"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A longer old file must not leave a tail behind.
    writeFile(s().filePath(c.file), std::string(200000, 'x'));
    panes_.log.clear();
    c.render();
    EXPECT_TRUE(dialogs_.shown.empty());
    // A full render makes exactly one pane request: loading the file by its full path.
    ASSERT_EQ(panes_.log.size(), 1u);
    EXPECT_EQ(panes_.log[0], "load " + paneName(c.pane) + " " + s().FPath + "/" + c.file);
    const std::string t = file(c.file);
    EXPECT_TRUE(allCRLF(t));
    EXPECT_EQ(t.find('x' + std::string(50, 'x')), std::string::npos);
    EXPECT_TRUE(t.ends_with("</html>\r\n"));
  }
}

// With FClientJson null, every renderer fails. Each failure shows one error dialog with an OK
// button, whose text begins with that renderer's prefix and adds more after it. The prefixes
// differ in spacing and colons, and they are matched exactly.
TEST_F(RenderTest, FailuresShowTheirPrefixAndLeaveThePaneAlone) {
  // No cached answers at all: each operation reports, nothing is loaded.
  s().FClientJson = nullptr;
  struct Case {
    std::string prefix;
    std::function<void()> render;
  };
  const Pane p = Pane::Chromium3;
  const std::vector<Case> cases = {
      {"Error Exception #660 : ", [&] { renderLoginHtmlFile(s(), panes_, dialogs_, p); }},
      {"Error Exception #798: ", [&] { renderHomeHtmlFile(s(), panes_, dialogs_, p, 1); }},
      {"Error Exception #1006 ", [&] { renderHomeDetailHtmlFile(s(), panes_, dialogs_, p, "S"); }},
      {"Error Exception #1270 : ", [&] { renderCategoryHtmlFile(s(), panes_, dialogs_, p); }},
      {"Error Exception #1187 : ", [&] { renderDept(s(), panes_, dialogs_, p, "1"); }},
      {"Error Exception #1465 ", [&] { renderCategoryContent(s(), panes_, dialogs_, p, "K"); }},
      {"Error Exception #1606 : ", [&] { renderSubCategoryContent(s(), panes_, dialogs_, p, "K"); }},
      {"Error Exception #1951 : ", [&] { renderTopChart(s(), panes_, dialogs_, p, 1); }},
      {"Error Exception #2289 : ", [&] { renderLastRead(s(), panes_, dialogs_, p, 1); }},
      {"Error Exception #2280: ", [&] { renderLastView(s(), panes_, dialogs_, p, 1); }},
      {"Error Exception #2764 : ", [&] { renderDetailContent(s(), panes_, dialogs_, p, "home"); }},
      {"Error Exception #3216 : ", [&] { renderSearchResult(s(), panes_, dialogs_, p, 1, "k", "Semua"); }},
      {"Error Exception #3391 : ", [&] { renderSearchKalimatResult(s(), panes_, dialogs_, p, 1, "k"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    dialogs_.shown.clear();
    c.render();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs_.shown[0].buttons, DialogButtons::Ok);
    EXPECT_TRUE(dialogs_.shown[0].text.starts_with(c.prefix));
    EXPECT_GT(dialogs_.shown[0].text.size(), c.prefix.size());
  }
  // No failing case loads or scripts any pane.
  EXPECT_TRUE(panes_.log.empty());

  // A file that cannot be created: prefix, then the error's own text.
  s().FClientJson = client();
  // This folder does not exist, so creating login.html fails, and the dialog carries the file
  // error's own text.
  s().FPath = (home_ / "missing folder").string();
  dialogs_.shown.clear();
  renderLoginHtmlFile(s(), panes_, dialogs_, Pane::Chromium1);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_TRUE(dialogs_.shown[0].text.starts_with("Error Exception #660 : Cannot create file "));
  EXPECT_TRUE(panes_.log.empty());
}

TEST_F(RenderTest, HomeLoadMoreSplicesAddsToTheShownPageAndTheWelcomeOpensOnce) {
  s().FBannerJson = Json{{"data", Json::array()}};
  s().FHomeContentJson = Json{{"data", Json::array()}};
  // Load more before any home page: reported, nothing else.
  renderHomeHtmlFile(s(), panes_, dialogs_, Pane::Chromium1, 2);
  ASSERT_EQ(dialogs_.texts().size(), 1u);
  EXPECT_TRUE(dialogs_.texts()[0].starts_with("Error Exception #798: Cannot open file "));
  EXPECT_TRUE(panes_.log.empty());
  dialogs_.shown.clear();

  // The first full render moves WelcomeCounter from 1 to 2 and writes readyFunctionScript(1) into
  // the page.
  renderHomeHtmlFile(s(), panes_, dialogs_, Pane::Chromium1, 1);
  EXPECT_EQ(WelcomeCounter, 2);
  EXPECT_NE(file("index.html").find("\r\n$(document).ready(readyFunctionScript(1));\r\n"), std::string::npos);
  s().FHomeContentJson = Json{{"data", Json::array({Json{{"id", "3"}, {"judul_section", "Tiga"}, {"rows", Json::array()}}})}};
  // The new section is spliced into the file, the ready script now carries 2, and the pane
  // receives an append script instead of a reload.
  renderHomeHtmlFile(s(), panes_, dialogs_, Pane::Chromium1, 2);
  const std::string t = file("index.html");
  EXPECT_NE(t.find("Tiga</h2>"), std::string::npos);
  EXPECT_NE(t.find("\r\n$(document).ready(readyFunctionScript(2));\r\n"), std::string::npos);
  EXPECT_TRUE(allCRLF(t));
  // The shown page takes the new sections; it is not loaded again.
  EXPECT_EQ(panes_.log, (std::vector<std::string>{"load Chromium1 " + s().filePath("index.html"),
                                                   "script Chromium1 " + homeAppendScript(s().FHomeContentJson)}));
  // A later full render carries 2: no second welcome.
  renderHomeHtmlFile(s(), panes_, dialogs_, Pane::Chromium1, 1);
  // The full render reads the counter as 2, so the page does not open the welcome again.
  EXPECT_NE(file("index.html").find("readyFunctionScript(2));"), std::string::npos);
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(RenderTest, ChartLoadMoreAndDepartmentSwapActOnTheShownPage) {
  // A total of 2 with one book per page: page 1 loads the file, and page 2 appends book "2" and
  // sets the button to ask for page 3.
  s().FChartContentJson = Json{{"total", 2}, {"data", Json::array({chartBook("1", "A")})}};
  renderLastRead(s(), panes_, dialogs_, Pane::Chromium6, 1);
  s().FChartContentJson = Json{{"total", 2}, {"data", Json::array({chartBook("2", "B")})}};
  renderLastRead(s(), panes_, dialogs_, Pane::Chromium6, 2);
  const std::string grown = file("topChart.html");
  EXPECT_NE(grown.find("app.detailFromChart('2')"), std::string::npos);
  EXPECT_NE(grown.find("app.loadMoreLastRead(3)"), std::string::npos);
  // Nothing more: the button is hidden and the file stays as it was.
  s().FChartContentJson = Json{{"total", 0}, {"data", Json::array()}};
  // An empty answer for page 3 leaves the file byte-for-byte as it was and only hides the "more"
  // button.
  renderLastRead(s(), panes_, dialogs_, Pane::Chromium6, 3);
  EXPECT_EQ(file("topChart.html"), grown);
  const std::string path = s().filePath("topChart.html");
  const Json second{{"total", 2}, {"data", Json::array({chartBook("2", "B")})}};
  EXPECT_EQ(panes_.log, (std::vector<std::string>{"load Chromium6 " + path,
                                                   "script Chromium6 " + chartAppendScript(ChartKind::LastRead, second, 2),
                                                   "script Chromium6 $(\"#btnMore\").show()",
                                                   "script Chromium6 $(\"#btnMore\").hide()"}));
  EXPECT_TRUE(dialogs_.shown.empty());

  panes_.log.clear();
  // Three department swaps, against a list that holds "4", then an empty list, produce just two
  // container-clearing scripts in Chromium4.
  s().FCategoryJson = Json::parse(R"({"data_departemen":[{"id_departemen":"4","data_kategori":[]}]})");
  renderDept(s(), panes_, dialogs_, Pane::Chromium4, "4");
  renderDept(s(), panes_, dialogs_, Pane::Chromium4, "9");
  s().FCategoryJson = Json::parse(R"({"data_departemen":[]})");
  renderDept(s(), panes_, dialogs_, Pane::Chromium4, "4");
  EXPECT_EQ(panes_.log, (std::vector<std::string>{"script Chromium4 $(\"#categoryContainer\").html('');",
                                                   "script Chromium4 $(\"#categoryContainer\").html('');"}));
}

TEST_F(RenderTest, AFreshStockReachesTheCachedDetailTheWrittenPagesAndThePanesForThatBookAlone) {
  const auto detailOf = [](const std::string& stok) {
    // A detail answer for book "1" with the given stock and a quantity of 5. The code "200" and a
    // matching id are what showStock accepts below.
    return Json{{"code", "200"}, {"data", {{"id", "1"}, {"judul", "Satu"}, {"stok", stok}, {"qty", "5"}}}};
  };
  const auto listOf = [](const std::string& stok) {
    // Book "2" keeps its default stock, so only book "1" may change in the lists.
    Json one = book("1", "Satu"), two = book("2", "Dua");
    one["stok"] = stok;
    return Json{{"data", Json::array({one, two})}};
  };
  const auto chartOf = [](const std::string& stok) {
    Json one = chartBook("1", "Satu"), two = chartBook("2", "Dua");
    one["stok"] = stok;
    return Json{{"total", 2}, {"data", Json::array({one, two})}};
  };
  s().FDetailContentJson = detailOf("2");
  // The three pages are first written with stock "2" into their own panes.
  renderDetailContent(s(), panes_, dialogs_, Pane::Chromium3, "home");
  s().FHomeDetailJson = listOf("2");
  renderHomeDetailHtmlFile(s(), panes_, dialogs_, Pane::Chromium2, "Terbaru");
  s().FChartContentJson = chartOf("2");
  renderTopChart(s(), panes_, dialogs_, Pane::Chromium6, 1);
  // What a render of the new numbers writes.
  const auto rendered = [&](const std::string& stok) {
    s().FHomeDetailJson = listOf(stok);
    s().FChartContentJson = chartOf(stok);
    s().FDetailContentJson = detailOf(stok);
    return std::vector<std::string>{detailPage(client(), detailOf(stok), "home"),
                                    bookListPage(BookList::Section, listOf(stok), "Terbaru"),
                                    chartPage(ChartKind::TopChart, client(), chartOf(stok), 1)};
  };
  const auto written = [&] {
    std::vector<std::string> out;
    for (const char* f : {"detail.html", "index_detail.html", "topChart.html"}) {
      std::string t = file(f);
      // Carriage returns are removed so the written files can be compared with the builders'
      // output.
      std::erase(t, '\r');
      out.push_back(t);
    }
    return out;
  };
  ASSERT_EQ(written(), rendered("2"));
  s().FDetailContentJson = detailOf("2");
  const std::vector<std::string> before = written();

  // Answers that are no fresh stock of this book change nothing.
  panes_.log.clear();
  // The answers rejected here are an error code, a stock for another book's id, and an answer with
  // no stock. Each of them leaves the files, the cache and the panes as they were.
  for (const Json& bad : {Json{{"code", "500"}, {"msg", "x"}}, Json{{"code", "200"}, {"data", {{"id", "2"}, {"stok", "0"}, {"qty", "5"}}}},
                          Json{{"code", "200"}, {"data", {{"id", "1"}}}}}) {
    showStock(s(), panes_, "1", bad);
  }
  EXPECT_EQ(written(), before);
  EXPECT_TRUE(panes_.log.empty());

  // A valid answer with stock "1" updates the cached detail and rewrites all three pages as a
  // fresh render would.
  showStock(s(), panes_, "1", detailOf("1"));
  EXPECT_EQ(jstr(jobj(s().FDetailContentJson, "data"), "stok"), "1");
  EXPECT_EQ(written(), rendered("1"));
  // Every pane gets the script (a pane not made yet is not made for it).
  EXPECT_EQ(panes_.log.size(), 6u);
  for (const std::string& line : panes_.log) EXPECT_NE(line.find(stockScript("1", "1", "5")), std::string::npos);
}
