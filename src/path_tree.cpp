#include "path_tree.h"

#include <algorithm>

#include "path.h"

namespace modpath {
namespace {

// Whether the text is its own normal form: no empty, `.` or `..` component
// and no trailing separator. Most kept paths are.
bool is_normal(std::string_view p) {
  if (p.empty() || (p.size() > 1 && p.back() == '/')) return false;
  if (!has_slash_slash_or_dot(p)) return true;
  size_t start = p[0] == '/' ? 1 : 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part.empty() ? end != p.size() || p.size() > 1 : part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The same for the Windows normal form, without building it: backslashes
// only (two may lead a share), no `.` or `..`, no trailing separator. False
// may also mean "not sure"; the caller then builds the form.
bool is_plain_windows(std::string_view p) {
  if (p.empty() || p[0] == '.' || p.back() == '\\' || p.find('/') != std::string_view::npos)
    return false;
  if (p.size() > 2 && p.find("\\\\", 1) != std::string_view::npos) return false;
  return first_dot_component(p, PathStyle::Windows) == std::string_view::npos;
}

}  // namespace

std::string PathTree::normal_form(std::string_view p) const {
  std::string out = normalize_path(p, style_);
  if (style_ == PathStyle::Windows) std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::optional<std::string_view> PathTree::lexical_parent(std::string_view normal, PathStyle style) {
  if (style == PathStyle::Windows) {
    std::optional<PathSplit> split = split_last_component(normal, style);
    if (!split || split->parent.empty()) return std::nullopt;
    return split->parent;
  }
  size_t slash = normal.rfind('/');
  if (slash == std::string_view::npos || normal == "/") return std::nullopt;
  return normal.substr(0, slash == 0 ? 1 : slash);
}

void PathTree::add(std::string_view key) {
  if (style_ == PathStyle::Posix ? is_normal(key) : is_plain_windows(key)) return link(key);
  std::string normal = normal_form(key);
  if (normal == key) return link(key);
  auto [it, added] = spellings_.try_emplace(normal);
  if (it->second.find(key) == it->second.end()) it->second.emplace(key);
  link(it->first);
}

// Links the path into its directory, and that into its own, until a
// directory that was already linked. A path seen before costs one lookup
// and allocates nothing.
void PathTree::link(std::string_view normal) {
  std::string_view child = normal;
  while (std::optional<std::string_view> up = lexical_parent(child, style_)) {
    auto dir = children_.find(*up);
    if (dir != children_.end()) {
      if (dir->second.find(child) == dir->second.end()) dir->second.emplace(child);
      return;
    }
    dir = children_.try_emplace(std::string(*up)).first;
    dir->second.emplace(child);
    child = dir->first;  // the map's own copy: stable while the entry lives
  }
}

}  // namespace modpath
