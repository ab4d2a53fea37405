#pragma once
// Text helpers shared by the page writers and the windows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavirel {

// Text for an HTML element or attribute value: & < > " ' escaped.
std::string htmlEscape(std::string_view text);

// A single-quoted script string literal ('...'), safe inside a double-quoted
// HTML attribute: quotes, backslashes, line breaks and markup characters are
// written as escapes, so no value can end the call or the attribute.
std::string jsString(std::string_view text);

// Replaces every exact occurrence of `from` by `to`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

// Capital Roman numeral, greedy from M down; 0 gives "", no upper bound.
std::string IntToRoman(std::uint64_t num);

// Splits on LF, dropping a CR before it.
std::vector<std::string> splitLines(std::string_view text);

// Who may read a file that is written. OwnerOnly (files of the working
// folder) makes it readable and writable by its owner alone, whatever the
// process umask; Default leaves that to the system.
enum class FileAccess { Default, OwnerOnly };

// Writes the lines as UTF-8, each ended by CR LF; throws std::runtime_error on failure.
void writeLinesCRLF(const std::string& path, const std::vector<std::string>& lines,
                    FileAccess access = FileAccess::Default);
// Writes text as UTF-8 with every line ended by CR LF.
void writeTextCRLF(const std::string& path, std::string_view text, FileAccess access = FileAccess::Default);
// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Default);

// The refusal of a fourth book, with how to give one back.
inline constexpr const char* BorrowLimitText =
    "Anda melebihi batas baca sebanyak 3 Buku. Kembalikan dahulu salah satu buku: buka Reader Buku, pilih "
    "tab bukunya, lalu klik \"Selesai Baca\".";

}  // namespace tavirel
