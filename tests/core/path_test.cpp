// Path text rules in both styles, from tables.
#include "path.h"

#include <gtest/gtest.h>

namespace modpath {
namespace {

// Checks the path functions as rules on text, with no files set up. Table rows carry the style,
// which is handed to each call, so the Windows rules are tested on any platform; calls that leave
// the style out take the functions' default. The later tests hold the shortcuts for POSIX text
// against a slower way to the same answer, over generated paths instead of a table.
constexpr PathStyle P = PathStyle::Posix;
constexpr PathStyle W = PathStyle::Windows;

struct JoinCase {
  PathStyle style;
  const char* base;
  const char* part;
  const char* want;
};

// Joining does not normalize: `./b/../c` is kept as it is. A separator is added when the base does
// not end in one, but not after a bare `C:`, where it would turn a path relative to the drive into
// one from its root. A Windows part that starts with a single separator keeps the base's drive or
// share, so `C:\a\b` and `/x` give `C:/x`.
TEST(PathJoin, Table) {
  const JoinCase cases[] = {
      {P, "/a", "b", "/a/b"},
      {P, "/a/", "b", "/a/b"},
      {P, "", "b", "b"},
      {P, "/a", "/x", "/x"},
      {P, "/a", "./b/../c", "/a/./b/../c"},
      {P, "a", "", "a/"},
      {P, "/a", "C:\\x", "/a/C:\\x"},
      {W, "C:\\a", "b", "C:\\a\\b"},
      {W, "C:\\a\\", "b", "C:\\a\\b"},
      {W, "C:\\a/", "b", "C:\\a/b"},
      {W, "C:", "b", "C:b"},
      {W, "", "b", "b"},
      {W, "C:\\a", "D:\\x", "D:\\x"},
      {W, "C:\\a", "D:", "D:"},
      {W, "C:\\a", "D:x", "D:x"},
      {W, "C:\\a", "\\\\server\\share\\x", "\\\\server\\share\\x"},
      {W, "C:\\a", "\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {W, "C:\\a", "\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
      {W, "C:\\a\\b", "\\x", "C:\\x"},
      {W, "C:\\a\\b", "/x", "C:/x"},
      {W, "\\\\server\\share\\a", "/x", "\\\\server\\share/x"},
      {W, "a\\b", "\\x", "\\x"},
      {W, "C:\\a", "./b", "C:\\a\\./b"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(join_path(c.base, c.part, c.style), c.want)
        << (c.style == P ? "posix " : "windows ") << c.base << " + " << c.part;
  }
}

struct EqualCase {
  PathStyle style;
  const char* a;
  const char* b;
  bool equal;
};

// Repeated separators, a `.` after the start and a trailing separator do not count. A `..` does,
// because a link may stand before it and `/a/../b` need not be `/b`. Letter case counts too, even
// for a drive.
TEST(PathEqual, Table) {
  const EqualCase cases[] = {
      {P, "/a/b", "/a/b", true},
      {P, "/a//b", "/a/b", true},
      {P, "/a/./b", "/a/b", true},
      {P, "/a/b/", "/a/b", true},
      {P, "/a/b/.", "/a/b", true},
      {P, "/a/../b", "/b", false},
      {P, "/a/B", "/a/b", false},
      {P, "a/b", "/a/b", false},
      {P, "./a", "a", false},
      {P, "/a\\b", "/a/b", false},
      {W, "C:\\a\\b", "C:/a/b", true},
      {W, "C:\\a\\.\\b\\", "C:\\a\\b", true},
      {W, "c:\\a", "C:\\a", false},
      {W, "C:a", "C:\\a", false},
      {W, "\\\\srv\\share\\x", "//srv/share/x", true},
      {W, "C:\\a\\..\\b", "C:\\b", false},
  };
  for (const EqualCase& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b, c.style), c.equal) << c.a << " vs " << c.b;
    // Equal paths must hash alike under the same seed, or a hash table would miss one spelling of
    // a key. Unequal paths may collide, so nothing is asked of them.
    if (c.equal) {
      EXPECT_EQ(path_hash(c.a, 42, c.style), path_hash(c.b, 42, c.style)) << c.a << " vs " << c.b;
    }
  }
}

// An empty parent is not the same as none: `a` has the parent "", while `/` has no parent.
struct ParentCase {
  PathStyle style;
  const char* path;
  const char* parent;  // nullptr: none
};

// The last component goes together with the separators and `.` around it, so `a/b/.` gives `a`. A
// `..` is a component like others: `/a/..` gives `/a`. A Windows root keeps its separator, as in
// `C:\`.
TEST(PathParent, Table) {
  const ParentCase cases[] = {
      {P, "/a/b", "/a"},
      {P, "/a/b/", "/a"},
      {P, "/a//b", "/a"},
      {P, "/a", "/"},
      {P, "/", nullptr},
      {P, "", nullptr},
      {P, "a", ""},
      {P, "a/b/.", "a"},
      {P, "./a", "."},
      {P, ".", ""},
      {P, "/a/..", "/a"},
      {W, "C:\\a\\b", "C:\\a"},
      {W, "C:\\a", "C:\\"},
      {W, "C:\\", nullptr},
      {W, "C:", nullptr},
      {W, "C:a", "C:"},
      {W, "C:/a/b", "C:/a"},
      {W, "\\\\srv\\share\\a", "\\\\srv\\share\\"},
      {W, "\\\\srv\\share", nullptr},
  };
  for (const ParentCase& c : cases) {
    std::optional<std::string_view> got = parent_path(c.path, c.style);
    if (c.parent == nullptr) {
      // The message is evaluated only on failure, so *got is not read while it is empty.
      EXPECT_FALSE(got.has_value()) << c.path << " -> " << *got;
    } else {
      // This must be an ASSERT, as the next check reads the value.
      ASSERT_TRUE(got.has_value()) << c.path;
      EXPECT_EQ(*got, c.parent) << c.path;
    }
  }
}

TEST(PathParent, WalkEndsAtRoot) {
  std::vector<std::string> seen;
  // The loop ends when the root has no parent, after `/` itself was recorded.
  for (std::optional<std::string_view> p = "/x/y/z"; p; p = parent_path(*p)) seen.emplace_back(*p);
  EXPECT_EQ(seen, (std::vector<std::string>{"/x/y/z", "/x/y", "/x", "/"}));
}

struct NormalizeCase {
  PathStyle style;
  const char* path;
  const char* want;
};

// Here `..` is worked out on the text alone. In `a/../../b` the first one removes `a`, the second
// finds nothing to remove and is dropped, which leaves `b`.
TEST(PathNormalize, Table) {
  const NormalizeCase cases[] = {
      {P, "/a/./b/../c", "/a/c"},
      {P, "/..", "/"},
      {P, "a/../../b", "b"},
      {P, "/a//b/", "/a/b"},
      {P, "./a", "a"},
      {P, "", ""},
      {P, "/a/b/c/../../d", "/a/d"},
      // As Node's path.win32.normalize gives them: the root's separator is `\` too.
      {W, "C:\\x\\..\\y", "C:\\y"},
      {W, "C:\\x\\y\\z", "C:\\x\\y\\z"},
      {W, "C:x\\..\\y", "C:y"},
      {W, "\\a\\.\\b", "\\a\\b"},
      {W, "\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
  };
  for (const NormalizeCase& c : cases) EXPECT_EQ(normalize_path(c.path, c.style), c.want) << c.path;
}

struct NameCase {
  PathStyle style;
  const char* name;
  bool plain;
};

// A plain name is one component other than `.` and `..`. A backslash or a drive colon is an
// ordinary character in POSIX names but rules a name out on Windows.
TEST(PathPlainName, Table) {
  const NameCase cases[] = {
      {P, "package.json", true}, {P, ".package.json", true}, {P, "...", true},
      {P, "a\\b", true},         {P, "C:x", true},           {P, "", false},
      {P, ".", false},           {P, "..", false},           {P, "a/b", false},
      {P, "/abs", false},        {P, "a/", false},           {W, "package.json", true},
      {W, "a\\b", false},        {W, "a/b", false},          {W, "C:x", false},
      {W, "..", false},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(is_plain_name(c.name, c.style), c.plain)
        << (c.style == P ? "posix " : "windows ") << c.name;
}

TEST(PathDisplay, InvalidUtf8BecomesReplacement) {
  // The byte FF cannot occur in UTF-8 and is shown as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(display_path("/a/\xff/b"), "/a/\xEF\xBF\xBD/b");
  EXPECT_EQ(display_path("/caf\xC3\xA9"), "/caf\xC3\xA9");
}

}  // namespace
}  // namespace modpath

namespace modpath {
namespace {

// The fast paths for POSIX text must agree with the general component rules:
// compare them over every short path made of a few telling pieces.
TEST(PathPosixFastPaths, AgreeWithComponentRules) {
  const char* pieces[] = {"a", "b", ".", "..", "/", "//", "./", "/."};
  std::vector<std::string> paths{""};
  size_t begin = 0;
  // Each round appends all 8 pieces to the paths of the round before, giving 1 + 8 + 64 + 512 +
  // 4096 = 4681 paths, some of them spelled alike.
  for (int len = 0; len < 4; ++len) {
    // The end is fixed before the loop because the loop itself lengthens the vector.
    size_t end = paths.size();
    for (size_t i = begin; i < end; ++i)
      for (const char* piece : pieces) paths.push_back(paths[i] + piece);
    begin = end;
  }
  for (const std::string& p : paths) {
    // Without a double separator in front, the Windows rules see the same
    // components (there is no prefix and no backslash).
    if (p.starts_with("//")) continue;
    std::optional<PathSplit> fast = split_last_component(p, PathStyle::Posix);
    std::optional<PathSplit> slow = split_last_component(p, PathStyle::Windows);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << p;
    if (!fast) continue;
    EXPECT_EQ(fast->parent, slow->parent) << p;
    EXPECT_EQ(fast->last, slow->last) << p;
  }
  // Equal paths hash alike, whichever spelling takes the fast path.
  std::vector<std::string> shorter(paths.begin(), paths.begin() + 585);
  // The first 585 paths (1 + 8 + 64 + 512) are those of up to three pieces; comparing each with
  // each takes 342,225 pairs.
  for (const std::string& p : shorter) {
    for (const std::string& q : shorter) {
      if (paths_equal(p, q)) {
        ASSERT_EQ(path_hash(p, 7), path_hash(q, 7)) << p << " vs " << q;
      }
    }
  }
}

// The quick test scans sixteen bytes at a time: every place of a pair, the
// block edges included, and every length must give the byte-wise answer.
TEST(PathPosixFastPaths, SlashPairFoundAtEveryOffset) {
  auto naive = [](std::string_view p) {
    for (size_t i = 0; i + 1 < p.size(); ++i)
      if (p[i] == '/' && (p[i + 1] == '/' || p[i + 1] == '.')) return true;
    return false;
  };
  // Lengths up to 48 give up to three whole blocks and each possible remainder. A pair at offset
  // 15 has its halves in two blocks.
  for (size_t len = 0; len <= 48; ++len) {
    // "/a.a/a.a...": separators and dots, but never a separator before either.
    std::string plain(len, 'a');
    for (size_t i = 0; i < len; ++i) plain[i] = i % 4 == 0 ? '/' : i % 4 == 2 ? '.' : 'a';
    ASSERT_FALSE(naive(plain)) << plain;
    ASSERT_FALSE(has_slash_slash_or_dot(plain)) << plain;
    for (size_t at = 0; at + 1 < len; ++at) {
      for (char second : {'/', '.'}) {
        std::string p = plain;
        p[at] = '/';
        p[at + 1] = second;
        // Agreement alone would hold if both gave false, so the next check also demands true.
        EXPECT_EQ(has_slash_slash_or_dot(p), naive(p)) << p;
        EXPECT_TRUE(has_slash_slash_or_dot(p)) << p;
      }
    }
  }
}

}  // namespace
}  // namespace modpath
