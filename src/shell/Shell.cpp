#include "Shell.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>

#include "ForgotPass.h"
#include "Citation.h"
#include "InfoBuku.h"
#include "Main.h"
#include "ReaderController.h"
#include "ServiceAccountBackend.h"
#include "UserRegister.h"
#include "MessageDispatcher.h"
#include "PagoraLibs.h"
#include "ServiceClient.h"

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

struct SecondaryWindows {
  std::unique_ptr<TFormRegistrasi> registrasi;
  std::unique_ptr<TFormForgotPass> forgotPass;
  std::unique_ptr<TReaderController> reader;
  std::unique_ptr<TFormInfoBuku> infoBuku;
  std::unique_ptr<TMessageDispatcher> dispatcher;
};

std::shared_ptr<SecondaryWindows> createSecondaryWindows(TFormMain& main, TPagoraLib& session, IDialogs& dialogs,
                                                         ITasks& tasks) {
  auto w = std::make_shared<SecondaryWindows>();
  // The account windows talk to the service through a snapshot taken when they open.
  w->registrasi = std::make_unique<TFormRegistrasi>(
      dialogs, tasks, std::make_shared<ServiceAccountBackend>(session.context()), nullptr);
  w->forgotPass = std::make_unique<TFormForgotPass>(
      dialogs, tasks, std::make_shared<ServiceAccountBackend>(session.context()), nullptr);

  TMessageDispatcher::Hooks hooks;
  hooks.openRegistration = [&session, r = w->registrasi.get()] {
    r->setClientConfig(session.FClientJson);
    r->show();
    r->raise();
  };
  hooks.openForgotPass = [f = w->forgotPass.get()] {
    f->show();
    f->raise();
  };
  hooks.openUrl = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };

  w->reader = std::make_unique<TReaderController>(readerControlsOf(main), session, main, dialogs, tasks);
  TReader* r = &w->reader->reader();
  hooks.openBookCount = [r] { return r->OpenBookCount(); };
  hooks.startBookDownload = [r] { r->startBookDownload(); };
  hooks.borrowDetailResult = [r](const std::string& m, TaskHandle& t) { r->borrowDetailResult(m, t); };

  w->dispatcher = std::make_unique<TMessageDispatcher>(session, main, dialogs, tasks, std::move(hooks));
  w->dispatcher->bindShell(main.CurrentTask, main.AppClosing);
  r->bindSearchState(w->dispatcher->SearchBusy, w->dispatcher->SearchHitPage, w->dispatcher->SearchHitKeyword);
  r->bindShell(main.AppClosing);
  main.onClosing = [r] { r->closeAll(); };

  // Book info window and copy with citation on the active book.
  TReaderController* rc = w->reader.get();
  w->infoBuku = std::make_unique<TFormInfoBuku>(dialogs, nullptr);
  w->infoBuku->infoBook = [rc]() -> const TDetailBook* {
    return rc->reader().registry().bookOfTab(rc->activeTab());
  };
  QObject::connect(main.btnInfo, &QToolButton::clicked, w->infoBuku.get(), [i = w->infoBuku.get()] {
    if (i->infoBook() == nullptr) return;
    i->show();
    i->raise();
  });
  rc->onViewCreated = [rc, &dialogs](int tab, TPdfControl& view) {
    view.OnKeyUp = [rc, tab, &dialogs, previous = view.OnKeyUp](TPdfControl& v, QKeyEvent& e) {
      if (previous) previous(v, e);
      if (!isCopyKey(static_cast<std::uint16_t>(e.key()), e.modifiers().testFlag(Qt::ControlModifier))) return;
      try {
        const TDetailBook* book = rc->reader().registry().bookOfTab(tab);
        TReaderSettings* state = rc->reader().registry().settingsOf(tab);
        if (!book || !state || !v.HasSelection()) return;
        const CopyOutcome out =
            copyWithCitation(*book, state->TextCopyObject, v.PageIndex(), v.SelText().toStdString());
        if (out.clipboard) QGuiApplication::clipboard()->setText(QString::fromStdString(*out.clipboard));
      } catch (const std::exception& ex) {
        dialogs.error(std::string(CopyErrorPrefix) + ex.what());
      }
    };
  };
  main.setMessageHandler([d = w->dispatcher.get()](Pane from, const ProcessMessage& m) {
    d->ProcessMessageReceived(from, m);
  });
  return w;
}

}  // namespace tavirel
