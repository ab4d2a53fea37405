/*
 * Applies the tool rules to plain JSON items through a PageMapper. ButtonAnnotClick computes the
 * next AnnotModes and selection change from a toolbar click. The Make, Begin, Add and Finish
 * functions build stored items, converting device pixels to page coordinates with the mapper of
 * the moment. HitTest and DblClickActionFor decide what a pointer on an existing item means. Every
 * built item gets "page", "type" and "color", with its box or start point in "point" and
 * type-specific arrays "draw_data" and "point_data".
 */
#include "AnnotTools.h"

#include <algorithm>
#include <cmath>

namespace tavirel::annot {

namespace {

// The tool a button switches (none for the delete mode's button).
AnnotTool toolOf(AnnotButton b) {
  switch (b) {
    case AnnotButton::TextSelect: return AnnotTool::TextSelect;
    case AnnotButton::Highlight: return AnnotTool::Highlight;
    case AnnotButton::Rect: return AnnotTool::Rect;
    case AnnotButton::Pen: return AnnotTool::Pen;
    case AnnotButton::Text: return AnnotTool::Text;
    case AnnotButton::Delete: break;
  }
  return AnnotTool::None;
}

}  // namespace

bool ModeOf(const AnnotModes& m, AnnotButton b) {
  // Delete is a separate flag that can be on together with a tool; the other buttons compare
  // against the single tool field.
  return b == AnnotButton::Delete ? m.Delete : m.tool == toolOf(b);
}

AnnotClickResult ButtonAnnotClick(AnnotButton button, const AnnotModes& current) {
  AnnotClickResult r;
  r.modes = current;
  AnnotModes& m = r.modes;
  // Clicking a mode that is on turns it off; for example, Pen while the tool is Pen leaves the
  // tool None.
  const bool turnOn = !ModeOf(current, button);
  using S = SelectionChange;
  if (button == AnnotButton::Delete) {
    m.Delete = turnOn;
    // Turning delete on clears the tool; turning it off leaves the tool as it is.
    if (turnOn) m.tool = AnnotTool::None;
    r.selection = turnOn ? S::Off : S::Unchanged;
  } else {
    // Turning a tool on puts it in place of the one before; the delete mode stays.
    const AnnotTool tool = toolOf(button);
    m.tool = turnOn ? tool : AnnotTool::None;
    // Text select and highlight need text selection, so it follows their state. A rectangle always
    // turns it off, pen only when switched on, and Text leaves it unchanged.
    switch (tool) {
      case AnnotTool::TextSelect:
      case AnnotTool::Highlight: r.selection = turnOn ? S::On : S::Off; break;
      case AnnotTool::Rect: r.selection = S::Off; break;
      case AnnotTool::Pen: r.selection = turnOn ? S::Off : S::Unchanged; break;
      default: r.selection = S::Unchanged; break;
    }
  }
  // Turning on any button other than text select also makes annotations visible; turning a mode
  // off never hides them.
  if (turnOn && button != AnnotButton::TextSelect) {
    m.View = true;
    r.showAnnotations = true;
  }
  return r;
}

namespace {

PageBox toPageBox(const DeviceRect& r, const PageMapper& map) {
  const PagePoint a = map.toPage({r.left, r.top});
  const PagePoint b = map.toPage({r.right, r.bottom});
  // Corners are kept in the order given, so a drag up or to the left stores left > right or top >
  // bottom.
  return {a.x, a.y, b.x, b.y};
}

// A page rectangle as the device rectangle it covers, left < right, top < bottom.
DeviceRect toDeviceNormalised(const PageBox& b, const PageMapper& map) {
  const DevicePoint p = map.toDevice({b.left, b.top});
  const DevicePoint q = map.toDevice({b.right, b.bottom});
  // min and max sort each axis, so the result is ordered whatever order the stored box's corners
  // are in.
  return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

Json base(int page, std::string_view type, std::uint32_t color) {
  Json item = Json::object();
  item["page"] = page;
  item["type"] = type;
  item["color"] = color;
  return item;
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int pixel(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

Json MakeHighlight(int page, std::uint32_t color, DevicePoint lastPointer, DevicePoint release,
                   const std::vector<PageBox>& selection, const PageMapper& map, std::vector<DeviceRect>* drawn) {
  Json item = base(page, TypeHighlight, color);
  DeviceRect drag{lastPointer.x, lastPointer.y, release.x, release.y};
  if (!selection.empty()) {
    Json drawData = Json::array();
    Json pointData = Json::array();
    for (const PageBox& box : selection) {
      const DeviceRect r = toDeviceNormalised(box, map);
      // The box grows to cover each selection rectangle. For example, a drag from x 100 to 120 and
      // a rectangle from 90 to 300 give 90..300. The drag itself is not reordered first.
      drag.right = std::max(drag.right, r.right);
      drag.left = std::min(drag.left, r.left);
      drag.top = std::min(drag.top, r.top);
      drag.bottom = std::max(drag.bottom, r.bottom);
      // With exactly one rectangle, the vertical extent is that rectangle's own, whatever the
      // pointer's y.
      if (selection.size() == 1) {
        drag.top = r.top;
        drag.bottom = r.bottom;
      }
      if (drawn) drawn->push_back(r);
      Json d = Json::object();
      // "draw_data" holds rounded pixels at the zoom and scroll of creation, while "point_data"
      // holds page coordinates converted back from the unrounded rectangle.
      d["left"] = pixel(r.left);
      d["top"] = pixel(r.top);
      d["right"] = pixel(r.right);
      d["bottom"] = pixel(r.bottom);
      drawData.push_back(std::move(d));
      pointData.push_back(BoxJson(toPageBox(r, map)));
    }
    item["draw_data"] = std::move(drawData);
    item["point_data"] = std::move(pointData);
  }
  // With no selection, "point" is just the drag from press to release, in the order given.
  item["point"] = BoxJson(toPageBox(drag, map));
  return item;
}

Json MakeRectangle(int page, std::uint32_t color, DevicePoint lastPointer, DevicePoint release,
                   const PageMapper& map) {
  Json item = base(page, TypeRectangle, color);
  item["point"] = BoxJson(toPageBox({lastPointer.x, lastPointer.y, release.x, release.y}, map));
  return item;
}

Json BeginInk(int page, std::uint32_t color, PagePoint press) {
  Json item = base(page, TypeInk, color);
  item["point"] = PointJson(press);
  return item;
}

// Points are appended in the order of the moves, and that is the order in which the stroke is
// drawn.
void AddInkPoint(Json& ink, PagePoint p) { ReadArray(ink, "draw_data").push_back(PointJson(p)); }

void FinishInk(Json& ink, const PageMapper& map) {
  // Both reads may add a member, which moves the others: take references after.
  ReadObject(ink, "point");
  ReadArray(ink, "draw_data");
  Json& point = ink["point"];
  Json& data = ink["draw_data"];
  if (!point.is_object()) point = Json::object();
  if (!data.is_array()) data = Json::array();
  // A stroke with no moves gets the press point as its only point, so its box has zero size at the
  // press.
  if (data.empty()) data.push_back(PointJson(ReadPoint(point)));
  DeviceRect box{};
  bool first = true;
  // The box is built in device pixels; for example, points at (10,40) and (30,20) give 10,20 to
  // 30,40, which is then converted back to page coordinates.
  for (const Json& pt : data) {
    const DevicePoint d = map.toDevice(ReadPoint(pt));
    if (first) {
      box = {d.x, d.y, d.x, d.y};
      first = false;
    } else {
      box.left = std::min(box.left, d.x);
      box.top = std::min(box.top, d.y);
      box.right = std::max(box.right, d.x);
      box.bottom = std::max(box.bottom, d.y);
    }
  }
  const PageBox pb = toPageBox(box, map);
  // Written member by member, so other members already in "point" stay as they are.
  point["left"] = pb.left;
  point["top"] = pb.top;
  point["right"] = pb.right;
  point["bottom"] = pb.bottom;
}

// 50 pixels to the right and 50 down from the given point.
DeviceRect NoteDragRect(DevicePoint p) { return {p.x, p.y, p.x + 50, p.y + 50}; }

Json MakeNote(int page, const FontSpec& font, const std::string& date, const std::string& text,
              const DeviceRect& dragRect, const PageMapper& map) {
  Json item = Json::object();
  item["page"] = page;
  item["type"] = TypeNotes;
  item["note_id"] = "";
  item["color"] = NoteColor;
  item["font"] = font.name;
  item["size"] = font.size;
  item["font_color"] = font.color;
  item["date"] = date;
  item["text"] = text;
  item["point"] = BoxJson(toPageBox(dragRect, map));
  return item;
}

DeviceRect ItemDeviceRect(const Json& item, const PageMapper& map) {
  const PageBox b = ReadBox(jobj(item, "point"));
  const DevicePoint tl = map.toDevice({b.left, b.top});
  const DevicePoint br = map.toDevice({b.right, b.bottom});
  return {tl.x, tl.y, br.x, br.y};
}

bool HitItem(const Json& item, DevicePoint p, const PageMapper& map) {
  const DeviceRect r = ItemDeviceRect(item, map);
  // Left and top edges are excluded and right and bottom edges included. If the stored corners map
  // with TL right of or below BR, no point hits.
  return r.left < p.x && p.x <= r.right && r.top < p.y && p.y <= r.bottom;
}

std::optional<std::size_t> HitTest(const Json& doc, int page, DevicePoint p, const PageMapper& map) {
  const Json& data = AnnotationItems(doc);
  // The index is into the whole data array, not just the page's items. When items overlap, the
  // earliest wins, although painting draws later items on top.
  for (std::size_t i = 0; i < data.size(); ++i) {
    const Json& item = data[i];
    if (!item.is_object() || ItemPage(item) != page) continue;
    if (HitItem(item, p, map)) return i;
  }
  return std::nullopt;
}

DblClickAction DblClickActionFor(const Json& item, bool deleteMode) {
  const std::string type = ItemType(item);
  // Notes open whatever the delete mode. Rectangles, highlights and ink only ask to be deleted
  // when delete mode is on.
  if (type == TypeNotes) return DblClickAction::OpenNote;
  if (deleteMode && (type == TypeRectangle || type == TypeHighlight || type == TypeInk))
    return DblClickAction::AskDelete;
  return DblClickAction::None;
}

}  // namespace tavirel::annot
