#include "steps/module_lookup.h"

#include "description/lookup.h"
#include "path.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {
namespace {

// The node_modules directory `nm` of one level (`info.path`): the package
// the request names, or a file the request names there. NotFound: nothing
// here, go on with the parent level.
ResolveState lookup_in(const Resolver& r, ResolveContext& ctx, const ResolveInfo& info,
                       const std::string& nm, std::string& pkg) {
  const std::string& target = info.request.target;
  // The package's own description file decides, also for a subpath that
  // lies in a directory with a package.json of its own (such as a "type"
  // marker or a legacy entry for `pkg/sub`): the package's exports and
  // browser entries must not be hidden by it. Without a package directory,
  // nothing below is there, and the file governing node_modules itself is
  // the one.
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

}  // namespace

ResolveState resolve_as_module(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  // The walk is a loop, one directory level per turn, cutting the path
  // back in place.
  std::string& level = info.path;
  CallArena::Spare nm_buffer(ctx.arena), pkg_buffer(ctx.arena);
  std::string& nm = *nm_buffer;  // rebuilt in place at each level
  constexpr std::string_view kModules = "node_modules";
  while (true) {
    // A level whose node_modules path is longer than the system takes has
    // none; not building that path keeps a walk up a long base linear.
    if (level.size() + kModules.size() < fs::kMaxPath) {
      nm.assign(level);
      append_path(nm, kModules);
      if (is_dir_traced(ctx, TraceStep::NodeModules, nm)) {
        ResolveState state = lookup_in(r, ctx, info, nm, *pkg_buffer);
        if (!state.is_not_found()) return state;
      }
    }
    std::optional<std::string_view> parent = parent_path(level);
    if (!parent) return ResolveState::not_found(std::move(info));
    level.resize(parent->size());
  }
}

}  // namespace modpath
