/*
 * Maps the version-check answer's code to a verdict: "200" is current, "300" is an update offer
 * with the answer's url and the fixed offer text, and anything else is a refusal carrying msg.
 */
#include "VersionCheck.h"

namespace tavirel {

VersionVerdict judgeVersionAnswer(const Json& answer) {
  VersionVerdict v;
  const std::string code = jstr(answer, "code");
  if (code == "200") {
    v.kind = VersionVerdict::Kind::Current;
  } else if (code == "300") {
    v.kind = VersionVerdict::Kind::UpdateOffered;
    v.url = jstr(answer, "url");
    v.text = UpdateOfferText;
  } else {
    v.kind = VersionVerdict::Kind::Refused;
    v.text = jstr(answer, "msg");
  }
  return v;
}

VersionVerdict checkAppVersion(const ServiceContext& ctx, long readTimeoutMs) {
  return judgeVersionAnswer(service::checkAppVersionRequest(ctx, readTimeoutMs));
}

}  // namespace tavirel
