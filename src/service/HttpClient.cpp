/*
 * Runs one blocking HTTP exchange with libcurl. `exchange` sets up a fresh easy handle, then walks
 * redirect hops itself: for each hop it sets the URL and that hop's header list, performs it, and
 * either follows the Location or returns. The three callbacks share a `Transfer` record through
 * their user pointer. It carries the request's limits, fills the result, and notes why a callback
 * aborted so the failure branch can tell the cause. `performRequest` wraps `exchange` with timing
 * and a debug log line.
 */
#include "HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Log.h"

namespace tavirel {
namespace {

using Clock = std::chrono::steady_clock;

// call_once runs curl_global_init a single time per process, before the first easy handle is made;
// concurrent first callers wait for it.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on `exchange`'s stack for every hop. `cancelled`, `timedOut` and `refused` record this
// code's own aborts, which libcurl reports only as generic callback errors.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResult* result = nullptr;
  // Refreshed by the header and body callbacks; onProgress measures the silence from here.
  Clock::time_point lastByte = Clock::now();
  bool timedOut = false;
  bool cancelled = false;
  // Why the answer was refused while it arrived; empty while it is accepted.
  std::string refused;
  // Of the answer now arriving: its announced length (-1: none) and whether
  // it comes encoded (the announced length then counts encoded bytes).
  std::int64_t announced = -1;
  bool encoded = false;
};

// Returning fewer bytes than offered makes libcurl abort with a write error. `have` is the size
// after appending: with a limit of 1000, 900 held and a 200-byte chunk, 1100 > 1000 refuses it.
// The announced-length check is skipped for encoded answers, because libcurl hands over decoded
// bytes while the length counts encoded ones.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::int64_t limit = t->request->maxBodyBytes;
  const auto have = static_cast<std::int64_t>(t->result->body.size() + size * count);
  if (limit > 0 && have > limit) {
    t->refused = tooLargeText(limit);
    return 0;
  }
  if (!t->encoded && t->announced >= 0 && have > t->announced) {
    t->refused = "The answer is longer than it announced";
    return 0;
  }
  t->result->body.append(data, size * count);
  t->lastByte = Clock::now();
  return size * count;
}

// Used on header lines and on libcurl's error buffer.
std::string trimLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// `nameLength` includes the colon; leading blanks go, and a value of only blanks gives an empty
// string.
std::string headerValue(const std::string& line, size_t nameLength) {
  const std::string v = line.substr(nameLength);
  const auto b = v.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : v.substr(b);
}

// Called once per header line, including status lines and the blank end line. Names are matched
// without regard to case, and the `size >` tests require at least one character after the colon.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastByte = Clock::now();
  std::string line = trimLineEnd(std::string(data, size * count));
  // A new status line starts each answer (redirects, 100 Continue): keep the last.
  if (line.rfind("HTTP/", 0) == 0) {
    t->result->statusLine = line;
    t->result->contentType.clear();
    // Reset per answer, so the length or encoding of a redirect or 100 Continue answer never
    // applies to the final body.
    t->announced = -1;
    t->encoded = false;
  } else if (line.size() > 13 && curl_strnequal(line.c_str(), "content-type:", 13)) {
    t->result->contentType = headerValue(line, 13);
  } else if (line.size() > 15 && curl_strnequal(line.c_str(), "content-length:", 15)) {
    const std::string v = headerValue(line, 15);
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // A value with no digits (e.g. "abc") leaves `end` at the start, and a negative one fails `n
    // >= 0`; either way `announced` keeps its earlier value.
    if (end != v.c_str() && n >= 0) t->announced = n;
    // Refused before a byte of it arrives.
    if (t->request->maxBodyBytes > 0 && t->announced > t->request->maxBodyBytes) {
      t->refused = tooLargeText(t->request->maxBodyBytes);
      return 0;
    }
  } else if (line.size() > 17 && curl_strnequal(line.c_str(), "content-encoding:", 17)) {
    const std::string v = headerValue(line, 17);
    // "gzip" gives true; "identity" or an empty value gives false.
    t->encoded = !v.empty() && !curl_strequal(v.c_str(), "identity");
  }
  return size * count;
}

// A nonzero return aborts the transfer. libcurl calls this periodically even while no data flows,
// which is what lets the read timeout fire during silence. Cancellation is checked first, so a
// cancelled exchange reports cancelled rather than timed out.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const HttpRequest& r = *t->request;
  if (r.cancel && r.cancel->load()) {
    t->cancelled = true;
    return 1;
  }
  if (r.readTimeoutMs > 0 && Clock::now() - t->lastByte >= std::chrono::milliseconds(r.readTimeoutMs)) {
    t->timedOut = true;
    return 1;
  }
  // Only after some body bytes arrived; `dltotal` is 0 when the answer gave no length.
  if (r.progress && dlnow > 0) r.progress(static_cast<std::int64_t>(dlnow), static_cast<std::int64_t>(dltotal));
  return 0;
}

// Deleters so each libcurl object is released on every return path.
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Empty on any error or absent part; libcurl allocates the string, so it is copied and then
// released with curl_free.
std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* v = nullptr;
  if (curl_url_get(u, part, &v, flags) != CURLUE_OK || !v) return {};
  std::string out(v);
  curl_free(v);
  return out;
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// 300, 304 and 305 are not followed and come back as answers.
bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string readTimeoutText(long ms) {
  return "Read timed out: no answer for " + std::to_string(ms) + " ms";
}

std::string tooLargeText(std::int64_t limit) {
  return "The answer is larger than " + std::to_string(limit) + " bytes";
}

std::string urlOrigin(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  const std::string scheme = lowerAscii(urlPart(u.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return {};
  const std::string host = lowerAscii(urlPart(u.get(), CURLUPART_HOST));
  const std::string port = urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty() || port.empty()) return {};
  return scheme + "://" + host + ":" + port;
}

// An unparsable target gives false here; the next hop's empty-origin check then refuses it
// instead.
bool isInsecureRedirect(const std::string& from, const std::string& to) {
  const auto secure = [](const std::string& url) { return urlOrigin(url).rfind("https:", 0) == 0; };
  const std::string target = urlOrigin(to);
  return secure(from) && !target.empty() && !secure(to);
}

static HttpResult exchange(const HttpRequest& request) {
  globalInit();
  HttpResult result;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "Cannot create an HTTP client";
    return result;
  }
  CURL* h = easy.get();
  Transfer t;
  t.request = &request;
  t.result = &result;
  // libcurl writes its failure text here; it is cleared before each hop.
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // Answers may come compressed; libcurl decodes whatever it supports.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (request.connectTimeoutMs > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  // Redirects are followed below, hop by hop, so that no hop to another
  // origin carries the private headers.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Should libcurl ever follow one itself: https only.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Cookies set along a redirect chain go with the next hop.
  if (request.followRedirects) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());

  // Declared outside the hop loop so the form stays alive for every perform.
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  if (request.method == HttpRequest::Method::Post) {
    if (!request.multipart.empty()) {
      mime.reset(curl_mime_init(h));
      for (const MimePart& p : request.multipart) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, p.name.c_str());
        curl_mime_data(part, p.data.data(), p.data.size());
        if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
        if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
      }
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // The explicit size lets the body hold zero bytes, which a length taken from the C string
      // would cut short.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    }
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  std::string url = request.url;
  bool post = request.method == HttpRequest::Method::Post;
  // The same handle serves every hop, so options set earlier, such as GET after a POST, persist.
  for (int hop = 0;; ++hop) {
    const std::string origin = urlOrigin(url);
    if (origin.empty()) {
      result.error = "Only http and https addresses are allowed";
      return result;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_slist* raw = nullptr;
    // An empty `privateOrigin` never matches, so no private header is sent then.
    if (!request.privateOrigin.empty() && origin == request.privateOrigin)
      for (const auto& [name, value] : request.privateHeaders)
        raw = curl_slist_append(raw, (name + ": " + value).c_str());
    for (const auto& [name, value] : request.headers) raw = curl_slist_append(raw, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before larger bodies.
    raw = curl_slist_append(raw, "Expect:");
    // Owns this hop's list through the perform; the next hop sets a new list.
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, raw);
    errbuf[0] = 0;

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
      result.body.clear();
      long requestBytes = 0;
      // True only when libcurl reports zero request bytes sent; a failed getinfo counts as sent.
      result.notSent = curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK && requestBytes == 0;
      // Own aborts are checked before libcurl's code, which then only says "aborted" or "write
      // error".
      if (t.cancelled) {
        result.cancelled = true;
        result.error = CancelledText;
      } else if (t.timedOut) {
        result.timedOut = true;
        result.error = readTimeoutText(request.readTimeoutMs);
      } else if (!t.refused.empty()) {
        result.tooLarge = true;
        result.error = t.refused;
      } else {
        // libcurl's connect timeout also counts as timed out.
        result.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        result.error = errbuf[0] ? trimLineEnd(errbuf) : curl_easy_strerror(rc);
      }
      return result;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    char* next = nullptr;
    // A redirect status without a Location target is returned as an ordinary answer.
    if (request.followRedirects && isRedirect(result.status) &&
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next && *next) {
      // `hop` starts at 0, so with MaxRedirects 10, ten redirects are followed and the eleventh
      // fails.
      if (hop + 1 > MaxRedirects) {
        result.status = 0;
        result.error = "Too many redirects";
        return result;
      }
      if (isInsecureRedirect(url, next)) {
        result.status = 0;
        result.body.clear();
        result.error = InsecureRedirectText;
        return result;
      }
      url = next;
      // 307 and 308 repeat the POST with its body; any other redirect continues as GET.
      if (post && result.status != 307 && result.status != 308) {
        post = false;
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      }
      // Cleared so a redirect's body and headers never mix into the final answer.
      result.body.clear();
      result.statusLine.clear();
      result.contentType.clear();
      result.status = 0;
      continue;
    }
    result.answered = true;
    // A 4xx or 5xx is still answered, yet carries an error: its status line, or "HTTP status N"
    // when no status line came.
    if (result.status >= 400)
      result.error = result.statusLine.empty() ? "HTTP status " + std::to_string(result.status) : result.statusLine;
    return result;
  }
}

// Timing and logging happen only when service debug logging is on; an exchange with no answer logs
// status 0.
HttpResult performRequest(const HttpRequest& request) {
  const auto started = Clock::now();
  HttpResult result = exchange(request);
  if (logging::enabled(logging::Area::Service, logging::Level::Debug)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    logging::write(logging::Area::Service, logging::Level::Debug,
                   logging::requestLine(request.method == HttpRequest::Method::Post ? "POST" : "GET", request.url,
                                        result.answered ? result.status : 0, result.error, ms));
  }
  return result;
}

}  // namespace tavirel
