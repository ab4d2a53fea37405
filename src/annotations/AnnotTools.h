#pragma once
// Rules of the annotation tools, free of widgets: which modes a tool button
// switches, what each gesture stores, and which item a pointer hits.
// Device points are client pixels of the page view; the caller converts with
// the view of the moment (PageMapper).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AnnotTool.h"
#include "AnnotationDocument.h"
#include "Ports.h"

namespace tavirel::annot {

// Glyph colour of a tool whose mode is on (dark yellow); off is black.
inline constexpr std::uint32_t ACTIVE_TOOL_COLOR = 0x0006D0D3;
inline constexpr std::uint32_t INACTIVE_TOOL_COLOR = 0x00000000;
inline std::uint32_t ToolGlyphColor(bool on) { return on ? ACTIVE_TOOL_COLOR : INACTIVE_TOOL_COLOR; }

// Error prefixes; the failure text follows.
inline constexpr const char* ErrToolButton = "Error Exception #1355 : ";
inline constexpr const char* ErrMouseDown = "Error Exception #1479 : ";
inline constexpr const char* ErrPaint = "Error Exception #1706 : ";
inline constexpr const char* ErrClick = "Error Exception #2032 : ";
inline constexpr const char* ErrDblClick = "Error Exception #2036 : ";
inline constexpr const char* ErrStickyNote = "Adding Sticky Notes Error : ";
inline constexpr const char* ErrPickColor = "Error Picking Color : ";
inline constexpr const char* AskDeleteAnnotation = "Hapus Anotasi?";
inline constexpr const char* AskDeleteNote = "Hapus Catatan Ini?";

// Process-wide tool colours, shared by all tabs.
struct AnnotColors {
  std::uint32_t HighlightColor = 0x00FFFF;  // yellow
  std::uint32_t RectangleColor = 0x0000FF;  // red
  std::uint32_t PenColor = 0xFF0000;        // blue
};

// ---------------------------------------------------------------- modes

enum class AnnotButton { TextSelect, Highlight, Rect, Pen, Text, Delete };

// The tool modes of one tab (the Current... fields of its reader state).
struct AnnotModes {
  AnnotTool tool = AnnotTool::None;  // CurrentTool
  bool Delete = false;               // CurrentAnnotDeleteState
  bool View = false;                 // CurrentAnnotViewState ("Tampilkan Anotasi")
  bool operator==(const AnnotModes&) const = default;
};

enum class SelectionChange { Unchanged, On, Off };

struct AnnotClickResult {
  AnnotModes modes;
  // The view's AllowUserTextSelection.
  SelectionChange selection = SelectionChange::Unchanged;
  // Annotations were switched visible: tick "Tampilkan Anotasi", repaint.
  bool showAnnotations = false;
};

// A click on a tool button: toggles its mode; turning one on switches the
// modes it excludes off. The delete mode is never switched off by another.
AnnotClickResult ButtonAnnotClick(AnnotButton button, const AnnotModes& current);
bool ModeOf(const AnnotModes& m, AnnotButton b);

// ---------------------------------------------------------------- gestures

struct DevicePoint {
  double x = 0, y = 0;
  bool operator==(const DevicePoint&) const = default;
};
// Client pixels: left/top, right/bottom as given (not reordered).
struct DeviceRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// Conversions of the view (its current page, zoom and scroll).
struct PageMapper {
  std::function<PagePoint(DevicePoint)> toPage;
  std::function<DevicePoint(PagePoint)> toDevice;
};

// A highlight over the selection's text rectangles (page coordinates).
// `drawn` receives each rectangle in device pixels, normalised, for the live
// feedback. No rectangles: no "draw_data" and no "point_data".
Json MakeHighlight(int page, std::uint32_t color, DevicePoint lastPointer, DevicePoint release,
                   const std::vector<PageBox>& selection, const PageMapper& map,
                   std::vector<DeviceRect>* drawn = nullptr);

// A rectangle from the press point to the release point, not reordered.
Json MakeRectangle(int page, std::uint32_t color, DevicePoint lastPointer, DevicePoint release,
                   const PageMapper& map);

// A pen stroke: begun at the press, grown by each move with the button held,
// finished at the release.
Json BeginInk(int page, std::uint32_t color, PagePoint press);
void AddInkPoint(Json& ink, PagePoint p);
// Adds the bounding box of the later points (in device pixels, converted to
// page coordinates) to "point". A stroke without movement keeps its one point:
// the press point becomes its only "draw_data" point and its box.
void FinishInk(Json& ink, const PageMapper& map);

// The box of a new note: 50 by 50 pixels from where it was placed.
DeviceRect NoteDragRect(DevicePoint lastPointer);
Json MakeNote(int page, const FontSpec& font, const std::string& date, const std::string& text,
              const DeviceRect& dragRect, const PageMapper& map);

// The hit test of an item: its "point" corners in device pixels TL and BR;
// hit when TL.x < x <= BR.x and TL.y < y <= BR.y.
bool HitItem(const Json& item, DevicePoint p, const PageMapper& map);
// The first item of `page` that is hit, by position.
std::optional<std::size_t> HitTest(const Json& doc, int page, DevicePoint p, const PageMapper& map);
// The box of an item in device pixels (for the click frame).
DeviceRect ItemDeviceRect(const Json& item, const PageMapper& map);

// What a double click on a hit item does.
enum class DblClickAction { None, OpenNote, AskDelete };
DblClickAction DblClickActionFor(const Json& item, bool deleteMode);

}  // namespace tavirel::annot
