#pragma once
// The pointer gestures of the annotation tools on a page view: press, move,
// release, click and double click carry out the active tool of the tab.
// The owner forwards the view's pointer events and draws PaintFeedback after
// PaintAnnotations in the view's OnPaint.
#include <QPointer>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "AnnotTools.h"
#include "Json.h"
#include "Ports.h"

class QMouseEvent;
class QPainter;

namespace tavirel {
class TPdfControl;
}

namespace tavirel::annot {

// The tab the gesture acts on.
struct AnnotTarget {
  TPdfControl* view = nullptr;
  Json* doc = nullptr;        // the tab's annotation document
  AnnotModes* modes = nullptr;  // the tab's tool modes
  std::string tab;            // the tab's name
};

class TAnnotGestures {
 public:
  TAnnotGestures(IDialogs& dialogs, AnnotColors& colors) : dialogs_(dialogs), colors_(colors) {}

  // A click on a toolbar button from code: switches a finished tool off
  // (ButtonAnnotClick, glyph colour, view selection).
  std::function<void(AnnotButton)> ClickButton;
  // The note tool's release: hand the place to the sticky-note editor.
  std::function<void(TPdfControl*, const std::string& tab, const DeviceRect&)> PlaceNote;
  // A double click on a note: open it in the note viewer.
  std::function<void(const std::string& tab, std::size_t index, TPdfControl*, const Json& note)> OpenNote;

  void PDFViewMouseDown(const AnnotTarget& t, QMouseEvent& ev);
  void PDFViewMouseMove(const AnnotTarget& t, QMouseEvent& ev);
  void PDFViewMouseUp(const AnnotTarget& t, QMouseEvent& ev);
  void PDFViewClick(const AnnotTarget& t);
  void PDFViewDblClick(const AnnotTarget& t);

  // The drag frame, the stroke being drawn and the click frame.
  void PaintFeedback(TPdfControl& view, QPainter& p) const;

  bool PointerDown = false;
  DeviceRect DragRect;
  DevicePoint LastPointer;
  std::optional<Json> CurrentInk;

 private:
  bool withinPage(const TPdfControl& view, double x) const;
  void click(AnnotButton b) {
    if (ClickButton) ClickButton(b);
  }
  IDialogs& dialogs_;
  AnnotColors& colors_;
  QPointer<TPdfControl> feedbackView_;
  bool dragFrame_ = false;
  std::optional<Json> frameItem_;  // item framed by a click
};

}  // namespace tavirel::annot
