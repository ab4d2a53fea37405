#pragma once
// Folders of one test on the disk.
#include <filesystem>
#include <string>

namespace tavirel::test {

// An empty folder "<name>-<pid>" under the system's temporary folder, made
// afresh, that becomes the application-data folder (XDG_DATA_HOME) and, when
// asked, holds the cache folder (XDG_CACHE_HOME) too. The caller removes it.
enum class Cache { Default, Inside };
std::filesystem::path privateDataHome(const std::string& name, Cache cache = Cache::Default);

// A folder of its own for each instance, removed with it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes the bytes to a file of the folder; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tavirel::test
