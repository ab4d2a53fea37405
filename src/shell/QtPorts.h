#pragma once
// Qt implementations of the dialog and task ports.
#include <QColor>
#include <QObject>
#include <QThreadPool>
#include <QWidget>
#include <memory>

#include "Ports.h"
#include "QtLook.h"
#include "TaskScope.h"
#include "Tasks.h"

class QMessageBox;

namespace tavirel {

// File dialog filters may be written "Name|*.ext|Name2|*.ext2"; Qt's own
// form ("Name (*.ext);;Name2 (*.ext2)") passes unchanged.
QString qtFileFilter(const std::string& filter);

class QtDialogs final : public IDialogs {
 public:
  using IDialogs::message;
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  DialogAnswer message(DialogKind kind, const std::string& text, DialogButtons buttons,
                       const std::string& caption) override;
  void notify(DialogKind kind, const std::string& text) override;
  void ask(DialogKind kind, const std::string& text, DialogButtons buttons,
           std::function<void(DialogAnswer)> answered) override;
  std::optional<std::string> openFile(const std::string& title, const std::string& filter) override;
  std::optional<std::string> openFileIn(const std::string& title, const std::string& folder,
                                        const std::string& filter) override;
  std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName,
                                      const std::string& filter) override;
  std::optional<std::uint32_t> pickColor(std::uint32_t initial) override;
  std::optional<FontSpec> pickFont(const FontSpec& initial) override;

 private:
  // The active window of the client, else the main window.
  QWidget* dialogOwner() const;
  // A box owned by the window the member is using, raised once shown.
  QMessageBox* makeBox(DialogKind kind, const std::string& text, DialogButtons buttons, const std::string& caption);
  QWidget* parent_;
};

// Workers on a private pool, so that a stalled exchange never starves the
// others; completions are queued to the thread that owns this object.
class QtTasks final : public QObject, public ITasks {
  Q_OBJECT
 public:
  explicit QtTasks(QObject* parent = nullptr);
  ~QtTasks() override;
  TaskPtr start(std::string name, Json params, Worker worker, Completion completion) override;
  // Abandons every running task and waits for the workers to notice.
  void shutdown();

 private:
  QThreadPool pool_;
  TaskScope live_;
};

}  // namespace tavirel
