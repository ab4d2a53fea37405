/*
 * Converts other encodings to UTF-8 and checks UTF-8 text. appendUtf8 is the single encoder, and
 * the UTF-16 and single-byte decoders pass each decoded code point to it. utf8SequenceLength
 * judges one sequence at a time, and isUtf8 and toValidUtf8 both walk text with it, so they agree
 * on what is well formed. utf8Length and utf8Prefix look only at whether a byte is a continuation
 * byte.
 */
#include "Utf8.h"

#include <algorithm>

namespace tavirel {

namespace {

// windows-1252 characters at 0x80..0x9F (0 where the code page has none).
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes cover U+0080..U+07FF: for U+00E9 the lead is 0xC0|3 = 0xC3 and the tail is
    // 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; i skips the low unit
        // here and the high unit in the loop step.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, c);  // a lone surrogate comes out as U+FFFD
  }
  return out;
}

std::string singleByteToUtf8(std::string_view bytes, bool cp1252) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) {
    char32_t cp = c;
    // The table is indexed by byte minus 0x80; a zero entry keeps the byte as its Latin-1 code
    // point.
    if (cp1252 && c >= 0x80 && c < 0xA0 && Cp1252High[c - 0x80]) cp = Cp1252High[c - 0x80];
    appendUtf8(out, cp);
  }
  return out;
}

std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
  // continuation byte or 0xF8 and above gives 0.
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // 0xC0 and 0xC1 could only encode values below 0x80, so they are overlong.
  if (n == 0 || (n == 2 && b < 0xC2) || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if (!continuation(s[i + k])) return 0;
  const auto b1 = n > 1 ? static_cast<unsigned char>(s[i + 1]) : 0;
  // After 0xE0 the second byte must be at least 0xA0, or the sequence is overlong; after 0xED it
  // must be below 0xA0, or it encodes a surrogate.
  if (n == 3 && ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))) return 0;
  // After 0xF0 the second byte must reach 0x90, or the sequence is overlong; 0xF5..0xF7, and 0xF4
  // followed by 0x90 or more, go past U+10FFFF.
  if (n == 4 && ((b == 0xF0 && b1 < 0x90) || b > 0xF4 || (b == 0xF4 && b1 >= 0x90))) return 0;
  return n;
}

bool isUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (const std::size_t n = utf8SequenceLength(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // The stray byte is taken as a Latin-1 code point, so 0xE9 becomes C3 A9.
      appendUtf8(out, static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

std::size_t utf8Length(std::string_view s) {
  // Counts lead bytes only, so continuation bytes add nothing to the count.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !continuation(c); }));
}

std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // With "aé" (61 C3 A9) and maxBytes 2, s[2] is a continuation byte, so end falls to 1 and only
  // "a" is kept; when s[maxBytes] starts a character, the cut stays where it is.
  std::size_t end = maxBytes;
  // Back to the first byte of the character the cut falls in.
  while (end > 0 && continuation(s[end])) --end;
  return s.substr(0, end);
}

}  // namespace tavirel
