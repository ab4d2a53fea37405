#pragma once
// A failed service call as a value. Code that reacts to a failure asks for its
// kind, never for its text: the wire's "Auth Failed" message is recognised in
// one place (envelopeError) and nowhere else.
#include <optional>
#include <string>

#include "HttpClient.h"
#include "Json.h"

namespace tavirel {

struct ServiceError {
  enum class Kind {
    NotSent,     // no byte of the request left this machine
    TimedOut,    // sent, and no answer came in time: it may have arrived
    Cut,         // sent, and the answer never came whole: it may have arrived
    HttpStatus,  // an HTTP error status: the service did not take it
    Malformed,   // an answer that is no complete envelope: it may have arrived
    Refused,     // an envelope with a code other than "200"
    AuthFailed,  // the service no longer takes the member's sign-in
  };
  Kind kind = Kind::Cut;
  std::string code;     // the envelope's code, when there was one
  std::string message;  // the envelope's msg, or the exchange's own failure text

  // The request may have reached the service and been acted on.
  bool mayHaveArrived() const { return kind == Kind::TimedOut || kind == Kind::Cut || kind == Kind::Malformed; }
};

// The envelope's verdict: nothing for code "200", else a refusal (or the
// member's sign-in refused).
std::optional<ServiceError> envelopeError(const Json& envelope);

// The verdict of one exchange whose answer is an envelope.
std::optional<ServiceError> exchangeError(const HttpResult& r);

inline bool isAuthFailed(const Json& envelope) {
  const auto e = envelopeError(envelope);
  return e && e->kind == ServiceError::Kind::AuthFailed;
}

}  // namespace tavirel
