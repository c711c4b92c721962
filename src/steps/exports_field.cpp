/*
 * Resolves a package request through the `exports` of its description file. A request becomes a
 * subpath, the subpath a key, and the key's matched value a list of targets under the configured
 * condition names; the targets are then tried in order. Without `exports` the request comes back
 * as Resolving, but once a subpath is established, finding no usable target is a NotExported
 * failure rather than NotFound. The request info is moved from step to step and returned inside
 * the state.
 */
#include "steps/exports_field.h"

#include "description/record.h"
#include "field/target.h"
#include "path.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {

// The later steps take the description by reference, so the null test here has to come before
// them.
bool exports_field_may_apply(const DescriptionFile* desc, const Request& request) {
  return desc && request.kind == PathKind::Normal;
}

namespace {

// The subpath of the package that the request names ("." or "./sub"), with
// its query and fragment; nullopt when it names nothing here.
std::optional<std::string> requested_subpath(ResolveContext& ctx, const DescriptionFile& desc,
                                             const ResolveInfo& info) {
  const std::string& target = info.request.target;
  std::string_view rest = target;
  if (!rest.empty() && rest[0] == '@') {
    size_t scope_end = rest.find('/');
    // A lone scope names no package.
    if (scope_end == std::string_view::npos) return std::nullopt;
    // `@s/p/lib/a` leaves `p/lib/a`, so the first slash found below ends the package name and the
    // subpath is `./lib/a`.
    rest.remove_prefix(scope_end + 1);
  }
  std::string subpath(1, '.');
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    // With no slash the request means the package root, accepted only if that path exists under
    // `info.path` or the description's own name equals the target.
    subpath.append(rest.substr(slash));
  } else if (!ctx.fs().stat(join_path(info.path, target)).exists() &&
             !(desc.name && *desc.name == target)) {
    return std::nullopt;
  }
  const Request& req = info.request;
  if (!req.query.empty() || !req.fragment.empty()) {
    // The key is cut two characters in, so without this slash a root request would lose the first
    // character of its query or fragment.
    if (subpath.size() == 1) subpath.push_back('/');
    subpath += req.query;
    subpath += req.fragment;
  }
  return subpath;
}

// The first target that is a file inside the package and resolves.
ResolveState resolve_exported(const Resolver& r, ResolveContext& ctx, const DescriptionFile& desc,
                              const std::vector<std::string>& targets, ResolveInfo&& info) {
  for (const std::string& t : targets) {
    ResolveInfo next{desc.dir, parse_request(t)};
    if (!is_file_as_written(r, ctx, resolved_path(next))) {
      trace_note(ctx, TraceStep::Skip, "no file", t, "the next target");
      continue;
    }
    if (!stays_inside_package(next.request.target)) {
      trace_note(ctx, TraceStep::Skip, "leaves the package", t, "the next target");
      continue;
    }
    ResolveState state = resolve_inner(r, ctx, next, Via::Exports);
    if (state.is_success() || state.is_fatal()) return state;
    trace_note(ctx, TraceStep::Skip, "not found", t, "the next target");
  }
  return ResolveState::failure(not_exported(info.request.target), std::move(info));
}

ResolveState exports_of(const Resolver& r, ResolveContext& ctx, const DescriptionFile& desc,
                        ResolveInfo&& info) {
  std::optional<std::string> subpath = requested_subpath(ctx, desc, info);
  if (!subpath) {
    trace_note(ctx, TraceStep::Exports, "names no path here", [&] {
      return TraceTexts{info.request.target, "in " + display_path(desc.dir)};
    });
    return ResolveState::not_found(std::move(info));
  }
  // Stays empty for the package root. Otherwise it views `subpath`, not `info`, and so is still
  // valid for the trace after `info` is moved.
  std::string_view key;
  if (*subpath != ".") {
    if (subpath->back() == '/')
      return ResolveState::failure(ErrorKind::InvalidRequest, "Only requesting file allowed",
                                   std::move(info));
    key = std::string_view(*subpath).substr(2);
  }

  std::vector<std::string> targets;
  // No match leaves `targets` empty, which resolve_exported turns into NotExported.
  std::optional<FieldMatch> match = lookup_field(*desc.exports, key);
  if (match) {
    Status resolved = resolve_targets(*match->value, *match, r.options().condition_names,
                                      FieldKind::Exports, targets);
    if (!resolved) return ResolveState::failure(std::move(resolved).error(), std::move(info));
  }
  const FieldMatch* matched = match ? &*match : nullptr;
  trace_field(ctx, r, true, desc, key, matched, targets);
  ResolveState state = resolve_exported(r, ctx, desc, targets, std::move(info));
  if (state.kind == StateKind::Error && state.error.kind == ErrorKind::NotExported)
    trace_field_failed(ctx, r, true, desc, key, matched, targets);
  return state;
}

}  // namespace

ResolveState apply_exports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile& desc, ResolveInfo&& info) {
  // Module lookup runs this step only for the package the request names.
  if (!desc.exports) {
    trace_path(ctx, TraceStep::Exports, "no field", desc.dir);
    return ResolveState::resolving(std::move(info));
  }
  ResolveState state = exports_of(r, ctx, desc, std::move(info));
  name_package_of_failure(r, desc, state);
  return state;
}

}  // namespace modpath
