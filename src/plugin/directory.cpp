// The directory step: a directory's main fields, then its main files.
#include "description/description_file.h"
#include "fs.h"
#include "path.h"
#include "pipeline.h"

namespace modpath {

// Finds the entry file of a directory. Each main field of the directory's own description file
// goes through the whole pipeline by way of `resolve_inner`; after that, each main file name
// passes the exports, imports, browser and file steps, in that order. The first success or fatal
// error ends the run. Other failures hand their path to the next attempt, and the closing NotFound
// returns `info` as it came.
ResolveState resolve_as_directory(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  std::string dir = resolved_path(info);
  if (!is_dir(r, &ctx.memo, dir)) return ResolveState::not_found(std::move(info));
  DescriptionLookup lookup = load_description_file(r, &ctx.memo, dir);
  if (lookup.kind == DescriptionLookup::Kind::Error)
    return ResolveState::error(std::move(lookup.message), std::move(info));
  const DescriptionFile* desc = lookup.desc.get();

  // The empty target makes this denote the directory itself, while query and fragment stay for the
  // attempts built from it.
  const ResolveInfo tmpl{dir, info.request.with_target("")};

  // Main fields count only in the directory's own description file.
  if (desc && paths_equal(desc->dir, dir)) {
    std::string base = tmpl.path;
    for (const std::string& key : r.options().main_fields) {
      std::optional<std::string_view> value = desc->string_field(key);
      if (!value) continue;
      std::string_view s = *value;
      // Such a value points back at the directory, so the remaining fields are skipped too and the
      // main files decide.
      if (s == "." || s == "./") break;
      // With the prefix `lib/a.js` is classed Relative; bare, it would be Normal and go to module
      // lookup.
      std::string target = s.starts_with("./") ? std::string(s) : "./" + std::string(s);
      ResolveState state = resolve_inner(
          r, ctx, ResolveInfo{base, tmpl.request.with_target(std::move(target))}, Via::MainField);
      if (state.is_success() || state.is_fatal()) return state;
      base = std::move(state.info.path);
    }
  }

  ResolveInfo current = tmpl;
  for (const std::string& name : r.options().main_files) {
    ResolveInfo attempt{current.path, current.request.with_target("./" + name)};
    ResolveState state = exports_field_may_apply(desc, attempt.request)
                             ? apply_exports_field(r, ctx, desc, std::move(attempt))
                             : ResolveState::resolving(std::move(attempt));
    if (state.is_resolving() && imports_field_applies(desc, state.info.request))
      state = apply_imports_field(r, ctx, desc, std::move(state.info));
    if (state.is_resolving() && browser_field_applies(r, desc))
      state = apply_browser_field(r, ctx, desc, std::move(state.info));
    if (state.is_resolving()) state = resolve_as_file(r, ctx, std::move(state.info));
    if (state.is_success() || state.is_fatal()) return state;
    current = std::move(state.info);
  }
  return ResolveState::not_found(std::move(info));
}

}  // namespace modpath
