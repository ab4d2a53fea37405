#include <filesystem>

#include "PageFrame.h"
#include "Pages.h"
#include "Text.h"

namespace tavirel {
using namespace pages;

namespace {

// Every call a page makes with the book's id alone: the cards, the chart
// rows' title and "BACA", and the detail page's "BACA".
std::vector<std::string> callsOf(const std::string& id) {
  std::vector<std::string> out;
  for (const char* fn : {"detail", "detailFromSection", "detailFromCategory", "detailFromChart", "detailFromSearch",
                         "bacaSection", "baca"})
    out.push_back(appCall(fn, {id}));
  return out;
}

constexpr const char* DetailStockRow = "<tr><td class=\"col-sm-3\">Stok</td><td class=\"col-sm-9\"><span>:</span> ";

// Replaces the text between `from` (found at or after `at`) and the next `end`.
bool replaceAfter(std::string& text, std::size_t at, std::string_view from, std::string_view end,
                  const std::string& value, std::size_t limit) {
  const std::size_t a = text.find(from, at);
  if (a == std::string::npos || a > limit) return false;
  const std::size_t start = a + from.size();
  const std::size_t b = text.find(end, start);
  if (b == std::string::npos) return false;
  text.replace(start, b - start, value);
  return true;
}

}  // namespace

std::string stockScript(const std::string& id, const std::string& stok, const std::string& qty) {
  Json calls = Json::array();
  for (const std::string& c : callsOf(id)) calls.push_back(c);
  // Text nodes only: the numbers never become markup.
  return "(function (calls, stock) {\n"
         "  var all = document.querySelectorAll('[onclick]');\n"
         "  for (var i = 0; i < all.length; ++i) {\n"
         "    var el = all[i];\n"
         "    if (calls.indexOf(el.getAttribute('onclick')) < 0) continue;\n"
         "    var card = el.closest('.list-item');\n"
         "    if (card) {\n"
         "      card.querySelectorAll('h4.author').forEach(function (h) {\n"
         "        if (h.textContent.indexOf('Stok : ') === 0) h.textContent = 'Stok : ' + stock;\n"
         "      });\n"
         "      continue;\n"
         "    }\n"
         "    var row = el.closest('.list-chart-row');\n"
         "    if (row) {\n"
         "      var p = row.querySelector('p.txt16');\n"
         "      if (p && p.firstChild && p.firstChild.textContent === 'Stok' && p.lastChild !== p.firstChild)\n"
         "        p.lastChild.textContent = ': ' + stock;\n"
         "      continue;\n"
         "    }\n"
         "    if (el.closest('.detail-book-wrapper')) {\n"
         "      document.querySelectorAll('.detail-book-wrapper table tr').forEach(function (tr) {\n"
         "        var td = tr.getElementsByTagName('td');\n"
         "        if (td.length === 2 && td[0].textContent === 'Stok' && td[1].lastChild)\n"
         "          td[1].lastChild.textContent = ' ' + stock;\n"
         "      });\n"
         "    }\n"
         "  }\n"
         "})(" + calls.dump() + ", " + jsString(stok + "/" + qty) + ");";
}

std::string pageWithStock(const std::string& text, const std::string& id, const std::string& stok,
                          const std::string& qty) {
  std::string out = text;
  const std::string cardValue = htmlEscape(stok) + "/" + htmlEscape(qty);
  // The detail page of this book: one row, before its "BACA".
  if (out.find("onClick=\"" + appCall("baca", {id}) + "\"") != std::string::npos)
    replaceAfter(out, 0, DetailStockRow, "</td></tr>", htmlEscape(stok + "/" + qty), std::string::npos);
  for (const std::string& call : callsOf(id)) {
    const std::string attr = "onClick=\"" + call + "\"";
    for (std::size_t at = out.find(attr); at != std::string::npos; at = out.find(attr, at + 1)) {
      // The stock of the same card or row: before the next book begins.
      const std::size_t next = std::min(out.find("list-item-wrap", at), out.find("list-chart-row", at));
      if (!replaceAfter(out, at, "<h4 class=\"author\">Stok : ", "</h4>", cardValue, next))
        replaceAfter(out, at, "<p class=\"txt16\"><span>Stok</span>: ", "</p>", cardValue, next);
    }
  }
  return out;
}

void showStock(TPagoraLib& s, IPanes& panes, const std::string& id, const Json& fresh) {
  if (id.empty() || jstr(fresh, "code") != "200") return;
  const Json& d = jobj(fresh, "data");
  if (jstr(d, "id") != id || !d.contains("stok") || !d.contains("qty")) return;
  const std::string stok = jstr(d, "stok"), qty = jstr(d, "qty");
  // The cached detail answer renders the same numbers from now on.
  if (Json& cached = s.FDetailContentJson; cached.is_object() && cached.contains("data") &&
                                           cached["data"].is_object() && jstr(cached["data"], "id") == id) {
    cached["data"]["stok"] = d["stok"];
    cached["data"]["qty"] = d["qty"];
  }
  // The written pages, which back and reload show again.
  for (const char* name : {"detail.html", "index.html", "index_detail.html", "category_detail.html",
                           "subCategoryDetail.html", "topChart.html", "search_result.html"}) {
    const std::string path = s.filePath(name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    const std::string before = readFile(path);
    const std::string after = pageWithStock(before, id, stok, qty);
    if (after != before) writeFile(path, after, FileAccess::OwnerOnly);
  }
  // And the pages shown now, where the member keeps their place.
  const std::string script = stockScript(id, stok, qty);
  for (Pane p : {Pane::Chromium2, Pane::Chromium3, Pane::Chromium4, Pane::Chromium5, Pane::Chromium6, Pane::Chromium7})
    if (panes.hasPane(p)) panes.runScript(p, script);
}

}  // namespace tavirel
