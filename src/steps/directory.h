// The directory step: a directory's main fields, then its main files.
#pragma once

#include "pipeline.h"

namespace modpath {

// Success, NotFound or Error.
ResolveState resolve_as_directory(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

}  // namespace modpath
