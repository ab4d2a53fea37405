#pragma once
// TPdfControl: the page view of a reader tab. It holds one PDF document, shows
// one page at a time centred in its client area, scrolls and zooms it, lets the
// member select text with the pointer, marks search hits, converts between
// client pixels and page coordinates, and tells its owner when the page
// changes and when it has painted. It knows nothing of the reader.
//
// Coordinates
//   device: pixels of the client area (the viewport; what mouse events and
//           OnPaint's painter use).
//   page:   PDF points of the current page, origin at its lower-left corner,
//           y upward, for the drawn page rectangle (GetPageRect).
// Colours are Windows colour values 0x00BBGGRR held as integers.
//
// Painting order: Color around the page, PageColor under it, the page, the
// selection blocks (0xFE8E32 at 127/255), the highlight marks (0x328EFE at
// 127/255), then OnPaint with a painter on the surface being painted.
//
// Threads: use the control on the UI thread only. Its engine (Engine()) may be
// read from a worker thread, e.g. Engine()->pageText(i) for the in-book search;
// hold the shared pointer for as long as the worker runs.
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "PdfEngine.h"

class QIODevice;
class QPainter;
class QTimer;

namespace tavirel {

enum class TPdfControlScaleMode { smFitAuto, smFitWidth, smFitHeight, smZoom };

// Every place `what` occurs in `text` as readers search: case and diacritics
// folded on both sides ("pustaka" in "Perpustakaan", "cafe" in "Café"), any
// run of blanks or line breaks as one blank, parts of words too. The ranges
// are in `text`'s own characters, in order, not overlapping.
std::vector<PdfTextRange> FindFolded(const QString& text, const QString& what);
// The words around characters [start, start + length) of `text`, on one line.
QString MatchContext(const QString& text, int start, int length, int around = 40);

class PagePreparer;

// How the pages are laid out and drawn: a small value a reader can keep per
// book and give back.
struct TPdfViewState {
  enum class Layout { SinglePage, Continuous, TwoPages };
  Layout layout = Layout::SinglePage;
  bool coverAlone = true;  // two pages: the first page alone, as a book's cover
  int rotation = 0;        // clockwise: 0, 90, 180 or 270
  bool night = false;      // lightness inverted, hues kept
  bool operator==(const TPdfViewState&) const = default;
};

class TPdfControl : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int SelectionColor = 0xFE8E32;  // blue
  static constexpr int HighlightColor = 0x328EFE;  // orange
  static constexpr int MarkOpacity = 127;          // of 255
  // Shown in place of a page the engine could not draw.
  static constexpr const char* PagePlaceholder = "Halaman ini tidak dapat ditampilkan";

  explicit TPdfControl(QWidget* parent = nullptr);
  ~TPdfControl() override;

  // ---- events (all optional; raised on the UI thread) ----
  // After every change of PageIndex, including the reset to 0 after loading.
  std::function<void(TPdfControl&)> OnPageChange;
  // At the end of every paint, after page, selection and highlight marks.
  // The painter draws in device coordinates on the surface being painted.
  std::function<void(TPdfControl&, QPainter&)> OnPaint;
  // Pointer and keys, forwarded from the window. Order on a left click:
  // OnMouseDown, (OnMouseMove...), OnClick, OnMouseUp. A double click raises
  // OnDblClick, then OnMouseDown for the second press (no OnClick for it).
  // OnMouseUp runs before the view finishes its own selection.
  std::function<void(TPdfControl&, QMouseEvent&)> OnMouseDown;
  std::function<void(TPdfControl&, QMouseEvent&)> OnMouseMove;
  std::function<void(TPdfControl&, QMouseEvent&)> OnMouseUp;
  std::function<void(TPdfControl&)> OnClick;
  std::function<void(TPdfControl&)> OnDblClick;
  // Key press, except Ctrl+C and Ctrl+Insert with an active selection, which
  // the view swallows (it copies nothing itself; the release still arrives).
  std::function<void(TPdfControl&, QKeyEvent&)> OnKeyDown;
  // Every key release. ev.key() of a letter is its virtual key code
  // (Qt::Key_C == 0x43); ev.modifiers() are the keys held at release.
  std::function<void(TPdfControl&, QKeyEvent&)> OnKeyUp;
  // Before the view scrolls or zooms for the wheel.
  std::function<void(TPdfControl&, QWheelEvent&)> OnMouseWheel;
  // The copy key sequence was pressed (Ctrl+C, Ctrl+Insert, also with Shift),
  // once per press, whether or not text is selected; the view copies nothing.
  std::function<void(TPdfControl&)> OnCopyKey;
  // The view changed its own scale (Ctrl+wheel, the zoom keys, ZoomStep).
  std::function<void(TPdfControl&)> OnZoomChange;

  // ---- document ----
  // Reads the whole device (from its start when it can seek) and opens it as
  // a PDF. Empty input loads nothing (no error, no event). A document that
  // cannot be opened throws PdfError and leaves the view as it was.
  // On success PageIndex is 0 and OnPageChange is raised.
  void LoadFromStream(QIODevice& stream);
  void LoadFromStream(const QByteArray& bytes);
  // Shows a document already loaded (e.g. opened on another thread to check
  // it), as LoadFromStream would. An engine without a document loads nothing.
  void Open(std::shared_ptr<PdfEngine> engine);
  // Closes the document; PageIndex becomes 0; no event.
  void Close();
  bool Active() const;  // a document is loaded
  std::shared_ptr<PdfEngine> Engine() const { return engine_; }

  // ---- properties ----
  int PageIndex() const { return pageIndex_; }
  // Clamped to 0 .. PageCount-1; the same index raises nothing.
  void SetPageIndex(int index);
  int PageCount() const;
  TPdfControlScaleMode ScaleMode() const { return scaleMode_; }
  void SetScaleMode(TPdfControlScaleMode mode);
  int ZoomPercentage() const { return zoom_; }
  void SetZoomPercentage(int percent);  // clamped to 1 .. 10000
  int PageColor() const { return pageColor_; }
  void SetPageColor(int bgr);
  int Color() const { return color_; }
  void SetColor(int bgr);
  bool AllowUserTextSelection() const { return allowSelection_; }
  void SetAllowUserTextSelection(bool on);
  bool AllowUserPageChange() const { return allowPageChange_; }
  void SetAllowUserPageChange(bool on) { allowPageChange_ = on; }
  bool AutoPageChange() const { return autoPageChange_; }
  void SetAutoPageChange(bool on) { autoPageChange_ = on; }
  bool BufferedPageDraw() const { return buffered_; }
  void SetBufferedPageDraw(bool on);
  bool ScrollTimer() const { return scrollTimerOn_; }
  void SetScrollTimer(bool on) { scrollTimerOn_ = on; }

  // ---- navigation ----
  void GotoNextPage();  // by one page (two pages: by a spread) if there is one
  void GotoPrevPage();

  // ---- view modes ----
  // In continuous and two-page layouts PageIndex is the page the member works
  // on: the one most in view after a scroll, the one pressed on. Conversions,
  // selection and OnPaint speak of that page; OnPaint is raised once for each
  // page drawn, with PageIndex and GetPageRect telling which.
  TPdfViewState ViewState() const { return state_; }
  void SetViewState(const TPdfViewState& state);
  // Turns the pages by quarter turns (negative: anticlockwise).
  void Rotate(int quarterTurns);
  // The pages drawn now, in order.
  std::vector<int> VisiblePages() const;
  // The drawn rectangle of a page in device pixels, empty when it is not laid out.
  QRect PageRectOf(int page) const;
  // A page image with its lightness inverted and its hues kept.
  static QImage NightImage(QImage image);

  // ---- zoom steps ----
  // The steps of the zoom keys, in percent.
  static constexpr int ZoomSteps[] = {50, 67, 75, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400};
  // The next step above (direction > 0) or below `current`, within the steps.
  static int NextZoomStep(int current, int direction);
  // The scale the page is drawn at now, in percent, whatever the scale mode.
  int EffectiveZoom() const;
  // Switches to smZoom at the next step from the drawn scale (direction
  // 1 or -1), or to `percent` with ZoomTo; raises OnZoomChange.
  void ZoomStep(int direction);
  void ZoomTo(int percent);
  // Repaint now (after the owner changed what it draws in OnPaint).
  void Repaint();

  // ---- geometry of the current page ----
  // The drawn page rectangle in device pixels (empty with no page).
  QRect GetPageRect() const { return pageRect_; }
  // Conversions for the current page; 0 values with no valid page.
  QPointF DeviceToPage(double x, double y) const;
  QPointF DeviceToPage(QPointF p) const { return DeviceToPage(p.x(), p.y()); }
  PdfRect DeviceToPage(const QRectF& r) const;  // both corners
  QPointF PageToDevice(double x, double y) const;
  QPointF PageToDevice(QPointF p) const { return PageToDevice(p.x(), p.y()); }
  QRectF PageToDevice(const PdfRect& r) const;  // both corners, normalised

  // ---- text of the current page ----
  // Selection: SelStart is the smaller index, SelLength the distance plus
  // one; both 0 when no selection is active.
  int SelStart() const;
  int SelLength() const;
  QString SelText() const;
  bool HasSelection() const { return selActive_; }
  void ClearSelection();
  void SelectAll();
  // Selects characters [start, start + length) of the current page.
  void Select(int start, int length);
  // Text rectangles covering a character range, page coordinates.
  int GetTextRectCount(int start, int length) const;
  PdfRect GetTextRect(int start, int length, int i) const;
  std::vector<PdfRect> GetTextRects(int start, int length) const;
  // Rectangles of the active selection (cached), page coordinates.
  const std::vector<PdfRect>& SelectionRects() const;
  // The text lying within a device rectangle of the current page.
  QString GetTextInRect(const QRectF& deviceRect) const;
  QString CurrentPageText() const { return PageText(pageIndex_); }
  // The whole text of any page; empty for an invalid index. Cached.
  QString PageText(int page) const;
  // The character under a device point (within `tolerance` points), or -1.
  int CharIndexAt(QPointF devicePoint, double tolerance = 65535) const;

  // ---- search marks ----
  // Remembers the text and flags and marks every match on the current page
  // (and on every page shown later); an empty text gives no marks. Without
  // either flag the matches are FindFolded's: what a search finds is marked.
  void HightlightText(const QString& text, bool matchCase, bool matchWholeWord);
  void ClearHighlightText();
  // The marks are worked out off the window's thread; asked for here, they
  // are waited for (the view's own paint never waits long for them).
  const std::vector<PdfRect>& HighlightRects() const;
  // The match being looked at: characters of a page's text, marked apart
  // from the others and scrolled into view (its page is shown first).
  void ShowMatch(int page, int start, int length);
  const std::vector<PdfRect>& CurrentMatchRects() const;
  // Whether the marks of the page worked on are still being worked out.
  bool MarksPending() const;
  // Scrolls so that a rectangle of the current page is in view, if it can be.
  void ScrollIntoView(const PdfRect& r);
  // Scrolls so that a point of the current page (page coordinates) is near
  // the top of the view, as a heading one goes to.
  void ScrollToPlace(QPointF pagePoint);

  static QColor ToQColor(int bgr);

  // True while the background worker has pages left to prepare (benchmarks).
  bool PreparingPages() const;
  void WaitForPreparedPages();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent*) override;

 private:
  enum class Transition { None, Top, Bottom };
  void setPage(int index, Transition t);
  void computeLayout();
  void setBarPolicies(bool hbar, bool vbar);
  QSize layoutSize(QSizeF pts, int cw, int ch) const;
  bool paintPage(QPainter& p, const QRegion& region);  // true when drawn from the page bitmap
  void paintMarks(QPainter& p, const std::vector<PdfRect>& rects, int bgr);
  void paintPlaceholder(QPainter& p, const QRect& page, const QRect& visible);
  QImage pageImage(int page, QSize logical, qreal dpr);
  void preparePages();
  void updateHighlights();
  void invalidateSelectionRects();
  bool scrollVertical(int delta);  // true when the position moved
  void pageDown();
  void pageUp();
  void turnPageForScroll(int pos);
  void press(QMouseEvent& e, bool doubleClick);
  void startSelection(QPoint pos, bool word);
  void extendSelection(QPoint pos);
  void autoScroll();
  QSizeF shownPts(QSizeF pts) const;  // the page's size as drawn, turned
  QSize renderPixels(QSize shown) const;  // what the engine renders for a shown size
  QImage dressed(QImage img) const;       // turned and, at night, inverted
  bool multi() const { return state_.layout != TPdfViewState::Layout::SinglePage; }
  void computeMultiLayout();
  void followMostInView();
  QImage multiImage(int page, QSize logical, qreal dpr, bool* failed = nullptr);
  void requestVisible();
  int slotAt(QPoint device) const;
  std::pair<int, int> spreadOf(int page) const;
  void clearImages();
  void forgetDocument();
  void keepPageInPlace();

  std::shared_ptr<PdfEngine> engine_;
  std::unique_ptr<PagePreparer> preparer_;
  int pageIndex_ = 0;
  TPdfControlScaleMode scaleMode_ = TPdfControlScaleMode::smFitAuto;
  int zoom_ = 100;
  int pageColor_ = 0xFFFFFF;
  int color_ = 0x808080;
  bool allowSelection_ = true;
  bool allowPageChange_ = true;
  bool autoPageChange_ = false;
  bool buffered_ = true;
  bool scrollTimerOn_ = true;

  QRect pageRect_;
  QSizeF pagePts_;
  TPdfViewState state_;
  // Pages laid out in continuous and two-page layouts, in content pixels.
  struct Slot {
    int page;
    QRect rect;
  };
  std::vector<Slot> slots_;
  QPoint contentOrigin_;  // content to device: minus the scroll, plus centring
  std::map<int, QImage> images_;  // drawn pages of those layouts, as shown
  std::map<int, std::vector<PdfRect>> otherMarks_;  // search marks of the pages drawn beside the one worked on
  QTimer* pollTimer_ = nullptr;
  bool placing_ = false;  // a page is being scrolled to: the scroll does not pick another
  // page bitmap: index, device size and the image
  int bitmapPage_ = -1;
  QImage bitmap_;
  int turn_ = 0;        // the last page change, in pages
  bool ahead_ = false;  // the page asked for was not prepared yet
  bool firstPending_ = false;  // a first page shown, its neighbours not asked for yet
  int waitingPage_ = -1;       // a page asked for that was not ready in time to be painted

  bool selActive_ = false;
  int selFrom_ = 0, selTo_ = 0;
  mutable bool selRectsValid_ = false;
  mutable std::vector<PdfRect> selRects_;
  bool selecting_ = false;
  int wordFrom_ = -1, wordTo_ = -1;
  qint64 wordTime_ = 0;

  QString hlText_;
  bool hlCase_ = false, hlWhole_ = false;
  mutable std::vector<PdfRect> highlightRects_;
  int matchPage_ = -1, matchStart_ = 0, matchLength_ = 0;
  mutable std::vector<PdfRect> matchRects_;
  // The marks of the page worked on, being worked out by a thread of their
  // own (a page's hits cost the engine a page load each); taken when done.
  struct MarksJob;
  mutable std::shared_ptr<MarksJob> marksJob_;
  bool marksWaited_ = false;  // the window waited for them once already
  bool takeMarks(int waitMs) const;
  void collectMarks();  // in a paint: takes the marks if they are there
  // The visible part of a page drawn directly (huge zoom): null while it is
  // on its way, or with `failed` when it cannot be drawn.
  struct PartJob;
  std::shared_ptr<PartJob> partJob_;
  bool partWaited_ = false;
  QImage visiblePart(int page, QSize pixels, QRect clip, bool* failed);
  bool scrollToMatch_ = false;  // the match is to be scrolled into view once its boxes come
  void scrollToMatch();

  bool pressed_ = false, dblPress_ = false;
  QPoint lastMouse_;
  QTimer* scrollTimer_ = nullptr;
  // Reads the shown page's text once the member lingers on it.
  QTimer* textTimer_ = nullptr;
  int textPage_ = -1;
};

}  // namespace tavirel
