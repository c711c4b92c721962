#include "tsconfig/tsconfig_cache.h"

namespace modpath {

std::shared_ptr<TsconfigCache> new_tsconfig_cache() {
  return std::make_shared<TsconfigCache>();
}

TsDocumentRef TsconfigCache::document(std::string_view path) const {
  return documents_.get(path).value_or(nullptr);
}

void TsconfigCache::set_document(std::string_view path, TsDocumentRef doc) {
  documents_.insert_or_assign(std::string(path), std::move(doc));
}

LoadedTsconfigRef TsconfigCache::loaded(std::string_view path) const {
  return loaded_.get(path).value_or(nullptr);
}

void TsconfigCache::set_loaded(std::string_view path, LoadedTsconfigRef loaded) {
  loaded_.insert_or_assign(std::string(path), std::move(loaded));
}

std::optional<std::string> TsconfigCache::nearest(std::string_view dir) const {
  return nearest_.get(dir);
}

void TsconfigCache::set_nearest(std::string_view dir, std::string file) {
  // Both under the lock, so a purge meanwhile finds in the index every
  // entry it could take.
  MutexLock lock(index_mutex_);
  nearest_.insert_or_assign(std::string(dir), std::move(file));
  nearest_dirs_.add(dir);
}

void TsconfigCache::purge(const std::vector<std::string>* paths) {
  MutexLock lock(index_mutex_);
  auto all = [](const std::string&) { return true; };
  if (!paths) {
    documents_.erase_if(all);
    loaded_.erase_if(all);
    nearest_.erase_if(all);
    nearest_dirs_.clear();
    return;
  }
  std::vector<std::string> normal;
  normal.reserve(paths->size());
  for (const std::string& p : *paths) normal.push_back(normalize_path(p));

  // Few files are tsconfig files, so a look at each document is cheap.
  bool dropped = false;
  documents_.erase_if([&](const std::string& key) {
    std::string file = normalize_path(key);
    for (const std::string& p : normal) {
      if (is_at_or_below(file, p)) return dropped = true;
    }
    return false;
  });
  // Merging again from the kept documents reads nothing, so every merged
  // configuration goes rather than only those built from a dropped file.
  if (dropped) loaded_.erase_if(all);

  auto forget = [&](std::string_view key) { nearest_.erase(key); };
  for (size_t i = 0; i < paths->size(); ++i) {
    std::string holder =
        nearest_dirs_.normal_form(parent_path((*paths)[i]).value_or(std::string_view((*paths)[i])));
    if (holder.empty() || normal[i].empty()) {
      // A relative path without a top, which every directory may lie below.
      nearest_.erase_if(all);
      nearest_dirs_.clear();
      return;
    }
    nearest_dirs_.take_subtree(holder, forget);
  }
}

TsconfigCache::Sizes TsconfigCache::sizes() const {
  return {documents_.size(), loaded_.size(), nearest_.size()};
}

size_t TsconfigCache::approx_bytes() const {
  // A parsed file with its settings, a merged configuration, a directory's
  // entry with its index node.
  constexpr size_t kDocumentBytes = 2048, kLoadedBytes = 2048, kNearestBytes = 320;
  return documents_.approx_size() * kDocumentBytes + loaded_.approx_size() * kLoadedBytes +
         nearest_.approx_size() * kNearestBytes;
}

}  // namespace modpath
