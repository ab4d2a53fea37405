#pragma once
// The shown page as text for assistive technology. A PageTextModel rides on
// each page view (a child object, made on first use): the page's text in
// reading order, the text caret and the selection in that text. The page's
// accessible interface, the caret keys and read aloud all go through it.
#include <QObject>
#include <QPointer>
#include <QRect>

class QAccessibleEvent;

#include <functional>
#include <memory>

#include "ReadingOrder.h"

namespace tavirel {

class TPdfControl;

class PageTextModel : public QObject {
  Q_OBJECT
 public:
  // The model of a view, made on first use.
  static PageTextModel* of(TPdfControl* view);

  TPdfControl* view() const { return view_; }
  // The shown page's text in reading order (read when the page changed).
  const ReadingText& text();
  int page() const { return page_; }
  // "Halaman <label> dari <total>"; empty without a document.
  QString pageName() const;

  int caret() const { return caret_; }
  // Moves the caret (clamped); with `extend` the selection runs from its
  // anchor to the caret, else the selection is dropped.
  void setCaret(int offset, bool extend = false);
  // Selection [start, end) in the text; start == end when none.
  int selectionStart() const { return std::min(anchor_, caret_); }
  int selectionEnd() const { return std::max(anchor_, caret_); }
  bool hasSelection() const { return anchor_ != caret_; }
  void setSelection(int start, int end);
  void clearSelection();
  // A text range's box in the view's widget pixels.
  QRect rectOf(int from, int to);
  // The text offset at a point of the view's widget; -1 when none.
  int offsetAt(QPoint widgetPoint);
  // Scrolls so that text offset `offset` is in view.
  void ensureVisible(int offset);

  // Where the accessibility events go: QAccessible::updateAccessibility
  // (which drops them while no assistive technology listens) unless set.
  static void setEventSink(std::function<void(QAccessibleEvent&)> sink);

  // Called after the view was painted; notices page turns and zoom changes.
  void sync();

 signals:
  void pageChanged();
  void caretMoved();

 private:
  explicit PageTextModel(TPdfControl* view);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reload();
  void notifyPage(const QString& oldText);
  static void send(QAccessibleEvent& event);

  TPdfControl* view_;
  const void* engine_ = nullptr;
  int page_ = -1;
  int zoom_ = 0;
  bool loaded_ = false;
  ReadingText text_;
  int caret_ = 0;
  int anchor_ = 0;
};

// Makes every page view an accessible text (QAccessible::installFactory);
// call once after the application object exists.
void installPageAccessibility();

}  // namespace tavirel
