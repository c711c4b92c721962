// The strict reader: what it takes and refuses, its limits, and reading only
// the root members asked for, mostly from tables.
#include "json/reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json_test_values.h"

namespace modpath {
namespace {

using namespace std::string_literals;

// Checks parse_json through the value or refusal it returns. Accepted text is compared with
// hand-built JsonValue trees, while refused text must give an empty optional. Later tests probe
// the edges of the input view, the nesting limit and the time taken on very deep input. The last
// one passes a JsonKeep predicate and uses unpruned parses of smaller documents as the expected
// results.
std::vector<std::string> keys_of(const JsonObject& o) {
  std::vector<std::string> keys;
  for (const auto& m : o) keys.push_back(m.first);
  return keys;
}

struct ValueCase {
  std::string text;
  JsonValue want;
};

TEST(JsonParse, ValidValues) {
  // Numbers are expected by their source spelling, so 1e400 and 400 nines must survive although a
  // double cannot hold them. Surrogate pairs join into one code point: d83d gives 0x3d << 10 =
  // 0xf400, de00 gives 0x200, and adding 0x10000 makes 1F600.
  const ValueCase cases[] = {
      {"null", JsonValue::null()},
      {"true", JsonValue::boolean(true)},
      {"false", JsonValue::boolean(false)},
      {"0", num("0")},
      {"-0", num("-0")},
      {"1.50", num("1.50")},
      {"1e400", num("1e400")},
      {"-1E-400", num("-1E-400")},
      {"2.5e+3", num("2.5e+3")},
      {"123456789012345678901234567890", num("123456789012345678901234567890")},
      {std::string(400, '9'), num(std::string(400, '9').c_str())},
      {"\"\"", str("")},
      {"\"plain\"", str("plain")},
      {R"("\"\\\/\b\f\n\r\t")", str("\"\\/\b\f\n\r\t")},
      {R"("a\u0000b")", str("a\0b"s)},
      {R"("\u00e9\u20AC")", str("\u00e9\u20ac")},
      {R"("\ud83d\ude00")", str("\U0001F600")},
      {"\"\u00e9 \U0001F600 / //\"", str("\u00e9 \U0001F600 / //")},
      {"[]", JsonValue::array()},
      {"{}", JsonValue::object()},
      {"[1,[2,{}],\"x\",null]",
       arr({num("1"), arr({num("2"), JsonValue::object()}), str("x"), JsonValue::null()})},
      {R"({"a":{"b":[true]},"":1})",
       obj({{"a", obj({{"b", arr({JsonValue::boolean(true)})}})}, {"", num("1")}})},
      {" \t\n\r[ 1 , 2 ]\r\n\t ", arr({num("1"), num("2")})},
      {R"({"z":1,"a":2,"m":3})", obj({{"z", num("1")}, {"a", num("2")}, {"m", num("3")}})},
      {R"({"a":1,"b":2,"a":{"c":3}})", obj({{"a", obj({{"c", num("3")}})}, {"b", num("2")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<JsonValue> v = parse_json(c.text);
    // Must be fatal, because the next line dereferences the optional. A failure here ends the test
    // and leaves the later rows unrun.
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.want);
  }
}

// A repeated key keeps its first position but takes its last value: b stays ahead of a, yet reads
// 3 rather than 1.
TEST(JsonParse, RepeatedKeyOrderInDocument) {
  std::optional<JsonValue> v = parse_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(keys_of(v->as_object()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(v->get("b")->number_text(), "3");
}

TEST(JsonParse, Rejects) {
  // Rows with a NUL need the s suffix, since a plain literal would stop at the NUL and "1\0" would
  // become the valid document 1. The no-break space is split from the 1 after it so that the hex
  // escape cannot absorb the digit.
  const std::string cases[] = {
      "",
      " \n",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "[1,]",
      R"({"a":1,})",
      "[,]",
      "// c\n1",
      "/* c */ 1",
      "1 // c",
      "1 /* c */",
      "NaN",
      "Infinity",
      "-Infinity",
      "\f1",
      "1\f",
      "\v1",
      "\xC2\xA0"
      "1",  // no-break space
      "1\xC2\xA0",
      "1 2",
      "{} []",
      "1\0"s,
      "[1\0]"s,
      "\"a\0b\""s,  // raw NUL inside a string
      "\"a\nb\"",   // raw control character inside a string
      "\"abc",
      R"({"a"})",
      R"({"a":})",
      R"({a:1})",
      "{'a':1}",
      "'a'",
      "[1}",
      "{\"a\":1]",
      "tru",
      "nul",
      "True",
      "01",
      "-",
      "+1",
      ".5",
      "1.",
      "1e",
      "1e+",
      "1.5.3",
      "[1e5e3]",
      "[1e400.5]",
      "[1e400,--0]",  // number placeholders must not merge with neighbours
      "[1e400,0.-5]",
      "0x10",
      R"("\x41")",
      R"("\u12")",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\ude00\ud83d")",
      R"({"\udfff":1})",
  };
  for (const auto& text : cases) {
    // PrintToString escapes control bytes and NULs, which keeps the failing row readable in the
    // trace.
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(parse_json(text));
  }
}

TEST(JsonParse, DoesNotReadPastTheView) {
  // The bytes after each view would complete the document.
  const std::string buffer = R"({"key":["value",12,true]})";
  // Stops one short of the full size, so each prefix lacks at least the final brace and has to be
  // refused.
  for (size_t n = 0; n < buffer.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(parse_json(std::string_view(buffer).substr(0, n)));
  }
  // Shows that the refusals above come from the cut and not from the text itself.
  EXPECT_TRUE(parse_json(buffer));

  // A number has no closing mark, so a cut one is still valid. Only its text reveals an overrun:
  // 12 is right, 1234 would mean the view's end was ignored.
  const std::string digits = "1234";
  std::optional<JsonValue> v = parse_json(std::string_view(digits).substr(0, 2));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->number_text(), "12");
}

TEST(JsonParse, DepthLimit) {
  for (auto make : {nested_arrays, nested_objects}) {
    EXPECT_TRUE(parse_json(make(kMaxJsonDepth)));
    EXPECT_FALSE(parse_json(make(kMaxJsonDepth + 1)));
  }
  std::optional<JsonValue> v = parse_json(nested_arrays(kMaxJsonDepth));
  ASSERT_TRUE(v);
  // Starts at 1 for the outermost array and adds one per step inward until the empty innermost
  // array, so [[[]]] would count 3.
  int depth = 1;
  for (const JsonValue* p = &*v; !p->as_array().empty(); p = &p->as_array()[0]) ++depth;
  EXPECT_EQ(depth, kMaxJsonDepth);
}

TEST(JsonParse, HugeNestingFailsFast) {
  // The balanced arrays can fail only on depth, whereas the other three inputs are also unclosed.
  for (const std::string& text :
       {std::string(100000, '['), nested_arrays(100000), std::string(100000, '{'), [] {
          std::string s;
          for (int i = 0; i < 100000; ++i) s += "{\"a\":[";
          return s;
        }()}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(parse_json(text));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// Pruned reading builds only the root members asked for, yet checks all.
TEST(JsonPruned, BuildsOnlyKeptContainersAndChecksTheRest) {
  // Only exports is kept. The unkept deps still appears, but as an empty object, and the scalars
  // main and n keep their values.
  JsonKeep keep = [](std::string_view key) { return key == "exports"; };
  std::optional<JsonValue> doc = parse_json(
      R"({"main": "a.js", "deps": {"x": [1, {"y": 2}]}, "exports": {"./a": ["./b"]}, "n": 3})",
      keep);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(*doc,
            *parse_json(R"({"main": "a.js", "deps": {}, "exports": {"./a": ["./b"]}, "n": 3})"));
  // An unkept array likewise becomes an empty array, so the member's kind survives pruning.
  EXPECT_EQ(*parse_json(R"({"list": [[1], 2]})", keep), *parse_json(R"({"list": []})"));
  // A root that is no object is built whole.
  EXPECT_EQ(*parse_json("[[1], {\"a\": [2]}]", keep), *parse_json("[[1], {\"a\": [2]}]"));

  // Every fault sits inside deps, which the predicate declines, so skipped content must still pass
  // the syntax, depth and surrogate checks.
  const std::string bad[] = {
      R"({"deps": {"x": [1,]}})",
      R"({"deps": {"x" 1}})",
      "{\"deps\": " + std::string(127, '[') + std::string(127, ']') + "}",
      R"({"deps": {"s": "\udc00"}})",
  };
  for (const std::string& text : bad) EXPECT_FALSE(parse_json(text, keep).has_value()) << text;
  // The root object counts as a level: 126 arrays inside it make 127 and pass, while the 127
  // arrays in the table above make 128 and fail. Parsing with and without the predicate must both
  // accept this depth.
  std::string deepest = "{\"deps\": " + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(parse_json(deepest, keep).has_value());
  EXPECT_TRUE(parse_json(deepest).has_value());
}

}  // namespace
}  // namespace modpath
