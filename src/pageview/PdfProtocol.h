#pragma once
// What the client and the engine helper (tavirel-pdf) say to each other over
// their socket. Plain C++ so both sides and the fuzzer share it.
//
// A frame is: u32 length of what follows (little endian), u16 version, u8
// operation, u8 status, u32 request id, then the body. Bodies are sequences of
// little-endian integers, doubles and length-prefixed strings. Page images do
// not travel here: the helper writes them into a shared memory file the client
// has mapped, and the frame only describes them.
//
// The client trusts nothing in an answer: every count, size and index is
// checked against a limit before it is used, and a frame that breaks a rule
// ends the helper.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavirel::pdfproto {

constexpr std::uint16_t kVersion = 2;
constexpr std::uint32_t kHeaderSize = 8;              // after the length word
constexpr std::uint32_t kMaxFrame = 32u * 1024 * 1024;  // a page's text and boxes fit many times
constexpr std::size_t kMaxTextChars = 4u * 1024 * 1024;
constexpr std::size_t kMaxRects = 1u << 20;
constexpr std::size_t kMaxRanges = 1u << 16;
constexpr std::size_t kMaxOutline = 1u << 16;
constexpr std::size_t kMaxTitleChars = 1024;
constexpr int kMaxOutlineLevel = 32;
// A page label longer than this is cut: it has to fit a page box.
constexpr std::size_t kMaxLabelChars = 64;
constexpr int kMaxPages = 1 << 22;
// The largest page image, in pixels; the shared image file is this many times four bytes.
constexpr std::int64_t kMaxImagePixels = 64LL * 1024 * 1024;

enum class Op : std::uint8_t {
  Open = 1,     // -> pageCount, then the sizes of the first pages
  Size = 2,     // page -> w, h (points)
  Render = 3,   // page, w, h, clip x, y, w, h -> image w, h, stride in the shared file
  Text = 4,     // page -> text (UTF-16), line runs (upper-left origin)
  CharAt = 5,   // page, point, anchor -> start index or -1
  Rects = 6,    // page, ranges -> for each range its line runs
  Outline = 7,  // -> entries (title, page, level, place on the page or none)
  Labels = 8,   // -> the pages' labels, in page order
};

enum class Status : std::uint8_t { Ok = 0, Failed = 1, BadPassword = 2, Unsupported = 3, NoPages = 4 };

struct Frame {
  std::uint16_t version = kVersion;
  Op op = Op::Open;
  Status status = Status::Ok;
  std::uint32_t id = 0;
  std::string body;
};

// Appends values to a body.
class Writer {
 public:
  Writer& u32(std::uint32_t v);
  Writer& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Writer& f64(double v);
  Writer& bytes(std::string_view b);  // u32 length + bytes
  Writer& u16s(const std::u16string& s);  // u32 count of units + the units
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads values from a body; once a read runs past the end, every later read
// fails and ok() is false.
class Reader {
 public:
  explicit Reader(std::string_view body) : in_(body) {}
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  double f64();  // NaN and infinities fail
  std::string bytes(std::size_t max);
  std::u16string u16s(std::size_t max);
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == in_.size(); }
  void fail() { ok_ = false; }

 private:
  bool need(std::size_t n);
  std::string_view in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// A whole frame with its length word.
std::string encode(const Frame& f);

// Cuts frames out of a byte stream. A length over kMaxFrame, a frame shorter
// than its header or of another version is an error: the stream cannot be
// trusted any further.
class FrameDecoder {
 public:
  void feed(const char* data, std::size_t n);
  // The next whole frame, if one is there.
  std::optional<Frame> next();
  bool failed() const { return failed_; }
  std::size_t buffered() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// ---- answers, as the client reads them (each checks every value) ----

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;  // upper-left origin, points
};

struct OpenAnswer {
  int pageCount = 0;
  std::vector<std::pair<double, double>> sizes;  // of the first pages
};
struct ImageAnswer {
  int width = 0, height = 0, stride = 0;
};
struct TextAnswer {
  std::u16string text;
  std::vector<Box> runs;
};
struct OutlineEntry {
  std::u16string title;
  int page = 0;
  int level = 0;
  // Where on the page it leads (upper-left origin, points), when it says.
  bool placed = false;
  double x = 0, y = 0;
};
// A page's size (width, height in points), when it can be known.
using PageSizeOf = std::function<std::optional<std::pair<double, double>>(int page)>;

std::optional<OpenAnswer> decodeOpen(std::string_view body);
// A size the page can be laid out with (positive, finite, at most 1e9 points).
std::optional<std::pair<double, double>> decodeSize(std::string_view body);
// The image described must be `want` (width, height) and fit in `capacity` bytes.
std::optional<ImageAnswer> decodeImage(std::string_view body, int wantW, int wantH, std::size_t capacity);
std::optional<TextAnswer> decodeText(std::string_view body);
// An index in [-1, textLength): -1 when the engine found nothing.
std::optional<int> decodeCharAt(std::string_view body, int textLength);
std::optional<std::vector<std::vector<Box>>> decodeRects(std::string_view body, std::size_t ranges);
// Entries pointing outside [0, pageCount) are dropped and levels clamped to
// [0, kMaxOutlineLevel] and to one more than the entry before. A place off
// its page (by `sizeOf`, when given; otherwise negative or huge) is dropped,
// the entry kept; one within a point of the page's edge is moved onto it.
std::optional<std::vector<OutlineEntry>> decodeOutline(std::string_view body, int pageCount,
                                                       const PageSizeOf& sizeOf = {});
// One label per page: a longer list is cut to `pageCount`, a shorter one
// filled with empty labels, each label cut to kMaxLabelChars.
std::optional<std::vector<std::u16string>> decodeLabels(std::string_view body, int pageCount);

// Everything a client decodes from a stream of helper answers, for the fuzzer
// and the mutation test: never crashes, never allocates beyond the limits.
void decodeAll(const char* data, std::size_t n);

}  // namespace tavirel::pdfproto
