#pragma once
// Small answers shared by the page tests.
#include <string>
#include <vector>

#include "Json.h"

namespace tavirel::test {

// A title that would break out of text, attributes, calls and script blocks.
inline const std::string Hostile = "O'Brien \"Q\" </script><img src=x onerror=app.logout()> & co\nline2";
// Markup that must be cleaned in the page, never run.
inline const std::string HostileMarkup = "<p>Good <b>book</b></p><img src=x onerror=\"app.logout()\">";

inline Json client() {
  return Json::parse(R"({"code":"200","msg":"","data":{"nama":"Perpus","logo":"logo.png","logo_login":"ll.png",
    "warna_header":"#112233","warna_button_login":"#aa0000","warna_hover_button_login":"#bb0000",
    "warna_hover_baca":"#00cc00","keterangan_intro":"<p>Selamat datang</p>","foto_intro":"https://x/intro.jpg"}})");
}

inline Json book(const std::string& id, const std::string& title) {
  return Json{{"id_konten", id}, {"img", id + ".jpg"}, {"judul", title}, {"penulis", "Penulis " + id},
              {"stok", "2"},     {"qty", "5"},         {"nilai_rate", "4"}};
}

inline Json chartBook(const std::string& id, const std::string& title) {
  Json b = book(id, title);
  b["penerbit"] = "Gramedia & Co";
  b["isbn"] = "978-1";
  b["sinopsis"] = HostileMarkup;
  return b;
}

// Occurrences of `what` in `text`.
inline std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// True when the pieces occur in this order.
inline bool inOrder(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const auto& p : pieces) {
    auto f = text.find(p, at);
    if (f == std::string::npos) return false;
    at = f + p.size();
  }
  return true;
}

}  // namespace tavirel::test
