// resolve_inner, the fixed sequence every request runs through; the package
// steps in their order; and the file step.
#include "pipeline.h"

#include "description/lookup.h"
#include "file_url.h"
#include "path.h"
#include "resolver.h"
#include "restrictions.h"
#include "steps/alias.h"
#include "steps/browser_field.h"
#include "steps/directory.h"
#include "steps/exports_field.h"
#include "steps/imports_field.h"
#include "steps/module_lookup.h"
#include "trace.h"

namespace modpath {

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

Error not_found_error(const ResolveInfo& info) {
  // A URL of another scheme than file: (http:, data:, node: without built-ins) names no file,
  // which is why nothing answered it once aliases and fallbacks did not.
  if (size_t scheme = url_scheme_length(info.request.target)) [[unlikely]] {
    std::string reason = ": a URL of the scheme '";
    reason.append(info.request.target, 0, scheme + 1);
    reason += "' names no file";
    return Error{ErrorKind::UnsupportedScheme, failure_message(info, reason)};
  }
  return Error{ErrorKind::NotFound, failure_message(info)};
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
    return ResolveState::failure(ErrorKind::TooManyRewrites,
                                 failure_message(info, ": too many rewrites"), info);
  for (size_t i = ctx.chain.size(); i-- > 0;) {
    if (!same_info(*ctx.chain[i].info, info)) continue;
    bool through_main_field = via == Via::MainField;
    for (size_t k = i + 1; k < ctx.chain.size(); ++k)
      through_main_field |= ctx.chain[k].via == Via::MainField;
    if (through_main_field) return ResolveState::not_found(info);
    return ResolveState::failure(ErrorKind::RewriteCycle, failure_message(info, ": rewrite cycle"),
                                 info);
  }
  return std::nullopt;
}

ResolveState finish(ResolveState&& state) {
  // Every step settles or hands on; an unsettled request was not found.
  if (state.is_resolving()) state.kind = StateKind::NotFound;
  return std::move(state);
}

// For a bare request, the description file governing
// path/node_modules/target (the first name of `modules` in place of
// node_modules). Below a directory that is not there nothing is, so the
// walk up starts at the first one missing, which module lookup asks about
// anyway.
Result<DescriptionRef> governing_description(const Resolver& r, ResolveContext& ctx,
                                             const ResolveInfo& info) {
  FileSystem& fs = ctx.fs();
  CallArena::Loan dir(ctx.arena, CallArena::Buffer::LookupDir);
  if (info.request.kind == PathKind::Normal) {
    dir->assign(info.path);
    const std::string* modules = first_module_name(r);
    if (modules) append_path(*dir, *modules);
    if (!modules || !fs.is_dir(*dir)) {
      dir->assign(info.path);
      ask_description_file_first(r, ctx, *dir);  // the base: a directory as a rule
    } else {
      std::string_view name = package_name(info.request.target);
      size_t nm_size = dir->size();
      append_path(*dir, name);
      if (!fs.is_dir(*dir))
        dir->resize(nm_size);
      else
        dir->append(info.request.target, name.size());
    }
  } else {
    resolved_path_into(info, *dir);
  }
  return load_description_file(r, ctx, *dir);
}

// The request `/x` as `./x` from each root in turn: the first answer, or
// nullopt when none has one.
std::optional<ResolveState> resolve_under_roots(const Resolver& r, ResolveContext& ctx,
                                                const ResolveInfo& info) {
  for (const std::string& root : r.options().roots) {
    ResolveState state = resolve_inner(
        r, ctx, ResolveInfo{root, info.request.with_target("." + info.request.target)}, Via::Root);
    if (state.is_success() || state.is_fatal()) return state;
    trace_path(ctx, TraceStep::Skip, "not found under the root", root);
  }
  return std::nullopt;
}

// The request as it is now, after the rewrites that come first: the steps
// of the description file that governs it.
ResolveState resolve_by_description(const Resolver& r, ResolveContext& ctx, const ResolveInfo& info,
                                    Via via) {
  Result<DescriptionRef> desc = governing_description(r, ctx, info);
  if (!desc) {
    if (desc.error().kind == ErrorKind::NotFound) return ResolveState::not_found(info);
    return ResolveState::failure(std::move(desc).error(), info);
  }
  // Only the request as the caller wrote it (under a root too) is taken as fully specified:
  // what the resolver rewrites it to (aliases, main fields, browser entries) is looked for as
  // usual. A directory answer names no file, so it is never fully specified.
  unsigned steps = kImportsStep | kBrowserStep | kByKind;
  if (ctx.fully_specified && !r.options().resolve_to_context &&
      (via == Via::Start || via == Via::Root))
    steps |= kAsWritten;
  ResolveState state = run_package_steps(r, ctx, desc->get(), ResolveInfo(info), steps);
  return finish(std::move(state));
}

}  // namespace

ResolveState resolve_inner(const Resolver& r, ResolveContext& ctx, const ResolveInfo& info,
                           Via via) {
  ++ctx.calls;
  trace_resolve(ctx, info, via);
  if (std::optional<ResolveState> loop = check_loop(ctx, info, via)) {
    trace_loop(ctx, info, loop->is_not_found() ? ErrorKind::NotFound : loop->error.kind);
    return std::move(*loop);
  }
  FrameGuard frame(ctx, info, via);

  if (alias_applies(r, info)) {
    if (std::optional<ResolveState> aliased = apply_alias(r, ctx, info)) return std::move(*aliased);
  }

  // A server-relative request (`/src/x`) is tried under each root; with
  // prefer_absolute, only once the path as written found nothing.
  const bool rooted = info.request.kind == PathKind::AbsolutePosix && !r.options().roots.empty();
  if (rooted && !r.options().prefer_absolute) {
    if (std::optional<ResolveState> found = resolve_under_roots(r, ctx, info))
      return std::move(*found);
  }

  if (r.options().prefer_relative) {
    const std::string& t = info.request.target;
    if (!t.starts_with("./") && !t.starts_with("../")) {
      ResolveState retry = resolve_inner(
          r, ctx, ResolveInfo{info.path, info.request.with_target("./" + t)}, Via::PreferRelative);
      if (retry.is_success() || retry.is_fatal()) return retry;
      trace_note(ctx, TraceStep::Skip, "not found as a relative path",
                 [&] { return TraceTexts{"./" + t}; });
    }
  }

  ResolveState state = resolve_by_description(r, ctx, info, via);
  if (rooted && r.options().prefer_absolute && !state.is_success() && !state.is_fatal()) {
    if (std::optional<ResolveState> found = resolve_under_roots(r, ctx, info))
      return std::move(*found);
  }
  return state;
}

ResolveState run_package_steps(const Resolver& r, ResolveContext& ctx, const DescriptionFile* desc,
                               ResolveInfo&& info, unsigned steps) {
  ResolveState state = ResolveState::resolving(std::move(info));
  if ((steps & kExportsStep) && exports_field_may_apply(desc, state.info.request)) {
    state = apply_exports_field(r, ctx, *desc, std::move(state.info));
    if (!state.is_resolving()) return state;
  }
  if ((steps & kImportsStep) && imports_field_applies(desc, state.info.request)) {
    state = apply_imports_field(r, ctx, *desc, std::move(state.info));
    if (!state.is_resolving()) return state;
  }
  if (steps & kIntoPackage) {
    Request& req = state.info.request;
    if (req.kind == PathKind::Normal) req.set_target("./" + req.target);
  }
  if ((steps & kBrowserStep) && browser_field_applies(r, desc)) {
    state = apply_browser_field(r, ctx, *desc, std::move(state.info));
    if (!state.is_resolving()) return state;
  }
  bool by_kind = (steps & kByKind) != 0;
  if (by_kind && state.info.request.kind >= PathKind::Internal)
    return resolve_as_module(r, ctx, std::move(state.info));
  if (by_kind && (steps & kAsWritten)) return resolve_as_written(r, ctx, std::move(state.info));
  if (by_kind || (steps & kFileStep)) {
    state = resolve_as_file(r, ctx, std::move(state.info));
    if (!state.is_resolving()) return state;
  }
  if (by_kind || (steps & kDirectoryStep))
    state = resolve_as_directory(r, ctx, std::move(state.info));
  return state;
}

namespace {

// The aliases of the extension `path` ends in, or null.
const std::vector<std::string>* extension_aliases(const Resolver& r, std::string_view path,
                                                  size_t& stem) {
  for (const auto& [ext, aliases] : r.options().extension_alias) {
    if (!ext.empty() && path.size() > ext.size() && path.ends_with(ext)) {
      stem = path.size() - ext.size();
      return &aliases;
    }
  }
  return nullptr;
}

// A file candidate that may be the answer: there, and not refused by a
// restriction (tested only when some are given).
bool is_answer_file(const Resolver& r, ResolveContext& ctx, std::string_view p) {
  if (!is_file_traced(ctx, p)) return false;
  return r.options().restrictions.empty() || passes_restrictions(r, ctx, p, r.options().symlinks);
}

// Tries `p`'s stem with each alias in turn, leaving the found one in `p`.
bool find_aliased(const Resolver& r, ResolveContext& ctx, std::string& p, size_t stem,
                  const std::vector<std::string>& aliases) {
  for (const std::string& alias : aliases) {
    p.resize(stem);
    p.append(alias);
    if (is_answer_file(r, ctx, p)) return true;
  }
  return false;
}

}  // namespace

void name_package_of_failure(const Resolver&, const DescriptionFile& desc, ResolveState& state) {
  if (state.kind != StateKind::Error || !state.error.package_json.empty()) return;
  ErrorKind k = state.error.kind;
  if (k != ErrorKind::NotExported && k != ErrorKind::InvalidPackageTarget &&
      k != ErrorKind::InvalidPackageConfig)
    return;
  state.error.package_json = join_path(desc.dir, desc.file_name);
}

bool is_file_as_written(const Resolver& r, ResolveContext& ctx, std::string_view path) {
  size_t stem = 0;
  const std::vector<std::string>* aliases =
      r.options().extension_alias.empty() ? nullptr : extension_aliases(r, path, stem);
  if (!aliases) return is_file_traced(ctx, path);
  std::string p(path);
  return find_aliased(r, ctx, p, stem, *aliases);
}

ResolveState resolve_as_written(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  CallArena::Loan p(ctx.arena, CallArena::Buffer::FileCandidate);
  resolved_path_into(info, *p);
  size_t stem = 0;
  const std::vector<std::string>* aliases =
      r.options().extension_alias.empty() ? nullptr : extension_aliases(r, *p, stem);
  if (aliases ? !find_aliased(r, ctx, *p, stem, *aliases) : !is_answer_file(r, ctx, *p))
    return ResolveState::resolving(std::move(info));
  info.request.set_target({});
  info.path.assign(*p);
  return ResolveState::resource(std::move(info));
}

ResolveState resolve_as_file(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info) {
  // A directory answer takes no file.
  if (r.options().resolve_to_context) [[unlikely]]
    return ResolveState::resolving(std::move(info));
  // Most tests fail (module lookup tries every level), so the candidates
  // are built in a lent buffer, copied out only when found; nothing here
  // resolves again.
  CallArena::Loan p(ctx.arena, CallArena::Buffer::FileCandidate);
  resolved_path_into(info, *p);
  size_t stem = 0;
  if (const std::vector<std::string>* aliases =
          r.options().extension_alias.empty() ? nullptr : extension_aliases(r, *p, stem)) {
    // The aliases stand in for the extension as written; nothing else is tried.
    if (!find_aliased(r, ctx, *p, stem, *aliases)) return ResolveState::resolving(std::move(info));
    info.request.set_target({});
    info.path.assign(*p);
    return ResolveState::resource(std::move(info));
  }
  if (!r.enforce_extension() && is_answer_file(r, ctx, *p)) {
    info.request.set_target({});
    info.path.assign(*p);
    return ResolveState::resource(std::move(info));
  }
  // The extensions go on the same buffer in turn.
  const size_t bare = p->size();
  for (const std::string& ext : r.options().extensions) {
    p->resize(bare);
    p->append(ext);
    if (is_answer_file(r, ctx, *p)) {
      info.request.set_target({});
      info.path.assign(*p);
      return ResolveState::resource(std::move(info));
    }
  }
  return ResolveState::resolving(std::move(info));
}

}  // namespace modpath
