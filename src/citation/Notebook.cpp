/*
 * Builds a book's notebook from the reader's annotation and copy-log JSON and writes it out as
 * HTML or Markdown. collectNotebook walks the annotations' "data" array and keeps the four kinds
 * notebookKind names. It takes words under highlights and rectangles and pictures of rectangles
 * and ink through INotebookPages, then orders entries by page and copies by page index.
 * notebookHtml and notebookMarkdown render that Notebook: book details, the reference in the
 * chosen style, bookmarks, entries and copies. referenceHtml and referenceMarkdown turn a style's
 * entry text, which may carry a few inline tags and character references, into each output, while
 * the remaining helpers escape Markdown, collapse blanks and encode pictures as base64.
 */
#include "Notebook.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>

#include "PageEntry.h"
#include "Text.h"
#include "Utf8.h"

namespace tavirel {

namespace {

// Only the tail of `s` is lowered, so `suffix` must be given in lower case; ".md" then matches
// "NOTES.MD".
bool endsWithNoCase(const std::string& s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

// The six ASCII blanks, decided without a locale; bytes of multi-byte UTF-8 sequences never match,
// so such text passes through untouched.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Orders the edges so left ≤ right and top ≥ bottom (y grows upward): left 10, right 2, top 5,
// bottom 20 gives left 2, right 10, top 20, bottom 5.
annot::PageBox normalised(const annot::PageBox& b) {
  return {std::min(b.left, b.right), std::max(b.top, b.bottom), std::max(b.left, b.right),
          std::min(b.top, b.bottom)};
}

// Every point of a stroke: the first one and the later ones.
annot::PageBox inkBox(const Json& item) {
  // Starting from "point" means a stroke without "draw_data" is a zero-size box at that point; top
  // keeps the largest y, matching normalised.
  const annot::PagePoint first = annot::ReadPoint(jobj(item, "point"));
  annot::PageBox b{first.x, first.y, first.x, first.y};
  for (const Json& p : jarr(item, "draw_data")) {
    const annot::PagePoint q = annot::ReadPoint(p);
    b.left = std::min(b.left, q.x);
    b.right = std::max(b.right, q.x);
    b.top = std::max(b.top, q.y);
    b.bottom = std::min(b.bottom, q.y);
  }
  return b;
}

// Returns nothing when no PNG was taken, so withheld or absent pictures add no markup; only the
// alt text needs escaping.
std::string pictureHtml(const NotebookPicture& p, const std::string& alt) {
  if (p.png.empty()) return {};
  return "<p><img src=\"data:image/png;base64," + base64(p.png) + "\" width=\"" + std::to_string(p.width) +
         "\" height=\"" + std::to_string(p.height) + "\" alt=\"" + htmlEscape(alt) + "\"></p>\n";
}

std::string heading(const NotebookEntry& e) {
  // The separator is a UTF-8 middle dot; collectNotebook sets a date only for notes, so other
  // kinds end at the kind name.
  std::string h = "Halaman " + e.label + " \xC2\xB7 " + notebookKind(e.type);
  if (!e.date.empty()) h += " \xC2\xB7 " + e.date;
  return h;
}

// Inline tags a bibliography entry may keep; anything else is text.
bool keptTag(const std::string& name) {
  // Names must already be lower case, as tagAt makes them.
  static constexpr std::array<const char*, 11> kept{"i", "em", "b", "strong", "u", "sup", "sub", "br", "p", "span",
                                                    "cite"};
  return std::any_of(kept.begin(), kept.end(), [&](const char* k) { return name == k; });
}

// `length` runs from the '<' through the '>', so the caller can skip the whole tag.
struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::size_t length = 0;
};

// A plain tag without attributes at text[at] ("<i>", "</i>", "<br/>", "<br />").
std::optional<Tag> tagAt(std::string_view text, std::size_t at) {
  // `at` must point at a '<'. The name starts with a letter and continues alphanumeric; only
  // spaces may follow, and a '/' only on an opening tag. So "<br />" is a tag, while "</br/>" and
  // "<i class=x>" are not and get escaped as text by the callers.
  std::size_t i = at + 1;
  Tag t;
  if (i < text.size() && text[i] == '/') {
    t.closing = true;
    ++i;
  }
  const std::size_t start = i;
  while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
  if (i == start || !std::isalpha(static_cast<unsigned char>(text[start]))) return std::nullopt;
  for (std::size_t k = start; k < i; ++k) t.name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[k])));
  while (i < text.size() && text[i] == ' ') ++i;
  if (!t.closing && i < text.size() && text[i] == '/') ++i;
  if (i >= text.size() || text[i] != '>') return std::nullopt;
  // For "<br />" at 0, i stops at the '>' at 5, so the length is 6.
  t.length = i + 1 - at;
  return t;
}

// Length of a character reference at text[at] ("&amp;", "&#38;", "&#x26;"), or 0.
std::size_t entityAt(std::string_view text, std::size_t at) {
  // Numeric references take at most seven digits, named ones at most 32 alphanumerics starting
  // with a letter; without the closing ';' nothing counts, so "AT&T" stays text.
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t start = i;
    while (i < text.size() && i - start < 7 &&
           (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) : std::isdigit(static_cast<unsigned char>(text[i]))))
      ++i;
    if (i == start) return 0;
  } else {
    const std::size_t start = i;
    while (i < text.size() && i - start < 32 && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start || !std::isalpha(static_cast<unsigned char>(text[start]))) return 0;
  }
  // For "&#38;" at 0, i stops at the ';' at 4, so the length is 5.
  return i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

// The character a reference stands for; unknown names stay as written.
std::string decodeEntity(std::string_view ref) {
  // `ref` is exactly what entityAt accepted, so it begins with '&' and ends with ';', and the
  // seven-digit limit keeps stoul well inside its range.
  const std::string_view body = ref.substr(1, ref.size() - 2);
  if (!body.empty() && body[0] == '#') {
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string digits(body.substr(hex ? 2 : 1));
    std::string out;
    const auto c = static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
    // A zero code point is written as U+FFFD.
    appendUtf8(out, c == 0 ? U'\uFFFD' : c);
    return out;
  }
  if (body == "amp") return "&";
  if (body == "lt") return "<";
  if (body == "gt") return ">";
  if (body == "quot") return "\"";
  if (body == "apos") return "'";
  // A no-break space becomes a plain space, so the final collapseBlanks in referenceMarkdown can
  // fold it with its neighbours.
  if (body == "nbsp") return " ";
  // Unknown names such as "&eacute;" come back whole; markdownEscape later escapes the '&' because
  // a letter follows it.
  return std::string(ref);
}

// Quoted Markdown lines; a line that would start a list, a heading or a rule
// inside the quote has its first character escaped.
std::string markdownQuote(std::string_view text) {
  std::string out;
  // Each line is escaped first, which already covers '#', '>', '*' and the like; line-start
  // markers markdownEscape leaves alone are handled next, so "12) foo" becomes "12\) foo" and "-
  // x" becomes "\- x".
  for (const std::string& raw : splitLines(text)) {
    std::string line = markdownEscape(raw);
    if (!line.empty() && (line[0] == '-' || line[0] == '+' || line[0] == '=')) line.insert(0, "\\");
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) line.insert(digits, "\\");
    // Lines of a note stay lines: a hard break at the end of all but the last.
    if (!out.empty()) out.insert(out.size() - 1, "  ");
    // An empty line stays inside the quote as a bare '>'.
    out += line.empty() ? ">\n" : "> " + line + "\n";
  }
  // If no lines came out, one bare quote line is still written so the heading is not left without
  // a body.
  if (out.empty()) out = ">\n";
  return out;
}

// Withheld entries show NotebookJournalText in place of any words.
std::string entryBodyText(const NotebookEntry& e) { return e.withheld ? std::string(NotebookJournalText) : e.text; }

}  // namespace

// Drops leading and trailing blanks and turns each inner run into one space: "  a \n b  " gives "a
// b". A pending blank is written only before the next visible character, which is why trailing
// blanks vanish.
std::string collapseBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (isSpace(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

NotebookFormat notebookFormatFor(const std::string& path) {
  return endsWithNoCase(path, ".md") ? NotebookFormat::Markdown : NotebookFormat::Html;
}

// Adds ".html" when the file name after the last slash or backslash has no usable extension: none,
// only a leading dot (".notes") or a trailing dot ("notes."). A dot in a folder name is not looked
// at, so "C:\a.b\notes" becomes "C:\a.b\notes.html".
std::string notebookPath(const std::string& picked) {
  const auto slash = picked.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? picked : picked.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return picked + ".html";
  return picked;
}

// Any other type gives an empty string, and that emptiness is how collectNotebook and
// notebookIsEmpty skip items.
std::string notebookKind(std::string_view type) {
  if (type == annot::TypeHighlight) return "Highlight";
  if (type == annot::TypeRectangle) return "Kotak";
  if (type == annot::TypeInk) return "Pulpen";
  if (type == annot::TypeNotes) return "Komentar";
  return {};
}

// Non-object items are ignored; any copy record counts, but an annotation counts only when it is
// one of the four kinds.
bool notebookIsEmpty(const Json& annotations, const Json& copyLog) {
  for (const Json& item : jarr(annotations, "data"))
    if (item.is_object() && !notebookKind(annot::ItemType(item)).empty()) return false;
  for (const Json& rec : jarr(copyLog, "data"))
    if (rec.is_object()) return false;
  return true;
}

// The pages are taken by value so they can be sorted; duplicates and negative indexes are dropped,
// so {5, 2, 5, -1} gives bookmarks for 2 and 5 in that order.
std::vector<NotebookBookmark> notebookBookmarks(const TDetailBook& book, std::vector<int> pages) {
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::vector<NotebookBookmark> out;
  for (int page : pages)
    if (page >= 0) out.push_back({page, pageLabel(book, page)});
  return out;
}

// Styles are tried in enum order from 0 to CiteStyleCount - 1; nullopt when the book supports
// none.
std::optional<CiteStyle> firstAvailableStyle(const TDetailBook& book) {
  for (int i = 0; i < CiteStyleCount; ++i)
    if (citeStyleAvailable(book, static_cast<CiteStyle>(i))) return static_cast<CiteStyle>(i);
  return std::nullopt;
}

// Used when the book has no label table. Numeric pages follow the Roman front matter, so with
// halamanRomawi 4 the label "1" is index 4 and "10" is 13; "0" gives -1. Labels over nine
// characters are refused, which also keeps stoi within int.
int pageIndexOfLabel(std::string_view label, int halamanRomawi) {
  if (label.empty() || label.size() > 9) return -1;
  if (std::all_of(label.begin(), label.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const int n = std::stoi(std::string(label));
    return n >= 1 ? std::max(halamanRomawi, 0) + n - 1 : -1;
  }
  // Labels are written in capitals; a lower-case word is no page label here.
  const bool capitals = std::all_of(label.begin(), label.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  // Roman labels count from the book's start, so a value of 3 gives index 2; anything below 1
  // means no page.
  const int r = capitals ? RomanValue(std::string(label)) : 0;
  return r >= 1 ? r - 1 : -1;
}

Notebook collectNotebook(const TDetailBook& book, std::optional<CiteStyle> style, const Json& annotations,
                         const Json& copyLog, INotebookPages& pages) {
  Notebook nb;
  nb.book = book;
  // An unavailable style leaves nb.style empty, and then neither writer prints a reference
  // section.
  if (style && citeStyleAvailable(book, *style)) nb.style = style;
  // A journal's words stay in the reader, as with copying.
  const bool bookText = citesToClipboard(book);
  for (const Json& item : jarr(annotations, "data")) {
    if (!item.is_object()) continue;
    NotebookEntry e;
    e.type = annot::ItemType(item);
    if (notebookKind(e.type).empty()) continue;
    e.page = annot::ItemPage(item);
    e.label = pageLabel(book, e.page);
    e.where = Json::object();
    // The raw geometry is kept so the item can be matched and reread later.
    for (const char* key : {"point", "point_data", "draw_data"})
      if (item.contains(key)) e.where[key] = item[key];
    if (e.type == annot::TypeNotes) {
      e.text = jstr(item, "text");
      e.date = jstr(item, "date");
    } else if (!bookText) {
      e.withheld = true;
    } else if (e.type == annot::TypeHighlight) {
      std::string text;
      // Each box is read on its own; the space put before each piece keeps words of neighbouring
      // boxes apart, and collapseBlanks trims the extra ones.
      for (const Json& r : jarr(item, "point_data")) {
        if (!r.is_object()) continue;
        text += ' ';
        text += pages.textIn(e.page, normalised(annot::ReadBox(r)));
      }
      e.text = collapseBlanks(text);
    } else if (e.type == annot::TypeRectangle) {
      const annot::PageBox box = normalised(annot::ReadBox(jobj(item, "point")));
      e.text = collapseBlanks(pages.textIn(e.page, box));
      e.picture = pages.picture(e.page, box, item);
    } else {
      e.picture = pages.picture(e.page, inkBox(item), item);
    }
    nb.entries.push_back(std::move(e));
  }
  // A stable sort keeps the annotations' own order among entries on the same page.
  std::stable_sort(nb.entries.begin(), nb.entries.end(),
                   [](const NotebookEntry& a, const NotebookEntry& b) { return a.page < b.page; });

  std::vector<std::pair<int, NotebookCopy>> copies;
  for (const Json& rec : jarr(copyLog, "data")) {
    if (!rec.is_object()) continue;
    NotebookCopy c;
    c.label = jstr(rec, "page");
    c.text = jstr(rec, "text");
    c.withheld = !bookText;
    // A copy carries only its printed label: with a label table it is looked up there, otherwise
    // pageIndexOfLabel resolves it. Labels that resolve to nothing get INT_MAX, so they sort last
    // and keep their log order.
    const int index = book.pageLabels.empty() ? pageIndexOfLabel(c.label, book.halaman_romawi)
                                              : PageIndexOfPrintedLabel(book.pageLabels, c.label, 0);
    copies.emplace_back(index < 0 ? INT_MAX : index, std::move(c));
  }
  std::stable_sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& c : copies) nb.copies.push_back(std::move(c.second));
  return nb;
}

// Every book field and member text goes through htmlEscape; only the reference goes through
// referenceHtml, which keeps a few inline tags. The annotation and copy sections always appear,
// with a sentence when empty, while reference and bookmarks appear only when present.
std::string notebookHtml(const Notebook& nb) {
  const TDetailBook& b = nb.book;
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"id\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>Catatan \xE2\x80\x93 " + htmlEscape(b.judul) + "</title>\n";
  // The blockquote's pre-wrap keeps line breaks in note text, which is escaped but never turned
  // into <br>.
  h += "<style>\n"
       "body{font-family:sans-serif;max-width:50em;margin:2em auto;padding:0 1em;color:#222;line-height:1.5}\n"
       "th{text-align:left;padding-right:1em;font-weight:normal;color:#555}\n"
       ".item{border-top:1px solid #ddd;padding:.4em 0}\n"
       ".label{font-weight:bold;margin:.2em 0}\n"
       "blockquote{margin:.3em 0 .3em 1em;padding-left:.8em;border-left:3px solid #d3d006;white-space:pre-wrap}\n"
       "img{border:1px solid #ccc;max-width:100%;height:auto}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>" + htmlEscape(b.judul) + "</h1>\n<table>\n";
  h += "<tr><th>Penulis</th><td>" + htmlEscape(b.penulis) + "</td></tr>\n";
  h += "<tr><th>Penerbit</th><td>" + htmlEscape(b.penerbit) + "</td></tr>\n";
  h += "<tr><th>Tahun Terbit</th><td>" + htmlEscape(b.tahun_terbit) + "</td></tr>\n";
  h += "<tr><th>ISBN</th><td>" + htmlEscape(b.isbn) + "</td></tr>\n</table>\n";
  if (nb.style) {
    h += "<h2>Daftar Pustaka</h2>\n";
    h += "<p class=\"style\">" + htmlEscape(citeStyleDef(*nb.style).text) + "</p>\n";
    h += "<div class=\"reference\">" + referenceHtml(citeStyleEntry(b, *nb.style)) + "</div>\n";
  }
  if (!nb.bookmarks.empty()) {
    h += "<h2>Penanda</h2>\n<ul>\n";
    for (const NotebookBookmark& m : nb.bookmarks) h += "<li>Halaman " + htmlEscape(m.label) + "</li>\n";
    h += "</ul>\n";
  }
  h += "<h2>Anotasi</h2>\n";
  if (nb.entries.empty()) h += "<p>Tidak ada anotasi.</p>\n";
  for (const NotebookEntry& e : nb.entries) {
    h += "<div class=\"item\">\n<p class=\"label\">" + htmlEscape(heading(e)) + "</p>\n";
    const std::string text = entryBodyText(e);
    if (!text.empty()) h += "<blockquote>" + htmlEscape(text) + "</blockquote>\n";
    h += pictureHtml(e.picture, notebookKind(e.type) + ", halaman " + e.label);
    h += "</div>\n";
  }
  h += "<h2>Kutipan Yang Disalin</h2>\n";
  if (nb.copies.empty()) h += "<p>Tidak ada kutipan yang disalin.</p>\n";
  for (const NotebookCopy& c : nb.copies) {
    h += "<div class=\"item\">\n<p class=\"label\">Halaman " + htmlEscape(c.label) + "</p>\n";
    h += "<blockquote>" + htmlEscape(c.withheld ? std::string(NotebookJournalText) : c.text) + "</blockquote>\n";
    h += "</div>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

// inline_ collapses blanks before escaping, so a field never breaks out of its list item or
// heading; bodies go through markdownQuote so note lines stay lines.
std::string notebookMarkdown(const Notebook& nb) {
  const TDetailBook& b = nb.book;
  auto inline_ = [](const std::string& s) { return markdownEscape(collapseBlanks(s)); };
  std::string m;
  m += "# " + inline_(b.judul) + "\n\n";
  m += "- Penulis: " + inline_(b.penulis) + "\n";
  m += "- Penerbit: " + inline_(b.penerbit) + "\n";
  m += "- Tahun Terbit: " + inline_(b.tahun_terbit) + "\n";
  m += "- ISBN: " + inline_(b.isbn) + "\n\n";
  if (nb.style) {
    m += "## Daftar Pustaka\n\n";
    m += std::string(citeStyleDef(*nb.style).text) + ":\n\n";
    m += referenceMarkdown(citeStyleEntry(b, *nb.style)) + "\n\n";
  }
  if (!nb.bookmarks.empty()) {
    m += "## Penanda\n\n";
    for (const NotebookBookmark& mark : nb.bookmarks) m += "- Halaman " + inline_(mark.label) + "\n";
    m += "\n";
  }
  m += "## Anotasi\n\n";
  if (nb.entries.empty()) m += "Tidak ada anotasi.\n\n";
  for (const NotebookEntry& e : nb.entries) {
    m += "### " + inline_(heading(e)) + "\n\n";
    const std::string text = entryBodyText(e);
    if (!text.empty()) m += markdownQuote(text) + "\n";
    // The picture is embedded as a data URI, as in the HTML output.
    if (!e.picture.png.empty())
      m += "![" + notebookKind(e.type) + ", halaman " + inline_(e.label) + "](data:image/png;base64," +
           base64(e.picture.png) + ")\n\n";
  }
  m += "## Kutipan Yang Disalin\n\n";
  if (nb.copies.empty()) m += "Tidak ada kutipan yang disalin.\n\n";
  for (const NotebookCopy& c : nb.copies) {
    m += "### Halaman " + inline_(c.label) + "\n\n";
    m += markdownQuote(c.withheld ? std::string(NotebookJournalText) : c.text) + "\n";
  }
  // One line break at the end.
  while (m.size() > 1 && m[m.size() - 1] == '\n' && m[m.size() - 2] == '\n') m.pop_back();
  return m;
}

std::string writeNotebook(const Notebook& nb, NotebookFormat format) {
  return format == NotebookFormat::Markdown ? notebookMarkdown(nb) : notebookHtml(nb);
}

// Kept tags are written back bare, in lower case and without attributes; stray '<', '>', quotes
// and unknown tags are escaped, and valid character references pass as written. A stack of open
// tags keeps the output balanced: in "<b><i>x</b>" the "</b>" writes "</i></b>". A closing tag
// that was never opened is dropped, and tags still open at the end are closed.
std::string referenceHtml(std::string_view entry) {
  std::string out;
  std::vector<std::string> open;
  for (std::size_t i = 0; i < entry.size();) {
    const char c = entry[i];
    if (c == '<') {
      if (auto t = tagAt(entry, i); t && keptTag(t->name)) {
        i += t->length;
        if (t->name == "br") {
          // "<br>" and "<br/>" both become "<br>"; a stray "</br>" is dropped.
          if (!t->closing) out += "<br>";
        } else if (!t->closing) {
          open.push_back(t->name);
          out += "<" + t->name + ">";
        } else if (auto it = std::find(open.rbegin(), open.rend(), t->name); it != open.rend()) {
          // Closes what was opened after it too, so nothing spills out.
          while (!open.empty()) {
            const std::string name = open.back();
            open.pop_back();
            out += "</" + name + ">";
            if (name == t->name) break;
          }
        }
        continue;
      }
      out += "&lt;";
    } else if (c == '&') {
      const std::size_t n = entityAt(entry, i);
      if (n > 0) {
        out.append(entry.substr(i, n));
        i += n;
        continue;
      }
      out += "&amp;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      out += "&#39;";
    } else {
      out += c;
    }
    ++i;
  }
  while (!open.empty()) {
    out += "</" + open.back() + ">";
    open.pop_back();
  }
  return out;
}

// Walks the entry as referenceHtml does, but emphasis tags become '*' or '**', other kept tags
// vanish, and "<br>" and "</p>" become a space. References are decoded into text. Plain text is
// gathered and escaped through flush before each marker, so the markers themselves are never
// escaped.
std::string referenceMarkdown(std::string_view entry) {
  auto marker = [](const std::string& name) -> std::string {
    if (name == "i" || name == "em" || name == "cite") return "*";
    if (name == "b" || name == "strong") return "**";
    return {};
  };
  std::string out;
  std::string text;
  std::vector<std::string> open;
  auto flush = [&] {
    out += markdownEscape(text);
    text.clear();
  };
  for (std::size_t i = 0; i < entry.size();) {
    const char c = entry[i];
    if (c == '<') {
      if (auto t = tagAt(entry, i); t && keptTag(t->name)) {
        i += t->length;
        flush();
        if (t->name == "br" || (t->name == "p" && t->closing)) {
          out += " ";
        } else if (!t->closing) {
          open.push_back(t->name);
          out += marker(t->name);
        } else if (std::find(open.begin(), open.end(), t->name) != open.end()) {
          while (!open.empty()) {
            const std::string name = open.back();
            open.pop_back();
            out += marker(name);
            if (name == t->name) break;
          }
        }
        continue;
      }
    } else if (c == '&') {
      if (const std::size_t n = entityAt(entry, i); n > 0) {
        text += decodeEntity(entry.substr(i, n));
        i += n;
        continue;
      }
    }
    // A '<' that starts no kept tag, or an '&' that starts no reference, lands here as text and is
    // escaped when flushed.
    text += isSpace(c) ? ' ' : c;
    ++i;
  }
  flush();
  while (!open.empty()) {
    out += marker(open.back());
    open.pop_back();
  }
  // Folds the spaces left by line breaks, "<br>", "</p>" and decoded no-break spaces into single
  // spaces.
  return collapseBlanks(out);
}

// Backslashes Markdown's inline punctuation and turns line breaks into spaces, so a value stays on
// one line; markers that matter only at a line's start are left to markdownQuote.
std::string markdownEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '#': case '|': case '~':
        out += '\\';
        out += c;
        break;
      case '&':
        // Only where it would read as a character reference.
        if (i + 1 < text.size() && (text[i + 1] == '#' || std::isalpha(static_cast<unsigned char>(text[i + 1]))))
          out += '\\';
        out += c;
        break;
      case '\r': case '\n':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Base64 with '=' padding, four characters for every three bytes or part of three; five bytes give
// eight characters ending in one '='.
std::string base64(std::string_view bytes) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  // One byte left gives two characters and "=="; two bytes left give three characters and one '='.
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace tavirel
