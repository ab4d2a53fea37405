#pragma once
// Serves an httplib server (plain or TLS) on a free loopback port from a
// thread of its own, until stopped or destroyed. Declare it after the server.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavirel::test {

class ServerThread {
 public:
  ServerThread() = default;
  explicit ServerThread(httplib::Server& server) { start(server); }
  ~ServerThread() { stop(); }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Binds and serves; the handlers are set before. Returns the port.
  int start(httplib::Server& server) {
    server_ = &server;
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([s = server_] { s->listen_after_bind(); });
    // A stop before the loop runs would be missed and the join would hang.
    for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
  }
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string base(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  httplib::Server* server_ = nullptr;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavirel::test
