#include "file_facts.h"

#include "path.h"
#include "resolver.h"

namespace modpath {
namespace {

uint64_t memo_hash(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

// Whether `path` is `base` or lies below it, lexically.
bool is_under(std::string_view path, std::string_view base) {
  std::string p = normalize_path(path);
  std::string b = normalize_path(base);
  if (!p.starts_with(b)) return false;
  return p.size() == b.size() || b.ends_with('/') || p[b.size()] == '/';
}

}  // namespace

const fs::FileInfo* StatMemo::find(std::string_view path, uint64_t hash) const {
  for (const Entry& e : entries_)
    if (e.hash == hash && e.path == path) return &e.info;
  return nullptr;
}

void StatMemo::add(std::string_view path, uint64_t hash, const fs::FileInfo& info) {
  entries_.push_back({hash, std::string(path), info});
}

fs::FileInfo stat_path(const Resolver& r, StatMemo* memo, std::string_view path) {
  uint64_t hash = 0;
  if (memo) {
    hash = memo_hash(path);
    if (const fs::FileInfo* known = memo->find(path, hash)) return *known;
  }
  fs::FileInfo info;
  if (r.options().file_system_cache) {
    if (std::optional<fs::FileInfo> cached = r.cache().stats.get(path)) {
      info = *cached;
    } else {
      info = fs::stat(path);
      r.cache().stats.insert_or_assign(std::string(path), info);
    }
  } else {
    info = fs::stat(path);
  }
  if (memo) memo->add(path, hash, info);
  return info;
}

std::optional<std::string> real_path(const Resolver& r, std::string_view path) {
  if (!r.options().file_system_cache) return fs::canonicalize(path);
  if (std::optional<std::optional<std::string>> cached = r.cache().real_paths.get(path))
    return std::move(*cached);
  std::optional<std::string> real = fs::canonicalize(path);
  r.cache().real_paths.insert_or_assign(std::string(path), real);
  return real;
}

void purge_cache(ResolverCache& cache, const std::vector<std::string>* paths) {
  if (!paths) {
    cache.stats.erase_if([](const std::string&) { return true; });
    cache.real_paths.erase_if([](const std::string&) { return true; });
    cache.descriptions.erase_if([](const std::string&) { return true; });
    return;
  }
  auto under_any = [&](const std::string& key) {
    for (const std::string& p : *paths)
      if (is_under(key, p)) return true;
    return false;
  };
  cache.stats.erase_if(under_any);
  cache.real_paths.erase_if(under_any);
  // A description record answers for its directory and everything below
  // that has no description file of its own, so a change at a path also
  // concerns the record of the directory that holds it.
  cache.descriptions.erase_if([&](const std::string& key) {
    for (const std::string& p : *paths) {
      std::string_view dir = parent_path(p).value_or(std::string_view(p));
      if (is_under(key, dir)) return true;
    }
    return false;
  });
}

}  // namespace modpath
