// The exports step: a package's `exports` field decides what `pkg` and
// `pkg/sub` mean; when it applies it is the only authority.
#pragma once

#include "pipeline.h"

namespace modpath {

// The cheapest of the step's tests, which rules out most requests; the step
// itself makes the others.
bool exports_field_may_apply(const DescriptionFile* desc, const Request& request);

// Success, Error, NotFound, or Resolving with `info` unchanged where the
// field does not answer for the request.
ResolveState apply_exports_field(const Resolver& r, ResolveContext& ctx,
                                 const DescriptionFile& desc, ResolveInfo&& info);

}  // namespace modpath
