#include "Json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tavirel {
namespace {

const Json& member(const Json& obj, std::string_view key) {
  static const Json nothing;
  if (!obj.is_object()) return nothing;
  auto it = obj.find(key);
  return it == obj.end() ? nothing : *it;
}

constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// A double to int64 without undefined behaviour: saturating, NaN reads as 0.
std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; everything at or above it saturates.
  if (d >= 9223372036854775808.0) return kMax;
  if (d < -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(d);
}

// Leading blanks, then a whole decimal number; "12abc" reads as 12 and text
// that is not a number as 0. Too many digits saturate; a fraction or
// exponent ("1e300", "2.5") is read as a floating-point number.
std::int64_t intFromText(const std::string& s) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  while (b < e && *b == ' ') ++b;
  std::int64_t out = 0;
  auto [p, ec] = std::from_chars(b, e, out);
  if (ec == std::errc::result_out_of_range) return (b < e && *b == '-') ? kMin : kMax;
  if (ec != std::errc{}) return 0;
  if (p < e && (*p == '.' || *p == 'e' || *p == 'E')) {
    double d = 0;
    auto [q, dec] = std::from_chars(b, e, d);
    (void)q;
    if (dec == std::errc::result_out_of_range) return (*b == '-') ? kMin : kMax;
    if (dec == std::errc{}) return saturate(d);
  }
  return out;
}

}  // namespace

std::string jstr(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  return v.dump();
}

std::string jstr(const Json& obj, std::string_view key) { return jstr(member(obj, key)); }

std::int64_t jint(const Json& v) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return saturate(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return intFromText(v.get_ref<const std::string&>());
  return 0;
}

int jint32(const Json& v) { return clampTo<int>(jint(v)); }
int jint32(const Json& obj, std::string_view key) { return jint32(member(obj, key)); }

std::int64_t jint(const Json& obj, std::string_view key) { return jint(member(obj, key)); }

double jfloat(const Json& v) {
  double d = 0;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    const char* b = s.data();
    const char* e = s.data() + s.size();
    while (b < e && *b == ' ') ++b;
    if (b < e && *b == '+') ++b;
    // from_chars reads no "inf"/"nan" surprises past the number and never throws.
    if (std::from_chars(b, e, d).ec != std::errc{}) d = 0;
  }
  return std::isfinite(d) ? d : 0;
}

double jfloat(const Json& obj, std::string_view key) { return jfloat(member(obj, key)); }

const Json& jarr(const Json& obj, std::string_view key) {
  static const Json empty = Json::array();
  const Json& v = member(obj, key);
  return v.is_array() ? v : empty;
}

const Json& jobj(const Json& obj, std::string_view key) {
  static const Json empty = Json::object();
  const Json& v = member(obj, key);
  return v.is_object() ? v : empty;
}

bool jnull(const Json& obj, std::string_view key) { return member(obj, key).is_null(); }

Json parseLimited(std::string_view text, int maxDepth) {
  // The parser keeps its own stack, so a deep text costs memory, not the call
  // stack; the value is refused before anything walks it recursively.
  bool tooDeep = false;
  const auto limit = [&](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= maxDepth) {
      tooDeep = true;
      return false;
    }
    return !tooDeep;
  };
  Json j = Json::parse(text.begin(), text.end(), limit, false);
  if (tooDeep) return Json(Json::value_t::discarded);
  return j;
}

Json parseObject(std::string_view text) {
  Json j = parseLimited(text);
  if (j.is_discarded() || !j.is_object()) return Json();
  return j;
}

}  // namespace tavirel
