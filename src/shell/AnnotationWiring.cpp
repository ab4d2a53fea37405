#include "AnnotationWiring.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "AnnotGestures.h"
#include "AnnotPaint.h"
#include "AnnotSettings.h"
#include "AnnotTools.h"
#include "AnnotWidgets.h"
#include "Main.h"
#include "Notes.h"
#include "ReaderController.h"
#include "StickyNotes.h"

namespace tavirel {

using namespace annot;

namespace {

AnnotModes modesOf(const TReaderSettings& s) {
  AnnotModes m;
  m.TextSelect = s.CurrentTextSelectState;
  m.Highlight = s.CurrentHighlightAnnotState;
  m.Rect = s.CurrentRectAnnotState;
  m.Pen = s.CurrentPenAnnotState;
  m.Text = s.CurrentTextAnnotState;
  m.Delete = s.CurrentAnnotDeleteState;
  m.View = s.CurrentAnnotViewState;
  return m;
}

void store(TReaderSettings& s, const AnnotModes& m) {
  s.CurrentTextSelectState = m.TextSelect;
  s.CurrentHighlightAnnotState = m.Highlight;
  s.CurrentRectAnnotState = m.Rect;
  s.CurrentPenAnnotState = m.Pen;
  s.CurrentTextAnnotState = m.Text;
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
  TFormSticky sticky{dialogs};
  TFormNotes notes{dialogs};
  TFormAnnotSettings settings{dialogs, colors};

  // The modes a gesture works on: read from its tab before each pointer event,
  // written back whenever a tool switches.
  AnnotModes gestureModes;
  int gestureTab = -1;
  std::string lastPaintError;

  TReaderSettings* stateOf(int tab) const { return reader.reader().registry().settingsOf(tab); }

  Json* documentOf(const std::string& tab) const {
    TReaderSettings* s = reader.reader().registry().settingsOf(tab);
    return s ? &s->AnnotationObject : nullptr;
  }

  void showGlyphs(const AnnotModes& m) {
    reader.setToolActive(ReaderTool::TextSelect, m.TextSelect);
    reader.setToolActive(ReaderTool::Highlight, m.Highlight);
    reader.setToolActive(ReaderTool::Rect, m.Rect);
    reader.setToolActive(ReaderTool::Pen, m.Pen);
    reader.setToolActive(ReaderTool::Text, m.Text);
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
    if (r.selection != SelectionChange::Unchanged) v->SetAllowUserTextSelection(r.selection == SelectionChange::On);
    if (tab == reader.activeTab()) {
      showGlyphs(m);
      if (r.showAnnotations) reader.setAnnotViewChecked(true);
    }
    if (r.showAnnotations) v->viewport()->update();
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

  AnnotTarget target(int tab, TPdfControl& v) {
    AnnotTarget t;
    t.view = &v;
    t.tab = tabName(tab);
    if (TReaderSettings* s = stateOf(tab)) {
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
  view.OnClick = [self, tab, previous = view.OnClick](TPdfControl& v) {
    if (previous) previous(v);
    if (auto w = self.lock()) w->gestures.PDFViewClick(w->target(tab, v));
  };
  view.OnDblClick = [self, tab, previous = view.OnDblClick](TPdfControl& v) {
    if (previous) previous(v);
    if (auto w = self.lock()) w->gestures.PDFViewDblClick(w->target(tab, v));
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

  TAnnotGestures& g = raw->gestures;
  // A finished gesture switches its tool off on the gesture's own tab.
  g.ClickButton = [raw](AnnotButton b) {
    if (raw->gestureTab < 0) return;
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
  for (const auto& [button, which] : tools)
    QObject::connect(button, &QToolButton::clicked, ctx, [raw, b = which] { raw->buttonClick(b); });
  QObject::connect(main.btnAnnotSettings, &QToolButton::clicked, ctx, [raw] { raw->settingsClick(); });
  // The glyphs follow the tab in front; a tab without a book has every tool off.
  QObject::connect(main.PageControl1, &QTabWidget::currentChanged, ctx, [raw] {
    const TReaderSettings* s = raw->stateOf(raw->reader.activeTab());
    raw->showGlyphs(s ? modesOf(*s) : AnnotModes{});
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
