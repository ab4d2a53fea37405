#include "Platform.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavirel::platform {
namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string underHome(const char* rel) {
  std::string home = envOr("HOME");
  return home.empty() ? std::string() : home + "/" + rel;
}

std::string stripTrailing(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string appDataFolder() {
  std::string v = envOr("XDG_DATA_HOME");
  if (v.empty()) v = underHome(".local/share");
  if (v.empty()) return {};
  std::error_code ec;
  fs::create_directories(v, ec);  // a fresh account may not have it yet
  return fs::is_directory(v, ec) ? stripTrailing(v) : std::string();
}

std::string userCacheFolder() {
  std::string v = envOr("XDG_CACHE_HOME");
  if (v.empty()) v = underHome(".cache");
  if (v.empty()) v = fs::temp_directory_path().string();
  return stripTrailing(v);
}

std::optional<std::uint32_t> volumeSerial() {
  struct statvfs st {};
  if (statvfs("/", &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.f_fsid & 0xFFFFFFFFu);
}

void createPrivateFolder(const std::string& path) {
  // Made 0700 from the start, so no other user ever sees it open.
  if (::mkdir(path.c_str(), S_IRWXU) != 0)
    throw fs::filesystem_error("Cannot create folder", path, std::error_code(errno, std::generic_category()));
  // The umask may have taken bits away but never adds any; set them exactly.
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) throw fs::filesystem_error("Cannot protect folder", path, ec);
}

void deleteDirectory(const std::string& path) {
  // remove_all can still throw when another process changes the tree meanwhile;
  // a few tries, and what stays is left for the next start.
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      std::error_code ec;
      fs::remove_all(path, ec);
      if (!fs::exists(path, ec)) return;
    } catch (const fs::filesystem_error&) {
    }
  }
}

std::string executableFolder() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec).string();
  return exe.parent_path().string();
}

std::string updaterProgramName() { return "updater"; }

}  // namespace tavirel::platform
