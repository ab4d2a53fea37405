#pragma once
// What the member sets up for a book and wants again the next time they
// borrow it: how the pages are shown and the pages marked. Kept per member
// and book, past the loan. Plain values; no engine, no widgets.
#include <optional>
#include <string>
#include <vector>

namespace tavirel {

struct StoredView {
  std::string member;    // the signed-in member's id: never given to another member
  std::string idKonten;  // the book
  int layout = 0;        // 0 one page, 1 continuous, 2 two pages
  bool coverAlone = true;
  int rotation = 0;      // clockwise degrees: 0, 90, 180, 270
  bool night = false;
  int scaleMode = -1;    // the page view's scale mode; -1 leaves the default
  int zoomPercent = 100;

  bool operator==(const StoredView&) const = default;
};

// keepView() and keepBookmarks() return at once; the work is committed off
// the caller's thread shortly after, and the readers count it already.
class IBookKeeping {
 public:
  virtual ~IBookKeeping() = default;
  virtual void keepView(const StoredView& view) = 0;
  virtual std::optional<StoredView> viewOf(const std::string& member, const std::string& idKonten) = 0;
  // The book's bookmarks as a whole (page indexes); an empty list removes them.
  virtual void keepBookmarks(const std::string& member, const std::string& idKonten,
                             const std::vector<int>& pages) = 0;
  // Ascending, without repeats.
  virtual std::vector<int> bookmarksOf(const std::string& member, const std::string& idKonten) = 0;
};

}  // namespace tavirel
