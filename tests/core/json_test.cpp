// JSON values, the strict reader, the with-comments reader and the compact
// writer, mostly from tables.
#include "json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace modpath {
namespace {

using namespace std::string_literals;

// The literal is handed on as text, so its spelling is not passed through a double here. The
// tables rely on that: "1.50" has to come back as "1.50", and "1e400" has no finite double at all.
JsonValue num(const char* text) {
  return JsonValue::number(text);
}
// Taking std::string rather than const char* lets a row carry a NUL: "a\0b"s arrives as three
// bytes, where a plain pointer would end after the "a".
JsonValue str(std::string s) {
  return JsonValue::string(std::move(s));
}

// Members go through set() one after another, so the order of the list becomes the order of the
// object. Elements of an initializer_list are const, so each value is copied, not moved.
JsonValue obj(std::initializer_list<std::pair<const char*, JsonValue>> members) {
  JsonObject o;
  for (const auto& [k, v] : members) o.set(k, v);
  return JsonValue::object(std::move(o));
}

JsonValue arr(std::initializer_list<JsonValue> items) {
  return JsonValue::array(JsonArray(items));
}

// Depth 2 gives "[[]]". The innermost array is empty, so the number of levels is exactly `depth`,
// and bracket number n stands at column n.
std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Depth 2 gives {"a":{"a":1}}. The innermost 1 is a scalar and adds no level, so the same `depth`
// means the same number of containers here as in nested_arrays.
std::string nested_objects(size_t depth) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

// The error message of parse_jsonc, or "<value>" when it succeeded.
std::string jsonc_error(std::string_view text) {
  // The reader returns a variant, and get_if gives null unless it holds the error. A text accepted
  // by mistake yields "<value>", which no expected message equals, so the comparison fails visibly
  // instead of throwing.
  auto r = parse_jsonc(text);
  if (auto* e = std::get_if<JsoncError>(&r)) return e->message;
  return "<value>";
}

// --- JsonObject -------------------------------------------------------------

// Appends instead of operator+, which trips a false -Wrestrict in g++ 12.
std::string key(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

// Iterates the object itself rather than looking keys up, so the result shows the stored order,
// which find() cannot reveal.
std::vector<std::string> keys_of(const JsonObject& o) {
  std::vector<std::string> keys;
  for (const auto& m : o) keys.push_back(m.first);
  return keys;
}

TEST(JsonObject, RepeatedKeyKeepsFirstPositionAndLastValue) {
  // Both sides of the index threshold: small objects scan, large ones hash.
  for (int extra : {0, 40}) {
    SCOPED_TRACE(extra);
    JsonObject o;
    o.set("a", num("1"));
    o.set("b", num("2"));
    for (int i = 0; i < extra; ++i) o.set(key("k", i), num("0"));
    o.set("a", num("3"));
    // The second set of "a" replaces a value and adds no member: with 40 extras the size is 42,
    // not 43. Had it been appended, "a" would also take the last place from "k39".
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

// After each insertion all the keys so far are looked up again, 820 lookups in total. The size at
// which the object switches from scanning to its index therefore need not be known here: a key
// lost at the switch shows up at that very size.
TEST(JsonObject, FindWorksAcrossIndexThreshold) {
  JsonObject o;
  for (int i = 0; i < 40; ++i) {
    o.set(key("key", i), num(std::to_string(i).c_str()));
    for (int j = 0; j <= i; ++j) {
      const JsonValue* v = o.find(key("key", j));
      ASSERT_NE(v, nullptr) << "size " << i + 1 << ", key " << j;
      EXPECT_EQ(v->number_text(), std::to_string(j));
    }
    // The next key is not yet set, so a miss must be reported as null both before and after the
    // index exists.
    EXPECT_EQ(o.find(key("key", i + 1)), nullptr);
  }
  // The non-const find() returns a pointer to the stored value itself, so assigning through it
  // changes the object without a call to set().
  JsonValue* v = o.find("key7");
  ASSERT_NE(v, nullptr);
  *v = str("changed");
  EXPECT_EQ(o.find("key7")->as_string(), "changed");
}

// Sizes 3 and 50 put the object on either side of the index threshold, so copying and moving are
// tried with and without an index.
TEST(JsonObject, CopiesAndMovesKeepTheirOwnIndex) {
  for (int n : {3, 50}) {
    SCOPED_TRACE(n);
    JsonObject o;
    for (int i = 0; i < n; ++i) o.set(key("k", i), num("1"));

    // After the copy, one key is replaced and one added on the copy alone. An index shared between
    // the two, or one still leading into the other's members, would let "k0" or "new" show through
    // in the original.
    JsonObject copy(o);
    EXPECT_EQ(copy, o);
    copy.set("k0", num("2"));
    copy.set("new", num("3"));
    EXPECT_NE(copy, o);
    EXPECT_EQ(o.find("k0")->number_text(), "1");
    EXPECT_EQ(o.find("new"), nullptr);
    EXPECT_EQ(copy.find("new")->number_text(), "3");
    EXPECT_EQ(copy.members().back().first, "new");

    // The target holds "x" before the assignment. Both the member and any trace of it in the
    // lookup must go, or find("x") would still return something.
    JsonObject assigned;
    assigned.set("x", num("9"));
    assigned = copy;
    EXPECT_EQ(assigned, copy);
    EXPECT_EQ(assigned.find("x"), nullptr);

    // The source had n members plus "new", since setting "k0" replaced a value in place: 4 for n =
    // 3. Moved-from objects are not read again below.
    JsonObject moved(std::move(copy));
    EXPECT_EQ(moved.find("new")->number_text(), "3");
    EXPECT_EQ(moved.size(), static_cast<size_t>(n + 1));

    JsonObject move_assigned;
    move_assigned = std::move(moved);
    EXPECT_EQ(move_assigned.find("k0")->number_text(), "2");
    EXPECT_EQ(move_assigned, assigned);
  }
}

// Member order is part of an object's value. The tables further down depend on this, because
// comparing a parsed document with the wanted one then checks the order of its keys too.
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
  // The text has 600,001 members. The first pass gives key12345 the value 12345, the second gives
  // it 0, so the result must hold 0 at position 12345, and 300,001 members once "last" is counted.
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) text += '"' + key("key", i) + "\":" + std::to_string(i) + ",";
  for (int i = 0; i < kKeys; ++i) text += '"' + key("key", i) + "\":0,";
  text += "\"last\":true}";
  // The clock starts after the text is built, so the time covers parsing alone. The 20 second
  // bound is loose on purpose: it has to tell linear from quadratic growth on slow machines, not
  // measure speed.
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

// --- Strict reader ----------------------------------------------------------

struct ValueCase {
  // The wanted value is put together with the helpers above, not by a reader, so the expectation
  // does not depend on the code being tested.
  std::string text;
  JsonValue want;
};

// Numbers are wanted with their exact spelling, including those too large or too small for a
// double, such as 1e400 and 400 nines. In the last row the repeated "a" takes its later value but
// stays in front of "b".
TEST(JsonParse, ValidValues) {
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
    // ASSERT rather than EXPECT, because the next line dereferences the optional. It leaves the
    // whole test, so the rows after a refused one are not run.
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.want);
  }
}

TEST(JsonParse, RepeatedKeyOrderInDocument) {
  std::optional<JsonValue> v = parse_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(keys_of(v->as_object()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(v->get("b")->number_text(), "3");
}

// The comments, trailing commas, bare names and byte-order mark that parse_jsonc takes are errors
// here. Rows with the s suffix keep their NUL: "1\0"s is two bytes, and a reader that stopped at
// the NUL would accept it. The no-break space is split from the "1" because a hex escape would
// otherwise swallow that digit.
TEST(JsonParse, Rejects) {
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
    // PrintToString escapes NULs and control bytes, so a failing row can be told from its
    // neighbours in the output.
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(parse_json(text));
  }
}

// The final brace closes the document, so each shorter prefix, the empty one included, is
// incomplete.
TEST(JsonParse, DoesNotReadPastTheView) {
  // The bytes after each view would complete the document.
  const std::string buffer = R"({"key":["value",12,true]})";
  for (size_t n = 0; n < buffer.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(parse_json(std::string_view(buffer).substr(0, n)));
  }
  EXPECT_TRUE(parse_json(buffer));

  // A number has no closing mark, so its end is found by looking at the next byte. Given a view of
  // "12" inside "1234", a reader that ignored the length would return 1234.
  const std::string digits = "1234";
  std::optional<JsonValue> v = parse_json(std::string_view(digits).substr(0, 2));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->number_text(), "12");
}

// The limit is 127 levels, as the messages of the with-comments reader spell out. Both shapes must
// pass at exactly the limit and fail one level deeper, so arrays and objects are counted alike.
TEST(JsonParse, DepthLimit) {
  for (auto make : {nested_arrays, nested_objects}) {
    EXPECT_TRUE(parse_json(make(kMaxJsonDepth)));
    EXPECT_FALSE(parse_json(make(kMaxJsonDepth + 1)));
  }
  std::optional<JsonValue> v = parse_json(nested_arrays(kMaxJsonDepth));
  ASSERT_TRUE(v);
  // Counting starts at 1 for the outer array and adds one for each step into a first element,
  // ending at the empty innermost array: "[[]]" counts 2. This shows that the levels were really
  // built, not merely accepted.
  int depth = 1;
  for (const JsonValue* p = &*v; !p->as_array().empty(); p = &p->as_array()[0]) ++depth;
  EXPECT_EQ(depth, kMaxJsonDepth);
}

// A reader that recursed once per level with no limit could exhaust the stack on these. The run of
// '{' fails on syntax instead, since its second brace stands where a name belongs; the mixed
// objects and arrays are well formed until they reach the limit.
TEST(JsonParse, HugeNestingFailsFast) {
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
  // The append form must add to the string it is given and keep what is already there.
  std::string out = "prefix:";
  append_compact_json(out, arr({num("2")}));
  EXPECT_EQ(out, "prefix:[2]");
}

TEST(JsonWrite, RoundTrip) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) {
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
    // The source text cannot be compared with the output, as it may hold spaces, other escapes or
    // repeated keys: {"a":1,"b":[],"a":{"c":{}},"d":""} is written as
    // {"a":{"c":{}},"b":[],"d":""}. So the values are compared, and then writing once more must
    // change nothing.
    std::string compact = to_compact_json(*v);
    std::optional<JsonValue> again = parse_json(compact);
    ASSERT_TRUE(again) << compact;
    EXPECT_EQ(*again, *v);
    EXPECT_EQ(to_compact_json(*again), compact);
  }
}

// --- With-comments reader -----------------------------------------------------

struct JsoncCase {
  std::string text;
  std::string strict;  // the same document in strict JSON
};

TEST(JsoncParse, Relaxations) {
  const JsoncCase cases[] = {
      {"// leading\n{\"a\": 1} // trailing", R"({"a":1})"},
      {"{\"a\": /* inline */ 1 /* and\nmultiline */}", R"({"a":1})"},
      {"[1//x\n,2]", "[1,2]"},
      {"1//no newline at the end", "1"},
      {"1/**/", "1"},
      {"/***/ /* ** */ [/*/*/]", "[]"},
      {"[1,]", "[1]"},
      {"[1, /* c */ ]", "[1]"},
      {"{\"a\":1,}", R"({"a":1})"},
      {"[[1,],{\"a\":[],},]", R"([[1],{"a":[]}])"},
      {"{a: 1, $b: 2, _c: 3, d1: 4, \u00e9t\u00e9: 5}", R"({"a":1,"$b":2,"_c":3,"d1":4,"été":5})"},
      {"{true: 1, null: null, false: false}", R"({"true":1,"null":null,"false":false})"},
      {"{a /* c */ : 1, b\n:\n2}", R"({"a":1,"b":2})"},
      {"{\"s\": \"// not a comment\", \"t\": \"/* nor this */\"}",
       R"({"s":"// not a comment","t":"/* nor this */"})"},
      {R"({"q": "say \"hi\" // still a string", k: "a\\"} // comment)",
       R"({"q":"say \"hi\" // still a string","k":"a\\"})"},
      {"{\"url\": \"http://x/*y*/\"}", R"({"url":"http://x/*y*/"})"},
      {"{a: 1, a: 2, b: 3, \"a\": 4}", R"({"a":4,"b":3})"},
      {"{n: [1e400, -0, 1.50]}", R"({"n":[1e400,-0,1.50]})"},
      {"\xEF\xBB\xBF{\"a\": 1}", R"({"a":1})"},  // byte-order mark skipped
      {"{\r\n  // windows\r\n  a: 1,\r\n}\r\n", R"({"a":1})"},
      {R"({
          // tsconfig as editors write it
          "compilerOptions": {
            baseUrl: ".",
            /* mappings */
            "paths": { "@app/*": ["src/app/*",], },
          },
          extends: "./base.json",
        })",
       R"({"compilerOptions":{"baseUrl":".","paths":{"@app/*":["src/app/*"]}},"extends":"./base.json"})"},
      {nested_arrays(kMaxJsonDepth), nested_arrays(kMaxJsonDepth)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_jsonc(c.text);
    // The streamed std::get is evaluated only when the assertion fails, that is, when the variant
    // does hold the error, so it does not throw on success.
    ASSERT_TRUE(std::holds_alternative<JsonValue>(r)) << std::get<JsoncError>(r).message;
    // The strict reader supplies the expected value, so key order and number spelling must agree
    // between the two readers as well.
    std::optional<JsonValue> want = parse_json(c.strict);
    ASSERT_TRUE(want);
    EXPECT_EQ(std::get<JsonValue>(r), *want);
  }
}

struct JsoncErrorCase {
  std::string text;
  std::string message;
};

// Lines and columns count from 1 in the text as given: in "{a: 1 b: 2}" the b is at column 7. A
// leading byte-order mark takes no column, and CR LF or a lone CR ends one line. A bare word
// without a colon is not taken as a name, so "{a 1}" is reported at the a, while a quoted name is
// reported where the colon is missing.
TEST(JsoncParse, Errors) {
  const JsoncErrorCase cases[] = {
      {"{\n  \"a\": 1\n  \"b\": 2\n}",
       "Missing a comma or '}' after an object member at line 3, column 3"},
      {"[1 2]", "Missing a comma or ']' after an array element at line 1, column 4"},
      {"/* open", "Unterminated block comment at line 1, column 1"},
      {"{\n  \"a\": 1 /* never closed\n}", "Unterminated block comment at line 2, column 10"},
      {"[1,,2]", "Invalid value at line 1, column 4"},
      {"[,]", "Invalid value at line 1, column 2"},
      {"{,}", "Missing a name for object member at line 1, column 2"},
      {"{\"a\" 1}", "Missing a colon after a name of object member at line 1, column 6"},
      {"[1] 2", "The document root must not be followed by other values at line 1, column 5"},
      {"1,", "The document root must not be followed by other values at line 1, column 2"},
      // Columns count characters, not bytes.
      {"{\"\u00e9\": x}", "Invalid value at line 1, column 7"},
      // Positions after inserted quotes and removed comments map back.
      {"{a: 1 b: 2}", "Missing a comma or '}' after an object member at line 1, column 7"},
      {"/* c */ [1 2]", "Missing a comma or ']' after an array element at line 1, column 12"},
      {"[\r\n1\r\n2]", "Missing a comma or ']' after an array element at line 3, column 1"},
      {"[\r1\r2]", "Missing a comma or ']' after an array element at line 3, column 1"},
      {"\xEF\xBB\xBF[1 2]", "Missing a comma or ']' after an array element at line 1, column 4"},
      {"{a: NaN}", "Invalid value at line 1, column 5"},
      {"{a: -Infinity}", "Invalid value at line 1, column 6"},
      {"[1.5.3]", "Missing a comma or ']' after an array element at line 1, column 5"},
      {"[--0]", "Invalid value at line 1, column 3"},
      {"[0.-5]", "Miss fraction part in number at line 1, column 4"},
      {"{a 1}", "Missing a name for object member at line 1, column 2"},
      {"\"abc", "Missing a closing quotation mark in string at line 1, column 5"},
      {"\"ab\ncd\"", "Unescaped control character in string at line 1, column 4"},
      {"[\"\\q\"]", "Invalid escape character in string at line 1, column 3"},
      {nested_arrays(kMaxJsonDepth + 1),
       "Arrays and objects nest deeper than 127 levels at line 1, column 128"},
      {"[\"\\ud800\"]", "The surrogate pair in string is invalid at line 1, column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(jsonc_error(c.text), c.message);
  }
}

TEST(JsoncParse, LoneLowSurrogateFails) {
  std::string message = jsonc_error(R"({"a": "\udc00"})");
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test. The column is left open here.
  EXPECT_EQ(message.rfind("The surrogate pair in string is invalid at line 1, column ", 0), 0u)
      << message;
}

TEST(JsoncParse, NoValue) {
  for (const std::string text :
       {"", " \r\n\t", "// only a comment", "/* a */ // b\n/* c */", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(jsonc_error(text).rfind("No value found", 0), 0u) << jsonc_error(text);
  }
}

TEST(JsoncParse, HugeNestingFailsFast) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(jsonc_error(std::string(100000, '[')),
            "Arrays and objects nest deeper than 127 levels at line 1, column 128");
  // The second brace already stands where a name belongs, so the syntax error comes before the
  // depth limit. The repeated "{a:" below is well formed and does reach the limit, with bare names
  // on the way.
  EXPECT_EQ(jsonc_error(std::string(100000, '{')).rfind("Missing a name", 0), 0u);
  std::string keys;
  for (int i = 0; i < 100000; ++i) keys += "{a:";
  EXPECT_EQ(jsonc_error(keys).rfind("Arrays and objects nest deeper", 0), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(JsoncParse, EveryPrefixAndByteChangeIsHandled) {
  // Truncations and single-byte damage of a document that uses every
  // relaxation: each gives a value or a positioned error, never a crash.
  const std::string doc =
      "\xEF\xBB\xBF// c\n{a: [1e400, \"s//\\\"*/\", {b: true,},], /* x */ \"c\": null,}";
  // The undamaged document has to parse first; otherwise the variants below would mostly repeat
  // one and the same error.
  ASSERT_TRUE(std::holds_alternative<JsonValue>(parse_jsonc(doc)));
  const char replacements[] = {'/', '*', '"', '\\', ',', ':',  '{',
                               '}', '[', ']', 'a',  '1', '\0', '\n'};
  // A value is accepted without a look at it, since damage may leave the text valid, for example
  // inside a string. An error must give a position, except for the message about a text with no
  // value at all.
  auto check = [](std::string_view text) {
    auto r = parse_jsonc(text);
    if (auto* e = std::get_if<JsoncError>(&r)) {
      bool positioned = e->message.find(" at line ") != std::string::npos;
      bool empty = e->message.rfind("No value found", 0) == 0;
      EXPECT_TRUE(positioned || empty) << e->message;
    }
  };
  // Lengths 1 and 2 cut through the three-byte mark at the start, and the full length was checked
  // above.
  for (size_t n = 0; n < doc.size(); ++n) check(std::string_view(doc).substr(0, n));
  for (size_t i = 0; i < doc.size(); ++i) {
    for (char r : replacements) {
      std::string damaged = doc;
      damaged[i] = r;
      check(damaged);
    }
  }
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// Pruned reading builds only the root members asked for, yet checks all.
TEST(JsonPruned, BuildsOnlyKeptContainersAndChecksTheRest) {
  // The predicate sees root keys and decides about containers only: "main" and "n" keep their
  // values although it says no to them. A container it turns down stays as an empty one of the
  // same kind, so "deps" becomes {} and "list" becomes [].
  JsonKeep keep = [](std::string_view key) { return key == "exports"; };
  std::optional<JsonValue> doc = parse_json(
      R"({"main": "a.js", "deps": {"x": [1, {"y": 2}]}, "exports": {"./a": ["./b"]}, "n": 3})",
      keep);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(*doc,
            *parse_json(R"({"main": "a.js", "deps": {}, "exports": {"./a": ["./b"]}, "n": 3})"));
  EXPECT_EQ(*parse_json(R"({"list": [[1], 2]})", keep), *parse_json(R"({"list": []})"));
  // A root that is no object is built whole.
  EXPECT_EQ(*parse_json("[[1], {\"a\": [2]}]", keep), *parse_json("[[1], {\"a\": [2]}]"));

  // Each fault lies inside "deps", which is not kept, so skipping must still check commas, colons,
  // surrogates and depth. The root object is a level too: 127 arrays within it make 128, one too
  // many, while the 126 below make exactly 127.
  const std::string bad[] = {
      R"({"deps": {"x": [1,]}})",
      R"({"deps": {"x" 1}})",
      "{\"deps\": " + std::string(127, '[') + std::string(127, ']') + "}",
      R"({"deps": {"s": "\udc00"}})",
  };
  for (const std::string& text : bad) EXPECT_FALSE(parse_json(text, keep).has_value()) << text;
  std::string deepest = "{\"deps\": " + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(parse_json(deepest, keep).has_value());
  EXPECT_TRUE(parse_json(deepest).has_value());
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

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
  // Members are listed as they occur, so "a" appears twice, unlike in a JsonObject. The brace
  // inside the string "}" must not end the first range, and the range of "b" keeps its inner
  // spaces but not the one before the comma.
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
      // `end` is one past the container's last byte, so end - begin is its length.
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
  // Also returns false when the readers disagree; the check above has recorded that failure by
  // then.
  if (!full || !scan) return false;
  EXPECT_EQ(scan->is_object, full->is_object());
  if (!scan->is_object) {
    EXPECT_TRUE(scan->members.empty());
    return true;
  }
  // Setting members in document order settles repeats as the full reader does: the first
  // occurrence fixes the place and the last one the value. Comparing the compact texts then covers
  // order, values and number spelling at once.
  JsonObject seen;
  for (const JsonRootMember& m : scan->members) {
    // A scalar is copied from the scan, while a container is read from its slice of the text, so a
    // range off by a byte shows up as a failed parse or a different value.
    std::optional<JsonValue> v =
        m.value ? m.value : parse_json(text.substr(m.begin, m.end - m.begin));
    EXPECT_TRUE(v) << m.key;
    if (v) seen.set(m.key, std::move(*v));
  }
  EXPECT_EQ(to_compact_json(JsonValue::object(std::move(seen))), to_compact_json(*full));
  return true;
}

// The two nested rows lie on either side of the depth limit: the root object plus 126 arrays is
// 127 levels and passes, one more fails. The result is ignored, as the helper makes its own
// checks.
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
    // Forty paddings cover more than two blocks of sixteen bytes, so the character meets each
    // offset within a block however the string is aligned.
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
      // Must come before std::get, which throws if the variant holds a value. Just the start of
      // the message is compared, because the column moves with the padding.
      ASSERT_TRUE(std::holds_alternative<JsoncError>(relaxed));
      EXPECT_TRUE(std::get<JsoncError>(relaxed).message.starts_with(
          "Unescaped control character in string"))
          << std::get<JsoncError>(relaxed).message;
    }
  }
}

TEST(JsonRootScan, NumberBeyondDoubleRangeKeepsItsText) {
  // As doubles these would become infinity and negative zero. The first is built by the scan, the
  // second read later from the located range, and both must keep their spelling.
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
    // i runs up to the full length so that cutting includes the whole seed; the other edits need a
    // byte at i and are skipped there.
    for (size_t i = 0; i <= seed.size(); ++i) {
      texts.push_back(seed.substr(0, i));
      if (i == seed.size()) continue;
      texts.push_back(seed.substr(0, i) + seed.substr(i + 1));
      // Byte i ends the first part and starts the second, so it appears twice.
      texts.push_back(seed.substr(0, i + 1) + seed.substr(i));
      for (char c : pieces) {
        std::string t = seed;
        t[i] = c;
        texts.push_back(t);
      }
    }
  }
  size_t valid = 0;
  // The bool adds 0 or 1, so `valid` counts the texts that both readers accept. Without a lower
  // bound on it, readers that refused everything would agree and pass.
  for (const std::string& text : texts) valid += expect_scan_agrees(text);
  EXPECT_GT(valid, 100u);  // the variants reach both verdicts
}

}  // namespace
}  // namespace modpath
