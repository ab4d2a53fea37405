/*
 * Maps tab numbers to tab names, builds a book record from two server answers, makes the empty
 * annotation and copy-log document, applies the one-second idle and report ticks, and looks up the
 * registries. Settings are found directly by tab name. A tab's book is found by scanning the books
 * for a matching TabSheet, because books are keyed by another id. Each tick function changes a
 * TReaderSettings and returns true on the tick that reaches its limit, and the caller acts on
 * that.
 */
#include "ReaderState.h"

namespace tavirel {

// Tabs are counted from 0 but named from 1: tab 0 gives "TabSheet1" and tab 2 gives "TabSheet3".
std::string tabName(int tab) { return "TabSheet" + std::to_string(tab + 1); }

int tabIndex(const std::string& name) {
  // Matches against each generated name rather than parsing digits, so only names that tabName
  // produces map back; "TabSheet4" or "tabsheet1" give -1.
  for (int i = 0; i < ReaderTabCount; ++i)
    if (name == tabName(i)) return i;
  return -1;
}

TDetailBook TDetailBook::fromAnswers(const Json& d, const Json& p) {
  // clampTo<std::int32_t> fits each 64-bit answer value into the int32 fields.
  auto i32 = [](std::int64_t v) { return clampTo<std::int32_t>(v); };
  TDetailBook b;
  // Identity and bibliography come from the detail data d; id_baca, page_index, file_anotasi and
  // rate come from the permission answer p. TabSheet stays -1 and pageLabels stays unread.
  b.id = jstr(d, "id");
  b.id_baca = jstr(p, "id_baca");
  b.page_index = i32(jint(p, "page_index"));
  b.file_anotasi = jstr(p, "file_anotasi");
  b.rate = i32(jint(p, "rate"));
  b.kode = jstr(d, "kode");
  b.judul = jstr(d, "judul");
  b.tahun_terbit = jstr(d, "tahun_terbit");
  b.sinopsis = jstr(d, "sinopsis");
  b.halaman_romawi = i32(jint(d, "halaman_romawi"));
  b.halaman_total = i32(jint(d, "halaman_total"));
  b.penulis = jstr(d, "penulis");
  b.penerbit = jstr(d, "penerbit");
  b.isbn = jstr(d, "isbn");
  b.kategori = jstr(d, "kategori");
  b.dept = jstr(d, "dept");
  b.mla_style = jstr(d, "mla_style");
  b.chicago_style = jstr(d, "chicago_style");
  b.turabian_style = jstr(d, "turabian_style");
  b.apa_style = jstr(d, "apa_style");
  b.harvard_style = jstr(d, "harvard_style");
  b.ieee_style = jstr(d, "ieee_style");
  return b;
}

Json emptyBookDocument(const std::string& id_konten) {
  Json doc = Json::object();
  doc["id_konten"] = id_konten;
  doc["data"] = Json::array();
  return doc;
}

bool tickIdle(TReaderSettings& s) {
  // The check comes before the increment, so the 1800th tick brings IdleTime to 1800 and the
  // 1801st returns true. IdleTime is not reset, so later ticks keep returning true.
  if (s.IdleTime >= IdleLimitSeconds) {
    s.TimerIdleRunning = false;
    s.ReadStatus = 0;
    return true;
  }
  ++s.IdleTime;
  return false;
}

bool tickChecking(TReaderSettings& s) {
  // Like tickIdle, but the count restarts: the 301st tick returns true and zeroes CheckingTime, so
  // the next report needs another 301 ticks.
  if (s.CheckingTime >= ReportIntervalSeconds) {
    s.CheckingTime = 0;
    s.TimerCheckingRunning = false;
    return true;
  }
  ++s.CheckingTime;
  return false;
}

TDetailBook* ReaderRegistry::bookOfTab(int tab) const {
  // Null entries are skipped. If several books name this tab, the one first in key order is
  // returned.
  for (const auto& [key, book] : books)
    if (book && book->TabSheet == tab) return book.get();
  return nullptr;
}

TReaderSettings* ReaderRegistry::settingsOf(const std::string& name) const {
  auto it = settings.find(name);
  return it == settings.end() ? nullptr : it->second.get();
}

TReaderSettings* ReaderRegistry::settingsOf(int tab) const { return settingsOf(tabName(tab)); }

bool ReaderRegistry::removeTab(int tab) {
  // Settings and book are removed separately, and true means either one existed. The loop stops
  // right after erasing, so the erased iterator is never advanced and at most one book goes.
  bool had = settings.erase(tabName(tab)) > 0;
  for (auto it = books.begin(); it != books.end(); ++it) {
    if (it->second && it->second->TabSheet == tab) {
      books.erase(it);
      had = true;
      break;
    }
  }
  return had;
}

}  // namespace tavirel
