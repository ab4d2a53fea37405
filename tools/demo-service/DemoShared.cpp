/*
 * Shared helpers for the route handlers: a code/msg/data JSON envelope written out as the
 * response, reading and checking request parameters, strict integer and page parsing, newest-first
 * list upkeep and a UTC timestamp.
 */
#include "DemoShared.h"

#include <cctype>
#include <chrono>
#include <ctime>

#include "Json.h"

namespace demo {

Json envelope(const std::string &code, const std::string &msg, Json data) {
  Json j;
  j["code"] = code;
  j["msg"] = msg;
  j["data"] = std::move(data);
  return j;
}

std::string jsonText(const Json &j, int indent) {
  // A negative indent writes compact one-line JSON, because the indent character is only used when
  // indent is zero or more; indent 1 puts one tab per nesting level.
  return j.dump(indent, indent < 0 ? ' ' : '\t', false, Json::error_handler_t::replace);
}

Json parseBody(const std::string &text) { return tavirel::parseLimited(text); }

void send(httplib::Response &res, const Json &body) { res.set_content(jsonText(body), kJsonType); }

// Only the envelope's "code" carries the refusal, since send never sets res.status.
void refuse(httplib::Response &res, const std::string &code, const std::string &msg) {
  send(res, envelope(code, msg));
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  // Cuts from the first to the last non-blank, e.g. "  ab \n" gives b = 2, last = 3, so "ab"; an
  // all-blank string returns empty.
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::optional<std::string> param(const httplib::Request &req, const char *name) {
  if (!req.has_param(name)) return std::nullopt;
  return req.get_param_value(name);
}

bool require(const httplib::Request &req, httplib::Response &res, std::initializer_list<const char *> names,
             std::map<std::string, std::string> &out) {
  for (const char *n : names) {
    auto v = param(req, n);
    // A field sent as only spaces counts as missing, but out keeps the untrimmed text; on refusal,
    // out may already hold the fields listed before the missing one.
    if (!v || trim(*v).empty()) {
      refuse(res, "400", std::string("Parameter '") + n + "' wajib diisi");
      return false;
    }
    out[n] = *v;
  }
  return true;
}

std::optional<int> toInt(const std::string &s) {
  const std::string t = trim(s);
  // At most nine characters keeps every accepted value inside int, so std::stoi cannot overflow; a
  // leading '-' is allowed, '+' and a lone "-" are not.
  if (t.empty() || t.size() > 9) return std::nullopt;
  std::size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return std::nullopt;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  return std::stoi(t);
}

int pageParam(const httplib::Request &req) {
  auto p = param(req, "page");
  auto n = p ? toInt(*p) : std::nullopt;
  // Absent, non-numeric, zero or negative values all fall back to page 1, e.g. "0" or "-3" give 1.
  return n && *n > 0 ? *n : 1;
}

void pushFront(std::vector<std::string> &list, const std::string &id) {
  // Every existing copy is removed before inserting, so [a, b, c] with b becomes [b, a, c] and the
  // list never holds duplicates.
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
  list.insert(list.begin(), id);
}

std::string nowText() {
  const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char buf[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The text has the fixed form YYYY-MM-DDTHH:MM:SSZ in UTC, 20 characters plus the terminator, so
  // it fits the 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace demo
