// The member's headers stay with the service's origin, only http and https
// are spoken, and answers have size limits. Two loopback servers on different
// ports are two origins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServiceClient.h"
#include "TestServers.h"

using namespace tavirel;
using tavirel::test::signedIn;

namespace {

const char* const Custom[] = {"CLIENTID", "OS", "UUID", "KEY", "USERID", "USERLEVEL"};

// Custom headers the server saw on one exchange.
std::vector<std::string> customSeen(const test::Exchange& ex) {
  std::vector<std::string> out;
  for (const char* n : Custom)
    if (!ex.header(n).empty()) out.push_back(n);
  return out;
}

const std::vector<std::string> FullSet(std::begin(Custom), std::end(Custom));
const std::string Doc = R"({"id_konten":"501","data":[]})";

std::string bigJson(std::size_t total) {
  const std::string head = R"({"code":"200","msg":")", tail = "\"}";
  return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

std::string rawAnswer(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

}  // namespace

TEST(ServiceOrigin, OriginsOfAddresses) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8765/api/wl/menu", "http://127.0.0.1:8765"},
      {"HTTPS://Perpus.Example.ID/x", "https://perpus.example.id:443"},
      {"https://perpus.example.id:443", "https://perpus.example.id:443"},
      {"http://perpus.example.id", "http://perpus.example.id:80"},
      // Whatever stands before "@" is a user name, not the host.
      {"http://127.0.0.1:8765@elsewhere.example/a", "http://elsewhere.example:80"},
      {"file:///etc/hostname", ""},
      {"ftp://perpus.example.id/a", ""},
      {"javascript:alert(1)", ""},
      {"/pc/anotasi/1.json", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(urlOrigin(c.url), c.origin) << c.url;
}

TEST(ServiceOrigin, CatalogueRequestToItsOwnOriginOnly) {
  test::RecordingServer service, other;
  // A POST answer that redirects is not followed: the exchange fails.
  service.answer("/api/wl/listHomepage", {302, "", "text/plain", other.base() + "/api/wl/listHomepage"});
  Json a = service::HomeRequest(signedIn(service.base()), 1);
  EXPECT_EQ(jstr(a, "code"), "500");
  ASSERT_EQ(service.exchanges().size(), 1u);
  EXPECT_EQ(customSeen(service.exchanges()[0]), FullSet);
  EXPECT_TRUE(other.exchanges().empty());
}

TEST(ServiceOrigin, AnnotationDownloadCarriesHeadersOnlyOnTheServiceOrigin) {
  struct Hop {
    bool onService;
    std::string path;
    bool withHeaders;
  };
  struct Case {
    const char* what;
    bool startOnService;
    std::vector<Hop> hops;
  };
  const std::vector<Case> cases = {
      {"service, direct", true, {{true, "/a/1.json", true}}},
      {"other origin, direct: fetched without them", false, {{false, "/a/1.json", false}}},
      {"service 302 to the service", true, {{true, "/a/1.json", true}, {true, "/store/1.json", true}}},
      {"service 302 to the other origin", true, {{true, "/a/1.json", true}, {false, "/store/1.json", false}}},
      {"other 302 to the service", false, {{false, "/a/1.json", false}, {true, "/store/1.json", true}}},
      {"service to other and back",
       true,
       {{true, "/a/1.json", true}, {false, "/hop/1.json", false}, {true, "/store/1.json", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RecordingServer service, other;
    auto server = [&](bool onService) -> test::RecordingServer& { return onService ? service : other; };
    for (std::size_t i = 0; i < c.hops.size(); ++i) {
      const Hop& h = c.hops[i];
      if (i + 1 < c.hops.size()) {
        const Hop& next = c.hops[i + 1];
        server(h.onService).answer(h.path, {302, "", "text/plain", server(next.onService).base() + next.path});
      } else {
        server(h.onService).answer(h.path, {200, Doc, "application/json"});
      }
    }
    HttpResult r = service::downloadAnnotations(signedIn(service.base()),
                                                server(c.startOnService).base() + c.hops[0].path);
    ASSERT_TRUE(r.succeeded()) << r.error;
    EXPECT_EQ(r.body, Doc);

    auto seenService = service.exchanges(), seenOther = other.exchanges();
    std::size_t si = 0, oi = 0;
    for (const Hop& h : c.hops) {
      auto& seen = h.onService ? seenService : seenOther;
      std::size_t& at = h.onService ? si : oi;
      ASSERT_LT(at, seen.size()) << h.path;
      EXPECT_EQ(seen[at].path, h.path);
      EXPECT_EQ(customSeen(seen[at]), h.withHeaders ? FullSet : std::vector<std::string>{}) << h.path;
      ++at;
    }
    EXPECT_EQ(si, seenService.size());
    EXPECT_EQ(oi, seenOther.size());
  }
}

TEST(ServiceOrigin, BookDownloadThroughAnotherOriginCarriesNoHeaders) {
  test::RecordingServer service, other;
  service.answer("/pc/pgr/b.pdf", {302, "", "text/plain", other.base() + "/cdn/b.pdf"});
  other.answer("/cdn/b.pdf", {200, "%PDF-1.4 tiny", "application/pdf"});
  HttpResult r = service::downloadBookFile(signedIn(service.base()), "b.pdf");
  ASSERT_TRUE(r.succeeded()) << r.error;
  EXPECT_EQ(r.body, "%PDF-1.4 tiny");
  ASSERT_EQ(other.exchanges().size(), 1u);
  EXPECT_TRUE(customSeen(service.exchanges()[0]).empty());
  EXPECT_TRUE(customSeen(other.exchanges()[0]).empty());
}

TEST(ServiceOrigin, OnlyHttpAndHttpsEvenAfterARedirect) {
  test::RecordingServer service;
  const ServiceContext ctx = signedIn(service.base());
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/a.json", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    HttpResult r = service::downloadAnnotations(ctx, url);
    EXPECT_FALSE(r.answered);
    EXPECT_EQ(r.error, "Only http and https addresses are allowed");
    EXPECT_TRUE(r.body.empty());
  }
  service.answer("/a/1.json", {302, "", "text/plain", "file:///etc/hostname"});
  HttpResult viaRedirect = service::downloadAnnotations(ctx, service.base() + "/a/1.json");
  EXPECT_FALSE(viaRedirect.answered);
  EXPECT_TRUE(viaRedirect.body.empty());
  EXPECT_FALSE(viaRedirect.error.empty());

  // A base address of another scheme sends nothing and fails like any exchange.
  Json a = service::HomeRequest(signedIn("file:///etc"), 1);
  EXPECT_EQ(jstr(a, "code"), "500");
  EXPECT_EQ(jstr(a, "msg"), "#457 Only http and https addresses are allowed");
}

TEST(ServiceOrigin, EndlessRedirectsEnd) {
  test::RecordingServer service;
  service.answer("/a/loop.json", {302, "", "text/plain", "/a/loop.json"});
  HttpResult r = service::downloadAnnotations(signedIn(service.base()), service.base() + "/a/loop.json");
  EXPECT_FALSE(r.answered);
  EXPECT_EQ(r.error, "Too many redirects");
  EXPECT_EQ(service.exchanges().size(), static_cast<std::size_t>(MaxRedirects + 1));
}

// --- Size limits ----------------------------------------------------------

TEST(ServiceSizeLimits, JsonAnswersUpTo16MiB) {
  {
    SCOPED_TRACE("exactly at the limit");
    test::RecordingServer service;
    service.answer("/api/wl/listHomepage", {200, bigJson(MaxAnswerBytes)});
    Json a = service::HomeRequest(signedIn(service.base()), 1);
    EXPECT_EQ(jstr(a, "code"), "200");
  }
  {
    SCOPED_TRACE("one byte more, announced");
    test::RecordingServer service;
    service.answer("/api/wl/listHomepage", {200, bigJson(MaxAnswerBytes + 1)});
    Json a = service::HomeRequest(signedIn(service.base()), 1);
    EXPECT_EQ(jstr(a, "code"), "500");
    EXPECT_EQ(jstr(a, "msg"), "#457 " + tooLargeText(MaxAnswerBytes));
  }
  {
    SCOPED_TRACE("one byte more, length not announced");
    test::WireRecorder wire(rawAnswer("", bigJson(MaxAnswerBytes + 1)));
    Json a = service::HomeRequest(signedIn(wire.base()), 1);
    EXPECT_EQ(jstr(a, "code"), "500");
    EXPECT_EQ(jstr(a, "msg"), "#457 " + tooLargeText(MaxAnswerBytes));
  }
}

TEST(ServiceSizeLimits, AnnotationDocumentOver16MiBFails) {
  test::WireRecorder wire(rawAnswer("", std::string(MaxAnnotationBytes + 1, ' ')));
  HttpResult r = service::downloadAnnotations(signedIn(wire.base()), wire.base() + "/a/1.json");
  EXPECT_FALSE(r.succeeded());
  EXPECT_TRUE(r.tooLarge);
  EXPECT_TRUE(r.body.empty());
}

TEST(ServiceSizeLimits, BookLargerThan1GiBOrThanAnnouncedEnds) {
  {
    SCOPED_TRACE("announces more than 1 GiB: refused before the body");
    test::WireRecorder wire(rawAnswer("Content-Length: 1073741825\r\n", "%PDF-1.4"));
    HttpResult r = service::downloadBookFile(signedIn(wire.base()), "big.pdf");
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_EQ(r.error, tooLargeText(MaxBookBytes));
  }
  {
    SCOPED_TRACE("sends more than it announced: never more than announced is taken");
    test::WireRecorder wire(rawAnswer("Content-Length: 8\r\n", "%PDF-1.4 and more than announced"));
    HttpResult r = service::downloadBookFile(signedIn(wire.base()), "b.pdf");
    EXPECT_LE(r.body.size(), 8u);
  }
  {
    SCOPED_TRACE("sends less than it announced: a failure");
    test::WireRecorder wire(rawAnswer("Content-Length: 100\r\n", "%PDF-1.4"));
    HttpResult r = service::downloadBookFile(signedIn(wire.base()), "b.pdf");
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.body.empty());
  }
}
