#pragma once
// The demo library's catalogue: departments, categories, books with their page
// texts, home sections, banners and the region lists. Generated deterministically,
// so every start (and every test) sees the same library.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PdfWriter.h"

namespace demo {

struct SubCategory {
  std::string id;
  std::string nama;
};

struct Category {
  std::string id;
  std::string nama;
  std::vector<SubCategory> subs;
};

struct Department {
  std::string id;
  std::string nama;
  std::vector<Category> categories;
};

struct Book {
  std::string id;  // content id ("id_konten")
  std::string kode;
  std::string judul;
  std::string penulis;
  std::string penerbit;
  std::string tahun_terbit;
  std::string isbn;
  std::string idDept, dept;          // department id and name
  std::string idKategori, kategori;  // category id and name
  std::string idSubKategori, subKategori;
  std::string sinopsis;  // carries markup
  int qty = 0;           // copies the library owns
  int lentElsewhere = 0; // copies out with readers outside this demo
  int nilaiRate = 0;
  int basePopularity = 0;
  int halamanRomawi = 0;  // front-matter pages numbered with Roman numerals
  std::string mla, chicago, turabian, apa, harvard, ieee;
  // The laid-out pages of the book file; pages[i] is page index i.
  std::vector<PdfPage> pages;
  // A book read from a PDF on disk (--books): its file and page count; its
  // pages are not laid out here and carry no searchable text.
  std::string sourceFile;
  int sourcePages = 0;
  std::string coverFile() const { return "cover_" + id + ".svg"; }
  std::string pdfFile() const { return kode + ".pdf"; }
  int halamanTotal() const { return sourceFile.empty() ? static_cast<int>(pages.size()) : sourcePages; }
  // The page label a reader sees: Roman numerals in the front matter.
  std::string pageLabel(int pageIndex) const;
};

struct Section {
  std::string id;
  std::string judul;
  std::vector<std::string> bookIds;
};

struct Banner {
  std::string img;
  enum class Link { Url, Hash, Empty, Null, Missing } kind = Link::Url;
  std::string url;
};

struct Region {
  std::string id;
  std::string nama;
};

// The PDFs of one folder as catalogue books, in file-name order; files that
// are not readable PDFs are named in `skipped` with the reason.
struct BookFolderScan {
  std::vector<Book> books;
  std::vector<std::string> skipped;
};
BookFolderScan scanBookFolder(const std::string &folder);

class Catalogue {
 public:
  static const Catalogue &instance();
  // Books to add to the catalogue when it is built (a department of their own
  // and the first home section); call before the first instance().
  static void addLocalBooks(std::vector<Book> books);

  std::vector<Department> departments;
  std::vector<Book> books;
  std::vector<Section> sections;
  std::vector<Banner> banners;
  std::vector<Region> provinces;
  std::map<std::string, std::vector<Region>> cities;     // by province id
  std::map<std::string, std::vector<Region>> districts;  // by city id
  std::map<std::string, std::vector<Region>> villages;   // by district id

  const Book *find(const std::string &id) const;
  const Book *findByPdf(const std::string &fileName) const;
  // The book file, generated on first use and kept.
  std::shared_ptr<const std::string> pdf(const Book &book) const;
  // A page's text as the reader's text layer gives it: lines joined by blanks.
  static std::string pageText(const Book &book, int pageIndex);

 private:
  Catalogue();
  void addLocal(std::vector<Book> local);
  mutable std::mutex pdfMutex_;
  mutable std::map<std::string, std::shared_ptr<const std::string>> pdfCache_;
};

std::string romanNumeral(int n);  // lower case, 1..3999

// Markup in catalogue texts (synopses, search snippets): & < > " escaped.
std::string htmlEscape(const std::string &s);

}  // namespace demo
