#pragma once
// Saving the open book's notebook: the empty check, the style choice, the save
// dialog, then the writing on a worker (page pictures take a while), and the
// message that says where it went.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Notebook.h"
#include "Ports.h"
#include "TaskScope.h"
#include "Tasks.h"

namespace tavirel {

inline constexpr const char* NotebookDialogTitle = "Ekspor Catatan";
inline constexpr const char* NotebookFilter = "HTML File|*.html|Markdown File|*.md";
inline constexpr const char* NotebookSavedPrefix = "Berhasil Disimpan Di : ";
inline constexpr const char* NotebookErrorPrefix = "Gagal Menyimpan Catatan : ";

// A copy of what the notebook is made of, safe to hand to a worker.
struct NotebookSource {
  TDetailBook book;
  Json annotations;
  Json copyLog;
  std::shared_ptr<INotebookPages> pages;
  std::vector<int> bookmarks;  // the pages the member marked
};

// "Catatan - <title>.html", without characters file names cannot hold.
std::string suggestedNotebookName(const TDetailBook& book);

// Writes the text beside the target first and then puts it in place, so a
// failed write never leaves half a file where an older one was.
void writeNotebookFile(const std::string& path, const std::string& text);

class TNotebookExport {
 public:
  TNotebookExport(IDialogs& dialogs, ITasks& tasks);
  ~TNotebookExport();
  TNotebookExport(const TNotebookExport&) = delete;
  TNotebookExport& operator=(const TNotebookExport&) = delete;

  // The book of the active reader tab, or none.
  std::function<std::optional<NotebookSource>()> activeBook;
  // The export dialog: may change the style; false when the member cancels.
  std::function<bool(const TDetailBook& book, std::optional<CiteStyle>& style)> chooseStyle;

  // Called with true when writing starts and false when it has ended, so the
  // window can show that work is going on.
  std::function<void(bool busy)> busyChanged;

  // The one way in: toolbar, shortcut and the annotation list all call this.
  void exportNotebook();
  // A notebook is being written.
  bool busy() const;
  const std::string& lastPath() const { return lastPath_; }

 private:
  IDialogs& dialogs_;
  ITasks& tasks_;
  TaskPtr task_;
  std::string lastPath_;
  TaskScope scope_;  // last: the writing is abandoned before anything else goes
};

}  // namespace tavirel
