// Fuzzes the strict JSON reader: what it reads, written compactly, reads back
// as the same value and writes as the same text; the root scan takes the same
// texts and finds the same members; the with-comments reader, which accepts
// more, reads the same text as the same value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json/jsonc.h"
#include "json/reader.h"
#include "json/root_scan.h"
#include "json/value.h"
#include "utf8.h"

using modpath::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Callers check the encoding before reading; only valid UTF-8 gets here.
  if (!modpath::is_valid_utf8(text)) return 0;
  std::optional<modpath::JsonValue> value = modpath::parse_json(text);

  // The root scan takes what the full reader takes, and its members make
  // the full reader's value.
  std::optional<modpath::JsonRootScan> scan = modpath::scan_json_root(text);
  FUZZ_CHECK(scan.has_value() == value.has_value(), "input %s: root scan %s, full reader %s",
             shown(text).c_str(), scan ? "reads" : "refuses", value ? "reads" : "refuses");
  if (!value) return 0;
  FUZZ_CHECK(scan->is_object == value->is_object(), "input %s: root scan and reader see %s",
             shown(text).c_str(), "different kinds of root");
  if (scan->is_object) {
    modpath::JsonObject seen;
    for (const modpath::JsonRootMember& m : scan->members) {
      std::optional<modpath::JsonValue> v =
          m.value ? m.value : modpath::parse_json(text.substr(m.begin, m.end - m.begin));
      FUZZ_CHECK(v.has_value(), "input %s: member %s located where no value reads",
                 shown(text).c_str(), shown(m.key).c_str());
      seen.set(m.key, std::move(*v));
    }
    std::string from_scan = modpath::to_compact_json(modpath::JsonValue::object(std::move(seen)));
    FUZZ_CHECK(from_scan == modpath::to_compact_json(*value), "input %s: root scan members make %s",
               shown(text).c_str(), shown(from_scan).c_str());
  }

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
  modpath::Result<modpath::JsonValue> relaxed = modpath::parse_jsonc(text);
  if (!relaxed) {
    FUZZ_CHECK(false, "input %s reads as strict JSON but not with comments: %s",
               shown(text).c_str(), relaxed.error().message.c_str());
  }
  const modpath::JsonValue& relaxed_value = *relaxed;
  FUZZ_CHECK(relaxed_value == *value, "input %s reads as %s with comments, %s strictly",
             shown(text).c_str(), shown(modpath::to_compact_json(relaxed_value)).c_str(),
             shown(written).c_str());
  return 0;
}
