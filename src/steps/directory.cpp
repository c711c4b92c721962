#include "steps/directory.h"

#include "description/lookup.h"
#include "path.h"
#include "resolver.h"
#include "restrictions.h"
#include "trace.h"

namespace modpath {

namespace {

// The directory's main fields in order: the first whose entry resolves, or
// nullopt when none does.
std::optional<ResolveState> resolve_main_fields(const Resolver& r, ResolveContext& ctx,
                                                const DescriptionFile& desc,
                                                const ResolveInfo& tmpl) {
  std::string base = tmpl.path;
  for (const std::string& key : r.options().main_fields) {
    std::optional<std::string_view> value = desc.string_field(key);
    if (!value) {
      trace_note(ctx, TraceStep::MainField, "absent", key);
      continue;
    }
    std::string_view s = *value;
    if (s == "." || s == "./") {
      trace_note(ctx, TraceStep::MainField, "names the directory", key, "the main fields end here");
      break;
    }
    std::string target = s.starts_with("./") ? std::string(s) : "./" + std::string(s);
    trace_note(ctx, TraceStep::MainField, "read", key, target);
    ResolveState state = resolve_inner(
        r, ctx, ResolveInfo{base, tmpl.request.with_target(std::move(target))}, Via::MainField);
    if (state.is_success() || state.is_fatal()) return state;
    trace_note(ctx, TraceStep::Skip, "not found", key, "the next main field");
    base = std::move(state.info.path);
  }
  return std::nullopt;
}

}  // namespace

ResolveState resolve_as_directory(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  std::string dir = resolved_path(info);
  // A directory answer rests on the directory as a watcher spells it,
  // without the trailing separator of `./dir/`.
  if (r.options().resolve_to_context) [[unlikely]] {
    // Not a root's own separator (`/`, `C:\`).
    while (dir.size() > 1 && is_separator(dir.back()) && dir[dir.size() - 2] != ':') dir.pop_back();
  }
  if (!is_dir_traced(ctx, TraceStep::Directory, dir))
    return ResolveState::not_found(std::move(info));
  if (r.options().resolve_to_context) [[unlikely]] {
    // The directory itself is the answer, tested as the caller gets it.
    if (!r.options().restrictions.empty() && !passes_restrictions(r, ctx, dir, false))
      return ResolveState::not_found(std::move(info));
    info.request.set_target({});
    info.path = std::move(dir);
    return ResolveState::resource(std::move(info));
  }
  Result<DescriptionRef> lookup = load_description_file(r, ctx, dir);
  if (!lookup) return ResolveState::failure(std::move(lookup).error(), std::move(info));
  const DescriptionFile* desc = lookup->get();

  const ResolveInfo tmpl{dir, info.request.with_target("")};

  // Main fields count only in the directory's own description file.
  if (desc && paths_equal(desc->dir, dir)) {
    if (std::optional<ResolveState> found = resolve_main_fields(r, ctx, *desc, tmpl))
      return std::move(*found);
  }

  ResolveInfo current = tmpl;
  for (const std::string& name : r.options().main_files) {
    ResolveState state = run_package_steps(
        r, ctx, desc, ResolveInfo{current.path, current.request.with_target("./" + name)},
        kExportsStep | kImportsStep | kBrowserStep | kFileStep);
    if (state.is_success() || state.is_fatal()) return state;
    current = std::move(state.info);
  }
  return ResolveState::not_found(std::move(info));
}

}  // namespace modpath
