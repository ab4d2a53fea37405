/*
 * Connects the reader window's Qt widgets to the reader logic held in `reader_` and gives that
 * logic one page view per tab. The constructor routes button, box and tab signals to `reader_`
 * handlers, and the view menu, bookmarks, side panel, zoom box and full-screen mode are kept in
 * step with whichever tab is active. Each tab's `TPdfControl` is created, fed with a document,
 * given its two named timers and later closed through methods the reader logic calls. Per-book
 * view settings and bookmarks go to and come from `keeping` whenever a member is known. Downloads
 * share one progress dialog, and a worker's byte counts reach it through a polled shared state.
 */
#include "ReaderController.h"

#include "PdfEngine.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPalette>
#include <QProgressDialog>
#include <QTabBar>
#include <QTimer>

#include "Logging.h"
#include "PageEntry.h"

namespace tavirel {

namespace {
// Gives the object-name ending that tells a tab's idle timer from its checking timer;
// `createTimers` builds the names with it and `timer` looks them up with the same names.
const char* timerSuffix(ReaderTimer t) { return t == ReaderTimer::Idle ? "_TimerIdle" : "_TimerChecking"; }
}  // namespace

// `reader_` is built with this controller as its window side, so every callback below runs against
// an already constructed `c_`.
TReaderController::TReaderController(ReaderControls controls, TPagoraLib& session, AppState& state, IPanes& panes,
                                     IDialogs& dialogs, ITasks& tasks, QObject* parent)
    : QObject(parent), c_(std::move(controls)), reader_(session, state, panes, dialogs, tasks, *this) {
  // Runs after a book has opened in a tab: the member's stored bookmarks and view come back before
  // the menu reflects them.
  reader_.onOpened = [this](int tab) {
    restoreKept(tab);
    // A book opened where another was shows its own view in the menu.
    if (tab == activeTab()) syncViewMenu();
  };
  // Tabs appear as books open.
  for (int i = 0; i < ReaderTabCount; ++i) c_.PageControl1->setTabVisible(i, false);
  // With every tab hidden, the tab bar itself is hidden as well.
  updateTabBar();
  // Qt calls slots in the order they were connected, so on a tab switch the reader logic runs
  // first, then the zoom box and side panel, then the view menu and bookmarks connected later.
  connect(c_.PageControl1, &QTabWidget::currentChanged, this, [this] { reader_.PageControl1Change(); });
  connect(c_.btnReturn, &QToolButton::clicked, this, [this] { reader_.btnReturnClick(); });
  connect(c_.btnNext, &QToolButton::clicked, this, [this] { reader_.btnNextClick(); });
  connect(c_.btnPrevious, &QToolButton::clicked, this, [this] { reader_.btnPreviousClick(); });
  // Only the member's choice: a tab switch sets the box without touching the view.
  connect(c_.cmbZoom, &QComboBox::activated, this, [this](int i) {
    // The reader applies the chosen item, then the box is set from the view's real scale, which
    // may differ from the item's text.
    reader_.cmbZoomChange(i);
    syncZoomBox();
    rememberView(activeTab());
    focusView();
  });
  if (QLineEdit* typed = c_.cmbZoom->lineEdit()) {
    // A typed scale ("150" or "150%") applies on Enter; anything else shows the scale again.
    connect(typed, &QLineEdit::returnPressed, this, [this, typed] {
      // For example "150%" becomes "150" and then 150, which lies in 10..1000 and is applied; "5"
      // or "abc" changes nothing, and the box shows the current scale again.
      QString t = typed->text().trimmed();
      t.remove(QLatin1Char('%'));
      bool ok = false;
      const int percent = t.trimmed().toInt(&ok);
      TPdfControl* v = view(activeTab());
      // Without an active view, or with a value outside 10..1000, no zoom is applied.
      if (ok && v && percent >= 10 && percent <= 1000) v->ZoomTo(percent);
      syncZoomBox();
      rememberView(activeTab());
      focusView();
    });
  }
  connect(c_.edPage, &QLineEdit::returnPressed, this, [this] {
    // The raw text goes to the reader logic, which parses it and moves to the page.
    reader_.edPageEnter(c_.edPage->text().toStdString());
    focusView();
  });
  // Left without Enter: the box shows the page again, never a number typed and dropped.
  connect(c_.edPage, &QLineEdit::editingFinished, this, [this] { reader_.edPageRestore(); });
  // Each book keeps the search text typed for it.
  connect(c_.edSearch, &QLineEdit::textEdited, this, [this](const QString& t) {
    // `textEdited` fires only for the user's own typing, so text set by code on a tab switch is
    // not written back into the settings.
    if (TReaderSettings* s = reader_.registry().settingsOf(activeTab())) s->CurrentSearchKeyWord = t.toStdString();
  });
  connect(c_.PageControl1, &QTabWidget::currentChanged, this, [this] {
    syncZoomBox();
    syncSidePanel();
  });
  if (c_.sidePanel) {
    // The panel starts out matching the button; with no button it stays hidden.
    c_.sidePanel->setVisible(c_.btnSidePanel && c_.btnSidePanel->isChecked());
    connect(c_.sidePanel, &TReaderSidePanel::pageRequested, this, [this](int page) {
      const int tab = activeTab();
      // A click in the panel is ignored when the active tab shows no book.
      if (!tabHoldsBook(tab)) return;
      setPageIndex(tab, page);
      focusView();
    });
    // A contents entry goes to its heading, not to the top of its page.
    connect(c_.sidePanel, &TReaderSidePanel::placeRequested, this, [this](int page, QPointF at) {
      const int tab = activeTab();
      TPdfControl* v = view(tab);
      if (!v || !tabHoldsBook(tab)) return;
      // The page is set first so that `ScrollToPlace` works inside the heading's page.
      v->SetPageIndex(page);
      v->ScrollToPlace(at);
      focusView();
    });
    connect(c_.sidePanel, &TReaderSidePanel::searchResultActivated, this, [this](int index) {
      reader_.SearchResultClick(index);
      focusView();
    });
  }
  // Both widgets must exist: the button only shows or hides the panel.
  if (c_.btnSidePanel && c_.sidePanel) {
    c_.btnSidePanel->setCheckable(true);
    connect(c_.btnSidePanel, &QToolButton::toggled, this, [this](bool on) {
      c_.sidePanel->setVisible(on);
      // Shown again, the panel catches up with the active book, which `syncSidePanel` skips while
      // the panel is hidden.
      if (on) syncSidePanel();
    });
  }
  connect(c_.CheckAutoPage, &QCheckBox::clicked, this, [this](bool on) { reader_.CheckAutoPageClick(on); });
  connect(c_.AnnotView, &QCheckBox::clicked, this, [this](bool on) { reader_.AnnotViewClick(on); });
  connect(c_.edSearch, &QLineEdit::textChanged, this,
          [this](const QString& t) { reader_.edSearchChange(t.toStdString()); });
  // Enter in the search box is handed to the reader logic as a key press.
  connect(c_.edSearch, &QLineEdit::returnPressed, this, [this] { reader_.edSearchKeyPress(13); });
  connect(c_.btnSearchNext, &QToolButton::clicked, this, [this] { reader_.btnSearchNextClick(); });
  connect(c_.btnSearchPrevious, &QToolButton::clicked, this, [this] { reader_.btnSearchPreviousClick(); });
  // A positive value in `TAVIREL_READER_TICK_MS` overrides the interval of every timer
  // `createTimers` makes later; an empty, zero or non-number value keeps the default.
  if (const QByteArray ms = qgetenv("TAVIREL_READER_TICK_MS"); !ms.isEmpty() && ms.toInt() > 0)
    timerIntervalMs = ms.toInt();
  // Opens downloaded bytes with a fresh engine each time and returns null if they are not a
  // readable PDF.
  reader_.bookOpens = [](const std::string& bytes) { return bytesOpenAsPdf(bytes); };
  // Prepares one engine up front and returns an opener bound to it, so the check after a download
  // reuses that prepared engine.
  reader_.bookCheckAhead = [] {
    auto engine = std::make_shared<PdfEngine>();
    engine->prepare();
    return std::function<std::shared_ptr<OpenedBook>(const std::string&)>(
        [engine](const std::string& bytes) { return bytesOpenAsPdf(engine, bytes); });
  };
  // Both menus are built only after the view and tab wiring is in place; each of them also
  // connects to `currentChanged`.
  buildViewMenu();
  buildBookmarks();
}

// ---------------------------------------------------------------- view modes

void TReaderController::buildViewMenu() {
  // The actions hang on the top-level window so their shortcuts work wherever the focus is;
  // without a view button or a window there is no menu.
  QWidget* window = c_.window ? c_.window->window() : nullptr;
  if (!c_.btnView || !window) return;
  auto* menu = new QMenu(c_.btnView);
  menu->setObjectName(QStringLiteral("menuView"));
  // Adds one menu entry; an entry with keys is also added to the window, or its shortcut would
  // only fire while the menu is open.
  auto add = [&](const QString& text, const QKeySequence& keys, bool checkable) {
    auto* a = menu->addAction(text);
    a->setCheckable(checkable);
    if (!keys.isEmpty()) {
      a->setShortcut(keys);
      a->setShortcutContext(Qt::WindowShortcut);
      window->addAction(a);  // the keys work wherever the focus is in the window
    }
    return a;
  };
  ViewActions& v = viewActions_;
  // The three layouts share an exclusive group, so only one of them is checked; the cover option
  // lies outside the group and toggles on its own.
  auto* layouts = new QActionGroup(menu);
  v.singlePage = add(QStringLiteral("Satu Halaman"), QKeySequence(Qt::CTRL | Qt::Key_1), true);
  v.continuous = add(QStringLiteral("Gulir Bersambung"), QKeySequence(Qt::CTRL | Qt::Key_2), true);
  v.twoPages = add(QStringLiteral("Dua Halaman"), QKeySequence(Qt::CTRL | Qt::Key_3), true);
  for (QAction* a : {v.singlePage, v.continuous, v.twoPages}) layouts->addAction(a);
  v.coverAlone = add(QStringLiteral("Sampul Tersendiri (Dua Halaman)"), QKeySequence(Qt::CTRL | Qt::Key_4), true);
  menu->addSeparator();
  v.rotateRight = add(QStringLiteral("Putar Searah Jarum Jam"), QKeySequence(Qt::CTRL | Qt::Key_R), false);
  v.rotateLeft =
      add(QStringLiteral("Putar Berlawanan Jarum Jam"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), false);
  menu->addSeparator();
  v.night = add(QStringLiteral("Mode Malam"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), true);
  v.fullScreen = add(QStringLiteral("Layar Penuh"), QKeySequence(Qt::Key_F11), true);
  // These checks only hold until `syncViewMenu` below sets every entry from the active view.
  v.singlePage->setChecked(true);
  v.coverAlone->setChecked(true);

  using L = TPdfViewState::Layout;
  // Every entry edits a copy of the active view's state through `changeViewState`, so all checks
  // and guards live in one place.
  connect(v.singlePage, &QAction::triggered, this, [this] { changeViewState([](auto& s) { s.layout = L::SinglePage; }); });
  connect(v.continuous, &QAction::triggered, this, [this] { changeViewState([](auto& s) { s.layout = L::Continuous; }); });
  connect(v.twoPages, &QAction::triggered, this, [this] { changeViewState([](auto& s) { s.layout = L::TwoPages; }); });
  connect(v.coverAlone, &QAction::triggered, this,
          [this](bool on) { changeViewState([on](auto& s) { s.coverAlone = on; }); });
  connect(v.rotateRight, &QAction::triggered, this, [this] { changeViewState([](auto& s) { s.rotation += 90; }); });
  // Adding 270 degrees is one quarter turn counter-clockwise, the opposite of the 90 added above.
  connect(v.rotateLeft, &QAction::triggered, this, [this] { changeViewState([](auto& s) { s.rotation += 270; }); });
  connect(v.night, &QAction::triggered, this, [this](bool on) { changeViewState([on](auto& s) { s.night = on; }); });
  connect(v.fullScreen, &QAction::triggered, this, [this](bool on) { setFullScreen(on); });

  c_.btnView->setMenu(menu);
  c_.btnView->setPopupMode(QToolButton::InstantPopup);
  // The menu follows the active tab, so each book shows its own layout, rotation and night mode.
  connect(c_.PageControl1, &QTabWidget::currentChanged, this, [this] { syncViewMenu(); });
  syncViewMenu();
}

// Applies one edit to the active view's state, then tells `onViewStateChanged`, stores the view
// for the member and returns focus to the page.
void TReaderController::changeViewState(const std::function<void(TPdfViewState&)>& change) {
  const int tab = activeTab();
  TPdfControl* v = view(tab);
  if (!v || !tabHoldsBook(tab)) {
    syncViewMenu();  // no book: the menu keeps showing what is
    return;
  }
  // The edit starts from the view's current state, so fields that the change leaves alone stay as
  // they are.
  TPdfViewState s = v->ViewState();
  change(s);
  setViewState(tab, s);
  // The callback gets the state read back from the view after it was applied, not the edited copy.
  if (onViewStateChanged) onViewStateChanged(tab, v->ViewState());
  rememberView(tab);
  focusView();
}

// Writes the tab's layout, rotation, night mode, scale mode and zoom under the member and the
// book's id.
void TReaderController::rememberView(int tab) {
  TPdfControl* v = view(tab);
  const TDetailBook* book = reader_.registry().bookOfTab(tab);
  const TReaderSettings* s = reader_.registry().settingsOf(tab);
  // Nothing is stored without a store, a view, a book, settings and a member, or when the book
  // registered for this tab sits in another tab.
  if (!keeping || !v || !book || !s || s->Member.empty() || book->TabSheet != tab) return;
  const TPdfViewState st = v->ViewState();
  StoredView kept;
  kept.member = s->Member;
  kept.idKonten = book->id;
  kept.layout = static_cast<int>(st.layout);
  kept.coverAlone = st.coverAlone;
  kept.rotation = st.rotation;
  kept.night = st.night;
  kept.scaleMode = static_cast<int>(v->ScaleMode());
  kept.zoomPercent = v->ZoomPercentage();
  keeping->keepView(kept);
}

// Called from `onOpened`: loads the member's bookmarks for the book, then the stored view if there
// is one.
void TReaderController::restoreKept(int tab) {
  TPdfControl* v = view(tab);
  const TDetailBook* book = reader_.registry().bookOfTab(tab);
  TReaderSettings* s = reader_.registry().settingsOf(tab);
  if (!keeping || !v || !book || !s || s->Member.empty()) return;
  // Bookmarks come back even when no view was stored.
  s->Bookmarks = keeping->bookmarksOf(s->Member, book->id);
  if (tab == activeTab()) syncBookmarks();
  const std::optional<StoredView> kept = keeping->viewOf(s->Member, book->id);
  if (!kept) return;
  // What another version of the client wrote is taken only where it makes sense.
  using L = TPdfViewState::Layout;
  TPdfViewState st;
  // Stored layout 1 gives continuous and 2 gives two pages; any other number, an unknown one
  // included, falls back to a single page.
  st.layout = kept->layout == 1 ? L::Continuous : kept->layout == 2 ? L::TwoPages : L::SinglePage;
  st.coverAlone = kept->coverAlone;
  st.rotation = kept->rotation;
  st.night = kept->night;
  // A scale mode outside the known range leaves scale and zoom as they are; a zoom inside the
  // range is clamped, so 5000 becomes 1000 and 3 becomes 10.
  if (kept->scaleMode >= static_cast<int>(TPdfControlScaleMode::smFitAuto) &&
      kept->scaleMode <= static_cast<int>(TPdfControlScaleMode::smZoom)) {
    v->SetScaleMode(static_cast<TPdfControlScaleMode>(kept->scaleMode));
    v->SetZoomPercentage(std::clamp(kept->zoomPercent, 10, 1000));
  }
  setViewState(tab, st);
  if (tab == activeTab()) syncZoomBox();
}

// ---------------------------------------------------------------- bookmarks

void TReaderController::buildBookmarks() {
  // One action gives Ctrl+D and the toolbar button the same toggle, and its text follows the
  // current page's mark.
  bookmarkAction_ = new QAction(QStringLiteral("Tandai Halaman"), this);
  bookmarkAction_->setObjectName(QStringLiteral("actBookmark"));
  bookmarkAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  bookmarkAction_->setShortcutContext(Qt::WindowShortcut);
  // The key works wherever the focus is in the window.
  if (QWidget* window = c_.window ? c_.window->window() : nullptr) window->addAction(bookmarkAction_);
  connect(bookmarkAction_, &QAction::triggered, this, [this] { toggleBookmark(); });
  if (c_.btnBookmark) {
    c_.btnBookmark->setCheckable(true);
    c_.btnBookmark->setToolTip(QStringLiteral("Tandai Halaman Ini (Ctrl+D)"));
    connect(c_.btnBookmark, &QToolButton::clicked, this, [this] {
      toggleBookmark();
      focusView();
    });
  }
  // Deleting a row in the panel removes that page's mark in the active tab.
  if (c_.sidePanel)
    connect(c_.sidePanel, &TReaderSidePanel::bookmarkDeleteRequested, this,
            [this](int page) { setBookmark(activeTab(), page, false); });
  connect(c_.PageControl1, &QTabWidget::currentChanged, this, [this] { syncBookmarks(); });
  syncBookmarkButton();
}

// Flips the mark on the current page and shows a short notice with the page's printed label.
void TReaderController::toggleBookmark() {
  const int tab = activeTab();
  TPdfControl* v = view(tab);
  const TReaderSettings* s = reader_.registry().settingsOf(tab);
  if (!v || !s || !tabHoldsBook(tab)) return;
  const int page = v->PageIndex();
  // `binary_search` needs `Bookmarks` sorted, which `setBookmark` keeps by inserting at the
  // `lower_bound` position.
  const bool on = !std::binary_search(s->Bookmarks.begin(), s->Bookmarks.end(), page);
  setBookmark(tab, page, on);
  notify((on ? QStringLiteral("Penanda ditambahkan: Halaman %1") : QStringLiteral("Penanda dihapus: Halaman %1"))
             .arg(pageLabelOf(tab, page)));
}

// Adds or removes one page's mark, keeps the list sorted without duplicates, stores it for the
// member and refreshes the panel and button.
void TReaderController::setBookmark(int tab, int page, bool on) {
  TReaderSettings* s = reader_.registry().settingsOf(tab);
  const TDetailBook* book = reader_.registry().bookOfTab(tab);
  // Pages outside 0..pageCount-1 are refused, and a tab with no view has a count of 0, so every
  // page is refused there.
  if (!s || !book || page < 0 || page >= pageCount(tab)) return;
  std::vector<int>& marks = s->Bookmarks;
  // For example, with marks {2, 7} and page 5, `lower_bound` points at 7, and inserting there
  // gives {2, 5, 7}.
  const auto at = std::lower_bound(marks.begin(), marks.end(), page);
  const bool marked = at != marks.end() && *at == page;
  // Adding a page that is already marked, or removing one that is not, changes nothing and stores
  // nothing.
  if (on == marked) return;
  if (on) marks.insert(at, page);
  else marks.erase(at);
  if (keeping && !s->Member.empty()) keeping->keepBookmarks(s->Member, book->id, marks);
  if (tab == activeTab()) syncBookmarks();
  // The notebook kept past the loan lists them too.
  reader_.workChanged(tab);
}

// Lists the active tab's marks in sorted page order with their printed labels; a tab without a
// book gets an empty list.
void TReaderController::syncBookmarks() {
  syncBookmarkButton();
  if (!c_.sidePanel) return;
  const int tab = activeTab();
  std::vector<TReaderSidePanel::BookmarkRow> rows;
  if (const TReaderSettings* s = reader_.registry().settingsOf(tab); s && tabHoldsBook(tab))
    for (int page : s->Bookmarks) rows.push_back({page, pageLabelOf(tab, page)});
  c_.sidePanel->setBookmarks(rows);
}

// The button is enabled only while the active tab shows a book, and it is checked when the current
// page is marked.
void TReaderController::syncBookmarkButton() {
  const int tab = activeTab();
  const TPdfControl* v = view(tab);
  const TReaderSettings* s = reader_.registry().settingsOf(tab);
  const bool book = v && s && tabHoldsBook(tab);
  const bool marked = book && std::binary_search(s->Bookmarks.begin(), s->Bookmarks.end(), v->PageIndex());
  if (c_.btnBookmark) {
    c_.btnBookmark->setEnabled(book);
    c_.btnBookmark->setChecked(marked);
  }
  if (bookmarkAction_) bookmarkAction_->setText(marked ? QStringLiteral("Hapus Penanda") : QStringLiteral("Tandai Halaman"));
}

// A tab without a view reports a default-constructed state.
TPdfViewState TReaderController::viewState(int tab) const {
  TPdfControl* v = view(tab);
  return v ? v->ViewState() : TPdfViewState{};
}

// Applies the state to the tab's view; the menu and zoom box are refreshed only when that tab is
// the active one.
void TReaderController::setViewState(int tab, const TPdfViewState& state) {
  TPdfControl* v = view(tab);
  if (!v) return;
  v->SetViewState(state);
  if (tab == activeTab()) {
    syncViewMenu();
    syncZoomBox();
  }
}

void TReaderController::syncViewMenu() {
  const ViewActions& a = viewActions_;
  // Before `buildViewMenu` has made the actions there is nothing to set.
  if (!a.singlePage) return;
  // With no active tab, `viewState(-1)` gives the default state, so the menu shows its defaults.
  const TPdfViewState s = viewState(activeTab());
  using L = TPdfViewState::Layout;
  a.singlePage->setChecked(s.layout == L::SinglePage);
  a.continuous->setChecked(s.layout == L::Continuous);
  a.twoPages->setChecked(s.layout == L::TwoPages);
  a.coverAlone->setChecked(s.coverAlone);
  a.night->setChecked(s.night);
  a.fullScreen->setChecked(fullScreen());
}

// Installed on the application while in full screen, so Esc is seen before any widget can take it.
bool TReaderController::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && fullScreen()) {
    const QWidget* w = qobject_cast<QWidget*>(watched);
    // Only keys of this window, not of a dialog over it.
    if (w && c_.window && w->window() == c_.window->window()) setFullScreen(false);
  }
  // The event is never consumed here, so Esc still reaches the widget that has focus.
  return QObject::eventFilter(watched, e);
}

bool TReaderController::fullScreen() const {
  const QWidget* w = c_.window ? c_.window->window() : nullptr;
  return w && w->isFullScreen();
}

// Enters or leaves full screen, remembering whether the window was maximized so leaving restores
// that state.
void TReaderController::setFullScreen(bool on) {
  QWidget* w = c_.window ? c_.window->window() : nullptr;
  if (!w) return;
  if (on && !w->isFullScreen()) {
    // Only a real change of mode records the maximized flag, so asking for full screen twice does
    // not overwrite it.
    wasMaximized_ = w->isMaximized();
    w->showFullScreen();
  } else if (!on && w->isFullScreen()) {
    if (wasMaximized_) w->showMaximized();
    else w->showNormal();
  }
  // Esc leaves full screen wherever the focus is, and still reaches the tools.
  if (on) qApp->installEventFilter(this);
  else qApp->removeEventFilter(this);
  // The menu check follows the requested mode even when the window did not change.
  if (viewActions_.fullScreen) viewActions_.fullScreen->setChecked(on);
}

namespace {
// The document a check opened; the view that shows the book takes it over.
struct CheckedPdf final : OpenedBook {
  // Keeps the engine the check loaded, so `checkedDocument` can hand it to the view instead of
  // parsing the bytes twice.
  explicit CheckedPdf(std::shared_ptr<PdfEngine> e) : engine(std::move(e)) {}
  std::shared_ptr<PdfEngine> engine;
};
}  // namespace

// Checks the bytes with a new engine of their own.
std::shared_ptr<OpenedBook> bytesOpenAsPdf(const std::string& bytes) {
  return bytesOpenAsPdf(std::make_shared<PdfEngine>(), bytes);
}

// Loads the bytes and keeps the engine only if the document has at least one page; a load that
// throws also gives null.
std::shared_ptr<OpenedBook> bytesOpenAsPdf(std::shared_ptr<PdfEngine> engine, const std::string& bytes) {
  try {
    engine->load(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // A document with no pages counts as not a book.
    if (engine->pageCount() <= 0) return nullptr;
    // The page labels are read here, off the window's thread, and kept.
    engine->pageLabels();
    // Checked on a worker, shown on the UI thread.
    if (QCoreApplication* app = QCoreApplication::instance()) engine->moveToThread(app->thread());
    return std::make_shared<CheckedPdf>(std::move(engine));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Reuses the checked engine only when it holds exactly these bytes; otherwise null tells the
// caller to load them anew.
std::shared_ptr<PdfEngine> checkedDocument(const std::shared_ptr<OpenedBook>& opened, const std::string& bytes) {
  const auto* pdf = dynamic_cast<const CheckedPdf*>(opened.get());
  if (pdf && pdf->engine && pdf->engine->holds(bytes.data(), static_cast<qsizetype>(bytes.size())))
    return pdf->engine;
  return nullptr;
}

// The timer is tied to this controller, so Qt drops the retry if the controller is destroyed
// first.
void TReaderController::scheduleReturnRetry(int delayMs, std::uint64_t id) {
  QTimer::singleShot(delayMs, this, [this, id] { reader_.retryReturn(id); });
}

TReaderController::~TReaderController() {
  // Every view still open is closed before the widgets go.
  for (auto& v : views_)
    if (v) v->Close();
}

TPdfControl* TReaderController::view(int tab) const {
  // Any tab outside 0..ReaderTabCount-1, such as the -1 from `activeTab`, has no view.
  return tab >= 0 && tab < ReaderTabCount ? views_[tab].data() : nullptr;
}

QTimer* TReaderController::timer(int tab, ReaderTimer which) const {
  TPdfControl* v = view(tab);
  if (!v) return nullptr;
  // Finds the timer by the exact name `createTimers` gave it, and only among the view's direct
  // children.
  return v->findChild<QTimer*>(QString::fromStdString(tabName(tab)) + timerSuffix(which),
                               Qt::FindDirectChildrenOnly);
}

// A tab holds a book while its sheet has any direct child widget; `closeView` detaches the view at
// once, so the tab counts as free right away.
bool TReaderController::tabHoldsBook(int tab) const {
  if (tab < 0 || tab >= ReaderTabCount) return false;
  return !c_.TabSheet[tab]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

// A hidden tab counts as no tab, so callers get -1 and every view lookup gives null.
int TReaderController::activeTab() const {
  const int i = c_.PageControl1->currentIndex();
  if (i < 0 || i >= ReaderTabCount || !c_.PageControl1->isTabVisible(i)) return -1;
  return i;
}

// Builds the tab's page view and chains the controller's handlers in front of any that
// `onViewCreated` set.
void TReaderController::createView(int tab) {
  auto* v = new TPdfControl(c_.TabSheet[tab]);
  v->setObjectName(QStringLiteral("PDFView%1").arg(tab + 1));
  if (c_.TabSheet[tab]->layout()) c_.TabSheet[tab]->layout()->addWidget(v);
  views_[tab] = v;
  if (onViewCreated) onViewCreated(tab, *v);
  // The earlier handler is captured after `onViewCreated` has run, so both it and the controller's
  // code run on every change.
  auto zoom = v->OnZoomChange;
  v->OnZoomChange = [this, tab, zoom](TPdfControl& c) {
    if (tab == activeTab()) syncZoomBox();
    rememberView(tab);
    if (zoom) zoom(c);
  };
  auto move = v->OnMouseMove;
  v->OnMouseMove = [this, tab, move](TPdfControl& c, QMouseEvent& e) {
    reader_.PDFViewMouseMove(tab);
    if (move) move(c, e);
  };
  auto page = v->OnPageChange;
  v->OnPageChange = [this, tab, page](TPdfControl& c) {
    reader_.PDFViewPageChange(tab);
    // The panel and the bookmark button follow page changes of the active tab only.
    if (c_.sidePanel && tab == activeTab()) c_.sidePanel->setCurrentPage(c.PageIndex());
    if (tab == activeTab()) syncBookmarkButton();
    if (page) page(c);
  };
  v->show();
}

// Makes the tab visible before selecting it, since `activeTab` treats a hidden tab as no tab.
void TReaderController::showTab(int tab, const std::string& caption) {
  c_.PageControl1->setTabVisible(tab, true);
  // "&" in a title is a letter, not a keyboard accelerator.
  QString text = QString::fromStdString(caption);
  // For example, "Tom & Jerry" is shown as "Tom && Jerry", so Qt draws the "&" instead of
  // underlining the next letter.
  c_.PageControl1->setTabText(tab, text.replace(QLatin1Char('&'), QStringLiteral("&&")));
  c_.PageControl1->setTabToolTip(tab, QString::fromStdString(caption));
  updateTabBar();
  // Selecting the tab triggers the `currentChanged` handlers, which refresh the zoom box, panel,
  // menu and bookmarks.
  c_.PageControl1->setCurrentIndex(tab);
  // A book just opened starts with an empty search box of its own; a book
  // already open gets its own text back from the tab switch.
  if (!reader_.registry().settingsOf(tab)) c_.edSearch->clear();
}

// Puts the bytes into the tab's view and throws when there is no view or when the view ends up
// inactive.
void TReaderController::loadDocument(int tab, const std::string& bytes, const std::shared_ptr<OpenedBook>& opened) {
  TPdfControl* v = view(tab);
  if (!v) throw std::runtime_error("no page view");
  if (auto checked = checkedDocument(opened, bytes))
    v->Open(std::move(checked));  // the download's check opened it already
  else
    v->LoadFromStream(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // The exception carries the message shown for a file that did not open.
  if (!v->Active()) throw std::runtime_error("The book file is empty");
  qCDebug(lcReader).noquote() << "book opened in" << c_.TabSheet[tab]->objectName();
  // The keys of the page view work at once.
  if (tab == activeTab()) {
    v->setFocus();
    syncSidePanel();
  }
}

// Frees the tab, hides it, clears any idle notice of that tab and refreshes the panel and
// bookmarks for whichever tab is active now.
void TReaderController::closeView(int tab) {
  if (TPdfControl* v = view(tab)) {
    qCDebug(lcReader).noquote() << "book closed in" << c_.TabSheet[tab]->objectName();
    v->Close();
    v->hide();
    // Out of the tab at once (the tab is free from now on), freed once the
    // current event is over.
    v->setParent(nullptr);
    v->deleteLater();
  }
  // The slot is cleared even when it already held nothing.
  views_[tab] = nullptr;
  c_.PageControl1->setTabVisible(tab, false);
  updateTabBar();
  showIdleWarning(tab, {});
  syncSidePanel();
  syncBookmarks();
  bool any = false;
  // Checks whether any tab still has a view; only then do the page, search and panel widgets keep
  // their contents.
  for (int i = 0; i < ReaderTabCount; ++i) any = any || views_[i];
  if (!any) {
    // An empty reader shows nothing of the book that went back.
    if (c_.edPage) c_.edPage->clear();
    if (c_.edSearch) c_.edSearch->clear();
    if (c_.lblSearchHits) c_.lblSearchHits->clear();
    if (c_.sidePanel) c_.sidePanel->setAnnotations({});
  }
}

// Without a view the page index is 0 and setting it does nothing.
int TReaderController::pageIndex(int tab) const {
  TPdfControl* v = view(tab);
  return v ? v->PageIndex() : 0;
}

void TReaderController::setPageIndex(int tab, int index) {
  if (TPdfControl* v = view(tab)) v->SetPageIndex(index);
}

// Items 0..3 of the zoom box: fit automatically, fit width, 100% and 200%; any other item leaves
// the view unchanged.
void TReaderController::applyZoomItem(int tab, int item) {
  TPdfControl* v = view(tab);
  if (!v) return;
  switch (item) {
    case 0: v->SetScaleMode(TPdfControlScaleMode::smFitAuto); break;
    case 1: v->SetScaleMode(TPdfControlScaleMode::smFitWidth); break;
    case 2:
      v->SetScaleMode(TPdfControlScaleMode::smZoom);
      v->SetZoomPercentage(100);
      break;
    case 3:
      v->SetScaleMode(TPdfControlScaleMode::smZoom);
      v->SetZoomPercentage(200);
      break;
    default: break;
  }
}

void TReaderController::setAllowTextSelection(int tab, bool on) {
  if (TPdfControl* v = view(tab)) v->SetAllowUserTextSelection(on);
}

void TReaderController::setAutoPageChange(int tab, bool on) {
  if (TPdfControl* v = view(tab)) v->SetAutoPageChange(on);
}

void TReaderController::highlightText(int tab, const std::string& keyword) {
  if (TPdfControl* v = view(tab)) v->HightlightText(QString::fromStdString(keyword), false, false);
}

void TReaderController::showSearchMatch(int tab, const SearchMatch& m) {
  if (TPdfControl* v = view(tab)) v->ShowMatch(m.page, m.start, m.length);
}

// Only the active tab's results go to the panel; results for a background tab are dropped here,
// and `syncSidePanel` sends the stored ones later.
void TReaderController::setSearchResults(int tab, const std::vector<SearchMatch>& matches) {
  if (!c_.sidePanel || tab != activeTab()) return;
  std::vector<TReaderSidePanel::SearchRow> rows;
  rows.reserve(matches.size());
  for (const SearchMatch& m : matches)
    rows.push_back({m.page, pageLabelOf(tab, m.page), QString::fromStdString(m.context)});
  c_.sidePanel->setSearchResults(rows);
}

void TReaderController::clearHighlight(int tab) {
  if (TPdfControl* v = view(tab)) v->ClearHighlightText();
}

void TReaderController::repaint(int tab) {
  if (TPdfControl* v = view(tab)) v->Repaint();
}

// Builds the search callbacks for one document; each keyword gives a per-page function, and the
// engine stays alive as long as any of them does.
BookTextSource engineTextSource(std::shared_ptr<PdfEngine> engine) {
  BookTextSource src;
  if (!engine) return src;
  src.pageCount = engine->pageCount();
  // One rule for finding and for marking: FindFolded.
  src.matcher = [engine](const std::string& keyword) {
    // The keyword is converted to a `QString` once, and the returned test only reports whether a
    // page has any match.
    return [engine, kw = QString::fromStdString(keyword)](int page) {
      return !FindFolded(engine->pageText(page), kw).empty();
    };
  };
  src.finder = [engine](const std::string& keyword) {
    return [engine, kw = QString::fromStdString(keyword)](int page) {
      std::vector<SearchMatch> out;
      const QString text = engine->pageText(page);
      for (const PdfTextRange& r : FindFolded(text, kw))
        out.push_back({page, r.start, r.count, MatchContext(text, r.start, r.count).toStdString()});
      return out;
    };
  };
  return src;
}

// A tab without a view gives an empty source.
BookTextSource TReaderController::textSource(int tab) const {
  TPdfControl* v = view(tab);
  return v ? engineTextSource(v->Engine()) : BookTextSource{};
}

// Makes the idle and checking timers of a tab and starts both; each one reports its own name to
// `TimerTick`.
void TReaderController::createTimers(int tab) {
  TPdfControl* v = view(tab);
  if (!v) return;
  for (ReaderTimer which : {ReaderTimer::Idle, ReaderTimer::Checking}) {
    auto* t = new QTimer(v);  // owned by the page view: they go with it
    const QString name = QString::fromStdString(tabName(tab)) + timerSuffix(which);
    t->setObjectName(name);
    t->setInterval(timerIntervalMs);
    // The name is copied into the slot, so `TimerTick` can tell which tab and which timer fired.
    connect(t, &QTimer::timeout, this, [this, name] { reader_.TimerTick(name.toStdString()); });
    t->start();
  }
}

// Nothing happens when the tab has no view or the timer was never created.
void TReaderController::setTimerRunning(int tab, ReaderTimer which, bool running) {
  if (QTimer* t = timer(tab, which)) {
    if (running) t->start();
    else t->stop();
  }
}

void TReaderController::setPageLabel(const std::string& text) { c_.edPage->setText(QString::fromStdString(text)); }

void TReaderController::setZoomBox(int item) { c_.cmbZoom->setCurrentIndex(item); }

std::string TReaderController::searchText() const { return c_.edSearch->text().toStdString(); }

void TReaderController::setSearchText(const std::string& text) { c_.edSearch->setText(QString::fromStdString(text)); }

void TReaderController::setSearchStatus(const std::string& text) {
  if (c_.lblSearchHits) c_.lblSearchHits->setText(QString::fromStdString(text));
}

bool TReaderController::annotViewChecked() const { return c_.AnnotView->isChecked(); }

void TReaderController::setAnnotViewChecked(bool on) { c_.AnnotView->setChecked(on); }

void TReaderController::setAutoPageChecked(bool on) { c_.CheckAutoPage->setChecked(on); }

void TReaderController::setToolActive(AnnotTool tool, bool active) {
  QToolButton* b = nullptr;
  switch (tool) {
    case AnnotTool::Text: b = c_.btnAnnotText; break;
    case AnnotTool::Rect: b = c_.btnAnnotRect; break;
    case AnnotTool::Highlight: b = c_.btnAnnotHighlight; break;
    case AnnotTool::Pen: b = c_.btnAnnotPen; break;
    case AnnotTool::TextSelect: b = c_.btnTextSelect; break;
    // No tool has no button, and its state is left alone.
    case AnnotTool::None: break;
  }
  if (!b) return;
  // 0x0006D0D3 as a Windows colour: red D3, green D0, blue 06.
  const QColor colour = active ? QColor(0xD3, 0xD0, 0x06) : QColor(Qt::black);
  QPalette pal = b->palette();
  pal.setColor(QPalette::ButtonText, colour);
  pal.setColor(QPalette::WindowText, colour);
  b->setPalette(pal);
}

int TReaderController::pageCount(int tab) const {
  TPdfControl* v = view(tab);
  return v ? v->PageCount() : 0;
}

// An empty text hides the notice only when it belongs to this tab, so closing one tab leaves
// another tab's warning in place.
void TReaderController::showIdleWarning(int tab, const std::string& text) {
  if (!c_.idleNotice) return;
  if (text.empty()) {
    if (idleWarningTab_ == tab) {
      c_.idleNotice->hideNotice();
      idleWarningTab_ = -1;
    }
    return;
  }
  idleWarningTab_ = tab;
  // Pressing the notice's button clears the owner and tells the reader to continue in that tab.
  c_.idleNotice->showNotice(QString::fromStdString(text), QStringLiteral("Lanjut membaca"), [this, tab] {
    idleWarningTab_ = -1;
    reader_.ContinueReading(tab);
  });
}

void TReaderController::notify(const QString& text) {
  if (c_.notice) c_.notice->showNotice(text, QString(), nullptr, 2500);
}

// Without a registered book the label is the page number counted from 1, so page 0 gives "1".
QString TReaderController::pageLabelOf(int tab, int page) const {
  TDetailBook* b = reader_.registry().bookOfTab(tab);
  if (!b) return QString::number(page + 1);
  // The labels are cached only once the tab shows a book, so an early call does not store an empty
  // list.
  if (!b->pageLabelsRead && tabHoldsBook(tab)) {
    // Read once: a list asks for every page's label.
    b->pageLabels = pageLabels(tab);
    b->pageLabelsRead = true;
  }
  return QString::fromStdString(PrintedPageLabel(b->pageLabels, page, b->halaman_romawi));
}

std::vector<std::string> TReaderController::pageLabels(int tab) const {
  std::vector<std::string> out;
  TPdfControl* v = view(tab);
  // An inactive view yields an empty list.
  if (!v || !v->Active()) return out;
  for (const QString& l : v->Engine()->pageLabels()) out.push_back(l.toStdString());
  return out;
}

void TReaderController::setPageEntryStatus(const std::string& text) {
  if (!c_.lblPageStatus) return;
  c_.lblPageStatus->setText(QString::fromStdString(text));
  // The label is shown only while it has text.
  c_.lblPageStatus->setVisible(!text.empty());
}

void TReaderController::focusView() {
  if (TPdfControl* v = view(activeTab())) v->setFocus(Qt::OtherFocusReason);
}

void TReaderController::syncZoomBox() {
  TPdfControl* v = view(activeTab());
  if (!v) return;
  // Blocks the box's signals, so setting it here does not set off its change handlers.
  const QSignalBlocker quiet(c_.cmbZoom);
  switch (v->ScaleMode()) {
    // Fit modes map straight to items 0 and 1; a fixed zoom is matched by its text.
    case TPdfControlScaleMode::smFitAuto: c_.cmbZoom->setCurrentIndex(0); return;
    case TPdfControlScaleMode::smFitWidth: c_.cmbZoom->setCurrentIndex(1); return;
    default: break;
  }
  // For example, an effective zoom of 200 gives "200%"; if that is an item, it is selected,
  // otherwise an editable box just shows the text.
  const QString shown = QStringLiteral("%1%").arg(v->EffectiveZoom());
  const int item = c_.cmbZoom->findText(shown);
  if (item >= 0) {
    c_.cmbZoom->setCurrentIndex(item);
    // Only items 0..3, those `applyZoomItem` knows, are stored as the book's zoom choice.
    if (TReaderSettings* s = reader_.registry().settingsOf(activeTab()); s && item <= 3) s->CurrentZoomIndex = item;
  } else if (c_.cmbZoom->isEditable()) {
    c_.cmbZoom->setEditText(shown);
  }
}

void TReaderController::syncSidePanel() {
  if (!c_.sidePanel) return;
  const int tab = activeTab();
  TPdfControl* v = view(tab);
  std::shared_ptr<PdfEngine> engine = v && v->Active() ? v->Engine() : nullptr;
  // A hidden panel takes the book when it is shown: a large book's outline
  // alone takes seconds, and the book's first page comes first.
  if (c_.sidePanel->isHidden()) engine = nullptr;
  // The panel is given a book only when it differs from the one it shows, so the outline is not
  // read again on every call.
  if (engine.get() != c_.sidePanel->book()) {
    c_.sidePanel->setBook(engine, [this, tab](int page) { return pageLabelOf(tab, page); });
    // The results of the book's last search come along.
    if (const TReaderSettings* s = reader_.registry().settingsOf(tab); s && engine && s->SearchCounted)
      setSearchResults(tab, s->SearchMatches);
  }
  if (v) c_.sidePanel->setCurrentPage(v->PageIndex());
}

void TReaderController::showReader() {
  if (c_.showReader) c_.showReader();
}

// Hides the tab bar unless at least one tab is visible.
void TReaderController::updateTabBar() {
  bool any = false;
  for (int i = 0; i < ReaderTabCount; ++i) any = any || c_.PageControl1->isTabVisible(i);
  c_.PageControl1->tabBar()->setVisible(any);
}

// Shows the shared progress dialog for a download and returns the function its worker calls with
// byte counts; the dialog and its poll timer are made on the first call.
ProgressFn TReaderController::beginDownload(const std::string& title, std::function<void()> cancel) {
  // The count lets downloads overlap; only the last `endDownload` hides the dialog, and cancel
  // always stops the most recent download.
  ++downloads_;
  cancelDownload_ = std::move(cancel);
  if (!progress_) {
    progress_ = new QProgressDialog(c_.window);
    progress_->setObjectName(QStringLiteral("DownloadProgress"));
    progress_->setWindowTitle(QStringLiteral("Digital Library Tavirel"));
    progress_->setCancelButtonText(QStringLiteral("Batal"));
    // Stops the download; its chain then closes the window and borrows nothing.
    connect(progress_, &QProgressDialog::canceled, this, [this] {
      if (cancelDownload_) cancelDownload_();
    });
    // Shown at once, and kept open until `endDownload`, whatever value it reaches.
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progressPoll_ = new QTimer(this);
    progressPoll_->setInterval(100);
    connect(progressPoll_, &QTimer::timeout, this, &TReaderController::pollProgress);
  }
  // A fresh state for each download: an older worker writes into its own.
  progressState_ = std::make_shared<Progress>();
  progress_->setLabelText(QStringLiteral("Mengunduh Buku ...\n%1").arg(QString::fromStdString(title)));
  // A range of 0..0 shows a busy bar until the total size is known.
  progress_->setRange(0, 0);
  progress_->setValue(0);
  progress_->show();
  progressPoll_->start();
  std::shared_ptr<Progress> state = progressState_;
  // The returned function writes only into the shared state; the UI reads it every 100 ms in
  // `pollProgress`.
  return [state](std::int64_t done, std::int64_t total) {
    state->done = done;
    state->total = total;
  };
}

void TReaderController::pollProgress() {
  if (!progress_ || !progressState_) return;
  const std::int64_t total = progressState_->total, done = progressState_->done;
  // For example, 512 of 2048 bytes gives 512*1000/2048 = 250, a quarter of the bar; any value
  // above 1000 is cut to 1000.
  if (total > 0) {
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(std::min<std::int64_t>(1000, done * 1000 / total)));
  }
}

void TReaderController::endDownload() {
  if (downloads_ > 0) --downloads_;
  // The dialog stays up while any other download is still running.
  if (downloads_ == 0 && progress_) {
    progressPoll_->stop();
    progress_->hide();
    cancelDownload_ = nullptr;
  }
}

}  // namespace tavirel
