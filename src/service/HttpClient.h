#pragma once
// One blocking HTTP exchange: a value-type request in, a plain result out.
// Every call uses a handle of its own; nothing (connection, cookies, headers)
// is carried from one exchange to the next.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavirel {

// Bytes of the answer body received so far and expected in all (0 when the
// answer does not say).
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

struct MimePart {
  std::string name;
  std::string data;         // the part's bytes
  std::string fileName;     // sent as the part's file name when not empty
  std::string contentType;  // empty: none given
};

inline constexpr long DefaultConnectTimeoutMs = 15000;
inline constexpr long DefaultNoProgressTimeoutMs = 30000;

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  // Sent in this order, after the library's own Host and Accept lines and
  // after `privateHeaders`.
  std::vector<std::pair<std::string, std::string>> headers;
  // Identity and credentials: sent only to an address whose origin (see
  // urlOrigin) is `privateOrigin`, and so never along a redirect elsewhere.
  std::vector<std::pair<std::string, std::string>> privateHeaders;
  std::string privateOrigin;
  std::string body;                 // POST body when `multipart` is empty
  std::vector<MimePart> multipart;  // non-empty: multipart/form-data body
  // 0 means no limit. By default every exchange has both limits, so that a
  // service that accepts and never answers cannot hold a chain forever.
  long connectTimeoutMs = DefaultConnectTimeoutMs;
  // Gives up when no answer byte has arrived for this long.
  long readTimeoutMs = DefaultNoProgressTimeoutMs;
  // Redirects are followed hop by hop (at most MaxRedirects), to http and
  // https addresses only; a 303, and a 301/302 after a POST, go on as GET.
  bool followRedirects = false;
  // An answer body longer than this (or announcing more) ends the exchange
  // as a failure. 0 means no limit.
  std::int64_t maxBodyBytes = 0;
  // Set from another thread to cut the exchange short.
  const std::atomic<bool>* cancel = nullptr;
  // Called on the calling thread while the answer arrives.
  ProgressFn progress;
  // Extra trusted certificates (PEM file); empty: the system's store only.
  std::string caFile;
};

struct HttpResult {
  // An answer arrived (any status). When false, `error` says why.
  bool answered = false;
  long status = 0;
  std::string statusLine;  // e.g. "HTTP/1.1 503 Service Unavailable"
  std::string contentType;
  std::string body;
  std::string error;
  bool cancelled = false;
  bool timedOut = false;
  bool tooLarge = false;
  // No byte of the request left this machine (no connection, a name that
  // does not resolve, TLS refused before sending): the service never saw it.
  bool notSent = false;

  // An answer with a 2xx status.
  bool succeeded() const { return answered && status >= 200 && status < 300; }
};

// Texts of the failures this client makes up itself.
inline constexpr const char* CancelledText = "Request cancelled";
std::string readTimeoutText(long ms);
std::string tooLargeText(std::int64_t limit);

inline constexpr int MaxRedirects = 10;

// "scheme://host:port" in lower case with the port always written, for http
// and https addresses; empty for anything else or an address that does not
// parse. Two addresses are the same origin when their origins are equal.
std::string urlOrigin(const std::string& url);

// A redirect from https to anything but https: never followed, the rest of
// the exchange could be read and changed on the way. (Schemes other than
// http and https are refused on every hop anyway.)
bool isInsecureRedirect(const std::string& from, const std::string& to);
inline constexpr const char* InsecureRedirectText = "Redirect from https to http refused";

HttpResult performRequest(const HttpRequest& request);

}  // namespace tavirel
