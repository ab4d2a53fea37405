#pragma once
// The return of one loan as a pure step function. A return is three calls in
// this order, each only after the one before it was accepted: the return
// itself, the member's annotations (after the stored document is fetched and
// merged, when it could not be at opening) and the copy log. `nextReturnCall`
// says which call is owed; `returnStep` judges its answer. Neither touches
// the service, the store or the window: TReader's driver does, on a worker
// for the calls and on the UI thread for what the verdict means.
#include <optional>
#include <string>

#include "ServiceError.h"

namespace tavirel {

// How far a return has got. Kept in the local store as its number.
enum class ReturnStage { Return = 0, Annotations, CopyLog, Done };

struct ReturnState {
  ReturnStage stage = ReturnStage::Return;
  // An earlier return call may have reached the service: a refusal now means
  // that it did, not that the loan was refused.
  bool maybeReached = false;
  // The member's annotations go (false: the stored ones could not be read at
  // opening and nothing was drawn over them).
  bool sendAnnotations = true;
  // The stored document must be fetched and merged before the annotations go.
  bool mergePending = false;
};

enum class ReturnCall { Return, FetchStored, SaveAnnotations, SaveCopyLog, None };

// The call owed in this state; None once the return is done.
ReturnCall nextReturnCall(const ReturnState& s);

struct ReturnVerdict {
  enum class Then {
    Continue,  // make the next call now
    Retry,     // stop here and try again later
    SignIn,    // stop here until the member signs in again
    Finished,  // every call was accepted
  };
  ReturnState next;
  Then then = Then::Continue;
  std::string why;      // what stopped it, for the member
  std::string refusal;  // the return was refused outright: the loan ended at the service
};

// The answer to the call `nextReturnCall(s)` (no error: accepted) and what follows.
ReturnVerdict returnStep(const ReturnState& s, const std::optional<ServiceError>& answer);

}  // namespace tavirel
