#include "file_facts.h"

#include <cstring>

#include "path.h"
#include "resolver.h"

namespace modpath {
namespace {

// Only sorts entries before the texts are compared: paths of one call share
// long prefixes, so the length and the last bytes tell them apart cheaply.
uint64_t memo_hash(std::string_view path) {
  uint64_t tail = 0, middle = 0;
  size_t n = path.size();
  std::memcpy(&tail, path.data() + (n >= 8 ? n - 8 : 0), n >= 8 ? 8 : n);
  if (n >= 16) std::memcpy(&middle, path.data() + n / 2 - 4, 8);
  return (tail * 0x9E3779B97F4A7C15ull) ^ (middle * 0xC2B2AE3D27D4EB4Full) ^ n;
}

// Whether `path` is `base` or lies below it, lexically.
bool is_under(std::string_view path, std::string_view base) {
  std::string p = normalize_path(path);
  std::string b = normalize_path(base);
  if (!p.starts_with(b)) return false;
  return p.size() == b.size() || b.ends_with('/') || p[b.size()] == '/';
}

}  // namespace

const fs::FileInfo* CallMemo::find(std::string_view path, uint64_t hash) const {
  for (const Entry& e : entries_)
    if (e.hash == hash && std::string_view(paths_).substr(e.offset, e.size) == path) return &e.info;
  return nullptr;
}

bool CallMemo::knows(std::string_view path) const {
  return find(path, memo_hash(path));
}

const CallMemo::Description* CallMemo::find_description(std::string_view dir) const {
  for (const Description& d : descriptions_)
    if (d.dir == dir) return &d;
  return nullptr;
}

bool CallMemo::clear() {
  entries_.clear();
  paths_.clear();
  descriptions_.clear();
  return paths_.capacity() <= (size_t{1} << 16) && entries_.capacity() <= 1024 &&
         descriptions_.capacity() <= 64;
}

void CallMemo::push(std::string_view path, uint64_t hash, const fs::FileInfo& info) {
  if (paths_.capacity() == 0) {
    paths_.reserve(4096);
    entries_.reserve(32);
  }
  entries_.push_back(
      {hash, static_cast<uint32_t>(paths_.size()), static_cast<uint32_t>(path.size()), info});
  paths_.append(path);
}

void CallMemo::add(std::string_view path, uint64_t hash, const fs::FileInfo& info) {
  push(path, hash, info);
  // Whatever exists has a directory above it: the walk up from a found file
  // needs no call for it. (Only the type is known; no directory's time is
  // ever asked for.)
  if (!info.exists()) return;
  std::optional<PathSplit> split = split_last_component(path);
  if (!split || split->parent.empty()) return;
  uint64_t parent_hash = memo_hash(split->parent);
  if (find(split->parent, parent_hash)) return;
  fs::FileInfo dir;
  dir.type = fs::FileType::Directory;
  push(split->parent, parent_hash, dir);
}

namespace {

// Facts are kept packed: the type, the link flag, the time, then for a
// directory whose governing description is known, that directory's length.
constexpr size_t kFactSize = 2 + sizeof(int64_t);

fs::FileInfo decode_fact(std::string_view v) {
  fs::FileInfo info;
  info.type = static_cast<fs::FileType>(v[0]);
  info.is_link = v[1] != 0;
  std::memcpy(&info.mtime, v.data() + 2, sizeof info.mtime);
  return info;
}

using FactKey = ShardedBlobMap::Key;

std::optional<fs::FileInfo> known_fact(const ResolverCache& cache, const FactKey& key) {
  std::optional<fs::FileInfo> out;
  cache.stats.with(key, [&](std::string_view v) { out = decode_fact(v); });
  return out;
}
std::optional<fs::FileInfo> known_fact(const ResolverCache& cache, std::string_view path) {
  return known_fact(cache, cache.stats.key(path));
}

void learn_fact(ResolverCache& cache, const FactKey& key, const fs::FileInfo& info,
                std::optional<uint32_t> governing = std::nullopt) {
  char v[kFactSize + sizeof(uint32_t)];
  v[0] = static_cast<char>(info.type);
  v[1] = info.is_link ? 1 : 0;
  std::memcpy(v + 2, &info.mtime, sizeof info.mtime);
  size_t size = kFactSize;
  if (governing) {
    std::memcpy(v + kFactSize, &*governing, sizeof(uint32_t));
    size += sizeof(uint32_t);
  }
  cache.stats.insert_or_assign(key, std::string_view(v, size));
}

// Final paths: '+' and the path, or '-' for a path that does not resolve.
// A known one is written into `out`; nullopt when unknown.
std::optional<bool> known_real_path(const ResolverCache& cache, std::string_view path,
                                    std::string& out) {
  std::optional<bool> found;
  cache.real_paths.with(path, [&](std::string_view v) {
    found = !v.empty() && v[0] == '+';
    if (*found) out.assign(v.substr(1));
  });
  return found;
}

void learn_real_path(ResolverCache& cache, std::string_view path, const std::string* real) {
  if (!real) {
    cache.real_paths.insert_or_assign(path, "-");
    return;
  }
  thread_local std::string v;
  v.assign(1, '+');
  v.append(*real);
  cache.real_paths.insert_or_assign(path, v);
  if (v.capacity() > (size_t{1} << 16)) std::string().swap(v);
}

// With the cache on: asked once until purged, with lstat so that the same
// answer tells final paths whether the path is a link. Below a path known
// not to be a directory nothing exists, which needs no asking.
std::shared_ptr<const StringSet> listing(ResolverCache& cache, std::string_view dir) {
  std::optional<std::shared_ptr<const StringSet>> known = cache.listings.get(dir);
  if (known) return std::move(*known);
  std::shared_ptr<const StringSet> names;
  if (std::optional<std::vector<std::string>> list = fs::list_dir(dir))
    names = std::make_shared<const StringSet>(std::make_move_iterator(list->begin()),
                                              std::make_move_iterator(list->end()));
  cache.listings.insert_or_assign(std::string(dir), names);
  return names;
}

// Whether the listing of the node_modules directory holding `path` lacks
// it. Such misses are answered again from the listing whenever asked, so
// they take no entry of their own.
bool listed_missing(ResolverCache& cache, const PathSplit& split) {
  std::optional<PathSplit> up = split_last_component(split.parent);
  if (!up || up->last != "node_modules") return false;
  std::shared_ptr<const StringSet> names = listing(cache, split.parent);
  return names && !names->contains(split.last);
}

fs::FileInfo cached_fact(ResolverCache& cache, std::string_view path);

// Where the first `.` or `..` component after the start begins (at its
// separator), or npos. Dots are rare in paths and slashes common, so the
// scan looks for dots.
size_t first_dot_component(std::string_view p) {
  for (size_t i = p.find('.', 1); i != std::string_view::npos; i = p.find('.', i + 1)) {
    if (p[i - 1] != '/') continue;
    size_t end = i + 1;
    if (end < p.size() && p[end] == '.') ++end;
    if (end == p.size() || p[end] == '/') return i - 1;
    i = end - 1;
  }
  return std::string_view::npos;
}

// Writes into `out` (which must not be `path`) an absolute path without `.`
// and `..` that names what `path` names. `x/..` is the directory holding `x`
// only when `x` is a directory and no link, which the facts tell (and
// remember). False when `path` has no such components or no such path can
// be given (a link before a `..`); `missing` is then set when a `..`, `.` or
// trailing separator follows something that is not a directory, so nothing
// is there. Paths the system refuses are left alone.
bool fold_dots_into(ResolverCache& cache, std::string_view path, std::string& out, bool& missing) {
  if (path.size() >= fs::kMaxPath || path.empty() || path[0] != '/') return false;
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
      if (out.empty()) continue;  // above the root is the root
      fs::FileInfo dir = cached_fact(cache, out);
      if (!dir.is_dir()) {
        missing = true;
        return false;
      }
      if (dir.is_link) return false;
      out.resize(out.rfind('/'));
      while (!out.empty() && out.back() == '/') out.pop_back();  // from `//` before
      continue;
    }
    out.push_back('/');
    out.append(part);
  }
  if (out.empty()) {
    out.push_back('/');
    return true;
  }
  // A trailing separator or `.` asks for a directory, as the system would.
  std::string_view tail = path.substr(path.find_last_not_of('/') + 1);
  bool dir_asked = !tail.empty() || path.ends_with("/.");
  if (dir_asked && !cached_fact(cache, out).is_dir()) {
    missing = true;
    return false;
  }
  return true;
}

std::optional<std::string> fold_dots(ResolverCache& cache, std::string_view path, bool& missing) {
  std::string out;
  if (!fold_dots_into(cache, path, out, missing)) return std::nullopt;
  return out;
}

fs::FileInfo cached_fact(ResolverCache& cache, std::string_view path) {
  // Facts are kept under plain spellings, and under one with dots only when
  // it cannot be folded (which stays so until a purge removes the fact that
  // stopped it), so a kept fact is the answer before any look at the dots.
  FactKey key = cache.stats.key(path);
  if (std::optional<fs::FileInfo> hit = known_fact(cache, key)) return *hit;
  // Spellings with `.` and `..` share the fact of the plain path. A
  // per-thread buffer: the plain path has no dots, so the call below folds
  // nothing and leaves the buffer alone.
  if (first_dot_component(path) != std::string_view::npos) {
    thread_local std::string plain;
    bool missing = false;
    if (fold_dots_into(cache, path, plain, missing)) return cached_fact(cache, plain);
    if (missing) return fs::FileInfo{};
  }
  std::optional<PathSplit> split = split_last_component(path);
  bool missing = false;
  if (split && !split->parent.empty()) {
    if (listed_missing(cache, *split)) return fs::FileInfo{};
    // Below a path known not to be a directory, nothing is.
    if (std::optional<fs::FileInfo> parent = known_fact(cache, split->parent)) {
      missing = !parent->is_dir();
    } else if (std::optional<PathSplit> up = split_last_component(split->parent)) {
      missing = !up->parent.empty() && listed_missing(cache, *up);
    }
  }
  fs::FileInfo info = missing ? fs::FileInfo{} : fs::lstat_follow(path);
  learn_fact(cache, key, info);
  return info;
}

}  // namespace

fs::FileInfo stat_path(const Resolver& r, CallMemo* memo, std::string_view path) {
  // A path the system cannot take is answered without asking, so not kept.
  if (path.size() >= fs::kMaxPath) return fs::stat(path);
  // With the cache on, a fact stays until a purge, so the call sees one state
  // without a memo of its own; one shared lookup costs less than keeping one.
  if (r.options().file_system_cache) return cached_fact(r.cache(), path);
  uint64_t hash = 0;
  if (memo) {
    hash = memo_hash(path);
    if (const fs::FileInfo* known = memo->find(path, hash)) return *known;
  }
  fs::FileInfo info = fs::stat(path);
  if (memo) memo->add(path, hash, info);
  return info;
}

DirFact cached_dir_fact(const Resolver& r, std::string_view dir) {
  DirFact out;
  ResolverCache& cache = r.cache();
  // Spellings with dots are answered the plain way, without the record.
  if (dir.size() < fs::kMaxPath && first_dot_component(dir) == std::string_view::npos &&
      cache.stats.with(dir, [&](std::string_view v) {
        out.info = decode_fact(v);
        if (v.size() == kFactSize + sizeof(uint32_t)) {
          uint32_t length;
          std::memcpy(&length, v.data() + kFactSize, sizeof length);
          out.governing = length;
        }
      }))
    return out;
  out.info = stat_path(r, nullptr, dir);
  return out;
}

void learn_governing(const Resolver& r, std::string_view dir, uint32_t length) {
  if (dir.size() >= fs::kMaxPath || first_dot_component(dir) != std::string_view::npos) return;
  FactKey key = r.cache().stats.key(dir);
  std::optional<fs::FileInfo> fact = known_fact(r.cache(), key);
  if (fact && fact->is_dir()) learn_fact(r.cache(), key, *fact, length);
}

namespace {

// Final paths built from the final path of the parent, so that files of one
// directory cost one link test each once the directory is known. The final
// path goes into `out`, which the levels below the first extend in place;
// false when there is none.
bool real_path_cached(ResolverCache& cache, std::string_view path, std::string& out, int depth) {
  // The path first asked about is a found file as a rule, which is not kept
  // (see below): looking it up would only miss.
  if (depth > 0) {
    if (std::optional<bool> known = known_real_path(cache, path, out)) return *known;
  }
  bool found = false;
  std::optional<PathSplit> split;
  constexpr int kMaxDepth = 64;  // components and link hops; deeper is left to the system
  if (depth > kMaxDepth || !is_absolute_path(path) || !(split = split_last_component(path))) {
    std::optional<std::string> real = fs::canonicalize(path);
    if ((found = real.has_value())) out = std::move(*real);
  } else if (real_path_cached(cache, split->parent, out, depth + 1)) {
    if (split->last == "..") {
      out.resize(parent_path(out).value_or(out).size());
      found = true;
    } else {
      const size_t parent_size = out.size();
      append_path(out, split->last);
      fs::FileInfo fact = cached_fact(cache, out);
      bool is_link = false;
      std::optional<std::string> target;
      if (!fact.exists()) {
        found = false;
      } else if (!fact.is_link) {
        found = true;
      } else if ((target = fs::read_link(out, is_link)) && is_link) {
        std::string through = join_path(std::string_view(out).substr(0, parent_size), *target);
        found = real_path_cached(cache, through, out, depth + 1);
      }
    }
  }
  // Directories are kept for the files below them; a file's own final path
  // is asked once per answer, and answers are memoized.
  if (depth > 0) learn_real_path(cache, path, found ? &out : nullptr);
  return found;
}

}  // namespace

std::optional<std::string> plain_path(const Resolver& r, std::string_view path) {
  if (!r.options().file_system_cache) return std::nullopt;
  bool missing = false;
  return fold_dots(r.cache(), path, missing);
}

std::optional<std::string> real_path(const Resolver& r, std::string_view path) {
  if (!r.options().file_system_cache) return fs::canonicalize(path);
  bool missing = false;
  // Final paths are seldom longer than the path asked about; the levels
  // then extend one buffer without growing it.
  std::string out;
  out.reserve(path.size());
  if (std::optional<std::string> plain = fold_dots(r.cache(), path, missing)) {
    if (!real_path_cached(r.cache(), *plain, out, 0)) return std::nullopt;
    return out;
  }
  if (missing) return std::nullopt;
  // The walk over components drops a trailing separator, which asks for a
  // directory.
  if (path.ends_with('/') && !cached_fact(r.cache(), path).is_dir()) return std::nullopt;
  if (!real_path_cached(r.cache(), path, out, 0)) return std::nullopt;
  return out;
}

void purge_cache(ResolverCache& cache, const std::vector<std::string>* paths) {
  cache.generation.fetch_add(1);
  if (!paths) {
    cache.stats.erase_if([](std::string_view) { return true; });
    cache.real_paths.erase_if([](std::string_view) { return true; });
    cache.listings.erase_if([](const std::string&) { return true; });
    cache.descriptions.erase_if([](const std::string&) { return true; });
    cache.description_failures.erase_if([](const std::string&) { return true; });
    return;
  }
  auto under_any = [&](std::string_view key) {
    for (const std::string& p : *paths)
      if (is_under(key, p)) return true;
    return false;
  };
  cache.stats.erase_if(under_any);
  cache.real_paths.erase_if(under_any);
  // A file created or removed changes the listing of its directory.
  cache.listings.erase_if([&](const std::string& key) {
    for (const std::string& p : *paths) {
      std::string_view dir = parent_path(p).value_or(std::string_view(p));
      if (is_under(key, dir) || is_under(p, key)) return true;
    }
    return false;
  });
  // A description record answers for its directory and everything below
  // that has no description file of its own, so a change at a path also
  // concerns the record of the directory that holds it.
  auto holds_a_path = [&](const std::string& key) {
    for (const std::string& p : *paths) {
      std::string_view dir = parent_path(p).value_or(std::string_view(p));
      if (is_under(key, dir)) return true;
    }
    return false;
  };
  cache.descriptions.erase_if(holds_a_path);
  cache.description_failures.erase_if(holds_a_path);
  // So does a directory's record of which description governs it.
  cache.stats.erase_if([&](std::string_view key, std::string_view value) {
    return value.size() > kFactSize && holds_a_path(std::string(key));
  });
}

}  // namespace modpath
