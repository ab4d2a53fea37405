/*
 * Text helpers: escaping for HTML and for JavaScript string literals, replacing, Roman numerals,
 * splitting lines, and whole-file reads and writes that throw std::runtime_error naming the path
 * on failure. The CRLF writers split text on LF, drop a CR before each LF, and write every line
 * back ending in CR LF.
 */
#include "Text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tavirel {

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives a single-quoted literal; bytes of 0x80 and above pass unchanged, so UTF-8 text stays
// whole.
std::string jsString(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "'";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Markup and attribute characters as escapes: the literal stays inert
      // inside an attribute and inside a <script> block alike.
      case '"': case '<': case '>': case '&':
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
        break;
      default:
        // Any other control byte becomes a two-digit hex escape: byte 1 gives \x01.
        if (c < 0x20) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '\'';
  return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string::size_type pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Moving past the inserted text keeps it from being matched again: replacing "a" with "aa" in
    // "a" ends with "aa".
    pos += to.size();
  }
  return text;
}

// Greedy over the table from the largest value: 1994 gives M, CM, XC, IV, that is MCMXCIV, and 0
// gives an empty string.
std::string IntToRoman(std::uint64_t num) {
  static constexpr std::array<std::pair<std::uint64_t, const char*>, 13> symbols{
      {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"}, {40, "XL"}, {10, "X"},
       {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}}};
  std::string out;
  for (const auto& [value, symbol] : symbols) {
    while (num >= value) {
      out += symbol;
      num -= value;
    }
  }
  return out;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string_view::size_type start = 0;
  // A final newline adds no empty line: "a\r\nb\n" gives "a" and "b", "" gives none, and "\n"
  // gives one empty line.
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < text.size()) lines.emplace_back(text.substr(start));
      break;
    }
    auto end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

void writeFile(const std::string& path, std::string_view bytes, FileAccess access) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("Cannot create file " + path + ": " + std::strerror(errno));
  if (access == FileAccess::OwnerOnly) {
    // Before a byte is written; the folder it lies in is the owner's alone.
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) throw std::runtime_error("Cannot protect file " + path + ": " + ec.message());
  }
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so checking the stream after it also catches a write that failed on flush.
  f.close();
  if (!f) throw std::runtime_error("Cannot write file " + path);
}

void writeLinesCRLF(const std::string& path, const std::vector<std::string>& lines, FileAccess access) {
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  writeFile(path, text, access);
}

void writeTextCRLF(const std::string& path, std::string_view text, FileAccess access) {
  writeLinesCRLF(path, splitLines(text), access);
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("Cannot open file " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  // Copies the whole file through the stream buffer; binary mode keeps CR LF as it is.
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace tavirel
