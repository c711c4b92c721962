// file: URLs decoded in both path styles, and URL schemes told from drives and names. The
// answers are those of Node's url.fileURLToPath (with { windows: true } for the Windows style).
#include "file_url.h"

#include <gtest/gtest.h>

#include <string>

namespace modpath {
namespace {

constexpr PathStyle P = PathStyle::Posix;
constexpr PathStyle W = PathStyle::Windows;

struct UrlCase {
  PathStyle style;
  const char* url;
  const char* want;  // null: no path
};

// The path, or "error" and the kind.
std::string outcome(const char* url, PathStyle style) {
  // Success and failure are folded into one string, so a single comparison covers both. A decoded
  // path in the table starts with a slash, a backslash or a drive, so it cannot be taken for the
  // "error " form.
  Result<std::string> got = file_url_to_path(url, style);
  if (got) return *got;
  return "error " + std::string(error_kind_name(got.error().kind));
}

TEST(FileUrlToPath, Table) {
  // Dots count after decoding, so "%2e%2E" climbs like "..", but an escaped separator is refused:
  // "%2f" in both styles and "%5C" in the Windows rows. "%zz" and "%f" are malformed escapes,
  // while "%ff" is well formed but decodes to a byte that is not UTF-8.
  const UrlCase cases[] = {
      {P, "file:///a/b%20c.js", "/a/b c.js"},
      {P, "file:a", "/a"},
      {P, "file:/a/../b", "/b"},
      {P, "file://localhost/x", "/x"},
      {P, "file://LocalHost/x", "/x"},
      {P, "FILE:///x", "/x"},
      {P, " file:///x ", "/x"},
      {P, "file:///a/b?x#y", "/a/b"},
      {P, "file:///a/%2e%2E/b", "/b"},
      {P, "file:///a/./b/.", "/a/b/"},
      {P, "file:///a\\b", "/a/b"},
      {P, "file:///a/%C3%A9", "/a/\xC3\xA9"},
      {P, "file:///a/%23%3F", "/a/#?"},
      {P, "file:///C:/x", "/C:/x"},
      {P, "file://C:/x", "/C:/x"},
      {P, "file:", "/"},
      {P, "file://", "/"},
      {P, "file:///a%2fb", nullptr},
      {P, "file://host/x", nullptr},
      {P, "file:///a/%zz", nullptr},
      {P, "file:///a/%f", nullptr},
      {P, "file:///a/%ff", nullptr},
      {P, "http:///x", nullptr},
      {W, "file:///C:/x/y", "C:\\x\\y"},
      {W, "file://SERVER/share/x", "\\\\server\\share\\x"},
      {W, "file:///C|/x", "C:\\x"},
      {W, "file://C:/x", "C:\\x"},
      {W, "file:///C:/../x", "C:\\x"},
      {W, "file:///c:/a%20b", "c:\\a b"},
      {W, "file://localhost/C:/x", "C:\\x"},
      {W, "file:///C:", "C:"},
      {W, "file:///C:/a/..", "C:\\"},
      {W, "file:///x", nullptr},
      {W, "file:///C:/a%5Cb", nullptr},
      {W, "file:///C:/a%2Fb", nullptr},
      {W, "file:", nullptr},
      // What a host cannot hold: a port, forbidden code points (escaped too).
      {W, "file://host:80/x", nullptr},
      {W, "file://localhostC:/users/x/q.js", nullptr},
      {W, "file://h%20st/C:/x", nullptr},
      {W, "file://h%3Ast/C:/x", nullptr},
      {W, "file://[::1]/C:/x", "\\\\[::1]\\C:\\x"},
      {P, "file://localhost:80/x", nullptr},
  };
  for (const UrlCase& c : cases) {
    // A null answer still checks the kind of the error, so a row that fails for another reason
    // does not pass.
    EXPECT_EQ(outcome(c.url, c.style), c.want ? c.want : "error InvalidRequest")
        << (c.style == P ? "posix " : "windows ") << c.url;
  }
}

TEST(UrlScheme, Table) {
  const std::pair<const char*, size_t> cases[] = {
      {"http://x", 4}, {"data:text/plain,x", 4},
      {"node:fs", 4},  {"git+ssh://x", 7},
      {"C:\\x", 0},    {"C:/x", 0},
      {"./a:b", 0},    {"pkg", 0},
      {"@s/p:x", 0},   {"1a:x", 0},
      {"a b:x", 0},    {"", 0},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(url_scheme_length(text), want) << text;
}

}  // namespace
}  // namespace modpath
