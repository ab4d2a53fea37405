#pragma once
// What a member types into the page box: a physical page ("15/230" or
// "15/"), or the page's printed label as citations show it ("iv", "12").
#include <optional>
#include <string>
#include <vector>

namespace tavirel {

// Value of a Roman numeral in either case (I..MMMM...), or 0 when the text is
// not one written the usual way.
int RomanValue(const std::string& text);

// The page index (from 0) the entry names, or none when it names no page of
// the book. The first `halamanRomawi` pages carry Roman labels and the pages
// after them count again from 1; in a book without them a number is simply
// the page's position.
std::optional<int> ParsePageEntry(const std::string& text, int pageCount, int halamanRomawi);

// The same for a book that may carry its own page labels (one per page, or
// none): an entry that is a label goes to that page (the first one so
// labelled); a number that is no label but lies within the book goes to that
// position in the file; the Roman rule of `halamanRomawi` holds only for a
// book without labels. The box's own "iv (4/230)" goes to position 4.
std::optional<int> ParsePageEntry(const std::string& text, const std::vector<std::string>& labels, int pageCount,
                                  int halamanRomawi);

// The printed label of page `index` (from 0): the book's own label where it
// carries one, else the Roman front matter of `halamanRomawi` and then 1, 2, ...
std::string PrintedPageLabel(const std::vector<std::string>& labels, int index, int halamanRomawi);

// The page box text: "n/t" for a page whose printed label is its position,
// else the label with the position, "iv (4/230)".
std::string PageBoxText(const std::vector<std::string>& labels, int index, int total);

// The page (from 0) a printed label names, or -1: the book's labels, else the
// Roman rule (Roman labels in capitals, as the program writes them).
int PageIndexOfPrintedLabel(const std::vector<std::string>& labels, const std::string& label, int halamanRomawi);

}  // namespace tavirel
