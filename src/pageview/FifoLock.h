#pragma once
// A lock that is handed over in the order it was asked for. A plain mutex
// lets the thread that just let go take it straight back: a worker reading a
// whole book's text page after page kept the UI thread's render waiting for up
// to a second, though it held the lock for one page at a time.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavirel {

class FifoLock {
 public:
  void lock() {
    std::unique_lock guard(m_);
    const std::uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(m_);
      ++serving_;
    }
    turn_.notify_all();
  }
  // Threads holding or waiting for the lock (for tests).
  int queued() const {
    std::lock_guard guard(m_);
    return static_cast<int>(next_ - serving_);
  }

 private:
  mutable std::mutex m_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace tavirel
