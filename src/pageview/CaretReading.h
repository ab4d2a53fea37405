#pragma once
// Caret reading (F7): a visible text caret on the page, moved by the keys over
// the page's text in reading order, across pages; Shift extends the
// selection, which becomes the view's own selection so that copying with the
// citation and the annotation tools work from it as from a mouse selection.
#include <QObject>
#include <QPointer>

namespace tavirel {

class TPdfControl;
class PageTextModel;
class CaretMark;

class CaretReading : public QObject {
  Q_OBJECT
 public:
  // The caret of a view, made (and listening for F7) on first use.
  static CaretReading* of(TPdfControl* view);

  bool on() const { return on_; }
  void setOn(bool on);
  // Turns caret reading on with the caret at `offset` of the shown page's
  // reading text, selecting [offset, end) when end > offset; kept in view.
  void placeAt(int offset, int end = -1);

 private:
  explicit CaretReading(TPdfControl* view);
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool key(int key, bool ctrl, bool shift);
  void moveTo(int offset, bool extend);
  bool turn(int direction, bool extend);
  void mirrorSelection();

  TPdfControl* view_;
  PageTextModel* model_;
  QPointer<CaretMark> mark_;
  bool on_ = false;
};

// F7 on any page view of the application turns caret reading on or off;
// call once after the application object exists.
void installCaretReading();

}  // namespace tavirel
