// Fuzzes the with-comments reader: it always ends, a value it reads survives
// the compact writer and the strict reader, and an error says where it is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json/jsonc.h"
#include "json/reader.h"
#include "json/value.h"
#include "utf8.h"

using modpath::fuzz::shown;

namespace {

constexpr std::string_view kNoValue =
    "No value found: the text is empty or holds only whitespace and comments";

// Lines as the error positions count them: LF, CRLF and a lone CR each end one.
size_t line_count(std::string_view text) {
  size_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++lines;
  }
  return lines;
}

// Reads the number that follows `word` ("line " or "column ") in `message`.
std::optional<size_t> number_after(std::string_view message, std::string_view word) {
  size_t at = message.rfind(word);
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + word.size();
  if (i >= message.size() || message[i] < '0' || message[i] > '9') return std::nullopt;
  size_t n = 0;
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i)
    n = n * 10 + static_cast<size_t>(message[i] - '0');
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // tsconfig files are checked for valid UTF-8 before they are read.
  if (!modpath::is_valid_utf8(text)) return 0;
  modpath::Result<modpath::JsonValue> result = modpath::parse_jsonc(text);

  if (!result) {
    const std::string& message = result.error().message;
    if (message == kNoValue) return 0;
    std::optional<size_t> line = number_after(message, "line ");
    std::optional<size_t> column = number_after(message, "column ");
    FUZZ_CHECK(line && column, "input %s: error without a position: %s", shown(text).c_str(),
               message.c_str());
    size_t lines = line_count(text);
    FUZZ_CHECK(*line >= 1 && *line <= lines, "input %s has %zu lines, error says %s",
               shown(text).c_str(), lines, message.c_str());
    FUZZ_CHECK(*column >= 1 && *column <= text.size() + 1, "input %s: error says %s",
               shown(text).c_str(), message.c_str());
    FUZZ_CHECK(modpath::is_valid_utf8(message), "input %s: message is not UTF-8: %s",
               shown(text).c_str(), shown(message).c_str());
    return 0;
  }

  const modpath::JsonValue& value = *result;
  std::string written = modpath::to_compact_json(value);
  FUZZ_CHECK(modpath::is_valid_utf8(written), "input %s writes as invalid UTF-8 %s",
             shown(text).c_str(), shown(written).c_str());
  std::optional<modpath::JsonValue> strict = modpath::parse_json(written);
  FUZZ_CHECK(strict.has_value(), "input %s writes as %s, which is not strict JSON",
             shown(text).c_str(), shown(written).c_str());
  FUZZ_CHECK(*strict == value, "input %s writes as %s, which reads as another value",
             shown(text).c_str(), shown(written).c_str());
  std::string rewritten = modpath::to_compact_json(*strict);
  FUZZ_CHECK(rewritten == written, "input %s writes as %s, then as %s", shown(text).c_str(),
             shown(written).c_str(), shown(rewritten).c_str());
  return 0;
}
