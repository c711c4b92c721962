// Which kept paths lie in which directory, by their lexical normal form, so
// that everything at or below a path is found by walking down from it
// rather than by a scan of every entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hash.h"
#include "path.h"

namespace modpath {

class PathTree {
 public:
  explicit PathTree(PathStyle style = kNativeStyle) : style_(style) {}

  // Adds `key` as it is spelled; it is filed under its normal form.
  void add(std::string_view key);

  // The form paths are filed under: the lexical normal form, in the
  // Windows style with every separator written as `\\`, so that spellings
  // differing only in separators meet.
  std::string normal_form(std::string_view p) const;

  // Calls f(spelling) for every spelling added at or below `dir`, given in
  // normal_form, and forgets them.
  template <class F>
  void take_subtree(const std::string& dir, F&& f) {
    take_spellings(dir, f);
    if (std::optional<std::string_view> up = lexical_parent(dir, style_)) {
      if (auto it = children_.find(std::string(*up)); it != children_.end()) it->second.erase(dir);
    }
    std::vector<std::string> stack{dir};
    while (!stack.empty()) {
      std::string d = std::move(stack.back());
      stack.pop_back();
      auto it = children_.find(d);
      if (it == children_.end()) continue;
      for (const std::string& child : it->second) {
        take_spellings(child, f);
        stack.push_back(child);
      }
      children_.erase(it);
    }
  }

  // Calls f(spelling) for every spelling added for `path` (in normal_form)
  // itself, leaving the tree as it is.
  template <class F>
  void visit(const std::string& path, F&& f) {
    f(std::string_view(path));
    if (auto it = spellings_.find(path); it != spellings_.end())
      for (const std::string& s : it->second) f(std::string_view(s));
  }

  void clear() {
    children_.clear();
    spellings_.clear();
  }

  // The directory part of a path in normal form; nullopt at the top.
  static std::optional<std::string_view> lexical_parent(std::string_view normal,
                                                        PathStyle style = kNativeStyle);
  PathStyle style() const { return style_; }

 private:
  PathStyle style_;
  void link(std::string_view normal);

  template <class F>
  void take_spellings(const std::string& normal, F& f) {
    f(std::string_view(normal));
    if (auto it = spellings_.find(normal); it != spellings_.end()) {
      for (const std::string& s : it->second) f(std::string_view(s));
      spellings_.erase(it);
    }
  }

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return hash_bytes(s, 0); }
  };
  using Set = std::unordered_set<std::string, TextHash, std::equal_to<>>;
  // Directory (normal form) -> the normal forms directly in it.
  std::unordered_map<std::string, Set, TextHash, std::equal_to<>> children_;
  // Normal form -> the other spellings added for it (a rare `.`, `..` or `//`).
  std::unordered_map<std::string, Set, TextHash, std::equal_to<>> spellings_;
};

}  // namespace modpath
