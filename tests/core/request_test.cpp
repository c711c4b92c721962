// Request splitting and target classification.
#include "request.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace modpath {
namespace {

// Query and fragment keep their leading '?' and '#', so an empty one ("?") can be told from a
// missing one ("").
struct ParseCase {
  const char* text;
  const char* target;
  const char* query;
  const char* fragment;
  PathKind kind;
};

// A '#' at the very start belongs to the target, so "#a#b" splits at the second. The first '?'
// starts the query, but not after the fragment has begun: "a#b?c" has the fragment "#b?c" and no
// query.
TEST(RequestParse, Table) {
  const ParseCase cases[] = {
      {"", "", "", "", PathKind::Relative},
      {"./lib/util?raw#top", "./lib/util", "?raw", "#top", PathKind::Relative},
      {"#a", "#a", "", "", PathKind::Internal},
      {"#a#b", "#a", "", "#b", PathKind::Internal},
      {"##", "#", "", "#", PathKind::Internal},
      {"a?b#c", "a", "?b", "#c", PathKind::Normal},
      {"a#b?c", "a", "", "#b?c", PathKind::Normal},
      {"?x", "", "?x", "", PathKind::Relative},
      {"a?b?c", "a", "?b?c", "", PathKind::Normal},
      {"./a?#", "./a", "?", "#", PathKind::Relative},
      {"#a?q#f", "#a", "?q", "#f", PathKind::Internal},
      {"p\xC3\xA4th?\xC3\xBC#\xE2\x82\xAC", "p\xC3\xA4th", "?\xC3\xBC", "#\xE2\x82\xAC",
       PathKind::Normal},
      {"C:\\work\\a.js", "C:\\work\\a.js", "", "", PathKind::AbsoluteWin},
  };
  for (const ParseCase& c : cases) {
    Request r = parse_request(c.text);
    EXPECT_EQ(r.target, c.target) << c.text;
    EXPECT_EQ(r.query, c.query) << c.text;
    EXPECT_EQ(r.fragment, c.fragment) << c.text;
    EXPECT_EQ(r.kind, c.kind) << c.text;
    // The three pieces must give back the original text, with nothing dropped or normalized.
    EXPECT_EQ(r.display(), c.text);
  }
}

// Dot segments count only when they end the text or a '/' follows, so ".\x" is normal. A drive is
// one ASCII letter and a colon, alone or before a separator: "c:" is absolute, "c:x" is not.
TEST(RequestClassify, Table) {
  const std::pair<const char*, PathKind> cases[] = {
      {"", PathKind::Relative},         {".", PathKind::Relative},
      {"..", PathKind::Relative},       {"./", PathKind::Relative},
      {"../", PathKind::Relative},      {"./a", PathKind::Relative},
      {"../a", PathKind::Relative},     {"...", PathKind::Normal},
      {".foo", PathKind::Normal},       {".\\x", PathKind::Normal},
      {"..\\x", PathKind::Normal},      {"\\x", PathKind::Normal},
      {"~/x", PathKind::Normal},        {"c:", PathKind::AbsoluteWin},
      {"Z:", PathKind::AbsoluteWin},    {"c:x", PathKind::Normal},
      {"cc:/x", PathKind::Normal},      {"c:\\x", PathKind::AbsoluteWin},
      {"C:/x", PathKind::AbsoluteWin},  {"D:\\", PathKind::AbsoluteWin},
      {"1:/x", PathKind::Normal},       {"\xC3\xA4:/x", PathKind::Normal},
      {"/x", PathKind::AbsolutePosix},  {"//server/share", PathKind::AbsolutePosix},
      {"#", PathKind::Internal},        {"pkg", PathKind::Normal},
      {"@scope/pkg", PathKind::Normal}, {"a", PathKind::Normal},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(classify_target(text), kind) << text;
}

TEST(RequestWithTarget, KeepsQueryAndFragmentAndReclassifies) {
  Request r = parse_request("pkg?q#f");
  Request s = r.with_target("./pkg");
  EXPECT_EQ(s.target, "./pkg");
  EXPECT_EQ(s.query, "?q");
  EXPECT_EQ(s.fragment, "#f");
  EXPECT_EQ(s.kind, PathKind::Relative);
  // An empty target is relative, as in the parser. The source request is used again here, so the
  // calls before must have left it intact.
  EXPECT_EQ(r.with_target("").kind, PathKind::Relative);
  EXPECT_EQ(r.with_target("#x").kind, PathKind::Internal);
}

TEST(RequestClassify, ConcurrentDrivePaths) {
  std::vector<std::thread> threads;
  // Not a vector of bool, which packs its elements into shared words: threads writing neighbouring
  // entries would race.
  std::vector<int> ok(8, 0);
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (size_t i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { ok[i] = classify_target("C:\\x") == PathKind::AbsoluteWin; });
  // Joining comes before the results are read, and a thread still joinable when destroyed would
  // terminate the program.
  for (std::thread& t : threads) t.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace modpath
