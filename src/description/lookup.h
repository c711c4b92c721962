// The description file that governs a directory: the nearest one on the way
// up, kept in the cache and checked for freshness by its last-write time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "context.h"
#include "description/record.h"
#include "error.h"
#include "resolver_options.h"

namespace modpath {

class Resolver;

// The description file names tried in each directory, in order: those of
// description_files when given, else description_file alone, else none.
inline std::span<const std::string> description_names(const ResolverOptions& o) {
  if (!o.description_files.empty()) return o.description_files;
  if (o.description_file) return {&*o.description_file, 1};
  return {};
}

// The record in `dir` or its nearest ancestor that has one, or null when
// none has up to the root. A NotFound error (with no message) when no
// existing directory lies on the way up.
Result<DescriptionRef> load_description_file(const Resolver& r, ResolveContext& ctx,
                                             std::string_view dir);

// For a `dir` that is most likely a directory: asks for its description
// file before anything is asked about `dir` itself, since a file there also
// tells the call's memo that `dir` is a directory, and the lookup then asks
// one question fewer. Only where answers are live (kept answers make the
// order save nothing).
void ask_description_file_first(const Resolver& r, ResolveContext& ctx, std::string_view dir);

}  // namespace modpath
