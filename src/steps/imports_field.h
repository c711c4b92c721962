// The imports step: `#` requests resolve through the `imports` field of the
// governing package.json, rewritten into the first target of the mapping.
#pragma once

#include "pipeline.h"

namespace modpath {

bool imports_field_applies(const DescriptionFile* desc, const Request& request);

// Success, Error, NotFound, or Resolving with the rewritten request.
ResolveState apply_imports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile& desc, ResolveInfo&& info);

}  // namespace modpath
