// The exports step: a package's `exports` field decides what `pkg` and
// `pkg/sub` mean; when it applies it is the only authority.
#pragma once

#include "pipeline.h"

namespace modpath {

// The cheapest of the step's tests, which rules out most requests. Whether
// the description file is the package the request names is the caller's
// test (module lookup's).
bool exports_field_may_apply(const DescriptionFile* desc, const Request& request);

// Success, Error, NotFound, or Resolving with `info` unchanged where the
// field does not answer for the request.
ResolveState apply_exports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile& desc, ResolveInfo&& info);

}  // namespace modpath
