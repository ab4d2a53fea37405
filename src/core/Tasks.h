#pragma once
// Named background tasks: a worker on a background thread, then a completion
// handler on the UI thread. Workers never touch shared state: they return their
// answer and the completion stores it.
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "Json.h"

namespace tavirel {

class TaskHandle {
 public:
  TaskHandle(std::string name, Json params) : name_(std::move(name)), params_(std::move(params)) {}

  const std::string& name() const { return name_; }
  // Named parameters in the order they were set; each a text or an integer.
  const Json& params() const { return params_; }
  std::string param(const std::string& key) const { return jstr(params_, key); }
  std::int64_t intParam(const std::string& key) const { return jint(params_, key); }

  // Asks the worker to stop; it may notice (a request in flight is cut short).
  void requestStop() { stop_ = true; }
  bool stopRequested() const { return stop_; }
  const std::atomic<bool>* stopFlag() const { return &stop_; }
  // Nobody waits for this task any more: its completion will not run.
  void abandon() {
    abandoned_ = true;
    stop_ = true;
  }
  bool abandoned() const { return abandoned_; }
  bool finished() const { return finished_; }
  void markFinished() { finished_ = true; }
  // The worker threw: its completion still runs, with a default result, so
  // that the chain can end its UI state. Set before the completion is queued.
  void fail(std::string why) {
    failure_ = why.empty() ? std::string("unknown error") : std::move(why);
    failed_ = true;
  }
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  std::string name_;
  Json params_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  std::string failure_;
};

using TaskPtr = std::shared_ptr<TaskHandle>;

class ITasks {
 public:
  virtual ~ITasks() = default;
  using Worker = std::function<std::any(TaskHandle&)>;
  using Completion = std::function<void(TaskHandle&, std::any)>;
  // Starts the worker in the background; the completion runs later on the UI
  // thread with the worker's result, unless the task was abandoned.
  virtual TaskPtr start(std::string name, Json params, Worker worker, Completion completion) = 0;
};

// The result a completion gets when its worker threw: a failure envelope for
// service answers, else a default value (the completion can ask failed()).
template <class R>
R failedTaskResult(const TaskHandle& h) {
  if constexpr (std::is_same_v<R, Json>) {
    Json j = Json::object();
    j["code"] = "500";
    j["msg"] = h.failure();
    return j;
  } else {
    return R{};
  }
}

// Typed front of ITasks::start: the worker's result type reaches the completion.
template <class W, class C>
TaskPtr startTask(ITasks& tasks, std::string name, Json params, W worker, C completion) {
  using R = std::invoke_result_t<W&, TaskHandle&>;
  if constexpr (std::is_void_v<R>) {
    return tasks.start(
        std::move(name), std::move(params),
        [w = std::move(worker)](TaskHandle& h) mutable -> std::any {
          w(h);
          return {};
        },
        [c = std::move(completion)](TaskHandle& h, std::any) mutable { c(h); });
  } else {
    return tasks.start(
        std::move(name), std::move(params),
        [w = std::move(worker)](TaskHandle& h) mutable -> std::any { return std::any(w(h)); },
        [c = std::move(completion)](TaskHandle& h, std::any r) mutable {
          if (h.failed() || !r.has_value()) c(h, failedTaskResult<R>(h));
          else c(h, std::any_cast<R>(std::move(r)));
        });
  }
}

}  // namespace tavirel
