// Start-up, accounts and regions: the version check, the partner, signing
// in and out, password resets, registration and the region lists.
#include <algorithm>
#include <cstdio>
#include <random>

#include "Catalogue.h"
#include "DemoShared.h"

namespace demo {

namespace {
// The code a client must send as "kode" to the version check; any other value is answered 404
// before the version number is looked at.
const char *kAppCode = "PGR58216c4";
}  // namespace

// Built once on first call as a function-local static and handed out by reference, so every caller
// sees the same two entries.
const std::vector<DemoAccount> &demoAccounts() {
  static const std::vector<DemoAccount> accounts = {
      {"1001", "demo@tavirel.id", "demo1234", "Pembaca Demo", "1"},
      {"1002", "guru@tavirel.id", "guru1234", "Ibu Guru Demo", "2"},
  };
  return accounts;
}

// Handlers wrapped with signedIn take the session's Member, so here only logout needs a signed-in
// caller. The province list has no path parameter, while the three lower levels capture the parent
// region's id as regex group 1, which regionList reads as req.matches[1].
void DemoService::installAccountRoutes(httplib::Server &server) {
  route(server, "POST", "/api/wl/checkAppVersion", bound(&DemoService::checkAppVersion));
  route(server, "GET", "/api/wl/mitra", bound(&DemoService::mitra));
  route(server, "POST", "/api/wl/executeLogin", bound(&DemoService::executeLogin));
  route(server, "POST", "/api/wl/executeLogout", signedIn(&DemoService::executeLogout));
  route(server, "POST", "/api/wl/forgotPassword", bound(&DemoService::forgotPassword));
  route(server, "POST", "/api/wl/executeRegistration", bound(&DemoService::executeRegistration));
  route(server, "GET", "/api/generic/provinsi",
        [this](const httplib::Request &q, httplib::Response &r) { regionList(q, r, "provinsi"); });
  // Each lambda captures its own copy of the level name, because the loop variable is gone once
  // the loop has finished.
  for (const char *level : {"kota", "kecamatan", "kelurahan"}) {
    const std::string l = level;
    route(server, "GET", "/api/generic/" + l + "/([^/]+)",
          [this, l](const httplib::Request &q, httplib::Response &r) { regionList(q, r, l); });
  }
}

// Checks run in this order: required fields, app code, then the version number, and only then the
// configured answer. With currentVersion "12": versi "10" gets 300 with the update URL, "12" gets
// 200, "13" or "abc" gets 400, and versionAnswer "refuse" turns any accepted version into 403.
void DemoService::checkAppVersion(const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"kode", "os", "versi"}, f)) return;
  if (f["kode"] != kAppCode) return refuse(res, "404", "Aplikasi tidak dikenal: " + f["kode"]);
  const auto versi = toInt(f["versi"]);
  // A currentVersion that is not a number counts as 0, so every positive versi is then refused as
  // unknown.
  const auto current = toInt(options_.currentVersion).value_or(0);
  if (!versi || *versi > current) return refuse(res, "400", "Versi aplikasi tidak dikenal: " + f["versi"]);
  Json j;
  if (options_.versionAnswer == "refuse") {
    return refuse(res, "403", "Versi aplikasi ini tidak lagi didukung. Silakan unduh versi terbaru.");
  }
  // A versionAnswer of "300" asks for an update even when the client already reports the current
  // version.
  if (options_.versionAnswer == "300" || *versi < current) {
    j = envelope("300", "Versi baru aplikasi telah tersedia. Perbarui sekarang?");
    j["url"] = options_.updateUrl;
    return send(res, j);
  }
  send(res, envelope("200", "Versi aplikasi terbaru"));
}

void DemoService::mitra(const httplib::Request &req, httplib::Response &res) {
  // A request without a CLIENTID header is answered; only a non-empty, different partner id is
  // refused.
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
  // Only the intro picture is an absolute URL built from the request's base; the logo fields are
  // bare file names.
  d["foto_intro"] = base + "/prod/img/logo/intro.svg";
  // The job choices travel as one semicolon-separated string.
  d["daftar_pekerjaan"] = "Pelajar;Mahasiswa;Guru / Dosen;PNS;TNI / Polri;Karyawan Swasta;Wiraswasta;Lainnya";
  send(res, envelope("200", "OK", d));
}

void DemoService::executeLogin(const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"user", "pass", "uuid"}, f)) return;
  // mu_ stays held to the end of the handler and covers members_, loans_, logins_ and
  // tokenCounter_.
  std::lock_guard lock(mu_);
  Member *m = nullptr;
  // Emails are compared case-insensitively against the trimmed input; if two members shared an
  // address, the last one in map order would win.
  for (auto &[id, member] : members_)
    if (lower(member.email) == lower(trim(f["user"]))) m = &member;
  // An unknown email and a wrong password get the same answer; the password is compared exactly,
  // untrimmed.
  if (!m || m->password != f["pass"]) return refuse(res, "500", "Email atau password salah");
  // Each sign-in issues a fresh token: the previous device's token stops working.
  std::random_device rd;
  // Two 8-digit random hex words plus a 16-digit hex counter make 32 characters, which fit in 48
  // with the terminator. The pre-incremented counter keeps tokens distinct even if the random part
  // repeats.
  char token[48];
  std::snprintf(token, sizeof token, "%08x%08x%016llx", rd(), rd(),
                static_cast<unsigned long long>(++tokenCounter_));
  // Only a change of device closes loans: a first sign-in (empty uuid) or a sign-in from the same
  // uuid leaves open loans alone.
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

void DemoService::executeLogout(Member &m, const httplib::Request &req, httplib::Response &res) {
  auto id = param(req, "id_user");
  if (id && *id != m.id) return refuse(res, "400", "id_user tidak sesuai dengan sesi");
  // Only the token is cleared; the uuid stays, so a later sign-in from another device still marks
  // this device's loans "replaced".
  m.token.clear();
  send(res, envelope("200", "Logout berhasil"));
}

// Every request is logged, known or not, before the answer is chosen; no mail is sent in this
// code.
void DemoService::forgotPassword(const httplib::Request &req, httplib::Response &res) {
  std::map<std::string, std::string> f;
  if (!require(req, res, {"username"}, f)) return;
  std::lock_guard lock(mu_);
  const std::string email = lower(trim(f["username"]));
  const bool known = std::any_of(members_.begin(), members_.end(),
                                 [&](const auto &kv) { return lower(kv.second.email) == email; });
  // The username is logged as sent, although the lookup used its trimmed, lower-cased form.
  passwordResets_.push_back({{"username", f["username"]}, {"known", known}, {"time", nowText()}});
  if (!known) return refuse(res, "500", "Email tidak terdaftar");
  send(res, envelope("200", "Tautan untuk mengatur ulang password telah dikirim ke " + f["username"]));
}

// Expects multipart form data: the registration JSON in the "data" part plus two photo parts.
// Field checks happen before mu_ is taken.
void DemoService::executeRegistration(const httplib::Request &req, httplib::Response &res) {
  const std::string client = req.get_header_value("CLIENTID");
  if (!client.empty() && client != kPartnerId) return refuse(res, "403", "Mitra tidak dikenal");
  if (!req.is_multipart_form_data() || !req.has_file("data"))
    return refuse(res, "400", "Data registrasi tidak ditemukan");
  Json data = parseBody(req.get_file_value("data").content);
  if (!data.is_object()) return refuse(res, "400", "Data registrasi bukan JSON yang valid");
  // A missing or non-string field yields an empty string, so it fails the required-field check
  // instead of throwing.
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
  // The length is counted in bytes after trimming.
  if (field("password").size() < 6) return refuse(res, "400", "Password minimal 6 karakter");
  if (field("gender") != "L" && field("gender") != "P") return refuse(res, "400", "Jenis kelamin tidak valid");
  const Catalogue &cat = Catalogue::instance();
  auto inList = [](const std::vector<Region> &list, const std::string &id) {
    return std::any_of(list.begin(), list.end(), [&](const Region &r) { return r.id == id; });
  };
  // Returns a copy, or an empty list when the parent id is unknown, so an unknown parent makes the
  // child check fail.
  auto sub = [](const std::map<std::string, std::vector<Region>> &m, const std::string &k) {
    auto it = m.find(k);
    return it == m.end() ? std::vector<Region>{} : it->second;
  };
  // Each level must be a child of the level above. A valid city id that belongs to a different
  // province is still refused.
  if (!inList(cat.provinces, field("id_provinsi")) || !inList(sub(cat.cities, field("id_provinsi")), field("id_kota")) ||
      !inList(sub(cat.districts, field("id_kota")), field("id_kecamatan")) ||
      !inList(sub(cat.villages, field("id_kecamatan")), field("id_kelurahan")))
    return refuse(res, "400", "Wilayah yang dipilih tidak valid");
  for (const char *photo : {"foto_identitas", "photo"}) {
    if (!req.has_file(photo) || req.get_file_value(photo).content.empty())
      return refuse(res, "400", std::string("Foto '") + photo + "' wajib diunggah");
  }
  // The duplicate check and the insert happen under one lock, so two concurrent registrations
  // cannot both add the same email.
  std::lock_guard lock(mu_);
  for (const auto &[id, m] : members_)
    if (lower(m.email) == lower(email)) return refuse(res, "500", "Email sudah terdaftar");
  Member m;
  // Ids come from a counter; the post-increment hands out the current value and moves the counter
  // on.
  m.id = std::to_string(nextMember_++);
  m.email = email;
  m.password = field("password");
  m.nama = field("nama");
  m.level = "1";
  // The stored profile is the whole submitted object without the password field.
  m.profile = data;
  m.profile.erase("password");
  members_[m.id] = m;
  Json rec;
  rec["id_user"] = m.id;
  rec["data"] = m.profile;
  // Only each photo's name, type and byte size are recorded, not its contents.
  for (const char *photo : {"foto_identitas", "photo"}) {
    const auto &f = req.get_file_value(photo);
    rec[photo] = {{"filename", f.filename}, {"content_type", f.content_type}, {"size", f.content.size()}};
  }
  registrations_.push_back(rec);
  send(res, envelope("200", "Registrasi berhasil"));
}

// "provinsi" ignores the path. For the other levels, the parent id captured from the path selects
// the child list.
void DemoService::regionList(const httplib::Request &req, httplib::Response &res, const std::string &level) {
  const Catalogue &cat = Catalogue::instance();
  const std::vector<Region> *list = &cat.provinces;
  // Its address marks "parent not found", so an unknown parent answers 404, while a known parent
  // with no children answers 200 with an empty array.
  static const std::vector<Region> none;
  if (level != "provinsi") {
    // Any level other than "kota" or "kecamatan" reads the village map.
    const auto &m = level == "kota" ? cat.cities : level == "kecamatan" ? cat.districts : cat.villages;
    auto it = m.find(req.matches[1].str());
    list = it == m.end() ? &none : &it->second;
  }
  Json data = Json::array();
  for (const Region &r : *list) data.push_back({{"id", r.id}, {"nama", r.nama}});
  if (list == &none) return send(res, envelope("404", "Wilayah tidak ditemukan", data));
  send(res, envelope("200", "OK", data));
}

}  // namespace demo
