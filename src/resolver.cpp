#include "resolver.h"

#include <charconv>
#include <cstring>

#include "answer_memo.h"
#include "cache.h"
#include "context.h"
#include "description/lookup.h"
#include "file_url.h"
#include "fs/os_fs.h"
#include "path.h"
#include "pipeline.h"
#include "steps/alias.h"
#include "trace.h"
#include "tsconfig/governing.h"
#include "tsconfig/paths.h"
#include "types_resolve.h"

namespace modpath {
namespace {

bool decide_enforce_extension(const ResolverOptions& o) {
  switch (o.enforce_extension) {
    case EnforceExtension::Enabled:
      return true;
    case EnforceExtension::Disabled:
      return false;
    case EnforceExtension::Auto:
      break;
  }
  for (const std::string& ext : o.extensions)
    if (ext.empty()) return true;
  return false;
}

}  // namespace

Resolver::Resolver(ResolverOptions options, std::shared_ptr<FileSystem> disk)
    : options_(std::move(options)),
      enforce_extension_(decide_enforce_extension(options_)),
      cache_(options_.external_cache ? options_.external_cache : new_cache()),
      // The system's file system lives as long as the process.
      disk_(disk ? std::move(disk)
                 : std::shared_ptr<FileSystem>(std::shared_ptr<FileSystem>(), &os_file_system())) {
  // The handle lives on in `cache_`; the options keep no second reference.
  options_.external_cache.reset();
  // Facts that stay until a purge make whole answers stay too.
  if (options_.file_system_cache) answers_ = std::make_unique<AnswerMemo>();
  types_cache_ = std::make_shared<TypesCache>();
}

Resolver::~Resolver() = default;

std::unique_ptr<Resolver> derived_resolver(const Resolver& parent, ResolverOptions options) {
  options.external_cache = parent.shared_cache();
  return std::make_unique<Resolver>(std::move(options), parent.shared_disk());
}

Result<std::string> importer_directory(std::string_view importer) {
  std::string path;
  if (is_file_url(importer)) {
    Result<std::string> decoded = file_url_to_path(importer);
    if (!decoded) return std::move(decoded).error();
    path = std::move(*decoded);
  } else {
    path = importer;
  }
  std::optional<std::string_view> dir = parent_path(path);
  if (!dir || dir->empty())
    return make_error(ErrorKind::InvalidRequest,
                      "The importer '" + display_path(importer) + "' names no file in a directory");
  return std::string(*dir);
}

size_t Resolver::kept_answers() const {
  return answers_ ? answers_->size() : 0;
}

size_t Resolver::approx_bytes() const {
  // The object with its options, and a recorded time with its path.
  constexpr size_t kBase = 4096, kTimeBytes = 160;
  return kBase + modified_times_.approx_size() * kTimeBytes +
         (answers_ ? answers_->approx_bytes() : 0);
}

std::unique_ptr<Resolver> new_resolver(ResolverOptions options, std::shared_ptr<FileSystem> disk) {
  return std::make_unique<Resolver>(std::move(options), std::move(disk));
}

namespace {

// The tsconfig that governs the base gets the first word. What it is read
// from is checked on every call, so edits to any file of its chain count
// at once. A candidate that fails only means the next one is tried; the
// request itself comes last.
std::optional<Result<ResolveState>> resolve_mapped(const Resolver& r, ResolveContext& ctx,
                                                   std::string_view base_dir,
                                                   const Request& request) {
  Result<LoadedTsconfigRef> config = governing_tsconfig(r, ctx, base_dir);
  if (!config) {
    trace_note(ctx, TraceStep::Tsconfig, "invalid", {}, config.error().message);
    return Result<ResolveState>(std::move(config).error());
  }
  if (!*config) {
    trace_path(ctx, TraceStep::Tsconfig, "none governs", base_dir);
    return std::nullopt;
  }
  std::vector<std::string> patterns;
  std::vector<std::string> candidates =
      tsconfig_candidates((*config)->config, request, ctx.trace ? &patterns : nullptr);
  trace_path(ctx, TraceStep::Tsconfig, candidates.empty() ? "no pattern matched" : "governs",
             (*config)->file);
  for (size_t i = 0; i < candidates.size(); ++i) {
    trace_note(ctx, TraceStep::TsconfigPath, "tried", [&] {
      return TraceTexts{display_path(candidates[i]),
                        patterns[i].empty() ? "under baseUrl" : "pattern '" + patterns[i] + "'"};
    });
    ResolveState s =
        resolve_inner(r, ctx, ResolveInfo{std::move(candidates[i]), Request{}}, Via::Tsconfig);
    if (s.is_success() || s.is_fatal()) return Result<ResolveState>(std::move(s));
    trace_path(ctx, TraceStep::Skip, "not found", s.info.path);
  }
  return std::nullopt;
}

// The final path of a found file that the file system could not give:
// renamed or removed since it was found, it is as missing as any path, as
// the system says now (kept facts still show it); there again, it is asked
// again, a few times while it comes and goes.
Result<std::string> final_path_again(FileSystem& disk, const std::string& found) {
  for (int tries = 0; tries < 3; ++tries) {
    if (!disk.stat(found).exists())
      return make_error(ErrorKind::NotFound, "Path normalized failed");
    if (std::optional<std::string> path = disk.real_path(found)) return std::move(*path);
  }
  return make_error(ErrorKind::Io, "Path normalized failed");
}

// The path a found file is answered by: its final path, or the path
// normalized lexically.
Result<std::string> answer_path(const Resolver& r, ResolveContext& ctx, const std::string& found) {
  // A directory answer is the directory as found, as webpack's context
  // resolves give it: a link to it stays the link.
  const bool final_path = r.options().symlinks && !r.options().resolve_to_context;
  std::optional<std::string> path;
  if (final_path) {
    path = ctx.fs().real_path(found);
    if (!path) {
      Result<std::string> again = final_path_again(r.disk(), found);
      if (!again) return std::move(again).error();
      path = std::move(*again);
    }
  } else {
    path = normalize_path(found);
  }
  trace_real_path(ctx, final_path, found, *path);
  return std::move(*path);
}

Result<ResolveResult> resolve_uncached(const Resolver& r, std::string_view base_dir,
                                       std::string_view request, ResolveHooks hooks) {
  ContextLease lease(r);
  ResolveContext& ctx = *lease;
  if (hooks.dependencies) ctx.record_dependencies(*hooks.dependencies);
  ctx.trace = hooks.trace;
  ResolveInfo info{std::string(base_dir), parse_request(request)};
  if (std::optional<Error> bad = decode_file_urls(info)) return std::move(*bad);

  std::optional<Result<ResolveState>> mapped;
  if (r.options().tsconfig_path) {
    mapped = resolve_mapped(r, ctx, info.path, info.request);
    if (mapped && !*mapped) return std::move(*mapped).error();
  }
  ResolveState state = mapped ? std::move(**mapped) : resolve_inner(r, ctx, info, Via::Start);
  // Fallback entries get their turn only when nothing was found, not after
  // a broken configuration.
  if (!r.options().fallback.empty() &&
      (state.is_not_found() ||
       (state.kind == StateKind::Error && state.error.kind == ErrorKind::NotFound))) {
    if (std::optional<ResolveState> fallen = apply_fallback(r, ctx, info))
      state = std::move(*fallen);
  }

  // The one not-found message of the call: the request as asked, or what
  // a restriction refused when that was all there was.
  if (state.is_not_found() ||
      (state.kind == StateKind::Error &&
       (state.error.kind == ErrorKind::NotFound || state.error.kind == ErrorKind::NotExported))) {
    if (!ctx.refusal.empty()) [[unlikely]]
      return Error{ErrorKind::Restricted, failure_message(info, ctx.refusal)};
    if (state.is_not_found()) return not_found_error(info);
  }
  if (state.kind != StateKind::Success) return std::move(state.error);
  if (state.ignored) return ResolveResult{true, {}, {}, {}};
  Result<std::string> path = answer_path(r, ctx, state.info.path);
  if (!path) return std::move(path).error();
  // Built where it is returned: each move of an answer moves its strings.
  return ResolveResult{false, std::move(*path), std::move(state.info.request.query),
                       std::move(state.info.request.fragment)};
}

}  // namespace

std::optional<std::string> builtin_answer(const ResolverOptions& options,
                                          std::string_view request) {
  constexpr std::string_view kNodePrefix = "node:";
  if (!options.builtins) return std::nullopt;
  if (request.starts_with(kNodePrefix)) {
    // `node:` alone names nothing; it goes on to be not found.
    if (request.size() == kNodePrefix.size()) return std::nullopt;
    return std::string(request);
  }
  // Relative, absolute and `#` requests are never built-ins; a lookup in the
  // set costs a hash only for bare ones.
  if (request.empty() || request[0] == '.' || request[0] == '/' || request[0] == '#')
    return std::nullopt;
  if (!options.builtins->contains(request)) return std::nullopt;
  std::string out;
  out.reserve(kNodePrefix.size() + request.size());
  out.append(kNodePrefix).append(request);
  return out;
}

namespace {

// resolve through the memo, when the resolver keeps one: a kept answer is
// looked up first, and only when none is kept is the first-ask record asked
// (and noted), so a repeated request costs one lookup under a read lock.
bool resolve_memo(const Resolver& r, std::string_view base_dir, std::string_view request,
                  TakeKept take, void* context, Result<ResolveResult>& out) {
  AnswerMemo& answers = *r.answers();
  // Facts stay as learned until a purge, so the whole answer does too.
  AnswerKey text(base_dir, request);
  const AnswerMemo::Key key = answers.key(text.text());
  uint64_t generation = r.cache().generation();
  switch (answers.find(key, generation, take, context, out)) {
    case AnswerMemo::Found::Taken:
      return true;
    case AnswerMemo::Found::Written:
      return false;
    case AnswerMemo::Found::None:
      break;
  }
  // The second answer comes from the cached facts too. With a tsconfig an
  // uncached call also finds and checks the governing configuration, so
  // every answer is kept at once.
  bool asked_before = r.options().tsconfig_path || answers.asked_before(key);
  out = resolve_uncached(r, base_dir, request, {});
  if (asked_before && r.cache().unpurged_since(generation)) answers.keep(key, generation, out);
  return false;
}

}  // namespace

Result<ResolveResult> resolve(const Resolver& r, std::string_view base_dir,
                              std::string_view request, ResolveHooks hooks) {
  // A built-in rests on no file and takes no step.
  if (std::optional<std::string> name = builtin_answer(r.options(), request)) [[unlikely]] {
    if (hooks.trace)
      hooks.trace->add(0, TraceStep::Builtin, "built-in", std::string(request), *name);
    return ResolveResult{false, std::move(*name), {}, {}, true};
  }
  if (!r.answers() || hooks.dependencies || hooks.trace || hooks.bypass_memo)
    return resolve_uncached(r, base_dir, request, hooks);
  // One result for every way out, so that it is built where it is returned.
  Result<ResolveResult> out{ResolveResult{}};
  resolve_memo(r, base_dir, request, nullptr, nullptr, out);
  return out;
}

bool resolve_kept(const Resolver& r, std::string_view base_dir, std::string_view request,
                  TakeKept take, void* context, Result<ResolveResult>& out) {
  if (!r.answers() || builtin_answer(r.options(), request)) {
    out = resolve(r, base_dir, request);
    return false;
  }
  return resolve_memo(r, base_dir, request, take, context, out);
}

Result<ResolveResult> resolve_from_file(const Resolver& r, std::string_view importer,
                                        std::string_view request, ResolveHooks hooks) {
  Result<std::string> dir = importer_directory(importer);
  if (!dir) return std::move(dir).error();
  return resolve(r, *dir, request, hooks);
}

Result<std::optional<SideEffectsAnswer>> load_side_effects(const Resolver& r,
                                                           std::string_view path) {
  ContextLease lease(r);
  Result<DescriptionRef> lookup = load_description_file(r, *lease, path);
  if (!lookup) {
    if (lookup.error().kind == ErrorKind::NotFound)
      return make_error(ErrorKind::NotFound, "Load side effects of '" + display_path(path) +
                                                 "' failed: no directory on its way up exists");
    return std::move(lookup).error();
  }
  // Without a description file name, no record is ever found.
  const DescriptionRef& desc = *lookup;
  if (!desc) return std::optional<SideEffectsAnswer>();
  return std::optional<SideEffectsAnswer>(
      SideEffectsAnswer{desc->side_effects, display_path(join_path(desc->dir, desc->file_name))});
}

}  // namespace modpath
