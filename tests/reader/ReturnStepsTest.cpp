// Every answer of every call of a return, and where it leaves the loan.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ReturnSteps.h"

namespace tavirel {
namespace {

using K = ServiceError::Kind;
using Then = ReturnVerdict::Then;
using S = ReturnStage;

// One answer to the call a state owes, with the state and the action expected after it.
struct Row {
  const char* name;
  ReturnState from;
  // The kind of error the call got; none means the call was accepted.
  std::optional<K> answer;  // none: accepted
  S stage;                  // where the loan is left
  Then then;
  // Whether the loan may already have been returned on the server even though no answer said so.
  bool maybeReached;
  // Whether the refusal's reason is passed on to be told to the reader.
  bool refusalTold;
};

// The defaults give a state at that stage, not yet reached, with annotations still to send and no
// stored copy to fetch first.
constexpr ReturnState at(S stage, bool reached = false, bool send = true, bool merge = false) {
  return ReturnState{stage, reached, send, merge};
}

// A refused return still moves on to the annotations; a refusal after a lost answer moves on
// without telling the reason, since the first try may have gone through. Only at the return stage
// do timeouts, cuts and bad envelopes mark the loan as maybe reached.
const Row rows[] = {
    // The return itself.
    {"return accepted", at(S::Return), std::nullopt, S::Annotations, Then::Continue, false, false},
    {"return accepted, annotations not sent", at(S::Return, false, false), std::nullopt, S::CopyLog, Then::Continue,
     false, false},
    {"return refused outright", at(S::Return), K::Refused, S::Annotations, Then::Continue, false, true},
    {"return refused after a lost answer", at(S::Return, true), K::Refused, S::Annotations, Then::Continue, true, false},
    {"return: sign-in refused", at(S::Return), K::AuthFailed, S::Return, Then::SignIn, false, false},
    {"return not sent", at(S::Return), K::NotSent, S::Return, Then::Retry, false, false},
    {"return: HTTP error status", at(S::Return), K::HttpStatus, S::Return, Then::Retry, false, false},
    {"return timed out", at(S::Return), K::TimedOut, S::Return, Then::Retry, true, false},
    {"return cut off", at(S::Return), K::Cut, S::Return, Then::Retry, true, false},
    {"return: answer no envelope", at(S::Return), K::Malformed, S::Return, Then::Retry, true, false},
    // Fetching the stored document to merge into.
    {"stored fetched", at(S::Annotations, false, true, true), std::nullopt, S::Annotations, Then::Continue, false,
     false},
    {"stored not fetched", at(S::Annotations, false, true, true), K::Malformed, S::Annotations, Then::Retry, false,
     false},
    {"stored: sign-in refused", at(S::Annotations, false, true, true), K::AuthFailed, S::Annotations, Then::SignIn,
     false, false},
    // The annotations.
    {"annotations accepted", at(S::Annotations), std::nullopt, S::CopyLog, Then::Continue, false, false},
    {"annotations refused", at(S::Annotations), K::Refused, S::Annotations, Then::Retry, false, false},
    {"annotations: sign-in refused", at(S::Annotations), K::AuthFailed, S::Annotations, Then::SignIn, false, false},
    {"annotations cut off", at(S::Annotations), K::Cut, S::Annotations, Then::Retry, false, false},
    {"annotations not sent", at(S::Annotations), K::NotSent, S::Annotations, Then::Retry, false, false},
    // The copy log.
    {"copy log accepted", at(S::CopyLog), std::nullopt, S::Done, Then::Finished, false, false},
    {"copy log accepted, annotations skipped", at(S::Annotations, false, false), std::nullopt, S::Done,
     Then::Finished, false, false},
    {"copy log refused", at(S::CopyLog), K::Refused, S::CopyLog, Then::Retry, false, false},
    {"copy log: sign-in refused", at(S::CopyLog), K::AuthFailed, S::CopyLog, Then::SignIn, false, false},
    {"copy log timed out", at(S::CopyLog), K::TimedOut, S::CopyLog, Then::Retry, false, false},
    {"copy log: HTTP error status", at(S::CopyLog), K::HttpStatus, S::CopyLog, Then::Retry, false, false},
    // Nothing owed.
    {"done", at(S::Done), std::nullopt, S::Done, Then::Finished, false, false},
};

TEST(ReturnSteps, EveryAnswerOfEveryCall) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::optional<ServiceError> answer;
    // Every error carries code "500" and reason "alasan", so the test can check which verdicts
    // pass the reason on.
    if (r.answer) answer = ServiceError{*r.answer, "500", "alasan"};
    const ReturnVerdict v = returnStep(r.from, answer);
    EXPECT_EQ(v.next.stage, r.stage);
    EXPECT_EQ(v.then, r.then);
    EXPECT_EQ(v.next.maybeReached, r.maybeReached);
    EXPECT_EQ(v.refusal, r.refusalTold ? "alasan" : "");
    // What stopped it is said; what went through says nothing.
    const bool stopped = v.then == Then::Retry || v.then == Then::SignIn;
    // The reason is given only when the steps stop to retry or to sign in again.
    EXPECT_EQ(v.why, stopped ? "alasan" : "");
    // No step changes whether annotations are sent.
    EXPECT_EQ(v.next.sendAnnotations, r.from.sendAnnotations);
  }
}

TEST(ReturnSteps, CallsComeInOrderUntilDone) {
  struct Walk {
    const char* name;
    ReturnState start;
    std::vector<ReturnCall> calls;
  };
  const Walk walks[] = {
      {"everything", at(S::Return), {ReturnCall::Return, ReturnCall::SaveAnnotations, ReturnCall::SaveCopyLog}},
      {"merging first",
       at(S::Return, false, true, true),
       {ReturnCall::Return, ReturnCall::FetchStored, ReturnCall::SaveAnnotations, ReturnCall::SaveCopyLog}},
      {"annotations kept back", at(S::Return, false, false), {ReturnCall::Return, ReturnCall::SaveCopyLog}},
      {"resumed at the copy log", at(S::CopyLog), {ReturnCall::SaveCopyLog}},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.name);
    ReturnState s = w.start;
    std::vector<ReturnCall> made;
    // Accepts every call in turn; the guard ends the loop after ten calls in case the state never
    // reaches `None`.
    for (int guard = 0; guard < 10 && nextReturnCall(s) != ReturnCall::None; ++guard) {
      made.push_back(nextReturnCall(s));
      s = returnStep(s, std::nullopt).next;
    }
    EXPECT_EQ(made, w.calls);
    EXPECT_EQ(s.stage, S::Done);
  }
}

TEST(ServiceErrors, ExchangesAndEnvelopesAreJudgedByKind) {
  struct Case {
    const char* name;
    HttpResult r;
    std::optional<K> kind;
  };
  // Builds an exchange that got an HTTP answer with the given status and body.
  auto answered = [](long status, std::string body) {
    HttpResult r;
    r.answered = true;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  // `cut` keeps every flag at its default, and a result that neither answered nor failed to send
  // counts as cut off.
  HttpResult notSent, timedOut, cut;
  notSent.notSent = true;
  timedOut.timedOut = true;
  const Case cases[] = {
      {"accepted", answered(200, R"({"code":"200","msg":"ok"})"), std::nullopt},
      {"refused", answered(200, R"({"code":"500","msg":"Buku tidak ditemukan"})"), K::Refused},
      {"sign-in refused", answered(200, R"({"code":"500","msg":"Auth Failed"})"), K::AuthFailed},
      {"sign-in text under another code", answered(200, R"({"code":"404","msg":"Auth Failed"})"), K::Refused},
      {"no envelope", answered(200, "<html>"), K::Malformed},
      {"envelope without code", answered(200, R"({"msg":"ok"})"), K::Malformed},
      {"HTTP error", answered(503, ""), K::HttpStatus},
      {"not sent", notSent, K::NotSent},
      {"timed out", timedOut, K::TimedOut},
      {"cut off", cut, K::Cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = exchangeError(c.r);
    // Accepted exchanges give no error at all, and each failed one gives the kind in its row.
    ASSERT_EQ(e.has_value(), c.kind.has_value());
    if (e) {
      EXPECT_EQ(e->kind, *c.kind);
    }
  }
}

}  // namespace
}  // namespace tavirel
