/*
 * Checks the JSON reading helpers and the text helpers against fixed inputs. The member readers
 * take one member of a Json object and fall back to empty text, zero, an empty container or
 * true-for-null when the member is missing, null or of another type. parseObject and parseLimited
 * turn wire text into a Json and refuse whole documents that are not objects or that nest too
 * deep. The number readers, clampTo and addSaturated all saturate at the limits of their type. The
 * escaping, file and replacement helpers are checked by exact output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "Json.h"
#include "Text.h"

using namespace tavirel;

TEST(JsonReading, MissingAndMistypedValuesFollowTheReadingRules) {
  // One object holds every JSON kind, so each reader is tried against both a matching member and
  // mismatched ones.
  Json o = Json::parse(R"({"s":"abc","n":42,"ns":"17","f":1.5,"b":true,"a":[1],"o":{"k":1},"z":null})");
  EXPECT_EQ(jstr(o, "s"), "abc");
  EXPECT_EQ(jstr(o, "n"), "42");  // code and msg read as text whatever their type
  EXPECT_EQ(jstr(o, "missing"), "");
  // A null member reads as empty text, exactly like a missing one.
  EXPECT_EQ(jstr(o, "z"), "");
  EXPECT_EQ(jint(o, "n"), 42);
  // jint converts numeric text, so "17" gives 17, while non-numeric text such as "abc" gives 0.
  EXPECT_EQ(jint(o, "ns"), 17);
  EXPECT_EQ(jint(o, "s"), 0);
  EXPECT_EQ(jint(o, "missing"), 0);
  EXPECT_DOUBLE_EQ(jfloat(o, "f"), 1.5);
  EXPECT_EQ(jarr(o, "a").size(), 1u);
  // Asking for an array where an object sits gives an empty array instead of throwing.
  EXPECT_TRUE(jarr(o, "o").empty());
  // Even a missing member gives a real array value rather than null, so callers can iterate the
  // result directly.
  EXPECT_TRUE(jarr(o, "missing").is_array());
  EXPECT_EQ(jobj(o, "o").size(), 1u);
  EXPECT_TRUE(jobj(o, "a").empty());
  // jnull is true both for an explicit null and for an absent member, and false for a present
  // non-null value.
  EXPECT_TRUE(jnull(o, "z"));
  EXPECT_TRUE(jnull(o, "missing"));
  EXPECT_FALSE(jnull(o, "s"));
  // Reading members of something that is not an object never throws.
  EXPECT_EQ(jstr(Json::array(), "x"), "");
  // A default-constructed Json is null, and it too is read without throwing.
  EXPECT_EQ(jint(Json(), "x"), 0);
}

// Numbers as a hostile or broken answer may carry them: parsed from the wire
// text, then read by every kind of number reader.
TEST(JsonReading, OutOfRangeNumbersSaturateInsteadOfWrapping) {
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  constexpr auto i32max = std::numeric_limits<int>::max();
  constexpr auto i32min = std::numeric_limits<int>::min();
  struct Case {
    const char* wire;
    std::int64_t i64;
    int i32;
    double f;
  };
  // Each row gives the wire text and the expected 64-bit, 32-bit and floating readings. For
  // example, 4294967296 fits in int64 and is kept there, but it exceeds int32 and is clamped to
  // that type's maximum. 2.9 truncates toward zero to 2. Quoted rows check that numeric text
  // follows the same rules. "nan" and "inf" read as 0 everywhere, while "1e999" saturates the
  // integer readers but gives 0.0 to the float reader.
  const Case cases[] = {
      {"1e300", i64max, i32max, 1e300},
      {"-1e300", i64min, i32min, -1e300},
      {"9223372036854775807", i64max, i32max, 9223372036854775807.0},
      {"9223372036854775808", i64max, i32max, 9223372036854775808.0},
      {"18446744073709551615", i64max, i32max, 18446744073709551615.0},
      {"-9223372036854775808", i64min, i32min, -9223372036854775808.0},
      {"4294967296", 4294967296, i32max, 4294967296.0},  // would wrap to page 0
      {"-2147483649", -2147483649, i32min, -2147483649.0},
      {"9.3e18", i64max, i32max, 9.3e18},
      {"2.9", 2, 2, 2.9},
      {"-2.9", -2, -2, -2.9},
      {"\"1e300\"", i64max, i32max, 1e300},
      {"\"99999999999999999999\"", i64max, i32max, 99999999999999999999.0},
      {"\"-99999999999999999999\"", i64min, i32min, -99999999999999999999.0},
      {"\"12abc\"", 12, 12, 12},
      {"\"nan\"", 0, 0, 0},
      {"\"inf\"", 0, 0, 0},
      {"\"-inf\"", 0, 0, 0},
      {"\"1e999\"", i64max, i32max, 0},
      {"\"\"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    // parseObject is used so the numbers arrive as they would from an answer. The ASSERT stops the
    // row if the wire text was refused.
    const Json o = parseObject(std::string(R"({"n":)") + c.wire + "}");
    ASSERT_TRUE(o.is_object());
    EXPECT_EQ(jint(o, "n"), c.i64);
    EXPECT_EQ(jint32(o, "n"), c.i32);
    EXPECT_DOUBLE_EQ(jfloat(o, "n"), c.f);
  }
  // Narrowing and sums saturate at the target's limits.
  EXPECT_EQ(clampTo<std::uint32_t>(-1), 0u);
  // The int64 maximum becomes the uint32 maximum, and -1 becomes 0 rather than wrapping around to
  // a large value.
  EXPECT_EQ(clampTo<std::uint32_t>(i64max), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(clampTo<std::uint32_t>(65535), 65535u);
  EXPECT_EQ(clampTo<std::int32_t>(i64min), i32min);
  EXPECT_EQ(addSaturated(10, i64max), i64max);
  EXPECT_EQ(addSaturated(-10, i64min), i64min);
  // Opposite extremes do not overflow, so their true sum of -1 comes back unchanged.
  EXPECT_EQ(addSaturated(i64max, i64min), -1);
}

TEST(JsonReading, ParseObjectAcceptsOnlyObjects) {
  EXPECT_TRUE(parseObject(R"({"a":1})").is_object());
  // Valid JSON that is not an object, non-JSON text and empty text all give null rather than
  // throwing.
  EXPECT_TRUE(parseObject("[1,2]").is_null());
  EXPECT_TRUE(parseObject("<html>").is_null());
  EXPECT_TRUE(parseObject("").is_null());
}

// A document `depth` containers deep: objects and arrays in turn, as a
// hostile answer or annotation file may nest them.
static std::string nested(int depth, bool closed = true) {
  // Builds both halves in one pass. Each opener is appended at the end, while its closer is
  // inserted at the front, so the closers come out in reverse order. Depth 3 gives
  // {"a":[{"a":1}]}. When closed is false the closers are dropped, leaving a truncated document.
  std::string open, close;
  // Five bytes per level covers the longest opener, so appending to open never reallocates.
  open.reserve(static_cast<std::size_t>(depth) * 5);
  for (int i = 0; i < depth; ++i) {
    if (i % 2 == 0) {
      open += "{\"a\":";
      close.insert(close.begin(), '}');
    } else {
      open += '[';
      close.insert(close.begin(), ']');
    }
  }
  // The innermost container holds a plain value.
  return open + "1" + (closed ? close : std::string());
}

TEST(JsonReading, NestingDeeperThanTheLimitIsRefusedWithoutRecursion) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // A pure run of 100,000 arrays inside one object shows that depth alone, not the mix of
  // containers, causes refusal.
  std::string deepArrays(100000, '[');
  deepArrays += std::string(100000, ']');
  const Case cases[] = {
      {"at the limit", nested(MaxJsonDepth), true},
      {"one past the limit", nested(MaxJsonDepth + 1), false},
      {"100,000 deep, mixed", nested(100000), false},
      {"100,000 deep, arrays only", "{\"data\":" + deepArrays + "}", false},
      {"100,000 deep, never closed", nested(100000, false), false},
  };
  // A refused document comes back as null, never as a partial object.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json j = parseObject(c.text);
    EXPECT_EQ(j.is_object(), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(j.is_null());
    }
    // What is taken in can be written out again, and no larger than it came
    // in (indented: a tab per level and line).
    if (c.accepted) {
      EXPECT_LE(j.dump().size(), c.text.size());
    }
  }
  // parseLimited takes its own limit and marks a refusal as discarded rather than null. The limit
  // counts containers, so three nested arrays pass a limit of 3 and four do not.
  EXPECT_TRUE(parseLimited(nested(10), 10).is_object());
  EXPECT_TRUE(parseLimited(nested(11), 10).is_discarded());
  EXPECT_TRUE(parseLimited("[[[1]]]", 3).is_array());
  EXPECT_TRUE(parseLimited("[[[[1]]]]", 3).is_discarded());
}

TEST(JsonReading, MemberOrderIsKept) {
  Json o = Json::object();
  o["zeta"] = 1;
  o["alpha"] = 2;
  // dump writes members in insertion order, not sorted by key.
  EXPECT_EQ(o.dump(), R"({"zeta":1,"alpha":2})");
}

TEST(TextEscaping, HtmlEscapeCoversMarkupAndQuotes) {
  // Both kinds of quote are escaped, so the result can sit inside either single- or double-quoted
  // attributes.
  EXPECT_EQ(htmlEscape(R"(<b>"Tom" & 'Jerry'</b>)"),
            "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;");
}

TEST(TextEscaping, JsStringCannotEndTheCallOrTheAttribute) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "'plain'"},
      {"Jum'at", R"('Jum\'at')"},
      {R"(a\b)", R"('a\\b')"},
      {"line\r\nbreak", R"('line\r\nbreak')"},
      {R"(say "hi")", R"('say \x22hi\x22')"},
      {"</script><b>&", R"('\x3c/script\x3e\x3cb\x3e\x26')"},
  };
  // The result is wrapped in single quotes. Only the quote and the backslash get backslash
  // escapes. Double quotes, angle brackets and ampersands become \x hex escapes, so the text
  // cannot close a surrounding attribute or script element.
  for (const auto& c : cases) EXPECT_EQ(jsString(c.in), c.out) << c.in;
}

TEST(TextFiles, LinesAreWrittenWithCrLfAndReadBack) {
  auto path = (std::filesystem::temp_directory_path() / "tavirel_crlf_test.txt").string();
  // A bare LF and an existing CRLF both become CRLF, and a final line break is added even though
  // the input ended without one.
  writeTextCRLF(path, "one\ntwo\r\nthree");
  EXPECT_EQ(readFile(path), "one\r\ntwo\r\nthree\r\n");
  // splitLines drops the CR of each CRLF and gives no empty entry after the trailing break.
  EXPECT_EQ(splitLines(readFile(path)), (std::vector<std::string>{"one", "two", "three"}));
  std::filesystem::remove(path);
  // Reading a removed file and writing into a missing folder both throw std::runtime_error rather
  // than returning quietly.
  EXPECT_THROW(readFile(path), std::runtime_error);
  EXPECT_THROW(writeFile("/nonexistent-dir/x.txt", "x"), std::runtime_error);
}

TEST(TextFiles, ReplaceAllReplacesEveryExactOccurrence) {
  // The replacement contains the pattern, yet each occurrence is replaced only once, so the scan
  // must resume after the inserted text.
  EXPECT_EQ(replaceAll("[A] and [A][A]", "[A]", "x[A]"), "x[A] and x[A]x[A]");
  // An empty pattern leaves the text unchanged instead of looping forever.
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}
