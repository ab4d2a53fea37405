#pragma once
// JSON as the service and the annotation document use it: member order kept.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavirel {

using Json = nlohmann::ordered_json;

// Reading rules used everywhere: a missing string reads as empty, a missing
// number as 0, a missing array or object as empty. A value of another type is
// read as the nearest sensible thing rather than throwing. Numbers from
// outside are never trusted to fit: integer readers saturate at the limits of
// their type (1e300 reads as the largest value, never wraps), and the
// floating-point readers give only finite values (0 otherwise).
std::string jstr(const Json& obj, std::string_view key);
std::string jstr(const Json& value);
std::int64_t jint(const Json& obj, std::string_view key);
std::int64_t jint(const Json& value);
// The same, saturated to the range of a 32-bit int (page, colour, size...).
int jint32(const Json& obj, std::string_view key);
int jint32(const Json& value);
double jfloat(const Json& obj, std::string_view key);
double jfloat(const Json& value);
const Json& jarr(const Json& obj, std::string_view key);
const Json& jobj(const Json& obj, std::string_view key);
bool jnull(const Json& obj, std::string_view key);  // missing or null

// Narrows a 64-bit value to T, saturating at T's limits.
template <class T>
T clampTo(std::int64_t v) {
  using L = std::numeric_limits<T>;
  if constexpr (L::is_signed) {
    if (v < static_cast<std::int64_t>(L::min())) return L::min();
  } else {
    if (v < 0) return 0;
  }
  if constexpr (L::digits < 63) {
    if (v > static_cast<std::int64_t>(L::max())) return L::max();
  }
  return static_cast<T>(v);
}

// a + b, saturating at the limits of int64 instead of overflowing.
inline std::int64_t addSaturated(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Deepest nesting of arrays and objects taken from outside. Every document
// of the protocol and of the annotation file stays far below it; a deeper one
// would make copying, writing and walking the value recurse without bound.
inline constexpr int MaxJsonDepth = 64;

// Parses text from outside: a discarded value (is_discarded()) when it is not
// JSON or nests arrays and objects deeper than `maxDepth`.
Json parseLimited(std::string_view text, int maxDepth = MaxJsonDepth);

// Parses text; anything that is not a JSON object, or nests deeper than
// MaxJsonDepth, yields null.
Json parseObject(std::string_view text);

}  // namespace tavirel
