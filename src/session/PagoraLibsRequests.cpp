// The session's request operations: thin wrappers over the service client on
// a snapshot of the session's address and credentials.
#include <exception>

#include "PagoraLibs.h"
#include "Text.h"

namespace tavirel {

// Builds a fresh snapshot on each call: the address and CA file come from serviceBaseUrl() and
// serviceCaFile(), the device id and credentials from the session's fields as they stand at that
// moment.
ServiceContext TPagoraLib::context() const {
  ServiceContext c;
  c.baseUrl = serviceBaseUrl();
  c.devUUID = DevUUID;
  c.userId = FUserId;
  c.token = FToken;
  c.userLevel = FUserLevel;
  c.caFile = serviceCaFile();
  return c;
}

// Every wrapper below takes its own context() at the call and passes its arguments on unchanged to
// the service function of the same name, returning that function's answer; none of them stores the
// answer in the session's cached fields.
Json TPagoraLib::checkAppVersionRequest() const { return service::checkAppVersionRequest(context()); }
// The credentials read here are those held before this sign-in, and this wrapper never sets
// FUserId or FToken from the answer.
Json TPagoraLib::LoginRequest(const std::string& Username, const std::string& Password) const {
  return service::LoginRequest(context(), Username, Password);
}
Json TPagoraLib::Logoutrequest() const { return service::Logoutrequest(context()); }
Json TPagoraLib::ForgotPasswordRequest(const std::string& Username) const {
  return service::ForgotPasswordRequest(context(), Username);
}
Json TPagoraLib::BannerRequest() const { return service::BannerRequest(context()); }
Json TPagoraLib::CategoryRequest() const { return service::CategoryRequest(context()); }
// Page numbers go through with no range check here.
Json TPagoraLib::HomeRequest(int Page) const { return service::HomeRequest(context(), Page); }
Json TPagoraLib::HomeDetailRequest(const std::string& id_homepage) const {
  return service::HomeDetailRequest(context(), id_homepage);
}
Json TPagoraLib::CategoryContentRequest(const std::string& id_dept, const std::string& id_kategori) const {
  return service::CategoryContentRequest(context(), id_dept, id_kategori);
}
Json TPagoraLib::SubCategoryContentRequest(const std::string& id_dept, const std::string& id_sub_kategori) const {
  return service::SubCategoryContentRequest(context(), id_dept, id_sub_kategori);
}
Json TPagoraLib::ChartContentRequest(const std::string& chartType, int page) const {
  return service::ChartContentRequest(context(), chartType, page);
}
Json TPagoraLib::DetailContentRequest(const std::string& id_konten) const {
  return service::DetailContentRequest(context(), id_konten);
}
Json TPagoraLib::SearchContentRequest(const std::string& field, const std::string& keyword, int page) const {
  return service::SearchContentRequest(context(), field, keyword, page);
}
Json TPagoraLib::SearchKalimatRequest(const std::string& keyword, int page) const {
  return service::SearchKalimatRequest(context(), keyword, page);
}
Json TPagoraLib::ReadPermissionRequest(const std::string& id_konten) const {
  return service::ReadPermissionRequest(context(), id_konten);
}
Json TPagoraLib::BookReturnRequest(const std::string& id_baca, const std::string& id_konten,
                                   const std::string& page_index) const {
  return service::BookReturnRequest(context(), id_baca, id_konten, page_index);
}
Json TPagoraLib::SaveAnnotationRequest(const std::string& JSONString) const {
  return service::SaveAnnotationRequest(context(), JSONString);
}
Json TPagoraLib::SaveCopyText(const std::string& JSonString) const {
  return service::SaveCopyText(context(), JSonString);
}
Json TPagoraLib::UpdateReadStatusRequest(const std::string& id_baca, const std::string& status) const {
  return service::UpdateReadStatusRequest(context(), id_baca, status);
}

// Stores the fetched answer in FClientJson whatever its code, so a failed fetch still replaces the
// earlier configuration; the returned reference is to that member and shows the next answer stored
// there.
const Json& TPagoraLib::getClientJson() {
  FClientJson = service::getClientJson(context());
  // Only an answer whose code reads as "500" skips the style-sheet patch.
  if (jstr(FClientJson, "code") != "500") patchStyleSheet(FClientJson);
  return FClientJson;
}

void TPagoraLib::patchStyleSheet(const Json& clientJson) const {
  const Json& data = jobj(clientJson, "data");
  const std::string button = jstr(data, "warna_button_login");
  const std::string hover = jstr(data, "warna_hover_button_login");
  const std::string path = filePath("css/style.css");
  // The pages carry their own colours; a style sheet that cannot be read or
  // written only misses the placeholders' colours, so start-up goes on.
  try {
    // Both placeholders are replaced on every line: with button colour "#1a2b3c", the line "color:
    // [WARNA_BUTTON_LOGIN];" becomes "color: #1a2b3c;".
    std::vector<std::string> lines = splitLines(readFile(path));
    // The file is written only when some line changed, so once the placeholders are gone a later
    // call finds none and leaves the file as it is.
    bool changed = false;
    for (std::string& line : lines) {
      std::string patched =
          replaceAll(replaceAll(line, "[WARNA_BUTTON_LOGIN]", button), "[WARNA_HOVER_BUTTON_LOGIN]", hover);
      if (patched != line) {
        line = std::move(patched);
        changed = true;
      }
    }
    // Written back with CRLF line ends and owner-only access.
    if (changed) writeLinesCRLF(path, lines, FileAccess::OwnerOnly);
  } catch (const std::exception&) {
  }
}

}  // namespace tavirel
