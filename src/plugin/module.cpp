// Module lookup: bare and `#` requests in node_modules, from the base
// directory up to the root.
#include "description/description_file.h"
#include "fs.h"
#include "path.h"
#include "pipeline.h"

namespace modpath {
ResolveState resolve_as_module(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  const std::string& target = info.request.target;
  const std::string_view name = package_name(target);
  // The walk is a loop, one directory level per turn, cutting the path
  // back in place.
  std::string& level = info.path;
  ScratchString nm_buffer(ctx), pkg_buffer(ctx);
  std::string& nm = *nm_buffer;  // rebuilt in place at each level
  std::string& pkg = *pkg_buffer;
  while (true) {
    nm.assign(level);
    append_path(nm, "node_modules");
    if (is_dir(r, &ctx.memo, nm)) {
      // The package's own description file decides, also for a subpath
      // that lies in a directory with a package.json of its own (such as a
      // "type" marker or a legacy entry for `pkg/sub`): the package's
      // exports and browser entries must not be hidden by it. Without a
      // package directory, nothing below is there, and the file governing
      // node_modules itself is the one.
      pkg.assign(nm);
      append_path(pkg, name);
      ask_description_file_first(r, &ctx.memo, pkg);
      bool pkg_dir = is_dir(r, &ctx.memo, pkg);
      DescriptionLookup lookup = load_description_file(r, &ctx.memo, pkg_dir ? pkg : nm);
      if (lookup.kind == DescriptionLookup::Kind::Error)
        return ResolveState::error(std::move(lookup.message), ResolveInfo{level, info.request});
      const DescriptionFile* desc = lookup.desc.get();
      ResolveInfo here{nm, info.request};
      bool package = pkg_dir || (desc && desc->name && target.starts_with(*desc->name));
      if (package) {
        ResolveState state = apply_exports_field(r, ctx, desc, std::move(here));
        if (state.is_resolving() && imports_field_applies(desc, state.info.request))
          state = apply_imports_field(r, ctx, desc, std::move(state.info));
        if (state.is_resolving()) {
          Request& req = state.info.request;
          if (req.kind == PathKind::Normal) req.set_target("./" + req.target);
          if (browser_field_applies(r, desc))
            state = apply_browser_field(r, ctx, desc, std::move(state.info));
        }
        if (state.is_resolving()) state = resolve_as_file(r, ctx, std::move(state.info));
        if (state.is_resolving()) state = resolve_as_directory(r, ctx, std::move(state.info));
        if (!state.is_not_found()) return state;
      } else {
        ResolveState state = resolve_as_file(r, ctx, std::move(here));
        if (state.is_success()) return state;
      }
    }
    std::optional<std::string_view> parent = parent_path(level);
    if (!parent) return ResolveState::not_found(std::move(info));
    level.resize(parent->size());
  }
}

}  // namespace modpath
