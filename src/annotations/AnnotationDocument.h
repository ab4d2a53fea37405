#pragma once
// The annotation document of one open book:
//   {"id_konten": "<content id>", "data": [item, ...]}
// Items keep the order they were made in and are addressed by their position.
// A document received from the service is kept exactly as received: members
// and item types this client does not know are sent back untouched.
//
// Page coordinates are PDF points, origin lower left, y upward, written as
// numbers with a fraction; colours are Windows colour values 0x00BBGGRR.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Json.h"

namespace tavirel::annot {

inline constexpr std::string_view TypeHighlight = "HIGHLIGHT";
inline constexpr std::string_view TypeRectangle = "RECTANGLE";
inline constexpr std::string_view TypeInk = "INK";
inline constexpr std::string_view TypeNotes = "NOTES";
// Every note carries this colour (0x0005B6C6).
inline constexpr std::int64_t NoteColor = 374470;

struct PagePoint {
  double x = 0, y = 0;
  bool operator==(const PagePoint&) const = default;
};
// "left"/"top" is the corner that was upper left on screen, so "top" is
// normally the larger y. Never reordered.
struct PageBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PageBox&) const = default;
};

// A document for a book without saved annotations.
Json NewAnnotationDocument(const std::string& idKonten);
// The document from the saved text: any JSON object is taken as it stands
// (a missing "data" is added empty); anything else gives nullopt, so the
// caller never silently replaces saved annotations with an empty document.
std::optional<Json> ParseAnnotationDocument(std::string_view text, const std::string& idKonten);
// The indented form sent back on return.
std::string SerializeAnnotationDocument(const Json& doc);

// The "data" array; added empty when missing or not an array.
Json& AnnotationItems(Json& doc);
const Json& AnnotationItems(const Json& doc);
std::size_t AnnotationCount(const Json& doc);
void AppendAnnotation(Json& doc, Json item);
// Removes the item at `index`; false when there is none.
bool DeleteAnnotation(Json& doc, std::size_t index);
// Removes the item equal to `item`, preferring the one at `hint` (where it
// was when it was looked up); false when no such item is left.
bool DeleteAnnotationItem(Json& doc, const Json& item, std::size_t hint);

// Reading rules for one item.
int ItemPage(const Json& item);
std::string ItemType(const Json& item);
std::uint32_t ItemColor(const Json& item);
// A missing array or object reads as empty and is added to the item, empty.
Json& ReadArray(Json& item, std::string_view key);
Json& ReadObject(Json& item, std::string_view key);
PageBox ReadBox(const Json& obj);  // "left","top","right","bottom"; missing -> 0
PagePoint ReadPoint(const Json& obj);  // "x","y"; missing -> 0

// Members as this client writes them (always with a fraction).
Json BoxJson(const PageBox& b);
Json PointJson(const PagePoint& p);

}  // namespace tavirel::annot
