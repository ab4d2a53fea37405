/*
 * Runs one helper program as a child process and talks to it over a socket pair, one framed
 * request at a time. start() finds the program, makes the socket, a shared image file that the
 * client maps read-only, and a copy of the book descriptor, then spawns the helper with these on
 * descriptors 3, 4 and 5. call() writes a request and reads frames until the matching answer
 * arrives, with both steps counted against a single deadline. Any timeout, socket error or
 * mismatched answer goes through kill(), which clears pid_, so later calls return Died without
 * touching the socket. The book-file helpers create memory files that are written once and then
 * sealed.
 */
#include "PdfHelperProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavirel {

namespace {

constexpr const char* kProgram = "tavirel-pdf";
// With kMaxImagePixels at 64 Mi pixels and four bytes each, the image file is 256 MiB.
constexpr std::size_t kImageFileSize = std::size_t(pdfproto::kMaxImagePixels) * 4;

std::string why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Collects a killed helper without anyone waiting for it.
void reap(pid_t pid) {
  if (pid <= 0) return;
  // A child that already exited is collected at once; otherwise a detached thread blocks in
  // waitpid so no zombie is left behind.
  if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

std::string PdfHelperProcess::programPath() {
  namespace fs = std::filesystem;
  // A non-empty environment value wins outright and is not checked for being executable.
  if (const char* env = std::getenv("TAVIREL_PDF_HELPER"); env && *env) return env;
  std::error_code ec;
  // Without a resolvable link to the running executable there is no directory to search, so the
  // result is empty.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path dir = self.parent_path();
  // Candidates are tried in order, and the first one with execute permission is returned in
  // normalized form.
  for (const fs::path& p : {dir / kProgram, dir / TAVIREL_PDF_HELPER_REL / kProgram}) {
    if (::access(p.c_str(), X_OK) == 0) return p.lexically_normal().string();
  }
  return {};
}

int emptyBookFile() { return ::memfd_create("tavirel-book", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

bool fillBookFile(int fd, const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    // Partial writes advance `at` and the loop continues; an interrupted write is retried, and a
    // zero or failed write gives false.
    const ssize_t n = ::write(fd, data + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += std::size_t(n);
  }
  // Sealed: no helper can change the book the other one reads.
  return ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

int sealedBookFile(const char* data, std::size_t size) {
  const int fd = emptyBookFile();
  if (fd < 0) return -1;
  // On failure the descriptor is closed here, so the caller gets only -1 and has nothing to
  // release.
  if (!fillBookFile(fd, data, size)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

PdfHelperProcess::~PdfHelperProcess() {
  kill();
  closeAll();
}

void PdfHelperProcess::closeAll() {
  if (socket_ >= 0) ::close(socket_);
  if (imageFd_ >= 0) ::close(imageFd_);
  if (images_) ::munmap(const_cast<unsigned char*>(images_), imageBytes_);
  // Resetting to -1 and null makes a second closeAll(), such as the destructor's after start() has
  // already failed, do nothing.
  socket_ = imageFd_ = -1;
  images_ = nullptr;
  imageBytes_ = 0;
}

void PdfHelperProcess::kill() {
  // exchange() hands a given pid to only one caller, so concurrent kill() calls signal and reap it
  // once.
  const pid_t pid = pid_.exchange(-1);
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  reap(pid);
}

bool PdfHelperProcess::start(int bookFd, std::string* reason) {
  std::string ignored;
  std::string& out = reason ? *reason : ignored;
  kill();
  closeAll();
  // A fresh decoder drops any bytes left from the previous helper so they are not read as answers
  // from the new one.
  in_ = pdfproto::FrameDecoder();
  const std::string program = programPath();
  if (program.empty()) {
    out = std::string(kProgram) + " is not installed beside the client";
    return false;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    out = why("socketpair");
    return false;
  }
  socket_ = pair[0];
  // The ftruncate gives the file its fixed size before mmap, and the client maps it PROT_READ;
  // pages are written only through the helper's descriptor 4.
  imageFd_ = ::memfd_create("tavirel-page", MFD_CLOEXEC);
  if (imageFd_ < 0 || ::ftruncate(imageFd_, off_t(kImageFileSize)) != 0) {
    out = why("memfd");
    ::close(pair[1]);
    closeAll();
    return false;
  }
  void* map = ::mmap(nullptr, kImageFileSize, PROT_READ, MAP_SHARED, imageFd_, 0);
  if (map == MAP_FAILED) {
    out = why("mmap");
    ::close(pair[1]);
    closeAll();
    return false;
  }
  images_ = static_cast<const unsigned char*>(map);
  imageBytes_ = kImageFileSize;

  // Moved above the numbers they go to first, so that no move overwrites
  // another's source (the book could be descriptor 4 and the images 5).
  const int high[3] = {::fcntl(pair[1], F_DUPFD_CLOEXEC, 16), ::fcntl(imageFd_, F_DUPFD_CLOEXEC, 16),
                       ::fcntl(bookFd, F_DUPFD_CLOEXEC, 16)};
  ::close(pair[1]);
  // The original peer end is already closed, so from here only the high copy refers to it, and it
  // is closed after the spawn.
  pair[1] = high[0];
  if (high[0] < 0 || high[1] < 0 || high[2] < 0) {
    out = why("dup");
    for (int fd : high)
      if (fd >= 0) ::close(fd);
    closeAll();
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets /dev/null as stdin and stdout; stderr is inherited.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // high[0..2] become 3, 4 and 5 in the child: socket, image file, book.
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, high[i], 3 + i);
  // Every other descriptor above 5 is closed in the child, so only the three intended descriptors
  // reach the helper.
  posix_spawn_file_actions_addclosefrom_np(&actions, 6);
  const std::string parent = std::to_string(::getpid());
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--parent"),
                          const_cast<char*>(parent.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copies after the spawn, so the parent's high duplicates are closed
  // whether or not posix_spawn succeeded.
  for (int fd : high) ::close(fd);
  if (rc != 0) {
    errno = rc;
    out = why(program.c_str());
    closeAll();
    return false;
  }
  pid_ = pid;
  return true;
}

PdfHelperProcess::Result PdfHelperProcess::call(pdfproto::Op op, std::string body,
                                                std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  // A single deadline covers both sending and receiving, so a slow send leaves less time for the
  // answer.
  const auto until = Clock::now() + deadline;
  Result result;
  if (pid_.load() <= 0 || socket_ < 0) return result;
  const auto remaining = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Clamped at zero: once the deadline has passed, poll returns immediately, and if nothing is
    // ready the call ends as TimedOut. For example, with 500 ms given and 480 ms spent sending,
    // the read polls for 20 ms.
    return int(std::max<long long>(0, left));
  };
  // fail() kills the helper first, so a call that did not get its answer always leaves no live
  // helper for the next call.
  const auto fail = [&](PdfHelperProcess::Outcome how) {
    kill();
    result.outcome = how;
    return result;
  };
  pdfproto::Frame request;
  request.op = op;
  // Ids increase per call, so an answer that arrives late for an earlier request no longer matches
  // and ends the helper.
  request.id = nextId_++;
  request.body = std::move(body);
  const std::string bytes = pdfproto::encode(request);
  std::size_t at = 0;
  while (at < bytes.size()) {
    pollfd p{socket_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, remaining());
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return fail(Outcome::TimedOut);
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP))) return fail(Outcome::Died);
    // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE; MSG_DONTWAIT keeps a send
    // that poll reported ready from blocking.
    const ssize_t n = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return fail(Outcome::Died);
    at += std::size_t(n);
  }
  char buf[65536];
  for (;;) {
    if (auto f = in_.next()) {
      // One request at a time: any other answer is a helper not to be trusted.
      if (f->id != request.id || f->op != op) return fail(Outcome::Died);
      result.outcome = Outcome::Answered;
      result.frame = std::move(*f);
      return result;
    }
    // A decoder error is permanent, so no further reads can recover the stream.
    if (in_.failed()) return fail(Outcome::Died);
    pollfd p{socket_, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining());
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return fail(Outcome::TimedOut);
    if (ready < 0) return fail(Outcome::Died);
    const ssize_t n = ::recv(socket_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return fail(Outcome::Died);
    // Bytes are buffered until next() can cut a whole frame, which may take several reads.
    in_.feed(buf, std::size_t(n));
  }
}

}  // namespace tavirel
