#pragma once
// Rules of the password reset window, without widgets.
#include <optional>
#include <string>

#include "Json.h"
#include "Registration.h"

namespace tavirel {

inline constexpr const char* ResetTaskName = "RequestReset";

// The warning for a text that must not be sent, or nullopt.
std::optional<std::string> resetInputFault(const std::string& email);
// "200": information and close; anything else: "Error : " + msg, and the
// field is emptied and focused (closeWindow false).
AnswerOutcome resetOutcome(const Json& answer);

}  // namespace tavirel
