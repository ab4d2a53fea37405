#include "ReturnSteps.h"

namespace tavirel {

namespace {

// The stage after `stage` was accepted; annotations that do not go are skipped.
ReturnStage after(ReturnStage stage, bool sendAnnotations) {
  switch (stage) {
    case ReturnStage::Return: return sendAnnotations ? ReturnStage::Annotations : ReturnStage::CopyLog;
    case ReturnStage::Annotations: return ReturnStage::CopyLog;
    default: return ReturnStage::Done;
  }
}

}  // namespace

ReturnCall nextReturnCall(const ReturnState& s) {
  switch (s.stage) {
    case ReturnStage::Return: return ReturnCall::Return;
    case ReturnStage::Annotations:
      if (!s.sendAnnotations) return ReturnCall::SaveCopyLog;
      return s.mergePending ? ReturnCall::FetchStored : ReturnCall::SaveAnnotations;
    case ReturnStage::CopyLog: return ReturnCall::SaveCopyLog;
    case ReturnStage::Done: return ReturnCall::None;
  }
  return ReturnCall::None;
}

ReturnVerdict returnStep(const ReturnState& s, const std::optional<ServiceError>& answer) {
  using K = ServiceError::Kind;
  using Then = ReturnVerdict::Then;
  ReturnVerdict v;
  v.next = s;
  const ReturnCall call = nextReturnCall(s);
  if (call == ReturnCall::None) {
    v.then = Then::Finished;
    return v;
  }
  auto advance = [&] {
    if (call == ReturnCall::FetchStored) {
      v.next.mergePending = false;
    } else {
      // Skipped annotations: the copy log was the call, and the return is done.
      v.next.stage = call == ReturnCall::SaveCopyLog ? ReturnStage::Done : after(s.stage, s.sendAnnotations);
    }
    v.then = v.next.stage == ReturnStage::Done ? Then::Finished : Then::Continue;
  };
  if (!answer) {
    advance();
    return v;
  }
  v.why = answer->message;
  if (answer->kind == K::AuthFailed) {
    v.then = Then::SignIn;
    return v;
  }
  if (call == ReturnCall::Return && answer->kind == K::Refused) {
    // After an attempt whose answer never came, that attempt got through;
    // else the loan is over at the service. Either way the notes still go.
    if (!s.maybeReached) v.refusal = answer->message;
    advance();
    v.why.clear();
    return v;
  }
  if (call == ReturnCall::Return && answer->mayHaveArrived()) v.next.maybeReached = true;
  v.then = Then::Retry;
  return v;
}

}  // namespace tavirel
