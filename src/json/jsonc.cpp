// The with-comments reader: the rewriter makes the text one RapidJSON reads
// with trailing commas allowed, and failures become messages with a place.
#include "json/jsonc.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/detail.h"
#include "utf8.h"

namespace modpath {

namespace {

// "at line L, column C" for a byte offset: lines end at LF, CRLF or a lone
// CR; columns count characters, both from 1.
std::string position_text(std::string_view text, size_t offset, size_t start) {
  offset = std::clamp(offset, start, text.size());
  size_t line = 1;
  size_t line_start = start;
  for (size_t k = start; k < offset; ++k) {
    char c = text[k];
    if (c == '\n' || (c == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n'))) {
      ++line;
      line_start = k + 1;
    }
  }
  size_t column = 1 + utf8_length(text.substr(line_start, offset - line_start));
  return "at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::string jsonc_position(std::string_view text, size_t offset) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  return position_text(text, offset, text.starts_with(kBom) ? kBom.size() : 0);
}

using json_detail::HandlerFailure;
using json_detail::kRelaxedFlags;
using json_detail::read_value;
using json_detail::ReadResult;
using json_detail::Rewriter;

Result<JsonValue> parse_jsonc(std::string_view text) {
  // A leading byte-order mark is skipped: editors write one into tsconfig
  // files and the TypeScript compiler accepts it.
  Rewriter rw(text, /*relaxed=*/true);
  if (!rw.run()) {
    return Error{
        ErrorKind::InvalidJson,
        "Unterminated block comment " + position_text(text, rw.error_offset(), rw.bom_length())};
  }
  const std::string& out = rw.output();
  ReadResult r = read_value<kRelaxedFlags>(out, &rw.numbers());
  if (r.value) return std::move(*r.value);

  if (r.code == rapidjson::kParseErrorDocumentEmpty && r.offset >= out.size()) {
    return Error{ErrorKind::InvalidJson,
                 "No value found: the text is empty or holds only whitespace and comments"};
  }
  std::string what;
  if (r.code == rapidjson::kParseErrorTermination) {
    switch (r.failure) {
      case HandlerFailure::TooDeep:
        what = "Arrays and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        break;
      case HandlerFailure::LoneSurrogate:
        what = "The surrogate pair in string is invalid";
        break;
      default:
        what = "Unreadable value";
        break;
    }
  } else if (r.code == rapidjson::kParseErrorStringEscapeInvalid && r.offset < out.size() &&
             static_cast<unsigned char>(out[r.offset]) < 0x20) {
    what = "Unescaped control character in string";
  } else if (r.code == rapidjson::kParseErrorDocumentEmpty) {
    what = "Invalid value";  // a NUL byte, which RapidJSON takes for the end
  } else {
    what = rapidjson::GetParseError_En(r.code);
    if (!what.empty() && what.back() == '.') what.pop_back();
  }
  return Error{ErrorKind::InvalidJson,
               what + " " + position_text(text, rw.input_offset(r.offset), rw.bom_length())};
}

}  // namespace modpath
