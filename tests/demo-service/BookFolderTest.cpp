// --books: every PDF of a folder becomes a catalogue book, with its title and
// author from the document (or its file name) and its real page count.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "DemoServer.h"
#include "PdfInfo.h"
#include "PdfWriter.h"

namespace fs = std::filesystem;
using namespace demotest;

namespace {

// Compresses in one shot into a buffer of compressBound size, then shrinks the string to the
// length compress reports back.
std::string deflate(const std::string &in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.data()),
           static_cast<uLong>(in.size()));
  out.resize(size);
  return out;
}

// A PDF 1.5 whose catalogue, page tree and pages sit in a compressed object
// stream, found through a cross-reference stream; no document information.
std::string packedPdf(int pages, const std::string &infoDict = {}) {
  std::string objs, header;
  // Object 1 is the catalogue and object 2 the page tree, so the pages are objects 3 onward and
  // any information dictionary comes last.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  for (int i = 0; i < pages; ++i) bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>");
  if (!infoDict.empty()) bodies.push_back(infoDict);
  // Builds the object stream's header of object-number and offset pairs. The offsets count from
  // the start of the object data, and /First later gives the header's length so a reader can find
  // where the objects begin.
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    header += std::to_string(i + 1) + " " + std::to_string(objs.size()) + " ";
    objs += bodies[i] + "\n";
  }
  const int packed = static_cast<int>(bodies.size());
  // The object stream and the cross-reference stream take the next two numbers. With 2 pages and
  // no information, packed is 4, so the stream is object 5 and the cross-reference is object 6.
  const int stmObj = packed + 1, xrefObj = packed + 2;
  const std::string data = deflate(header + objs);
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  // The byte offset of the object stream in the file, written later into its type-1 row.
  const std::size_t stmAt = out.size();
  out += std::to_string(stmObj) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed) + " /First " +
         std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
  const std::size_t xrefAt = out.size();
  std::string rows;
  // Writes one cross-reference row in the /W [1 4 2] layout: a one-byte type, a four-byte
  // big-endian second field and a two-byte big-endian third field.
  auto row = [&](int type, std::uint32_t field2, std::uint16_t field3) {
    rows += static_cast<char>(type);
    for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((field2 >> s) & 0xFF);
    rows += static_cast<char>(field3 >> 8);
    rows += static_cast<char>(field3 & 0xFF);
  };
  // Object 0 heads the free list. Type-2 rows then point each packed object at the stream and its
  // index within it, and type-1 rows give file offsets for the stream and for the cross-reference
  // object itself.
  row(0, 0, 0xFFFF);
  for (int i = 0; i < packed; ++i) row(2, static_cast<std::uint32_t>(stmObj), static_cast<std::uint16_t>(i));
  row(1, static_cast<std::uint32_t>(stmAt), 0);
  row(1, static_cast<std::uint32_t>(xrefAt), 0);
  // /Size is one past the highest object number. /Info names the last packed object, and only when
  // a dictionary was given.
  out += std::to_string(xrefObj) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefObj + 1) +
         " /W [1 4 2] /Root 1 0 R" + (infoDict.empty() ? "" : " /Info " + std::to_string(packed) + " 0 R") +
         " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  // startxref gives the offset of the cross-reference stream, from which a reader finds every
  // other object.
  out += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  return out;
}

// Builds a classic PDF with the demo writer: one text line per page, and the title and author in
// its information.
std::string plainPdf(int pages, const std::string &title, const std::string &author) {
  std::vector<demo::PdfPage> p(static_cast<std::size_t>(pages));
  for (auto &page : p) page.lines.push_back({72, 700, 12, false, "Halaman"});
  return demo::writePdf(p, {title, author});
}

void writeBytes(const fs::path &path, const std::string &bytes) {
  // Binary mode keeps the compressed bytes exactly as they are.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PdfInfo, PageCountTitleAuthorAndYearFromPlainAndPackedDocuments) {
  struct Case {
    const char *what;
    std::string pdf;
    int pages;
    std::string title, author, year;
  };
  // The cases cover literal strings, a packed file with no information, and a file with a UTF-16
  // hex title. That last file also has octal and escaped parentheses in the author, and a creation
  // date from which only the year is taken.
  const Case cases[] = {
      {"plain, literal strings", plainPdf(3, "Catatan (Perjalanan)", "Sri Wahyuni"), 3, "Catatan (Perjalanan)",
       "Sri Wahyuni", ""},
      {"packed, no information", packedPdf(2), 2, "", "", ""},
      {"packed, UTF-16 and hex strings, a date",
       packedPdf(4, "<< /Title <FEFF004B006F0070006900200041006300650068> /Author (Ana\\351 \\(A\\)) "
                    "/CreationDate (D:20190301120000+07'00') >>"),
       4, "Kopi Aceh", "Ana\xC3\xA9 (A)", "2019"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = demo::readPdfInfo(c.pdf);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->pageCount, c.pages);
    EXPECT_EQ(info->title, c.title);
    EXPECT_EQ(info->author, c.author);
    EXPECT_EQ(info->year, c.year);
  }
  // An outline entry's /Title is not the document's.
  const std::string outlined = plainPdf(1, "Judul Asli", "A");
  // Inserts an extra object with its own /Title before the xref section. The reader must still
  // report the title from the document information.
  const std::string withOutline = outlined.substr(0, outlined.find("xref")) +
                                  "90 0 obj\n<< /Title (Bab Satu) /Parent 91 0 R >>\nendobj\n" +
                                  outlined.substr(outlined.find("xref"));
  EXPECT_EQ(demo::readPdfInfo(withOutline)->title, "Judul Asli");
  // Bytes that are not a PDF, and a PDF whose catalogue has no page tree, both give no result.
  EXPECT_FALSE(demo::readPdfInfo("not a pdf at all").has_value());
  EXPECT_FALSE(demo::readPdfInfo("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n").has_value());
}

class BookFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test binaries out of each other's folders, and any leftover
    // from an earlier run is removed first.
    dir_ = fs::temp_directory_path() / ("tavirel-books-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "books");
  }
  void TearDown() override {
    // Stops and reaps the server only if start forked one, so a failed start still cleans up the
    // folder.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts the real executable on a free port; false when it did not come up.
  bool start() {
    const std::string portFile = (dir_ / "port").string();
    const std::string books = (dir_ / "books").string();
    const std::string errFile = (dir_ / "stderr").string();
    pid_ = ::fork();
    // In the child, stderr goes to a file the test reads later. Port 0 lets the service pick a
    // free port and write it to the port file.
    if (pid_ == 0) {
      std::freopen(errFile.c_str(), "w", stderr);
      ::execl(TAVIREL_DEMO_SERVICE, TAVIREL_DEMO_SERVICE, "--port", "0", "--port-file", portFile.c_str(), "--books",
              books.c_str(), "--quiet", static_cast<char *>(nullptr));
      // Reached only when execl fails. _Exit ends the child without running exit handlers or
      // flushing buffers copied from the parent.
      std::_Exit(127);
    }
    // Polls every 50 ms for up to 300 tries, about 15 seconds, until the port file holds a
    // positive number.
    for (int i = 0; i < 300; ++i) {
      std::ifstream in(portFile);
      if (in >> port_ && port_ > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string errors() const {
    std::ifstream in(dir_ / "stderr");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(BookFolder, EveryPdfBecomesABorrowableBook) {
  const std::string first = packedPdf(2);
  const std::string second = plainPdf(3, "Catatan Perjalanan", "Sri Wahyuni");
  // The packed PDF has no information, so its author and title come from the file name. The part
  // before " - " is the author, and the underscore becomes a space.
  writeBytes(dir_ / "books" / "Budi Santoso - Kebun_di Atas Awan.pdf", first);
  // An upper-case extension is still taken. The broken PDF and the text file must not become
  // books.
  writeBytes(dir_ / "books" / "laporan.PDF", second);
  writeBytes(dir_ / "books" / "rusak.pdf", "this is no PDF");
  writeBytes(dir_ / "books" / "catatan.txt", "ignored");
  ASSERT_TRUE(start()) << errors();

  Api api(port_);
  Device device("0A1B2C3D");
  ASSERT_EQ(api.login(device, "demo@tavirel.id", "demo1234").code(), "200");

  struct Expected {
    const char *id, *judul, *penulis;
    int pages;
    const std::string *bytes;
  };
  const Expected books[] = {
      {"1001", "Kebun di Atas Awan", "Budi Santoso", 2, &first},
      {"1002", "Catatan Perjalanan", "Sri Wahyuni", 3, &second},
  };
  for (const Expected &e : books) {
    SCOPED_TRACE(e.id);
    const Answer detail = api.post("/api/wl/detailKonten", {{"id_konten", e.id}}, device.headers());
    ASSERT_EQ(detail.code(), "200") << detail.body;
    const Json &d = detail.json["data"];
    EXPECT_EQ(d["judul"], e.judul);
    EXPECT_EQ(d["penulis"], e.penulis);
    EXPECT_EQ(d["halaman_total"], e.pages);
    EXPECT_EQ(d["dept"], "KOLEKSI LOKAL");
    const Answer file = api.get("/pc/pgr/" + d["nama_pc_file"].get<std::string>(), device.headers());
    EXPECT_EQ(file.status, 200);
    // Compared with == inside EXPECT_TRUE, so a failure does not print the binary PDF bytes.
    EXPECT_TRUE(file.body == *e.bytes) << "the download is not the file";

    const Answer loan = api.post("/api/wl/requestBaca", {{"id_konten", e.id}}, device.headers());
    EXPECT_EQ(loan.code(), "200") << loan.body;
    EXPECT_EQ(loan.json["data"]["halaman_total"], e.pages);
  }
  // No third book exists, which shows the broken file was not catalogued.
  EXPECT_EQ(api.post("/api/wl/detailKonten", {{"id_konten", "1003"}}, device.headers()).code(), "404");
  // The unreadable file is named, not silently dropped.
  EXPECT_NE(errors().find("skipped rusak.pdf"), std::string::npos) << errors();
}

}  // namespace
