#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

#include "PagoraLibs.h"
#include "Platform.h"
#include "Ports.h"

namespace tavirel {
namespace {

constexpr char Request[] = "front\n";
constexpr char Reply[] = "ok\n";

}  // namespace

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent) : QObject(parent) {
  QString base = folder.isEmpty() ? QString::fromStdString(platform::appDataFolder()) : folder;
  // Without an application-data folder the working folder is relative to here.
  if (base.isEmpty()) base = QDir::currentPath();
  lockPath_ = QDir(base).filePath(QString::fromLatin1(AppCode) + QStringLiteral(".lock"));
  // The socket lives in the user's private runtime folder; its name follows
  // the folder, so every account (and every test home) has its own.
  const QByteArray key =
      QCryptographicHash::hash(QDir(base).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  const QString name = QStringLiteral("tavirel-") + QString::fromLatin1(key);
  serverName_ = runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
}

bool TSingleInstance::claim() {
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // Only a lock whose process is gone is stale, however old it is.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) return false;
    // A lock that cannot be written at all must not keep the member out.
    lock_.reset();
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock: a socket still there is a crashed run's.
  QLocalServer::removeServer(serverName_);
  if (server_->listen(serverName_)) {
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::answerLaterStart);
  }
  return true;
}

void TSingleInstance::answerLaterStart() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      if (!s->canReadLine()) return;
      const QByteArray line = s->readLine(64);
      if (line == Request) {
        if (onActivate) onActivate();
        s->write(Reply);
        s->flush();
      }
      s->disconnectFromServer();
    });
  }
}

bool TSingleInstance::activateRunning(int timeoutMs) const {
  QLocalSocket s;
  s.connectToServer(serverName_);
  if (!s.waitForConnected(timeoutMs)) return false;
  s.write(Request);
  if (!s.waitForBytesWritten(timeoutMs)) return false;
  while (!s.canReadLine())
    if (!s.waitForReadyRead(timeoutMs)) return false;
  return s.readLine(64) == Reply;
}

void TSingleInstance::handOver(IDialogs& dialogs) const {
  if (!activateRunning()) dialogs.information(AlreadyRunningText);
}

void TSingleInstance::bringToFront(QWidget* window) {
  if (!window) return;
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace tavirel
