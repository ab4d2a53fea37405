/*
 * Checks TaskScope, which ties task completions to an owner's lifetime, and guarded, which turns
 * exceptions into error dialogs. FakeTasks records every started task and runs bodies only when
 * told, either by index or all at once. This lets each test fix which tasks have finished when the
 * scope goes away. A scope stops the tasks it started, and its guard wraps a callback so that
 * calls made after the scope is destroyed do nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePorts.h"
#include "RecordingSink.h"
#include "TaskScope.h"

using namespace tavirel;
using tavirel::test::FakeDialogs;
using tavirel::test::FakeTasks;

TEST(TaskScope, OwnerGoneAbandonsRunningTasksAndNoCompletionRunsAfter) {
  FakeTasks tasks;
  std::vector<std::string> ran;
  std::function<void(int)> callback;
  // An optional holds the scope so the test can destroy it partway through with reset.
  auto scope = std::make_optional<TaskScope>();
  auto done = scope->start(tasks, "done", Json::object(), [](TaskHandle&) { return 1; },
                           [&](TaskHandle&, int v) { ran.push_back("done " + std::to_string(v)); });
  auto running = scope->start(tasks, "running", Json::object(), [](TaskHandle&) { return 2; },
                              [&](TaskHandle&, int) { ran.push_back("running"); });
  // A task the owner does not keep (it must finish), its completion still guarded.
  auto untracked = startTask(tasks, "untracked", Json::object(), [](TaskHandle&) {},
                             scope->guard([&](TaskHandle&) { ran.push_back("untracked"); }));
  callback = scope->guard([&](int v) { ran.push_back("callback " + std::to_string(v)); });
  // Only the first task is run, which leaves "running" in flight when the scope is destroyed.
  tasks.run(0);
  callback(7);
  ASSERT_EQ(ran, (std::vector<std::string>{"done 1", "callback 7"}));

  // Destroying the scope marks each still-running task it started as abandoned and asks it to
  // stop.
  scope.reset();
  EXPECT_TRUE(running->abandoned());
  EXPECT_TRUE(running->stopRequested());
  EXPECT_FALSE(done->abandoned()) << "a finished task is left as it is";
  EXPECT_FALSE(untracked->abandoned()) << "only the tasks the scope keeps are stopped";

  // Even a completion delivered regardless of the abandon flag does nothing.
  tasks.started[1].completion(*running, std::any(2));
  tasks.run(2);
  callback(8);
  EXPECT_EQ(ran, (std::vector<std::string>{"done 1", "callback 7"}));
}

TEST(TaskScope, AbandonAllStopsWhatRunsAndTheOwnerGoesOnStartingTasks) {
  FakeTasks tasks;
  std::vector<std::string> ran;
  TaskScope scope;
  auto old = scope.start(tasks, "old", Json::object(), [](TaskHandle&) {}, [&](TaskHandle&) { ran.push_back("old"); });
  // abandonAll leaves the scope usable, and only tasks started before the call are marked.
  scope.abandonAll();
  auto fresh =
      scope.start(tasks, "fresh", Json::object(), [](TaskHandle&) {}, [&](TaskHandle&) { ran.push_back("fresh"); });
  tasks.runAll();
  EXPECT_TRUE(old->abandoned());
  EXPECT_FALSE(fresh->abandoned());
  EXPECT_EQ(ran, (std::vector<std::string>{"fresh"}));
}

TEST(TaskScope, GuardedTurnsWhatABodyThrowsIntoOneErrorMessage) {
  struct Case {
    const char* name;
    std::function<void()> body;
    std::vector<std::string> shown;
  };
  // Each case lists the dialogs it expects. The flag after shows whether the body ran to its end,
  // which happens only when nothing was thrown.
  const std::vector<Case> cases = {
      {"nothing thrown", [] {}, {}},
      {"a std::exception", [] { throw std::runtime_error("disk full"); }, {"Error #1 : disk full"}},
      {"anything else", [] { throw 42; }, {"Error #1 : unknown error"}},
  };
  for (const auto& c : cases) {
    FakeDialogs dialogs;
    bool after = false;
    guarded(dialogs, "Error #1 : ", [&] {
      c.body();
      after = true;
    });
    EXPECT_EQ(dialogs.texts(), c.shown) << c.name;
    EXPECT_EQ(after, c.shown.empty()) << c.name;
    for (const auto& m : dialogs.shown) EXPECT_EQ(m.kind, DialogKind::Error) << c.name;
  }
  FakeDialogs dialogs;
  // The optional fourth argument replaces the text shown for exceptions that are not
  // std::exception.
  guarded(dialogs, "Error : ", [] { throw 1; }, "Unknown error");
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Error : Unknown error"}));
}

TEST(TaskScope, GuardedLogsAStdExceptionWhereItIsToldTo) {
  test::RecordingSink sink;
  // The sink captures log lines. It is cleared with nullptr before the asserts, so nothing logs
  // into this local object after the test.
  logging::setSink(&sink);
  FakeDialogs dialogs;
  guarded(dialogs, "Error #2 : ", [] { throw std::runtime_error("no room"); });
  EXPECT_TRUE(sink.lines.empty()) << "not logged unless asked";
  // Passing an area turns on logging of the exception text at Warning level. The dialog is shown
  // either way.
  guarded(dialogs, "Error #2 : ", [] { throw std::runtime_error("no room"); }, "Unknown error", logging::Area::Pages);
  guarded(dialogs, "Error #2 : ", [] { throw 1; }, "Unknown error", logging::Area::Pages);
  logging::setSink(nullptr);
  ASSERT_EQ(sink.lines.size(), 1u) << "only a std::exception has a text worth logging";
  EXPECT_EQ(sink.lines[0].area, logging::Area::Pages);
  EXPECT_EQ(sink.lines[0].level, logging::Level::Warning);
  EXPECT_EQ(sink.lines[0].text, "Error #2 : no room");
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"Error #2 : no room", "Error #2 : no room", "Error #2 : Unknown error"}));
}
