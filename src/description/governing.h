// Which description file governs a directory, where facts are kept until a
// purge: the governing directory is remembered with the directory's own
// fact in the cache's fact store, so that one look answers both.
#pragma once

#include <optional>
#include <string_view>

#include "context.h"
#include "description/record.h"
#include "error.h"

namespace modpath {

class Resolver;

struct DirAndGoverning {
  fs::FileInfo info;  // the directory's fact
  // What the governing description file remembered for it answers, while
  // the cache still holds that answer.
  std::optional<Result<DescriptionRef>> answer;
};
// Nothing is remembered for a call that records what it depends on: the
// remembered answer would skip the walk up to it, whose every level is a
// dependency.
DirAndGoverning dir_and_governing(const Resolver& r, ResolveContext& ctx, std::string_view dir);

// Remembers that the description file in `governing` (a prefix of `dir`)
// governs `dir`; nullopt: none does up to the root.
void learn_governing(ResolveContext& ctx, std::string_view dir,
                     std::optional<std::string_view> governing);

}  // namespace modpath
