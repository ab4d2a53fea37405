#pragma once
// The ways the system asks the client to end: SIGTERM (a desktop logout or
// shutdown), SIGINT and SIGHUP. The handler only writes to a pipe; the signal
// reaches the window's thread as `received`, where the normal close runs.
#include <chrono>
#include <functional>

#include <QObject>

class QSocketNotifier;

namespace tavirel {

class ExitSignals final : public QObject {
  Q_OBJECT
 public:
  explicit ExitSignals(QObject* parent = nullptr);
  ~ExitSignals() override;

 signals:
  void received(int signal);

 private:
  QSocketNotifier* notifier_ = nullptr;
};

// Ends the process `after` from now with code 0, whatever its threads are
// doing; `last` runs first, on the deadline's own thread (keep it short and
// bounded). Armed once: later calls change nothing.
void armExitDeadline(std::chrono::milliseconds after, std::function<void()> last);

}  // namespace tavirel
