#pragma once
// What the catalogue needs to know of a PDF somebody else made: its page count
// and, when the document says, its title, author and year. Reads plain and
// compressed object streams; does not decrypt.
#include <optional>
#include <string>

namespace demo {

struct PdfInfo {
  int pageCount = 0;
  std::string title;   // UTF-8, empty when the document gives none
  std::string author;  // UTF-8, empty when the document gives none
  std::string year;    // from the creation date, empty when unknown
};

// nullopt when the bytes are not a PDF whose pages can be counted.
std::optional<PdfInfo> readPdfInfo(const std::string &bytes);

}  // namespace demo
