#pragma once
// A log sink that keeps every line written to it, from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "Log.h"

namespace tavirel::test {

class RecordingSink final : public logging::Sink {
 public:
  bool enabled(logging::Area, logging::Level) const override { return true; }
  void write(logging::Area area, logging::Level level, const std::string& line) override {
    std::lock_guard lock(m_);
    lines.push_back({area, level, line});
  }
  struct Line {
    logging::Area area;
    logging::Level level;
    std::string text;
  };
  std::vector<Line> lines;

 private:
  std::mutex m_;
};

}  // namespace tavirel::test
