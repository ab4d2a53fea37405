#pragma once
// The whole client put together: the session and the shared state, the
// splash, the main window, the windows created after it, and the wiring
// between the folders. main() and the end-to-end tests start the client
// through TClientApp.
#include <functional>
#include <memory>
#include <string>

#include "AnnotationWiring.h"
#include "AppState.h"
#include "Json.h"
#include "Ports.h"
#include "ServiceClient.h"
#include "Tasks.h"

namespace tavirel {

class TFormMain;
class TFormSplash;
class TFormAbout;
class TFormHelp;
class TFormBookmark;
class TFormRegistrasi;
class TFormForgotPass;
class TFormInfoBuku;
class TFormEksporCatatan;
class TFormCatatanSaya;
class TNotebookExport;
class TReaderController;
class TMessageDispatcher;
class TPagoraLib;
class StoreWriter;
class ExitSignals;

// Loads the icon font and the sans font packed into the executable and makes
// the sans font the application's default.
void loadApplicationFonts();

// Copy with citation in the reader: the copy keys of every page view (acting
// when pressed) and the toolbar's copy button, with a short notice.
void wireCopyWithCitation(TFormMain& main, TReaderController& reader, IDialogs& dialogs);
// Read aloud: the "Bacakan" button, its keys and its bar.
void wireReadAloud(TFormMain& main, TReaderController& reader, IDialogs& dialogs);

// The version check's request.
std::function<Json(const ServiceContext&)> versionCheckWorker();

class TClientApp {
 public:
  TClientApp(IDialogs& dialogs, ITasks& tasks);
  ~TClientApp();
  TClientApp(const TClientApp&) = delete;
  TClientApp& operator=(const TClientApp&) = delete;

  // Shows the splash (session and working folder, version check) and creates
  // the windows behind it, then returns: `started` runs from the event loop
  // once the check has ended, with false when the program must end (a
  // refused build, or the splash closed). Runs at most once.
  void start(std::function<void(bool ok)> started);
  // Hides the splash, lets it go and shows the main window maximised.
  void showMain();
  // Ends the client the normal way without asking (a signal, the desktop
  // session's end, or the member chose to return everything and close):
  // every open book goes back through the return path, what does not reach
  // the service in time stays owed in the local store, the working folder
  // goes, and the event loop ends with 0. The process is gone at most 5 s
  // from the call, whatever a worker or the network is doing.
  void closeWithoutQuestions();
  // The member confirmed closing: the rest may take 5 s at most. Only where
  // `boundedExit` is set (the program itself; a test process lives on).
  void armExitDeadline();
  bool boundedExit = false;
  // What the program does at start: SIGTERM, SIGINT, SIGHUP and the desktop
  // session's end close without questions, and every exit is bounded.
  void closeOnSystemRequests();
  // The local store, or null when it cannot be used.
  StoreWriter* store() { return store_.get(); }

  TFormMain& main() { return *main_; }
  TPagoraLib& session() { return *session_; }
  AppState& state() { return state_; }
  TMessageDispatcher& dispatcher() { return *dispatcher_; }
  TReaderController& reader() { return *reader_; }
  TFormRegistrasi& registrasi() { return *registrasi_; }
  TFormForgotPass& forgotPass() { return *forgotPass_; }
  TFormInfoBuku& infoBuku() { return *infoBuku_; }
  TFormHelp& help() { return *help_; }
  // The notebook export of the active book (toolbar, shortcut, annotation list).
  TNotebookExport& notebookExport() { return *notebookExport_; }
  TFormEksporCatatan& eksporCatatan() { return *eksporCatatan_; }
  // "Catatan Saya": the signed-in member's notes of every book on this machine.
  TFormCatatanSaya& catatanSaya() { return *catatanSaya_; }

 private:
  void createWindows();
  // Goes on once the windows exist and the splash has finished.
  void continueStart();
  void openStore();
  void wireMyNotes();
  void tellStoreProblem(const std::string& text);
  // Returns every open book, then calls `then` once no return is sending any
  // more or `waitMs` has passed (what is left stays owed in the store).
  void returnAllThen(int waitMs, std::function<void()> then);

  IDialogs& dialogs_;
  ITasks& tasks_;
  // Declared before the windows, so that they go after every one that uses them.
  std::unique_ptr<TPagoraLib> session_;
  // Shared with the exit deadline, which flushes it from its own thread.
  std::shared_ptr<StoreWriter> store_;
  bool storeProblemTold_ = false;
  bool closingNow_ = false;
  std::unique_ptr<ExitSignals> exitSignals_;
  AppState state_;
  std::unique_ptr<TFormSplash> splash_;
  std::function<void(bool)> started_;
  std::unique_ptr<TFormMain> main_;
  std::unique_ptr<TFormRegistrasi> registrasi_;
  std::unique_ptr<TFormInfoBuku> infoBuku_;
  TFormEksporCatatan* eksporCatatan_ = nullptr;  // a child of the main window
  TFormCatatanSaya* catatanSaya_ = nullptr;      // a child of the main window
  std::unique_ptr<TNotebookExport> notebookExport_;
  AnnotationWindowsPtr annotations_;
  std::unique_ptr<TFormBookmark> bookmark_;
  std::unique_ptr<TFormForgotPass> forgotPass_;
  std::unique_ptr<TFormAbout> about_;
  std::unique_ptr<TFormHelp> help_;
  std::unique_ptr<TReaderController> reader_;
  std::unique_ptr<TMessageDispatcher> dispatcher_;
};

}  // namespace tavirel
