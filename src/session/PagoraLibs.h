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
  // A snapshot of the address and credentials: every request is a service::
  // function on one. Take it on the UI thread and hand it to the worker:
  // workers never read the session, whose credentials a sign-in may change
  // meanwhile.
  // Set `cancel` to the task's stop flag so a stop cuts the request short.
  ServiceContext context() const;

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
