// The trace of one resolve: for each kind of request the steps in order,
// what each looked at and decided, and the summary; and that the trace does
// not change the answer.
#include "trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "trace_why.h"

namespace modpath {
namespace {

using testing::MemoryTree;
using testing::resolve_text;

// A traced resolve and its finished trace, as the binding makes them.
struct TracedResolve {
  // Starts as a success holding an empty ResolveResult, so the struct can be made before the
  // resolve runs; resolve_with_trace overwrites it.
  Result<ResolveResult> result{ResolveResult{}};
  Trace trace;
};
// The trace goes into resolve by pointer and fills while the walk runs. Every test that checks a
// trace takes it from here, so all of them see a finished one.
TracedResolve resolve_with_trace(const Resolver& r, const std::string& base,
                                 const std::string& request) {
  TracedResolve out;
  out.result = resolve(r, base, request, {.trace = &out.trace});
  // This must follow the resolve: it takes both the gathered steps and the result. It gets the
  // same resolver, base and request, so the trace is finished for the call that was made.
  finish_trace(out.trace, r, base, request, out.result);
  return out;
}

// A TEST_P of this suite runs once for each parameter and starts from options(). The TraceKept and
// TraceLive tests further down are plain tests that choose their own options.
MODPATH_IN_BOTH_MODES(Traced);

// One app with a little of everything: a browser entry, an imports field,
// a directory with a main field, a tsconfig, a package with exports.
const MemoryTree& app() {
  // Built on the first call and then shared by all tests that call app(), so none of them may
  // change it. The const does not guard against that, since a MemoryTree can be written through a
  // const reference. A test that edits files makes its own tree.
  static const MemoryTree fx({
      {"package.json", R"({"name":"app","imports":{"#dep":{"node":"./src/dep.js"}},)"
                       R"("browser":{"./src/a.js":"./src/a-browser.js"}})"},
      {"src/util.js", ""},
      {"src/dep.js", ""},
      {"src/a.js", ""},
      {"src/a-browser.js", ""},
      {"lib/package.json", R"({"main":"./main.js"})"},
      {"lib/main.js", ""},
      {"tsconfig.json", R"({"compilerOptions":{"baseUrl":".","paths":{"@app/*":["src/*"]}}})"},
      {"node_modules/pkg/package.json",
       R"({"name":"pkg","exports":{".":{"import":"./m.mjs","require":"./c.cjs"},)"
       R"("./feature":{"browser":"./f.js"},"./gone":"./gone.js"}})"},
      {"node_modules/pkg/m.mjs", ""},
      {"node_modules/pkg/c.cjs", ""},
      {"broken/package.json", "{ nope"},
      {"broken/x.js", ""},
  });
  return fx;
}

// An entry as one line, the fixture's root written <root>. Entries about
// paths outside the fixture depend on the machine and are left out.
// `s` with the root written <root>, and the paths below it with `/` as the
// rows write them, whatever separates them here.
std::string rooted(std::string s, const std::string& root) {
  // The search goes on from where the replacement was put, not from the start. It ends only if
  // root is not empty and does not occur in "<root>" itself.
  for (size_t at = s.find(root); at != std::string::npos; at = s.find(root, at))
    s.replace(at, root.size(), "<root>");
  // The 6 is the length of "<root>", so both the inner scan and the next search begin just behind
  // the marker.
  for (size_t at = s.find("<root>"); at != std::string::npos; at = s.find("<root>", at + 6)) {
    // Only the path that follows the marker is changed, up to the first space, quote, colon or
    // parenthesis: `<root>\src\a.js (x\y)` becomes `<root>/src/a.js (x\y)`. Fixture names must
    // therefore contain none of these characters, or the rest of the path would keep its
    // backslashes.
    for (size_t i = at + 6;
         i < s.size() && std::string_view(" ':()\"").find(s[i]) == std::string_view::npos; ++i)
      if (s[i] == '\\') s[i] = '/';
  }
  return s;
}

// Each entry becomes "depth step subject: outcome (detail)", such as "1 alias @/: rewritten (to
// ./src/util)". Rows can then be compared as plain strings, and the order of the entries is kept.
std::vector<std::string> road(const Trace& t, const std::string& root) {
  std::vector<std::string> out;
  auto local = [&](const std::string& s) { return rooted(s, root); };
  for (const TraceEntry& e : t.entries()) {
    // Only absolute subjects can be dropped. Requests, keys and field names such as ./util, #dep
    // or main are kept wherever they occur. A package search that climbs above the root is the
    // usual source of dropped entries.
    if (is_absolute_path(e.subject) && !e.subject.starts_with(root)) continue;
    std::string line = std::to_string(e.depth) + " " + std::string(trace_step_name(e.step)) + " " +
                       local(e.subject) + ": " + std::string(e.outcome);
    // An entry without detail gets no empty parentheses: "1 file <root>/src/util: missing".
    if (!e.detail.empty()) line += " (" + local(e.detail) + ")";
    out.push_back(std::move(line));
  }
  return out;
}

// One request with its whole expected trace. The steps are compared in full, so an added, lost or
// reordered lookup in the resolver fails the row even when the answer stays right.
struct Case {
  const char* what;
  // Applied to a fresh copy of options(), so a row states only what differs. It must hold a
  // function, as calling an empty std::function throws.
  std::function<void(ResolverOptions&)> options;
  const char* base;  // relative to the root
  const char* request;
  std::vector<std::string> steps;
  const char* summary;  // <root> for the root; a prefix when it ends in "…"
};

// Fills the options field of rows that need no change, so the loop can call it without a check.
void no_change(ResolverOptions&) {}

// Each row runs twice, on two resolvers with equal options: once traced, for the steps and
// summary, and once untraced, for the answer to compare with.
TEST_P(Traced, RoadsOfRepresentativeRequests) {
  const MemoryTree& fx = app();
  // The leading number is the depth of rewriting. The request as asked is at 0 and its lookups at
  // 1. A request made by a main field, alias, exports or browser field is announced at 1, and its
  // own lookups are at 2. The result is back at 0.
  const Case cases[] = {
      {"relative with extensions",
       no_change,
       "src",
       "./util",
       {"0 resolve ./util: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 file <root>/src/util: missing", "1 file <root>/src/util.js: file",
        "0 result <root>/src/util.js: found"},
       "found <root>/src/util.js"},
      {"a directory with a main field",
       no_change,
       "",
       "./lib",
       {"0 resolve ./lib: as asked (in <root>)", "1 description <root>/lib/package.json: read",
        "1 file <root>/lib: directory", "1 file <root>/lib.js: missing",
        "1 file <root>/lib.json: missing", "1 file <root>/lib.node: missing",
        "1 directory <root>/lib: directory", "1 description <root>/lib/package.json: cached",
        "1 main-field main: read (./main.js)",
        "1 resolve ./main.js: by a main field (in <root>/lib)",
        "2 description <root>/lib/package.json: cached", "2 file <root>/lib/main.js: file",
        "0 result <root>/lib/main.js: found"},
       "found <root>/lib/main.js"},
      {"a bare package through exports with conditions",
       [](ResolverOptions& o) {
         // The '.' key of pkg offers import and require. Of these only import is in the list, so
         // the target is ./m.mjs and never ./c.cjs; node matches nothing there. The target's file
         // is then looked at twice, once as an exports target at depth 1 and once as a request of
         // its own at depth 2.
         o.condition_names = {"node", "import"};
       },
       "src",
       "pkg",
       {"0 resolve pkg: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 node-modules <root>/src/node_modules: missing",
        "1 node-modules <root>/node_modules: directory",
        "1 package <root>/node_modules/pkg: directory",
        "1 description <root>/node_modules/pkg/package.json: read",
        "1 exports .: matched (key '.', condition 'import', target ./m.mjs)",
        "1 file <root>/node_modules/pkg/m.mjs: file",
        "1 resolve ./m.mjs: by exports (in <root>/node_modules/pkg)",
        "2 description <root>/node_modules/pkg/package.json: cached",
        "2 file <root>/node_modules/pkg/m.mjs: file",
        "0 result <root>/node_modules/pkg/m.mjs: found"},
       "found <root>/node_modules/pkg/m.mjs"},
      {"a #import",
       no_change,
       "src",
       "#dep",
       {"0 resolve #dep: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 imports #dep: matched (key '#dep', condition 'node', target ./src/dep.js)",
        "1 file <root>/src/dep.js: file", "1 file <root>/src/dep.js: file",
        "0 result <root>/src/dep.js: found"},
       "found <root>/src/dep.js"},
      {"an alias",
       [](ResolverOptions& o) {
         // The alias ends in a slash and replaces just the front of the request: "@/util" turns
         // into "./src/util". That is resolved from the same base, where the .js extension finds
         // the file.
         o.alias = {AliasEntry{"@/", "./src/"}};
       },
       "",
       "@/util",
       {"0 resolve @/util: as asked (in <root>)", "1 alias @/: rewritten (to ./src/util)",
        "1 resolve ./src/util: after an alias (in <root>)",
        "2 description <root>/package.json: read", "2 file <root>/src/util: missing",
        "2 file <root>/src/util.js: file", "0 result <root>/src/util.js: found"},
       "found <root>/src/util.js"},
      {"a tsconfig path",
       [](ResolverOptions& o) { o.tsconfig_path = app().path("tsconfig.json"); },
       "src",
       "@app/util",
       {"0 tsconfig <root>/tsconfig.json: governs",
        "0 tsconfig-path <root>/./src/util: tried (pattern '@app/*')",
        "0 resolve <root>/./src/util: by tsconfig paths", "1 description <root>/package.json: read",
        "1 file <root>/./src/util: missing", "1 file <root>/./src/util.js: file",
        "0 real-path <root>/./src/util.js: links resolved (<root>/src/util.js)",
        "0 result <root>/src/util.js: found"},
       "found <root>/src/util.js"},
      {"a browser-field rewrite",
       [](ResolverOptions& o) { o.browser_field = true; },
       "src",
       "./a.js",
       {"0 resolve ./a.js: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 browser ./src/a.js: rewritten (to ./src/a-browser.js)",
        "1 resolve ./src/a-browser.js: by the browser field (in <root>)",
        "2 description <root>/package.json: cached", "2 file <root>/src/a-browser.js: file",
        "0 result <root>/src/a-browser.js: found"},
       "found <root>/src/a-browser.js"},
      {"no file",
       no_change,
       "src",
       "./nope",
       {"0 resolve ./nope: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 file <root>/src/nope: missing", "1 file <root>/src/nope.js: missing",
        "1 file <root>/src/nope.json: missing", "1 file <root>/src/nope.node: missing",
        "1 directory <root>/src/nope: missing",
        "0 result NotFound: failed (Resolve './nope' failed in '<root>/src')"},
       "no file among: <root>/src/nope, <root>/src/nope.js, <root>/src/nope.json, "
       "<root>/src/nope.node"},
      {"no package",
       [](ResolverOptions& o) { o.extensions = {".js"}; },
       "src",
       "nopkg/x",
       {"0 resolve nopkg/x: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 node-modules <root>/src/node_modules: missing",
        "1 node-modules <root>/node_modules: directory",
        "1 package <root>/node_modules/nopkg: missing", "1 description <root>/package.json: cached",
        "1 file <root>/node_modules/nopkg/x: missing",
        "1 file <root>/node_modules/nopkg/x.js: missing",
        "0 result NotFound: failed (Resolve 'nopkg/x' failed in '<root>/src')"},
       "no package 'nopkg' in: <root>/node_modules…"},
      {"a subpath that no key exports",
       no_change,
       "src",
       "pkg/other",
       {"0 resolve pkg/other: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 node-modules <root>/src/node_modules: missing",
        "1 node-modules <root>/node_modules: directory",
        "1 package <root>/node_modules/pkg: directory",
        "1 description <root>/node_modules/pkg/package.json: read",
        "1 exports ./other: no key matched (in <root>/node_modules/pkg)",
        "0 result NotExported: failed (Package path pkg/other is not exported)"},
       "not exported: the keys were '.', './feature', './gone'"},
      {"a key without a target for the conditions",
       no_change,
       "src",
       "pkg/feature",
       {"0 resolve pkg/feature: as asked (in <root>/src)",
        "1 description <root>/package.json: read",
        "1 node-modules <root>/src/node_modules: missing",
        "1 node-modules <root>/node_modules: directory",
        "1 package <root>/node_modules/pkg: directory",
        "1 description <root>/node_modules/pkg/package.json: read",
        "1 exports ./feature: matched (key './feature', no target)",
        "0 result NotExported: failed (Package path pkg/feature is not exported)"},
       "not exported: './feature' has no target for the conditions node (its conditions were "
       "'browser')"},
      {"an exported target that is no file",
       no_change,
       "src",
       "pkg/gone",
       {"0 resolve pkg/gone: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 node-modules <root>/src/node_modules: missing",
        "1 node-modules <root>/node_modules: directory",
        "1 package <root>/node_modules/pkg: directory",
        "1 description <root>/node_modules/pkg/package.json: read",
        "1 exports ./gone: matched (key './gone', target ./gone.js)",
        "1 file <root>/node_modules/pkg/gone.js: missing",
        "1 skip ./gone.js: no file (the next target)",
        "0 result NotExported: failed (Package path pkg/gone is not exported)"},
       "not exported: no file among the targets of './gone': <root>/node_modules/pkg/gone.js"},
      {"a #import without an entry",
       no_change,
       "src",
       "#nope",
       {"0 resolve #nope: as asked (in <root>/src)", "1 description <root>/package.json: read",
        "1 imports #nope: no key matched (in <root>)",
        "0 result NotExported: failed (Package path #nope is not exported)"},
       "not imported: the key was '#dep'"},
      {"a rewrite cycle",
       [](ResolverOptions& o) {
         // Each alias leads to the other, so the third name in the chain repeats the first: one ->
         // two -> one. The loop is noticed before a file or description is looked at, which is why
         // the steps hold only aliases and requests.
         o.alias = {AliasEntry{"one", "two"}, AliasEntry{"two", "one"}};
       },
       "",
       "one",
       {"0 resolve one: as asked (in <root>)", "1 alias one: rewritten (to two)",
        "1 resolve two: after an alias (in <root>)", "2 alias two: rewritten (to one)",
        "2 resolve one: after an alias (in <root>)",
        "2 loop one: rewrite cycle (one -> two -> one)",
        "0 result RewriteCycle: failed (Resolve 'one' failed in '<root>': rewrite cycle)"},
       "rewrite cycle: one -> two -> one"},
      {"a broken description file",
       no_change,
       "broken",
       "./x",
       {"0 resolve ./x: as asked (in <root>/broken)",
        "1 description <root>/broken/x: invalid (Parse <root>/broken/package.json failed)",
        "0 result InvalidPackageConfig: failed (Parse <root>/broken/package.json failed)"},
       "invalid package config: Parse <root>/broken/package.json failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each row, so the aliases or conditions of one row do not reach the next.
    ResolverOptions o = options();
    c.options(o);
    // A new resolver for each row makes the first description lookup say "read". One shared by the
    // rows could answer "cached" and make the expected steps depend on the order of the rows.
    Resolver r(o, fx.disk());
    std::string base = fx.path(c.base);
    TracedResolve traced = resolve_with_trace(r, base, c.request);
    // Paths outside the fixture are filtered from the steps here, but not from the summary. A
    // summary that may list such directories is therefore given as a prefix.
    std::vector<std::string> got = road(traced.trace, fx.root());
    EXPECT_EQ(got, c.steps);
    std::string summary = rooted(traced.trace.summary(), fx.root());
    std::string expected = c.summary;
    if (expected.ends_with("…")) {
      // The mark is several bytes long in UTF-8, so its length is taken from a string and not
      // counted as one character.
      expected.resize(expected.size() - std::string("…").size());
      EXPECT_TRUE(summary.starts_with(expected)) << summary;
    } else {
      EXPECT_EQ(summary, expected);
    }
    EXPECT_EQ(summary.find('\n'), std::string::npos) << "the summary is one line";
    // The trace only watches: the answer is the untraced one.
    Resolver fresh(o, fx.disk());
    // Asked of the second resolver, so the answer cannot come from anything the traced call left
    // behind in the first.
    std::string plain = resolve_text(fresh, base, c.request);
    std::string traced_text =
        traced.result ? traced.result->path : "error: " + traced.result.error().message;
    // Failures are put into the same "error: message" form, so one comparison covers both
    // outcomes: the trace may change neither a path nor an error text.
    EXPECT_EQ(traced_text, plain);
  }
}

// Two requests that end without a file. Both results are successes, and the trace has to show why
// no lookup followed.
TEST_P(Traced, BuiltinsAndIgnoredRequests) {
  const MemoryTree& fx = app();
  ResolverOptions o = options();
  o.builtins = StringSet{"fs"};
  // An alias with no target maps the request to nothing. The outcome is a success with the ignored
  // flag set, not an error.
  o.alias = {AliasEntry{"gone", std::nullopt}};
  Resolver r(o, fx.disk());
  // A built-in is answered ahead of the walk, so there is no "resolve" entry and both entries
  // stand at depth 0. The request fs comes back as node:fs.
  TracedResolve fs_req = resolve_with_trace(r, fx.root(), "fs");
  EXPECT_EQ(
      road(fs_req.trace, fx.root()),
      (std::vector<std::string>{"0 builtin fs: built-in (node:fs)", "0 result node:fs: found"}));
  TracedResolve gone = resolve_with_trace(r, fx.root(), "gone");
  // Stops the test on a failure, since the next check reads the value inside the result.
  ASSERT_TRUE(gone.result);
  EXPECT_TRUE(gone.result->ignored);
  EXPECT_EQ(road(gone.trace, fx.root()),
            (std::vector<std::string>{"0 resolve gone: as asked (in <root>)",
                                      "1 alias gone: mapped to nothing",
                                      "0 result gone: ignored (mapped to nothing)"}));
  EXPECT_EQ(gone.trace.summary(), "mapped to nothing");
}

TEST(TraceKept, CachedFactsStillShowTheRoad) {
  // With kept answers a repeated resolve would answer from the memo; a
  // traced one walks the road again, and says the record was cached.
  const MemoryTree& fx = app();
  ResolverOptions o;
  o.file_system_cache = true;
  Resolver r(o, fx.disk());
  // Repeated so that the later rounds can be answered from what the first one kept, before the
  // traced call is made.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(resolve_text(r, fx.path("src"), "./util"), fx.path("src/util.js"));
  TracedResolve traced = resolve_with_trace(r, fx.path("src"), "./util");
  // The steps equal those of the first row of the table above, except that the description is
  // "cached" where it was "read".
  EXPECT_EQ(road(traced.trace, fx.root()),
            (std::vector<std::string>{
                "0 resolve ./util: as asked (in <root>/src)",
                "1 description <root>/package.json: cached", "1 file <root>/src/util: missing",
                "1 file <root>/src/util.js: file", "0 result <root>/src/util.js: found"}));
}

TEST_P(Traced, SummaryNamesTheModuleDirectories) {
  // A package found in no module directory: the summary says which were
  // looked for, named or absolute, as `modules` lists them.
  const MemoryTree& fx = app();
  // The wording depends on whether a listed directory exists. The fixture has node_modules, so
  // that row says where the package was missing; it has no web_modules or vendor, so those rows
  // say that no such directory was found.
  struct Row {
    std::vector<std::string> modules;
    const char* summary;
  } rows[] = {
      {{fx.path("node_modules")}, "no package 'nopkg' in: <root>/node_modules"},
      {{"web_modules"}, "no package 'nopkg': no web_modules directory from <root>/src up"},
      {{"web_modules", fx.path("vendor")},
       "no package 'nopkg': no web_modules or <root>/vendor directory from <root>/src up"},
      {{}, "no package 'nopkg': `modules` is empty"},
  };
  for (const Row& row : rows) {
    ResolverOptions o = options();
    // Replaces the whole list, so the empty row leaves no directory to search and gets a wording
    // of its own.
    o.modules = row.modules;
    Resolver r(o, fx.disk());
    TracedResolve traced = resolve_with_trace(r, fx.path("src"), "nopkg");
    EXPECT_EQ(rooted(traced.trace.summary(), fx.root()), row.summary);
  }
}

// For pkg/feature the error says only that the path is not exported, while the summary also names
// the conditions, which takes a walk to learn. For the broken package the summary is the error's
// own message behind a short label, so the failure alone is enough.
TEST_P(Traced, FailureReasonIsTheSummary) {
  // The reason a failure is reported with, made from the failure alone or
  // by the walk again with a trace that keeps no entries, is the summary of
  // the call traced: for each kind the fixture fails in, from a walk and not.
  const MemoryTree& fx = app();
  // pkg/feature and pkg/private share an error kind but fail differently: the first has a key with
  // no usable target, the second has no key. The reason has to tell them apart.
  struct Row {
    const char* base;
    const char* request;
    ErrorKind kind;
    bool walked;  // the summary needs what a walk gathers
  } rows[] = {
      {"src", "./missing", ErrorKind::NotFound, true},
      {"src", "nopkg", ErrorKind::NotFound, true},
      {"src", "pkg/feature", ErrorKind::NotExported, true},
      {"src", "pkg/private", ErrorKind::NotExported, true},
      {"src", "#none", ErrorKind::NotExported, true},
      {"broken", "./x", ErrorKind::InvalidPackageConfig, false},
  };
  // Shared by all rows and by the three calls in each, so the reasons must agree even when earlier
  // calls have already filled the resolver's records.
  Resolver r(options(), fx.disk());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    Result<ResolveResult> untraced = resolve(r, fx.path(row.base), row.request);
    // The checks that follow read error(), which needs a failed result, so the test stops here if
    // the request resolves.
    ASSERT_FALSE(untraced);
    EXPECT_EQ(untraced.error().kind, row.kind);
    // The question is asked of the kind alone, so one answer has to fit all failures of that kind.
    EXPECT_EQ(summary_needs_walk(row.kind), row.walked);
    TracedResolve traced = resolve_with_trace(r, fx.path(row.base), row.request);
    // Compared without rewriting the root, as both texts come from the same tree.
    EXPECT_EQ(failure_reason(r, fx.path(row.base), row.request, untraced.error()),
              traced.trace.summary());
  }
}

// The third outcome of a description lookup, beside "read" and "cached": a record is held, but the
// file has changed since.
TEST(TraceLive, StaleDescriptionFileIsReadAgain) {
  MemoryTree fx({{"package.json", R"({"name":"a"})"}, {"x.js", ""}});
  Resolver r(ResolverOptions{}, fx.disk());
  // Makes the resolver read and hold package.json, so there is a record that can go stale.
  EXPECT_EQ(resolve_text(r, fx.root(), "./x"), fx.path("x.js"));
  // The new text is exactly as long as the old one, so the file's size does not give the change
  // away.
  fx.write("package.json", R"({"name":"b"})");
  // Four billion seconds, written in nanoseconds, is 4e18 and still fits in int64_t, whose limit
  // is about 9.2e18. It lies far in the future, so it differs from the time of the first write.
  fx.set_mtime_ns("package.json", int64_t{4'000'000'000} * 1'000'000'000);
  TracedResolve traced = resolve_with_trace(r, fx.root(), "./x");
  // Entry 1 is read next, so there must be two. Entry 0 is the request itself, and the description
  // lookup follows it.
  ASSERT_GE(traced.trace.entries().size(), 2u);
  const TraceEntry& desc = traced.trace.entries()[1];
  EXPECT_EQ(desc.step, TraceStep::Description);
  EXPECT_EQ(desc.outcome, "stale, read again");
}

TEST_P(Traced, LongListsAreCutToOneLine) {
  // A field of thousands of keys, and a chain of rewrites past the limit:
  // the summary names the first few and says more were cut.
  std::string exports = "{";
  // Writes "./k0" to "./k2999", with a comma before each key but the first. The target ./k.js need
  // not exist, because the request below matches no key.
  for (int i = 0; i < 3000; ++i) {
    if (i) exports += ',';
    exports += "\"./k" + std::to_string(i) + "\":\"./k.js\"";
  }
  exports += '}';
  MemoryTree fx({{"node_modules/many/package.json", R"({"name":"many","exports":)" + exports + "}"},
                 {"package.json", "{}"}});
  Resolver plain(options(), fx.disk());
  TracedResolve many = resolve_with_trace(plain, fx.root(), "many/none");
  // Ten keys are named and the mark stands for the other 2990. They come in the order of the file:
  // sorted as text, './k10' would follow './k1'.
  EXPECT_EQ(many.trace.summary(),
            "not exported: the keys were './k0', './k1', './k2', './k3', './k4', './k5', './k6', "
            "'./k7', './k8', './k9', …");

  ResolverOptions o = options();
  // Built with append: gcc 12 warns falsely on a literal + std::string.
  auto step = [](int i) { return std::string("a").append(std::to_string(i)).append("x"); };
  // 300 rules lead from a0x to a300x, each to the next. The closing x keeps one name from being
  // the start of another, as a1 would be of a10.
  for (int i = 0; i < 300; ++i) o.alias.push_back(AliasEntry{step(i), step(i + 1)});
  Resolver chained(o, fx.disk());
  TracedResolve deep = resolve_with_trace(chained, fx.root(), "a0x");
  ASSERT_FALSE(deep.result);
  // No name comes twice in this chain, so it ends at the limit on rewrites and not as a cycle.
  EXPECT_EQ(deep.result.error().kind, ErrorKind::TooManyRewrites);
  const std::string& summary = deep.trace.summary();
  // The first four names are shown, then a count of those left out.
  EXPECT_TRUE(summary.starts_with("too many rewrites: a0x -> a1x -> a2x -> a3x -> … (")) << summary;
  // The last four names are shown too. The chain stops at a256x, after 256 rewrites, so the 300
  // rules are enough to pass the limit. The number before "more" is not checked.
  EXPECT_TRUE(summary.ends_with(" more) -> a253x -> a254x -> a255x -> a256x")) << summary;
}

}  // namespace
}  // namespace modpath
