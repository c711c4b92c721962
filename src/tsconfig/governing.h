// Which tsconfig governs the requests made from a directory: the configured
// file, or with "auto" the nearest tsconfig.json at or above the directory;
// then the project it references that holds the directory, if any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tsconfig/tsconfig.h"

namespace modpath {

// The option value that asks for the nearest tsconfig.json.
inline constexpr std::string_view kAutoTsconfig = "auto";

// The tsconfig.json in `dir` or its nearest ancestor that has one; nullopt
// when none has up to the root. Kept per directory until a purge where the
// resolver's facts are; asked afresh on each call otherwise.
std::optional<std::string> nearest_tsconfig(const Resolver& r, ResolveContext& ctx,
                                            std::string_view dir);

// Starting from `config`, while the base lies inside a project that the
// current configuration references, that project's configuration. Inside
// a project: in the referenced file's directory or below it. A reference is
// taken only where its directory is no shallower than the current file's
// own when that holds the base too; of several, the deepest wins, the first
// listed among equals; a reference whose file is missing, or that was
// passed through already, is skipped.
Result<LoadedTsconfigRef> referenced_project(const Resolver& r, ResolveContext& ctx,
                                             std::string_view base_dir, LoadedTsconfigRef config);

// The configuration for requests made from `base_dir`, null when none
// governs them.
Result<LoadedTsconfigRef> governing_tsconfig(const Resolver& r, ResolveContext& ctx,
                                             std::string_view base_dir);

}  // namespace modpath
