// Yarn Plug'n'Play: the issuer's declared dependencies, the top-level fallback and its exclusion
// list, workspaces, virtual instances with their peers, ignorePatternData, the state embedded in
// .pnp.cjs, archives asked of their own reader, and the cache purged with the data and archives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cache.h"
#include "fs/memory_fs.h"
#include "resolver.h"

namespace modpath {
namespace {

constexpr const char* kData = R"json({
  "dependencyTreeRoots": [{"name": "app", "reference": "workspace:app"}],
  "enableTopLevelFallback": true,
  "ignorePatternData": "^ignored(?:/|$)",
  "fallbackExclusionList": [["app", ["workspace:app"]], ["ex", ["npm:1.0.0"]]],
  "fallbackPool": [["pooled", "npm:1.0.0"]],
  "packageRegistryData": [
    [null, [[null, {"packageLocation": "./", "packageDependencies": [["c", "npm:1.0.0"]]}]]],
    ["app", [["workspace:app", {"packageLocation": "./app/", "packageDependencies": [
      ["a", "npm:1.0.0"], ["w", "workspace:w"], ["p", "virtual:abc#npm:1.0.0"],
      ["alias", ["a", "npm:1.0.0"]]]}]]],
    ["w", [["workspace:w", {"packageLocation": "./w/", "packageDependencies": []}]]],
    ["a", [["npm:1.0.0", {"packageLocation": "./.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/",
      "packageDependencies": [["a", "npm:1.0.0"]]}]]],
    ["c", [["npm:1.0.0", {"packageLocation": "./.yarn/cache/c-npm-1.0.0-x.zip/node_modules/c/",
      "packageDependencies": []}]]],
    ["pooled", [["npm:1.0.0", {"packageLocation": "./.yarn/cache/pooled.zip/node_modules/pooled/",
      "packageDependencies": []}]]],
    ["ex", [["npm:1.0.0", {"packageLocation": "./.yarn/cache/ex.zip/node_modules/ex/",
      "packageDependencies": []}]]],
    ["react", [["npm:1.0.0", {"packageLocation": "./.yarn/cache/react.zip/node_modules/react/",
      "packageDependencies": []}]]],
    ["p", [
      ["npm:1.0.0", {"packageLocation": "./.yarn/cache/p.zip/node_modules/p/",
        "packageDependencies": [["p", "npm:1.0.0"]]}],
      ["virtual:abc#npm:1.0.0", {
        "packageLocation": "./.yarn/__virtual__/p-virtual-abc/0/cache/p.zip/node_modules/p/",
        "packageDependencies": [["react", "npm:1.0.0"], ["missing-peer", null]],
        "packagePeers": ["react", "missing-peer"]}]]]
  ]
})json";

// A fixture path (`/p/...`) as this system writes it: on Windows below a drive, its separators
// '\\', as the PnP data's relative locations joined onto a Windows project root give them.
std::string native(std::string_view posix) {
#if defined(_WIN32)
  if (posix.empty() || posix[0] != '/') return std::string(posix);
  std::string out = "C:";
  for (char c : posix) out.push_back(c == '/' ? '\\' : c);
  return out;
#else
  return std::string(posix);
#endif
}

constexpr const char* kVirtualP = "/p/.yarn/__virtual__/p-virtual-abc/0/cache/p.zip/node_modules/p";

struct Project {
  std::shared_ptr<MemoryFileSystem> disk = std::make_shared<MemoryFileSystem>();
  std::shared_ptr<MemoryFileSystem> archives = std::make_shared<MemoryFileSystem>();

  Project() {
    disk->add_file(native("/p/.pnp.data.json"), kData);
    disk->add_file(native("/p/package.json"), R"({"name": "root"})");
    disk->add_file(native("/p/app/package.json"), R"({"name": "app"})");
    disk->add_file(native("/p/w/package.json"),
                   R"({"name": "w", "exports": {"./sub": "./lib/sub.js"}})");
    disk->add_file(native("/p/w/lib/sub.js"), "");
    disk->add_dir(native("/p/ignored"));
    disk->add_dir(native("/elsewhere"));
    // The archives are files on the disk; what is inside them only their reader knows.
    for (const char* zip :
         {"a-npm-1.0.0-x.zip", "c-npm-1.0.0-x.zip", "pooled.zip", "ex.zip", "react.zip", "p.zip"})
      disk->add_file(native(std::string("/p/.yarn/cache/") + zip), "PK");
    archives->add_file(native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/package.json"),
                       R"({"name": "a", "main": "main.js"})");
    archives->add_file(native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"), "");
    archives->add_file(native("/p/.yarn/cache/c-npm-1.0.0-x.zip/node_modules/c/index.js"), "");
    archives->add_file(native("/p/.yarn/cache/pooled.zip/node_modules/pooled/index.js"), "");
    archives->add_file(native("/p/.yarn/cache/ex.zip/node_modules/ex/index.js"), "");
    archives->add_file(native("/p/.yarn/cache/react.zip/node_modules/react/index.js"), "");
    archives->add_file(native("/p/.yarn/cache/p.zip/node_modules/p/index.js"), "");
    archives->add_file(native("/p/.yarn/cache/p.zip/node_modules/p/util.js"), "");
    archives->add_file(native("/p/.yarn/cache/p.zip/node_modules/p/lib/deep.js"), "");
  }

  std::unique_ptr<Resolver> resolver(bool kept, EnforceExtension pnp = EnforceExtension::Enabled) {
    ResolverOptions o;
    o.pnp = pnp;
    o.file_system_cache = kept;
    o.pnp_archives = archives;
    return new_resolver(std::move(o), disk);
  }
};

// The answer from the fixture path `base`, its path as a fixture path would be written natively.
std::string answer(const Resolver& r, std::string_view base, std::string_view request) {
  Result<ResolveResult> got = resolve(r, native(base), request);
  if (!got) return std::string("error ") + std::string(error_kind_name(got.error().kind));
  return got->path;
}

class Pnp : public ::testing::TestWithParam<bool> {};

TEST_P(Pnp, LocatesBareRequestsByTheRules) {
  Project project;
  auto r = project.resolver(GetParam());
  struct Case {
    const char* base;
    const char* request;
    const char* expected;
  } cases[] = {
      // Declared, inside an archive, through the package's main field.
      {"/p/app", "a", "/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"},
      {"/p/app/src/deep", "a", "/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"},
      // An alias: another name for a locator.
      {"/p/app", "alias", "/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"},
      // A workspace, with its exports.
      {"/p/app", "w/sub", "/p/w/lib/sub.js"},
      // Undeclared from a workspace excluded from the fallback.
      {"/p/app", "c", "error UndeclaredDependency"},
      // From a package: the top-level's dependency, then the fallback pool.
      {"/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a", "c",
       "/p/.yarn/cache/c-npm-1.0.0-x.zip/node_modules/c/index.js"},
      {"/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a", "pooled",
       "/p/.yarn/cache/pooled.zip/node_modules/pooled/index.js"},
      {"/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a", "nothing", "error UndeclaredDependency"},
      // Excluded from the fallback.
      {"/p/.yarn/cache/ex.zip/node_modules/ex", "c", "error UndeclaredDependency"},
      // A virtual instance: its peer, its own files by their virtual paths, a peer not provided.
      {"/p/app", "p", "/p/.yarn/__virtual__/p-virtual-abc/0/cache/p.zip/node_modules/p/index.js"},
      {kVirtualP, "react", "/p/.yarn/cache/react.zip/node_modules/react/index.js"},
      {kVirtualP, "./util",
       "/p/.yarn/__virtual__/p-virtual-abc/0/cache/p.zip/node_modules/p/util.js"},
      {kVirtualP, "missing-peer", "error UndeclaredDependency"},
      // `..` inside an archive, plain and virtual.
      {"/p/.yarn/cache/p.zip/node_modules/p/lib", "../util",
       "/p/.yarn/cache/p.zip/node_modules/p/util.js"},
      {"/p/.yarn/cache/p.zip/node_modules/p/lib", "..",
       "/p/.yarn/cache/p.zip/node_modules/p/index.js"},
      {"/p/.yarn/__virtual__/p-virtual-abc/0/cache/p.zip/node_modules/p/lib", "../util",
       "/p/.yarn/__virtual__/p-virtual-abc/0/cache/p.zip/node_modules/p/util.js"},
      // The plain instance has no peers, and the top level has no react to fall back on.
      {"/p/.yarn/cache/p.zip/node_modules/p", "react", "error UndeclaredDependency"},
      // Ignored, and outside the project: node_modules lookup.
      {"/p/ignored", "a", "error NotFound"},
      {"/elsewhere", "a", "error InvalidPnpData"},
      // Inside the package it means, nothing: not found, not looked for elsewhere.
      {"/p/app", "a/none", "error NotFound"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(answer(*r, c.base, c.request), native(c.expected)) << c.base << " " << c.request;
#if defined(_WIN32)
  // Windows bases as tools give them: '/' or mixed separators, a trailing one; the answers in
  // the system's form.
  const Case spellings[] = {
      {"C:/p/app", "a", "C:\\p\\.yarn\\cache\\a-npm-1.0.0-x.zip\\node_modules\\a\\main.js"},
      {"C:\\p\\app\\src/deep/", "a",
       "C:\\p\\.yarn\\cache\\a-npm-1.0.0-x.zip\\node_modules\\a\\main.js"},
      {"C:/p/app", "w/sub", "C:\\p\\w\\lib\\sub.js"},
      {"C:/p/app", "c", "error UndeclaredDependency"},
      {"C:/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a", "c",
       "C:\\p\\.yarn\\cache\\c-npm-1.0.0-x.zip\\node_modules\\c\\index.js"},
      {"C:/p/.yarn/__virtual__/p-virtual-abc/0/cache/p.zip/node_modules/p", "react",
       "C:\\p\\.yarn\\cache\\react.zip\\node_modules\\react\\index.js"},
      {"C:\\p\\.yarn\\__virtual__\\p-virtual-abc\\0\\cache\\p.zip\\node_modules\\p", "./util",
       "C:\\p\\.yarn\\__virtual__\\p-virtual-abc\\0\\cache\\p.zip\\node_modules\\p\\util.js"},
      {"C:/p/ignored", "a", "error NotFound"},
  };
  for (const Case& c : spellings)
    EXPECT_EQ(answer(*r, c.base, c.request), c.expected) << c.base << " " << c.request;
#endif
  // "auto": no data above the base is node_modules lookup, not a failure.
  auto automatic = project.resolver(GetParam(), EnforceExtension::Auto);
  EXPECT_EQ(answer(*automatic, "/elsewhere", "a"), "error NotFound");
  // Off: bare requests never look at the data.
  auto off = project.resolver(GetParam(), EnforceExtension::Disabled);
  EXPECT_EQ(answer(*off, "/p/app", "a"), "error NotFound");
}

// The issuer as Yarn's messages on this system give it: the directory with a trailing separator,
// for a fixture directory.
std::string via(std::string_view dir) {
  return native(dir) + (native("/").back());
}

// A request as Yarn's messages give it: with the system's separator.
std::string slashed(std::string request) {
  for (char& c : request)
    if (c == '/') c = native("/").back();
  return request;
}

TEST_P(Pnp, UndeclaredMessagesAreYarns) {
  Project project;
  auto r = project.resolver(GetParam());
  struct Case {
    std::string base;
    const char* request;
    std::string message;
  } cases[] = {
    {native("/p/app"), "c/x",
     "Your application tried to access c, but it isn't declared in your dependencies; this "
     "makes the require call ambiguous and unsound.\n\nRequired package: c (via \"" +
         slashed("c/x") + "\")\nRequired by: " + via("/p/app")},
    {native("/p/.yarn/cache/ex.zip/node_modules/ex"), "c",
     "ex tried to access c, but it isn't declared in its dependencies; this makes the require "
     "call ambiguous and unsound.\n\nRequired package: c\nRequired by: ex@npm:1.0.0 (via " +
         via("/p/.yarn/cache/ex.zip/node_modules/ex") + ")"},
    {native(kVirtualP), "missing-peer",
     "p tried to access missing-peer (a peer dependency) but it isn't provided by your "
     "application; this makes the require call ambiguous and unsound.\n\nRequired package: "
     "missing-peer\nRequired by: p@virtual:abc#npm:1.0.0 (via " +
         via(kVirtualP) + ")\nAncestor breaking the chain: app@workspace:app\n"},
    // A scoped name with a subpath, and a trailing separator.
    {native("/p/app"), "@s/x/y/",
     "Your application tried to access @s/x, but it isn't declared in your dependencies; this "
     "makes the require call ambiguous and unsound.\n\nRequired package: @s/x (via \"" +
         slashed("@s/x/y/") + "\")\nRequired by: " + via("/p/app")},
#if defined(_WIN32)
    // Yarn shows the issuer in the system's own form, whatever separators it was given, and
    // the request too: even a scoped name alone differs from the package's name then.
    {"C:/p/app", "@s/x",
     "Your application tried to access @s/x, but it isn't declared in your dependencies; this "
     "makes the require call ambiguous and unsound.\n\nRequired package: @s/x (via "
     "\"@s\\x\")\nRequired by: C:\\p\\app\\"},
    {"C:/p/app/", "c",
     "Your application tried to access c, but it isn't declared in your dependencies; this "
     "makes the require call ambiguous and unsound.\n\nRequired package: c\n"
     "Required by: C:\\p\\app\\"},
    {"C:\\p/.yarn/cache/ex.zip/node_modules/ex", "c",
     "ex tried to access c, but it isn't declared in its dependencies; this makes the require "
     "call ambiguous and unsound.\n\nRequired package: c\nRequired by: ex@npm:1.0.0 (via "
     "C:\\p\\.yarn\\cache\\ex.zip\\node_modules\\ex\\)"},
#endif
  };
  for (const Case& c : cases) {
    Result<ResolveResult> got = resolve(*r, c.base, c.request);
    ASSERT_FALSE(got) << c.base << " " << c.request;
    EXPECT_EQ(got.error().kind, ErrorKind::UndeclaredDependency);
    EXPECT_EQ(got.error().message, c.message);
  }
}

TEST_P(Pnp, ReadsTheStateEmbeddedInPnpCjs) {
  Project project;
  std::string script = "#!/usr/bin/env node\n\"use strict\";\n\nconst RAW_RUNTIME_STATE =\n'";
  // As Yarn writes it: a single-quoted literal, each line continued with a backslash.
  for (const char* c = kData; *c != '\0'; ++c) {
    if (*c == '\n')
      script += "\\\n";
    else if (*c == '\\' || *c == '\'')
      script += std::string("\\") + *c;
    else
      script += *c;
  }
  script += "';\n\nfunction $$SETUP_STATE() {}\n";
  project.disk->remove(native("/p/.pnp.data.json"));
  project.disk->add_file(native("/p/.pnp.cjs"), script);
  auto r = project.resolver(GetParam());
  EXPECT_EQ(answer(*r, "/p/app", "a"),
            native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"));
  EXPECT_EQ(answer(*r, "/p/app", "c"), "error UndeclaredDependency");
  // A script without the state is broken data, not a crash.
  project.disk->write(native("/p/.pnp.cjs"), "module.exports = {};\n");
  auto broken = project.resolver(GetParam());
  EXPECT_EQ(answer(*broken, "/p/app", "a"), "error InvalidPnpData");
}

TEST_P(Pnp, BrokenDataFailsClearly) {
  for (const char* text : {"", "[]", "{\"packageRegistryData\": 3}",
                           "{\"packageRegistryData\": [[\"a\", [[\"npm:1\", {}]]]]}",
                           "{\"packageRegistryData\": [], \"ignorePatternData\": \"(\"}"}) {
    Project project;
    project.disk->write(native("/p/.pnp.data.json"), text);
    auto r = project.resolver(GetParam());
    EXPECT_EQ(answer(*r, "/p/app", "a"), "error InvalidPnpData") << text;
  }
}

TEST_P(Pnp, FollowsChangesOfTheDataAndTheArchives) {
  const bool kept = GetParam();
  Project project;
  auto r = project.resolver(kept);
  EXPECT_EQ(answer(*r, "/p/app", "c"), "error UndeclaredDependency");
  EXPECT_EQ(answer(*r, "/p/app", "a"),
            native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"));
  // The app now declares c; the archive of a loses its main file.
  std::string data = kData;
  data.replace(data.find("[\"a\", \"npm:1.0.0\"], [\"w\""), 0, "[\"c\", \"npm:1.0.0\"], ");
  project.disk->write(native("/p/.pnp.data.json"), data);
  project.archives->remove(native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"));
  project.archives->add_file(native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/index.js"),
                             "");
  const std::string c_path = native("/p/.yarn/cache/c-npm-1.0.0-x.zip/node_modules/c/index.js");
  const std::string a_index = native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/index.js");
  if (kept) {
    // Kept until a purge of the data file, and of the archive.
    EXPECT_EQ(answer(*r, "/p/app", "c"), "error UndeclaredDependency");
    std::vector<std::string> paths{native("/p/.pnp.data.json")};
    r->cache().purge(&paths);
    EXPECT_EQ(answer(*r, "/p/app", "c"), c_path);
    EXPECT_EQ(answer(*r, "/p/app", "a"),
              native("/p/.yarn/cache/a-npm-1.0.0-x.zip/node_modules/a/main.js"));
    paths = {native("/p/.yarn/cache/a-npm-1.0.0-x.zip")};
    r->cache().purge(&paths);
    EXPECT_EQ(answer(*r, "/p/app", "a"), a_index);
  } else {
    EXPECT_EQ(answer(*r, "/p/app", "c"), c_path);
    EXPECT_EQ(answer(*r, "/p/app", "a"), a_index);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Pnp, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "kept" : "live"; });

}  // namespace
}  // namespace modpath
