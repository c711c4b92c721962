#include "trace.h"

#include <algorithm>
#include <utility>

#include "description/record.h"
#include "details.h"
#include "field/target.h"
#include "path.h"
#include "pipeline.h"

namespace modpath {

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
  entries_.push_back({depth, step, outcome, std::move(subject), std::move(detail)});
}

void Trace::candidate(std::string_view path) {
  if (std::find(candidates_.begin(), candidates_.end(), path) == candidates_.end())
    candidates_.emplace_back(path);
}

namespace {

// A summary line stays one line a reader takes in: long lists are cut.
constexpr size_t kListed = 10;

std::string listed(const std::vector<std::string>& items, bool quote) {
  std::string out;
  size_t n = std::min(items.size(), kListed);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    if (quote) out += '\'';
    out += items[i];
    if (quote) out += '\'';
  }
  if (items.size() > n) out += ", … (" + std::to_string(items.size() - n) + " more)";
  return out;
}

uint32_t depth_of(const ResolveContext& ctx) {
  return static_cast<uint32_t>(ctx.chain.size());
}

// The request's key as the field would write it: ".", "./sub", "#name".
std::string asked_key(bool exports, std::string_view key) {
  std::string out;
  if (exports && key.empty()) return ".";
  out.reserve(key.size() + 2);
  out.append(exports ? "./" : "#");
  out.append(key);
  return out;
}

std::string request_text(const Request& req) {
  std::string s = req.target;
  s += req.query;
  s += req.fragment;
  return s;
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
  }
  return "";
}

std::string_view file_kind(const fs::FileInfo& info) {
  if (info.is_file()) return "file";
  if (info.is_dir()) return "directory";
  if (info.exists()) return "other";
  return "missing";
}

std::string sorted_names(const StringSet& names) {
  std::vector<std::string> list(names.begin(), names.end());
  std::sort(list.begin(), list.end());
  std::string out;
  for (const std::string& n : list) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Keys gathered each once, one past what is listed, so that a cut list says
// it was cut.
class KeyList {
 public:
  bool full() const { return keys_.size() > kListed; }
  void add(std::string key) {
    if (!full() && std::find(keys_.begin(), keys_.end(), key) == keys_.end())
      keys_.push_back(std::move(key));
  }
  std::vector<std::string> take() { return std::move(keys_); }

 private:
  std::vector<std::string> keys_;
};

// The keys that end at `node`, whose keys all start with `prefix`.
void node_keys(const FieldTreeNode& node, bool exports, const std::string& prefix, KeyList& out) {
  const std::string lead = exports ? "./" : "#";
  for (const auto& f : node.files) {
    if (out.full()) return;
    out.add(exports && prefix.empty() && f.key.empty() ? std::string(".") : lead + prefix + f.key);
  }
  if (node.folder_target) out.add(lead + prefix);
  if (node.patterns) {
    for (const auto& p : *node.patterns) {
      if (out.full()) return;
      out.add(lead + prefix + p.key + "*");
    }
  }
  if (!node.trailer_patterns) return;
  for (const TrailerPattern& p : *node.trailer_patterns) {
    if (out.full()) return;
    out.add(lead + prefix + p.prefix + "*" + p.trailer);
  }
}

// The keys of a field tree as written in the file ("./a/*", "#b"). A stack,
// not recursion: a tree is as deep as its longest key.
std::vector<std::string> field_keys(const FieldTreeNode& root, bool exports) {
  KeyList keys;
  std::vector<std::pair<const FieldTreeNode*, std::string>> stack{{&root, ""}};
  while (!stack.empty() && !keys.full()) {
    auto [node, prefix] = std::move(stack.back());
    stack.pop_back();
    node_keys(*node, exports, prefix, keys);
    if (!node->children) continue;
    const auto& children = node->children->entries();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.emplace_back(&it->value, prefix + it->key + "/");
  }
  return keys.take();
}

// The key of the field that matched, as written: the request's own key for
// an exact match, its part before the captured text for the others.
std::string matched_key(bool exports, std::string_view key, const FieldMatch& match) {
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

constexpr int kMaxShownNesting = 32;

// The conditions the choice went through to reach a value ("import > node"),
// as the resolver chooses; empty when the value is no conditions object.
// `tried` receives the keys of the maps looked at when nothing applies.
std::string chosen_conditions(const MappingValue& value, const StringSet& names,
                              std::vector<std::string>& tried, int nesting = 0) {
  if (!value.is_conditions() || nesting > kMaxShownNesting) return {};
  for (const Condition& c : value.conditions()) {
    bool applies = c.first == "default" || names.contains(std::string_view(c.first));
    if (nesting == 0) tried.push_back(c.first);
    if (!applies) continue;
    if (!c.second.is_conditions()) return "'" + c.first + "'";
    std::string inner = chosen_conditions(c.second, names, tried, nesting + 1);
    if (!inner.empty()) return "'" + c.first + "' > " + inner;
  }
  return {};
}

}  // namespace

void trace_resolve(ResolveContext& ctx, const ResolveInfo& info, Via via) {
  if (info.request.target.empty() && info.request.query.empty() && info.request.fragment.empty()) {
    ctx.trace->add(depth_of(ctx), TraceStep::Resolve, via_name(via), display_path(info.path));
    return;
  }
  ctx.trace->add(depth_of(ctx), TraceStep::Resolve, via_name(via), request_text(info.request),
                 "in " + display_path(info.path));
}

void trace_loop(ResolveContext& ctx, const ResolveInfo& info, const Error& error) {
  // A long chain shows its start and its end, so the summary stays a line.
  constexpr size_t kHead = 4, kTail = 3;
  std::string chain;
  const size_t n = ctx.chain.size();
  for (size_t i = 0; i < n; ++i) {
    if (n > kHead + kTail && i == kHead) {
      chain += "… (" + std::to_string(n - kHead - kTail) + " more) -> ";
      i = n - kTail - 1;
      continue;
    }
    std::string text = request_text(ctx.chain[i].info->request);
    if (text.empty()) text = display_path(ctx.chain[i].info->path);
    chain += text;
    chain += " -> ";
  }
  chain += request_text(info.request);
  std::string_view outcome = error.kind == ErrorKind::RewriteCycle      ? "rewrite cycle"
                             : error.kind == ErrorKind::TooManyRewrites ? "too many rewrites"
                                                                        : "leads back to itself";
  ctx.trace->add(depth_of(ctx), TraceStep::Loop, outcome, request_text(info.request), chain);
  ctx.trace->loop = std::move(chain);
}

void trace_test(ResolveContext& ctx, TraceStep step, std::string_view path,
                const fs::FileInfo& info) {
  Trace& t = *ctx.trace;
  t.add(depth_of(ctx), step, file_kind(info), display_path(path));
  if (step == TraceStep::File) t.candidate(display_path(path));
  if (step == TraceStep::NodeModules && info.is_dir()) t.node_modules.push_back(display_path(path));
  if (step == TraceStep::Package && info.is_dir()) t.package_found = true;
}

void trace_note(ResolveContext& ctx, TraceStep step, std::string_view outcome, std::string subject,
                std::string detail) {
  ctx.trace->add(depth_of(ctx), step, outcome, std::move(subject), std::move(detail));
}

void trace_description(ResolveContext& ctx, std::string_view dir, std::string_view name,
                       const Result<DescriptionRef>& answer, DescriptionSource source) {
  Trace& t = *ctx.trace;
  if (!answer) {
    if (answer.error().kind == ErrorKind::NotFound) {
      t.add(depth_of(ctx), TraceStep::Description, "no directory on the way up", display_path(dir));
    } else {
      t.add(depth_of(ctx), TraceStep::Description, "invalid", display_path(dir),
            answer.error().message);
    }
    return;
  }
  if (!*answer) {
    t.add(depth_of(ctx), TraceStep::Description, "none up to the root", display_path(dir));
    return;
  }
  std::string_view how = source == DescriptionSource::Read    ? "read"
                         : source == DescriptionSource::Stale ? "stale, read again"
                                                              : "cached";
  t.add(depth_of(ctx), TraceStep::Description, how, display_path(join_path((*answer)->dir, name)));
}

void trace_field(ResolveContext& ctx, const Resolver& r, bool exports, const DescriptionFile& desc,
                 std::string_view key, const FieldMatch* match,
                 const std::vector<std::string>& targets) {
  TraceStep step = exports ? TraceStep::Exports : TraceStep::Imports;
  std::string asked = asked_key(exports, key);
  if (!match) {
    ctx.trace->add(depth_of(ctx), step, "no key matched", std::move(asked),
                   "in " + display_path(desc.dir));
    return;
  }
  std::string detail = "key '" + matched_key(exports, key, *match) + "'";
  std::vector<std::string> tried;
  std::string chosen = chosen_conditions(*match->value, r.options().condition_names, tried);
  if (!chosen.empty()) detail += ", condition " + chosen;
  if (targets.empty()) {
    detail += ", no target";
  } else {
    detail += targets.size() == 1 ? ", target " : ", targets ";
    detail += listed(targets, false);
  }
  ctx.trace->add(depth_of(ctx), step, "matched", std::move(asked), std::move(detail));
}

namespace {

// No key matched: the keys there are.
std::string keys_reason(const DescriptionFile& desc, bool exports) {
  const std::shared_ptr<const FieldTreeNode>& tree = exports ? desc.exports : desc.imports;
  std::vector<std::string> keys = tree ? field_keys(*tree, exports) : std::vector<std::string>{};
  if (keys.empty()) return "the field has no keys";
  std::string why = keys.size() == 1 ? "the key was " : "the keys were ";
  bool cut = keys.size() > kListed;
  if (cut) keys.resize(kListed);
  why += listed(keys, true);
  if (cut) why += ", …";
  return why;
}

// A key matched but gave no target under the resolver's conditions.
std::string conditions_reason(const Resolver& r, const std::string& asked, const MappingValue& v) {
  if (v.is_array() && v.array().empty()) return "'" + asked + "' is mapped to null";
  std::vector<std::string> tried;
  // Nothing was chosen; only the keys looked at are wanted.
  (void)chosen_conditions(v, r.options().condition_names, tried);
  std::string why = "'" + asked + "' has no target for the conditions " +
                    sorted_names(r.options().condition_names);
  if (!tried.empty()) why += " (its conditions were " + listed(tried, true) + ")";
  return why;
}

// Targets there were, but none is a file inside the package.
std::string targets_reason(const DescriptionFile& desc, const std::string& asked,
                           const std::vector<std::string>& targets) {
  std::vector<std::string> files;
  files.reserve(targets.size());
  for (const std::string& target : targets)
    files.push_back(display_path(resolved_path(ResolveInfo{desc.dir, parse_request(target)})));
  return "no file among the targets of '" + asked + "': " + listed(files, false);
}

}  // namespace

void trace_field_failed(ResolveContext& ctx, const Resolver& r, bool exports,
                        const DescriptionFile& desc, std::string_view key, const FieldMatch* match,
                        const std::vector<std::string>& targets) {
  std::string asked = asked_key(exports, key);
  std::string why = exports ? "not exported: " : "not imported: ";
  if (!targets.empty())
    why += targets_reason(desc, asked, targets);
  else if (match)
    why += conditions_reason(r, asked, *match->value);
  else
    why += keys_reason(desc, exports);
  ctx.trace->not_exported = std::move(why);
}

namespace {

std::string_view kind_words(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return "not found";
    case ErrorKind::NotExported:
      return "not exported";
    case ErrorKind::InvalidPackageTarget:
      return "invalid package target";
    case ErrorKind::InvalidPackageConfig:
      return "invalid package config";
    case ErrorKind::InvalidRequest:
      return "invalid request";
    case ErrorKind::InvalidTsconfig:
      return "invalid tsconfig";
    case ErrorKind::InvalidJson:
      return "invalid JSON";
    case ErrorKind::RewriteCycle:
      return "rewrite cycle";
    case ErrorKind::TooManyRewrites:
      return "too many rewrites";
    case ErrorKind::Io:
      return "file system";
    case ErrorKind::Internal:
      return "internal error";
  }
  return "failed";
}

std::string failure_summary(const Trace& t, const Error& error, const Request& request,
                            std::string_view base_dir, const std::vector<std::string>& modules) {
  switch (error.kind) {
    case ErrorKind::NotFound: {
      bool bare = request.kind == PathKind::Normal;
      if (bare && !t.package_found) {
        std::string name(package_name(request.target));
        if (modules.empty()) return "no package '" + name + "': `modules` is empty";
        if (t.node_modules.empty()) {
          std::string dirs;
          for (const std::string& m : modules)
            dirs += (dirs.empty() ? "" : " or ") + display_path(m);
          return "no package '" + name + "': no " + dirs + " directory from " +
                 display_path(base_dir) + " up";
        }
        return "no package '" + name + "' in: " + listed(t.node_modules, false);
      }
      if (!t.candidates().empty()) return "no file among: " + listed(t.candidates(), false);
      return "not found: " + error.message;
    }
    case ErrorKind::NotExported:
      if (!t.not_exported.empty()) return t.not_exported;
      break;
    case ErrorKind::RewriteCycle:
    case ErrorKind::TooManyRewrites:
      if (!t.loop.empty()) return std::string(kind_words(error.kind)) + ": " + t.loop;
      break;
    default:
      break;
  }
  return std::string(kind_words(error.kind)) + ": " + error.message;
}

void finish_trace(Trace& t, const Result<ResolveResult>& result, const Request& request,
                  std::string_view base_dir, const std::vector<std::string>& modules) {
  if (!result) {
    const Error& e = result.error();
    t.add(0, TraceStep::Result, "failed", std::string(error_kind_name(e.kind)), e.message);
    t.set_summary(failure_summary(t, e, request, base_dir, modules));
    return;
  }
  if (result->ignored) {
    t.add(0, TraceStep::Result, "ignored", request_text(request), "mapped to nothing");
    t.set_summary("mapped to nothing");
    return;
  }
  std::string answer = result->path + result->query + result->fragment;
  t.add(0, TraceStep::Result, "found", answer);
  t.set_summary("found " + answer);
}

}  // namespace

TracedResolve resolve_with_trace(const Resolver& r, std::string_view base_dir,
                                 std::string_view request) {
  TracedResolve out;
  Request parsed = parse_request(request);
  if (std::optional<std::string> name = builtin_answer(r.options(), request)) {
    out.trace.add(0, TraceStep::Builtin, "built-in", std::string(request), *name);
    out.result = ResolveResult{false, std::move(*name), {}, {}};
  } else {
    out.result = resolve_traced(r, base_dir, request, out.trace);
  }
  finish_trace(out.trace, out.result, parsed, base_dir, r.options().modules);
  return out;
}

}  // namespace modpath
