#pragma once
// A book's notebook: its reference in a chosen bibliography style, then every
// annotation (with the words under it or a picture of that part of the page)
// and every copy made with citation, in page order, as HTML or Markdown.
// Only reads the annotation document and the copy log.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnnotationDocument.h"
#include "Citation.h"
#include "Json.h"
#include "ReaderState.h"

namespace tavirel {

// A picture of part of a page, PNG bytes; empty when there is none.
struct NotebookPicture {
  std::string png;
  int width = 0;
  int height = 0;
};

// What the document alone cannot give: the book's own words and pictures of
// its pages. Implemented over the PDF engine; called from a worker thread.
class INotebookPages {
 public:
  virtual ~INotebookPages() = default;
  // The text lying within a rectangle of the page (page coordinates).
  virtual std::string textIn(int page, const annot::PageBox& box) = 0;
  // A small picture of that part of the page with the annotation item drawn on it.
  virtual NotebookPicture picture(int page, const annot::PageBox& box, const Json& item) = 0;
};

enum class NotebookFormat { Html, Markdown };

// Markdown for a name ending in ".md" (any case), HTML otherwise.
NotebookFormat notebookFormatFor(const std::string& path);
// The picked name, with ".html" added when it has no extension.
std::string notebookPath(const std::string& picked);

// Shown instead of writing a notebook that would hold nothing.
inline constexpr const char* NotebookEmptyText =
    "Belum ada catatan pada buku ini: tidak ada anotasi maupun kutipan yang disalin.";
// Stands for a journal's words, which are never given out.
inline constexpr const char* NotebookJournalText = "(teks jurnal tidak disertakan)";

struct NotebookEntry {
  int page = 0;
  std::string label;  // printed page label, as in citations
  std::string type;   // "HIGHLIGHT", "RECTANGLE", "INK" or "NOTES"
  std::string text;   // the book's words, or the note's text
  std::string date;   // notes only
  bool withheld = false;
  NotebookPicture picture;
  // Where the item lies on its page, as its document gives it ("point",
  // "point_data", "draw_data"): tells the same item in two documents apart.
  Json where;
};

struct NotebookCopy {
  std::string label;
  std::string text;
  bool withheld = false;
};

// A page the member marked in the reader.
struct NotebookBookmark {
  int page = 0;
  std::string label;  // printed page label
};

struct Notebook {
  TDetailBook book;
  std::optional<CiteStyle> style;  // none: the book has no usable entry
  std::vector<NotebookEntry> entries;
  std::vector<NotebookCopy> copies;
  std::vector<NotebookBookmark> bookmarks;  // in page order
};

// The marked pages (indexes) with their printed labels, in page order.
std::vector<NotebookBookmark> notebookBookmarks(const TDetailBook& book, std::vector<int> pages);

// Kind name shown to the member ("Highlight", "Kotak", "Pulpen", "Komentar"),
// empty for items this client does not make.
std::string notebookKind(std::string_view type);
// True when there is no annotation of a known kind and no copy record.
bool notebookIsEmpty(const Json& annotations, const Json& copyLog);
// The first style the book has an entry for, if any.
std::optional<CiteStyle> firstAvailableStyle(const TDetailBook& book);
// Page index (from 0) of a printed label, or -1 when it is not one.
int pageIndexOfLabel(std::string_view label, int halamanRomawi);

// Gathers everything in page order (annotations in the order made within a
// page, then copies in the order made within a page).
Notebook collectNotebook(const TDetailBook& book, std::optional<CiteStyle> style, const Json& annotations,
                         const Json& copyLog, INotebookPages& pages);

std::string notebookHtml(const Notebook& nb);
std::string notebookMarkdown(const Notebook& nb);
std::string writeNotebook(const Notebook& nb, NotebookFormat format);

// A bibliography entry carries simple formatting by design: keeps <i>, <b>
// and their kin (without attributes, balanced), escapes everything else.
std::string referenceHtml(std::string_view entry);
// The same entry in Markdown: italics and bold as * and **, other tags dropped.
std::string referenceMarkdown(std::string_view entry);
// Inline Markdown text: characters that would start markup are escaped.
std::string markdownEscape(std::string_view text);
std::string base64(std::string_view bytes);

// Line breaks and runs of blanks become one blank; no blanks at the ends.
std::string collapseBlanks(std::string_view text);

}  // namespace tavirel
