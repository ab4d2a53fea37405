// Loans and annotations: borrowing, returning, stored annotation documents,
// copy logs and read-status reports, and the lending arithmetic behind them.
#include <algorithm>
#include <chrono>

#include "Catalogue.h"
#include "DemoShared.h"

namespace demo {

void DemoService::installLoanRoutes(httplib::Server &server) {
  route(server, "POST", "/api/wl/requestBaca", signedIn(&DemoService::requestBaca));
  route(server, "POST", "/api/wl/bookReturn", signedIn(&DemoService::bookReturn));
  route(server, "POST", "/api/wl/saveAnotasi", signedIn(&DemoService::saveAnotasi));
  route(server, "POST", "/api/wl/copyText", signedIn(&DemoService::copyText));
  route(server, "POST", "/api/wl/updateReadStatus", signedIn(&DemoService::updateReadStatus));
  route(server, "GET", "/pc/anotasi/([^/]+)/([^/]+)\\.json", bound(&DemoService::annotationFile));
}

// Called only from requestBaca, so loans expire lazily, only when someone asks to borrow, under
// the lock that signedIn holds. Only "open" loans change; "idle" ones stay. Example: with
// loanIdleMinutes 35, an open loan last active 40 minutes ago becomes "expired".
void DemoService::expireIdleLoans() {
  const auto now = std::chrono::steady_clock::now();
  for (auto &[id, loan] : loans_)
    if (loan.state == "open" && now - loan.lastActivity > std::chrono::minutes(options_.loanIdleMinutes))
      loan.state = "expired";
}

// Only "open" loans count toward kLoanLimit, so idle, expired and returned loans free a slot.
int DemoService::openLoansOf(const std::string &user) const {
  return static_cast<int>(std::count_if(loans_.begin(), loans_.end(), [&](const auto &kv) {
    return kv.second.idUser == user && kv.second.state == "open";
  }));
}

int DemoService::openLoansOfBook(const std::string &book) const {
  return static_cast<int>(std::count_if(loans_.begin(), loans_.end(), [&](const auto &kv) {
    return kv.second.idKonten == book && kv.second.state == "open";
  }));
}

// Copies left to lend: catalogue quantity minus those lent elsewhere minus open loans here,
// floored at zero; an unknown book has 0. Example: qty 5, lentElsewhere 2, one open loan gives 2;
// qty 2, lentElsewhere 3 gives max(0, -1) = 0.
int DemoService::stokOf(const std::string &bookId) const {
  const Book *b = Catalogue::instance().find(bookId);
  if (!b) return 0;
  return std::max(0, b->qty - b->lentElsewhere - openLoansOfBook(bookId));
}

void DemoService::requestBaca(Member &m, const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_konten"}, f)) return;
  const Book *b = Catalogue::instance().find(trim(f["id_konten"]));
  if (!b) return refuse(res, "404", "Buku tidak ditemukan");
  if (b->dept == "BUKU NON KOLEKSI") return refuse(res, "500", "Buku non koleksi tidak dapat dipinjam");
  // Expiring first keeps stale loans out of the search, the limit and the stock count. A member
  // whose loan of this book just expired gets a new loan rather than the old one.
  expireIdleLoans();
  Loan *loan = nullptr;
  for (auto &[id, l] : loans_)
    if (l.idUser == m.id && l.idKonten == b->id && l.state == "open") loan = &l;
  if (!loan) {
    // Asking again for a book the member already holds gives the same loan.
    if (openLoansOf(m.id) >= kLoanLimit) return refuse(res, "500", "Anda melebihi batas baca sebanyak 3 Buku");
    if (stokOf(b->id) <= 0) return refuse(res, "500", "Stok buku sedang kosong, silakan coba lagi nanti");
    Loan l;
    l.idBaca = std::to_string(nextLoan_++);
    l.idUser = m.id;
    l.idKonten = b->id;
    // Stores a copy in loans_ and points at it. std::map nodes do not move, so the pointer stays
    // valid while the function runs. The copy starts in state "open".
    loan = &(loans_[l.idBaca] = l);
    // Counts loans opened, not repeat requests for a book already held.
    ++readCount_[b->id];
  }
  // Every request, including a repeat, restarts the idle clock that expireIdleLoans checks.
  loan->lastActivity = std::chrono::steady_clock::now();
  pushFront(lastRead_[m.id], b->id);
  auto page = lastPage_.find({m.id, b->id});
  // The page saved by the last bookReturn for this member and book, or 0 if there is none.
  const int pageIndex = page == lastPage_.end() ? 0 : page->second;
  const bool stored = annotations_.count({m.id, b->id}) > 0;
  Json j = envelope("200", "Selamat membaca");
  j["id_baca"] = loan->idBaca;
  j["page_index"] = pageIndex;
  // Points at the annotationFile route; the string "0" means nothing is stored.
  j["file_anotasi"] = stored ? baseUrl(req) + "/pc/anotasi/" + m.id + "/" + b->id + ".json" : std::string("0");
  j["rate"] = b->nilaiRate;
  j["data"] = {{"id_baca", loan->idBaca}, {"id_konten", b->id}, {"halaman_total", b->halamanTotal()}};
  send(res, j);
}

void DemoService::bookReturn(Member &m, const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_konten", "id_baca", "page_index"}, f)) return;
  auto it = loans_.find(trim(f["id_baca"]));
  // Another member's loan is answered exactly like a missing one.
  if (it == loans_.end() || it->second.idUser != m.id) return refuse(res, "404", "Peminjaman tidak ditemukan");
  Loan &loan = it->second;
  if (loan.idKonten != trim(f["id_konten"])) return refuse(res, "400", "id_konten tidak sesuai dengan peminjaman");
  const auto page = toInt(f["page_index"]);
  const Book *b = Catalogue::instance().find(loan.idKonten);
  // toInt yields nothing for non-numeric text. The page must lie in [0, halamanTotal), so a
  // 120-page book accepts 0 to 119.
  if (!page || *page < 0 || *page >= b->halamanTotal()) return refuse(res, "400", "page_index tidak valid");
  // Only "returned" is refused here. Idle and expired loans pass, so their page is still kept.
  if (loan.state == "returned") return refuse(res, "500", "Buku sudah dikembalikan");
  // An idle or expired loan may still be returned: the page is worth keeping.
  loan.state = "returned";
  loan.pageIndex = *page;
  // This page becomes the page_index that the next requestBaca hands back.
  lastPage_[{m.id, loan.idKonten}] = *page;
  returns_.push_back({{"id_user", m.id}, {"id_baca", loan.idBaca}, {"id_konten", loan.idKonten},
                      {"page_index", *page}, {"time", nowText()}});
  send(res, envelope("200", "Buku berhasil dikembalikan"));
}

namespace {
// Validates the body shared by saveAnotasi and copyText.
bool readDocument(const httplib::Request &req, httplib::Response &res, Json &doc, std::string &idKonten) {
  // The checks run in order: the body is an object, id_konten is an integer or string, data is an
  // array, the book exists. Each failure writes its refusal and returns false. Any other id_konten
  // type leaves the caller's empty string, which is refused.
  doc = parseBody(req.body);
  if (!doc.is_object()) {
    refuse(res, "400", "Body harus berupa objek JSON");
    return false;
  }
  if (doc.contains("id_konten") && doc["id_konten"].is_number_integer())
    idKonten = std::to_string(doc["id_konten"].get<long long>());
  else if (doc.contains("id_konten") && doc["id_konten"].is_string())
    idKonten = doc["id_konten"].get<std::string>();
  if (idKonten.empty()) {
    refuse(res, "400", "Field 'id_konten' wajib diisi");
    return false;
  }
  if (!doc.contains("data") || !doc["data"].is_array()) {
    refuse(res, "400", "Field 'data' harus berupa array");
    return false;
  }
  if (!Catalogue::instance().find(idKonten)) {
    refuse(res, "404", "Buku tidak ditemukan");
    return false;
  }
  return true;
}
}  // namespace

void DemoService::saveAnotasi(Member &m, const httplib::Request &req, httplib::Response &res) {
  Json doc;
  std::string id;
  if (!readDocument(req, res, doc, id)) return;
  // No loan is required. The whole document for this member and book is replaced and kept as
  // serialised text, which annotationFile later serves unchanged.
  annotations_[{m.id, id}] = jsonText(doc);
  annotationUploads_.push_back(
      {{"id_user", m.id}, {"id_konten", id}, {"items", doc["data"].size()}, {"time", nowText()}});
  send(res, envelope("200", "Anotasi berhasil disimpan"));
}

void DemoService::copyText(Member &m, const httplib::Request &req, httplib::Response &res) {
  Json doc;
  std::string id;
  if (!readDocument(req, res, doc, id)) return;
  // Writes one log entry per element of data. A missing page or text, or an element that is not an
  // object, gives null.
  for (const Json &rec : doc["data"]) {
    Json r;
    r["id_user"] = m.id;
    r["id_konten"] = id;
    r["page"] = rec.contains("page") ? rec["page"] : Json();
    r["text"] = rec.contains("text") ? rec["text"] : Json();
    copyLogs_.push_back(r);
  }
  send(res, envelope("200", "Log salin teks tersimpan"));
}

void DemoService::updateReadStatus(Member &m, const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_baca", "status"}, f)) return;
  const auto status = toInt(f["status"]);
  if (!status || *status < 0) return refuse(res, "400", "status tidak valid");
  auto it = loans_.find(trim(f["id_baca"]));
  if (it == loans_.end() || it->second.idUser != m.id) return refuse(res, "404", "Peminjaman tidak ditemukan");
  Loan &loan = it->second;
  // The report is logged before the state check, so reports on inactive loans still appear, with
  // their loan_state.
  readStatus_.push_back({{"id_user", m.id}, {"id_baca", loan.idBaca}, {"id_konten", loan.idKonten},
                         {"status", *status}, {"loan_state", loan.state}, {"time", nowText()}});
  if (loan.state != "open") return refuse(res, "500", "Peminjaman sudah tidak aktif");
  loan.lastActivity = std::chrono::steady_clock::now();
  // Status 0 takes the loan out of the open count, freeing the member's slot and a copy of stock.
  // Later reports on it are refused. Any other status only keeps the loan from expiring.
  if (*status == 0) loan.state = "idle";  // the reader gave the book back after idling
  send(res, envelope("200", "Status baca diperbarui"));
}

// Not wrapped in signedIn, so it takes mu_ itself before authorize, which needs it held. Unlike
// the signed-in routes it sets the HTTP status too: 403 for a failed sign-in or another member's
// path, 404 when nothing is stored.
void DemoService::annotationFile(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) {
    res.status = 403;
    return;
  }
  if (m->id != req.matches[1].str()) {
    res.status = 403;
    return refuse(res, "403", "Anotasi milik anggota lain");
  }
  auto it = annotations_.find({m->id, req.matches[2].str()});
  if (it == annotations_.end()) {
    res.status = 404;
    return refuse(res, "404", "Anotasi tidak ditemukan");
  }
  res.set_content(it->second, kJsonType);
}

}  // namespace demo
