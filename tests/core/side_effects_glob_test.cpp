// The sideEffects glob matcher: a table of patterns and paths, and hostile
// patterns that a backtracking matcher would take ages over.
#include "side_effects_glob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace modpath {
namespace {

struct GlobCase {
  const char* pattern;
  const char* path;
  bool want;
};

TEST(SideEffectsGlob, Table) {
  const GlobCase cases[] = {
      // A name without a slash matches at any depth.
      {"*.css", "a.css", true},
      {"*.css", "src/deep/a.css", true},
      {"*.css", "a.css.js", false},
      {"polyfill.js", "lib/polyfill.js", true},
      {"polyfill.js", "lib/mypolyfill.js", false},
      // With a slash, the path from the package directory.
      {"./src/polyfill.js", "src/polyfill.js", true},
      {"src/polyfill.js", "src/polyfill.js", true},
      {"src/polyfill.js", "./src/polyfill.js", true},
      {"./src/polyfill.js", "lib/src/polyfill.js", false},
      // `./name` has a slash too: only the file beside the package.json.
      {"./*.js", "a.js", true},
      {"./*.js", "src/a.js", false},
      {"./a.js", "lib/a.js", false},
      // `*` stays within one name; `**` crosses directories.
      {"./src/*.js", "src/a.js", true},
      {"./src/*.js", "src/sub/a.js", false},
      {"./src/**/*.js", "src/a.js", true},
      {"./src/**/*.js", "src/sub/deep/a.js", true},
      {"./src/**/*.js", "lib/a.js", false},
      {"./src/**", "src/sub/a.js", true},
      {"**/styles/*", "a/b/styles/x.css", true},
      {"**/styles/*", "styles/x.css", true},
      {"**/styles/*", "a/styles/b/x.css", false},
      // `?` is one character, never a slash.
      {"./a?.js", "ab.js", true},
      {"./a?.js", "a.js", false},
      {"./a?b.js", "a/b.js", false},
      // Alternatives, nested and with wildcards.
      {"*.{css,scss}", "x/y.scss", true},
      {"*.{css,scss}", "x/y.less", false},
      {"./{lib,es}/index.js", "es/index.js", true},
      {"./{lib,es}/index.js", "cjs/index.js", false},
      {"./{a,b{1,2}}.js", "b2.js", true},
      {"./{a,b{1,2}}.js", "b3.js", false},
      {"./{src/**/*.css,*.js}", "src/x/y.css", true},
      {"{,x}a.js", "a.js", true},
      // An unclosed brace, and an escaped star, are characters as written.
      {"./{a.js", "{a.js", true},
      {"./\\*.js", "*.js", true},
      {"./\\*.js", "a.js", false},
      // The whole path must match, not a part of it.
      {"./src", "src/a.js", false},
      {"a.js", "a.jsx", false},
      {"", "a.js", false},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(side_effects_glob_match(c.pattern, c.path), c.want)
        << "pattern " << c.pattern << " path " << c.path;
  }
}

// Each pattern here would make a backtracking matcher try exponentially many
// ways; the automaton keeps one set of states per character.
TEST(SideEffectsGlob, HostilePatternsTakeLinearTime) {
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*a";
  stars += "*b";
  std::string globstars;
  for (int i = 0; i < 40; ++i) globstars += "**/a";
  globstars += "b";
  std::string braces;
  for (int i = 0; i < 40; ++i) braces += "{a,a,*}";
  braces += "b";
  const std::string path(20000, 'a');
  std::string slashed;
  for (int i = 0; i < 5000; ++i) slashed += "a/";
  slashed += "a";

  auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(side_effects_glob_match(stars, path));
  EXPECT_FALSE(side_effects_glob_match("./" + globstars, slashed));
  EXPECT_FALSE(side_effects_glob_match(braces, path));
  EXPECT_TRUE(side_effects_glob_match(stars.substr(0, stars.size() - 1), path));
  auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

}  // namespace
}  // namespace modpath
