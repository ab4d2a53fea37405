/*
 * FakeDialogs records every message and hands out scripted answers, files, colors and fonts from
 * the front of their queues. When a queue is empty it gives the default: Yes for YesNo, Ok
 * otherwise, and nullopt for pickers. FakeTasks only records started tasks and runs them when a
 * test calls run, complete or runAll.
 */
#include "FakePorts.h"

namespace tavirel::test {

DialogAnswer FakeDialogs::message(DialogKind kind, const std::string& text, DialogButtons buttons,
                                  const std::string& caption) {
  shown.push_back({kind, text, buttons, caption});
  if (!answers.empty()) {
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  return buttons == DialogButtons::YesNo ? DialogAnswer::Yes : DialogAnswer::Ok;
}

std::optional<std::string> FakeDialogs::nextFile() {
  // A queued nullopt acts as a cancelled dialog. An empty queue does the same.
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<std::uint32_t> FakeDialogs::pickColor(std::uint32_t) {
  if (colors.empty()) return std::nullopt;
  auto c = colors.front();
  colors.pop_front();
  return c;
}

std::optional<FontSpec> FakeDialogs::pickFont(const FontSpec&) {
  if (fonts.empty()) return std::nullopt;
  auto f = fonts.front();
  fonts.pop_front();
  return f;
}

std::vector<std::string> FakeDialogs::texts() const {
  std::vector<std::string> out;
  for (const auto& m : shown) out.push_back(m.text);
  return out;
}

TaskPtr FakeTasks::start(std::string name, Json params, Worker worker, Completion completion) {
  // Nothing runs here; the task waits in started until the test runs it.
  auto h = std::make_shared<TaskHandle>(std::move(name), std::move(params));
  started.push_back({h, std::move(worker), std::move(completion), false});
  return h;
}

void FakeTasks::run(std::size_t i) {
  // The worker is copied out because it may start tasks, which grows started and would invalidate
  // a reference.
  auto worker = started.at(i).worker;
  // Stays empty when the worker throws, so the completion gets an empty result.
  std::any result;
  // Like the real runner: a worker that throws still gets its completion.
  try {
    result = worker(*started.at(i).handle);
  } catch (const std::exception& e) {
    started.at(i).handle->fail(e.what());
  } catch (...) {
    started.at(i).handle->fail("unknown error");
  }
  complete(i, std::move(result));
}

void FakeTasks::complete(std::size_t i, std::any result) {
  started.at(i).done = true;
  // Handle and completion are copied out before the call, since the completion may start tasks and
  // reallocate started.
  auto h = started.at(i).handle;
  auto completion = started.at(i).completion;
  h->markFinished();
  // An abandoned task is still marked done and finished, but its completion is skipped.
  if (!h->abandoned()) completion(*h, std::move(result));
}

void FakeTasks::runAll() {
  // The size is read again on every pass, so tasks started by earlier workers or completions run
  // in the same call.
  for (std::size_t i = 0; i < started.size(); ++i)
    if (!started[i].done) run(i);
}

std::vector<std::string> FakeTasks::names() const {
  std::vector<std::string> out;
  for (const auto& s : started) out.push_back(s.handle->name());
  return out;
}

}  // namespace tavirel::test
