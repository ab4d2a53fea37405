/*
 * Builds and sends the lending service's requests and turns each answer into a JSON envelope. Most
 * endpoint functions pick an Endpoint record and call a helper (getJson, postForm or postJson).
 * The helper builds the request through baseRequest, sends it with performRequest and passes the
 * result to envelopeOf. envelopeOf returns the parsed answer object, or a failure envelope that
 * starts with the record's prefix. The downloads and the region lists skip the envelope and return
 * the raw result or their own list. Calls share no state: each request is built only from the
 * ServiceContext it is given and from constants.
 */
#include "ServiceClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Utf8.h"

#ifndef TAVIREL_SERVICE_URL
#define TAVIREL_SERVICE_URL ""
#endif

namespace tavirel {
namespace {

// Removes every trailing slash, so "B//" becomes "B". The endpoint paths all start with "/", so
// base and path then join with exactly one slash.
std::string trimSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Lowers each byte through std::tolower. The unsigned char cast keeps bytes above 0x7F from
// reaching tolower as negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Characters that cannot stand in a URL path are percent-encoded; "/" and
// existing escapes are kept.
std::string escapePath(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Escaped here are control bytes, space, DEL and each byte of a multi-byte UTF-8 sequence: a
    // space becomes "%20" and the byte 0xC3 becomes "%C3". "%" is not in the list, which is why
    // existing escapes pass through unchanged.
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}#?").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One service endpoint: its path below the base address, its verb and which header set goes with
// it. The prefix is put in front of the failure text of any failure envelope that its requests
// produce.
struct Endpoint {
  const char* path;
  HttpRequest::Method method;
  HeaderSet headers;
  const char* prefix;
};

using M = HttpRequest::Method;

// Fields common to every request. MaxAnswerBytes is only the default limit, and the download
// functions raise it after this call. Only the cancel pointer is copied, so a flag set on another
// thread stops this exchange.
HttpRequest baseRequest(const ServiceContext& ctx, M method, const std::string& url, HeaderSet set) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  // Identity and credentials go to the service's own origin and nowhere else.
  r.privateHeaders = headerSet(ctx, set);
  r.privateOrigin = urlOrigin(ctx.baseUrl);
  r.maxBodyBytes = MaxAnswerBytes;
  r.cancel = ctx.cancel;
  r.caFile = ctx.caFile;
  return r;
}

// The path is appended unescaped; the Endpoint paths are fixed text.
std::string endpointUrl(const ServiceContext& ctx, const char* path) { return trimSlashes(ctx.baseUrl) + path; }

// A GET with the endpoint's headers and no body; any failure envelope carries the endpoint's
// prefix.
Json getJson(const ServiceContext& ctx, const Endpoint& e) {
  return envelopeOf(performRequest(baseRequest(ctx, M::Get, endpointUrl(ctx, e.path), e.headers)), e.prefix);
}

// Returns the unjudged HttpResult, so a caller such as BookReturnExchange can tell a refusal from
// a lost or cut answer.
HttpResult postFormExchange(const ServiceContext& ctx, const Endpoint& e, const Fields& fields,
                            long readTimeoutMs = DefaultNoProgressTimeoutMs) {
  HttpRequest r = baseRequest(ctx, M::Post, endpointUrl(ctx, e.path), e.headers);
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // Fields keep their given order: {{"user","a b"},{"pass","x&y"}} becomes "user=a+b&pass=x%26y".
  r.body = formEncode(fields);
  r.readTimeoutMs = readTimeoutMs;
  return performRequest(r);
}

Json postForm(const ServiceContext& ctx, const Endpoint& e, const Fields& fields,
              long readTimeoutMs = DefaultNoProgressTimeoutMs) {
  return envelopeOf(postFormExchange(ctx, e, fields, readTimeoutMs), e.prefix);
}

// The JSON text goes out exactly as given, neither parsed nor re-encoded here.
Json postJson(const ServiceContext& ctx, const Endpoint& e, const std::string& jsonText) {
  HttpRequest r = baseRequest(ctx, M::Post, endpointUrl(ctx, e.path), e.headers);
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.body = jsonText;
  return envelopeOf(performRequest(r), e.prefix);
}

// Each record's prefix starts the msg of its failure envelopes; an empty prefix leaves the failure
// text on its own.
const Endpoint CheckAppVersion{"/api/wl/checkAppVersion", M::Post, HeaderSet::None, "#301 "};
const Endpoint Mitra{"/api/wl/mitra", M::Get, HeaderSet::Device, "#355 "};
const Endpoint ExecuteLogin{"/api/wl/executeLogin", M::Post, HeaderSet::Device, " #387 "};
const Endpoint ListBanner{"/api/wl/listBanner", M::Get, HeaderSet::Full, "#410 "};
const Endpoint Menu{"/api/wl/menu", M::Get, HeaderSet::Full, "#431 "};
const Endpoint ListHomepage{"/api/wl/listHomepage", M::Post, HeaderSet::Full, "#457 "};
const Endpoint ListHomepageDetail{"/api/wl/listHomepageDetail", M::Post, HeaderSet::Full, "#484 "};
const Endpoint ListContentCategory{"/api/wl/listContentCategory", M::Post, HeaderSet::Full, "#512 "};
const Endpoint ListContentSubCategory{"/api/wl/listContentSubCategory", M::Post, HeaderSet::Full, "#540 "};
const Endpoint ListTopRead{"/api/wl/listTopRead", M::Post, HeaderSet::Full, "#527 "};
const Endpoint ListLastRead{"/api/wl/listLastRead", M::Post, HeaderSet::Full, "#527 "};
const Endpoint ListLastView{"/api/wl/listLastView", M::Post, HeaderSet::Full, "#527 "};
const Endpoint DetailKonten{"/api/wl/detailKonten", M::Post, HeaderSet::Full, ""};
const Endpoint Searching{"/api/wl/searching", M::Post, HeaderSet::Full, ""};
const Endpoint SearchingKalimat{"/api/wl/searchingKalimat", M::Post, HeaderSet::Full, ""};
const Endpoint RequestBaca{"/api/wl/requestBaca", M::Post, HeaderSet::Full, ""};
const Endpoint BookReturn{"/api/wl/bookReturn", M::Post, HeaderSet::Full, ""};
const Endpoint SaveAnotasi{"/api/wl/saveAnotasi", M::Post, HeaderSet::Full, ""};
const Endpoint CopyText{"/api/wl/copyText", M::Post, HeaderSet::Full, ""};
const Endpoint ForgotPassword{"/api/wl/forgotPassword", M::Post, HeaderSet::Device, ""};
const Endpoint UpdateReadStatus{"/api/wl/updateReadStatus", M::Post, HeaderSet::Full, ""};
const Endpoint ExecuteLogout{"/api/wl/executeLogout", M::Post, HeaderSet::Full, ""};
const Endpoint ExecuteRegistration{"/api/wl/executeRegistration", M::Post, HeaderSet::Partner, ""};

std::string photoType(const std::string& path) {
  // With no dot, npos is clamped by std::min to path.size(), so ext is empty and the type is
  // application/octet-stream. "ID.JPG" lowers to ".jpg" and gives image/jpeg. Only the last dot
  // counts, even when it sits in a folder name.
  std::string ext = lower(path.substr(std::min(path.size(), path.find_last_of('.'))));
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

std::string baseName(const std::string& path) {
  // Both slash kinds count as separators, so C:\scan\id.png gives "id.png"; a path with neither is
  // returned whole.
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Reads the file as raw bytes. Returns false when the file cannot be opened or the stream's bad
// bit is set after reading. An empty file gives true with out empty.
bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

// The answer is judged first: any answer, even one under 400, gets a server sentence. Only when no
// answer came do notSent, timedOut and tooLarge choose the sentence, checked in that order.
std::string networkFailureText(const HttpResult& r, std::string_view code) {
  std::string sentence, detail = r.error;
  if (r.answered) {
    // An answer replaces the transfer's error text with its status line, or with "HTTP " and the
    // number when that line is empty.
    detail = r.statusLine.empty() ? "HTTP " + std::to_string(r.status) : r.statusLine;
    if (r.status >= 500) sentence = "Server sedang tidak dapat melayani. Coba lagi beberapa saat lagi.";
    else if (r.status >= 400) sentence = "Server menolak permintaan ini. Jika terus terjadi, hubungi perpustakaan.";
    else sentence = "Jawaban server tidak lengkap. Coba lagi.";
  } else if (r.notSent) {
    sentence = "Tidak dapat terhubung ke server. Periksa koneksi internet anda, lalu coba lagi.";
  } else if (r.timedOut) {
    sentence = "Server tidak menjawab tepat waktu. Coba lagi beberapa saat lagi.";
  } else if (r.tooLarge) {
    sentence = "Jawaban server terlalu besar dan tidak diterima. Hubungi perpustakaan.";
  } else {
    sentence = "Koneksi ke server terputus. Coba lagi.";
  }
  std::string tail(code);
  // With code "E7" and a 503 answer without a status line, the tail is "E7: HTTP 503". When both
  // parts are empty, the sentence stands alone without brackets.
  if (!detail.empty()) tail += (tail.empty() ? "" : ": ") + detail;
  return tail.empty() ? sentence : sentence + " (" + tail + ")";
}

std::string serviceBaseUrl() {
  const char* env = std::getenv("TAVIREL_SERVICE_URL");
  // A variable that is set but empty counts as unset, so the built-in address is used; either way
  // trailing slashes are removed.
  return trimSlashes(env && *env ? env : TAVIREL_SERVICE_URL);
}

std::string serviceCaFile() {
  const char* env = std::getenv("TAVIREL_CA_BUNDLE");
  return env ? env : "";
}

Fields headerSet(const ServiceContext& ctx, HeaderSet set) {
  Fields all{{"CLIENTID", PartnerId}, {"OS", PlatformName},   {"UUID", ctx.devUUID},
             {"KEY", ctx.token},      {"USERID", ctx.userId}, {"USERLEVEL", ctx.userLevel}};
  // Each set is a leading part of the list above: Full takes all six, Device the first three,
  // Partner the first two and None none. A header whose value is empty, such as KEY while
  // ctx.token is empty, is dropped rather than sent empty.
  size_t count = set == HeaderSet::Full ? 6 : set == HeaderSet::Device ? 3 : set == HeaderSet::Partner ? 2 : 0;
  Fields out;
  for (size_t i = 0; i < count; ++i)
    if (!all[i].second.empty()) out.push_back(all[i]);
  return out;
}

std::string formEncode(const Fields& fields) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  auto encode = [&](const std::string& s) {
    for (unsigned char c : s) {
      // Letters, digits and "-._*" pass and a space becomes "+". Every other byte, each byte of a
      // UTF-8 sequence included, becomes %XX in upper-case hex, so "é" (C3 A9) gives "%C3%A9".
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '&';
    encode(fields[i].first);
    out += '=';
    encode(fields[i].second);
  }
  return out;
}

Json failureEnvelope(std::string_view prefix, std::string_view text) {
  Json j = Json::object();
  // The code is the string "500", not a number, so code checks that compare text treat it like a
  // refusal from the service.
  j["code"] = "500";
  j["msg"] = toValidUtf8(std::string(prefix) + std::string(text));
  return j;
}

std::string decodeText(std::string body, std::string_view contentType) {
  std::string ct = lower(contentType);
  // The content type is lowered first, so "Charset=UTF-8" is found too; a type with no charset
  // keeps the body as it came.
  auto at = ct.find("charset=");
  if (at == std::string::npos) return body;
  std::string cs = ct.substr(at + 8);
  // The value ends at ";", a space or a tab, and then loses its quotes: "text/html;
  // charset="ISO-8859-1"; x=1" gives "iso-8859-1". Any name not listed below, UTF-8 included,
  // returns the body unchanged.
  cs = cs.substr(0, cs.find_first_of("; \t"));
  cs.erase(std::remove(cs.begin(), cs.end(), '"'), cs.end());
  // The flag is false for the ISO-8859-1 names and true for the windows-1252 names.
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "iso8859-1") return singleByteToUtf8(body, false);
  if (cs == "windows-1252" || cs == "cp1252") return singleByteToUtf8(body, true);
  return body;
}

Json envelopeOf(const HttpResult& result, std::string_view errorPrefix) {
  // No answer, or a status of 400 or more, gives the failure envelope with the transfer's error
  // text. Statuses under 400 are parsed even when they are not 200.
  if (!result.answered || result.status >= 400) return failureEnvelope(errorPrefix, result.error);
  Json j = parseObject(decodeText(result.body, result.contentType));
  // A parse result other than an object, an array for instance, also becomes a failure envelope.
  if (!j.is_object()) return failureEnvelope(errorPrefix, "The service's answer is not a JSON object");
  return j;
}

namespace service {

Json checkAppVersionRequest(const ServiceContext& ctx, long readTimeoutMs) {
  // The caller's readTimeoutMs replaces the default no-progress limit for this request only.
  return postForm(ctx, CheckAppVersion, {{"kode", "PGR58216c4"}, {"os", PlatformName}, {"versi", ClientBuild}},
                  readTimeoutMs);
}

Json getClientJson(const ServiceContext& ctx) { return getJson(ctx, Mitra); }

Json LoginRequest(const ServiceContext& ctx, const std::string& Username, const std::string& Password) {
  // The device UUID goes in the body as well as in the UUID header.
  return postForm(ctx, ExecuteLogin, {{"user", Username}, {"pass", Password}, {"uuid", ctx.devUUID}});
}

// The user id comes from the context; an empty one is still sent, as an empty field.
Json Logoutrequest(const ServiceContext& ctx) { return postForm(ctx, ExecuteLogout, {{"id_user", ctx.userId}}); }

Json ForgotPasswordRequest(const ServiceContext& ctx, const std::string& Username) {
  return postForm(ctx, ForgotPassword, {{"username", Username}});
}

Json BannerRequest(const ServiceContext& ctx) { return getJson(ctx, ListBanner); }

Json CategoryRequest(const ServiceContext& ctx) { return getJson(ctx, Menu); }

Json HomeRequest(const ServiceContext& ctx, int Page) {
  // The limit is fixed at 10, and the page number is sent as decimal text without a range check.
  return postForm(ctx, ListHomepage, {{"page", std::to_string(Page)}, {"limit", "10"}});
}

Json HomeDetailRequest(const ServiceContext& ctx, const std::string& id_homepage) {
  // Only page 1 of a homepage section is ever asked for.
  return postForm(ctx, ListHomepageDetail, {{"id_homepage", id_homepage}, {"page", "1"}});
}

Json CategoryContentRequest(const ServiceContext& ctx, const std::string& id_dept, const std::string& id_kategori) {
  return postForm(ctx, ListContentCategory, {{"id_dept", id_dept}, {"id_kategori", id_kategori}});
}

Json SubCategoryContentRequest(const ServiceContext& ctx, const std::string& id_dept,
                               const std::string& id_sub_kategori) {
  return postForm(ctx, ListContentSubCategory, {{"id_dept", id_dept}, {"id_sub_kategori", id_sub_kategori}});
}

Json ChartContentRequest(const ServiceContext& ctx, const std::string& chartType, int page) {
  // Names are compared exactly, so "TopRead" matches nothing, and an unmatched name returns before
  // any request is built.
  const Endpoint* e = chartType == "topRead"    ? &ListTopRead
                      : chartType == "lastRead" ? &ListLastRead
                      : chartType == "lastView" ? &ListLastView
                                                : nullptr;
  if (!e) return failureEnvelope("#527 ", "Unknown chart: " + chartType);
  return postForm(ctx, *e, {{"page", std::to_string(page)}});
}

Json DetailContentRequest(const ServiceContext& ctx, const std::string& id_konten) {
  return postForm(ctx, DetailKonten, {{"id_konten", id_konten}});
}

Json SearchContentRequest(const ServiceContext& ctx, const std::string& field, const std::string& keyword,
                          int page) {
  return postForm(ctx, Searching, {{"page", std::to_string(page)}, {"keyword", keyword}, {"field", field}});
}

Json SearchKalimatRequest(const ServiceContext& ctx, const std::string& keyword, int page) {
  return postForm(ctx, SearchingKalimat, {{"page", std::to_string(page)}, {"keyword", keyword}});
}

Json SearchRequest(const ServiceContext& ctx, const std::string& field, const std::string& keyword, int page) {
  // The comparison is exact and case-sensitive: "kalimat" goes to the catalogue search as a field
  // value.
  return field == KalimatField ? SearchKalimatRequest(ctx, keyword, page)
                               : SearchContentRequest(ctx, field, keyword, page);
}

Json ReadPermissionRequest(const ServiceContext& ctx, const std::string& id_konten) {
  return postForm(ctx, RequestBaca, {{"id_konten", id_konten}});
}

Json BookReturnRequest(const ServiceContext& ctx, const std::string& id_baca, const std::string& id_konten,
                       const std::string& page_index) {
  // Judges the very exchange BookReturnExchange sends. BookReturn's prefix is empty, so failure
  // text stands alone.
  return envelopeOf(BookReturnExchange(ctx, id_baca, id_konten, page_index), BookReturn.prefix);
}

HttpResult BookReturnExchange(const ServiceContext& ctx, const std::string& id_baca, const std::string& id_konten,
                              const std::string& page_index) {
  return postFormExchange(ctx, BookReturn,
                          {{"id_konten", id_konten}, {"id_baca", id_baca}, {"page_index", page_index}});
}

Json SaveAnnotationRequest(const ServiceContext& ctx, const std::string& JSONString) {
  return postJson(ctx, SaveAnotasi, JSONString);
}

Json SaveCopyText(const ServiceContext& ctx, const std::string& JSonString) {
  return postJson(ctx, CopyText, JSonString);
}

Json UpdateReadStatusRequest(const ServiceContext& ctx, const std::string& id_baca, const std::string& status) {
  return postForm(ctx, UpdateReadStatus, {{"id_baca", id_baca}, {"status", status}});
}

HttpResult downloadBookFile(const ServiceContext& ctx, const std::string& nama_pc_file, const ProgressFn& progress) {
  // The name is escaped with its slashes kept, so "a b/c.pgr" becomes "/pc/pgr/a%20b/c.pgr". No
  // member headers are sent, even on the service's origin.
  HttpRequest r = baseRequest(ctx, M::Get, trimSlashes(ctx.baseUrl) + "/pc/pgr/" + escapePath(nama_pc_file),
                              HeaderSet::None);
  r.connectTimeoutMs = DownloadTimeoutMs;
  r.readTimeoutMs = DownloadTimeoutMs;
  r.followRedirects = true;
  // Set after baseRequest, so the 1 GiB book limit replaces the 16 MiB default.
  r.maxBodyBytes = MaxBookBytes;
  r.progress = progress;
  return performRequest(r);
}

// The address is used as given, neither joined to the base address nor escaped. The Full headers
// are limited by baseRequest's private origin.
HttpResult downloadAnnotations(const ServiceContext& ctx, const std::string& url, const ProgressFn& progress) {
  // An address on another origin is fetched without the member's headers.
  HttpRequest r = baseRequest(ctx, M::Get, url, HeaderSet::Full);
  // The stored file may sit behind a redirect of the service's storage.
  r.followRedirects = true;
  r.maxBodyBytes = MaxAnnotationBytes;
  r.progress = progress;
  return performRequest(r);
}

Json RegistrationRequest(const ServiceContext& ctx, const std::string& dataJson, const std::string& identityPhotoPath,
                         const std::string& profilePhotoPath) {
  // No Content-Type header is added here; each multipart part carries its own type.
  HttpRequest r = baseRequest(ctx, M::Post, endpointUrl(ctx, ExecuteRegistration.path), ExecuteRegistration.headers);
  r.multipart.push_back({"data", dataJson, "", "application/json; charset=utf-8"});
  const std::pair<const char*, const std::string*> photos[] = {{"foto_identitas", &identityPhotoPath},
                                                               {"photo", &profilePhotoPath}};
  // Identity photo first, then profile photo. The first file that cannot be read returns at once,
  // before anything is sent, with "Cannot read the file " and its path as the whole msg.
  for (const auto& [name, path] : photos) {
    MimePart p{name, {}, baseName(*path), photoType(*path)};
    if (!readWhole(*path, p.data)) return failureEnvelope("", "Cannot read the file " + *path);
    r.multipart.push_back(std::move(p));
  }
  HttpResult res = performRequest(r);
  // Failures get an empty prefix, unlike the endpoint helpers. An answer that is not an object
  // becomes an empty object with no code, not a failure envelope.
  if (!res.answered || res.status >= 400) return failureEnvelope("", res.error);
  Json j = parseObject(decodeText(res.body, res.contentType));
  return j.is_object() ? j : Json::object();
}

// Provinsi ignores parentId. The other levels append it escaped, so an id containing a space is
// sent as "%20".
std::string regionPath(RegionLevel level, const std::string& parentId) {
  switch (level) {
    case RegionLevel::Provinsi: return "/api/generic/provinsi";
    case RegionLevel::Kota: return "/api/generic/kota/" + escapePath(parentId);
    case RegionLevel::Kecamatan: return "/api/generic/kecamatan/" + escapePath(parentId);
    case RegionLevel::Kelurahan: return "/api/generic/kelurahan/" + escapePath(parentId);
  }
  // Reached only for a value outside the four enumerators; the empty path then asks for the base
  // address itself.
  return {};
}

RegionList RegionListRequest(const ServiceContext& ctx, RegionLevel level, const std::string& parentId) {
  RegionList out;
  // No headers and no envelope judgement: only the transfer and the HTTP status are checked before
  // the body is read.
  HttpResult res = performRequest(
      baseRequest(ctx, M::Get, trimSlashes(ctx.baseUrl) + regionPath(level, parentId), HeaderSet::None));
  if (!res.answered || res.status >= 400) {
    // The transfer's error text is repaired to valid UTF-8 so it can be shown or written out.
    out.error = toValidUtf8(res.error);
    return out;
  }
  Json j = parseObject(decodeText(res.body, res.contentType));
  if (!j.is_object()) {
    out.error = "The service's answer is not a JSON object";
    return out;
  }
  // ok is set as soon as the answer is an object, even when "data" yields no entries; each entry
  // is stored as name, then id.
  out.ok = true;
  for (const Json& item : jarr(j, "data")) out.entries.push_back({jstr(item, "nama"), jstr(item, "id")});
  return out;
}

}  // namespace service
}  // namespace tavirel
