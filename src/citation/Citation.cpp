/*
 * Turns a book's page index into its printed label, builds the citation block and copy log for one
 * copy, and maps the six bibliography styles to their control names and to the book's entries.
 * copyWithCitation joins the steps: pageLabel gives the label, citationBlock gives the clipboard
 * text when the book is not a journal, and appendCopyRecord logs the label and phrase pair once.
 */
#include "Citation.h"

#include <algorithm>
#include <climits>

#include "PageEntry.h"

namespace tavirel {

// Negative inputs are first clamped to 0. With halamanRomawi 4, index 2 gives III, index 4 gives 1
// and index 9 gives 6.
std::string pageLabel(std::int64_t pageIndex, std::int64_t halamanRomawi) {
  if (halamanRomawi < 0) halamanRomawi = 0;
  if (pageIndex < 0) pageIndex = 0;
  if (pageIndex < halamanRomawi) return IntToRoman(static_cast<std::uint64_t>(pageIndex + 1));
  return std::to_string(pageIndex - halamanRomawi + 1);
}

std::string pageLabel(const TDetailBook& book, std::int64_t pageIndex) {
  if (book.pageLabels.empty()) return pageLabel(pageIndex, book.halaman_romawi);
  // The index is clamped into int range before the lookup because PrintedPageLabel takes an int.
  return PrintedPageLabel(book.pageLabels, static_cast<int>(std::clamp<std::int64_t>(pageIndex, 0, INT_MAX)),
                          book.halaman_romawi);
}

std::string citationBlock(const TDetailBook& book, const std::string& label, const std::string& phrase) {
  return "Judul : " + book.judul + "\r\n" + "Penulis : " + book.penulis + "\r\n" + "Penerbit : " + book.penerbit +
         "\r\n" + "Tahun Terbit : " + book.tahun_terbit + "\r\n" + "Halaman : " + label + "\r\n" + "Frase : " + phrase;
}

bool citesToClipboard(const TDetailBook& book) { return book.dept != "JURNAL"; }

const CiteStyleDef& citeStyleDef(CiteStyle style) {
  static constexpr CiteStyleDef defs[CiteStyleCount] = {{"btnMLA", "MLA Style"},     {"btnCHG", "Chicago Style"},
                                                        {"btnTRB", "Turabian Style"}, {"btnAPA", "APA Style"},
                                                        {"btnHRV", "Harvard Style"}, {"btnIEE", "IEEE Style"}};
  const int i = static_cast<int>(style);
  // A style value outside the table falls back to the MLA entry instead of reading past the array.
  return defs[i >= 0 && i < CiteStyleCount ? i : 0];
}

const std::string& citeStyleEntry(const TDetailBook& book, CiteStyle style) {
  switch (style) {
    case CiteStyle::MLA: return book.mla_style;
    case CiteStyle::Chicago: return book.chicago_style;
    case CiteStyle::Turabian: return book.turabian_style;
    case CiteStyle::APA: return book.apa_style;
    case CiteStyle::Harvard: return book.harvard_style;
    // IEEE breaks out to the return after the switch, so a value outside the enum also yields
    // ieee_style and every path returns a reference into book.
    case CiteStyle::IEEE: break;
  }
  return book.ieee_style;
}

bool citeStyleAvailable(const TDetailBook& book, CiteStyle style) { return citeStyleEntry(book, style) != "N/A"; }

Json newCopyLog(const std::string& idKonten) {
  Json log = Json::object();
  log["id_konten"] = idKonten;
  log["data"] = Json::array();
  return log;
}

// The duplicate check walks every logged record. A log that is not an object is replaced by an
// empty one, and whatever it held is lost.
bool appendCopyRecord(Json& copyLog, const std::string& page, const std::string& text) {
  if (!copyLog.is_object()) copyLog = Json::object();
  Json& data = copyLog["data"];
  if (!data.is_array()) data = Json::array();
  for (const Json& rec : data) {
    if (jstr(rec, "page") == page && jstr(rec, "text") == text) return false;
  }
  Json rec = Json::object();
  rec["page"] = page;
  rec["text"] = text;
  data.push_back(std::move(rec));
  return true;
}

bool isCopyKey(std::uint16_t key, bool ctrlHeld) { return ctrlHeld && key == 0x43; }

CopyOutcome copyWithCitation(const TDetailBook& book, Json& copyLog, std::int64_t pageIndex,
                             const std::string& phrase) {
  CopyOutcome out;
  out.label = pageLabel(book, pageIndex);
  if (citesToClipboard(book)) out.clipboard = citationBlock(book, out.label, phrase);
  out.recordAdded = appendCopyRecord(copyLog, out.label, phrase);
  return out;
}

}  // namespace tavirel
