#include "path.h"

#include <vector>

#include "utf8.h"

namespace modpath {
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

struct Parsed {
  Prefix prefix;
  bool has_root = false;
  size_t root_end = 0;  // end of prefix and root
  std::vector<Component> comps;
};

// Components as the comparison, parent and normalization rules see them:
// empty components and `.` are dropped, except a leading `.` of a path
// without root, which stays as the current-directory component.
Parsed parse(std::string_view p, PathStyle style) {
  Parsed out;
  out.prefix = prefix_of(p, style);
  size_t i = out.prefix.len;
  if (i < p.size() && is_separator(p[i], style)) {
    out.has_root = true;
    ++i;
  }
  out.root_end = i;
  bool first = true;
  while (i <= p.size()) {
    size_t j = find_separator(p, i, style);
    std::string_view c = p.substr(i, j - i);
    if (c == ".") {
      if (first && !out.has_root) out.comps.push_back({CompKind::CurDir, i, j});
    } else if (c == "..") {
      out.comps.push_back({CompKind::ParentDir, i, j});
    } else if (!c.empty()) {
      out.comps.push_back({CompKind::Normal, i, j});
    }
    first = false;
    if (j >= p.size()) break;
    i = j + 1;
  }
  return out;
}

bool prefix_equal(std::string_view a, std::string_view b, PathStyle style) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!(is_separator(a[i], style) && is_separator(b[i], style))) return false;
  }
  return true;
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t hash_bytes(std::string_view s, uint64_t h) {
  // FNV-1a over the bytes, seeded.
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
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
  Parsed pa = parse(a, style), pb = parse(b, style);
  if (pa.has_root != pb.has_root || pa.comps.size() != pb.comps.size()) return false;
  if (!prefix_equal(a.substr(0, pa.prefix.len), b.substr(0, pb.prefix.len), style)) return false;
  for (size_t i = 0; i < pa.comps.size(); ++i) {
    const Component& x = pa.comps[i];
    const Component& y = pb.comps[i];
    if (a.substr(x.begin, x.end - x.begin) != b.substr(y.begin, y.end - y.begin)) return false;
  }
  return true;
}

uint64_t path_hash(std::string_view p, uint64_t seed, PathStyle style) {
  Parsed pp = parse(p, style);
  uint64_t h = seed ^ 0xCBF29CE484222325ull;
  for (size_t i = 0; i < pp.prefix.len; ++i)
    h = (h ^ static_cast<unsigned char>(is_separator(p[i], style) ? '\\' : p[i])) *
        0x100000001B3ull;
  h = mix(h, pp.has_root ? 1 : 2);
  for (const Component& c : pp.comps) h = mix(hash_bytes(p.substr(c.begin, c.end - c.begin), h), 3);
  return h;
}

std::optional<std::string_view> parent_path(std::string_view p, PathStyle style) {
  Parsed pp = parse(p, style);
  if (pp.comps.empty()) return std::nullopt;
  if (pp.comps.size() >= 2) return p.substr(0, pp.comps[pp.comps.size() - 2].end);
  return p.substr(0, pp.root_end);
}

std::string normalize_path(std::string_view p, PathStyle style) {
  Parsed pp = parse(p, style);
  std::string out;
  out.reserve(p.size());
  out.append(p.substr(0, pp.prefix.len));
  if (pp.has_root) out.push_back('/');
  // Length of `out` before each kept component, so `..` can take it back.
  std::vector<size_t> starts;
  for (const Component& c : pp.comps) {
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

}  // namespace modpath
