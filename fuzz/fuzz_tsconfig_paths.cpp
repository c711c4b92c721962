// Fuzzes the tsconfig `paths` mapping: candidates sit under the base directory
// (without baseUrl, the directory of the pattern's file), or are an absolute
// target, come in the number the matching patterns give, and an exact pattern
// hands its targets over unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "path.h"
#include "request.h"
#include "tsconfig/paths.h"
#include "tsconfig/tsconfig.h"

using modpath::fuzz::shown;

namespace {

constexpr std::string_view kConfigDir = "/proj/app";

// Whether `pattern` applies to `target`: equal texts, or a pattern with a `*`
// whose text before and after it surround at least one character of the target.
bool pattern_matches(std::string_view pattern, std::string_view target) {
  if (pattern == target) return true;
  size_t star = pattern.find('*');
  if (star == std::string_view::npos) return false;
  std::string_view prefix = pattern.substr(0, star);
  std::string_view suffix = pattern.substr(star + 1);
  return target.size() > prefix.size() + suffix.size() && target.starts_with(prefix) &&
         target.ends_with(suffix);
}

// What the `*` of a matching pattern stands for.
std::string_view star_text(std::string_view pattern, std::string_view target) {
  size_t star = pattern.find('*');
  if (star == std::string_view::npos || pattern == target) return {};
  size_t suffix = pattern.size() - star - 1;
  return target.substr(star, target.size() - star - suffix);
}

}  // namespace

// The input, line by line: the request; the baseUrl ("-" for none); then one
// `pattern=target|target...` per line (a line without '=' has no targets).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace modpath;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  fuzz::for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  if (lines.empty()) return 0;

  Request request = parse_request(lines[0]);
  TsConfig config;
  config.config_dir = std::string(kConfigDir);
  if (lines.size() > 1 && lines[1] != "-") config.base_url = std::string(lines[1]);
  config.has_paths = lines.size() > 2;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t eq = line.find('=');
    std::vector<std::string> targets;
    if (eq != std::string_view::npos) {
      std::string_view rest = line.substr(eq + 1);
      while (true) {
        size_t bar = rest.find('|');
        targets.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
    }
    config.paths.emplace_back(std::string(line.substr(0, eq)), std::move(targets));
    // Without baseUrl, each pattern as if from a file of its own directory.
    if (!config.base_url) config.paths_dirs.push_back("/from/" + std::to_string(i));
  }

  std::vector<std::string> candidates = tsconfig_candidates(config, request);
  std::string shown_request = shown(lines[0]);

  // Only the target takes part: the query and fragment change nothing.
  Request bare;
  bare.target = request.target;
  bare.kind = request.kind;
  FUZZ_CHECK(tsconfig_candidates(config, bare) == candidates,
             "request %s: the query or fragment changed the candidates", shown_request.c_str());

  if (!config.has_paths) {
    FUZZ_CHECK(candidates.empty(), "request %s: %zu candidates without paths",
               shown_request.c_str(), candidates.size());
    return 0;
  }

  std::string common = config.base_url ? join_path(kConfigDir, *config.base_url) : "";
  size_t at = 0;  // index of the first candidate of the current pattern
  for (size_t p = 0; p < config.paths.size(); ++p) {
    const auto& [pattern, targets] = config.paths[p];
    const std::string& base_dir = config.base_url ? common : config.paths_dirs[p];
    if (!pattern_matches(pattern, request.target)) continue;
    FUZZ_CHECK(at + targets.size() <= candidates.size(),
               "request %s: pattern %s matches, but only %zu candidates in all",
               shown_request.c_str(), shown(pattern).c_str(), candidates.size());
    bool exact = pattern.find('*') == std::string::npos;
    for (size_t k = 0; k < targets.size(); ++k) {
      const std::string& target = targets[k];
      const std::string& candidate = candidates[at + k];
      if (exact) {
        std::string expected = join_path(base_dir, target);
        FUZZ_CHECK(candidate == expected, "request %s, exact pattern %s: target %s gave %s, not %s",
                   shown_request.c_str(), shown(pattern).c_str(), shown(target).c_str(),
                   shown(candidate).c_str(), shown(expected).c_str());
      }
      std::string_view fixed = std::string_view(target).substr(0, target.find('*'));
      if (is_absolute_path(target)) {
        FUZZ_CHECK(candidate.starts_with(fixed), "request %s: absolute target %s gave %s",
                   shown_request.c_str(), shown(target).c_str(), shown(candidate).c_str());
      } else if (target.starts_with('*') && !exact &&
                 star_text(pattern, request.target).starts_with('/')) {
        // "*" first in the target and a captured text that starts at a root:
        // the whole replaced target is absolute, and joining keeps it as it is.
        FUZZ_CHECK(candidate.starts_with(star_text(pattern, request.target)),
                   "request %s: target %s gave %s", shown_request.c_str(), shown(target).c_str(),
                   shown(candidate).c_str());
      } else {
        FUZZ_CHECK(candidate.starts_with(base_dir), "request %s: target %s gave %s, not under %s",
                   shown_request.c_str(), shown(target).c_str(), shown(candidate).c_str(),
                   shown(base_dir).c_str());
      }
    }
    at += targets.size();
  }
  FUZZ_CHECK(at == candidates.size(), "request %s: %zu candidates, the matching patterns give %zu",
             shown_request.c_str(), candidates.size(), at);
  return 0;
}
