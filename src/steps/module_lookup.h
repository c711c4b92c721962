// Module lookup: bare and `#` requests in node_modules, from the base
// directory up to the root.
#pragma once

#include "pipeline.h"

namespace modpath {

// Success or Error, or NotFound when no level has the package.
ResolveState resolve_as_module(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

}  // namespace modpath
