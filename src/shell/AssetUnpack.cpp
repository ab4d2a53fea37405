/*
 * Copies every file under the :/assets resource folder into a target folder and keeps the
 * subfolder layout. Folders and files it creates are readable and writable by their owner alone.
 * makePrivatePath creates the missing folders on each file's path one segment at a time, so that
 * every new folder gets owner-only permissions. unpackAssets then writes each file, truncating any
 * that already exists. The first failure throws std::runtime_error naming the path.
 */
#include "AssetUnpack.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace tavirel {
namespace {

constexpr QFileDevice::Permissions OwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the folders from `root` down to `path`, each for its owner alone.
void makePrivatePath(const QDir& root, const QString& path) {
  const QString rel = root.relativeFilePath(path);
  QString at = root.absolutePath();
  // A relative path such as "css/fonts" yields "css" and then "fonts". Folders that already exist
  // are skipped, so only the new ones get OwnerFolder.
  for (const QString& part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    at += QLatin1Char('/') + part;
    if (QFileInfo(at).isDir()) continue;
    if (!QDir().mkdir(at, OwnerFolder)) throw std::runtime_error("Cannot create folder " + at.toStdString());
  }
}

}  // namespace

void unpackAssets(const std::string& folder) {
  const QString root = QStringLiteral(":/assets");
  const QDir target(QString::fromStdString(folder));
  if (!QFileInfo(root).isDir()) throw std::runtime_error("The built-in web assets are missing");
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString src = it.next();
    // Strips ":/assets/" (eight characters plus the slash), so ":/assets/css/a.css" becomes
    // "css/a.css" under the target.
    const QString rel = src.mid(root.size() + 1);
    const QString dst = target.filePath(rel);
    makePrivatePath(target, QFileInfo(dst).absolutePath());
    QFile in(src);
    QFile out(dst);
    // Created for the owner alone; an existing file is set so as well.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate, OwnerFile) ||
        !out.setPermissions(OwnerFile))
      throw std::runtime_error("Cannot write " + dst.toStdString() + ": " + out.errorString().toStdString());
    // The whole resource is read into memory and written in a single call.
    if (out.write(in.readAll()) < 0)
      throw std::runtime_error("Cannot write " + dst.toStdString() + ": " + out.errorString().toStdString());
  }
}

}  // namespace tavirel
