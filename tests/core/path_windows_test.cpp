// The Windows path rules that walks up, purges and the folding of `.` and
// `..` rely on, run in the Windows style wherever the tests run.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "path.h"

namespace modpath {
namespace {

constexpr PathStyle P = PathStyle::Posix;
constexpr PathStyle W = PathStyle::Windows;

bool separates(char c) {
  return c == '/' || c == '\\';
}

// The split as the component rules state it, walking forward: after a
// prefix of `prefix_len` bytes and at most one separator of root, the
// pieces between separators; empty ones and `.` are dropped, but a `.` that
// leads a path without root.
std::optional<PathSplit> forward_split(std::string_view p, size_t prefix_len) {
  size_t root_end = prefix_len;
  bool rooted = false;
  if (root_end < p.size() && separates(p[root_end])) {
    rooted = true;
    ++root_end;
  }
  std::vector<std::pair<size_t, size_t>> kept;
  for (size_t begin = root_end;;) {
    size_t end = begin;
    while (end < p.size() && !separates(p[end])) ++end;
    std::string_view piece = p.substr(begin, end - begin);
    if (!piece.empty() && (piece != "." || (begin == root_end && !rooted)))
      kept.emplace_back(begin, end);
    if (end >= p.size()) break;
    begin = end + 1;
  }
  if (kept.empty()) return std::nullopt;
  auto [last_begin, last_end] = kept.back();
  std::string_view last = p.substr(last_begin, last_end - last_begin);
  if (kept.size() >= 2) return PathSplit{p.substr(0, kept[kept.size() - 2].second), last};
  return PathSplit{p.substr(0, root_end), last};
}

// The split scans back from the end (so that a walk up a deep path costs
// what it takes off); it must give what the forward walk gives, on random
// paths behind every kind of prefix.
TEST(WindowsSplit, BackwardScanAgreesWithTheComponentWalk) {
  struct Shape {
    const char* prefix;
    bool separator_first;  // the body must start with a separator (or be empty)
  };
  const Shape shapes[] = {
      {"", false},
      {"C:", false},
      {"\\\\srv\\share", true},
      {"//srv/share", true},
      {"\\\\?\\C:", false},
      {"\\\\.\\pipe", true},
      {"\\\\?\\UNC\\srv\\share", true},
  };
  const char alphabet[] = {'a', '.', '\\', '/', 'b'};
  std::mt19937 rng(20240117);
  size_t compared = 0;
  for (int round = 0; round < 40000; ++round) {
    const Shape& shape = shapes[rng() % std::size(shapes)];
    std::string body;
    const size_t len = rng() % 14;
    for (size_t i = 0; i < len; ++i) body.push_back(alphabet[rng() % std::size(alphabet)]);
    if (shape.separator_first && !body.empty() && !separates(body[0])) body[0] = '\\';
    // Two separators in front would make a share of a path without prefix.
    if (*shape.prefix == '\0' && body.size() >= 2 && separates(body[0]) && separates(body[1]))
      continue;
    const std::string p = shape.prefix + body;
    std::optional<PathSplit> want = forward_split(p, std::string_view(shape.prefix).size());
    std::optional<PathSplit> got = split_last_component(p, W);
    ASSERT_EQ(got.has_value(), want.has_value()) << p;
    ++compared;
    if (!want) continue;
    EXPECT_EQ(got->parent, want->parent) << p;
    EXPECT_EQ(got->last, want->last) << p;
  }
  EXPECT_GT(compared, size_t{30000});
}

TEST(WindowsSplit, Table) {
  struct Case {
    const char* path;
    const char* parent;  // nullptr: no split
    const char* last;
  };
  const Case cases[] = {
      {"Z:\\a\\b", "Z:\\a", "b"},
      {"Z:\\a\\b\\\\.\\", "Z:\\a", "b"},
      {"Z:\\a\\..", "Z:\\a", ".."},
      {"Z:\\a", "Z:\\", "a"},
      {"Z:\\", nullptr, nullptr},
      {"Z:.", "Z:", "."},
      {"Z:.\\a", "Z:.", "a"},
      {".\\a", ".", "a"},
      {"\\\\srv\\share\\a\\b", "\\\\srv\\share\\a", "b"},
      {"\\\\srv\\share\\", nullptr, nullptr},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\", "a"},
      {"a/b\\c", "a/b", "c"},
  };
  for (const Case& c : cases) {
    std::optional<PathSplit> got = split_last_component(c.path, W);
    if (c.parent == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.path;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.path;
    EXPECT_EQ(got->parent, c.parent) << c.path;
    EXPECT_EQ(got->last, c.last) << c.path;
  }
}

// Purges ask whether a kept path lies at or below a purged one; in the
// Windows style `\` separates as well as `/`.
TEST(PathAtOrBelow, Table) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* dir;
    bool below;
  };
  const Case cases[] = {
      {W, "Z:/r\\sub\\x.js", "Z:/r\\sub", true},
      {W, "Z:/r\\sub", "Z:/r\\sub", true},
      {W, "Z:/r/sub/x.js", "Z:\\r\\sub\\", true},
      {W, "Z:/r\\subway\\x.js", "Z:/r\\sub", false},
      {W, "Z:/r", "Z:/", true},
      {W, "Y:/r", "Z:/", false},
      {W, "Z:r", "Z:/", false},
      {W, "Z:/r", "Z:", false},
      {W, "\\\\srv\\share/x", "//srv/share/", true},
      {W, "\\\\srv\\other/x", "//srv/share/", false},
      {W, "z:/r", "Z:/", false},
      {P, "/a/b", "/a", true},
      {P, "/a", "/a", true},
      {P, "/ab", "/a", false},
      {P, "/a", "/", true},
      {P, "/a\\b", "/a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_at_or_below(c.path, c.dir, c.style), c.below) << c.path << " in " << c.dir;
}

TEST(WindowsDots, FirstDotComponent) {
  struct Case {
    PathStyle style;
    const char* path;
    size_t at;
  };
  constexpr size_t none = std::string_view::npos;
  const Case cases[] = {
      {W, "Z:\\a\\.\\b", 4},    {W, "Z:\\a/..\\b", 4},   {W, "Z:\\a\\..", 4},
      {W, "Z:\\a\\.bin", none}, {W, "Z:\\a..\\b", none}, {P, "/a\\..\\b", none},
      {P, "/a/../b", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(first_dot_component(c.path, c.style), c.at) << c.path;
}

// Windows takes `.` and `..` out of a full path by its text, links or not,
// so the cache may fold them so too, but only where the system would.
TEST(WindowsDots, FoldedAsTheSystemFoldsThem) {
  struct Case {
    const char* path;
    const char* folded;  // nullptr: left as it is
  };
  const Case cases[] = {
      {"Z:\\a\\..\\b", "Z:\\b"},
      {"Z:/a/./b/", "Z:\\a\\b"},
      {"Z:\\..", "Z:\\"},
      {"Z:\\a\\b\\..\\..\\..\\c", "Z:\\c"},
      {"Z:\\file.js\\..\\x", "Z:\\x"},
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
      {"//srv/share/./x", "\\\\srv\\share\\x"},
      {"Z:\\a\\b", nullptr},
      {"Z:a\\..\\b", nullptr},
      {"\\a\\..\\b", nullptr},
      {"a\\..\\b", nullptr},
      {"\\\\?\\Z:\\a\\..\\b", nullptr},
      {"\\\\.\\pipe\\..\\x", nullptr},
      {"Z:\\a\\.bin\\x", nullptr},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    const bool folded = fold_dots_windows(c.path, out);
    ASSERT_EQ(folded, c.folded != nullptr) << c.path << " -> " << out;
    if (folded) {
      EXPECT_EQ(out, c.folded) << c.path;
    }
  }
}

// The system's final paths carry a verbatim prefix; a share's must become a
// share path again, not `UNC\srv\...`.
TEST(WindowsFinalPath, VerbatimPrefixTakenOff) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {R"(\\?\C:\p\a.js)", R"(C:\p\a.js)"},
      {R"(\\?\UNC\srv\share\a.js)", R"(\\srv\share\a.js)"},
      {R"(\\?\Volume{0b1c}\a.js)", R"(Volume{0b1c}\a.js)"},
      {R"(C:\p\a.js)", R"(C:\p\a.js)"},
      {R"(\\srv\share\a.js)", R"(\\srv\share\a.js)"},
      {"", ""},
  };
  for (const auto& [given, want] : rows) EXPECT_EQ(without_verbatim_prefix(given), want) << given;
}

}  // namespace
}  // namespace modpath
