/*
 * Builds the top-chart, last-read and last-viewed lists as HTML and grows them page by page.
 * chartPage writes the first page with a <!--LAST--> line after its rows. Later pages reach an
 * open page through chartAppendScript, which hands the new rows and the load-more link to the
 * page's appendChartRows. They reach the saved page text through chartSplice, which puts the rows
 * above that marker and swaps in the next link. Only first-page top-chart buttons get the btn-baca
 * and btn-more classes, matching the colour rules chartPage adds for that kind.
 */
#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

namespace tavirel {
using namespace pages;

namespace {

// Name of the page method that each kind's load-more link calls; chartSplice also searches for it
// to find the link's line.
const char* loadMoreFn(ChartKind k) {
  switch (k) {
    case ChartKind::TopChart: return "loadMoreChart";
    case ChartKind::LastRead: return "loadMoreLastRead";
    case ChartKind::LastView: return "loadMoreLastView";
  }
  return "";
}

const char* label(ChartKind k) {
  switch (k) {
    case ChartKind::TopChart: return "Banyak Dibaca";
    case ChartKind::LastRead: return "Terakhir Dibaca";
    case ChartKind::LastView: return "Terakhir Dilihat";
  }
  return "";
}

// Texts from the answer pass through attrValue or htmlEscape. The synopsis is carried in
// data-safe-html until showSafeMarkup fills it in, and only top-chart rows carry a rating input.
std::string chartRow(ChartKind kind, const Json& b, bool firstPage) {
  const std::string id = jstr(b, "id_konten");
  std::string r;
  r += "<div class=\"row list-chart-row\"><div class=\"col-sm-12\"><div class=\"row\">";
  r += "<div class=\"col-sm-2\"><img src=\"img/loading.jpg\" data-src=\"" + htmlEscape(coverUrl(jstr(b, "img"))) +
       "\" alt=\"book\" class=\"img-responsive lazyload\"></div>";
  r += "<div class=\"col-sm-8 middle-section\"><div class=\"describe-wrap\">";
  r += "<h3 class=\"title-books\"><a href=\"javascript:void(0);\" onClick=\"" + appCall("detailFromChart", {id}) +
       "\">" + attrValue(jstr(b, "judul")) + "</a></h3>";
  r += "<h4 class=\"author\">" + attrValue(jstr(b, "penulis")) + "</h4>";
  r += "<h4 class=\"author\">" + attrValue(jstr(b, "penerbit")) + "</h4>";
  r += "<h4 class=\"author\">" + attrValue(jstr(b, "isbn")) + "</h4>";
  if (kind == ChartKind::TopChart)
    r += "<input id=\"rating\" class=\"rating-detail\" type=\"number\" min=\"0\" max=\"5\" step=\"1\" "
         "data-size=\"sm\" value=\"" +
         htmlEscape(jstr(b, "nilai_rate")) + "\">";
  r += safeMarkup("<span class=\"more\"", "</span>", jstr(b, "sinopsis"));
  r += "</div></div>";
  r += "<div class=\"col-sm-2\"><p class=\"txt16\"><span>Stok</span>: " + htmlEscape(jstr(b, "stok")) + "/" +
       htmlEscape(jstr(b, "qty")) + "</p>";
  const char* cls = (firstPage && kind == ChartKind::TopChart) ? "btn btn-primary btn-block btn-baca"
                                                               : "btn btn-primary btn-block";
  r += std::string("<button type=\"button\" class=\"") + cls + "\" onClick=\"" + appCall("bacaSection", {id}) +
       "\">BACA</button></div>";
  r += "</div></div></div>";
  return r;
}

}  // namespace

std::string chartMoreLink(ChartKind kind, int page, bool firstPage) {
  const char* cls = (firstPage && kind == ChartKind::TopChart) ? "btn btn-primary btn-block btn-more"
                                                               : "btn btn-primary btn-block";
  // The link asks for the next page: built with page 1, it calls app.loadMoreChart(2) for the top
  // chart.
  return std::string("<a id=\"loadMore\" href=\"javascript:void(0);\" class=\"") + cls + "\" onClick=\"app." +
         loadMoreFn(kind) + "(" + std::to_string(page + 1) + ")\">Selebihnya</a>";
}

std::string chartRows(ChartKind kind, const Json& chart) {
  std::string out;
  // Rows are trimmed and their CR LF pairs dropped, so the markup fits in one script string or one
  // line of the saved page.
  for (const auto& b : jarr(chart, "data")) out += trim(chartRow(kind, b, false));
  return removeCRLF(out);
}

std::string chartAppendScript(ChartKind kind, const Json& chart, int page) {
  // If the page has no appendChartRows, or it returns false, the window reloads instead.
  return "if (typeof appendChartRows !== 'function' || !appendChartRows(" + jsString(chartRows(kind, chart)) + ", " +
         jsString(chartMoreLink(kind, page, false)) + ")) location.reload();";
}

std::string chartPage(ChartKind kind, const Json& client, const Json& chart, int page) {
  const Json& cd = jobj(client, "data");
  std::string style = coreRules(cd) + listStyles();
  if (kind == ChartKind::TopChart) style += bacaRules(cd, false) + moreRules(cd);
  std::string p = headHtml("Index", Sheets::Index);
  p += styleBlock(style);
  p += "</head>\n<body>\n";
  p += headerHtml(cd, HeaderKind::Browse, "Semua");
  p += "<div class=\"section-wrapper\">\n<div class=\"container\">\n";
  p += "<div class=\"row\">\n<ol class=\"breadcrumb\">\n"
       "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.back()\">Home</a></li>\n"
       "<li class=\"breadcrumb-item active\">" +
       std::string(label(kind)) + "</li>\n</ol>\n</div>\n";
  p += "<div class=\"row\">\n<div id=\"listChart\" class=\"col-sm-10 col-sm-offset-1 list-chart\">\n";
  // First-page rows pass firstPage, so top-chart BACA buttons take the btn-baca colours; rows
  // added later do not.
  for (const auto& b : jarr(chart, "data")) p += chartRow(kind, b, true) + "\n";
  // spliceMarker compares whole lines with this text, so it must stay alone on its line.
  p += "<!--LAST-->\n";
  p += "</div>\n</div>\n";
  p += "<div class=\"row\" id=\"btnMore\">\n<div class=\"col-sm-4 col-sm-offset-4 mt30\">\n";
  p += chartMoreLink(kind, page, true) + "\n";
  p += "</div>\n</div>\n</div>\n</div>\n";
  p += safeMarkupScripts();
  p += scriptTags({"jquery", "bootstrap", "lazyload", "slick", "rating", "main"});
  p += "<script>\n$(document).ready(function () {\n});\n" + searchSubmitScript() + "</script>\n";
  p += "</body>\n</html>\n";
  return p;
}

std::string chartSplice(ChartKind kind, const std::string& fileText, const Json& chart, int page) {
  // Lowercased because every line is compared after lower().
  const std::string fn = lower(std::string("app.") + loadMoreFn(kind));
  const std::string link = chartMoreLink(kind, page, false);
  return spliceMarker(fileText, "<!--LAST-->", chartRows(kind, chart), [&](const std::string& line) {
    // Only the button's own line: a row whose text names the function stays.
    const std::string t = lower(trim(line));
    if (t.rfind("<a id=\"loadmore\"", 0) == 0 && t.find(fn) != std::string::npos) return link;
    return line;
  });
}

}  // namespace tavirel
