// UTF-8 checks and conversions shared by paths, messages and field keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace modpath {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Offset of the first byte that starts no well-formed sequence, or npos.
// Slower than is_valid_utf8, for saying where a text went wrong.
size_t first_invalid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// Number of characters (scalar values) in valid UTF-8 text.
inline size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace modpath
