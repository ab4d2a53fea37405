/*
 * Turns a member's annotations, copy log and bookmarks for one book into a stored notebook, merges
 * it with what the local store already held, and reads stored notebooks back for listing,
 * searching and export. keepBookNotebook is the entry point for saving: it finds the previous
 * record on the shelf and passes it to storedNotebookOf. storedNotebookOf collects the items, tags
 * them with the loan, merges them through mergeNotebookItems, fills in missing highlight words
 * from the open book, and sorts them. Records are held as JSON text in StoredNotebook.items and
 * .book. notebookFromStored parses those tolerantly, and summarizeNotebook, searchNotebooks and
 * writeShelf all work from its result. writeShelf writes one of five formats, chosen from a file
 * name by shelfFormatFor.
 */
#include "MyNotes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "PageEntry.h"
#include "Text.h"
#include "Utf8.h"

namespace tavirel {

namespace {

// Words only: the store never holds pictures, and a closed book gives none.
class WordsOnly final : public INotebookPages {
 public:
  // inner may be null, and then no page gives words. Exceptions from the book are swallowed, so
  // one unreadable page leaves that mark without words instead of stopping the whole save.
  explicit WordsOnly(INotebookPages* inner) : inner_(inner) {}
  std::string textIn(int page, const annot::PageBox& box) override {
    if (!inner_) return {};
    try {
      return inner_->textIn(page, box);
    } catch (const std::exception&) {
      return {};
    }
  }
  // Always empty, so collectNotebook never receives picture data to keep.
  NotebookPicture picture(int, const annot::PageBox&, const Json&) override { return {}; }

 private:
  INotebookPages* inner_;
};

// Only these two kinds have their words fetched from the page under them.
bool marksWords(const std::string& type) { return type == annot::TypeHighlight || type == annot::TypeRectangle; }

// A missing key or a non-boolean value counts as false.
bool flagOf(const Json& j, const char* key) { return j.contains(key) && j[key].is_boolean() && j[key].get<bool>(); }

// The same item in two notebooks: kind, page and place, and a note's text.
// Items kept without a place (older records) go by their words.
bool sameEntry(const Json& a, const Json& b) {
  const std::string type = jstr(a, "type");
  if (type != jstr(b, "type") || jint32(a, "page") != jint32(b, "page")) return false;
  const Json& wa = jobj(a, "where");
  const Json& wb = jobj(b, "where");
  // When both places are known they must be equal, and a note must also keep its text, so an
  // edited note counts as a new item.
  if (!wa.empty() && !wb.empty()) return wa == wb && (type != annot::TypeNotes || jstr(a, "text") == jstr(b, "text"));
  const std::string ta = jstr(a, "text"), tb = jstr(b, "text");
  // Without both places, equal text matches. A non-note with no words on either side also matches
  // any item of the same type and page, so a mark saved while the book was closed finds its twin.
  return ta == tb || (type != annot::TypeNotes && (ta.empty() || tb.empty()));
}

// All three must agree, so a withheld journal copy never pairs with a readable one of the same
// label.
bool sameCopy(const Json& a, const Json& b) {
  return jstr(a, "label") == jstr(b, "label") && jstr(a, "text") == jstr(b, "text") &&
         flagOf(a, "withheld") == flagOf(b, "withheld");
}

// Entries by page, copies by the page of their label; the order made within a page stays.
void sortNotebookItems(Json& items, const TDetailBook& book) {
  std::vector<Json> entries, copies;
  for (const Json& e : jarr(items, "entries")) entries.push_back(e);
  for (const Json& c : jarr(items, "copies")) copies.push_back(c);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Json& a, const Json& b) { return jint32(a, "page") < jint32(b, "page"); });
  // Copy labels are turned back into page indexes, through the book's printed labels when it has
  // them and otherwise through the halaman_romawi rule. A label that cannot be resolved sorts
  // after every page.
  const auto index = [&](const Json& c) {
    const std::string label = jstr(c, "label");
    const int i = book.pageLabels.empty() ? pageIndexOfLabel(label, book.halaman_romawi)
                                          : PageIndexOfPrintedLabel(book.pageLabels, label, 0);
    return i < 0 ? INT_MAX : i;
  };
  std::stable_sort(copies.begin(), copies.end(), [&](const Json& a, const Json& b) { return index(a) < index(b); });
  items["entries"] = Json(entries);
  items["copies"] = Json(copies);
}

// A parse failure and non-object JSON both give an empty object, so a damaged record reads as an
// empty notebook instead of throwing.
Json parsedOrEmpty(const std::string& text) {
  try {
    Json j = parseLimited(text);
    return j.is_object() ? j : Json::object();
  } catch (const std::exception&) {
    return Json::object();
  }
}

// n receives the number of bytes to skip. Any length other than 1 to 4 yields the replacement
// character and advances by a single byte. A two-byte sequence keeps the low five bits of the
// first byte and the low six of the second.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& n) {
  n = utf8SequenceLength(s, i);
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (n) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    default: n = 1; return U'\uFFFD';
  }
}

// One-to-one folding by fixed offsets: ASCII capitals and the other listed capital ranges map to
// their small letters, for example 'A' (65) to 'a' (97). Final sigma folds to the plain sigma so
// that word ends match. Everything else, including any case rule that would change length, is
// returned unchanged.
char32_t foldChar(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x386 && c <= 0x38F) {
    switch (c) {
      case 0x386: return 0x3AC;
      case 0x388: return 0x3AD;
      case 0x389: return 0x3AE;
      case 0x38A: return 0x3AF;
      case 0x38C: return 0x3CC;
      case 0x38E: return 0x3CD;
      case 0x38F: return 0x3CE;
      default: return c;
    }
  }
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Characters an IRI path segment may hold as they are.
std::string iriSegment(std::string_view s) {
  // Each byte that is not an ASCII letter, digit, '-', '.', '_' or '~' becomes '%' plus two
  // upper-case hex digits. A UTF-8 id is therefore escaped byte by byte; a space, for example,
  // gives %20.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

constexpr const char* IriBase = "tag:tavirel.digital-library,2024:";

std::string bookIri(const TDetailBook& b) { return std::string(IriBase) + "konten/" + iriSegment(b.id); }

// Keeps digits and X, upper-cased. Any count other than 10 or 13 gives an empty string. For
// example, "978-602-1234-56-7" yields 13 digits and is kept.
std::string isbnDigits(std::string_view isbn) {
  std::string d;
  for (char c : isbn)
    if (std::isdigit(static_cast<unsigned char>(c)) || c == 'X' || c == 'x') d += static_cast<char>(std::toupper(c));
  return d.size() == 10 || d.size() == 13 ? d : std::string();
}

// The book's text on the page: highlights and copies have their words.
std::string sourceOf(const TDetailBook& b) {
  // A usable ISBN gives a urn:isbn source; otherwise the source is the tag IRI built from the
  // book's id.
  const std::string isbn = isbnDigits(b.isbn);
  return isbn.empty() ? bookIri(b) : "urn:isbn:" + isbn;
}

// value counts pages from 1 while page is an index from 0, so index 0 gives "page=1".
Json pageSelector(int page, const std::string& label) {
  Json s{{"type", "FragmentSelector"}, {"conformsTo", "http://tools.ietf.org/rfc/rfc3778"}};
  s["value"] = "page=" + std::to_string(page + 1);
  s["label"] = label;
  return s;
}

std::string trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

// Splits every part on sep and flattens the pieces. Empty pieces stay, so callers trim them and
// skip them; "a;;b" gives "a", "", "b".
std::vector<std::string> splitOn(const std::vector<std::string>& parts, std::string_view sep) {
  std::vector<std::string> out;
  for (const std::string& p : parts) {
    std::size_t from = 0;
    for (;;) {
      const auto at = p.find(sep, from);
      out.push_back(p.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + sep.size();
    }
  }
  return out;
}

// BibTeX special characters; the text stays UTF-8 (biber and modern BibTeX read it).
std::string bibEscape(std::string_view s) {
  std::string out;
  for (char c : collapseBlanks(s)) {
    switch (c) {
      case '\\': out += "\\textbackslash{}"; break;
      case '{': case '}': case '&': case '%': case '$': case '#': case '_':
        out += '\\';
        out += c;
        break;
      case '~': out += "\\textasciitilde{}"; break;
      case '^': out += "\\textasciicircum{}"; break;
      default: out += c;
    }
  }
  return out;
}

// Keeps only ASCII letters and digits, lower-cased, so the bytes of any UTF-8 character are
// dropped.
std::string bibKeyPart(std::string_view s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string lastWord(const std::string& name) {
  // "Nurhaliza, Siti" names the family first.
  if (const auto comma = name.find(','); comma != std::string::npos) return trimmed(name.substr(0, comma));
  // Without a comma, the result is the word after the last space: "Budi Santoso" gives "Santoso",
  // and a single word gives itself.
  const auto space = name.find_last_of(' ');
  return space == std::string::npos ? name : name.substr(space + 1);
}

std::string itemLine(const NotebookEntry& e) {
  std::string line = "Halaman " + e.label + " \xC2\xB7 " + notebookKind(e.type);
  const std::string text = e.withheld ? std::string(NotebookJournalText) : collapseBlanks(e.text);
  if (!text.empty()) line += ": " + text;
  return line;
}

std::string copyLine(const NotebookCopy& c) {
  return "Halaman " + c.label + " \xC2\xB7 Kutipan: " +
         (c.withheld ? std::string(NotebookJournalText) : collapseBlanks(c.text));
}

// Returns the text between "<body>\n" and the last "</body>". A page lacking either tag is
// returned whole.
std::string htmlBody(const std::string& page) {
  const auto a = page.find("<body>\n");
  const auto b = page.rfind("</body>");
  if (a == std::string::npos || b == std::string::npos || b < a) return page;
  return page.substr(a + 7, b - a - 7);
}

}  // namespace

// Keeps the fields a notebook needs to be read and exported later without the service. pageLabels
// is not among them, so books read back from the store use the halaman_romawi rule.
Json referenceJson(const TDetailBook& b) {
  return Json{{"id", b.id},
              {"judul", b.judul},
              {"penulis", b.penulis},
              {"penerbit", b.penerbit},
              {"tahun_terbit", b.tahun_terbit},
              {"isbn", b.isbn},
              {"kategori", b.kategori},
              {"dept", b.dept},
              {"halaman_romawi", b.halaman_romawi},
              {"halaman_total", b.halaman_total},
              {"mla_style", b.mla_style},
              {"chicago_style", b.chicago_style},
              {"turabian_style", b.turabian_style},
              {"apa_style", b.apa_style},
              {"harvard_style", b.harvard_style},
              {"ieee_style", b.ieee_style}};
}

TDetailBook referenceFromJson(const Json& j) {
  TDetailBook b;
  b.id = jstr(j, "id");
  b.judul = jstr(j, "judul");
  b.penulis = jstr(j, "penulis");
  b.penerbit = jstr(j, "penerbit");
  b.tahun_terbit = jstr(j, "tahun_terbit");
  b.isbn = jstr(j, "isbn");
  b.kategori = jstr(j, "kategori");
  b.dept = jstr(j, "dept");
  b.halaman_romawi = jint32(j, "halaman_romawi");
  b.halaman_total = jint32(j, "halaman_total");
  b.mla_style = jstr(j, "mla_style");
  b.chicago_style = jstr(j, "chicago_style");
  b.turabian_style = jstr(j, "turabian_style");
  b.apa_style = jstr(j, "apa_style");
  b.harvard_style = jstr(j, "harvard_style");
  b.ieee_style = jstr(j, "ieee_style");
  return b;
}

Json notebookItemsJson(const Notebook& nb) {
  Json entries = Json::array(), copies = Json::array();
  for (const NotebookEntry& e : nb.entries) {
    // A journal's words stay in the reader: only that there was an item is kept.
    Json j{{"page", e.page}, {"label", e.label}, {"type", e.type}, {"text", e.withheld ? std::string() : e.text}};
    if (!e.date.empty()) j["date"] = e.date;
    if (e.withheld) j["withheld"] = true;
    // where is kept only as a non-empty object. Entry matching and word lookup later key on it.
    if (e.where.is_object() && !e.where.empty()) j["where"] = e.where;
    entries.push_back(std::move(j));
  }
  for (const NotebookCopy& c : nb.copies) {
    Json j{{"label", c.label}, {"text", c.withheld ? std::string() : c.text}};
    if (c.withheld) j["withheld"] = true;
    copies.push_back(std::move(j));
  }
  Json out{{"entries", std::move(entries)}, {"copies", std::move(copies)}};
  // With no bookmarks the key is left out entirely. After a merge, the stored record then holds no
  // bookmarks either.
  if (!nb.bookmarks.empty()) {
    Json marks = Json::array();
    for (const NotebookBookmark& m : nb.bookmarks) marks.push_back(Json{{"page", m.page}, {"label", m.label}});
    out["bookmarks"] = std::move(marks);
  }
  return out;
}

StoredNotebook storedNotebookOf(const std::string& member, const TDetailBook& book, const Json& annotations,
                                const Json& copyLog, INotebookPages* pages, const StoredNotebook* previous,
                                bool onLoan, std::int64_t now, const std::vector<int>& bookmarks) {
  // The book is asked only for the words of marks not kept before: each
  // request may wait for the engine, and a book holds hundreds of marks.
  WordsOnly none(nullptr);
  Notebook nb = collectNotebook(book, firstAvailableStyle(book), annotations, copyLog, none);
  nb.bookmarks = notebookBookmarks(book, bookmarks);
  // A mark with no place on its page (a damaged document) marks nothing.
  std::erase_if(nb.entries, [](const NotebookEntry& e) {
    return e.type != annot::TypeNotes && (!e.where.is_object() || e.where.empty());
  });
  Json items = notebookItemsJson(nb);
  // Items are tagged with the current loan id. A later save of the same loan can then tell items
  // deleted while reading from items of older loans.
  if (!book.id_baca.empty()) {
    for (Json& e : items["entries"]) e["loan"] = book.id_baca;
    for (Json& c : items["copies"]) c["loan"] = book.id_baca;
  }
  if (previous) {
    // The bookmarks are the member's whole list now: they replace the kept ones.
    Json marks = items.contains("bookmarks") ? items["bookmarks"] : Json();
    // The merge returns only entries and copies, so the bookmarks set aside above are put back
    // after it.
    items = mergeNotebookItems(items, parsedOrEmpty(previous->items), book.id_baca);
    if (!marks.is_null()) items["bookmarks"] = std::move(marks);
  }
  // New marks, and those kept without words (the book was closed, or they
  // came from another machine), take them now that the book is open.
  WordsOnly words(pages);
  // Each wordless highlight or rectangle that has a place is rebuilt as a one-item annotation
  // document and collected again, this time reading the real pages. Words found replace the empty
  // text; if none are found, the text stays empty.
  if (pages)
    for (Json& e : items["entries"]) {
      if (!marksWords(jstr(e, "type")) || !jstr(e, "text").empty() || flagOf(e, "withheld")) continue;
      const Json& where = jobj(e, "where");
      if (where.empty()) continue;
      Json item = where;
      item["page"] = jint32(e, "page");
      item["type"] = jstr(e, "type");
      const Json doc{{"data", Json::array({std::move(item)})}};
      const Notebook one = collectNotebook(book, std::nullopt, doc, Json::object(), words);
      if (!one.entries.empty() && !one.entries.front().text.empty()) e["text"] = one.entries.front().text;
    }
  // Sorting comes after the merge, so items carried over from older saves are placed in page order
  // too.
  sortNotebookItems(items, book);
  StoredNotebook s;
  s.member = member;
  s.idKonten = book.id;
  s.title = book.judul;
  s.author = book.penulis;
  s.book = referenceJson(book).dump();
  s.items = items.dump();
  s.onLoan = onLoan;
  s.lastRead = now;
  return s;
}

// current wins: its object items come first, in their order. Each kept item is absorbed into one
// matching current item, dropped, or carried to the end. For example, if kept holds two highlights
// on page 5 and current holds one equal to the first, the first is absorbed. The second is carried
// unless it carries this loan's id, in which case it was deleted and is dropped.
Json mergeNotebookItems(const Json& current, const Json& kept, const std::string& loan) {
  Json out{{"entries", Json::array()}, {"copies", Json::array()}};
  for (const char* list : {"entries", "copies"})
    for (const Json& j : jarr(current, list))
      if (j.is_object()) out[list].push_back(j);
  for (const bool isEntry : {true, false}) {
    const char* list = isEntry ? "entries" : "copies";
    Json& mine = out[list];
    std::vector<bool> taken(mine.size(), false);
    // Only items of the same kind and page (copies: label) can be the same:
    // a book's hundreds of marks are not each compared with every other.
    const auto bucketOf = [isEntry](const Json& j) {
      return isEntry ? std::make_pair(jstr(j, "type"), jint32(j, "page")) : std::make_pair(jstr(j, "label"), 0);
    };
    std::map<std::pair<std::string, int>, std::vector<std::size_t>> buckets;
    for (std::size_t i = 0; i < mine.size(); ++i) buckets[bucketOf(mine[i])].push_back(i);
    Json carried = Json::array();
    for (const Json& k : jarr(kept, list)) {
      if (!k.is_object()) continue;
      // Kept entries of a type notebookKind does not name are dropped.
      if (isEntry && notebookKind(jstr(k, "type")).empty()) continue;
      // Each current item stands for one kept item at most: two equal
      // copies of two loans stay two.
      std::size_t at = mine.size();
      if (auto b = buckets.find(bucketOf(k)); b != buckets.end())
        for (std::size_t i : b->second)
          if (!taken[i] && (isEntry ? sameEntry(mine[i], k) : sameCopy(mine[i], k))) {
            at = i;
            break;
          }
      if (at < mine.size()) {
        taken[at] = true;
        // Absorbing fills in words the current entry lacks from the kept one, unless the current
        // entry is withheld. Copies need nothing filled.
        if (isEntry && jstr(mine[at], "text").empty() && !flagOf(mine[at], "withheld")) mine[at]["text"] = jstr(k, "text");
        continue;
      }
      // Of this loan and gone from its documents: deleted while reading.
      if (!loan.empty() && jstr(k, "loan") == loan) continue;
      carried.push_back(k);
    }
    // Carried items go after all current ones, in their kept order.
    for (Json& k : carried) mine.push_back(std::move(k));
  }
  return out;
}

// Copies words into nb's wordless highlights and rectangles from other's entries with the same
// type, page and where. nb is taken by value, and its items are rewritten only when at least one
// word was added.
StoredNotebook withWordsFrom(StoredNotebook nb, const StoredNotebook& other) {
  Json items = parsedOrEmpty(nb.items);
  if (!items.contains("entries") || !items["entries"].is_array()) return nb;
  std::map<std::tuple<std::string, int, std::string>, std::string> known;
  const Json read = parsedOrEmpty(other.items);
  // where is compared by its dump, so equal places must serialize identically. When keys repeat,
  // emplace keeps the first text.
  for (const Json& e : jarr(read, "entries"))
    if (e.is_object() && !jstr(e, "text").empty() && !jobj(e, "where").empty())
      known.emplace(std::make_tuple(jstr(e, "type"), jint32(e, "page"), jobj(e, "where").dump()), jstr(e, "text"));
  bool changed = false;
  for (Json& e : items["entries"]) {
    if (!e.is_object() || !marksWords(jstr(e, "type")) || !jstr(e, "text").empty() || flagOf(e, "withheld")) continue;
    if (auto it = known.find({jstr(e, "type"), jint32(e, "page"), jobj(e, "where").dump()}); it != known.end()) {
      e["text"] = it->second;
      changed = true;
    }
  }
  if (changed) nb.items = items.dump();
  return nb;
}

bool keepBookNotebook(INotebookShelf& shelf, const std::string& member, const TDetailBook& book,
                      const Json& annotations, const Json& copyLog, INotebookPages* pages, bool onLoan,
                      std::int64_t now, const std::vector<int>& bookmarks) {
  if (member.empty() || book.id.empty()) return false;
  std::optional<StoredNotebook> previous;
  // Scans all of the member's notebooks; if several have this id, the last one read wins.
  for (StoredNotebook& n : shelf.notebooksOf(member))
    if (n.idKonten == book.id) previous = std::move(n);
  // A book never kept before and holding nothing is not written, so merely browsing adds no empty
  // records. A book kept before is always rewritten, even to empty, so deletions reach the store.
  if (!previous && notebookIsEmpty(annotations, copyLog) && bookmarks.empty()) return false;
  shelf.keepNotebook(storedNotebookOf(member, book, annotations, copyLog, pages, previous ? &*previous : nullptr,
                                      onLoan, now, bookmarks));
  return true;
}

Notebook notebookFromStored(const StoredNotebook& stored) {
  Notebook nb;
  nb.book = referenceFromJson(parsedOrEmpty(stored.book));
  // Fields missing from the stored book JSON fall back to the record's own columns.
  if (nb.book.id.empty()) nb.book.id = stored.idKonten;
  if (nb.book.judul.empty()) nb.book.judul = stored.title;
  if (nb.book.penulis.empty()) nb.book.penulis = stored.author;
  nb.style = firstAvailableStyle(nb.book);
  const Json items = parsedOrEmpty(stored.items);
  for (const Json& j : jarr(items, "entries")) {
    if (!j.is_object()) continue;
    NotebookEntry e;
    e.page = jint32(j, "page");
    e.label = jstr(j, "label");
    e.type = jstr(j, "type");
    e.text = jstr(j, "text");
    e.date = jstr(j, "date");
    e.withheld = j.contains("withheld") && j["withheld"].is_boolean() && j["withheld"].get<bool>();
    // Entries of an unknown kind are dropped here, so summaries and searches never see them.
    if (!notebookKind(e.type).empty()) nb.entries.push_back(std::move(e));
  }
  for (const Json& j : jarr(items, "copies")) {
    if (!j.is_object()) continue;
    NotebookCopy c;
    c.label = jstr(j, "label");
    c.text = jstr(j, "text");
    c.withheld = j.contains("withheld") && j["withheld"].is_boolean() && j["withheld"].get<bool>();
    nb.copies.push_back(std::move(c));
  }
  for (const Json& j : jarr(items, "bookmarks")) {
    if (!j.is_object()) continue;
    nb.bookmarks.push_back({jint32(j, "page"), jstr(j, "label")});
  }
  return nb;
}

NotebookSummary summarizeNotebook(const StoredNotebook& stored) {
  NotebookSummary s;
  s.idKonten = stored.idKonten;
  s.title = stored.title;
  s.author = stored.author;
  s.lastRead = stored.lastRead;
  s.onLoan = stored.onLoan;
  const Notebook nb = notebookFromStored(stored);
  // Every entry that is not a note counts as a highlight, rectangles included.
  for (const NotebookEntry& e : nb.entries) ++(e.type == annot::TypeNotes ? s.notes : s.highlights);
  s.copies = static_cast<int>(nb.copies.size());
  s.bookmarks = static_cast<int>(nb.bookmarks.size());
  return s;
}

bool storedNotebookIsEmpty(const StoredNotebook& stored) {
  const NotebookSummary s = summarizeNotebook(stored);
  return s.highlights == 0 && s.notes == 0 && s.copies == 0 && s.bookmarks == 0;
}

// Zero or negative seconds give an empty string. Otherwise the result is local time: the day
// without padding, the month abbreviation, the four-digit year, and a 24-hour hh:mm.
std::string lastReadText(std::int64_t seconds) {
  if (seconds <= 0) return {};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "Mei", "Jun",
                                           "Jul", "Agu", "Sep", "Okt", "Nov", "Des"};
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return std::to_string(tm.tm_mday) + " " + months[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900) + " " + clock;
}

// Folds code point by code point and re-encodes, so the output can differ from the input in byte
// length.
std::string foldCase(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    const char32_t c = decodeAt(text, i, n);
    appendUtf8(out, foldChar(c));
    i += n;
  }
  return out;
}

std::vector<NoteHitGroup> searchNotebooks(const std::vector<StoredNotebook>& notebooks, std::string_view query) {
  std::vector<NoteHitGroup> out;
  // The query and every text are collapsed and folded the same way before a plain substring find.
  // A blank query returns no groups.
  const std::string q = foldCase(collapseBlanks(query));
  if (q.empty()) return out;
  const auto holds = [&](const std::string& text) { return foldCase(collapseBlanks(text)).find(q) != std::string::npos; };
  for (const StoredNotebook& s : notebooks) {
    const Notebook nb = notebookFromStored(s);
    NoteHitGroup g;
    g.idKonten = s.idKonten;
    g.title = nb.book.judul;
    g.onLoan = s.onLoan;
    // A title hit gets page -1 and no label, marking it as not tied to any page.
    if (holds(nb.book.judul)) g.hits.push_back({-1, "", "Judul", nb.book.judul});
    // Withheld items are never searched, since their text was stored empty.
    for (const NotebookEntry& e : nb.entries)
      if (!e.withheld && holds(e.text)) g.hits.push_back({e.page, e.label, notebookKind(e.type), collapseBlanks(e.text)});
    for (const NotebookCopy& c : nb.copies)
      if (!c.withheld && holds(c.text))
        g.hits.push_back({pageIndexOfLabel(c.label, nb.book.halaman_romawi), c.label, "Kutipan", collapseBlanks(c.text)});
    // Books without hits are left out, and the notebooks keep their given order.
    if (!g.hits.empty()) out.push_back(std::move(g));
  }
  return out;
}

// Only the part after the last dot counts, lower-cased. "Notes.MD" gives Markdown, while
// "a.b/notes" yields "b/notes" and so falls to HTML, as any other or missing extension does.
ShelfFormat shelfFormatFor(const std::string& path) {
  const auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "md") return ShelfFormat::Markdown;
  if (ext == "jsonld" || ext == "json") return ShelfFormat::WebAnnotation;
  if (ext == "bib") return ShelfFormat::BibTeX;
  if (ext == "ris") return ShelfFormat::Ris;
  return ShelfFormat::Html;
}

// Splits on ";" first, then " dan ", " and " and " & ", in that order. For example, "Siti
// Nurhaliza, Budi Santoso & Ani" gives three names, while "Nurhaliza, Siti" stays one name.
std::vector<std::string> authorList(std::string_view penulis) {
  std::vector<std::string> parts{std::string(penulis)};
  parts = splitOn(parts, ";");
  parts = splitOn(parts, " dan ");
  parts = splitOn(parts, " and ");
  parts = splitOn(parts, " & ");
  std::vector<std::string> out;
  for (const std::string& raw : parts) {
    const std::string p = trimmed(collapseBlanks(raw));
    if (p.empty()) continue;
    // "Siti Nurhaliza, Budi Santoso": commas between full names; "Nurhaliza,
    // Siti" is one name written family first.
    std::vector<std::string> byComma = splitOn({p}, ",");
    // Three or more comma parts are always a list. Two parts are a list only when both contain a
    // space.
    const bool list = byComma.size() > 2 ||
                      (byComma.size() == 2 && trimmed(byComma[0]).find(' ') != std::string::npos &&
                       trimmed(byComma[1]).find(' ') != std::string::npos);
    if (!list) {
      out.push_back(p);
      continue;
    }
    for (const std::string& c : byComma)
      if (!trimmed(c).empty()) out.push_back(trimmed(c));
  }
  return out;
}

std::string webAnnotationJson(const std::vector<Notebook>& books) {
  Json items = Json::array();
  for (const Notebook& nb : books) {
    const TDetailBook& b = nb.book;
    // Annotation ids are the book IRI plus /anotasi/ and a counter starting at 1, restarting for
    // each book.
    const std::string base = bookIri(b) + "/anotasi/";
    int n = 0;
    const auto annotation = [&](const std::string& motivation, int page, const std::string& label,
                                const std::string& quote, bool withheld) {
      Json a{{"id", base + std::to_string(++n)}, {"type", "Annotation"}, {"motivation", motivation}};
      Json selectors = Json::array();
      selectors.push_back(pageSelector(page, label));
      // The quote selector is added only for readable, non-blank words. Withheld items keep just
      // the page selector.
      if (!withheld && !collapseBlanks(quote).empty())
        selectors.push_back(Json{{"type", "TextQuoteSelector"}, {"exact", collapseBlanks(quote)}});
      a["target"] = Json{{"source", sourceOf(b)}, {"selector", std::move(selectors)}};
      return a;
    };
    for (const NotebookEntry& e : nb.entries) {
      const bool note = e.type == annot::TypeNotes;
      // A note becomes commenting, with its text as the body and no quote. Every other entry
      // becomes highlighting that quotes its words.
      Json a = annotation(note ? "commenting" : "highlighting", e.page, e.label, note ? "" : e.text, e.withheld);
      a["label"] = notebookKind(e.type);
      if (note) {
        a["body"] = Json{{"type", "TextualBody"}, {"value", e.text}, {"format", "text/plain"}};
        if (!e.date.empty()) a["body"]["created"] = e.date;
      }
      items.push_back(std::move(a));
    }
    for (const NotebookCopy& c : nb.copies) {
      const int page = pageIndexOfLabel(c.label, b.halaman_romawi);
      // Copies find their page from the label by the halaman_romawi rule. A label that cannot be
      // resolved falls back to the first page.
      Json a = annotation("highlighting", page < 0 ? 0 : page, c.label, c.text, c.withheld);
      a["label"] = "Kutipan";
      items.push_back(std::move(a));
    }
    for (const NotebookBookmark& m : nb.bookmarks) {
      Json a = annotation("bookmarking", m.page, m.label, "", false);
      a["label"] = "Penanda";
      items.push_back(std::move(a));
    }
  }
  Json doc{{"@context", "http://www.w3.org/ns/anno.jsonld"},
           {"id", std::string(IriBase) + "catatan-saya"},
           {"type", "AnnotationCollection"},
           {"label", "Catatan Saya"},
           {"total", items.size()}};
  doc["first"] = Json{{"id", std::string(IriBase) + "catatan-saya/1"},
                      {"type", "AnnotationPage"},
                      {"startIndex", 0},
                      {"items", std::move(items)}};
  // Indented by two spaces. Invalid UTF-8 is replaced rather than making dump throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string bibtex(const std::vector<Notebook>& books) {
  std::string out;
  std::set<std::string> keys;
  for (const Notebook& nb : books) {
    const TDetailBook& b = nb.book;
    const std::vector<std::string> authors = authorList(b.penulis);
    // The key comes from the first author's family name and the year; "Budi Santoso" with no year,
    // for example, gives "santoso". A key that is empty or does not start with a letter gets
    // "buku" and the id in front.
    std::string key = bibKeyPart(authors.empty() ? std::string() : lastWord(authors.front())) + bibKeyPart(b.tahun_terbit);
    if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) key = "buku" + bibKeyPart(b.id) + key;
    std::string unique = key;
    // A clashing key gets a letter: a second "santoso" becomes "santosoa", and a third becomes
    // "santosob".
    for (char suffix = 'a'; keys.count(unique) && suffix <= 'z'; ++suffix) unique = key + suffix;
    keys.insert(unique);
    // Books not put on the clipboard, the journals, become @article; the rest become @book.
    const bool journal = !citesToClipboard(b);
    out += std::string(journal ? "@article{" : "@book{") + unique + ",\n";
    const auto field = [&](const char* name, const std::string& value) {
      if (!trimmed(value).empty()) out += std::string("  ") + name + " = {" + bibEscape(value) + "},\n";
    };
    // Braces keep the title's capitals as written.
    out += "  title = {{" + bibEscape(b.judul) + "}},\n";
    std::string names;
    for (const std::string& a : authors) names += (names.empty() ? "" : " and ") + bibEscape(a);
    if (!names.empty()) out += "  author = {" + names + "},\n";
    field("publisher", b.penerbit);
    field("year", b.tahun_terbit);
    field("isbn", b.isbn);
    std::string annote;
    // All entries and then all copies go into a single annote field, joined by "; ".
    for (const NotebookEntry& e : nb.entries) annote += (annote.empty() ? "" : "; ") + itemLine(e);
    for (const NotebookCopy& c : nb.copies) annote += (annote.empty() ? "" : "; ") + copyLine(c);
    field("annote", annote);
    out += "}\n\n";
  }
  // Drops the second of the two newlines after the final entry.
  if (!out.empty()) out.pop_back();
  return out;
}

// RIS lines end in CR LF and blank values are skipped. TY and ER are written for every book, so
// each book still yields one record.
std::string risText(const std::vector<Notebook>& books) {
  std::string out;
  const auto line = [&](const char* tag, const std::string& value) {
    const std::string v = collapseBlanks(value);
    if (!v.empty()) out += std::string(tag) + "  - " + v + "\r\n";
  };
  for (const Notebook& nb : books) {
    const TDetailBook& b = nb.book;
    out += citesToClipboard(b) ? "TY  - BOOK\r\n" : "TY  - JOUR\r\n";
    line("TI", b.judul);
    for (const std::string& a : authorList(b.penulis)) line("AU", a);
    line("PB", b.penerbit);
    line("PY", b.tahun_terbit);
    line("SN", b.isbn);
    for (const NotebookEntry& e : nb.entries) line("N1", itemLine(e));
    for (const NotebookCopy& c : nb.copies) line("N1", copyLine(c));
    out += "ER  - \r\n";
  }
  return out;
}

std::string writeShelf(const std::vector<Notebook>& books, ShelfFormat format) {
  switch (format) {
    case ShelfFormat::WebAnnotation: return webAnnotationJson(books);
    case ShelfFormat::BibTeX: return bibtex(books);
    case ShelfFormat::Ris: return risText(books);
    case ShelfFormat::Markdown: {
      std::string m;
      // Books are separated by a horizontal rule line.
      for (const Notebook& nb : books) m += (m.empty() ? "" : "\n---\n\n") + notebookMarkdown(nb);
      return m;
    }
    case ShelfFormat::Html: break;
  }
  // A single book gives its own page unchanged.
  if (books.size() == 1) return notebookHtml(books.front());
  // The first book's page gives the head; every book's body follows.
  std::string first = books.empty() ? notebookHtml(Notebook{}) : notebookHtml(books.front());
  const auto title = first.find("<title>");
  const auto titleEnd = first.find("</title>");
  // The first page's title is replaced by a collection title, but only when both title tags are
  // found.
  if (title != std::string::npos && titleEnd != std::string::npos)
    first.replace(title, titleEnd + 8 - title, "<title>Catatan Saya</title>");
  const auto body = first.find("<body>\n");
  std::string h = first.substr(0, body + 7);
  // Each book's body goes in its own section, so one head and one body hold them all.
  for (const Notebook& nb : books) h += "<section>\n" + htmlBody(notebookHtml(nb)) + "</section>\n";
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace tavirel
