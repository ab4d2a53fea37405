/*
 * Builds the detail page of one book from the client settings and the detail answer. The
 * breadcrumb depends on where the reader came from, the table rows and cover come from the
 * detail's data, and the BACA button hands the book's id to app.baca.
 */
#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

namespace tavirel {
using namespace pages;

std::string detailPage(const Json& client, const Json& detail, const std::string& from) {
  const Json& cd = jobj(client, "data");
  const Json& d = jobj(detail, "data");
  std::string p = headHtml("Detail Buku", Sheets::Detail);
  p += "</head>\n";
  // Asked with a border, so the detail button also takes the colour as its border.
  p += styleBlock(bacaRules(cd, true));
  p += "<body>\n<div id=\"overlay\"></div>\n<div class=\"detail-book-wrapper\">\n<div class=\"container\">\n"
       "<div class=\"row\">\n<ol class=\"breadcrumb\">\n";
  auto item = [&](const char* call, const char* text) {
    p += std::string("<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"") + call + "\">" + text + "</a></li>\n";
  };
  const char* second = nullptr;
  const char* secondCall = nullptr;
  // Any other origin leaves the breadcrumb list empty, with neither Home nor the title.
  bool known = true;
  // From home there is no middle step: Home, then the title.
  if (from == "home") {
  } else if (from == "homeSection") {
    second = "Section", secondCall = "app.backToSection()";
  } else if (from == "category") {
    second = "Kategori", secondCall = "app.backToCategory()";
  } else if (from == "chart") {
    second = "History", secondCall = "app.backToChart()";
  } else if (from == "search") {
    second = "Pencarian", secondCall = "app.backToSearch()";
  } else {
    known = false;
  }
  if (known) {
    item("app.back()", "Home");
    if (second) item(secondCall, second);
    p += "<li class=\"breadcrumb-item active\">" + htmlEscape(jstr(d, "judul")) + "</li>\n";
  }
  p += "</ol>\n</div>\n";
  p += "<div class=\"row\">\n<div class=\"col-sm-7 col-sm-offset-1\">\n<h2 class=\"mb30\">Detail Buku</h2>\n"
       "<div class=\"row\">\n<div class=\"col-sm-12\">\n<table class=\"table table-striped\">\n<tbody>\n";
  // Each value is HTML-escaped; the labels are literals.
  auto row = [&](const char* labelText, const std::string& value) {
    p += std::string("<tr><td class=\"col-sm-3\">") + labelText + "</td><td class=\"col-sm-9\"><span>:</span> " +
         htmlEscape(value) + "</td></tr>\n";
  };
  row("Judul", jstr(d, "judul"));
  row("Tahun Terbit", jstr(d, "tahun_terbit"));
  row("Penulis", jstr(d, "penulis"));
  row("Penerbit", jstr(d, "penerbit"));
  row("ISBN", jstr(d, "isbn"));
  row("Kategori", jstr(d, "kategori"));
  // Stock is shown as stok/qty, for example 2/5.
  row("Stok", jstr(d, "stok") + "/" + jstr(d, "qty"));
  p += "</tbody>\n</table>\n</div>\n</div>\n";
  p += "<div class=\"description\">\n<h3>Sinopsis</h3>\n";
  // The synopsis may hold markup, so it is carried in data-safe-html and shown only through
  // showSafeMarkup.
  p += safeMarkup("<div class=\"desc-detail\"", "</div>", jstr(d, "sinopsis")) + "\n";
  p += "</div>\n</div>\n";  // description, data column
  // The cover address is used as the answer gives it, not joined to the service address as list
  // covers are.
  p += "<div class=\"col-sm-3 border-left\">\n<div class=\"image-wrapper\">\n<img src=\"img/loading.jpg\" data-src=\"" +
       htmlEscape(jstr(d, "cover_file")) + "\" alt=\"book\" class=\"img-responsive center-block img-books lazyload\">\n"
       "</div>\n";
  p += "<button type=\"button\" class=\"btn btn-success btn-block btn-baca\" onClick=\"" +
       appCall("baca", {jstr(d, "id")}) + "\">BACA</button>\n";
  p += "</div>\n</div>\n</div>\n</div>\n";
  p += safeMarkupScripts();
  p += scriptTags({"jquery", "bootstrap", "lazyload", "slick", "rating", "main"});
  p += "</body>\n</html>\n";
  return p;
}

}  // namespace tavirel
