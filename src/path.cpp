#include "path.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hash.h"
#include "utf8.h"

namespace modpath {

bool has_slash_slash_or_dot(std::string_view p) {
  const char* s = p.data();
  size_t n = p.size();
#if defined(__SSE2__)
  // Sixteen separators at a time, each against the byte after it; the last
  // block overlaps the one before instead of a byte-wise tail.
  if (n >= 17) {
    const __m128i slash = _mm_set1_epi8('/'), dot = _mm_set1_epi8('.');
    auto block = [&](size_t i) {
      __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
      __m128i pair =
          _mm_and_si128(_mm_cmpeq_epi8(here, slash),
                        _mm_or_si128(_mm_cmpeq_epi8(next, slash), _mm_cmpeq_epi8(next, dot)));
      return _mm_movemask_epi8(pair) != 0;
    };
    size_t i = 0;
    for (; i + 17 <= n; i += 16)
      if (block(i)) return true;
    return i + 1 < n && block(n - 17);
  }
#endif
  for (size_t i = 0; i + 1 < n; ++i)
    if (s[i] == '/' && (s[i + 1] == '/' || s[i + 1] == '.')) return true;
  return false;
}

namespace {

bool is_drive_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Prefix {
  size_t len = 0;
  bool disk = false;  // a plain drive such as `C:`
};

size_t find_separator(std::string_view p, size_t from, PathStyle style) {
  for (size_t i = from; i < p.size(); ++i)
    if (is_separator(p[i], style)) return i;
  return p.size();
}

// Windows prefixes: `C:`, `\\server\share`, `\\?\...` (verbatim, `\\?\C:`,
// `\\?\UNC\server\share`) and `\\.\device`.
Prefix windows_prefix(std::string_view p) {
  constexpr PathStyle w = PathStyle::Windows;
  Prefix out;
  if (p.size() >= 2 && is_separator(p[0], w) && is_separator(p[1], w)) {
    if (p.size() >= 4 && p[0] == '\\' && p[1] == '\\' && p[2] == '?' && p[3] == '\\') {
      std::string_view rest = p.substr(4);
      if (rest.substr(0, 4) == "UNC\\") {
        size_t server_end = find_separator(p, 8, w);
        out.len = server_end < p.size() ? find_separator(p, server_end + 1, w) : p.size();
      } else if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == ':') {
        out.len = 6;
      } else {
        out.len = find_separator(p, 4, w);
      }
      return out;
    }
    if (p.size() >= 4 && p[2] == '.' && is_separator(p[3], w)) {
      out.len = find_separator(p, 4, w);
      return out;
    }
    size_t server_end = find_separator(p, 2, w);
    if (server_end == 2) return out;  // `\\\x` names no server
    out.len = server_end < p.size() ? find_separator(p, server_end + 1, w) : p.size();
    return out;
  }
  if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':') {
    out.len = 2;
    out.disk = true;
  }
  return out;
}

Prefix prefix_of(std::string_view p, PathStyle style) {
  return style == PathStyle::Windows ? windows_prefix(p) : Prefix{};
}

enum class CompKind : uint8_t { CurDir, ParentDir, Normal };

struct Component {
  CompKind kind;
  size_t begin, end;  // byte range in the path text
};

// Walks the components as the comparison, parent and normalization rules
// see them, without allocating: empty components and `.` are dropped, except
// a leading `.` of a path without root, which stays as the current-directory
// component.
class Components {
 public:
  Components(std::string_view p, PathStyle style) : p_(p), style_(style) {
    prefix_ = prefix_of(p, style);
    pos_ = prefix_.len;
    if (pos_ < p.size() && is_separator(p[pos_], style)) {
      has_root_ = true;
      ++pos_;
    }
    root_end_ = pos_;
  }

  const Prefix& prefix() const { return prefix_; }
  bool has_root() const { return has_root_; }
  size_t root_end() const { return root_end_; }

  bool next(Component& out) {
    while (!done_) {
      size_t i = pos_;
      size_t j = find_separator(p_, i, style_);
      std::string_view c = p_.substr(i, j - i);
      bool first = first_;
      first_ = false;
      if (j >= p_.size())
        done_ = true;
      else
        pos_ = j + 1;
      if (c == ".") {
        if (first && !has_root_) {
          out = {CompKind::CurDir, i, j};
          return true;
        }
      } else if (c == "..") {
        out = {CompKind::ParentDir, i, j};
        return true;
      } else if (!c.empty()) {
        out = {CompKind::Normal, i, j};
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view p_;
  PathStyle style_;
  Prefix prefix_;
  bool has_root_ = false;
  size_t root_end_ = 0;
  size_t pos_ = 0;
  bool first_ = true;
  bool done_ = false;
};

bool prefix_equal(std::string_view a, std::string_view b, PathStyle style) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!(is_separator(a[i], style) && is_separator(b[i], style))) return false;
  }
  return true;
}

// Whether the text is already in the form the comparison sees: no empty
// components, no `.` but a leading one, no trailing separator.
bool is_canonical_posix(std::string_view p) {
  size_t n = p.size();
  if (n == 0) return true;
  if (n > 1 && p[n - 1] == '/') return false;
  if (!has_slash_slash_or_dot(p)) return true;
  for (size_t i = p.find('/'); i != std::string_view::npos; i = p.find('/', i + 1)) {
    if (i + 1 == n) return true;  // "/" alone
    char c = p[i + 1];
    if (c == '/') return false;
    if (c == '.' && (i + 2 == n || p[i + 2] == '/')) return false;
  }
  return true;
}

// The canonical form: prefix (separators as '\\'), root as '/', then the
// components joined by '/'.
std::string canonical_form(std::string_view p, PathStyle style) {
  Components comps(p, style);
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < comps.prefix().len; ++i)
    out.push_back(is_separator(p[i], style) ? '\\' : p[i]);
  if (comps.has_root()) out.push_back(style == PathStyle::Windows ? '\\' : '/');
  Component c{};
  bool first = true;
  while (comps.next(c)) {
    if (!first) out.push_back('/');
    out.append(p.substr(c.begin, c.end - c.begin));
    first = false;
  }
  return out;
}

uint64_t hash_text(std::string_view s, uint64_t seed) {
  return hash_bytes(s, seed);
}

}  // namespace

void append_path(std::string& base, std::string_view part, PathStyle style) {
  Prefix part_prefix = prefix_of(part, style);
  if (part_prefix.len > 0) {
    base.assign(part);
    return;
  }
  if (!part.empty() && is_separator(part[0], style)) {
    base.resize(prefix_of(base, style).len);
    base.append(part);
    return;
  }
  bool bare_drive = false;
  if (style == PathStyle::Windows) {
    Prefix bp = windows_prefix(base);
    bare_drive = bp.disk && bp.len == base.size();
  }
  if (!base.empty() && !is_separator(base.back(), style) && !bare_drive)
    base.push_back(style == PathStyle::Windows ? '\\' : '/');
  base.append(part);
}

bool paths_equal(std::string_view a, std::string_view b, PathStyle style) {
  if (a == b) return true;
  Components ca(a, style), cb(b, style);
  if (ca.has_root() != cb.has_root()) return false;
  if (!prefix_equal(a.substr(0, ca.prefix().len), b.substr(0, cb.prefix().len), style))
    return false;
  Component x{}, y{};
  while (true) {
    bool more_a = ca.next(x), more_b = cb.next(y);
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (a.substr(x.begin, x.end - x.begin) != b.substr(y.begin, y.end - y.begin)) return false;
  }
}

uint64_t path_hash(std::string_view p, uint64_t seed, PathStyle style) {
  if (style == PathStyle::Posix && is_canonical_posix(p)) return hash_text(p, seed);
  return hash_text(canonical_form(p, style), seed);
}

namespace {

// AddressSanitizer checks the whole range given to memrchr, which makes a
// walk up a long path quadratic; the plain scan stops at the separator.
#if defined(__SANITIZE_ADDRESS__)
#define MODPATH_PLAIN_MEMRCHR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODPATH_PLAIN_MEMRCHR 1
#endif
#endif

// Index just past the last '/' before `end`, or 0 (memrchr is vectorized).
size_t after_last_slash(std::string_view p, size_t end) {
#if defined(__GLIBC__) && !defined(MODPATH_PLAIN_MEMRCHR)
  const void* slash = memrchr(p.data(), '/', end);
  return slash ? static_cast<size_t>(static_cast<const char*>(slash) - p.data()) + 1 : 0;
#else
  size_t slash = p.rfind('/', end - 1);
  return slash == std::string_view::npos ? 0 : slash + 1;
#endif
}

// Most paths end in a plain name after a single separator, with a plain
// name before that: one scan finds both parts. nullopt for any other path.
std::optional<PathSplit> split_plain_posix(std::string_view p) {
  if (p.size() < 2 || p.back() == '/') return std::nullopt;
  size_t k = after_last_slash(p, p.size());
  if (k == 0 || (k + 1 == p.size() && p[k] == '.')) return std::nullopt;
  std::string_view last = p.substr(k);
  if (k == 1) {
    if (p[0] == '/') return PathSplit{p.substr(0, 1), last};
    return std::nullopt;
  }
  char c = p[k - 2];
  if (c != '/' && !(c == '.' && (k == 2 || p[k - 3] == '/')))
    return PathSplit{p.substr(0, k - 1), last};
  return std::nullopt;
}

// Steps back from `end` over separators and dropped `.` components; the end
// of the component before `end`, or npos when there is none. `floor` is
// where the root ends: it is never taken off.
size_t back_to_component(std::string_view p, size_t end, size_t floor, bool rooted) {
  while (true) {
    while (end > floor && p[end - 1] == '/') --end;
    if (end == floor) return std::string_view::npos;
    size_t begin = after_last_slash(p, end);
    // A `.` is dropped unless it leads a path without root.
    if (end - begin == 1 && p[begin] == '.' && (begin > 0 || rooted)) {
      end = begin;
      continue;
    }
    return end;
  }
}

// The same answer as the component walk, scanning back from the end.
std::optional<PathSplit> split_last_posix(std::string_view p) {
  if (std::optional<PathSplit> plain = split_plain_posix(p)) return plain;
  const bool rooted = !p.empty() && p[0] == '/';
  const size_t floor = rooted ? 1 : 0;
  size_t last_end = back_to_component(p, p.size(), floor, rooted);
  if (last_end == std::string_view::npos) return std::nullopt;
  size_t last_begin = after_last_slash(p, last_end);
  std::string_view last = p.substr(last_begin, last_end - last_begin);
  size_t prev_end =
      last_begin == 0 ? std::string_view::npos : back_to_component(p, last_begin, floor, rooted);
  if (prev_end == std::string_view::npos) return PathSplit{p.substr(0, floor), last};
  return PathSplit{p.substr(0, prev_end), last};
}

// The same answer as the component walk, scanning back from the end: a
// walk up a path then costs what it takes off, not the whole path each time.
// A `.` is dropped unless it leads a path without root; `..` is kept.
std::optional<PathSplit> split_last_windows(std::string_view p) {
  constexpr PathStyle w = PathStyle::Windows;
  const Components comps(p, w);
  const size_t floor = comps.root_end();
  const bool rooted = comps.has_root();
  // The kept component that ends at or before `end`: [begin, end) into
  // `found`; false when none is left above the floor.
  auto back = [&](size_t end, Component& found) {
    while (true) {
      size_t begin = end;
      while (begin > floor && !is_separator(p[begin - 1], w)) --begin;
      bool dot = end - begin == 1 && p[begin] == '.';
      if (begin < end && (!dot || (begin == floor && !rooted))) {
        found = {CompKind::Normal, begin, end};
        return true;
      }
      if (begin == floor) return false;
      end = begin - 1;
    }
  };
  Component last{}, prev{};
  if (!back(p.size(), last)) return std::nullopt;
  std::string_view text = p.substr(last.begin, last.end - last.begin);
  if (last.begin > floor && back(last.begin - 1, prev))
    return PathSplit{p.substr(0, prev.end), text};
  return PathSplit{p.substr(0, floor), text};
}

}  // namespace

std::optional<PathSplit> split_last_component(std::string_view p, PathStyle style) {
  if (style == PathStyle::Posix) return split_last_posix(p);
  return split_last_windows(p);
}

std::optional<std::string_view> parent_path(std::string_view p, PathStyle style) {
  std::optional<PathSplit> split = split_last_component(p, style);
  if (!split) return std::nullopt;
  return split->parent;
}

std::string normalize_path(std::string_view p, PathStyle style) {
  Components comps(p, style);
  std::string out;
  out.reserve(p.size());
  out.append(p.substr(0, comps.prefix().len));
  if (comps.has_root()) out.push_back(style == PathStyle::Windows ? '\\' : '/');
  // Length of `out` before each kept component, so `..` can take it back.
  std::vector<size_t> starts;
  Component c{};
  while (comps.next(c)) {
    switch (c.kind) {
      case CompKind::CurDir:
        break;
      case CompKind::ParentDir:
        if (!starts.empty()) {
          out.resize(starts.back());
          starts.pop_back();
        }
        break;
      case CompKind::Normal:
        starts.push_back(out.size());
        append_path(out, p.substr(c.begin, c.end - c.begin), style);
        break;
    }
  }
  return out;
}

bool is_at_or_below(std::string_view p, std::string_view dir, PathStyle style) {
  if (style == PathStyle::Posix) {
    if (!p.starts_with(dir)) return false;
    return p.size() == dir.size() || dir.ends_with('/') || p[dir.size()] == '/';
  }
  Components cp(p, style), cd(dir, style);
  if (cp.has_root() != cd.has_root()) return false;
  if (!prefix_equal(p.substr(0, cp.prefix().len), dir.substr(0, cd.prefix().len), style))
    return false;
  Component x{}, y{};
  while (cd.next(y)) {
    if (!cp.next(x) || p.substr(x.begin, x.end - x.begin) != dir.substr(y.begin, y.end - y.begin))
      return false;
  }
  return true;
}

size_t first_dot_component(std::string_view p, PathStyle style) {
  // Dots are rare in paths and separators common, so the scan looks for dots.
  for (size_t i = p.find('.', 1); i != std::string_view::npos; i = p.find('.', i + 1)) {
    if (!is_separator(p[i - 1], style)) continue;
    size_t end = i + 1;
    if (end < p.size() && p[end] == '.') ++end;
    if (end == p.size() || is_separator(p[end], style)) return i - 1;
    i = end - 1;
  }
  return std::string_view::npos;
}

std::string without_verbatim_prefix(std::string_view final_path) {
  constexpr std::string_view kVerbatim = "\\\\?\\";
  constexpr std::string_view kShare = "UNC\\";
  if (!final_path.starts_with(kVerbatim)) return std::string(final_path);
  std::string_view rest = final_path.substr(kVerbatim.size());
  // Taking four characters off a share's path would leave `UNC\srv\...`,
  // which names a relative directory called UNC.
  if (rest.size() > kShare.size() && rest.starts_with(kShare))
    return "\\\\" + std::string(rest.substr(kShare.size()));
  return std::string(rest);
}

bool fold_dots_windows(std::string_view p, std::string& out) {
  constexpr PathStyle w = PathStyle::Windows;
  Components comps(p, w);
  const Prefix& pre = comps.prefix();
  // Verbatim and device paths are the system's own business; a drive
  // without root is relative to that drive's current directory.
  const bool share = pre.len > 0 && !pre.disk && !p.starts_with("\\\\?\\") &&
                     !(p.size() >= 4 && p[2] == '.' && is_separator(p[3], w));
  if (!(pre.disk && comps.has_root()) && !share) return false;
  if (first_dot_component(p, w) == std::string_view::npos) return false;
  out.clear();
  for (size_t i = 0; i < pre.len; ++i) out.push_back(is_separator(p[i], w) ? '\\' : p[i]);
  out.push_back('\\');
  const size_t root = out.size();
  Component c{};
  while (comps.next(c)) {
    if (c.kind == CompKind::ParentDir) {
      // Nothing above the root; the separator before the last component goes with it.
      size_t cut = out.rfind('\\');
      out.resize(cut < root ? root : cut);
      continue;
    }
    if (c.kind == CompKind::CurDir) continue;
    if (out.size() > root) out.push_back('\\');
    out.append(p.substr(c.begin, c.end - c.begin));
  }
  return true;
}

bool is_plain_name(std::string_view name, PathStyle style) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (is_separator(c, style) || (style == PathStyle::Windows && c == ':')) return false;
  return true;
}

bool is_absolute_path(std::string_view p, PathStyle style) {
  if (style == PathStyle::Posix) return !p.empty() && p[0] == '/';
  Prefix pre = windows_prefix(p);
  if (pre.len == 0) return false;
  if (!pre.disk) return true;
  return pre.len < p.size() && is_separator(p[pre.len], style);
}

std::string display_path(std::string_view p) {
  return lossy_utf8(p);
}

bool has_component(std::string_view p, std::string_view name, PathStyle style) {
  for (size_t at = p.find(name); at != std::string_view::npos; at = p.find(name, at + 1)) {
    size_t end = at + name.size();
    if ((at == 0 || is_separator(p[at - 1], style)) &&
        (end == p.size() || is_separator(p[end], style)))
      return true;
  }
  return false;
}

}  // namespace modpath
