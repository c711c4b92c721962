// The directory step: a directory's main fields, then its main files.
#pragma once

#include "pipeline.h"

namespace modpath {

// Success, NotFound or Error. With resolve_to_context, the directory is the
// answer.
ResolveState resolve_as_directory(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

}  // namespace modpath
