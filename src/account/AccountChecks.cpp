#include "AccountChecks.h"

#include <cstring>
#include <memory>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tavirel {

const char* const EmailPattern =
    R"re(^((?>[a-zA-Z\d!#$%&'*+\-/=?^_`{|}~]+\x20*|"((?=[\x01-\x7f])[^"\\]|\\[\x01-\x7f])*"\x20*)*(?<angle><))?((?!\.)(?>\.?[a-zA-Z\d!#$%&'*+\-/=?^_`{|}~]+)+|"((?=[\x01-\x7f])[^"\\]|\\[\x01-\x7f])*")@(((?!-)[a-zA-Z\d\-]+(?<!-)\.)+[a-zA-Z]{2,}|\[(((?(?<!\[)\.)(25[0-5]|2[0-4]\d|[01]?\d?\d)){4}|[a-zA-Z\d\-]*[a-zA-Z\d]:((?=[\x01-\x7f])[^\\\[\]]|\\[\x01-\x7f])+)\])(?(angle)>)$)re";

const char* const PasswordPattern = R"re(^(?=.*[A-Za-z])(?=.*\d)[A-Za-z\d]{8,}$)re";

namespace {

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeFree>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataFree>;

CodePtr compile(const char* pattern, uint32_t options) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &err,
                                   &offset, nullptr);
  return CodePtr(code);
}

// The whole text must be the match: "$" alone would also accept a text that
// ends in a line break, and the multi-line password rule a line of a longer
// text. An empty match never counts.
bool matchesWhole(const pcre2_code* code, std::string_view text) {
  if (!code || text.empty()) return false;
  MatchDataPtr md(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!md) return false;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md.get(), nullptr);
  if (rc < 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  return ov[0] == 0 && ov[1] == text.size() && ov[1] > ov[0];
}

// Compiled once; a compiled pattern may be matched from several threads.
const pcre2_code* emailCode() {
  static const CodePtr code = compile(EmailPattern, 0);
  return code.get();
}

const pcre2_code* passwordCode() {
  static const CodePtr code = compile(PasswordPattern, PCRE2_CASELESS | PCRE2_MULTILINE);
  return code.get();
}

}  // namespace

bool IsValidEmailRegEx(std::string_view EmailAddress) { return matchesWhole(emailCode(), EmailAddress); }

bool validatePassword(std::string_view Pass) { return matchesWhole(passwordCode(), Pass); }

bool accountPatternsCompiled() { return emailCode() != nullptr && passwordCode() != nullptr; }

}  // namespace tavirel
