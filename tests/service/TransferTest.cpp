// Book and annotation downloads, registration, region lists and real TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <httplib.h>

#include "ServiceClient.h"
#include "TempFolders.h"
#include "TestServers.h"
#include "Text.h"

using namespace tavirel;
using tavirel::test::Pairs;
using tavirel::test::signedIn;
using tavirel::test::TempDir;

namespace {

// The comparison is exact and case-sensitive, so a header sent as "key" in lower case would not be
// counted.
bool isCustom(const std::string& name) {
  for (const char* n : {"CLIENTID", "OS", "UUID", "KEY", "USERID", "USERLEVEL"})
    if (name == n) return true;
  return false;
}

// Names come out in the order the headers were recorded, which lets the registration test check
// both which custom headers were sent and their order.
std::vector<std::string> customNames(const Pairs& headers) {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (isCustom(k)) out.push_back(k);
  return out;
}

// Each step of a linear congruential generator from the fixed seed 12345 gives one byte, bits 16
// to 23 of the state. The same n always gives the same bytes, so a test can compare a transfer
// with a second call. The output includes zero bytes, which checks that bodies are carried as
// binary and not as C strings.
std::string binaryBlob(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// header() compares names without regard to case and returns an empty string when the header is
// absent. The registration test relies on that empty result to show that a header was not sent.
struct MimeSeen {
  Pairs headers;
  std::string body;
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
  }
};

// Takes the boundary as everything after "boundary=" in the content type, so "multipart/form-data;
// boundary=abc" gives the delimiter "--abc". Each part is read from the CR LF after a delimiter,
// header lines run up to the blank line, and the body runs up to the CR LF before the next
// delimiter. The closing "--abc--" ends the loop. Every header line is expected to contain a
// colon.
std::vector<MimeSeen> parseMultipart(const std::string& contentType, const std::string& body) {
  std::vector<MimeSeen> parts;
  auto at = contentType.find("boundary=");
  if (at == std::string::npos) return parts;
  const std::string delim = "--" + contentType.substr(at + 9);
  std::size_t pos = body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;
    // Skips the CR LF that ends the delimiter line, so pos points at the first header line.
    pos += 2;  // CR LF
    std::size_t headEnd = body.find("\r\n\r\n", pos);
    MimeSeen p;
    std::size_t line = pos;
    while (line < headEnd) {
      std::size_t next = body.find("\r\n", line);
      std::string l = body.substr(line, next - line);
      auto colon = l.find(':');
      std::string v = l.substr(colon + 1);
      // Only the leading spaces after the colon are removed; the value is kept otherwise
      // unchanged.
      v.erase(0, v.find_first_not_of(' '));
      p.headers.emplace_back(l.substr(0, colon), v);
      line = next + 2;
    }
    // The search starts after the blank line, and the CR LF before the next delimiter belongs to
    // that delimiter, not to the body. A body that contains "\r\n--" plus a different boundary
    // therefore stays whole.
    std::size_t end = body.find("\r\n" + delim, headEnd + 4);
    p.body = body.substr(headEnd + 4, end - headEnd - 4);
    parts.push_back(std::move(p));
    // end + 2 points at the next delimiter itself, so the next pass skips it with pos +=
    // delim.size(). When no delimiter follows, npos ends the loop.
    pos = end == std::string::npos ? end : end + 2;
  }
  return parts;
}

}  // namespace

// --- Book file ------------------------------------------------------------

TEST(ServiceBookDownload, FollowsRedirectsWithoutCustomHeadersAndReportsProgress) {
  // The book is 300 KiB, and its bytes are compared after a redirect from the requested name
  // (which contains a space) to the stored copy.
  test::RecordingServer server;
  const std::string book = binaryBlob(300 * 1024);
  server.answer("/pc/pgr/buku 1.pdf", {302, "", "text/plain", "/store/buku1.pdf"});
  server.answer("/store/buku1.pdf", {200, book, "application/pdf"});
  std::int64_t lastDone = 0, lastTotal = 0;
  int calls = 0;
  // Receives bytes done and total. Only the number of calls and the last pair are kept, and that
  // last pair must equal the whole size for both values.
  HttpResult r = service::downloadBookFile(signedIn(server.base()), "buku 1.pdf", [&](std::int64_t d, std::int64_t t) {
    ++calls;
    lastDone = d;
    lastTotal = t;
  });
  ASSERT_TRUE(r.answered) << r.error;
  EXPECT_EQ(r.status, 200);
  // The result is compared with == inside EXPECT_TRUE, so a failure does not print two 300 KiB
  // blobs.
  EXPECT_TRUE(r.body == book);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(lastDone, static_cast<std::int64_t>(book.size()));
  EXPECT_EQ(lastTotal, static_cast<std::int64_t>(book.size()));
  auto seen = server.exchanges();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& ex : seen) {
    EXPECT_EQ(ex.method, "GET");
    // No custom service header is sent for the book, neither on the first request nor on the
    // redirected one.
    EXPECT_TRUE(customNames(ex.headers).empty());
  }
  EXPECT_EQ(seen[0].path, "/pc/pgr/buku 1.pdf");
}

TEST(ServiceBookDownload, FailuresKeepStatusOrReason) {
  test::RecordingServer server;
  server.answer("/pc/pgr/gone.pdf", {404, "not here", "text/plain"});
  // A 404 still counts as answered: the status is kept, and succeeded() is false.
  HttpResult missing = service::downloadBookFile(signedIn(server.base()), "gone.pdf");
  EXPECT_TRUE(missing.answered);
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.succeeded());

  // closedPort gives a port with no listener. The failure then shows as not answered, with a
  // reason in error.
  ServiceContext offline = signedIn("http://127.0.0.1:" + std::to_string(test::closedPort()));
  HttpResult none = service::downloadBookFile(offline, "a.pdf");
  EXPECT_FALSE(none.answered);
  EXPECT_FALSE(none.error.empty());
}

TEST(ServiceBookDownload, StopFlagCancels) {
  test::RecordingServer server;
  // The server holds this request open. waitFor(1) returns once the request has arrived, so the
  // stop flag is set while the transfer is in progress.
  server.stallOn("/pc/pgr/slow.pdf");
  std::atomic<bool> stop{false};
  ServiceContext ctx = signedIn(server.base());
  ctx.cancel = &stop;
  HttpResult r;
  std::thread worker([&] { r = service::downloadBookFile(ctx, "slow.pdf"); });
  ASSERT_TRUE(server.waitFor(1));
  stop = true;
  worker.join();
  // The stalled request is released only after the worker has joined, so the download could only
  // have ended through the stop flag.
  server.release();
  EXPECT_FALSE(r.answered);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.error, CancelledText);
}

// Unlike the book, the annotation download takes a full address and sends all six custom headers.
// They are sent again after the redirect, with the values that signedIn fills in.
TEST(ServiceAnnotationDownload, FullAddressOnTheServiceWithTheFullHeaderSet) {
  test::RecordingServer server;
  const std::string doc = R"({"id_konten":"501","data":[{"type":"HIGHLIGHT"}]})";
  server.answer("/files/anotasi/501.json", {302, "", "text/plain", "/store/501.json"});
  server.answer("/store/501.json", {200, doc, "application/json"});
  // Same origin as the service; other origins are the origin tests' part.
  ServiceContext ctx = signedIn(server.base());
  HttpResult r = service::downloadAnnotations(ctx, server.base() + "/files/anotasi/501.json");
  ASSERT_TRUE(r.succeeded()) << r.error;
  EXPECT_EQ(r.body, doc);
  auto seen = server.exchanges();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/files/anotasi/501.json");
  for (const auto& ex : seen) {
    EXPECT_EQ(ex.method, "GET");
    EXPECT_EQ(customNames(ex.headers).size(), 6u);
    EXPECT_EQ(ex.header("KEY"), "tok-9");
    EXPECT_EQ(ex.header("USERID"), "77");
    EXPECT_EQ(ex.header("USERLEVEL"), "2");
  }

  server.answer("/files/anotasi/502.json", {500, "", "text/plain"});
  HttpResult failed = service::downloadAnnotations(ctx, server.base() + "/files/anotasi/502.json");
  EXPECT_FALSE(failed.succeeded());
  // A failed answer reports its status line as the error.
  EXPECT_EQ(failed.error, "HTTP/1.1 500 Internal Server Error");
}

// --- Registration ---------------------------------------------------------

class ServiceRegistration : public ::testing::Test {
 protected:
  // The data text contains quotes, a newline and a backslash, so the data part must arrive byte
  // for byte as JSON-escaped text.
  void SetUp() override {
    writeFile(dir_.file("ktp.JPG"), idPhoto_);
    writeFile(dir_.file("profil.png"), profilePhoto_);
    Json data = Json::object();
    data["id_mitra"] = "552";
    data["username"] = "ani@x.id";
    data["nama"] = "Ani \"Nona\" Widya";
    data["alamat"] = "Jl. Mawar 1\nRT 02\\RW 03";
    dataText_ = data.dump();
  }
  TempDir dir_;
  // The ID photo ends in bytes shaped like a multipart delimiter line. The parts must still be
  // split at the real boundary and keep these bytes in the photo.
  const std::string idPhoto_ = binaryBlob(5000) + "\r\n--xyz\r\n";
  const std::string profilePhoto_ = binaryBlob(3000);
  std::string dataText_;
};

TEST_F(ServiceRegistration, MultipartPartsInOrderWithPartnerHeaders) {
  // WireRecorder replies with the fixed raw response and records each raw request, with header
  // order and body intact.
  test::WireRecorder wire(
      test::rawResponse("HTTP/1.1 200 OK", "application/json", R"({"code":"200","msg":"ok"})"));
  Json answer = service::RegistrationRequest(signedIn(wire.base()), dataText_, dir_.file("ktp.JPG"),
                                             dir_.file("profil.png"));
  EXPECT_EQ(jstr(answer, "code"), "200");
  auto seen = wire.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].requestLine, "POST /api/wl/executeRegistration HTTP/1.1");
  // Of the custom headers, registration sends only CLIENTID and OS, in that order. CLIENTID
  // carries id_mitra from the data, 552.
  EXPECT_EQ(customNames(seen[0].headers), (std::vector<std::string>{"CLIENTID", "OS"}));
  EXPECT_EQ(seen[0].header("CLIENTID"), "552");
  const std::string ct = seen[0].header("Content-Type");
  EXPECT_EQ(ct.rfind("multipart/form-data; boundary=", 0), 0u) << ct;

  // Three parts are expected, in a fixed order: the JSON data, the ID photo as foto_identitas and
  // the profile photo as photo.
  auto parts = parseMultipart(ct, seen[0].body);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].header("Content-Disposition"), "form-data; name=\"data\"");
  EXPECT_EQ(parts[0].header("Content-Type"), "application/json; charset=utf-8");
  // An empty result means the header is absent; MimeSeen::header returns an empty string for a
  // missing name.
  EXPECT_EQ(parts[0].header("Content-Transfer-Encoding"), "");
  EXPECT_EQ(parts[0].body, dataText_);
  EXPECT_EQ(jstr(Json::parse(parts[0].body), "alamat"), "Jl. Mawar 1\nRT 02\\RW 03");
  EXPECT_EQ(parts[1].header("Content-Disposition"), "form-data; name=\"foto_identitas\"; filename=\"ktp.JPG\"");
  // The type follows the file extension; the upper-case ".JPG" still maps to image/jpeg.
  EXPECT_EQ(parts[1].header("Content-Type"), "image/jpeg");
  EXPECT_TRUE(parts[1].body == idPhoto_);
  EXPECT_EQ(parts[2].header("Content-Disposition"), "form-data; name=\"photo\"; filename=\"profil.png\"");
  EXPECT_EQ(parts[2].header("Content-Type"), "image/png");
  EXPECT_TRUE(parts[2].body == profilePhoto_);
}

// Each failure is checked in its own scope with its own server. The answer comes back as a JSON
// object with code "500" and a msg, except for the last case.
TEST_F(ServiceRegistration, Failures) {
  {
    SCOPED_TRACE("photo that cannot be read: nothing is sent");
    test::RecordingServer server;
    Json a = service::RegistrationRequest(signedIn(server.base()), dataText_, dir_.file("nope.jpg"),
                                          dir_.file("profil.png"));
    EXPECT_EQ(jstr(a, "code"), "500");
    EXPECT_EQ(jstr(a, "msg"), "Cannot read the file " + dir_.file("nope.jpg"));
    // The unreadable photo is found before any connection, so the server records no exchange at
    // all.
    EXPECT_TRUE(server.exchanges().empty());
  }
  {
    SCOPED_TRACE("no connection: failure text alone");
    ServiceContext ctx = signedIn("http://127.0.0.1:" + std::to_string(test::closedPort()));
    Json a = service::RegistrationRequest(ctx, dataText_, dir_.file("ktp.JPG"), dir_.file("profil.png"));
    EXPECT_EQ(jstr(a, "code"), "500");
    EXPECT_FALSE(jstr(a, "msg").empty());
    // The connection failure reaches msg as plain text, with no leading '#'.
    EXPECT_NE(jstr(a, "msg")[0], '#');
  }
  {
    SCOPED_TRACE("HTTP error: the status line");
    test::RecordingServer server;
    server.answer("/api/wl/executeRegistration", {500, "oops", "text/plain"});
    Json a = service::RegistrationRequest(signedIn(server.base()), dataText_, dir_.file("ktp.JPG"),
                                          dir_.file("profil.png"));
    EXPECT_EQ(jstr(a, "msg"), "HTTP/1.1 500 Internal Server Error");
  }
  {
    SCOPED_TRACE("an answer that is no object has no code");
    test::RecordingServer server;
    server.answer("/api/wl/executeRegistration", {200, "<html></html>", "text/html"});
    Json a = service::RegistrationRequest(signedIn(server.base()), dataText_, dir_.file("ktp.JPG"),
                                          dir_.file("profil.png"));
    EXPECT_TRUE(a.is_object());
    // A reply that is not a JSON object still yields an object, but one without "code", so callers
    // cannot take it for a success.
    EXPECT_FALSE(a.contains("code"));
  }
}

// --- Region lists ---------------------------------------------------------

TEST(ServiceRegionLists, EachLevelReadsNamesAndIdsWithoutHeaders) {
  using service::RegionLevel;
  // Each level has a fixed path under /api/generic. Provinsi takes no parent, and the other levels
  // append the parent's id.
  struct Row {
    RegionLevel level;
    const char* parent;
    const char* path;
  } rows[] = {
      {RegionLevel::Provinsi, "", "/api/generic/provinsi"},
      {RegionLevel::Kota, "11", "/api/generic/kota/11"},
      {RegionLevel::Kecamatan, "1101", "/api/generic/kecamatan/1101"},
      {RegionLevel::Kelurahan, "110101", "/api/generic/kelurahan/110101"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    test::RecordingServer server;
    // One id is a JSON number and one a string; both must come out as strings ("7" and "8").
    server.answer(r.path, {200, R"({"data":[{"id":7,"nama":"Banda Aceh"},{"id":"8","nama":"Sabang"}]})"});
    service::RegionList list = service::RegionListRequest(signedIn(server.base()), r.level, r.parent);
    ASSERT_TRUE(list.ok) << list.error;
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].nama, "Banda Aceh");
    EXPECT_EQ(list.entries[0].id, "7");
    EXPECT_EQ(list.entries[1].id, "8");
    auto seen = server.exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, r.path);
    EXPECT_TRUE(customNames(seen[0].headers).empty());
  }
}

TEST(ServiceRegionLists, FailuresCarryTheirText) {
  // Three outcomes are checked. A 503 gives its status line. An HTML page gives a fixed message.
  // An object without "data" counts as a success with no entries.
  struct Case {
    const char* what;
    test::Answer answer;
    bool ok;
    std::string error;
    std::size_t entries;
  } cases[] = {
      {"503", {503, "down", "text/plain"}, false, "HTTP/1.1 503 Service Unavailable", 0},
      {"html", {200, "<html></html>", "text/html"}, false, "The service's answer is not a JSON object", 0},
      {"no data", {200, R"({"code":"200"})"}, true, "", 0},
  };
  for (const Case& c : cases) {
    test::RecordingServer server;
    server.answer("/api/generic/provinsi", c.answer);
    auto list = service::RegionListRequest(signedIn(server.base()), service::RegionLevel::Provinsi);
    EXPECT_EQ(list.ok, c.ok) << c.what;
    EXPECT_EQ(list.error, c.error) << c.what;
    EXPECT_EQ(list.entries.size(), c.entries) << c.what;
  }
  auto offline = service::RegionListRequest(
      signedIn("http://127.0.0.1:" + std::to_string(test::closedPort())), service::RegionLevel::Provinsi);
  EXPECT_FALSE(offline.ok);
  EXPECT_FALSE(offline.error.empty());
}

// --- TLS ------------------------------------------------------------------

TEST(ServiceTls, HttpsWorksWithCertificateChecksOn) {
  TempDir dir;
  const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                          "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl is not available";

  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Post("/api/wl/executeLogin", [](const httplib::Request& req, httplib::Response& res) {
    // The handler echoes the UUID header, so the "welcome 0A1B2C3D" answer proves that the request
    // and its headers crossed the TLS link.
    res.set_content(R"({"code":"200","msg":"welcome )" + req.get_header_value("UUID") + "\"}", "application/json");
  });
  test::ServerThread serving(server);

  ServiceContext ctx = signedIn(serving.base("https"));
  // Naming the self-signed certificate as the CA file is what lets verification succeed.
  ctx.caFile = cert;
  Json trusted = service::LoginRequest(ctx, "ani@x.id", "pw");
  EXPECT_EQ(jstr(trusted, "code"), "200");
  EXPECT_EQ(jstr(trusted, "msg"), "welcome 0A1B2C3D");

  // With the CA file cleared, the same server is no longer trusted. The sign-in then fails with
  // code 500 and a msg beginning " #387 ", not with the server's answer.
  ctx.caFile.clear();
  Json untrusted = service::LoginRequest(ctx, "ani@x.id", "pw");
  EXPECT_EQ(jstr(untrusted, "code"), "500");
  EXPECT_EQ(jstr(untrusted, "msg").rfind(" #387 ", 0), 0u) << jstr(untrusted, "msg");
}

// A book or annotation address on https whose server sends the client on to
// plain http: the hop is never made, for either download.
TEST(ServiceTls, NoRedirectFromHttpsDownToHttp) {
  TempDir dir;
  const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                          "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl is not available";

  // A plain http server holds both files. It must see no request at all, which shows that the hop
  // to http was never made.
  test::RecordingServer plain;
  plain.answer("/pc/pgr/b.pdf", {200, "", "application/pdf", "%PDF-1.4 tiny"});
  plain.answer("/a/1.json", {200, "", "application/json", R"({"id_konten":"1","data":[]})"});
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  // Same-scheme hops still go on: the https address redirects within https first.
  server.Get("/pc/pgr/b.pdf", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/moved/b.pdf", 302);
  });
  server.Get("/moved/b.pdf", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base() + "/pc/pgr/b.pdf", 301);
  });
  server.Get("/a/1.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.base() + "/a/1.json", 307);
  });
  test::ServerThread serving(server);

  ServiceContext ctx = signedIn(serving.base("https"));
  ctx.caFile = cert;
  const HttpResult book = service::downloadBookFile(ctx, "b.pdf");
  const HttpResult annotations = service::downloadAnnotations(ctx, serving.base("https") + "/a/1.json");
  // Both downloads end unanswered with InsecureRedirectText and no body, whatever the status code
  // of the downgrade (301 or 307).
  for (const HttpResult* r : {&book, &annotations}) {
    EXPECT_FALSE(r->answered);
    EXPECT_EQ(r->error, InsecureRedirectText);
    EXPECT_TRUE(r->body.empty());
  }
  EXPECT_TRUE(plain.exchanges().empty());

  // From plain http onwards to https and back within http is the service's own business.
  EXPECT_FALSE(isInsecureRedirect("http://a.example/x", "https://b.example/y"));
  EXPECT_FALSE(isInsecureRedirect("http://a.example/x", "http://b.example/y"));
  EXPECT_FALSE(isInsecureRedirect("https://a.example/x", "HTTPS://b.example/y"));
  EXPECT_TRUE(isInsecureRedirect("https://a.example/x", "http://a.example/y"));
  EXPECT_TRUE(isInsecureRedirect("HTTPS://a.example/x", "Http://a.example:443/y"));
}
