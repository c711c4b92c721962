// Strict conversions of JavaScript values to C++ ones (strings and booleans, no coercion), and
// of the core's answers to JavaScript values.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binding_error.h"
#include "details.h"
#include "resolver.h"
#include "text_blocks.h"

namespace modpath::binding {

// A string argument read into a stack buffer when it is short (paths and requests nearly always
// are) and onto the heap otherwise; valid for as long as the object lives.
class StringArg {
 public:
  StringArg() = default;
  StringArg(const StringArg&) = delete;
  StringArg& operator=(const StringArg&) = delete;

  // `what` names the value in the message when it is not a string.
  Failure read(napi_env env, napi_value value, std::string_view what);
  std::string_view view() const { return {data_, size_}; }

 private:
  static constexpr size_t kInlineSize = 512;
  char inline_[kInlineSize];
  std::unique_ptr<char[]> heap_;
  const char* data_ = inline_;
  size_t size_ = 0;
};

// The message for a value that is not a string, naming it by `what` (e.g. "field `key`").
std::string not_a_string(std::string_view what);

// Reads a string value into `out`, whole.
Failure read_string(napi_env env, napi_value value, std::string& out, std::string_view what);

// Reads a string value onto the end of `blocks`; `out` views it there.
Failure read_string(napi_env env, napi_value value, TextBlocks& blocks, std::string_view& out,
                    std::string_view what);

Failure read_bool(napi_env env, napi_value value, bool& out, std::string_view what);

// A JavaScript string from UTF-8 bytes; `what` names it in the message on failure.
Failure make_string(napi_env env, std::string_view text, napi_value& out, std::string_view what);

// The same for bytes known to be ASCII, which need no decoding.
Failure make_ascii_string(napi_env env, std::string_view text, napi_value& out,
                          std::string_view what);

Failure set_property(napi_env env, napi_value object, const char* key, napi_value value);
Failure set_bool(napi_env env, napi_value object, const char* key, bool flag);
Failure set_string(napi_env env, napi_value object, const char* key, std::string_view text);
// `text`, or null when it is not `present`.
Failure set_string_or_null(napi_env env, napi_value object, const char* key, std::string_view text,
                           bool present);
Failure get_null(napi_env env, napi_value& out);

// An array of strings.
Failure string_array(napi_env env, const std::vector<std::string>& list, napi_value& out);

// loadSideEffects' object: `pkgFilePath` and at most one of `boolVal` and `arrayVal`.
Failure side_effects_object(napi_env env, const SideEffectsAnswer& answer, napi_value& out);

// A failure as a plain object, for the calls that do not throw: what the Error would carry
// (`kind`, `message`, `request`, `baseDir`, `packageJsonPath` when the failure is about a
// package, and `reason`) without the stack an Error captures when it is made, which is most of a
// warm failure's cost. Fields added later go after these, so that every such object keeps one
// shape.
Failure failure_object(napi_env env, const Error& error, std::string_view request,
                       std::string_view base_dir, napi_value& out);
// The same from the failure's texts where they are (a kept failure's in the answer memo).
Failure failure_object(napi_env env, const KeptFailure& error, std::string_view request,
                       std::string_view base_dir, napi_value& out);

// The `packageJson` objects made for a handle's answers, by their fields: one frozen object for
// every answer with the same fields, so that an answer makes no object of its own. Held until the
// handle goes or its cache is purged (drop_package_objects).
struct PackedHash {
  using is_transparent = void;  // looked up by a view, with no string made
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using PackageObjects = std::unordered_map<std::string, napi_ref, PackedHash, std::equal_to<>>;
void drop_package_objects(napi_env env, PackageObjects& objects);

// resolveForBundler's object, one shape for every answer: `path` (null when ignored), `query`,
// `fragment`, `moduleType` (null when there is no file), `sideEffects`, `builtin`, `ignored`,
// `packageJson` (the governing description file's fields a bundler reads, or null).
Failure bundler_object(napi_env env, const BundlerAnswer& answer, PackageObjects* packages,
                       napi_value& out);
// That object's `packageJson` alone, for the short answer that leaves the rest to JavaScript.
Failure bundler_package(napi_env env, const BundlerAnswer& answer, PackageObjects* packages,
                        napi_value& out);

// resolveDetailed's object. Ignored: `{ ignored: true }`. Found: every field, in one order, the
// last `packageJson` as resolveForBundler has it.
Failure detailed_object(napi_env env, const DetailedResult& result, PackageObjects* packages,
                        napi_value& out);

}  // namespace modpath::binding
