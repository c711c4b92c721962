// Requests as written in an import or require: split into target, query and
// fragment, with the kind of the target deciding the pipeline's road.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modpath {

// The order matters: Internal and above go to module lookup.
enum class PathKind : uint8_t {
  Relative = 0,
  AbsoluteWin = 1,
  AbsolutePosix = 2,
  Internal = 3,
  Normal = 4
};

PathKind classify_target(std::string_view target);

struct Request {
  std::string target;
  std::string query;     // empty or starting with '?'
  std::string fragment;  // empty or starting with '#'
  PathKind kind = PathKind::Relative;

  // Same query and fragment, new target, kind computed again.
  Request with_target(std::string new_target) const {
    Request r;
    r.kind = classify_target(new_target);
    r.target = std::move(new_target);
    r.query = query;
    r.fragment = fragment;
    return r;
  }

  // The same in place, without copying query and fragment.
  void set_target(std::string new_target) {
    kind = classify_target(new_target);
    target = std::move(new_target);
  }

  // Target, query and fragment one after the other: the request as written.
  std::string display() const { return target + query + fragment; }
  bool operator==(const Request&) const = default;
};

Request parse_request(std::string_view text);

// The package a bare target names: `pkg/sub` -> `pkg`, `@scope/pkg/sub` ->
// `@scope/pkg`; only '/' separates.
inline std::string_view package_name(std::string_view target) {
  size_t slash = target.find('/');
  if (!target.empty() && target[0] == '@' && slash != std::string_view::npos)
    slash = target.find('/', slash + 1);
  return target.substr(0, slash);
}

}  // namespace modpath
