// Header sets, form encoding, envelopes and the version verdict, without a server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ServiceClient.h"
#include "TestServers.h"
#include "VersionCheck.h"

using namespace tavirel;

namespace {

// No address: nothing here is sent.
ServiceContext signedIn() { return test::signedIn("", "tok"); }

std::vector<std::string> names(const Fields& f) {
  std::vector<std::string> out;
  for (const auto& p : f) out.push_back(p.first);
  return out;
}

HttpResult result(bool answered, long status, std::string statusLine, std::string contentType, std::string body,
                  std::string error = {}) {
  HttpResult r;
  r.answered = answered;
  r.status = status;
  r.statusLine = std::move(statusLine);
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  r.error = std::move(error);
  return r;
}

}  // namespace

TEST(ServiceHeaderSets, OrderAndEmptyValuesLeftOut) {
  ServiceContext before;
  before.devUUID = "0A1B2C3D";
  ServiceContext tokenOnlyMissing = signedIn();
  tokenOnlyMissing.token.clear();
  struct Row {
    const char* what;
    ServiceContext ctx;
    HeaderSet set;
    std::vector<std::string> expected;
  } rows[] = {
      {"full, signed in", signedIn(), HeaderSet::Full, {"CLIENTID", "OS", "UUID", "KEY", "USERID", "USERLEVEL"}},
      {"full, before sign-in", before, HeaderSet::Full, {"CLIENTID", "OS", "UUID"}},
      {"full, one value empty", tokenOnlyMissing, HeaderSet::Full, {"CLIENTID", "OS", "UUID", "USERID", "USERLEVEL"}},
      {"device, signed in", signedIn(), HeaderSet::Device, {"CLIENTID", "OS", "UUID"}},
      {"partner, signed in", signedIn(), HeaderSet::Partner, {"CLIENTID", "OS"}},
      {"none", signedIn(), HeaderSet::None, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(names(headerSet(r.ctx, r.set)), r.expected) << r.what;

  Fields full = headerSet(signedIn(), HeaderSet::Full);
  EXPECT_EQ(full, (Fields{{"CLIENTID", "552"}, {"OS", "WIN"}, {"UUID", "0A1B2C3D"}, {"KEY", "tok"},
                          {"USERID", "77"}, {"USERLEVEL", "2"}}));
}

TEST(ServiceFormEncoding, Utf8PercentEncodedInOrder) {
  struct Row {
    Fields fields;
    std::string expected;
  } rows[] = {
      {{{"page", "1"}, {"limit", "10"}}, "page=1&limit=10"},
      {{{"keyword", "buku anak"}}, "keyword=buku+anak"},
      {{{"user", "a@b.id"}, {"pass", "p&q=r+s%"}}, "user=a%40b.id&pass=p%26q%3Dr%2Bs%25"},
      {{{"keyword", "Sejarah Indonésia"}}, "keyword=Sejarah+Indon%C3%A9sia"},
      {{{"keyword", "a'b\"c\\d\ne"}}, "keyword=a%27b%22c%5Cd%0Ae"},
      {{{"z", ""}, {"a", "x"}}, "z=&a=x"},
  };
  for (const Row& r : rows) EXPECT_EQ(formEncode(r.fields), r.expected);
}

TEST(ServiceEnvelopes, FailureTextSurvivesRoundTrip) {
  const char* texts[] = {"plain", "with \"quotes\"", "back\\slash \\\" mix", "two\nlines\r\nand\ttab",
                         "{\"code\":\"200\"}"};
  for (const char* t : texts) {
    Json env = failureEnvelope("#457 ", t);
    Json back = Json::parse(env.dump());
    EXPECT_EQ(jstr(back, "code"), "500");
    EXPECT_EQ(jstr(back, "msg"), std::string("#457 ") + t);
  }
  EXPECT_EQ(jstr(failureEnvelope(" #387 ", "x"), "msg"), " #387 x");
}

TEST(ServiceEnvelopes, InvalidUtf8InFailureTextIsRepaired) {
  Json env = failureEnvelope("", std::string("HTTP/1.1 500 Fehler \xE4") + "\xFF");
  EXPECT_NO_THROW(env.dump());
  EXPECT_EQ(jstr(env, "msg"), "HTTP/1.1 500 Fehler \xC3\xA4\xC3\xBF");
}

TEST(ServiceEnvelopes, AnswersOfEveryKind) {
  // A hostile answer nested 100,000 deep (200 KB).
  const std::string deep = R"({"code":"200","data":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Row {
    const char* what;
    HttpResult r;
    std::string code;
    std::string msg;
  } rows[] = {
      {"object", result(true, 200, "HTTP/1.1 200 OK", "application/json", R"({"code":"200","msg":"ok"})"), "200", "ok"},
      {"numeric code", result(true, 200, "", "", R"({"code":300,"msg":5})"), "300", "5"},
      {"html page", result(true, 200, "", "text/html", "<html>Bad gateway</html>"), "500",
       "#410 The service's answer is not a JSON object"},
      {"array", result(true, 200, "", "", "[1,2]"), "500", "#410 The service's answer is not a JSON object"},
      {"empty", result(true, 200, "", "", ""), "500", "#410 The service's answer is not a JSON object"},
      {"nested too deep", result(true, 200, "", "application/json", deep), "500",
       "#410 The service's answer is not a JSON object"},
      {"http error", result(true, 503, "HTTP/1.1 503 Service Unavailable", "", "{}", "HTTP/1.1 503 Service Unavailable"),
       "500", "#410 HTTP/1.1 503 Service Unavailable"},
      {"no answer", result(false, 0, "", "", "", "Couldn't connect to server"), "500", "#410 Couldn't connect to server"},
  };
  for (const Row& r : rows) {
    Json env = envelopeOf(r.r, "#410 ");
    EXPECT_EQ(jstr(env, "code"), r.code) << r.what;
    EXPECT_EQ(jstr(env, "msg"), r.msg) << r.what;
  }
}

TEST(ServiceEnvelopes, DeclaredCharsetIsDecoded) {
  EXPECT_EQ(decodeText("caf\xE9", "application/json; charset=ISO-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(decodeText("\x93x\x94", "text/plain;charset=\"windows-1252\""), "\xE2\x80\x9Cx\xE2\x80\x9D");
  EXPECT_EQ(decodeText("caf\xC3\xA9", "application/json; charset=utf-8"), "caf\xC3\xA9");
  EXPECT_EQ(decodeText("caf\xC3\xA9", "application/json"), "caf\xC3\xA9");
}

TEST(ServiceVersionVerdict, CodesDecideTheStart) {
  using K = VersionVerdict::Kind;
  struct Row {
    const char* answer;
    K kind;
    std::string url;
    std::string text;
  } rows[] = {
      {R"({"code":"200","msg":"ok"})", K::Current, "", ""},
      {R"({"code":200})", K::Current, "", ""},
      {R"({"code":"300","url":"https://x/setup.exe"})", K::UpdateOffered, "https://x/setup.exe",
       "Update baru telah tersedia, download sekarang?"},
      {R"({"code":"300"})", K::UpdateOffered, "", "Update baru telah tersedia, download sekarang?"},
      {R"({"code":"400","msg":"Versi tidak didukung"})", K::Refused, "", "Versi tidak didukung"},
      {R"({"code":"500","msg":"#301 Couldn't connect"})", K::Refused, "", "#301 Couldn't connect"},
      {R"({"msg":"no code"})", K::Refused, "", "no code"},
  };
  for (const Row& r : rows) {
    VersionVerdict v = judgeVersionAnswer(Json::parse(r.answer));
    EXPECT_EQ(v.kind, r.kind) << r.answer;
    EXPECT_EQ(v.url, r.url) << r.answer;
    EXPECT_EQ(v.text, r.text) << r.answer;
  }
}

TEST(ServiceBaseAddress, EnvironmentOverridesAndTrailingSlashGoes) {
  const char* old = std::getenv("TAVIREL_SERVICE_URL");
  std::string saved = old ? old : "";
  ::setenv("TAVIREL_SERVICE_URL", "https://lib.example.id/", 1);
  EXPECT_EQ(serviceBaseUrl(), "https://lib.example.id");
  ::unsetenv("TAVIREL_SERVICE_URL");
  // Without the variable: the address built in, which a build names only when
  // asked to; none at all by default, never a loopback port.
  std::string builtIn = TAVIREL_SERVICE_URL;
  while (!builtIn.empty() && builtIn.back() == '/') builtIn.pop_back();
  EXPECT_EQ(serviceBaseUrl(), builtIn);
  // With no address nothing is sent anywhere: the request fails at once.
  Json none = service::HomeRequest(test::signedIn(""), 1);
  EXPECT_EQ(jstr(none, "code"), "500");
  EXPECT_EQ(jstr(none, "msg"), "#457 Only http and https addresses are allowed");
  if (old) ::setenv("TAVIREL_SERVICE_URL", saved.c_str(), 1);
}

TEST(ServiceRegionPaths, LevelsAndParentIds) {
  using service::RegionLevel;
  EXPECT_EQ(service::regionPath(RegionLevel::Provinsi, ""), "/api/generic/provinsi");
  EXPECT_EQ(service::regionPath(RegionLevel::Kota, "11"), "/api/generic/kota/11");
  EXPECT_EQ(service::regionPath(RegionLevel::Kecamatan, "1101"), "/api/generic/kecamatan/1101");
  EXPECT_EQ(service::regionPath(RegionLevel::Kelurahan, "1101 2"), "/api/generic/kelurahan/1101%202");
}
