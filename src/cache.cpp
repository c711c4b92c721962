#include "cache.h"

#include "flat_codec.h"
#include "hash.h"

namespace modpath {
namespace {

// Whether `path` is `base` or lies below it, lexically.
bool is_under(std::string_view path, std::string_view base) {
  std::string p = normalize_path(path);
  std::string b = normalize_path(base);
  if (!p.starts_with(b)) return false;
  return p.size() == b.size() || b.ends_with('/') || p[b.size()] == '/';
}

constexpr size_t kFactSize = 2 + sizeof(int64_t);

FileFact decode_fact(std::string_view v) {
  FlatReader in(v);
  FileFact fact;
  fact.info.type = static_cast<fs::FileType>(in.get<uint8_t>());
  fact.info.is_link = in.get<uint8_t>() != 0;
  fact.info.mtime = in.get<int64_t>();
  if (!in.done()) fact.governing = in.get<uint32_t>();
  return fact;
}

}  // namespace

std::shared_ptr<ResolverCache> new_cache() {
  return std::make_shared<ResolverCache>();
}

std::optional<DescriptionRef> ResolverCache::record(std::string_view dir) const {
  return records_.get(dir);
}

void ResolverCache::set_record(std::string_view dir, DescriptionRef record) {
  records_.insert_or_assign(std::string(dir), std::move(record));
}

std::optional<Error> ResolverCache::failure(std::string_view dir) const {
  return failures_.get(dir);
}

void ResolverCache::set_failure(std::string_view dir, const Error& error) {
  failures_.insert_or_assign(std::string(dir), error);
}

std::optional<FieldTree> ResolverCache::tree(FieldKind kind, std::string_view text) const {
  return trees(kind).get(text);
}

void ResolverCache::set_tree(FieldKind kind, std::string text, FieldTree tree) {
  trees(kind).insert_or_assign(std::move(text), std::move(tree));
}

std::optional<FileFact> ResolverCache::fact(const FactKey& key) const {
  std::optional<FileFact> out;
  facts_.with(key, [&](std::string_view v) { out = decode_fact(v); });
  return out;
}

void ResolverCache::set_fact(const FactKey& key, const FileFact& fact) {
  // At most fourteen bytes, which a string holds without allocating.
  std::string packed;
  FlatWriter out(packed);
  out.put(static_cast<uint8_t>(fact.info.type))
      .put(uint8_t{fact.info.is_link})
      .put(fact.info.mtime);
  if (fact.governing) out.put(*fact.governing);
  facts_.insert_or_assign(key, packed);
}

std::optional<bool> ResolverCache::final_path(std::string_view path, std::string& out) const {
  std::optional<bool> found;
  final_paths_.with(path, [&](std::string_view v) {
    found = !v.empty();
    if (*found) out.assign(v);
  });
  return found;
}

void ResolverCache::set_final_path(std::string_view path, const std::string* final_path) {
  final_paths_.insert_or_assign(path,
                                final_path ? std::string_view(*final_path) : std::string_view());
}

std::optional<std::shared_ptr<const StringSet>> ResolverCache::listing(std::string_view dir) const {
  return listings_.get(dir);
}

void ResolverCache::set_listing(std::string_view dir, std::shared_ptr<const StringSet> names) {
  listings_.insert_or_assign(std::string(dir), std::move(names));
}

ResolverCache::Sizes ResolverCache::sizes() const {
  return {records_.size(), failures_.size(),    exports_trees_.size(), imports_trees_.size(),
          facts_.size(),   final_paths_.size(), listings_.size()};
}

namespace {

// Typical sizes of what the cache keeps per entry (measured with the
// memory figures: a parsed record with its map entry, a shared tree, a
// failure, a listing of a node_modules directory).
constexpr size_t kRecordBytes = 2800;
constexpr size_t kTreeBytes = 1600;
constexpr size_t kFailureBytes = 300;
constexpr size_t kListingBytes = 16 * 1024;
// A blob map's slot (hash and block pointer) at about half load.
constexpr size_t kSlotBytes = 2 * 16;

}  // namespace

size_t ResolverCache::approx_bytes() const {
  return records_.approx_size() * kRecordBytes + failures_.approx_size() * kFailureBytes +
         (exports_trees_.approx_size() + imports_trees_.approx_size()) * kTreeBytes +
         facts_.approx_bytes() + facts_.approx_size() * kSlotBytes + final_paths_.approx_bytes() +
         final_paths_.approx_size() * kSlotBytes + listings_.approx_size() * kListingBytes;
}

void ResolverCache::purge(const std::vector<std::string>* paths) {
  generation_.fetch_add(1);
  if (!paths) {
    facts_.erase_if([](std::string_view) { return true; });
    final_paths_.erase_if([](std::string_view) { return true; });
    listings_.erase_if([](const std::string&) { return true; });
    records_.erase_if([](const std::string&) { return true; });
    failures_.erase_if([](const std::string&) { return true; });
    return;
  }
  auto under_any = [&](std::string_view key) {
    for (const std::string& p : *paths)
      if (is_under(key, p)) return true;
    return false;
  };
  facts_.erase_if(under_any);
  final_paths_.erase_if(under_any);
  // A file created or removed changes the listing of its directory.
  listings_.erase_if([&](const std::string& key) {
    for (const std::string& p : *paths) {
      std::string_view dir = parent_path(p).value_or(std::string_view(p));
      if (is_under(key, dir) || is_under(p, key)) return true;
    }
    return false;
  });
  // A description record answers for its directory and everything below
  // that has no description file of its own, so a change at a path also
  // concerns the record of the directory that holds it.
  auto holds_a_path = [&](std::string_view key) {
    for (const std::string& p : *paths) {
      std::string_view dir = parent_path(p).value_or(std::string_view(p));
      if (is_under(key, dir)) return true;
    }
    return false;
  };
  records_.erase_if([&](const std::string& key) { return holds_a_path(key); });
  failures_.erase_if([&](const std::string& key) { return holds_a_path(key); });
  // So does a directory's record of which description governs it.
  facts_.erase_if([&](std::string_view key, std::string_view value) {
    return value.size() > kFactSize && holds_a_path(key);
  });
}

}  // namespace modpath
