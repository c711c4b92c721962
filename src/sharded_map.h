// A concurrent hash map: a power-of-two number of shards, each an ordinary
// hash table behind its own reader/writer lock, the shard chosen by hash.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace modpath {

// Smallest power of two that is at least four times the processor count.
inline size_t default_shard_count() {
  unsigned cpus = std::thread::hardware_concurrency();
  size_t want = cpus == 0 ? 4 : size_t{4} * cpus;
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

// Hash is a functor type `uint64_t(const Key&, uint64_t seed)`.
template <typename Key, typename Value, typename Hash, typename Eq = std::equal_to<Key>>
class ShardedMap {
 public:
  ShardedMap() : seed_(next_hash_seed()), count_(default_shard_count()) {
    shards_ = std::make_unique<Shard[]>(count_);
    for (size_t i = 0; i < count_; ++i) shards_[i].map = Table(0, Hasher{seed_}, Eq{});
  }

  size_t shard_count() const { return count_; }

  // Copy of the value, or nullopt.
  template <typename K>
  std::optional<Value> get(const K& key) const {
    const Shard& s = shard_for(key);
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }

  // Calls f(const Value&) under the shard's read lock; false on a miss.
  template <typename K, typename F>
  bool with(const K& key, F&& f) const {
    const Shard& s = shard_for(key);
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return false;
    f(it->second);
    return true;
  }

  void insert_or_assign(Key key, Value value) {
    Shard& s = shard_for(key);
    std::unique_lock lock(s.mutex);
    s.map.insert_or_assign(std::move(key), std::move(value));
  }

  size_t size() const {
    size_t n = 0;
    for (size_t i = 0; i < count_; ++i) {
      std::shared_lock lock(shards_[i].mutex);
      n += shards_[i].map.size();
    }
    return n;
  }

  // Removes the entries for which pred(key) holds.
  template <typename Pred>
  void erase_if(Pred&& pred) {
    for (size_t i = 0; i < count_; ++i) {
      std::unique_lock lock(shards_[i].mutex);
      std::erase_if(shards_[i].map, [&](const auto& kv) { return pred(kv.first); });
    }
  }

 private:
  struct Hasher {
    using is_transparent = void;
    uint64_t seed;
    template <typename K>
    size_t operator()(const K& k) const {
      return static_cast<size_t>(Hash{}(k, seed));
    }
  };
  using Table = std::unordered_map<Key, Value, Hasher, Eq>;
  struct Shard {
    mutable std::shared_mutex mutex;
    Table map;
  };

  template <typename K>
  const Shard& shard_for(const K& key) const {
    uint64_t h = Hash{}(key, seed_ ^ 0x5851F42D4C957F2Dull);
    return shards_[(h ^ (h >> 29)) & (count_ - 1)];
  }
  template <typename K>
  Shard& shard_for(const K& key) {
    return const_cast<Shard&>(std::as_const(*this).shard_for(key));
  }

  uint64_t seed_;
  size_t count_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace modpath
