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
#include <QUrl>

#include "About.h"
#include "AnnotationWiring.h"
#include "AssetUnpack.h"
#include "Citation.h"
#include "EksporCatatan.h"
#include "ForgotPass.h"
#include "HelpWindow.h"
#include "InfoBuku.h"
#include "Main.h"
#include "MessageDispatcher.h"
#include "NotebookExport.h"
#include "NotebookPages.h"
#include "Pages.h"
#include "PagoraLibs.h"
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

TClientApp::~TClientApp() {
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
  // Returns that waited for a valid token go with the new one.
  hooks.signedIn = [r] { r->retryPendingReturnsNow(); };

  dispatcher_ = std::make_unique<TMessageDispatcher>(session, state_, *main_, dialogs_, tasks_, std::move(hooks));
  main_->onClosing = [this, r] {
    r->closeAll();
    // The client ends with its main window: the account, help and other
    // windows still open go with it rather than keep it running.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != main_.get() && w->isVisible()) w->hide();
  };
  main_->confirmClose = [r] { return r->confirmClose(); };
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
                          std::make_shared<PdfNotebookPages>(view->Engine())};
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
