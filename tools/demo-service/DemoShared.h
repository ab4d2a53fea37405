#pragma once
// What the route files of the demo service share: the answer envelope, form
// fields and a few text helpers. Internal to tools/demo-service.
#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DemoService.h"

namespace demo {

inline constexpr const char *kJsonType = "application/json; charset=utf-8";
inline constexpr const char *kPartnerId = "552";

Json envelope(const std::string &code, const std::string &msg, Json data = Json::object());
// Written JSON never throws on a stored text that is not UTF-8 (a recorded
// binary body, say): such bytes come out as U+FFFD.
std::string jsonText(const Json &j, int indent = -1);
void send(httplib::Response &res, const Json &body);
void refuse(httplib::Response &res, const std::string &code, const std::string &msg);

// A JSON body from a client: discarded when it is not JSON or nests deeper
// than the client's own limit.
Json parseBody(const std::string &text);

std::string lower(std::string s);
std::string trim(const std::string &s);
// A form field or query parameter; nullopt when absent.
std::optional<std::string> param(const httplib::Request &req, const char *name);
// Reads the listed fields or answers "400" naming the first one missing.
bool require(const httplib::Request &req, httplib::Response &res, std::initializer_list<const char *> names,
             std::map<std::string, std::string> &out);
std::optional<int> toInt(const std::string &s);
int pageParam(const httplib::Request &req);

std::string nowText();

// A page of items as the list endpoints answer it.
template <class T>
std::vector<T> pageOf(const std::vector<T> &all, int page, int size) {
  std::vector<T> out;
  const std::size_t start = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(size);
  for (std::size_t i = start; i < all.size() && i < start + static_cast<std::size_t>(size); ++i) out.push_back(all[i]);
  return out;
}

// Moves id to the front of a newest-first list.
void pushFront(std::vector<std::string> &list, const std::string &id);

}  // namespace demo
