// resolve_inner, the fixed sequence every request runs through, and the file
// step.
#include "pipeline.h"

#include "description/description_file.h"
#include "fs.h"
#include "path.h"

namespace modpath {

namespace {

// Few contexts are in use at once on a thread (one per nested top-level call).
constexpr size_t kPooledContexts = 4;
thread_local std::vector<std::unique_ptr<ResolveContext>> context_pool;

}  // namespace

ContextLease::ContextLease() {
  if (context_pool.empty()) {
    ctx_ = std::make_unique<ResolveContext>();
  } else {
    ctx_ = std::move(context_pool.back());
    context_pool.pop_back();
  }
}

ContextLease::~ContextLease() {
  if (ctx_->clear() && context_pool.size() < kPooledContexts)
    context_pool.push_back(std::move(ctx_));
}

void resolved_path_into(const ResolveInfo& info, std::string& out) {
  std::string_view t = info.request.target;
  // A leading "./" before a name adds nothing to the path; leaving it out
  // keeps one spelling per path, so the answers of one call are found again.
  // A "./" with nothing after it stays: the extensions go after its slash.
  while (t.size() > 2 && t[0] == '.' && t[1] == '/' && t[2] != '/') t.remove_prefix(2);
  out.assign(info.path);
  if (!t.empty() && t != ".") append_path(out, t);
}

std::string resolved_path(const ResolveInfo& info) {
  std::string out;
  resolved_path_into(info, out);
  return out;
}

std::string failure_message(const ResolveInfo& info, std::string_view reason) {
  std::string m = "Resolve '";
  m += info.request.target;
  m += info.request.query;
  m += info.request.fragment;
  m += "' failed in '";
  m += display_path(info.path);
  m += '\'';
  m += reason;
  return m;
}

namespace {

// The same request from the same directory, however the directory is spelt
// (a main field of "" or "../" comes back as `dir/./` or `dir/sub/..`).
bool same_info(const ResolveInfo& a, const ResolveInfo& b) {
  if (a.request.target != b.request.target || a.request.query != b.request.query ||
      a.request.fragment != b.request.fragment)
    return false;
  return a.path == b.path || normalize_path(a.path) == normalize_path(b.path);
}

// Keeps the frame on the chain for the length of one resolve_inner call.
class FrameGuard {
 public:
  FrameGuard(ResolveContext& ctx, const ResolveInfo& info, Via via) : ctx_(ctx) {
    ctx_.chain.push_back({&info, via});
  }
  ~FrameGuard() { ctx_.chain.pop_back(); }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

 private:
  ResolveContext& ctx_;
};

// A request that comes back to itself while it is being resolved would
// recurse for ever. Through a main field this only means that the entry
// leads nowhere (the next candidate is tried); through any other rewrite
// (aliases, browser entries, exports or imports targets) it is a broken
// configuration and ends the whole call.
std::optional<ResolveState> check_loop(const ResolveContext& ctx, const ResolveInfo& info,
                                       Via via) {
  if (ctx.chain.size() >= ResolveContext::kMaxDepth || ctx.calls > ResolveContext::kMaxCalls)
    return ResolveState::fatal_error(failure_message(info, ": too many rewrites"), info);
  for (size_t i = ctx.chain.size(); i-- > 0;) {
    if (!same_info(*ctx.chain[i].info, info)) continue;
    bool through_main_field = via == Via::MainField;
    for (size_t k = i + 1; k < ctx.chain.size(); ++k)
      through_main_field |= ctx.chain[k].via == Via::MainField;
    if (through_main_field) return ResolveState::error(failure_message(info), info);
    return ResolveState::fatal_error(failure_message(info, ": rewrite cycle"), info);
  }
  return std::nullopt;
}

ResolveState finish(ResolveState&& state, const ResolveInfo& arrival) {
  // Every step settles or hands on; an unsettled request was not found.
  if (state.is_not_found() || state.is_resolving()) {
    state.kind = StateKind::Error;
    state.message = failure_message(arrival);
  }
  return std::move(state);
}

}  // namespace

ResolveState resolve_inner(const Resolver& r, ResolveContext& ctx, ResolveInfo info, Via via) {
  ++ctx.calls;
  if (std::optional<ResolveState> loop = check_loop(ctx, info, via)) return std::move(*loop);
  FrameGuard frame(ctx, info, via);

  if (!r.options().alias.empty() && info.path.find("node_modules") == std::string::npos) {
    if (std::optional<ResolveState> aliased = apply_alias(r, ctx, info)) return std::move(*aliased);
  }

  if (r.options().prefer_relative) {
    const std::string& t = info.request.target;
    if (!t.starts_with("./") && !t.starts_with("../")) {
      ResolveState retry = resolve_inner(
          r, ctx, ResolveInfo{info.path, info.request.with_target("./" + t)}, Via::PreferRelative);
      if (retry.is_success() || retry.is_fatal()) return retry;
    }
  }

  // For a bare request, the description file governing
  // path/node_modules/target. Below a directory that is not there nothing
  // is, so the walk up starts at the first one missing, which module lookup
  // asks about anyway.
  // Built in a per-thread buffer: it is done with before anything below
  // can resolve again.
  thread_local std::string lookup_dir;
  if (info.request.kind == PathKind::Normal) {
    lookup_dir.assign(info.path);
    append_path(lookup_dir, "node_modules");
    if (!is_dir(r, &ctx.memo, lookup_dir)) {
      lookup_dir = info.path;
      ask_description_file_first(r, &ctx.memo, lookup_dir);  // the base: a directory as a rule
    } else {
      std::string_view name = package_name(info.request.target);
      size_t nm_size = lookup_dir.size();
      append_path(lookup_dir, name);
      if (!is_dir(r, &ctx.memo, lookup_dir))
        lookup_dir.resize(nm_size);
      else
        lookup_dir.append(info.request.target, name.size());
    }
  } else {
    resolved_path_into(info, lookup_dir);
  }
  DescriptionLookup desc = load_description_file(r, &ctx.memo, lookup_dir);
  if (desc.kind == DescriptionLookup::Kind::NotFound)
    return ResolveState::error(failure_message(info), info);
  if (desc.kind == DescriptionLookup::Kind::Error)
    return ResolveState::error(std::move(desc.message), info);
  const DescriptionFile* d = desc.desc.get();

  ResolveState state = ResolveState::resolving(info);
  if (imports_field_applies(d, state.info.request)) {
    state = apply_imports_field(r, ctx, d, std::move(state.info));
    if (!state.is_resolving()) return finish(std::move(state), info);
  }
  if (browser_field_applies(r, d)) {
    state = apply_browser_field(r, ctx, d, std::move(state.info));
    if (!state.is_resolving()) return finish(std::move(state), info);
  }

  if (state.info.request.kind >= PathKind::Internal) {
    state = resolve_as_module(r, ctx, std::move(state.info));
  } else {
    state = resolve_as_file(r, ctx, std::move(state.info));
    if (state.is_resolving()) state = resolve_as_directory(r, ctx, std::move(state.info));
  }
  return finish(std::move(state), info);
}

ResolveState resolve_as_file(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  // Most tests fail (module lookup tries every level), so the candidates
  // are built in a per-thread buffer, copied out only when found; nothing
  // here resolves again.
  thread_local std::string p;
  resolved_path_into(info, p);
  if (!r.enforce_extension() && is_file(r, &ctx.memo, p)) {
    info.request.set_target({});
    info.path.assign(p);
    return ResolveState::resource(std::move(info));
  }
  // The extensions go on the same buffer in turn.
  const size_t bare = p.size();
  for (const std::string& ext : r.options().extensions) {
    p.resize(bare);
    p.append(ext);
    if (is_file(r, &ctx.memo, p)) {
      info.request.set_target({});
      info.path.assign(p);
      return ResolveState::resource(std::move(info));
    }
  }
  return ResolveState::resolving(std::move(info));
}

}  // namespace modpath
