// The resolve pipeline's shared vocabulary: what each step receives and
// answers, the per-call context, and the steps themselves.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "file_facts.h"
#include "request.h"
#include "resolver.h"

namespace modpath {

// A base path and the request relative to it.
struct ResolveInfo {
  std::string path;
  Request request;
};

// The path a ResolveInfo denotes: its path, joined with the target unless the
// target is empty or ".".
std::string resolved_path(const ResolveInfo& info);
// The same, written over `out`.
void resolved_path_into(const ResolveInfo& info, std::string& out);

// "Resolve '{request}' failed in '{path}'", optionally with a reason after it.
std::string failure_message(const ResolveInfo& info, std::string_view reason = {});

enum class StateKind : uint8_t {
  Success,    // finished: a resource (`info`) or an ignored request
  Resolving,  // not decided here: go on with `info`
  NotFound,   // nothing here; module lookup goes on with the parent directory
  Error,      // failed with `message`
};

struct ResolveState {
  StateKind kind;
  bool ignored = false;  // Success: the request maps to nothing
  // Error: a rewrite loop or limit; no step may drop it and try on.
  bool fatal = false;
  ResolveInfo info;
  std::string message;

  // Each takes the info over, or copies one still in use: a step hands most
  // requests on unchanged, and every move of one moves its four strings.
  static ResolveState resource(ResolveInfo&& info) {
    return {StateKind::Success, false, false, std::move(info), {}};
  }
  static ResolveState resource(const ResolveInfo& info) { return resource(ResolveInfo(info)); }
  static ResolveState ignored_result() { return {StateKind::Success, true, false, {}, {}}; }
  static ResolveState resolving(ResolveInfo&& info) {
    return {StateKind::Resolving, false, false, std::move(info), {}};
  }
  static ResolveState resolving(const ResolveInfo& info) { return resolving(ResolveInfo(info)); }
  static ResolveState not_found(ResolveInfo&& info) {
    return {StateKind::NotFound, false, false, std::move(info), {}};
  }
  static ResolveState not_found(const ResolveInfo& info) { return not_found(ResolveInfo(info)); }
  static ResolveState error(std::string message, ResolveInfo&& info) {
    return {StateKind::Error, false, false, std::move(info), std::move(message)};
  }
  static ResolveState error(std::string message, const ResolveInfo& info) {
    return error(std::move(message), ResolveInfo(info));
  }
  static ResolveState fatal_error(std::string message, ResolveInfo&& info) {
    return {StateKind::Error, false, true, std::move(info), std::move(message)};
  }
  static ResolveState fatal_error(std::string message, const ResolveInfo& info) {
    return fatal_error(std::move(message), ResolveInfo(info));
  }

  bool is_success() const { return kind == StateKind::Success; }
  bool is_resolving() const { return kind == StateKind::Resolving; }
  bool is_not_found() const { return kind == StateKind::NotFound; }
  // A failure that ends the whole resolve call, whoever sees it.
  bool is_fatal() const { return kind == StateKind::Error && fatal; }
};

// How a request reached resolve_inner; decides what a loop means.
enum class Via : uint8_t {
  Start,
  Alias,
  PreferRelative,
  MainField,
  Browser,
  Exports,
  Imports,
  Extends,
  Tsconfig
};

// One per top-level call, shared by its recursive calls: the chain of active
// resolve_inner frames, to end loops with an error instead of a stack overflow.
struct ResolveContext {
  struct Frame {
    const ResolveInfo* info;
    Via via;
  };
  std::vector<Frame> chain;
  int calls = 0;
  CallMemo memo;
  // Buffers of steps that may resolve again while they hold one; see
  // ScratchString.
  std::vector<std::string> spare_strings;

  // Back to the state of a new context, keeping buffers; false when they are
  // too large to keep.
  bool clear() {
    chain.clear();
    calls = 0;
    return memo.clear() && chain.capacity() <= kMaxDepth &&
           spare_strings.size() <= kMaxSpareStrings;
  }

  // Rewrites nest at most this deep; a deeper chain is reported as a loop.
  static constexpr size_t kMaxDepth = 256;
  // Work budget for one top-level call, against rewrite sets that branch.
  static constexpr int kMaxCalls = 20000;
  static constexpr size_t kMaxSpareStrings = 64;
};

// An empty string taken from the context's spares and given back with its
// capacity, so that a step run at every level allocates its buffers once
// per thread, not once per call. Nested steps each take their own.
class ScratchString {
 public:
  explicit ScratchString(ResolveContext& ctx) : ctx_(ctx) {
    if (!ctx_.spare_strings.empty()) {
      s_ = std::move(ctx_.spare_strings.back());
      ctx_.spare_strings.pop_back();
    }
  }
  ~ScratchString() {
    if (s_.capacity() > kMaxKept) return;
    s_.clear();
    ctx_.spare_strings.push_back(std::move(s_));
  }
  ScratchString(const ScratchString&) = delete;
  ScratchString& operator=(const ScratchString&) = delete;
  std::string& operator*() { return s_; }

 private:
  static constexpr size_t kMaxKept = 4096;
  ResolveContext& ctx_;
  std::string s_;
};

// A context for one top-level call, taken from a per-thread pool so that its
// buffers are allocated once per thread rather than once per call.
class ContextLease {
 public:
  ContextLease();
  ~ContextLease();
  ContextLease(const ContextLease&) = delete;
  ContextLease& operator=(const ContextLease&) = delete;
  ResolveContext& operator*() { return *ctx_; }

 private:
  std::unique_ptr<ResolveContext> ctx_;
};

// The full pipeline for one request: always Success or Error, never
// Resolving or NotFound.
ResolveState resolve_inner(const Resolver& r, ResolveContext& ctx, ResolveInfo info, Via via);

// The file step: the resolved path bare (unless extensions are enforced) and
// with each extension. Success or Resolving with `info` unchanged.
ResolveState resolve_as_file(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

// The directory step: main fields, then main files. Success, NotFound or Error.
ResolveState resolve_as_directory(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

// Module lookup in node_modules from info.path up to the root.
ResolveState resolve_as_module(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

// A Success, or nothing (go on with the request unchanged).
std::optional<ResolveState> apply_alias(const Resolver& r, ResolveContext& ctx,
                                        const ResolveInfo& info);

using DescriptionRef = std::shared_ptr<const DescriptionFile>;

ResolveState apply_browser_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile* desc, ResolveInfo&& info);
ResolveState apply_exports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile* desc, ResolveInfo&& info);
ResolveState apply_imports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile* desc, ResolveInfo&& info);

// Whether each of these steps can do anything but hand the request on
// unchanged; false for most requests, and the callers then skip the step
// rather than move the request through it. The exports test is only the
// first of that step's own.
bool browser_field_applies(const Resolver& r, const DescriptionFile* desc);
bool exports_field_may_apply(const DescriptionFile* desc, const Request& request);
bool imports_field_applies(const DescriptionFile* desc, const Request& request);

}  // namespace modpath
