#pragma once
// One UTF-8 encoder for the places that build text from code points.
#include <string>

namespace tavirel {

// Appends `c` as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t c);

}  // namespace tavirel
