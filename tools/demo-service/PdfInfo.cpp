/*
 * Reads a page count, title, author and year out of PDF bytes without a full parser. Objects scans
 * the bytes for every "N G obj ... endobj", then unpacks object streams into owned text; the
 * helpers above it cut one token or top-level dictionary value from a view. readPdfInfo takes the
 * page count from the root page tree or counts page objects, then follows the last /Info reference
 * and decodes its text strings. Objects keeps views into the caller's bytes, so it must not
 * outlive them.
 */
#include "PdfInfo.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "Utf8.h"

namespace demo {
namespace {

using sv = std::string_view;

// The PDF white-space set, which includes NUL and form feed.
bool isWs(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// These characters end a name, number or keyword, so "/Type/Page" splits into two tokens.
bool isDelim(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

// Also skips a comment from '%' to the end of its line; the result is the next token's start or
// s.size().
std::size_t skipWs(sv s, std::size_t i) {
  while (i < s.size()) {
    if (isWs(s[i])) {
      ++i;
    } else if (s[i] == '%') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
    } else {
      break;
    }
  }
  return i;
}

// End of the object that starts at i (after white space), or npos when broken.
std::size_t objectEnd(sv s, std::size_t i, int depth = 0) {
  // The depth cap of 64 stops runaway recursion on deeply nested arrays or dictionaries.
  if (depth > 64 || i >= s.size()) return sv::npos;
  const char c = s[i];
  if (c == '(') {
    // nest counts balanced parentheses and a backslash skips the next character, so "(a\)b)" ends
    // only at its last ')'.
    int nest = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '\\') ++i;
      else if (s[i] == '(') ++nest;
      else if (s[i] == ')' && --nest == 0) return i + 1;
    }
    return sv::npos;
  }
  if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
    // Entries are walked as plain objects until ">>", without checking that keys and values pair
    // up.
    i += 2;
    for (;;) {
      i = skipWs(s, i);
      if (i + 1 >= s.size()) return sv::npos;
      if (s[i] == '>' && s[i + 1] == '>') return i + 2;
      i = objectEnd(s, i, depth + 1);
      if (i == sv::npos) return i;
    }
  }
  if (c == '<') {
    // A hex string ends at the first '>'.
    const auto e = s.find('>', i);
    return e == sv::npos ? e : e + 1;
  }
  if (c == '[') {
    ++i;
    for (;;) {
      i = skipWs(s, i);
      if (i >= s.size()) return sv::npos;
      if (s[i] == ']') return i + 1;
      i = objectEnd(s, i, depth + 1);
      if (i == sv::npos) return i;
    }
  }
  // A closing bracket where an object should start means the input is broken.
  if (c == ')' || c == '>' || c == ']') return sv::npos;
  // A name, number or keyword.
  ++i;
  while (i < s.size() && !isWs(s[i]) && !isDelim(s[i])) ++i;
  // The first character is always taken, so "/Type" keeps its slash and stops before the next '/'
  // or blank.
  return i;
}

// The value of `key` at the top level of the dictionary at the start of `s`.
std::optional<sv> dictValue(sv s, sv key) {
  std::size_t i = skipWs(s, 0);
  // The object body must begin, after white space, with its dictionary.
  if (s.substr(i, 2) != "<<") return std::nullopt;
  i += 2;
  for (;;) {
    i = skipWs(s, i);
    // Reaching ">>" or the end without the key gives nullopt.
    if (i + 1 >= s.size() || (s[i] == '>' && s[i + 1] == '>')) return std::nullopt;
    const std::size_t keyEnd = objectEnd(s, i);
    if (keyEnd == sv::npos) return std::nullopt;
    const sv name = s.substr(i, keyEnd - i);
    std::size_t v = skipWs(s, keyEnd);
    std::size_t vEnd = objectEnd(s, v);
    if (vEnd == sv::npos) return std::nullopt;
    // "12 0 R" is one value.
    if (std::isdigit(static_cast<unsigned char>(s[v]))) {
      const std::size_t g = skipWs(s, vEnd);
      const std::size_t gEnd = objectEnd(s, g);
      if (gEnd != sv::npos && g < s.size() && std::isdigit(static_cast<unsigned char>(s[g]))) {
        const std::size_t r = skipWs(s, gEnd);
        if (r < s.size() && s[r] == 'R' && (r + 1 == s.size() || isWs(s[r + 1]) || isDelim(s[r + 1])))
          vEnd = r + 1;
      }
    }
    // Keys compare with their slash, and nested dictionaries are skipped whole as values, so only
    // top-level keys match.
    if (name == key) return s.substr(v, vEnd - v);
    i = vEnd;
  }
}

std::optional<int> refNumber(sv value) {
  // "12 0 R"
  if (value.empty() || value.back() != 'R') return std::nullopt;
  int n = 0;
  std::size_t i = 0;
  // Only the leading digits are read and the generation is ignored, e.g. "12 0 R" gives 12.
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) n = n * 10 + (value[i] - '0');
  if (i == 0 || n > 100000000) return std::nullopt;
  return n;
}

std::optional<long> intValue(sv value) {
  // Unsigned digits only, at most nine, so "-1" and "3.5" are rejected and the value fits a long.
  if (value.empty() || value.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 lets the caller skip white space inside hex strings.
  return -1;
}

// The bytes of a literal "(...)" or hex "<...>" string.
std::optional<std::string> stringBytes(sv v) {
  std::string out;
  if (v.size() >= 2 && v.front() == '(' && v.back() == ')') {
    v = v.substr(1, v.size() - 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
      char c = v[i];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= v.size()) break;
      c = v[i];
      switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        // A backslash before a line end is a continuation, and both characters are dropped.
        case '\r':
          if (i + 1 < v.size() && v[i + 1] == '\n') ++i;
          break;
        case '\n': break;
        default:
          // Up to three octal digits form one byte, e.g. "\101" gives 65; the loop stops one past
          // the last digit, and --i undoes that before the outer ++i.
          if (c >= '0' && c <= '7') {
            int n = 0;
            for (int k = 0; k < 3 && i < v.size() && v[i] >= '0' && v[i] <= '7'; ++k, ++i) n = n * 8 + (v[i] - '0');
            --i;
            out += static_cast<char>(n & 0xFF);
          } else {
            // Any other escaped character stands for itself, so "\(" gives "(".
            out += c;
          }
      }
    }
    return out;
  }
  if (v.size() >= 2 && v.front() == '<' && v.back() == '>') {
    int hi = -1;
    // Non-hex characters are skipped; an odd digit count pads the last digit with zero, e.g. "<41
    // 4>" gives bytes 0x41 and 0x40.
    for (char c : v.substr(1, v.size() - 2)) {
      const int d = hexDigit(c);
      if (d < 0) continue;
      if (hi < 0) {
        hi = d;
      } else {
        out += static_cast<char>(hi * 16 + d);
        hi = -1;
      }
    }
    if (hi >= 0) out += static_cast<char>(hi * 16);
    return out;
  }
  return std::nullopt;
}

// A text string as UTF-8: UTF-16BE with its mark, UTF-8 with its mark, else
// PDFDocEncoding (read as Latin-1). Control characters become blanks, runs of
// blanks one blank.
std::string textString(const std::string &b) {
  std::string raw;
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF) {
    raw = tavirel::utf16ToUtf8(sv(b).substr(2), true);
  } else if (b.size() >= 3 && b.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    raw = b.substr(3);
  } else {
    // Bytes 0x80 to 0x9F become blanks; every other byte is taken as the Unicode code point of the
    // same value.
    for (unsigned char c : b) tavirel::appendUtf8(raw, c >= 0x80 && c < 0xA0 ? ' ' : c);
  }
  std::string out;
  for (char c : raw) {
    // Runs of blanks collapse, and leading blanks vanish because out is still empty, e.g. "\n
    // A\n\n B" gives "A B".
    const bool blank = static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::string> inflate(sv data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(buf);
    z.avail_out = sizeof buf;
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    // Z_MEM_ERROR ends the loop and the function returns nullopt.
    if (out.size() > (64u << 20)) rc = Z_MEM_ERROR;  // an object stream is never that large
  }
  inflateEnd(&z);
  // A Z_BUF_ERROR with some output is accepted, so a truncated stream still yields what was
  // inflated; any other error, or no output, gives nullopt.
  if (rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && !out.empty())) return std::nullopt;
  return out;
}

// raw_ holds views into the caller's bytes, packed_ owns the decompressed object text, and both
// order maps share one counter.
class Objects {
 public:
  explicit Objects(const std::string &bytes) : s_(bytes) {
    scanRaw();
    // Object streams are unpacked only after the whole scan, so each packed order number is higher
    // than each raw one.
    for (const auto &[num, body] : std::map<int, sv>(raw_)) unpackStream(body);
  }

  // The returned view points into the source bytes or into packed_, so it is valid only while both
  // live.
  std::optional<sv> body(int num) const {
    if (auto it = packed_.find(num); it != packed_.end()) {
      // A later raw definition (an incremental update) wins over a packed one.
      if (!raw_.count(num) || rawOrder_.at(num) < packedOrder_.at(num)) return sv(it->second);
    }
    if (auto it = raw_.find(num); it != raw_.end()) return it->second;
    return std::nullopt;
  }

  template <class F>
  void each(F f) const {
    // Raw objects come first, then packed ones, each in number order; a number present in both
    // maps is visited once per map.
    for (const auto &[num, body] : raw_) f(body);
    for (const auto &[num, body] : packed_) f(sv(body));
  }

 private:
  // "N G obj ... endobj" anywhere in the file; the last definition wins.
  void scanRaw() {
    const sv s(s_);
    std::size_t pos = 0;
    // "endobj" also contains "obj", but no digits stand before it, so genDigits is 0 and it is
    // rejected.
    while ((pos = s.find("obj", pos)) != sv::npos) {
      const std::size_t after = pos + 3;
      std::size_t i = pos;
      // Walk back over " G N".
      auto backWs = [&] {
        while (i > 0 && isWs(s[i - 1])) --i;
      };
      auto backDigits = [&] {
        const std::size_t end = i;
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
        return end - i;
      };
      backWs();
      const std::size_t genDigits = backDigits();
      const std::size_t genStart = i;
      backWs();
      const std::size_t numEnd = i;
      const std::size_t numDigits = backDigits();
      const bool endsWell = after >= s.size() || isWs(s[after]) || isDelim(s[after]);
      // Requires "N G" as two digit runs separated by white space, N at most nine digits and
      // starting at the file's start or after white space or a delimiter, e.g. "12 0 obj" gives
      // 12.
      if (genDigits == 0 || numDigits == 0 || numDigits > 9 || genStart == numEnd || !endsWell ||
          (i > 0 && !isWs(s[i - 1]) && !isDelim(s[i - 1]))) {
        pos = after;
        continue;
      }
      int num = 0;
      for (std::size_t k = i; k < numEnd; ++k) num = num * 10 + (s[k] - '0');
      std::size_t end = s.find("endobj", after);
      if (end == sv::npos) end = s.size();
      // A later definition of the same number overwrites the body and takes a new order.
      raw_[num] = s.substr(after, end - after);
      rawOrder_[num] = ++order_;
      // Scanning resumes at the body's end, so "obj" inside stream data is never taken as a
      // header.
      pos = end;
    }
  }

  static std::optional<sv> streamData(sv body) {
    // /Length is ignored: data runs from after "stream" and its line end to the last "endstream".
    const std::size_t kw = body.find("stream");
    if (kw == sv::npos) return std::nullopt;
    std::size_t start = kw + 6;
    if (start < body.size() && body[start] == '\r') ++start;
    if (start < body.size() && body[start] == '\n') ++start;
    const std::size_t end = body.rfind("endstream");
    if (end == sv::npos || end < start) return std::nullopt;
    return body.substr(start, end - start);
  }

  void unpackStream(sv body) {
    const auto type = dictValue(body, "/Type");
    // Only object streams are unpacked, either unfiltered or Flate-encoded.
    if (!type || *type != "/ObjStm") return;
    const auto filter = dictValue(body, "/Filter");
    const auto n = dictValue(body, "/N");
    const auto first = dictValue(body, "/First");
    if (!n || !first || !intValue(*n) || !intValue(*first)) return;
    if (filter && *filter != "/FlateDecode" && *filter != "[/FlateDecode]") return;
    const auto data = streamData(body);
    if (!data) return;
    std::optional<std::string> plain = filter ? inflate(*data) : std::optional<std::string>(std::string(*data));
    if (!plain) return;
    const sv p(*plain);
    const long count = *intValue(*n);
    const std::size_t firstOffset = static_cast<std::size_t>(*intValue(*first));
    if (firstOffset > p.size()) return;
    std::vector<std::pair<int, std::size_t>> index;
    std::size_t i = 0;
    // The header holds N pairs of object number and offset, relative to /First, e.g. /First 20
    // with "7 0 8 35" puts object 7 at 20 and object 8 at 55.
    for (long k = 0; k < count; ++k) {
      i = skipWs(p, i);
      const std::size_t a = objectEnd(p, i);
      if (a == sv::npos) return;
      const auto num = intValue(p.substr(i, a - i));
      i = skipWs(p, a);
      const std::size_t b = objectEnd(p, i);
      if (b == sv::npos) return;
      const auto off = intValue(p.substr(i, b - i));
      i = b;
      if (!num || !off) return;
      index.emplace_back(static_cast<int>(*num), firstOffset + static_cast<std::size_t>(*off));
    }
    for (std::size_t k = 0; k < index.size(); ++k) {
      const std::size_t from = index[k].second;
      const std::size_t to = k + 1 < index.size() ? index[k + 1].second : p.size();
      // An entry whose offset is beyond the next one's, or beyond the data, is skipped.
      if (from > to || to > p.size()) continue;
      packed_[index[k].first] = std::string(p.substr(from, to - from));
      packedOrder_[index[k].first] = ++order_;
    }
  }

  const std::string &s_;
  std::map<int, sv> raw_;
  std::map<int, std::string> packed_;
  std::map<int, int> rawOrder_, packedOrder_;
  int order_ = 0;
};

std::optional<std::string> textValue(const Objects &objects, sv dict, sv key) {
  auto v = dictValue(dict, key);
  if (!v) return std::nullopt;
  // An indirect reference is followed to an object whose body is the string itself; a value that
  // is not a string gives nullopt.
  if (auto ref = refNumber(*v)) {
    auto body = objects.body(*ref);
    if (!body) return std::nullopt;
    const std::size_t i = skipWs(*body, 0);
    const std::size_t e = objectEnd(*body, i);
    if (e == sv::npos) return std::nullopt;
    v = body->substr(i, e - i);
  }
  auto bytes = stringBytes(*v);
  if (!bytes) return std::nullopt;
  return textString(*bytes);
}

}  // namespace

std::optional<PdfInfo> readPdfInfo(const std::string &bytes) {
  const sv s(bytes);
  const std::size_t head = s.find("%PDF-");
  // The header must start within the first 1024 bytes.
  if (head == sv::npos || head > 1024) return std::nullopt;
  const Objects objects(bytes);

  PdfInfo info;
  int leafPages = 0;
  objects.each([&](sv body) {
    const auto type = dictValue(body, "/Type");
    if (!type) return;
    if (*type == "/Page") {
      ++leafPages;
    } else if (*type == "/Pages" && !dictValue(body, "/Parent")) {
      if (auto count = dictValue(body, "/Count"))
        if (auto n = intValue(*count); n && *n > info.pageCount) info.pageCount = static_cast<int>(*n);
    }
  });
  if (info.pageCount <= 0) info.pageCount = leafPages;
  // Zero pages means no result, rather than a PDF with no pages.
  if (info.pageCount <= 0) return std::nullopt;

  // The document information dictionary named by the last trailer (or
  // cross-reference stream); encrypted strings would read as noise.
  if (s.find("/Encrypt") != sv::npos) return info;
  // Searching backwards from the end makes the last /Info reference win.
  std::size_t at = s.size();
  while (at > 0 && (at = s.rfind("/Info", at - 1)) != sv::npos) {
    std::size_t i = skipWs(s, at + 5);
    std::size_t e = i;
    // Reads digits and white space up to the first 'R', e.g. "/Info 9 0 R" gives 9.
    while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) || isWs(s[e]) || s[e] == 'R')) {
      if (s[e] == 'R') {
        ++e;
        break;
      }
      ++e;
    }
    const auto ref = refNumber(s.substr(i, e - i));
    // An /Info not followed by a reference is skipped, and the search continues earlier in the
    // file.
    if (!ref) continue;
    const auto dict = objects.body(*ref);
    if (!dict) break;
    info.title = textValue(objects, *dict, "/Title").value_or("");
    info.author = textValue(objects, *dict, "/Author").value_or("");
    const std::string date = textValue(objects, *dict, "/CreationDate").value_or("");
    const std::size_t d = date.find_first_of("0123456789");
    // The year is four digits starting within the first three characters, e.g. after a "D:" prefix
    // d is 2.
    if (d != std::string::npos && d <= 2 && date.size() >= d + 4 &&
        std::all_of(date.begin() + static_cast<long>(d), date.begin() + static_cast<long>(d) + 4,
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      info.year = date.substr(d, 4);
    // Only the first readable reference is used, even when its dictionary lacks the fields.
    break;
  }
  return info;
}

}  // namespace demo
