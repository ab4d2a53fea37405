#pragma once
// What the client keeps of each book's notebook for the member, past the
// loan: the reference data, the annotations with the words under them, the
// notes and the copy log. Never page pictures or the book's own text beyond
// those words. Plain values; the store knows nothing of their contents.
#include <cstdint>
#include <string>
#include <vector>

namespace tavirel {

struct StoredNotebook {
  std::string member;    // the signed-in member's id: never shown to another member
  std::string idKonten;  // the book
  std::string title;
  std::string author;
  std::string book;      // the reference data, JSON
  std::string items;     // annotations and copies with their words, JSON
  bool onLoan = false;
  std::int64_t lastRead = 0;  // seconds since the epoch

  bool operator==(const StoredNotebook&) const = default;
};

// keepNotebook() and removeNotebook() return at once; the work is committed
// off the caller's thread shortly after, and notebooksOf() counts it already.
class INotebookShelf {
 public:
  virtual ~INotebookShelf() = default;
  virtual void keepNotebook(const StoredNotebook& nb) = 0;
  virtual void removeNotebook(const std::string& member, const std::string& idKonten) = 0;
  // The member's notebooks, newest first.
  virtual std::vector<StoredNotebook> notebooksOf(const std::string& member) = 0;
};

}  // namespace tavirel
