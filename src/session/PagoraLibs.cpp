#include "PagoraLibs.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "Platform.h"
#include "Text.h"

namespace fs = std::filesystem;

namespace tavirel {

TPagoraLib::TPagoraLib(AssetWriter assets, IDialogs* dialogs)
    : assets_(std::move(assets)), dialogs_(dialogs) {
  DevUUID = GetHardDiskSerial();
  checkDataFolder();
}

TPagoraLib::~TPagoraLib() {
  std::error_code ec;
  if (!FPath.empty() && fs::is_directory(FPath, ec)) DeleteDirectory(FPath);
}

std::string TPagoraLib::getAppPath() {
  std::string p = platform::appDataFolder();
  return p.empty() ? std::string() : p + "/";
}

std::string TPagoraLib::GetHardDiskSerial() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(platform::volumeSerial().value_or(0)));
  return buf;
}

void TPagoraLib::DeleteDirectory(const std::string& dirName) { platform::deleteDirectory(dirName); }

void TPagoraLib::checkDataFolder() {
  try {
    FPath = getAppPath() + AppCode;
    std::error_code ec;
    if (fs::exists(FPath, ec)) DeleteDirectory(FPath);
    // A folder that could not be removed (a file held open) keeps its content.
    if (!fs::exists(FPath, ec)) {
      platform::createPrivateFolder(FPath);
      if (assets_) assets_(FPath);
    } else {
      // What stays of an earlier run is at least closed to other users.
      fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
  } catch (const std::exception& e) {
    if (dialogs_) dialogs_->error(std::string("Error Exception #2857: ") + e.what());
  }
}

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

void TPagoraLib::keepClientJson(Json answer) {
  FClientJson = std::move(answer);
  if (jstr(FClientJson, "code") != "500") patchStyleSheet(FClientJson);
}

void TPagoraLib::patchStyleSheet(const Json& clientJson) const {
  const Json& data = jobj(clientJson, "data");
  const std::string button = jstr(data, "warna_button_login");
  const std::string hover = jstr(data, "warna_hover_button_login");
  const std::string path = filePath("css/style.css");
  // The pages carry their own colours; a style sheet that cannot be read or
  // written only misses the placeholders' colours, so start-up goes on.
  try {
    std::vector<std::string> lines = splitLines(readFile(path));
    bool changed = false;
    for (std::string& line : lines) {
      std::string patched =
          replaceAll(replaceAll(line, "[WARNA_BUTTON_LOGIN]", button), "[WARNA_HOVER_BUTTON_LOGIN]", hover);
      if (patched != line) {
        line = std::move(patched);
        changed = true;
      }
    }
    if (changed) writeLinesCRLF(path, lines, FileAccess::OwnerOnly);
  } catch (const std::exception&) {
  }
}

}  // namespace tavirel
