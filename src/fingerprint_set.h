// A concurrent set of 64-bit fingerprints, for "asked before?" tests that
// may only err towards yes: one word per entry, no allocation per entry, so
// noting a question costs far less than keeping its answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "sharded_map.h"
#include "threads.h"

namespace modpath {

class ShardedFingerprintSet {
 public:
  ShardedFingerprintSet() : count_(default_shard_count()) {
    shards_ = std::make_unique<Shard[]>(count_);
  }

  // Adds `fp`; true when it was there already.
  bool test_and_insert(uint64_t fp) {
    if (fp == 0) fp = 1;  // 0 marks an empty slot
    Shard& s = shards_[shard_index(fp, count_)];
    WriteLock lock(s.mutex);
    if ((s.live + 1) * 8 > s.slots.size() * 7) s.grow();
    size_t mask = s.slots.size() - 1;
    for (size_t i = fp & mask;; i = (i + 1) & mask) {
      if (s.slots[i] == fp) return true;
      if (s.slots[i] == 0) {
        s.slots[i] = fp;
        ++s.live;
        entries_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
    }
  }

  size_t size() const {
    return sum_over_shards(shards_.get(), count_, [](const Shard& s) { return s.live; });
  }
  // The same without a lock, as of some moment while other threads may add.
  size_t approx_size() const { return entries_.load(std::memory_order_relaxed); }

 private:
  struct alignas(kShardAlign) Shard {
    mutable SharedSpinMutex mutex;
    std::vector<uint64_t> slots;  // a power of two in size, or empty
    size_t live = 0;

    void grow() {
      std::vector<uint64_t> old;
      old.swap(slots);
      slots.assign(old.empty() ? 64 : old.size() * 2, 0);
      size_t mask = slots.size() - 1;
      for (uint64_t fp : old) {
        if (fp == 0) continue;
        size_t i = fp & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = fp;
      }
    }
  };

  size_t count_;
  std::unique_ptr<Shard[]> shards_;
  // On a line of its own, as every insert moves it and every lookup reads the
  // fields above.
  alignas(kShardAlign) std::atomic<size_t> entries_{0};
};

}  // namespace modpath
