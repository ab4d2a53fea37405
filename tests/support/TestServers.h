#pragma once
// In-process servers for the tests that talk HTTP: one that answers per path
// and records every request, one that keeps the raw bytes of each request
// (header order, exact bodies), and one that accepts and never answers.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "ServerThread.h"
#include "ServiceClient.h"

namespace tavirel::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Exchange {
  std::string method;
  std::string path;
  Pairs headers;  // as the server saw them (sorted by name)
  std::string body;
  std::string contentType;
  // Multipart parts by name: content, type and file name.
  std::map<std::string, std::string> parts;
  std::map<std::string, std::string> partTypes;
  std::map<std::string, std::string> fileNames;
  // Query and form fields, decoded.
  std::map<std::string, std::string> fields;
  std::string header(const std::string& name) const;
  std::string form(const std::string& key) const { return fields.count(key) ? fields.at(key) : std::string(); }
};

struct Answer {
  Answer(int s = 200, std::string b = R"({"code":"200","msg":"ok"})", std::string ct = "application/json",
         std::string loc = {})
      : status(s), body(std::move(b)), contentType(std::move(ct)), location(std::move(loc)) {}
  int status;
  std::string body;
  std::string contentType;
  std::string location;  // for redirects
};

class RecordingServer {
 public:
  RecordingServer();
  ~RecordingServer();
  std::string base() const { return serving_.base(); }
  int port() const { return serving_.port(); }
  void answer(const std::string& path, Answer a);
  // Requests to this path get no answer until release().
  void stallOn(const std::string& path);
  void release();
  std::vector<Exchange> exchanges();
  // Waits (bounded) until n requests have arrived.
  bool waitFor(std::size_t n);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  httplib::Server srv_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Answer> answers_;
  std::set<std::string> stalled_;
  bool released_ = false;
  std::vector<Exchange> exchanges_;
  ServerThread serving_;
};

// Raw request as it came over the wire.
struct WireRequest {
  std::string requestLine;
  Pairs headers;  // in the order sent
  std::string body;
  std::string header(const std::string& name) const;
};

class WireRecorder {
 public:
  // `response`: the full raw HTTP answer sent to every request.
  explicit WireRecorder(std::string response);
  ~WireRecorder();
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<WireRequest> requests();

 private:
  void serve();
  std::string response_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<WireRequest> requests_;
  std::thread thread_;
};

// A listening socket nobody accepts from: connections complete in the
// kernel's backlog, and no byte ever comes back.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string rawResponse(const std::string& statusLine, const std::string& contentType, const std::string& body);
// A local port on which nothing listens.
int closedPort();
// name=value pairs of a form body, decoded, in order.
Pairs decodeForm(const std::string& body);

// A signed-in member's context against `base`.
inline ServiceContext signedIn(const std::string& base, const std::string& token = "tok-9") {
  ServiceContext c;
  c.baseUrl = base;
  c.devUUID = "0A1B2C3D";
  c.userId = "77";
  c.token = token;
  c.userLevel = "2";
  return c;
}

}  // namespace tavirel::test
