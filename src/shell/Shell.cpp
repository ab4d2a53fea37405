#include "Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>

#include "ForgotPass.h"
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
  main.setMessageHandler([d = w->dispatcher.get()](Pane from, const ProcessMessage& m) {
    d->ProcessMessageReceived(from, m);
  });
  return w;
}

}  // namespace tavirel
