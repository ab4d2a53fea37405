#include "PageEntry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "Text.h"

namespace tavirel {

namespace {

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A positive decimal number and nothing else; 0 when not.
long long number(const std::string& s) {
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return 0;
  long long v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace

int RomanValue(const std::string& text) {
  if (text.empty() || text.size() > 20) return 0;
  std::string up;
  for (unsigned char c : text) up += static_cast<char>(std::toupper(c));
  auto value = [](char c) {
    switch (c) {
      case 'I': return 1;
      case 'V': return 5;
      case 'X': return 10;
      case 'L': return 50;
      case 'C': return 100;
      case 'D': return 500;
      case 'M': return 1000;
      default: return 0;
    }
  };
  int total = 0;
  for (std::size_t i = 0; i < up.size(); ++i) {
    const int v = value(up[i]);
    if (v == 0) return 0;
    const int next = i + 1 < up.size() ? value(up[i + 1]) : 0;
    total += next > v ? -v : v;
  }
  // Only the usual spelling counts ("IIII" or "IC" are no page labels).
  return total > 0 && IntToRoman(static_cast<std::uint64_t>(total)) == up ? total : 0;
}

std::optional<int> ParsePageEntry(const std::string& text, int pageCount, int halamanRomawi) {
  const std::string t = trimmed(text);
  if (t.empty() || pageCount <= 0) return std::nullopt;
  const int roman = std::clamp(halamanRomawi, 0, pageCount);
  auto valid = [&](long long index) -> std::optional<int> {
    if (index < 0 || index >= pageCount) return std::nullopt;
    return static_cast<int>(index);
  };
  // "n/t" as the box shows it, or "n/": the page's position in the file.
  if (const auto slash = t.find('/'); slash != std::string::npos) {
    const long long n = number(trimmed(t.substr(0, slash)));
    return n > 0 ? valid(n - 1) : std::nullopt;
  }
  if (const long long n = number(t); n > 0) return valid(roman + n - 1);
  if (const int r = RomanValue(t); r > 0 && r <= roman) return valid(r - 1);
  return std::nullopt;
}

}  // namespace tavirel
