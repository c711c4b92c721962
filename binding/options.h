// Reading the options object of `create` and `createWithExternalCache` into ResolverOptions.
#pragma once

#include "binding_error.h"
#include "resolver.h"

namespace modpath::binding {

// Reads the twelve keys in their fixed order, strictly typed; the first bad value ends the
// reading. `out` starts from the defaults, and every given value replaces one whole.
Failure read_options(napi_env env, napi_value options, ResolverOptions& out);

}  // namespace modpath::binding
