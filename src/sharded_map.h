// A concurrent hash map: a power-of-two number of shards, each an ordinary
// hash table behind its own reader/writer lock, the shard chosen by hash.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

#include "threads.h"

namespace modpath {

// Shards are this far apart, so that taking one shard's lock does not move
// the cache line of its neighbours between cores: twice a cache line, as
// some processors fetch lines in pairs.
inline constexpr size_t kShardAlign = 128;

// Smallest power of two that is at least four times the processor count.
inline size_t default_shard_count() {
  size_t want = size_t{4} * processor_count();
  size_t n = 1;
  while (n < want) n <<= 1;
  return n;
}

// Per-process random key, varied per map, so hashes are not predictable.
inline uint64_t next_hash_seed() {
  static const uint64_t process_key = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  static std::atomic<uint64_t> counter{0};
  uint64_t x = process_key + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The shard of a hash: high bits, as the tables within use the low ones.
inline size_t shard_index(uint64_t h, size_t count) {
  return static_cast<size_t>(h >> 40) & (count - 1);
}

// The sum of count(shard) over all shards, each read under its own lock.
template <typename Shard, typename Count>
size_t sum_over_shards(const Shard* shards, size_t n, Count&& count) {
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    ReadLock lock(shards[i].mutex);
    total += count(shards[i]);
  }
  return total;
}

// Hash is a functor type `uint64_t(const Key&, uint64_t seed)`. Each key's
// hash is computed once per operation and kept with the entry, so neither
// the shard choice nor the table asks for it again.
template <typename Key, typename Value, typename Hash, typename Eq = std::equal_to<Key>>
class ShardedMap {
 public:
  ShardedMap() : seed_(next_hash_seed()), count_(default_shard_count()) {
    shards_ = std::make_unique<Shard[]>(count_);
  }

  size_t shard_count() const { return count_; }

  // Copy of the value, or nullopt.
  template <typename K>
  std::optional<Value> get(const K& key) const {
    std::optional<Value> out;
    with(key, [&](const Value& v) { out = v; });
    return out;
  }

  // Calls f(const Value&) under the shard's read lock; false on a miss.
  template <typename K, typename F>
  bool with(const K& key, F&& f) const {
    uint64_t h = Hash{}(key, seed_);
    const Shard& s = shard_for(h);
    ReadLock lock(s.mutex);
    auto it = s.map.find(Probe<K>{h, &key});
    if (it == s.map.end()) return false;
    f(it->second);
    return true;
  }

  void insert_or_assign(Key key, Value value) {
    uint64_t h = Hash{}(key, seed_);
    Shard& s = shard_for(h);
    WriteLock lock(s.mutex);
    if (s.map.insert_or_assign(Stored{h, std::move(key)}, std::move(value)).second)
      entries_.fetch_add(1, std::memory_order_relaxed);
  }

  size_t size() const {
    return sum_over_shards(shards_.get(), count_, [](const Shard& s) { return s.map.size(); });
  }
  // The same without taking a lock, as of some moment while other threads
  // may change it.
  size_t approx_size() const { return entries_.load(std::memory_order_relaxed); }

  // Removes the entry of `key`, if there is one.
  template <typename K>
  void erase(const K& key) {
    uint64_t h = Hash{}(key, seed_);
    Shard& s = shard_for(h);
    WriteLock lock(s.mutex);
    auto it = s.map.find(Probe<K>{h, &key});
    if (it == s.map.end()) return;
    s.map.erase(it);
    entries_.fetch_sub(1, std::memory_order_relaxed);
  }

  // Removes the entries for which pred(key) holds.
  template <typename Pred>
  void erase_if(Pred&& pred) {
    for (size_t i = 0; i < count_; ++i) {
      WriteLock lock(shards_[i].mutex);
      size_t erased =
          std::erase_if(shards_[i].map, [&](const auto& kv) { return pred(kv.first.key); });
      entries_.fetch_sub(erased, std::memory_order_relaxed);
    }
  }

 private:
  struct Stored {
    uint64_t hash;
    Key key;
  };
  template <typename K>
  struct Probe {
    uint64_t hash;
    const K* key;
  };
  struct Hasher {
    using is_transparent = void;
    size_t operator()(const Stored& s) const { return static_cast<size_t>(s.hash); }
    template <typename K>
    size_t operator()(const Probe<K>& p) const {
      return static_cast<size_t>(p.hash);
    }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(const Stored& a, const Stored& b) const {
      return a.hash == b.hash && Eq{}(a.key, b.key);
    }
    template <typename K>
    bool operator()(const Probe<K>& p, const Stored& s) const {
      return p.hash == s.hash && Eq{}(*p.key, s.key);
    }
    template <typename K>
    bool operator()(const Stored& s, const Probe<K>& p) const {
      return p.hash == s.hash && Eq{}(*p.key, s.key);
    }
  };
  using Table = std::unordered_map<Stored, Value, Hasher, Equal>;
  struct alignas(kShardAlign) Shard {
    mutable SharedSpinMutex mutex;
    Table map;
  };

  const Shard& shard_for(uint64_t h) const { return shards_[shard_index(h, count_)]; }
  Shard& shard_for(uint64_t h) { return shards_[shard_index(h, count_)]; }

  uint64_t seed_;
  size_t count_;
  std::unique_ptr<Shard[]> shards_;
  // On a line of its own, as every insert moves it and every lookup reads the
  // fields above.
  alignas(kShardAlign) std::atomic<size_t> entries_{0};
};

}  // namespace modpath
