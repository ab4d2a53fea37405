// The account service over the real client, against an in-process server.
#include <gtest/gtest.h>

#include "PasswordReset.h"
#include "Registration.h"
#include "ServiceAccountBackend.h"
#include "TempFolders.h"
#include "TestServers.h"

using namespace tavirel;

namespace {

// The RecordingServer answers fixed paths and records each exchange. A new backend pointing at its
// base URL is built for every test.
class AccountServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.answer("/api/generic/provinsi",
                   test::Answer(200, R"({"data":[{"id":"92","nama":"Sukamaju"},{"id":11,"nama":"Aceh"},{"id":"91","nama":"Sukamaju"}]})"));
    // An HTTP 503 with an empty body for the city list of province 11.
    server_.answer("/api/generic/kota/11", test::Answer(503, ""));
    server_.answer("/api/generic/kecamatan/1171", test::Answer(200, R"({"data":[{"id":"117103","nama":"Kuta Alam"}]})"));
    // HTTP succeeds, but the body's own code reports a refusal.
    server_.answer("/api/wl/forgotPassword", test::Answer(200, R"({"code":"500","msg":"Email tidak terdaftar"})"));
    ServiceContext ctx;
    ctx.baseUrl = server_.base();
    ctx.devUUID = "0A1B2C3D";
    backend_ = std::make_unique<ServiceAccountBackend>(ctx);
  }
  std::string writeFile(const std::string& name, const std::string& content) { return dir_.write(name, content); }
  std::vector<test::Exchange> seen() { return server_.exchanges(); }

  test::RecordingServer server_;
  std::unique_ptr<ServiceAccountBackend> backend_;
  test::TempDir dir_;
};

}  // namespace

TEST_F(AccountServer, RegionListsKeepEveryEntryWithItsIdAndReportFailures) {
  auto provinces = backend_->provinces();
  ASSERT_TRUE(provinces.ok) << provinces.error;
  // The sort keeps "92" before "91", the order the server sent them in.
  EXPECT_EQ(sortedByName(provinces.entries),
            (std::vector<RegionEntry>{{"Aceh", "11"}, {"Sukamaju", "92"}, {"Sukamaju", "91"}}));

  auto cities = backend_->cities("11");
  // The HTTP failure gives ok false, a non-empty error text and no entries.
  EXPECT_FALSE(cities.ok);
  EXPECT_FALSE(cities.error.empty());
  EXPECT_TRUE(cities.entries.empty());

  auto districts = backend_->districts("1171");
  ASSERT_TRUE(districts.ok);
  EXPECT_EQ(districts.entries, (std::vector<RegionEntry>{{"Kuta Alam", "117103"}}));

  auto s = seen();
  // One request per call, in call order. Each path ends with the parent region's id.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].path, "/api/generic/provinsi");
  EXPECT_EQ(s[1].path, "/api/generic/kota/11");
  EXPECT_EQ(s[2].path, "/api/generic/kecamatan/1171");
}

TEST_F(AccountServer, RegistrationSendsTheDataObjectAndBothPhotos) {
  RegistrationForm f;
  f.edEmail = "cut@pustaka.id";
  f.edPass1 = f.edPass2 = "rahasia123";
  f.edName = "Cut";
  f.cmbProvinsi = RegionEntry{"Aceh", "11"};
  f.cmbKota = RegionEntry{"Kota Banda Aceh", "1171"};
  f.edAlamat = "Jl. \"Teuku Umar\" 5\r\nLorong 2\\B";
  const std::string data = buildRegistrationData(f).dump();
  // The JPEG bytes contain a zero byte, so the length 14 is passed explicitly. The part must
  // arrive byte for byte, including it.
  const std::string ktp = writeFile("ktp.jpg", std::string("\xFF\xD8\xFF\xE0jpeg\0bytes", 14));
  const std::string me = writeFile("me.png", "\x89PNG\r\n\x1A\npng");

  Json answer = backend_->registerMember(data, ktp, me);
  EXPECT_EQ(jstr(answer, "code"), "200");
  auto s = seen();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].path, "/api/wl/executeRegistration");
  ASSERT_TRUE(s[0].parts.count("data"));
  Json arrived = Json::parse(s[0].parts["data"]);
  EXPECT_EQ(arrived["alamat"], f.edAlamat);
  EXPECT_EQ(arrived.begin().key(), "id_mitra");
  // The data part goes as JSON with a UTF-8 charset. The file parts take their file names from the
  // paths.
  EXPECT_EQ(s[0].partTypes["data"], "application/json; charset=utf-8");
  EXPECT_EQ(s[0].parts["foto_identitas"], std::string("\xFF\xD8\xFF\xE0jpeg\0bytes", 14));
  EXPECT_EQ(s[0].fileNames["foto_identitas"], "ktp.jpg");
  EXPECT_EQ(s[0].parts["photo"], "\x89PNG\r\n\x1A\npng");
  EXPECT_EQ(s[0].fileNames["photo"], "me.png");

  // A photo that cannot be read is a failure the window shows, not a crash.
  answer = backend_->registerMember(data, dir_.file("missing.jpg"), me);
  EXPECT_EQ(jstr(answer, "code"), "500");
  EXPECT_NE(jstr(answer, "msg").find("missing.jpg"), std::string::npos);
  EXPECT_EQ(registrationOutcome(answer).kind, DialogKind::Error);
}

TEST_F(AccountServer, ForgotPasswordSendsTheAddressAndPassesTheRefusalOn) {
  Json answer = backend_->forgotPassword("anggota@pustaka.id");
  EXPECT_EQ(jstr(answer, "code"), "500");
  auto s = seen();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].path, "/api/wl/forgotPassword");
  // The e-mail address goes as the form field "username".
  EXPECT_EQ(s[0].form("username"), "anggota@pustaka.id");
  // The server's msg is shown with the "Error : " prefix.
  EXPECT_EQ(resetOutcome(answer).text, "Error : Email tidak terdaftar");
}

TEST(AccountServiceUnreachable, FailuresBecomeAnswersTheWindowsShow) {
  ServiceContext ctx;
  // A loopback port where no server is expected. Both a region list and a reset then fail in the
  // same way a server refusal does.
  ctx.baseUrl = "http://127.0.0.1:1";
  ServiceAccountBackend backend(ctx);
  auto provinces = backend.provinces();
  EXPECT_FALSE(provinces.ok);
  EXPECT_FALSE(provinces.error.empty());
  Json reset = backend.forgotPassword("anggota@pustaka.id");
  EXPECT_EQ(jstr(reset, "code"), "500");
  EXPECT_EQ(resetOutcome(reset).text.rfind("Error : ", 0), 0u);
}
