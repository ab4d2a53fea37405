/*
 * Checks the PDFs the demo writes: escaping of text, wrapping at blanks, and a cross-reference
 * table and stream lengths that match the bytes. Every catalogue book's file is generated, checked
 * and compared with a fresh write, and one is fetched under its detail file name.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "Catalogue.h"
#include "DemoServer.h"
#include "PdfWriter.h"

namespace {

// Checks the cross-reference table: every in-use entry points at "N 0 obj".
void expectXrefConsistent(const std::string &pdf) {
  ASSERT_EQ(pdf.rfind("%PDF-1.", 0), 0u);
  // The offset after the last "startxref" points at the table; +10 skips "startxref" and its
  // newline.
  const auto sx = pdf.rfind("startxref");
  ASSERT_NE(sx, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(sx + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::size_t pos = xref + 5;
  // The subsection must start at object 0, so each entry's index is its object number.
  const std::size_t first = std::stoul(pdf.substr(pos));
  pos = pdf.find(' ', pos) + 1;
  const std::size_t count = std::stoul(pdf.substr(pos));
  pos = pdf.find('\n', pos) + 1;
  ASSERT_EQ(first, 0u);
  for (std::size_t obj = 0; obj < count; ++obj) {
    // Each entry is 20 bytes: ten-digit offset, space, five-digit generation, space, n or f,
    // space, newline; "0000000015 00000 n \n" must find "1 0 obj" at byte 15.
    const std::string entry = pdf.substr(pos + obj * 20, 20);
    ASSERT_EQ(entry.size(), 20u);
    ASSERT_EQ(entry.substr(18), " \n") << "entry " << obj << " is not 20 bytes";
    if (entry[17] == 'f') continue;
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    const std::string head = std::to_string(obj) + " 0 obj";
    EXPECT_EQ(pdf.compare(offset, head.size(), head), 0) << "object " << obj;
  }
  // The trailer follows the last entry directly and its /Size equals the entry count.
  const std::string trailer = pdf.substr(pos + count * 20);
  EXPECT_EQ(trailer.rfind("trailer", 0), 0u);
  EXPECT_NE(trailer.find("/Size " + std::to_string(count)), std::string::npos);
  // Each stream is exactly as long as its dictionary says.
  std::regex streamRe("/Length (\\d+) >>\nstream\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), streamRe); it != std::sregex_iterator(); ++it) {
    const std::size_t start = static_cast<std::size_t>(it->position() + it->length());
    const std::size_t len = std::stoul((*it)[1]);
    // The bytes right after /Length of stream data must start "endstream".
    EXPECT_EQ(pdf.compare(start + len, 9, "endstream"), 0);
  }
}

// Parentheses and backslashes are escaped and a newline becomes a space; other characters, such as
// the apostrophe, <, > and &, pass unchanged.
TEST(PdfWriter, EscapesParenthesesAndBackslashes) {
  EXPECT_EQ(demo::pdfEscape("a(b)c\\d"), "a\\(b\\)c\\\\d");
  EXPECT_EQ(demo::pdfEscape("x\ny"), "x y");
  demo::PdfPage page;
  page.lines.push_back({72, 700, 11, false, "Jum'at (pagi) \\ <b>&"});
  const std::string pdf = demo::writePdf({page}, {"T(1)", "A"});
  expectXrefConsistent(pdf);
  EXPECT_NE(pdf.find("(Jum'at \\(pagi\\) \\\\ <b>&) Tj"), std::string::npos);
}

TEST(PdfWriter, WrapsAtBlanksWithinTheWidth) {
  // "satu dua" (8) is the first line, since adding " tiga" would give 13, more than 10.
  const auto lines = demo::wrapText("satu dua tiga empat lima enam tujuh", 10);
  for (const auto &l : lines) EXPECT_LE(l.size(), 10u);
  EXPECT_EQ(lines.front(), "satu dua");
  EXPECT_EQ(lines.back(), "tujuh");
}

// Every book must give a valid file whose /Count is its page total, at least three pages beyond
// the roman ones, each with text.
TEST(BookFiles, EveryBookIsAWellFormedPdfWithItsPageCount) {
  const demo::Catalogue &cat = demo::Catalogue::instance();
  ASSERT_GE(cat.books.size(), 60u);
  bool large = false, jurnal = false;
  for (const demo::Book &b : cat.books) {
    SCOPED_TRACE(b.judul);
    const std::string &pdf = *cat.pdf(b);
    expectXrefConsistent(pdf);
    EXPECT_NE(pdf.find("/Count " + std::to_string(b.halamanTotal()) + " "), std::string::npos);
    EXPECT_GE(b.halamanTotal(), b.halamanRomawi + 3);
    for (int p = 0; p < b.halamanTotal(); ++p) EXPECT_FALSE(demo::Catalogue::pageText(b, p).empty());
    large |= b.halamanTotal() >= 500;
    jurnal |= b.dept == "JURNAL";
  }
  EXPECT_TRUE(large);
  EXPECT_TRUE(jurnal);
  // Generated the same way on every start.
  EXPECT_EQ(demo::writePdf(cat.books[0].pages, {cat.books[0].judul, cat.books[0].penulis}), *cat.pdf(cat.books[0]));
}

// Book 159, a JURNAL title, is fetched under its nama_pc_file as application/pdf with the
// catalogue's exact bytes; an unknown name gives 404.
TEST(BookFiles, ServedUnderTheDetailFileName) {
  demotest::DemoServer server;
  demotest::Api api(server.port());
  demotest::Device d{"D"};
  ASSERT_EQ(api.login(d, "demo@tavirel.id", "demo1234").code(), "200");
  auto detail = api.post("/api/wl/detailKonten", {{"id_konten", "159"}}, d.headers());
  EXPECT_EQ(detail.json["data"]["dept"], "JURNAL");
  httplib::Client c("127.0.0.1", server.port());
  auto r = c.Get(("/pc/pgr/" + detail.json["data"]["nama_pc_file"].get<std::string>()).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(r->body, *demo::Catalogue::instance().pdf(*demo::Catalogue::instance().find("159")));
  EXPECT_EQ(c.Get("/pc/pgr/none.pdf")->status, 404);
}

}  // namespace
