// The catalogue: banners, the menu, home sections, category lists, charts,
// book details, both searches, and the book files and pictures.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "Catalogue.h"
#include "DemoShared.h"
#include "Images.h"

namespace demo {

namespace {
// Keeps letters as well as digits, lower-cased, and drops everything else: "978-602-03" becomes
// "97860203" and "ISBN 978" becomes "isbn978".
std::string digitsOnly(const std::string &s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

// searchingKalimat is bound without signedIn but checks the session itself; book files and
// pictures are served with no sign-in.
void DemoService::installCatalogueRoutes(httplib::Server &server) {
  route(server, "GET", "/api/wl/listBanner", signedIn(&DemoService::listBanner));
  route(server, "GET", "/api/wl/menu", signedIn(&DemoService::menu));
  route(server, "POST", "/api/wl/listHomepage", signedIn(&DemoService::listHomepage));
  route(server, "POST", "/api/wl/listHomepageDetail", signedIn(&DemoService::listHomepageDetail));
  route(server, "POST", "/api/wl/listContentCategory",
        signedIn([this](Member &m, const httplib::Request &q, httplib::Response &r) { listContentCategory(m, q, r, false); }));
  route(server, "POST", "/api/wl/listContentSubCategory",
        signedIn([this](Member &m, const httplib::Request &q, httplib::Response &r) { listContentCategory(m, q, r, true); }));
  // The three chart routes share one handler, which tells them apart by the captured kind.
  for (const char *kind : {"TopRead", "LastRead", "LastView"}) {
    const std::string k = kind;
    route(server, "POST", "/api/wl/list" + k,
          signedIn([this, k](Member &m, const httplib::Request &q, httplib::Response &r) { chart(m, q, r, k); }));
  }
  route(server, "POST", "/api/wl/detailKonten", signedIn(&DemoService::detailKonten));
  route(server, "POST", "/api/wl/searching", signedIn(&DemoService::searching));
  route(server, "POST", "/api/wl/searchingKalimat", bound(&DemoService::searchingKalimat));
  // The capture is a single path segment: the book file name, matched against Book::pdfFile().
  route(server, "GET", "/pc/pgr/([^/]+)", bound(&DemoService::bookFile));
  // Group 1 is the picture kind and group 2 is the file name; both go to imageFor.
  route(server, "GET", "/prod/img/(cover|banner|logo)/([^/]+)", bound(&DemoService::image));
}

// Dereferences the lookup unchecked, so bookId must name a catalogue book. "stok" is the live
// count from stokOf, while "qty" is the catalogue's fixed number of copies.
Json DemoService::card(const std::string &bookId) const {
  const Book &b = *Catalogue::instance().find(bookId);
  Json j;
  j["id_konten"] = b.id;
  j["img"] = b.coverFile();
  j["judul"] = b.judul;
  j["penulis"] = b.penulis;
  j["stok"] = stokOf(b.id);
  j["qty"] = b.qty;
  j["nilai_rate"] = b.nilaiRate;
  return j;
}

// The card plus publisher, ISBN and synopsis (which keeps its markup).
Json DemoService::chartEntry(const std::string &bookId) const {
  const Book &b = *Catalogue::instance().find(bookId);
  Json j = card(bookId);
  j["penerbit"] = b.penerbit;
  j["isbn"] = b.isbn;
  j["sinopsis"] = b.sinopsis;
  return j;
}

// Each Link kind maps to a different JSON shape for url_link: Url and Hash give the url, Empty
// gives "", Null gives JSON null, and Missing leaves the key out.
void DemoService::listBanner(Member &, const httplib::Request &, httplib::Response &res) {
  Json data = Json::array();
  for (const Banner &b : Catalogue::instance().banners) {
    Json j;
    j["img"] = b.img;
    switch (b.kind) {
      case Banner::Link::Url:
      case Banner::Link::Hash: j["url_link"] = b.url; break;
      case Banner::Link::Empty: j["url_link"] = ""; break;
      case Banner::Link::Null: j["url_link"] = nullptr; break;
      case Banner::Link::Missing: break;
    }
    data.push_back(j);
  }
  send(res, envelope("200", "OK", data));
}

// "data" is an empty array; the department → category → sub-category tree goes in data_departemen.
void DemoService::menu(Member &, const httplib::Request &, httplib::Response &res) {
  Json depts = Json::array();
  for (const Department &d : Catalogue::instance().departments) {
    Json dj;
    dj["id_departemen"] = d.id;
    dj["nama_departemen"] = d.nama;
    dj["total_kategori"] = d.categories.size();
    Json cats = Json::array();
    for (const Category &c : d.categories) {
      Json cj;
      cj["id_kategori"] = c.id;
      cj["nama_kategori"] = c.nama;
      Json subs = Json::array();
      for (const SubCategory &s : c.subs) subs.push_back({{"id_sub_kategori", s.id}, {"nama_sub_kategori", s.nama}});
      cj["data_sub_kategori"] = subs;
      cats.push_back(cj);
    }
    dj["data_kategori"] = cats;
    depts.push_back(dj);
  }
  Json j = envelope("200", "OK", Json::array());
  j["data_departemen"] = depts;
  send(res, j);
}

// The limit is 10 when absent or not a number, then clamped to 1..50: limit=0 gives 1 and
// limit=200 gives 50.
void DemoService::listHomepage(Member &, const httplib::Request &req, httplib::Response &res) {
  const int page = pageParam(req);
  auto limitText = param(req, "limit");
  int limit = limitText ? toInt(*limitText).value_or(10) : 10;
  limit = std::clamp(limit, 1, 50);
  const auto &sections = Catalogue::instance().sections;
  Json data = Json::array();
  for (const Section &s : pageOf(sections, page, limit)) {
    Json sj;
    sj["id"] = s.id;
    sj["judul_section"] = s.judul;
    Json rows = Json::array();
    for (const std::string &id : s.bookIds) rows.push_back(card(id));
    sj["rows"] = rows;
    data.push_back(sj);
  }
  Json j = envelope("200", "OK", data);
  j["count"] = sections.size();  // sections in all
  j["total"] = data.size();      // sections in this answer
  send(res, j);
}

// A section's books all come on page 1; any other page gets an empty list with the title.
void DemoService::listHomepageDetail(Member &, const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_homepage"}, f)) return;
  for (const Section &s : Catalogue::instance().sections) {
    if (s.id != f["id_homepage"]) continue;
    Json data = Json::array();
    if (pageParam(req) == 1)
      for (const std::string &id : s.bookIds) data.push_back(card(id));
    Json j = envelope("200", "OK", data);
    j["judul_section"] = s.judul;
    return send(res, j);
  }
  refuse(res, "404", "Section tidak ditemukan");
}

// The id must belong to the given department, and the sub flag chooses which level is checked. A
// real category id sent with another department's id answers 404.
void DemoService::listContentCategory(Member &, const httplib::Request &req, httplib::Response &res, bool sub) {
  std::map<std::string, std::string> f;
  const char *idField = sub ? "id_sub_kategori" : "id_kategori";
  if (!require(req, res, {"id_dept", idField}, f)) return;
  const Catalogue &cat = Catalogue::instance();
  bool known = false;
  for (const Department &d : cat.departments) {
    if (d.id != f["id_dept"]) continue;
    for (const Category &c : d.categories) {
      if (!sub && c.id == f[idField]) known = true;
      for (const SubCategory &s : c.subs)
        if (sub && s.id == f[idField]) known = true;
    }
  }
  if (!known) return refuse(res, "404", sub ? "Sub kategori tidak ditemukan" : "Kategori tidak ditemukan");
  Json data = Json::array();
  // Books are filtered on both the department and the chosen category or sub-category id, so data
  // may be empty for a known id.
  for (const Book &b : cat.books)
    if (b.idDept == f["id_dept"] && (sub ? b.idSubKategori : b.idKategori) == f[idField]) data.push_back(card(b.id));
  send(res, envelope("200", "OK", data));
}

// TopRead score = basePopularity + 10 × reads: base 50 with 3 reads (80) ranks above base 75 with
// none. stable_sort keeps catalogue order among ties, and only the top 40 are kept.
void DemoService::chart(Member &m, const httplib::Request &req, httplib::Response &res, const std::string &kind) {
  std::vector<std::string> ids;
  if (kind == "TopRead") {
    std::vector<const Book *> all;
    for (const Book &b : Catalogue::instance().books) all.push_back(&b);
    auto score = [&](const Book *b) {
      auto it = readCount_.find(b->id);
      return b->basePopularity + 10 * (it == readCount_.end() ? 0 : it->second);
    };
    std::stable_sort(all.begin(), all.end(), [&](const Book *a, const Book *b) { return score(a) > score(b); });
    for (std::size_t i = 0; i < all.size() && i < 40; ++i) ids.push_back(all[i]->id);
  } else {
    // Per-member history lists; operator[] creates an empty list for a member who has none.
    ids = (kind == "LastRead" ? lastRead_ : lastView_)[m.id];
  }
  const auto page = pageOf(ids, pageParam(req), kPageSize);
  Json data = Json::array();
  for (const std::string &id : page) data.push_back(chartEntry(id));
  Json j = envelope("200", "OK", data);
  // The list's size; a page past its end answers 0, which ends "load more".
  j["total"] = page.empty() ? 0 : ids.size();
  send(res, j);
}

// The id is trimmed before lookup, and the view goes to the front of the member's lastView_ list
// before the answer is built.
void DemoService::detailKonten(Member &m, const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_konten"}, f)) return;
  const Book *b = Catalogue::instance().find(trim(f["id_konten"]));
  if (!b) return refuse(res, "404", "Buku tidak ditemukan");
  pushFront(lastView_[m.id], b->id);
  Json d;
  d["id"] = b->id;
  d["kode"] = b->kode;
  d["judul"] = b->judul;
  d["penulis"] = b->penulis;
  d["penerbit"] = b->penerbit;
  d["tahun_terbit"] = b->tahun_terbit;
  d["isbn"] = b->isbn;
  d["kategori"] = b->kategori;
  d["sub_kategori"] = b->subKategori;
  d["dept"] = b->dept;
  d["stok"] = stokOf(b->id);
  d["qty"] = b->qty;
  d["nilai_rate"] = b->nilaiRate;
  d["sinopsis"] = b->sinopsis;
  d["img"] = b->coverFile();
  // cover_file is an absolute URL, while img is only the file name.
  d["cover_file"] = baseUrl(req) + "/prod/img/cover/" + b->coverFile();
  d["nama_pc_file"] = b->pdfFile();
  d["halaman_romawi"] = b->halamanRomawi;
  // Laid-out page count, or the page count of the PDF on disk for a book loaded from a folder.
  d["halaman_total"] = b->halamanTotal();
  d["mla_style"] = b->mla;
  d["chicago_style"] = b->chicago;
  d["turabian_style"] = b->turabian;
  d["apa_style"] = b->apa;
  d["harvard_style"] = b->harvard;
  d["ieee_style"] = b->ieee;
  send(res, envelope("200", "OK", d));
}

// "field" is required, and an empty keyword is refused. Matching is a case-insensitive substring
// test on the chosen column.
void DemoService::searching(Member &, const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"field"}, f)) return;
  const std::string keyword = lower(trim(param(req, "keyword").value_or("")));
  if (keyword.empty()) return refuse(res, "400", "Masukkan kata kunci pencarian");
  const std::string field = f["field"];
  static const char *fields[] = {"Semua", "Judul", "Penulis", "Penerbit", "ISBN"};
  if (std::none_of(std::begin(fields), std::end(fields), [&](const char *x) { return field == x; }))
    return refuse(res, "400", "Kolom pencarian tidak dikenal: " + field);
  auto has = [&](const std::string &v) { return lower(v).find(keyword) != std::string::npos; };
  // Both sides reduced to letters and digits, so "978-602" matches an ISBN stored as "9786020…". A
  // keyword with neither letters nor digits never matches an ISBN.
  const std::string isbnKey = digitsOnly(keyword);
  auto isbnHas = [&](const std::string &v) { return !isbnKey.empty() && digitsOnly(v).find(isbnKey) != std::string::npos; };
  std::vector<std::string> ids;
  for (const Book &b : Catalogue::instance().books) {
    bool hit = false;
    if (field == "Judul") hit = has(b.judul);
    else if (field == "Penulis") hit = has(b.penulis);
    else if (field == "Penerbit") hit = has(b.penerbit);
    else if (field == "ISBN") hit = isbnHas(b.isbn);
    else hit = has(b.judul) || has(b.penulis) || has(b.penerbit) || isbnHas(b.isbn) || has(b.kategori) ||
               has(b.subKategori) || has(b.dept);
    if (hit) ids.push_back(b.id);
  }
  Json data = Json::array();
  for (const std::string &id : pageOf(ids, pageParam(req), kPageSize)) data.push_back(card(id));
  Json j = envelope("200", "OK", data);
  // total_rows counts all matches, not just this page.
  j["total_rows"] = ids.size();
  send(res, j);
}

// The session check holds mu_ only inside this block, so the catalogue-wide text scan below runs
// without the lock.
void DemoService::searchingKalimat(const httplib::Request &req, httplib::Response &res) {
  {
    std::lock_guard lock(mu_);
    if (!authorize(req, res)) return;
  }
  const std::string raw = trim(param(req, "keyword").value_or(""));
  // At least 3 bytes after trimming.
  if (raw.size() < 3) return refuse(res, "400", "Minimal masukkan 3-huruf");
  const std::string keyword = lower(raw);
  struct Hit {
    const Book *book;
    int page;
    std::size_t pos;
  };
  std::vector<Hit> hits;
  // Only the first match on each page is recorded, so a page counts once however often the phrase
  // occurs.
  for (const Book &b : Catalogue::instance().books) {
    for (int p = 0; p < b.halamanTotal(); ++p) {
      // The position found in the lower-cased text is used below on the original text, so the
      // snippet keeps the page's own casing.
      const std::string text = lower(Catalogue::pageText(b, p));
      const auto pos = text.find(keyword);
      if (pos != std::string::npos) hits.push_back({&b, p, pos});
    }
  }
  Json data = Json::array();
  for (const Hit &h : pageOf(hits, pageParam(req), kPageSize)) {
    const std::string text = Catalogue::pageText(*h.book, h.page);
    // Some words either side of the match, cut at blanks.
    std::size_t from = h.pos > 90 ? text.find(' ', h.pos - 90) : 0;
    if (from == std::string::npos || from > h.pos) from = h.pos;
    // Ends at the first blank at or after 90 characters past the match; the min keeps the search
    // start inside the text, and no blank means the text's end.
    std::size_t to = text.find(' ', std::min(text.size(), h.pos + keyword.size() + 90));
    if (to == std::string::npos) to = text.size();
    // The ellipses mark text cut off on either side. Each part is escaped, and only the match
    // itself is wrapped in <b>.
    std::string snippet = (from > 0 ? "... " : "") + htmlEscape(trim(text.substr(from, h.pos - from))) + " <b>" +
                          htmlEscape(text.substr(h.pos, keyword.size())) + "</b> " +
                          htmlEscape(trim(text.substr(h.pos + keyword.size(), to - h.pos - keyword.size()))) +
                          (to < text.size() ? " ..." : "");
    Json j;
    j["id"] = h.book->id;
    j["img"] = h.book->coverFile();
    j["judul"] = h.book->judul;
    j["penulis"] = h.book->penulis;
    // halaman is the label a reader sees (Roman numerals in the front matter); hal_idx is the
    // zero-based page index.
    j["halaman"] = h.book->pageLabel(h.page);
    j["hal_txt"] = snippet;
    j["hal_idx"] = h.page;
    data.push_back(j);
  }
  Json j = envelope("200", "OK", data);
  j["total_rows"] = hits.size();
  send(res, j);
}

// An unknown file name answers a plain 404; otherwise the file comes from the catalogue's cache,
// which generates it on first request.
void DemoService::bookFile(const httplib::Request &req, httplib::Response &res) {
  const Book *b = Catalogue::instance().findByPdf(req.matches[1].str());
  if (!b) {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
    return;
  }
  auto pdf = Catalogue::instance().pdf(*b);
  if (!pdf) {  // a book from disk whose file has gone
    res.status = 404;
    res.set_content("Not Found", "text/plain");
    return;
  }
  res.set_content(*pdf, "application/pdf");
}

// An unknown kind or name answers 404; found pictures may be cached by clients for an hour.
void DemoService::image(const httplib::Request &req, httplib::Response &res) {
  auto svg = imageFor(req.matches[1].str(), req.matches[2].str());
  if (!svg) {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
    return;
  }
  res.set_header("Cache-Control", "max-age=3600");
  res.set_content(*svg, "image/svg+xml");
}

}  // namespace demo
