#include "tsconfig/governing.h"

#include <algorithm>

#include "cache.h"
#include "path.h"
#include "resolver.h"

namespace modpath {
namespace {

constexpr std::string_view kTsconfigName = "tsconfig.json";

// The reference to follow from the configuration whose file is
// `visited.back()`, for a base in normal form; null for none. A project
// takes over only where it holds the base at least as deeply as the
// current configuration's own directory, so a reference up to a parent
// project does not pull a package's own directories away from it.
const TsReference* pick_reference(ResolveContext& ctx, std::string_view base,
                                  const std::vector<std::string>& visited,
                                  const std::vector<TsReference>& refs) {
  std::string_view own = parent_path(visited.back()).value_or(std::string_view{});
  size_t floor = !own.empty() && is_at_or_below(base, own) ? own.size() : 0;
  const TsReference* best = nullptr;
  size_t best_depth = 0;
  for (const TsReference& ref : refs) {
    std::string_view dir = parent_path(ref.file).value_or(std::string_view{});
    if (dir.empty() || dir.size() < floor || !is_at_or_below(base, dir)) continue;
    // Both hold the base, so the longer is the deeper.
    if (best && dir.size() <= best_depth) continue;
    if (std::find(visited.begin(), visited.end(), ref.file) != visited.end()) continue;
    if (!ctx.fs().is_file(ref.file)) continue;
    best = &ref;
    best_depth = dir.size();
  }
  return best;
}

}  // namespace

std::optional<std::string> nearest_tsconfig(const Resolver& r, ResolveContext& ctx,
                                            std::string_view dir) {
  FileSystem& fs = ctx.fs();
  // A recording call walks up, to ask what the kept answer stands for.
  TsconfigCache* kept = ctx.kept() && !ctx.records() ? &r.cache().tsconfigs() : nullptr;
  // The levels asked about, each answered with what is found above it.
  std::vector<std::string_view> asked;
  std::optional<std::string> found;
  std::string file;
  for (std::optional<std::string_view> cur = dir; cur; cur = parent_path(*cur)) {
    // No file lies at a path longer than the system takes; neither building
    // it nor looking the level up keeps the walk up a long path linear.
    if (cur->size() + kTsconfigName.size() >= fs::kMaxPath) continue;
    if (kept) {
      if (std::optional<std::string> known = kept->nearest(*cur)) {
        if (!known->empty()) found = std::move(*known);
        break;
      }
      asked.push_back(*cur);
    }
    file.assign(*cur);
    append_path(file, kTsconfigName);
    if (fs.is_file(file)) {
      found = std::move(file);
      break;
    }
  }
  for (std::string_view level : asked) kept->set_nearest(level, found.value_or(std::string()));
  return found;
}

Result<LoadedTsconfigRef> referenced_project(const Resolver& r, ResolveContext& ctx,
                                             std::string_view base_dir, LoadedTsconfigRef config) {
  if (config->references().empty()) return config;
  std::string base = normalize_path(base_dir);
  std::vector<std::string> visited{normalize_path(config->file)};
  while (const TsReference* ref = pick_reference(ctx, base, visited, config->references())) {
    visited.push_back(ref->file);
    Result<LoadedTsconfigRef> next = load_tsconfig_shared(r, ctx, ref->file, config->rules);
    if (!next) return next;
    config = std::move(*next);
  }
  return config;
}

Result<LoadedTsconfigRef> governing_tsconfig(const Resolver& r, ResolveContext& ctx,
                                             std::string_view base_dir) {
  const std::optional<std::string>& option = r.options().tsconfig_path;
  if (!option) return LoadedTsconfigRef();
  std::optional<std::string> auto_file;
  // Found the way TypeScript finds it, it is also read the way TypeScript
  // reads it.
  TsRules rules = TsRules::Merged;
  if (*option == kAutoTsconfig) {
    rules = TsRules::TypeScript;
    auto_file = nearest_tsconfig(r, ctx, base_dir);
    if (!auto_file) return LoadedTsconfigRef();
  }
  std::string_view file = auto_file ? std::string_view(*auto_file) : std::string_view(*option);
  Result<LoadedTsconfigRef> loaded = load_tsconfig_shared(r, ctx, file, rules);
  if (!loaded) return loaded;
  return referenced_project(r, ctx, base_dir, std::move(*loaded));
}

}  // namespace modpath
