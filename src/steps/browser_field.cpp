#include "steps/browser_field.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "description/record.h"
#include "path.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {
namespace {

// What a key is compared with: the target's path with `.` and `..` folded, bare and with each
// extension, and the last component of each.
struct Targets {
  std::vector<std::string> normal;
  std::vector<std::string_view> last;
};

std::string_view last_component(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Targets targets_of(const Resolver& r, const std::string& target_path) {
  Targets t;
  t.normal.reserve(r.options().extensions.size() + 1);
  t.normal.push_back(normalize_path(target_path));
  std::string with_ext;
  for (const std::string& ext : r.options().extensions) {
    with_ext.assign(target_path);
    with_ext.append(ext);
    t.normal.push_back(normalize_path(with_ext));
  }
  for (const std::string& n : t.normal) t.last.push_back(last_component(n));
  return t;
}

// Key and request are compared as paths with `.` and `..` folded: a file
// reached through `../platform/x.js` is the file the key `./lib/platform/x.js`
// names. A key whose last component is a name keeps it when folded, so a key
// whose name is no target's is passed over unfolded: a package may list
// hundreds of keys, and folding each for every request cost more than the
// rest of the resolve.
bool browser_key_matches(const DescriptionFile& desc, std::string_view key, const ResolveInfo& info,
                         const Targets& targets) {
  if (info.request.kind == PathKind::Normal) return info.request.target == key;
  const std::string_view name = last_component(key);
  if (!name.empty() && name != "." && name != ".." &&
      std::find(targets.last.begin(), targets.last.end(), name) == targets.last.end()) {
    return false;
  }
  std::string key_path = normalize_path(join_path(desc.dir, key));
  for (const std::string& target : targets.normal) {
    if (paths_equal(key_path, target)) return true;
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
  Targets targets;
  if (info.request.kind != PathKind::Normal) targets = targets_of(r, resolved_path(info));
  for (const auto& [key, replacement] : desc.browser_map) {
    if (!browser_key_matches(desc, key, info, targets)) continue;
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
