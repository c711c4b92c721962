#include "steps/browser_field.h"

#include "description/record.h"
#include "path.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {
namespace {

// Key and request are compared as paths with `.` and `..` folded: a file
// reached through `../platform/x.js` is the file the key `./lib/platform/x.js`
// names.
bool browser_key_matches(const Resolver& r, const DescriptionFile& desc, std::string_view key,
                         const ResolveInfo& info, const std::string& target_path,
                         const std::string& target_normal) {
  if (info.request.kind == PathKind::Normal) return info.request.target == key;
  std::string key_path = normalize_path(join_path(desc.dir, key));
  if (paths_equal(key_path, target_normal)) return true;
  std::string with_ext;
  for (const std::string& ext : r.options().extensions) {
    with_ext.assign(target_path);
    with_ext.append(ext);
    if (paths_equal(key_path, normalize_path(with_ext))) return true;
  }
  return false;
}

}  // namespace

bool browser_field_applies(const Resolver& r, const DescriptionFile* desc) {
  return (r.options().browser_field || !r.options().alias_fields.empty()) && desc &&
         !desc->browser_map.empty();
}

ResolveState apply_browser_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile& desc, ResolveInfo&& info) {
  std::string target_path, target_normal;
  if (info.request.kind != PathKind::Normal) {
    target_path = resolved_path(info);
    target_normal = normalize_path(target_path);
  }
  for (const auto& [key, replacement] : desc.browser_map) {
    if (!browser_key_matches(r, desc, key, info, target_path, target_normal)) continue;
    if (!replacement) {
      trace_note(ctx, TraceStep::Browser, "mapped to nothing", key);
      return ResolveState::ignored_result();
    }
    if (*replacement == key) {
      trace_note(ctx, TraceStep::Browser, "maps to itself", key);
      return ResolveState::resolving(std::move(info));
    }
    trace_rewritten(ctx, TraceStep::Browser, key, *replacement);
    ResolveState state = resolve_inner(
        r, ctx, ResolveInfo{desc.dir, info.request.with_target(*replacement)}, Via::Browser);
    if (state.is_success() || state.is_fatal()) return state;
    trace_note(ctx, TraceStep::Skip, "not found", *replacement, "the next entry");
  }
  return ResolveState::resolving(std::move(info));
}

}  // namespace modpath
