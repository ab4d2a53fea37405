/*
 * Writes the two search result pages from the cached search answer: one of book cards, and one of
 * sentence hits with a read button each. Both share the breadcrumb and the pagination block. The
 * pagination links call app.searchResult with the keyword, the field and a page number. Values
 * from the answer pass through htmlEscape, attrValue or safeMarkup before they reach the markup.
 */
#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavirel {
using namespace pages;

namespace {

// Page numbers at 10 results a page; the current page has no link. A long
// list shows the first and last page and a window around the current one, so a
// total of billions still writes a small page.
constexpr std::int64_t kPageWindow = 4;
// Up to 11 pages, every number is shown. Above that, the clamp below gets a lower bound of 2 and
// an upper bound of at least 3, so std::clamp always has ordered bounds.
constexpr std::int64_t kAllPagesUpTo = 2 * kPageWindow + 3;

std::string pagination(const Json& search, int page, const std::string& keyword, const std::string& field) {
  const std::int64_t total = std::max<std::int64_t>(0, jint(search, "total_rows"));
  // Rounds up: 25 rows give 3 pages, 30 give 3, and 0 gives 0, which leaves an empty list.
  const std::int64_t pages = total / 10 + (total % 10 != 0 ? 1 : 0);
  std::vector<std::int64_t> shown;
  if (pages <= kAllPagesUpTo) {
    for (std::int64_t n = 1; n <= pages; ++n) shown.push_back(n);
  } else {
    // A page outside 1..pages puts the window at the nearest end. With 100 pages, page 50 gives
    // from 46 and shows 1, 46..54, 100; page 3 gives 1, 2..10, 100; page 99 gives 1, 91..99, 100.
    const std::int64_t centre = std::clamp<std::int64_t>(page, 1, pages);
    // Keep the window its full width at either end of the list.
    const std::int64_t from = std::clamp<std::int64_t>(centre - kPageWindow, 2, pages - 2 * kPageWindow - 1);
    shown.push_back(1);
    for (std::int64_t n = from; n <= from + 2 * kPageWindow; ++n) shown.push_back(n);
    shown.push_back(pages);
  }
  std::string p = "<div class=\"row\">\n<div class=\"text-center\">\n<ul class=\"pagination\">\n";
  auto item = [&](std::int64_t n) {
    const std::string num = std::to_string(n);
    // The current page is marked active with a dead link. A page number out of range matches no
    // item, so then no item is active.
    if (n == page) {
      p += "<li class=\"active\"><a href=\"#\">" + num + "</a></li>\n";
    } else {
      // Keyword and field are written by jsString as script string literals inside the onClick
      // call.
      p += "<li><a href=\"javascript:void(0);\" onClick=\"app.searchResult(" + jsString(keyword) + "," +
           jsString(field) + "," + num + ")\">" + num + "</a></li>\n";
    }
  };
  // last starts at 0, so page 1 never gets a gap before it. With 12 pages and page 1 the list is
  // 1, 2..10, 12; the gap from 10 to 12 is 2, so 11 is written instead of an ellipsis.
  std::int64_t last = 0;
  for (const std::int64_t n : shown) {
    if (n - last == 2) item(last + 1);  // a gap of one page shows that page
    else if (n - last > 2) p += "<li class=\"disabled\"><span>&hellip;</span></li>\n";
    item(n);
    last = n;
  }
  p += "</ul>\n</div>\n</div>\n";
  return p;
}

// active is inserted as given, so callers escape the keyword and the count before passing them.
std::string breadcrumb(const std::string& active) {
  return "<div class=\"row\">\n<ol class=\"breadcrumb\">\n"
         "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.back()\">Home</a></li>\n"
         "<li class=\"breadcrumb-item active\">" +
         active + "</li>\n</ol>\n</div>\n";
}

}  // namespace

std::string searchPage(const Json& client, const Json& search, int page, const std::string& keyword,
                       const std::string& field) {
  const Json& cd = jobj(client, "data");
  std::string p = headHtml("Index", Sheets::Index);
  // Puts a top margin on the section wrapper ahead of the shared rules; the sentence page has no
  // such rule.
  p += styleBlock(".section-wrapper{margin-top:85px;}\n" + coreRules(cd) + listStyles());
  p += "</head>\n<body>\n";
  p += headerHtml(cd, HeaderKind::Browse, "Semua", &keyword);
  p += "<div class=\"section-wrapper\">\n<div class=\"container\">\n<div id=\"myBooks\">\n";
  p += breadcrumb("Hasil Pencarian : " + htmlEscape(keyword) + " ( Found : " + htmlEscape(jstr(search, "total_rows")) +
                  " Records )");
  p += "<div class=\"row small-gutters multiple-items\" id=\"contents\">\n";
  for (const auto& book : jarr(search, "data")) p += bookCard(book, "detailFromSearch") + "\n";
  p += "</div>\n";
  p += pagination(search, page, keyword, field);
  p += "</div>\n</div>\n</div>\n";
  p += scriptTags({"jquery", "bootstrap", "lazyload", "slick", "rating"});
  // This page has no page script: its own menu script keeps the filter and
  // account menus working, so the chosen concept is the one sent.
  p += "<script>\n" + listScript() + menuScript() + searchSubmitScript() + "</script>\n";
  p += "</body>\n</html>\n";
  return p;
}

std::string searchKalimatPage(const Json& client, const Json& search, int page, const std::string& keyword) {
  const Json& cd = jobj(client, "data");
  std::string p = headHtml("Index", Sheets::Index);
  p += styleBlock(coreRules(cd) + listStyles());
  p += "</head>\n<body>\n";
  p += headerHtml(cd, HeaderKind::Browse, "Kalimat", &keyword);
  p += "<div class=\"section-wrapper\">\n<div class=\"container\">\n";
  p += breadcrumb("Hasil Pencarian Kalimat : " + htmlEscape(keyword) + " ( Found " +
                  htmlEscape(jstr(search, "total_rows")) + " Records)");
  p += "<div class=\"row\">\n<div id=\"listChart\" class=\"col-sm-10 col-sm-offset-1 list-chart\">\n";
  for (const auto& hit : jarr(search, "data")) {
    // The hit's id goes both to the detail call on the title and, with hal_idx, to bacaKalimat.
    const std::string id = jstr(hit, "id");
    std::string r;
    r += "<div class=\"row list-chart-row\"><div class=\"col-sm-12\"><div class=\"row\">";
    // The cover starts as img/loading.jpg, and the lazyload script loaded below swaps in the
    // data-src address.
    r += "<div class=\"col-sm-2\"><img src=\"img/loading.jpg\" data-src=\"" + htmlEscape(coverUrl(jstr(hit, "img"))) +
         "\" alt=\"book\" class=\"img-responsive lazyload\"></div>";
    r += "<div class=\"col-sm-8 middle-section\"><div class=\"describe-wrap\">";
    r += "<h3 class=\"title-books\"><a href=\"javascript:void(0);\" onClick=\"" + appCall("detailFromSearch", {id}) +
         "\">" + attrValue(jstr(hit, "judul")) + "</a></h3>";
    r += "<h4 class=\"author\">Halaman : " + attrValue(jstr(hit, "halaman")) + "</h4>";
    r += "<h4 class=\"author\">Isi Buku : </h4>";
    // hal_txt may carry markup. safeMarkup writes it for later filling, and the DOMPurify step
    // from safeMarkupScripts fills the element after the page loads.
    r += safeMarkup("<span class=\"more\"", "</span>", jstr(hit, "hal_txt"));
    r += "</div></div>";
    r += "<div class=\"col-sm-2\"><button type=\"button\" class=\"btn btn-primary btn-block\" onClick=\"" +
         appCall("bacaKalimat", {id, jstr(hit, "hal_idx")}) + "\">BACA</button></div>";
    r += "</div></div></div>";
    p += r + "\n";
  }
  p += "</div>\n</div>\n";
  p += pagination(search, page, keyword, "Kalimat");
  p += "</div>\n</div>\n";
  p += safeMarkupScripts();
  p += scriptTags({"jquery", "bootstrap", "lazyload", "slick", "rating", "main"});
  // Unlike searchPage, this page loads main and adds no menu script; its ready handler is empty.
  p += "<script>\n$(document).ready(function () {\n});\n" + searchSubmitScript() + "</script>\n";
  p += "</body>\n</html>\n";
  return p;
}

}  // namespace tavirel
