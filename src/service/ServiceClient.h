#pragma once
// The lending service's wire protocol: header sets, body kinds, the answer
// envelope and one function per endpoint.
//
// Every operation works on a ServiceContext, a value snapshot of the session's
// address and credentials. Workers on background threads must be given a
// snapshot taken on the UI thread (TPagoraLib::context()) and never read the
// session itself, whose credentials the UI thread may change at any time.
//
// Operations block until the exchange is over and never throw for a failed
// exchange: a failure comes back as an envelope {"code":"500","msg": prefix +
// failure text}, exactly like a refusal of the service.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpClient.h"
#include "Json.h"

namespace tavirel {

inline constexpr const char* PartnerId = "552";
// The service no longer takes the member's sign-in ("Auth Failed"), from any
// request: what the member is told. The cause is not known, only likely.
inline constexpr const char* SignInInvalidText =
    "Sesi masuk anda sudah tidak berlaku (akun dipakai di perangkat lain, atau sesi berakhir). "
    "Silakan masuk kembali; buku yang belum sampai ke server akan dikirim setelah anda masuk.";
inline constexpr const char* PlatformName = "WIN";
// This client's build number as the service knows it.
inline constexpr const char* ClientBuild = "4";
inline constexpr long VersionReadTimeoutMs = 30000;
inline constexpr long DownloadTimeoutMs = 60000;
// Longest answers taken in; a longer one ends as a failed exchange.
inline constexpr std::int64_t MaxAnswerBytes = 16 << 20;
inline constexpr std::int64_t MaxAnnotationBytes = 16 << 20;
inline constexpr std::int64_t MaxBookBytes = std::int64_t{1} << 30;

// The service's base address: the environment variable TAVIREL_SERVICE_URL
// when set, else the address built in (none unless the build names one: then
// empty, and every request fails without leaving the machine). No trailing slash.
std::string serviceBaseUrl();

// What a failed exchange means for the member, in their words, with what they
// can do; the technical detail (`code`, the status or the transfer's own
// text) follows in brackets for support.
std::string networkFailureText(const HttpResult& r, std::string_view code);
// Extra trusted certificates for the service (PEM file) from the environment
// variable TAVIREL_CA_BUNDLE; empty when not set.
std::string serviceCaFile();

struct ServiceContext {
  std::string baseUrl;
  std::string devUUID;
  std::string userId;
  std::string token;
  std::string userLevel;
  // A set flag cuts the exchange short (e.g. TaskHandle::stopFlag()).
  const std::atomic<bool>* cancel = nullptr;
  std::string caFile;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

enum class HeaderSet {
  Full,     // CLIENTID, OS, UUID, KEY, USERID, USERLEVEL
  Device,   // CLIENTID, OS, UUID
  Partner,  // CLIENTID, OS
  None,
};

// The headers of a set in their order; a header with an empty value is left out.
// Requests send them only to the origin of the base address.
Fields headerSet(const ServiceContext& ctx, HeaderSet set);

// name=value pairs joined by "&", form-URL-encoded as UTF-8 (space as "+").
std::string formEncode(const Fields& fields);

// {"code":"500","msg": prefix + text}; text that is not valid UTF-8 is
// repaired so the envelope can always be written out again.
Json failureEnvelope(std::string_view prefix, std::string_view text);

// The answer body as UTF-8, decoded by the charset the content type declares
// (UTF-8 when none; ISO-8859-1 and windows-1252 are converted).
std::string decodeText(std::string body, std::string_view contentType);

// The envelope of one exchange: the parsed answer object, or the failure
// envelope (no answer, HTTP error status, answer not a JSON object).
Json envelopeOf(const HttpResult& result, std::string_view errorPrefix);

namespace service {

// --- Start-up -------------------------------------------------------------
// POST /api/wl/checkAppVersion, no headers; its no-progress limit (no answer
// byte for that long) is given here. Every other exchange has the default
// connect and no-progress limits of HttpRequest; the book download its own.
Json checkAppVersionRequest(const ServiceContext& ctx, long readTimeoutMs = VersionReadTimeoutMs);
// GET /api/wl/mitra, device headers. The request alone; TPagoraLib::keepClientJson
// keeps the answer and patches the style sheet.
Json getClientJson(const ServiceContext& ctx);

// --- Account --------------------------------------------------------------
Json LoginRequest(const ServiceContext& ctx, const std::string& Username, const std::string& Password);
Json Logoutrequest(const ServiceContext& ctx);
Json ForgotPasswordRequest(const ServiceContext& ctx, const std::string& Username);

// --- Catalogue ------------------------------------------------------------
Json BannerRequest(const ServiceContext& ctx);
Json CategoryRequest(const ServiceContext& ctx);
Json HomeRequest(const ServiceContext& ctx, int Page);
Json HomeDetailRequest(const ServiceContext& ctx, const std::string& id_homepage);
Json CategoryContentRequest(const ServiceContext& ctx, const std::string& id_dept, const std::string& id_kategori);
Json SubCategoryContentRequest(const ServiceContext& ctx, const std::string& id_dept,
                               const std::string& id_sub_kategori);
// chartType "topRead", "lastRead" or "lastView", compared exactly; any other
// name sends nothing and gives a failure envelope.
Json ChartContentRequest(const ServiceContext& ctx, const std::string& chartType, int page);
Json DetailContentRequest(const ServiceContext& ctx, const std::string& id_konten);
Json SearchContentRequest(const ServiceContext& ctx, const std::string& field, const std::string& keyword,
                          int page);
Json SearchKalimatRequest(const ServiceContext& ctx, const std::string& keyword, int page);
// The search a page asks for: field "Kalimat" searches the books' text,
// every other field goes to the catalogue search unchanged.
inline constexpr const char* KalimatField = "Kalimat";
Json SearchRequest(const ServiceContext& ctx, const std::string& field, const std::string& keyword, int page);

// --- Lending --------------------------------------------------------------
Json ReadPermissionRequest(const ServiceContext& ctx, const std::string& id_konten);
Json BookReturnRequest(const ServiceContext& ctx, const std::string& id_baca, const std::string& id_konten,
                       const std::string& page_index);
// The same exchange, unjudged: lets the caller tell a refusal from an answer
// that never came or came cut off (the return may then have reached the service).
HttpResult BookReturnExchange(const ServiceContext& ctx, const std::string& id_baca, const std::string& id_konten,
                              const std::string& page_index);
// JSON bodies, sent as given (compact text of the annotation document / copy log).
Json SaveAnnotationRequest(const ServiceContext& ctx, const std::string& JSONString);
Json SaveCopyText(const ServiceContext& ctx, const std::string& JSonString);
Json UpdateReadStatusRequest(const ServiceContext& ctx, const std::string& id_baca, const std::string& status);

// The book file: GET base + "/pc/pgr/" + nama_pc_file, no custom headers,
// 60000 ms connect and read time-outs, redirects followed, at most
// MaxBookBytes and never more than the answer announces. `progress` runs on
// the calling thread. The body is the book; the caller judges the status.
HttpResult downloadBookFile(const ServiceContext& ctx, const std::string& nama_pc_file,
                            const ProgressFn& progress = {});
// The stored annotation document: GET of the full address `file_anotasi`,
// with the full header set only while it is on the service's origin,
// redirects followed. Write it out only when
// succeeded(): a failed download must not replace saved annotations.
HttpResult downloadAnnotations(const ServiceContext& ctx, const std::string& url, const ProgressFn& progress = {});

// --- Registration ---------------------------------------------------------
// POST /api/wl/executeRegistration, partner headers, multipart: "data" (the
// registration object's JSON text, application/json; charset=utf-8), then the
// identity photo as "foto_identitas" and the profile photo as "photo", each
// with its file name and a content type from its extension.
// A failed exchange gives code "500" with the failure text alone; an answer
// that is not a JSON object gives an empty object (no `code`), which the
// window reports as a lost connection.
Json RegistrationRequest(const ServiceContext& ctx, const std::string& dataJson, const std::string& identityPhotoPath,
                         const std::string& profilePhotoPath);

enum class RegionLevel { Provinsi, Kota, Kecamatan, Kelurahan };
struct RegionEntry {
  std::string nama;
  std::string id;
};
struct RegionList {
  bool ok = false;
  std::string error;  // failure text when !ok
  std::vector<RegionEntry> entries;  // in the answer's order
};
// GET /api/generic/provinsi, or /api/generic/{kota,kecamatan,kelurahan}/<parentId>;
// no headers, no envelope: every element of `data` gives its `nama` and `id`.
RegionList RegionListRequest(const ServiceContext& ctx, RegionLevel level, const std::string& parentId = {});
std::string regionPath(RegionLevel level, const std::string& parentId);

}  // namespace service
}  // namespace tavirel
