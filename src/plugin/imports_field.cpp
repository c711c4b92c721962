// The imports step: `#` requests resolve through the `imports` field of the
// governing package.json, rewritten into the first target of the mapping.
#include <algorithm>

#include "description/description_file.h"
#include "field/target.h"
#include "fs.h"
#include "path.h"
#include "pipeline.h"

namespace modpath {

// Rewrites a `#` request through the package's `imports` mapping until its first target is no
// longer a `#` request. The predicate tells callers whether the step applies, and the step asks it
// again, so a null `desc` or a missing field passes `info` through as Resolving. Bare targets are
// tried under the package's `node_modules`, and other targets must be files inside the package.
// Resolving hands the rewritten request to the caller's next steps.
bool imports_field_applies(const DescriptionFile* desc, const Request& request) {
  return desc && !request.target.empty() && request.target[0] == '#' && desc->imports;
}

ResolveState apply_imports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile* desc, ResolveInfo&& info) {
  if (!imports_field_applies(desc, info.request)) return ResolveState::resolving(std::move(info));

  // `#` targets are followed here in a loop; the ones seen so far tell a
  // mapping that leads back to itself.
  const ResolveInfo arrival = info;
  std::vector<std::string> seen;
  while (true) {
    const std::string t = info.request.target;
    if (t == "#")
      return ResolveState::error("Request should have at least 2 characters", std::move(info));
    if (t.starts_with("#/"))
      return ResolveState::error("Import field key should not start with #/, but got " + t,
                                 std::move(info));
    // `back()` has a character to read: the target starts with `#` on the first turn by the check
    // above, and on later turns because its kind is Internal.
    if (t.back() == '/')
      return ResolveState::error("Only requesting file allowed", std::move(info));

    // `#dep` is looked up as `dep`. No match leaves this list empty and fails just like a match
    // that yields no targets.
    std::vector<std::string> targets;
    if (std::optional<FieldMatch> match =
            lookup_field(*desc->imports, std::string_view(t).substr(1))) {
      std::string error;
      if (!resolve_targets(*match->value, *match, r.options().condition_names, FieldKind::Imports,
                           targets, error))
        return ResolveState::error(std::move(error), std::move(info));
    }
    if (targets.empty())
      return ResolveState::error("Package path " + t + " is not exported", std::move(info));

    // Only the first target counts; later ones are not tried even if it fails.
    Request first = parse_request(targets.front());
    switch (first.kind) {
      case PathKind::Normal: {
        ResolveInfo next{join_path(desc->dir, "node_modules"), std::move(first)};
        DescriptionLookup lookup = load_description_file(r, &ctx.memo, resolved_path(next));
        if (lookup.kind == DescriptionLookup::Kind::Error)
          return ResolveState::error(std::move(lookup.message), std::move(next));
        if (lookup.kind == DescriptionLookup::Kind::NotFound)
          return ResolveState::not_found(std::move(next));
        // The governing description file lies outside any `node_modules`, so the request is left
        // to the caller.
        if (lookup.desc && lookup.desc->dir.find("node_modules") == std::string::npos)
          return ResolveState::resolving(std::move(next));
        // `next` is passed without being moved, so that after an ordinary failure it can still be
        // handed on below.
        ResolveState state = resolve_inner(r, ctx, next, Via::Imports);
        if (state.is_success() || state.is_fatal()) return state;
        return ResolveState::resolving(std::move(next));
      }
      case PathKind::Internal: {
        // Recorded before the search, so `#a` -> `#a` is caught at once; with `#a` -> `#b` -> `#a`
        // the second turn finds `#a`. The size limit ends chains that do not repeat.
        seen.push_back(t);
        bool loops = std::find(seen.begin(), seen.end(), first.target) != seen.end();
        if (loops || seen.size() > ResolveContext::kMaxDepth) {
          return ResolveState::fatal_error(
              failure_message(arrival, loops ? ": rewrite cycle" : ": too many rewrites"), arrival);
        }
        info = ResolveInfo{desc->dir, std::move(first)};
        continue;
      }
      default: {
        ResolveInfo next{desc->dir, std::move(first)};
        if (is_file(r, &ctx.memo, resolved_path(next)) && stays_inside_package(next.request.target))
          return ResolveState::resolving(std::move(next));
        return ResolveState::error("Package path " + t + " is not exported", std::move(next));
      }
    }
  }
}

}  // namespace modpath
