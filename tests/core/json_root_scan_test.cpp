// The package.json root scan: members located and built, and the same verdict
// as the strict reader on many texts.
#include "json/root_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/jsonc.h"
#include "json/reader.h"
#include "json/value.h"

namespace modpath {
namespace {

using namespace std::string_literals;

TEST(JsonRootScan, ScalarsBuiltContainersLocated) {
  const std::string text =
      R"({"a": {"x": [1, {"y": "}"}]}, "b" :[ 3 ] ,"s":"v", "n": 1e2, "a": [[]], "z": null})";
  std::optional<JsonRootScan> scan = scan_json_root(text);
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->is_object);
  struct Want {
    const char* key;
    const char* container_text;  // nullptr: a scalar, compared by its compact form
    const char* scalar;
  };
  const Want want[] = {{"a", R"({"x": [1, {"y": "}"}]})", nullptr},
                       {"b", "[ 3 ]", nullptr},
                       {"s", nullptr, R"("v")"},
                       {"n", nullptr, "1e2"},
                       {"a", "[[]]", nullptr},
                       {"z", nullptr, "null"}};
  ASSERT_EQ(scan->members.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const JsonRootMember& m = scan->members[i];
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(m.key, want[i].key);
    if (want[i].container_text) {
      EXPECT_FALSE(m.value);
      EXPECT_EQ(text.substr(m.begin, m.end - m.begin), want[i].container_text);
    } else {
      ASSERT_TRUE(m.value);
      EXPECT_EQ(to_compact_json(*m.value), want[i].scalar);
    }
  }
}

// The root scan takes `text` when the full reader does, and its members make
// the full reader's value (the last occurrence of a key deciding). Whether
// the text was valid.
bool expect_scan_agrees(const std::string& text) {
  SCOPED_TRACE(testing::PrintToString(text));
  std::optional<JsonValue> full = parse_json(text);
  std::optional<JsonRootScan> scan = scan_json_root(text);
  EXPECT_EQ(full.has_value(), scan.has_value());
  if (!full || !scan) return false;
  EXPECT_EQ(scan->is_object, full->is_object());
  if (!scan->is_object) {
    EXPECT_TRUE(scan->members.empty());
    return true;
  }
  JsonObject seen;
  for (const JsonRootMember& m : scan->members) {
    std::optional<JsonValue> v =
        m.value ? m.value : parse_json(text.substr(m.begin, m.end - m.begin));
    EXPECT_TRUE(v) << m.key;
    if (v) seen.set(m.key, std::move(*v));
  }
  EXPECT_EQ(to_compact_json(JsonValue::object(std::move(seen))), to_compact_json(*full));
  return true;
}

TEST(JsonRootScan, SameVerdictsAsTheFullReader) {
  const std::string texts[] = {"[1, {\"a\": 2}]",
                               "\"s\"",
                               "3",
                               "{}",
                               "{\"a\": [1,]}",
                               "{\"a\": {\"b\" 1}}",
                               "{} x",
                               "{\"a\": \"\\udc00\"}",
                               "{\"d\": " + std::string(126, '[') + std::string(126, ']') + "}",
                               "{\"d\": " + std::string(127, '[') + std::string(127, ']') + "}",
                               "{\"a\": 1}\0"s,
                               ""};
  for (const std::string& text : texts) expect_scan_agrees(text);
}

// An unescaped control character inside a string makes the text invalid
// wherever the string lies, for every reader: RapidJSON's sixteen-byte string
// scan once let 0x1A-0x1F through on block boundaries.
TEST(JsonRootScan, ControlCharacterInStringRefusedAtEveryOffset) {
  for (unsigned char c = 1; c < 0x20; ++c) {
    for (size_t pad = 0; pad < 40; ++pad) {
      std::string s(1, '"');
      s.append(pad, 'a');
      s.push_back(static_cast<char>(c));
      s.append("b\"");
      std::string doc = "{\"k\": " + s + ", \"d\": [" + s + "]}";
      SCOPED_TRACE(testing::PrintToString(doc));
      EXPECT_FALSE(parse_json(s));
      EXPECT_FALSE(parse_json(doc));
      EXPECT_FALSE(scan_json_root(doc));
      auto relaxed = parse_jsonc(doc);
      ASSERT_FALSE(relaxed);
      EXPECT_TRUE(relaxed.error().message.starts_with("Unescaped control character in string"))
          << relaxed.error().message;
    }
  }
}

TEST(JsonRootScan, NumberBeyondDoubleRangeKeepsItsText) {
  const std::string text = R"({"big": 1e400, "e": {"./x": "./y", "n": -1e-400}})";
  std::optional<JsonRootScan> scan = scan_json_root(text);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->members.size(), 2u);
  ASSERT_TRUE(scan->members[0].value);
  EXPECT_EQ(scan->members[0].value->number_text(), "1e400");
  const JsonRootMember& e = scan->members[1];
  ASSERT_FALSE(e.value);
  std::optional<JsonValue> inner = parse_json(text.substr(e.begin, e.end - e.begin));
  ASSERT_TRUE(inner);
  EXPECT_EQ(to_compact_json(*inner), R"({"./x":"./y","n":-1e-400})");
}

// Every text made by cutting, dropping, doubling or replacing a byte of some
// telling documents gets the full reader's verdict, and the members read are
// those of the full reader's value.
TEST(JsonRootScan, AgreesWithTheFullReaderOnVariants) {
  const std::string seeds[] = {
      R"({"a":"x\"y\u00e9\ud83d\ude00","b":[1,-2.5e+3,true,false,null,{"c":{}}],"d":{"e":[[]]}})",
      R"({"name": "p", "exports": {".": {"import": "./a.mjs", "default": "./a.js"}}, "n": 0})",
      R"([{"k": "\/\b\f\n\r\t"}, 1, "s"])",
      R"(  {"dup": 1, "dup": {"x": [1, 2]}, "": ""}  )",
      R"({"s": "\ud800\udc00", "t": "\uDBFF\uDFFF", "l": "\udc00"})",
      R"("only")",
      "-0.0e-0",
      "nul",
      R"({"a":tru})",
  };
  const char pieces[] = {'{', '}', '[', ']', '"', '\\', ',',  ':',    ' ',  '0', '-',
                         'e', '.', 'u', 'd', 'c', 'A',  '\n', '\x01', '\0', 't'};
  std::vector<std::string> texts;
  for (const std::string& seed : seeds) {
    texts.push_back(seed);
    for (size_t i = 0; i <= seed.size(); ++i) {
      texts.push_back(seed.substr(0, i));
      if (i == seed.size()) continue;
      texts.push_back(seed.substr(0, i) + seed.substr(i + 1));
      texts.push_back(seed.substr(0, i + 1) + seed.substr(i));
      for (char c : pieces) {
        std::string t = seed;
        t[i] = c;
        texts.push_back(t);
      }
    }
  }
  size_t valid = 0;
  for (const std::string& text : texts) valid += expect_scan_agrees(text);
  EXPECT_GT(valid, 100u);  // the variants reach both verdicts
}

}  // namespace
}  // namespace modpath
