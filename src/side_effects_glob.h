// The glob patterns of a package.json `sideEffects` list, matched against a
// file's path relative to the package directory, in time linear in the path
// for a given pattern.
#pragma once

#include <string_view>

namespace modpath {

// Whether `relative` (slash-separated, relative to the package directory)
// matches `pattern`: `*` (within one name), `**` (across directories; `**/`
// also matches no directory), `?` (one character but `/`), `{a,b}`
// (alternatives, nestable), `\` (the next character as written). A leading
// `./` on either is dropped; a pattern written without any `/` matches the
// file name at any depth, as if `**/` were before it (`./name` does not).
bool side_effects_glob_match(std::string_view pattern, std::string_view relative);

}  // namespace modpath
