// The one failure value of the core: a kind that callers branch on and the
// message users read, and the result type every layer answers.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace modpath {

enum class ErrorKind : uint8_t {
  // Nothing was found (the request, or no existing directory on the way up).
  NotFound,
  // A package's exports or imports field has no target for the request.
  NotExported,
  // A target of an exports or imports field cannot be used as written.
  InvalidPackageTarget,
  // A description file that cannot be parsed, or a field in it of the wrong shape.
  InvalidPackageConfig,
  // A request that no package field can answer (`#`, `#/x`, a trailing `/`).
  InvalidRequest,
  // A tsconfig file that cannot be parsed, or an extends chain that cannot be followed.
  InvalidTsconfig,
  // Text that is not JSON (the message says where).
  InvalidJson,
  // Rewrites that lead back to a request still being resolved.
  RewriteCycle,
  // A chain of rewrites deeper than the limit.
  TooManyRewrites,
  // Nothing was found but what the `restrictions` option refuses.
  Restricted,
  // A `restrictions` pattern that cannot be used.
  InvalidRestriction,
  // The file system refused a question (a file that cannot be read, a final path).
  Io,
  // A broken invariant of the core itself.
  Internal,
  // A URL of a scheme that names no file (http:, data:, node: without built-ins) that nothing
  // (no alias, no fallback) answered.
  UnsupportedScheme,
  // A bare request that the project's Plug'n'Play data does not allow from where it is made: a
  // dependency the issuer does not declare, or a peer dependency no ancestor provides.
  UndeclaredDependency,
  // Plug'n'Play data that cannot be read or has the wrong shape, or none where `pnp` is on.
  InvalidPnpData,
};

// The name callers see, as the enumerator is written.
std::string_view error_kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::NotFound;
  std::string message;
  // The description file the failure is about, when one is: the package
  // whose exports or imports gave no target, or the file that is broken.
  std::string package_json{};
  // Why, in one line, as a traced resolve's summary says it: set only where a
  // failure is reported (failure_reason in trace.h), never on the way.
  std::string reason{};

  // Failures that end the whole resolve call, whichever step sees them: no
  // step may drop them and try the next candidate.
  bool ends_call() const {
    return kind == ErrorKind::RewriteCycle || kind == ErrorKind::TooManyRewrites;
  }
  bool operator==(const Error&) const = default;
};

// A value or an Error. Cheap on success: the error's string is built only on
// the failure path.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, Error> v_;
};

// Success with nothing to hand back.
struct Ok {};
using Status = Result<Ok>;

inline Error make_error(ErrorKind kind, std::string message) {
  return Error{kind, std::move(message), {}};
}

}  // namespace modpath
