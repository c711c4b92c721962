// What the shared cache keeps of tsconfig files: each file as read, each
// configuration merged from its extends chain, and, for resolvers whose
// facts hold until a purge, the nearest tsconfig.json of each directory.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hash.h"
#include "path.h"
#include "path_tree.h"
#include "sharded_map.h"
#include "threads.h"

namespace modpath {

struct TsDocument;
struct LoadedTsconfig;
using TsDocumentRef = std::shared_ptr<const TsDocument>;
using LoadedTsconfigRef = std::shared_ptr<const LoadedTsconfig>;

class TsconfigCache {
 public:
  // A file as read, by its path as asked for.
  TsDocumentRef document(std::string_view path) const;
  void set_document(std::string_view path, TsDocumentRef doc);

  // A merged configuration by the path of its file. It names the documents
  // it was built from, so a caller can tell whether it still holds.
  LoadedTsconfigRef loaded(std::string_view path) const;
  void set_loaded(std::string_view path, LoadedTsconfigRef loaded);

  // The nearest tsconfig.json at or above `dir`: the file, the empty
  // string for none up to the root, nullopt when not known.
  std::optional<std::string> nearest(std::string_view dir) const;
  void set_nearest(std::string_view dir, std::string file);

  // Forgets everything, or what concerns the given paths: documents of
  // files at or below them, configurations built from those, and the
  // nearest file of every directory at or below the directory holding a
  // path (a tsconfig.json made or removed there changes all of them).
  void purge(const std::vector<std::string>* paths);

  struct Sizes {
    size_t documents, loaded, nearest;
  };
  Sizes sizes() const;
  size_t approx_bytes() const;

 private:
  struct PathHash {
    uint64_t operator()(std::string_view p, uint64_t seed) const { return path_hash(p, seed); }
  };
  struct PathEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return paths_equal(a, b); }
  };
  ShardedMap<std::string, TsDocumentRef, PathHash, PathEq> documents_;
  ShardedMap<std::string, LoadedTsconfigRef, PathHash, PathEq> loaded_;
  ShardedMap<std::string, std::string, PathHash, PathEq> nearest_;
  // The directories of `nearest_`, so that a purge walks down from a path
  // instead of comparing it with every directory.
  Mutex index_mutex_;
  PathTree nearest_dirs_;
};

}  // namespace modpath
