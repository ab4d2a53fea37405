// tavirel-demo-service: the local lending service for trying the client and
// for the end-to-end tests.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "DemoService.h"

namespace {

// Set only just before listening, so a signal arriving earlier finds it null and does nothing.
httplib::Server *g_server = nullptr;

// Stopping the server makes listen_after_bind return, after which main returns 0.
void onSignal(int) {
  if (g_server) g_server->stop();
}

void usage() {
  std::cout <<
      "Usage: tavirel-demo-service [options]\n"
      "  --host ADDR            address to listen on (default 127.0.0.1)\n"
      "  --port N               port (default 8765; 0 picks a free one)\n"
      "  --port-file FILE       write the port actually used into FILE\n"
      "  --cert FILE --key FILE serve HTTPS with this certificate and key (PEM)\n"
      "  --version-answer A     version check answer: 200 (default), 300 or refuse\n"
      "  --update-url URL       download address offered with 300\n"
      "  --loan-idle-minutes N  loans without a read-status report end after N minutes (default 35)\n"
      "  --books DIR            every PDF in DIR becomes a catalogue book (department \"KOLEKSI LOKAL\")\n"
      "  --test-hooks           answer the test hooks under /__demo (state with every member's\n"
      "                         password, reset, faults); for tests only, never on a shared machine\n"
      "  --quiet                print nothing but errors\n";
}

}  // namespace

int main(int argc, char **argv) {
  std::string host = "127.0.0.1";
  int port = 8765;
  std::string cert, key, portFile, booksDir;
  bool quiet = false;
  demo::DemoOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as this option's value; an option given last without a value
    // exits at once with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "Missing value for " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // std::stoi throws on text that is not a number or lies outside int range, and the catch below
    // turns that into status 2.
    try {
      if (a == "--host") host = value();
      else if (a == "--port") port = std::stoi(value());
      else if (a == "--port-file") portFile = value();
      else if (a == "--cert") cert = value();
      else if (a == "--key") key = value();
      else if (a == "--version-answer") options.versionAnswer = value();
      else if (a == "--update-url") options.updateUrl = value();
      else if (a == "--loan-idle-minutes") options.loanIdleMinutes = std::stoi(value());
      else if (a == "--books") booksDir = value();
      else if (a == "--quiet") quiet = true;
      else if (a == "--test-hooks") options.testHooks = true;
      else if (a == "--help" || a == "-h") return usage(), 0;
      else {
        std::cerr << "Unknown option " << a << "\n";
        usage();
        return 2;
      }
    } catch (const std::exception &) {
      std::cerr << "Bad value for " << a << "\n";
      return 2;
    }
  }
  // Status 2 marks a bad command line, status 1 a failure at startup such as an unusable
  // certificate or port.
  if (options.versionAnswer != "200" && options.versionAnswer != "300" && options.versionAnswer != "refuse") {
    std::cerr << "--version-answer must be 200, 300 or refuse\n";
    return 2;
  }
  // True when exactly one of the two was given; both or neither pass.
  if (cert.empty() != key.empty()) {
    std::cerr << "--cert and --key go together\n";
    return 2;
  }

  if (!booksDir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(booksDir, ec)) {
      std::cerr << "--books: " << booksDir << " is not a folder\n";
      return 2;
    }
    // Skipped files and an empty result are only reported, and startup continues either way;
    // whatever was found is added to the catalogue before the server is created.
    demo::BookFolderScan scan = demo::scanBookFolder(booksDir);
    for (const std::string &s : scan.skipped) std::cerr << "--books: skipped " << s << "\n";
    if (scan.books.empty()) std::cerr << "--books: no usable PDF in " << booksDir << "\n";
    if (!quiet) std::cout << "Books from " << booksDir << ": " << scan.books.size() << "\n";
    demo::Catalogue::addLocalBooks(std::move(scan.books));
  }

  std::unique_ptr<httplib::Server> server;
  // A certificate selects HTTPS, and options.https then also sets the scheme of the public base
  // address.
  if (!cert.empty()) {
    auto ssl = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!ssl->is_valid()) {
      std::cerr << "Cannot use the certificate " << cert << " with the key " << key << "\n";
      return 1;
    }
    server = std::move(ssl);
    options.https = true;
  } else {
    server = std::make_unique<httplib::Server>();
  }

  // With port 0 the system picks a free port and its number replaces port; a failed fixed bind
  // sets -1, and any non-positive value ends startup with status 1.
  if (port == 0) port = server->bind_to_any_port(host);
  else if (!server->bind_to_port(host, port)) port = -1;
  if (port <= 0) {
    std::cerr << "Cannot listen on " << host << ":" << port << "\n";
    return 1;
  }
  const std::string base = std::string(options.https ? "https://" : "http://") + host + ":" + std::to_string(port);
  options.publicBase = base;

  demo::Catalogue::instance();  // build the library before the first request
  demo::DemoService service(options);
  service.install(*server);

  // Written only after binding succeeded, so the file holds the real port, including one picked
  // for --port 0.
  if (!portFile.empty()) std::ofstream(portFile) << port << "\n";
  if (!quiet) {
    std::cout << "Tavirel demo lending service on " << base << "\n"
              << "  books: " << demo::Catalogue::instance().books.size()
              << ", version check answers " << options.versionAnswer << "\n"
              << "  demo members (e-mail / password):\n";
    for (const auto &a : demo::demoAccounts()) std::cout << "    " << a.email << " / " << a.password << "\n";
    if (options.testHooks) std::cout << "  test state: " << base << "/__demo/state\n";
    std::cout << std::flush;
  }

  // The handlers are installed only once the server exists, right before the blocking listen.
  g_server = server.get();
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  server->listen_after_bind();
  return 0;
}
