#pragma once
// The tasks one owner started and still waits for. When the owner goes, the
// unfinished ones are abandoned and no completion the scope wrapped runs any
// more, even one already queued: the owner it would act on is gone.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Log.h"
#include "Ports.h"
#include "Tasks.h"

namespace tavirel {

class TaskScope {
 public:
  TaskScope() = default;
  ~TaskScope() { abandonAll(); }
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;

  // Keeps the task to abandon it with the others; finished ones are let go.
  TaskPtr track(TaskPtr task) {
    std::lock_guard lock(mutex_);
    std::erase_if(live_, [](const std::weak_ptr<TaskHandle>& w) {
      auto h = w.lock();
      return !h || h->finished();
    });
    live_.push_back(task);
    return task;
  }

  // Abandons every kept task that has not finished: its completion will not
  // run. The scope stays usable for new tasks.
  void abandonAll() {
    std::lock_guard lock(mutex_);
    for (auto& w : live_)
      if (auto h = w.lock(); h && !h->finished()) h->abandon();
    live_.clear();
  }

  // `f` made to do nothing once the scope is gone: for completions and other
  // callbacks the owner hands out that may be called after it.
  template <class F>
  auto guard(F f) const {
    return [alive = std::weak_ptr<const bool>(alive_), f = std::move(f)](auto&&... args) mutable {
      if (alive.expired()) return;
      f(std::forward<decltype(args)>(args)...);
    };
  }

  // startTask, the task kept by this scope and its completion guarded.
  template <class W, class C>
  TaskPtr start(ITasks& tasks, std::string name, Json params, W worker, C completion) {
    return track(startTask(tasks, std::move(name), std::move(params), std::move(worker), guard(std::move(completion))));
  }

 private:
  std::mutex mutex_;  // for owners that start tasks from more than one thread
  std::vector<std::weak_ptr<TaskHandle>> live_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// Runs `body`; whatever it throws becomes one error message: `prefix` and the
// exception's text, or `prefix` and `unknown` when it is no std::exception.
// With `logTo`, a std::exception's message is also logged there as a warning.
template <class F>
void guarded(IDialogs& dialogs, std::string_view prefix, F&& body, std::string_view unknown = "unknown error",
             std::optional<logging::Area> logTo = std::nullopt) {
  try {
    body();
  } catch (const std::exception& e) {
    if (logTo) logging::write(*logTo, logging::Level::Warning, std::string(prefix) + e.what());
    dialogs.error(std::string(prefix) + e.what());
  } catch (...) {
    dialogs.error(std::string(prefix) + std::string(unknown));
  }
}

}  // namespace tavirel
