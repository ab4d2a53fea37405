/*
 * Checks the UTF-8 helpers: decoding UTF-16 in either byte order, testing and repairing UTF-8,
 * widening single-byte text, and counting or cutting by code point. Broken input never fails. It
 * becomes replacement characters or Latin-1 readings, so every output checked here is well-formed
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utf8.h"

using namespace tavirel;

TEST(Utf8, Utf16UnitsDecodeInEitherByteOrderAndBrokenPairsBecomeReplacements) {
  struct Case {
    const char* name;
    std::string le;  // little-endian units; the big-endian input is the same with each pair swapped
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"ascii and e acute", std::string("a\0\xE9\0", 4), "a\xC3\xA9"},
      {"a pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},  // U+1F600
      {"a high surrogate before a letter", std::string("\x3D\xD8" "a\0", 4), "\xEF\xBF\xBD" "a"},
      {"a lone low surrogate", std::string("\x00\xDE", 2), "\xEF\xBF\xBD"},
      {"a high surrogate at the end", std::string("a\0\x3D\xD8", 4), "a\xEF\xBF\xBD"},
      {"an odd last byte", std::string("a\0b", 3), "a"},
  };
  for (const auto& c : cases) {
    std::string be = c.le;
    // Swapping each byte pair turns the little-endian input into big-endian. A trailing odd byte
    // is left alone, and both decodings must agree.
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    EXPECT_EQ(utf16ToUtf8(c.le, false), c.utf8) << c.name;
    EXPECT_EQ(utf16ToUtf8(be, true), c.utf8) << c.name;
  }
}

TEST(Utf8, OnlyWellFormedSequencesPassAndStrayBytesAreReadAsLatin1) {
  struct Case {
    const char* name;
    std::string in;
    bool wellFormed;
    std::string repaired;
  };
  const std::vector<Case> cases = {
      {"plain", "abc", true, "abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a stray byte", "a\xE9z", false, "a\xC3\xA9z"},
      {"a cut sequence", "\xE2\x82", false, "\xC3\xA2\xC2\x82"},
      {"an overlong slash", "\xC0\xAF", false, "\xC3\x80\xC2\xAF"},
      {"a surrogate", "\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
  };
  // Each byte of an ill-formed sequence is read on its own as a Latin-1 character. So a cut
  // two-byte sequence becomes two characters of two bytes each, while well-formed input passes
  // through unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(isUtf8(c.in), c.wellFormed) << c.name;
    EXPECT_EQ(toValidUtf8(c.in), c.repaired) << c.name;
    // The repaired output must itself pass the check, whatever the input was.
    EXPECT_TRUE(isUtf8(toValidUtf8(c.in))) << c.name;
  }
}

TEST(Utf8, SingleByteTextCountingAndCutting) {
  EXPECT_EQ(singleByteToUtf8("\x80\xE9\x81", false), "\xC2\x80\xC3\xA9\xC2\x81");
  // windows-1252: the euro sign at 0x80; 0x81 has no character and stays as Latin-1.
  EXPECT_EQ(singleByteToUtf8("\x80\xE9\x81", true), "\xE2\x82\xAC\xC3\xA9\xC2\x81");

  // Counts code points, not bytes: the two-byte accented letter and the four-byte character count
  // once each, giving 6.
  EXPECT_EQ(utf8Length("Caf\xC3\xA9 \xF0\x9F\x98\x80"), 6u);

  const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // a b e-acute euro
  EXPECT_EQ(utf8Prefix(text, 99), text);
  // The limit is in bytes and backs off to a character boundary. A limit of 3 would split the
  // two-byte letter, so only "ab" remains. A limit of 6 stops before the three-byte euro, giving 4
  // bytes.
  EXPECT_EQ(utf8Prefix(text, 4), "ab\xC3\xA9");
  EXPECT_EQ(utf8Prefix(text, 3), "ab");
  EXPECT_EQ(utf8Prefix(text, 6), "ab\xC3\xA9");
  EXPECT_EQ(utf8Prefix(text, 0), "");
}
