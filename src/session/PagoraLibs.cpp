#include "PagoraLibs.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Platform.h"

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

}  // namespace tavirel
