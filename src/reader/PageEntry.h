#pragma once
// What a member types into the page box: a physical page ("15/230" or
// "15/"), or the page's printed label as citations show it ("iv", "12").
#include <optional>
#include <string>

namespace tavirel {

// Value of a Roman numeral in either case (I..MMMM...), or 0 when the text is
// not one written the usual way.
int RomanValue(const std::string& text);

// The page index (from 0) the entry names, or none when it names no page of
// the book. The first `halamanRomawi` pages carry Roman labels and the pages
// after them count again from 1; in a book without them a number is simply
// the page's position.
std::optional<int> ParsePageEntry(const std::string& text, int pageCount, int halamanRomawi);

}  // namespace tavirel
