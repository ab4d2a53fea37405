#pragma once
// One engine helper process (tavirel-pdf) as the client sees it: started with
// a book, asked one thing at a time, each with a deadline. A helper that
// misses its deadline is killed at once; nothing here ever waits for a helper
// beyond the deadline it was given.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include <sys/types.h>

#include "PdfProtocol.h"

namespace tavirel {

class PdfHelperProcess {
 public:
  enum class Outcome { Answered, TimedOut, Died };
  struct Result {
    Outcome outcome = Outcome::Died;
    pdfproto::Frame frame;
  };

  PdfHelperProcess() = default;
  ~PdfHelperProcess();
  PdfHelperProcess(const PdfHelperProcess&) = delete;
  PdfHelperProcess& operator=(const PdfHelperProcess&) = delete;

  // The helper program: TAVIREL_PDF_HELPER when set, else beside the running
  // executable, else in libexec/tavirel/ of the tree it is installed in.
  // Empty when there is none.
  static std::string programPath();

  // Starts the helper with the book (a sealed memory file). False, with the
  // reason, when it cannot be started.
  bool start(int bookFd, std::string* why = nullptr);
  // Sends one request and waits for its answer until the deadline. A helper
  // that does not answer in time is killed; one that breaks the protocol too.
  Result call(pdfproto::Op op, std::string body, std::chrono::milliseconds deadline);
  // Kills the helper without waiting for it (safe from any thread, also while
  // a call runs: that call then ends as Died).
  void kill();

  pid_t pid() const { return pid_.load(); }
  // The page image of the last render answer.
  const unsigned char* images() const { return images_; }
  std::size_t imageCapacity() const { return imageBytes_; }

 private:
  void closeAll();

  std::atomic<pid_t> pid_{-1};
  int socket_ = -1;
  int imageFd_ = -1;
  const unsigned char* images_ = nullptr;
  std::size_t imageBytes_ = 0;
  std::uint32_t nextId_ = 1;
  pdfproto::FrameDecoder in_;
};

// A sealed memory file holding `size` bytes of `data`, or -1.
int sealedBookFile(const char* data, std::size_t size);
// An empty memory file for a book still on its way (helpers can be started
// with it), or -1; fillBookFile() writes the book into it and seals it.
int emptyBookFile();
bool fillBookFile(int fd, const char* data, std::size_t size);

}  // namespace tavirel
