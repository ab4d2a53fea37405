/*
 * Keeps the one installed sink in an atomic pointer so that any thread can log, and builds request
 * lines that carry only an address's path.
 */
#include "Log.h"

#include <atomic>

namespace tavirel::logging {
namespace {
std::atomic<Sink*> g_sink{nullptr};
}

void setSink(Sink* sink) { g_sink.store(sink); }

bool enabled(Area area, Level level) {
  // The sink is loaded once, so the check and the write use the same sink even if another thread
  // swaps it in between.
  Sink* s = g_sink.load();
  return s && s->enabled(area, level);
}

void write(Area area, Level level, const std::string& line) {
  Sink* s = g_sink.load();
  if (s && s->enabled(area, level)) s->write(area, level, line);
}

std::string urlPath(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    const auto slash = rest.find_first_of("/?#");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string("/") : std::string(rest);
}

std::string requestLine(std::string_view method, std::string_view url, long status, std::string_view failure,
                        long long milliseconds) {
  std::string out(method);
  out += ' ';
  out += urlPath(url);
  out += " -> ";
  if (!failure.empty() && status == 0) {
    out += "failed: ";
    out += failure;
  } else {
    out += std::to_string(status);
  }
  out += " (" + std::to_string(milliseconds) + " ms)";
  return out;
}

}  // namespace tavirel::logging
