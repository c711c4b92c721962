// Matching a request against the `paths` patterns.
#include "tsconfig/paths.h"

#include <optional>
#include <string_view>

#include "path.h"

namespace modpath {
namespace {

// The text the pattern's wildcard stands for, or nullopt when the pattern
// does not match. A wildcard stands for at least one character, and only the
// first `*` is one. A pattern without wildcard matches only its own text.
std::optional<std::string_view> match_pattern(std::string_view pattern, std::string_view target) {
  if (target.size() < pattern.size()) return std::nullopt;
  if (pattern == "*") return target;
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return std::nullopt;
  std::string_view prefix = pattern.substr(0, star);
  std::string_view suffix = pattern.substr(star + 1);
  if (!target.starts_with(prefix) || !target.ends_with(suffix)) return std::nullopt;
  // The length check above keeps prefix and suffix from overlapping.
  return target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
}

std::string replace_stars(std::string_view text, std::string_view star_text) {
  std::string out;
  out.reserve(text.size() + star_text.size());
  for (char c : text) {
    if (c == '*')
      out.append(star_text);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<std::string> tsconfig_candidates(const TsConfig& config, const Request& request,
                                             std::vector<std::string>* patterns) {
  std::vector<std::string> out;
  if (!config.base_url || !config.has_paths) return out;
  std::string base_dir = join_path(config.config_dir, *config.base_url);
  for (const auto& [pattern, targets] : config.paths) {
    // An exact pattern takes its targets as written: replacing a `*` in them
    // by nothing would make a path the configuration never named (`*/*`
    // would become the root).
    if (pattern.find('*') == std::string::npos) {
      if (pattern != request.target) continue;
      for (const std::string& target : targets) out.push_back(join_path(base_dir, target));
      if (patterns) patterns->resize(out.size(), pattern);
      continue;
    }
    std::optional<std::string_view> star = match_pattern(pattern, request.target);
    if (!star) continue;
    // Stars are replaced in the target only: a `*` in the directory names
    // above it is part of a real path.
    for (const std::string& target : targets)
      out.push_back(join_path(base_dir, replace_stars(target, *star)));
    if (patterns) patterns->resize(out.size(), pattern);
  }
  return out;
}

}  // namespace modpath
