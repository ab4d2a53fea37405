#pragma once
// Per-book state of the reader: the book's record, the tab's reader state,
// both registries and the one-second tick rules of a tab.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnnotTool.h"
#include "Json.h"
#include "Tasks.h"

namespace tavirel {

inline constexpr int ReaderTabCount = 3;
inline constexpr int IdleLimitSeconds = 1800;
inline constexpr int ReportIntervalSeconds = 300;

// "TabSheet1".."TabSheet3" for 0..2; the tab name is the key of a tab's state.
std::string tabName(int tab);
// 0..2 for "TabSheet1".."TabSheet3", else -1.
int tabIndex(const std::string& name);

// Bibliographic data and lending record of an open book.
struct TDetailBook {
  std::string id;
  int TabSheet = -1;  // the tab (0..2) that shows the book, -1 until opened
  std::string id_baca;
  std::int32_t page_index = 0;
  std::string file_anotasi;
  std::int32_t rate = 0;
  std::string kode;
  std::string judul;
  std::string tahun_terbit;
  std::string sinopsis;
  std::int32_t halaman_romawi = 0;
  std::int32_t halaman_total = 0;
  // The PDF's own page labels, one per page (empty when it carries none),
  // read once the book is shown; where present they replace halaman_romawi.
  std::vector<std::string> pageLabels;
  bool pageLabelsRead = false;
  std::string penulis;
  std::string penerbit;
  std::string isbn;
  std::string kategori;
  std::string dept;
  std::string mla_style, chicago_style, turabian_style, apa_style, harvard_style, ieee_style;

  // From the detail answer's "data" object and the read-permission answer.
  static TDetailBook fromAnswers(const Json& detailData, const Json& permission);
};

// One place a keyword was found: characters [start, start + length) of a
// page's text, with the words around it.
struct SearchMatch {
  int page = 0;
  int start = 0;
  int length = 0;
  std::string context;
  bool operator==(const SearchMatch&) const = default;
};

// Reader state of one tab that holds a book.
struct TReaderSettings {
  std::string CurrentPage;
  std::int32_t CurrentZoomIndex = 2;
  bool CurrentAnnotViewState = false;
  AnnotTool CurrentTool = AnnotTool::None;
  bool CurrentAnnotDeleteState = false;
  std::string CurrentSearchKeyWord;
  // The hit last shown (the next search starts after it) and, once counted in
  // the background, every page holding SearchCountKeyword.
  int SearchHitPage = -1;
  std::string SearchHitKeyword;
  std::string SearchCountKeyword;
  bool SearchCounted = false;
  std::vector<int> SearchHitPages;
  TaskPtr SearchCountTask;
  // The match shown (characters of SearchHitPage's text), every match once
  // counted, and what is said beside the box (a wrap, or not found).
  int SearchHitStart = -1;
  int SearchHitLength = 0;
  std::vector<SearchMatch> SearchMatches;
  std::string SearchNote;
  bool AutoPageChange = true;
  // {"id_konten": ..., "data": [...]}: the annotation document and the copy log.
  Json AnnotationObject;
  Json TextCopyObject;
  std::int32_t IdleTime = 0;
  std::int32_t CheckingTime = 0;
  bool TimerIdleRunning = true;
  bool TimerCheckingRunning = true;
  bool TimerRunning = true;
  TaskPtr TimerTask;
  std::int32_t ReadStatus = 1;
  std::string IdBaca;
  // The member who borrowed it: what is kept of it is theirs alone.
  std::string Member;
  // The pages the member marked (Ctrl+D), ascending.
  std::vector<int> Bookmarks;
  // The saved annotations could not be fetched: the document holds only what
  // was made in this session, so it must not overwrite the saved one.
  bool AnnotationsUnavailable = false;
  // Tells this opening apart from a later one in the same tab.
  std::uint64_t Serial = 0;
};

// An empty document of the annotation / copy-log shape.
Json emptyBookDocument(const std::string& id_konten);

// One tick of a tab's idle timer. Returns true when the idle limit is reached
// on this tick: the timer stops and ReadStatus becomes 0.
bool tickIdle(TReaderSettings& s);
// One tick of a tab's report timer. Returns true when a report is due now:
// the count restarts and the timer stops until the report has ended.
bool tickChecking(TReaderSettings& s);

// Both registries. Values are owned here; removing an entry frees it.
class ReaderRegistry {
 public:
  // book-detail registry, keyed by content id
  std::map<std::string, std::unique_ptr<TDetailBook>> books;
  // reader-state registry, keyed by tab name
  std::map<std::string, std::unique_ptr<TReaderSettings>> settings;

  TDetailBook* bookOfTab(int tab) const;
  TReaderSettings* settingsOf(int tab) const;
  TReaderSettings* settingsOf(const std::string& tabName) const;
  // Removes the tab's state and its book; true when there was one.
  bool removeTab(int tab);
};

}  // namespace tavirel
