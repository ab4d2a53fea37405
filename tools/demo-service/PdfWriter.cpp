/*
 * Turns laid-out pages into an uncompressed PDF 1.4 file held in one string, and offers two text
 * helpers for preparing lines. writePdf appends each object in turn while recording its byte
 * offset. It then writes a cross-reference table built from those offsets, and a trailer that
 * points at the catalog and the info object. Page text reaches the output through contentStream,
 * which uses number for coordinates and pdfEscape for the literal strings.
 */
#include "PdfWriter.h"

#include <cstdio>
#include <sstream>

namespace demo {

// Backslash and both parentheses get a leading backslash so the literal's parentheses stay
// balanced; control bytes below 0x20, newlines and tabs included, become a blank, and bytes from
// 0x80 up pass through unchanged.
std::string pdfEscape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\\' || c == '(' || c == ')') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Splits at any run of whitespace, so existing line breaks and repeated blanks vanish; a word
// longer than maxChars is never split and forms an over-long line of its own. With maxChars 10,
// "one two three" gives "one two" and "three", since 7 + 1 + 5 = 13.
std::vector<std::string> wrapText(const std::string &text, std::size_t maxChars) {
  std::vector<std::string> lines;
  std::string current;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (!current.empty() && current.size() + 1 + word.size() > maxChars) {
      lines.push_back(current);
      current.clear();
    }
    if (!current.empty()) current += ' ';
    current += word;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

namespace {

// Two decimals, then trailing zeros and a bare dot are dropped: 595 gives 595.00 and ends as 595,
// 11.5 ends as 11.5, and 0 ends as 0.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Each line is its own BT/ET block with an absolute Td position, so lines never depend on one
// another; a page without lines yields an empty stream.
std::string contentStream(const PdfPage &page) {
  std::string s;
  for (const PdfLine &l : page.lines) {
    s += "BT\n/";
    s += l.bold ? "F2 " : "F1 ";
    s += number(l.size) + " Tf\n";
    s += number(l.x) + " " + number(l.y) + " Td\n(";
    s += pdfEscape(l.text);
    s += ") Tj\nET\n";
  }
  return s;
}

}  // namespace

std::string writePdf(const std::vector<PdfPage> &pages, const PdfDocumentInfo &info) {
  // Object numbers: 1 catalog, 2 pages, 3 Helvetica, 4 Helvetica-Bold, 5 info,
  // then for page i: 6 + 2i the page, 7 + 2i its content stream.
  const int firstPage = 6;
  // Index 0 of offsets stays unused because object 0 is the free head of the xref table; two pages
  // give objectCount 10 and objects 1 to 9.
  const int objectCount = firstPage + 2 * static_cast<int>(pages.size());
  std::vector<std::size_t> offsets(static_cast<std::size_t>(objectCount), 0);
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

  auto begin = [&](int obj) {
    offsets[static_cast<std::size_t>(obj)] = out.size();
    out += std::to_string(obj) + " 0 obj\n";
  };

  begin(1);
  out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  begin(2);
  out += "<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i) out += ' ';
    out += std::to_string(firstPage + 2 * static_cast<int>(i)) + " 0 R";
  }
  out += "] >>\nendobj\n";
  begin(3);
  out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n";
  begin(4);
  out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>\nendobj\n";
  begin(5);
  out += "<< /Title (" + pdfEscape(info.title) + ") /Author (" + pdfEscape(info.author) +
         ") /Producer (Tavirel demo service) >>\nendobj\n";

  for (std::size_t i = 0; i < pages.size(); ++i) {
    const int pageObj = firstPage + 2 * static_cast<int>(i);
    begin(pageObj);
    out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(kPdfPageWidth) + " " +
           number(kPdfPageHeight) + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " +
           std::to_string(pageObj + 1) + " 0 R >>\nendobj\n";
    const std::string stream = contentStream(pages[i]);
    begin(pageObj + 1);
    out += "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n";
    out += stream;
    out += "endstream\nendobj\n";
  }

  // startxref must name the byte offset of the xref keyword, so it is taken before that keyword is
  // appended.
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objectCount) + "\n";
  out += "0000000000 65535 f \n";
  char entry[32];
  for (int obj = 1; obj < objectCount; ++obj) {
    // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, n, and a
    // two-byte line end.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(obj)]);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objectCount) + " /Root 1 0 R /Info 5 0 R >>\n";
  out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace demo
