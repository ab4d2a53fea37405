// Every request operation, on the session's snapshot, against the real demo service: the
// client's framing and the service's rules agree.
#include <gtest/gtest.h>

#include "AgainstDemo.h"

using namespace tavirel;

namespace {

// The first value of `key` anywhere in the answer, as text.
std::string find(const Json& j, const std::string& key) {
  // Searches depth-first. A scalar value of the key at this level wins before any child is
  // searched. An empty result counts as not found, so a key holding an empty string is skipped and
  // the search goes on. Example: {"a":{"id":"7"},"id":{"x":1}} gives "7", because the top-level id
  // is structured and is passed over.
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
  // Matches on the key alone, whatever its value. The object itself is checked before its
  // children, and arrays and objects are searched alike. The returned pointer points into j, so it
  // is only valid while j lives.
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
  // Same sign-in as the reader fixture, but it takes the account as arguments. It stops the test
  // unless the code is 200.
  void signIn(const std::string& user, const std::string& password) {
    Json answer = service::LoginRequest(session_->context(), user, password);
    ASSERT_EQ(jstr(answer, "code"), "200") << answer.dump();
    const Json& data = jobj(answer, "data");
    session_->FUserId = jstr(data, "id_user");
    session_->FToken = jstr(data, "token");
    session_->FUserLevel = jstr(data, "level");
  }
};

}  // namespace

// Walks every operation in a member's order. Public calls come before sign-in, then browsing,
// where each id is pulled from an earlier answer. Last come a whole loan and a second borrow.
TEST_F(SessionAgainstDemo, EveryOperationIsAnsweredWith200AndAFullLoanRoundTrips) {
  // Each failure is reported with its label and the first 300 characters of the answer, and the
  // test goes on. One run therefore lists every rejected operation.
  const auto ok = [](const Json& answer, const char* what) {
    EXPECT_EQ(jstr(answer, "code"), "200") << what << ": " << answer.dump().substr(0, 300);
  };
  ok(service::checkAppVersionRequest(session_->context()), "checkAppVersion");
  ok(service::getClientJson(session_->context()), "mitra");
  ok(service::ForgotPasswordRequest(session_->context(), "demo@tavirel.id"), "forgotPassword");
  signIn("demo@tavirel.id", "demo1234");

  ok(service::BannerRequest(session_->context()), "listBanner");
  const Json menu = service::CategoryRequest(session_->context());
  ok(menu, "menu");
  const Json home = service::HomeRequest(session_->context(), 1);
  ok(home, "listHomepage");
  // The section, department, category, sub category and book ids all come from the service's own
  // answers, so the test follows whatever the demo data holds.
  const Json* section = objectWith(home, "judul_section");
  ASSERT_NE(section, nullptr) << home.dump().substr(0, 300);
  ok(service::HomeDetailRequest(session_->context(), jstr(*section, "id")), "listHomepageDetail");
  const std::string dept = find(menu, "id_departemen");
  ok(service::CategoryContentRequest(session_->context(), dept, find(menu, "id_kategori")), "listContentCategory");
  ok(service::SubCategoryContentRequest(session_->context(), dept, find(menu, "id_sub_kategori")),
     "listContentSubCategory");
  for (const char* chart : {"topRead", "lastRead", "lastView"})
    ok(service::ChartContentRequest(session_->context(), chart, 1), chart);

  const std::string book = find(home, "id_konten");
  // Without a book id from the home answer the loan below has nothing to borrow.
  ASSERT_FALSE(book.empty());
  ok(service::DetailContentRequest(session_->context(), book), "detailKonten");
  ok(service::SearchContentRequest(session_->context(), "Semua", "a", 1), "searching");
  ok(service::SearchKalimatRequest(session_->context(), "Catatan khusus", 1), "searchingKalimat");

  // A full loan: borrow, report, return at a page with annotations and a copy log.
  const Json permission = service::ReadPermissionRequest(session_->context(), book);
  ok(permission, "requestBaca");
  // The id_baca from the permission ties the status report, the return and the saved data to this
  // one loan.
  const std::string idBaca = find(permission, "id_baca");
  ASSERT_FALSE(idBaca.empty()) << permission.dump();
  ok(service::UpdateReadStatusRequest(session_->context(), idBaca, "1"), "updateReadStatus");
  // The return reports page 4, which the second borrow must give back.
  ok(service::BookReturnRequest(session_->context(), idBaca, book, "4"), "bookReturn");
  const Json annotations = {{"id_konten", book},
                            {"data", Json::array({{{"page", 4}, {"type", "RECTANGLE"}, {"color", 255}}})}};
  // The annotations go as tab-indented JSON text and the copy log as compact text, and both must
  // be accepted.
  ok(service::SaveAnnotationRequest(session_->context(), annotations.dump(1, '\t')), "saveAnotasi");
  const Json copies = {{"id_konten", book}, {"data", Json::array({{{"page", "5"}, {"text", "kata"}}})}};
  ok(service::SaveCopyText(session_->context(), copies.dump()), "copyText");

  // Borrowing again gives the page back and the stored annotations' address.
  const Json again = service::ReadPermissionRequest(session_->context(), book);
  ok(again, "requestBaca again");
  // The page comes back as the text "4", because find turns any scalar into text.
  EXPECT_EQ(find(again, "page_index"), "4") << again.dump();
  EXPECT_FALSE(find(again, "file_anotasi").empty()) << again.dump();

  ok(service::Logoutrequest(session_->context()), "executeLogout");
}

// A second login with the same account from another device takes over the account. This session's
// token then no longer passes.
TEST_F(SessionAgainstDemo, ASignInOnAnotherDeviceTurnsThisDevicesRequestsIntoAuthFailed) {
  signIn("demo@tavirel.id", "demo1234");
  ASSERT_EQ(jstr(service::BannerRequest(session_->context()), "code"), "200");

  // The copy differs from the session only in its device id and its cleared identity, so the login
  // below is a fresh one.
  ServiceContext other = session_->context();
  other.devUUID = "0BADF00D";
  other.userId.clear();
  other.token.clear();
  other.userLevel.clear();
  ASSERT_EQ(jstr(service::LoginRequest(other, "demo@tavirel.id", "demo1234"), "code"), "200");

  // The failure arrives as an ordinary answer with code 500 and the message Auth Failed.
  const Json answer = service::BannerRequest(session_->context());
  EXPECT_EQ(jstr(answer, "code"), "500");
  EXPECT_EQ(jstr(answer, "msg"), "Auth Failed");
}
