// An opt-in record of one resolve: each step in order with what it looked at
// and what it decided, and a one-line summary of the outcome. Steps write to
// it only through ResolveContext::trace, which is null unless a caller asked,
// so an untraced call pays one test of a pointer per hook and builds nothing.
#pragma once

#include <cstdint>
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
  void add(uint32_t depth, TraceStep step, std::string_view outcome, std::string subject,
           std::string detail = {});
  const std::vector<TraceEntry>& entries() const { return entries_; }
  // One line: "found …", or why nothing matched ("no file among: …",
  // "not exported: the keys were …"). Set by trace_finish.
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
  std::vector<std::string> candidates_;  // file candidates tested, each once, in order
  std::string summary_;
};

// Where the description file answering a lookup came from.
enum class DescriptionSource : uint8_t { None, Read, Cached, Stale };

// The hooks. Each is called only when ctx.trace is set; none changes what
// the resolve does.
void trace_resolve(ResolveContext& ctx, const ResolveInfo& info, Via via);
void trace_loop(ResolveContext& ctx, const ResolveInfo& info, const Error& error);
void trace_test(ResolveContext& ctx, TraceStep step, std::string_view path,
                const fs::FileInfo& info);
void trace_note(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string subject,
                std::string detail = {});
void trace_description(ResolveContext& ctx, std::string_view dir, std::string_view name,
                       const Result<std::shared_ptr<const DescriptionFile>>& answer,
                       DescriptionSource source);
// The exports or imports step: the key asked, the match (null for none),
// the targets it gave under the resolver's conditions.
void trace_field(ResolveContext& ctx, const Resolver& r, bool exports, const DescriptionFile& desc,
                 std::string_view key, const FieldMatch* match,
                 const std::vector<std::string>& targets);
// Why the field gave nothing usable: the summary for a NotExported failure.
void trace_field_failed(ResolveContext& ctx, const Resolver& r, bool exports,
                        const DescriptionFile& desc, std::string_view key, const FieldMatch* match,
                        const std::vector<std::string>& targets);

// A file test that the trace sees, when there is one: the same single
// question as FileSystem::is_file.
inline bool is_file_traced(ResolveContext& ctx, std::string_view path) {
  fs::FileInfo info = ctx.fs().stat(path);
  if (ctx.trace) [[unlikely]]
    trace_test(ctx, TraceStep::File, path, info);
  return info.is_file();
}
inline bool is_dir_traced(ResolveContext& ctx, TraceStep step, std::string_view path) {
  fs::FileInfo info = ctx.fs().stat(path);
  if (ctx.trace) [[unlikely]]
    trace_test(ctx, step, path, info);
  return info.is_dir();
}

// The answer or failure of one resolve with the road it took. Never kept in
// or answered from the answer memo: the road is what is asked for.
struct TracedResolve {
  Result<ResolveResult> result{ResolveResult{}};
  Trace trace;
};

// As resolve_request: built-ins first, then the pipeline.
TracedResolve resolve_with_trace(const Resolver& r, std::string_view base_dir,
                                 std::string_view request);

}  // namespace modpath
