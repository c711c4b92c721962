#include "details.h"

#include <algorithm>

#include <utility>

#include "context.h"
#include "description/lookup.h"
#include "path.h"
#include "side_effects_glob.h"

namespace modpath {

namespace {

constexpr std::string_view kNodePrefix = "node:";

// The governing record of the directory holding `file`, or null.
Result<DescriptionRef> governing(const Resolver& r, std::string_view file) {
  std::optional<std::string_view> dir = parent_path(file);
  ContextLease lease(r);
  return load_description_file(r, *lease, dir ? *dir : file);
}

}  // namespace

std::optional<std::string> builtin_answer(const ResolverOptions& options,
                                          std::string_view request) {
  if (!options.builtins) return std::nullopt;
  if (request.starts_with(kNodePrefix)) {
    // `node:` alone names nothing; it goes on to be not found.
    if (request.size() == kNodePrefix.size()) return std::nullopt;
    return std::string(request);
  }
  // Relative, absolute and `#` requests are never built-ins; a lookup in the
  // set costs a hash only for bare ones.
  if (request.empty() || request[0] == '.' || request[0] == '/' || request[0] == '#')
    return std::nullopt;
  if (!options.builtins->contains(request)) return std::nullopt;
  std::string out;
  out.reserve(kNodePrefix.size() + request.size());
  out.append(kNodePrefix).append(request);
  return out;
}

Result<ResolveResult> resolve_request(const Resolver& r, std::string_view base_dir,
                                      std::string_view request) {
  if (std::optional<std::string> name = builtin_answer(r.options(), request))
    return ResolveResult{false, std::move(*name), {}, {}};
  return resolve(r, base_dir, request);
}

std::string_view module_type_name(ModuleType type) {
  switch (type) {
    case ModuleType::Module:
      return "module";
    case ModuleType::CommonJs:
      return "commonjs";
    case ModuleType::Json:
      return "json";
    case ModuleType::Addon:
      return "addon";
    case ModuleType::None:
      break;
  }
  return {};
}

ModuleType module_type_of(std::string_view path, const DescriptionFile* desc) {
  if (path.ends_with(".mjs") || path.ends_with(".mts")) return ModuleType::Module;
  if (path.ends_with(".cjs") || path.ends_with(".cts")) return ModuleType::CommonJs;
  if (path.ends_with(".json")) return ModuleType::Json;
  if (path.ends_with(".node")) return ModuleType::Addon;
  if (desc != nullptr && desc->string_field("type") == std::optional<std::string_view>("module"))
    return ModuleType::Module;
  return ModuleType::CommonJs;
}

Result<DetailedResult> resolve_detailed(const Resolver& r, std::string_view base_dir,
                                        std::string_view request) {
  DetailedResult out;
  if (std::optional<std::string> name = builtin_answer(r.options(), request)) {
    out.builtin = true;
    out.path = std::move(*name);
    return out;
  }
  Result<ResolveResult> found = resolve(r, base_dir, request);
  if (!found) return std::move(found).error();
  if (found->ignored) {
    out.ignored = true;
    return out;
  }
  out.path = std::move(found->path);
  out.query = std::move(found->query);
  out.fragment = std::move(found->fragment);
  Result<DescriptionRef> desc = governing(r, out.path);
  // The file was just found, so its directory exists; a description file
  // that cannot be read failed resolve already, unless it is not on the way
  // that resolve took. Such a file governs nothing here.
  const DescriptionFile* record = desc ? desc->get() : nullptr;
  if (record != nullptr)
    out.package_json_path = display_path(join_path(record->dir, record->file_name));
  out.module_type = module_type_of(out.path, record);
  return out;
}

Result<bool> has_side_effects(const Resolver& r, std::string_view path) {
  Result<std::optional<SideEffectsAnswer>> answer = load_side_effects(r, path);
  if (!answer) return std::move(answer).error();
  const std::optional<SideEffectsAnswer>& maybe = *answer;
  if (!maybe) return true;
  const SideEffectsAnswer& found = *maybe;
  if (!found.side_effects) return true;
  const SideEffects& declared = *found.side_effects;
  if (const bool* flag = std::get_if<bool>(&declared)) return *flag;
  // The package directory is the description file's; both are compared in
  // their normalized spelling.
  std::string file = normalize_path(path);
  std::string dir = normalize_path(parent_path(found.pkg_file_path).value_or(""));
  if (file.size() <= dir.size() || !is_at_or_below(file, dir))
    return true;  // not below its package: nothing to match, so assume effects
  std::string relative = file.substr(dir.size());
  if (!relative.empty() && is_separator(relative[0])) relative.erase(0, 1);
  // The patterns are written with `/`, whatever separates the path here.
  if constexpr (kNativeStyle == PathStyle::Windows)
    std::replace(relative.begin(), relative.end(), '\\', '/');
  for (const std::string& pattern : std::get<std::vector<std::string>>(declared))
    if (side_effects_glob_match(pattern, relative)) return true;
  return false;
}

}  // namespace modpath
