// The with-comments reader for tsconfig files, with error messages that say
// where the text went wrong.
#pragma once

#include <string>
#include <string_view>
#include "error.h"
#include "json/value.h"

namespace modpath {

// JSON with line and block comments, trailing commas and unquoted property
// names. A text with no value at all is an error (InvalidJson), whose message
// says what is wrong and where: "... at line L, column C".
Result<JsonValue> parse_jsonc(std::string_view text);

// "at line L, column C" for a byte offset of `text`, counted as the reader's
// messages count them (a leading byte-order mark takes no column).
std::string jsonc_position(std::string_view text, size_t offset);

}  // namespace modpath
