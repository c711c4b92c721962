/*
 * Turns a `#` request into the first target that the `imports` map of the given description file
 * holds for it. import_targets looks the name up; imports_of then takes the front target and
 * passes a package name to resolve_package_target, goes round again for another `#` name, or
 * accepts a file of the package itself. Later targets are traced but not tried.
 * imports_field_applies must hold beforehand, since the lookup dereferences `desc.imports` without
 * a test.
 */
#include "steps/imports_field.h"

#include <algorithm>

#include "description/lookup.h"
#include "field/target.h"
#include "path.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {

// A null `desc` gives false. `#` alone and `#/x` still pass here; invalid_import turns them into
// errors later.
bool imports_field_applies(const DescriptionFile* desc, const Request& request) {
  return desc && !request.target.empty() && request.target[0] == '#' && desc->imports;
}

namespace {

// The qualified call reaches the one-argument function of the outer namespace; unqualified, the
// name would find only this one, which hides it.
ResolveState not_exported(const std::string& target, ResolveInfo&& info) {
  return ResolveState::failure(modpath::not_exported(target), std::move(info));
}

// A bare target names a package, resolved from the node_modules beside
// the importing package.
ResolveState resolve_package_target(const Resolver& r, ResolveContext& ctx,
                                    const DescriptionFile& desc, Request&& first) {
  // With `desc.dir` `/app` and target `dep`, this is `dep` asked for in `/app/node_modules`.
  ResolveInfo next{join_path(desc.dir, "node_modules"), std::move(first)};
  Result<DescriptionRef> lookup = load_description_file(r, ctx, resolved_path(next));
  if (!lookup) {
    if (lookup.error().kind == ErrorKind::NotFound) return ResolveState::not_found(std::move(next));
    return ResolveState::failure(std::move(lookup).error(), std::move(next));
  }
  // A description file from outside any node_modules, such as `/app/package.json` met on the way
  // up, sends the rewritten request back unresolved. An empty answer, no file up to the root, goes
  // on below.
  if (*lookup && !has_component((*lookup)->dir, "node_modules"))
    return ResolveState::resolving(std::move(next));
  ResolveState state = resolve_inner(r, ctx, next, Via::Imports);
  // Other outcomes are dropped and `next` goes back as Resolving, which is why it was not moved
  // into the call.
  if (state.is_success() || state.is_fatal()) return state;
  return ResolveState::resolving(std::move(next));
}

// A `#` request that no imports field can answer.
std::optional<Error> invalid_import(const std::string& t) {
  // `t` must not be empty, as back() reads its last character.
  if (t == "#")
    return Error{ErrorKind::InvalidRequest, "Request should have at least 2 characters"};
  if (t.starts_with("#/"))
    return Error{ErrorKind::InvalidRequest,
                 "Import field key should not start with #/, but got " + t};
  if (t.back() == '/') return Error{ErrorKind::InvalidRequest, "Only requesting file allowed"};
  return std::nullopt;
}

// The targets the imports field maps `t` to, in document order.
Result<std::vector<std::string>> import_targets(const Resolver& r, ResolveContext& ctx,
                                                const DescriptionFile& desc, const std::string& t) {
  std::vector<std::string> targets;
  std::string_view key = std::string_view(t).substr(1);
  std::optional<FieldMatch> match = lookup_field(*desc.imports, key);
  if (match) {
    Status resolved = resolve_targets(*match->value, *match, r.options().condition_names,
                                      FieldKind::Imports, targets);
    if (!resolved) return std::move(resolved).error();
  }
  const FieldMatch* matched = match ? &*match : nullptr;
  trace_field(ctx, r, false, desc, key, matched, targets);
  // No matching key and a match without a usable target both end as an empty list, which the
  // caller reports as not exported.
  if (targets.empty()) trace_field_failed(ctx, r, false, desc, key, matched, targets);
  return targets;
}

}  // namespace

namespace {

ResolveState imports_of(const Resolver& r, ResolveContext& ctx, const DescriptionFile& desc,
                        ResolveInfo&& info) {
  // `#` targets are followed here in a loop; the ones seen so far tell a
  // mapping that leads back to itself.
  const ResolveInfo arrival = info;
  std::vector<std::string> seen;
  while (true) {
    // A copy, because `info` is moved from or replaced while the name is still needed.
    const std::string t = info.request.target;
    if (std::optional<Error> invalid = invalid_import(t))
      return ResolveState::failure(std::move(*invalid), std::move(info));
    Result<std::vector<std::string>> targets = import_targets(r, ctx, desc, t);
    if (!targets) return ResolveState::failure(std::move(targets).error(), std::move(info));
    if (targets->empty()) return not_exported(t, std::move(info));

    Request first = parse_request(targets->front());
    switch (first.kind) {
      case PathKind::Normal:
        return resolve_package_target(r, ctx, desc, std::move(first));
      case PathKind::Internal: {
        // Added before the search, so `#a` mapped to `#a` is caught in the first round, and `#a`
        // to `#b` to `#a` in the second.
        seen.push_back(t);
        if (std::find(seen.begin(), seen.end(), first.target) != seen.end()) {
          return ResolveState::failure(ErrorKind::RewriteCycle,
                                       failure_message(arrival, ": rewrite cycle"), arrival);
        }
        if (seen.size() > ResolveContext::kMaxDepth) {
          return ResolveState::failure(ErrorKind::TooManyRewrites,
                                       failure_message(arrival, ": too many rewrites"), arrival);
        }
        info = ResolveInfo{desc.dir, std::move(first)};
        continue;
      }
      default: {
        ResolveInfo next{desc.dir, std::move(first)};
        if (is_file_as_written(r, ctx, resolved_path(next)) &&
            stays_inside_package(next.request.target))
          return ResolveState::resolving(std::move(next));
        trace_field_failed(ctx, r, false, desc, std::string_view(t).substr(1), nullptr,
                           std::span(&targets->front(), 1));
        // `t` is the last `#` name followed, which may differ from the one that arrived.
        return not_exported(t, std::move(next));
      }
    }
  }
}

}  // namespace

ResolveState apply_imports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile& desc, ResolveInfo&& info) {
  ResolveState state = imports_of(r, ctx, desc, std::move(info));
  name_package_of_failure(r, desc, state);
  return state;
}

}  // namespace modpath
