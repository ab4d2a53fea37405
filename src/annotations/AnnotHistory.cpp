/*
 * Keeps undo and redo stacks of snapshots of a document's "data" array, with current_ holding the
 * last snapshot noted. note compares each new snapshot with current_ and, on a change, pushes the
 * old one onto the undo stack and clears redo. undo and redo save the document's present items
 * onto the opposite stack and write the popped snapshot back as "data". The first call to note
 * only sets the starting point, so nothing is recorded before it.
 */
#include "AnnotHistory.h"

#include "AnnotationDocument.h"

namespace tavirel::annot {

// Returns a copy. A document that is not an object, or has no array "data", gives an empty array,
// so it counts as having no items.
Json AnnotHistory::items(const Json& doc) {
  if (doc.is_object()) {
    const auto it = doc.find("data");
    if (it != doc.end() && it->is_array()) return *it;
  }
  return Json::array();
}

bool AnnotHistory::note(const Json& doc) {
  Json now = items(doc);
  if (!started_) {
    started_ = true;
    current_ = std::move(now);
    return false;
  }
  if (now == current_) return false;
  undo_.push_back(std::move(current_));
  // Only the Limit newest steps are kept: the 201st push drops the oldest one from the front.
  if (undo_.size() > Limit) undo_.erase(undo_.begin());
  redo_.clear();
  current_ = std::move(now);
  return true;
}

bool AnnotHistory::undo(Json& doc) {
  if (undo_.empty()) return false;
  // The document's present items are saved for redo, not current_, so a change made since the last
  // note comes back on redo.
  redo_.push_back(items(doc));
  current_ = std::move(undo_.back());
  undo_.pop_back();
  // A document that is not an object is replaced by an empty object before "data" is written.
  if (!doc.is_object()) doc = Json::object();
  doc["data"] = current_;
  return true;
}

bool AnnotHistory::redo(Json& doc) {
  if (redo_.empty()) return false;
  undo_.push_back(items(doc));
  current_ = std::move(redo_.back());
  redo_.pop_back();
  if (!doc.is_object()) doc = Json::object();
  doc["data"] = current_;
  return true;
}

const char* ItemKindLabel(const Json& item) {
  const std::string type = ItemType(item);
  if (type == TypeHighlight) return "Highlight";
  if (type == TypeRectangle) return "Kotak";
  if (type == TypeInk) return "Pulpen";
  if (type == TypeNotes) return "Catatan";
  return "Anotasi";
}

}  // namespace tavirel::annot
