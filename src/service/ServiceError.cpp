/*
 * Turns a failed service exchange or a refusing envelope into a ServiceError kind. exchangeError
 * checks the transfer first (not sent, timed out, cut), then the HTTP status. Only then does it
 * parse the body and hand it to envelopeError, which alone recognises the "Auth Failed" message.
 */
#include "ServiceError.h"

#include "ServiceClient.h"

namespace tavirel {

namespace {
// How the service says that a sign-in is no longer valid.
constexpr const char* AuthFailedMessage = "Auth Failed";
}  // namespace

std::optional<ServiceError> envelopeError(const Json& envelope) {
  if (!envelope.is_object() || !envelope.contains("code"))
    return ServiceError{ServiceError::Kind::Malformed, {}, "The service's answer is not a complete envelope"};
  const std::string code = jstr(envelope, "code");
  if (code == "200") return std::nullopt;
  const std::string msg = jstr(envelope, "msg");
  // Only code "500" with msg exactly "Auth Failed" counts as a lost sign-in; every other code but
  // "200" is a refusal.
  const auto kind = code == "500" && msg == AuthFailedMessage ? ServiceError::Kind::AuthFailed : ServiceError::Kind::Refused;
  return ServiceError{kind, code, msg};
}

std::optional<ServiceError> exchangeError(const HttpResult& r) {
  using K = ServiceError::Kind;
  if (!r.answered) {
    const K kind = r.notSent ? K::NotSent : r.timedOut ? K::TimedOut : K::Cut;
    return ServiceError{kind, {}, r.error};
  }
  if (r.status >= 400)
    return ServiceError{K::HttpStatus, {}, r.error.empty() ? "HTTP status " + std::to_string(r.status) : r.error};
  return envelopeError(parseObject(decodeText(r.body, r.contentType)));
}

}  // namespace tavirel
