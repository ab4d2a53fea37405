/*
 * Draws the pictures as SVG text on demand, with nothing stored. imageFor picks the drawing by
 * kind and file name: covers from the catalogue's book data, banners by their position in the
 * catalogue's banner list, and three fixed logo images. Text that comes from the catalogue is
 * XML-escaped before being placed in the SVG.
 */
#include "Images.h"

#include "Catalogue.h"
#include "PdfWriter.h"
#include "Text.h"

namespace demo {

// The client's escaping suits SVG text too.
std::string xmlEscape(const std::string &text) { return tavirel::htmlEscape(text); }

namespace {

// Each row is a pair of gradient stop colours; covers and banners choose a row by modulo 8.
const char *kPalette[][2] = {{"#1f4e79", "#2e75b6"}, {"#7b2c2c", "#c0504d"}, {"#375623", "#70ad47"},
                             {"#7f6000", "#bf9000"}, {"#3a2c6b", "#7060a8"}, {"#0e5e5e", "#2aa198"},
                             {"#5b3a29", "#a0522d"}, {"#333f50", "#6b7b8c"}};

std::string cover(const Book &b) {
  // The numeric book id picks the colours, e.g. id "101" gives 101 % 8 = 5, the sixth row; an id
  // that is not a number makes std::stoi throw.
  const auto &colours = kPalette[std::stoi(b.id) % 8];
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"440\" viewBox=\"0 0 300 440\">"
      "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"" +
      std::string(colours[1]) + "\"/><stop offset=\"1\" stop-color=\"" + colours[0] +
      "\"/></linearGradient></defs>"
      "<rect width=\"300\" height=\"440\" fill=\"url(#g)\"/>"
      "<rect x=\"14\" y=\"14\" width=\"272\" height=\"412\" fill=\"none\" stroke=\"#ffffff\" stroke-opacity=\"0.6\" stroke-width=\"2\"/>"
      "<text x=\"150\" y=\"60\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"13\" fill=\"#ffffff\" fill-opacity=\"0.8\">" +
      xmlEscape(b.dept) + "</text>";
  // Title lines start at y 150 and step 34, e.g. two lines sit at 150 and 184, and y ends at 218,
  // where the rule is drawn.
  int y = 150;
  for (const std::string &line : wrapText(b.judul, 18)) {
    svg += "<text x=\"150\" y=\"" + std::to_string(y) +
           "\" text-anchor=\"middle\" font-family=\"serif\" font-weight=\"bold\" font-size=\"26\" fill=\"#ffffff\">" +
           xmlEscape(line) + "</text>";
    y += 34;
  }
  svg += "<line x1=\"90\" y1=\"" + std::to_string(y) + "\" x2=\"210\" y2=\"" + std::to_string(y) +
         "\" stroke=\"#ffffff\" stroke-width=\"2\"/>";
  // Author lines start 34 below the rule and step 22, so a longer title pushes the author down,
  // while the publisher line stays fixed near the bottom.
  int ay = y + 34;
  for (const std::string &line : wrapText(b.penulis, 26)) {
    svg += "<text x=\"150\" y=\"" + std::to_string(ay) +
           "\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"16\" fill=\"#ffffff\">" +
           xmlEscape(line) + "</text>";
    ay += 22;
  }
  svg += "<text x=\"150\" y=\"405\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"13\" fill=\"#ffffff\">" +
         xmlEscape(b.penerbit) + "</text></svg>";
  return svg;
}

std::string banner(int n) {
  static const char *texts[][2] = {
      {"Pekan Literasi Nasional", "Ayo membaca bersama, pinjam buku digital gratis"},
      {"Selamat Datang di Perpustakaan Digital", "Ribuan halaman menunggu untuk dibaca"},
      {"Koleksi Baru Bulan Ini", "Sastra, sejarah, teknologi dan jurnal ilmiah"},
      {"Membaca Membuka Jendela Dunia", "Pinjam hingga tiga buku sekaligus"},
      {"Jurnal Ilmiah Terbaru", "Temukan hasil penelitian dari seluruh nusantara"},
      {"Tips: Cari Kalimat di Dalam Buku", "Gunakan pencarian Kalimat untuk menemukan halaman"},
  };
  // n counts from 1, and the six texts repeat, so banner 7 reuses the first text.
  const auto &t = texts[(n - 1) % 6];
  // The colour row is n*3 mod 8, e.g. banner 1 takes row 3 and banner 2 takes row 6, so
  // neighbouring banners differ.
  const auto &colours = kPalette[(n * 3) % 8];
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1140\" height=\"300\" viewBox=\"0 0 1140 300\">"
         "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"><stop offset=\"0\" stop-color=\"" +
         std::string(colours[0]) + "\"/><stop offset=\"1\" stop-color=\"" + colours[1] +
         "\"/></linearGradient></defs><rect width=\"1140\" height=\"300\" fill=\"url(#g)\"/>"
         "<circle cx=\"1000\" cy=\"150\" r=\"110\" fill=\"#ffffff\" fill-opacity=\"0.12\"/>"
         "<circle cx=\"1060\" cy=\"60\" r=\"50\" fill=\"#ffffff\" fill-opacity=\"0.10\"/>"
         "<text x=\"70\" y=\"140\" font-family=\"sans-serif\" font-weight=\"bold\" font-size=\"48\" fill=\"#ffffff\">" +
         xmlEscape(t[0]) + "</text><text x=\"70\" y=\"195\" font-family=\"sans-serif\" font-size=\"26\" fill=\"#ffffff\">" +
         xmlEscape(t[1]) + "</text></svg>";
}

std::string logo(bool dark) {
  // The dark variant is returned for "logo_login.svg"; the same colour fills the book shape and
  // both text lines.
  const std::string fg = dark ? "#1f4e79" : "#ffffff";
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"60\" viewBox=\"0 0 240 60\">"
         "<rect x=\"4\" y=\"8\" width=\"30\" height=\"44\" rx=\"3\" fill=\"" + fg + "\"/>"
         "<rect x=\"10\" y=\"14\" width=\"18\" height=\"3\" fill=\"#f0b400\"/>"
         "<text x=\"44\" y=\"32\" font-family=\"sans-serif\" font-weight=\"bold\" font-size=\"24\" fill=\"" + fg +
         "\">Tavirel</text><text x=\"45\" y=\"50\" font-family=\"sans-serif\" font-size=\"12\" fill=\"" + fg +
         "\">Digital Library</text></svg>";
}

std::string intro() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"180\" height=\"180\" viewBox=\"0 0 180 180\">"
         "<rect width=\"180\" height=\"180\" fill=\"#2e75b6\"/><circle cx=\"90\" cy=\"70\" r=\"34\" fill=\"#ffffff\"/>"
         "<ellipse cx=\"90\" cy=\"160\" rx=\"60\" ry=\"46\" fill=\"#ffffff\"/></svg>";
}

}  // namespace

// Each call scans the catalogue linearly and builds the SVG afresh.
std::optional<std::string> imageFor(const std::string &kind, const std::string &name) {
  const Catalogue &cat = Catalogue::instance();
  if (kind == "cover") {
    for (const Book &b : cat.books)
      if (b.coverFile() == name) return cover(b);
    return std::nullopt;
  }
  if (kind == "banner") {
    for (std::size_t i = 0; i < cat.banners.size(); ++i)
      if (cat.banners[i].img == name) return banner(static_cast<int>(i) + 1);
    return std::nullopt;
  }
  if (kind == "logo") {
    if (name == "logo.svg") return logo(false);
    if (name == "logo_login.svg") return logo(true);
    // An unknown logo name falls through to the final nullopt.
    if (name == "intro.svg") return intro();
  }
  return std::nullopt;
}

}  // namespace demo
