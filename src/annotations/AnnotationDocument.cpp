/*
 * Builds, parses, edits and serialises the annotation document, a JSON object whose "data" array
 * holds the items in order. The mutable AnnotationItems repairs the document's shape before every
 * edit: a non-object becomes an empty object, and a missing or non-array "data" becomes an empty
 * array. Append and delete both go through it, so they never touch a malformed member. The const
 * overload reads through jarr and changes nothing. The item readers return defaults for missing
 * members, and ReadArray and ReadObject add an empty member when the key is absent.
 */
#include "AnnotationDocument.h"

namespace tavirel::annot {

Json NewAnnotationDocument(const std::string& idKonten) {
  Json doc = Json::object();
  doc["id_konten"] = idKonten;
  doc["data"] = Json::array();
  return doc;
}

std::optional<Json> ParseAnnotationDocument(std::string_view text, const std::string& idKonten) {
  // With false as the third argument, a syntax error gives a discarded value instead of throwing.
  // That case, and any non-object, turns into nullopt.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  // An "id_konten" that is already present is kept, even when it differs from idKonten.
  if (!doc.contains("id_konten")) doc["id_konten"] = idKonten;
  // Called only for its repair of "data". Every other member stays as it was parsed.
  AnnotationItems(doc);
  return doc;
}

// One tab per nesting level.
std::string SerializeAnnotationDocument(const Json& doc) { return doc.dump(1, '\t'); }

Json& AnnotationItems(Json& doc) {
  // A non-object document is replaced by an empty object, so its previous content is gone.
  if (!doc.is_object()) doc = Json::object();
  auto it = doc.find("data");
  if (it == doc.end() || !it->is_array()) doc["data"] = Json::array();
  return doc["data"];
}

const Json& AnnotationItems(const Json& doc) { return jarr(doc, "data"); }

std::size_t AnnotationCount(const Json& doc) { return AnnotationItems(doc).size(); }

void AppendAnnotation(Json& doc, Json item) { AnnotationItems(doc).push_back(std::move(item)); }

bool DeleteAnnotation(Json& doc, std::size_t index) {
  Json& data = AnnotationItems(doc);
  if (index >= data.size()) return false;
  // Every later item moves down one place, so positions held elsewhere for those items become
  // stale.
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// For example, the item was found at hint 2 and item 0 was deleted meanwhile. Then data[2] no
// longer matches, the scan finds the item at 1 and deletes it there. Among equal items, a missed
// hint removes the first one.
bool DeleteAnnotationItem(Json& doc, const Json& item, std::size_t hint) {
  Json& data = AnnotationItems(doc);
  if (hint < data.size() && data[hint] == item) return DeleteAnnotation(doc, hint);
  for (std::size_t i = 0; i < data.size(); ++i)
    if (data[i] == item) return DeleteAnnotation(doc, i);
  return false;
}

int ItemPage(const Json& item) { return jint32(item, "page"); }
std::string ItemType(const Json& item) { return jstr(item, "type"); }
std::uint32_t ItemColor(const Json& item) { return clampTo<std::uint32_t>(jint(item, "color")); }

Json& ReadArray(Json& item, std::string_view key) {
  const std::string k(key);
  auto it = item.find(k);
  // A missing key gets an empty array, and the reference returned points into the item. An
  // existing member is returned as it is, even when it is not an array.
  if (it == item.end()) return item[k] = Json::array();
  return *it;
}

Json& ReadObject(Json& item, std::string_view key) {
  const std::string k(key);
  auto it = item.find(k);
  if (it == item.end()) return item[k] = Json::object();
  return *it;
}

PageBox ReadBox(const Json& o) {
  return {jfloat(o, "left"), jfloat(o, "top"), jfloat(o, "right"), jfloat(o, "bottom")};
}

PagePoint ReadPoint(const Json& o) { return {jfloat(o, "x"), jfloat(o, "y")}; }

Json BoxJson(const PageBox& b) {
  Json o = Json::object();
  o["left"] = b.left;
  o["top"] = b.top;
  o["right"] = b.right;
  o["bottom"] = b.bottom;
  return o;
}

Json PointJson(const PagePoint& p) {
  Json o = Json::object();
  o["x"] = p.x;
  o["y"] = p.y;
  return o;
}

}  // namespace tavirel::annot
