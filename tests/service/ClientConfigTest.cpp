// The session's request operations: client configuration with the style-sheet
// patch, and credentials taken fresh for every request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FakePorts.h"
#include "PagoraLibs.h"
#include "TempFolders.h"
#include "TestServers.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

const std::string StyleSheet =
    ".btn-login{background:[WARNA_BUTTON_LOGIN];}\n"
    ".btn-login:hover{background:[WARNA_HOVER_BUTTON_LOGIN];border-color:[WARNA_BUTTON_LOGIN]}\n"
    "body{margin:0}\n";

class ServiceSessionRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = test::privateDataHome("tavirel-svc-session");
    const char* old = std::getenv("TAVIREL_SERVICE_URL");
    hadUrl_ = old != nullptr;
    if (old) oldUrl_ = old;
  }
  void TearDown() override {
    if (hadUrl_)
      ::setenv("TAVIREL_SERVICE_URL", oldUrl_.c_str(), 1);
    else
      ::unsetenv("TAVIREL_SERVICE_URL");
    fs::remove_all(home_);
  }
  void useService(const std::string& base) { ::setenv("TAVIREL_SERVICE_URL", base.c_str(), 1); }
  static TPagoraLib::AssetWriter assets(std::string css) {
    return [css](const std::string& folder) {
      fs::create_directories(folder + "/css");
      writeFile(folder + "/css/style.css", css);
    };
  }

  fs::path home_;
  bool hadUrl_ = false;
  std::string oldUrl_;
  test::FakeDialogs dialogs_;
};

}  // namespace

TEST_F(ServiceSessionRequests, ClientConfigIsKeptAndPatchesTheStyleSheetUnlessCode500) {
  const std::string patched =
      ".btn-login{background:#123456;}\r\n"
      ".btn-login:hover{background:rgb(1, 2, 3);border-color:#123456}\r\n"
      "body{margin:0}\r\n";
  const std::string colours =
      R"J("data":{"warna_button_login":"#123456","warna_hover_button_login":"rgb(1, 2, 3)"})J";
  struct Row {
    const char* what;
    std::string answer;  // empty: no service at all
    std::string css;
    std::string expectedCss;
    std::string code;
  } rows[] = {
      {"200", R"({"code":"200","msg":"ok",)" + colours + "}", StyleSheet, patched, "200"},
      {"a refusal other than 500 still patches", R"({"code":"401","msg":"x",)" + colours + "}", StyleSheet, patched,
       "401"},
      {"500 leaves it", R"({"code":"500","msg":"mitra tidak aktif",)" + colours + "}", StyleSheet, StyleSheet, "500"},
      {"numeric 500 leaves it", R"({"code":500,)" + colours + "}", StyleSheet, StyleSheet, "500"},
      {"no service leaves it", "", StyleSheet, StyleSheet, "500"},
      {"sheet without placeholders is not rewritten", R"({"code":"200",)" + colours + "}", "a{}\nb{}", "a{}\nb{}",
       "200"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<test::RecordingServer> server;
    if (r.answer.empty()) {
      useService("http://127.0.0.1:" + std::to_string(test::closedPort()));
    } else {
      server = std::make_unique<test::RecordingServer>();
      server->answer("/api/wl/mitra", {200, r.answer});
      useService(server->base());
    }
    TPagoraLib session(assets(r.css), &dialogs_);
    session.FToken = "tok";  // the configuration goes with the device headers only
    session.keepClientJson(service::getClientJson(session.context()));
    const Json& config = session.FClientJson;
    EXPECT_EQ(&config, &session.FClientJson);
    EXPECT_EQ(jstr(session.FClientJson, "code"), r.code);
    if (r.answer.empty()) {
      EXPECT_EQ(jstr(session.FClientJson, "msg").rfind("#355 ", 0), 0u);
    } else {
      EXPECT_EQ(session.FClientJson, Json::parse(r.answer));
      auto seen = server->exchanges();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].method, "GET");
      EXPECT_EQ(seen[0].header("UUID"), session.DevUUID);
      EXPECT_EQ(seen[0].header("KEY"), "");
    }
    EXPECT_EQ(readFile(session.filePath("css/style.css")), r.expectedCss);
  }
}

TEST_F(ServiceSessionRequests, MissingStyleSheetDoesNotStopStart) {
  test::RecordingServer server;
  server.answer("/api/wl/mitra", {200, R"({"code":"200","data":{"warna_button_login":"red"}})"});
  useService(server.base());
  TPagoraLib session([](const std::string&) {}, &dialogs_);
  EXPECT_NO_THROW(session.keepClientJson(service::getClientJson(session.context())));
  EXPECT_EQ(jstr(session.FClientJson, "code"), "200");
}

TEST_F(ServiceSessionRequests, EachRequestCarriesTheCurrentMember) {
  test::RecordingServer server;
  useService(server.base() + "/");
  TPagoraLib session(assets(StyleSheet), &dialogs_);
  service::BannerRequest(session.context());
  session.FUserId = "11";
  session.FToken = "ta";
  session.FUserLevel = "1";
  service::HomeRequest(session.context(), 1);
  ServiceContext snapshot = session.context();
  // Another member signs in; the snapshot keeps the values it was taken with.
  session.FUserId = "22";
  session.FToken = "tb";
  session.FUserLevel = "3";
  service::DetailContentRequest(session.context(), "5");
  service::DetailContentRequest(snapshot, "5");

  auto seen = server.exchanges();
  ASSERT_EQ(seen.size(), 4u);
  struct Expect {
    const char* key;
    const char* user;
    const char* level;
  } expect[] = {{"", "", ""}, {"ta", "11", "1"}, {"tb", "22", "3"}, {"ta", "11", "1"}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].path);
    EXPECT_EQ(seen[i].header("UUID"), session.DevUUID);
    EXPECT_EQ(seen[i].header("KEY"), expect[i].key);
    EXPECT_EQ(seen[i].header("USERID"), expect[i].user);
    EXPECT_EQ(seen[i].header("USERLEVEL"), expect[i].level);
  }
}
