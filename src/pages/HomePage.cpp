/*
 * Builds the home page: banners, the chart and category tabs, the book sections, a load-more
 * button and, when the client has intro text, an intro dialog. Sections sit in #myBooks above a
 * <!--KONTEN--> line. More sections reach an open page through homeAppendScript and the saved page
 * text through homeSplice, both built from homeSections. The welcome counter written into the page
 * script decides whether the dialog opens.
 */
#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

namespace tavirel {
using namespace pages;

int WelcomeCounter = 1;

namespace {

// A banner is clickable only when url_link is not null, not empty and not "#".
bool bannerHasAction(const Json& banner) {
  if (jnull(banner, "url_link")) return false;
  const std::string url = jstr(banner, "url_link");
  return !url.empty() && url != "#";
}

// One section: its title, a see-all link that passes the section's id and title to app.homeDetail,
// and a card per book that opens through app.detail.
std::string section(const Json& sec) {
  std::string s;
  s += "<div class=\"col-sm-12 section-item\"><div class=\"row\"><div class=\"title-section-wrap\">";
  s += "<h2 class=\"title-section\">" + attrValue(jstr(sec, "judul_section")) + "</h2>";
  s += "<a href=\"javascript:void(0);\" class=\"link-see-all\" onClick=\"" +
       appCall("homeDetail", {jstr(sec, "id"), jstr(sec, "judul_section")}) + "\">Lihat Semua &raquo;</a>";
  s += "</div></div>";
  s += "<div class=\"row small-gutters multiple-items\">";
  for (const auto& book : jarr(sec, "rows")) s += bookCard(book, "detail");
  s += "</div></div>";
  return s;
}

}  // namespace

std::string homeSections(const Json& home) {
  std::string out;
  for (const auto& sec : jarr(home, "data")) out += section(sec);
  // Trimmed and stripped of CR LF pairs so the sections fit in one script string.
  return removeCRLF(trim(out));
}

std::string homePage(const Json& client, const Json& banners, const Json& home, int welcomeCounter) {
  const Json& cd = jobj(client, "data");
  std::string p = headHtml("Index", Sheets::Index);
  p += styleBlock(coreRules(cd) + moreRules(cd) + hoverTabRule(cd));
  p += "</head>\n<body>\n";
  p += headerHtml(cd, HeaderKind::Home, "Semua");
  p += "<div class=\"section-wrapper\">\n<div class=\"container\">\n<div class=\"row\">\n<div class=\"col-sm-12\">\n"
       "<div class=\"banner\">\n";
  for (const auto& b : jarr(banners, "data")) {
    p += "<div><img src=\"img/loading-banner.jpg\" data-src=\"" + htmlEscape(bannerUrl(jstr(b, "img"))) +
         "\" alt=\"banner\" class=\"img-responsive lazyload\"";
    // Clickable banners also get keyboard access and pass their link to app.openBanner.
    if (bannerHasAction(b))
      p += keyboardPress("link") + " onClick=\"" + appCall("openBanner", {jstr(b, "url_link")}) + "\"";
    p += "></div>\n";
  }
  p += "</div>\n</div>\n</div>\n";
  p += "<div class=\"row\">\n<div class=\"col-sm-12 category-list\">\n<ul class=\"nav nav-tabs nav-justified\">\n";
  p += "<li onClick=\"app.topChart()\"><a href=\"#\">Banyak Dibaca</a></li>\n";
  p += "<li onClick=\"app.lastRead()\"><a href=\"#\">Terakhir Dibaca</a></li>\n";
  p += "<li onClick=\"app.lastView()\"><a href=\"#\">Terakhir Dilihat</a></li>\n";
  p += "<li onClick=\"app.loadKategori()\"><a href=\"#\">Kategori</a></li>\n";
  p += "</ul>\n</div>\n</div>\n";
  p += "<div id=\"myBooks\">\n";
  for (const auto& sec : jarr(home, "data")) p += section(sec) + "\n";
  // homeSplice inserts later sections above this exact line.
  p += "<!--KONTEN-->\n";
  p += "</div>\n";
  p += "<div class=\"row\" id=\"btnMore\">\n<div class=\"col-sm-4 col-sm-offset-4 mt30\">\n"
       "<a href=\"javascript:void(0);\" id=\"loadMore\" class=\"btn btn-primary btn-block btn-more\" "
       "onClick=\"app.loadMore()\">Selebihnya</a>\n</div>\n</div>\n";
  p += "</div>\n</div>\n";  // container, section-wrapper
  // The dialog is written only when keterangan_intro is not null; its photo comes from foto_intro
  // in the same data.
  if (!jnull(cd, "keterangan_intro")) {
    // Focusable, so that the dialog takes the focus when shown and Esc closes it.
    p += "<div id=\"myModal\" class=\"modal fade\" tabindex=\"-1\" role=\"dialog\">\n";
    p += "<div class=\"modal-dialog\"><div class=\"modal-content\"><div class=\"modal-header\">"
         "<button type=\"button\" class=\"close\" data-dismiss=\"modal\" aria-label=\"Tutup\">&times;</button>"
         "</div><div class=\"modal-body\">\n";
    p += "<img src=\"" + htmlEscape(jstr(cd, "foto_intro")) +
         "\" alt=\"profile\" class=\"img-responsive img-circle\" "
         "style=\"margin-bottom:15px; margin-right:15px; float:left; width:180px;\">\n";
    p += safeMarkup("<div class=\"intro-text\"", "</div>", jstr(cd, "keterangan_intro")) + "\n";
    p += "</div>\n</div>\n</div>\n</div>\n";
  }
  p += safeMarkupScripts();
  p += scriptTags({"jquery", "bootstrap", "lazyload", "slick", "rating", "main"});
  // The cards' ratings are set up by main.js with their section's carousel,
  // when the section comes near the window.
  p += "<script>\n";
  // X is the welcome counter: 1 opens the intro dialog, and any other value leaves it shut.
  p += "function readyFunctionScript(X) {\n"
       "  if (X == 1) {\n"
       "    $(\"#myModal\").modal(\"show\");\n"
       "  }\n"
       "  var lazy = new LazyLoad({elements_selector: '.lazyload'});\n"
       "  $(document).ready(function () {\n"
       "    $(\"#loadMore\").click(function (event) {\n"
       "      event.preventDefault();\n"
       "      $(\"html, body\").animate({scrollTop: $(\"#loadMore\").offset().top}, 1500);\n"
       "    });\n"
       "  });\n"
       "  lazy.update();\n"
       "}\n";
  // homeSplice rewrites this line from 1 to 2, so a saved page does not open the dialog again.
  p += "$(document).ready(readyFunctionScript(" + std::to_string(welcomeCounter) + "));\n";
  p += searchSubmitScript();
  p += "</script>\n</body>\n</html>\n";
  return p;
}

std::string homeAppendScript(const Json& home) {
  // Reloads the window when the page has no appendSections, or when it returns false.
  return "if (typeof appendSections !== 'function' || !appendSections(" + jsString(homeSections(home)) +
         ")) location.reload();";
}

std::string homeSplice(const std::string& fileText, const Json& home) {
  // Lowercase because each line is lowered before the comparison; rfind(..., 0) == 0 tests that
  // the line starts with it.
  static const std::string readyOne = "$(document).ready(readyfunctionscript(1))";
  return spliceMarker(fileText, "<!--KONTEN-->", homeSections(home), [](const std::string& line) {
    // Only the script's own line: a title that quotes it stays as it is.
    if (lower(trim(line)).rfind(readyOne, 0) == 0) return std::string("$(document).ready(readyFunctionScript(2));");
    return line;
  });
}

}  // namespace tavirel
