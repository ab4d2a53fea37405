#include "AssetUnpack.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace tavirel {

void unpackAssets(const std::string& folder) {
  const QString root = QStringLiteral(":/assets");
  const QDir target(QString::fromStdString(folder));
  if (!QFileInfo(root).isDir()) throw std::runtime_error("The built-in web assets are missing");
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString src = it.next();
    const QString rel = src.mid(root.size() + 1);
    const QString dst = target.filePath(rel);
    if (!QDir().mkpath(QFileInfo(dst).absolutePath()))
      throw std::runtime_error("Cannot create folder for " + dst.toStdString());
    QFile in(src);
    QFile out(dst);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw std::runtime_error("Cannot write " + dst.toStdString() + ": " + out.errorString().toStdString());
    if (out.write(in.readAll()) < 0)
      throw std::runtime_error("Cannot write " + dst.toStdString() + ": " + out.errorString().toStdString());
  }
}

}  // namespace tavirel
