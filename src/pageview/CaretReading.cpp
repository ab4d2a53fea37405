/*
 * Gives a page view a keyboard caret over its page's reading text. CaretReading::of attaches one
 * caret per view as a direct child. Its filter on the view toggles it with F7, and while it is on
 * and the view is active it turns arrow, Home, End and Page keys into caret moves on the view's
 * PageTextModel. Each move goes through moveTo, which copies the model's selection into the view's
 * own selection, scrolls the caret into view and repaints the CaretMark overlay. Leaving a page's
 * first or last line turns the page. installCaretReading adds an application-wide filter so that
 * the first F7 on any view creates that view's caret.
 */
#include "CaretReading.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "PageAccessible.h"
#include "PdfControl.h"

namespace tavirel {

// The caret and the caret's selection, drawn over the page.
class CaretMark : public QWidget {
 public:
  // A child of the viewport, so it paints over the page. It ignores the mouse, has no background
  // and takes no focus, so clicks and keys still reach the view.
  CaretMark(TPdfControl* view, PageTextModel* model) : QWidget(view->viewport()), model_(model) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    view->viewport()->installEventFilter(this);
    setGeometry(view->viewport()->rect());
  }

 protected:
  // Keeps the overlay covering the whole viewport after a resize. Returning false lets the
  // viewport handle the event as usual.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) setGeometry(static_cast<QWidget*>(o)->rect());
    return false;
  }
  // Draws a 2-pixel bar in the text colour, starting one pixel left of the caret's character box.
  // Nothing is drawn when rectOf is empty, for example on a page without text lines or before the
  // model has synced to the shown page.
  void paintEvent(QPaintEvent*) override {
    const QRect r = model_->rectOf(model_->caret(), model_->caret() + 1);
    if (r.isEmpty()) return;
    QPainter p(this);
    p.fillRect(QRect(r.left() - 1, r.top(), 2, r.height()), palette().color(QPalette::Text));
  }

 private:
  PageTextModel* model_;
};

// Reuses the view's existing direct-child caret, so repeated calls share one caret.
CaretReading* CaretReading::of(TPdfControl* view) {
  if (!view) return nullptr;
  if (auto* c = view->findChild<CaretReading*>(QString(), Qt::FindDirectChildrenOnly)) return c;
  return new CaretReading(view);
}

// Parented to the view, so it is deleted with the view. The model also emits caretMoved on a page
// change, so the mark repaints then too.
CaretReading::CaretReading(TPdfControl* view) : QObject(view), view_(view), model_(PageTextModel::of(view)) {
  view->installEventFilter(this);
  connect(model_, &PageTextModel::caretMoved, this, [this] {
    if (mark_) mark_->update();
  });
}

// The mark is made only the first time the caret is turned on; turning it off just hides it. On
// turning it on, sync makes the text match the shown page before the caret is scrolled into view.
void CaretReading::setOn(bool on) {
  on_ = on;
  if (on && !mark_) mark_ = new CaretMark(view_, model_);
  if (mark_) mark_->setVisible(on);
  if (on) {
    model_->sync();
    model_->ensureVisible(model_->caret());
    if (mark_) mark_->update();
  }
}

// Syncs first so that the offsets refer to the shown page. With the default end of -1, or any end
// <= offset, only the caret is placed. placeAt(10, 15) anchors at 10 and puts the caret at 15.
void CaretReading::placeAt(int offset, int end) {
  model_->sync();
  if (end > offset) model_->setSelection(offset, end);
  else model_->setCaret(offset);
  setOn(true);
  mirrorSelection();
}

// F7 without Ctrl or Alt toggles the caret and is consumed, even while the caret is off. Other
// keys count only while the caret is on and the view is active, and they are checked against
// freshly synced lines. Keys that key() does not handle go on to the view.
bool CaretReading::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_ || event->type() != QEvent::KeyPress) return false;
  auto* e = static_cast<QKeyEvent*>(event);
  if (e->key() == Qt::Key_F7 && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    setOn(!on_);
    return true;
  }
  if (!on_ || !view_->Active()) return false;
  model_->sync();
  return key(e->key(), e->modifiers() & Qt::ControlModifier, e->modifiers() & Qt::ShiftModifier);
}

void CaretReading::moveTo(int offset, bool extend) {
  model_->setCaret(offset, extend);
  mirrorSelection();
  model_->ensureVisible(model_->caret());
  if (mark_) mark_->update();
}

// The caret's selection as the view's own, from its first engine character to its last.
void CaretReading::mirrorSelection() {
  // With no caret selection, any view selection is cleared so that an old one does not linger.
  if (!model_->hasSelection()) {
    if (view_->HasSelection()) view_->ClearSelection();
    return;
  }
  // The engine ranges are joined into one span, from the lowest start to the highest end. For
  // ranges {40, 5} and {12, 3}, first is 12 and last is 45, giving Select(12, 33).
  const auto ranges = model_->text().engineRanges(model_->selectionStart(), model_->selectionEnd());
  if (ranges.empty()) return;
  int first = ranges.front().start, last = first;
  for (const PdfTextRange& r : ranges) first = std::min(first, r.start), last = std::max(last, r.start + r.count);
  view_->Select(first, last - first);
}

// Returns false on the first or last page, so the caller can act in its place. Going forward lands
// on offset 0; going back lands on the last character, or on 0 if the page is empty.
bool CaretReading::turn(int direction, bool extend) {
  const int page = view_->PageIndex() + direction;
  if (page < 0 || page >= view_->PageCount()) return false;
  (void)extend;  // a selection stays on its page
  view_->SetPageIndex(page);
  model_->sync();
  const int n = static_cast<int>(model_->text().text.size());
  moveTo(direction > 0 ? 0 : std::max(0, n - 1), false);
  return true;
}

// lineMove keeps the caret's column, capped at the target line's length. A caret at 57 on a line
// starting at 50 (column 7), moving to a line with offset 80 and count 4, lands at 84. Past the
// first or last line it turns the page, or on the first or last page it goes to 0 or n.
bool CaretReading::key(int key, bool ctrl, bool shift) {
  const ReadingText& t = model_->text();
  const int n = static_cast<int>(t.text.size());
  const int caret = model_->caret();
  const int line = t.lineAt(caret);
  auto lineMove = [&](int by) {
    if (line < 0) return turn(by > 0 ? 1 : -1, shift);
    const int target = line + by;
    if (target < 0 || target >= static_cast<int>(t.lines.size())) {
      if (!turn(by > 0 ? 1 : -1, shift)) moveTo(by > 0 ? n : 0, shift);
      return true;
    }
    const ReadingLine& from = t.lines[static_cast<size_t>(line)];
    const ReadingLine& to = t.lines[static_cast<size_t>(target)];
    moveTo(to.offset + std::min(caret - from.offset, to.count), shift);
    return true;
  };
  switch (key) {
    case Qt::Key_Left:
      // The "|| true" consumes the key even when there is no page to turn back to. With Shift
      // held, moveTo(-1) clamps to 0 instead.
      if (caret == 0 && !shift) return turn(-1, false) || true;
      moveTo(ctrl ? (caret > 0 ? unitAt(t, caret - 1, TextUnit::Word).first : 0) : caret - 1, shift);
      return true;
    case Qt::Key_Right:
      if (caret >= n && !shift) return turn(1, false) || true;
      moveTo(ctrl ? unitAt(t, caret, TextUnit::Word).second : caret + 1, shift);
      return true;
    case Qt::Key_Up:
      return lineMove(-1);
    case Qt::Key_Down:
      return lineMove(1);
    case Qt::Key_Home:
      if (ctrl) moveTo(0, shift);
      else if (line >= 0) moveTo(t.lines[static_cast<size_t>(line)].offset, shift);
      return true;
    case Qt::Key_End:
      if (ctrl) moveTo(n, shift);
      else if (line >= 0) moveTo(t.lines[static_cast<size_t>(line)].offset + t.lines[static_cast<size_t>(line)].count, shift);
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      // A screenful of lines, measured with the caret's line.
      const QRect r = model_->rectOf(caret, caret + 1);
      // The page step is the viewport height divided by 1.5 line heights, and at least 1. A
      // 600-pixel viewport with 20-pixel lines gives 20 lines. An empty caret rectangle gives 600.
      const int per = std::max(1, view_->viewport()->height() / std::max(1, r.height() * 3 / 2));
      return lineMove(key == Qt::Key_PageDown ? per : -per);
    }
    default:
      return false;
  }
}

namespace {

// Makes the caret of a view on its first F7; from then on the caret's own filter answers.
class CaretKeys : public QObject {
 protected:
  // Acts only for views that have no caret yet. After that the view's own filter answers F7 and
  // this returns false. It consumes the F7 that creates the caret.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* view = qobject_cast<TPdfControl*>(watched);
    if (!view || view->findChild<CaretReading*>(QString(), Qt::FindDirectChildrenOnly)) return false;
    auto* e = static_cast<QKeyEvent*>(event);
    if (e->key() != Qt::Key_F7 || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    CaretReading::of(view)->setOn(true);
    return true;
  }
};

}  // namespace

// The static guard makes repeat calls do nothing. Without an application object it returns before
// setting the guard, so a later call can still install the filter, which is deleted along with the
// application.
void installCaretReading() {
  static CaretKeys* keys = nullptr;
  if (keys || !QCoreApplication::instance()) return;
  keys = new CaretKeys;
  keys->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(keys);
}

}  // namespace tavirel
