/*
 * Builds a default file name from the book's title, writes a file through a side ".part" file that
 * is then renamed into place, and drives the export. exportNotebook asks for the active book,
 * refuses a notebook with no annotations, copies or bookmarks, lets the caller pick a style and a
 * path, then collects and writes on a worker task. The completion reports either the error or the
 * saved path through the dialogs, and busyChanged brackets the running task.
 */
#include "NotebookExport.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Text.h"
#include "Utf8.h"

namespace tavirel {

std::string suggestedNotebookName(const TDetailBook& book) {
  std::string name;
  for (char c : book.judul) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes and characters that Windows file names forbid become '_'; bytes from 0x80 up
    // are kept, so UTF-8 titles pass through. For "A/B: C." this gives "A_B_ C.".
    if (u < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) name += '_';
    else name += c;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // Trailing blanks and dots are stripped first, so "A_B_ C." becomes "A_B_ C" and then "Catatan -
  // A_B_ C.html".
  name = std::string(utf8Prefix(name, 120));
  return name.empty() ? "Catatan.html" : "Catatan - " + name + ".html";
}

void writeNotebookFile(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path part = target;
  part += ".part";
  writeFile(part.string(), text);
  std::error_code ec;
  // Rename replaces the target only after the whole text is written; on failure the leftover
  // ".part" file is removed.
  fs::rename(part, target, ec);
  if (ec) {
    fs::remove(part, ec);
    throw std::runtime_error("cannot write " + path);
  }
}

TNotebookExport::TNotebookExport(IDialogs& dialogs, ITasks& tasks) : dialogs_(dialogs), tasks_(tasks) {}

TNotebookExport::~TNotebookExport() = default;

bool TNotebookExport::busy() const { return task_ && !task_->finished(); }

void TNotebookExport::exportNotebook() {
  // A second request while a task is unfinished is ignored, as is one with no source callback.
  if (busy() || !activeBook) return;
  std::optional<NotebookSource> src;
  try {
    src = activeBook();
  } catch (const std::exception& e) {
    dialogs_.error(std::string(NotebookErrorPrefix) + e.what());
    return;
  }
  if (!src) return;
  if (notebookIsEmpty(src->annotations, src->copyLog) && src->bookmarks.empty()) {
    dialogs_.message(DialogKind::Information, NotebookEmptyText, DialogButtons::Ok, "Informasi");
    return;
  }
  std::optional<CiteStyle> style = firstAvailableStyle(src->book);
  // Without a chooser, the first style the book has an entry for is used as is.
  if (chooseStyle && !chooseStyle(src->book, style)) return;
  const std::optional<std::string> picked =
      dialogs_.saveFile(NotebookDialogTitle, suggestedNotebookName(src->book), NotebookFilter);
  if (!picked || picked->empty()) return;
  const std::string path = notebookPath(*picked);

  // The source is moved into shared ownership so the worker keeps it alive whatever the tab does
  // meanwhile.
  auto source = std::make_shared<NotebookSource>(std::move(*src));
  task_ = scope_.start(
      tasks_, "notebookExport", Json{{"path", path}},
      [source, style](TaskHandle& h) -> std::string {
        try {
          if (!source->pages) throw std::runtime_error("the book's pages cannot be read");
          Notebook nb = collectNotebook(source->book, style, source->annotations, source->copyLog, *source->pages);
          nb.bookmarks = notebookBookmarks(source->book, source->bookmarks);
          const std::string target = h.param("path");
          writeNotebookFile(target, writeNotebook(nb, notebookFormatFor(target)));
          return {};
        } catch (const std::exception& e) {
          // An empty string means success to the completion, so an empty message is replaced.
          return e.what()[0] ? e.what() : "unknown error";
        }
      },
      [this](TaskHandle& h, std::string error) {
        if (busyChanged) busyChanged(false);
        if (!error.empty()) {
          dialogs_.error(NotebookErrorPrefix + error);
          return;
        }
        // lastPath_ changes only after a successful write.
        lastPath_ = h.param("path");
        dialogs_.message(DialogKind::Information, NotebookSavedPrefix + lastPath_, DialogButtons::Ok, "Informasi");
      });
  if (busyChanged) busyChanged(true);
}

}  // namespace tavirel
