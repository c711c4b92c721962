// The browser step: the object form of a package's `browser` field replaces
// a request, or maps it to nothing.
#pragma once

#include "pipeline.h"

namespace modpath {

// False for most packages, which callers then do not run the step for.
bool browser_field_applies(const Resolver& r, const DescriptionFile* desc);

// Success, a failure that ends the call, or Resolving with `info` unchanged.
ResolveState apply_browser_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile& desc, ResolveInfo&& info);

}  // namespace modpath
