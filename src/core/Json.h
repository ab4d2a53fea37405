#pragma once
// JSON as the service and the annotation document use it: member order kept.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavirel {

using Json = nlohmann::ordered_json;

// Reading rules used everywhere: a missing string reads as empty, a missing
// number as 0, a missing array or object as empty. A value of another type is
// read as the nearest sensible thing rather than throwing.
std::string jstr(const Json& obj, std::string_view key);
std::string jstr(const Json& value);
std::int64_t jint(const Json& obj, std::string_view key);
std::int64_t jint(const Json& value);
double jfloat(const Json& obj, std::string_view key);
double jfloat(const Json& value);
const Json& jarr(const Json& obj, std::string_view key);
const Json& jobj(const Json& obj, std::string_view key);
bool jnull(const Json& obj, std::string_view key);  // missing or null

// Parses text; anything that is not a JSON object yields nullopt-like null.
Json parseObject(std::string_view text);

}  // namespace tavirel
