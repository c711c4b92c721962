// Module lookup: bare and `#` requests in the module directories of the
// `modules` option (node_modules by default), named ones from the base
// directory up to the root, absolute ones as they are.
#pragma once

#include "pipeline.h"

namespace modpath {

// Success or Error, or NotFound when no level has the package.
ResolveState resolve_as_module(const Resolver& r, ResolveContext& ctx, ResolveInfo&& info);

// Whether a component of `path` is one of the names of `modules`: a request
// made from there comes from an installed package (absolute entries are a
// project's own directories, so they do not count).
bool is_in_module_directory(const Resolver& r, std::string_view path);

// The first name of `modules` (absolute entries skipped), or null.
const std::string* first_module_name(const Resolver& r);

}  // namespace modpath
