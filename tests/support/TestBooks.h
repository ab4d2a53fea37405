#pragma once
// The one way tests make a catalogue book: a test names only the fields that
// matter to it; the rest keep the values a fresh book has (department "UMUM").
#include <string>
#include <utility>

#include "ReaderState.h"

namespace test {

class Book {
 public:
  Book() { b_.dept = "UMUM"; }
  Book& id(std::string v) { return set(b_.id, std::move(v)); }
  Book& judul(std::string v) { return set(b_.judul, std::move(v)); }
  Book& penulis(std::string v) { return set(b_.penulis, std::move(v)); }
  Book& penerbit(std::string v) { return set(b_.penerbit, std::move(v)); }
  Book& tahun(std::string v) { return set(b_.tahun_terbit, std::move(v)); }
  Book& isbn(std::string v) { return set(b_.isbn, std::move(v)); }
  Book& dept(std::string v) { return set(b_.dept, std::move(v)); }
  Book& kategori(std::string v) { return set(b_.kategori, std::move(v)); }
  Book& romawi(int v) {
    b_.halaman_romawi = v;
    return *this;
  }
  // All six reference styles at once ("N/A" is the service's "none").
  Book& styles(const std::string& v) {
    for (std::string* s : {&b_.mla_style, &b_.chicago_style, &b_.turabian_style, &b_.apa_style, &b_.harvard_style,
                           &b_.ieee_style})
      *s = v;
    return *this;
  }
  Book& mla(std::string v) { return set(b_.mla_style, std::move(v)); }
  Book& chicago(std::string v) { return set(b_.chicago_style, std::move(v)); }
  Book& turabian(std::string v) { return set(b_.turabian_style, std::move(v)); }
  Book& apa(std::string v) { return set(b_.apa_style, std::move(v)); }
  Book& harvard(std::string v) { return set(b_.harvard_style, std::move(v)); }
  Book& ieee(std::string v) { return set(b_.ieee_style, std::move(v)); }

  operator tavirel::TDetailBook() const { return b_; }

 private:
  Book& set(std::string& field, std::string v) {
    field = std::move(v);
    return *this;
  }
  tavirel::TDetailBook b_;
};

}  // namespace test
