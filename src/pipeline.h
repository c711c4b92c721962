// The resolve pipeline's shared vocabulary: what each step receives and
// answers, the inner dispatcher, the file step and the one function that
// runs a package's steps in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "context.h"
#include "error.h"
#include "request.h"

namespace modpath {

class Resolver;
struct DescriptionFile;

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
  // Nothing here; module lookup goes on with the parent directory. Carries
  // no message: most are dropped by a caller trying its next candidate, and
  // the call as asked formats the one users see (not_found_error).
  NotFound,
  Error,  // failed with `error`
};

struct ResolveState {
  StateKind kind;
  bool ignored = false;  // Success: the request maps to nothing
  ResolveInfo info;
  Error error;

  // Each takes the info over, or copies one still in use: a step hands most
  // requests on unchanged, and every move of one moves its four strings.
  static ResolveState resource(ResolveInfo&& info) {
    return {StateKind::Success, false, std::move(info), {}};
  }
  static ResolveState resource(const ResolveInfo& info) { return resource(ResolveInfo(info)); }
  static ResolveState ignored_result() { return {StateKind::Success, true, {}, {}}; }
  static ResolveState resolving(ResolveInfo&& info) {
    return {StateKind::Resolving, false, std::move(info), {}};
  }
  static ResolveState resolving(const ResolveInfo& info) { return resolving(ResolveInfo(info)); }
  static ResolveState not_found(ResolveInfo&& info) {
    return {StateKind::NotFound, false, std::move(info), {}};
  }
  static ResolveState not_found(const ResolveInfo& info) { return not_found(ResolveInfo(info)); }
  static ResolveState failure(Error error, ResolveInfo&& info) {
    return {StateKind::Error, false, std::move(info), std::move(error)};
  }
  static ResolveState failure(Error error, const ResolveInfo& info) {
    return failure(std::move(error), ResolveInfo(info));
  }
  static ResolveState failure(ErrorKind kind, std::string message, ResolveInfo&& info) {
    return failure(Error{kind, std::move(message)}, std::move(info));
  }
  static ResolveState failure(ErrorKind kind, std::string message, const ResolveInfo& info) {
    return failure(Error{kind, std::move(message)}, ResolveInfo(info));
  }

  bool is_success() const { return kind == StateKind::Success; }
  bool is_resolving() const { return kind == StateKind::Resolving; }
  bool is_not_found() const { return kind == StateKind::NotFound; }
  // A failure that ends the whole resolve call, whoever sees it.
  bool is_fatal() const { return kind == StateKind::Error && error.ends_call(); }
};

// "Resolve '{request}' failed in '{path}'": the error of a call that found
// nothing, made once by the call as asked.
Error not_found_error(const ResolveInfo& info);

// The full pipeline for one request: Success, Error, or NotFound when
// nothing was found; never Resolving.
ResolveState resolve_inner(const Resolver& r, ResolveContext& ctx, const ResolveInfo& info,
                           Via via);

// The file step: the resolved path bare (unless extensions are enforced) and
// with each extension; or, for a path ending in an aliased extension, with
// each of that extension's aliases in its place. Success or Resolving with
// `info` unchanged.
ResolveState resolve_as_file(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

// The same for a fully specified request: the resolved path itself (or, for an aliased
// extension, its aliases), never another extension.
ResolveState resolve_as_written(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

// Whether the file step could take `path` as written: a file, or, for an
// aliased extension, a file with one of its aliases in its place.
bool is_file_as_written(const Resolver& r, ResolveContext& ctx, std::string_view path);

// A failure of a package's own fields (no target, a broken one) names that
// package's description file, unless a package deeper down named its own.
void name_package_of_failure(const Resolver& r, const DescriptionFile& desc, ResolveState& state);

// The steps a description file's package takes a request through, in this
// order; each runs only where it applies, and the first that decides ends
// the run.
enum PackageStep : uint8_t {
  kExportsStep = 1 << 0,
  kImportsStep = 1 << 1,
  // A bare request inside the package directory becomes `./request` before
  // the browser step.
  kIntoPackage = 1 << 2,
  kBrowserStep = 1 << 3,
  // By the kind of the request as it is then: a bare or `#` request goes
  // to module lookup, any other to the file and then the directory step.
  kByKind = 1 << 4,
  kFileStep = 1 << 5,
  kDirectoryStep = 1 << 6,
  // With kByKind, a path request is the file it names or nothing: no
  // extensions, no directory (fullySpecified).
  kAsWritten = 1 << 7,
};

ResolveState run_package_steps(const Resolver& r, ResolveContext& ctx, const DescriptionFile* desc,
                               ResolveInfo&& info, unsigned steps);

}  // namespace modpath
