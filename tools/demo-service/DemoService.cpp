// The service object: its state, the frame every protocol route runs in
// (UTF-8 check, request log, faults, errors) and the member sign-in check.
#include "DemoService.h"

#include <cstdint>
#include <exception>
#include <string_view>

#include "DemoShared.h"

namespace demo {

namespace {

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

}  // namespace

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

DemoService::Handler DemoService::bound(Endpoint fn) {
  return [this, fn](const httplib::Request &q, httplib::Response &r) { (this->*fn)(q, r); };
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

// ---------------------------------------------------------------- routes

void DemoService::install(httplib::Server &server) {
  installAccountRoutes(server);
  installCatalogueRoutes(server);
  installLoanRoutes(server);
  installTestHooks(server);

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

}  // namespace demo
