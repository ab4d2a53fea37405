/*
 * Turns SIGTERM, SIGINT and, where defined, SIGHUP into the Qt signal `received`: the handler
 * writes the signal number as one byte to a process-wide non-blocking pipe, and a QSocketNotifier
 * on its read end emits `received` for each byte on the object's thread. The constructor installs
 * the handlers and the destructor restores the defaults; armExitDeadline separately starts a
 * detached thread that sleeps, runs a callback and ends the process.
 */
#include "ExitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavirel {

namespace {

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void onSignal(int sig) {
  // Only what is safe in a handler: one write, errno kept.
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &b, 1);
  errno = saved;
}
#endif

constexpr int Watched[] = {SIGTERM, SIGINT,
#ifdef SIGHUP
                           SIGHUP
#endif
};

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
  // Made once per process; if pipe2 fails, nothing is installed and the signals keep their default
  // action.
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char b = 0;
    while (::read(signalPipe[0], &b, 1) == 1) emit received(b);
  });
  for (int sig : Watched) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
#endif
}

ExitSignals::~ExitSignals() {
#ifdef Q_OS_UNIX
  // A signal after this point ends the process the usual way.
  for (int sig : Watched) ::signal(sig, SIG_DFL);
#endif
}

void armExitDeadline(std::chrono::milliseconds after, std::function<void()> last) {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  std::thread([after, last = std::move(last)] {
    std::this_thread::sleep_for(after);
    if (last) last();
    std::_Exit(0);
  }).detach();
}

}  // namespace tavirel
