#pragma once
// What the start-up version check decides from the service's answer.
#include <string>

#include "Json.h"
#include "ServiceClient.h"

namespace tavirel {

inline constexpr const char* UpdateOfferText = "Update baru telah tersedia, download sekarang?";

struct VersionVerdict {
  enum class Kind {
    Current,        // "200": the start goes on
    UpdateOffered,  // "300": ask `text`; with OK start the updater with `url`
    Refused,        // anything else: warn with `text` and end the program
  };
  Kind kind = Kind::Refused;
  std::string url;
  std::string text;
};

// "200" current; "300" offers `url` (empty when the answer has none); every
// other code, also the failure envelope of a lost connection, refuses with `msg`.
VersionVerdict judgeVersionAnswer(const Json& answer);

// The check as the splash task runs it: request, then verdict.
VersionVerdict checkAppVersion(const ServiceContext& ctx, long readTimeoutMs = VersionReadTimeoutMs);

}  // namespace tavirel
