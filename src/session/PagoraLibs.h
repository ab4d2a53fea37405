#pragma once
// The session: device identity, the signed-in member, the latest answer of
// each kind and the private working folder with the web assets.
#include <functional>
#include <string>

#include "Json.h"
#include "Ports.h"
#include "ServiceClient.h"

namespace tavirel {

inline constexpr const char* AppCode = "PGR58216c4";

class TPagoraLib {
 public:
  // Writes the web assets into the given folder; throws on failure.
  using AssetWriter = std::function<void(const std::string& folder)>;

  // Create: device id, then a fresh working folder. A failure to prepare the
  // folder is reported through `dialogs` (may be null) and the session is
  // still created.
  TPagoraLib(AssetWriter assets, IDialogs* dialogs);
  // Destroy: removes the working folder.
  ~TPagoraLib();
  TPagoraLib(const TPagoraLib&) = delete;
  TPagoraLib& operator=(const TPagoraLib&) = delete;

  static std::string getAppPath();          // with a trailing separator, or empty
  static std::string GetHardDiskSerial();   // eight upper-case hex digits
  void checkDataFolder();
  static void DeleteDirectory(const std::string& dirName);

  // Working folder, without a trailing separator.
  std::string FPath;

  // Cached answers; a null value means none. Storing a new answer releases the old.
  Json FUserJson;
  Json FClientJson;
  Json FBannerJson;
  Json FCategoryJson;
  Json FCategoryContentJson;
  Json FSubCategoryContentJson;
  Json FChartContentJson;
  Json FHomeContentJson;
  Json FHomeDetailJson;
  Json FDetailContentJson;
  Json FSearchContentJson;
  Json FReadPermissionJson;

  std::string DevUUID;
  std::string FUserId;
  std::string FToken;
  std::string FUserLevel;

  // Path of a file in the working folder.
  std::string filePath(const std::string& name) const { return FPath + "/" + name; }

  // --- Service requests ----------------------------------------------------
  // A snapshot of the address and credentials. Take it on the UI thread and
  // hand it to the worker: workers call the service:: functions with it and
  // never read the session, whose credentials a sign-in may change meanwhile.
  // Set `cancel` to the task's stop flag so a stop cuts the request short.
  ServiceContext context() const;

  // The requests by their names, each on a fresh snapshot. They block: use
  // them on the UI thread only where waiting is intended. The answer is
  // returned; the caller stores it in its slot.
  Json checkAppVersionRequest() const;
  Json LoginRequest(const std::string& Username, const std::string& Password) const;
  Json Logoutrequest() const;
  Json ForgotPasswordRequest(const std::string& Username) const;
  Json BannerRequest() const;
  Json CategoryRequest() const;
  Json HomeRequest(int Page) const;
  Json HomeDetailRequest(const std::string& id_homepage) const;
  Json CategoryContentRequest(const std::string& id_dept, const std::string& id_kategori) const;
  Json SubCategoryContentRequest(const std::string& id_dept, const std::string& id_sub_kategori) const;
  Json ChartContentRequest(const std::string& chartType, int page) const;
  Json DetailContentRequest(const std::string& id_konten) const;
  Json SearchContentRequest(const std::string& field, const std::string& keyword, int page) const;
  Json SearchKalimatRequest(const std::string& keyword, int page) const;
  Json ReadPermissionRequest(const std::string& id_konten) const;
  Json BookReturnRequest(const std::string& id_baca, const std::string& id_konten,
                         const std::string& page_index) const;
  Json SaveAnnotationRequest(const std::string& JSONString) const;
  Json SaveCopyText(const std::string& JSonString) const;
  Json UpdateReadStatusRequest(const std::string& id_baca, const std::string& status) const;

  // Fetches the client configuration (blocking) and keeps it.
  const Json& getClientJson();
  // Keeps a fetched configuration in FClientJson and, unless its code is
  // "500", puts its button colours into the style sheet's placeholders.
  void keepClientJson(Json answer);
  // The style-sheet patch alone: css/style.css of the working folder.
  void patchStyleSheet(const Json& clientJson) const;

 private:
  AssetWriter assets_;
  IDialogs* dialogs_;
};

}  // namespace tavirel
