#pragma once
// Diagnostic logging for the parts written without Qt. The application routes
// these lines to its logging categories (tavirel.service, ...); with no sink
// installed nothing is written. Never pass a secret (tokens, passwords, header
// values, form bodies, query strings) to these functions.
#include <string>
#include <string_view>

namespace tavirel::logging {

enum class Area { Service, Bridge, Reader, Pdf, Pages, Account };
enum class Level { Debug, Info, Warning };

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(Area area, Level level) const = 0;
  virtual void write(Area area, Level level, const std::string& line) = 0;
};

// Not owned; must outlive every thread that logs. nullptr: nothing is logged.
void setSink(Sink* sink);
bool enabled(Area area, Level level);
void write(Area area, Level level, const std::string& line);

// The path of an address, without scheme, host, user, query or fragment:
// "https://u:p@host/api/x?key=1" gives "/api/x".
std::string urlPath(std::string_view url);
// One request as it is logged: method, path, the status or the failure, and
// the time it took.
std::string requestLine(std::string_view method, std::string_view url, long status, std::string_view failure,
                        long long milliseconds);

}  // namespace tavirel::logging
