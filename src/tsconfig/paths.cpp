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

// TypeScript's choice among the patterns: the one equal to the target, else
// of those whose text around the only `*` encloses the target (the wildcard
// may stand for nothing), the one with the longest text before it, the
// first among equals. Patterns with more than one `*` are not patterns.
const std::pair<std::string, std::vector<std::string>>* best_pattern(const TsConfig& config,
                                                                     std::string_view target,
                                                                     std::string_view& star) {
  const std::pair<std::string, std::vector<std::string>>* best = nullptr;
  size_t best_prefix = 0;
  for (const auto& entry : config.paths) {
    std::string_view pattern = entry.first;
    size_t at = pattern.find('*');
    if (at == std::string_view::npos) {
      if (pattern != target) continue;
      star = {};
      return &entry;
    }
    if (pattern.find('*', at + 1) != std::string_view::npos) continue;
    std::string_view prefix = pattern.substr(0, at);
    std::string_view suffix = pattern.substr(at + 1);
    if (target.size() < prefix.size() + suffix.size() || !target.starts_with(prefix) ||
        !target.ends_with(suffix))
      continue;
    if (best && prefix.size() <= best_prefix) continue;
    best = &entry;
    best_prefix = prefix.size();
    star = target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
  }
  return best;
}

// Paths map every request but a relative one, baseUrl only one that is not
// rooted either. Of the patterns only the best one counts, its targets with
// the first `*` standing for the wildcard's text (a target is taken as
// written when that text is empty, as TypeScript does); then the request
// under baseUrl.
std::vector<std::string> typescript_candidates(const TsConfig& config, const Request& request,
                                               std::vector<std::string>* patterns) {
  std::vector<std::string> out;
  if (request.kind == PathKind::Relative) return out;
  std::string_view star;
  if (const auto* entry = config.has_paths ? best_pattern(config, request.target, star) : nullptr) {
    for (const std::string& target : entry->second) {
      std::string text = target;
      if (size_t at = text.find('*'); at != std::string::npos && !star.empty())
        text.replace(at, 1, star);
      out.push_back(join_path(config.paths_base, text));
    }
    if (patterns) patterns->resize(out.size(), entry->first);
  }
  if (config.base_dir && request.kind >= PathKind::Internal) {
    out.push_back(join_path(*config.base_dir, request.target));
    if (patterns) patterns->resize(out.size());
  }
  return out;
}

}  // namespace

std::vector<std::string> tsconfig_candidates(const TsConfig& config, const Request& request,
                                             std::vector<std::string>* patterns) {
  if (config.typescript_rules) return typescript_candidates(config, request, patterns);
  std::vector<std::string> out;
  // Without baseUrl each entry's targets start at the directory of its file.
  if (!config.has_paths || (!config.base_url && config.paths_dirs.size() != config.paths.size()))
    return out;
  std::string common = config.base_url ? join_path(config.config_dir, *config.base_url) : "";
  for (size_t i = 0; i < config.paths.size(); ++i) {
    const auto& [pattern, targets] = config.paths[i];
    const std::string& base_dir = config.base_url ? common : config.paths_dirs[i];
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
