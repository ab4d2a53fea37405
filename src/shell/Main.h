#pragma once
// The main window: header, the seven browser panes, and the reader panel with
// its toolbar and three book tabs.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <array>
#include <functional>

#include "AppState.h"
#include "Ports.h"
#include "QtLook.h"
#include "ProcessMessage.h"
#include "Tasks.h"

class QShortcut;
class QWebEngineProfile;
class QSplitter;

namespace tavirel {

class BrowserPane;
class TPagoraLib;
class TReaderNotice;
class TReaderSidePanel;

inline constexpr const char* CloseWithBooksQuestion =
    "Masih ada buku yang sedang anda baca. Kembalikan semua dan keluar?\n\nSetiap buku dikembalikan beserta "
    "halaman terakhir, anotasi dan salinan teksnya; yang belum sampai ke server disimpan di komputer ini dan "
    "dikirim setelah anda masuk kembali.";

class TFormMain final : public QMainWindow, public IPanes {
  Q_OBJECT
 public:
  struct Shell {
    TPagoraLib* session = nullptr;
    IDialogs* dialogs = nullptr;
    ITasks* tasks = nullptr;
    std::function<void()> showAbout;
    // The help page ("?" and F1).
    std::function<void()> showHelp;
  };
  // The session and the shared state outlive the window.
  TFormMain(Shell shell, AppState& state, QWidget* parent = nullptr);
  ~TFormMain() override;

  // IPanes
  void showPane(Pane pane) override { ShowBrowserPane(pane); }
  void loadFile(Pane pane, const std::string& localPath) override;
  void reload(Pane pane) override;
  void runScript(Pane pane, const std::string& script) override;
  void setHeaderVisible(bool visible) override;
  bool hasPane(Pane pane) const override;

  void ShowBrowserPane(Pane pane);
  // The pane, made on first use: a pane nobody has asked for yet would only
  // hold about:blank, at some megabytes each.
  BrowserPane* chromium(Pane pane);
  // Whether the pane has been made yet.
  bool paneCreated(Pane pane) const { return panes_[static_cast<int>(pane) - 1] != nullptr; }
  // Where every pane's messages go.
  void setMessageHandler(std::function<void(Pane, const ProcessMessage&)> h) { messageHandler_ = std::move(h); }
  // Whether the tab sheet (0..2) holds a book.
  bool tabHoldsBook(int index) const;

  // The shared state's closing flag and catalogue request, by their names.
  bool& AppClosing;
  TaskPtr& CurrentTask;

  // Header
  QWidget* PanelHeader;
  QToolButton* btnLibrary;
  QToolButton* btnReader;
  QToolButton* btnHelp;
  QToolButton* btnAbout;
  // "Catatan Saya": the member's notes of every book; Ctrl+Shift+N anywhere does the same.
  QToolButton* btnMyNotes;
  QShortcut* MyNotesShortcut;
  // Browser panel
  QStackedWidget* panelBrowser;
  // Reader panel
  QWidget* PanelReader = nullptr;
  QWidget* PanelToolbar = nullptr;
  QToolButton* btnReturn;
  QWidget* groupBookmark;
  QToolButton* btnBookmark = nullptr;
  QToolButton* btnInfo;
  // Saves the open book's notebook; Ctrl+Shift+E anywhere in the reader does the same.
  QToolButton* btnExportNotes;
  QShortcut* ExportNotesShortcut;
  QComboBox* cmbZoom;
  // The "Tampilan" menu: page layouts, rotation, night mode, full screen.
  QToolButton* btnView;
  QCheckBox* CheckAutoPage;
  QToolButton* btnPrevious;
  QLineEdit* edPage;
  QToolButton* btnNext;
  // Beside the page box: an entry that names no page of the book.
  QLabel* lblPageStatus;
  QToolButton* btnTextSelect;
  // Copy with citation, beside the text selection.
  QToolButton* btnCopy;
  // Shows and hides the side panel (contents, pages, annotations).
  QToolButton* btnSidePanel;
  QCheckBox* AnnotView;
  QToolButton* btnAnnotSettings;
  QToolButton* btnAnnotHighlight;
  QToolButton* btnAnnotRect;
  QToolButton* btnAnnotPen;
  QToolButton* btnAnnotText;
  QToolButton* btnAnnotDelete;
  QLineEdit* edSearch;
  QToolButton* btnSearchPrevious;
  QToolButton* btnSearchNext;
  QLabel* lblSearchHits;  // "n dari m"
  QTabWidget* PageControl1 = nullptr;
  std::array<QWidget*, 3> TabSheet{};
  QSplitter* readerSplitter;
  TReaderSidePanel* sidePanel;
  // Short confirmations, and the warning before an idle book goes back.
  TReaderNotice* ReaderNotice = nullptr;
  TReaderNotice* IdleNotice = nullptr;

  // Runs after the window is first shown (the start-page task's page writer is
  // given by whoever sets up the catalogue side).
  std::function<void()> renderLoginPage;
  // Frees the reader's registries and page views when a close is allowed.
  std::function<void()> onClosing;
  // Asked once no tab holds a book: false keeps the window open (returns
  // still on their way that the member wants to wait for).
  std::function<bool()> confirmClose;
  // The member chose to return every open book and close.
  std::function<void()> closeWithBooks;
  // Closes without a question (the close path has been decided elsewhere).
  void closeWithoutQuestions();


  // Whether the toolbar shows its controls without captions and texts, for want of room.
  bool toolbarCompact() const { return toolbarCompact_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void prepareClose();
  void startStartPageTask();
  QWidget* buildToolbar();
  void setToolbarCompact(bool compact);
  void fitToolbar();
  void placeNotices();
  QToolButton* glyphButton(char16_t glyph, const QString& hint, const QString& name);

  Shell shell_;
  AppState& state_;
  QStackedWidget* front_;
  QWebEngineProfile* profile_;
  QString workingFolder_;
  std::array<BrowserPane*, PaneCount> panes_{};
  std::function<void(Pane, const ProcessMessage&)> messageHandler_;
  bool shownOnce_ = false;
  bool toolbarCompact_ = false;
  bool sidePanelSized_ = false;
  int toolbarFullWidth_ = 0;
  bool closing_ = false;
};

}  // namespace tavirel
