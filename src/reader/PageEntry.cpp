/*
 * Converts between what a member types in the page box and 0-based page indexes, and from indexes
 * back to the labels the box and citations show. Numbers follow the book's own label list, or for
 * a book without one the rule that the first halamanRomawi pages are Roman and later ones count
 * from 1 again. Parsing is strict: whitespace only around the entry, digits alone, Roman numerals
 * only as IntToRoman would spell them.
 */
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
  // At most nine digits, so the value always fits in an int; a sign, a space or a letter gives 0.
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
  // Example with 230 pages and halamanRomawi 4: "12" gives index 15, "iv" index 3, "15/230" index
  // 14, and "v" none, since 5 lies past the Roman pages.
  const int roman = std::clamp(halamanRomawi, 0, pageCount);
  auto valid = [&](long long index) -> std::optional<int> {
    if (index < 0 || index >= pageCount) return std::nullopt;
    return static_cast<int>(index);
  };
  // "n/t" as the box shows it, or "n/": the page's position in the file.
  if (const auto slash = t.find('/'); slash != std::string::npos) {
    const long long n = number(trimmed(t.substr(0, slash)));
    // Only the part before the slash counts; what follows it is not checked.
    return n > 0 ? valid(n - 1) : std::nullopt;
  }
  if (const long long n = number(t); n > 0) return valid(roman + n - 1);
  if (const int r = RomanValue(t); r > 0 && r <= roman) return valid(r - 1);
  return std::nullopt;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<int> ParsePageEntry(const std::string& text, const std::vector<std::string>& labels, int pageCount,
                                  int halamanRomawi) {
  std::string t = trimmed(text);
  if (t.empty() || pageCount <= 0) return std::nullopt;
  // What the box shows itself: "iv (4/230)".
  if (const auto open = t.rfind('('); open != std::string::npos && t.back() == ')' &&
                                      t.find('/', open) != std::string::npos)
    t = trimmed(t.substr(open + 1, t.size() - open - 2));
  // Without labels the Roman rule is tried first; a number it rejects may still be taken below as
  // a plain position in the file.
  if (labels.empty()) {
    if (auto index = ParsePageEntry(t, pageCount, halamanRomawi)) return index;
  } else if (t.find('/') != std::string::npos) {
    // Slashed entries keep to the file position, with no Roman offset.
    return ParsePageEntry(t, pageCount, 0);
  } else {
    // Exact labels first, then ignoring case; only labels of pages within pageCount count, and the
    // first match wins.
    const std::size_t n = std::min(labels.size(), static_cast<std::size_t>(pageCount));
    for (std::size_t i = 0; i < n; ++i)
      if (labels[i] == t) return static_cast<int>(i);
    const std::string low = lower(t);
    for (std::size_t i = 0; i < n; ++i)
      if (!labels[i].empty() && lower(labels[i]) == low) return static_cast<int>(i);
  }
  if (const long long n = number(t); n > 0 && n <= pageCount) return static_cast<int>(n - 1);
  return std::nullopt;
}

std::string PrintedPageLabel(const std::vector<std::string>& labels, int index, int halamanRomawi) {
  if (index < 0) index = 0;
  if (!labels.empty()) {
    if (static_cast<std::size_t>(index) < labels.size() && !labels[static_cast<std::size_t>(index)].empty())
      return labels[static_cast<std::size_t>(index)];
    return std::to_string(index + 1);  // a page the book leaves unlabelled
  }
  halamanRomawi = std::max(halamanRomawi, 0);
  // halamanRomawi 4: index 2 gives IntToRoman(3), index 5 gives "2".
  if (index < halamanRomawi) return IntToRoman(static_cast<std::uint64_t>(index + 1));
  return std::to_string(index - halamanRomawi + 1);
}

std::string PageBoxText(const std::vector<std::string>& labels, int index, int total) {
  const std::string position = std::to_string(index + 1) + "/" + std::to_string(total);
  if (index < 0 || static_cast<std::size_t>(index) >= labels.size()) return position;
  const std::string& label = labels[static_cast<std::size_t>(index)];
  // Index 3 with label "iv" of 230 gives "iv (4/230)"; a missing label, or one equal to the
  // position, gives "4/230".
  if (label.empty() || label == std::to_string(index + 1)) return position;
  return label + " (" + position + ")";
}

int PageIndexOfPrintedLabel(const std::vector<std::string>& labels, const std::string& label, int halamanRomawi) {
  if (label.empty()) return -1;
  if (!labels.empty()) {
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (labels[i] == label) return static_cast<int>(i);
    // An unlabelled page is cited by its position.
    const long long n = number(label);
    return n > 0 && n <= static_cast<long long>(labels.size()) ? static_cast<int>(n - 1) : -1;
  }
  // Without labels a number is offset past the Roman pages: halamanRomawi 4 and "12" give 15.
  if (const long long n = number(label); n > 0) return std::max(halamanRomawi, 0) + static_cast<int>(n) - 1;
  // Only capitals are read as Roman, so a lower-case "iv" yields -1.
  const bool capitals = std::all_of(label.begin(), label.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  const int r = capitals ? RomanValue(label) : 0;
  return r >= 1 ? r - 1 : -1;
}

}  // namespace tavirel
