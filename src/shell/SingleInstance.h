#pragma once
// One client per member account on a machine. The first start holds a lock
// beside the working folder and listens on a private local socket; a later
// start finds the lock held, asks the running client to bring its window to
// the front and ends without touching the working folder. A lock left by a
// crashed run does not count.
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;
class QLockFile;
class QWidget;

namespace tavirel {

class IDialogs;

class TSingleInstance final : public QObject {
  Q_OBJECT
 public:
  // `folder`: the per-user folder that holds the working folder; empty: the
  // one the session uses.
  explicit TSingleInstance(const QString& folder = {}, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when this is the only client of the account; it then answers later
  // starts. False when another client runs.
  bool claim();
  // A later start: asks the running client to show its window; true when it
  // answered within `timeoutMs`.
  bool activateRunning(int timeoutMs = 5000) const;
  // claim() failed: bring the running client to the front, or, when it does
  // not answer, say that it runs. The program then ends.
  void handOver(IDialogs& dialogs) const;

  // Runs in the running client when a later start asks for its window.
  std::function<void()> onActivate;

  QString lockPath() const { return lockPath_; }
  QString serverName() const { return serverName_; }

  // Shows, restores and raises a top-level window.
  static void bringToFront(QWidget* window);

 private:
  void answerLaterStart();

  QString lockPath_;
  QString serverName_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

inline constexpr const char* AlreadyRunningText = "Digital Library Tavirel is already running.";

}  // namespace tavirel
