#pragma once
// The e-mail and password rules of the account windows (PCRE2).
#include <string_view>

namespace tavirel {

extern const char* const EmailPattern;
extern const char* const PasswordPattern;

// True when the whole text is an e-mail address: optionally a display name with
// the address in angle brackets, a dotted or quoted local part, and a domain
// name or an address literal in square brackets.
bool IsValidEmailRegEx(std::string_view EmailAddress);
// At least eight ASCII letters and digits, with at least one of each.
bool validatePassword(std::string_view Pass);
// Both patterns compile (checked by the tests).
bool accountPatternsCompiled();

}  // namespace tavirel
