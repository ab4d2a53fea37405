/*
 * Checks the HTML that the page writers produce from canned service answers, by searching the
 * generated text rather than rendering it. everyPage writes one page of each kind from one set of
 * answers, and the table-driven tests look pages up in it by name. The other tests build their own
 * answers with homeAnswer, section and listAnswer. The checks cover named and keyboard-reachable
 * controls, heads and script footers, escaping of Hostile values, theme colours and each page's
 * layout. They also cover the splice functions that extend an already written home or chart page,
 * and the search page-number row, which pageRow turns into plain text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "Fixtures.h"
#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

using namespace tavirel;
using namespace tavirel::test;

namespace {

// Wraps the sections in a code 200 answer whose data array holds them in the given order.
Json homeAnswer(std::vector<Json> sections) {
  Json a{{"code", "200"}, {"data", Json::array()}};
  for (auto& s : sections) a["data"].push_back(std::move(s));
  return a;
}

// One home section, with the id that Lihat Semua passes to app.homeDetail, the title and its books
// under rows.
Json section(const std::string& id, const std::string& title, std::vector<Json> rows) {
  Json s{{"id", id}, {"judul_section", title}, {"rows", Json::array()}};
  for (auto& r : rows) s["rows"].push_back(std::move(r));
  return s;
}

// Builds a code 200 list answer. A negative total, including the default -1, leaves the total
// field out entirely rather than writing -1.
Json listAnswer(std::vector<Json> rows, int total = -1) {
  Json a{{"code", "200"}};
  if (total >= 0) a["total"] = total;
  a["data"] = Json::array();
  for (auto& r : rows) a["data"].push_back(std::move(r));
  return a;
}

// Some writers end lines with CR LF. Normalising lets the expected strings use plain \n.
std::string crlfToLf(std::string s) { return replaceAll(std::move(s), "\r\n", "\n"); }

// All pages written from one set of answers, by file name.
struct Written {
  // The name is the file name, with a suffix where one file has several variants, as with the two
  // topChart.html entries.
  std::string name, text;
};
// The order matters. pages[0] is the login page and pages[1] the home page, and PageHeads checks
// them by index. The chart answer carries a total of 1 and the search answer one hit.
std::vector<Written> everyPage() {
  const Json c = client();
  const Json banners = Json::parse(R"({"data":[{"img":"b.jpg","url_link":"https://x"}]})");
  const Json home = homeAnswer({section("7", "Baru", {book("1", "A")})});
  const Json cat = Json::parse(R"({"data_departemen":[{"id_departemen":"4","nama_departemen":"Umum",
     "total_kategori":1,"data_kategori":[{"id_kategori":"12","nama_kategori":"Novel","data_sub_kategori":[]}]}]})");
  const Json chart = listAnswer({chartBook("1", "A")}, 1);
  const Json detail = Json{{"data", {{"id", "9"}, {"judul", "A"}, {"sinopsis", "s"}}}};
  const Json search = Json{{"total_rows", 1}, {"data", Json::array({book("1", "A")})}};
  return {{"login.html", loginPage(c)},
          {"index.html", homePage(c, banners, home, 1)},
          {"index_detail.html", bookListPage(BookList::Section, listAnswer({book("1", "A")}), "Baru")},
          {"category_detail.html", bookListPage(BookList::Category, listAnswer({}), "Novel")},
          {"subCategoryDetail.html", bookListPage(BookList::SubCategory, listAnswer({}), "Sub")},
          {"category.html", categoryPage(cat)},
          {"topChart.html top", chartPage(ChartKind::TopChart, c, chart, 1)},
          {"topChart.html last", chartPage(ChartKind::LastRead, c, chart, 1)},
          {"detail.html", detailPage(c, detail, "home")},
          {"search_result.html", searchPage(c, search, 1, "abc", "Semua")},
          {"search_kalimat_result.html", searchKalimatPage(c, search, 1, "abc")}};
}

}  // namespace

// What assistive technology calls an element: its aria-label, else its text
// with the alt text of its pictures. A sign or an icon glyph alone is no name.
std::string accessibleName(const std::string& attrs, const std::string& inner) {
  // Compiled once and case-insensitive. An aria-label wins outright. Otherwise the alt texts of
  // inner images are collected, followed by the inner text with every tag and every entity
  // replaced by a space.
  static const std::regex label(R"re(\baria-label="([^"]*)")re", std::regex::icase);
  static const std::regex alt(R"re(<img\b[^>]*\balt="([^"]*)")re", std::regex::icase);
  static const std::regex tags("<[^>]*>"), entities("&#?[a-zA-Z0-9]+;");
  std::smatch m;
  std::string name;
  if (std::regex_search(attrs, m, label)) {
    name = m[1];
  } else {
    for (std::sregex_iterator i(inner.begin(), inner.end(), alt), end; i != end; ++i) name += (*i)[1].str() + " ";
    name += std::regex_replace(std::regex_replace(inner, tags, " "), entities, " ");
  }
  // Only a name with at least one letter or digit counts. "&times;" turns into spaces and gives an
  // empty name, while an image with alt "avatar" gives "avatar ".
  const bool readable = std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
  return readable ? name : std::string();
}

// Adds a third chart variant and a bare block of extra chart rows to everyPage's pages. It then
// checks every a or button element and every other element that carries onClick.
TEST(PageAccessibility, EveryLinkAndButtonHasANameAndEveryClickableTakesTheKeyboard) {
  std::vector<Written> pages = everyPage();
  pages.push_back({"topChart.html view", chartPage(ChartKind::LastView, client(), listAnswer({chartBook("2", "B")}, 1), 1)});
  pages.push_back({"load more rows", chartRows(ChartKind::TopChart, listAnswer({chartBook("3", "C")}))});
  // Captures the tag, its attributes and the inner markup up to the matching closing tag. The
  // backreference keeps an a from ending at a </button>.
  static const std::regex control(R"re(<(a|button)\b([^>]*)>([\s\S]*?)</\1>)re", std::regex::icase);
  // Matches any opening tag whose attributes contain onClick=, whatever the element.
  static const std::regex clickable(R"re(<([a-zA-Z0-9]+)\b([^>]*\bonClick=[^>]*)>)re", std::regex::icase);
  for (const Written& w : pages) {
    SCOPED_TRACE(w.name);
    int controls = 0;
    // controls is counted in the loop header, so a page without a single a or button fails the
    // check below.
    for (std::sregex_iterator i(w.text.begin(), w.text.end(), control), end; i != end; ++i, ++controls) {
      const std::string attrs = (*i)[2], whole = (*i)[0];
      EXPECT_FALSE(accessibleName(attrs, (*i)[3]).empty()) << whole;
      // A control hidden from assistive technology would make its name useless, so
      // aria-hidden="true" is refused on the control itself.
      EXPECT_EQ(attrs.find("aria-hidden=\"true\""), std::string::npos) << whole;
    }
    EXPECT_GT(controls, 0);
    // Anything else that acts on a click is reached with Tab, pressed with
    // Enter, and named; a list item only passes the click of its own link on.
    for (std::sregex_iterator i(w.text.begin(), w.text.end(), clickable), end; i != end; ++i) {
      const std::string tag = pages::lower((*i)[1]), attrs = (*i)[2];
      // a and button were checked by the loop above, and li is exempt by the rule stated above.
      if (tag == "a" || tag == "button" || tag == "li") continue;
      EXPECT_NE(attrs.find("tabindex=\"0\""), std::string::npos) << (*i)[0];
      EXPECT_NE(attrs.find("role=\""), std::string::npos) << (*i)[0];
      EXPECT_NE(attrs.find("onKeyDown=\""), std::string::npos) << (*i)[0];
      // Either attribute may carry the name, because clickable images are named by their alt text.
      EXPECT_TRUE(attrs.find("aria-label=\"") != std::string::npos || attrs.find("alt=\"") != std::string::npos)
          << (*i)[0];
    }
  }
  // The rule itself: a sign or a glyph alone is not a name.
  EXPECT_EQ(accessibleName("class=\"close\"", "&times;"), "");
  EXPECT_EQ(accessibleName("", "<span class=\"glyphicon glyphicon-search\"></span>"), "");
  // An image with alt text passes even when the element has no text of its own.
  EXPECT_NE(accessibleName("", "<img src=\"a.png\" alt=\"avatar\">"), "");
}

// Each case names the page title, the stylesheets in load order, and theme rules that must or must
// not appear. The rules are spelled with client()'s colours: #112233 header, #aa0000 login button,
// #bb0000 hover and #00cc00 read button.
TEST(PageHeads, TitleStyleSheetsAndThemeRulesPerPage) {
  struct Case {
    std::string page, title;
    std::vector<std::string> sheets;
    std::vector<std::string> rulesPresent, rulesAbsent;
  };
  // The five sheets of the full browse pages, in the order they must load.
  const std::vector<std::string> five = {"css/bootstrap.min.css", "slick-theme.css", "slick/slick.css",
                                         "star-rating.css", "css/style.css"};
  // Each constant is an exact rule as the pages write it. C7 is only a prefix, because its body is
  // not checked.
  const std::string C1 = ".navbar-default{background-color:#112233;}";
  const std::string C7 = ".list-item-category:hover{";
  const std::string M1 = ".btn-more{margin-bottom:30px;background-color:#aa0000;border-color:#aa0000;}";
  const std::string H1 = ".category-list .nav-tabs>li:hover{background-color:#bb0000;}";
  const std::string B1 = ".btn-baca{background-color:#00cc00;}";
  const std::string B1d = ".btn-baca{background-color:#00cc00;border-color:#00cc00;}";
  const std::string L1 = ".btn-style{color:#ffffff;background-color:#aa0000;}";
  const std::string L3 = "a{color:#aa0000;}";
  const std::string LS = ".list-chart-row:last-child{border-bottom:none;}";
  // rulesAbsent keeps rules from leaking between page kinds. The top chart has B1 but not the
  // bordered B1d, the last-read chart has neither, and detail.html has B1d.
  const std::vector<Case> cases = {
      {"login.html", "Please Login", {"css/bootstrap.min.css", "css/style.css"}, {L1, L3}, {C1, B1, M1}},
      {"index.html", "Index", five, {C1, C7, M1, H1}, {B1, LS, L1}},
      {"index_detail.html", "Index", five, {".section-wrapper{margin-top:20px;}", "#btnMore{margin-bottom:30px;}"}, {C1}},
      {"category.html", "Kategori Buku", {"css/bootstrap.min.css", "css/select2.min.css", "css/style.css"},
       {"overflow-y:scroll"}, {C1}},
      {"topChart.html top", "Index", five, {C1, C7, LS, B1, M1}, {H1, B1d}},
      {"topChart.html last", "Index", five, {C1, C7, LS}, {B1, M1}},
      {"detail.html", "Detail Buku", {"css/bootstrap.min.css", "css/style.css"}, {B1d}, {C1, M1}},
      {"search_result.html", "Index", five, {".section-wrapper{margin-top:85px;}", C1, LS}, {M1, B1}},
      {"search_kalimat_result.html", "Index", five, {C1, LS}, {M1, B1, ".section-wrapper{"}},
  };
  const auto pages = everyPage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    auto it = std::find_if(pages.begin(), pages.end(), [&](const Written& w) { return w.name == c.page; });
    ASSERT_NE(it, pages.end());
    const std::string& t = it->text;
    // Every page declares utf-8 and has exactly one title. The link count must equal the sheet
    // list, so no extra sheet can slip in.
    EXPECT_NE(t.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(count(t, "<title>" + c.title + "</title>"), 1u);
    EXPECT_EQ(count(t, "<link rel=\"stylesheet\""), c.sheets.size());
    EXPECT_TRUE(inOrder(t, c.sheets));
    for (const auto& r : c.rulesPresent) EXPECT_NE(t.find(r), std::string::npos) << r;
    for (const auto& r : c.rulesAbsent) EXPECT_EQ(t.find(r), std::string::npos) << r;
  }
  // rfind with position 0 only matches a prefix. This pins the two different doctype openings of
  // the login and home pages.
  EXPECT_EQ(pages[0].text.rfind("<!doctype html><html class=\"no-js\" lang=\"en\"><head><meta charset=\"utf-8\">", 0),
            0u);
  EXPECT_EQ(pages[1].text.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>", 0), 0u);
}

TEST(PageHeads, ScriptFootersPerPage) {
  // Which page loads which script, in order; the page script only where it belongs.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"login.html", {"js/jquery.js", "js/bootstrap.min.js", "app.executeLogin(email,pass)"}},
      {"index.html", {"js/purify.min.js", "js/jquery.js", "js/bootstrap.min.js", "js/lazyload.min.js",
                      "slick.min.js", "star-rating.js", "js/main.js", "function readyFunctionScript(X)"}},
      {"index_detail.html", {"js/jquery.js", "js/lazyload.min.js", "star-rating.js",
                             "$(document).ready(readyFunctionScript);"}},
      {"category.html", {"js/jquery.js", "star-rating.js", "js/select2.min.js", "js/main.js",
                         "$('.select-category').select2({ width: '100%' });", "app.changeDept(id,text);"}},
      {"topChart.html top", {"js/purify.min.js", "js/jquery.js", "js/main.js", "app.searching(keyword,searchConcept);"}},
      {"detail.html", {"js/purify.min.js", "js/jquery.js", "star-rating.js", "js/main.js"}},
      {"search_result.html", {"js/jquery.js", "star-rating.js", "$(document).ready(readyFunctionScript);",
                              "app.searching(keyword,searchConcept);"}},
      {"search_kalimat_result.html", {"js/purify.min.js", "js/jquery.js", "js/main.js",
                                      "app.searching(keyword,searchConcept);"}},
  };
  const auto pages = everyPage();
  // inOrder only needs each piece after the one before, so other scripts may sit between them.
  for (const auto& [name, pieces] : cases) {
    SCOPED_TRACE(name);
    auto it = std::find_if(pages.begin(), pages.end(), [&](const Written& w) { return w.name == name; });
    ASSERT_NE(it, pages.end());
    EXPECT_TRUE(inOrder(it->text, pieces));
  }
  // The match on "etail.html" excludes index_detail, category_detail, subCategoryDetail and
  // detail.html at once. isDetail then puts detail.html back among the pages that load main.js.
  for (const auto& w : pages) {
    const bool wantsMain = w.name != "login.html" && w.name != "search_result.html" &&
                           w.name.find("etail.html") == std::string::npos;
    const bool isDetail = w.name == "detail.html";
    EXPECT_EQ(w.text.find("js/main.js") != std::string::npos, wantsMain || isDetail) << w.name;
    // Every page ends as a whole document, and no page carries the patch placeholders.
    EXPECT_NE(w.text.find("</body>\n</html>\n"), std::string::npos) << w.name;
    EXPECT_EQ(w.text.find("[WARNA_"), std::string::npos) << w.name;
  }
}

// Both headers carry the search box, but with different choices. The home header has no
// search_param and starts its list with #contains. The chart header has search_param and starts
// with #semua. The search pages echo the keyword escaped.
TEST(PageHeader, HomeAndBrowseVariants) {
  const Json c = client();
  const std::string home = homePage(c, Json::object(), homeAnswer({}), 2);
  const std::string chart = chartPage(ChartKind::LastView, c, listAnswer({}, 0), 1);
  // The keyword holds a single quote, double quotes and a tag, so the echo must escape all three.
  const std::string kw = "it's \"x\" <b>";
  const std::string search = searchPage(c, Json{{"total_rows", 0}}, 1, kw, "ISBN");
  const std::string kalimat = searchKalimatPage(c, listAnswer({}), 1, kw);

  EXPECT_TRUE(inOrder(home, {"<div id=\"overlay\"></div>", "<header id=\"header\" class=\"navbar navbar-default navbar-fixed-top\">",
                             "logo.png\" alt=\"logo header\"", "col-sm-12 col-md-12input-group search-area",
                             "name=\"keyword\" placeholder=\"Cari...\">", "<span id=\"search_concept\">Semua</span>",
                             "\"#contains\">Penulis", "\"#its_equal\">Penerbit", "\"#greather_than\">ISBN",
                             "\"#all\">Semua", "\"#less_than\">Kalimat", "img/user.png", "app.account()",
                             "role=\"separator\" class=\"divider\"", "app.logout()", "</header>"}));
  EXPECT_EQ(home.find("search_param"), std::string::npos);
  EXPECT_TRUE(inOrder(chart, {"id=\"search_param\"", "name=\"x\" placeholder=\"Cari...\">", "\"#semua\">Semua",
                              "\"#contains\">Penulis", "\"#its_equal\">Penerbit", "\"#greather_than\">ISBN",
                              "\"#less_than\">Kalimat"}));
  EXPECT_EQ(chart.find("value=\"it"), std::string::npos);
  // The searched text comes back escaped, in the box and in the breadcrumb.
  const std::string shown = htmlEscape(kw);
  for (const auto* page : {&search, &kalimat}) {
    EXPECT_NE(page->find("placeholder=\"Cari...\" value=\"" + shown + "\">"), std::string::npos);
    // The keyword's <b> must not survive as a tag anywhere on the page.
    EXPECT_EQ(page->find("<b>"), std::string::npos);
  }
  EXPECT_NE(search.find("<li class=\"breadcrumb-item active\">Hasil Pencarian : " + shown + " ( Found : 0 Records )</li>"),
            std::string::npos);
  // The answer has no total_rows, so the sentence search line reads "Found  Records" with two
  // spaces.
  EXPECT_NE(kalimat.find("<li class=\"breadcrumb-item active\">Hasil Pencarian Kalimat : " + shown +
                         " ( Found  Records)</li>"),
            std::string::npos);
  EXPECT_NE(search.find("<span id=\"search_concept\">Semua</span>"), std::string::npos);
  EXPECT_NE(kalimat.find("<span id=\"search_concept\">Kalimat</span>"), std::string::npos);
}

TEST(PageEscaping, HostileValuesStayTextAndCallArgumentsStayWhole) {
  const Json c = client();
  Json b = chartBook(Hostile, Hostile);
  b["penulis"] = Hostile;
  b["penerbit"] = Hostile;
  // call is the quoted JavaScript literal for Hostile. Each expected handler must contain it
  // whole, so a value cut at a quote or broken at the newline fails.
  const std::string call = jsString(Hostile);
  Json det{{"data", {{"id", Hostile}, {"judul", Hostile}, {"penulis", Hostile}, {"sinopsis", HostileMarkup}}}};
  // The page label halaman and the index hal_idx are Hostile too. hal_idx is the second argument
  // of bacaKalimat.
  Json kal{{"total_rows", 11},
           {"data", Json::array({Json{{"id", Hostile}, {"judul", Hostile}, {"halaman", Hostile},
                                      {"hal_idx", Hostile}, {"hal_txt", HostileMarkup}}})}};
  Json cat{{"data_departemen",
            Json::array({Json{{"id_departemen", Hostile}, {"nama_departemen", Hostile}, {"total_kategori", 1},
                              {"data_kategori", Json::array({Json{{"id_kategori", Hostile},
                                                                  {"nama_kategori", Hostile},
                                                                  {"data_sub_kategori", Json::array()}}})}}})}};
  struct Case {
    std::string name, page;
    std::vector<std::string> calls;
  };
  // Pairs each writer with the calls that must open an onClick attribute. "home splice" and "chart
  // rows" cover the fragments added later to written pages, not only first pages.
  const std::vector<Case> cases = {
      {"home", homePage(c, Json{{"data", Json::array({Json{{"img", "b"}, {"url_link", Hostile}}})}},
                        homeAnswer({section(Hostile, Hostile, {b})}), 1),
       {"app.openBanner(" + call + ")", "app.homeDetail(" + call + "," + call + ")", "app.detail(" + call + ")"}},
      {"home splice", homeSections(homeAnswer({section(Hostile, Hostile, {b})})),
       {"app.homeDetail(" + call + "," + call + ")", "app.detail(" + call + ")"}},
      {"section", bookListPage(BookList::Section, listAnswer({b}), Hostile), {"app.detailFromSection(" + call + ")"}},
      {"category list", bookListPage(BookList::Category, listAnswer({b}), Hostile),
       {"app.detailFromCategory(" + call + ")"}},
      {"category", categoryPage(cat), {"app.kategoriKonten(" + call + ",'1'," + call + "," + call + ")"}},
      {"chart", chartPage(ChartKind::TopChart, c, listAnswer({b}, 1), 1),
       {"app.detailFromChart(" + call + ")", "app.bacaSection(" + call + ")"}},
      {"chart rows", chartRows(ChartKind::LastRead, listAnswer({b}, 1)),
       {"app.detailFromChart(" + call + ")", "app.bacaSection(" + call + ")"}},
      {"detail", detailPage(c, det, "search"), {"app.baca(" + call + ")"}},
      {"search", searchPage(c, Json{{"total_rows", "11"}, {"data", Json::array({b})}}, 1, Hostile, Hostile),
       {"app.detailFromSearch(" + call + ")", "app.searchResult(" + call + "," + call + ",2)"}},
      {"kalimat", searchKalimatPage(c, kal, 2, Hostile),
       {"app.detailFromSearch(" + call + ")", "app.bacaKalimat(" + call + "," + call + ")",
        "app.searchResult(" + call + ",'Kalimat',1)"}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    const std::string& t = cs.page;
    // No live img tag, no early script close and no raw "Q" remain in any field.
    EXPECT_EQ(t.find("<img src=x"), std::string::npos);
    EXPECT_EQ(t.find("</script><img"), std::string::npos);
    EXPECT_EQ(t.find("\"Q\""), std::string::npos);
    for (const auto& k : cs.calls) EXPECT_NE(t.find("onClick=\"" + k), std::string::npos) << k;
    // Every handler attribute is one well-formed call: no raw quote or markup inside.
    std::regex attr("onClick=\"([^\"]*)\"");
    // The capture ends at the first double quote. A '<' or a newline inside it means markup or a
    // line break reached the handler.
    for (auto it = std::sregex_iterator(t.begin(), t.end(), attr); it != std::sregex_iterator(); ++it) {
      const std::string v = (*it)[1];
      EXPECT_EQ(v.find('<'), std::string::npos) << v;
      EXPECT_EQ(v.find('\n'), std::string::npos) << v;
    }
    // Titles are shown as text.
    EXPECT_NE(t.find("O&#39;Brien &quot;Q&quot; &lt;/script&gt;&lt;img src=x onerror=app.logout()&gt; &amp; co"),
              std::string::npos);
  }
}

// Markup fields are kept only inside a data-safe-html attribute, which the page hands to
// DOMPurify.sanitize in the browser.
TEST(PageEscaping, MarkupFieldsAreKeptForCleaningAndNeverWrittenLive) {
  const Json c = client();
  Json cl = c;
  // The intro also holds a copy of the home page's own marker line.
  cl["data"]["keterangan_intro"] = HostileMarkup + "\n<!--KONTEN-->\n";
  // The expected attribute, with the markup escaped by pages::attrValue.
  const std::string kept = "data-safe-html=\"" + pages::attrValue(HostileMarkup);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"home intro", homePage(cl, Json::object(), homeAnswer({}), 1)},
      {"chart", chartPage(ChartKind::TopChart, c, listAnswer({chartBook("1", "A")}, 1), 1)},
      {"chart rows", chartRows(ChartKind::TopChart, listAnswer({chartBook("1", "A")}, 1))},
      {"detail", detailPage(c, Json{{"data", {{"sinopsis", HostileMarkup}}}}, "home")},
      {"kalimat", searchKalimatPage(c, Json{{"data", Json::array({Json{{"hal_txt", HostileMarkup}}})}}, 1, "k")},
  };
  for (const auto& [name, t] : cases) {
    SCOPED_TRACE(name);
    EXPECT_NE(t.find(kept), std::string::npos);
    EXPECT_EQ(t.find("onerror=\"app"), std::string::npos);
    EXPECT_EQ(t.find("<p>Good"), std::string::npos);
    // "chart rows" is a fragment without scripts. Only full pages must load purify before calling
    // DOMPurify.sanitize.
    if (name != "chart rows") {
      EXPECT_TRUE(inOrder(t, {"data-safe-html", "js/purify.min.js", "DOMPurify.sanitize("}));
    }
  }
  // A marker inside markup can never be mistaken for the page's own marker line.
  const std::string home = homePage(cl, Json::object(), homeAnswer({}), 1);
  // The intro's copy sits escaped inside the attribute, so after normalising only the page's own
  // marker line stands alone.
  EXPECT_EQ(count(crlfToLf(home), "\n<!--KONTEN-->\n"), 1u);
}

TEST(PageTheme, ColourValuesCannotLeaveTheirRule) {
  Json c = client();
  // The value tries to close the style block. The expected rule shows ; } < > / dropped while the
  // rest stays, so red;}</style><script>app.logout()</script> becomes
  // redstylescriptapp.logout()script.
  c["data"]["warna_header"] = "red;}</style><script>app.logout()</script>";
  // The erased button colour is the only one missing, and it is what leaves the empty declaration
  // checked below.
  c["data"].erase("warna_button_login");
  const std::string t = homePage(c, Json::object(), homeAnswer({}), 2);
  EXPECT_EQ(t.find("<script>app.logout"), std::string::npos);
  EXPECT_NE(t.find(".navbar-default{background-color:redstylescriptapp.logout()script;}"), std::string::npos);
  // A missing colour leaves an empty declaration the browser ignores.
  EXPECT_NE(t.find(".tabs-category .nav-tabs>li.active{background-color:;}"), std::string::npos);
}

// The login page has, in order, the escaped library name, the register link, the form fields, the
// forgotten-password link and the submit button. It has no overlay and no header bar.
TEST(LoginPage, FormLinksAndLibraryName) {
  Json c = client();
  c["data"]["nama"] = "Perpus <Kota> & \"Desa\"";
  const std::string t = loginPage(c);
  EXPECT_TRUE(inOrder(t, {"</head>\n<body>", "col-md-4 col-xs-12 col-sm-4 col-md-offset-4 login-register-wrapper",
                          "/prod/img/logo/ll.png\" alt=\"logo\" class=\"img-responsive center-block\"",
                          "<h2 class=\"text-center\">Perpus &lt;Kota&gt; &amp; &quot;Desa&quot;</h2>",
                          "Belum punya akun? Daftar <a href=\"javascript:void(0);\" onClick=\"app.registerPage()\">di sini</a>",
                          "<form id=\"login_form\">", "type=\"email\" name=\"email\" id=\"email\" placeholder=\"Email\"",
                          "type=\"password\" name=\"kata_sandi\" id=\"kata_sandi\" placeholder=\"Kata Sandi\"",
                          "onClick=\"app.forgotPass()\">Lupa kata sandi?</a>",
                          "<button class=\"btn btn-style btn-block mt10 mb30\" type=\"submit\">Login</button>",
                          "</form>"}));
  EXPECT_EQ(t.find("overlay"), std::string::npos);
  EXPECT_EQ(t.find("<header"), std::string::npos);
}

// Of five banners only the one with a real address gets link behaviour. "#", "", null and a
// missing url_link each give a plain image, hence the count of 4.
TEST(HomePage, BannersTabsSectionsMarkerAndWelcome) {
  Json banners = Json::parse(R"({"data":[{"img":"1.jpg","url_link":"#"},{"img":"2.jpg","url_link":""},
      {"img":"3.jpg","url_link":null},{"img":"4.jpg"},{"img":"5.jpg","url_link":"https://lib.example/x"}]})");
  const Json home = homeAnswer({section("7", "Baru", {book("1", "A"), book("2", "B")}), section("8", "Kosong", {})});
  const std::string t = crlfToLf(homePage(client(), banners, home, 1));
  EXPECT_EQ(count(t, "alt=\"banner\" class=\"img-responsive lazyload\"></div>"), 4u);
  // The linked banner takes Enter and Space through onKeyDown and calls app.openBanner with its
  // address.
  EXPECT_NE(t.find("/prod/img/banner/5.jpg\" alt=\"banner\" class=\"img-responsive lazyload\" role=\"link\" "
                   "tabindex=\"0\" onKeyDown=\"if(event.key==='Enter'||event.key===' '){event.preventDefault();"
                   "this.click();}\" onClick=\"app.openBanner('https://lib.example/x')\"></div>"),
            std::string::npos);
  // The whole home page in order: banners, the four tabs, each section with its Lihat Semua link
  // and cards, and an empty section with an empty row. Then come the marker the splice builds on,
  // the load-more row, the welcome dialog, and the ready line with the counter 1 that homePage was
  // given.
  EXPECT_TRUE(inOrder(t, {"<div class=\"banner\">", "1.jpg", "5.jpg", "app.topChart()\"><a href=\"#\">Banyak Dibaca",
                          "app.lastRead()\"><a href=\"#\">Terakhir Dibaca", "app.lastView()\"><a href=\"#\">Terakhir Dilihat",
                          "app.loadKategori()\"><a href=\"#\">Kategori", "<div id=\"myBooks\">",
                          "<h2 class=\"title-section\">Baru</h2>", "app.homeDetail('7','Baru')\">Lihat Semua &raquo;",
                          "app.detail('1')", "app.detail('2')", "<h2 class=\"title-section\">Kosong</h2>",
                          "<div class=\"row small-gutters multiple-items\"></div>", "\n<!--KONTEN-->\n", "</div>\n<div class=\"row\" id=\"btnMore\">",
                          "onClick=\"app.loadMore()\">Selebihnya</a>", "<div id=\"myModal\" class=\"modal fade\" tabindex=\"-1\" role=\"dialog\">",
                          "alt=\"profile\" class=\"img-responsive img-circle\"",
                          "\n$(document).ready(readyFunctionScript(1));\n"}));
  // The card, exactly.
  EXPECT_NE(t.find("<div class=\"col-md-2 col-sm-2 col-xs-12 list-item-wrap\"><div class=\"list-item\">"
                   "<a href=\"javascript:void(0);\" onClick=\"app.detail('1')\"><img src=\"img/loading.jpg\" data-src=\"" +
                   pages::serviceAddress() +
                   "/prod/img/cover/1.jpg\" alt=\"book\" class=\"img-responsive center-block img-books lazyload\">"
                   "<div class=\"describe-wrap\"><h3 class=\"title-books\">A</h3><h4 class=\"author\">Penulis 1</h4>"
                   "<h4 class=\"author\">Stok : 2/5</h4><input class=\"rating-detail\" type=\"number\" min=\"0\" "
                   "max=\"5\" step=\"1\" data-size=\"sm\" value=\"4\"></div></a></div></div>"),
            std::string::npos);
  // Without a welcome text no dialog, but the counter still stands in the ready line.
  Json noIntro = client();
  // A null welcome text, and below a missing one, both leave out the dialog.
  noIntro["data"]["keterangan_intro"] = nullptr;
  const std::string t2 = homePage(noIntro, banners, homeAnswer({}), 2);
  EXPECT_EQ(t2.find("myModal\" class"), std::string::npos);
  EXPECT_NE(t2.find("\n$(document).ready(readyFunctionScript(2));\n"), std::string::npos);
  noIntro["data"].erase("keterangan_intro");
  EXPECT_EQ(homePage(noIntro, banners, homeAnswer({}), 1).find("myModal\" class"), std::string::npos);
}

// After one or two splices the page keeps a single marker line and a single ready line reading
// readyFunctionScript(2), and it uses CR LF throughout.
TEST(HomePage, SpliceTwiceKeepsMarkerAndEditsReadyLineOnce) {
  const std::string first = homePage(client(), Json::object(), homeAnswer({section("1", "S1", {book("1", "A")})}), 1);
  // A title quoting the ready line must not be taken for it.
  const std::string once = homeSplice(first, homeAnswer({section("2", "$(document).ready(readyFunctionScript(1))", {})}));
  const std::string twice = homeSplice(once, homeAnswer({section("3", "S3", {book("3", "C")})}));
  for (const auto* t : {&once, &twice}) {
    EXPECT_EQ(count(*t, "\r\n<!--KONTEN-->\r\n"), 1u);
    EXPECT_EQ(count(*t, "\r\n$(document).ready(readyFunctionScript(2));\r\n"), 1u);
    EXPECT_EQ(t->find("readyFunctionScript(1));"), std::string::npos);
    // Equal counts of \n and \r\n mean that no bare line feed is left.
    EXPECT_EQ(count(*t, "\n"), count(*t, "\r\n"));  // CR LF throughout
  }
  // New sections land before the marker, after those already written, including the title that
  // quotes the ready line.
  EXPECT_TRUE(inOrder(twice, {"S1</h2>", "$(document).ready(readyFunctionScript(1))</h2>", "app.homeDetail('3','S3')",
                              "app.detail('3')\"", "\r\n<!--KONTEN-->\r\n</div>"}));
  // The new sections stand on one line.
  EXPECT_NE(twice.find("\r\n<div class=\"col-sm-12 section-item\"><div class=\"row\"><div class=\"title-section-wrap\">"
                       "<h2 class=\"title-section\">S3</h2>"),
            std::string::npos);
  // A page written with 2 keeps its ready line; an empty answer adds an empty line before the marker.
  const std::string two = crlfToLf(homePage(client(), Json::object(), homeAnswer({}), 2));
  const std::string empty = homeSplice(two, homeAnswer({}));
  EXPECT_NE(empty.find("\r\n\r\n<!--KONTEN-->\r\n"), std::string::npos);
  // Removing the one extra empty line before the marker gives back the page exactly as written.
  EXPECT_EQ(replaceAll(crlfToLf(empty), "\n\n<!--KONTEN-->", "\n<!--KONTEN-->"), two);
}

// Section, category and sub category listings share one layout. The two category kinds add a back
// crumb labelled Kategori or Sub Kategori and open books through detailFromCategory.
TEST(ListingPages, BreadcrumbTitleAndCardsPerKind) {
  struct Case {
    BookList kind;
    std::string crumb, open;
  };
  const std::vector<Case> cases = {
      {BookList::Section, "", "app.detailFromSection('1')"},
      {BookList::Category, "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.backKategori()\">Kategori</a></li>",
       "app.detailFromCategory('1')"},
      {BookList::SubCategory,
       "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.backKategori()\">Sub Kategori</a></li>",
       "app.detailFromCategory('1')"},
  };
  for (const auto& c : cases) {
    // The title and a book name carry &, so escaping is checked in the crumb, the heading and the
    // card.
    const std::string t = crlfToLf(bookListPage(c.kind, listAnswer({book("1", "A & B"), book("2", "C")}), "Fiksi & Co"));
    std::vector<std::string> order = {"<div id=\"overlay\"></div>\n<div class=\"section-wrapper\">\n<div class=\"container\">\n<div id=\"myBooks\">",
                                      "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.back()\">Home</a></li>"};
    if (!c.crumb.empty()) order.push_back(c.crumb);
    for (const std::string s : {"<li class=\"breadcrumb-item active\">Fiksi &amp; Co</li>",
                                "<h2 class=\"title-section\">Fiksi &amp; Co</h2>", "<div class=\"row small-gutters multiple-items\">"})
      order.push_back(s);
    order.push_back(c.open);
    order.push_back("A &amp; B");
    // Some further call follows the first title, here the second card's.
    order.push_back("app.");
    EXPECT_TRUE(inOrder(t, order)) << static_cast<int>(c.kind);
    EXPECT_EQ(count(t, "list-item-wrap"), 2u);
    EXPECT_EQ(t.find("<header"), std::string::npos);
  }
  // An empty list keeps breadcrumb and title.
  const std::string empty = bookListPage(BookList::Section, listAnswer({}), "Kosong");
  EXPECT_NE(empty.find("<h2 class=\"title-section\">Kosong</h2>"), std::string::npos);
  EXPECT_EQ(empty.find("list-item-wrap"), std::string::npos);
}

// A category answer with five departments.
TEST(CategoryPage, DepartmentFilterFirstGridAndSwapScript) {
  const Json cat = Json::parse(R"({"data_departemen":[
    {"id_departemen":"1","nama_departemen":"Kosong","total_kategori":0,"data_kategori":[
      {"id_kategori":"90","nama_kategori":"Tua & Lama","data_sub_kategori":[{"id_sub_kategori":"91","nama_sub_kategori":"X"}]}]},
    {"id_departemen":"2","nama_departemen":"BUKU NON KOLEKSI","total_kategori":3,"data_kategori":[]},
    {"id_departemen":"3","nama_departemen":"Buku Non Koleksi","total_kategori":3,"data_kategori":[]},
    {"id_departemen":"4","nama_departemen":"RENCANA PENGADAAN","total_kategori":1,"data_kategori":[]},
    {"id_departemen":"5","nama_departemen":"Umum","total_kategori":"2","data_kategori":[
      {"id_kategori":"12","nama_kategori":"Novel & Cerita","data_sub_kategori":[
        {"id_sub_kategori":"13","nama_sub_kategori":"Roman's"},{"id_sub_kategori":"14","nama_sub_kategori":"Horor"}]}]}]})");
  const std::string t = categoryPage(cat);
  // Only departments 3 and 5 get an option. Departments 1, 2 and 4 are left out, yet the grid
  // below shows department 1's categories.
  EXPECT_EQ(count(t, "<option "), 2u);
  // In the handler & is written as \x26, while the link text uses &amp;. The third handler
  // argument is the department id.
  EXPECT_TRUE(inOrder(t, {"<select class=\"select-category\" name=\"state\">", "<option value=\"3\">Buku Non Koleksi</option>",
                          "<option value=\"5\">Umum</option>", "</select>", "<div class=\"row\" id=\"categoryContainer\">",
                          // the first department's grid, even though the selector leaves it out
                          "<div class=\"col-sm-3\"><div class=\"category-box\"><h3><a href=\"javascript:void(0);\" "
                          "onClick=\"app.kategoriKonten('90','1','1','Tua \\x26 Lama');\">Tua &amp; Lama</a></h3><ul>"
                          "<li><a href=\"javascript:void(0);\" onClick=\"app.subKategoriKonten('91','1','1','X');\">X</a></li></ul>"}));
  EXPECT_TRUE(inOrder(t, {"Kategori Buku", "<div class=\"kategori-wrapper\">", "onClick=\"app.back()\">Home</a>",
                          "<li class=\"breadcrumb-item active\">Kategori</li>", "<li><p>Jenis Konten</p></li>"}));

  // deptScript gives the one-line jQuery call that replaces the grid with the chosen department's
  // categories as a JS string. An id matching no department, such as "05" against "5", gives an
  // empty grid. No departments at all gives no script.
  const auto swap = deptScript(cat, "5");
  ASSERT_TRUE(swap);
  EXPECT_EQ(*swap, "$(\"#categoryContainer\").html(" + jsString(categoryGrid(cat["data_departemen"][4])) + ");");
  EXPECT_EQ(swap->find('\n'), std::string::npos);
  // Inside the handler the apostrophe is backslash-escaped, and in the link text it becomes &#39;.
  EXPECT_NE(categoryGrid(cat["data_departemen"][4]).find("app.subKategoriKonten('13','1','5','Roman\\'s');\">Roman&#39;s</a>"),
            std::string::npos);
  EXPECT_EQ(*deptScript(cat, "05"), "$(\"#categoryContainer\").html('');");
  EXPECT_FALSE(deptScript(Json::parse(R"({"data_departemen":[]})"), "5"));
}

// The first chart page differs per kind in label, load-more function and class, and read button
// class. Only the top chart shows a rating. The load-more number is the page passed in plus one,
// so 3 gives 4.
TEST(ChartPages, FirstPageVariants) {
  struct Case {
    ChartKind kind;
    std::string label, more, baca;
    bool rating;
  };
  const std::vector<Case> cases = {
      {ChartKind::TopChart, "Banyak Dibaca",
       "<a id=\"loadMore\" href=\"javascript:void(0);\" class=\"btn btn-primary btn-block btn-more\" onClick=\"app.loadMoreChart(4)\">Selebihnya</a>",
       "btn btn-primary btn-block btn-baca", true},
      {ChartKind::LastRead, "Terakhir Dibaca",
       "<a id=\"loadMore\" href=\"javascript:void(0);\" class=\"btn btn-primary btn-block\" onClick=\"app.loadMoreLastRead(4)\">Selebihnya</a>",
       "btn btn-primary btn-block\"", false},
      {ChartKind::LastView, "Terakhir Dilihat",
       "<a id=\"loadMore\" href=\"javascript:void(0);\" class=\"btn btn-primary btn-block\" onClick=\"app.loadMoreLastView(4)\">Selebihnya</a>",
       "btn btn-primary btn-block\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string t = crlfToLf(chartPage(c.kind, client(), listAnswer({chartBook("1", "A"), chartBook("2", "B")}, 2), 3));
    EXPECT_TRUE(inOrder(t, {"<header", "<div class=\"section-wrapper\">", "onClick=\"app.back()\">Home</a>",
                            "<li class=\"breadcrumb-item active\">" + c.label + "</li>",
                            "<div id=\"listChart\" class=\"col-sm-10 col-sm-offset-1 list-chart\">",
                            "<div class=\"row list-chart-row\">", "app.detailFromChart('1')\">A</a></h3>",
                            "<h4 class=\"author\">Penulis 1</h4><h4 class=\"author\">Gramedia &amp; Co</h4><h4 class=\"author\">978-1</h4>",
                            "<span class=\"more\" data-safe-html=", "<p class=\"txt16\"><span>Stok</span>: 2/5</p>",
                            c.baca, "app.bacaSection('1')\">BACA</button>", "app.detailFromChart('2')",
                            "\n<!--LAST-->\n", "<div class=\"row\" id=\"btnMore\">", "\n" + c.more + "\n",
                            "$(document).ready(function () {\n});"}));
    EXPECT_EQ(t.find("id=\"rating\" class=\"rating-detail\"") != std::string::npos, c.rating);
  }
  // An empty list writes no rows, but its button still points at page 2.
  const std::string empty = chartPage(ChartKind::LastRead, client(), listAnswer({}, 0), 1);
  EXPECT_EQ(empty.find("list-chart-row\""), std::string::npos);
  EXPECT_NE(empty.find("app.loadMoreLastRead(2)\">Selebihnya"), std::string::npos);
}

// chartSplice inserts rows before the LAST marker and rewrites the one load-more line with the
// page plus one and the plain class. Spliced rows carry no btn-baca, so only the first page's read
// button keeps it.
TEST(ChartPages, SpliceTwiceMovesTheLoadMoreNumberAndDropsTheThemeClasses) {
  const std::string first = chartPage(ChartKind::TopChart, client(), listAnswer({chartBook("1", "A")}, 3), 1);
  // A row whose synopsis names the function must survive the line edit.
  Json named = chartBook("2", "app.loadMoreChart(9)");
  const std::string once = chartSplice(ChartKind::TopChart, first, listAnswer({named}, 3), 2);
  const std::string twice = chartSplice(ChartKind::TopChart, once, listAnswer({chartBook("3", "C")}, 3), 3);
  EXPECT_EQ(count(once, "onClick=\"app.loadMoreChart(3)\">Selebihnya</a>"), 1u);
  EXPECT_EQ(count(twice, "\r\n<a id=\"loadMore\" href=\"javascript:void(0);\" class=\"btn btn-primary btn-block\" "
                         "onClick=\"app.loadMoreChart(4)\">Selebihnya</a>\r\n"),
            1u);
  EXPECT_EQ(twice.find("loadMoreChart(2)"), std::string::npos);
  EXPECT_EQ(twice.find("btn-block btn-more"), std::string::npos);
  EXPECT_EQ(count(twice, "\r\n<!--LAST-->\r\n"), 1u);
  EXPECT_TRUE(inOrder(twice, {"app.detailFromChart('1')", "app.detailFromChart('2')\">app.loadMoreChart(9)</a>",
                              "app.detailFromChart('3')", "<!--LAST-->"}));
  EXPECT_EQ(count(twice, "btn-baca\""), 1u);  // only the first page's button
  // Added rows escape publisher and ISBN like the first page, and stand on one line.
  const std::string rows = chartRows(ChartKind::LastView, listAnswer({chartBook("5", "E"), chartBook("6", "F")}, 2));
  // The extra rows stand on a single line, escape the publisher like the first page, and carry no
  // rating.
  EXPECT_EQ(rows.find('\n'), std::string::npos);
  EXPECT_NE(rows.find("Gramedia &amp; Co"), std::string::npos);
  EXPECT_EQ(rows.find("id=\"rating\""), std::string::npos);
  // Each variant edits only its own button line.
  const std::string last = chartPage(ChartKind::LastView, client(), listAnswer({}, 1), 1);
  EXPECT_NE(chartSplice(ChartKind::LastView, last, listAnswer({}, 1), 5).find("app.loadMoreLastView(6)"), std::string::npos);
  // Splicing a LastView page as LastRead leaves its button at loadMoreLastView(2), because
  // LastRead edits only its own function's line.
  EXPECT_NE(chartSplice(ChartKind::LastRead, last, listAnswer({}, 1), 5).find("app.loadMoreLastView(2)"), std::string::npos);
}

// The crumbs depend on from. Each known origin adds one back link between Home and the title,
// while "Home" with a capital and "" give an empty list.
TEST(DetailPage, BreadcrumbByOriginAndDataTable) {
  const Json d = Json::parse(R"({"data":{"id":"77","judul":"Judul & Sub","tahun_terbit":"2001","penulis":"P",
      "penerbit":"Pn","isbn":"978","kategori":"Novel","stok":0,"qty":"3","sinopsis":"<p>x</p>","cover_file":"https://c/x.jpg"}})");
  const std::string home = "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.back()\">Home</a></li>";
  const std::string active = "<li class=\"breadcrumb-item active\">Judul &amp; Sub</li>";
  auto item = [](const char* call, const char* label) {
    return std::string("<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"") + call + "\">" + label + "</a></li>";
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"home", {home, active}},
      {"homeSection", {home, item("app.backToSection()", "Section"), active}},
      {"category", {home, item("app.backToCategory()", "Kategori"), active}},
      {"chart", {home, item("app.backToChart()", "History"), active}},
      {"search", {home, item("app.backToSearch()", "Pencarian"), active}},
      {"Home", {}},
      {"", {}},
  };
  for (const auto& [from, items] : cases) {
    SCOPED_TRACE(from);
    const std::string t = crlfToLf(detailPage(client(), d, from));
    const auto start = t.find("<ol class=\"breadcrumb\">\n");
    const auto end = t.find("</ol>");
    ASSERT_NE(start, std::string::npos);
    // 24 is the length of "<ol class=\"breadcrumb\">\n", so crumbs is exactly the text between
    // that line and </ol>.
    std::string crumbs = t.substr(start + 24, end - start - 24);
    std::string want;
    for (const auto& i : items) want += i + "\n";
    EXPECT_EQ(crumbs, want);
    // A stock of 0 is still written as 0/3, and the cover comes from cover_file unchanged.
    EXPECT_TRUE(inOrder(t, {"<h2 class=\"mb30\">Detail Buku</h2>", "<td class=\"col-sm-3\">Judul</td><td class=\"col-sm-9\"><span>:</span> Judul &amp; Sub</td>",
                            "Tahun Terbit</td><td class=\"col-sm-9\"><span>:</span> 2001", "Penulis", "Penerbit", "ISBN",
                            "Kategori</td><td class=\"col-sm-9\"><span>:</span> Novel", "Stok</td><td class=\"col-sm-9\"><span>:</span> 0/3</td>",
                            "<h3>Sinopsis</h3>", "<div class=\"desc-detail\" data-safe-html=\"&lt;p&gt;x&lt;/p&gt;\"></div>",
                            "<div class=\"col-sm-3 border-left\">", "data-src=\"https://c/x.jpg\"",
                            "class=\"btn btn-success btn-block btn-baca\" onClick=\"app.baca('77')\">BACA</button>"}));
  }
}

// Pages are counted at ten rows each. 0 rows give none, 10 give one, 11 give two and "25" as text
// gives three. On a page beyond the range, such as 5 of 2, every number is a link and none is
// current. A null total gives none.
TEST(SearchPages, PageNumbersAtTenPerPage) {
  struct Case {
    Json total;
    int page;
    int pages;
    bool currentShown;
  };
  const std::vector<Case> cases = {{0, 1, 0, false}, {10, 1, 1, true}, {11, 1, 2, true}, {"25", 2, 3, true},
                                   {11, 5, 2, false}, {nullptr, 1, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total.dump() + " page " + std::to_string(c.page));
    const Json answer{{"total_rows", c.total}, {"data", Json::array()}};
    const std::string field = searchPage(client(), answer, c.page, "ab", "Penulis");
    const std::string kalimat = searchKalimatPage(client(), answer, c.page, "ab");
    for (const auto* t : {&field, &kalimat}) {
      // links plus active counts each page number once, whether it is a link or the current page.
      const int links = static_cast<int>(count(*t, "onClick=\"app.searchResult("));
      const int active = static_cast<int>(count(*t, "<li class=\"active\"><a href=\"#\">"));
      EXPECT_EQ(active, c.currentShown ? 1 : 0);
      EXPECT_EQ(links + active, c.pages);
    }
    // The links repeat the keyword and field. The sentence search passes 'Kalimat' as its field.
    if (c.pages >= 1 && c.page != 1) {
      EXPECT_NE(field.find("<li><a href=\"javascript:void(0);\" onClick=\"app.searchResult('ab','Penulis',1)\">1</a></li>"),
                std::string::npos);
    }
    if (c.pages >= 2 && c.page != 2) {
      EXPECT_NE(kalimat.find("onClick=\"app.searchResult('ab','Kalimat',2)\">2</a>"), std::string::npos);
    }
  }
  // Sentence hits: title, page label, kept text, read button.
  const Json hits = Json::parse(R"({"total_rows":"1","data":[{"id":"5","img":"c.jpg","judul":"J","halaman":"12",
      "hal_txt":"<em>kata</em>","hal_idx":"11"}]})");
  // halaman 12 is the label shown, while hal_idx 11 is what bacaKalimat receives.
  const std::string t = searchKalimatPage(client(), hits, 1, "kata");
  EXPECT_TRUE(inOrder(t, {"( Found 1 Records)", "<div class=\"row list-chart-row\">", "/prod/img/cover/c.jpg",
                          "app.detailFromSearch('5')\">J</a></h3>", "<h4 class=\"author\">Halaman : 12</h4>",
                          "<h4 class=\"author\">Isi Buku : </h4>", "<span class=\"more\" data-safe-html=\"&lt;em&gt;kata",
                          "class=\"btn btn-primary btn-block\" onClick=\"app.bacaKalimat('5','11')\">BACA</button>",
                          "<ul class=\"pagination\">"}));
  const std::string f = searchPage(client(), Json::parse(R"({"total_rows":1,"data":[{"id_konten":"9","judul":"T"}]})"), 1,
                                   "kata", "ISBN");
  EXPECT_TRUE(inOrder(f, {"<div id=\"myBooks\">", "( Found : 1 Records )", "<div class=\"row small-gutters multiple-items\" id=\"contents\">",
                          "app.detailFromSearch('9')", "<ul class=\"pagination\">"}));
}

// The page-number row as text: "1 2 [3] … 9", the current page in brackets.
std::string pageRow(const std::string& page) {
  // Takes the first pagination list and maps each item. A number link gives its number, the active
  // one gets brackets, and the ellipsis span gives "…". Items the pattern does not match are
  // skipped.
  const auto from = page.find("<ul class=\"pagination\">");
  const auto to = page.find("</ul>", from);
  const std::string ul = page.substr(from, to - from);
  static const std::regex item(R"(<li( class="active")?[^>]*>(?:<a[^>]*>([0-9]+)</a>|<span>(&hellip;)</span>)</li>)");
  std::string out;
  for (auto it = std::sregex_iterator(ul.begin(), ul.end(), item); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (!out.empty()) out += ' ';
    out += m[3].matched ? "…" : m[1].matched ? "[" + m[2].str() + "]" : m[2].str();
  }
  return out;
}

// The page count is the total over ten rounded up. 9223372036854775807 gives 922337203685477581,
// and 1e300, numeric or as text, gives the same last page. A negative total gives no row. Near the
// start ten numbers show and near the end the last ten. Elsewhere the row shows the current page
// with four either side, plus the first and last pages with … between. A gap of a single page is
// shown as that page.
TEST(SearchPages, HugeTotalsShowAWindowOfPageNumbers) {
  struct Case {
    const char* total;  // wire text of total_rows
    int page;
    std::string row;
  };
  const std::vector<Case> cases = {
      {"9223372036854775807", 1, "[1] 2 3 4 5 6 7 8 9 10 … 922337203685477581"},
      {"1e300", 1, "[1] 2 3 4 5 6 7 8 9 10 … 922337203685477581"},
      {"\"1e300\"", 2, "1 [2] 3 4 5 6 7 8 9 10 … 922337203685477581"},
      {"300000000", 5000, "1 … 4996 4997 4998 4999 [5000] 5001 5002 5003 5004 … 30000000"},
      {"300000000", 30000000,
       "1 … 29999991 29999992 29999993 29999994 29999995 29999996 29999997 29999998 29999999 [30000000]"},
      {"300000000", 2147483647,
       "1 … 29999991 29999992 29999993 29999994 29999995 29999996 29999997 29999998 29999999 30000000"},
      {"300000000", 7, "1 2 3 4 5 6 [7] 8 9 10 11 … 30000000"},  // a gap of one page shows it
      {"-1e300", 1, ""},
      {"110", 1, "[1] 2 3 4 5 6 7 8 9 10 11"},  // up to eleven pages, every one
      {"130", 13, "1 … 4 5 6 7 8 9 10 11 12 [13]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.total) + " page " + std::to_string(c.page));
    const Json answer = Json::parse(std::string(R"({"data":[],"total_rows":)") + c.total + "}");
    const std::string field = searchPage(client(), answer, c.page, "ab", "Penulis");
    const std::string kalimat = searchKalimatPage(client(), answer, c.page, "ab");
    EXPECT_EQ(pageRow(field), c.row);
    EXPECT_EQ(pageRow(kalimat), c.row);
    // Under 40000 characters, so a huge total writes only the window and never one item per page.
    EXPECT_LT(field.size(), 40000u);
  }
  // The calls of the links keep their shape: keyword, field, page number.
  const std::string big =
      searchPage(client(), Json::parse(R"({"total_rows":9223372036854775807})"), 1, "ab", "Penulis");
  // The link's call carries the last page number in full digits.
  EXPECT_NE(big.find("onClick=\"app.searchResult('ab','Penulis',922337203685477581)\">922337203685477581</a>"),
            std::string::npos);
}
