/*
 * Builds the book lists of a section, category or sub-category, and the category browser with its
 * department picker. categoryPage lists the departments in a select and shows one department's
 * grid. Choosing another department calls app.changeDept, and deptScript answers with a script
 * that replaces #categoryContainer with that department's grid from categoryGrid.
 */
#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

namespace tavirel {
using namespace pages;

namespace {

// A department is offered only if it has at least one category and is not one of the two names
// excluded here.
bool deptListed(const Json& dept) {
  const std::string name = jstr(dept, "nama_departemen");
  return jint(dept, "total_kategori") >= 1 && name != "BUKU NON KOLEKSI" && name != "RENCANA PENGADAAN";
}

}  // namespace

std::string bookListPage(BookList kind, const Json& answer, const std::string& title) {
  std::string p = headHtml("Index", Sheets::Index);
  p += styleBlock(".section-wrapper{margin-top:20px;}\n#btnMore{margin-bottom:30px;}\n");
  p += "</head>\n<body>\n";
  p += "<div id=\"overlay\"></div>\n<div class=\"section-wrapper\">\n<div class=\"container\">\n<div id=\"myBooks\">\n";
  p += "<div class=\"row\">\n<ol class=\"breadcrumb\">\n";
  p += "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.back()\">Home</a></li>\n";
  // Category and sub-category lists both link back through app.backKategori; only the label
  // differs.
  if (kind == BookList::Category)
    p += "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.backKategori()\">Kategori</a></li>\n";
  if (kind == BookList::SubCategory)
    p += "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.backKategori()\">Sub Kategori</a></li>\n";
  p += "<li class=\"breadcrumb-item active\">" + htmlEscape(title) + "</li>\n";
  p += "</ol>\n</div>\n";
  p += "<div class=\"row\">\n<div class=\"title-section-wrap\">\n<h2 class=\"title-section\">" + htmlEscape(title) +
       "</h2>\n</div>\n</div>\n";
  p += "<div class=\"row small-gutters multiple-items\">\n";
  // Cards of a section list open through app.detailFromSection, and those of both category kinds
  // through app.detailFromCategory.
  const char* open = kind == BookList::Section ? "detailFromSection" : "detailFromCategory";
  for (const auto& book : jarr(answer, "data")) p += bookCard(book, open) + "\n";
  p += "</div>\n</div>\n</div>\n</div>\n";
  p += scriptTags({"jquery", "bootstrap", "lazyload", "slick", "rating"});
  p += "<script>\n" + listScript() + "</script>\n";
  p += "</body>\n</html>\n";
  return p;
}

std::string categoryGrid(const Json& dept) {
  const std::string idDept = jstr(dept, "id_departemen");
  std::string g;
  for (const auto& kat : jarr(dept, "data_kategori")) {
    g += "<div class=\"col-sm-3\"><div class=\"category-box\">";
    // Each category link passes its id, "1", the department id and its name, as script strings, to
    // app.kategoriKonten; sub-category links do the same with app.subKategoriKonten.
    g += "<h3><a href=\"javascript:void(0);\" onClick=\"" +
         appCall("kategoriKonten", {jstr(kat, "id_kategori"), "1", idDept, jstr(kat, "nama_kategori")}) + ";\">" +
         htmlEscape(jstr(kat, "nama_kategori")) + "</a></h3>";
    g += "<ul>";
    for (const auto& sub : jarr(kat, "data_sub_kategori")) {
      g += "<li><a href=\"javascript:void(0);\" onClick=\"" +
           appCall("subKategoriKonten",
                   {jstr(sub, "id_sub_kategori"), "1", idDept, jstr(sub, "nama_sub_kategori")}) +
           ";\">" + htmlEscape(jstr(sub, "nama_sub_kategori")) + "</a></li>";
    }
    g += "</ul>";
    g += "</div></div>";
  }
  // Trimmed and without CR LF pairs so that deptScript can carry it in one script string.
  return removeCRLF(trim(g));
}

std::string categoryPage(const Json& category) {
  const Json& depts = jarr(category, "data_departemen");
  std::string p = headHtml("Kategori Buku", Sheets::Category);
  p += styleBlock(
      ".category-box{padding:20px;background-color:#fff;height:340px;margin-bottom:15px;overflow-y:scroll;}\n");
  p += "</head>\n<body>\n";
  p += "<div id=\"overlay\"></div>\n<div class=\"kategori-wrapper\">\n<div class=\"container\">\n";
  p += "<div class=\"row\">\n<ol class=\"breadcrumb\">\n"
       "<li class=\"breadcrumb-item\"><a href=\"#\" onClick=\"app.back()\">Home</a></li>\n"
       "<li class=\"breadcrumb-item active\">Kategori</li>\n</ol>\n</div>\n";
  p += "<div class=\"row top-area\">\n<div class=\"col-sm-12\">\n<ul class=\"list-unstyled\">\n"
       "<li><p>Jenis Konten</p></li>\n<li class=\"col-sm-3\">\n<div class=\"form-group\">\n"
       "<select class=\"select-category\" name=\"state\">\n";
  // Options keep the answer's order, skipping departments that deptListed refuses.
  for (const auto& d : depts) {
    if (!deptListed(d)) continue;
    p += "<option value=\"" + htmlEscape(jstr(d, "id_departemen")) + "\">" + htmlEscape(jstr(d, "nama_departemen")) +
         "</option>\n";
  }
  p += "</select>\n</div>\n</li>\n</ul>\n</div>\n</div>\n";
  p += "<div class=\"row\" id=\"categoryContainer\">\n";
  // The first grid belongs to the first department in the answer, whether or not deptListed puts
  // it in the select.
  if (!depts.empty()) p += categoryGrid(depts.front()) + "\n";
  p += "</div>\n</div>\n</div>\n";
  p += scriptTags({"jquery", "bootstrap", "lazyload", "slick", "rating", "select2", "main"});
  // On a change, the selected option's value and text go to app.changeDept.
  p += "<script>\n"
       "$(document).ready(function () {\n"
       "  $('.select-category').select2({ width: '100%' });\n"
       "  $('.select-category').on('change', function () {\n"
       "    var id = $(this).find('option:selected').val();\n"
       "    var text = $(this).find('option:selected').text();\n"
       "    app.changeDept(id,text);\n"
       "  });\n"
       "});\n"
       "</script>\n";
  p += "</body>\n</html>\n";
  return p;
}

std::optional<std::string> deptScript(const Json& category, const std::string& id_dept) {
  const Json& depts = jarr(category, "data_departemen");
  // No departments at all gives no script.
  if (depts.empty()) return std::nullopt;
  std::string grid;
  for (const auto& d : depts) {
    // The first department with the requested id wins; when none matches, grid stays empty and the
    // script empties the container.
    if (jstr(d, "id_departemen") == id_dept) {
      grid = categoryGrid(d);
      break;
    }
  }
  return "$(\"#categoryContainer\").html(" + jsString(grid) + ");";
}

}  // namespace tavirel
