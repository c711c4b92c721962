// Path text rules: joining, comparison, parents, normalization and display,
// in the POSIX style and the Windows style (native on Windows). Purely lexical.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace modpath {

enum class PathStyle : uint8_t { Posix, Windows };
#if defined(_WIN32)
inline constexpr PathStyle kNativeStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativeStyle = PathStyle::Posix;
#endif

inline bool is_separator(char c, PathStyle style = kNativeStyle) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

// Appends `part` to `base` in place. An absolute `part` replaces the base (on
// Windows a rooted part without prefix keeps the base's drive or share). A
// separator goes between them unless the base is empty, already ends with a
// separator, or is a bare drive. Nothing is normalized.
void append_path(std::string& base, std::string_view part, PathStyle style = kNativeStyle);
inline std::string join_path(std::string_view base, std::string_view part,
                             PathStyle style = kNativeStyle) {
  std::string out;
  out.reserve(base.size() + part.size() + 1);
  out.append(base);
  append_path(out, part, style);
  return out;
}

// Component-wise equality: repeated separators, interior `.` components and a
// trailing separator do not count; bytes are compared exactly.
bool paths_equal(std::string_view a, std::string_view b, PathStyle style = kNativeStyle);
// A hash that agrees with paths_equal.
uint64_t path_hash(std::string_view p, uint64_t seed, PathStyle style = kNativeStyle);

// Keys of maps that take spellings of one path as one key.
struct PathKeyHash {
  uint64_t operator()(std::string_view p, uint64_t seed) const { return path_hash(p, seed); }
};
struct PathKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return paths_equal(a, b); }
};

// The path without its last component; nullopt for a root, a bare prefix or
// the empty path. A single relative name has the empty path as its parent.
std::optional<std::string_view> parent_path(std::string_view p, PathStyle style = kNativeStyle);

// The parent (as parent_path) and the text of the last component.
struct PathSplit {
  std::string_view parent;
  std::string_view last;
};
std::optional<PathSplit> split_last_component(std::string_view p, PathStyle style = kNativeStyle);

// Lexical normalization: `.` dropped, `..` removes the previous component
// (nothing above a root or the start), the root is written as "/".
std::string normalize_path(std::string_view p, PathStyle style = kNativeStyle);

// Whether `p` is `dir` or lies below it, both in normal form: the components
// of `dir` (its prefix and root included) begin those of `p`.
bool is_at_or_below(std::string_view p, std::string_view dir, PathStyle style = kNativeStyle);

// Where the first `.` or `..` component after the start begins (at the
// separator before it), or npos.
size_t first_dot_component(std::string_view p, PathStyle style = kNativeStyle);

// The Windows rule for `.` and `..`: the system takes them out of a full
// path lexically before any file is looked at, links or not. Writes into
// `out` the path without them, its separators as '\', when `p` is a full
// path (a drive with root, or a share) that has some; false otherwise, a
// verbatim `\\?\` path included, which the system takes as it is.
bool fold_dots_windows(std::string_view p, std::string& out);

// A final path as Windows gives it (`\\?\C:\x`, `\\?\UNC\srv\share\x`) in
// the form users write: `C:\x`, `\\srv\share\x`. Other texts are kept.
std::string without_verbatim_prefix(std::string_view final_path);

// Whether a '/' is followed by '/' or '.' somewhere in the path: false means
// no empty, `.` or `..` component follows a separator. A quick test that
// lets the common plain path skip the component walks.
bool has_slash_slash_or_dot(std::string_view p);

// Whether the path starts with a root or a Windows prefix.
bool is_absolute_path(std::string_view p, PathStyle style = kNativeStyle);

// A name that joined to a directory names an entry in it: not empty, not
// `.` or `..`, no separator (and in the Windows style no drive colon).
bool is_plain_name(std::string_view name, PathStyle style = kNativeStyle);

// The text shown in messages and results: invalid UTF-8 becomes U+FFFD.
std::string display_path(std::string_view p);

// Whether one component of the path is exactly `name` (a directory called
// `my_node_modules` is not one called `node_modules`).
bool has_component(std::string_view p, std::string_view name, PathStyle style = kNativeStyle);

}  // namespace modpath
