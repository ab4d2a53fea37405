// Every exchange leaves one debug line with method, path, status and time,
// and never a secret.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "Log.h"
#include "ServiceClient.h"
#include "RecordingSink.h"
#include "TestServers.h"

using namespace tavirel;

namespace {

using test::RecordingSink;

// Each test gets the fixture's RecordingSink as the log sink in SetUp, and TearDown clears it
// before the member sink is destroyed with the fixture, so no later test writes into a sink that
// is gone.
class RequestLogTest : public ::testing::Test {
 protected:
  void SetUp() override { logging::setSink(&sink_); }
  void TearDown() override { logging::setSink(nullptr); }
  RecordingSink sink_;
};

// Two exchanges run. The sign-in carries a password, a user name and a token in its answer. The
// download carries a secret in its query, a fragment and a KEY header. Each secret value contains
// "SECRET", so one search per line covers all of them.
TEST_F(RequestLogTest, SignInAndDownloadAreLoggedWithoutTheirSecrets) {
  test::RecordingServer server;
  server.answer("/api/wl/executeLogin", test::Answer(200, R"({"code":"200","msg":"ok","data":{"token":"T0KEN-SECRET"}})"));
  server.answer("/files/book.pdf", test::Answer(404, "gone", "text/plain"));
  ServiceContext ctx;
  ctx.baseUrl = server.base();
  ctx.devUUID = "0A1B2C3D";
  ctx.userId = "77";
  ctx.token = "KEY-SECRET";
  ctx.userLevel = "2";
  // The sign-in answer is not checked here; only the debug line this exchange leaves matters.
  service::LoginRequest(ctx, "demo@tavirel.id", "PASS-SECRET");

  HttpRequest get;
  // Only the path may reach the log, so the query word "token" and the fragment "frag" must both
  // be dropped.
  get.url = server.base() + "/files/book.pdf?token=QUERY-SECRET#frag";
  get.headers = {{"KEY", "KEY-SECRET"}};
  performRequest(get);

  // One line per exchange: the login and the download give exactly two, in call order.
  ASSERT_EQ(sink_.lines.size(), 2u);
  for (const auto& l : sink_.lines) {
    EXPECT_EQ(l.area, logging::Area::Service);
    EXPECT_EQ(l.level, logging::Level::Debug);
    for (const char* secret : {"SECRET", "demo@tavirel.id", "token", "frag"})
      EXPECT_EQ(l.text.find(secret), std::string::npos) << l.text;
  }
  // rfind(prefix, 0) == 0 is a starts-with test. The line opens with method, path, an arrow and
  // the status, and the time follows in parentheses.
  EXPECT_EQ(sink_.lines[0].text.rfind("POST /api/wl/executeLogin -> 200 (", 0), 0u) << sink_.lines[0].text;
  EXPECT_EQ(sink_.lines[1].text.rfind("GET /files/book.pdf -> 404 (", 0), 0u) << sink_.lines[1].text;
  EXPECT_NE(sink_.lines[1].text.find(" ms)"), std::string::npos);
}

TEST_F(RequestLogTest, AnExchangeWithoutAnswerSaysWhyItFailed) {
  HttpRequest get;
  get.url = "http://127.0.0.1:9/api/wl/menu";  // discard port: nobody listens
  // Port 9 refuses the connection, and the 2000 ms limit caps the wait if the connection attempt
  // hangs instead.
  get.connectTimeoutMs = 2000;
  performRequest(get);
  ASSERT_EQ(sink_.lines.size(), 1u);
  // With no answer there is no status, so the line gives "failed: " and the reason in its place.
  EXPECT_EQ(sink_.lines[0].text.rfind("GET /api/wl/menu -> failed: ", 0), 0u) << sink_.lines[0].text;
}

// urlPath drops the scheme, user info, host, port, query and fragment. An address with no path
// gives "/", a relative address is cut at its query, and percent escapes such as %20 stay as
// written.
TEST(RequestLog, OnlyThePathOfAnAddressIsKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@lib.example.id:8443/api/wl/login?key=1", "/api/wl/login"},
      {"http://127.0.0.1:8765", "/"},
      {"http://127.0.0.1:8765?x=1", "/"},
      {"https://lib.example.id/pc/a%20b.pdf#p=3", "/pc/a%20b.pdf"},
      {"/relative/path?q", "/relative/path"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(logging::urlPath(url), path) << url;
}

}  // namespace
