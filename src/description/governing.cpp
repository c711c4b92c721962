#include "description/governing.h"

#include "cache.h"
#include "resolver.h"

namespace modpath {
namespace {

// Kept as the length of the governing directory's path; this one for none
// up to the root.
constexpr uint32_t kNoGoverning = 0xFFFFFFFF;

// The answer that the fact of the directory `dir` remembers, when the cache
// still holds it.
std::optional<Result<DescriptionRef>> remembered_answer(const Resolver& r, std::string_view dir,
                                                        uint32_t governing_length) {
  if (governing_length == kNoGoverning) return Result<DescriptionRef>(DescriptionRef());
  if (governing_length > dir.size()) return std::nullopt;
  std::string_view governing = dir.substr(0, governing_length);
  if (std::optional<DescriptionRef> cached = r.cache().record(governing); cached && *cached)
    return Result<DescriptionRef>(std::move(*cached));
  if (std::optional<Error> failed = r.cache().failure(governing))
    return Result<DescriptionRef>(std::move(*failed));
  return std::nullopt;
}

}  // namespace

DirAndGoverning dir_and_governing(const Resolver& r, ResolveContext& ctx, std::string_view dir) {
  CachedFileSystem* kept = ctx.kept();
  if (!kept || ctx.records()) return {ctx.fs().stat(dir), std::nullopt};
  FileFact fact = kept->dir_fact(dir);
  if (!fact.info.is_dir() || !fact.governing) return {fact.info, std::nullopt};
  return {fact.info, remembered_answer(r, dir, *fact.governing)};
}

void learn_governing(ResolveContext& ctx, std::string_view dir,
                     std::optional<std::string_view> governing) {
  if (CachedFileSystem* kept = ctx.kept())
    kept->learn_governing(dir, governing ? static_cast<uint32_t>(governing->size()) : kNoGoverning);
}

}  // namespace modpath
