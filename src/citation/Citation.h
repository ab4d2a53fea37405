#pragma once
// Copy with citation: Roman page labels, the citation block put on the
// clipboard and the copy log sent back when the book is returned.
#include <cstdint>
#include <optional>
#include <string>

#include "Json.h"
#include "ReaderState.h"
#include "Text.h"  // IntToRoman

namespace tavirel {

// Label of the page with index pageIndex (from 0): the first halamanRomawi
// pages are I, II, ...; the pages after them count again from 1.
std::string pageLabel(std::int64_t pageIndex, std::int64_t halamanRomawi);
// The printed label of a page of this book: its PDF's own label where the
// book carries them, else the rule above with its halaman_romawi.
std::string pageLabel(const TDetailBook& book, std::int64_t pageIndex);

// The six lines joined by CR LF, no line break after the last.
std::string citationBlock(const TDetailBook& book, const std::string& label, const std::string& phrase);

// Journals are logged but never put on the clipboard.
bool citesToClipboard(const TDetailBook& book);

// The six bibliography styles the service delivers with each book.
enum class CiteStyle : int { MLA = 0, Chicago, Turabian, APA, Harvard, IEEE };
inline constexpr int CiteStyleCount = 6;

struct CiteStyleDef {
  const char* button;  // control name, e.g. "btnMLA"
  const char* text;    // e.g. "MLA Style"
};
const CiteStyleDef& citeStyleDef(CiteStyle style);
// The book's entry in that style, as delivered (may carry markup, or "N/A").
const std::string& citeStyleEntry(const TDetailBook& book, CiteStyle style);
// A style the service marks "N/A" cannot be chosen.
bool citeStyleAvailable(const TDetailBook& book, CiteStyle style);

// {"id_konten": id, "data": []}
Json newCopyLog(const std::string& idKonten);

// Appends {"page", "text"} unless the same pair is already logged; returns
// whether a record was added. A log without a "data" array gets one.
bool appendCopyRecord(Json& copyLog, const std::string& page, const std::string& text);

// Ctrl held (other modifiers allowed) and the released key is C (0x43).
bool isCopyKey(std::uint16_t key, bool ctrlHeld);

// Error box text when a copy fails: this prefix and the error's message.
inline constexpr const char* CopyErrorPrefix = "Error Exception #2350 : ";

struct CopyOutcome {
  std::string label;
  std::optional<std::string> clipboard;  // none for "JURNAL"
  bool recordAdded = false;
};

// Steps after the phrase is known: label, citation and copy log.
CopyOutcome copyWithCitation(const TDetailBook& book, Json& copyLog, std::int64_t pageIndex,
                             const std::string& phrase);

}  // namespace tavirel
