#pragma once
// "Catatan Saya": every book's notebook the member keeps in the local store,
// past the loan. Turns the open book's documents into the stored record (the
// words under highlights and rectangles taken from the book while it is
// open, never pictures), lists, searches and exports what is kept: HTML and
// Markdown as for the open book, the W3C Web Annotation model (JSON-LD), and
// the references as BibTeX and RIS.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Notebook.h"
#include "NotebookShelf.h"

namespace tavirel {

// The reference data of all six styles and the fields the exports need.
Json referenceJson(const TDetailBook& book);
TDetailBook referenceFromJson(const Json& j);

// Entries and copies with their words; pictures are never kept.
Json notebookItemsJson(const Notebook& nb);

// The record of the open book. `pages` gives the words under highlights and
// rectangles (pictures are not asked for); where it cannot (the book is
// closed, or none) the words `previous` had for the same item are kept.
// What `previous` holds beyond the book's documents is merged in (see
// mergeNotebookItems); items are tagged with the loan (`book.id_baca`).
// `bookmarks` are the pages the member marked (indexes): the whole list.
StoredNotebook storedNotebookOf(const std::string& member, const TDetailBook& book, const Json& annotations,
                                const Json& copyLog, INotebookPages* pages, const StoredNotebook* previous,
                                bool onLoan, std::int64_t now, const std::vector<int>& bookmarks = {});

// The open loan's items (`current`, as notebookItemsJson gives them) with
// what the notebook kept before holds beyond them: items of earlier loans,
// here or on another machine, that the loan's documents lack, and the copies
// of earlier loans (each loan's copy log starts empty). The same item is
// never listed twice: same kind, page and place (a note also its text);
// older items without a place go by their words. Items of this loan (`loan`
// not empty) that the documents no longer hold were deleted and stay out.
// A current mark without words takes those of the kept one.
Json mergeNotebookItems(const Json& current, const Json& kept, const std::string& loan);

// `nb` with the words `other` holds for the same marks (kind, page, place)
// where `nb` has none.
StoredNotebook withWordsFrom(StoredNotebook nb, const StoredNotebook& other);

// Keeps the open book's notebook on the shelf, words taken from `pages`,
// merged with what the shelf held (nothing kept is lost when the service's
// annotations could not be read at opening). Nothing is written for a book
// with nothing made and no notebook yet. True when written.
bool keepBookNotebook(INotebookShelf& shelf, const std::string& member, const TDetailBook& book,
                      const Json& annotations, const Json& copyLog, INotebookPages* pages, bool onLoan,
                      std::int64_t now, const std::vector<int>& bookmarks = {});

// The kept notebook as the exports take it, in the first available style.
Notebook notebookFromStored(const StoredNotebook& stored);

struct NotebookSummary {
  std::string idKonten, title, author;
  std::int64_t lastRead = 0;
  int highlights = 0;  // highlights, rectangles and ink
  int notes = 0;
  int copies = 0;
  int bookmarks = 0;
  bool onLoan = false;
};
NotebookSummary summarizeNotebook(const StoredNotebook& stored);
// A record with no annotation, no copy and no bookmark is not listed.
bool storedNotebookIsEmpty(const StoredNotebook& stored);

// "13 Des 2026 15:04" in local time; empty for 0.
std::string lastReadText(std::int64_t seconds);

struct NoteHit {
  int page = -1;      // page index; -1 for a title or a copy whose label is no page
  std::string label;  // printed page label
  std::string kind;   // "Highlight", "Kotak", "Pulpen", "Komentar", "Kutipan" or "Judul"
  std::string text;
};
struct NoteHitGroup {
  std::string idKonten, title;
  bool onLoan = false;
  std::vector<NoteHit> hits;
};
// Every word of highlights, notes, copies and titles that holds the query
// (case folded, blanks collapsed), grouped by book in the order given.
std::vector<NoteHitGroup> searchNotebooks(const std::vector<StoredNotebook>& notebooks, std::string_view query);
// Lower case for Latin, Greek and Cyrillic letters; other text as it is.
std::string foldCase(std::string_view text);

enum class ShelfFormat { Html, Markdown, WebAnnotation, BibTeX, Ris };
inline constexpr const char* ShelfFilter =
    "HTML File|*.html|Markdown File|*.md|Web Annotation (JSON-LD)|*.jsonld|BibTeX|*.bib|RIS|*.ris";
// By the name's ending (any case): .md, .jsonld or .json, .bib, .ris; HTML otherwise.
ShelfFormat shelfFormatFor(const std::string& path);

std::string webAnnotationJson(const std::vector<Notebook>& books);
std::string bibtex(const std::vector<Notebook>& books);
std::string risText(const std::vector<Notebook>& books);
// One or more books in one file.
std::string writeShelf(const std::vector<Notebook>& books, ShelfFormat format);

// The authors of a book's "penulis" field, one name each.
std::vector<std::string> authorList(std::string_view penulis);

}  // namespace tavirel
