// The dispatcher's rows against what the generated pages really call: every
// `app` call of every page (and of every fragment or script the client adds
// to a page) must be allowed from that page, and every page a row allows must
// make that call. The table and the pages cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MessageDispatcher.h"
#include "Pages.h"
#include "ProcessMessage.h"

using namespace tavirel;

namespace {

// A successful client answer (code "200") with the fields the page generators read.
Json client() {
  return Json{{"code", "200"},
              {"data",
               {{"nama", "Perpus"},
                {"logo", "logo.png"},
                {"logo_login", "ll.png"},
                {"warna_header", "#112233"},
                {"keterangan_intro", "<p>Selamat datang</p>"},
                {"foto_intro", "https://img.example.id/intro.jpg"}}}};
}

// One book row; the id also goes into its image and title, so the two rows of a list differ.
Json book(const std::string& id) {
  return Json{{"id_konten", id}, {"img", id + ".jpg"}, {"judul", "Judul " + id}, {"penulis", "Penulis"},
              {"penerbit", "Penerbit"}, {"isbn", "978"}, {"sinopsis", "<p>s</p>"}, {"stok", "1"}, {"qty", "2"},
              {"nilai_rate", "4"}};
}

// Two books, with total defaulting to 2, so list pages behave as though nothing more follows.
Json list(int total = 2) {
  return Json{{"code", "200"}, {"total", total}, {"data", Json::array({book("1"), book("2")})}};
}

// Reads the whole file from the assets folder in binary. A file that cannot be opened gives an
// empty string.
std::string readAsset(const std::string& relative) {
  std::ifstream in(std::string(TAVIREL_ASSETS_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every text each page file can hold or be sent while it is shown.
std::map<std::string, std::vector<std::string>> everyPage() {
  // Each key is the page file name the dispatcher checks a sender against. Each value holds every
  // text that page can contain: the full page plus the fragments and scripts the client adds to it
  // later.
  const Json c = client();
  const Json banners{{"code", "200"},
                     {"data", Json::array({Json{{"img", "b.jpg"}, {"url_link", "https://example.id/promo"}}})}};
  const Json home{{"code", "200"},
                  {"count", 4},
                  {"total", 2},
                  {"data", Json::array({Json{{"id", "7"}, {"judul_section", "Baru"},
                                             {"rows", Json::array({book("1"), book("2")})}}})}};
  // Two departments, so the department script and one grid per department are all scanned.
  const Json cat = Json::parse(R"({"code":"200","data_departemen":[
    {"id_departemen":"4","nama_departemen":"Umum","total_kategori":1,"data_kategori":[
      {"id_kategori":"12","nama_kategori":"Novel","data_sub_kategori":[
        {"id_sub_kategori":"13","nama_sub_kategori":"Roman"}]}]},
    {"id_departemen":"5","nama_departemen":"Sains","total_kategori":1,"data_kategori":[
      {"id_kategori":"22","nama_kategori":"Fisika","data_sub_kategori":[
        {"id_sub_kategori":"23","nama_sub_kategori":"Optik"}]}]}]})");
  const Json detail{{"code", "200"}, {"data", {{"id", "9"}, {"judul", "A"}, {"sinopsis", "s"}, {"img", "9.jpg"}}}};
  const Json search{{"code", "200"}, {"total_rows", 25}, {"data", Json::array({book("1"), book("2")})}};
  // Filled in the loop below with two hits, each carrying a page and a highlighted excerpt.
  Json kalimat{{"code", "200"}, {"total_rows", 25}, {"data", Json::array()}};
  for (const char* id : {"1", "2"})
    kalimat["data"].push_back(Json{{"id", id}, {"img", "c.jpg"}, {"judul", "J"}, {"halaman", "3"}, {"hal_idx", "2"},
                                   {"hal_txt", "<b>kata</b>"}});

  std::map<std::string, std::vector<std::string>> pages;
  pages["login.html"] = {loginPage(c)};
  // The refused sign-in's copy of the login page, with the e-mail filled in.
  pages["login_again.html"] = {loginPage(c)};
  // Home pages 1 and 2, plus the sections and the script the client appends to the shown home
  // page.
  pages["index.html"] = {homePage(c, banners, home, 1), homePage(c, banners, home, 2), homeSections(home),
                         homeAppendScript(home)};
  pages["index_detail.html"] = {bookListPage(BookList::Section, list(), "Baru")};
  pages["category_detail.html"] = {bookListPage(BookList::Category, list(), "Novel")};
  pages["subCategoryDetail.html"] = {bookListPage(BookList::SubCategory, list(), "Roman")};
  // The department script is dereferenced, so it must exist for department "5".
  pages["category.html"] = {categoryPage(cat), *deptScript(cat, "5")};
  for (const auto& d : jarr(cat, "data_departemen")) pages["category.html"].push_back(categoryGrid(d));
  // All three chart kinds live in the one topChart.html, so their pages, rows, appended scripts
  // and more-links are gathered under that key.
  for (ChartKind k : {ChartKind::TopChart, ChartKind::LastRead, ChartKind::LastView}) {
    auto& chart = pages["topChart.html"];
    chart.push_back(chartPage(k, c, list(), 1));
    chart.push_back(chartRows(k, list()));
    chart.push_back(chartAppendScript(k, list(), 2));
    chart.push_back(chartMoreLink(k, 2, false));
  }
  // One detail page for each place it can be opened from, since what it calls may differ by
  // origin.
  for (const char* from : {"home", "homeSection", "category", "chart", "search"})
    pages["detail.html"].push_back(detailPage(c, detail, from));
  // Four search fields times pages 1 to 3 gives twelve texts, so every combination is scanned.
  for (const char* field : {"Semua", "Penulis", "Penerbit", "ISBN"})
    for (int page : {1, 2, 3}) pages["search_result.html"].push_back(searchPage(c, search, page, "abc", field));
  for (int page : {1, 2, 3}) pages["search_kalimat_result.html"].push_back(searchKalimatPage(c, kalimat, page, "abc"));
  // The loading page is a fixed asset, not generated; its calls are checked at 524.
  pages["loading.html"] = {readAsset("loading.html")};
  return pages;
}

// The `app` functions a text calls: "app.name(" not inside another name.
std::set<std::string> appCallsIn(const std::string& text) {
  std::set<std::string> out;
  // The search resumes four characters past each match, the length of "app.".
  for (auto at = text.find("app."); at != std::string::npos; at = text.find("app.", at + 4)) {
    // A letter, digit, underscore, $ or dot before "app." means a longer name or a member access.
    // Examples are "myapp." and "x.app.", which are not calls to the global app.
    if (at > 0) {
      const unsigned char before = static_cast<unsigned char>(text[at - 1]);
      if (std::isalnum(before) || before == '_' || before == '$' || before == '.') continue;
    }
    // The function name runs over letters, digits and underscores after "app.".
    std::size_t end = at + 4;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    std::size_t paren = end;
    while (paren < text.size() && text[paren] == ' ') ++paren;
    // A non-empty name counts only when a '(' follows, possibly after spaces. So "app.searching
    // (k,c)" counts, while a bare "app.name" does not.
    if (end > at + 4 && paren < text.size() && text[paren] == '(') out.insert(text.substr(at + 4, end - at - 4));
  }
  return out;
}

TEST(SenderTable, EveryPageCallsExactlyWhatItsRowsAllow) {
  std::map<std::string, std::string> messageOf;
  // Maps each app function name to the message it sends; if two entries share a function, the
  // later one wins.
  for (const AppFunction& f : appFunctions()) messageOf[f.function] = f.message;
  // Message name to the list of pages allowed to send it.
  const auto table = TMessageDispatcher::senders();

  // What each page sends, by message.
  std::map<std::string, std::set<std::string>> sent;  // page -> messages
  for (const auto& [page, texts] : everyPage()) {
    // Creates an empty entry, so a page that makes no calls still counts as a generated page in
    // the check at 519.
    sent[page];
    for (const std::string& text : texts) {
      for (const std::string& fn : appCallsIn(text)) {
        SCOPED_TRACE(page + " calls app." + fn);
        const auto m = messageOf.find(fn);
        // A page calling a function that app lacks fails here, before the table is consulted.
        ASSERT_NE(m, messageOf.end()) << "a function app does not have";
        sent[page].insert(m->second);
        const auto row = table.find(m->second);
        ASSERT_NE(row, table.end()) << "no row for \"" << m->second << "\"";
        // The page that makes the call must be in that message's row.
        EXPECT_NE(std::find(row->second.begin(), row->second.end(), page), row->second.end())
            << "\"" << m->second << "\" is refused from " << page;
      }
    }
  }
  // And no row allows a page that never makes the call.
  for (const auto& [message, pages] : table) {
    // A row allowing no page at all is flagged.
    EXPECT_FALSE(pages.empty()) << message;
    for (const std::string& page : pages) {
      // Every page a row names must be one of the pages generated above.
      ASSERT_TRUE(sent.count(page)) << message << ": " << page << " is no generated page";
      EXPECT_TRUE(sent[page].count(message)) << page << " never sends \"" << message << "\"";
    }
  }
  // The loading page and the shared page script make no calls at all.
  EXPECT_TRUE(sent["loading.html"].empty());
  // main.js is not part of everyPage, so this is the only check on it: it must contain no app call
  // at all.
  EXPECT_TRUE(appCallsIn(readAsset("js/main.js")).empty());
}

// "x.app.logout" is skipped because a dot comes before it, and "myapp.back" because of the letter
// before it. "app.searching (k,c)" counts despite the space before the parenthesis.
TEST(SenderTable, TheCallScannerFindsCallsNotLookAlikes) {
  EXPECT_EQ(appCallsIn("onClick=\"app.detail('1')\" x.app.logout() myapp.back() app.searching (k,c)"),
            (std::set<std::string>{"detail", "searching"}));
}

}  // namespace
