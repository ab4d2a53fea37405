#include "Json.h"

#include <charconv>
#include <cmath>

namespace tavirel {
namespace {

const Json& member(const Json& obj, std::string_view key) {
  static const Json nothing;
  if (!obj.is_object()) return nothing;
  auto it = obj.find(key);
  return it == obj.end() ? nothing : *it;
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
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    return std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    std::int64_t out = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    while (b < e && *b == ' ') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    (void)p;
    return ec == std::errc{} ? out : 0;
  }
  return 0;
}

std::int64_t jint(const Json& obj, std::string_view key) { return jint(member(obj, key)); }

double jfloat(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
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

Json parseObject(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Json();
  return j;
}

}  // namespace tavirel
