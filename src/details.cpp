#include "details.h"

#include <algorithm>

#include <utility>

#include "context.h"
#include "description/lookup.h"
#include "path.h"
#include "side_effects_glob.h"

namespace modpath {

namespace {

// The governing record of the directory holding `file`, or null.
Result<DescriptionRef> governing(const Resolver& r, std::string_view file) {
  std::optional<std::string_view> dir = parent_path(file);
  ContextLease lease(r);
  return load_description_file(r, *lease, dir ? *dir : file);
}

}  // namespace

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

Result<DetailedResult> detail_answer(const Resolver& r, Result<ResolveResult> answer) {
  if (!answer) return std::move(answer).error();
  ResolveResult& found = *answer;
  DetailedResult out;
  out.ignored = found.ignored;
  out.builtin = found.builtin;
  out.path = std::move(found.path);
  // A built-in or an ignored request has no file to say more of.
  if (found.builtin || found.ignored) return out;
  out.query = std::move(found.query);
  out.fragment = std::move(found.fragment);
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
