/*
 * Checks the citation helpers. IntToRoman turns numbers into Roman numerals. pageLabel gives a
 * page's printed label, from the PDF's own labels or else from the book's count of Roman front
 * pages. citationBlock builds the six-line CRLF block. copyWithCitation ties these together: it
 * labels the page and builds the clipboard text unless the book is a journal. It also appends a
 * page/text record to the copy log, but only when that pair was not logged before.
 */
#include "Citation.h"
#include "TestBooks.h"

#include <gtest/gtest.h>

namespace tavirel {
namespace {

// Zero gives an empty string. Past 3999 the thousands keep repeating M, so 4000 gives MMMM and
// 5000 gives MMMMM.
TEST(IntToRoman, Table) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, ""},      {1, "I"},      {3, "III"},          {4, "IV"},   {9, "IX"}, {14, "XIV"},
      {40, "XL"},   {90, "XC"},    {400, "CD"},         {944, "CMXLIV"}, {1994, "MCMXCIV"},
      {3999, "MMMCMXCIX"}, {4000, "MMMM"}, {5000, "MMMMM"}};
  for (const auto& [n, roman] : cases) EXPECT_EQ(IntToRoman(n), roman) << n;
}

TEST(PageLabel, RomanPagesThenDecimal) {
  struct Case {
    std::int64_t index, romawi;
    const char* label;
  };
  const Case cases[] = {{0, 0, "1"},  {1, 0, "2"},  {36, 0, "37"}, {0, 4, "I"},  {2, 4, "III"},
                        {3, 4, "IV"}, {4, 4, "1"},  {5, 4, "2"},   {40, 4, "37"},
                        // a negative count from a bad record means no Roman pages
                        {0, -3, "1"}};
  for (const auto& c : cases) EXPECT_EQ(pageLabel(c.index, c.romawi), c.label) << c.index << "/" << c.romawi;
}

// Values have doubled and trailing spaces, "&" and angle brackets, so the block test can show they
// are neither trimmed nor escaped.
TDetailBook sampleBook() {
  return ::test::Book()
      .id("B7")
      .judul("Sejarah  Nusantara ")
      .penulis("A & B")
      .penerbit("Pustaka <Jaya>")
      .tahun("2019")
      .romawi(4);
}

TEST(CitationBlock, SixLinesWithCrLfAndValuesAsStored) {
  EXPECT_EQ(citationBlock(sampleBook(), "1", "Lorem"),
            "Judul : Sejarah  Nusantara \r\nPenulis : A & B\r\nPenerbit : Pustaka <Jaya>\r\n"
            "Tahun Terbit : 2019\r\nHalaman : 1\r\nFrase : Lorem");
  // An empty selection still yields the block, ending in "Frase : ".
  const std::string empty = citationBlock(sampleBook(), "III", "");
  // The last ten characters are CR, LF and the eight of "Frase : ", so nothing follows the label.
  EXPECT_EQ(empty.substr(empty.size() - 10), "\r\nFrase : ");
}

TEST(CopyWithCitation, FifthPageOfBookWithFourRomanPages) {
  TDetailBook book = sampleBook();
  Json log = newCopyLog(book.id);
  // Index 4 of a book with four Roman pages traces to label "1", as in the PageLabel table.
  CopyOutcome out = copyWithCitation(book, log, 4, "Lorem");
  EXPECT_EQ(out.label, "1");
  ASSERT_TRUE(out.clipboard.has_value());
  EXPECT_EQ(*out.clipboard, citationBlock(book, "1", "Lorem"));
  EXPECT_TRUE(out.recordAdded);
  EXPECT_EQ(log.dump(), R"({"id_konten":"B7","data":[{"page":"1","text":"Lorem"}]})");
}

TEST(CopyWithCitation, ThePdfsOwnLabelsGoBeforeTheCataloguesRomanPages) {
  TDetailBook book = sampleBook();  // halaman_romawi 4, which the labels overrule
  // The file's labels take precedence over halaman_romawi. The empty label at index 4 falls back
  // to the position 4 + 1 = 5, not to the Roman-shifted "1".
  book.pageLabels = {"i", "ii", "1", "2", "", "A-1"};
  Json log = newCopyLog(book.id);
  struct Case {
    int index;
    const char* label;
  };
  // An unlabelled page is cited by its position in the file.
  for (const Case c : {Case{0, "i"}, Case{3, "2"}, Case{4, "5"}, Case{5, "A-1"}}) {
    const CopyOutcome out = copyWithCitation(book, log, c.index, "Lorem");
    EXPECT_EQ(out.label, c.label);
    EXPECT_EQ(*out.clipboard, citationBlock(book, c.label, "Lorem"));
  }
  // Four distinct labels gave four records, the last being "A-1".
  EXPECT_EQ(log["data"][3]["page"], "A-1");
  book.pageLabels.clear();
  // Without file labels the Roman count applies again: 4 - 4 + 1 = 1.
  EXPECT_EQ(pageLabel(book, 4), "1");
}

TEST(CopyWithCitation, SameCopyIsLoggedOnceOtherPageOrTextAddsARecord) {
  TDetailBook book = sampleBook();
  Json log = newCopyLog(book.id);
  EXPECT_TRUE(copyWithCitation(book, log, 4, "Lorem").recordAdded);
  // An identical page and text is not logged twice.
  EXPECT_FALSE(copyWithCitation(book, log, 4, "Lorem").recordAdded);
  EXPECT_TRUE(copyWithCitation(book, log, 2, "Lorem").recordAdded);   // page III
  EXPECT_TRUE(copyWithCitation(book, log, 4, "Lorem ").recordAdded);  // text compared exactly
  EXPECT_TRUE(copyWithCitation(book, log, 4, "").recordAdded);
  EXPECT_FALSE(copyWithCitation(book, log, 4, "").recordAdded);
  // Six calls produced four records, kept in the order first seen.
  EXPECT_EQ(log.dump(),
            R"({"id_konten":"B7","data":[{"page":"1","text":"Lorem"},{"page":"III","text":"Lorem"},)"
            R"({"page":"1","text":"Lorem "},{"page":"1","text":""}]})");
}

TEST(CopyWithCitation, JournalIsLoggedButNotCited) {
  TDetailBook book = sampleBook();
  Json log = newCopyLog(book.id);
  // Only the exact dept "JURNAL" suppresses the clipboard block, and the copy is still logged.
  book.dept = "JURNAL";
  CopyOutcome out = copyWithCitation(book, log, 0, "Ipsum");
  EXPECT_FALSE(out.clipboard.has_value());
  EXPECT_TRUE(out.recordAdded);
  EXPECT_EQ(jarr(log, "data").size(), 1u);
  book.dept = "Jurnal";  // the comparison is exact
  EXPECT_TRUE(copyWithCitation(book, log, 0, "Ipsum").clipboard.has_value());
}

TEST(CopyLog, MissingOrBrokenDataGetsAnArray) {
  Json log = Json::object();
  log["id_konten"] = "X";
  EXPECT_TRUE(appendCopyRecord(log, "1", "a"));
  log["data"] = "oops";
  // A "data" that is not an array is replaced by a new array. The record from the first call goes
  // with it, so one record remains.
  EXPECT_TRUE(appendCopyRecord(log, "1", "a"));
  EXPECT_EQ(log.dump(), R"({"id_konten":"X","data":[{"page":"1","text":"a"}]})");
}

TEST(CopyKey, CtrlWithCOnly) {
  // 0x43 is the character code of C and 0x56 of V. Only C with Ctrl held counts as a copy key.
  EXPECT_TRUE(isCopyKey(0x43, true));
  EXPECT_FALSE(isCopyKey(0x43, false));
  EXPECT_FALSE(isCopyKey(0x56, true));
}

}  // namespace
}  // namespace tavirel
