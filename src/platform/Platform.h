#pragma once
// Everything that differs between operating systems.
#include <cstdint>
#include <optional>
#include <string>

namespace tavirel::platform {

// The per-user application-data folder ($XDG_DATA_HOME, else ~/.local/share;
// %APPDATA% on Windows), without a trailing separator; empty when unknown.
std::string appDataFolder();
// The per-user cache folder ($XDG_CACHE_HOME, else ~/.cache), without a trailing separator.
std::string userCacheFolder();
// A 32-bit id of the system volume, or nullopt when the system gives none.
std::optional<std::uint32_t> volumeSerial();
// Creates one folder (its parent exists) that only its owner may read,
// write or enter, whatever the process umask. Throws
// std::filesystem::filesystem_error when it cannot.
void createPrivateFolder(const std::string& path);
// Recursive delete; the result is not examined.
void deleteDirectory(const std::string& path);
// Folder of the running executable, without a trailing separator.
std::string executableFolder();
// Name of the updater program beside the executable.
std::string updaterProgramName();

}  // namespace tavirel::platform
