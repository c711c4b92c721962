#include "cache.h"

#include "flat_codec.h"
#include "hash.h"
#include "pnp/pnp_lookup.h"
#include "tsconfig/tsconfig_cache.h"

namespace modpath {
std::shared_ptr<ResolverCache> new_cache() {
  return std::make_shared<ResolverCache>();
}

std::optional<DescriptionRef> ResolverCache::record(std::string_view dir) const {
  return records_.get(dir);
}

void ResolverCache::set_record(std::string_view dir, DescriptionRef record) {
  records_.insert_or_assign(std::string(dir), std::move(record));
  index_dir(dir);
}

std::optional<Error> ResolverCache::failure(std::string_view dir) const {
  return failures_.get(dir);
}

void ResolverCache::set_failure(std::string_view dir, const Error& error) {
  failures_.insert_or_assign(std::string(dir), error);
  index_dir(dir);
}

std::optional<FieldTree> ResolverCache::tree(FieldKind kind, std::string_view text) const {
  return trees(kind).get(text);
}

void ResolverCache::set_tree(FieldKind kind, std::string text, FieldTree tree) {
  trees(kind).insert_or_assign(std::move(text), std::move(tree));
}

ResolverCache::Sizes ResolverCache::sizes() const {
  return {records_.size(), failures_.size(),     exports_trees_.size(), imports_trees_.size(),
          facts_.facts(),  facts_.final_paths(), facts_.listings()};
}

namespace {

// Typical sizes of what the cache keeps per entry (measured with the
// memory figures: a parsed record with its map entry, a shared tree, a
// failure).
constexpr size_t kRecordBytes = 2800;
constexpr size_t kTreeBytes = 1600;
constexpr size_t kFailureBytes = 300;

}  // namespace

size_t ResolverCache::approx_bytes() const {
  return records_.approx_size() * kRecordBytes + failures_.approx_size() * kFailureBytes +
         (exports_trees_.approx_size() + imports_trees_.approx_size()) * kTreeBytes +
         facts_.approx_bytes() + tsconfigs_->approx_bytes() + pnp_->approx_bytes();
}

void ResolverCache::index_dir(std::string_view dir) {
  if (!indexed_.load()) return;
  MutexLock lock(index_mutex_);
  dirs_.add(dir);
}

// One scan of every entry, once: a cache that is never purged pays nothing
// for the index. Entries added meanwhile index themselves, as the flag is
// set before the scan.
void ResolverCache::build_index() {
  indexed_.store(true);
  auto add_dir = [&](const std::string& key) {
    dirs_.add(key);
    return false;
  };
  records_.erase_if(add_dir);
  failures_.erase_if(add_dir);
}

void ResolverCache::purge_path(const std::string& path) {
  std::string holder =
      dirs_.normal_form(parent_path(path, style_).value_or(std::string_view(path)));
  // The walk starts at a path in normal form; the one without a top (an
  // empty normal form, which every rooted path counts as below) is left to
  // a scan.
  if (dirs_.normal_form(path).empty() || holder.empty()) return purge_by_scan(path);
  // A description record answers for its directory and everything below
  // that has no description file of its own, so a change at a path also
  // concerns the records of the directory that holds it.
  dirs_.take_subtree(holder, [&](std::string_view key) {
    records_.erase(key);
    failures_.erase(key);
  });
}

// The same, by looking at every entry.
void ResolverCache::purge_by_scan(const std::string& p) {
  const std::string dir =
      normalize_path(parent_path(p, style_).value_or(std::string_view(p)), style_);
  auto below = [&](const std::string& key) {
    return is_at_or_below(normalize_path(key, style_), dir, style_);
  };
  records_.erase_if(below);
  failures_.erase_if(below);
}

uint64_t ResolverCache::next_cache_id() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ResolverCache::purge(const std::vector<std::string>* paths) {
  // Odd from before the first entry goes until after the last is gone, so
  // a call that read entries meanwhile does not keep what it made of them.
  struct Purging {
    std::atomic<uint64_t>& generation;
    explicit Purging(std::atomic<uint64_t>& g) : generation(g) { generation.fetch_add(1); }
    ~Purging() { generation.fetch_add(1); }
    Purging(const Purging&) = delete;
    Purging& operator=(const Purging&) = delete;
  } purging(generation_);
  tsconfigs_->purge(paths);
  pnp_->purge(paths);
  facts_.purge(paths);
  MutexLock lock(index_mutex_);
  if (!paths) {
    records_.erase_if([](const std::string&) { return true; });
    failures_.erase_if([](const std::string&) { return true; });
    // Nothing is left to index; the next purge of some paths builds the
    // index again from what has been learned by then.
    dirs_.clear();
    indexed_.store(false);
    return;
  }
  if (!indexed_.load()) build_index();
  for (const std::string& p : *paths) purge_path(p);
}

}  // namespace modpath
