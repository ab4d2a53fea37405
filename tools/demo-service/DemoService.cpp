#include "DemoService.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <string_view>
#include <random>
#include <thread>

#include "Catalogue.h"
#include "Images.h"

namespace demo {

namespace {

const char *kJsonType = "application/json; charset=utf-8";
const char *kAppCode = "PGR58216c4";
const char *kPartnerId = "552";

Json envelope(const std::string &code, const std::string &msg, Json data = Json::object()) {
  Json j;
  j["code"] = code;
  j["msg"] = msg;
  j["data"] = std::move(data);
  return j;
}

// Written JSON never throws on a stored text that is not UTF-8 (a recorded
// binary body, say): such bytes come out as U+FFFD.
std::string jsonText(const Json &j, int indent = -1) {
  return j.dump(indent, indent < 0 ? ' ' : '\t', false, Json::error_handler_t::replace);
}

void send(httplib::Response &res, const Json &body) { res.set_content(jsonText(body), kJsonType); }

void refuse(httplib::Response &res, const std::string &code, const std::string &msg) {
  send(res, envelope(code, msg));
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMinOf[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinOf[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Everything of a request that is text: path, headers, parameters, and the
// body unless it is multipart (whose files are bytes; its text fields count).
// With `body` false only what is known before the body is read.
bool requestIsUtf8(const httplib::Request &req, bool body) {
  if (!validUtf8(req.method) || !validUtf8(req.path) || !validUtf8(req.target)) return false;
  for (const auto &[k, v] : req.headers)
    if (!validUtf8(k) || !validUtf8(v)) return false;
  for (const auto &[k, v] : req.params)
    if (!validUtf8(k) || !validUtf8(v)) return false;
  if (!body) return true;
  if (req.is_multipart_form_data()) {
    for (const auto &[name, f] : req.files)
      if (!validUtf8(name) || !validUtf8(f.filename) || (f.filename.empty() && !validUtf8(f.content))) return false;
    return true;
  }
  return validUtf8(req.body);
}

const char *kNotUtf8 = "Permintaan berisi teks yang bukan UTF-8";

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A form field or query parameter; nullopt when absent.
std::optional<std::string> param(const httplib::Request &req, const char *name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

// Reads the listed fields or answers "400" naming the first one missing.
bool require(const httplib::Request &req, httplib::Response &res, std::initializer_list<const char *> names,
             std::map<std::string, std::string> &out) {
  for (const char *n : names) {
    auto v = param(req, n);
    if (!v || trim(*v).empty()) {
      refuse(res, "400", std::string("Parameter '") + n + "' wajib diisi");
      return false;
    }
    out[n] = *v;
  }
  return true;
}

std::optional<int> toInt(const std::string &s) {
  const std::string t = trim(s);
  if (t.empty() || t.size() > 9) return std::nullopt;
  std::size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return std::nullopt;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  return std::stoi(t);
}

int pageParam(const httplib::Request &req) {
  auto p = param(req, "page");
  auto n = p ? toInt(*p) : std::nullopt;
  return n && *n > 0 ? *n : 1;
}

std::string htmlEscape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string digitsOnly(const std::string &s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Where a path's last request is filed in the state: the endpoint, not its ids.
std::string endpointKey(const std::string &path) {
  static const char *prefixes[] = {"/api/generic/kota/", "/api/generic/kecamatan/", "/api/generic/kelurahan/",
                                   "/pc/pgr/", "/pc/anotasi/", "/prod/img/"};
  for (const char *p : prefixes) {
    const std::string pre = p;
    if (path.rfind(pre, 0) == 0) return pre.substr(0, pre.size() - 1);
  }
  return path;
}

// A page of items as the list endpoints answer it.
template <class T>
std::vector<T> pageOf(const std::vector<T> &all, int page, int size) {
  std::vector<T> out;
  const std::size_t start = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(size);
  for (std::size_t i = start; i < all.size() && i < start + static_cast<std::size_t>(size); ++i) out.push_back(all[i]);
  return out;
}

void pushFront(std::vector<std::string> &list, const std::string &id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
  list.insert(list.begin(), id);
}

std::string nowText() {
  const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char buf[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

const std::vector<DemoAccount> &demoAccounts() {
  static const std::vector<DemoAccount> accounts = {
      {"1001", "demo@tavirel.id", "demo1234", "Pembaca Demo", "1"},
      {"1002", "guru@tavirel.id", "guru1234", "Ibu Guru Demo", "2"},
  };
  return accounts;
}

DemoService::DemoService(DemoOptions options) : options_(std::move(options)) { initState(); }

void DemoService::initState() {
  members_.clear();
  for (const DemoAccount &a : demoAccounts()) {
    Member m;
    m.id = a.id, m.email = a.email, m.password = a.password, m.nama = a.nama, m.level = a.level;
    members_[m.id] = m;
  }
  loans_.clear();
  nextLoan_ = 5001;
  nextMember_ = 2001;
  lastPage_.clear();
  annotations_.clear();
  lastRead_.clear();
  lastView_.clear();
  readCount_.clear();
  returns_ = annotationUploads_ = copyLogs_ = readStatus_ = registrations_ = passwordResets_ = logins_ =
      Json::array();
  lastRequests_ = Json::object();
  faults_.clear();
  authFailedNext_ = 0;
}

void DemoService::reset() {
  std::lock_guard lock(mu_);
  initState();
}

std::string DemoService::baseUrl(const httplib::Request &req) const {
  const std::string host = req.get_header_value("Host");
  if (host.empty()) return options_.publicBase;
  return std::string(options_.https ? "https://" : "http://") + host;
}

// ---------------------------------------------------------------- framing

void DemoService::route(httplib::Server &server, const std::string &method, const std::string &pattern,
                        Handler h) {
  auto wrapped = [this, h](const httplib::Request &req, httplib::Response &res) {
    // The body and form fields are read by now; the rest was checked before routing.
    if (!requestIsUtf8(req, true)) {
      res.status = 400;
      return refuse(res, "400", kNotUtf8);
    }
    record(req);
    if (applyFaults(req, res)) return;
    try {
      h(req, res);
    } catch (const std::exception &e) {
      res.status = 200;
      refuse(res, "500", std::string("Kesalahan pada layanan: ") + e.what());
    }
  };
  if (method == "GET") server.Get(pattern, wrapped);
  else server.Post(pattern, wrapped);
}

void DemoService::record(const httplib::Request &req) {
  Json r;
  r["method"] = req.method;
  r["path"] = req.path;
  r["time"] = nowText();
  Json headers = Json::object();
  for (const auto &[k, v] : req.headers) {
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    headers[k] = v;
  }
  r["headers"] = headers;
  Json params = Json::object();
  for (const auto &[k, v] : req.params) params[k] = v;
  r["params"] = params;
  if (req.is_multipart_form_data()) {
    Json parts = Json::array();
    for (const auto &[name, f] : req.files) {
      Json p;
      p["name"] = name;
      p["filename"] = f.filename;
      p["content_type"] = f.content_type;
      p["size"] = f.content.size();
      if (f.filename.empty() && f.content.size() < 65536) p["content"] = f.content;
      parts.push_back(p);
    }
    r["parts"] = parts;
  } else if (!req.body.empty() && req.get_header_value("Content-Type").find("json") != std::string::npos) {
    Json body = Json::parse(req.body, nullptr, false);
    r["body"] = body.is_discarded() ? Json(req.body.substr(0, 65536)) : body;
  } else if (!req.body.empty()) {
    r["body"] = req.body.substr(0, 65536);
  }
  std::lock_guard lock(mu_);
  const std::string key = endpointKey(req.path);
  const int count = lastRequests_.contains(key) ? lastRequests_[key].value("count", 0) : 0;
  r["count"] = count + 1;
  lastRequests_[key] = r;
}

bool DemoService::applyFaults(const httplib::Request &req, httplib::Response &res) {
  Fault hit;
  bool found = false;
  bool authFailed = false;
  {
    std::lock_guard lock(mu_);
    for (Fault &f : faults_) {
      const bool match = !f.path.empty() && f.path.back() == '*'
                             ? req.path.rfind(f.path.substr(0, f.path.size() - 1), 0) == 0
                             : req.path == f.path;
      if (!match || f.remaining == 0) continue;
      if (f.remaining > 0) --f.remaining;
      hit = f;
      found = true;
      break;
    }
    static const char *noAuth[] = {"/api/wl/checkAppVersion", "/api/wl/mitra", "/api/wl/executeLogin",
                                   "/api/wl/forgotPassword", "/api/wl/executeRegistration"};
    const bool memberEndpoint =
        (req.path.rfind("/api/wl/", 0) == 0 &&
         std::none_of(std::begin(noAuth), std::end(noAuth), [&](const char *p) { return req.path == p; })) ||
        req.path.rfind("/pc/anotasi/", 0) == 0;
    if (authFailedNext_ > 0 && memberEndpoint) {
      --authFailedNext_;
      authFailed = true;
    }
  }
  if (found && hit.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hit.delayMs));
  if (found && hit.drop) {
    // Headers promise a body that never comes: the client sees a broken transfer.
    res.set_content_provider(4096, kJsonType, [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
    return true;
  }
  if (found && hit.status > 0) {
    res.status = hit.status;
    res.set_content("<html><body><h1>" + std::to_string(hit.status) + "</h1></body></html>", "text/html");
    return true;
  }
  if (found && hit.malformed) {
    res.set_content("{\"code\":\"200\",\"msg\":\"OK\",\"data\":[{\"id\":", kJsonType);
    return true;
  }
  if (authFailed) {
    refuse(res, "500", "Auth Failed");
    return true;
  }
  return false;
}

DemoService::Member *DemoService::authorize(const httplib::Request &req, httplib::Response &res) {
  const std::string client = req.get_header_value("CLIENTID");
  if (!client.empty() && client != kPartnerId) {
    refuse(res, "403", "Mitra tidak dikenal");
    return nullptr;
  }
  const std::string key = req.get_header_value("KEY");
  const std::string user = req.get_header_value("USERID");
  if (key.empty() || user.empty()) {
    refuse(res, "401", "Silakan masuk terlebih dahulu");
    return nullptr;
  }
  auto it = members_.find(user);
  if (it == members_.end() || it->second.token.empty() || it->second.token != key) {
    // A token that is no longer the member's: signed in elsewhere or signed out.
    refuse(res, "500", "Auth Failed");
    return nullptr;
  }
  return &it->second;
}

void DemoService::expireIdleLoans() {
  const auto now = std::chrono::steady_clock::now();
  for (auto &[id, loan] : loans_)
    if (loan.state == "open" && now - loan.lastActivity > std::chrono::minutes(options_.loanIdleMinutes))
      loan.state = "expired";
}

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

int DemoService::stokOf(const std::string &bookId) const {
  const Book *b = Catalogue::instance().find(bookId);
  if (!b) return 0;
  return std::max(0, b->qty - b->lentElsewhere - openLoansOfBook(bookId));
}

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

Json DemoService::chartEntry(const std::string &bookId) const {
  const Book &b = *Catalogue::instance().find(bookId);
  Json j = card(bookId);
  j["penerbit"] = b.penerbit;
  j["isbn"] = b.isbn;
  j["sinopsis"] = b.sinopsis;
  return j;
}

// ---------------------------------------------------------------- routes

void DemoService::install(httplib::Server &server) {
  using namespace std::placeholders;
  auto bind = [this](void (DemoService::*fn)(const httplib::Request &, httplib::Response &)) {
    return [this, fn](const httplib::Request &q, httplib::Response &r) { (this->*fn)(q, r); };
  };
  route(server, "POST", "/api/wl/checkAppVersion", bind(&DemoService::checkAppVersion));
  route(server, "GET", "/api/wl/mitra", bind(&DemoService::mitra));
  route(server, "POST", "/api/wl/executeLogin", bind(&DemoService::executeLogin));
  route(server, "POST", "/api/wl/executeLogout", bind(&DemoService::executeLogout));
  route(server, "POST", "/api/wl/forgotPassword", bind(&DemoService::forgotPassword));
  route(server, "POST", "/api/wl/executeRegistration", bind(&DemoService::executeRegistration));
  route(server, "GET", "/api/wl/listBanner", bind(&DemoService::listBanner));
  route(server, "GET", "/api/wl/menu", bind(&DemoService::menu));
  route(server, "POST", "/api/wl/listHomepage", bind(&DemoService::listHomepage));
  route(server, "POST", "/api/wl/listHomepageDetail", bind(&DemoService::listHomepageDetail));
  route(server, "POST", "/api/wl/listContentCategory",
        [this](const httplib::Request &q, httplib::Response &r) { listContentCategory(q, r, false); });
  route(server, "POST", "/api/wl/listContentSubCategory",
        [this](const httplib::Request &q, httplib::Response &r) { listContentCategory(q, r, true); });
  for (const char *kind : {"TopRead", "LastRead", "LastView"}) {
    const std::string k = kind;
    route(server, "POST", "/api/wl/list" + k,
          [this, k](const httplib::Request &q, httplib::Response &r) { chart(q, r, k); });
  }
  route(server, "POST", "/api/wl/detailKonten", bind(&DemoService::detailKonten));
  route(server, "POST", "/api/wl/searching", bind(&DemoService::searching));
  route(server, "POST", "/api/wl/searchingKalimat", bind(&DemoService::searchingKalimat));
  route(server, "POST", "/api/wl/requestBaca", bind(&DemoService::requestBaca));
  route(server, "POST", "/api/wl/bookReturn", bind(&DemoService::bookReturn));
  route(server, "POST", "/api/wl/saveAnotasi", bind(&DemoService::saveAnotasi));
  route(server, "POST", "/api/wl/copyText", bind(&DemoService::copyText));
  route(server, "POST", "/api/wl/updateReadStatus", bind(&DemoService::updateReadStatus));
  route(server, "GET", "/api/generic/provinsi",
        [this](const httplib::Request &q, httplib::Response &r) { regionList(q, r, "provinsi"); });
  for (const char *level : {"kota", "kecamatan", "kelurahan"}) {
    const std::string l = level;
    route(server, "GET", "/api/generic/" + l + "/([^/]+)",
          [this, l](const httplib::Request &q, httplib::Response &r) { regionList(q, r, l); });
  }
  route(server, "GET", "/pc/pgr/([^/]+)", bind(&DemoService::bookFile));
  route(server, "GET", "/pc/anotasi/([^/]+)/([^/]+)\\.json", bind(&DemoService::annotationFile));
  route(server, "GET", "/prod/img/(cover|banner|logo)/([^/]+)", bind(&DemoService::image));

  // Test hooks, outside the protocol: never recorded, never faulted.
  server.Get("/__demo/state", [this](const httplib::Request &, httplib::Response &r) {
    r.set_content(jsonText(stateJson(), 1), kJsonType);
  });
  server.Post("/__demo/reset", [this](const httplib::Request &, httplib::Response &r) {
    reset();
    send(r, envelope("200", "State reset"));
  });
  server.Post("/__demo/fault", bind(&DemoService::adminFault));
  server.Delete("/__demo/fault", [this](const httplib::Request &, httplib::Response &r) {
    std::lock_guard lock(mu_);
    faults_.clear();
    authFailedNext_ = 0;
    send(r, envelope("200", "Faults cleared"));
  });

  // A request whose path, headers or query are not UTF-8 is refused before
  // anything looks at it.
  server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
    if (requestIsUtf8(req, false)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 400;
    refuse(res, "400", kNotUtf8);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Runs outside the server's exception guard: it must not throw.
  server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
    if (req.path.rfind("/api/", 0) == 0 && res.body.empty())
      send(res, envelope(std::to_string(res.status), "Endpoint tidak dikenal: " + req.method + " " + req.path));
  });
  // Whatever a handler outside the protocol's routes throws becomes an answer.
  server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception &e) {
      what = e.what();
    } catch (...) {
    }
    res.status = 500;
    refuse(res, "500", "Kesalahan pada layanan: " + what);
  });
}

void DemoService::adminFault(const httplib::Request &req, httplib::Response &res) {
  Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object()) return refuse(res, "400", "Body must be a JSON object");
  std::lock_guard lock(mu_);
  if (body.contains("auth_failed_next")) authFailedNext_ = body.value("auth_failed_next", 0);
  if (body.contains("path")) {
    Fault f;
    f.path = body.value("path", "");
    f.delayMs = body.value("delay_ms", 0);
    f.status = body.value("status", 0);
    f.malformed = body.value("malformed", false);
    f.drop = body.value("drop", false);
    f.remaining = body.value("times", -1);
    faults_.push_back(f);
  }
  send(res, envelope("200", "Fault set"));
}

Json DemoService::stateJson() const {
  std::lock_guard lock(mu_);
  Json s;
  Json members = Json::array();
  for (const auto &[id, m] : members_) {
    Json j;
    j["id_user"] = m.id;
    j["email"] = m.email;
    j["nama"] = m.nama;
    j["level"] = m.level;
    j["signed_in"] = !m.token.empty();
    j["uuid"] = m.uuid;
    members.push_back(j);
  }
  s["members"] = members;
  Json loans = Json::array();
  for (const auto &[id, l] : loans_) {
    Json j;
    j["id_baca"] = l.idBaca;
    j["id_user"] = l.idUser;
    j["id_konten"] = l.idKonten;
    j["state"] = l.state;
    j["page_index"] = l.pageIndex;
    loans.push_back(j);
  }
  s["loans"] = loans;
  Json annotations = Json::array();
  for (const auto &[key, doc] : annotations_) {
    Json j;
    j["id_user"] = key.first;
    j["id_konten"] = key.second;
    j["document"] = Json::parse(doc, nullptr, false);
    annotations.push_back(j);
  }
  s["annotations"] = annotations;
  Json pages = Json::array();
  for (const auto &[key, page] : lastPage_) pages.push_back({{"id_user", key.first}, {"id_konten", key.second}, {"page_index", page}});
  s["last_pages"] = pages;
  s["returns"] = returns_;
  s["annotation_uploads"] = annotationUploads_;
  s["copy_logs"] = copyLogs_;
  s["read_status"] = readStatus_;
  s["registrations"] = registrations_;
  s["password_resets"] = passwordResets_;
  s["logins"] = logins_;
  s["last_requests"] = lastRequests_;
  return s;
}

// ---------------------------------------------------------------- account

void DemoService::checkAppVersion(const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"kode", "os", "versi"}, f)) return;
  if (f["kode"] != kAppCode) return refuse(res, "404", "Aplikasi tidak dikenal: " + f["kode"]);
  const auto versi = toInt(f["versi"]);
  const auto current = toInt(options_.currentVersion).value_or(0);
  if (!versi || *versi > current) return refuse(res, "400", "Versi aplikasi tidak dikenal: " + f["versi"]);
  Json j;
  if (options_.versionAnswer == "refuse") {
    return refuse(res, "403", "Versi aplikasi ini tidak lagi didukung. Silakan unduh versi terbaru.");
  }
  if (options_.versionAnswer == "300" || *versi < current) {
    j = envelope("300", "Versi baru aplikasi telah tersedia. Perbarui sekarang?");
    j["url"] = options_.updateUrl;
    return send(res, j);
  }
  send(res, envelope("200", "Versi aplikasi terbaru"));
}

void DemoService::mitra(const httplib::Request &req, httplib::Response &res) {
  const std::string client = req.get_header_value("CLIENTID");
  if (!client.empty() && client != kPartnerId) return refuse(res, "404", "Mitra tidak ditemukan");
  const std::string base = baseUrl(req);
  Json d;
  d["id_mitra"] = kPartnerId;
  d["nama"] = "Digital Library Tavirel";
  d["logo"] = "logo.svg";
  d["logo_login"] = "logo_login.svg";
  d["warna_header"] = "#1f4e79";
  d["warna_button_login"] = "#2e75b6";
  d["warna_hover_button_login"] = "#1f4e79";
  d["warna_hover_baca"] = "#f0b400";
  d["keterangan_intro"] =
      "<h4>Selamat datang di Perpustakaan Digital Tavirel</h4><p>Pinjam hingga <b>tiga buku</b> sekaligus, "
      "baca di mana saja, beri anotasi dan kutip dengan sitasi yang rapi. Buku yang tidak disentuh selama "
      "tiga puluh menit akan dikembalikan secara otomatis.</p>";
  d["foto_intro"] = base + "/prod/img/logo/intro.svg";
  d["daftar_pekerjaan"] = "Pelajar;Mahasiswa;Guru / Dosen;PNS;TNI / Polri;Karyawan Swasta;Wiraswasta;Lainnya";
  send(res, envelope("200", "OK", d));
}

void DemoService::executeLogin(const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"user", "pass", "uuid"}, f)) return;
  std::lock_guard lock(mu_);
  Member *m = nullptr;
  for (auto &[id, member] : members_)
    if (lower(member.email) == lower(trim(f["user"]))) m = &member;
  if (!m || m->password != f["pass"]) return refuse(res, "500", "Email atau password salah");
  // Each sign-in issues a fresh token: the previous device's token stops working.
  std::random_device rd;
  char token[48];
  std::snprintf(token, sizeof token, "%08x%08x%016llx", rd(), rd(),
                static_cast<unsigned long long>(++tokenCounter_));
  if (!m->uuid.empty() && m->uuid != f["uuid"]) {
    // Loans of the other device can no longer be returned from there.
    for (auto &[id, loan] : loans_)
      if (loan.idUser == m->id && loan.state == "open") loan.state = "replaced";
  }
  m->token = token;
  m->uuid = f["uuid"];
  logins_.push_back({{"id_user", m->id}, {"uuid", m->uuid}, {"time", nowText()}});
  Json d;
  d["id_user"] = m->id;
  d["token"] = m->token;
  d["level"] = m->level;
  d["nama"] = m->nama;
  d["email"] = m->email;
  send(res, envelope("200", "Login berhasil", d));
}

void DemoService::executeLogout(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
  auto id = param(req, "id_user");
  if (id && *id != m->id) return refuse(res, "400", "id_user tidak sesuai dengan sesi");
  m->token.clear();
  send(res, envelope("200", "Logout berhasil"));
}

void DemoService::forgotPassword(const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"username"}, f)) return;
  std::lock_guard lock(mu_);
  const std::string email = lower(trim(f["username"]));
  const bool known = std::any_of(members_.begin(), members_.end(),
                                 [&](const auto &kv) { return lower(kv.second.email) == email; });
  passwordResets_.push_back({{"username", f["username"]}, {"known", known}, {"time", nowText()}});
  if (!known) return refuse(res, "500", "Email tidak terdaftar");
  send(res, envelope("200", "Tautan untuk mengatur ulang password telah dikirim ke " + f["username"]));
}

void DemoService::executeRegistration(const httplib::Request &req, httplib::Response &res) {
  const std::string client = req.get_header_value("CLIENTID");
  if (!client.empty() && client != kPartnerId) return refuse(res, "403", "Mitra tidak dikenal");
  if (!req.is_multipart_form_data() || !req.has_file("data"))
    return refuse(res, "400", "Data registrasi tidak ditemukan");
  Json data = Json::parse(req.get_file_value("data").content, nullptr, false);
  if (!data.is_object()) return refuse(res, "400", "Data registrasi bukan JSON yang valid");
  auto field = [&](const char *k) {
    return data.contains(k) && data[k].is_string() ? trim(data[k].get<std::string>()) : std::string();
  };
  for (const char *k : {"id_mitra", "username", "password", "nama", "id_provinsi", "id_kota", "id_kecamatan",
                        "id_kelurahan", "tgl_lahir", "gender", "nomor_identitas", "jenis_identitas"}) {
    if (field(k).empty()) return refuse(res, "400", std::string("Field '") + k + "' wajib diisi");
  }
  if (field("id_mitra") != kPartnerId) return refuse(res, "400", "id_mitra tidak dikenal");
  const std::string email = field("username");
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('.', at) == std::string::npos)
    return refuse(res, "400", "Format email tidak valid");
  if (field("password").size() < 6) return refuse(res, "400", "Password minimal 6 karakter");
  if (field("gender") != "L" && field("gender") != "P") return refuse(res, "400", "Jenis kelamin tidak valid");
  const Catalogue &cat = Catalogue::instance();
  auto inList = [](const std::vector<Region> &list, const std::string &id) {
    return std::any_of(list.begin(), list.end(), [&](const Region &r) { return r.id == id; });
  };
  auto sub = [](const std::map<std::string, std::vector<Region>> &m, const std::string &k) {
    auto it = m.find(k);
    return it == m.end() ? std::vector<Region>{} : it->second;
  };
  if (!inList(cat.provinces, field("id_provinsi")) || !inList(sub(cat.cities, field("id_provinsi")), field("id_kota")) ||
      !inList(sub(cat.districts, field("id_kota")), field("id_kecamatan")) ||
      !inList(sub(cat.villages, field("id_kecamatan")), field("id_kelurahan")))
    return refuse(res, "400", "Wilayah yang dipilih tidak valid");
  for (const char *photo : {"foto_identitas", "photo"}) {
    if (!req.has_file(photo) || req.get_file_value(photo).content.empty())
      return refuse(res, "400", std::string("Foto '") + photo + "' wajib diunggah");
  }
  std::lock_guard lock(mu_);
  for (const auto &[id, m] : members_)
    if (lower(m.email) == lower(email)) return refuse(res, "500", "Email sudah terdaftar");
  Member m;
  m.id = std::to_string(nextMember_++);
  m.email = email;
  m.password = field("password");
  m.nama = field("nama");
  m.level = "1";
  m.profile = data;
  m.profile.erase("password");
  members_[m.id] = m;
  Json rec;
  rec["id_user"] = m.id;
  rec["data"] = m.profile;
  for (const char *photo : {"foto_identitas", "photo"}) {
    const auto &f = req.get_file_value(photo);
    rec[photo] = {{"filename", f.filename}, {"content_type", f.content_type}, {"size", f.content.size()}};
  }
  registrations_.push_back(rec);
  send(res, envelope("200", "Registrasi berhasil"));
}

void DemoService::regionList(const httplib::Request &req, httplib::Response &res, const std::string &level) {
  const Catalogue &cat = Catalogue::instance();
  const std::vector<Region> *list = &cat.provinces;
  static const std::vector<Region> none;
  if (level != "provinsi") {
    const auto &m = level == "kota" ? cat.cities : level == "kecamatan" ? cat.districts : cat.villages;
    auto it = m.find(req.matches[1].str());
    list = it == m.end() ? &none : &it->second;
  }
  Json data = Json::array();
  for (const Region &r : *list) data.push_back({{"id", r.id}, {"nama", r.nama}});
  if (list == &none) return send(res, envelope("404", "Wilayah tidak ditemukan", data));
  send(res, envelope("200", "OK", data));
}

// ---------------------------------------------------------------- catalogue

void DemoService::listBanner(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  if (!authorize(req, res)) return;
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

void DemoService::menu(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  if (!authorize(req, res)) return;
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

void DemoService::listHomepage(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  if (!authorize(req, res)) return;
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

void DemoService::listHomepageDetail(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  if (!authorize(req, res)) return;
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

void DemoService::listContentCategory(const httplib::Request &req, httplib::Response &res, bool sub) {
  std::lock_guard lock(mu_);
  if (!authorize(req, res)) return;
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
  for (const Book &b : cat.books)
    if (b.idDept == f["id_dept"] && (sub ? b.idSubKategori : b.idKategori) == f[idField]) data.push_back(card(b.id));
  send(res, envelope("200", "OK", data));
}

void DemoService::chart(const httplib::Request &req, httplib::Response &res, const std::string &kind) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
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
    ids = (kind == "LastRead" ? lastRead_ : lastView_)[m->id];
  }
  const auto page = pageOf(ids, pageParam(req), kPageSize);
  Json data = Json::array();
  for (const std::string &id : page) data.push_back(chartEntry(id));
  Json j = envelope("200", "OK", data);
  // The list's size; a page past its end answers 0, which ends "load more".
  j["total"] = page.empty() ? 0 : ids.size();
  send(res, j);
}

void DemoService::detailKonten(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_konten"}, f)) return;
  const Book *b = Catalogue::instance().find(trim(f["id_konten"]));
  if (!b) return refuse(res, "404", "Buku tidak ditemukan");
  pushFront(lastView_[m->id], b->id);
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
  d["cover_file"] = baseUrl(req) + "/prod/img/cover/" + b->coverFile();
  d["nama_pc_file"] = b->pdfFile();
  d["halaman_romawi"] = b->halamanRomawi;
  d["halaman_total"] = b->halamanTotal();
  d["mla_style"] = b->mla;
  d["chicago_style"] = b->chicago;
  d["turabian_style"] = b->turabian;
  d["apa_style"] = b->apa;
  d["harvard_style"] = b->harvard;
  d["ieee_style"] = b->ieee;
  send(res, envelope("200", "OK", d));
}

void DemoService::searching(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  if (!authorize(req, res)) return;
  std::map<std::string, std::string> f;
  if (!require(req, res, {"field"}, f)) return;
  const std::string keyword = lower(trim(param(req, "keyword").value_or("")));
  if (keyword.empty()) return refuse(res, "400", "Masukkan kata kunci pencarian");
  const std::string field = f["field"];
  static const char *fields[] = {"Semua", "Judul", "Penulis", "Penerbit", "ISBN"};
  if (std::none_of(std::begin(fields), std::end(fields), [&](const char *x) { return field == x; }))
    return refuse(res, "400", "Kolom pencarian tidak dikenal: " + field);
  auto has = [&](const std::string &v) { return lower(v).find(keyword) != std::string::npos; };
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
  j["total_rows"] = ids.size();
  send(res, j);
}

void DemoService::searchingKalimat(const httplib::Request &req, httplib::Response &res) {
  {
    std::lock_guard lock(mu_);
    if (!authorize(req, res)) return;
  }
  const std::string raw = trim(param(req, "keyword").value_or(""));
  if (raw.size() < 3) return refuse(res, "400", "Minimal masukkan 3-huruf");
  const std::string keyword = lower(raw);
  struct Hit {
    const Book *book;
    int page;
    std::size_t pos;
  };
  std::vector<Hit> hits;
  for (const Book &b : Catalogue::instance().books) {
    for (int p = 0; p < b.halamanTotal(); ++p) {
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
    std::size_t to = text.find(' ', std::min(text.size(), h.pos + keyword.size() + 90));
    if (to == std::string::npos) to = text.size();
    std::string snippet = (from > 0 ? "... " : "") + htmlEscape(trim(text.substr(from, h.pos - from))) + " <b>" +
                          htmlEscape(text.substr(h.pos, keyword.size())) + "</b> " +
                          htmlEscape(trim(text.substr(h.pos + keyword.size(), to - h.pos - keyword.size()))) +
                          (to < text.size() ? " ..." : "");
    Json j;
    j["id"] = h.book->id;
    j["img"] = h.book->coverFile();
    j["judul"] = h.book->judul;
    j["penulis"] = h.book->penulis;
    j["halaman"] = h.book->pageLabel(h.page);
    j["hal_txt"] = snippet;
    j["hal_idx"] = h.page;
    data.push_back(j);
  }
  Json j = envelope("200", "OK", data);
  j["total_rows"] = hits.size();
  send(res, j);
}

// ---------------------------------------------------------------- lending

void DemoService::requestBaca(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_konten"}, f)) return;
  const Book *b = Catalogue::instance().find(trim(f["id_konten"]));
  if (!b) return refuse(res, "404", "Buku tidak ditemukan");
  if (b->dept == "BUKU NON KOLEKSI") return refuse(res, "500", "Buku non koleksi tidak dapat dipinjam");
  expireIdleLoans();
  Loan *loan = nullptr;
  for (auto &[id, l] : loans_)
    if (l.idUser == m->id && l.idKonten == b->id && l.state == "open") loan = &l;
  if (!loan) {
    // Asking again for a book the member already holds gives the same loan.
    if (openLoansOf(m->id) >= kLoanLimit) return refuse(res, "500", "Anda melebihi batas baca sebanyak 3 Buku");
    if (stokOf(b->id) <= 0) return refuse(res, "500", "Stok buku sedang kosong, silakan coba lagi nanti");
    Loan l;
    l.idBaca = std::to_string(nextLoan_++);
    l.idUser = m->id;
    l.idKonten = b->id;
    loan = &(loans_[l.idBaca] = l);
    ++readCount_[b->id];
  }
  loan->lastActivity = std::chrono::steady_clock::now();
  pushFront(lastRead_[m->id], b->id);
  auto page = lastPage_.find({m->id, b->id});
  const int pageIndex = page == lastPage_.end() ? 0 : page->second;
  const bool stored = annotations_.count({m->id, b->id}) > 0;
  Json j = envelope("200", "Selamat membaca");
  j["id_baca"] = loan->idBaca;
  j["page_index"] = pageIndex;
  j["file_anotasi"] = stored ? baseUrl(req) + "/pc/anotasi/" + m->id + "/" + b->id + ".json" : std::string("0");
  j["rate"] = b->nilaiRate;
  j["data"] = {{"id_baca", loan->idBaca}, {"id_konten", b->id}, {"halaman_total", b->halamanTotal()}};
  send(res, j);
}

void DemoService::bookReturn(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_konten", "id_baca", "page_index"}, f)) return;
  auto it = loans_.find(trim(f["id_baca"]));
  if (it == loans_.end() || it->second.idUser != m->id) return refuse(res, "404", "Peminjaman tidak ditemukan");
  Loan &loan = it->second;
  if (loan.idKonten != trim(f["id_konten"])) return refuse(res, "400", "id_konten tidak sesuai dengan peminjaman");
  const auto page = toInt(f["page_index"]);
  const Book *b = Catalogue::instance().find(loan.idKonten);
  if (!page || *page < 0 || *page >= b->halamanTotal()) return refuse(res, "400", "page_index tidak valid");
  if (loan.state == "returned") return refuse(res, "500", "Buku sudah dikembalikan");
  // An idle or expired loan may still be returned: the page is worth keeping.
  loan.state = "returned";
  loan.pageIndex = *page;
  lastPage_[{m->id, loan.idKonten}] = *page;
  returns_.push_back({{"id_user", m->id}, {"id_baca", loan.idBaca}, {"id_konten", loan.idKonten},
                      {"page_index", *page}, {"time", nowText()}});
  send(res, envelope("200", "Buku berhasil dikembalikan"));
}

namespace {
// Validates the body shared by saveAnotasi and copyText.
bool readDocument(const httplib::Request &req, httplib::Response &res, Json &doc, std::string &idKonten) {
  doc = Json::parse(req.body, nullptr, false);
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

void DemoService::saveAnotasi(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
  Json doc;
  std::string id;
  if (!readDocument(req, res, doc, id)) return;
  annotations_[{m->id, id}] = jsonText(doc);
  annotationUploads_.push_back(
      {{"id_user", m->id}, {"id_konten", id}, {"items", doc["data"].size()}, {"time", nowText()}});
  send(res, envelope("200", "Anotasi berhasil disimpan"));
}

void DemoService::copyText(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
  Json doc;
  std::string id;
  if (!readDocument(req, res, doc, id)) return;
  for (const Json &rec : doc["data"]) {
    Json r;
    r["id_user"] = m->id;
    r["id_konten"] = id;
    r["page"] = rec.contains("page") ? rec["page"] : Json();
    r["text"] = rec.contains("text") ? rec["text"] : Json();
    copyLogs_.push_back(r);
  }
  send(res, envelope("200", "Log salin teks tersimpan"));
}

void DemoService::updateReadStatus(const httplib::Request &req, httplib::Response &res) {
  std::lock_guard lock(mu_);
  Member *m = authorize(req, res);
  if (!m) return;
  std::map<std::string, std::string> f;
  if (!require(req, res, {"id_baca", "status"}, f)) return;
  const auto status = toInt(f["status"]);
  if (!status || *status < 0) return refuse(res, "400", "status tidak valid");
  auto it = loans_.find(trim(f["id_baca"]));
  if (it == loans_.end() || it->second.idUser != m->id) return refuse(res, "404", "Peminjaman tidak ditemukan");
  Loan &loan = it->second;
  readStatus_.push_back({{"id_user", m->id}, {"id_baca", loan.idBaca}, {"id_konten", loan.idKonten},
                         {"status", *status}, {"loan_state", loan.state}, {"time", nowText()}});
  if (loan.state != "open") return refuse(res, "500", "Peminjaman sudah tidak aktif");
  loan.lastActivity = std::chrono::steady_clock::now();
  if (*status == 0) loan.state = "idle";  // the reader gave the book back after idling
  send(res, envelope("200", "Status baca diperbarui"));
}

// ---------------------------------------------------------------- files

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
