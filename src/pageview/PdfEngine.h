#pragma once
// The one door to the PDF engine. The engine itself (QtPdf, which is PDFium)
// runs in helper processes (tavirel-pdf), two per open book, each holding the
// book, so two pages render at once and a book that hangs or crashes the
// engine costs only itself. Everything outside this file and PdfEngine.cpp
// speaks page coordinates: PDF points (1/72 inch), origin at the page's
// lower-left corner, y growing upward.
//
// Every request has a deadline (opening 10 s, a page, its text or the outline
// 5 s). A helper past its deadline is killed and started again, and the
// request fails cleanly: PdfError for load(), a null image for a page, empty
// text. A helper that dies in the middle of a request is started again and the
// request asked once more. close() never waits for a helper.
//
// Thread safety: every public function may be called from any thread; two
// calls run at once, each in its own helper. The engine reloads a page on
// each text call, so what those calls produce (text, text runs, sizes, the
// boxes of search hits) is cached per page in the client; a page's text costs
// one engine call the first time and nothing afterwards.
#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FifoLock.h"

class QThread;

namespace tavirel {

// A rectangle in page coordinates: (left, top, right, bottom); top > bottom
// for a rectangle of positive height.
struct PdfRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return top - bottom; }
  bool operator==(const PdfRect&) const = default;
};

// A document that cannot be opened: damaged, truncated, not a PDF, or
// protected by a password. what() is a readable English sentence.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run of characters [start, start + count) of a page's text.
struct PdfTextRange {
  int start = 0;
  int count = 0;
  bool operator==(const PdfTextRange&) const = default;
};

// One entry of a document's outline (its table of contents), in reading
// order; level 0 is the top.
struct PdfOutlineItem {
  QString title;
  int page = 0;
  int level = 0;
  // Where on the page the entry leads, in page coordinates; null when the
  // entry names only the page.
  std::optional<QPointF> location;
};

class PdfEngine {
 public:
  PdfEngine();
  ~PdfEngine();
  PdfEngine(const PdfEngine&) = delete;
  PdfEngine& operator=(const PdfEngine&) = delete;

  // Opens a PDF held in memory (no password); the engine keeps the bytes.
  // Throws PdfError when the document cannot be opened; the engine is then
  // empty. Empty bytes also throw: callers that want "nothing happens" check
  // first.
  void load(QByteArray bytes);
  // Starts the helpers before the book is there (while it downloads), so
  // that load() does not pay for their start. Optional; close() ends them.
  void prepare();
  void close();
  bool isLoaded() const;
  // Whether the open document was loaded from exactly these bytes.
  bool holds(const char* data, qsizetype size) const;
  // The bytes the open document was loaded from (shared, not copied).
  QByteArray bytes() const;
  // Hands the engine's Qt objects to another thread (call on the thread that loaded it).
  void moveToThread(QThread* thread);
  int pageCount() const;
  bool validPage(int page) const;

  // Page size in points; empty for an invalid page. Asked lazily, then cached.
  QSizeF pageSize(int page) const;

  // Renders the whole page into an image of `pixels` (device pixels), or only
  // the part `clip` of a page scaled to `pixels` when clip is not empty (the
  // image then has clip's size). Areas without ink are transparent: paint the
  // paper colour first. Null image for an invalid page or size.
  QImage render(int page, QSize pixels, QRect clip = QRect()) const;

  // The whole text of a page (characters as the engine counts them, line
  // breaks as "\r\n"); empty for an invalid page. Cached per page.
  QString pageText(int page) const;
  int charCount(int page) const { return static_cast<int>(pageText(page).size()); }
  // Whether a page's text is at hand (asking for it costs no engine call).
  bool textKnown(int page) const;

  // The character nearest to `pt`. Characters farther than `tolerance`
  // points from every text run are not found (-1); a huge tolerance finds
  // the nearest character of the page. -1 for a page without text.
  int charIndexAt(int page, QPointF pt, double tolerance) const;

  // True when `pt` lies within `tolerance` points of the page's text.
  bool isOverText(int page, QPointF pt, double tolerance) const;

  // Rectangles covering characters [start, start + count) of a page, one per
  // line run (neighbouring glyph boxes on one line are merged), in reading
  // order. Empty for an empty or invalid range.
  std::vector<PdfRect> textRects(int page, int start, int count) const;

  // The characters lying within `rect`: from the character at its left edge
  // to the one at its right edge, taken half-way up.
  QString boundedText(int page, const PdfRect& rect) const;

  // Every character of the page whose line lies within `rect` (its middle
  // inside the rectangle's height), clipped to the rectangle's width: for each
  // such line from the character at the left edge to the one at the right
  // edge. Pieces in reading order, joined by a blank.
  QString textInside(int page, const PdfRect& rect) const;

  // Every occurrence of `what` in a page's text. Whole word: the characters
  // just before and after a match are not letters, digits or '_'.
  std::vector<PdfTextRange> find(int page, const QString& what, bool matchCase, bool wholeWord) const;

  // The boxes of every occurrence of `what` on a page (as find() finds them),
  // in one engine call, cached per page for the last word asked.
  std::vector<PdfRect> findRects(int page, const QString& what, bool matchCase, bool wholeWord) const;

  // The document's outline, flattened depth first; empty when it has none or
  // it cannot be read in time. Entries leading outside the book are left out.
  std::vector<PdfOutlineItem> outline() const;

  // The pages' own printed labels ("iv", "12", "A-1"), one per page, or
  // empty when the document carries none. Read once, then cached.
  std::vector<QString> pageLabels() const;

  // Every occurrence of `what` in a page's text with the rectangles covering
  // each, in one call: the search marks of a page without one engine call per
  // match. Kept per page for the last ranges asked.
  struct TextHit {
    PdfTextRange range;
    std::vector<PdfRect> rects;
  };
  std::vector<TextHit> hitRects(int page, const std::vector<PdfTextRange>& ranges) const;

  // How often the helpers rendered and read a page's text since loading: the
  // work behind the view's scheduling, for tests and benchmarks. Restarts
  // counts helpers started again after a deadline or a crash.
  struct Counts {
    int renders = 0;
    int textLoads = 0;
    int restarts = 0;
  };
  Counts counts() const;

  // The helper processes now serving the book, or started ahead for it (for
  // tests and benchmarks).
  std::vector<int> helperPids() const;

 private:
  struct PageCache;
  struct Pool;
  // Starts a book's helpers with its memory file; a helper that cannot be
  // started leaves its slot empty.
  static void startHelpers(Pool& pool, std::string* why);
  std::shared_ptr<const PageCache> textOf(int page) const;  // loads once; empty text when unreadable
  QSizeF sizeFromHelper(int page) const;
  int charAt(int page, const PageCache& c, QPointF pt, double tolerance) const;
  std::vector<std::vector<PdfRect>> rangeRects(int page, const std::vector<PdfTextRange>& ranges) const;

  std::shared_ptr<Pool> pool() const;
  std::shared_ptr<Pool> pool_;      // under cacheLock_
  std::shared_ptr<Pool> prepared_;  // started by prepare(), waiting for the book; under cacheLock_
  QByteArray bytes_;
  // Read without a lock, so the UI never waits on a helper for these.
  std::atomic<int> pageCount_{0};
  mutable std::mutex cacheLock_;
  mutable std::vector<std::shared_ptr<const PageCache>> pages_;
  // Pages whose text a thread is reading now: a second asker waits for it
  // rather than asking the engine again.
  mutable std::set<int> textLoading_;
  mutable std::condition_variable textLoaded_;
  // The boxes of the last word's hits, per page.
  mutable std::vector<std::pair<QString, std::vector<PdfRect>>> hits_;
  mutable std::vector<QSizeF> sizes_;
  // The boxes of the last ranges asked, per page.
  mutable std::vector<std::vector<TextHit>> hitCache_;
  // The labels, read once per book; labelsLock_ keeps a second asker from
  // asking the helper again.
  mutable std::mutex labelsLock_;
  mutable bool labelsRead_ = false;
  mutable std::weak_ptr<Pool> labelsOf_;  // the book they were read from
  mutable std::vector<QString> labels_;
  mutable std::atomic<int> renders_{0}, textLoads_{0};
};

}  // namespace tavirel
