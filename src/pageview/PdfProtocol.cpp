/*
 * Encodes and decodes the framed, little-endian protocol between client and helper. Writer appends
 * values to a body; encode() puts the length word and header in front of it. FrameDecoder buffers
 * socket bytes and cuts out whole frames, and Reader then walks a frame body while its sticky ok
 * flag records the first overrun or bad value. Each decodeX function reads one answer body with a
 * Reader and checks every count against both its limit and the body size before reserving memory,
 * and it requires the body to be fully consumed. decodeAll feeds arbitrary bytes through the whole
 * chain.
 */
#include "PdfProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavirel::pdfproto {

namespace {

void putU32(std::string& out, std::uint32_t v) {
  // Least significant byte first: 0x01020304 is stored as 04 03 02 01.
  const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
  out.append(b, 4);
}

std::uint32_t getU32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

constexpr double kMaxPoints = 1e9;

bool sane(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxPoints; }

}  // namespace

Writer& Writer::u32(std::uint32_t v) {
  putU32(out_, v);
  return *this;
}

Writer& Writer::f64(double v) {
  std::uint64_t bits;
  // The double's bit pattern is written as its low 32-bit word, then its high word, the order
  // Reader::f64 reads them back.
  std::memcpy(&bits, &v, sizeof bits);
  putU32(out_, std::uint32_t(bits));
  putU32(out_, std::uint32_t(bits >> 32));
  return *this;
}

Writer& Writer::bytes(std::string_view b) {
  putU32(out_, static_cast<std::uint32_t>(b.size()));
  out_.append(b);
  return *this;
}

Writer& Writer::u16s(const std::u16string& s) {
  putU32(out_, static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) {
    out_.push_back(char(c & 0xff));
    out_.push_back(char(c >> 8));
  }
  return *this;
}

bool Reader::need(std::size_t n) {
  // pos_ never exceeds the size, so the subtraction cannot wrap. Once ok_ is false every later
  // need() fails, even for zero bytes.
  if (!ok_ || in_.size() - pos_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}

std::uint32_t Reader::u32() {
  if (!need(4)) return 0;
  const std::uint32_t v = getU32(in_.data() + pos_);
  pos_ += 4;
  return v;
}

double Reader::f64() {
  const std::uint64_t lo = u32(), hi = u32();
  if (!ok_) return 0;
  const std::uint64_t bits = lo | hi << 32;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  if (!std::isfinite(v)) {
    ok_ = false;
    return 0;
  }
  return v;
}

std::string Reader::bytes(std::size_t max) {
  const std::uint32_t n = u32();
  // The length is checked against `max` and against the bytes present before the string is built.
  if (n > max || !need(n)) {
    ok_ = false;
    return {};
  }
  std::string s(in_.substr(pos_, n));
  pos_ += n;
  return s;
}

std::u16string Reader::u16s(std::size_t max) {
  const std::uint32_t n = u32();
  // The length is checked against what is there before anything is allocated.
  if (n > max || !need(std::size_t(n) * 2)) {
    ok_ = false;
    return {};
  }
  std::u16string s(n, u'\0');
  const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + pos_);
  for (std::uint32_t i = 0; i < n; ++i) s[i] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
  pos_ += std::size_t(n) * 2;
  return s;
}

std::string encode(const Frame& f) {
  std::string out;
  out.reserve(4 + kHeaderSize + f.body.size());
  // The length counts the 8 header bytes plus the body, not itself: a 5-byte body gives length 13
  // and 17 bytes in all.
  putU32(out, static_cast<std::uint32_t>(kHeaderSize + f.body.size()));
  out.push_back(char(f.version & 0xff));
  out.push_back(char(f.version >> 8));
  out.push_back(char(f.op));
  out.push_back(char(f.status));
  putU32(out, f.id);
  out += f.body;
  return out;
}

void FrameDecoder::feed(const char* data, std::size_t n) {
  if (failed_) return;
  // The buffer is compacted only when everything fed so far has been consumed; a partial frame
  // stays at its offset.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.append(data, n);
}

std::optional<Frame> FrameDecoder::next() {
  if (failed_ || buffered() < 4) return std::nullopt;
  const std::uint32_t len = getU32(buf_.data() + pos_);
  // The length is judged as soon as its four bytes arrive, so an oversized claim fails at once
  // instead of buffering up to it.
  if (len < kHeaderSize || len > kMaxFrame) {
    failed_ = true;
    return std::nullopt;
  }
  // The frame is still incomplete; nothing is consumed and the same length word is read again
  // after the next feed().
  if (buffered() - 4 < len) return std::nullopt;
  const char* p = buf_.data() + pos_ + 4;
  Frame f;
  f.version = std::uint16_t(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
  if (f.version != kVersion) {
    failed_ = true;
    return std::nullopt;
  }
  f.op = static_cast<Op>(static_cast<unsigned char>(p[2]));
  f.status = static_cast<Status>(static_cast<unsigned char>(p[3]));
  f.id = getU32(p + 4);
  f.body.assign(p + kHeaderSize, len - kHeaderSize);
  pos_ += 4 + len;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  return f;
}

std::optional<OpenAnswer> decodeOpen(std::string_view body) {
  Reader r(body);
  OpenAnswer a;
  const std::uint32_t pages = r.u32();
  const std::uint32_t known = r.u32();
  // At most 64 sizes may come with the answer, and never more than there are pages.
  if (!r.ok() || pages == 0 || pages > std::uint32_t(kMaxPages) || known > pages || known > 64) return std::nullopt;
  a.pageCount = int(pages);
  for (std::uint32_t i = 0; i < known; ++i) {
    const double w = r.f64(), h = r.f64();
    // Written as a negated conjunction so that a NaN, for which every comparison is false, is
    // rejected too.
    if (!r.ok() || !(w > 0 && h > 0 && w <= kMaxPoints && h <= kMaxPoints)) return std::nullopt;
    a.sizes.emplace_back(w, h);
  }
  if (!r.atEnd()) return std::nullopt;
  return a;
}

std::optional<std::pair<double, double>> decodeSize(std::string_view body) {
  Reader r(body);
  const double w = r.f64(), h = r.f64();
  // atEnd() is false once a read has failed, so this one test covers a short body, a long body and
  // a non-finite value.
  if (!r.atEnd() || !(w > 0 && h > 0 && w <= kMaxPoints && h <= kMaxPoints)) return std::nullopt;
  return std::make_pair(w, h);
}

std::optional<ImageAnswer> decodeImage(std::string_view body, int wantW, int wantH, std::size_t capacity) {
  Reader r(body);
  ImageAnswer a;
  a.width = r.i32();
  a.height = r.i32();
  a.stride = r.i32();
  if (!r.atEnd() || a.width != wantW || a.height != wantH || a.width <= 0 || a.height <= 0) return std::nullopt;
  // Products are taken in 64 bits so that two large 32-bit sides cannot overflow; 100 by 100 at
  // stride 400 needs 40000 bytes.
  if (std::int64_t(a.width) * a.height > kMaxImagePixels) return std::nullopt;
  if (std::int64_t(a.stride) != std::int64_t(a.width) * 4) return std::nullopt;
  if (std::uint64_t(a.stride) * std::uint64_t(a.height) > capacity) return std::nullopt;
  return a;
}

std::optional<TextAnswer> decodeText(std::string_view body) {
  Reader r(body);
  TextAnswer a;
  a.text = r.u16s(kMaxTextChars);
  const std::uint32_t n = r.u32();
  // Each run takes 32 bytes: a count beyond what the body holds is a lie.
  if (!r.ok() || n > kMaxRects || std::size_t(n) * 32 > body.size()) return std::nullopt;
  a.runs.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    Box b{r.f64(), r.f64(), r.f64(), r.f64()};
    if (!r.ok() || !sane(b.left) || !sane(b.top) || !sane(b.right) || !sane(b.bottom)) return std::nullopt;
    a.runs.push_back(b);
  }
  if (!r.atEnd()) return std::nullopt;
  return a;
}

std::optional<int> decodeCharAt(std::string_view body, int textLength) {
  Reader r(body);
  const std::int32_t i = r.i32();
  if (!r.atEnd() || i < -1) return std::nullopt;
  // Clamped to the text: 50 with a text of 10 units gives 9, and with an empty text any index
  // gives -1.
  return std::min(i, textLength - 1);
}

std::optional<std::vector<std::vector<Box>>> decodeRects(std::string_view body, std::size_t ranges) {
  Reader r(body);
  const std::uint32_t n = r.u32();
  // The answer must hold exactly as many ranges as were asked for.
  if (!r.ok() || n != ranges || n > kMaxRanges) return std::nullopt;
  std::vector<std::vector<Box>> out(n);
  std::size_t total = 0;
  for (auto& boxes : out) {
    const std::uint32_t k = r.u32();
    // The total across all ranges is bounded too, not only each range's own count.
    total += k;
    if (!r.ok() || total > kMaxRects || std::size_t(k) * 32 > body.size()) return std::nullopt;
    boxes.reserve(k);
    for (std::uint32_t i = 0; i < k; ++i) {
      Box b{r.f64(), r.f64(), r.f64(), r.f64()};
      if (!r.ok() || !sane(b.left) || !sane(b.top) || !sane(b.right) || !sane(b.bottom)) return std::nullopt;
      boxes.push_back(b);
    }
  }
  if (!r.atEnd()) return std::nullopt;
  return out;
}

std::optional<std::vector<OutlineEntry>> decodeOutline(std::string_view body, int pageCount,
                                                       const PageSizeOf& sizeOf) {
  Reader r(body);
  const std::uint32_t n = r.u32();
  // Each entry takes at least 16 bytes.
  if (!r.ok() || n > kMaxOutline || std::size_t(n) * 16 > body.size()) return std::nullopt;
  std::vector<OutlineEntry> out;
  out.reserve(n);
  int previous = -1;
  constexpr double kEdge = 1.0;  // rounding in the engine's page box
  for (std::uint32_t i = 0; i < n; ++i) {
    OutlineEntry e;
    e.title = r.u16s(kMaxTitleChars);
    e.page = r.i32();
    e.level = r.i32();
    const std::uint32_t placed = r.u32();
    // The placed flag must be 0 or 1; fail() makes the ok() check below reject the entry.
    if (placed > 1) r.fail();
    if (placed == 1) {
      e.x = r.f64();  // NaN and infinities end the read
      e.y = r.f64();
      e.placed = true;
    }
    if (!r.ok()) return std::nullopt;
    // An entry for a missing page is skipped only after it has been read in full, so the reader
    // stays aligned; it does not update `previous`.
    if (e.page < 0 || e.page >= pageCount) continue;
    // The first kept entry is forced to level 0, and each later one may go at most one level
    // deeper: after level 2, a claimed 7 becomes 3.
    e.level = std::clamp(e.level, 0, std::min(kMaxOutlineLevel, previous + 1));
    previous = e.level;
    if (e.placed) {
      std::optional<std::pair<double, double>> size;
      if (sizeOf) size = sizeOf(e.page);
      // Without a known page size, only places beyond 1e9 points, or below -1, are out.
      const double w = size ? size->first : kMaxPoints, h = size ? size->second : kMaxPoints;
      // Width 612: x = 612.5 lies within kEdge and is clamped to 612, while x = 614 drops the
      // place but keeps the entry.
      if (e.x < -kEdge || e.y < -kEdge || e.x > w + kEdge || e.y > h + kEdge) {
        e.placed = false;
        e.x = e.y = 0;
      } else {
        e.x = std::clamp(e.x, 0.0, w);
        e.y = std::clamp(e.y, 0.0, h);
      }
    }
    out.push_back(std::move(e));
  }
  if (!r.atEnd()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::u16string>> decodeLabels(std::string_view body, int pageCount) {
  Reader r(body);
  const std::uint32_t n = r.u32();
  // Each label takes at least 4 bytes: a count beyond what the body holds is a lie.
  if (!r.ok() || n > std::uint32_t(kMaxPages) || std::size_t(n) * 4 > body.size()) return std::nullopt;
  // pageCount 5 with 3 labels keeps all three, and the resize below adds two empty ones; 7 labels
  // for 5 pages keeps the first 5.
  const std::size_t keep = std::min<std::size_t>(n, std::size_t(std::max(pageCount, 0)));
  std::vector<std::u16string> out;
  out.reserve(std::size_t(std::max(pageCount, 0)));
  for (std::uint32_t i = 0; i < n; ++i) {
    // Bounded by the body itself; only the first characters are kept.
    std::u16string label = r.u16s(kMaxFrame);
    if (!r.ok()) return std::nullopt;
    if (label.size() > kMaxLabelChars) label.resize(kMaxLabelChars);
    if (i < keep) out.push_back(std::move(label));
  }
  if (!r.atEnd()) return std::nullopt;
  out.resize(std::size_t(std::max(pageCount, 0)));
  return out;
}

void decodeAll(const char* data, std::size_t n) {
  FrameDecoder d;
  // Fed in uneven pieces, as a socket delivers them.
  std::size_t at = 0, piece = 1;
  while (at < n) {
    const std::size_t k = std::min(piece, n - at);
    d.feed(data + at, k);
    at += k;
    piece = piece * 3 + 1;
    while (auto f = d.next()) {
      const std::string_view b = f->body;
      switch (f->op) {
        case Op::Open: (void)decodeOpen(b); break;
        case Op::Size: (void)decodeSize(b); break;
        case Op::Render: (void)decodeImage(b, 100, 100, 40000); break;
        case Op::Text:
          if (auto t = decodeText(b)) (void)decodeCharAt(b, static_cast<int>(t->text.size()));
          break;
        case Op::CharAt: (void)decodeCharAt(b, 1000); break;
        // The id gives a range count from 0 to 7, so both matching and mismatched counts are
        // decoded.
        case Op::Rects: (void)decodeRects(b, f->id % 8); break;
        case Op::Outline:
          (void)decodeOutline(b, 100);
          (void)decodeOutline(b, 100, [](int page) { return std::make_optional(std::make_pair(612.0 + page, 792.0)); });
          break;
        case Op::Labels: (void)decodeLabels(b, 100); break;
        default: break;
      }
    }
    // After an error the decoder ignores further input, so feeding stops.
    if (d.failed()) return;
  }
}

}  // namespace tavirel::pdfproto
