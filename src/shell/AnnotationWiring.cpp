#include "AnnotationWiring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "AnnotGestures.h"
#include "AnnotHistory.h"
#include "AnnotationDocument.h"
#include "AnnotPaint.h"
#include "AnnotSettings.h"
#include "AnnotTools.h"
#include "AnnotWidgets.h"
#include "CaretReading.h"
#include "Main.h"
#include "Notes.h"
#include "PageAccessible.h"
#include "ReaderController.h"
#include "StickyNotes.h"
#include "ReaderWidgets.h"

namespace tavirel {

using namespace annot;

namespace {

AnnotModes modesOf(const TReaderSettings& s) {
  AnnotModes m;
  m.tool = s.CurrentTool;
  m.Delete = s.CurrentAnnotDeleteState;
  m.View = s.CurrentAnnotViewState;
  return m;
}

void store(TReaderSettings& s, const AnnotModes& m) {
  s.CurrentTool = m.tool;
  s.CurrentAnnotDeleteState = m.Delete;
  s.CurrentAnnotViewState = m.View;
}

// Everything the page views' handlers reach. The views outlive this (they go
// with the main window), so their handlers hold it weakly.
struct Wiring {
  Wiring(TFormMain& m, TReaderController& r, IDialogs& d) : main(m), reader(r), dialogs(d) {}

  TFormMain& main;
  TReaderController& reader;
  IDialogs& dialogs;
  AnnotColors colors;
  TAnnotGestures gestures{dialogs, colors};
  QImage noteIcon = LoadNoteIcon();
  // Windows of the main window: they stay above it. This goes before it.
  TFormSticky sticky{dialogs, &main};
  TFormNotes notes{dialogs, &main};
  TFormAnnotSettings settings{dialogs, colors, &main};

  // The modes a gesture works on: read from its tab before each pointer event,
  // written back whenever a tool switches.
  AnnotModes gestureModes;
  int gestureTab = -1;
  std::string lastPaintError;

  // Per open book: its undo history and the tool locked on, if any. An
  // opening is told apart by its reader state's serial.
  struct BookExtras {
    std::uint64_t serial = 0;
    AnnotHistory history;
    std::optional<AnnotButton> locked;
  };
  std::array<BookExtras, ReaderTabCount> extras;

  BookExtras* extrasOf(int tab) {
    TReaderSettings* s = stateOf(tab);
    if (!s || tab < 0 || tab >= ReaderTabCount) return nullptr;
    BookExtras& e = extras[tab];
    if (e.serial != s->Serial) {
      e = BookExtras{};
      e.serial = s->Serial;
    }
    return &e;
  }

  QToolButton* buttonOf(AnnotButton b) const {
    switch (b) {
      case AnnotButton::TextSelect: return main.btnTextSelect;
      case AnnotButton::Highlight: return main.btnAnnotHighlight;
      case AnnotButton::Rect: return main.btnAnnotRect;
      case AnnotButton::Pen: return main.btnAnnotPen;
      case AnnotButton::Text: return main.btnAnnotText;
      case AnnotButton::Delete: return main.btnAnnotDelete;
    }
    return nullptr;
  }

  // A locked tool shows a frame around its button.
  void showLock() {
    const BookExtras* e = extrasOf(reader.activeTab());
    for (AnnotButton b : {AnnotButton::TextSelect, AnnotButton::Highlight, AnnotButton::Rect, AnnotButton::Pen,
                          AnnotButton::Text, AnnotButton::Delete}) {
      QToolButton* button = buttonOf(b);
      if (!button) continue;
      const bool locked = e && e->locked == b;
      button->setAutoRaise(!locked);
      button->setProperty("locked", locked);
    }
  }

  // The document of a tab as it stands now: one undo step when it changed.
  void noteChange(int tab) {
    TReaderSettings* s = stateOf(tab);
    BookExtras* e = extrasOf(tab);
    if (!s || !e) return;
    e->history.note(s->AnnotationObject);
    if (tab == reader.activeTab()) refreshList();
    // Into the local store as well, whatever the change was.
    reader.reader().workChanged(tab);
  }

  void refreshList() {
    TReaderSidePanel* panel = main.sidePanel;
    if (!panel) return;
    std::vector<TReaderSidePanel::AnnotationRow> rows;
    if (const TReaderSettings* s = stateOf(reader.activeTab())) {
      const Json& data = AnnotationItems(s->AnnotationObject);
      for (std::size_t i = 0; i < data.size(); ++i) {
        const Json& item = data[i];
        if (!item.is_object()) continue;
        TReaderSidePanel::AnnotationRow r;
        r.index = static_cast<int>(i);
        r.page = ItemPage(item);
        r.kind = QString::fromUtf8(ItemKindLabel(item));
        r.text = QString::fromStdString(jstr(item, "text")).simplified();
        rows.push_back(std::move(r));
      }
    }
    panel->setAnnotations(rows);
  }

  // Ctrl+Z and Ctrl+Y on the book in front.
  void undoRedo(bool redo) {
    const int tab = reader.activeTab();
    TReaderSettings* s = stateOf(tab);
    BookExtras* e = extrasOf(tab);
    TPdfControl* v = reader.view(tab);
    if (!s || !e || !v) return;
    e->history.note(s->AnnotationObject);
    const bool done = redo ? e->history.redo(s->AnnotationObject) : e->history.undo(s->AnnotationObject);
    if (!done) return;
    gestures.PointerDown = false;
    v->Repaint();
    refreshList();
    reader.reader().workChanged(tab);
    reader.notify(redo ? QStringLiteral("Anotasi dikembalikan (Ctrl+Y)") : QStringLiteral("Dibatalkan (Ctrl+Z)"));
  }

  // Double click or Shift+click on a tool button: the tool stays on after
  // each annotation until it is clicked again or Esc is pressed.
  void lockTool(AnnotButton b, bool shiftClick) {
    const int tab = reader.activeTab();
    TReaderSettings* s = stateOf(tab);
    BookExtras* e = extrasOf(tab);
    if (!s || !e || !reader.view(tab)) return;
    if (shiftClick && e->locked == b) {
      // Shift+click on a locked tool is a plain click: it goes off.
      buttonClick(b);
      return;
    }
    AnnotModes m = modesOf(*s);
    if (!ModeOf(m, b)) apply(tab, m, b);
    if (ModeOf(modesOf(*s), b)) e->locked = b;
    showLock();
  }

  void unlockAndClose() {
    const int tab = reader.activeTab();
    // From the side panel, Esc goes back to the page.
    if (main.sidePanel && main.sidePanel->isAncestorOf(QApplication::focusWidget()))
      if (TPdfControl* v = reader.view(tab)) v->setFocus(Qt::ShortcutFocusReason);
    TReaderSettings* s = stateOf(tab);
    BookExtras* e = extrasOf(tab);
    if (!s || !e || !e->locked) return;
    const AnnotButton b = *e->locked;
    e->locked.reset();
    AnnotModes m = modesOf(*s);
    if (ModeOf(m, b)) apply(tab, m, b);
    showLock();
  }

  void jumpToAnnotation(int index, int page) {
    const int tab = reader.activeTab();
    TReaderSettings* s = stateOf(tab);
    TPdfControl* v = reader.view(tab);
    if (!s || !v || index < 0) return;
    // What is looked for must be seen.
    if (!s->CurrentAnnotViewState) {
      s->CurrentAnnotViewState = true;
      reader.setAnnotViewChecked(true);
    }
    reader.setPageIndex(tab, page);
    v->Repaint();
    v->setFocus();
  }

  // Enter on a row of the list: its page, then the caret on the annotation
  // (a highlight's text selected), so the keys read on from there.
  void enterAnnotation(int index, int page) {
    jumpToAnnotation(index, page);
    const int tab = reader.activeTab();
    TReaderSettings* s = stateOf(tab);
    TPdfControl* v = reader.view(tab);
    if (!s || !v || index < 0) return;
    const Json& data = AnnotationItems(s->AnnotationObject);
    if (static_cast<std::size_t>(index) >= data.size()) return;
    const Json& item = data[static_cast<std::size_t>(index)];
    if (ItemPage(item) != v->PageIndex()) return;
    PageTextModel* m = PageTextModel::of(v);
    m->sync();
    // The engine's character under the point (as a click finds it), else the nearest line's.
    auto at = [&](double x, double y) {
      const QPointF p = v->PageToDevice(x, y);
      const int c = v->CharIndexAt(p, 2);
      const int o = c >= 0 ? m->text().offsetOf(c) : -1;
      return o >= 0 ? o : m->offsetAt(p.toPoint());
    };
    int start = -1, end = -1;
    const Json& rects = jarr(item, "point_data");
    if (ItemType(item) == "HIGHLIGHT" && !rects.empty()) {
      const PageBox a = ReadBox(rects.front()), b = ReadBox(rects.back());
      start = at(std::min(a.left, a.right) + 0.5, (a.top + a.bottom) / 2);
      end = at(std::max(b.left, b.right) - 0.5, (b.top + b.bottom) / 2) + 1;
    } else {
      const PageBox box = ReadBox(jobj(item, "point"));
      start = at(box.left, box.top);
    }
    if (start >= 0) CaretReading::of(v)->placeAt(start, end);
  }

  // Ctrl+Shift+A: the side panel's annotation list, for the keyboard.
  void focusAnnotationList() {
    TReaderSidePanel* panel = main.sidePanel;
    const int tab = reader.activeTab();
    if (!panel || tab < 0 || !reader.tabHoldsBook(tab) || !main.PanelReader->isVisible()) return;
    if (main.btnSidePanel && !main.btnSidePanel->isChecked()) main.btnSidePanel->setChecked(true);
    panel->setVisible(true);
    panel->focusAnnotations();
  }

  void deleteFromList(int index) {
    const int tab = reader.activeTab();
    TReaderSettings* s = stateOf(tab);
    TPdfControl* v = reader.view(tab);
    if (!s || !v || index < 0) return;
    Json& data = AnnotationItems(s->AnnotationObject);
    if (static_cast<std::size_t>(index) >= data.size()) return;
    const Json item = data[static_cast<std::size_t>(index)];
    // A note is asked about as its viewer asks.
    const char* question = ItemType(item) == "NOTES" ? AskDeleteNote : AskDeleteAnnotation;
    if (dialogs.message(DialogKind::Confirmation, question, DialogButtons::OkCancel) != DialogAnswer::Ok) return;
    noteChange(tab);
    DeleteAnnotationItem(s->AnnotationObject, item, static_cast<std::size_t>(index));
    noteChange(tab);
    v->Repaint();
  }

  TReaderSettings* stateOf(int tab) const { return reader.reader().registry().settingsOf(tab); }

  Json* documentOf(const std::string& tab) const {
    TReaderSettings* s = reader.reader().registry().settingsOf(tab);
    return s ? &s->AnnotationObject : nullptr;
  }

  void showGlyphs(const AnnotModes& m) {
    for (AnnotTool t : AnnotToolButtons) reader.setToolActive(t, m.tool == t);
    SetGlyphColor(main.btnAnnotDelete, ToolGlyphColor(m.Delete));
  }

  // One tool button on one tab's modes, with its effects on the view and toolbar.
  void apply(int tab, AnnotModes& m, AnnotButton b) {
    TReaderSettings* s = stateOf(tab);
    TPdfControl* v = reader.view(tab);
    if (!s || !v) return;
    const AnnotClickResult r = ButtonAnnotClick(b, m);
    m = r.modes;
    store(*s, m);
    if (BookExtras* e = extrasOf(tab); e && e->locked && !ModeOf(m, *e->locked)) {
      e->locked.reset();
      if (tab == reader.activeTab()) showLock();
    }
    if (r.selection != SelectionChange::Unchanged) v->SetAllowUserTextSelection(r.selection == SelectionChange::On);
    if (tab == reader.activeTab()) showGlyphs(m);
    if (r.showAnnotations) showAnnotations(tab, *v);
  }

  // Making an annotation shows the annotations, from a tool or from the keys.
  void showAnnotations(int tab, TPdfControl& v) {
    if (TReaderSettings* s = stateOf(tab)) s->CurrentAnnotViewState = true;
    if (tab == reader.activeTab()) reader.setAnnotViewChecked(true);
    v.viewport()->update();
  }

  // A toolbar click: acts on the active tab when it holds a book.
  void buttonClick(AnnotButton b) {
    try {
      const int tab = reader.activeTab();
      if (tab < 0 || !reader.tabHoldsBook(tab) || !reader.view(tab)) return;
      TReaderSettings* s = stateOf(tab);
      if (!s) return;
      AnnotModes m = modesOf(*s);
      apply(tab, m, b);
    } catch (const std::exception& e) {
      dialogs.error(std::string(ErrToolButton) + e.what());
    }
  }

  void settingsClick() {
    const int tab = reader.activeTab();
    if (tab < 0 || !reader.tabHoldsBook(tab) || !reader.view(tab)) return;
    settings.ShowSettings();
  }

  // Ctrl+H: the view's selection (from the caret keys or the mouse) becomes a
  // highlight, as the highlighter makes it from a drag over the same text.
  void highlightSelection() {
    const int tab = reader.activeTab();
    TPdfControl* v = reader.view(tab);
    TReaderSettings* s = stateOf(tab);
    if (!v || !s || !v->HasSelection() || v->SelectionRects().empty()) return;
    if (BookExtras* e = extrasOf(tab)) e->history.note(s->AnnotationObject);
    const std::vector<PdfRect>& rects = v->SelectionRects();
    std::vector<PageBox> sel;
    for (const PdfRect& r : rects) sel.push_back({r.left, r.top, r.right, r.bottom});
    const QRectF first = v->PageToDevice(rects.front()), last = v->PageToDevice(rects.back());
    AppendAnnotation(s->AnnotationObject,
                     MakeHighlight(v->PageIndex(), colors.HighlightColor, {first.left(), first.center().y()},
                                   {last.right(), last.center().y()}, sel, MapperOf(*v)));
    v->ClearSelection();
    noteChange(tab);
    showAnnotations(tab, *v);
    v->Repaint();
  }

  // Ctrl+M: a note at the start of the view's selection (or at the caret),
  // opened for typing, as the note tool places it with a click there.
  void noteAtSelection() {
    const int tab = reader.activeTab();
    TPdfControl* v = reader.view(tab);
    if (!v || !stateOf(tab) || !reader.tabHoldsBook(tab)) return;
    QRectF at;
    if (v->HasSelection() && !v->SelectionRects().empty()) {
      at = v->PageToDevice(v->SelectionRects().front());
    } else if (auto* c = v->findChild<CaretReading*>(QString(), Qt::FindDirectChildrenOnly); c && c->on()) {
      PageTextModel* m = PageTextModel::of(v);
      at = m->rectOf(m->caret(), m->caret() + 1);
    }
    if (at.isEmpty()) {
      reader.notify(QStringLiteral("Pilih teks terlebih dahulu, lalu tekan Ctrl+M untuk menambah catatan"));
      return;
    }
    v->ClearSelection();
    showAnnotations(tab, *v);
    sticky.PlaceNote(v, tabName(tab), NoteDragRect({at.left(), at.top()}));
  }

  AnnotTarget target(int tab, TPdfControl& v) {
    AnnotTarget t;
    t.view = &v;
    t.tab = tabName(tab);
    if (TReaderSettings* s = stateOf(tab)) {
      if (BookExtras* e = extrasOf(tab)) e->history.note(s->AnnotationObject);
      gestureModes = modesOf(*s);
      gestureTab = tab;
      t.doc = &s->AnnotationObject;
      t.modes = &gestureModes;
    }
    return t;
  }

  void paint(int tab, TPdfControl& v, QPainter& p) {
    TReaderSettings* s = stateOf(tab);
    if (!s) return;
    const std::optional<std::string> err =
        PaintAnnotations(s->AnnotationObject, v, p, noteIcon, s->CurrentAnnotViewState);
    if (err) {
      // Once per fault: a dialog over the view would repaint it and fail again.
      if (*err != lastPaintError) {
        lastPaintError = *err;
        QTimer::singleShot(0, &sticky, [this, text = *err] { dialogs.error(text); });
      }
    } else {
      lastPaintError.clear();
    }
    gestures.PaintFeedback(v, p);
  }

  void attach(int tab, TPdfControl& v, const std::weak_ptr<Wiring>& self);
};

// A double click or a Shift+click on a tool button locks the tool instead of
// toggling it: the press that came with it is cancelled, so no click follows.
class ToolLockFilter final : public QObject {
 public:
  ToolLockFilter(QObject* parent, std::function<void(bool shiftClick)> lock)
      : QObject(parent), lock_(std::move(lock)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* b = qobject_cast<QAbstractButton*>(watched);
    if (!b || !b->isEnabled()) return QObject::eventFilter(watched, e);
    const bool dbl = e->type() == QEvent::MouseButtonDblClick;
    const bool shiftUp = e->type() == QEvent::MouseButtonRelease && b->isDown() &&
                         static_cast<QMouseEvent*>(e)->modifiers().testFlag(Qt::ShiftModifier);
    if ((dbl || shiftUp) && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      b->setDown(false);
      lock_(shiftUp);
      return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void(bool)> lock_;
};

template <class Event>
using MouseHandler = std::function<void(TPdfControl&, Event&)>;

void Wiring::attach(int tab, TPdfControl& view, const std::weak_ptr<Wiring>& self) {
  // The new book comes to the front with every tool off.
  showGlyphs(AnnotModes{});
  view.OnPaint = [self, tab, previous = view.OnPaint](TPdfControl& v, QPainter& p) {
    if (previous) previous(v, p);
    if (auto w = self.lock()) w->paint(tab, v, p);
  };
  using Gesture = void (TAnnotGestures::*)(const AnnotTarget&, QMouseEvent&);
  auto chain = [&](MouseHandler<QMouseEvent>& slot, Gesture g) {
    slot = [self, tab, g, previous = slot](TPdfControl& v, QMouseEvent& e) {
      if (previous) previous(v, e);
      if (auto w = self.lock()) (w->gestures.*g)(w->target(tab, v), e);
    };
  };
  chain(view.OnMouseDown, &TAnnotGestures::PDFViewMouseDown);
  chain(view.OnMouseMove, &TAnnotGestures::PDFViewMouseMove);
  chain(view.OnMouseUp, &TAnnotGestures::PDFViewMouseUp);
  view.OnMouseUp = [self, tab, inner = view.OnMouseUp](TPdfControl& v, QMouseEvent& e) {
    if (inner) inner(v, e);
    if (auto w = self.lock()) w->noteChange(tab);
  };
  // The page view's own keys, for when no shortcut of the window takes them.
  view.OnKeyDown = [self, previous = view.OnKeyDown](TPdfControl& v, QKeyEvent& e) {
    if (previous) previous(v, e);
    auto w = self.lock();
    if (!w) return;
    const bool ctrl = e.modifiers().testFlag(Qt::ControlModifier);
    const bool shift = e.modifiers().testFlag(Qt::ShiftModifier);
    if (ctrl && e.key() == Qt::Key_Z) w->undoRedo(shift);
    else if (ctrl && e.key() == Qt::Key_Y) w->undoRedo(true);
    else if (ctrl && e.key() == Qt::Key_H) w->highlightSelection();
    else if (ctrl && !shift && e.key() == Qt::Key_M) w->noteAtSelection();
    else if (e.key() == Qt::Key_Escape) w->unlockAndClose();
  };
  // The document is in place once the opening step is over.
  QTimer::singleShot(0, &view, [self, tab] {
    if (auto w = self.lock()) {
      w->noteChange(tab);
      w->showLock();
    }
  });
  view.OnClick = [self, tab, previous = view.OnClick](TPdfControl& v) {
    if (previous) previous(v);
    if (auto w = self.lock()) w->gestures.PDFViewClick(w->target(tab, v));
  };
  view.OnDblClick = [self, tab, previous = view.OnDblClick](TPdfControl& v) {
    if (previous) previous(v);
    if (auto w = self.lock()) {
      w->gestures.PDFViewDblClick(w->target(tab, v));
      w->noteChange(tab);
    }
  };
}

}  // namespace

struct AnnotationWindows {
  std::shared_ptr<Wiring> wiring;
  // Context of the toolbar connections: they end with this object.
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
};

void AnnotationWindowsDeleter::operator()(AnnotationWindows* w) const { delete w; }

AnnotationWindowsPtr createAnnotationWindows(TFormMain& main, TReaderController& reader, IDialogs& dialogs) {
  AnnotationWindowsPtr out(new AnnotationWindows);
  auto w = std::make_shared<Wiring>(main, reader, dialogs);
  out->wiring = w;
  Wiring* raw = w.get();
  QObject* ctx = out->context.get();

  raw->sticky.DocumentOfTab = [raw](const std::string& tab) { return raw->documentOf(tab); };
  raw->notes.DocumentOfTab = [raw](const std::string& tab) { return raw->documentOf(tab); };
  raw->sticky.DocumentChanged = [raw](const std::string& tab) { raw->noteChange(tabIndex(tab)); };
  raw->notes.DocumentChanged = [raw](const std::string& tab) { raw->noteChange(tabIndex(tab)); };

  TAnnotGestures& g = raw->gestures;
  // A finished gesture switches its tool off on the gesture's own tab.
  g.ClickButton = [raw](AnnotButton b) {
    if (raw->gestureTab < 0) return;
    const Wiring::BookExtras* e = raw->extrasOf(raw->gestureTab);
    if (e && e->locked == b) {
      // Locked on: ready for the next one, with a fresh selection.
      if (b == AnnotButton::Highlight)
        if (TPdfControl* v = raw->reader.view(raw->gestureTab)) v->ClearSelection();
      return;
    }
    raw->apply(raw->gestureTab, raw->gestureModes, b);
    // With selection off the member could not clear it any more, and it would
    // tint the new highlight.
    if (b == AnnotButton::Highlight)
      if (TPdfControl* v = raw->reader.view(raw->gestureTab)) v->ClearSelection();
  };
  g.PlaceNote = [raw](TPdfControl* v, const std::string& tab, const DeviceRect& r) {
    raw->sticky.PlaceNote(v, tab, r);
  };
  g.OpenNote = [raw](const std::string& tab, std::size_t i, TPdfControl* v, const Json& note) {
    raw->notes.ShowNote(tab, i, v, note);
  };

  const std::pair<QToolButton*, AnnotButton> tools[] = {
      {main.btnTextSelect, AnnotButton::TextSelect}, {main.btnAnnotHighlight, AnnotButton::Highlight},
      {main.btnAnnotRect, AnnotButton::Rect},         {main.btnAnnotPen, AnnotButton::Pen},
      {main.btnAnnotText, AnnotButton::Text},         {main.btnAnnotDelete, AnnotButton::Delete}};
  for (const auto& [button, which] : tools) {
    QObject::connect(button, &QToolButton::clicked, ctx, [raw, b = which] { raw->buttonClick(b); });
    if (which == AnnotButton::TextSelect) continue;
    button->setToolTip(button->toolTip() + QStringLiteral("\n(Klik dua kali atau Shift+klik: tetap aktif, Esc: selesai)"));
    button->installEventFilter(
        new ToolLockFilter(ctx, [raw, b = which](bool shiftClick) { raw->lockTool(b, shiftClick); }));
  }
  // Undo and redo of annotations, and Esc, anywhere in the reader except text boxes.
  auto shortcut = [&](const QKeySequence& keys, std::function<void()> act) {
    auto* sc = new QShortcut(keys, main.PanelReader);
    sc->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(sc, &QShortcut::activated, ctx, std::move(act));
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), [raw] { raw->undoRedo(false); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), [raw] { raw->undoRedo(true); });
  shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [raw] { raw->undoRedo(true); });
  shortcut(QKeySequence(Qt::Key_Escape), [raw] { raw->unlockAndClose(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_H), [raw] { raw->highlightSelection(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_M), [raw] { raw->noteAtSelection(); });
  if (TReaderSidePanel* panel = main.sidePanel) {
    QObject::connect(panel, &TReaderSidePanel::annotationActivated, ctx,
                     [raw](int index, int page) { raw->jumpToAnnotation(index, page); });
    QObject::connect(panel, &TReaderSidePanel::annotationEntered, ctx,
                     [raw](int index, int page) { raw->enterAnnotation(index, page); });
    QObject::connect(panel, &TReaderSidePanel::annotationDeleteRequested, ctx,
                     [raw](int index) { raw->deleteFromList(index); });
    auto* list = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), &main);
    list->setContext(Qt::WindowShortcut);
    QObject::connect(list, &QShortcut::activated, ctx, [raw] { raw->focusAnnotationList(); });
  }
  QObject::connect(main.btnAnnotSettings, &QToolButton::clicked, ctx, [raw] { raw->settingsClick(); });
  // The glyphs follow the tab in front; a tab without a book has every tool off.
  QObject::connect(main.PageControl1, &QTabWidget::currentChanged, ctx, [raw] {
    const TReaderSettings* s = raw->stateOf(raw->reader.activeTab());
    raw->showGlyphs(s ? modesOf(*s) : AnnotModes{});
    raw->showLock();
    raw->refreshList();
  });

  std::weak_ptr<Wiring> self = w;
  auto previous = reader.onViewCreated;
  reader.onViewCreated = [self, previous](int tab, TPdfControl& view) {
    if (previous) previous(tab, view);
    if (auto wiring = self.lock()) wiring->attach(tab, view, self);
  };
  return out;
}

}  // namespace tavirel
