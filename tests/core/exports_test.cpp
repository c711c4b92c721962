// The exports and imports fields through resolve, over fixture packages.
#include <gtest/gtest.h>

#include "fixture.h"

namespace modpath {
namespace {

using testing::MemoryTree;
using testing::resolve_text;

struct Case {
  const char* name;
  std::vector<std::string> conditions;
  const char* base;
  const char* request;
  const char* want;  // below the fixture root, or "error: ..." with {root}
};

// Turns a row's `want` into the text that resolve_text gives. An `error: ` text only has {root}
// replaced; anything else is a path and goes below the root, so a query such as `y.js?v=1` passes
// through as part of the name.
std::string expand(const MemoryTree& fx, const char* want) {
  std::string w = want;
  if (w.starts_with("error: ")) {
    w = testing::with_root_text(fx.root(), w);
    return w;
  }
  return fx.path(w);
}

MODPATH_IN_BOTH_MODES(ExportsField);
MODPATH_IN_BOTH_MODES(ImportsField);

// Walks the half-open range from begin to end, with a fresh Resolver for each row because the
// conditions belong to the resolver's options. Success and failure are both compared as one text,
// and EXPECT lets the later rows run after a mismatch.
void run(const ResolverOptions& mode, const MemoryTree& fx, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    ResolverOptions o = mode;
    // Replaces whatever conditions the mode brings. With an empty list `default` still matches, as
    // the `default` row shows.
    o.condition_names = StringSet(c->conditions.begin(), c->conditions.end());
    Resolver r(o, fx.disk());
    EXPECT_EQ(resolve_text(r, fx.path(c->base), c->request), expand(fx, c->want)) << c->name;
  }
}

TEST_P(ExportsField, Packages) {
  // Some files are there to rule out another reason for a result. `pat/lib/internal/x.js` exists,
  // so the null entry and not a missing file blocks it; `node_modules/outside.js` exists, so the
  // climbing target is skipped for its path. `str/main.js` is left out while `other.js` is
  // present: falling back to `main` would succeed, and the row expects an error. There is no
  // `node_modules/app`, so `app/sub` can only come from the root package's own name.
  MemoryTree fx({
      {"node_modules/dual/package.json", R"({"name": "dual", "main": "./main.js", "exports": {
         ".": {"node": {"import": "./n.mjs", "require": "./n.cjs"},
               "import": "./a.mjs", "require": "./a.cjs", "default": "./a.js"},
         "./feature": {"import": "./f.mjs", "default": "./f.js"}
       }})"},
      {"node_modules/dual/n.mjs", ""},
      {"node_modules/dual/n.cjs", ""},
      {"node_modules/dual/a.mjs", ""},
      {"node_modules/dual/a.cjs", ""},
      {"node_modules/dual/a.js", ""},
      {"node_modules/dual/f.mjs", ""},
      {"node_modules/dual/f.js", ""},
      {"node_modules/dual/main.js", ""},
      {"node_modules/pat/package.json", R"({"exports": {
         "./*": "./lib/*.js",
         "./two/*": "./lib/*/*.js",
         "./dir/": "./src/",
         "./fallback": ["./missing.js", "./present.js"],
         "./climb": ["./x//../../outside.js", "./inside.js"],
         "./raw": "./raw.js",
         "./internal/*": null,
         "./cond-fallback": [{"worker": "./w.js"}, "./present.js"]
       }})"},
      {"node_modules/pat/lib/a.js", ""},
      {"node_modules/pat/lib/a$b.js", ""},
      {"node_modules/pat/lib/q/q.js", ""},
      {"node_modules/pat/lib/deep/er.js", ""},
      {"node_modules/pat/src/s/t.js", ""},
      {"node_modules/pat/present.js", ""},
      {"node_modules/pat/inside.js", ""},
      {"node_modules/pat/raw.js", ""},
      {"node_modules/pat/lib/internal/x.js", ""},
      {"node_modules/outside.js", ""},
      {"node_modules/str/package.json", R"({"exports": "./main.js", "main": "./other.js"})"},
      {"node_modules/str/other.js", ""},
      // Not `nul`: Windows keeps that name for a device in every directory.
      {"node_modules/nulled/package.json", R"({"exports": null, "main": "./m.js"})"},
      {"node_modules/nulled/m.js", ""},
      {"node_modules/@sc/pkg/package.json", R"({"exports": {".": "./i.js", "./x": "./x.js"}})"},
      {"node_modules/@sc/pkg/i.js", ""},
      {"node_modules/@sc/pkg/x.js", ""},
      {"node_modules/q/package.json", R"({"exports": {"./x": "./x.js", "./*": "./*"}})"},
      {"node_modules/q/x.js", ""},
      {"node_modules/q/y.js", ""},
      {"package.json", R"({"name": "app", "exports": {"./sub": "./src/sub.js"}})"},
      {"src/sub.js", ""},
  });
  const Case cases[] = {
      {"require", {"require"}, "", "dual", "node_modules/dual/a.cjs"},
      {"import", {"import"}, "", "dual", "node_modules/dual/a.mjs"},
      {"key order decides, not the names",
       {"require", "import"},
       "",
       "dual",
       "node_modules/dual/a.mjs"},
      {"nested conditions", {"node", "require"}, "", "dual", "node_modules/dual/n.cjs"},
      {"nested miss falls to the parent's next key",
       {"node", "browser"},
       "",
       "dual",
       "node_modules/dual/a.js"},
      {"default", {}, "", "dual", "node_modules/dual/a.js"},
      {"subpath", {"import"}, "", "dual/feature", "node_modules/dual/f.mjs"},
      {"not exported", {}, "", "dual/main.js", "error: Package path dual/main.js is not exported"},
      {"pattern", {}, "", "pat/a", "node_modules/pat/lib/a.js"},
      {"pattern across segments", {}, "", "pat/deep/er", "node_modules/pat/lib/deep/er.js"},
      {"dollar stays literal", {}, "", "pat/a$b", "node_modules/pat/lib/a$b.js"},
      {"two stars", {}, "", "pat/two/q", "node_modules/pat/lib/q/q.js"},
      {"folder mapping", {}, "", "pat/dir/s/t.js", "node_modules/pat/src/s/t.js"},
      {"first target missing", {}, "", "pat/fallback", "node_modules/pat/present.js"},
      {"conditions item without match skipped",
       {},
       "",
       "pat/cond-fallback",
       "node_modules/pat/present.js"},
      {"target climbing out is skipped", {}, "", "pat/climb", "node_modules/pat/inside.js"},
      {"null blocks a pattern",
       {},
       "",
       "pat/internal/x",
       "error: Package path pat/internal/x is not exported"},
      {"string exports beats main", {}, "", "str", "error: Package path str is not exported"},
      {"null exports: no exports field", {}, "", "nulled", "node_modules/nulled/m.js"},
      {"scoped root", {}, "", "@sc/pkg", "node_modules/@sc/pkg/i.js"},
      {"scoped subpath", {}, "", "@sc/pkg/x", "node_modules/@sc/pkg/x.js"},
      {"query takes part in the lookup",
       {},
       "",
       "q/x?query",
       "error: Package path q/x is not exported"},
      {"query passes through a pattern", {}, "", "q/y.js?v=1", "node_modules/q/y.js?v=1"},
      {"directory request", {}, "", "pat/dir/", "error: Only requesting file allowed"},
      {"package with slash", {}, "", "pat/", "error: Only requesting file allowed"},
      {"own package by name", {}, "", "app/sub", "src/sub.js"},
  };
  run(options(), fx, std::begin(cases), std::end(cases));
}

TEST_P(ExportsField, TargetMessages) {
  // `a.js` exists and is the target of `default`, so the first row fails on the order of the keys
  // alone. The other targets have no files, yet the messages speak of the target's form and not of
  // a missing file.
  MemoryTree fx({
      {"node_modules/m/package.json", R"({"exports": {
         "./default-first": {"default": "./a.js", "import": "./b.js"},
         "./abs": "/etc/passwd",
         "./parent": "../x.js",
         "./exact-dir": "./dir/",
         "./folder/": "./dir",
         "./pat/*": "./dir/*/"
       }})"},
      {"node_modules/m/a.js", ""},
  });
  const Case cases[] = {
      {"default not last",
       {"import"},
       "",
       "m/default-first",
       "error: Default condition should be last one"},
      {"absolute target",
       {},
       "",
       "m/abs",
       "error: Export should be relative path and start with \"./\", but got /etc/passwd"},
      {"parent target",
       {},
       "",
       "m/parent",
       "error: Export should be relative path and start with \"./\", but got ../x.js"},
      {"exact key to a folder", {}, "", "m/exact-dir", "error: ./dir/ had some wrong"},
      {"folder key to a file", {}, "", "m/folder/x", "error: Expected ./dir is folder mapping"},
      {"pattern to a folder", {}, "", "m/pat/x", "error: Expected ./dir/*/ is file mapping"},
  };
  run(options(), fx, std::begin(cases), std::end(cases));
}

TEST_P(ImportsField, Requests) {
  // `src/deep/file.js` gives the first row a real directory to start from, two levels below the
  // package.json that maps `#utils`. `present.js` exists, so the `#first-only` row proves that the
  // second target is not tried, unlike in `exports`. `ldep` is installed only under `elsewhere`,
  // out of reach of a lookup from the root.
  MemoryTree fx({
      {"package.json", R"({"name": "app", "imports": {
         "#utils": "./src/utils.js",
         "#lib/*": "./lib/*.js",
         "#dep": "dep",
         "#local-dep": "ldep/x.js",
         "#a": "#b",
         "#b": "./b.js",
         "#first-only": ["./missing.js", "./present.js"],
         "#cond": {"node": "./n.js"},
         "#gone": "./gone.js",
         "#climb": "./x//../../outside.js",
         "#loop1": "#loop2",
         "#loop2": "#loop1",
         "#grow*": "#grow*x",
         "#default-first": {"default": "./b.js", "node": "./n.js"},
         "#exact-dir": "./dir/"
       }})"},
      {"src/utils.js", ""},
      {"src/deep/file.js", ""},
      {"lib/a.js", ""},
      {"b.js", ""},
      {"n.js", ""},
      {"present.js", ""},
      {"node_modules/dep/index.js", ""},
      {"elsewhere/node_modules/ldep/x.js", ""},
  });
  // `#growy` matches `#grow*` with `y` and becomes `#growyx`, then `#growyxx`, and so on. No name
  // repeats, so only the limit on rewrites stops it, while `#loop1` and `#loop2` lead back to each
  // other and count as a cycle. `#dir/` is not in the field and still gets the folder message, so
  // that check comes before the lookup. `#local-dep` is mapped but its package is not found, and
  // the message names the request, not the target.
  const Case cases[] = {
      {"file target", {"node"}, "src/deep", "#utils", "src/utils.js"},
      {"pattern", {"node"}, "", "#lib/a", "lib/a.js"},
      {"package target", {"node"}, "src", "#dep", "node_modules/dep/index.js"},
      {"package target not installed here: back to the pipeline",
       {"node"},
       "",
       "#local-dep",
       "error: Resolve '#local-dep' failed in '{root}'"},
      {"hash chain", {"node"}, "", "#a", "b.js"},
      {"only the first target",
       {"node"},
       "",
       "#first-only",
       "error: Package path #first-only is not exported"},
      {"condition", {"node"}, "", "#cond", "n.js"},
      {"no matching condition",
       {"import"},
       "",
       "#cond",
       "error: Package path #cond is not exported"},
      {"missing file", {"node"}, "", "#gone", "error: Package path #gone is not exported"},
      {"climbs out", {"node"}, "", "#climb", "error: Package path #climb is not exported"},
      {"unmapped", {"node"}, "", "#nope", "error: Package path #nope is not exported"},
      {"lone #", {"node"}, "", "#", "error: Request should have at least 2 characters"},
      {"#/", {"node"}, "", "#/x", "error: Import field key should not start with #/, but got #/x"},
      {"directory", {"node"}, "", "#dir/", "error: Only requesting file allowed"},
      {"default not last",
       {"node"},
       "",
       "#default-first",
       "error: Default condition should be last one"},
      {"exact key to a folder", {"node"}, "", "#exact-dir", "error: ./dir/ had some wrong"},
      {"cycle",
       {"node"},
       "src",
       "#loop1",
       "error: Resolve '#loop1' failed in '{root}/src': rewrite cycle"},
      {"chain that grows",
       {"node"},
       "",
       "#growy",
       "error: Resolve '#growy' failed in '{root}': too many rewrites"},
  };
  run(options(), fx, std::begin(cases), std::end(cases));
}

// Without an `imports` field a `#` request is an ordinary package name, so `#x` is found in
// node_modules. With the field present, an unmapped name such as `#nope` fails as not exported
// instead.
TEST_P(ImportsField, NoImportsFieldPassesThrough) {
  MemoryTree fx({{"package.json", R"({"name": "plain"})"}, {"node_modules/#x/index.js", ""}});
  Resolver r{options(), fx.disk()};
  EXPECT_EQ(resolve_text(r, fx.root(), "#x"), fx.path("node_modules/#x/index.js"));
}

}  // namespace
}  // namespace modpath
