#include "Shell.h"

#include <QApplication>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>

#include "Main.h"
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

struct SecondaryWindows {};

std::shared_ptr<SecondaryWindows> createSecondaryWindows(TFormMain&, TPagoraLib&, IDialogs&, ITasks&) {
  return std::make_shared<SecondaryWindows>();
}

}  // namespace tavirel
