// An opt-in record of one resolve: each step in order with what it looked at
// and what it decided, and a one-line summary of the outcome. Steps write to
// it only through the hooks below, which test ResolveContext::trace (null
// unless a caller asked), so an untraced call pays one test of a pointer per
// hook and builds nothing.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "error.h"
#include "fs/os.h"
#include "resolver.h"

namespace modpath {

struct ResolveInfo;
struct DescriptionFile;
struct FieldMatch;
struct MappingValue;
struct TsConfig;

enum class TraceStep : uint8_t {
  Builtin,       // the request names a built-in module
  Tsconfig,      // the tsconfig governing the base, or none
  TsconfigPath,  // a `paths` candidate tried
  Alias,         // an alias entry whose key the request starts with
  Fallback,      // a fallback entry, tried once nothing was found
  Resolve,       // the pipeline entered with a request, and how it got there
  Description,   // the description file governing a directory, and where it came from
  Exports,       // the exports key matched, the conditions chosen, the targets
  Imports,       // the same for the imports field
  Browser,       // a browser-field entry that matched
  File,          // a file candidate tested
  Directory,     // a directory tested for the directory step
  MainField,     // a main field read from a directory's description file
  NodeModules,   // a node_modules directory tested on the walk up
  Package,       // the package directory tested inside node_modules
  Skip,          // a candidate left for the next one, and why
  Loop,          // a rewrite that came back to a request being resolved
  RealPath,      // the found path with its links resolved
  Result,        // the answer, or the failure
};

// The name JavaScript and the command line show ("main-field").
std::string_view trace_step_name(TraceStep step);

struct TraceEntry {
  uint32_t depth;  // nesting of rewrites: 0 for the request as asked
  TraceStep step;
  std::string_view outcome;  // a fixed word or phrase: "file", "missing", "read", "matched"
  std::string subject;       // what was looked at: a path, a key, a request
  std::string detail;        // what it led to or why, when there is more to say
};

class Trace {
 public:
  Trace() = default;
  // A trace that gathers only what a summary is made of, keeping no entries.
  struct SummaryOnly {};
  explicit Trace(SummaryOnly) : entries_kept_(false) {}

  bool keeps_entries() const { return entries_kept_; }
  void add(uint32_t depth, TraceStep step, std::string_view outcome, std::string subject,
           std::string detail = {});
  const std::vector<TraceEntry>& entries() const { return entries_; }
  // One line: "found …", or why nothing matched ("no file among: …",
  // "not exported: the keys were …"). Set by finish_trace.
  const std::string& summary() const { return summary_; }

  // What the summary of a failure is made of, gathered on the way.
  void candidate(std::string_view path);
  std::vector<std::string> node_modules;  // existing node_modules directories looked in
  bool package_found = false;             // a package directory was found in one of them
  std::string not_exported;               // why the last exports or imports lookup failed
  std::string loop;                       // the chain of the last rewrite loop

  void set_summary(std::string s) { summary_ = std::move(s); }
  const std::vector<std::string>& candidates() const { return candidates_; }

 private:
  std::vector<TraceEntry> entries_;
  bool entries_kept_ = true;
  std::vector<std::string> candidates_;  // file candidates tested, each once, in order
  std::string summary_;
};

// Where the description file answering a lookup came from.
enum class DescriptionSource : uint8_t { None, Read, Cached, Stale };

// The hooks, one call per trace point. Each tests ctx.trace itself and does
// nothing more when it is null: texts are passed as views and copied only
// into a kept trace, and a text that costs something to make (a joined or
// displayed one) is passed as a function that only a kept trace calls. None
// changes what the resolve does.

// Subject and detail of an entry, for the hooks that take a function.
struct TraceTexts {
  std::string subject;
  std::string detail{};
};

// The halves the hooks call once a trace is kept.
namespace traced {
void resolve(ResolveContext& ctx, const ResolveInfo& info, Via via);
void loop(ResolveContext& ctx, const ResolveInfo& info, ErrorKind kind);
void test(ResolveContext& ctx, TraceStep step, std::string_view path, const fs::FileInfo& info);
void note(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string subject,
          std::string detail);
void note(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string_view subject,
          std::string_view detail);
void path(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string_view path,
          std::string_view detail);
void rewritten(ResolveContext& ctx, TraceStep step, std::string_view key, std::string_view to);
void real_path(ResolveContext& ctx, bool symlinks, std::string_view found,
               std::string_view final_path);
void description(ResolveContext& ctx, std::string_view dir, std::string_view name,
                 const Result<std::shared_ptr<const DescriptionFile>>& answer,
                 DescriptionSource source);
void field(ResolveContext& ctx, const Resolver& r, bool exports, const DescriptionFile& desc,
           std::string_view key, const FieldMatch* match, std::span<const std::string> targets);
void field_failed(ResolveContext& ctx, const Resolver& r, bool exports, const DescriptionFile& desc,
                  std::string_view key, const FieldMatch* match,
                  std::span<const std::string> targets);
}  // namespace traced

// resolve_inner entered with `info`, reached `via`.
inline void trace_resolve(ResolveContext& ctx, const ResolveInfo& info, Via via) {
  if (ctx.trace) [[unlikely]]
    traced::resolve(ctx, info, via);
}
// A rewrite that came back to a request on the chain; `kind` says what
// that means (NotFound: the main field leads back to itself).
inline void trace_loop(ResolveContext& ctx, const ResolveInfo& info, ErrorKind kind) {
  if (ctx.trace) [[unlikely]]
    traced::loop(ctx, info, kind);
}
// A path tested, with what the disk said.
inline void trace_test(ResolveContext& ctx, TraceStep step, std::string_view path,
                       const fs::FileInfo& info) {
  if (ctx.trace) [[unlikely]]
    traced::test(ctx, step, path, info);
}
inline void trace_note(ResolveContext& ctx, TraceStep step, std::string_view outcome,
                       std::string_view subject = {}, std::string_view detail = {}) {
  if (ctx.trace) [[unlikely]]
    traced::note(ctx, step, outcome, subject, detail);
}
// The same with texts made by `texts()`, a function returning TraceTexts.
template <std::invocable F>
inline void trace_note(ResolveContext& ctx, TraceStep step, std::string_view outcome, F&& texts) {
  if (ctx.trace && ctx.trace->keeps_entries()) [[unlikely]] {
    TraceTexts t = std::forward<F>(texts)();
    traced::note(ctx, step, outcome, std::move(t.subject), std::move(t.detail));
  }
}
// An entry whose subject is a path, shown as the user writes paths.
inline void trace_path(ResolveContext& ctx, TraceStep step, std::string_view outcome,
                       std::string_view path, std::string_view detail = {}) {
  if (ctx.trace) [[unlikely]]
    traced::path(ctx, step, outcome, path, detail);
}
// An alias or browser entry `key` that rewrites the request to `to`.
inline void trace_rewritten(ResolveContext& ctx, TraceStep step, std::string_view key,
                            std::string_view to) {
  if (ctx.trace) [[unlikely]]
    traced::rewritten(ctx, step, key, to);
}
// The found path and its final form, noted when they differ by more than
// the style of their separators.
inline void trace_real_path(ResolveContext& ctx, bool symlinks, std::string_view found,
                            std::string_view final_path) {
  if (ctx.trace) [[unlikely]]
    traced::real_path(ctx, symlinks, found, final_path);
}
inline void trace_description(ResolveContext& ctx, std::string_view dir, std::string_view name,
                              const Result<std::shared_ptr<const DescriptionFile>>& answer,
                              DescriptionSource source) {
  if (ctx.trace) [[unlikely]]
    traced::description(ctx, dir, name, answer, source);
}
// The exports or imports step: the key asked, the match (null for none),
// the targets it gave under the resolver's conditions.
inline void trace_field(ResolveContext& ctx, const Resolver& r, bool exports,
                        const DescriptionFile& desc, std::string_view key, const FieldMatch* match,
                        std::span<const std::string> targets) {
  if (ctx.trace) [[unlikely]]
    traced::field(ctx, r, exports, desc, key, match, targets);
}
// Why the field gave nothing usable: the summary for a NotExported failure.
inline void trace_field_failed(ResolveContext& ctx, const Resolver& r, bool exports,
                               const DescriptionFile& desc, std::string_view key,
                               const FieldMatch* match, std::span<const std::string> targets) {
  if (ctx.trace) [[unlikely]]
    traced::field_failed(ctx, r, exports, desc, key, match, targets);
}

// A file test that the trace sees, when there is one: the same single
// question as FileSystem::is_file.
inline bool is_file_traced(ResolveContext& ctx, std::string_view path) {
  fs::FileInfo info = ctx.fs().stat(path);
  trace_test(ctx, TraceStep::File, path, info);
  return info.is_file();
}
inline bool is_dir_traced(ResolveContext& ctx, TraceStep step, std::string_view path) {
  fs::FileInfo info = ctx.fs().stat(path);
  trace_test(ctx, step, path, info);
  return info.is_dir();
}

// Ends the trace of a resolve with its outcome, `answer`, and sets the
// summary; `base_dir` and `request` are what the resolve was asked.
void finish_trace(Trace& trace, const Resolver& r, std::string_view base_dir,
                  std::string_view request, const Result<ResolveResult>& answer);

// The summary a traced resolve of `request` from `base_dir` ends with, for
// `error`, the failure an untraced one ended in: made from the error alone
// where that is all the summary says, or else by the resolve again with a
// trace that keeps no entries (its facts the cached ones). Should that end
// otherwise (the files changed since), the error's kind and message.
std::string failure_reason(const Resolver& r, std::string_view base_dir, std::string_view request,
                           const Error& error);

}  // namespace modpath
