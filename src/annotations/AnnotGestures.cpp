/*
 * Turns mouse input on a PDF view into annotations. A press records where the gesture began, moves
 * extend a dragged rectangle or a pen stroke, and the release adds a highlight, rectangle, ink
 * stroke or note, depending on the active tool, to the document. In view mode, clicks and
 * double-clicks hit-test the item under the last pointer position to frame it, open its note or
 * ask to delete it. These handlers share their gesture state with PaintFeedback, which draws the
 * drag frame, the unfinished stroke and the framed item over the view that last received a press
 * or click.
 */
#include "AnnotGestures.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <exception>

#include "AnnotPaint.h"
#include "AnnotWidgets.h"
#include "PdfControl.h"

namespace tavirel::annot {

namespace {
// Normalized so a drag up or to the left still gives a rectangle of positive size.
QRectF qrect(const DeviceRect& r) { return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).normalized(); }

// Where pages lie one under another (or side by side), a drag that runs onto
// the next page stops at the edge of the page it began on: what is made
// belongs to one page, within it.
QPointF keptOnPage(const TPdfControl& view, QPointF pos) {
  // Single-page layouts and an empty page rect leave the point as it is. Otherwise, with a page
  // rect starting at x 100 with width 600, an x of 750 becomes 700.
  const QRect r = view.GetPageRect();
  if (view.ViewState().layout == TPdfViewState::Layout::SinglePage || r.isEmpty()) return pos;
  return {std::clamp(pos.x(), double(r.left()), double(r.left() + r.width())),
          std::clamp(pos.y(), double(r.top()), double(r.top() + r.height()))};
}

void dottedFrame(QPainter& p, const QRectF& r) {
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(r);
  p.restore();
}
}  // namespace

// Only the horizontal position is checked, edges included; the handlers ignore presses and
// releases left or right of the page.
bool TAnnotGestures::withinPage(const TPdfControl& view, double x) const {
  const QRect r = view.GetPageRect();
  return x >= r.left() && x <= r.left() + r.width();
}

// LastPointer keeps the press point for the whole drag, because moves update it only while no
// press is held; MouseUp uses it as the gesture's start point.
void TAnnotGestures::PDFViewMouseDown(const AnnotTarget& t, QMouseEvent& ev) {
  try {
    if (!t.view || !t.modes) return;
    const QPointF pos = ev.position();
    if (!withinPage(*t.view, pos.x())) return;
    PointerDown = true;
    DragRect = {pos.x(), pos.y(), pos.x(), pos.y()};
    LastPointer = {pos.x(), pos.y()};
    frameItem_.reset();
    feedbackView_ = t.view;
    // Only the rectangle tool draws the dotted frame during the drag.
    dragFrame_ = t.modes->tool == AnnotTool::Rect && ev.button() == Qt::LeftButton;
    CurrentInk.reset();
    if (t.modes->tool == AnnotTool::Pen && ev.button() == Qt::LeftButton) {
      const QPointF pg = t.view->DeviceToPage(pos);
      // The stroke starts at the press point in page coordinates, in the pen color of that moment.
      CurrentInk = BeginInk(t.view->PageIndex(), colors_.PenColor, {pg.x(), pg.y()});
    }
    t.view->viewport()->update();
  } catch (const std::exception& e) {
    dialogs_.error(std::string(ErrMouseDown) + e.what());
  }
}

void TAnnotGestures::PDFViewMouseMove(const AnnotTarget& t, QMouseEvent& ev) {
  if (!t.view || !t.modes) return;
  // While pressed, the pointer is held to the page the drag began on; without a press, moves only
  // record LastPointer for later clicks.
  const QPointF pos = PointerDown ? keptOnPage(*t.view, ev.position()) : ev.position();
  if (!PointerDown || !withinPage(*t.view, pos.x())) {
    LastPointer = {pos.x(), pos.y()};
    return;
  }
  if (t.modes->tool == AnnotTool::Rect) {
    DragRect.right = pos.x();
    DragRect.bottom = pos.y();
    t.view->viewport()->update();
  }
  if (t.modes->tool == AnnotTool::Pen) {
    if ((ev.buttons() & Qt::LeftButton) && CurrentInk) {
      const QPointF pg = t.view->DeviceToPage(pos);
      AddInkPoint(*CurrentInk, {pg.x(), pg.y()});
      t.view->viewport()->update();
    }
    DragRect.right = pos.x();
    DragRect.bottom = pos.y();
  }
}

void TAnnotGestures::PDFViewMouseUp(const AnnotTarget& t, QMouseEvent& ev) {
  if (!t.view || !t.modes || !t.doc) return;
  const QPointF pos = PointerDown ? keptOnPage(*t.view, ev.position()) : ev.position();
  // Only a left release that follows a press within the page counts.
  if (ev.button() != Qt::LeftButton || !PointerDown || !withinPage(*t.view, pos.x())) return;
  PointerDown = false;
  dragFrame_ = false;
  TPdfControl& view = *t.view;
  const PageMapper map = MapperOf(view);
  const DevicePoint release{pos.x(), pos.y()};
  if (t.modes->tool == AnnotTool::Highlight) {
    std::vector<PageBox> sel;
    for (const PdfRect& r : view.SelectionRects()) sel.push_back({r.left, r.top, r.right, r.bottom});
    AppendAnnotation(*t.doc,
                     MakeHighlight(view.PageIndex(), colors_.HighlightColor, LastPointer, release, sel, map));
    click(AnnotButton::Highlight);
  }
  if (t.modes->tool == AnnotTool::Rect) {
    DragRect = {LastPointer.x, LastPointer.y, release.x, release.y};
    AppendAnnotation(*t.doc, MakeRectangle(view.PageIndex(), colors_.RectangleColor, LastPointer, release, map));
    click(AnnotButton::Rect);
  }
  if (t.modes->tool == AnnotTool::Pen) {
    if (CurrentInk) {
      FinishInk(*CurrentInk, map);
      // The stroke is moved into the document, so CurrentInk is reset right after.
      AppendAnnotation(*t.doc, std::move(*CurrentInk));
      CurrentInk.reset();
    }
    click(AnnotButton::Pen);
  }
  if (t.modes->tool == AnnotTool::Text) {
    DragRect = NoteDragRect(LastPointer);
    if (PlaceNote) PlaceNote(t.view, t.tab, DragRect);
    click(AnnotButton::Text);
  }
  CurrentInk.reset();
  view.viewport()->update();
}

void TAnnotGestures::PDFViewClick(const AnnotTarget& t) {
  try {
    if (!t.view || !t.modes || !t.doc || !t.modes->View) return;
    // Hit-tests LastPointer, the last press or unpressed move point, on the current page.
    const auto hit = HitTest(*t.doc, t.view->PageIndex(), LastPointer, MapperOf(*t.view));
    if (!hit) return;
    const Json& item = AnnotationItems(*t.doc)[*hit];
    // A second click on the same item removes the frame.
    if (frameItem_ && *frameItem_ == item)
      frameItem_.reset();
    else
      frameItem_ = item;
    feedbackView_ = t.view;
    t.view->viewport()->update();
  } catch (const std::exception& e) {
    dialogs_.error(std::string(ErrClick) + e.what());
  }
}

void TAnnotGestures::PDFViewDblClick(const AnnotTarget& t) {
  try {
    if (!t.view || !t.modes || !t.doc || !t.modes->View) return;
    const auto hit = HitTest(*t.doc, t.view->PageIndex(), LastPointer, MapperOf(*t.view));
    if (!hit) return;
    const Json item = AnnotationItems(*t.doc)[*hit];
    switch (DblClickActionFor(item, t.modes->Delete)) {
      case DblClickAction::OpenNote:
        if (OpenNote) OpenNote(t.tab, *hit, t.view, item);
        break;
      case DblClickAction::AskDelete:
        if (dialogs_.message(DialogKind::Confirmation, AskDeleteAnnotation, DialogButtons::OkCancel) ==
            DialogAnswer::Ok)
          DeleteAnnotationItem(*t.doc, item, *hit);
        // The frame is dropped whether or not the delete was confirmed.
        frameItem_.reset();
        t.view->Repaint();
        break;
      case DblClickAction::None: break;
    }
  } catch (const std::exception& e) {
    dialogs_.error(std::string(ErrDblClick) + e.what());
  }
}

// Paints only on the view that last had a press or click, and clips everything to its page rect.
void TAnnotGestures::PaintFeedback(TPdfControl& view, QPainter& p) const {
  if (feedbackView_ != &view) return;
  p.save();
  p.setClipRect(view.GetPageRect());
  if (dragFrame_ && PointerDown) dottedFrame(p, qrect(DragRect));
  if (CurrentInk && PointerDown) {
    // FinishInk runs on a copy, so the stroke still being drawn stays open for more points; the
    // copy's point and draw_data give the path in device coordinates.
    Json ink = *CurrentInk;
    FinishInk(ink, MapperOf(view));
    const PagePoint s = ReadPoint(jobj(ink, "point"));
    QPainterPath path(view.PageToDevice(s.x, s.y));
    for (const Json& pt : jarr(ink, "draw_data")) {
      const PagePoint q = ReadPoint(pt);
      path.lineTo(view.PageToDevice(q.x, q.y));
    }
    p.setPen(QPen(fromWindowsColor(colors_.PenColor), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
  if (frameItem_) dottedFrame(p, qrect(ItemDeviceRect(*frameItem_, MapperOf(view))));
  p.restore();
}

}  // namespace tavirel::annot
