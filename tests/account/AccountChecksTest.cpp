/*
 * Tests the two account input checks, IsValidEmailRegEx and validatePassword, against tables of
 * inputs, each with the expected verdict and its reason. Each table is a value-parameterized gtest
 * suite over PatternCase, and PrintTo makes gtest show a case by its reason rather than its raw
 * bytes. The e-mail table accepts dotted and punctuated local parts, display names in angle
 * brackets, quoted local parts and bracketed address literals. It refuses input with bad dots,
 * hyphens, brackets, out-of-range literals, blanks, line breaks or non-ASCII letters. The password
 * table accepts eight or more letters and digits with at least one of each, and nothing else.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "AccountChecks.h"

using namespace tavirel;

// Checked on its own so that a pattern that fails to compile shows up as one clear failure rather
// than as every table case failing.
TEST(AccountPatterns, Compile) { EXPECT_TRUE(accountPatternsCompiled()); }

// One table row: the input, whether the check should accept it, and the reason shown when it
// fails.
struct PatternCase {
  const char* text;
  bool accepted;
  const char* why;
};

// gtest finds this overload by argument-dependent lookup and prints the reason in test names and
// failures instead of dumping the struct.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.why; }

class EmailAddressRule : public ::testing::TestWithParam<PatternCase> {};

TEST_P(EmailAddressRule, Decides) {
  const auto& c = GetParam();
  // The failure message repeats the reason and the input, since the parameter index alone does not
  // say which row failed.
  EXPECT_EQ(IsValidEmailRegEx(c.text), c.accepted) << c.why << ": " << c.text;
}

// The two line-break cases require the whole input to match, so an address on one line of a longer
// string is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, EmailAddressRule,
    ::testing::Values(
        PatternCase{"anggota@pustaka.id", true, "local part, one at-sign, two labels, two-letter end"},
        PatternCase{"first.last@mail.example.com", true, "dotted local part, several labels"},
        PatternCase{"o'brien+tag_x@example.org", true, "punctuation allowed in local part"},
        PatternCase{"USER@EXAMPLE.COM", true, "capitals"},
        PatternCase{"a-b@sub-domain.example.co", true, "hyphen inside a label"},
        PatternCase{"John Doe <john@example.com>", true, "display name with angle brackets"},
        PatternCase{"\"John Doe\" <john@example.com>", true, "quoted display name"},
        PatternCase{"<john@example.com>", true, "angle brackets without a name"},
        PatternCase{"\"john doe\"@example.com", true, "quoted local part"},
        PatternCase{"\"a\\\"b\"@example.com", true, "escaped quote inside quoted local part"},
        PatternCase{"user@[192.168.0.1]", true, "IPv4 literal"},
        PatternCase{"user@[IPv6:2001:db8::1]", true, "tagged address literal"},
        PatternCase{"", false, "empty"},
        PatternCase{"anggotapustaka.id", false, "no at-sign"},
        PatternCase{"anggota@pustakaid", false, "domain without a dot"},
        PatternCase{"anggota@@pustaka.id", false, "two at-signs together"},
        PatternCase{"a@b@pustaka.id", false, "two at-signs apart"},
        PatternCase{"anggota@pustaka.i", false, "one-letter top-level name"},
        PatternCase{"anggota@pustaka.12", false, "digits as top-level name"},
        PatternCase{".anggota@pustaka.id", false, "leading dot"},
        PatternCase{"ang..gota@pustaka.id", false, "two dots in a row"},
        PatternCase{"anggota@-pustaka.id", false, "label starts with a hyphen"},
        PatternCase{"anggota@pustaka-.id", false, "label ends with a hyphen"},
        PatternCase{"John Doe <john@example.com", false, "unclosed angle bracket"},
        PatternCase{"john@example.com>", false, "closing bracket without opening"},
        PatternCase{"user@[256.1.1.1]", false, "IPv4 literal out of range"},
        PatternCase{"user@[1.2.3]", false, "IPv4 literal with three parts"},
        PatternCase{"ang gota@pustaka.id", false, "blank in local part"},
        PatternCase{"anggota@pustaka.id\n", false, "trailing line break"},
        PatternCase{"x\nanggota@pustaka.id", false, "line break before the address"},
        PatternCase{"s\xC3\xA9nior@pustaka.id", false, "non-ASCII letter"}));

class PasswordRule : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PasswordRule, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(validatePassword(c.text), c.accepted) << c.why << ": " << c.text;
}

// The two-line case, with an invalid first line and a valid second line, requires the check to
// cover the whole string, not just one line of it.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordRule,
    ::testing::Values(PatternCase{"abcdefgh", false, "eight letters, no digit"},
                      PatternCase{"abcdefg1", true, "seven letters and one digit"},
                      PatternCase{"abcdefg1!", false, "punctuation is not allowed"},
                      PatternCase{"abcdef1", false, "seven characters"},
                      PatternCase{"12345678", false, "no letter"},
                      PatternCase{"ABCDEFG1", true, "capitals count as letters"},
                      PatternCase{"1234567Z", true, "letter at the end"},
                      PatternCase{"abcd 1234", false, "blank"},
                      PatternCase{"", false, "empty"},
                      PatternCase{"abcdefgh\nabcdefg1", false, "a valid second line does not make it valid"},
                      PatternCase{"abcdefg1\n", false, "trailing line break"},
                      PatternCase{"\xC3\xA4" "bcdefg1x", false, "non-ASCII letter"}));
