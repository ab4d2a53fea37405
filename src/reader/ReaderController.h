#pragma once
// The reader on the main window's widgets: page views in the three tab
// sheets, the toolbar's signals, the tabs' one-second timers and the download
// progress. The rules themselves are TReader's.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "BookKeeping.h"
#include "PdfControl.h"
#include "Reader.h"
#include "ReaderWidgets.h"

class QAction;
class QProgressDialog;
class QShortcut;
class QTimer;

namespace tavirel {

// The controls the reader works with.
struct ReaderControls {
  QTabWidget* PageControl1 = nullptr;
  std::array<QWidget*, ReaderTabCount> TabSheet{};
  QToolButton* btnReturn = nullptr;
  QComboBox* cmbZoom = nullptr;
  QCheckBox* CheckAutoPage = nullptr;
  QToolButton* btnPrevious = nullptr;
  QLineEdit* edPage = nullptr;
  QToolButton* btnNext = nullptr;
  QToolButton* btnTextSelect = nullptr;
  QCheckBox* AnnotView = nullptr;
  QToolButton* btnAnnotHighlight = nullptr;
  QToolButton* btnAnnotRect = nullptr;
  QToolButton* btnAnnotPen = nullptr;
  QToolButton* btnAnnotText = nullptr;
  QLineEdit* edSearch = nullptr;
  QToolButton* btnSearchPrevious = nullptr;
  QToolButton* btnSearchNext = nullptr;
  QLabel* lblSearchHits = nullptr;
  // Optional: beside the page box, why an entry went nowhere.
  QLabel* lblPageStatus = nullptr;
  // Optional: the button of the "Tampilan" menu.
  QToolButton* btnView = nullptr;
  // Optional: the toolbar's bookmark button (the same as Ctrl+D).
  QToolButton* btnBookmark = nullptr;
  // Optional: the side panel with its toolbar toggle, and the notice bars
  // for short confirmations and for the idle warning.
  TReaderSidePanel* sidePanel = nullptr;
  QToolButton* btnSidePanel = nullptr;
  TReaderNotice* notice = nullptr;
  TReaderNotice* idleNotice = nullptr;
  // Puts PanelReader in front.
  std::function<void()> showReader;
  // Parent of the download progress window.
  QWidget* window = nullptr;
};

// The controls of a main window that has members of these names.
template <class W>
ReaderControls readerControlsOf(W& w) {
  ReaderControls c;
  c.PageControl1 = w.PageControl1;
  for (int i = 0; i < ReaderTabCount; ++i) c.TabSheet[i] = w.TabSheet[i];
  c.btnReturn = w.btnReturn;
  c.cmbZoom = w.cmbZoom;
  c.CheckAutoPage = w.CheckAutoPage;
  c.btnPrevious = w.btnPrevious;
  c.edPage = w.edPage;
  c.btnNext = w.btnNext;
  c.btnTextSelect = w.btnTextSelect;
  c.AnnotView = w.AnnotView;
  c.btnAnnotHighlight = w.btnAnnotHighlight;
  c.btnAnnotRect = w.btnAnnotRect;
  c.btnAnnotPen = w.btnAnnotPen;
  c.btnAnnotText = w.btnAnnotText;
  c.edSearch = w.edSearch;
  c.btnSearchPrevious = w.btnSearchPrevious;
  c.btnSearchNext = w.btnSearchNext;
  c.lblSearchHits = w.lblSearchHits;
  if constexpr (requires { w.sidePanel; }) {
    c.sidePanel = w.sidePanel;
    c.btnSidePanel = w.btnSidePanel;
    c.notice = w.ReaderNotice;
    c.idleNotice = w.IdleNotice;
  }
  if constexpr (requires { w.lblPageStatus; }) c.lblPageStatus = w.lblPageStatus;
  if constexpr (requires { w.btnView; }) c.btnView = w.btnView;
  if constexpr (requires { w.btnBookmark; }) c.btnBookmark = w.btnBookmark;
  auto* reader = w.btnReader;
  c.showReader = [reader] { reader->click(); };
  c.window = &w;
  return c;
}

// The page texts of an open book for the in-book search, read through the
// engine's per-page text cache (safe from a worker thread).
BookTextSource engineTextSource(std::shared_ptr<PdfEngine> engine);

class TReaderController final : public QObject, public IReaderView {
  Q_OBJECT
 public:
  TReaderController(ReaderControls controls, TPagoraLib& session, AppState& state, IPanes& panes,
                    IDialogs& dialogs, ITasks& tasks, QObject* parent = nullptr);
  ~TReaderController() override;

  TReader& reader() { return reader_; }
  // The page view of a tab, or null.
  TPdfControl* view(int tab) const;
  // Called when a tab's page view is made, before its book is loaded: other
  // parts connect their pointer, key and paint events here. Pointer movement
  // and page changes reach the reader whatever is connected.
  std::function<void(int tab, TPdfControl&)> onViewCreated;
  // Saves the active book's notebook; set up by the shell. The toolbar, the
  // shortcut and anything else in the reader that offers the export call this.
  std::function<void()> exportNotebook;
  // Where each book's view is kept for the member and given back when the
  // same member borrows it again; null keeps nothing.
  IBookKeeping* keeping = nullptr;
  // Interval of the reading timers (1000 ms; tests and demos speed it up).
  int timerIntervalMs = 1000;

  // IReaderView
  bool tabHoldsBook(int tab) const override;
  int activeTab() const override;
  void createView(int tab) override;
  void showTab(int tab, const std::string& caption) override;
  void loadDocument(int tab, const std::string& bytes, const std::shared_ptr<OpenedBook>& opened) override;
  void closeView(int tab) override;
  int pageIndex(int tab) const override;
  void setPageIndex(int tab, int index) override;
  void applyZoomItem(int tab, int item) override;
  void setAllowTextSelection(int tab, bool on) override;
  void setAutoPageChange(int tab, bool on) override;
  void highlightText(int tab, const std::string& keyword) override;
  void showSearchMatch(int tab, const SearchMatch& match) override;
  void setSearchResults(int tab, const std::vector<SearchMatch>& matches) override;
  void clearHighlight(int tab) override;
  void repaint(int tab) override;
  BookTextSource textSource(int tab) const override;
  void createTimers(int tab) override;
  void setTimerRunning(int tab, ReaderTimer timer, bool running) override;
  void setPageLabel(const std::string& text) override;
  void setZoomBox(int item) override;
  std::string searchText() const override;
  void setSearchText(const std::string& text) override;
  void setSearchStatus(const std::string& text) override;
  bool annotViewChecked() const override;
  void setAnnotViewChecked(bool on) override;
  void setAutoPageChecked(bool on) override;
  void setToolActive(AnnotTool tool, bool active) override;
  void showReader() override;
  int pageCount(int tab) const override;
  std::vector<std::string> pageLabels(int tab) const override;
  void setPageEntryStatus(const std::string& text) override;
  void showIdleWarning(int tab, const std::string& text) override;
  ProgressFn beginDownload(const std::string& title, std::function<void()> cancel) override;
  void endDownload() override;
  void scheduleReturnRetry(int delayMs, std::uint64_t id) override;

  QProgressDialog* progressDialog() const { return progress_; }
  QTimer* timer(int tab, ReaderTimer which) const;
  // The zoom box shows the scale the active tab's page is drawn at.
  void syncZoomBox();
  // The side panel follows the active tab's book and page.
  void syncSidePanel();
  // A short notice under the toolbar (e.g. after a copy).
  void notify(const QString& text);
  // The view mode of a tab's book (layout, rotation, night), to keep and give back.
  TPdfViewState viewState(int tab) const;
  void setViewState(int tab, const TPdfViewState& state);
  // After the member changed a tab's view mode (e.g. to remember it for the book).
  std::function<void(int tab, const TPdfViewState&)> onViewStateChanged;
  // The "Tampilan" menu's actions, by what they do (tests and the help text).
  struct ViewActions {
    QAction *singlePage = nullptr, *continuous = nullptr, *twoPages = nullptr, *coverAlone = nullptr,
            *rotateRight = nullptr, *rotateLeft = nullptr, *night = nullptr, *fullScreen = nullptr;
  };
  const ViewActions& viewActions() const { return viewActions_; }
  bool fullScreen() const;
  void setFullScreen(bool on);

  // Ctrl+D: marks the page shown in the active tab, or unmarks it.
  void toggleBookmark();
  // Marks or unmarks a page of a tab's book; the list, the store and the
  // notebook follow.
  void setBookmark(int tab, int page, bool on);
  QAction* bookmarkAction() const { return bookmarkAction_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 public:

  // The printed label of a tab's page, for lists.
  QString pageLabelOf(int tab, int page) const;

 private:
  struct Progress {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
  };
  void updateTabBar();
  void pollProgress();
  void buildViewMenu();
  void syncViewMenu();
  void changeViewState(const std::function<void(TPdfViewState&)>& change);
  void focusView();
  // The tab's view as the member left it goes to `keeping`.
  void rememberView(int tab);
  // What `keeping` holds for the book just opened in the tab.
  void restoreKept(int tab);
  void buildBookmarks();
  // The "Penanda" list and the toolbar button follow the active tab.
  void syncBookmarks();
  void syncBookmarkButton();
  QAction* bookmarkAction_ = nullptr;
  int idleWarningTab_ = -1;
  ViewActions viewActions_;
  bool wasMaximized_ = false;

  ReaderControls c_;
  TReader reader_;
  std::array<QPointer<TPdfControl>, ReaderTabCount> views_{};
  int downloads_ = 0;
  QProgressDialog* progress_ = nullptr;
  QTimer* progressPoll_ = nullptr;
  std::shared_ptr<Progress> progressState_;
  std::function<void()> cancelDownload_;
};

// Whether bytes open as a PDF (any thread): the document opened to find out,
// handed to the UI thread, or null. Showing the book then does not parse it again.
std::shared_ptr<OpenedBook> bytesOpenAsPdf(const std::string& bytes);
// The same with an engine whose helpers were started ahead (PdfEngine::prepare).
std::shared_ptr<OpenedBook> bytesOpenAsPdf(std::shared_ptr<PdfEngine> engine, const std::string& bytes);
// The document a check opened, if it was opened from exactly these bytes.
std::shared_ptr<PdfEngine> checkedDocument(const std::shared_ptr<OpenedBook>& opened, const std::string& bytes);

}  // namespace tavirel
