// The test hooks under /__demo, outside the protocol: the state dump, reset
// and injected faults, plus the request log the state dump shows.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "DemoShared.h"

namespace demo {

namespace {
// Where a path's last request is filed in the state: the endpoint, not its ids.
std::string endpointKey(const std::string &path) {
  // Checked in order, and the first matching prefix wins.
  static const char *prefixes[] = {"/api/generic/kota/", "/api/generic/kecamatan/", "/api/generic/kelurahan/",
                                   "/pc/pgr/", "/pc/anotasi/", "/prod/img/"};
  for (const char *p : prefixes) {
    const std::string pre = p;
    // The trailing slash is dropped, so "/pc/pgr/17" and "/pc/pgr/99" share the key "/pc/pgr",
    // while a path matching no prefix is its own key.
    if (path.rfind(pre, 0) == 0) return pre.substr(0, pre.size() - 1);
  }
  return path;
}
}  // namespace

// Outside the protocol: never recorded, never faulted.
void DemoService::installTestHooks(httplib::Server &server) {
  server.Get("/__demo/state", [this](const httplib::Request &, httplib::Response &r) {
    // Indent 1 writes the dump tab-indented for reading by hand.
    r.set_content(jsonText(stateJson(), 1), kJsonType);
  });
  server.Post("/__demo/reset", [this](const httplib::Request &, httplib::Response &r) {
    reset();
    send(r, envelope("200", "State reset"));
  });
  server.Post("/__demo/fault", bound(&DemoService::adminFault));
  server.Delete("/__demo/fault", [this](const httplib::Request &, httplib::Response &r) {
    // Clears the per-path faults and the pending auth failures together under the same lock that
    // applyFaults uses.
    std::lock_guard lock(mu_);
    faults_.clear();
    authFailedNext_ = 0;
    send(r, envelope("200", "Faults cleared"));
  });
}

// Only the latest request per endpoint key is kept, together with a running count of how many
// arrived.
void DemoService::record(const httplib::Request &req) {
  Json r;
  r["method"] = req.method;
  r["path"] = req.path;
  r["time"] = nowText();
  Json headers = Json::object();
  for (const auto &[k, v] : req.headers) {
    // Connection address and port entries are left out of the stored headers.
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
      // File contents are summarised by size only, and ordinary form fields keep their text when
      // it is under 64 KiB.
      if (f.filename.empty() && f.content.size() < 65536) p["content"] = f.content;
      parts.push_back(p);
    }
    r["parts"] = parts;
  } else if (!req.body.empty() && req.get_header_value("Content-Type").find("json") != std::string::npos) {
    Json body = parseBody(req.body);
    // A JSON-typed body that fails to parse is kept as its first 64 KiB of raw text.
    r["body"] = body.is_discarded() ? Json(req.body.substr(0, 65536)) : body;
  } else if (!req.body.empty()) {
    r["body"] = req.body.substr(0, 65536);
  }
  // The lock is taken only after the entry is built, so JSON work runs outside it.
  std::lock_guard lock(mu_);
  const std::string key = endpointKey(req.path);
  // Reads the previous count before the entry is overwritten, e.g. a third request to
  // "/pc/pgr/..." stores count 3.
  const int count = lastRequests_.contains(key) ? lastRequests_[key].value("count", 0) : 0;
  r["count"] = count + 1;
  lastRequests_[key] = r;
}

// Returns true when a fault has already written the response, so the normal handler must not run;
// a delay-only fault sleeps and then returns false.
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
      // remaining -1 never counts down and so means unlimited; a fault that reaches 0 stays in the
      // list but is skipped, and the first live match wins.
      if (f.remaining > 0) --f.remaining;
      hit = f;
      found = true;
      break;
    }
    static const char *noAuth[] = {"/api/wl/checkAppVersion", "/api/wl/mitra", "/api/wl/executeLogin",
                                   "/api/wl/forgotPassword", "/api/wl/executeRegistration"};
    // Member endpoints are every "/api/wl/" path except the five listed here, plus any
    // "/pc/anotasi/" path.
    const bool memberEndpoint =
        (req.path.rfind("/api/wl/", 0) == 0 &&
         std::none_of(std::begin(noAuth), std::end(noAuth), [&](const char *p) { return req.path == p; })) ||
        req.path.rfind("/pc/anotasi/", 0) == 0;
    if (authFailedNext_ > 0 && memberEndpoint) {
      // The counter is used up for a member endpoint even when a path fault below answers first.
      --authFailedNext_;
      authFailed = true;
    }
  }
  // hit is a copy made under the lock, so the sleep does not block other requests.
  if (found && hit.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hit.delayMs));
  if (found && hit.drop) {
    // Headers promise a body that never comes: the client sees a broken transfer.
    res.set_content_provider(4096, kJsonType, [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
    return true;
  }
  if (found && hit.status > 0) {
    res.status = hit.status;
    // Precedence is drop, then HTTP status, then malformed JSON, then auth failure.
    res.set_content("<html><body><h1>" + std::to_string(hit.status) + "</h1></body></html>", "text/html");
    return true;
  }
  if (found && hit.malformed) {
    // The JSON is cut off inside the first array element, so no parser can read it.
    res.set_content("{\"code\":\"200\",\"msg\":\"OK\",\"data\":[{\"id\":", kJsonType);
    return true;
  }
  if (authFailed) {
    // An HTTP 200 whose envelope carries code "500".
    refuse(res, "500", "Auth Failed");
    return true;
  }
  return false;
}

void DemoService::adminFault(const httplib::Request &req, httplib::Response &res) {
  Json body = parseBody(req.body);
  if (!body.is_object()) return refuse(res, "400", "Body must be a JSON object");
  std::lock_guard lock(mu_);
  // Replaces rather than adds to the pending auth-failure count.
  if (body.contains("auth_failed_next")) authFailedNext_ = body.value("auth_failed_next", 0);
  if (body.contains("path")) {
    Fault f;
    f.path = body.value("path", "");
    f.delayMs = body.value("delay_ms", 0);
    f.status = body.value("status", 0);
    f.malformed = body.value("malformed", false);
    f.drop = body.value("drop", false);
    // A missing "times" gives -1, which means the fault never runs out; new faults go to the end,
    // so an earlier fault for the same path is used until it is exhausted.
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
    // True whenever the member holds a non-empty token.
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
    // A stored document that is not JSON comes out as a discarded value.
    j["document"] = parseBody(doc);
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

}  // namespace demo
