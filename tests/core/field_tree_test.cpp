// The exports and imports tree builders: where keys land, the key checks and
// their messages, the shorthand shapes and values that name no target.
#include "field/field_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/target.h"
#include "json/reader.h"
#include "json/value.h"

namespace modpath {
namespace {

// Selects the builder that build() calls, so one table of cases can mix exports and imports rows.
enum class Field { Exports, Imports };

// Parses the JSON text and passes the value to the builder for the field. The Result comes back
// whole, so that tests can look at either the tree or the error.
Result<FieldTree> build(Field field, const std::string& json) {
  std::optional<JsonValue> value = parse_json(json);
  // ASSERT macros need a function returning void, so text that doesn't parse is recorded as a
  // non-fatal failure. A default JsonValue is then built in its place, which avoids dereferencing
  // an empty optional.
  if (!value) ADD_FAILURE() << "bad test JSON: " << json;
  return field == Field::Exports ? build_exports_field(value ? *value : JsonValue())
                                 : build_imports_field(value ? *value : JsonValue());
}

// The tree built, or null; the message of a failed build, or nothing.
FieldTree tree_of(const Result<FieldTree>& b) {
  return b ? *b : nullptr;
}
// A successful build yields an empty string. A case that expects an error therefore fails its
// comparison when the build succeeds, and error() is asked for on a failed result only.
std::string error_of(const Result<FieldTree>& b) {
  return b ? std::string() : b.error().message;
}

// Declared ahead because the two overloads call each other: conditions hold mapping values, and a
// mapping value may itself be conditions or an array containing them.
std::string render(const MappingValue& value);

// Writes conditions as {name:value,...} in their stored order, with names unquoted. An output
// longer than the opening brace means an entry has already been written, so a comma is due; no
// entries at all give {}.
std::string render(const Conditions& conditions) {
  std::string out = "{";
  for (const auto& [name, value] : conditions) {
    if (out.size() > 1) out += ",";
    out += name + ":" + render(value);
  }
  return out + "}";
}

// Strings are quoted while arrays and conditions are bracketed, so the three shapes can't be
// confused in an expected line. An array without items gives [], which is also how a value that
// names no target shows up.
std::string render(const MappingValue& value) {
  if (value.is_string()) return "\"" + value.string() + "\"";
  if (value.is_conditions()) return render(value.conditions());
  std::string out = "[";
  for (const ArrayItem& item : value.array()) {
    if (out.size() > 1) out += ",";
    // An array item is tried as a string first and otherwise taken as Conditions; std::get would
    // throw if it held anything else.
    if (const std::string* s = std::get_if<std::string>(&item))
      out += "\"" + *s + "\"";
    else
      out += render(std::get<Conditions>(item));
  }
  return out + "]";
}

// One line per stored mapping, naming the node fields on its way, in the
// order the node keeps them: children, folder_target, patterns, files.
void dump(const FieldTreeNode& node, const std::string& at, std::vector<std::string>& out) {
  // Each level adds its segment to the prefix, so the key "./a/b.js" comes out as
  // children[a].files[b.js]. The walk recurses once per level and suits only shallow trees, which
  // is why the very deep key below is checked by lookups instead.
  if (node.children) {
    // Besides printing, the dump checks a rule of the tree: an optional container exists only once
    // it holds something. The same check is made for both kinds of patterns.
    EXPECT_FALSE(node.children->empty()) << at << ": children created but empty";
    for (const auto& child : *node.children)
      dump(child.value, at + "children[" + child.key + "].", out);
  }
  if (node.folder_target) out.push_back(at + "folder_target = " + render(*node.folder_target));
  if (node.patterns) {
    EXPECT_FALSE(node.patterns->empty()) << at << ": patterns created but empty";
    for (const auto& p : *node.patterns)
      out.push_back(at + "patterns[" + p.key + "] = " + render(p.value));
  }
  // These lines come after the plain patterns and before the files. The star is put back between
  // the two stored halves, so prefix "b" with trailer "c*" prints as b*c*, and a pattern flagged
  // as matching nothing is marked as such.
  if (node.trailer_patterns) {
    EXPECT_FALSE(node.trailer_patterns->empty()) << at << ": trailer patterns created but empty";
    for (const TrailerPattern& p : *node.trailer_patterns)
      out.push_back(at + "trailer_patterns[" + p.prefix + "*" + p.trailer + "]" +
                    (p.matches_nothing ? " (matches nothing)" : "") + " = " + render(p.value));
  }
  for (const auto& f : node.files) out.push_back(at + "files[" + f.key + "] = " + render(f.value));
}

std::vector<std::string> dump(const FieldTreeNode& root) {
  std::vector<std::string> out;
  dump(root, "", out);
  return out;
}

using Lines = std::vector<std::string>;

// The expected lines follow the order of the dump, not the order of the keys in the JSON: a
// child's mappings come before the files of its parent.
struct TreeCase {
  Field field;
  std::string json;
  Lines expected;
};

// Runs each row through build() and dump(). The fatal assertion guards the dereference below it;
// when it fails it leaves this function only, skipping the remaining rows, while the calling test
// continues.
void check_trees(const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.json);
    Result<FieldTree> built = build(c.field, c.json);
    ASSERT_TRUE(tree_of(built)) << error_of(built);
    EXPECT_TRUE(error_of(built).empty());
    EXPECT_EQ(dump(*tree_of(built)), c.expected);
  }
}

// The leading "./" or "#" is dropped and the rest is split at slashes. The ending then decides the
// place: a final slash sets folder_target, a final star goes to patterns without the star, an
// earlier star goes to trailer_patterns, and anything else is a file. An empty segment counts too,
// so "./a//b" passes through a child with an empty name.
TEST(FieldTree, KeysLandAlongTheirSegments) {
  check_trees({
      {Field::Exports, R"({".": "./t"})", {R"(files[] = "./t")"}},
      {Field::Exports, R"({"./": "./t/"})", {R"(folder_target = "./t/")"}},
      {Field::Exports, R"({"./a": "./t"})", {R"(files[a] = "./t")"}},
      {Field::Exports, R"({"./a/b.js": "./t"})", {R"(children[a].files[b.js] = "./t")"}},
      {Field::Exports, R"({"./a/": "./t/"})", {R"(children[a].folder_target = "./t/")"}},
      {Field::Exports, R"({"./a/*": "./t"})", {R"(children[a].patterns[] = "./t")"}},
      {Field::Exports, R"({"./a*": "./t"})", {R"(patterns[a] = "./t")"}},
      // A "*" before the last character makes a pattern with a trailer, kept at
      // the node of the segments before the "*"; a second "*" makes it match nothing.
      {Field::Exports, R"({"./a/*.js": "./t"})", {R"(children[a].trailer_patterns[*.js] = "./t")"}},
      {Field::Exports,
       R"({"./a/x*/i.js": "./t"})",
       {R"(children[a].trailer_patterns[x*/i.js] = "./t")"}},
      {Field::Exports,
       R"({"./*.js": "./t", "./*": "./u"})",
       {R"(patterns[] = "./u")", R"(trailer_patterns[*.js] = "./t")"}},
      {Field::Exports,
       R"({"./a/*/*.js": "./t", "./b*c*": "./u"})",
       {R"(children[a].trailer_patterns[*/*.js] (matches nothing) = "./t")",
        R"(trailer_patterns[b*c*] (matches nothing) = "./u")"}},
      // A folder mapping stays one whatever stars it holds.
      {Field::Exports, R"({"./a*/": "./t/"})", {R"(children[a*].folder_target = "./t/")"}},
      {Field::Imports,
       R"({"#lib/*.js": "./t"})",
       {R"(children[lib].trailer_patterns[*.js] = "./t")"}},
      {Field::Exports, R"({"./a*/b": "./t"})", {R"(trailer_patterns[a*/b] = "./t")"}},
      {Field::Exports, R"({"./a//b": "./t"})", {R"(children[a].children[].files[b] = "./t")"}},
      {Field::Imports, R"({"#x": "./t"})", {R"(files[x] = "./t")"}},
      {Field::Imports,
       R"({"#x/y/": "./t/"})",
       {R"(children[x].children[y].folder_target = "./t/")"}},
      {Field::Imports, R"({"#x/*": "./t"})", {R"(children[x].patterns[] = "./t")"}},
      // One node serves a folder key and a pattern key of the same directory.
      {Field::Exports,
       R"({"./a/": "./f/", "./a/*": "./p", "./a/x": "./e"})",
       {R"(children[a].folder_target = "./f/")", R"(children[a].patterns[] = "./p")",
        R"(children[a].files[x] = "./e")"}},
      // Children, patterns and files keep the order their keys came in.
      {Field::Exports,
       R"({"./z/1": "1", "./b*": "2", "./y": "3", "./a/1": "4", "./a*": "5", "./b": "6"})",
       {R"(children[z].files[1] = "1")", R"(children[a].files[1] = "4")", R"(patterns[b] = "2")",
        R"(patterns[a] = "5")", R"(files[y] = "3")", R"(files[b] = "6")"}},
  });
}

// A value given without path keys is stored under the empty file key, just as "." is. An empty
// exports object counts as conditions with no entries and still maps the root, whereas an empty
// imports object stores nothing.
TEST(FieldTree, ShorthandShapesMapThePackageRoot) {
  check_trees({
      {Field::Exports, R"("./index.js")", {R"(files[] = "./index.js")"}},
      {Field::Exports, R"(["./a.js", "./b.js"])", {R"(files[] = ["./a.js","./b.js"])"}},
      {Field::Exports, R"({})", {R"(files[] = {})"}},
      {Field::Exports,
       R"({"import": "./a.mjs", "default": "./a.js"})",
       {R"(files[] = {import:"./a.mjs",default:"./a.js"})"}},
      {Field::Exports,
       R"({"node": {"import": ["./n.mjs", {"x": "./x.js"}]}})",
       {R"(files[] = {node:{import:["./n.mjs",{x:"./x.js"}]}})"}},
      // The later one-character key replaces the earlier root mapping.
      {Field::Exports, R"({".": "./x.js", "/": "./y.js"})", {R"(files[] = "./y.js")"}},
      {Field::Imports, R"({})", {}},
  });
}

// Calls insert_mapping directly, with keys already free of their "./" or "#". The last four calls
// repeat earlier keys: "b" takes the value 7 but keeps its place ahead of "a". An empty key sets
// the root's folder_target here, whereas the builder puts "." among the files.
TEST(FieldTree, InsertMappingReplacesInPlace) {
  FieldTreeNode root;
  auto text = [](const char* s) { return MappingValue{std::string(s)}; };
  insert_mapping(root, "b", text("1"));
  insert_mapping(root, "a", text("2"));
  insert_mapping(root, "p*", text("3"));
  insert_mapping(root, "q*", text("4"));
  insert_mapping(root, "d/", text("5"));
  insert_mapping(root, "", text("6"));
  insert_mapping(root, "b", text("7"));
  insert_mapping(root, "p*", text("8"));
  insert_mapping(root, "d/", text("9"));
  insert_mapping(root, "", text("10"));
  EXPECT_EQ(dump(root), (Lines{R"(children[d].folder_target = "9")", R"(folder_target = "10")",
                               R"(patterns[p] = "8")", R"(patterns[q] = "4")", R"(files[b] = "7")",
                               R"(files[a] = "2")"}));
}

TEST(FieldTree, KeyErrorsNameTheFirstBadKey) {
  struct Case {
    Field field;
    std::string json;
    std::string message;
  };
  const std::string mixed = "Export field key can't mixed relative path and conditional object";
  const std::string relative =
      "Export field key should be relative path and start with \"./\", but got ";
  // Keys starting with a dot or a slash are judged as paths, so "/x" gets the relative-path
  // message rather than the mixed one, while an empty key counts as a non-path. When several keys
  // are bad, the first in written order is named: "c" is reported although "#" after it is bad as
  // well.
  const std::vector<Case> cases = {
      {Field::Exports, R"({".": "./a.js", "import": "./b.js"})", mixed},
      {Field::Exports, R"({"./a": "./a.js", "b": "./b.js"})", mixed},
      {Field::Exports, R"({"": "./a.js", ".": "./b.js"})", mixed},
      {Field::Exports, R"({"./a": "./a.js", "../b": "./b.js"})", relative + "../b"},
      {Field::Exports, R"({".x": "./a.js", "/x": "./b.js"})", relative + ".x"},
      {Field::Exports, R"({"./a": "./a.js", "/x": "./b.js", ".y": "./c.js"})", relative + "/x"},
      {Field::Exports, R"({"//": "./a.js"})", relative + "//"},
      {Field::Imports, R"({"#": "./x.js"})",
       "Imports field key should have at least 2 characters, but got #"},
      {Field::Imports, R"({"#/x": "./x.js"})",
       "Import field key should not start with #/, but got #/x"},
      {Field::Imports, R"({"x": "./x.js"})", "Imports field key should start with #, but got x"},
      {Field::Imports, R"({"": "./x.js"})", "Imports field key should start with #, but got "},
      {Field::Imports, R"({"#ok": "./ok.js", "#/b": "./b.js", "c": "./c.js"})",
       "Import field key should not start with #/, but got #/b"},
      {Field::Imports, R"({"#ok": "./ok.js", "c": "./c.js", "#": "./b.js"})",
       "Imports field key should start with #, but got c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Result<FieldTree> built = build(c.field, c.json);
    EXPECT_FALSE(tree_of(built));
    EXPECT_EQ(error_of(built), c.message);
  }
}

// null, booleans and numbers name no file: they stay in the tree as a value
// with no target (so they block their key), and inside an array they add no
// fallback. An array directly inside an array is an error. A non-object
// `imports` value maps nothing.
TEST(FieldTree, UnrepresentableValues) {
  check_trees({
      {Field::Exports, R"(null)", {R"(files[] = [])"}},
      {Field::Exports, R"(false)", {R"(files[] = [])"}},
      {Field::Exports, R"(3)", {R"(files[] = [])"}},
      {Field::Exports,
       R"({"./a": null, "./b": true, "./c/*": 1.5})",
       {R"(children[c].patterns[] = [])", R"(files[a] = [])", R"(files[b] = [])"}},
      {Field::Exports,
       R"({"import": null, "default": "./a.js"})",
       {R"(files[] = {import:[],default:"./a.js"})"}},
      {Field::Exports,
       R"({"./a": [null, "./a.js", false, {"node": 0}, 7]})",
       {R"(files[a] = ["./a.js",{node:[]}])"}},
      {Field::Imports,
       R"({"#a": null, "#b": {"node": false}})",
       {R"(files[a] = [])", R"(files[b] = {node:[]})"}},
      {Field::Imports, R"("./x.js")", {}},
      {Field::Imports, R"(["./x.js"])", {}},
      {Field::Imports, R"(null)", {}},
      {Field::Imports, R"(true)", {}},
  });

  // The same text is expected for both fields. The nested array is found at any depth, even below
  // a condition inside an array, and an empty one counts too.
  const std::string nested = "Array mapping is not allowed nested in exports field";
  for (auto [field, json] : std::vector<std::pair<Field, std::string>>{
           {Field::Exports, R"([["./a.js"]])"},
           {Field::Exports, R"({"./a": ["./a.js", []]})"},
           {Field::Exports, R"({"./a": [{"node": [["./n.js"]]}]})"},
           // Values are converted before keys are checked.
           {Field::Exports, R"({"../bad": [[]]})"},
           {Field::Imports, R"({"#a": [["./a.js"]]})"},
       }) {
    SCOPED_TRACE(json);
    Result<FieldTree> built = build(field, json);
    EXPECT_FALSE(tree_of(built));
    EXPECT_EQ(error_of(built), nested);
  }
}

// A null key must shadow a broader pattern rather than let it apply.
TEST(FieldTree, NullBlocksASubpath) {
  Result<FieldTree> built =
      build(Field::Exports, R"({"./*": "./dist/*.js", "./internal/*": null, "./x": null})");
  ASSERT_TRUE(tree_of(built));
  const StringSet names{"import"};
  for (auto [key, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"a", {"./dist/a.js"}},
           {"internal/a", {}},
           {"x", {}},
       }) {
    SCOPED_TRACE(key);
    std::optional<FieldMatch> match = lookup_field(*tree_of(built), key);
    // A blocked key still has a match, which sets it apart from a key nobody mapped. Its value
    // then resolves successfully to an empty list.
    ASSERT_TRUE(match);
    std::vector<std::string> out;
    ASSERT_TRUE(resolve_targets(*match->value, *match, names, FieldKind::Exports, out).ok());
    EXPECT_EQ(out, expected);
  }
}

// Many keys in one node: past the scanned size the maps are indexed; order,
// in-place replacement and lookups must still hold.
TEST(FieldTree, ManyKeysInOneNode) {
  std::string json = "{";
  for (int i = 0; i < 500; ++i)
    json += "\"./k" + std::to_string(i) + "\": \"./" + std::to_string(i) + "\",";
  // The repeated k7 must replace the value in its old slot, and d/k3 lands in a child node, so the
  // root still holds exactly 500 files.
  json += "\"./k7\": \"./again\", \"./d/k3\": \"./deep\"}";
  Result<FieldTree> built = build(Field::Exports, json);
  ASSERT_TRUE(tree_of(built));
  // Refers into the tree held by built, which therefore has to outlive it.
  const FieldTreeNode& root = *tree_of(built);
  ASSERT_EQ(root.files.size(), 500u);
  for (size_t i = 0; i < 500; ++i) {
    std::string key = std::string("k").append(std::to_string(i));
    EXPECT_EQ(root.files.entries()[i].key, key);
    std::optional<FieldMatch> match = lookup_field(root, key);
    ASSERT_TRUE(match) << key;
    EXPECT_EQ(match->kind, MatchKind::Exact);
    EXPECT_EQ(match->value->string(), i == 7 ? "./again" : "./" + std::to_string(i));
  }
  // One key lies just past the last and the other is a prefix of them all. The tree holds no
  // pattern or folder mapping, so neither can fall back on anything.
  EXPECT_FALSE(lookup_field(root, "k500"));
  EXPECT_FALSE(lookup_field(root, "k"));
}

// A key with a huge number of segments makes a tree that deep; building,
// looking up and destroying it must not use stack in proportion.
TEST(FieldTree, VeryDeepKeyIsHandledWithoutRecursion) {
  // That is 262,144 segments of two characters each; with the six of "end.js" the key is 524,294
  // characters long.
  constexpr int kSegments = 1 << 18;
  std::string key;
  key.reserve(kSegments * 2 + 8);
  for (int i = 0; i < kSegments; ++i) key += "a/";
  key += "end.js";
  {
    FieldTreeNode root;
    insert_mapping(root, key, MappingValue{std::string("./deep.js")});
    // This pattern sits one level below the root, so a lookup that fails at the bottom has to fall
    // back across almost the whole depth to reach it.
    insert_mapping(root, "a/*", MappingValue{std::string("./p/*")});
    std::optional<FieldMatch> match = lookup_field(root, key);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->kind, MatchKind::Exact);
    EXPECT_EQ(match->value->string(), "./deep.js");
    key.back() = 'x';
    match = lookup_field(root, key);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->kind, MatchKind::Pattern);
    EXPECT_EQ(match->captured.size(), key.size() - 2);
  }  // the tree is destroyed here
}

}  // namespace
}  // namespace modpath
