#pragma once
// A small PDF writer for the demo books: text pages in Helvetica, one content
// stream per page, an exact cross-reference table, no compression, so that any
// PDF reader (and a test) can open the result.
#include <string>
#include <vector>

namespace demo {

struct PdfLine {
  double x = 0;       // points from the left edge
  double y = 0;       // points from the bottom edge (PDF convention)
  double size = 11;   // font size in points
  bool bold = false;  // Helvetica-Bold instead of Helvetica
  std::string text;   // Latin-1 / ASCII text
};

struct PdfPage {
  std::vector<PdfLine> lines;
};

struct PdfDocumentInfo {
  std::string title;
  std::string author;
};

inline constexpr double kPdfPageWidth = 595;   // A4
inline constexpr double kPdfPageHeight = 842;

// Writes the document; the result is byte-for-byte the same for the same input.
std::string writePdf(const std::vector<PdfPage> &pages, const PdfDocumentInfo &info);

// Escapes a text for a PDF literal string: backslash and parentheses.
std::string pdfEscape(const std::string &text);

// Breaks text into lines of at most maxChars characters at blanks.
std::vector<std::string> wrapText(const std::string &text, std::size_t maxChars);

}  // namespace demo
