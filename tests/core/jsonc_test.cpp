// The with-comments reader: the relaxations it takes and its error messages,
// mostly from tables.
#include "json/jsonc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/reader.h"
#include "json/value.h"
#include "json_test_values.h"

namespace modpath {
namespace {

// The error message of parse_jsonc, or "<value>" when it succeeded.
std::string jsonc_error(std::string_view text) {
  // The result tests false on failure, and error() is read just in that case.
  auto r = parse_jsonc(text);
  if (!r) return r.error().message;
  return "<value>";
}

// Both texts are parsed and their values compared, so the strict text need not match the layout of
// the other.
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
    ASSERT_TRUE(r) << r.error().message;
    // The expected value comes from the strict reader, so this case also fails if its own strict
    // text is malformed.
    std::optional<JsonValue> want = parse_json(c.strict);
    ASSERT_TRUE(want);
    // Equality includes the order of the members. In the case with "a" given three times, "a" must
    // therefore come before "b" and hold 4, whether the key was quoted or bare.
    EXPECT_EQ(*r, *want);
  }
}

// The message is compared in full, position included.
struct JsoncErrorCase {
  std::string text;
  std::string message;
};

TEST(JsoncParse, Errors) {
  // Lines and columns start at 1 and mostly point at the character that could not be accepted: in
  // [1 2] that is the 2, at column 4. An unterminated comment is reported where it opens. A
  // byte-order mark takes up no column, and \r\n, \n and a lone \r each count as one line break.
  // In the case with the accented key, x is the seventh character but the eighth byte, and column
  // 7 is expected.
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
  // rfind with start 0 matches at the very beginning or not at all, so this is a prefix test. It
  // leaves the column number open.
  EXPECT_EQ(message.rfind("The surrogate pair in string is invalid at line 1, column ", 0), 0u)
      << message;
}

TEST(JsoncParse, NoValue) {
  // Whitespace, comments and a byte-order mark hold no value, alone or combined. The check covers
  // the start of the message and does not ask for a position.
  for (const std::string text :
       {"", " \r\n\t", "// only a comment", "/* a */ // b\n/* c */", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(jsonc_error(text).rfind("No value found", 0), 0u) << jsonc_error(text);
  }
}

TEST(JsoncParse, HugeNestingFailsFast) {
  auto start = std::chrono::steady_clock::now();
  // 127 levels are allowed, so the 128th bracket is the first one refused and its column is 128.
  // The 99,872 brackets after it do not change the answer.
  EXPECT_EQ(jsonc_error(std::string(100000, '[')),
            "Arrays and objects nest deeper than 127 levels at line 1, column 128");
  // The second brace stands where a member name must be, so this text fails on the name long
  // before its depth could matter.
  EXPECT_EQ(jsonc_error(std::string(100000, '{')).rfind("Missing a name", 0), 0u);
  std::string keys;
  // Bare names and colons make this nesting valid so far, which lets the objects reach the depth
  // limit.
  for (int i = 0; i < 100000; ++i) keys += "{a:";
  EXPECT_EQ(jsonc_error(keys).rfind("Arrays and objects nest deeper", 0), 0u);
  // The limit covers the three parses together, 500,000 characters in total.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(JsoncParse, EveryPrefixAndByteChangeIsHandled) {
  // Truncations and single-byte damage of a document that uses every
  // relaxation: each gives a value or a positioned error, never a crash.
  const std::string doc =
      "\xEF\xBB\xBF// c\n{a: [1e400, \"s//\\\"*/\", {b: true,},], /* x */ \"c\": null,}";
  // The intact document must parse first. Otherwise the loops below would be damaging a text that
  // was already broken.
  ASSERT_TRUE(parse_jsonc(doc).ok());
  // These are mostly the characters that open, close or separate something, so one swap can start
  // a comment, end a string early or unbalance a bracket. The NUL checks that the text is not cut
  // off at it.
  const char replacements[] = {'/', '*', '"', '\\', ',', ':',  '{',
                               '}', '[', ']', 'a',  '1', '\0', '\n'};
  // A value is accepted without a look at it, since some damage still leaves a valid document. An
  // error must carry a position, except when nothing but blanks and comments remained.
  auto check = [](std::string_view text) {
    auto r = parse_jsonc(text);
    if (!r) {
      const std::string& message = r.error().message;
      bool positioned = message.find(" at line ") != std::string::npos;
      bool empty = message.rfind("No value found", 0) == 0;
      EXPECT_TRUE(positioned || empty) << message;
    }
  };
  // Each prefix is a view into the longer document, so more text follows its end in memory and the
  // reader has to go by the length. The range starts with the empty text and stops one byte short
  // of the whole.
  for (size_t n = 0; n < doc.size(); ++n) check(std::string_view(doc).substr(0, n));
  for (size_t i = 0; i < doc.size(); ++i) {
    for (char r : replacements) {
      // Each change starts from a fresh copy, so the damage never adds up over the loop.
      std::string damaged = doc;
      damaged[i] = r;
      check(damaged);
    }
  }
}

}  // namespace
}  // namespace modpath
