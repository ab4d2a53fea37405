#pragma once
// The one UTF-8 encoder and the decoders of the other encodings the client
// meets (UTF-16 annotation files and PDF strings, single-byte answers).
#include <cstddef>
#include <string>
#include <string_view>

namespace tavirel {

// Appends `c` as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t c);

// UTF-16 code units (without their byte-order mark) to UTF-8. A surrogate
// without its partner becomes U+FFFD; a last odd byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Latin-1 to UTF-8; with `cp1252`, 0x80..0x9F are read as windows-1252 where
// that code page has a character there.
std::string singleByteToUtf8(std::string_view bytes, bool cp1252);

// Length of the well-formed UTF-8 sequence that starts at s[i], or 0 (a
// stray byte, a cut or overlong sequence, a surrogate, past U+10FFFF).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

// Whether the whole text is well-formed UTF-8.
bool isUtf8(std::string_view s);

// Well-formed UTF-8 stays; every other byte is read as Latin-1.
std::string toValidUtf8(std::string_view s);

// Characters, not bytes (of well-formed UTF-8).
std::size_t utf8Length(std::string_view s);

// At most `maxBytes` of the text, never ending inside a character.
std::string_view utf8Prefix(std::string_view s, std::size_t maxBytes);

}  // namespace tavirel
