#pragma once
// Drawing the annotation document over the page view, from the document
// alone, at the end of each of the view's paints (TPdfControl::OnPaint).
#include <QImage>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>

#include "AnnotTools.h"
#include "Json.h"

class QPainter;

namespace tavirel {
class TPdfControl;
}

namespace tavirel::annot {

// Finished highlights are blended at this opacity; the live feedback at 127.
inline constexpr int HighlightOpacity = 130;
inline constexpr int HighlightFeedbackOpacity = 127;

// The conversions of the view for its current page, zoom and scroll.
PageMapper MapperOf(const TPdfControl& view);

// The 48 by 48 note icon from the resources (":/assets/img/notes.png").
QImage LoadNoteIcon();

// Draws every item of the shown page in document order, when `visible`.
// Reading rules apply: a missing "point", "point_data" or "draw_data" of a
// drawn item is added to it, empty. Returns the error text (with its prefix)
// if drawing failed; show it outside the paint.
std::optional<std::string> PaintAnnotations(Json& doc, TPdfControl& view, QPainter& p, const QImage& noteIcon,
                                            bool visible);

// One item drawn with any mapping from page coordinates to the painter's
// (a page picture, say). Reading rules apply as above.
void PaintItem(Json& item, const std::function<QPointF(double x, double y)>& toDevice, QPainter& p,
               const QImage& noteIcon);

// Live feedback of the tools, drawn by the gestures between paints.
void PaintHighlightBlock(QPainter& p, const QRectF& deviceRect, std::uint32_t color, int opacity);
void PaintRectangleOutline(QPainter& p, const QRectF& deviceRect, std::uint32_t color);

}  // namespace tavirel::annot
