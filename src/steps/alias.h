// The alias step: configured prefix rewrites of a request, first success wins.
#pragma once

#include <optional>

#include "pipeline.h"

namespace modpath {

// Aliases are the project's own: they do not apply inside node_modules,
// unless asked to.
bool alias_applies(const Resolver& r, const ResolveInfo& info);

// A Success or a failure that ends the call, or nothing (go on with the
// request unchanged).
std::optional<ResolveState> apply_alias(const Resolver& r, ResolveContext& ctx,
                                        const ResolveInfo& info);

// The same with the fallback entries, for a request that was not found.
std::optional<ResolveState> apply_fallback(const Resolver& r, ResolveContext& ctx,
                                           const ResolveInfo& info);

}  // namespace modpath
