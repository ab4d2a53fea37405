#include "Shell.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <ctime>
#include <map>

#include "About.h"
#include "AnnotationWiring.h"
#include "AssetUnpack.h"
#include "CatatanSaya.h"
#include "Citation.h"
#include "EksporCatatan.h"
#include "ExitSignals.h"
#include "LocalStore.h"
#include "ForgotPass.h"
#include "HelpWindow.h"
#include "InfoBuku.h"
#include "Main.h"
#include "MessageDispatcher.h"
#include "MyNotes.h"
#include "NotebookExport.h"
#include "NotebookKeeper.h"
#include "NotebookPages.h"
#include "Pages.h"
#include "PagoraLibs.h"
#include "Platform.h"
#include "QtPorts.h"
#include "ReaderController.h"
#include "ServiceAccountBackend.h"
#include "ServiceClient.h"
#include "Splash.h"
#include "UserRegister.h"

namespace tavirel {

void loadApplicationFonts() {
  QString sans;
  QDirIterator it(QStringLiteral(":/assets/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (sans.isEmpty() && !families.isEmpty() && !families.first().contains(QLatin1String("Awesome")) &&
        !families.first().contains(QLatin1String("Glyphicons")))
      sans = families.first();
  }
  if (!sans.isEmpty()) {
    QFont f(sans, 9);
    QApplication::setFont(f);
  }
}

std::function<Json(const ServiceContext&)> versionCheckWorker() {
  return [](const ServiceContext& ctx) { return service::checkAppVersionRequest(ctx); };
}

TClientApp::TClientApp(IDialogs& dialogs, ITasks& tasks) : dialogs_(dialogs), tasks_(tasks) {}

namespace {

constexpr auto ExitBound = std::chrono::milliseconds(5000);
// What the close path waits for returns, inside the bound: the rest is the
// windows' and the store's.
constexpr int ReturnsWaitMs = 4000;

std::string storeUnusableText(const std::string& detail) {
  return "Penyimpanan catatan di komputer ini tidak dapat digunakan, sehingga anotasi, salinan teks dan "
         "halaman terakhir buku yang anda baca hanya disimpan di memori sampai buku dikembalikan. Periksa "
         "ruang disk dan hak akses folder data aplikasi. (" + detail + ")";
}

std::string storeRecreatedText(const std::string& detail) {
  return "Berkas penyimpanan catatan di komputer ini rusak. Berkas tersebut telah disisihkan (tidak dihapus) "
         "dan penyimpanan baru digunakan. (" + detail + ")";
}

}  // namespace

TClientApp::~TClientApp() {
  exitSignals_.reset();
  // The windows go before the session and the state they use.
  notebookExport_.reset();
  dispatcher_.reset();
  reader_.reset();
  annotations_.reset();
  // The windows the main window parents go before it would delete them.
  registrasi_.reset();
  infoBuku_.reset();
  bookmark_.reset();
  forgotPass_.reset();
  about_.reset();
  help_.reset();
  main_.reset();
  splash_.reset();
}

void TClientApp::start(std::function<void(bool)> started) {
  started_ = std::move(started);
  TFormSplash::Setup setup;
  setup.dialogs = &dialogs_;
  setup.tasks = &tasks_;
  setup.createSession = [this] {
    session_ = std::make_unique<TPagoraLib>(unpackAssets, &dialogs_);
    return session_.get();
  };
  setup.checkVersion = versionCheckWorker();
  setup.fetchConfig = [](const ServiceContext& ctx) { return service::getClientJson(ctx); };
  splash_ = std::make_unique<TFormSplash>(std::move(setup));
  splash_->show();
  // Painted before the windows are built, which takes a moment.
  QCoreApplication::processEvents();

  createWindows();
  // The start goes on from the event loop, once, never inside one of the
  // splash's own completions.
  if (splash_->completed)
    QMetaObject::invokeMethod(splash_.get(), [this] { continueStart(); }, Qt::QueuedConnection);
  else
    QObject::connect(splash_.get(), &TFormSplash::finished, splash_.get(), [this] { continueStart(); },
                     Qt::QueuedConnection);
}

void TClientApp::continueStart() {
  if (!started_) return;
  state_.UpdateAccepted = splash_->UpdateAccepted;
  state_.UpdateUrl = splash_->UpdateUrl;
  auto started = std::move(started_);
  started_ = nullptr;
  started(!splash_->terminateRequested);
}

void TClientApp::showMain() {
  if (splash_) {
    splash_->hide();
    // Its work is done; it is not deleted inside one of its own calls.
    splash_.release()->deleteLater();
  }
  // Without a window manager "maximised" alone would leave the default size.
  if (auto* screen = QGuiApplication::primaryScreen()) main_->setGeometry(screen->availableGeometry());
  main_->showMaximized();
}

void TClientApp::createWindows() {
  TFormMain::Shell shell;
  shell.session = session_.get();
  shell.dialogs = &dialogs_;
  shell.tasks = &tasks_;
  shell.showAbout = [this] {
    about_->show();
    about_->raise();
    about_->activateWindow();
  };
  shell.showHelp = [this] {
    help_->show();
    help_->raise();
    help_->activateWindow();
  };
  main_ = std::make_unique<TFormMain>(std::move(shell), state_);
  if (auto* qt = dynamic_cast<QtDialogs*>(&dialogs_)) qt->setParent(main_.get());
  TPagoraLib& session = *session_;
  main_->renderLoginPage = [this, &session] { renderLoginHtmlFile(session, *main_, dialogs_, Pane::Chromium1); };

  // The account windows talk to the service through a snapshot taken now:
  // nobody is signed in while they are used.
  // Every window belongs to the main window, so none can drop behind it.
  registrasi_ = std::make_unique<TFormRegistrasi>(
      dialogs_, tasks_, std::make_shared<ServiceAccountBackend>(session.context()), main_.get());

  reader_ = std::make_unique<TReaderController>(readerControlsOf(*main_), session, state_, *main_, dialogs_, tasks_);
  openStore();
  reader_->reader().journal = store_.get();
  reader_->keeping = store_.get();
  annotations_ = createAnnotationWindows(*main_, *reader_, dialogs_);
  infoBuku_ = std::make_unique<TFormInfoBuku>(dialogs_, main_.get());
  bookmark_ = std::make_unique<TFormBookmark>(main_.get());
  forgotPass_ = std::make_unique<TFormForgotPass>(
      dialogs_, tasks_, std::make_shared<ServiceAccountBackend>(session.context()), main_.get());
  about_ = std::make_unique<TFormAbout>(main_.get());
  help_ = std::make_unique<TFormHelp>(main_.get());

  TMessageDispatcher::Hooks hooks;
  hooks.openRegistration = [this, &session] {
    registrasi_->setClientConfig(session.FClientJson);
    registrasi_->show();
    registrasi_->raise();
  };
  hooks.openForgotPass = [this] {
    forgotPass_->show();
    forgotPass_->raise();
  };
  hooks.openUrl = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
  TReader* r = &reader_->reader();
  hooks.openBookCount = [r] { return r->OpenBookCount(); };
  hooks.startBookDownload = [r] { r->startBookDownload(); };
  hooks.borrowDetailResult = [r](const std::string& m, TaskHandle& t) { r->borrowDetailResult(m, t); };
  // Returns that waited for a valid token go with the new one, and what an
  // earlier run left owed for this member goes too.
  hooks.signedIn = [r] {
    r->retryPendingReturnsNow();
    r->recoverOwedWork();
  };
  hooks.returnAllBooks = [this](std::function<void()> then) { returnAllThen(10000, std::move(then)); };
  // Signed out: every open book becomes an owed return of its member (sent
  // now where the token still holds, else after that member's next sign-in).
  hooks.signedOut = [this, r] {
    r->returnAllOpen();
    // The next member must not see this one's notes.
    if (catatanSaya_) catatanSaya_->hide();
  };
  r->onStockChanged = [this](const std::string& id) {
    if (dispatcher_) dispatcher_->stockChanged(id);
  };
  r->onAuthFailed = [this] {
    if (dispatcher_) dispatcher_->signedOutByService();
  };

  dispatcher_ = std::make_unique<TMessageDispatcher>(session, state_, *main_, dialogs_, tasks_, std::move(hooks));
  main_->onClosing = [this, r] {
    armExitDeadline();
    r->closeAll();
    // The client ends with its main window: the account, help and other
    // windows still open go with it rather than keep it running.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != main_.get() && w->isVisible()) w->hide();
  };
  main_->confirmClose = [r] { return r->confirmClose(); };
  main_->closeWithBooks = [this] { closeWithoutQuestions(); };
  main_->setMessageHandler([d = dispatcher_.get()](Pane from, const ProcessMessage& m) {
    d->ProcessMessageReceived(from, m);
  });

  // Book info window and copy with citation on the active book.
  TReaderController* rc = reader_.get();
  infoBuku_->infoBook = [rc]() -> const TDetailBook* { return rc->reader().registry().bookOfTab(rc->activeTab()); };
  QObject::connect(main_->btnInfo, &QToolButton::clicked, infoBuku_.get(), [i = infoBuku_.get()] {
    if (i->infoBook() == nullptr) return;
    i->show();
    i->raise();
    i->activateWindow();
  });

  // The notebook of the active book: a copy of its documents and its engine
  // go to the worker, so returning the book meanwhile changes nothing.
  eksporCatatan_ = new TFormEksporCatatan(main_.get());
  notebookExport_ = std::make_unique<TNotebookExport>(dialogs_, tasks_);
  notebookExport_->activeBook = [rc]() -> std::optional<NotebookSource> {
    const int tab = rc->activeTab();
    const TDetailBook* book = rc->reader().registry().bookOfTab(tab);
    const TReaderSettings* state = rc->reader().registry().settingsOf(tab);
    TPdfControl* view = rc->view(tab);
    if (!book || !state || !view) return std::nullopt;
    return NotebookSource{*book, state->AnnotationObject, state->TextCopyObject,
                          std::make_shared<PdfNotebookPages>(view->Engine()), state->Bookmarks};
  };
  notebookExport_->chooseStyle = [d = eksporCatatan_](const TDetailBook& book, std::optional<CiteStyle>& style) {
    return d->choose(book, style);
  };
  notebookExport_->busyChanged = [button = main_->btnExportNotes](bool busy) {
    button->setEnabled(!busy);
    if (busy) QApplication::setOverrideCursor(Qt::BusyCursor);
    else QApplication::restoreOverrideCursor();
  };
  rc->exportNotebook = [exporter = notebookExport_.get()] { exporter->exportNotebook(); };
  QObject::connect(main_->btnExportNotes, &QToolButton::clicked, main_.get(), [rc] { rc->exportNotebook(); });
  QObject::connect(main_->ExportNotesShortcut, &QShortcut::activated, main_.get(), [rc] { rc->exportNotebook(); });
  // The annotation list offers the same export beside its delete button.
  auto* panelExport = new QPushButton(QStringLiteral("Ekspor Catatan"));
  panelExport->setObjectName(QStringLiteral("btnPanelExportNotes"));
  panelExport->setToolTip(QStringLiteral("Ekspor Catatan (Ctrl+Shift+E)"));
  panelExport->setAccessibleName(QStringLiteral("Ekspor Catatan"));
  main_->sidePanel->addAnnotationAction(panelExport);
  QObject::connect(panelExport, &QPushButton::clicked, main_.get(), [rc] { rc->exportNotebook(); });

  wireCopyWithCitation(*main_, *rc, dialogs_);
  wireReadAloud(*main_, *rc, dialogs_);
  wireMyNotes();
}

void TClientApp::wireMyNotes() {
  TReaderController* rc = reader_.get();
  TPagoraLib& session = *session_;
  // Each book's notebook goes to the store whenever its annotations or copies
  // change and once more at the return. The words under new marks are read
  // from the book on a worker while it is open; the return keeps at once,
  // reading only marks made since, as the book closes right after.
  auto shown = std::make_shared<std::map<std::string, std::size_t>>();
  std::shared_ptr<NotebookKeeper> keeper;
  if (store_) keeper = std::make_shared<NotebookKeeper>(store_, tasks_);
  rc->reader().onWork = [rc, shown, keeper](int tab, const TDetailBook& book, const TReaderSettings& s, bool returning) {
    if (!keeper || s.Member.empty()) return;
    std::string marks;
    for (int page : s.Bookmarks) marks += std::to_string(page) + ',';
    const std::size_t made =
        std::hash<std::string>{}(s.AnnotationObject.dump() + '\n' + s.TextCopyObject.dump() + '\n' + marks);
    const std::string key = s.Member + '\n' + book.id;
    if (!returning) {
      if (auto it = shown->find(key); it != shown->end() && it->second == made) return;
    }
    (*shown)[key] = made;
    NotebookKeeper::Work w{s.Member, book, s.AnnotationObject, s.TextCopyObject, nullptr, returning, !returning,
                           static_cast<std::int64_t>(std::time(nullptr)), s.Bookmarks};
    if (TPdfControl* view = rc->view(tab)) w.pages = std::make_shared<PdfNotebookPages>(view->Engine());
    try {
      keeper->keep(std::move(w));
    } catch (const std::exception& e) {
      qWarning("%s", (std::string("notebook not kept: ") + e.what()).c_str());
    }
  };

  catatanSaya_ = new TFormCatatanSaya(dialogs_, tasks_, main_.get());
  catatanSaya_->shelf = store_.get();
  // An open list shows a notebook as soon as it is kept.
  if (keeper)
    keeper->onKept = [w = catatanSaya_](const std::string&, const std::string&) {
      if (w->isVisible()) w->refresh();
    };
  catatanSaya_->member = [&session] { return session.FUserId; };
  const auto tabOf = [rc](const std::string& idKonten) {
    for (int t = 0; t < ReaderTabCount; ++t)
      if (const TDetailBook* b = rc->reader().registry().bookOfTab(t); b && b->id == idKonten) return t;
    return -1;
  };
  catatanSaya_->onLoan = [tabOf](const std::string& idKonten) { return tabOf(idKonten) >= 0; };
  catatanSaya_->openAt = [rc, tabOf](const std::string& idKonten, int page) {
    const int tab = tabOf(idKonten);
    const TDetailBook* book = rc->reader().registry().bookOfTab(tab);
    if (!book) return;
    rc->showReader();
    rc->showTab(tab, book->judul);
    rc->setPageIndex(tab, page);
  };
  const auto openMyNotes = [w = catatanSaya_] { w->open(); };
  QObject::connect(main_->btnMyNotes, &QToolButton::clicked, catatanSaya_, openMyNotes);
  QObject::connect(main_->MyNotesShortcut, &QShortcut::activated, catatanSaya_, openMyNotes);
}

void TClientApp::openStore() {
  const std::string data = platform::appDataFolder();
  LocalStore::OpenResult r = data.empty() ? LocalStore::OpenResult{nullptr, LocalStore::Opened::Unusable,
                                                                    "no data folder"}
                                          : LocalStore::open(data + "/store");
  if (r.how != LocalStore::Opened::Ok) qWarning("%s", (std::string("local store: ") + r.detail).c_str());
  if (r.how == LocalStore::Opened::Unusable) {
    tellStoreProblem(storeUnusableText(r.detail));
    return;
  }
  if (r.how == LocalStore::Opened::Recreated) tellStoreProblem(storeRecreatedText(r.detail));
  store_ = std::make_shared<StoreWriter>(std::move(r.store));
  // A disk that fills up later: said once, from the window's thread.
  QObject* context = main_.get();
  store_->onFailure = [this, context](const std::string& why) {
    qWarning("%s", (std::string("local store: ") + why).c_str());
    QMetaObject::invokeMethod(context, [this, why] { tellStoreProblem(storeUnusableText(why)); },
                              Qt::QueuedConnection);
  };
}

void TClientApp::tellStoreProblem(const std::string& text) {
  if (storeProblemTold_) return;
  storeProblemTold_ = true;
  // Once the window is up, never in the middle of the start.
  QTimer::singleShot(0, main_.get(), [this, text] {
    if (!state_.AppClosing) dialogs_.warning(text);
  });
}

void TClientApp::armExitDeadline() {
  if (!boundedExit) return;
  std::shared_ptr<StoreWriter> store = store_;
  const std::string folder = session_ ? session_->FPath : std::string();
  tavirel::armExitDeadline(ExitBound - std::chrono::milliseconds(300), [store, folder] {
    qWarning("exit deadline reached: ending now");
    if (store) store->flush(std::chrono::milliseconds(200));
    if (!folder.empty()) platform::deleteDirectory(folder);
  });
}

void TClientApp::closeOnSystemRequests() {
  boundedExit = true;
  exitSignals_ = std::make_unique<ExitSignals>();
  QObject::connect(exitSignals_.get(), &ExitSignals::received, exitSignals_.get(), [this](int sig) {
    qInfo("signal %d: closing", sig);
    closeWithoutQuestions();
  });
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  QObject::connect(app, &QGuiApplication::commitDataRequest, exitSignals_.get(), [this] { closeWithoutQuestions(); });
  QObject::connect(app, &QCoreApplication::aboutToQuit, exitSignals_.get(), [this] { armExitDeadline(); });
}

void TClientApp::returnAllThen(int waitMs, std::function<void()> then) {
  TReader& r = reader_->reader();
  r.returnAllOpen();
  auto* poll = new QTimer(main_.get());
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QObject::connect(poll, &QTimer::timeout, main_.get(), [poll, clock, &r, waitMs, then = std::move(then)] {
    // What has not got through by then stays owed for this member.
    if (r.ReturnsInFlight() > 0 && clock->elapsed() < waitMs) return;
    poll->stop();
    poll->deleteLater();
    QApplication::restoreOverrideCursor();
    then();
  });
  poll->start(50);
}

void TClientApp::closeWithoutQuestions() {
  if (closingNow_) return;
  closingNow_ = true;
  armExitDeadline();
  if (!main_ || !reader_) {
    QCoreApplication::exit(0);
    return;
  }
  // No message box opens from here on; the returns go on without them.
  state_.AppClosing = true;
  returnAllThen(ReturnsWaitMs, [this] {
    if (store_) store_->flush(std::chrono::milliseconds(300));
    main_->closeWithoutQuestions();
    QCoreApplication::exit(0);
  });
}

void wireCopyWithCitation(TFormMain& main, TReaderController& reader, IDialogs& dialogs) {
  TReaderController* rc = &reader;
  IDialogs* d = &dialogs;
  // Copy with citation of a tab's selection: the copy key of its page view
  // (when pressed) and the copy button of the toolbar.
  auto copySelection = [rc, d](int tab) {
    TPdfControl* v = rc->view(tab);
    if (!v) return;
    try {
      const TDetailBook* book = rc->reader().registry().bookOfTab(tab);
      TReaderSettings* state = rc->reader().registry().settingsOf(tab);
      if (!book || !state) return;
      if (!v->HasSelection()) {
        rc->notify(QStringLiteral("Pilih teks terlebih dahulu, lalu salin"));
        return;
      }
      const CopyOutcome out = copyWithCitation(*book, state->TextCopyObject, v->PageIndex(), v->SelText().toStdString());
      rc->reader().workChanged(tab);
      if (out.clipboard) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(*out.clipboard));
        rc->notify(QStringLiteral("Disalin dengan sitasi (Halaman : %1)").arg(QString::fromStdString(out.label)));
      } else {
        rc->notify(QStringLiteral("Dicatat (Halaman : %1)").arg(QString::fromStdString(out.label)));
      }
    } catch (const std::exception& ex) {
      d->error(std::string(CopyErrorPrefix) + ex.what());
    }
  };
  QObject::connect(main.btnCopy, &QToolButton::clicked, rc,
                   [rc, copySelection] { copySelection(rc->activeTab()); });
  auto previousViewCreated = rc->onViewCreated;
  rc->onViewCreated = [previousViewCreated, copySelection](int tab, TPdfControl& view) {
    if (previousViewCreated) previousViewCreated(tab, view);
    view.OnCopyKey = [tab, copySelection, previous = view.OnCopyKey](TPdfControl& v) {
      if (previous) previous(v);
      copySelection(tab);
    };
  };
}

}  // namespace tavirel
