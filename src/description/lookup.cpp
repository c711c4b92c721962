#include "description/lookup.h"

#include <span>

#include "cache.h"
#include "description/governing.h"
#include "description/parse.h"
#include "path.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {
namespace {

using Answer = Result<DescriptionRef>;

bool is_none(const Answer& a) {
  return a.ok() && !*a;
}

// What every step of one lookup needs: the resolver, the call's file system
// and the description file names, tried in order in each directory.
struct Lookup {
  const Resolver& r;
  ResolveContext& ctx;
  FileSystem& fs;
  std::span<const std::string> names;
  DescriptionSource* source;  // where the answer came from, for a trace; null otherwise

  void came_from(DescriptionSource s) const {
    if (source) *source = s;
  }
};

// Stats `dir` joined with each name in turn, up to the first that is a
// file; `file` holds the last path tried. A name that would make the path
// longer than the system takes is not tried: no file lies there.
fs::FileInfo stat_names(const Lookup& l, std::string_view dir, std::string& file) {
  fs::FileInfo info;
  for (const std::string& name : l.names) {
    if (dir.size() + name.size() >= fs::kMaxPath) continue;
    file.assign(dir);
    append_path(file, name);
    info = l.fs.stat(file);
    if (info.is_file()) break;
  }
  return info;
}

std::optional<Answer> answer_fresh(const Lookup& l, std::string_view dir, std::string_view file,
                                   const fs::FileInfo& info);

// Where answers hold until a purge, a directory spelled with `..` takes the
// record of its plain spelling (read once for both), under its own
// spelling; no time needs recording for the spelling then.
DescriptionRef record_of_plain_spelling(const Lookup& l, std::string_view dir,
                                        std::string_view file, const fs::FileInfo& info) {
  if (!l.ctx.kept()) return nullptr;
  std::optional<std::string> plain = l.ctx.kept()->plain_path(dir);
  if (!plain) return nullptr;
  std::optional<PathSplit> found = split_last_component(file);
  if (!found) return nullptr;
  std::string plain_file = join_path(*plain, found->last);
  std::optional<Answer> answer = answer_fresh(l, *plain, plain_file, info);
  if (!answer || !answer->ok() || !**answer) return nullptr;
  auto copy = std::make_shared<DescriptionFile>(***answer);
  copy->dir.assign(dir);
  return copy;
}

Answer parse_and_store(const Lookup& l, std::string_view dir, std::string_view file,
                       const fs::FileInfo& info) {
  if (DescriptionRef shared = record_of_plain_spelling(l, dir, file, info)) {
    l.r.cache().set_record(dir, shared);
    return shared;
  }
  l.came_from(DescriptionSource::Read);
  Answer parsed = parse_description_file(l.r, l.fs, dir, file, fs::stamp_of(info));
  if (!parsed) {
    // Kept answers keep a failure too, so a warm resolve below it asks
    // nothing until a purge.
    if (l.ctx.kept()) l.r.cache().set_failure(dir, parsed.error());
    return parsed;
  }
  l.r.cache().set_record(dir, *parsed);
  return parsed;
}

// The answer for a directory whose description file was just stat'ed:
// nullopt when nothing is cached and no file is there.
std::optional<Answer> answer_fresh(const Lookup& l, std::string_view dir, std::string_view file,
                                   const fs::FileInfo& info) {
  const Resolver& r = l.r;
  if (std::optional<DescriptionRef> cached = r.cache().record(dir)) {
    l.came_from(DescriptionSource::Cached);
    // Where answers hold until a purge, a record does too, whichever
    // resolver sharing the cache read it.
    if (l.ctx.kept() && *cached) return Answer(std::move(*cached));
    // A record of none up to the root holds while no file is here.
    if (!*cached && !info.is_file()) return Answer(std::move(*cached));
    // A deleted description file governs nothing: the walk goes on up.
    if (!info.is_file()) return std::nullopt;
    // Any change of what the stat says is a change: two writes within one
    // second, a time set backwards by a reinstall, another file renamed
    // over this one.
    if (r.modified_times().is_fresh(file, fs::stamp_of(info))) return Answer(std::move(*cached));
    Answer again = parse_and_store(l, dir, file, info);
    l.came_from(DescriptionSource::Stale);
    return again;
  }
  if (!info.is_file()) return std::nullopt;
  if (l.ctx.kept()) {
    if (std::optional<Error> failed = r.cache().failure(dir)) return Answer(std::move(*failed));
  }
  return parse_and_store(l, dir, file, info);
}

// The first answer for a directory holds for the rest of the call. Where
// answers hold until a purge in the shared cache, the call needs no memo.
std::optional<Answer> answer_here(const Lookup& l, std::string_view dir, std::string_view file,
                                  const fs::FileInfo& info) {
  DescriptionMemo* memo = l.ctx.description_memo();
  if (memo) {
    if (const DescriptionMemo::Entry* known = memo->find(dir)) {
      l.came_from(DescriptionSource::Cached);
      if (known->desc) return Answer(known->desc);
      return Answer(known->error);
    }
  }
  std::optional<Answer> answer = answer_fresh(l, dir, file, info);
  if (memo && answer && !is_none(*answer)) {
    if (answer->ok())
      memo->add({std::string(dir), **answer, {}});
    else
      memo->add({std::string(dir), nullptr, answer->error()});
  }
  return answer;
}

// Remembers for `dir` the answer just found in `governing` (a prefix of
// it). No record there is the record of none up to the root.
Answer remember_answer(ResolveContext& ctx, std::string_view dir, std::string_view governing,
                       Answer answer) {
  if (is_none(answer))
    learn_governing(ctx, dir, std::nullopt);
  else if (answer.ok() || answer.error().kind != ErrorKind::NotFound)
    learn_governing(ctx, dir, governing);
  return answer;
}

// A record of none up to the root stands for the walk up from `dir`, whose
// every level a recording call asks about; `file` is the buffer to build in.
void ask_walk_up_if_none(const Lookup& l, std::string_view dir, std::string& file,
                         const Answer& answer) {
  if (!is_none(answer) || !l.ctx.records()) return;
  for (std::optional<std::string_view> up = parent_path(dir); up; up = parent_path(*up))
    stat_names(l, *up, file);
}

// stat_names for the one name of nearly every resolver, without the loop;
// `skip_long`: a path longer than the system takes is not asked about.
[[gnu::always_inline]] inline fs::FileInfo stat_description(const Lookup& l, std::string_view dir,
                                                            std::string& file, bool skip_long) {
  if (l.names.size() != 1) [[unlikely]]
    return stat_names(l, dir, file);
  if (skip_long && dir.size() + l.names[0].size() >= fs::kMaxPath) return {};
  file.assign(dir);
  append_path(file, l.names[0]);
  return l.fs.stat(file);
}

}  // namespace

namespace {

// Inlined into both callers below, so that the untraced one, with a null
// `source` known at compile time, is the lookup without any of the trace's
// tests.
[[gnu::always_inline]] inline Result<DescriptionRef> find_description(const Resolver& r,
                                                                      ResolveContext& ctx,
                                                                      std::string_view dir,
                                                                      DescriptionSource* source) {
  std::span<const std::string> names = description_names(r.options());
  if (names.empty()) return DescriptionRef();
  FileSystem& fs = ctx.fs();
  const Lookup l{r, ctx, fs, names, source};
  l.came_from(DescriptionSource::Cached);

  // A file or a missing path answers for the nearest existing directory,
  // whose fact may remember the answer.
  std::string_view cur = dir;
  while (true) {
    DirAndGoverning known = dir_and_governing(r, ctx, cur);
    if (known.info.is_dir()) {
      if (known.answer) return std::move(*known.answer);
      break;
    }
    std::optional<std::string_view> parent = parent_path(cur);
    if (!parent) return make_error(ErrorKind::NotFound, {});
    cur = *parent;
  }

  // `cur` joined with the description file name, in a buffer the call
  // lends: the lookups run for nearly every step.
  CallArena::Loan file(ctx.arena, CallArena::Buffer::DescriptionPath);
  fs::FileInfo info = stat_description(l, cur, *file, false);
  if (std::optional<Answer> here = answer_here(l, cur, *file, info)) {
    ask_walk_up_if_none(l, cur, *file, *here);
    return remember_answer(ctx, cur, cur, std::move(*here));
  }

  // Walk up to the nearest directory that has a description file; nothing
  // is cached for the directories in between.
  for (std::optional<std::string_view> up = parent_path(cur); up; up = parent_path(*up)) {
    // No file lies at a path longer than the system takes; not building it
    // keeps the walk up a long path linear.
    fs::FileInfo up_info = stat_description(l, *up, *file, true);
    if (!up_info.is_file()) continue;
    if (std::optional<Answer> found = answer_here(l, *up, *file, up_info))
      return remember_answer(ctx, cur, *up, std::move(*found));
  }

  // None up to the root: remember that for the whole chain at once.
  for (std::optional<std::string_view> p = cur; p; p = parent_path(*p)) {
    if (ctx.unnoted().is_dir(*p)) r.cache().set_record(*p, nullptr);
  }
  learn_governing(ctx, cur, std::nullopt);
  return DescriptionRef();
}

}  // namespace

Result<DescriptionRef> load_description_file(const Resolver& r, ResolveContext& ctx,
                                             std::string_view dir) {
  if (!ctx.trace) [[likely]]
    return find_description(r, ctx, dir, nullptr);
  DescriptionSource source = DescriptionSource::None;
  Result<DescriptionRef> answer = find_description(r, ctx, dir, &source);
  const std::optional<std::string>& name = r.options().description_file;
  trace_description(ctx, dir, name ? std::string_view(*name) : std::string_view(), answer, source);
  return answer;
}

void ask_description_file_first(const Resolver& r, ResolveContext& ctx, std::string_view dir) {
  LiveFileSystem* live = ctx.live();
  if (!live || live->knows(dir)) return;
  // Only an entry of `dir` itself shows that `dir` is a directory.
  std::span<const std::string> names = description_names(r.options());
  if (names.empty() || !is_plain_name(names[0])) return;
  CallArena::Loan file(ctx.arena, CallArena::Buffer::DescriptionPath);
  file->assign(dir);
  append_path(*file, names[0]);
  ctx.fs().stat(*file);
}

}  // namespace modpath
