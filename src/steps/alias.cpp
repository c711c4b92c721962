#include "steps/alias.h"

#include "path.h"
#include "resolver.h"
#include "steps/module_lookup.h"
#include "trace.h"

namespace modpath {

bool alias_applies(const Resolver& r, const ResolveInfo& info) {
  return !r.options().alias.empty() &&
         (r.options().alias_in_node_modules || !is_in_module_directory(r, info.path));
}

namespace {

std::optional<ResolveState> apply_entries(const Resolver& r, ResolveContext& ctx,
                                          const ResolveInfo& info,
                                          const std::vector<AliasEntry>& entries, TraceStep step) {
  const std::string& target = info.request.target;
  for (const AliasEntry& entry : entries) {
    if (!target.starts_with(entry.key)) continue;
    if (!entry.target) {
      trace_note(ctx, step, "mapped to nothing", entry.key);
      return ResolveState::ignored_result();
    }
    const std::string& value = *entry.target;
    // An alias such as `ui` -> `ui/compat` must not apply to its own result.
    if (target.starts_with(value)) {
      trace_note(ctx, step, "skipped", entry.key, "the request starts with its target already");
      continue;
    }
    std::string rewritten = value;
    rewritten.append(target, entry.key.size());
    trace_rewritten(ctx, step, entry.key, rewritten);
    ResolveState state = resolve_inner(
        r, ctx, ResolveInfo{info.path, info.request.with_target(std::move(rewritten))}, Via::Alias);
    if (state.is_success() || state.is_fatal()) return state;
    trace_note(ctx, TraceStep::Skip, "not found", entry.key, "the next entry");
  }
  return std::nullopt;
}

}  // namespace

std::optional<ResolveState> apply_alias(const Resolver& r, ResolveContext& ctx,
                                        const ResolveInfo& info) {
  return apply_entries(r, ctx, info, r.options().alias, TraceStep::Alias);
}

std::optional<ResolveState> apply_fallback(const Resolver& r, ResolveContext& ctx,
                                           const ResolveInfo& info) {
  return apply_entries(r, ctx, info, r.options().fallback, TraceStep::Fallback);
}

}  // namespace modpath
