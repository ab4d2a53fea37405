/*
 * Builds the demo service's fixed catalogue. It holds the department tree, one book per kTitles
 * row, home-page sections, banners and a region tree. Each book draws its author, year, copies,
 * synopsis, citations and generated PDF pages from its own seeded Rng, so the data comes out the
 * same on every run. Books found by scanBookFolder are queued with addLocalBooks and added by the
 * constructor, so they must be queued before the first instance() call. pdf() renders a generated
 * book once and caches it, but reads books taken from disk again on each call.
 */
#include "Catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "PdfInfo.h"
#include "Text.h"

namespace demo {

namespace {

// Holds the queued folder books until the Catalogue constructor takes them. Books queued after
// instance() has been built are never added.
std::vector<Book> &pendingLocalBooks() {
  static std::vector<Book> books;
  return books;
}

// Strips spaces and tabs from both ends. A string that is all blanks becomes empty.
std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// splitmix64: the same sequence on every platform and compiler.
struct Rng {
  // The whole generator state. next() adds a fixed step to it and then mixes the result.
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, n) and 0 when n is zero or negative, so an empty topic list never causes
  // a modulo by zero.
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Picks one element of an array or vector, using below() on its size.
  template <class C>
  const auto &pick(const C &c) { return c[static_cast<std::size_t>(below(static_cast<int>(std::size(c))))]; }
};

// pages is the total page count, including the front matter.
struct TitleRow {
  const char *sub;  // sub-category id
  const char *judul;
  int pages;        // 0: chosen by the generator
};

// Sub-category id -> its department and category are found from the tree.
const TitleRow kTitles[] = {
    {"111", "Senja di Pelabuhan Ratu", 48},
    {"111", "Jum'at Pagi di Kampung Nelayan", 36},
    {"111", "Rumah di Ujung Jalan Kenanga", 0},
    {"111", "Hujan Bulan Desember", 0},
    {"111", "Perempuan Penenun Songket", 0},
    {"111", "Langit di Atas Toba", 0},
    {"112", "Kumpulan Puisi: Angin & Ombak", 0},
    {"112", "Sajak-Sajak dari Lereng Merapi", 0},
    {"112", "Bisikan Ilalang", 0},
    {"113", "Cerita Pendek dari Pasar Lama", 0},
    {"113", "Anak-Anak Sungai Kapuas", 0},
    {"113", "<b>Catatan</b> Harian Seorang Guru Desa", 0},
    {"121", "Ensiklopedia Sejarah Nusantara", 520},
    {"121", "Sejarah Kerajaan Majapahit", 60},
    {"121", "Jalur Rempah Nusantara", 0},
    {"121", "Pergerakan Pemuda 1928", 0},
    {"121", "Sejarah & Budaya Betawi", 0},
    {"121", "Pahlawan dari Timur", 0},
    {"122", "Peradaban Mesopotamia", 0},
    {"122", "Revolusi Industri dan Dampaknya", 0},
    {"122", "Jalur Sutra: Perdagangan Kuno", 0},
    {"131", "Pengantar Filsafat Ilmu", 0},
    {"131", "Etika dan Kehidupan Sehari-hari", 0},
    {"131", "Logika untuk Pemula", 0},
    {"132", "Toleransi dalam Keberagaman", 0},
    {"132", "Nilai-Nilai Spiritual Nusantara", 0},
    {"211", "Matematika Dasar Kelas IV", 0},
    {"211", "Aljabar Itu Mudah", 0},
    {"211", "Geometri dalam Kehidupan", 0},
    {"211", "Statistika untuk Penelitian", 0},
    {"212", "Tata Bahasa Indonesia Praktis", 0},
    {"212", "Menulis Karangan yang Baik", 0},
    {"212", "Pedoman Ejaan Bahasa Indonesia", 0},
    {"221", "Metode Pembelajaran Aktif", 0},
    {"221", "Mengajar dengan Hati", 0},
    {"221", "Kelas yang Menyenangkan", 0},
    {"222", "Psikologi Perkembangan Anak", 0},
    {"222", "Motivasi Belajar Siswa", 0},
    {"222", "Pendidikan Karakter di Sekolah", 0},
    {"311", "Pemrograman C++ untuk Pemula", 56},
    {"311", "Belajar Python dari Nol", 0},
    {"311", "Algoritma & Struktur Data", 0},
    {"311", "Membangun Aplikasi Web", 0},
    {"311", "Basis Data Relasional", 0},
    {"312", "Dasar-Dasar Jaringan Komputer", 0},
    {"312", "Keamanan Informasi untuk Semua", 0},
    {"312", "Internet untuk Desa", 0},
    {"321", "Budidaya Padi Organik", 0},
    {"321", "Bertani Jagung di Lahan Kering", 0},
    {"321", "Hidroponik Sederhana di Rumah", 0},
    {"322", "Budidaya Ikan Lele", 0},
    {"322", "Mengelola Tambak Udang", 0},
    {"331", "Gizi Seimbang untuk Keluarga", 0},
    {"331", "Makanan Sehat dari Dapur Nusantara", 0},
    {"331", "Jamu Tradisional Indonesia", 0},
    {"332", "Sanitasi dan Air Bersih", 0},
    {"332", "Posyandu dan Kesehatan Ibu & Anak", 0},
    {"332", "Mencegah Demam Berdarah", 0},
    {"411", "Jurnal Pendidikan Nusantara Vol. 12 No. 1", 24},
    {"411", "Jurnal Pendidikan Nusantara Vol. 12 No. 2", 0},
    {"411", "Jurnal Literasi Sekolah Vol. 3", 0},
    {"412", "Jurnal Ekonomi Kerakyatan Vol. 7", 0},
    {"412", "Jurnal Koperasi dan UMKM Vol. 5", 0},
    {"511", "Laporan Tahunan Perpustakaan 2015", 0},
    {"511", "Katalog Koleksi Langka", 4},
};

// Word pools for authors, publishers and cities. Rng::pick chooses from them, so the same seed
// always gives the same names.
const char *kFirstNames[] = {"Ahmad", "Siti", "Budi", "Dewi", "Rina", "Agus", "Putri", "Hendra",
                             "Wulan", "Bambang", "Ratna", "Yusuf", "Intan", "Made", "Nyoman",
                             "Fajar", "Lestari", "Taufik", "Maria", "Daniel"};
const char *kLastNames[] = {"Santoso", "Wijaya", "Nasution", "Siregar", "Kurniawan", "Hidayat",
                            "Ma'ruf", "Pratama", "Saputra", "Lubis", "Simanjuntak", "Wibowo",
                            "Rahmawati", "Sembiring", "Setiawan", "Tanjung"};
const char *kPublishers[] = {"Pustaka Cendekia", "Balai Bahasa Press", "Penerbit Sinar Ilmu",
                             "Rumah Buku Jaya", "CV Mitra & Sahabat", "Tavirel Pustaka"};
const char *kCities[] = {"Jakarta", "Bandung", "Yogyakarta", "Surabaya", "Medan"};

// sentence() combines these pools in the order subject, verb, object and adverbial, with an
// optional connector in front.
const char *kSubjects[] = {"Masyarakat desa", "Para siswa", "Pemerintah daerah", "Perpustakaan digital",
                           "Guru di sekolah dasar", "Para petani", "Generasi muda", "Setiap keluarga",
                           "Para peneliti", "Nelayan di pesisir", "Pustakawan", "Para pembaca"};
const char *kVerbs[] = {"memahami", "mengembangkan", "menjaga", "mempelajari", "membangun",
                        "memanfaatkan", "melestarikan", "memperkuat", "membicarakan", "menghargai"};
const char *kObjects[] = {"kearifan lokal", "budaya gotong royong", "literasi membaca",
                          "pengetahuan bersama", "sumber daya alam", "warisan leluhur",
                          "kualitas pendidikan", "kesehatan lingkungan", "ekonomi kerakyatan",
                          "teknologi tepat guna", "rasa ingin tahu", "semangat belajar"};
const char *kAdverbials[] = {"dengan penuh kesabaran", "sejak zaman dahulu", "di tengah perubahan zaman",
                             "melalui kerja sama yang erat", "agar kehidupan menjadi lebih baik",
                             "untuk masa depan anak cucu", "di seluruh pelosok nusantara",
                             "tanpa melupakan akar budayanya", "secara bertahap dan terencana",
                             "dengan semangat kebersamaan"};
const char *kConnectors[] = {"Oleh karena itu,", "Selain itu,", "Dalam bab ini,", "Pada kenyataannya,",
                             "Menurut para ahli,", "Dengan demikian,", "Sementara itu,"};

const char *kChapters[] = {"PENDAHULUAN", "LATAR BELAKANG", "KONSEP DASAR", "SEJARAH SINGKAT",
                           "PRAKTIK DI LAPANGAN", "STUDI KASUS", "TANTANGAN DAN PELUANG",
                           "PEMBAHASAN", "RANGKUMAN", "PENUTUP"};
const char *kJournalChapters[] = {"ABSTRAK", "PENDAHULUAN", "METODE PENELITIAN",
                                  "HASIL DAN PEMBAHASAN", "KESIMPULAN", "DAFTAR PUSTAKA"};

// Topic words per category, so each shelf reads a little like itself.
const std::map<std::string, std::vector<const char *>> kTopicObjects = {
    {"11", {"cerita rakyat", "tokoh utama", "kisah cinta", "bahasa puitis"}},
    {"12", {"prasasti kuno", "jalur perdagangan", "kerajaan maritim", "naskah sejarah"}},
    {"13", {"makna kehidupan", "nilai kebajikan", "cara berpikir kritis"}},
    {"21", {"soal cerita", "bilangan pecahan", "kalimat efektif", "ejaan yang benar"}},
    {"22", {"pembelajaran aktif", "perkembangan anak", "pendidikan karakter"}},
    {"31", {"bahasa pemrograman", "jaringan komputer", "basis data", "keamanan informasi"}},
    {"32", {"benih unggul", "pupuk organik", "kolam ikan", "irigasi sawah"}},
    {"33", {"gizi seimbang", "air bersih", "pola hidup sehat", "kesehatan ibu dan anak"}},
    {"41", {"data penelitian", "hasil survei", "analisis statistik", "tinjauan pustaka"}},
    {"51", {"koleksi langka", "laporan kegiatan", "arsip perpustakaan"}},
};

// Row r of a page is drawn at y = kTop - kLeading * r. Row 0 sits at 770 and row 43, the last of
// kLinesPerPage, at 125.
constexpr double kLeft = 72;
constexpr double kTop = 770;
constexpr double kLeading = 15;
constexpr int kLinesPerPage = 44;
// The width in characters passed to wrapText for body text.
constexpr std::size_t kWrap = 78;

// Lowers only the first byte. It is used when a subject follows a connector, as in "Selain itu,
// para siswa".
std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// About one sentence in four starts with a connector. When the topic is not empty, about half of
// the objects come from the shelf's topic words rather than the general pool.
std::string sentence(Rng &rng, const std::vector<const char *> &topic) {
  std::string s;
  const bool lead = rng.below(4) == 0;
  std::string subject = rng.pick(kSubjects);
  if (lead) s = std::string(rng.pick(kConnectors)) + " " + lowerFirst(subject);
  else s = subject;
  s += " ";
  s += rng.pick(kVerbs);
  s += " ";
  if (!topic.empty() && rng.below(2) == 0) s += topic[static_cast<std::size_t>(rng.below(static_cast<int>(topic.size())))];
  else s += rng.pick(kObjects);
  s += " ";
  s += rng.pick(kAdverbials);
  s += ".";
  return s;
}

// Joins the sentences with single spaces. Zero sentences give an empty string.
std::string paragraph(Rng &rng, const std::vector<const char *> &topic, int sentences) {
  std::string p;
  for (int i = 0; i < sentences; ++i) {
    if (i) p += ' ';
    p += sentence(rng, topic);
  }
  return p;
}

// Always builds 12 digits, since the first term stays in 1000–9999 and the second in 10–99. For
// n=1 the digits are 978602103711, whose weighted sum is 91, so the check digit is 9:
// 978-602-1037-11-9.
std::string isbnFor(int n) {
  // 978-602-XXXX-YY-C with a correct ISBN-13 check digit.
  std::string digits = "978602" + std::to_string(1000 + n * 37 % 9000) + std::to_string(10 + n % 90);
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
  const int check = (10 - sum % 10) % 10;
  return digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6, 4) + "-" +
         digits.substr(10, 2) + "-" + std::to_string(check);
}

// Rows count down from the top of the page. The size and boldness apply to the whole line.
void addLine(PdfPage &page, int row, const std::string &text, double size = 11, bool bold = false,
             double x = kLeft) {
  page.lines.push_back({x, kTop - kLeading * row, size, bold, text});
}

void addFooter(PdfPage &page, const std::string &label) {
  page.lines.push_back({kPdfPageWidth / 2 - 3 * static_cast<double>(label.size()), 40, 10, false, label});
}

// Appends exactly halamanRomawi front pages and then bodyPages body pages. The labels follow
// Book::pageLabel: the title page has no footer, the other front pages get roman numerals, and
// body pages are numbered from 1.
void layoutBook(Book &b, int bodyPages, Rng &rng) {
  const bool journal = b.dept == "JURNAL";
  // Category ids are two characters, so this lookup finds the same entry as the constructor's
  // lookup by idKategori.
  auto topicIt = kTopicObjects.find(b.idKategori.substr(0, 2));
  const std::vector<const char *> topic = topicIt != kTopicObjects.end() ? topicIt->second
                                                                         : std::vector<const char *>{};
  // Front matter.
  std::vector<PdfPage> front;
  {
    PdfPage title;
    int row = 4;
    // Title lines are wrapped at 38 characters and placed two rows apart, in a larger bold font.
    for (const auto &l : wrapText(b.judul, 38)) {
      addLine(title, row, l, 20, true);
      row += 2;
    }
    row += 2;
    addLine(title, row++, b.penulis, 14);
    row += 18;
    addLine(title, row++, b.penerbit, 12, true);
    // Uses the character code of the id's last digit. For id "101", '1' is 49 and 49 % 5 = 4,
    // which gives "Medan". The citations choose their city by n % 5 instead, so the two can
    // differ.
    addLine(title, row++, kCities[b.id.back() % 5] + std::string(", ") + b.tahun_terbit, 11);
    addLine(title, row++, "Koleksi Perpustakaan Digital Tavirel", 9);
    front.push_back(std::move(title));
  }
  // There is always a title page. A foreword is added for two or more front pages and a contents
  // page for three or more.
  if (b.halamanRomawi >= 2) {
    PdfPage p;
    addLine(p, 0, journal ? "PENGANTAR REDAKSI" : "KATA PENGANTAR", 14, true);
    int row = 2;
    for (int k = 0; k < 3; ++k) {
      for (const auto &l : wrapText(paragraph(rng, topic, 4), kWrap)) addLine(p, row++, l);
      ++row;
    }
    addLine(p, row + 1, b.penulis);
    front.push_back(std::move(p));
  }
  // Chapters are bodyPages / 4, limited to the range 1 to 10 (1 to 6 for journals). 40 body pages
  // give 10 chapters, 20 give 5 and 3 give 1.
  const int chapterCount = std::max(1, std::min<int>(journal ? 6 : 10, bodyPages / 4));
  if (b.halamanRomawi >= 3) {
    PdfPage p;
    addLine(p, 0, "DAFTAR ISI", 14, true);
    for (int c = 0; c < chapterCount; ++c) {
      const std::string name = journal ? kJournalChapters[c % 6] : kChapters[c % 10];
      // Lists the body page each chapter starts on. With 20 pages and 5 chapters the list is 1, 5,
      // 9, 13 and 17, which matches the chapter starts computed below.
      addLine(p, 2 + c, (journal ? "" : "BAB " + romanNumeral(c + 1) + "  ") + name +
                            " ........ " + std::to_string(1 + c * bodyPages / chapterCount));
    }
    front.push_back(std::move(p));
  }
  // Fills any front pages still missing. halamanRomawi is at most 4 here, so this adds at most one
  // PRAKATA page.
  while (static_cast<int>(front.size()) < b.halamanRomawi) {
    PdfPage p;
    addLine(p, 0, "PRAKATA", 14, true);
    int row = 2;
    for (const auto &l : wrapText(paragraph(rng, topic, 6), kWrap)) addLine(p, row++, l);
    front.push_back(std::move(p));
  }
  // Index 0 is the title page, so numbering starts at "ii" for index 1, matching pageLabel(i) =
  // roman(i + 1).
  for (std::size_t i = 0; i < front.size(); ++i) {
    if (i) addFooter(front[i], romanNumeral(static_cast<int>(i) + 1));
    b.pages.push_back(std::move(front[i]));
  }

  // Body: chapters of flowing paragraphs.
  for (int page = 0; page < bodyPages; ++page) {
    PdfPage p;
    int row = 0;
    // A page starts a chapter when its chapter differs from the previous page's. With 20 pages and
    // 5 chapters, pages 0, 4, 8, 12 and 16 start chapters.
    const int chapter = page * chapterCount / bodyPages;
    const bool chapterStart = page == 0 || (page - 1) * chapterCount / bodyPages != chapter;
    if (chapterStart) {
      const std::string name = journal ? kJournalChapters[chapter % 6] : kChapters[chapter % 10];
      addLine(p, row, journal ? name : "BAB " + romanNumeral(chapter + 1) + " " + name, 14, true);
      row += 2;
    }
    // Only books with at least three body pages get this line. It carries the book's kode, so a
    // search for it finds exactly one page.
    if (page == 2) {
      // One sentence per book that appears nowhere else: a fixed point for searches.
      addLine(p, row++, "Catatan khusus " + b.kode + ": perpustakaan adalah jantung ilmu pengetahuan.");
      ++row;
    }
    // Adds paragraphs until the page's rows run out. The last paragraph is cut at kLinesPerPage,
    // and a blank row follows each paragraph.
    while (row < kLinesPerPage) {
      auto lines = wrapText(paragraph(rng, topic, 3 + rng.below(3)), kWrap);
      for (const auto &l : lines) {
        if (row >= kLinesPerPage) break;
        addLine(p, row++, l);
      }
      ++row;
    }
    addFooter(p, std::to_string(page + 1));
    b.pages.push_back(std::move(p));
  }
}

// Replaces a citation with the service's "none" value when na is true.
std::string styleOrNa(bool na, const std::string &text) { return na ? "N/A" : text; }

}  // namespace

// Escapes only &, <, > and the double quote. Every other byte passes through unchanged.
std::string htmlEscape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Gives lower-case numerals, and an empty string for zero or negative n.
std::string romanNumeral(int n) {
  std::string out = n > 0 ? tavirel::IntToRoman(static_cast<std::uint64_t>(n)) : std::string();
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// With halamanRomawi 3, indexes 0 to 2 give "i" to "iii" and index 3 gives "1". Local books have 0
// front pages, so index 0 gives "1".
std::string Book::pageLabel(int pageIndex) const {
  if (pageIndex < halamanRomawi) return romanNumeral(pageIndex + 1);
  return std::to_string(pageIndex - halamanRomawi + 1);
}

Catalogue::Catalogue() {
  // Department 6 has no categories. Every sub id used in kTitles must appear in this tree, because
  // the books take their department and category from it.
  departments = {
      {"1", "UMUM",
       {{"11", "Sastra", {{"111", "Novel"}, {"112", "Puisi"}, {"113", "Cerpen"}}},
        {"12", "Sejarah", {{"121", "Sejarah Indonesia"}, {"122", "Sejarah Dunia"}}},
        {"13", "Agama & Filsafat", {{"131", "Filsafat"}, {"132", "Agama"}}}}},
      {"2", "PENDIDIKAN",
       {{"21", "Pendidikan Dasar", {{"211", "Matematika"}, {"212", "Bahasa Indonesia"}}},
        {"22", "Pedagogi", {{"221", "Metode Mengajar"}, {"222", "Psikologi Pendidikan"}}}}},
      {"3", "SAINS & TEKNOLOGI",
       {{"31", "Teknologi Informasi", {{"311", "Pemrograman"}, {"312", "Jaringan"}}},
        {"32", "Pertanian", {{"321", "Tanaman Pangan"}, {"322", "Perikanan"}}},
        {"33", "Kesehatan", {{"331", "Gizi"}, {"332", "Kesehatan Masyarakat"}}}}},
      {"4", "JURNAL", {{"41", "Jurnal Ilmiah", {{"411", "Jurnal Pendidikan"}, {"412", "Jurnal Ekonomi"}}}}},
      {"5", "BUKU NON KOLEKSI", {{"51", "Arsip", {{"511", "Arsip Lama"}}}}},
      {"6", "RENCANA PENGADAAN", {}},
  };

  // Counted from 1, so the first row becomes id "101" and kode "PGR0001".
  int n = 0;
  for (const TitleRow &row : kTitles) {
    ++n;
    // Each book has its own seed, so its fields and pages depend only on its position in kTitles.
    // Inserting a row changes every book after it.
    Rng rng(0xB00C0000ull + static_cast<std::uint64_t>(n));
    Book b;
    b.id = std::to_string(100 + n);
    char kode[16];
    std::snprintf(kode, sizeof kode, "PGR%04d", n);
    b.kode = kode;
    b.judul = row.judul;
    // Searches the whole tree for the row's sub id and copies the names of its sub-category,
    // category and department.
    for (const auto &d : departments)
      for (const auto &c : d.categories)
        for (const auto &s : c.subs)
          if (s.id == row.sub) {
            b.idDept = d.id, b.dept = d.nama;
            b.idKategori = c.id, b.kategori = c.nama;
            b.idSubKategori = s.id, b.subKategori = s.nama;
          }
    b.penulis = std::string(rng.pick(kFirstNames)) + " " + rng.pick(kLastNames);
    // Every seventh book gets a second author.
    if (n % 7 == 0) b.penulis += ", " + std::string(rng.pick(kFirstNames)) + " " + rng.pick(kLastNames);
    b.penerbit = rng.pick(kPublishers);
    b.tahun_terbit = std::to_string(2005 + rng.below(19));
    // Journals get an ISSN built from n, and all other books get an ISBN-13.
    b.isbn = b.dept == "JURNAL" ? "ISSN 2086-" + std::to_string(1000 + n * 13) : isbnFor(n);
    b.qty = 1 + rng.below(5);
    // Book 5 gets one copy and book 9 has all its copies lent out. The other books have between 0
    // and qty - 1 copies out.
    if (n == 5) b.qty = 1;                       // one copy: two members contend for it
    b.lentElsewhere = n == 9 ? b.qty : rng.below(b.qty);  // n 9: every copy is out
    b.nilaiRate = rng.below(6);
    b.basePopularity = rng.below(200);
    // A row with 4 pages gets one front page, and every other row gets 2 to 4.
    b.halamanRomawi = row.pages == 4 ? 1 : 2 + rng.below(3);
    // The total includes the front matter. A 48-page row with 3 roman pages gets 45 body pages,
    // and the 4-page row gets 3.
    const int total = row.pages ? row.pages : 12 + rng.below(49);
    auto topicIt = kTopicObjects.find(b.idKategori);
    const std::vector<const char *> topic = topicIt != kTopicObjects.end() ? topicIt->second
                                                                           : std::vector<const char *>{};
    b.sinopsis = "<p><b>" + b.judul + "</b> " + lowerFirst(paragraph(rng, topic, 2)) + "</p><p><i>" +
                 paragraph(rng, topic, 2) + "</i></p>";
    const std::string city = kCities[n % 5];
    b.mla = b.penulis + ". <i>" + b.judul + "</i>. " + b.penerbit + ", " + b.tahun_terbit + ".";
    b.chicago = b.penulis + ". <i>" + b.judul + "</i>. " + city + ": " + b.penerbit + ", " + b.tahun_terbit + ".";
    b.turabian = b.penulis + ". <i>" + b.judul + "</i>. " + city + ": " + b.penerbit + ", " + b.tahun_terbit + ".";
    b.apa = b.penulis + " (" + b.tahun_terbit + "). <i>" + b.judul + "</i>. " + city + ": " + b.penerbit + ".";
    b.harvard = b.penulis + " " + b.tahun_terbit + ", <i>" + b.judul + "</i>, " + b.penerbit + ", " + city + ".";
    b.ieee = "[1] " + b.penulis + ", <i>" + b.judul + "</i>. " + city + ": " + b.penerbit + ", " + b.tahun_terbit + ".";
    const bool journal = b.dept == "JURNAL";
    // Marks some styles "N/A". Chicago is dropped for multiples of 5, Turabian for journals and
    // multiples of 4, and IEEE for non-journal multiples of 3. For example, n=12 loses Turabian
    // and IEEE.
    b.chicago = styleOrNa(n % 5 == 0, b.chicago);
    b.turabian = styleOrNa(journal || n % 4 == 0, b.turabian);
    b.ieee = styleOrNa(!journal && n % 3 == 0, b.ieee);
    // Uses the same rng after the fields above have drawn from it. Adding or reordering a draw
    // above therefore changes the generated pages.
    layoutBook(b, total - b.halamanRomawi, rng);
    books.push_back(std::move(b));
  }

  const char *sectionTitles[] = {
      "Buku Terbaru", "Rekomendasi Pustakawan", "Sastra Pilihan", "Jelajah Sejarah", "Untuk Para Guru",
      "Teknologi Hari Ini", "Pertanian Modern", "Hidup Sehat", "Jurnal Terbaru", "Bacaan Akhir Pekan",
      "Koleksi Favorit Pelajar", "Kearifan Lokal", "Belajar Mandiri", "Inspirasi dari Desa",
      "Bacaan Keluarga", "Sains untuk Semua", "Cerita & Puisi", "Mengenal Nusantara",
      "Pilihan Mahasiswa", "Literasi Digital", "Pangan & Gizi", "Bahasa dan Budaya",
      "Buku Tebal Pilihan", "Dari Rak Pustakawan", "Populer Bulan Ini", "Bacaan Ringan",
      "Segera Hadir"};
  int s = 0;
  for (const char *title : sectionTitles) {
    ++s;
    Section sec;
    sec.id = std::to_string(s);
    sec.judul = title;
    // "Segera Hadir" stays in the list with no books.
    if (std::string(title) != "Segera Hadir") {  // announced, no books yet
      Rng rng(0x5EC70000ull + static_cast<std::uint64_t>(s));
      const int count = 8 + rng.below(7);
      const int start = rng.below(static_cast<int>(books.size()));
      // The step is 1, 3, 5, 7 or 9. Repeated ids are skipped, and after 200 tries a section can
      // end with fewer than count books.
      const int step = 1 + rng.below(5) * 2;  // odd step: visits many books before repeating
      for (int i = 0; static_cast<int>(sec.bookIds.size()) < count && i < 200; ++i) {
        const std::string &id = books[static_cast<std::size_t>((start + i * step) % static_cast<int>(books.size()))].id;
        if (std::find(sec.bookIds.begin(), sec.bookIds.end(), id) == sec.bookIds.end()) sec.bookIds.push_back(id);
      }
    }
    sections.push_back(std::move(sec));
  }

  // Lists one banner for each kind of link.
  banners = {
      {"banner_1.svg", Banner::Link::Url, "https://example.org/pekan-literasi"},
      {"banner_2.svg", Banner::Link::Hash, "#"},
      {"banner_3.svg", Banner::Link::Url, "https://example.org/koleksi-baru"},
      {"banner_4.svg", Banner::Link::Null, ""},
      {"banner_5.svg", Banner::Link::Missing, ""},
      {"banner_6.svg", Banner::Link::Empty, ""},
  };

  struct ProvinceRow {
    const char *id, *nama;
    std::vector<std::pair<const char *, const char *>> cities;
  };
  const std::vector<ProvinceRow> regionTree = {
      {"32", "Jawa Barat", {{"3273", "Kota Bandung"}, {"3271", "Kota Bogor"}}},
      {"33", "Jawa Tengah", {{"3374", "Kota Semarang"}, {"3372", "Kota Surakarta"}}},
      {"34", "DI Yogyakarta", {{"3471", "Kota Yogyakarta"}, {"3404", "Kabupaten Sleman"}}},
      {"12", "Sumatera Utara", {{"1275", "Kota Medan"}, {"1272", "Kota Pematangsiantar"}}},
  };
  const char *districtNames[] = {"Sukajadi", "Cibeunying", "Tegalrejo", "Mergangsan", "Banyumanik",
                                 "Laweyan", "Medan Baru", "Siantar Utara"};
  const char *villageNames[] = {"Sukamaju", "Sukarasa", "Harjosari", "Margomulyo", "Sidomulyo",
                                "Tanjung Sari", "Suka Damai"};
  int d = 0;
  for (const auto &p : regionTree) {
    provinces.push_back({p.id, p.nama});
    for (const auto &[cid, cname] : p.cities) {
      cities[p.id].push_back({cid, cname});
      // d counts districts across all cities and chooses their names. City "3273" gets districts
      // "327301" and "327302", and the first of those gets villages "3273011001" to "3273011003".
      for (int k = 1; k <= 2; ++k, ++d) {
        const std::string did = std::string(cid) + "0" + std::to_string(k);
        districts[cid].push_back({did, std::string("Kecamatan ") + districtNames[d % 8] + (k == 2 ? " Timur" : "")});
        for (int v = 1; v <= 3; ++v)
          villages[did].push_back({did + "100" + std::to_string(v),
                                   std::string("Kelurahan ") + villageNames[(d + v) % 7]});
      }
    }
  }
  // Takes the queued books and leaves the queue empty.
  addLocal(std::exchange(pendingLocalBooks(), {}));
}

// Only queues the books, which the constructor picks up when instance() is first called.
void Catalogue::addLocalBooks(std::vector<Book> books) {
  for (Book &b : books) pendingLocalBooks().push_back(std::move(b));
}

// Built on the first call. Initialization of a function-local static happens once, even with
// concurrent callers.
const Catalogue &Catalogue::instance() {
  static const Catalogue catalogue;
  return catalogue;
}

// Does nothing for an empty list, so no empty "KOLEKSI LOKAL" department or section appears.
void Catalogue::addLocal(std::vector<Book> local) {
  if (local.empty()) return;
  departments.push_back({"7", "KOLEKSI LOKAL", {{"71", "Buku Anda", {{"711", "PDF"}}}}});
  Section sec;
  // Takes the count plus one before the insertion, so the id does not clash with the existing ids
  // 1 to 27.
  sec.id = std::to_string(sections.size() + 1);
  sec.judul = "Buku dari Folder Anda";
  int n = 0;
  for (Book &b : local) {
    ++n;
    // Local ids start at 1001, above the generated ids that start at 101.
    b.id = std::to_string(1000 + n);
    char kode[16];
    std::snprintf(kode, sizeof kode, "LOC%04d", n);
    b.kode = kode;
    b.idDept = "7", b.dept = "KOLEKSI LOKAL";
    b.idKategori = "71", b.kategori = "Buku Anda";
    b.idSubKategori = "711", b.subKategori = "PDF";
    if (b.penerbit.empty()) b.penerbit = "Koleksi Lokal";
    if (b.isbn.empty()) b.isbn = "-";
    // Every local book has 3 copies and no front matter, so its pages are numbered from 1 at index
    // 0.
    b.qty = 3;
    b.halamanRomawi = 0;
    b.mla = b.penulis + ". <i>" + b.judul + "</i>. " + b.penerbit + ", " + b.tahun_terbit + ".";
    // Chicago and Turabian reuse the MLA text, because no city is known for a local file.
    b.chicago = b.mla;
    b.turabian = b.mla;
    b.apa = b.penulis + " (" + b.tahun_terbit + "). <i>" + b.judul + "</i>. " + b.penerbit + ".";
    b.harvard = b.penulis + " " + b.tahun_terbit + ", <i>" + b.judul + "</i>, " + b.penerbit + ".";
    b.ieee = "[1] " + b.penulis + ", <i>" + b.judul + "</i>. " + b.penerbit + ", " + b.tahun_terbit + ".";
    sec.bookIds.push_back(b.id);
    books.push_back(std::move(b));
  }
  // First on the home page, where the person trying them looks.
  sections.insert(sections.begin(), std::move(sec));
}

// A linear search that returns the first book with that id, or null.
const Book *Catalogue::find(const std::string &id) const {
  for (const Book &b : books)
    if (b.id == id) return &b;
  return nullptr;
}

// Returns the first book whose pdfFile() equals fileName, or null.
const Book *Catalogue::findByPdf(const std::string &fileName) const {
  for (const Book &b : books)
    if (b.pdfFile() == fileName) return &b;
  return nullptr;
}

std::shared_ptr<const std::string> Catalogue::pdf(const Book &book) const {
  // Files from disk are read at each download: they may be large, and the
  // person may replace one while the service runs.
  if (!book.sourceFile.empty()) {
    std::ifstream in(book.sourceFile, std::ios::binary);
    // Returns null when the file cannot be opened, for example after it has been moved away.
    if (!in) return nullptr;
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::lock_guard lock(pdfMutex_);
  // operator[] creates an empty slot on the first request for a book. The PDF is rendered while
  // the lock is held, so each book is rendered once and later calls share the same string.
  auto &slot = pdfCache_[book.id];
  if (!slot) slot = std::make_shared<const std::string>(writePdf(book.pages, {book.judul, book.penulis}));
  return slot;
}

// Joins the page's lines with single spaces. An index outside the pages gives an empty string.
std::string Catalogue::pageText(const Book &book, int pageIndex) {
  std::string text;
  if (pageIndex < 0 || pageIndex >= static_cast<int>(book.pages.size())) return text;
  for (const PdfLine &l : book.pages[static_cast<std::size_t>(pageIndex)].lines) {
    if (!text.empty()) text += ' ';
    text += l.text;
  }
  return text;
}

BookFolderScan scanBookFolder(const std::string &folder) {
  namespace fs = std::filesystem;
  BookFolderScan scan;
  std::vector<fs::path> files;
  std::error_code listError, ec;
  // The error_code form never throws. On failure the loop sees no entries, and the error is
  // reported after the loop.
  for (const auto &entry : fs::directory_iterator(folder, listError)) {
    std::string ext = entry.path().extension().string();
    // Lowers the extension first, so ".PDF" is accepted too.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".pdf" && entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  // Sorting by path fixes the order, and addLocal later numbers the books in that order.
  std::sort(files.begin(), files.end());
  for (const fs::path &file : files) {
    const std::string name = file.filename().string();
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A read that failed before reaching end of file counts as unreadable. Reaching EOF is the
    // normal end of reading.
    if (!in && !in.eof()) {
      scan.skipped.push_back(name + ": cannot be read");
      continue;
    }
    // When no page count can be read from the bytes, the file is skipped with a reason.
    const auto info = readPdfInfo(bytes);
    if (!info) {
      scan.skipped.push_back(name + ": not a PDF whose pages can be counted");
      continue;
    }
    Book b;
    b.sourceFile = fs::absolute(file).string();
    b.sourcePages = info->pageCount;
    // Without metadata the file name gives the title, and "Author - Title.pdf"
    // the author too.
    std::string stem = file.stem().string();
    // Underscores become spaces. "Budi_Santoso - Hujan.pdf" gives the author "Budi Santoso" and
    // the title "Hujan".
    for (char &c : stem)
      if (c == '_') c = ' ';
    std::string byName = trimmed(stem), authorByName;
    if (const auto dash = byName.find(" - "); dash != std::string::npos) {
      authorByName = trimmed(byName.substr(0, dash));
      byName = trimmed(byName.substr(dash + 3));
    }
    // The metadata title is preferred, then the title taken from the name, then the whole file
    // name.
    b.judul = !info->title.empty() ? info->title : byName.empty() ? name : byName;
    b.penulis = !info->author.empty() ? info->author : !authorByName.empty() ? authorByName : "Anonim";
    b.tahun_terbit = info->year;
    // Without a year in the metadata, the year comes from the file's last write time, or "-" when
    // that cannot be read.
    if (b.tahun_terbit.empty()) {
      const auto written = fs::last_write_time(file, ec);
      const auto sys = std::chrono::file_clock::to_sys(written);
      b.tahun_terbit = ec ? std::string("-")
                          : std::to_string(static_cast<int>(
                                std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(sys)).year()));
    }
    // The file name is escaped because the synopsis is shown as HTML.
    b.sinopsis = "<p>Berkas <b>" + htmlEscape(name) + "</b> dari folder buku Anda, " +
                 std::to_string(info->pageCount) + " halaman.</p>";
    scan.books.push_back(std::move(b));
  }
  // A failure to list the folder is added after any skipped files.
  if (listError) scan.skipped.push_back(folder + ": " + listError.message());
  return scan;
}

}  // namespace demo
