#include "fact_store.h"

#include "flat_codec.h"

namespace modpath {
namespace {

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

// Typical sizes per entry (measured with the memory figures: a listing of a
// node_modules directory; a blob map's slot, hash and block pointer, at about
// half load).
constexpr size_t kListingBytes = size_t{16} * 1024;
constexpr size_t kSlotBytes = size_t{2} * 16;

}  // namespace

std::optional<FileFact> FactStore::fact(const Key& key) const {
  std::optional<FileFact> out;
  facts_.with(key, [&](std::string_view v) { out = decode_fact(v); });
  return out;
}

void FactStore::set_fact(const Key& key, const FileFact& fact) {
  // At most fourteen bytes, which a string holds without allocating.
  std::string packed;
  FlatWriter out(packed);
  out.put(static_cast<uint8_t>(fact.info.type))
      .put(uint8_t{fact.info.is_link})
      .put(fact.info.mtime);
  if (fact.governing) out.put(*fact.governing);
  facts_.insert_or_assign(key, packed);
  index_file(key.text);
  if (fact.governing) index_dir(key.text);
}

std::optional<bool> FactStore::final_path(std::string_view path, std::string& out) const {
  std::optional<bool> found;
  final_paths_.with(path, [&](std::string_view v) {
    found = !v.empty();
    if (*found) out.assign(v);
  });
  return found;
}

void FactStore::set_final_path(std::string_view path, const std::string* final_path) {
  final_paths_.insert_or_assign(path,
                                final_path ? std::string_view(*final_path) : std::string_view());
  index_file(path);
}

std::optional<std::shared_ptr<const StringSet>> FactStore::listing(std::string_view dir) const {
  return listings_.get(dir);
}

void FactStore::set_listing(std::string_view dir, std::shared_ptr<const StringSet> names) {
  listings_.insert_or_assign(std::string(dir), std::move(names));
  index_dir(dir);
}

size_t FactStore::approx_bytes() const {
  return facts_.approx_bytes() + facts_.approx_size() * kSlotBytes + final_paths_.approx_bytes() +
         final_paths_.approx_size() * kSlotBytes + listings_.approx_size() * kListingBytes;
}

void FactStore::index_file(std::string_view path) {
  if (!indexed_.load()) return;
  MutexLock lock(index_mutex_);
  files_.add(path);
}

void FactStore::index_dir(std::string_view dir) {
  if (!indexed_.load()) return;
  MutexLock lock(index_mutex_);
  dirs_.add(dir);
}

// One scan of every entry, once: a store that is never purged pays nothing
// for the index. Entries added meanwhile index themselves, as the flag is
// set before the scan.
void FactStore::build_index() {
  indexed_.store(true);
  auto none = [](auto&&...) { return false; };
  facts_.erase_if([&](std::string_view key, std::string_view value) {
    files_.add(key);
    if (value.size() > kFactSize) dirs_.add(key);
    return none();
  });
  final_paths_.erase_if([&](std::string_view key) {
    files_.add(key);
    return none();
  });
  listings_.erase_if([&](const std::string& key) {
    dirs_.add(key);
    return none();
  });
}

void FactStore::purge_path(const std::string& path) {
  std::string below = files_.normal_form(path);
  std::string holder =
      files_.normal_form(parent_path(path, style_).value_or(std::string_view(path)));
  // The walk starts at a path in normal form; the one without a top (an
  // empty normal form, which every rooted path counts as below) is left to
  // a scan.
  if (below.empty() || holder.empty()) return purge_by_scan(path);
  files_.take_subtree(below, [&](std::string_view key) {
    facts_.erase(key);
    final_paths_.erase(key);
  });
  // A change at a path concerns the directory that holds it: its listing,
  // and which description governs it and what lies below.
  dirs_.take_subtree(holder, [&](std::string_view key) {
    listings_.erase(key);
    facts_.erase(key, [](std::string_view value) { return value.size() > kFactSize; });
  });
  // A file created or removed changes the listing of every directory that
  // holds it.
  auto drop_listing = [&](std::string_view key) { listings_.erase(key); };
  dirs_.visit(below, drop_listing);
  for (std::optional<std::string_view> up = PathTree::lexical_parent(below, style_); up;
       up = PathTree::lexical_parent(*up, style_))
    dirs_.visit(std::string(*up), drop_listing);
}

// The same, by looking at every entry.
void FactStore::purge_by_scan(const std::string& p) {
  // Keys are compared lexically, by the components of the style (`\\`
  // separates as well as `/` on Windows), each in normal form.
  const std::string path = normalize_path(p, style_);
  const std::string dir =
      normalize_path(parent_path(p, style_).value_or(std::string_view(p)), style_);
  auto below = [&](std::string_view key, std::string_view base) {
    return is_at_or_below(normalize_path(key, style_), base, style_);
  };
  facts_.erase_if([&](std::string_view key) { return below(key, path); });
  final_paths_.erase_if([&](std::string_view key) { return below(key, path); });
  listings_.erase_if([&](const std::string& key) {
    return below(key, dir) || is_at_or_below(path, normalize_path(key, style_), style_);
  });
  facts_.erase_if([&](std::string_view key, std::string_view value) {
    return value.size() > kFactSize && below(key, dir);
  });
}

void FactStore::purge(const std::vector<std::string>* paths) {
  MutexLock lock(index_mutex_);
  if (!paths) {
    facts_.erase_if([](std::string_view) { return true; });
    final_paths_.erase_if([](std::string_view) { return true; });
    listings_.erase_if([](const std::string&) { return true; });
    // Nothing is left to index; the next purge of some paths builds the
    // index again from what has been learned by then.
    files_.clear();
    dirs_.clear();
    indexed_.store(false);
    return;
  }
  if (!indexed_.load()) build_index();
  for (const std::string& p : *paths) purge_path(p);
}

}  // namespace modpath
