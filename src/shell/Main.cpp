/*
 * Builds the main window: a header of navigation buttons above a stack that switches between two
 * panels. The browser panel holds web panes that are created on first use and share one profile.
 * The reader panel holds the captioned toolbar, overlay notices, the side panel and three book
 * sheets with hidden tabs. An event filter keeps the toolbar in a single row, sizes the side panel
 * on its first show and keeps the notices laid over the page. Start-up runs the constructor, then
 * FormCreate, then FormShow queued after the first show. Closing goes through FormCloseQuery and
 * prepareClose, which abandons the running task and lets go of the session.
 */
#include "Main.h"

#include <algorithm>

#include <QApplication>
#include <QTabBar>
#include <QLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QProcess>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "BrowserPane.h"
#include "PagoraLibs.h"
#include "Platform.h"
#include "ReaderWidgets.h"

namespace tavirel {

namespace {

// A captioned toolbar group: the controls in a row, the caption below (the
// caption goes when the toolbar is short of room).
QWidget* toolGroup(const QString& caption, std::initializer_list<QWidget*> controls, QWidget* parent) {
  auto* box = new QWidget(parent);
  // setToolbarCompact finds groups and captions by these two object names, so they must stay as
  // they are.
  box->setObjectName(QStringLiteral("toolGroup"));
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(6, 2, 6, 2);
  v->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(3);
  for (auto* c : controls) row->addWidget(c);
  v->addLayout(row);
  auto* label = new QLabel(caption, box);
  label->setAlignment(Qt::AlignCenter);
  label->setObjectName(QStringLiteral("toolGroupCaption"));
  v->addWidget(label);
  return box;
}

// A vertical sunken line between toolbar groups.
QFrame* separator(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::VLine);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

}  // namespace

// The text is a single glyph drawn in glyphFont, so the tooltip carries the meaning. The button is
// parented to the main window, and adding it to a layout reparents it.
QToolButton* TFormMain::glyphButton(char16_t glyph, const QString& hint, const QString& name) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(QString(QChar(glyph)));
  b->setFont(glyphFont(14));
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setMinimumSize(32, 30);
  return b;
}

TFormMain::TFormMain(Shell shell, AppState& state, QWidget* parent)
    : QMainWindow(parent),
      AppClosing(state.AppClosing),
      CurrentTask(state.CurrentTask),
      shell_(std::move(shell)),
      state_(state) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Digital Library Tavirel"));
  // The maximise button hint is not in this list.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  // Header
  PanelHeader = new QWidget(central);
  PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
  PanelHeader->setFixedHeight(41);
  auto* h = new QHBoxLayout(PanelHeader);
  h->setContentsMargins(6, 4, 6, 4);
  btnLibrary = glyphButton(0xF00A, QStringLiteral("Daftar Buku"), QStringLiteral("btnLibrary"));
  btnReader = glyphButton(0xF02D, QStringLiteral("Reader Buku"), QStringLiteral("btnReader"));
  btnMyNotes = glyphButton(0xF02E, QStringLiteral("Catatan Saya (Ctrl+Shift+N)"), QStringLiteral("btnMyNotes"));
  btnHelp = glyphButton(0xF059, QStringLiteral("Bantuan"), QStringLiteral("btnHelp"));
  btnAbout = glyphButton(0xF05A, QStringLiteral("Tentang Aplikasi"), QStringLiteral("btnAbout"));
  h->addWidget(btnLibrary);
  h->addWidget(btnReader);
  h->addStretch(1);
  h->addWidget(btnMyNotes);
  h->addWidget(btnHelp);
  h->addWidget(btnAbout);
  v->addWidget(PanelHeader);

  front_ = new QStackedWidget(central);
  v->addWidget(front_, 1);

  // Browser panel with the seven stacked panes.
  panelBrowser = new QStackedWidget(front_);
  panelBrowser->setObjectName(QStringLiteral("panelBrowser"));
  // Without a session the working folder stays empty, and that empty path is what the profile and
  // every pane receive.
  workingFolder_ = shell_.session ? QString::fromStdString(shell_.session->FPath) : QString();
  profile_ = BrowserPane::createProfile(workingFolder_, this);
  front_->addWidget(panelBrowser);

  // Reader panel: toolbar above three tab sheets with hidden tabs.
  PanelReader = new QWidget(front_);
  PanelReader->setObjectName(QStringLiteral("PanelReader"));
  auto* rv = new QVBoxLayout(PanelReader);
  rv->setContentsMargins(0, 0, 0, 0);
  rv->setSpacing(0);
  PanelToolbar = buildToolbar();
  rv->addWidget(PanelToolbar);
  // The notices lie over the top of the page rather than push it down and back.
  ReaderNotice = new TReaderNotice(PanelReader);
  IdleNotice = new TReaderNotice(PanelReader);
  IdleNotice->setObjectName(QStringLiteral("IdleNotice"));
  for (QWidget* n : {static_cast<QWidget*>(IdleNotice), static_cast<QWidget*>(ReaderNotice)}) {
    n->hide();
    n->installEventFilter(this);
  }
  readerSplitter = new QSplitter(Qt::Horizontal, PanelReader);
  readerSplitter->setObjectName(QStringLiteral("readerSplitter"));
  // Neither the side panel nor the page can be dragged down to nothing.
  readerSplitter->setChildrenCollapsible(false);
  sidePanel = new TReaderSidePanel(readerSplitter);
  sidePanel->hide();
  readerSplitter->addWidget(sidePanel);
  PageControl1 = new QTabWidget(readerSplitter);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // With the tab bar hidden, the sheets can be switched only from code.
  PageControl1->tabBar()->hide();
  PageControl1->setDocumentMode(true);
  for (int i = 0; i < 3; ++i) {
    TabSheet[i] = new QWidget(PageControl1);
    const QString name = QStringLiteral("TabSheet%1").arg(i + 1);
    TabSheet[i]->setObjectName(name);
    // Each sheet gets an empty zero-margin layout. A layout is not a widget child, so tabHoldsBook
    // still sees an empty sheet until a book widget is added.
    auto* tl = new QVBoxLayout(TabSheet[i]);
    tl->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(TabSheet[i], name);
  }
  readerSplitter->addWidget(PageControl1);
  readerSplitter->setStretchFactor(0, 0);
  readerSplitter->setStretchFactor(1, 1);
  // These are only initial sizes. The side panel's first show recomputes them in eventFilter.
  readerSplitter->setSizes({220, 800});
  rv->addWidget(readerSplitter, 1);
  // These filters feed eventFilter: toolbar resizes refit the toolbar, page changes re-place the
  // notices, and the side panel's first show sizes the splitter.
  PageControl1->installEventFilter(this);
  PanelToolbar->installEventFilter(this);
  sidePanel->installEventFilter(this);
  // The annotation list's page and kind columns take what they need; the note gets the rest.
  if (QHeaderView* header = sidePanel->annotationList->header()) {
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
  }
  front_->addWidget(PanelReader);
  // On the panel rather than the button, so it works wherever the button sits.
  ExportNotesShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), PanelReader);
  // Fires only while focus is inside the reader panel.
  ExportNotesShortcut->setContext(Qt::WidgetWithChildrenShortcut);
  nameControlsForScreenReaders(PanelHeader);
  nameControlsForScreenReaders(PanelReader);

  setCentralWidget(central);

  connect(btnLibrary, &QToolButton::clicked, this, [this] {
    front_->setCurrentWidget(panelBrowser);
    // Focus moves as well, so keyboard input goes to the browser panel.
    panelBrowser->setFocus();
  });
  connect(btnReader, &QToolButton::clicked, this, [this] { front_->setCurrentWidget(PanelReader); });
  connect(btnAbout, &QToolButton::clicked, this, [this] {
    // The about and help callbacks are optional; when they are empty, the button does nothing.
    if (shell_.showAbout) shell_.showAbout();
  });
  const auto help = [this] {
    if (shell_.showHelp) shell_.showHelp();
  };
  connect(btnHelp, &QToolButton::clicked, this, help);
  // The platform's standard help key opens the same help as the button.
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, help);
  // This shortcut has the default window-wide context, unlike the export shortcut.
  MyNotesShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);

  // Chromium1 starts at the loading page; the others would start at
  // about:blank and are made when first used.
  if (shell_.session) chromium(Pane::Chromium1)->loadLocalFile(workingFolder_ + QStringLiteral("/loading.html"));
  else chromium(Pane::Chromium1);
  FormCreate();
}

// Only clears AppClosing; the start-page task is started later, by FormShow.
void TFormMain::FormCreate() {
  // The client configuration was fetched in the background while the splash
  // was up; a failed fetch left its failure envelope, which the start-page
  // task reports.
  AppClosing = false;
}

TFormMain::~TFormMain() = default;

QWidget* TFormMain::buildToolbar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("PanelToolbar"));
  bar->setAutoFillBackground(true);
  QPalette pal = bar->palette();
  // A light grey fill, drawn because autoFillBackground is on.
  pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
  bar->setPalette(pal);
  // One row always: when it is short of room the captions and the check
  // boxes' texts go (their hints stay) and the fields get narrower.
  bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(4, 2, 4, 2);
  h->setSpacing(2);

  btnReturn = glyphButton(0xF00C, QStringLiteral("Tutup Buku Dan Kembalikan Ke Rak"), QStringLiteral("btnReturn"));
  btnBookmark = glyphButton(0xF02E, QStringLiteral("Tandai Halaman Ini (Ctrl+D)"), QStringLiteral("btnBookmark"));
  btnInfo = glyphButton(0xF129, QStringLiteral("Info Buku dan Daftar Pustaka"), QStringLiteral("btnInfo"));
  btnExportNotes = glyphButton(0xF56E, QStringLiteral("Ekspor Catatan (Ctrl+Shift+E)"), QStringLiteral("btnExportNotes"));
  cmbZoom = new QComboBox(bar);
  cmbZoom->setObjectName(QStringLiteral("cmbZoom"));
  cmbZoom->addItems({QStringLiteral("Default"), QStringLiteral("Fit Width"), QStringLiteral("100%"),
                     QStringLiteral("200%")});
  cmbZoom->setMinimumWidth(100);
  // Editable so that it can show any scale (Ctrl+wheel, Ctrl+Plus) and take a typed one.
  cmbZoom->setEditable(true);
  // Typed or shown scales are not added to the list of items.
  cmbZoom->setInsertPolicy(QComboBox::NoInsert);
  cmbZoom->setToolTip(QStringLiteral("Zoom (Ctrl+Plus / Ctrl+Minus / Ctrl+0)"));
  cmbZoom->setAccessibleName(QStringLiteral("Zoom"));
  btnView = glyphButton(0xF06E, QStringLiteral("Tampilan (halaman, putar, mode malam, layar penuh)"),
                        QStringLiteral("btnView"));
  CheckAutoPage = new QCheckBox(QStringLiteral("Otomatis"), bar);
  CheckAutoPage->setObjectName(QStringLiteral("CheckAutoPage"));
  CheckAutoPage->setToolTip(QStringLiteral("Ganti halaman otomatis saat menggulir"));
  btnPrevious = glyphButton(0xF053, QStringLiteral("Halaman Sebelumnya"), QStringLiteral("btnPrevious"));
  edPage = new QLineEdit(bar);
  edPage->setObjectName(QStringLiteral("edPage"));
  edPage->setFixedWidth(120);  // room for a printed label with its position, "xxiv (24/2415)"
  edPage->setAlignment(Qt::AlignCenter);
  edPage->setToolTip(QStringLiteral("Ketik nomor halaman lalu Enter: 12 atau iv (nomor cetak), 15/230 (urutan)"));
  edPage->setAccessibleName(QStringLiteral("Nomor Halaman"));
  btnNext = glyphButton(0xF054, QStringLiteral("Halaman Berikutnya"), QStringLiteral("btnNext"));
  lblPageStatus = new QLabel(bar);
  lblPageStatus->setObjectName(QStringLiteral("lblPageStatus"));
  // Red status text, hidden until something shows it.
  lblPageStatus->setStyleSheet(QStringLiteral("color: #b00020;"));
  lblPageStatus->hide();
  btnTextSelect = glyphButton(0xF246, QStringLiteral("Aktifkan Pemilihan Teks"), QStringLiteral("btnTextSelect"));
  btnCopy = glyphButton(0xF0C5, QStringLiteral("Salin Teks Dengan Sitasi (Ctrl+C)"), QStringLiteral("btnCopy"));
  btnSidePanel = glyphButton(0xF0C9, QStringLiteral("Daftar Isi, Halaman dan Anotasi"), QStringLiteral("btnSidePanel"));
  AnnotView = new QCheckBox(QStringLiteral("Tampilkan Anotasi"), bar);
  AnnotView->setObjectName(QStringLiteral("AnnotView"));
  AnnotView->setToolTip(QStringLiteral("Tampil / Sembunyikan Anotasi"));
  btnAnnotSettings = glyphButton(0xF013, QStringLiteral("Setting Warna Anotasi"), QStringLiteral("btnAnnotSettings"));
  // Drawn as a bold letter rather than a glyph. Its accessible name is set here explicitly.
  btnAnnotHighlight = new QToolButton(bar);
  btnAnnotHighlight->setObjectName(QStringLiteral("btnAnnotHighlight"));
  btnAnnotHighlight->setText(QStringLiteral("H"));
  btnAnnotHighlight->setFont(QFont(QStringLiteral("Times New Roman"), 14, QFont::Bold));
  btnAnnotHighlight->setToolTip(QStringLiteral("Aktifkan Mode Highlight"));
  btnAnnotHighlight->setAutoRaise(true);
  btnAnnotHighlight->setMinimumSize(32, 30);
  btnAnnotHighlight->setAccessibleName(QStringLiteral("Aktifkan Mode Highlight"));
  btnAnnotRect = glyphButton(0xF247, QStringLiteral("Aktifkan Anotasi Kotak"), QStringLiteral("btnAnnotRect"));
  btnAnnotPen = glyphButton(0xF303, QStringLiteral("Aktifkan Anotasi Pulpen"), QStringLiteral("btnAnnotPen"));
  btnAnnotText = glyphButton(0xF27A, QStringLiteral("Aktifkan Anotasi Komentar"), QStringLiteral("btnAnnotText"));
  btnAnnotDelete = glyphButton(0xF2ED, QStringLiteral("Hapus Anotasi Yang Telah Dibuat ( Dobel Klik Pada Anotasi)"),
                               QStringLiteral("btnAnnotDelete"));
  edSearch = new QLineEdit(bar);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  edSearch->setMinimumWidth(160);
  edSearch->setToolTip(QStringLiteral("Kata yang dicari di buku ini"));
  edSearch->setAccessibleName(QStringLiteral("Pencarian"));
  btnSearchPrevious = glyphButton(0xF077, QStringLiteral("Cari Sebelumnya"), QStringLiteral("btnSearchPrevious"));
  btnSearchNext = glyphButton(0xF078, QStringLiteral("Cari Berikutnya"), QStringLiteral("btnSearchNext"));
  lblSearchHits = new QLabel(bar);
  lblSearchHits->setObjectName(QStringLiteral("lblSearchHits"));
  lblSearchHits->setAccessibleName(QStringLiteral("Hasil pencarian"));
  lblSearchHits->setToolTip(QStringLiteral("Hasil pencarian"));

  // Groups appear left to right in this order. The bookmark group is also kept as a member.
  h->addWidget(toolGroup(QStringLiteral("Selesai Baca"), {btnReturn}, bar));
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Panel"), {btnSidePanel}, bar));
  groupBookmark = toolGroup(QStringLiteral("Bookmark"), {btnBookmark}, bar);
  h->addWidget(groupBookmark);
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Info Buku"), {btnInfo}, bar));
  h->addWidget(toolGroup(QStringLiteral("Ekspor Catatan"), {btnExportNotes}, bar));
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Zoom"), {cmbZoom}, bar));
  h->addWidget(toolGroup(QStringLiteral("Tampilan"), {btnView}, bar));
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Scroll Mode"), {CheckAutoPage}, bar));
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Navigasi Halaman"), {btnPrevious, edPage, btnNext, lblPageStatus}, bar));
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Pilih Teks"), {btnTextSelect, btnCopy}, bar));
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Anotasi"),
                         {AnnotView, btnAnnotSettings, btnAnnotHighlight, btnAnnotRect, btnAnnotPen, btnAnnotText,
                          btnAnnotDelete},
                         bar));
  h->addWidget(separator(bar));
  h->addWidget(toolGroup(QStringLiteral("Pencarian"), {edSearch, btnSearchPrevious, btnSearchNext, lblSearchHits}, bar));
  // The trailing stretch keeps the groups packed to the left.
  h->addStretch(1);
  return bar;
}

// Returns early when the mode is unchanged, so repeated resizes cost nothing. Compact mode hides
// every caption, clears the two check boxes' texts and narrows margins, fields and every tool
// button on the toolbar. Leaving compact mode sets the full values again.
void TFormMain::setToolbarCompact(bool compact) {
  if (compact == toolbarCompact_) return;
  toolbarCompact_ = compact;
  for (auto* caption : PanelToolbar->findChildren<QLabel*>(QStringLiteral("toolGroupCaption")))
    caption->setVisible(!compact);
  for (auto* group : PanelToolbar->findChildren<QWidget*>(QStringLiteral("toolGroup")))
    group->layout()->setContentsMargins(compact ? 2 : 6, 2, compact ? 2 : 6, 2);
  CheckAutoPage->setText(compact ? QString() : QStringLiteral("Otomatis"));
  AnnotView->setText(compact ? QString() : QStringLiteral("Tampilkan Anotasi"));
  cmbZoom->setMinimumWidth(compact ? 76 : 100);
  edPage->setFixedWidth(compact ? 66 : 90);
  edSearch->setMinimumWidth(compact ? 96 : 160);
  for (auto* b : PanelToolbar->findChildren<QToolButton*>()) b->setMinimumSize(compact ? QSize(26, 26) : QSize(32, 30));
}

void TFormMain::fitToolbar() {
  // The full width is measured only in full mode. The compact layout's smaller hint would
  // otherwise make the toolbar flip between modes. activate() brings the layout up to date before
  // its hint is read. For example, a full hint of 1400 on a 1200-wide toolbar goes compact, and
  // widening to 1450 returns to full.
  if (!toolbarCompact_) {
    PanelToolbar->layout()->activate();
    toolbarFullWidth_ = PanelToolbar->layout()->sizeHint().width();
  }
  setToolbarCompact(toolbarFullWidth_ > PanelToolbar->width());
  // The height follows the hint of whichever mode is now in force.
  PanelToolbar->setFixedHeight(PanelToolbar->layout()->sizeHint().height());
}

// Stacks the visible notices from the top of the page down, IdleNotice first. Each is as wide as
// PageControl1 and as tall as its height for that width (or its size hint), never less than its
// minimum. The page's rectangle is mapped into PanelReader because the notices are PanelReader's
// children. For example, with the page at y 60 and a 40-high idle notice, the reader notice starts
// at 100.
void TFormMain::placeNotices() {
  if (!PageControl1 || !PanelReader || !ReaderNotice || !IdleNotice) return;
  const QRect page(PageControl1->mapTo(PanelReader, QPoint(0, 0)), PageControl1->size());
  int y = page.top();
  for (TReaderNotice* n : {IdleNotice, ReaderNotice}) {
    if (n->isHidden()) continue;
    const int h = n->hasHeightForWidth() ? n->heightForWidth(page.width()) : n->sizeHint().height();
    n->setGeometry(page.left(), y, page.width(), std::max(h, n->minimumSizeHint().height()));
    n->raise();
    y += n->height();
  }
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  // The side panel first opens at a fifth of the reader's width, within bounds, so
  // that a scaled or small window keeps most of its width for the page.
  if (watched == sidePanel && event->type() == QEvent::Show && readerSplitter && !sidePanelSized_) {
    // Sized only once, so later shows keep whatever the member dragged.
    sidePanelSized_ = true;
    const int total = readerSplitter->width();
    // Wide enough for the names of all its tabs, never more than a third.
    const int tabsWidth = sidePanel->tabs->tabBar()->sizeHint().width() + 2;
    // The side width is the largest of a fifth, the tab-bar width and min(180, a third), capped at
    // a third. At 1000 wide with 150 for the tabs: max(200, 150, 180) is 200 and the cap is 333,
    // so the side is 200. At 300 wide: max(60, 150, 100) is 150, capped to 100.
    const int side = std::min(std::max({total / 5, tabsWidth, std::min(180, total / 3)}), std::max(total / 3, 1));
    readerSplitter->setSizes({side, std::max(1, total - side - readerSplitter->handleWidth())});
  }
  switch (event->type()) {
    case QEvent::Resize:
      // After a toolbar refit, execution falls through so the page and notices are re-placed as
      // well.
      if (watched == PanelToolbar && PanelToolbar) fitToolbar();
      [[fallthrough]];
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::LayoutRequest:
      if (watched == PageControl1 || watched == ReaderNotice || watched == IdleNotice)
        QMetaObject::invokeMethod(this, [this] { placeNotices(); }, Qt::QueuedConnection);
      // A notice that has just been shown is also placed at once, besides the queued placement.
      if (event->type() == QEvent::Show && (watched == ReaderNotice || watched == IdleNotice)) placeNotices();
      break;
    default: break;
  }
  // The base result is returned, so no watched event is swallowed here.
  return QMainWindow::eventFilter(watched, event);
}

BrowserPane* TFormMain::chromium(Pane pane) {
  // Pane values start at 1, so Chromium1 is slot 0. at() throws std::out_of_range for a value
  // outside the array.
  BrowserPane*& slot = panes_.at(static_cast<std::size_t>(static_cast<int>(pane) - 1));
  if (!slot) {
    slot = new BrowserPane(
        pane, profile_, workingFolder_,
        [this](Pane from, const ProcessMessage& m) {
          // messageHandler_ is read when each message arrives, so a handler set after the pane
          // exists still receives its messages.
          if (messageHandler_) messageHandler_(from, m);
        },
        panelBrowser);
    panelBrowser->addWidget(slot);
  }
  return slot;
}

void TFormMain::ShowBrowserPane(Pane pane) {
  front_->setCurrentWidget(panelBrowser);
  panelBrowser->setCurrentWidget(chromium(pane));
}

void TFormMain::loadFile(Pane pane, const std::string& localPath) {
  chromium(pane)->loadLocalFile(QString::fromStdString(localPath));
}

void TFormMain::reload(Pane pane) { chromium(pane)->reloadPage(); }

void TFormMain::runScript(Pane pane, const std::string& script) {
  chromium(pane)->runScript(QString::fromStdString(script));
}

// Unlike chromium(), this never creates a pane.
bool TFormMain::hasPane(Pane pane) const {
  return panes_.at(static_cast<std::size_t>(static_cast<int>(pane) - 1)) != nullptr;
}

void TFormMain::setHeaderVisible(bool visible) { PanelHeader->setVisible(visible); }

bool TFormMain::tabHoldsBook(int index) const {
  // Any direct child widget counts as a book. at() throws for an index outside 0 to 2.
  return !TabSheet.at(index)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

void TFormMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // FormShow runs after the first show only, not when the window is shown again.
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the show has been painted, as the start-up order expects.
  QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
}

void TFormMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  // A minimised window's pages are hidden to their scripts, as a hidden
  // pane's are: the banners stop turning and nothing paints for nobody.
  const bool minimised = windowState() & Qt::WindowMinimized;
  for (BrowserPane* pane : panes_)
    if (pane) pane->page()->setVisible(!minimised && pane->isVisible());
}

void TFormMain::FormShow() {
  if (state_.UpdateAccepted) {
    // The updater is started detached with the update URL as its only argument. close() still
    // passes through closeEvent and FormCloseQuery.
    const QString updater = QString::fromStdString(platform::executableFolder() + "/" +
                                                   platform::updaterProgramName());
    QProcess::startDetached(updater, {QString::fromStdString(state_.UpdateUrl)});
    close();
    return;
  }
  ShowBrowserPane(Pane::Chromium1);
  chromium(Pane::Chromium1)->setFocus();
  const std::string loading = shell_.session ? shell_.session->filePath("loading.html") : std::string();
  // Without a session or without the file, the member is asked to restart. Ok closes the window;
  // Cancel leaves it open on Chromium1.
  if (!loading.empty() && QFileInfo::exists(QString::fromStdString(loading))) {
    loadFile(Pane::Chromium1, loading);
    // The header stays hidden while the loading page is up.
    setHeaderVisible(false);
    startStartPageTask();
  } else if (shell_.dialogs->message(DialogKind::Confirmation, "Harap mulai ulang aplikasi ini",
                                     DialogButtons::OkCancel) == DialogAnswer::Ok) {
    close();
  }
}

void TFormMain::startStartPageTask() {
  // Without a task runner, no start-page task is started and the login page is never rendered from
  // here.
  if (!shell_.tasks) return;
  CurrentTask = startTask(
      *shell_.tasks, "StartPage", Json::object(), [](TaskHandle&) {},
      [this](TaskHandle&) {
        // The completion does nothing if the window is closing or the session is gone. It compares
        // "code" with the string "200": a match renders the login page, and anything else shows
        // the configuration's "msg" as an error.
        CurrentTask.reset();
        if (AppClosing || !shell_.session) return;
        const Json& config = shell_.session->FClientJson;
        if (jstr(config, "code") == "200") {
          if (renderLoginPage) renderLoginPage();
        } else {
          shell_.dialogs->message(DialogKind::Error, "Error : " + jstr(config, "msg"));
        }
      });
}

bool TFormMain::FormCloseQuery() {
  // The first sheet found holding a book decides, and the window then stays open either way.
  // Without a closeWithBooks callback it only warns. With one, Ok hands over to that callback,
  // which does the returning and the closing.
  for (int i = 0; i < 3; ++i) {
    if (!tabHoldsBook(i)) continue;
    if (!closeWithBooks) {
      shell_.dialogs->message(
          DialogKind::Warning,
          "Harap kembalikan terlebih dahulu semua buku yang anda baca sebelum menutup aplikasi ini");
      return false;
    }
    // Every book goes back through the return path, then the client closes.
    if (shell_.dialogs->message(DialogKind::Confirmation, CloseWithBooksQuestion, DialogButtons::OkCancel) ==
        DialogAnswer::Ok)
      closeWithBooks();
    return false;
  }
  // The optional confirmClose callback can still refuse once no book is open.
  if (confirmClose && !confirmClose()) return false;
  prepareClose();
  return true;
}

void TFormMain::prepareClose() {
  // AppClosing is set first, so a start-page completion that still arrives returns early.
  AppClosing = true;
  if (CurrentTask) {
    CurrentTask->abandon();
    CurrentTask.reset();
  }
  if (onClosing) onClosing();
  // The session stays with its owner; the window is done with it.
  shell_.session = nullptr;
}

void TFormMain::closeWithoutQuestions() {
  // prepareClose runs only once. Setting closing_ makes closeEvent accept without asking any
  // questions.
  if (!closing_) {
    prepareClose();
    closing_ = true;
  }
  close();
}

void TFormMain::closeEvent(QCloseEvent* e) {
  if (closing_) {
    e->accept();
    return;
  }
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  // prepareClose has already run inside FormCloseQuery. closing_ makes any later close event
  // accept straight away.
  closing_ = true;
  e->accept();
}

}  // namespace tavirel
