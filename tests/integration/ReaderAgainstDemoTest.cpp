// The reader's borrowing and returning chains against the real demo service,
// with the service's faults switched on and off.
#include <gtest/gtest.h>

#include "AgainstDemo.h"
#include "Reader.h"
#include "ReaderFakes.h"

using namespace tavirel;

namespace {

// Runs the reader's chains against the demo service. Each test drives them with fake panes, tasks
// and view, and queued reader work only runs when tasks_.runAll() is called.
class ReaderAgainstDemo : public integration::AgainstDemo {
 protected:
  void SetUp() override {
    AgainstDemo::SetUp();
    // The reader is built on the base fixture's session, so it must exist only between
    // AgainstDemo::SetUp and AgainstDemo::TearDown.
    reader_ = std::make_unique<TReader>(*session_, state_, panes_, dialogs_, tasks_, view_);
    // The view gets a pointer back to the reader only after the reader exists.
    view_.reader = reader_.get();
  }
  void TearDown() override {
    // The reader goes before the base teardown resets the session it was built on.
    reader_.reset();
    AgainstDemo::TearDown();
  }

  // Signs in with the demo account and copies the id, token and level from the answer's data onto
  // the session. An answer other than code 200 ends the test here.
  void signIn() {
    const Json answer = service::LoginRequest(session_->context(), "demo@tavirel.id", "demo1234");
    ASSERT_EQ(jstr(answer, "code"), "200") << answer.dump();
    const Json& data = jobj(answer, "data");
    session_->FUserId = jstr(data, "id_user");
    session_->FToken = jstr(data, "token");
    session_->FUserLevel = jstr(data, "level");
  }
  // Borrows and opens a book through the whole chain.
  void borrow(const std::string& id) {
    // The detail answer goes onto the session before the download starts. The download's queued
    // steps only run when runAll drains the fake queue.
    session_->FDetailContentJson = service::DetailContentRequest(session_->context(), id);
    ASSERT_EQ(jstr(session_->FDetailContentJson, "code"), "200");
    reader_->startBookDownload();
    tasks_.runAll();
  }
  void fault(const std::string& json) {
    ASSERT_EQ(api().postJson("/__demo/fault", json).code(), "200");
  }
  // Reads the service's whole state and returns the first loan for that content id. When there is
  // none it returns a null Json, which ABookThatCannotBeOpenedLeavesNoLoanOpen checks with
  // is_null.
  Json loan(const std::string& id_konten) {
    const Json state = api().state();
    for (const Json& l : state["loans"])
      if (l["id_konten"] == id_konten) return l;
    return Json();
  }

  test::FakePanes panes_;
  test::FakeTasks tasks_;
  readertest::FakeReaderView view_;
  AppState state_;
  std::unique_ptr<TReader> reader_;
};

}  // namespace

// Each row uses the same sequence. A fresh signed-in loan of book 101 at page 3, with one
// annotation and one copy log, is returned while a one-shot fault is armed. The test then retries
// once the fault has fired.
TEST_F(ReaderAgainstDemo, AReturnThatMeetsAFaultGoesThroughOnceTheFaultIsLifted) {
  struct Row {
    const char* name;
    const char* fault;  // one occurrence
  };
  const Row rows[] = {
      {"503 on the return", R"({"path":"/api/wl/bookReturn","status":503,"times":1})"},
      {"dropped connection", R"({"path":"/api/wl/bookReturn","drop":true,"times":1})"},
      {"truncated answer", R"({"path":"/api/wl/bookReturn","malformed":true,"times":1})"},
      {"503 on the annotations", R"({"path":"/api/wl/saveAnotasi","status":503,"times":1})"},
      {"cut-off copy log answer", R"({"path":"/api/wl/copyText","malformed":true,"times":1})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a reset service, so the counts of one below hold per row and not across
    // rows.
    ASSERT_EQ(api().postJson("/__demo/reset", "{}").code(), "200");
    signIn();
    const std::string book = "101";
    borrow(book);
    // On failure the message shows the last dialog text, or nothing when no dialog was shown.
    ASSERT_TRUE(view_.holds[0]) << (dialogs_.shown.empty() ? "" : dialogs_.texts().back());
    // Three steps forward from the opening page are what the return later reports as page_index 3.
    for (int i = 0; i < 3; ++i) reader_->btnNextClick();
    TReaderSettings* s = reader_->registry().settingsOf(0);
    s->AnnotationObject["data"].push_back({{"page", 3}, {"type", "RECTANGLE"}, {"color", 255}});
    s->TextCopyObject["data"].push_back({{"page", 3}, {"text", "kutipan " + std::string(row.name)}});

    // The fault is armed only after the loan is open, so only the return chain can meet it, and it
    // fires once.
    fault(row.fault);
    dialogs_.shown.clear();
    reader_->btnReturnClick();
    tasks_.runAll();
    EXPECT_EQ(reader_->PendingReturns(), 1);
    // The failed attempt shows two dialogs. Only the second is pinned as the warning.
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[1].kind, DialogKind::Warning);

    // The fault is gone: the next attempt brings everything in, in order.
    ASSERT_FALSE(view_.retries.empty());
    // Retries with the handle the view recorded last. The fault has been used up, so this attempt
    // meets the plain service.
    reader_->retryReturn(view_.retries.back().second);
    tasks_.runAll();
    EXPECT_EQ(reader_->PendingReturns(), 0);
    EXPECT_EQ(dialogs_.texts().back(), returnDoneText(jstr(jobj(session_->FDetailContentJson, "data"), "judul")));
    const Json state = api().state();
    // After two attempts there is still exactly one return and one annotation set, whichever step
    // the fault hit.
    ASSERT_EQ(state["returns"].size(), 1u);
    EXPECT_EQ(state["returns"][0]["page_index"], 3);
    ASSERT_EQ(state["annotations"].size(), 1u);
    EXPECT_EQ(state["annotations"][0]["document"]["data"][0]["type"], "RECTANGLE");
    ASSERT_GE(state["copy_logs"].size(), 1u);
    EXPECT_EQ(state["copy_logs"].back()["text"], "kutipan " + std::string(row.name));
    EXPECT_EQ(loan(book)["state"], "returned");
  }
}

// First, a book the view refuses to open must be handed back. Then a download cut short by a
// malformed answer must not create a loan at all.
TEST_F(ReaderAgainstDemo, ABookThatCannotBeOpenedLeavesNoLoanOpen) {
  signIn();
  view_.refuseBooks = true;
  borrow("101");
  tasks_.runAll();  // the hand-back
  EXPECT_FALSE(view_.holds[0]);
  EXPECT_EQ(reader_->OpenBookCount(), 0);
  EXPECT_EQ(dialogs_.texts().back(), LoanHandedBackText);
  const Json l = loan("101");
  ASSERT_TRUE(l.is_object());
  // The loan exists on the service but is no longer open.
  EXPECT_NE(l["state"], "open");

  // A download cut off by the service never gets as far as a loan.
  view_.refuseBooks = false;
  // Opening now depends on the bytes. Only data that starts with %PDF- and is longer than 1000
  // bytes gives a book, so a truncated download is refused.
  reader_->bookOpens = [](const std::string& bytes) {
    return bytes.rfind("%PDF-", 0) == 0 && bytes.size() > 1000 ? std::make_shared<OpenedBook>() : nullptr;
  };
  // The wildcard path arms the truncation for the next matching request under /pc/pgr/.
  fault(R"({"path":"/pc/pgr/*","malformed":true,"times":1})");
  dialogs_.shown.clear();
  borrow("102");
  // Book 102 leaves no loan record at all, and the failed open shows exactly one dialog.
  EXPECT_TRUE(loan("102").is_null());
  EXPECT_FALSE(view_.holds[0]);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
}
