/*
 * Records what one resolution does as trace entries and, at its end, a summary. The hooks in
 * `traced` write to the Trace that the context points to, with the length of the context's chain
 * as the depth; they dereference that pointer untested, so it must be set before they are called.
 * A trace that keeps no entries still gathers the facts a failure summary draws on: candidates,
 * module directories, whether a package was found, the loop text and the field failure.
 * finish_trace closes a trace from the answer, while failure_reason resolves a second time to
 * gather those facts for an error already in hand.
 */
#include "trace.h"

#include <algorithm>
#include <utility>

#include "description/record.h"
#include "field/target.h"
#include "path.h"
#include "pipeline.h"
#include "trace_why.h"

namespace modpath {

// The names are string literals, so the returned view outlives any trace. Without a default label,
// a compiler can warn about an enumerator that has no case; "unknown" is left for values outside
// the list.
std::string_view trace_step_name(TraceStep step) {
  switch (step) {
    case TraceStep::Builtin:
      return "builtin";
    case TraceStep::Tsconfig:
      return "tsconfig";
    case TraceStep::TsconfigPath:
      return "tsconfig-path";
    case TraceStep::Alias:
      return "alias";
    case TraceStep::Fallback:
      return "fallback";
    case TraceStep::Resolve:
      return "resolve";
    case TraceStep::Description:
      return "description";
    case TraceStep::Exports:
      return "exports";
    case TraceStep::Imports:
      return "imports";
    case TraceStep::Browser:
      return "browser";
    case TraceStep::File:
      return "file";
    case TraceStep::Directory:
      return "directory";
    case TraceStep::MainField:
      return "main-field";
    case TraceStep::NodeModules:
      return "node-modules";
    case TraceStep::Package:
      return "package";
    case TraceStep::Skip:
      return "skip";
    case TraceStep::Loop:
      return "loop";
    case TraceStep::RealPath:
      return "real-path";
    case TraceStep::Result:
      return "result";
  }
  return "unknown";
}

void Trace::add(uint32_t depth, TraceStep step, std::string_view outcome, std::string subject,
                std::string detail) {
  // By now the caller has already built both strings, so this test saves only the storing. Hooks
  // that want to save the formatting too ask keeps_entries() first.
  if (!entries_kept_) return;
  entries_.push_back({depth, step, outcome, std::move(subject), std::move(detail)});
}

// Keeps the paths in the order first tried and drops repeats. The search is linear, so the cost
// grows with the number of distinct paths.
void Trace::candidate(std::string_view path) {
  if (std::find(candidates_.begin(), candidates_.end(), path) == candidates_.end())
    candidates_.emplace_back(path);
}

namespace {

uint32_t depth_of(const ResolveContext& ctx) {
  return static_cast<uint32_t>(ctx.chain.size());
}

std::string_view via_name(Via via) {
  switch (via) {
    case Via::Start:
      return "as asked";
    case Via::Alias:
      return "after an alias";
    case Via::PreferRelative:
      return "as a relative path";
    case Via::MainField:
      return "by a main field";
    case Via::Browser:
      return "by the browser field";
    case Via::Exports:
      return "by exports";
    case Via::Imports:
      return "by imports";
    case Via::Extends:
      return "by extends";
    case Via::Tsconfig:
      return "by tsconfig paths";
    case Via::Root:
      return "under a root";
  }
  return "";
}

std::string_view file_kind(const fs::FileInfo& info) {
  if (info.is_file()) return "file";
  if (info.is_dir()) return "directory";
  // Must come after the two tests above, as files and directories exist too; what remains is
  // something like a socket or a device.
  if (info.exists()) return "other";
  return "missing";
}

// The key of the field that matched, as written: the request's own key for
// an exact match, its part before the captured text for the others.
std::string matched_key(bool exports, std::string_view key, const FieldMatch& match) {
  // For exports, key `lib/x.js` with `x` captured by a pattern has start 4 and gives `./` + `lib/`
  // + `*` + `.js`. A match that is neither exact nor a pattern stops after the part before the
  // capture. `match` must come from a lookup of this same `key`, or the pointer difference below
  // means nothing.
  if (match.kind == MatchKind::Exact) return asked_key(exports, key);
  // The captured text is a slice of `key`; a pattern's trailer follows it.
  size_t start = static_cast<size_t>(match.captured.data() - key.data());
  std::string out(exports ? "./" : "#");
  out.append(key.substr(0, start));
  if (match.kind == MatchKind::Pattern) {
    out += '*';
    out.append(key.substr(start + match.captured.size()));
  }
  return out;
}

// Whether two paths are the same text, where the native style lets `\\` and
// `/` stand for each other (the system's final path writes `\\` where a
// join wrote `/`, which changes nothing worth a note).
bool same_but_separators(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(is_separator(a[i]) && is_separator(b[i]))) return false;
  return true;
}

}  // namespace

namespace traced {

// The hooks below whose entry is all they make skip their texts for a trace that keeps none.
void resolve(ResolveContext& ctx, const ResolveInfo& info, Via via) {
  if (!ctx.trace->keeps_entries()) return;
  // A request with no text of its own is about the path itself, so the path becomes the subject
  // instead of the "in" detail.
  if (info.request.target.empty() && info.request.query.empty() && info.request.fragment.empty()) {
    ctx.trace->add(depth_of(ctx), TraceStep::Resolve, via_name(via), display_path(info.path));
    return;
  }
  ctx.trace->add(depth_of(ctx), TraceStep::Resolve, via_name(via), info.request.display(),
                 "in " + display_path(info.path));
}

// Has no keeps_entries() test, because the chain text is also stored in the trace for the summary.
void loop(ResolveContext& ctx, const ResolveInfo& info, ErrorKind kind) {
  // A long chain shows its start and its end, so the summary stays a line.
  constexpr size_t kHead = 4, kTail = 3;
  std::string chain;
  const size_t n = ctx.chain.size();
  for (size_t i = 0; i < n; ++i) {
    // With 10 links, 0 to 3 are written, then "3 more", and `i` becomes 6 so that the loop's
    // increment goes on at 7. Up to 7 links are written in full. With 8, `i` stays 4 and moves on
    // to 5, so the mark is still written once.
    if (n > kHead + kTail && i == kHead) {
      chain += "… (" + std::to_string(n - kHead - kTail) + " more) -> ";
      i = n - kTail - 1;
      continue;
    }
    std::string text = ctx.chain[i].info->request.display();
    if (text.empty()) text = display_path(ctx.chain[i].info->path);
    chain += text;
    chain += " -> ";
  }
  chain += info.request.display();
  std::string_view outcome = kind == ErrorKind::RewriteCycle      ? "rewrite cycle"
                             : kind == ErrorKind::TooManyRewrites ? "too many rewrites"
                                                                  : "leads back to itself";
  ctx.trace->add(depth_of(ctx), TraceStep::Loop, outcome, info.request.display(), chain);
  // Moved only after add() has been given its own copy of the text.
  ctx.trace->loop = std::move(chain);
}

// The entry depends on keeps_entries(), the facts after it do not. A tested file counts as a
// candidate whether it exists or not, while a module directory or a package counts only when it is
// a directory.
void test(ResolveContext& ctx, TraceStep step, std::string_view path, const fs::FileInfo& info) {
  Trace& t = *ctx.trace;
  if (t.keeps_entries()) t.add(depth_of(ctx), step, file_kind(info), display_path(path));
  if (step == TraceStep::File) t.candidate(display_path(path));
  if (step == TraceStep::NodeModules && info.is_dir()) t.node_modules.push_back(display_path(path));
  if (step == TraceStep::Package && info.is_dir()) t.package_found = true;
}

void note(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string subject,
          std::string detail) {
  // No test is needed here: the strings are already made, and add() drops them if no entries are
  // kept.
  ctx.trace->add(depth_of(ctx), step, outcome, std::move(subject), std::move(detail));
}

void note(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string_view subject,
          std::string_view detail) {
  if (!ctx.trace->keeps_entries()) return;
  // The std::string arguments select the overload above; passing the views on would call this
  // function again without end.
  note(ctx, step, outcome, std::string(subject), std::string(detail));
}

void path(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string_view path,
          std::string_view detail) {
  if (!ctx.trace->keeps_entries()) return;
  note(ctx, step, outcome, display_path(path), std::string(detail));
}

void rewritten(ResolveContext& ctx, TraceStep step, std::string_view key, std::string_view to) {
  if (!ctx.trace->keeps_entries()) return;
  std::string detail = "to ";
  detail += to;
  note(ctx, step, "rewritten", std::string(key), std::move(detail));
}

void real_path(ResolveContext& ctx, bool symlinks, std::string_view found,
               std::string_view final_path) {
  // `/a/b` found and `/a/b` final make no entry, nor does a change of separators alone. `symlinks`
  // only chooses the wording.
  if (!ctx.trace->keeps_entries() || same_but_separators(final_path, found)) return;
  ctx.trace->add(depth_of(ctx), TraceStep::RealPath, symlinks ? "links resolved" : "normalized",
                 display_path(found), std::string(final_path));
}

void description(ResolveContext& ctx, std::string_view dir, std::string_view name,
                 const Result<DescriptionRef>& answer, DescriptionSource source) {
  Trace& t = *ctx.trace;
  if (!t.keeps_entries()) return;
  // The answer has four outcomes: a NotFound error, another error, success with an empty
  // reference, and a description file. The error must be ruled out before `*answer` is read.
  if (!answer) {
    if (answer.error().kind == ErrorKind::NotFound) {
      t.add(depth_of(ctx), TraceStep::Description, "no directory on the way up", display_path(dir));
    } else {
      t.add(depth_of(ctx), TraceStep::Description, "invalid", display_path(dir),
            answer.error().message);
    }
    return;
  }
  // Success with an empty reference: the directory was there, but no description file governs it.
  if (!*answer) {
    t.add(depth_of(ctx), TraceStep::Description, "none up to the root", display_path(dir));
    return;
  }
  std::string_view how = source == DescriptionSource::Read    ? "read"
                         : source == DescriptionSource::Stale ? "stale, read again"
                                                              : "cached";
  // Built from the directory of the file that was found, which can lie above the `dir` asked
  // about.
  t.add(depth_of(ctx), TraceStep::Description, how, display_path(join_path((*answer)->dir, name)));
}

void field(ResolveContext& ctx, const Resolver& r, bool exports, const DescriptionFile& desc,
           std::string_view key, const FieldMatch* match, std::span<const std::string> targets) {
  if (!ctx.trace->keeps_entries()) return;
  TraceStep step = exports ? TraceStep::Exports : TraceStep::Imports;
  std::string asked = asked_key(exports, key);
  if (!match) {
    ctx.trace->add(depth_of(ctx), step, "no key matched", std::move(asked),
                   "in " + display_path(desc.dir));
    return;
  }
  std::string detail = "key '" + matched_key(exports, key, *match) + "'";
  std::vector<std::string> tried;
  // The conditions are worked out from the matched value again, just for this text, so they must
  // be given the same condition names as the resolution itself.
  std::string chosen = chosen_conditions(*match->value, r.options().condition_names, tried);
  if (!chosen.empty()) detail += ", condition " + chosen;
  // A key can match and still lead nowhere, for instance when no condition applies; the outcome
  // then stays "matched" and the detail tells the difference.
  if (targets.empty()) {
    detail += ", no target";
  } else {
    detail += targets.size() == 1 ? ", target " : ", targets ";
    detail += listed(targets, false);
  }
  ctx.trace->add(depth_of(ctx), step, "matched", std::move(asked), std::move(detail));
}

void field_failed(ResolveContext& ctx, const Resolver& r, bool exports, const DescriptionFile& desc,
                  std::string_view key, const FieldMatch* match,
                  std::span<const std::string> targets) {
  // Stored even when no entries are kept. A later failure replaces an earlier one, so the summary
  // sees the last.
  ctx.trace->not_exported = field_failure(r, exports, desc, key, match, targets);
}

}  // namespace traced

// Call it once the resolution is over: the failure summary reads the facts gathered in `t` up to
// then. The closing entry has depth 0, whatever depth the last step had.
void finish_trace(Trace& t, const Resolver& r, std::string_view base_dir, std::string_view request,
                  const Result<ResolveResult>& answer) {
  if (!answer) {
    const Error& e = answer.error();
    t.add(0, TraceStep::Result, "failed", std::string(error_kind_name(e.kind)), e.message);
    t.set_summary(failure_summary(t, e, parse_request(request), base_dir, r.options().modules));
    return;
  }
  // Tested before the path is formatted, as an ignored request was mapped to nothing and is
  // reported by its own text.
  if (answer->ignored) {
    t.add(0, TraceStep::Result, "ignored", parse_request(request).display(), "mapped to nothing");
    t.set_summary("mapped to nothing");
    return;
  }
  std::string text;
  // `answer` is const, so a copy is handed over and the caller's result stays as it was.
  answer_text(ResolveResult(*answer), text);
  // Has to come before the entry, which moves `text` away.
  t.set_summary("found " + text);
  t.add(0, TraceStep::Result, "found", std::move(text));
}

std::string failure_reason(const Resolver& r, std::string_view base_dir, std::string_view request,
                           const Error& error) {
  // For these kinds the error, the request and the base are enough, so the second resolution is
  // spared.
  if (!summary_needs_walk(error.kind))
    return error_summary(error, parse_request(request), base_dir);
  Trace t{Trace::SummaryOnly{}};
  Result<ResolveResult> again = resolve(r, base_dir, request, {.trace = &t});
  // The file system can change between the two runs. If the second one succeeds or fails in
  // another way, the facts in `t` belong to a different outcome, and the first error is described
  // without them.
  if (again || again.error().kind != error.kind) return plain_summary(error);
  // Uses the second run's error, the one that the facts in `t` were gathered with.
  return failure_summary(t, again.error(), parse_request(request), base_dir, r.options().modules);
}

}  // namespace modpath
