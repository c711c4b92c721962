#include "steps/module_lookup.h"

#include "description/lookup.h"
#include "path.h"
#include "pnp/pnp_lookup.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {
namespace {

// One module directory `nm` (a node_modules of the level `info.path`, or
// an absolute entry of `modules`): the package the request names, or a
// file the request names there. NotFound: nothing here, go on with the
// next directory.
ResolveState lookup_in(const Resolver& r, ResolveContext& ctx, const ResolveInfo& info,
                       const std::string& nm, std::string& pkg) {
  const std::string& target = info.request.target;
  // The package's own description file decides, also for a subpath that
  // lies in a directory with a package.json of its own (such as a "type"
  // marker or a legacy entry for `pkg/sub`): the package's exports and
  // browser entries must not be hidden by it. Without a package directory,
  // nothing below is there, and the file governing the module directory
  // itself is the one.
  const std::string_view name = package_name(target);
  pkg.assign(nm);
  append_path(pkg, name);
  ask_description_file_first(r, ctx, pkg);
  bool pkg_dir = is_dir_traced(ctx, TraceStep::Package, pkg);
  Result<DescriptionRef> lookup = load_description_file(r, ctx, pkg_dir ? pkg : nm);
  if (!lookup && lookup.error().kind != ErrorKind::NotFound)
    return ResolveState::failure(std::move(lookup).error(), info);
  const DescriptionFile* desc = lookup ? lookup->get() : nullptr;
  ResolveInfo here{nm, info.request};
  // A package's exports answer only for that package: the directory found
  // for the request's package name with its own description file, or the
  // package the request names itself by (a whole name, not a prefix).
  bool own = pkg_dir && desc && paths_equal(desc->dir, pkg);
  bool self = desc && desc->name && *desc->name == name;
  if (pkg_dir || self) {
    unsigned steps = kImportsStep | kIntoPackage | kBrowserStep | kFileStep | kDirectoryStep;
    if (own || self) steps |= kExportsStep;
    return run_package_steps(r, ctx, desc, std::move(here), steps);
  }
  ResolveState state = resolve_as_file(r, ctx, std::move(here));
  if (state.is_success()) return state;
  return ResolveState::not_found(std::move(state.info));
}

// A name of `modules` in the base directory and in each one above it, the
// nearest first. Cuts `info.path` back in place.
ResolveState walk_up(const Resolver& r, ResolveContext& ctx, ResolveInfo& info,
                     std::string_view name, std::string& nm, std::string& pkg) {
  std::string& level = info.path;
  while (true) {
    // A level whose module directory path is longer than the system takes
    // has none; not building that path keeps a walk up a long base linear.
    if (level.size() + name.size() < fs::kMaxPath) {
      nm.assign(level);
      append_path(nm, name);
      if (is_dir_traced(ctx, TraceStep::NodeModules, nm)) {
        ResolveState state = lookup_in(r, ctx, info, nm, pkg);
        if (!state.is_not_found()) return state;
      }
    }
    std::optional<std::string_view> parent = parent_path(level);
    if (!parent) return ResolveState::not_found(std::move(info));
    level.resize(parent->size());
  }
}

}  // namespace

bool is_in_module_directory(const Resolver& r, std::string_view path) {
  for (const std::string& entry : r.options().modules)
    if (!is_absolute_path(entry) && has_component(path, entry)) return true;
  return false;
}

const std::string* first_module_name(const Resolver& r) {
  for (const std::string& entry : r.options().modules)
    if (!is_absolute_path(entry)) return &entry;
  return nullptr;
}

ResolveState resolve_as_module(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  if (r.options().pnp != EnforceExtension::Disabled)
    if (std::optional<ResolveState> state = resolve_via_pnp(r, ctx, info)) return std::move(*state);
  // The entries in order, each to its end: a name is walked up to the root
  // before the next entry is tried, as oxc-resolver and Jest do.
  const std::vector<std::string>& modules = r.options().modules;
  CallArena::Spare nm_buffer(ctx.arena), pkg_buffer(ctx.arena);
  std::string& nm = *nm_buffer;  // rebuilt in place for every directory
  // A walk cuts the base back in place, so an entry after one starts again
  // from a copy; with one entry (the default) none is made.
  std::optional<CallArena::Spare> base;
  for (size_t i = 0; i < modules.size(); ++i) {
    const std::string& entry = modules[i];
    const bool last = i + 1 == modules.size();
    if (is_absolute_path(entry)) {
      // Looked in as it is, whatever the base.
      nm.assign(entry);
      if (nm.size() < fs::kMaxPath && is_dir_traced(ctx, TraceStep::NodeModules, nm)) {
        ResolveState state = lookup_in(r, ctx, info, nm, *pkg_buffer);
        if (!state.is_not_found()) return state;
      }
      continue;
    }
    if (!last && !base) {
      base.emplace(ctx.arena);
      (**base).assign(info.path);
    }
    ResolveState state = walk_up(r, ctx, info, entry, nm, *pkg_buffer);
    if (!state.is_not_found() || last) return state;
    info = std::move(state.info);
    info.path.assign(**base);
  }
  return ResolveState::not_found(std::move(info));
}

}  // namespace modpath
