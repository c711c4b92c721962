#include "cached_fs.h"

#include <cassert>

#include "cache.h"
#include "path.h"

namespace modpath {

void CachedFileSystem::bind(ResolverCache& cache, FileSystem& disk, bool remember_governing) {
  cache_ = &cache;
  facts_ = &cache.facts();
  disk_ = &disk;
  remember_governing_ = remember_governing;
}

// Asked once until purged, with lstat so that the same answer tells final
// paths whether the path is a link. Below a path known not to be a
// directory nothing exists, which needs no asking.
// The listing stays with this thread's last one, which the next probe in
// the same node_modules mostly wants: a copy of the shared pointer for each
// probe would move its count's cache line between the threads.
const StringSet* CachedFileSystem::listing(std::string_view dir) {
  uint64_t generation = cache_->generation();
  if (near_listing_.owner == cache_->id() && near_listing_.generation == generation &&
      near_listing_.dir == dir)
    return near_listing_.names.get();
  std::shared_ptr<const StringSet> names;
  if (std::optional<std::shared_ptr<const StringSet>> known = facts_->listing(dir)) {
    names = std::move(*known);
  } else {
    if (std::optional<std::vector<std::string>> list = disk_->list_dir(dir))
      names = std::make_shared<const StringSet>(std::make_move_iterator(list->begin()),
                                                std::make_move_iterator(list->end()));
    facts_->set_listing(dir, names);
  }
  // Held here until the next listing is asked for, also when a purge under
  // way keeps it from being answered again.
  near_listing_.owner = cache_->unpurged_since(generation) ? cache_->id() : 0;
  near_listing_.generation = generation;
  near_listing_.dir.assign(dir);
  near_listing_.names = std::move(names);
  return near_listing_.names.get();
}

// Whether the listing of the node_modules directory holding `path` lacks
// it. Such misses are answered again from the listing whenever asked, so
// they take no entry of their own.
bool CachedFileSystem::listed_missing(const PathSplit& split) {
  std::optional<PathSplit> up = split_last_component(split.parent);
  if (!up || up->last != "node_modules") return false;
  const StringSet* names = listing(split.parent);
  return names && !names->contains(split.last);
}

// Writes into `out` (which must not be `path`) an absolute path without `.`
// and `..` that names what `path` names. `x/..` is the directory holding `x`
// only when `x` is a directory and no link, which the facts tell (and
// remember). False when `path` has no such components or no such path can
// be given (a link before a `..`); `missing` is then set when a `..`, `.` or
// trailing separator follows something that is not a directory, so nothing
// is there. Paths the system refuses are left alone.
bool CachedFileSystem::fold_dots_into(std::string_view path, std::string& out, bool& missing) {
  if (path.size() >= fs::kMaxPath || path.empty()) return false;
  if constexpr (kNativeStyle == PathStyle::Windows) {
    // There `x\..` is the directory holding `x` whatever `x` is: the system
    // folds it in the text before it looks at a file.
    if (!fold_dots_windows(path, out)) return false;
    return dir_asked_is_dir(path, out, missing);
  }
  if (path[0] != '/') return false;
  size_t i = first_dot_component(path);
  if (i == std::string_view::npos) return false;
  // The part before the first dot component stays as it is.
  out.assign(path.substr(0, i));
  while (!out.empty() && out.back() == '/') out.pop_back();
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    i = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!fold_parent(out, missing)) return false;
      continue;
    }
    out.push_back('/');
    out.append(part);
  }
  if (out.empty()) {
    out.push_back('/');
    return true;
  }
  return dir_asked_is_dir(path, out, missing);
}

// A trailing separator or `.` asks for a directory, as the system would:
// false with `missing` set when the folded path `out` is none.
bool CachedFileSystem::dir_asked_is_dir(std::string_view path, const std::string& out,
                                        bool& missing) {
  const bool dir_asked = is_separator(path.back()) || (path.size() >= 2 && path.back() == '.' &&
                                                       is_separator(path[path.size() - 2]));
  if (dir_asked && !fact(out).is_dir()) {
    missing = true;
    return false;
  }
  return true;
}

// `out/..`: the directory holding `out`, when `out` is a directory and no
// link. False when that cannot be told, with `missing` set when nothing is
// there.
bool CachedFileSystem::fold_parent(std::string& out, bool& missing) {
  if (out.empty()) return true;  // above the root is the root
  fs::FileInfo dir = fact(out);
  if (!dir.is_dir()) {
    missing = true;
    return false;
  }
  if (dir.is_link) return false;
  out.resize(out.rfind('/'));
  while (!out.empty() && out.back() == '/') out.pop_back();  // from `//` before
  return true;
}

std::optional<FileFact> CachedFileSystem::known_fact(const FactStore::Key& key) {
  if (!near_) near_ = std::make_unique<NearFact[]>(kNearFacts);
  const NearFact& slot = near_[key.hash & (kNearFacts - 1)];
  uint64_t generation = cache_->generation();
  if (slot.owner == cache_->id() && slot.generation == generation && slot.hash == key.hash &&
      slot.path == key.text)
    return slot.fact;
  std::optional<FileFact> found = facts_->fact(key);
  // Directories are what every resolve asks about again (the project's, a
  // package's); a file's fact is seldom asked twice by one thread.
  if (found && found->info.is_dir()) note_fact(key, *found, generation);
  return found;
}

// Kept near only while no purge began since `generation` was read, so that
// no fact a purge removed outlives it here.
void CachedFileSystem::note_fact(const FactStore::Key& key, const FileFact& fact,
                                 uint64_t generation) {
  if (!near_ || !cache_->unpurged_since(generation)) return;
  NearFact& slot = near_[key.hash & (kNearFacts - 1)];
  slot.owner = cache_->id();
  slot.generation = generation;
  slot.hash = key.hash;
  slot.path.assign(key.text);
  slot.fact = fact;
}

fs::FileInfo CachedFileSystem::fact(std::string_view path) {
  // Facts are kept under plain spellings, and under one with dots only when
  // it cannot be folded (which stays so until a purge removes the fact that
  // stopped it), so a kept fact is the answer before any look at the dots.
  FactStore::Key key = facts_->key(path);
  if (std::optional<FileFact> hit = known_fact(key)) return hit->info;
  return unknown_fact(key, first_dot_component(path) != std::string_view::npos);
}

// The fact of a path not kept yet, `dots` when it has `.` or `..` components.
fs::FileInfo CachedFileSystem::unknown_fact(const FactStore::Key& key, bool dots) {
  const std::string_view path = key.text;
  // Spellings with `.` and `..` share the fact of the plain path. The plain
  // path has no dots, so asking for it never comes back here to fold again.
  if (dots) {
    assert(!folding_ && "the buffer for plain spellings was taken again while in use");
    folding_ = true;
    bool missing = false;
    const bool folded = fold_dots_into(path, plain_, missing);
    folding_ = false;
    if (folded) return fact(plain_);
    if (missing) return fs::FileInfo{};
  }
  std::optional<PathSplit> split = split_last_component(path);
  bool missing = false;
  if (split && !split->parent.empty()) {
    if (listed_missing(*split)) return fs::FileInfo{};
    // Below a path known not to be a directory, nothing is.
    if (std::optional<FileFact> parent = known_fact(facts_->key(split->parent))) {
      missing = !parent->info.is_dir();
    } else if (std::optional<PathSplit> up = split_last_component(split->parent)) {
      missing = !up->parent.empty() && listed_missing(*up);
    }
  }
  fs::FileInfo info = missing ? fs::FileInfo{} : disk_->lstat_follow(path);
  facts_->set_fact(key, FileFact{info, std::nullopt});
  return info;
}

fs::FileInfo CachedFileSystem::stat(std::string_view path) {
  // A path the system cannot take is answered without asking, so not kept.
  if (path.size() >= fs::kMaxPath) return disk_->stat(path);
  return fact(path);
}

FileFact CachedFileSystem::dir_fact(std::string_view dir) {
  // Spellings with dots are answered the plain way, without the record.
  if (remember_governing_ && dir.size() < fs::kMaxPath &&
      first_dot_component(dir) == std::string_view::npos) {
    FactStore::Key key = facts_->key(dir);
    if (std::optional<FileFact> known = known_fact(key)) return *known;
    // Not kept: asked of the disk without looking among the facts again.
    return FileFact{unknown_fact(key, false), std::nullopt};
  }
  return FileFact{stat(dir), std::nullopt};
}

void CachedFileSystem::learn_governing(std::string_view dir, uint32_t length) {
  if (!remember_governing_ || dir.size() >= fs::kMaxPath ||
      first_dot_component(dir) != std::string_view::npos)
    return;
  uint64_t generation = cache_->generation();
  FactStore::Key key = facts_->key(dir);
  std::optional<FileFact> known = facts_->fact(key);
  if (!known || !known->info.is_dir()) return;
  FileFact learned{known->info, length};
  facts_->set_fact(key, learned);
  // The near copy learns it too, or this thread would learn it again.
  note_fact(key, learned, generation);
}

// Final paths built from the final path of the parent, so that files of one
// directory cost one link test each once the directory is known. The final
// path goes into `out`, which the levels below the first extend in place;
// false when there is none.
bool CachedFileSystem::final_path_walk(std::string_view path, std::string& out, int depth) {
  // The path first asked about is a found file as a rule, which is not kept
  // (see below): looking it up would only miss.
  if (depth > 0) {
    if (std::optional<bool> known = facts_->final_path(path, out)) return *known;
  }
  bool found = false;
  std::optional<PathSplit> split;
  constexpr int kMaxDepth = 64;  // components and link hops; deeper is left to the system
  if (kNativeStyle == PathStyle::Posix && !path.empty() &&
      path.find_first_not_of('/') == std::string_view::npos) {
    // The root is its own final path, which needs no asking; qemu-user with a
    // sysroot (-L) would answer with the sysroot's directory.
    out.assign(1, '/');
    found = true;
  } else if (depth > kMaxDepth || !is_absolute_path(path) ||
             !(split = split_last_component(path))) {
    std::optional<std::string> real = disk_->real_path(path);
    if ((found = real.has_value())) out = std::move(*real);
  } else if (final_path_walk(split->parent, out, depth + 1)) {
    if (split->last == "..") {
      out.resize(parent_path(out).value_or(out).size());
      found = true;
    } else {
      const size_t parent_size = out.size();
      append_path(out, split->last);
      fs::FileInfo info = fact(out);
      bool is_link = false;
      std::optional<std::string> target;
      if (!info.exists()) {
        found = false;
      } else if (!info.is_link) {
        found = true;
      } else if ((target = disk_->read_link(out, is_link)) && is_link) {
        std::string through = join_path(std::string_view(out).substr(0, parent_size), *target);
        found = final_path_walk(through, out, depth + 1);
      } else if (std::optional<std::string> real = disk_->real_path(out)) {
        // A link whose target cannot be read as a path (on Windows, one to
        // a volume by its name): the system still knows its final path.
        out = std::move(*real);
        found = true;
      }
    }
  }
  // Directories are kept for the files below them; a file's own final path
  // is asked once per answer, and answers are kept.
  if (depth > 0) facts_->set_final_path(path, found ? &out : nullptr);
  return found;
}

std::optional<std::string> CachedFileSystem::read_link(std::string_view path, bool& is_link) {
  fs::FileInfo info = stat(path);
  if (!info.is_link) {
    is_link = false;
    return info.exists() ? std::optional<std::string>("") : std::nullopt;
  }
  return disk_->read_link(path, is_link);
}

std::optional<std::string> CachedFileSystem::plain_path(std::string_view path) {
  bool missing = false;
  std::string out;
  if (!fold_dots_into(path, out, missing)) return std::nullopt;
  return out;
}

std::optional<std::string> CachedFileSystem::real_path(std::string_view path) {
  bool missing = false;
  // Final paths are seldom longer than the path asked about; the levels
  // then extend one buffer without growing it.
  std::string out;
  out.reserve(path.size());
  std::string plain;
  if (fold_dots_into(path, plain, missing)) {
    if (!final_path_walk(plain, out, 0)) return std::nullopt;
    return out;
  }
  if (missing) return std::nullopt;
  // The walk over components drops a trailing separator, which asks for a
  // directory.
  if (is_separator(path.back()) && !fact(path).is_dir()) return std::nullopt;
  if (!final_path_walk(path, out, 0)) return std::nullopt;
  return out;
}

}  // namespace modpath
