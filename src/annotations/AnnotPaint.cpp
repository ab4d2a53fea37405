/*
 * Draws annotation items onto a QPainter by type. Rectangles are drawn as outlines, notes as the
 * icon at their top-left corner, highlights as one translucent block for each stored rectangle,
 * and ink as a polyline. PaintAnnotations walks the document's items for the view's current page
 * and maps page coordinates through the view. PaintItem takes any mapping instead. An exception
 * during PaintAnnotations is caught and returned as error text.
 */
#include "AnnotPaint.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <exception>

#include "AnnotWidgets.h"
#include "PdfControl.h"

namespace tavirel::annot {

// The lambdas capture the view's address, so the mapper must not outlive the view.
PageMapper MapperOf(const TPdfControl& view) {
  const TPdfControl* v = &view;
  return {[v](DevicePoint d) {
            const QPointF p = v->DeviceToPage(d.x, d.y);
            return PagePoint{p.x(), p.y()};
          },
          [v](PagePoint p) {
            const QPointF d = v->PageToDevice(p.x, p.y);
            return DevicePoint{d.x(), d.y()};
          }};
}

QImage LoadNoteIcon() { return QImage(QStringLiteral(":/assets/img/notes.png")); }

void PaintHighlightBlock(QPainter& p, const QRectF& r, std::uint32_t color, int opacity) {
  p.save();
  // Opacity 0..255 is scaled to the painter's 0..1; for example, 130 gives about 0.51.
  p.setOpacity(opacity / 255.0);
  // Normalised, so a box stored right-to-left or bottom-to-top still fills the same area.
  p.fillRect(r.normalized(), fromWindowsColor(color));
  p.restore();
}

void PaintRectangleOutline(QPainter& p, const QRectF& r, std::uint32_t color) {
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(fromWindowsColor(color), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawRect(r.normalized());
  p.restore();
}

namespace {

// Saved coordinates can be anything a number can hold; the painter is only
// handed points a little beyond any window, where the clipped result is the same.
QPointF reachable(QPointF d) {
  // Each axis is clamped on its own; for example, a mapped x of 1e300 becomes 1e7 and a y of -5
  // stays -5.
  constexpr double kFar = 1e7;
  return QPointF(std::clamp(d.x(), -kFar, kFar), std::clamp(d.y(), -kFar, kFar));
}

// `toDevice(x, y)`: page coordinates to the painter's.
template <class Map>
void paintItem(Json& item, const Map& toDevice, QPainter& p, const QImage& icon) {
  const auto dev = [&toDevice](double x, double y) { return reachable(toDevice(x, y)); };
  const std::string type = ItemType(item);
  const std::uint32_t color = ItemColor(item);
  if (type == TypeRectangle) {
    const PageBox b = ReadBox(ReadObject(item, "point"));
    PaintRectangleOutline(p, QRectF(dev(b.left, b.top), dev(b.right, b.bottom)), color);
  } else if (type == TypeNotes) {
    const PageBox b = ReadBox(ReadObject(item, "point"));
    p.drawImage(dev(b.left, b.top), icon);
  } else if (type == TypeHighlight) {
    const Json& rects = ReadArray(item, "point_data");
    // If "point_data" is not an array, nothing is drawn for this highlight.
    if (!rects.is_array()) return;
    for (const Json& r : rects) {
      const PageBox b = ReadBox(r);
      PaintHighlightBlock(p, QRectF(dev(b.left, b.top), dev(b.right, b.bottom)), color,
                          HighlightOpacity);
    }
  } else if (type == TypeInk) {
    const PagePoint start = ReadPoint(ReadObject(item, "point"));
    const Json& points = ReadArray(item, "draw_data");
    // The path starts at the stored "point" and joins each "draw_data" point with a line, in
    // stored order.
    QPainterPath path(dev(start.x, start.y));
    if (points.is_array())
      for (const Json& pt : points) {
        const PagePoint q = ReadPoint(pt);
        path.lineTo(dev(q.x, q.y));
      }
    p.save();
    p.setBrush(Qt::NoBrush);
    // Round ends, so a stroke of one point still shows as a dot.
    p.setPen(QPen(fromWindowsColor(color), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    // A path with one element or zero length also gets an explicit point at its position, so it is
    // drawn as a dot.
    if (path.elementCount() == 1 || path.length() == 0) p.drawPoint(path.currentPosition());
    p.restore();
  }
}

}  // namespace

void PaintItem(Json& item, const std::function<QPointF(double x, double y)>& toDevice, QPainter& p,
               const QImage& noteIcon) {
  paintItem(item, toDevice, p, noteIcon);
}

std::optional<std::string> PaintAnnotations(Json& doc, TPdfControl& view, QPainter& p, const QImage& noteIcon,
                                            bool visible) {
  // Returns no error and draws nothing when the layer is hidden or the view is not Active.
  if (!visible || !view.Active()) return std::nullopt;
  try {
    const int page = view.PageIndex();
    p.save();
    // Antialiasing is turned off inside the save/restore pair, so the caller's render hints come
    // back afterwards.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (Json& item : AnnotationItems(doc)) {
      // Items that are not objects, or that belong to another page, are skipped. Later items are
      // painted over earlier ones.
      if (!item.is_object() || ItemPage(item) != page) continue;
      paintItem(item, [&view](double x, double y) { return view.PageToDevice(x, y); }, p, noteIcon);
    }
    p.restore();
  } catch (const std::exception& e) {
    // The returned text is the ErrPaint prefix followed by the exception's message.
    return std::string(ErrPaint) + e.what();
  }
  return std::nullopt;
}

}  // namespace tavirel::annot
