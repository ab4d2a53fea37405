// Every endpoint against a recording server: method, path, headers, fields,
// and the failure envelopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "ServiceClient.h"
#include "TestServers.h"
#include "VersionCheck.h"

using namespace tavirel;
using tavirel::test::Pairs;
using tavirel::test::signedIn;

namespace {

const std::vector<std::string> Custom{"CLIENTID", "OS", "UUID", "KEY", "USERID", "USERLEVEL"};
const std::vector<std::string> Full = Custom;
const std::vector<std::string> Device{"CLIENTID", "OS", "UUID"};
const std::vector<std::string> NoHeaders{};

// The identifying headers the server saw, sorted by name.
Pairs customHeaders(const Pairs& seen) {
  Pairs out;
  for (const auto& [k, v] : seen)
    if (std::find(Custom.begin(), Custom.end(), k) != Custom.end()) out.emplace_back(k, v);
  std::sort(out.begin(), out.end());
  return out;
}

Pairs expectedHeaders(const ServiceContext& c, const std::vector<std::string>& wanted) {
  Pairs out;
  for (const auto& [k, v] : headerSet(c, HeaderSet::Full))
    if (std::find(wanted.begin(), wanted.end(), k) != wanted.end()) out.emplace_back(k, v);
  std::sort(out.begin(), out.end());
  return out;
}

struct Row {
  const char* name;
  std::function<Json(const ServiceContext&)> call;
  const char* method;
  const char* path;
  std::vector<std::string> headers;
  Pairs fields;
  const char* prefix;
};

const std::vector<Row>& rows() {
  using namespace service;
  static const std::vector<Row> table = {
      {"checkAppVersion", [](auto& c) { return checkAppVersionRequest(c); }, "POST", "/api/wl/checkAppVersion",
       NoHeaders, {{"kode", "PGR58216c4"}, {"os", "WIN"}, {"versi", "4"}}, "#301 "},
      {"mitra", [](auto& c) { return getClientJson(c); }, "GET", "/api/wl/mitra", Device, {}, "#355 "},
      {"login after an earlier sign-in", [](auto& c) { return LoginRequest(c, "ani@x.id", "rahasia 1"); }, "POST",
       "/api/wl/executeLogin", Device, {{"user", "ani@x.id"}, {"pass", "rahasia 1"}, {"uuid", "0A1B2C3D"}},
       " #387 "},
      {"logout", [](auto& c) { return Logoutrequest(c); }, "POST", "/api/wl/executeLogout", Full,
       {{"id_user", "77"}}, ""},
      {"forgotPassword", [](auto& c) { return ForgotPasswordRequest(c, "ani@x.id"); }, "POST",
       "/api/wl/forgotPassword", Device, {{"username", "ani@x.id"}}, ""},
      {"banner", [](auto& c) { return BannerRequest(c); }, "GET", "/api/wl/listBanner", Full, {}, "#410 "},
      {"menu", [](auto& c) { return CategoryRequest(c); }, "GET", "/api/wl/menu", Full, {}, "#431 "},
      {"home first", [](auto& c) { return HomeRequest(c, 1); }, "POST", "/api/wl/listHomepage", Full,
       {{"page", "1"}, {"limit", "10"}}, "#457 "},
      {"home more", [](auto& c) { return HomeRequest(c, 2); }, "POST", "/api/wl/listHomepage", Full,
       {{"page", "2"}, {"limit", "10"}}, "#457 "},
      {"section list", [](auto& c) { return HomeDetailRequest(c, "12"); }, "POST", "/api/wl/listHomepageDetail",
       Full, {{"id_homepage", "12"}, {"page", "1"}}, "#484 "},
      {"category list", [](auto& c) { return CategoryContentRequest(c, "3", "31"); }, "POST",
       "/api/wl/listContentCategory", Full, {{"id_dept", "3"}, {"id_kategori", "31"}}, "#512 "},
      {"sub-category list", [](auto& c) { return SubCategoryContentRequest(c, "3", "311"); }, "POST",
       "/api/wl/listContentSubCategory", Full, {{"id_dept", "3"}, {"id_sub_kategori", "311"}}, "#540 "},
      {"top read", [](auto& c) { return ChartContentRequest(c, "topRead", 1); }, "POST", "/api/wl/listTopRead",
       Full, {{"page", "1"}}, "#527 "},
      {"last read", [](auto& c) { return ChartContentRequest(c, "lastRead", 3); }, "POST", "/api/wl/listLastRead",
       Full, {{"page", "3"}}, "#527 "},
      {"last view", [](auto& c) { return ChartContentRequest(c, "lastView", 2); }, "POST", "/api/wl/listLastView",
       Full, {{"page", "2"}}, "#527 "},
      {"detail", [](auto& c) { return DetailContentRequest(c, "501"); }, "POST", "/api/wl/detailKonten", Full,
       {{"id_konten", "501"}}, ""},
      {"search by author", [](auto& c) { return SearchRequest(c, "penulis", "Pramoedya A", 1); }, "POST",
       "/api/wl/searching", Full, {{"page", "1"}, {"keyword", "Pramoedya A"}, {"field", "penulis"}}, ""},
      {"search all fields", [](auto& c) { return SearchContentRequest(c, "all", "laut", 4); }, "POST",
       "/api/wl/searching", Full, {{"page", "4"}, {"keyword", "laut"}, {"field", "all"}}, ""},
      {"search in text", [](auto& c) { return SearchRequest(c, "Kalimat", "ombak besar", 2); }, "POST",
       "/api/wl/searchingKalimat", Full, {{"page", "2"}, {"keyword", "ombak besar"}}, ""},
      {"search field differing in case", [](auto& c) { return SearchRequest(c, "kalimat", "ombak", 1); }, "POST",
       "/api/wl/searching", Full, {{"page", "1"}, {"keyword", "ombak"}, {"field", "kalimat"}}, ""},
      {"read permission", [](auto& c) { return ReadPermissionRequest(c, "501"); }, "POST", "/api/wl/requestBaca",
       Full, {{"id_konten", "501"}}, ""},
      {"book return at page 0", [](auto& c) { return BookReturnRequest(c, "9001", "501", "0"); }, "POST",
       "/api/wl/bookReturn", Full, {{"id_konten", "501"}, {"id_baca", "9001"}, {"page_index", "0"}}, ""},
      {"read status", [](auto& c) { return UpdateReadStatusRequest(c, "9001", "0"); }, "POST",
       "/api/wl/updateReadStatus", Full, {{"id_baca", "9001"}, {"status", "0"}}, ""},
  };
  return table;
}

}  // namespace

TEST(ServiceEndpoints, EachSendsItsMethodPathHeadersAndFields) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.name);
    test::RecordingServer server;
    server.answer(r.path, {200, std::string(R"({"code":"200","msg":")") + r.path + R"(","data":[]})"});
    ServiceContext ctx = signedIn(server.base());
    Json answer = r.call(ctx);
    auto seen = server.exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, r.method);
    EXPECT_EQ(seen[0].path, r.path);
    EXPECT_EQ(customHeaders(seen[0].headers), expectedHeaders(ctx, r.headers));
    if (std::string(r.method) == "GET") {
      EXPECT_TRUE(seen[0].body.empty());
    } else {
      EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
      EXPECT_EQ(test::decodeForm(seen[0].body), r.fields);
    }
    EXPECT_EQ(jstr(answer, "code"), "200");
    EXPECT_EQ(jstr(answer, "msg"), r.path);
  }
}

TEST(ServiceEndpoints, UnreachableServiceGivesEachPrefix) {
  ServiceContext ctx = signedIn("http://127.0.0.1:" + std::to_string(test::closedPort()));
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.name);
    Json answer = r.call(ctx);
    EXPECT_EQ(jstr(answer, "code"), "500");
    const std::string msg = jstr(answer, "msg");
    const std::string prefix = r.prefix;
    EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;
    EXPECT_GT(msg.size(), prefix.size() + 3) << "the failure text follows the prefix";
    if (prefix.empty()) {
      EXPECT_NE(msg[0], '#');
    }
  }
}

TEST(ServiceEndpoints, BeforeSignInOnlyDeviceHeadersGo) {
  test::RecordingServer server;
  ServiceContext ctx;
  ctx.baseUrl = server.base();
  ctx.devUUID = "0A1B2C3D";
  service::BannerRequest(ctx);
  service::HomeRequest(ctx, 1);
  for (const auto& ex : server.exchanges())
    EXPECT_EQ(customHeaders(ex.headers), (Pairs{{"CLIENTID", "552"}, {"OS", "WIN"}, {"UUID", "0A1B2C3D"}}));
}

TEST(ServiceEndpoints, ChartNamesAreComparedExactly) {
  test::RecordingServer server;
  ServiceContext ctx = signedIn(server.base());
  for (const char* name : {"TopRead", "topread", "lastview", "topRead ", "", "listTopRead"}) {
    Json answer = service::ChartContentRequest(ctx, name, 1);
    EXPECT_EQ(jstr(answer, "code"), "500") << name;
    EXPECT_EQ(jstr(answer, "msg").rfind("#527 ", 0), 0u) << name;
  }
  EXPECT_TRUE(server.exchanges().empty());
}

TEST(ServiceEndpoints, JsonBodiesGoAsGivenWithUtf8ContentType) {
  test::WireRecorder wire(test::rawResponse("HTTP/1.1 200 OK", "application/json", R"({"code":"200"})"));
  ServiceContext ctx = signedIn(wire.base());
  const std::string annot =
      R"({"id_konten":"501","data":[{"type":"NOTES","text":"baris \"satu\"\nbaris dua – é"}]})";
  const std::string copies = R"({"id_konten":"501","data":[]})";
  EXPECT_EQ(jstr(service::SaveAnnotationRequest(ctx, annot), "code"), "200");
  EXPECT_EQ(jstr(service::SaveCopyText(ctx, copies), "code"), "200");
  auto seen = wire.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].requestLine, "POST /api/wl/saveAnotasi HTTP/1.1");
  EXPECT_EQ(seen[1].requestLine, "POST /api/wl/copyText HTTP/1.1");
  EXPECT_EQ(seen[0].body, annot);
  EXPECT_EQ(seen[1].body, copies);
  for (const auto& r : seen) {
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("KEY"), "tok-9");
  }
}

TEST(ServiceEndpoints, HeadersAndFieldsGoInTheirOrderOnTheWire) {
  test::WireRecorder wire(test::rawResponse("HTTP/1.1 200 OK", "application/json", R"({"code":"200"})"));
  ServiceContext ctx = signedIn(wire.base());
  service::HomeRequest(ctx, 1);
  service::LoginRequest(ctx, "ani+1@x.id", "kata sandi&=é");
  auto seen = wire.requests();
  ASSERT_EQ(seen.size(), 2u);
  auto order = [](const test::WireRequest& r) {
    std::vector<std::string> out;
    for (const auto& [k, v] : r.headers)
      if (std::find(Custom.begin(), Custom.end(), k) != Custom.end()) out.push_back(k);
    return out;
  };
  EXPECT_EQ(order(seen[0]), Full);
  EXPECT_EQ(seen[0].body, "page=1&limit=10");
  EXPECT_EQ(order(seen[1]), Device);
  EXPECT_EQ(seen[1].body, "user=ani%2B1%40x.id&pass=kata+sandi%26%3D%C3%A9&uuid=0A1B2C3D");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(ServiceEndpoints, AnswersThatAreNoEnvelopeBecomeFailures) {
  struct Case {
    const char* what;
    test::Answer answer;
    std::string msg;
  } cases[] = {
      {"503", {503, "<html>down</html>", "text/html"}, "#457 HTTP/1.1 503 Service Unavailable"},
      {"404 with a JSON body", {404, R"({"code":"200"})"}, "#457 HTTP/1.1 404 Not Found"},
      {"HTML error page with 200", {200, "<html><body>Error</body></html>", "text/html"},
       "#457 The service's answer is not a JSON object"},
      {"array", {200, "[]"}, "#457 The service's answer is not a JSON object"},
      {"empty body", {200, ""}, "#457 The service's answer is not a JSON object"},
      {"truncated JSON", {200, R"({"code":"200","msg":"o)"}, "#457 The service's answer is not a JSON object"},
  };
  for (const Case& c : cases) {
    test::RecordingServer server;
    server.answer("/api/wl/listHomepage", c.answer);
    Json answer = service::HomeRequest(signedIn(server.base()), 1);
    EXPECT_EQ(jstr(answer, "code"), "500") << c.what;
    EXPECT_EQ(jstr(answer, "msg"), c.msg) << c.what;
  }
}

TEST(ServiceEndpoints, ServiceRefusalsPassUnchanged) {
  test::RecordingServer server;
  server.answer("/api/wl/requestBaca", {200, R"({"code":"500","msg":"Auth Failed"})"});
  server.answer("/api/wl/detailKonten",
                {200, "{\"code\":\"200\",\"msg\":\"caf\xE9\"}", "application/json; charset=ISO-8859-1"});
  ServiceContext ctx = signedIn(server.base());
  Json refused = service::ReadPermissionRequest(ctx, "501");
  EXPECT_EQ(refused, Json::parse(R"({"code":"500","msg":"Auth Failed"})"));
  EXPECT_EQ(jstr(service::DetailContentRequest(ctx, "1"), "msg"), "caf\xC3\xA9");
}

TEST(ServiceEndpoints, StatusLineWithQuotesAndBackslashesSurvives) {
  test::WireRecorder wire(test::rawResponse("HTTP/1.1 502 Bad \"Gate\\way\"", "text/plain", "x"));
  Json answer = service::HomeRequest(signedIn(wire.base()), 1);
  Json back = Json::parse(answer.dump());
  EXPECT_EQ(jstr(back, "code"), "500");
  EXPECT_EQ(jstr(back, "msg"), "#457 HTTP/1.1 502 Bad \"Gate\\way\"");
}

TEST(ServiceEndpoints, VersionCheckGivesUpOnAStalledAnswer) {
  test::RecordingServer server;
  server.stallOn("/api/wl/checkAppVersion");
  ServiceContext ctx = signedIn(server.base());
  Json answer = service::checkAppVersionRequest(ctx, 300);
  server.release();
  EXPECT_EQ(jstr(answer, "code"), "500");
  EXPECT_EQ(jstr(answer, "msg"), "#301 " + readTimeoutText(300));
  VersionVerdict v = judgeVersionAnswer(answer);
  EXPECT_EQ(v.kind, VersionVerdict::Kind::Refused);
  EXPECT_EQ(v.text.rfind("#301 ", 0), 0u);
}

TEST(ServiceEndpoints, VersionCheckWithoutNetworkRefusesTheBuild) {
  ServiceContext ctx;
  ctx.baseUrl = "http://127.0.0.1:" + std::to_string(test::closedPort());
  VersionVerdict v = checkAppVersion(ctx);
  EXPECT_EQ(v.kind, VersionVerdict::Kind::Refused);
  EXPECT_EQ(v.text.rfind("#301 ", 0), 0u) << v.text;
}

TEST(ServiceEndpoints, StopFlagCutsARequestShort) {
  test::RecordingServer server;
  server.stallOn("/api/wl/listHomepage");
  std::atomic<bool> stop{false};
  ServiceContext ctx = signedIn(server.base());
  ctx.cancel = &stop;
  Json answer;
  std::thread worker([&] { answer = service::HomeRequest(ctx, 1); });
  ASSERT_TRUE(server.waitFor(1));
  stop = true;
  worker.join();
  server.release();
  EXPECT_EQ(jstr(answer, "code"), "500");
  EXPECT_EQ(jstr(answer, "msg"), std::string("#457 ") + CancelledText);
}

TEST(ServiceEndpoints, EveryKindOfRequestEndsWhenTheServiceStopsAnswering) {
  test::RecordingServer server;
  for (const char* path : {"/api/wl/listHomepage", "/api/wl/listBanner", "/api/wl/saveAnotasi"})
    server.stallOn(path);
  ServiceContext ctx = signedIn(server.base());
  Json home, banner, save;
  // Side by side: each waits out the same default limit.
  std::thread a([&] { home = service::HomeRequest(ctx, 2); });
  std::thread b([&] { banner = service::BannerRequest(ctx); });
  std::thread c([&] { save = service::SaveAnnotationRequest(ctx, R"({"id_konten":"1","data":[]})"); });
  a.join();
  b.join();
  c.join();
  server.release();
  const std::string limit = readTimeoutText(DefaultNoProgressTimeoutMs);
  EXPECT_EQ(jstr(home, "msg"), "#457 " + limit);
  EXPECT_EQ(jstr(banner, "msg"), "#410 " + limit);
  EXPECT_EQ(jstr(save, "msg"), limit);
  for (const Json* j : {&home, &banner, &save}) EXPECT_EQ(jstr(*j, "code"), "500");
  HttpRequest defaults;
  EXPECT_EQ(defaults.connectTimeoutMs, 15000);
}
