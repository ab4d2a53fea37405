/*
 * Provides loopback HTTP fakes for the client tests. RecordingServer routes every GET and POST
 * through one handler, which stores the request and can hold it until release() before replying
 * with the Answer set for its path. WireRecorder accepts connections one at a time on its own
 * thread, splits the raw header bytes itself, and replies with a fixed byte string. SilentListener
 * and closedPort build on listenLocal to provide a port that never answers and a port that refuses
 * connections. decodeForm and rawResponse build and check bodies by hand.
 */
#include "TestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <strings.h>

namespace tavirel::test {
namespace {

// Compares names without regard to case and returns the first match. A header that is missing and
// one with an empty value both give "".
std::string headerOf(const Pairs& headers, const std::string& name) {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

// A socket bound to a free loopback port, not yet listening.
int listenLocal(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port. getsockname then reads back the port that was
  // actually assigned.
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

std::string Exchange::header(const std::string& name) const { return headerOf(headers, name); }
std::string WireRequest::header(const std::string& name) const { return headerOf(headers, name); }

RecordingServer::RecordingServer() {
  // One handler serves every path for both methods, so every request is recorded whatever its
  // path.
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  srv_.Get(".*", h);
  srv_.Post(".*", h);
  // Started only after the routes are registered, because ServerThread requires the handlers to be
  // in place before it binds.
  serving_.start(srv_);
}

RecordingServer::~RecordingServer() {
  // Releases first, so any handler held by stallOn wakes now and does not keep its thread waiting
  // until the 90-second limit while the server stops.
  release();
  serving_.stop();
}

void RecordingServer::answer(const std::string& path, Answer a) {
  std::lock_guard<std::mutex> lock(mu_);
  // A later answer for the same path replaces the earlier one. A path with no answer gets a
  // default Answer, which is 200 with a JSON body.
  answers_[path] = std::move(a);
}

void RecordingServer::stallOn(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  stalled_.insert(path);
}

void RecordingServer::release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Never reset, so after one release() no path stalls again, including paths passed to stallOn
    // later.
    released_ = true;
  }
  cv_.notify_all();
}

std::vector<Exchange> RecordingServer::exchanges() {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy taken under the lock, so callers can read it while handlers keep appending.
  return exchanges_;
}

bool RecordingServer::waitFor(std::size_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  // Returns false if fewer than n requests have arrived after 20 seconds.
  return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return exchanges_.size() >= n; });
}

// Stores the request before any stall. A test can therefore use waitFor to see a request that is
// still waiting for its answer.
void RecordingServer::handle(const httplib::Request& req, httplib::Response& res) {
  Exchange ex;
  ex.method = req.method;
  ex.path = req.path;
  for (const auto& [k, v] : req.headers) ex.headers.emplace_back(k, v);
  ex.body = req.body;
  ex.contentType = req.get_header_value("Content-Type");
  for (const auto& [name, file] : req.files) {
    ex.parts[name] = file.content;
    ex.partTypes[name] = file.content_type;
    ex.fileNames[name] = file.filename;
  }
  for (const auto& [k, v] : req.params) ex.fields[k] = v;
  Answer a;
  {
    std::unique_lock<std::mutex> lock(mu_);
    exchanges_.push_back(std::move(ex));
    // Wakes waitFor callers. Handlers that are stalled also wake here, but they go back to sleep
    // until released_ is set.
    cv_.notify_all();
    if (stalled_.count(req.path))
      cv_.wait_for(lock, std::chrono::seconds(90), [&] { return released_; });
    // Looked up only after the stall, so an answer() set while the request was held is the one
    // that gets sent.
    auto it = answers_.find(req.path);
    if (it != answers_.end()) a = it->second;
  }
  res.status = a.status;
  if (!a.location.empty()) res.set_header("Location", a.location);
  res.set_content(a.body, a.contentType.c_str());
}

WireRecorder::WireRecorder(std::string response) : response_(std::move(response)) {
  // The socket is bound first and then listens. The port is therefore known before the serving
  // thread starts.
  listenFd_ = listenLocal(port_);
  ::listen(listenFd_, 8);
  thread_ = std::thread([this] { serve(); });
}

WireRecorder::~WireRecorder() {
  // serve() checks stop_ at least every 50 ms while idle. A connection it is still reading can
  // delay the join by up to 5 seconds for each silent wait.
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::vector<WireRequest> WireRecorder::requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void WireRecorder::serve() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // A timeout or an error only leads back to the stop_ check.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::string data;
    char buf[8192];
    std::size_t headEnd = std::string::npos;
    std::size_t need = 0;
    for (;;) {
      pollfd q{fd, POLLIN, 0};
      // Five seconds with no bytes ends the read, whatever has arrived so far.
      if (::poll(&q, 1, 5000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos) {
        // Nothing is parsed until the blank line that ends the headers has arrived.
        headEnd = data.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        WireRequest r;
        std::size_t pos = data.find("\r\n");
        r.requestLine = data.substr(0, pos);
        // pos always points at the CRLF before the next header line. Each pass copies one line and
        // moves pos to the CRLF after it, stopping at headEnd.
        while (pos < headEnd) {
          std::size_t next = data.find("\r\n", pos + 2);
          std::string line = data.substr(pos + 2, next - pos - 2);
          auto colon = line.find(':');
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          r.headers.emplace_back(line.substr(0, colon), value);
          pos = next;
        }
        std::string cl = r.header("Content-Length");
        // need is the full size of the request. With headEnd 100 and Content-Length 20 it is 100 +
        // 4 + 20 = 124 bytes.
        need = headEnd + 4 + (cl.empty() ? 0 : std::stoul(cl));
        std::lock_guard<std::mutex> lock(mu_);
        // Stored as soon as the headers are complete, so a request counts even if its body never
        // arrives.
        requests_.push_back(std::move(r));
      }
      if (data.size() >= need) break;
    }
    if (headEnd != std::string::npos) {
      std::lock_guard<std::mutex> lock(mu_);
      // back() is this connection's entry, because only this thread appends and it handles one
      // connection at a time. The body is whatever arrived after the blank line.
      requests_.back().body = data.substr(headEnd + 4);
    }
    ::send(fd, response_.data(), response_.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

// Listening with a backlog lets the kernel complete connections, while no accept ever reads from
// them.
SilentListener::SilentListener() {
  fd_ = listenLocal(port_);
  ::listen(fd_, 16);
}

SilentListener::~SilentListener() { ::close(fd_); }

std::string rawResponse(const std::string& statusLine, const std::string& contentType, const std::string& body) {
  return statusLine + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Bound to a free port and closed at once, so nothing is listening there when it is returned.
int closedPort() {
  int port = 0;
  int fd = listenLocal(port);
  ::close(fd);
  return port;
}

// A '+' becomes a space and %XX becomes the byte with that hex value. Both keys and values are
// decoded.
Pairs decodeForm(const std::string& body) {
  auto decode = [](const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  Pairs out;
  // An empty body gives no pairs. "a=1&b" gives ("a","1") and ("b",""), and a trailing '&' adds a
  // ("","") pair.
  if (body.empty()) return out;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t amp = body.find('&', start);
    std::string item = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto eq = item.find('=');
    // An item with no '=' gets an empty value.
    out.emplace_back(decode(item.substr(0, eq)), eq == std::string::npos ? "" : decode(item.substr(eq + 1)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace tavirel::test
