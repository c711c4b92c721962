// Fuzzes the strict JSON reader: what it reads, written compactly, reads back
// as the same value and writes as the same text; the with-comments reader,
// which accepts more, reads the same text as the same value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "json.h"
#include "utf8.h"

using modpath::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Callers check the encoding before reading; only valid UTF-8 gets here.
  if (!modpath::is_valid_utf8(text)) return 0;
  std::optional<modpath::JsonValue> value = modpath::parse_json(text);
  if (!value) return 0;

  std::string written = modpath::to_compact_json(*value);
  FUZZ_CHECK(modpath::is_valid_utf8(written), "input %s writes as invalid UTF-8 %s",
             shown(text).c_str(), shown(written).c_str());
  std::optional<modpath::JsonValue> again = modpath::parse_json(written);
  FUZZ_CHECK(again.has_value(), "input %s writes as %s, which does not read", shown(text).c_str(),
             shown(written).c_str());
  FUZZ_CHECK(*again == *value, "input %s writes as %s, which reads as another value",
             shown(text).c_str(), shown(written).c_str());
  std::string rewritten = modpath::to_compact_json(*again);
  FUZZ_CHECK(rewritten == written, "input %s writes as %s, then as %s", shown(text).c_str(),
             shown(written).c_str(), shown(rewritten).c_str());

  // Strict JSON is JSON with comments that happens to have none.
  std::variant<modpath::JsonValue, modpath::JsoncError> relaxed = modpath::parse_jsonc(text);
  if (const auto* error = std::get_if<modpath::JsoncError>(&relaxed)) {
    FUZZ_CHECK(false, "input %s reads as strict JSON but not with comments: %s",
               shown(text).c_str(), error->message.c_str());
  }
  const modpath::JsonValue& relaxed_value = std::get<modpath::JsonValue>(relaxed);
  FUZZ_CHECK(relaxed_value == *value, "input %s reads as %s with comments, %s strictly",
             shown(text).c_str(), shown(modpath::to_compact_json(relaxed_value)).c_str(),
             shown(written).c_str());
  return 0;
}
