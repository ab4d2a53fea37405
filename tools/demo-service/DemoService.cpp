// The service object: its state, the frame every protocol route runs in
// (UTF-8 check, request log, faults, errors) and the member sign-in check.
#include "DemoService.h"

#include <cstdint>
#include <exception>
#include <string_view>

#include "DemoShared.h"
#include "Utf8.h"

namespace demo {

namespace {

using tavirel::isUtf8;

// Everything of a request that is text: path, headers, parameters, and the
// body unless it is multipart (whose files are bytes; its text fields count).
// With `body` false only what is known before the body is read.
bool requestIsUtf8(const httplib::Request &req, bool body) {
  if (!isUtf8(req.method) || !isUtf8(req.path) || !isUtf8(req.target)) return false;
  for (const auto &[k, v] : req.headers)
    if (!isUtf8(k) || !isUtf8(v)) return false;
  for (const auto &[k, v] : req.params)
    if (!isUtf8(k) || !isUtf8(v)) return false;
  if (!body) return true;
  if (req.is_multipart_form_data()) {
    for (const auto &[name, f] : req.files)
      if (!isUtf8(name) || !isUtf8(f.filename) || (f.filename.empty() && !isUtf8(f.content))) return false;
    return true;
  }
  return isUtf8(req.body);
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
    // Kept only for the test hooks: the log holds passwords and tokens.
    if (options_.testHooks) record(req);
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

DemoService::Handler DemoService::signedIn(MemberHandler h) {
  return [this, h = std::move(h)](const httplib::Request &q, httplib::Response &r) {
    std::lock_guard lock(mu_);
    if (Member *m = authorize(q, r)) h(*m, q, r);
  };
}

DemoService::Handler DemoService::signedIn(MemberEndpoint fn) {
  return signedIn([this, fn](Member &m, const httplib::Request &q, httplib::Response &r) { (this->*fn)(m, q, r); });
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
  if (options_.testHooks) installTestHooks(server);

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
