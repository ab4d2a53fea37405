#pragma once
// Recording fakes of the ports: what the logic did, in order.
#include <deque>
#include <string>
#include <vector>

#include "Ports.h"
#include "Tasks.h"

namespace tavirel::test {

class FakePanes : public IPanes {
 public:
  // One line per effect, e.g. "show Chromium3", "load Chromium3 /x/detail.html",
  // "reload Chromium1", "script Chromium4 ...", "header hidden".
  std::vector<std::string> log;
  void showPane(Pane p) override { log.push_back("show " + paneName(p)); }
  void loadFile(Pane p, const std::string& path) override { log.push_back("load " + paneName(p) + " " + path); }
  void reload(Pane p) override { log.push_back("reload " + paneName(p)); }
  void runScript(Pane p, const std::string& s) override { log.push_back("script " + paneName(p) + " " + s); }
  void setHeaderVisible(bool v) override { log.push_back(v ? "header shown" : "header hidden"); }
};

struct ShownMessage {
  DialogKind kind;
  std::string text;
  DialogButtons buttons;
  std::string caption;
};

class FakeDialogs : public IDialogs {
 public:
  using IDialogs::message;
  std::vector<ShownMessage> shown;
  // Answers given in order; when empty, Ok / Yes.
  std::deque<DialogAnswer> answers;
  std::deque<std::optional<std::string>> files;
  std::deque<std::optional<std::uint32_t>> colors;
  std::deque<std::optional<FontSpec>> fonts;

  DialogAnswer message(DialogKind kind, const std::string& text, DialogButtons buttons,
                       const std::string& caption) override;
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return nextFile(); }
  std::optional<std::string> openFileIn(const std::string&, const std::string& folder,
                                        const std::string& filter) override {
    openFolders.push_back(folder);
    openFilters.push_back(filter);
    return nextFile();
  }
  // Where the open dialogs that name a folder started, and their filters.
  std::vector<std::string> openFolders;
  std::vector<std::string> openFilters;
  std::optional<std::string> saveFile(const std::string&, const std::string&, const std::string& filter) override {
    saveFilters.push_back(filter);
    return nextFile();
  }
  // The filters of the save dialogs asked for, in order.
  std::vector<std::string> saveFilters;
  std::optional<std::uint32_t> pickColor(std::uint32_t) override;
  std::optional<FontSpec> pickFont(const FontSpec&) override;

  // The texts shown, in order.
  std::vector<std::string> texts() const;

 private:
  std::optional<std::string> nextFile();
};

// Tasks that run only when the test says so.
class FakeTasks : public ITasks {
 public:
  struct Started {
    TaskPtr handle;
    Worker worker;
    Completion completion;
    bool done = false;
  };
  std::vector<Started> started;

  TaskPtr start(std::string name, Json params, Worker worker, Completion completion) override;

  // Runs the worker of task i and then its completion (unless abandoned).
  void run(std::size_t i);
  // Completes task i with a given result, without running its worker.
  void complete(std::size_t i, std::any result);
  // Runs every task not yet run, including those started meanwhile.
  void runAll();
  std::vector<std::string> names() const;
};

}  // namespace tavirel::test
