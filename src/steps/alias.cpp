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

// How an entry's key matches a target, and the target it rewrites to. A key ending in `$`
// matches the target exactly (the value replaces it whole); a key with a `*` matches a target
// with its text before and after the star around something, which takes each star of the
// value's place; any other key is a plain prefix, replaced by the value.
struct KeyMatch {
  bool matched = false;
  std::string_view captured;  // a wildcard's: what the star stands for
};

KeyMatch match_key(std::string_view key, std::string_view target) {
  if (key.ends_with('$')) {
    key.remove_suffix(1);
    return {target == key, {}};
  }
  size_t star = key.find('*');
  if (star == std::string_view::npos) return {target.starts_with(key), {}};
  std::string_view prefix = key.substr(0, star), suffix = key.substr(star + 1);
  if (target.size() < prefix.size() + suffix.size() || !target.starts_with(prefix) ||
      !target.ends_with(suffix))
    return {};
  return {true, target.substr(prefix.size(), target.size() - prefix.size() - suffix.size())};
}

bool is_wildcard(std::string_view key) {
  return !key.ends_with('$') && key.find('*') != std::string_view::npos;
}

// Whether the target is already what the entry rewrites to, so that an alias such as `ui` ->
// `ui/compat` (or `ui/*` -> `ui/compat/*`) does not apply to its own result.
bool already_rewritten(std::string_view key, std::string_view value, std::string_view target) {
  if (key.ends_with('$')) return false;
  if (!is_wildcard(key)) return target.starts_with(value);
  return value.find('*') != std::string_view::npos && match_key(value, target).matched;
}

std::string rewrite(std::string_view key, std::string_view value, std::string_view target,
                    const KeyMatch& match) {
  if (key.ends_with('$')) return std::string(value);
  if (!is_wildcard(key)) {
    std::string out(value);
    out.append(target.substr(key.size()));
    return out;
  }
  std::string out;
  for (char c : value) {
    if (c == '*')
      out.append(match.captured);
    else
      out.push_back(c);
  }
  return out;
}

std::optional<ResolveState> apply_entries(const Resolver& r, ResolveContext& ctx,
                                          const ResolveInfo& info,
                                          const std::vector<AliasEntry>& entries, TraceStep step) {
  const std::string& target = info.request.target;
  for (const AliasEntry& entry : entries) {
    KeyMatch match = match_key(entry.key, target);
    if (!match.matched) continue;
    if (!entry.target) {
      trace_note(ctx, step, "mapped to nothing", entry.key);
      return ResolveState::ignored_result();
    }
    const std::string& value = *entry.target;
    if (already_rewritten(entry.key, value, target)) {
      trace_note(ctx, step, "skipped", entry.key, "the request starts with its target already");
      continue;
    }
    std::string rewritten = rewrite(entry.key, value, target, match);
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
