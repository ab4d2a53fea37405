#pragma once
// The demo lending service: every endpoint of the lending protocol on top of
// cpp-httplib, with members, loans, stored annotations and copy logs kept in
// memory, plus a small admin surface under /__demo for tests (only when asked
// for: it answers anyone, with every member's password).
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

using Json = nlohmann::ordered_json;

struct DemoOptions {
  // How the version check answers a known build: "200" (current), "300"
  // (an update is offered at updateUrl) or "refuse".
  std::string versionAnswer = "200";
  std::string currentVersion = "4";
  std::string updateUrl = "https://example.org/tavirel/tavirel-setup-5.exe";
  // Used for addresses the service hands out when a request has no Host header.
  std::string publicBase = "http://127.0.0.1:8765";
  bool https = false;
  // A loan without a read-status report for this long ends by itself.
  int loanIdleMinutes = 35;
  // The /__demo hooks and the request log behind them (--test-hooks).
  bool testHooks = false;
};

struct DemoAccount {
  std::string id, email, password, nama, level;
};

// The members every start knows (also printed at start and in the README).
const std::vector<DemoAccount> &demoAccounts();

inline constexpr int kLoanLimit = 3;
inline constexpr int kPageSize = 10;

class DemoService {
 public:
  explicit DemoService(DemoOptions options = {});
  void install(httplib::Server &server);

  Json stateJson() const;
  void reset();

 private:
  struct Member {
    std::string id, email, password, nama, level;
    std::string token, uuid;
    Json profile = Json::object();
  };
  struct Loan {
    std::string idBaca, idUser, idKonten;
    std::string state = "open";  // open, returned, idle, expired, replaced
    int pageIndex = 0;
    std::chrono::steady_clock::time_point lastActivity;
  };
  struct Fault {
    std::string path;  // exact, or a prefix when it ends with '*'
    int delayMs = 0;
    int status = 0;
    bool malformed = false;
    bool drop = false;
    int remaining = -1;  // -1: until cleared
  };
  using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;
  using Endpoint = void (DemoService::*)(const httplib::Request &, httplib::Response &);

  // DemoService.cpp: state, the frame every protocol route runs in, sign-in checks.
  void initState();
  void route(httplib::Server &server, const std::string &method, const std::string &pattern, Handler h);
  Handler bound(Endpoint fn);
  // A route for a signed-in member: runs under the service's lock, after the
  // member's sign-in was checked (a refusal is answered without calling it).
  using MemberHandler = std::function<void(Member &, const httplib::Request &, httplib::Response &)>;
  using MemberEndpoint = void (DemoService::*)(Member &, const httplib::Request &, httplib::Response &);
  Handler signedIn(MemberHandler h);
  Handler signedIn(MemberEndpoint fn);
  std::string baseUrl(const httplib::Request &req) const;
  // Returns the signed-in member or writes the refusal; caller holds mu_.
  Member *authorize(const httplib::Request &req, httplib::Response &res);

  // DemoAccountRoutes.cpp: start-up, accounts and regions.
  void installAccountRoutes(httplib::Server &server);
  void checkAppVersion(const httplib::Request &, httplib::Response &);
  void mitra(const httplib::Request &, httplib::Response &);
  void executeLogin(const httplib::Request &, httplib::Response &);
  void executeLogout(Member &, const httplib::Request &, httplib::Response &);
  void forgotPassword(const httplib::Request &, httplib::Response &);
  void executeRegistration(const httplib::Request &, httplib::Response &);
  void regionList(const httplib::Request &, httplib::Response &, const std::string &level);

  // DemoCatalogueRoutes.cpp: the catalogue, searches, book files and pictures.
  void installCatalogueRoutes(httplib::Server &server);
  Json card(const std::string &bookId) const;
  Json chartEntry(const std::string &bookId) const;
  void listBanner(Member &, const httplib::Request &, httplib::Response &);
  void menu(Member &, const httplib::Request &, httplib::Response &);
  void listHomepage(Member &, const httplib::Request &, httplib::Response &);
  void listHomepageDetail(Member &, const httplib::Request &, httplib::Response &);
  void listContentCategory(Member &, const httplib::Request &, httplib::Response &, bool sub);
  void chart(Member &, const httplib::Request &, httplib::Response &, const std::string &kind);
  void detailKonten(Member &, const httplib::Request &, httplib::Response &);
  void searching(Member &, const httplib::Request &, httplib::Response &);
  void searchingKalimat(const httplib::Request &, httplib::Response &);
  void bookFile(const httplib::Request &, httplib::Response &);
  void image(const httplib::Request &, httplib::Response &);

  // DemoLoanRoutes.cpp: loans and annotations.
  void installLoanRoutes(httplib::Server &server);
  void expireIdleLoans();
  int openLoansOf(const std::string &user) const;
  int openLoansOfBook(const std::string &book) const;
  int stokOf(const std::string &book) const;
  void requestBaca(Member &, const httplib::Request &, httplib::Response &);
  void bookReturn(Member &, const httplib::Request &, httplib::Response &);
  void saveAnotasi(Member &, const httplib::Request &, httplib::Response &);
  void copyText(Member &, const httplib::Request &, httplib::Response &);
  void updateReadStatus(Member &, const httplib::Request &, httplib::Response &);
  void annotationFile(const httplib::Request &, httplib::Response &);

  // DemoTestHooks.cpp: /__demo, the request log and injected faults.
  void installTestHooks(httplib::Server &server);
  void record(const httplib::Request &req);
  bool applyFaults(const httplib::Request &req, httplib::Response &res);
  void adminFault(const httplib::Request &, httplib::Response &);

  DemoOptions options_;
  mutable std::mutex mu_;
  std::map<std::string, Member> members_;  // by id_user
  std::map<std::string, Loan> loans_;      // by id_baca
  int nextLoan_ = 5001;
  int nextMember_ = 2001;
  std::uint64_t tokenCounter_ = 0;
  std::map<std::pair<std::string, std::string>, int> lastPage_;             // (user, book)
  std::map<std::pair<std::string, std::string>, std::string> annotations_;  // (user, book) -> document
  std::map<std::string, std::vector<std::string>> lastRead_, lastView_;      // user -> books, newest first
  std::map<std::string, int> readCount_;                                     // book -> loans opened
  Json returns_, annotationUploads_, copyLogs_, readStatus_, registrations_, passwordResets_, logins_;
  Json lastRequests_ = Json::object();
  std::vector<Fault> faults_;
  int authFailedNext_ = 0;
};

}  // namespace demo
