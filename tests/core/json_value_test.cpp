// JSON values: the object's key order and its index, and the compact writer,
// mostly from tables.
#include "json/value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "json/reader.h"
#include "json_test_values.h"

namespace modpath {
namespace {

using namespace std::string_literals;

// --- JsonObject -------------------------------------------------------------

// Appends instead of operator+, which trips a false -Wrestrict in g++ 12.
std::string key(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

TEST(JsonObject, RepeatedKeyKeepsFirstPositionAndLastValue) {
  // Both sides of the index threshold: small objects scan, large ones hash.
  for (int extra : {0, 40}) {
    SCOPED_TRACE(extra);
    JsonObject o;
    o.set("a", num("1"));
    o.set("b", num("2"));
    // With 40 extra keys, k0 to k39 are inserted between "b" and the second set of "a", so that
    // repeated key has to be found among 42 members instead of 2.
    for (int i = 0; i < extra; ++i) o.set(key("k", i), num("0"));
    o.set("a", num("3"));
    // The second set of "a" replaces a value and adds no member, so the size is 2 or 42, not 3 or
    // 43.
    EXPECT_EQ(o.size(), static_cast<size_t>(2 + extra));
    EXPECT_EQ(o.members()[0].first, "a");
    EXPECT_EQ(o.members()[1].first, "b");
    ASSERT_NE(o.find("a"), nullptr);
    EXPECT_EQ(o.find("a")->number_text(), "3");
    EXPECT_EQ(o.find("missing"), nullptr);
    if (extra) {
      ASSERT_NE(o.find("k39"), nullptr);
      EXPECT_EQ(o.members().back().first, "k39");
    }
  }
}

TEST(JsonObject, FindWorksAcrossIndexThreshold) {
  JsonObject o;
  for (int i = 0; i < 40; ++i) {
    o.set(key("key", i), num(std::to_string(i).c_str()));
    // Looking up all earlier keys again after each insertion covers the very step at which the
    // object switches from scanning to hashing. A key left out of a freshly built index would show
    // up here, with the size in the failure message.
    for (int j = 0; j <= i; ++j) {
      const JsonValue* v = o.find(key("key", j));
      ASSERT_NE(v, nullptr) << "size " << i + 1 << ", key " << j;
      EXPECT_EQ(v->number_text(), std::to_string(j));
    }
    // The key that comes next is not stored yet, so a miss is checked at each size as well.
    EXPECT_EQ(o.find(key("key", i + 1)), nullptr);
  }
  // The non-const find gives a pointer to the stored value itself. Writing through it changes the
  // object without a set(), and the next lookup must see the new value.
  JsonValue* v = o.find("key7");
  ASSERT_NE(v, nullptr);
  *v = str("changed");
  EXPECT_EQ(o.find("key7")->as_string(), "changed");
}

TEST(JsonObject, CopiesAndMovesKeepTheirOwnIndex) {
  // Sizes 3 and 50 take the same steps through a small object and a large one, since an index that
  // still referred to the source object would matter just for the large one.
  for (int n : {3, 50}) {
    SCOPED_TRACE(n);
    JsonObject o;
    for (int i = 0; i < n; ++i) o.set(key("k", i), num("1"));

    JsonObject copy(o);
    EXPECT_EQ(copy, o);
    // One call overwrites a key and the other appends one. The original must notice neither: its
    // "k0" stays 1 and "new" stays unknown to it.
    copy.set("k0", num("2"));
    copy.set("new", num("3"));
    EXPECT_NE(copy, o);
    EXPECT_EQ(o.find("k0")->number_text(), "1");
    EXPECT_EQ(o.find("new"), nullptr);
    EXPECT_EQ(copy.find("new")->number_text(), "3");
    EXPECT_EQ(copy.members().back().first, "new");

    JsonObject assigned;
    // The target starts with a key that the source lacks, so the assignment has to drop the old
    // member along with any index entry for it.
    assigned.set("x", num("9"));
    assigned = copy;
    EXPECT_EQ(assigned, copy);
    EXPECT_EQ(assigned.find("x"), nullptr);

    JsonObject moved(std::move(copy));
    EXPECT_EQ(moved.find("new")->number_text(), "3");
    // The n original keys plus "new" make n + 1.
    EXPECT_EQ(moved.size(), static_cast<size_t>(n + 1));

    JsonObject move_assigned;
    move_assigned = std::move(moved);
    EXPECT_EQ(move_assigned.find("k0")->number_text(), "2");
    // `assigned` was compared with `copy` before the two moves, so it can stand in for the
    // contents that should have arrived here.
    EXPECT_EQ(move_assigned, assigned);
  }
}

TEST(JsonObject, EqualityNeedsSameOrder) {
  JsonObject ab, ba;
  ab.set("a", num("1"));
  ab.set("b", num("2"));
  ba.set("b", num("2"));
  ba.set("a", num("1"));
  EXPECT_NE(ab, ba);
  JsonObject ab2;
  ab2.set("a", num("1"));
  ab2.set("b", num("2"));
  EXPECT_EQ(ab, ab2);
}

TEST(JsonObject, HugeObjectBuildsInLinearTime) {
  // 300,000 keys with every key repeated once: quadratic lookups would take
  // minutes here.
  constexpr int kKeys = 300000;
  std::string text = "{";
  // The first pass fixes the positions and the second sets each value to 0. So key12345 must still
  // stand at position 12345 but hold "0", and "last" brings the count to 300,001.
  for (int i = 0; i < kKeys; ++i) text += '"' + key("key", i) + "\":" + std::to_string(i) + ",";
  for (int i = 0; i < kKeys; ++i) text += '"' + key("key", i) + "\":0,";
  text += "\"last\":true}";
  // The clock starts after the text is built, so the measured time is that of the parse alone.
  auto start = std::chrono::steady_clock::now();
  std::optional<JsonValue> v = parse_json(text);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(v);
  const JsonObject& o = v->as_object();
  EXPECT_EQ(o.size(), static_cast<size_t>(kKeys + 1));
  EXPECT_EQ(o.members()[12345].first, "key12345");
  EXPECT_EQ(o.find("key12345")->number_text(), "0");
  EXPECT_TRUE(o.find("last")->as_bool());
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// --- Compact writer ---------------------------------------------------------

struct WriteCase {
  JsonValue value;
  std::string want;
};

TEST(JsonWrite, CompactForm) {
  const WriteCase cases[] = {
      {JsonValue::null(), "null"},
      {JsonValue::boolean(true), "true"},
      {JsonValue::boolean(false), "false"},
      {num("1.50"), "1.50"},
      {num("-0"), "-0"},
      {num("1e400"), "1e400"},
      {str(""), R"("")"},
      {str("\"\\"), R"("\"\\")"},
      {str("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
      {str("\x01\x1f\x0b"), R"("\u0001\u001f\u000b")"},
      {str("a\0b"s), R"("a\u0000b")"},
      {str("/ \x7f \u00e9 \U0001F600"), "\"/ \x7f \u00e9 \U0001F600\""},
      {JsonValue::array(), "[]"},
      {JsonValue::object(), "{}"},
      {arr({num("1"), JsonValue::null(), arr({})}), "[1,null,[]]"},
      {obj({{"b", arr({JsonValue::boolean(true)})}, {"a\n", obj({{"x", str("y")}})}}),
       R"({"b":[true],"a\n":{"x":"y"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(to_compact_json(c.value), c.want);
  }
  std::string out = "prefix:";
  // The writer adds to the string it is given, so the text already there must survive.
  append_compact_json(out, arr({num("2")}));
  EXPECT_EQ(out, "prefix:[2]");
}

TEST(JsonWrite, RoundTrip) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) {
    // The text is a backslash, a u and four digits, which makes 7 bytes with the terminator.
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04X", c);
    all_controls += hex;
  }
  const std::string docs[] = {
      "null",
      "-0",
      "[1.50,1e400,-1E-7,0.0]",
      "\"" + all_controls + "\"",
      R"("\"\\\/\b\f\n\r\t\u0000\ud83d\ude00 é")",
      R"({ "name" : "pkg", "exports" : { "." : { "import" : "./a.mjs", "require" : "./a.cjs" } } })",
      R"({"a":1,"b":[],"a":{"c":{}},"d":""})",
      R"([[[[[]]]],{"":{"":[null,true,false]}}])",
      nested_objects(kMaxJsonDepth),
      nested_arrays(kMaxJsonDepth),
  };
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc);
    std::optional<JsonValue> v = parse_json(doc);
    ASSERT_TRUE(v);
    std::string compact = to_compact_json(*v);
    std::optional<JsonValue> again = parse_json(compact);
    ASSERT_TRUE(again) << compact;
    // Values are compared, not texts, because the input may hold spaces, other escapes or repeated
    // keys that the compact form does not reproduce.
    EXPECT_EQ(*again, *v);
    // Compact text must be stable: reading it and writing it again may not change a byte.
    EXPECT_EQ(to_compact_json(*again), compact);
  }
}

}  // namespace
}  // namespace modpath
