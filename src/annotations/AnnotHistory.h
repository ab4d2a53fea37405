#pragma once
// Undo and redo of the annotations of one open book: the "data" array of its
// annotation document is remembered before each change that adds or removes
// items, and put back on undo.
#include <cstddef>
#include <vector>

#include "Json.h"

namespace tavirel::annot {

class AnnotHistory {
 public:
  static constexpr std::size_t Limit = 200;

  // Notes the document as it stands. The first call only takes the starting
  // point; a later call whose items differ from the last noted ones makes
  // the difference one undo step (and forgets what could be redone).
  // Returns whether a step was added.
  bool note(const Json& doc);
  // Puts the items of the step before back into `doc`; false when none.
  bool undo(Json& doc);
  bool redo(Json& doc);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  bool started() const { return started_; }

 private:
  static Json items(const Json& doc);
  bool started_ = false;
  Json current_;
  std::vector<Json> undo_, redo_;
};

// What the annotation list shows of an item: its kind in the member's words
// ("Highlight", "Kotak", "Pulpen", "Catatan") and the note text.
const char* ItemKindLabel(const Json& item);

}  // namespace tavirel::annot
