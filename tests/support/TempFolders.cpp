/*
 * Creates the temporary folders that tests work in. privateDataHome makes one fresh folder per
 * process and points the XDG data and cache variables at it. TempDir gives each instance its own
 * folder and removes it in the destructor.
 */
#include "TempFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace tavirel::test {

fs::path privateDataHome(const std::string& name, Cache cache) {
  // The process id in the name keeps test programs that run at the same time apart.
  const fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  // Clears anything left behind by an earlier process with the same id, so the folder always
  // starts empty.
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  if (cache == Cache::Inside) {
    fs::create_directories(home / "cache");
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  }
  return home;
}

TempDir::TempDir() {
  // Numbers the instances within this process, so two TempDirs never share a folder.
  static int made = 0;
  path_ = fs::temp_directory_path() / ("tavirel-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // Uses the error_code overload, so a failed removal never throws from the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::string p = file(name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

}  // namespace tavirel::test
