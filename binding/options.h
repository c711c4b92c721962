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

// Puts the table of options on `exports` as `optionTable`, not enumerable (the enumerable
// properties are the functions): one {key, kind, flag, help} per option, in reading order.
Failure define_option_table(napi_env env, napi_value exports);

// An array of strings; `key` names it in messages.
Failure read_string_list(napi_env env, napi_value value, const char* key,
                         std::vector<std::string>& out);

}  // namespace modpath::binding
