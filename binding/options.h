// Reading the options object of `create` and `createWithExternalCache` into ResolverOptions.
#pragma once

#include <string>
#include <vector>

#include "binding_error.h"
#include "resolver_options.h"

namespace modpath::binding {

// Reads the option keys in their fixed order, strictly typed; the first bad value ends the
// reading. `out` starts from the defaults, and every given value replaces one whole.
Failure read_options(napi_env env, napi_value options, ResolverOptions& out);

// The options a call may give, each changing the resolver's own for that call.
inline constexpr const char* kCallOptionKeys[] = {"conditionNames", "extensions", "mainFields",
                                                  "fullySpecified"};
// The call option saying the base argument is the importing file, not its directory.
inline constexpr const char kBaseIsFile[] = "baseIsFile";
inline constexpr const char kPlainFailures[] = "plainFailures";

// Reads a call's options object over `out` (a copy of the resolver's options): the keys above
// only, each typed as `create` types it; an unknown key fails, naming the known ones. Bit i of
// `given` says kCallOptionKeys[i] was given.
Failure read_call_options(napi_env env, napi_value object, ResolverOptions& out, unsigned& given,
                          bool& base_is_file);

// Puts the table of options on `exports` as `optionTable`, not enumerable (the enumerable
// properties are the functions): one {key, kind, flag, help} per option, in reading order.
Failure define_option_table(napi_env env, napi_value exports);

// An array of strings; `key` names it in messages.
Failure read_string_list(napi_env env, napi_value value, const char* key,
                         std::vector<std::string>& out);

}  // namespace modpath::binding
