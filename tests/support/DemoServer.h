/*
 * DemoServer owns an httplib server, installs the demo service's routes on it and starts it on a
 * ServerThread. Tests take port() from it to build an Api. Device holds a device UUID and, after
 * Api::login, the member's id, token and level, and headers() sends them. Api opens a new client
 * for each request and turns the reply into an Answer, whose json is null whenever the body is not
 * JSON.
 */
#pragma once
// Runs the demo service in-process on a free loopback port and talks to it
// over HTTP, the way the client does.
#include <httplib.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DemoService.h"
#include "ServerThread.h"

namespace demotest {

using demo::Json;
using Fields = std::vector<std::pair<std::string, std::string>>;

class DemoServer {
 public:
  // With the test hooks, as the tests start the service.
  explicit DemoServer(demo::DemoOptions options = {}) : service_(withTestHooks(std::move(options))) {
    service_.install(server_);
    serving_.start(server_);
  }
  int port() const { return serving_.port(); }
  std::string base() const { return serving_.base(); }
  demo::DemoService &service() { return service_; }

 private:
  // Test hooks are switched on whatever options the caller passes.
  static demo::DemoOptions withTestHooks(demo::DemoOptions o) {
    o.testHooks = true;
    return o;
  }
  // Members are destroyed in reverse order, so serving_ goes first, then service_, and the server
  // last.
  httplib::Server server_;
  demo::DemoService service_;
  tavirel::test::ServerThread serving_;
};

// One device: its headers, and the member's credentials once signed in.
struct Device {
  explicit Device(std::string id) : uuid(std::move(id)) {}
  std::string uuid;
  std::string userId, token, level;

  httplib::Headers headers() const {
    // The client id and OS are fixed. Each credential header is added only when set, so before
    // sign-in only these three are sent.
    httplib::Headers h{{"CLIENTID", "552"}, {"OS", "WIN"}, {"UUID", uuid}};
    if (!token.empty()) h.emplace("KEY", token);
    if (!userId.empty()) h.emplace("USERID", userId);
    if (!level.empty()) h.emplace("USERLEVEL", level);
    return h;
  }
};

struct Answer {
  int status = 0;  // 0: no answer at all
  std::string body;
  Json json;       // null unless the body is JSON
  // Both give an empty string when the body is not a JSON object or lacks the key.
  std::string code() const { return json.is_object() ? json.value("code", "") : ""; }
  std::string msg() const { return json.is_object() ? json.value("msg", "") : ""; }
};

inline Answer toAnswer(const httplib::Result &r) {
  Answer a;
  // A request with no reply leaves status 0 and json null.
  if (!r) return a;
  a.status = r->status;
  a.body = r->body;
  // Parses without throwing; a body that is not JSON comes back discarded and is turned into null.
  a.json = Json::parse(r->body, nullptr, false);
  if (a.json.is_discarded()) a.json = nullptr;
  return a;
}

class Api {
 public:
  explicit Api(int port) : port_(port) {}

  Answer post(const std::string &path, const Fields &fields, const httplib::Headers &h = {}) {
    httplib::Client c("127.0.0.1", port_);
    httplib::Params p;
    for (const auto &[k, v] : fields) p.emplace(k, v);
    return toAnswer(c.Post(path.c_str(), h, p));
  }
  Answer postJson(const std::string &path, const std::string &body, const httplib::Headers &h = {}) {
    httplib::Client c("127.0.0.1", port_);
    return toAnswer(c.Post(path.c_str(), h, body, "application/json; charset=utf-8"));
  }
  Answer get(const std::string &path, const httplib::Headers &h = {}) {
    httplib::Client c("127.0.0.1", port_);
    return toAnswer(c.Get(path.c_str(), h));
  }
  Answer multipart(const std::string &path, const httplib::MultipartFormDataItems &items,
                   const httplib::Headers &h = {}) {
    httplib::Client c("127.0.0.1", port_);
    return toAnswer(c.Post(path.c_str(), h, items));
  }

  // Signs in on the device; returns the sign-in answer.
  Answer login(Device &d, const std::string &email, const std::string &password) {
    // Sign-in sends only the device headers, without any credentials the device may still hold.
    Answer a = post("/api/wl/executeLogin", {{"user", email}, {"pass", password}, {"uuid", d.uuid}},
                    {{"CLIENTID", "552"}, {"OS", "WIN"}, {"UUID", d.uuid}});
    // Credentials are stored only on code "200"; any other answer leaves the device as it was.
    if (a.code() == "200") {
      d.userId = a.json["data"]["id_user"];
      d.token = a.json["data"]["token"];
      d.level = a.json["data"]["level"];
    }
    return a;
  }
  // Reads the service state through the test-hook route.
  Json state() { return get("/__demo/state").json; }

 private:
  int port_;
};

}  // namespace demotest
