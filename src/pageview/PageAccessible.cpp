/*
 * Exposes the view's shown page to assistive technology as a read-only, multi-line text document.
 * PageTextModel, one per view as a direct child, holds the page's reading text, the caret and the
 * selection anchor. It re-checks page, engine and zoom on each viewport paint and reports changes
 * as accessibility events. PageAccessible answers Qt's accessible text interface from the model,
 * mapping boundary types to text units and offsets to screen rectangles. installPageAccessibility
 * registers the factory that gives each TPdfControl this interface, and setEventSink can receive
 * the events in place of QAccessible.
 */
#include "PageAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

#include "PdfControl.h"

namespace tavirel {

namespace {
// A function-local static, so it is empty until setEventSink fills it. While it is set, send()
// hands every event to it instead of QAccessible.
std::function<void(QAccessibleEvent&)>& sink() {
  static std::function<void(QAccessibleEvent&)> s;
  return s;
}
// Events are built only when a screen reader is active or a sink is set.
bool listening() { return QAccessible::isActive() || static_cast<bool>(sink()); }
}  // namespace

void PageTextModel::setEventSink(std::function<void(QAccessibleEvent&)> s) { sink() = std::move(s); }

void PageTextModel::send(QAccessibleEvent& event) {
  if (sink()) sink()(event);
  else QAccessible::updateAccessibility(&event);
}

// Reuses the view's direct-child model, so the caret and the accessible interface share one text
// and caret.
PageTextModel* PageTextModel::of(TPdfControl* view) {
  if (!view) return nullptr;
  if (auto* m = view->findChild<PageTextModel*>(QString(), Qt::FindDirectChildrenOnly)) return m;
  return new PageTextModel(view);
}

// Starts from the view's current page (or -1 when inactive), engine and zoom, so the first sync
// reports no change. The text itself loads lazily.
PageTextModel::PageTextModel(TPdfControl* view) : QObject(view), view_(view) {
  view->viewport()->installEventFilter(this);
  page_ = view->Active() ? view->PageIndex() : -1;
  zoom_ = view->EffectiveZoom();
  engine_ = view->Engine().get();
}

bool PageTextModel::eventFilter(QObject* watched, QEvent* event) {
  // Every page turn and zoom ends in a paint; checking then needs no hook in the view.
  if (event->type() == QEvent::Paint && watched == view_->viewport()) sync();
  return false;
}

// Sets loaded_ even when the result is empty for an inactive view, so text() does not reload each
// time.
void PageTextModel::reload() {
  loaded_ = true;
  text_ = (view_->Active() && page_ >= 0) ? readPage(*view_->Engine(), page_) : ReadingText{};
}

const ReadingText& PageTextModel::text() {
  if (!loaded_) reload();
  return text_;
}

// Uses the engine's page label when one is present and non-empty, else the 1-based number. Page
// index 4 of 120 without labels gives "Halaman 5 dari 120". Inactive views return empty, so the
// caller falls back to the widget's name.
QString PageTextModel::pageName() const {
  if (!view_->Active()) return {};
  const int total = view_->PageCount();
  const auto labels = view_->Engine()->pageLabels();
  const int p = view_->PageIndex();
  const QString label = (p < static_cast<int>(labels.size()) && !labels[static_cast<size_t>(p)].isEmpty())
                            ? labels[static_cast<size_t>(p)]
                            : QString::number(p + 1);
  return QStringLiteral("Halaman %1 dari %2").arg(label).arg(total);
}

// On a new page or engine, the text is reloaded, caret and anchor reset to 0, and name, text,
// caret and optional focus events are sent. A zoom change alone keeps the text and reports only a
// location change and the caret.
void PageTextModel::sync() {
  const int page = view_->Active() ? view_->PageIndex() : -1;
  const void* engine = view_->Engine().get();
  if (page != page_ || engine != engine_) {
    // The old text is taken before reload replaces it, and only if it was ever loaded, so the
    // update event carries the real before and after.
    const QString old = loaded_ ? text_.text : QString();
    page_ = page;
    engine_ = engine;
    zoom_ = view_->EffectiveZoom();
    reload();
    caret_ = anchor_ = 0;
    notifyPage(old);
    emit pageChanged();
    emit caretMoved();
    return;
  }
  const int zoom = view_->EffectiveZoom();
  if (zoom != zoom_) {
    zoom_ = zoom;
    if (listening()) {
      QAccessibleEvent moved(view_, QAccessible::LocationChanged);
      send(moved);
      QAccessibleTextCursorEvent caret(view_, caret_);
      send(caret);
    }
  }
}

// Focus is re-announced only when the view holds keyboard focus.
void PageTextModel::notifyPage(const QString& oldText) {
  if (!listening()) return;
  QAccessibleEvent name(view_, QAccessible::NameChanged);
  send(name);
  QAccessibleTextUpdateEvent update(view_, 0, oldText, text_.text);
  send(update);
  QAccessibleTextCursorEvent caret(view_, caret_);
  send(caret);
  if (view_->hasFocus()) {
    QAccessibleEvent focus(view_, QAccessible::Focus);
    send(focus);
  }
}

// Clamps to 0..n; without extend the anchor collapses onto the caret. A selection event goes out
// when a selection existed before or exists now, so clearing one is also reported. caretMoved is
// emitted even when nobody is listening, for the caret overlay.
void PageTextModel::setCaret(int offset, bool extend) {
  const int n = static_cast<int>(text().text.size());
  const bool hadSelection = hasSelection();
  caret_ = std::clamp(offset, 0, n);
  if (!extend) anchor_ = caret_;
  if (listening()) {
    QAccessibleTextCursorEvent ev(view_, caret_);
    send(ev);
    if (hadSelection || hasSelection()) {
      QAccessibleTextSelectionEvent sel(view_, selectionStart(), selectionEnd());
      send(sel);
    }
  }
  emit caretMoved();
}

// Clamps start as the anchor, then extends the caret to end. setSelection(5, 2) leaves anchor 5
// and caret 2.
void PageTextModel::setSelection(int start, int end) {
  anchor_ = std::clamp(start, 0, static_cast<int>(text().text.size()));
  setCaret(end, true);
}

void PageTextModel::clearSelection() { setCaret(caret_, false); }

// Empty when the page has no lines or the model is behind the view's page. Each line adds its
// overlap with [from, to), which may include the break just after its last character. For a line
// at offset 10 with count 5, from 15 gives a thin box from one unit left of character 14's right
// edge to that edge. Lines without characters are skipped.
QRect PageTextModel::rectOf(int from, int to) {
  const ReadingText& t = text();
  if (t.lines.empty() || view_->PageIndex() != page_) return {};
  to = std::max(to, from + 1);
  QRectF out;
  for (const ReadingLine& l : t.lines) {
    // A line's break counts as the place just after its last character.
    const int a = std::max(from, l.offset), b = std::min(to, l.offset + l.count + 1);
    if (b <= a || l.count <= 0) continue;
    const PdfRect first = t.charBox(std::min(a, l.offset + l.count - 1));
    const PdfRect last = t.charBox(std::min(b - 1, l.offset + l.count - 1));
    const double left = a >= l.offset + l.count ? first.right - 1 : first.left;
    out = out.united(view_->PageToDevice(PdfRect{left, l.box.top, last.right, l.box.bottom}));
  }
  return out.toAlignedRect();
}

// Picks the line whose box is nearest the point in page coordinates, at distance 0 inside it, then
// estimates the character from equal-width slots. A box starting at 100 with width 50 and 10
// characters gives 5 per slot, so x = 112 yields offset + 2, clamped to the line.
int PageTextModel::offsetAt(QPoint p) {
  const ReadingText& t = text();
  if (t.lines.empty() || view_->PageIndex() != page_) return -1;
  const QPointF pt = view_->DeviceToPage(QPointF(p));
  int best = -1;
  double bestDist = 1e18;
  for (size_t i = 0; i < t.lines.size(); ++i) {
    const PdfRect& b = t.lines[i].box;
    const double dx = std::max({b.left - pt.x(), 0.0, pt.x() - b.right});
    const double dy = std::max({b.bottom - pt.y(), 0.0, pt.y() - b.top});
    if (dx * dx + dy * dy < bestDist) bestDist = dx * dx + dy * dy, best = static_cast<int>(i);
  }
  if (best < 0) return -1;
  const ReadingLine& l = t.lines[static_cast<size_t>(best)];
  const double w = l.count > 0 ? l.box.width() / l.count : 1;
  const int k = std::clamp(static_cast<int>((pt.x() - l.box.left) / std::max(w, 0.01)), 0, std::max(0, l.count - 1));
  return l.offset + k;
}

// Scrolls to the character's horizontal extent at its line's full height.
void PageTextModel::ensureVisible(int offset) {
  const ReadingText& t = text();
  if (t.lines.empty() || view_->PageIndex() != page_) return;
  const ReadingLine& l = t.lines[static_cast<size_t>(t.lineAt(offset))];
  const PdfRect c = t.charBox(offset);
  view_->ScrollIntoView(PdfRect{c.left, l.box.top, c.right, l.box.bottom});
}

namespace {

QAccessible::State pageState() {
  QAccessible::State s;
  s.focusable = true;
  s.readOnly = true;
  s.multiLine = true;
  s.selectableText = true;
  return s;
}

// NoBoundary means the whole text; any other type falls back to a single character.
TextUnit unitOf(QAccessible::TextBoundaryType t) {
  switch (t) {
    case QAccessible::CharBoundary: return TextUnit::Char;
    case QAccessible::WordBoundary: return TextUnit::Word;
    case QAccessible::SentenceBoundary: return TextUnit::Sentence;
    case QAccessible::ParagraphBoundary: return TextUnit::Paragraph;
    case QAccessible::LineBoundary: return TextUnit::Line;
    case QAccessible::NoBoundary: return TextUnit::All;
  }
  return TextUnit::Char;
}

class PageAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit PageAccessible(TPdfControl* view)
      : QAccessibleWidget(view, QAccessible::Document), view_(view), model_(PageTextModel::of(view)) {}

  // Hands out the text interface so screen readers can query characters, units and the caret.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = model_->pageName();
      return name.isEmpty() ? QAccessibleWidget::text(t) : name;
    }
    return QAccessibleWidget::text(t);
  }
  // Keeps the widget's own state and forces the four text flags from pageState.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const QAccessible::State p = pageState();
    s.focusable = p.focusable, s.readOnly = p.readOnly, s.multiLine = p.multiLine, s.selectableText = p.selectableText;
    return s;
  }

  // ---- text ----
  const QString& all() const { return model_->text().text; }
  // Only one selection exists, at index 0; any other index reports 0 to 0.
  void selection(int i, int* start, int* end) const override {
    *start = *end = 0;
    if (i == 0 && model_->hasSelection()) *start = model_->selectionStart(), *end = model_->selectionEnd();
  }
  int selectionCount() const override { return model_->hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { model_->setSelection(start, end); }
  void removeSelection(int i) override {
    if (i == 0) model_->clearSelection();
  }
  void setSelection(int i, int start, int end) override {
    if (i == 0) model_->setSelection(start, end);
  }
  int cursorPosition() const override { return model_->caret(); }
  void setCursorPosition(int position) override { model_->setCaret(position); }
  // A negative end means up to the end; both ends are clamped so that end is never before start.
  QString text(int start, int end) const override {
    const QString& s = all();
    start = std::clamp(start, 0, static_cast<int>(s.size()));
    end = end < 0 ? static_cast<int>(s.size()) : std::clamp(end, start, static_cast<int>(s.size()));
    return s.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(all().size()); }

  // Reports -1 for an empty text or an offset outside 0..n. An offset of n, the place after the
  // last character, maps to the last character's unit.
  QString unit(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    *start = *end = -1;
    const int n = characterCount();
    if (offset < 0 || offset > n || n == 0) return {};
    if (offset == n) offset = n - 1;
    const auto [a, b] = unitAt(model_->text(), offset, unitOf(type));
    *start = a, *end = b;
    return all().mid(a, b - a);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return unit(offset, type, start, end);
  }
  // Finds the unit that ends just before the start of the current one; there is none when the
  // current unit starts at 0.
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    int a = 0, b = 0;
    unit(offset, type, &a, &b);
    if (a <= 0) {
      *start = *end = -1;
      return {};
    }
    return unit(a - 1, type, start, end);
  }
  // The next unit starts where the current one ends; there is none when that is at or past the
  // text's end.
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    int a = 0, b = 0;
    unit(offset, type, &a, &b);
    if (b < 0 || b >= characterCount()) {
      *start = *end = -1;
      return {};
    }
    return unit(b, type, start, end);
  }
  // rectOf works in viewport coordinates, so the top-left corner is mapped to the screen.
  QRect characterRect(int offset) const override {
    const QRect r = model_->rectOf(offset, offset + 1);
    if (r.isEmpty()) return {};
    return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  // Maps the screen point into viewport coordinates for offsetAt, which answers -1 when no line
  // can be matched.
  int offsetAtPoint(const QPoint& point) const override {
    return model_->offsetAt(view_->viewport()->mapFromGlobal(point));
  }
  // Only the start is scrolled to; the end is ignored.
  void scrollToSubstring(int start, int) override { model_->ensureVisible(start); }
  // No attributes, reported over a single character.
  QString attributes(int offset, int* start, int* end) const override {
    *start = offset, *end = offset + 1;
    return {};
  }

 private:
  TPdfControl* view_;
  PageTextModel* model_;
};

// Gives the page interface only to TPdfControl objects; other widgets keep Qt's defaults.
QAccessibleInterface* pageFactory(const QString&, QObject* object) {
  if (auto* view = qobject_cast<TPdfControl*>(object)) return new PageAccessible(view);
  return nullptr;
}

}  // namespace

// The static flag keeps the factory from being installed twice.
void installPageAccessibility() {
  static bool done = false;
  if (done) return;
  done = true;
  QAccessible::installFactory(pageFactory);
}

}  // namespace tavirel
