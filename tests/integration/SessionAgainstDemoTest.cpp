// Every request operation of the session against the real demo service: the
// client's framing and the service's rules agree.
#include <gtest/gtest.h>

#include "AgainstDemo.h"

using namespace tavirel;

namespace {

// The first value of `key` anywhere in the answer, as text.
std::string find(const Json& j, const std::string& key) {
  if (j.is_object()) {
    if (auto it = j.find(key); it != j.end() && !it->is_structured()) return jstr(*it);
    for (const auto& [k, v] : j.items()) {
      if (auto s = find(v, key); !s.empty()) return s;
    }
  } else if (j.is_array()) {
    for (const auto& v : j) {
      if (auto s = find(v, key); !s.empty()) return s;
    }
  }
  return {};
}

// The first object anywhere in the answer that has `key`.
const Json* objectWith(const Json& j, const std::string& key) {
  if (j.is_object() && j.contains(key)) return &j;
  if (j.is_structured()) {
    for (const auto& v : j) {
      if (const Json* o = objectWith(v, key)) return o;
    }
  }
  return nullptr;
}

class SessionAgainstDemo : public integration::AgainstDemo {
 protected:
  void signIn(const std::string& user, const std::string& password) {
    Json answer = session_->LoginRequest(user, password);
    ASSERT_EQ(jstr(answer, "code"), "200") << answer.dump();
    const Json& data = jobj(answer, "data");
    session_->FUserId = jstr(data, "id_user");
    session_->FToken = jstr(data, "token");
    session_->FUserLevel = jstr(data, "level");
  }
};

}  // namespace

TEST_F(SessionAgainstDemo, EveryOperationIsAnsweredWith200AndAFullLoanRoundTrips) {
  const auto ok = [](const Json& answer, const char* what) {
    EXPECT_EQ(jstr(answer, "code"), "200") << what << ": " << answer.dump().substr(0, 300);
  };
  ok(session_->checkAppVersionRequest(), "checkAppVersion");
  ok(session_->getClientJson(), "mitra");
  ok(session_->ForgotPasswordRequest("demo@tavirel.id"), "forgotPassword");
  signIn("demo@tavirel.id", "demo1234");

  ok(session_->BannerRequest(), "listBanner");
  const Json menu = session_->CategoryRequest();
  ok(menu, "menu");
  const Json home = session_->HomeRequest(1);
  ok(home, "listHomepage");
  const Json* section = objectWith(home, "judul_section");
  ASSERT_NE(section, nullptr) << home.dump().substr(0, 300);
  ok(session_->HomeDetailRequest(jstr(*section, "id")), "listHomepageDetail");
  const std::string dept = find(menu, "id_departemen");
  ok(session_->CategoryContentRequest(dept, find(menu, "id_kategori")), "listContentCategory");
  ok(session_->SubCategoryContentRequest(dept, find(menu, "id_sub_kategori")), "listContentSubCategory");
  for (const char* chart : {"topRead", "lastRead", "lastView"})
    ok(session_->ChartContentRequest(chart, 1), chart);

  const std::string book = find(home, "id_konten");
  ASSERT_FALSE(book.empty());
  ok(session_->DetailContentRequest(book), "detailKonten");
  ok(session_->SearchContentRequest("Semua", "a", 1), "searching");
  ok(session_->SearchKalimatRequest("Catatan khusus", 1), "searchingKalimat");

  // A full loan: borrow, report, return at a page with annotations and a copy log.
  const Json permission = session_->ReadPermissionRequest(book);
  ok(permission, "requestBaca");
  const std::string idBaca = find(permission, "id_baca");
  ASSERT_FALSE(idBaca.empty()) << permission.dump();
  ok(session_->UpdateReadStatusRequest(idBaca, "1"), "updateReadStatus");
  ok(session_->BookReturnRequest(idBaca, book, "4"), "bookReturn");
  const Json annotations = {{"id_konten", book},
                            {"data", Json::array({{{"page", 4}, {"type", "RECTANGLE"}, {"color", 255}}})}};
  ok(session_->SaveAnnotationRequest(annotations.dump(1, '\t')), "saveAnotasi");
  const Json copies = {{"id_konten", book}, {"data", Json::array({{{"page", "5"}, {"text", "kata"}}})}};
  ok(session_->SaveCopyText(copies.dump()), "copyText");

  // Borrowing again gives the page back and the stored annotations' address.
  const Json again = session_->ReadPermissionRequest(book);
  ok(again, "requestBaca again");
  EXPECT_EQ(find(again, "page_index"), "4") << again.dump();
  EXPECT_FALSE(find(again, "file_anotasi").empty()) << again.dump();

  ok(session_->Logoutrequest(), "executeLogout");
}

TEST_F(SessionAgainstDemo, ASignInOnAnotherDeviceTurnsThisDevicesRequestsIntoAuthFailed) {
  signIn("demo@tavirel.id", "demo1234");
  ASSERT_EQ(jstr(session_->BannerRequest(), "code"), "200");

  ServiceContext other = session_->context();
  other.devUUID = "0BADF00D";
  other.userId.clear();
  other.token.clear();
  other.userLevel.clear();
  ASSERT_EQ(jstr(service::LoginRequest(other, "demo@tavirel.id", "demo1234"), "code"), "200");

  const Json answer = session_->BannerRequest();
  EXPECT_EQ(jstr(answer, "code"), "500");
  EXPECT_EQ(jstr(answer, "msg"), "Auth Failed");
}
