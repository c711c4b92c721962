// Whole answers kept per resolver until a purge, for resolvers whose
// file-system facts are kept: from the second time a request is asked, as in
// a build most are asked once and keeping every answer costs more than the
// repeats save.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "blob_map.h"
#include "fingerprint_set.h"
#include "resolver.h"

namespace modpath {

class AnswerMemo {
 public:
  // Whether the key was asked before, noting it as asked.
  bool asked_before(std::string_view key) { return asked_.test_and_insert(hash_bytes(key, seed_)); }
  // The answer kept for `key` in this generation of the cache, written
  // over `out`; false when none is.
  bool find(std::string_view key, uint64_t generation, Result<ResolveResult>& out) const;
  void keep(std::string_view key, uint64_t generation, const Result<ResolveResult>& answer);
  size_t size() const { return answers_.size(); }
  size_t approx_bytes() const {
    // Blocks, their slots, and eight bytes a fingerprint at about half load.
    return answers_.approx_bytes() + answers_.approx_size() * 32 + asked_.approx_size() * 16;
  }

 private:
  ShardedBlobMap answers_;
  ShardedFingerprintSet asked_;
  uint64_t seed_ = next_hash_seed();
};

}  // namespace modpath
