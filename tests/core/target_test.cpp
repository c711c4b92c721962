// Lookups in field trees, condition choice, target substitution and the
// package-boundary check, from tables.
#include "field/target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "field/field_tree.h"
#include "json/reader.h"
#include "json/value.h"

namespace modpath {
namespace {

std::shared_ptr<const FieldTreeNode> tree(FieldKind kind, const std::string& json) {
  std::optional<JsonValue> value = parse_json(json);
  if (!value) {
    ADD_FAILURE() << "bad test JSON: " << json;
    return std::make_shared<FieldTreeNode>();
  }
  Result<FieldTree> built =
      kind == FieldKind::Exports ? build_exports_field(*value) : build_imports_field(*value);
  if (!built) {
    ADD_FAILURE() << json << ": " << built.error().message;
    return std::make_shared<FieldTreeNode>();
  }
  return *built;
}

std::shared_ptr<const FieldTreeNode> exports(const std::string& json) {
  return tree(FieldKind::Exports, json);
}

// What a lookup found, written so a table can spell it: "none", or the kind,
// the target text stored for the key, and the captured text.
std::string describe(const std::optional<FieldMatch>& match) {
  if (!match) return "none";
  const char* kind = match->kind == MatchKind::Exact     ? "Exact"
                     : match->kind == MatchKind::Pattern ? "Pattern"
                                                         : "Folder";
  std::string value = match->value->is_string() ? match->value->string() : "<not a string>";
  return std::string(kind) + " " + value + " [" + std::string(match->captured) + "]";
}

struct LookupCase {
  std::string key;
  std::string expected;
};

void check_lookups(const FieldTreeNode& root, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE("key '" + c.key + "'");
    std::optional<FieldMatch> match = lookup_field(root, c.key);
    EXPECT_EQ(describe(match), c.expected);
    // The captured text is a slice of the key, not a copy; only a pattern's
    // trailer may follow it.
    if (match && !match->captured.empty()) {
      EXPECT_GE(match->captured.data(), c.key.data());
      EXPECT_LE(match->captured.data() + match->captured.size(), c.key.data() + c.key.size());
    }
  }
}

// Each key maps to a target naming that key, so a result shows which key won.
TEST(TargetLookup, ExamplesOverOneKeySet) {
  auto root = exports(R"({"./*": "K*", "./a": "Ka", "./a/": "Ka/", "./a/*": "Ka/*",
                          "./b*": "Kb*", "./bc*": "Kbc*", "./b/c": "Kb/c"})");
  check_lookups(*root, {
                           {"a", "Exact Ka []"},
                           {"a/x/y", "Pattern Ka/* [x/y]"},
                           {"zz", "Pattern K* [zz]"},
                           {"bcd", "Pattern Kbc* [d]"},
                           {"b/c", "Exact Kb/c []"},
                           {"b/d", "Pattern Kb* [/d]"},
                           // Patterns never match the package root.
                           {"", "none"},
                           {"b", "Pattern Kb* []"},
                           {"bc", "Pattern Kbc* []"},
                           {"a/x", "Pattern Ka/* [x]"},
                           // The prefix is tested on one segment, the capture runs to the end.
                           {"zz/y", "Pattern K* [zz/y]"},
                           {"bcd/e", "Pattern Kbc* [d/e]"},
                           {"b/c/d", "Pattern Kb* [/c/d]"},
                           {"c", "Pattern K* [c]"},
                       });
}

TEST(TargetLookup, SmallKeySets) {
  struct Case {
    std::string json;
    std::vector<LookupCase> lookups;
  };
  const std::vector<Case> cases = {
      // Without "./a/*" the folder mapping applies.
      {R"({"./*": "K*", "./a/": "Ka/"})", {{"a/x/y", "Folder Ka/ [x/y]"}, {"a", "Pattern K* [a]"}}},
      {R"({".": "Kroot"})", {{"", "Exact Kroot []"}, {"x", "none"}}},
      {R"({"./*": "K*"})", {{"", "none"}, {"x", "Pattern K* [x]"}}},
      {R"({"./": "K/"})", {{"", "none"}, {"x/y", "Folder K/ [x/y]"}}},
      // The longest prefix wins whatever the key order.
      {R"({"./a*": "Ka*", "./ab*": "Kab*"})",
       {{"abc", "Pattern Kab* [c]"}, {"ax", "Pattern Ka* [x]"}}},
      {R"({"./ab*": "Kab*", "./a*": "Ka*"})",
       {{"abc", "Pattern Kab* [c]"}, {"a", "Pattern Ka* []"}}},
      // Equal prefixes cannot be stored twice; a deeper mapping beats a shallower one.
      {R"({"./*": "K*", "./a/b/": "Kab/"})",
       {{"a/b/c", "Folder Kab/ [c]"}, {"a/c", "Pattern K* [a/c]"}}},
      {R"({"./a/*": "Ka/*", "./a/b/c/": "Kabc/"})",
       {{"a/b/x", "Pattern Ka/* [b/x]"}, {"a/b/c/d", "Folder Kabc/ [d]"}}},
      // Within a node a pattern beats the folder mapping.
      {R"({"./a/": "Ka/", "./a/x*": "Kax*"})",
       {{"a/xy", "Pattern Kax* [y]"}, {"a/z", "Folder Ka/ [z]"}, {"a/x/y", "Pattern Kax* [/y]"}}},
      // An exact key wins over whatever was found on the way.
      {R"({"./*": "K*", "./a/*": "Ka/*", "./a/b": "Kab"})", {{"a/b", "Exact Kab []"}}},
      // A "*" before the end of a key leaves a trailer that the rest of the key must end with.
      {R"({"./a/*.js": "Ka/*.js"})",
       {{"a/*.js", "Pattern Ka/*.js [*]"}, {"a/x.js", "Pattern Ka/*.js [x]"}, {"a/x", "none"}}},
      {R"({"./ab*": "Kab*"})", {{"a/b", "none"}, {"ab/c", "Pattern Kab* [/c]"}}},
      // Only exact keys at the root: one lookup answers.
      {R"({"./a": "Ka", "./b": "Kb"})", {{"a", "Exact Ka []"}, {"a/b", "none"}, {"c", "none"}}},
      // Empty segments are ordinary segments.
      {R"({"./a//b": "Kab", "./a/*": "Ka/*"})",
       {{"a//b", "Exact Kab []"}, {"a//c", "Pattern Ka/* [/c]"}}},
      // Characters, not bytes: multi-byte prefixes and captures.
      {R"({"./é*": "Ké*", "./éa*": "Kéa*", "./ü/*": "Kü/*"})",
       {{"éab", "Pattern Kéa* [b]"}, {"éé/x", "Pattern Ké* [é/x]"}, {"ü/ßx", "Pattern Kü/* [ßx]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    check_lookups(*exports(c.json), c.lookups);
  }
  check_lookups(*tree(FieldKind::Imports, R"({"#x": "Kx", "#x/*": "Kx/*", "#y/": "Ky/"})"),
                {{"x", "Exact Kx []"},
                 {"x/a/b", "Pattern Kx/* [a/b]"},
                 {"y/z", "Folder Ky/ [z]"},
                 {"y", "none"}});
}

// Keys with a trailer: what "*" stands for lies between the text before it
// and the trailer, and the order among matching keys is the longest text
// before "*" first, then the longest key.
TEST(TargetLookup, PatternsWithTrailers) {
  struct Case {
    std::string json;
    std::vector<LookupCase> lookups;
  };
  const std::vector<Case> cases = {
      {R"({"./lib/*.js": "Klib"})",
       {{"lib/client.js", "Pattern Klib [client]"},
        {"lib/a/b.js", "Pattern Klib [a/b]"},
        // "*" stands for one character at least, and the trailer must end the key.
        {"lib/.js", "none"},
        {"lib/client.jsx", "none"},
        {"lib/client", "none"}}},
      // The trailer may hold "/" and the prefix may end inside a segment.
      {R"({"./features/*/index.js": "Kf", "./x/pre-*.js": "Kx"})",
       {{"features/a/index.js", "Pattern Kf [a]"},
        {"features/a/b/index.js", "Pattern Kf [a/b]"},
        {"features/index.js", "none"},
        {"x/pre-a.js", "Pattern Kx [a]"},
        {"x/pre.js", "none"}}},
      // At the same text before "*", the longer key wins whatever the order.
      {R"({"./lib/*": "Kplain", "./lib/*.js": "Kjs"})",
       {{"lib/a.js", "Pattern Kjs [a]"}, {"lib/a.css", "Pattern Kplain [a.css]"}}},
      {R"({"./lib/*.js": "Kjs", "./lib/*": "Kplain"})", {{"lib/a.js", "Pattern Kjs [a]"}}},
      {R"({"./*.js": "Kjs", "./*.min.js": "Kmin"})",
       {{"a.min.js", "Pattern Kmin [a]"}, {"a.js", "Pattern Kjs [a]"}}},
      // A longer text before "*" wins over a longer key.
      {R"({"./a/*.d.ts.map": "Klong", "./a/b*": "Kb"})",
       {{"a/bx.d.ts.map", "Pattern Kb [x.d.ts.map]"}, {"a/x.d.ts.map", "Pattern Klong [x]"}}},
      {R"({"./*/x.js": "Kany", "./a/*": "Ka"})", {{"a/x.js", "Pattern Ka [x.js]"}}},
      // An exact key still wins, and a folder mapping found deeper wins too.
      {R"({"./lib/*.js": "Kjs", "./lib/a.js": "Kexact"})",
       {{"lib/a.js", "Exact Kexact []"}, {"lib/b.js", "Pattern Kjs [b]"}}},
      {R"({"./*.js": "Kjs", "./lib/": "Kdir/"})",
       {{"lib/a.js", "Folder Kdir/ [a.js]"}, {"a.js", "Pattern Kjs [a]"}}},
      // A key with a second "*" matches nothing, not even itself.
      {R"({"./a/*/*.js": "Ktwo"})", {{"a/x/y.js", "none"}, {"a/*/*.js", "none"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    check_lookups(*exports(c.json), c.lookups);
  }
  check_lookups(*tree(FieldKind::Imports, R"({"#lib/*.js": "Klib", "#lib/*": "Kany"})"),
                {{"lib/a.js", "Pattern Klib [a]"}, {"lib/a.cjs", "Pattern Kany [a.cjs]"}});
}

// The value of the root key "." as resolved under some names.
struct TargetsOutcome {
  std::vector<std::string> targets;
  std::string error;
  bool operator==(const TargetsOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TargetsOutcome& o) {
  if (!o.error.empty()) return os << "error: " << o.error;
  os << "[";
  for (const std::string& t : o.targets) os << " " << t;
  return os << " ]";
}

TargetsOutcome resolve(FieldKind kind, const std::string& field, const std::string& key,
                       const StringSet& names) {
  auto root = tree(kind, field);
  std::optional<FieldMatch> match = lookup_field(*root, key);
  if (!match) return {{}, "<no match>"};
  TargetsOutcome out;
  Status resolved = resolve_targets(*match->value, *match, names, kind, out.targets);
  if (!resolved) return {{}, resolved.error().message};
  return out;
}

TargetsOutcome ok(std::vector<std::string> targets) {
  return {std::move(targets), ""};
}
TargetsOutcome fails(std::string message) {
  return {{}, std::move(message)};
}

struct TargetsCase {
  TargetsCase(std::string field_text, StringSet condition_names, TargetsOutcome outcome,
              FieldKind field_kind = FieldKind::Exports, std::string request_key = "")
      : field(std::move(field_text)),
        names(std::move(condition_names)),
        expected(std::move(outcome)),
        kind(field_kind),
        key(std::move(request_key)) {}
  std::string field;  // an exports value unless `kind` says otherwise
  StringSet names;
  TargetsOutcome expected;
  FieldKind kind;
  std::string key;  // empty: the package root
};

void check_targets(const std::vector<TargetsCase>& cases) {
  for (const TargetsCase& c : cases) {
    SCOPED_TRACE(c.field + " key '" + c.key + "'");
    EXPECT_EQ(resolve(c.kind, c.field, c.key, c.names), c.expected);
  }
}

const std::string kDefaultLast = "Default condition should be last one";

TEST(TargetConditions, KeyOrderDecides) {
  const std::string three = R"({"import": "./a.mjs", "require": "./a.cjs", "default": "./a.js"})";
  check_targets({
      {three, {"require", "import"}, ok({"./a.mjs"})},
      {three, {"require"}, ok({"./a.cjs"})},
      {three, {}, ok({"./a.js"})},
      {R"({"import": "./a.mjs"})", {"require"}, ok({})},
      {R"({})", {"node"}, ok({})},
      // A misplaced "default" fails once the search reaches it...
      {R"({"default": "./a.js", "import": "./b.mjs"})", {"import"}, fails(kDefaultLast)},
      {R"({"node": "./n.js", "default": "./a.js", "import": "./b.mjs"})", {}, fails(kDefaultLast)},
      // ...and not when a key before it matched.
      {R"({"node": "./n.js", "default": "./a.js", "import": "./b.mjs"})", {"node"}, ok({"./n.js"})},
      // A nested map that yields nothing lets its parent go on.
      {R"({"node": {"import": "./n.mjs"}, "default": "./d.js"})",
       {"node", "require"},
       ok({"./d.js"})},
      {R"({"node": {"import": "./n.mjs"}, "require": {"x": {}, "default": "./r.js"}})",
       {"node", "require"},
       ok({"./r.js"})},
      {R"({"node": {"default": "./x.js", "import": "./n.mjs"}, "require": "./r.js"})",
       {"require"},
       ok({"./r.js"})},
      {R"({"node": {"default": "./x.js", "import": "./n.mjs"}, "require": "./r.js"})",
       {"node"},
       fails(kDefaultLast)},
      {R"({"default": {"node": "./n.js"}})", {"node"}, ok({"./n.js"})},
      // A chosen null blocks: it is a choice with no target.
      {R"({"node": null, "default": "./d.js"})", {"node"}, ok({})},
  });
}

TEST(TargetConditions, ResolveConditionsDirectly) {
  Result<MappingValue> value =
      mapping_value_from_json(*parse_json(R"({"a": {"b": ["./x"]}, "c": "./c"})"));
  ASSERT_TRUE(value);
  Result<const MappingValue*> chosen = resolve_conditions(value->conditions(), {"a", "b"});
  ASSERT_TRUE(chosen);
  ASSERT_TRUE(*chosen);
  EXPECT_TRUE((*chosen)->is_array());
  chosen = resolve_conditions(value->conditions(), {"c"});
  ASSERT_TRUE(chosen);
  ASSERT_TRUE(*chosen);
  EXPECT_EQ((*chosen)->string(), "./c");
  chosen = resolve_conditions(value->conditions(), {"a"});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, nullptr);
}

TEST(TargetResolve, ArraysKeepEveryFallbackInOrder) {
  check_targets({
      {R"(["./a.js", {"worker": "./w.js"}, "./b.js"])", {"import"}, ok({"./a.js", "./b.js"})},
      {R"(["./a.js", {"worker": "./w.js"}, "./b.js"])",
       {"worker"},
       ok({"./a.js", "./w.js", "./b.js"})},
      // A chosen array is expanded in place.
      {R"(["./a.js", {"node": ["./n1.js", {"x": "./x.js"}, "./n2.js"]}, "./b.js"])",
       {"node", "x"},
       ok({"./a.js", "./n1.js", "./x.js", "./n2.js", "./b.js"})},
      {R"({"node": ["./n1.js", "./n2.js"]})", {"node"}, ok({"./n1.js", "./n2.js"})},
      {R"([])", {}, ok({})},
      // Any failing item fails the whole call, even after texts were produced.
      {R"(["./a.js", "../c.js"])",
       {},
       fails("Export should be relative path and start with \"./\", but got ../c.js")},
      {R"(["./a.js", {"default": "./d.js", "x": "./x.js"}, "./b.js"])", {}, fails(kDefaultLast)},
      {R"(["./a.js", {"node": ["./n.js", "/abs.js"]}])",
       {"node"},
       fails("Export should be relative path and start with \"./\", but got /abs.js")},
  });
}

TEST(TargetResolve, Substitutions) {
  const std::string relative = "Export should be relative path and start with \"./\", but got ";
  check_targets({
      {R"({"./a/*": "./src/*.js"})", {}, ok({"./src/b/c.js"}), FieldKind::Exports, "a/b/c"},
      {R"({"./a/": "./src/"})", {}, ok({"./src/b/c"}), FieldKind::Exports, "a/b/c"},
      {R"({"./a/*": "./one.js"})", {}, ok({"./one.js"}), FieldKind::Exports, "a/q"},
      {R"({"./a/*": "./*/*.js"})", {}, ok({"./q/q.js"}), FieldKind::Exports, "a/q"},
      {R"({"./*": "./lib/*"})", {}, ok({"./lib/a$b"}), FieldKind::Exports, "a$b"},
      {R"({"./*": "./lib/*"})", {}, ok({"./lib/$&$1"}), FieldKind::Exports, "$&$1"},
      {R"({"./a*": "./x/*.js"})", {}, ok({"./x/.js"}), FieldKind::Exports, "a"},
      {R"({"./*": "dist/*.js"})", {}, ok({"dist/x.js"}), FieldKind::Exports, "x"},
      {R"({"./*": {"node": ["./n/*.js", "./m/*"]}})",
       {"node"},
       ok({"./n/x.js", "./m/x"}),
       FieldKind::Exports,
       "x"},
      // Exports targets must be relative.
      {R"("../x.js")", {}, fails(relative + "../x.js")},
      {R"("/x.js")", {}, fails(relative + "/x.js")},
      {R"(".x.js")", {}, fails(relative + ".x.js")},
      {R"("")", {}, fails(relative)},
      {R"("x")", {}, fails(relative + "x")},
      {R"("./")", {}, fails("./ had some wrong")},
      // The shape of the target must fit the kind of key.
      {R"({"./a": "./dir/"})", {}, fails("./dir/ had some wrong"), FieldKind::Exports, "a"},
      {R"({"./a/": "./dir"})",
       {},
       fails("Expected ./dir is folder mapping"),
       FieldKind::Exports,
       "a/b"},
      {R"({"./a/*": "./dir/"})",
       {},
       fails("Expected ./dir/ is file mapping"),
       FieldKind::Exports,
       "a/b"},
      // Imports targets may be anything; only the shape is checked.
      {R"({"#x": "../x.js"})", {}, ok({"../x.js"}), FieldKind::Imports, "x"},
      {R"({"#x": "pkg"})", {}, ok({"pkg"}), FieldKind::Imports, "x"},
      {R"({"#x": ""})", {}, ok({""}), FieldKind::Imports, "x"},
      {R"({"#x/*": "dep/*.js"})", {}, ok({"dep/a/b.js"}), FieldKind::Imports, "x/a/b"},
      {R"({"#x/": "dep/"})", {}, ok({"dep/a"}), FieldKind::Imports, "x/a"},
      {R"({"#x": "./d/"})", {}, fails("./d/ had some wrong"), FieldKind::Imports, "x"},
      {R"({"#x/": "./d"})", {}, fails("Expected ./d is folder mapping"), FieldKind::Imports, "x/a"},
      {R"({"#x/*": "./d/"})",
       {},
       fails("Expected ./d/ is file mapping"),
       FieldKind::Imports,
       "x/a"},
  });
}

TEST(TargetResolve, AppendsToWhatIsThere) {
  auto root = exports(R"({"./*": ["./a/*", "./b/*"]})");
  std::optional<FieldMatch> match = lookup_field(*root, "x");
  ASSERT_TRUE(match);
  std::vector<std::string> out{"kept"};
  ASSERT_TRUE(resolve_targets(*match->value, *match, {}, FieldKind::Exports, out).ok());
  EXPECT_EQ(out, (std::vector<std::string>{"kept", "./a/x", "./b/x"}));

  // A failure after some texts were produced leaves `out` as it was.
  root = exports(R"({"./*": ["./a/*", {"node": ["./n/*", "../up/*"]}]})");
  match = lookup_field(*root, "x");
  ASSERT_TRUE(match);
  out = {"kept"};
  Status failed = resolve_targets(*match->value, *match, {"node"}, FieldKind::Exports, out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Export should be relative path and start with \"./\", but got ../up/*");
  EXPECT_EQ(out, (std::vector<std::string>{"kept"}));
}

// Nesting as deep as a JSON document allows, beyond the inline stacks.
TEST(TargetResolve, DeeplyNestedValues) {
  constexpr int kLevels = 120;
  std::string conditions;
  for (int i = 0; i < kLevels; ++i) conditions += R"({"node": {"x": "./no.js"}, "default": )";
  conditions += R"("./deep.js")";
  for (int i = 0; i < kLevels; ++i) conditions += "}";
  check_targets({{conditions, {"node"}, ok({"./deep.js"})}});

  // Arrays inside conditions inside arrays: a text at every level.
  std::string arrays;
  for (int i = 0; i < kLevels / 2; ++i) arrays += R"(["./)" + std::to_string(i) + R"(", {"node": )";
  arrays += R"("./last")";
  for (int i = 0; i < kLevels / 2; ++i) arrays += "}]";
  std::vector<std::string> expected;
  for (int i = 0; i < kLevels / 2; ++i) expected.push_back("./" + std::to_string(i));
  expected.push_back("./last");
  check_targets({{arrays, {"node"}, ok(expected)}});
}

TEST(TargetStaysInsidePackage, Table) {
  struct Case {
    std::string path;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"./dist/x.js", true},
      {"./a/../b.js", true},
      {"./a/b/../../c.js", true},
      {"x.js", true},
      {"", true},
      {"./a/..", true},  // the last part is not examined
      {"..", true},
      {"./.hidden/x.js", true},
      {"./../x.js", false},
      {"../x.js", false},
      {"./a/../../x.js", false},
      {"..x/y.js", false},  // "..x" counts as a step up
      {"./a/..x/../y.js", false},
      // Empty segments are no step down.
      {"./x//../../outside.js", false},
      {"a//../b.js", true},
      {"//../x.js", false},
      {"./a//b/../../c.js", true},
      {"./a//b/../../../c.js", false},
  };
  for (const Case& c : cases) EXPECT_EQ(stays_inside_package(c.path), c.inside) << c.path;
}

}  // namespace
}  // namespace modpath
