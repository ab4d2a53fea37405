/*
 * Runs the demo lending service end to end over HTTP and checks what its answers hold. Each
 * fixture test builds a fresh DemoServer, an Api client on its port and a device signed in as the
 * demo member, so loans, stock and views start over in every test. Most checks read the protocol's
 * "code" member as a string, which often differs from the HTTP status (refusals such as "Auth
 * Failed" come as code "500"). Several tests act first and then read the recorded state through
 * api.state(), or arm failures through /__demo/fault. Tests outside the fixture build their own
 * servers, with options or without the test hooks.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "Catalogue.h"
#include "DemoServer.h"

using namespace demotest;

namespace {

// Credentials that SetUp signs in with; several tests sign in again with them or send them to
// sign-in and password reset.
const char *kDemoEmail = "demo@tavirel.id";
const char *kDemoPass = "demo1234";

// gtest constructs the fixture anew for every test, so nothing a test borrows, views or registers
// carries over to the next.
class DemoServiceTest : public ::testing::Test {
 protected:
  DemoServer server;
  // Declared after server because members are built in declaration order, so server.port() already
  // has a value when api is constructed.
  Api api{server.port()};
  // The token, userId and level that headers() and the raw requests send are filled in by the
  // sign-in in SetUp, and again by any later api.login on this device.
  Device device{"DEVICE-A"};

  // ASSERT here stops the test before its body, so no test runs with a device that never signed
  // in.
  void SetUp() override { ASSERT_EQ(api.login(device, kDemoEmail, kDemoPass).code(), "200"); }

  // The answer's id_baca names the loan; giveBack and updateReadStatus need it, and asking again
  // for a held book answers with the same id_baca.
  Answer borrow(const std::string &id, const Device &d) {
    return api.post("/api/wl/requestBaca", {{"id_konten", id}}, d.headers());
  }
  // Borrows as the fixture's signed-in device.
  Answer borrow(const std::string &id) { return borrow(id, device); }
  // page_index is the page the reader stopped on; the next loan of the same book reports it back
  // as its page_index (7 in AFullLoanKeepsThePageAnnotationsAndCopyLog).
  Answer giveBack(const std::string &id, const std::string &idBaca, int page) {
    return api.post("/api/wl/bookReturn", {{"id_konten", id}, {"id_baca", idBaca}, {"page_index", std::to_string(page)}},
                    device.headers());
  }
};

// Sends bytes as they stand (no client re-encodes them) and reads the answer
// up to the end of the connection: the status line and the body.
std::pair<std::string, std::string> rawExchange(int port, const std::string &request) {
  // A bare TCP socket to loopback, so bytes that are not UTF-8 reach the server exactly as
  // written.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The reading loop waits for the server to close the connection; this ten-second receive timeout
  // bounds it if the server never does.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  // MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE ending the test
  // process; if connect or send fails, answer stays empty.
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // recv returns 0 when the server closes and -1 on the timeout, and either ends the loop.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // With no CRLF, substr(0, npos) takes the whole answer, so an empty answer gives an empty status
  // line and fails the status check.
  const auto eol = answer.find("\r\n");
  const auto body = answer.find("\r\n\r\n");
  // The body starts after the blank line (+4 skips CRLFCRLF); with no blank line the body is
  // empty, which the case loop's parse turns into a non-object.
  return {answer.substr(0, eol), body == std::string::npos ? "" : answer.substr(body + 4)};
}

}  // namespace

// Bytes that are not UTF-8 anywhere in a request: each gets a refusal, and
// the service, its state page and its lending go on working.
TEST_F(DemoServiceTest, RequestsWithInvalidUtf8AreRefusedAndTheServiceLivesOn) {
  // The same headers a signed-in member sends, with UUID matching the fixture device, so a refusal
  // comes from the bytes and not from sign-in.
  const std::string h = "Host: 127.0.0.1\r\nConnection: close\r\nCLIENTID: 552\r\nOS: WIN\r\nUUID: DEVICE-A\r\n"
                        "KEY: " + device.token + "\r\nUSERID: " + device.userId + "\r\nUSERLEVEL: " + device.level + "\r\n";
  // Content-Length counts the body's raw bytes, so multi-byte and invalid sequences are measured
  // as sent.
  auto post = [&](const std::string &path, const std::string &type, const std::string &body) {
    return "POST " + path + " HTTP/1.1\r\n" + h + "Content-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string form = "application/x-www-form-urlencoded";
  const std::string mp = "multipart/form-data; boundary=XyZ";
  // Each case puts the bad bytes in a different place: path, query, header, form field, JSON body,
  // hook body or multipart field.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"escaped byte in an unknown path", "GET /api/%FF HTTP/1.1\r\n" + h + "\r\n"},
      {"raw bytes in the path", "GET /api/wl/\xFF\xFE HTTP/1.1\r\n" + h + "\r\n"},
      {"escaped byte in a book path", "GET /pc/pgr/%C3%28.pdf HTTP/1.1\r\n" + h + "\r\n"},
      {"query parameter", "GET /api/wl/menu?x=%FF HTTP/1.1\r\n" + h + "\r\n"},
      {"overlong slash in the query", "GET /__demo/state?x=%C0%AF HTTP/1.1\r\n" + h + "\r\n"},
      {"header value", "GET /api/wl/menu HTTP/1.1\r\n" + h + "X-Name: caf\xE9\r\n\r\n"},
      {"form field", post("/api/wl/searching", form, "page=1&field=Semua&keyword=%FF")},
      {"surrogate in a form field", post("/api/wl/searching", form, "page=1&field=Semua&keyword=%ED%A0%80")},
      {"cut-off sequence at the end", post("/api/wl/searching", form, "page=1&field=Semua&keyword=ab%E2%82")},
      {"JSON body", post("/api/wl/saveAnotasi", "application/json", "{\"id_konten\":\"101\",\"x\":\"\xFF\",\"data\":[]}")},
      {"test hook body", post("/__demo/fault", "application/json", "{\"path\":\"/api/\xFF\",\"status\":503}")},
      {"multipart text field",
       post("/api/wl/executeRegistration", mp,
            "--XyZ\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\n{\"nama\":\"\xC0\"}\r\n--XyZ--\r\n")},
  };
  // Liveness is checked after every case, and SCOPED_TRACE tags a failure with the label of the
  // case that caused it.
  for (const auto &[what, request] : cases) {
    SCOPED_TRACE(what);
    const auto [status, body] = rawExchange(server.port(), request);
    // The protocol's routes answer 400; the test hooks keep their own 200 with a refusal inside.
    EXPECT_TRUE(status == "HTTP/1.1 400 Bad Request" || status == "HTTP/1.1 200 OK") << status;
    // With exceptions off, a body that is not JSON parses to a discarded value, so is_object fails
    // and shows the body instead of throwing.
    const Json j = Json::parse(body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << body;
    // Both the protocol routes and the hook routes must carry code "400" in the body, whatever
    // their HTTP status.
    EXPECT_EQ(j.value("code", ""), "400");
    EXPECT_FALSE(j.value("msg", "").empty());
    // Still alive, still answering state and lending requests.
    EXPECT_TRUE(api.state().is_object());
    EXPECT_EQ(api.get("/api/wl/menu", device.headers()).code(), "200");
  }
  // A photo is bytes, not text: it is taken, and the state page still writes.
  Json data = {{"id_mitra", "552"}, {"username", "foto@contoh.id"}, {"password", "rahasia1"}, {"nama", "Foto"},
               {"id_provinsi", "32"}, {"id_kota", "3273"}, {"id_kecamatan", "327301"}, {"id_kelurahan", "3273011001"},
               {"tgl_lahir", "2000-01-31"}, {"gender", "P"}, {"nomor_identitas", "3273"}, {"jenis_identitas", "KTP"},
               {"pekerjaan", "Guru / Dosen"}, {"pendidikan", "S1"}, {"alamat", "Jl. Kenanga 1"},
               {"kota", "Kota Bandung"}, {"no_telepon", "0812"}};
  // Each item is name, content, file name and content type; the two photo parts hold bytes that
  // are not UTF-8, unlike the text parts refused above.
  httplib::MultipartFormDataItems items{{"data", data.dump(), "", "application/json; charset=utf-8"},
                                        {"foto_identitas", "\xFF\xFE\x80 bytes", "ktp.png", "image/png"},
                                        {"photo", "\xFF\xD8\xFF bytes", "saya.jpg", "image/jpeg"}};
  // Registration sends only CLIENTID and OS, with no member token, and must still succeed.
  EXPECT_EQ(api.multipart("/api/wl/executeRegistration", items, {{"CLIENTID", "552"}, {"OS", "WIN"}}).code(), "200");
  EXPECT_TRUE(api.state().is_object());
}

namespace {

// Every member the pages and chains read must be in the answers.
TEST_F(DemoServiceTest, CatalogueAnswersCarryTheMembersThePagesRead) {
  // method picks GET or POST; fields are sent only with POST.
  struct Row {
    std::string method, path;
    Fields fields;
    std::vector<std::string> topLevel;   // members beside code/msg/data
    std::vector<std::string> itemKeys;   // members of data[0] (or of data when it is an object)
  };
  // Each row names the members one route's answer must carry, at the top level and in its first
  // item.
  const std::vector<Row> rows = {
      {"GET", "/api/wl/listBanner", {}, {}, {"img"}},
      {"POST", "/api/wl/listHomepage", {{"page", "1"}, {"limit", "10"}}, {"count", "total"}, {"id", "judul_section", "rows"}},
      {"POST", "/api/wl/listHomepageDetail", {{"id_homepage", "1"}, {"page", "1"}}, {},
       {"id_konten", "img", "judul", "penulis", "stok", "qty", "nilai_rate"}},
      {"POST", "/api/wl/listContentCategory", {{"id_dept", "1"}, {"id_kategori", "11"}}, {},
       {"id_konten", "img", "judul", "penulis", "stok", "qty", "nilai_rate"}},
      {"POST", "/api/wl/listContentSubCategory", {{"id_dept", "3"}, {"id_sub_kategori", "311"}}, {},
       {"id_konten", "img", "judul", "penulis", "stok", "qty"}},
      {"POST", "/api/wl/listTopRead", {{"page", "1"}}, {"total"},
       {"id_konten", "img", "judul", "penulis", "penerbit", "isbn", "sinopsis", "stok", "qty", "nilai_rate"}},
      {"POST", "/api/wl/detailKonten", {{"id_konten", "101"}}, {},
       {"id", "kode", "judul", "penulis", "penerbit", "tahun_terbit", "isbn", "kategori", "dept", "stok", "qty",
        "sinopsis", "cover_file", "nama_pc_file", "halaman_romawi", "halaman_total", "mla_style", "chicago_style",
        "turabian_style", "apa_style", "harvard_style", "ieee_style"}},
      {"POST", "/api/wl/searching", {{"page", "1"}, {"keyword", "sejarah"}, {"field", "Semua"}}, {"total_rows"},
       {"id_konten", "img", "judul", "penulis", "stok", "qty", "nilai_rate"}},
      {"POST", "/api/wl/searchingKalimat", {{"page", "1"}, {"keyword", "gotong royong"}}, {"total_rows"},
       {"id", "img", "judul", "halaman", "hal_txt", "hal_idx"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.path);
    // GET rows ignore fields and send only the member headers.
    Answer a = r.method == "GET" ? api.get(r.path, device.headers()) : api.post(r.path, r.fields, device.headers());
    // Both the HTTP status and the protocol code must be 200 before the members are looked at.
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(a.code(), "200") << a.body;
    ASSERT_TRUE(a.json["msg"].is_string());
    ASSERT_TRUE(a.json.contains("data"));
    for (const auto &k : r.topLevel) EXPECT_TRUE(a.json.contains(k)) << k;
    const Json &data = a.json["data"];
    // Uses data[0] for a list and data itself for an object such as detailKonten's; an empty list
    // yields null, which then fails with "no items".
    const Json &item = data.is_array() ? (data.empty() ? Json() : data[0]) : data;
    ASSERT_TRUE(item.is_object()) << "no items";
    for (const auto &k : r.itemKeys) EXPECT_TRUE(item.contains(k)) << k;
  }
}

// The menu and banners must include the unusual entries the pages deal with.
TEST_F(DemoServiceTest, MenuAndBannersCoverTheEdgeCasesThePagesHandle) {
  Answer menu = api.get("/api/wl/menu", device.headers());
  ASSERT_EQ(menu.code(), "200");
  // Every department must have total_kategori equal to the length of data_kategori, including one
  // with 0 and an empty list.
  const Json &depts = menu.json["data_departemen"];
  ASSERT_GE(depts.size(), 5u);
  // The menu must hold a BUKU NON KOLEKSI department, a JURNAL department and at least one
  // department with no categories.
  bool nonKoleksi = false, emptyDept = false, jurnal = false;
  for (const Json &d : depts) {
    nonKoleksi |= d["nama_departemen"] == "BUKU NON KOLEKSI";
    emptyDept |= d["total_kategori"] == 0;
    jurnal |= d["nama_departemen"] == "JURNAL";
    EXPECT_EQ(d["total_kategori"].get<std::size_t>(), d["data_kategori"].size());
  }
  EXPECT_TRUE(nonKoleksi);
  EXPECT_TRUE(emptyDept);
  EXPECT_TRUE(jurnal);

  Answer banners = api.get("/api/wl/listBanner", device.headers());
  int withLink = 0, nullLink = 0, missing = 0, hash = 0;
  for (const Json &b : banners.json["data"]) {
    if (!b.contains("url_link")) ++missing;
    else if (b["url_link"].is_null()) ++nullLink;
    else if (b["url_link"] == "#") ++hash;
    else if (b["url_link"].get<std::string>().rfind("https://", 0) == 0) ++withLink;
  }
  EXPECT_GE(withLink, 1);
  // Exactly one banner each without url_link, with a null one and with "#".
  EXPECT_EQ(nullLink, 1);
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(hash, 1);
}

// Sums each page's total over four pages of ten; the sum must equal count, so count can be at most
// 40. With count 27 the pages give 10, 10, 7 and 0.
TEST_F(DemoServiceTest, HomeSectionsPageByCountAndTotal) {
  int loaded = 0, count = 0;
  for (int page = 1; page <= 4; ++page) {
    Answer a = api.post("/api/wl/listHomepage", {{"page", std::to_string(page)}, {"limit", "10"}}, device.headers());
    ASSERT_EQ(a.code(), "200");
    // count is the overall number of sections and is the same on every page; the last page's value
    // is kept.
    count = a.json["count"];
    // total is the number of sections on this page, not the overall number.
    EXPECT_EQ(a.json["total"].get<std::size_t>(), a.json["data"].size());
    loaded += a.json["total"].get<int>();
  }
  EXPECT_GE(count, 25);
  EXPECT_EQ(loaded, count);  // the client's "load more" stops exactly here
}

// The fixture's device and DEVICE-B sign in as the same member, and the second sign-in takes over.
TEST_F(DemoServiceTest, SignInOnAnotherDeviceMakesTheFirstDeviceAuthFailed) {
  Device other{"DEVICE-B"};
  ASSERT_EQ(api.login(other, kDemoEmail, kDemoPass).code(), "200");
  EXPECT_NE(other.token, device.token);

  // Requests with the first device's old token are refused with code "500" and "Auth Failed", on
  // reads and on borrowing alike.
  for (const char *path : {"/api/wl/listBanner", "/api/wl/menu"}) {
    Answer a = api.get(path, device.headers());
    EXPECT_EQ(a.code(), "500") << path;
    EXPECT_EQ(a.msg(), "Auth Failed") << path;
  }
  Answer baca = borrow("101");
  EXPECT_EQ(baca.code(), "500");
  EXPECT_EQ(baca.msg(), "Auth Failed");
  // The device that signed in last keeps working.
  EXPECT_EQ(api.get("/api/wl/listBanner", other.headers()).code(), "200");

  // Signing out ends the second device's token too.
  EXPECT_EQ(api.post("/api/wl/executeLogout", {{"id_user", other.userId}}, other.headers()).code(), "200");
  // After sign-out the second device's token gets "Auth Failed" too.
  EXPECT_EQ(api.get("/api/wl/menu", other.headers()).msg(), "Auth Failed");
}

// Wrong password or unknown user gives "500"; missing uuid or no fields at all gives "400"; each
// refusal carries a message.
TEST_F(DemoServiceTest, SignInRefusals) {
  struct Row {
    Fields fields;
    std::string code;
  };
  const std::vector<Row> rows = {
      {{{"user", kDemoEmail}, {"pass", "salah"}, {"uuid", "X"}}, "500"},
      {{{"user", "tidak.ada@tavirel.id"}, {"pass", kDemoPass}, {"uuid", "X"}}, "500"},
      {{{"user", kDemoEmail}, {"pass", kDemoPass}}, "400"},
      {{}, "400"},
  };
  for (const Row &r : rows) {
    Answer a = api.post("/api/wl/executeLogin", r.fields);
    EXPECT_EQ(a.code(), r.code) << a.body;
    EXPECT_FALSE(a.msg().empty());
  }
  // No credentials at all is not the other-device refusal.
  Answer anonymous = api.get("/api/wl/menu", {{"CLIENTID", "552"}, {"OS", "WIN"}, {"UUID", "X"}});
  // Compared against the "500" that a replaced token gets in
  // SignInOnAnotherDeviceMakesTheFirstDeviceAuthFailed.
  EXPECT_EQ(anonymous.code(), "401");
}

// A member may hold three loans; a fourth is refused until one of them is returned.
TEST_F(DemoServiceTest, AtMostThreeBooksAreLentAtOnce) {
  std::vector<std::string> loans;
  for (const char *id : {"101", "102", "103"}) {
    Answer a = borrow(id);
    ASSERT_EQ(a.code(), "200") << a.body;
    // Stored in borrowing order, so loans[1] is the loan of "102".
    loans.push_back(a.json["id_baca"]);
  }
  Answer fourth = borrow("104");
  EXPECT_EQ(fourth.code(), "500");
  EXPECT_EQ(fourth.msg(), "Anda melebihi batas baca sebanyak 3 Buku");

  // Asking again for a book already held gives the same loan, not a fourth one.
  Answer again = borrow("102");
  EXPECT_EQ(again.code(), "200");
  // Borrowing a held book again answers with the existing loan's id_baca.
  EXPECT_EQ(again.json["id_baca"], loans[1]);

  // Returning "101" frees a place, so "104" can then be borrowed.
  ASSERT_EQ(giveBack("101", loans[0], 3).code(), "200");
  EXPECT_EQ(borrow("104").code(), "200");
}

// A loan, a read report, a return, an annotation upload and a copy log; the next loan of the book
// then shows the stop page and the stored annotations.
TEST_F(DemoServiceTest, AFullLoanKeepsThePageAnnotationsAndCopyLog) {
  Answer first = borrow("113");
  ASSERT_EQ(first.code(), "200");
  // A first loan starts at page 0, and file_anotasi "0" stands where a later loan has an address.
  EXPECT_EQ(first.json["page_index"], 0);
  EXPECT_EQ(first.json["file_anotasi"], "0");
  EXPECT_TRUE(first.json["rate"].is_number_integer());
  const std::string idBaca = first.json["id_baca"];

  EXPECT_EQ(api.post("/api/wl/updateReadStatus", {{"id_baca", idBaca}, {"status", "1"}}, device.headers()).code(), "200");
  ASSERT_EQ(giveBack("113", idBaca, 7).code(), "200");
  const std::string annot =
      R"({"id_konten":"113","data":[{"type":"HIGHLIGHT","page":7,"color":65535,"rects":[[72,700,200,712]]}]})";
  // Annotations and copy logs are sent after the return and still accepted; they name the book by
  // id_konten, not the loan.
  EXPECT_EQ(api.postJson("/api/wl/saveAnotasi", annot, device.headers()).code(), "200");
  EXPECT_EQ(api.postJson("/api/wl/copyText", R"({"id_konten":"113","data":[{"page":"3","text":"gotong royong"}]})",
                         device.headers()).code(),
            "200");
  // A second return of the same loan is refused.
  EXPECT_EQ(giveBack("113", idBaca, 9).code(), "500");

  // A new loan of the same book gets a new id_baca but keeps the page from the return.
  Answer second = borrow("113");
  ASSERT_EQ(second.code(), "200");
  EXPECT_NE(second.json["id_baca"], idBaca);
  EXPECT_EQ(second.json["page_index"], 7);
  const std::string address = second.json["file_anotasi"];
  // file_anotasi is an address on this same server.
  ASSERT_EQ(address.rfind("http://127.0.0.1:" + std::to_string(server.port()) + "/", 0), 0u) << address;
  const std::string path = address.substr(address.find('/', 8));

  // With the member's headers the stored file is exactly the annotation JSON that was sent.
  Answer stored = api.get(path, device.headers());
  ASSERT_EQ(stored.status, 200);
  EXPECT_EQ(stored.json, Json::parse(annot));
  // Neither an anonymous request nor another member signed in on DEVICE-C gets the file.
  EXPECT_NE(api.get(path).status, 200);  // the member's headers are required
  Device stranger{"DEVICE-C"};
  ASSERT_EQ(api.login(stranger, "guru@tavirel.id", "guru1234").code(), "200");
  EXPECT_NE(api.get(path, stranger.headers()).status, 200);

  // The refused second return is not among the returns; the return, copy log, read report and
  // upload are each recorded once.
  Json s = api.state();
  ASSERT_EQ(s["returns"].size(), 1u);
  EXPECT_EQ(s["returns"][0]["page_index"], 7);
  ASSERT_EQ(s["copy_logs"].size(), 1u);
  EXPECT_EQ(s["copy_logs"][0]["text"], "gotong royong");
  ASSERT_EQ(s["read_status"].size(), 1u);
  EXPECT_EQ(s["read_status"][0]["status"], 1);
  EXPECT_EQ(s["annotation_uploads"].size(), 1u);
  // The recorded last request of saveAnotasi keeps the headers it came with.
  EXPECT_EQ(s["last_requests"]["/api/wl/saveAnotasi"]["headers"]["KEY"], device.token);
}

// A read status of "0" ends the loan just as a return does, freeing a place for a fourth book.
TEST_F(DemoServiceTest, ReadStatusZeroEndsTheLoan) {
  const std::string idBaca = borrow("101").json["id_baca"];
  // The answers are ignored; these only fill the three places.
  borrow("102");
  borrow("103");
  ASSERT_EQ(borrow("104").code(), "500");
  ASSERT_EQ(api.post("/api/wl/updateReadStatus", {{"id_baca", idBaca}, {"status", "0"}}, device.headers()).code(), "200");
  EXPECT_EQ(borrow("104").code(), "200");
  // A later report for the ended loan is refused but still recorded.
  EXPECT_EQ(api.post("/api/wl/updateReadStatus", {{"id_baca", idBaca}, {"status", "1"}}, device.headers()).code(), "500");
  EXPECT_EQ(api.state()["read_status"].size(), 2u);
}

TEST_F(DemoServiceTest, StockLimitsBorrowing) {
  // "105" has a single copy; "109" has every copy out with other readers.
  Device guru{"DEVICE-G"};
  // A second member, so stock is seen and taken by someone other than the fixture's device.
  ASSERT_EQ(api.login(guru, "guru@tavirel.id", "guru1234").code(), "200");
  ASSERT_EQ(borrow("105").code(), "200");
  Answer detail = api.post("/api/wl/detailKonten", {{"id_konten", "105"}}, guru.headers());
  // After the only copy of "105" is lent, detailKonten shows stok 0 to the other member.
  EXPECT_EQ(detail.json["data"]["stok"], 0);
  Answer refused = borrow("105", guru);
  EXPECT_EQ(refused.code(), "500");
  // The refusal's message must mention "Stok".
  EXPECT_NE(refused.msg().find("Stok"), std::string::npos);
  EXPECT_EQ(borrow("109").code(), "500");
  // Books of the BUKU NON KOLEKSI department are refused as well.
  EXPECT_EQ(borrow("164").code(), "500");  // not lendable: BUKU NON KOLEKSI
}

// Missing or malformed fields give "400", unknown ids give "404", and a message always comes with
// them.
TEST_F(DemoServiceTest, BadRequestsGetAClearRefusal) {
  // A real loan, so bookReturn and updateReadStatus rows can pass a valid id_baca with other bad
  // fields.
  const std::string idBaca = borrow("101").json["id_baca"];
  struct Row {
    std::string path;
    Fields fields;
    std::string code;
  };
  // A real id_baca with the wrong book, a non-numeric page or page 100000 gives "400", while an
  // unknown id_baca gives "404". Category 11 belongs to department 1 (see the catalogue rows
  // above), so department 2 gives "404". The two-letter sentence search is refused though field
  // search accepts "a".
  const std::vector<Row> rows = {
      {"/api/wl/requestBaca", {}, "400"},
      {"/api/wl/requestBaca", {{"id_konten", "99999"}}, "404"},
      {"/api/wl/detailKonten", {{"id_konten", "abc"}}, "404"},
      {"/api/wl/bookReturn", {{"id_konten", "101"}, {"id_baca", "1"}, {"page_index", "0"}}, "404"},
      {"/api/wl/bookReturn", {{"id_konten", "102"}, {"id_baca", idBaca}, {"page_index", "0"}}, "400"},
      {"/api/wl/bookReturn", {{"id_konten", "101"}, {"id_baca", idBaca}, {"page_index", "x"}}, "400"},
      {"/api/wl/bookReturn", {{"id_konten", "101"}, {"id_baca", idBaca}, {"page_index", "100000"}}, "400"},
      {"/api/wl/updateReadStatus", {{"id_baca", idBaca}}, "400"},
      {"/api/wl/listHomepageDetail", {{"id_homepage", "999"}, {"page", "1"}}, "404"},
      {"/api/wl/listContentCategory", {{"id_dept", "2"}, {"id_kategori", "11"}}, "404"},
      {"/api/wl/searching", {{"page", "1"}, {"keyword", "a"}, {"field", "Warna"}}, "400"},
      {"/api/wl/searchingKalimat", {{"page", "1"}, {"keyword", "ab"}}, "400"},
  };
  for (const Row &r : rows) {
    Answer a = api.post(r.path, r.fields, device.headers());
    EXPECT_EQ(a.code(), r.code) << r.path << " " << a.body;
    EXPECT_FALSE(a.msg().empty()) << r.path;
  }
  // An empty body, a JSON array, an object missing data or id_konten, and JSON cut off mid-value
  // are all refused.
  for (const char *body : {"", "[1,2]", "{\"id_konten\":\"101\"}", "{\"data\":[]}", "{\"id_konten\":\"101\",\"data\":"}) {
    Answer a = api.postJson("/api/wl/saveAnotasi", body, device.headers());
    EXPECT_EQ(a.code(), "400") << body;
  }
  // An unknown route gets HTTP 404 itself, not a code member.
  EXPECT_EQ(api.get("/api/wl/noSuchThing").status, 404);
  // The loan is untouched by all of that.
  EXPECT_EQ(giveBack("101", idBaca, 0).code(), "200");
}

// Field search gives ten rows a page; the last page holds what is left.
TEST_F(DemoServiceTest, FieldSearchPagesByTen) {
  Answer all = api.post("/api/wl/searching", {{"page", "1"}, {"keyword", "a"}, {"field", "Semua"}}, device.headers());
  const int total = all.json["total_rows"];
  ASSERT_GT(total, 20);
  EXPECT_EQ(all.json["data"].size(), 10u);
  // Rounds up: total 23 gives last page 3 with 23 - 20 = 3 rows; total 30 gives page 3 with 10.
  const int last = (total + 9) / 10;
  Answer tail = api.post("/api/wl/searching", {{"page", std::to_string(last)}, {"keyword", "a"}, {"field", "Semua"}},
                         device.headers());
  EXPECT_EQ(static_cast<int>(tail.json["data"].size()), total - (last - 1) * 10);

  // Index 20 of the catalogue's singleton list supplies a real author, publisher and ISBN to
  // search for.
  const demo::Book &b = demo::Catalogue::instance().books[20];
  struct Row {
    std::string field, keyword;
  };
  // The last row drops the ISBN's first four characters, so a partial ISBN must match too.
  for (const Row &r : std::vector<Row>{{"Penulis", b.penulis}, {"Penerbit", b.penerbit}, {"ISBN", b.isbn},
                                        {"ISBN", b.isbn.substr(4)}}) {
    Answer a = api.post("/api/wl/searching", {{"page", "1"}, {"keyword", r.keyword}, {"field", r.field}}, device.headers());
    bool found = false;
    for (const Json &c : a.json["data"]) found |= c["id_konten"] == b.id;
    // The book may lie beyond page one when more than ten rows match, so that also passes.
    EXPECT_TRUE(found || a.json["total_rows"].get<int>() > 10) << r.field << " " << r.keyword;
  }
  // A publisher search does not match titles.
  Answer none = api.post("/api/wl/searching", {{"page", "1"}, {"keyword", "Majapahit"}, {"field", "Penerbit"}}, device.headers());
  // The title word "Majapahit" matches nothing when the search is limited to the publisher field.
  EXPECT_EQ(none.json["total_rows"], 0);
}

// The lower-case keyword must find the page whose text holds "Catatan khusus " and the book's
// kode.
TEST_F(DemoServiceTest, SentenceSearchFindsThePageOfTheText) {
  const demo::Book &b = *demo::Catalogue::instance().find("113");
  Answer a = api.post("/api/wl/searchingKalimat", {{"page", "1"}, {"keyword", "catatan khusus " + b.kode}}, device.headers());
  ASSERT_EQ(a.code(), "200");
  ASSERT_EQ(a.json["total_rows"], 1);
  const Json &hit = a.json["data"][0];
  EXPECT_EQ(hit["id"], "113");
  // hal_idx counts the roman pages too: a book with 4 roman pages gives index 6 for body page "3".
  EXPECT_EQ(hit["hal_idx"], b.halamanRomawi + 2);  // third body page, 0-based index
  EXPECT_EQ(hit["halaman"], "3");
  // hal_txt puts the matched text in <b> with the page's own capitals.
  EXPECT_NE(hit["hal_txt"].get<std::string>().find("<b>Catatan khusus " + b.kode + "</b>"), std::string::npos);
  EXPECT_NE(demo::Catalogue::pageText(b, hit["hal_idx"]).find("Catatan khusus " + b.kode), std::string::npos);
}

// Last-viewed and last-read lists follow this member's own detail views and loans.
TEST_F(DemoServiceTest, ChartsFollowWhatTheMemberDid) {
  api.post("/api/wl/detailKonten", {{"id_konten", "120"}}, device.headers());
  api.post("/api/wl/detailKonten", {{"id_konten", "121"}}, device.headers());
  borrow("122");
  Answer view = api.post("/api/wl/listLastView", {{"page", "1"}}, device.headers());
  // Borrowing "122" is not counted as a view, so only the two detail views appear, newest ("121")
  // first.
  ASSERT_EQ(view.json["data"].size(), 2u);
  EXPECT_EQ(view.json["data"][0]["id_konten"], "121");
  EXPECT_EQ(view.json["total"], 2);
  Answer read = api.post("/api/wl/listLastRead", {{"page", "1"}}, device.headers());
  ASSERT_EQ(read.json["data"].size(), 1u);
  EXPECT_EQ(read.json["data"][0]["id_konten"], "122");
  // With one book read, page 2 of the last-read list is empty.
  EXPECT_EQ(api.post("/api/wl/listLastRead", {{"page", "2"}}, device.headers()).json["total"], 0);

  Answer top1 = api.post("/api/wl/listTopRead", {{"page", "1"}}, device.headers());
  EXPECT_EQ(top1.json["data"].size(), 10u);
  // Top-read has ten rows on page 1 and none by page 9.
  EXPECT_EQ(api.post("/api/wl/listTopRead", {{"page", "9"}}, device.headers()).json["total"], 0);
}

// The name holds quotes and the address a newline; both must survive dump() and storage.
TEST_F(DemoServiceTest, RegistrationCreatesAMemberWhoCanSignIn) {
  Json data = {{"id_mitra", "552"}, {"username", "baru@contoh.id"}, {"password", "rahasia1"}, {"nama", "Anggota \"Baru\""},
               {"id_provinsi", "32"}, {"id_kota", "3273"}, {"id_kecamatan", "327301"}, {"id_kelurahan", "3273011001"},
               {"tgl_lahir", "2000-01-31"}, {"gender", "P"}, {"nomor_identitas", "3273"}, {"jenis_identitas", "KTP"},
               {"pekerjaan", "Guru / Dosen"}, {"pendidikan", "S1"}, {"alamat", "Jl. Kenanga 1\nRT 02"},
               {"kota", "Kota Bandung"}, {"no_telepon", "0812"}};
  // Builds the parts: the JSON data always, the two image parts only when photos is true.
  auto items = [&](const Json &d, bool photos) {
    httplib::MultipartFormDataItems it{{"data", d.dump(), "", "application/json; charset=utf-8"}};
    if (photos) {
      it.push_back({"foto_identitas", std::string("\x89PNG fake", 9), "ktp.png", "image/png"});
      it.push_back({"photo", "\xFF\xD8\xFF fake", "saya.jpg", "image/jpeg"});
    }
    return it;
  };
  const httplib::Headers partner{{"CLIENTID", "552"}, {"OS", "WIN"}};
  // Without the photos registration is refused.
  EXPECT_EQ(api.multipart("/api/wl/executeRegistration", items(data, false), partner).code(), "400");
  Json badRegion = data;
  badRegion["id_kota"] = "3374";  // a city of another province
  // A city that is not in the given province is refused.
  EXPECT_EQ(api.multipart("/api/wl/executeRegistration", items(badRegion, true), partner).code(), "400");
  ASSERT_EQ(api.multipart("/api/wl/executeRegistration", items(data, true), partner).code(), "200");
  // The same username a second time gives "500".
  EXPECT_EQ(api.multipart("/api/wl/executeRegistration", items(data, true), partner).code(), "500");  // taken

  Device d{"DEVICE-NEW"};
  // The new member can sign in and use member routes at once.
  ASSERT_EQ(api.login(d, "baru@contoh.id", "rahasia1").code(), "200");
  EXPECT_EQ(api.get("/api/wl/menu", d.headers()).code(), "200");
  Json reg = api.state()["registrations"][0];
  // The stored registration keeps the newline and the photo's file name.
  EXPECT_EQ(reg["data"]["alamat"], "Jl. Kenanga 1\nRT 02");
  EXPECT_EQ(reg["photo"]["filename"], "saya.jpg");
}

TEST_F(DemoServiceTest, PasswordResetAndRegionLists) {
  const httplib::Headers dev{{"CLIENTID", "552"}, {"OS", "WIN"}, {"UUID", "X"}};
  // Password reset answers "200" for a known member and "500" with a message for an unknown one.
  EXPECT_EQ(api.post("/api/wl/forgotPassword", {{"username", kDemoEmail}}, dev).code(), "200");
  Answer unknown = api.post("/api/wl/forgotPassword", {{"username", "siapa@contoh.id"}}, dev);
  EXPECT_EQ(unknown.code(), "500");
  EXPECT_FALSE(unknown.msg().empty());

  Answer prov = api.get("/api/generic/provinsi");
  ASSERT_GE(prov.json["data"].size(), 3u);
  std::string id = prov.json["data"][0]["id"];
  // Each level is fetched with the id of the first entry of the level above: province, then kota,
  // kecamatan, kelurahan.
  for (const char *level : {"kota", "kecamatan", "kelurahan"}) {
    Answer a = api.get(std::string("/api/generic/") + level + "/" + id);
    ASSERT_FALSE(a.json["data"].empty()) << level;
    EXPECT_TRUE(a.json["data"][0]["nama"].is_string());
    id = a.json["data"][0]["id"];
  }
  // An unknown parent id gives an empty list.
  EXPECT_TRUE(api.get("/api/generic/kota/0").json["data"].empty());
}

TEST_F(DemoServiceTest, FaultHooksBreakTheNextRequests) {
  // Arms a failure through the hook; the hook itself must answer "200".
  auto fault = [&](const Json &f) { ASSERT_EQ(api.postJson("/__demo/fault", f.dump()).code(), "200"); };
  // times 1 breaks one request and then clears itself.
  fault({{"path", "/api/wl/menu"}, {"status", 503}, {"times", 1}});
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).status, 503);
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).code(), "200");  // only once

  // malformed sends status 200 with a body that is not JSON, so Answer's json is null.
  fault({{"path", "/api/wl/listBanner"}, {"malformed", true}, {"times", 1}});
  Answer bad = api.get("/api/wl/listBanner", device.headers());
  EXPECT_EQ(bad.status, 200);
  EXPECT_TRUE(bad.json.is_null());

  // drop ends the connection for paths matching "/api/wl/list*"; a bare client is used since no
  // valid answer comes back.
  fault({{"path", "/api/wl/list*"}, {"drop", true}, {"times", 1}});
  httplib::Client c("127.0.0.1", server.port());
  auto dropped = c.Get("/api/wl/listBanner", device.headers());
  EXPECT_FALSE(dropped && dropped->status == 200 && Json::accept(dropped->body));

  // Fails the next two member requests; the sign-in between them does not use one up, so the third
  // menu request passes.
  fault({{"auth_failed_next", 2}});
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).msg(), "Auth Failed");
  EXPECT_EQ(api.login(device, kDemoEmail, kDemoPass).code(), "200");  // sign-in is not a member request
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).msg(), "Auth Failed");
  EXPECT_NE(api.get("/api/wl/menu", device.headers()).msg(), "Auth Failed");

  // Without times the failure stays until a DELETE on /__demo/fault clears it.
  fault({{"path", "/api/wl/menu"}, {"status", 500}});
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).status, 500);
  httplib::Client admin("127.0.0.1", server.port());
  admin.Delete("/__demo/fault");
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).status, 200);
}

// Each row starts its own server with versionAnswer set: mode "200" answers by version ("4" gives
// 200, "3" gives 300, "99" gives 400), "300" forces 300 and "refuse" gives 403.
TEST(DemoServiceVersion, VersionCheckAnswersAsConfigured) {
  struct Row {
    std::string mode, versi, code;
  };
  for (const Row &r : std::vector<Row>{{"200", "4", "200"}, {"200", "3", "300"}, {"200", "99", "400"},
                                       {"300", "4", "300"}, {"refuse", "4", "403"}}) {
    demo::DemoOptions o;
    o.versionAnswer = r.mode;
    DemoServer server(o);
    Api api(server.port());
    Answer a = api.post("/api/wl/checkAppVersion", {{"kode", "PGR58216c4"}, {"os", "WIN"}, {"versi", r.versi}});
    EXPECT_EQ(a.code(), r.code) << r.mode << " " << r.versi;
    EXPECT_FALSE(a.msg().empty());
    if (r.code == "300") {
      // A "300" answer carries the server's configured updateUrl.
      EXPECT_EQ(a.json["url"], o.updateUrl);
    }
  }
}

// Covers, banners and logos come as SVG with the image/svg+xml content type.
TEST(DemoServiceImages, CoversBannersAndLogosAreServedAsSvg) {
  DemoServer server;
  Api api(server.port());
  for (const char *path : {"/prod/img/cover/cover_112.svg", "/prod/img/banner/banner_1.svg", "/prod/img/logo/logo.svg",
                           "/prod/img/logo/logo_login.svg", "/prod/img/logo/intro.svg"}) {
    httplib::Client c("127.0.0.1", server.port());
    auto r = c.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/svg+xml") << path;
    EXPECT_EQ(r->body.rfind("<svg", 0), 0u) << path;
  }
  // The cover of a title with markup keeps its text escaped.
  httplib::Client c("127.0.0.1", server.port());
  auto cover = c.Get("/prod/img/cover/cover_112.svg");
  // The markup in the title of book 112 appears escaped in its cover.
  EXPECT_NE(cover->body.find("&lt;b&gt;Catatan&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(api.get("/prod/img/cover/none.svg").status, 404);
}

}  // namespace

namespace {

// The hooks answer anyone with every member's password: a service started
// without --test-hooks has none of them, and logs nothing they could show.
TEST(DemoServiceHooks, OnlyWithTestHooks) {
  // A plain server with a default DemoService installed, as the executable runs without hooks.
  httplib::Server http;
  demo::DemoService service;  // the executable's default: no hooks
  service.install(http);
  tavirel::test::ServerThread serving(http);
  Api api(serving.port());
  Device device("DEVICE-H");
  ASSERT_EQ(api.login(device, kDemoEmail, kDemoPass).code(), "200");
  // Every hook route, including DELETE on /__demo/fault, answers HTTP 404.
  EXPECT_EQ(api.get("/__demo/state").status, 404);
  EXPECT_EQ(api.postJson("/__demo/reset", "{}").status, 404);
  EXPECT_EQ(api.postJson("/__demo/fault", R"({"path":"/api/wl/menu","status":503})").status, 404);
  httplib::Client c("127.0.0.1", serving.port());
  auto del = c.Delete("/__demo/fault");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 404);
  // Member routes keep working, and no request is recorded in last_requests.
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).status, 200);
  EXPECT_TRUE(service.stateJson()["last_requests"].empty());

  // DemoServer starts the service with the hooks, so the state page answers there.
  DemoServer withHooks;  // as the tests start it
  Api hooked(withHooks.port());
  EXPECT_EQ(hooked.get("/__demo/state").status, 200);

  // The executable: hooks only when asked for, and said so in --help.
  const std::string help = std::string(TAVIREL_DEMO_SERVICE) + " --help";
  std::FILE *p = ::popen(help.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  EXPECT_NE(out.find("--test-hooks"), std::string::npos) << out;
}

// An annotation document or registration nested 100,000 deep is refused like
// any body that is not a JSON object; the service goes on.
TEST_F(DemoServiceTest, DeeplyNestedBodiesAreRefused) {
  // 100,000 '[' then as many ']' nested inside data.
  const std::string deep = "{\"id_konten\":\"101\",\"data\":[" + std::string(100000, '[') +
                           std::string(100000, ']') + "]}";
  for (const char *path : {"/api/wl/saveAnotasi", "/api/wl/copyText"}) {
    SCOPED_TRACE(path);
    const Answer a = api.postJson(path, deep, device.headers());
    EXPECT_EQ(a.code(), "400");
    // The answer is the same message as for any body that is not a JSON object.
    EXPECT_EQ(a.msg(), "Body harus berupa objek JSON");
  }
  // The service still answers member requests after the deep bodies.
  EXPECT_EQ(api.get("/api/wl/menu", device.headers()).code(), "200");
}

}  // namespace
