// A concurrent map from byte strings to byte strings for caches with many
// small entries: each entry is one heap block holding its key and value, and
// each shard an open-addressing table of (hash, block) slots behind its own
// reader/writer lock. One allocation per entry and no per-entry node keep
// both memory and insert cost low.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hash.h"
#include "sharded_map.h"
#include "threads.h"

namespace modpath {

class ShardedBlobMap {
 public:
  ShardedBlobMap() : seed_(next_hash_seed()), count_(default_shard_count()) {
    shards_ = std::make_unique<Shard[]>(count_);
  }
  ~ShardedBlobMap() {
    for (size_t i = 0; i < count_; ++i) shards_[i].free_all();
  }
  ShardedBlobMap(const ShardedBlobMap&) = delete;
  ShardedBlobMap& operator=(const ShardedBlobMap&) = delete;

  // A key with its hash, for a lookup followed by an insert of the same key.
  struct Key {
    std::string_view text;
    uint64_t hash;
  };
  Key key(std::string_view text) const { return {text, hash_of(text)}; }

  // Calls f(std::string_view value) under the shard's read lock; false on a miss.
  template <typename F>
  bool with(const Key& key, F&& f) const {
    const Shard& s = shard_for(key.hash);
    ReadLock lock(s.mutex);
    const Slot* slot = s.find(key.hash, key.text);
    if (!slot) return false;
    f(value_of(slot->block));
    return true;
  }
  template <typename F>
  bool with(std::string_view key, F&& f) const {
    return with(this->key(key), std::forward<F>(f));
  }

  // Entries too large for the block header are not kept (the cache then
  // only misses).
  void insert_or_assign(const Key& key, std::string_view value) {
    constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
    if (key.text.size() > kMax || value.size() > kMax) return;
    char* block = make_block(key.text, value);
    Shard& s = shard_for(key.hash);
    WriteLock lock(s.mutex);
    int64_t freed = s.put(key.hash, key.text, block);
    bytes_.fetch_add(static_cast<int64_t>(block_size(block)) - freed, std::memory_order_relaxed);
    if (freed == 0) entries_.fetch_add(1, std::memory_order_relaxed);
  }
  void insert_or_assign(std::string_view key, std::string_view value) {
    insert_or_assign(this->key(key), value);
  }

  size_t size() const {
    return sum_over_shards(shards_.get(), count_, [](const Shard& s) { return s.live; });
  }
  // The bytes of the entries' blocks, without a lock, as of some moment
  // while other threads may change them.
  size_t approx_size() const { return entries_.load(std::memory_order_relaxed); }
  size_t approx_bytes() const {
    return static_cast<size_t>(std::max<int64_t>(0, bytes_.load(std::memory_order_relaxed)));
  }

  // Removes the entry of `key` when pred(std::string_view value) holds.
  template <typename Pred>
  void erase(std::string_view key, Pred&& pred) {
    uint64_t h = hash_of(key);
    Shard& s = shard_for(h);
    WriteLock lock(s.mutex);
    size_t i = s.index_of(h, key);
    if (i == kNone || !pred(value_of(s.slots[i].block))) return;
    bytes_.fetch_sub(static_cast<int64_t>(block_size(s.slots[i].block)), std::memory_order_relaxed);
    entries_.fetch_sub(1, std::memory_order_relaxed);
    s.remove(i);
  }
  void erase(std::string_view key) {
    erase(key, [](std::string_view) { return true; });
  }

  // Removes the entries for which pred(std::string_view key) holds, or
  // pred(key, value) for a predicate that takes both.
  template <typename Pred>
  void erase_if(Pred&& pred) {
    for (size_t i = 0; i < count_; ++i) {
      Shard& s = shards_[i];
      WriteLock lock(s.mutex);
      std::vector<Slot> kept;
      for (Slot& slot : s.slots) {
        if (!slot.block) continue;
        bool erase;
        if constexpr (std::is_invocable_v<Pred&, std::string_view, std::string_view>)
          erase = pred(key_of(slot.block), value_of(slot.block));
        else
          erase = pred(key_of(slot.block));
        if (erase) {
          bytes_.fetch_sub(static_cast<int64_t>(block_size(slot.block)), std::memory_order_relaxed);
          entries_.fetch_sub(1, std::memory_order_relaxed);
          ::operator delete(slot.block);
        } else {
          kept.push_back(slot);
        }
      }
      s.rebuild(kept);
    }
  }

 private:
  struct Header {
    uint32_t key_len, value_len;
  };
  struct Slot {
    uint64_t hash;
    char* block;  // null: empty
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  static Header header_of(const char* block) {
    Header h;
    std::memcpy(&h, block, sizeof h);
    return h;
  }
  static std::string_view key_of(const char* block) {
    return {block + sizeof(Header), header_of(block).key_len};
  }
  static size_t block_size(const char* block) {
    Header h = header_of(block);
    return sizeof h + h.key_len + h.value_len;
  }
  static std::string_view value_of(const char* block) {
    Header h = header_of(block);
    return {block + sizeof(Header) + h.key_len, h.value_len};
  }
  static char* make_block(std::string_view key, std::string_view value) {
    Header h{static_cast<uint32_t>(key.size()), static_cast<uint32_t>(value.size())};
    char* block = static_cast<char*>(::operator new(sizeof h + key.size() + value.size()));
    std::memcpy(block, &h, sizeof h);
    if (!key.empty()) std::memcpy(block + sizeof h, key.data(), key.size());
    if (!value.empty()) std::memcpy(block + sizeof h + key.size(), value.data(), value.size());
    return block;
  }

  struct alignas(kShardAlign) Shard {
    mutable SharedSpinMutex mutex;
    std::vector<Slot> slots;  // a power of two in size, or empty
    size_t live = 0;          // entries (erasing rebuilds the table)

    size_t index_of(uint64_t h, std::string_view key) const {
      if (slots.empty()) return kNone;
      size_t mask = slots.size() - 1;
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (!slot.block) return kNone;
        if (slot.hash == h && key_of(slot.block) == key) return i;
      }
    }

    // Frees the block at `i` and moves later slots of its probe run back,
    // so that every lookup still ends at the first empty slot.
    void remove(size_t i) {
      ::operator delete(slots[i].block);
      size_t mask = slots.size() - 1;
      for (size_t j = (i + 1) & mask; slots[j].block; j = (j + 1) & mask) {
        size_t home = slots[j].hash & mask;
        // The entry at j may fill the hole at i unless its home lies
        // cyclically in (i, j].
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        slots[i] = slots[j];
        i = j;
      }
      slots[i] = Slot{0, nullptr};
      --live;
    }

    const Slot* find(uint64_t h, std::string_view key) const {
      if (slots.empty()) return nullptr;
      size_t mask = slots.size() - 1;
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (!slot.block) return nullptr;
        if (slot.hash == h && key_of(slot.block) == key) return &slot;
      }
    }

    // The size of the block it replaces, or 0.
    int64_t put(uint64_t h, std::string_view key, char* block) {
      // At most 7/8 full, so probes end.
      if ((live + 1) * 8 > slots.size() * 7) grow();
      size_t mask = slots.size() - 1;
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (!slot.block) {
          slot = Slot{h, block};
          ++live;
          return 0;
        }
        if (slot.hash == h && key_of(slot.block) == key) {
          auto freed = static_cast<int64_t>(block_size(slot.block));
          ::operator delete(slot.block);
          slot.block = block;
          return freed;
        }
      }
    }

    void grow() {
      std::vector<Slot> kept;
      kept.reserve(live);
      for (const Slot& slot : slots)
        if (slot.block) kept.push_back(slot);
      rebuild(kept, kept.size() + 1);
    }

    // Fills a fresh table with `kept`, sized for `want` entries.
    void rebuild(const std::vector<Slot>& kept, size_t want = 0) {
      want = std::max(want, kept.size());
      size_t cap = 16;
      while (cap * 7 < want * 8 * 2) cap <<= 1;  // about half full after a rebuild
      std::vector<Slot>(cap, Slot{0, nullptr}).swap(slots);
      size_t mask = cap - 1;
      for (const Slot& slot : kept) {
        size_t i = slot.hash & mask;
        while (slots[i].block) i = (i + 1) & mask;
        slots[i] = slot;
      }
      live = kept.size();
    }

    void free_all() {
      for (Slot& slot : slots)
        if (slot.block) ::operator delete(slot.block);
      slots.clear();
      live = 0;
    }
  };

  uint64_t hash_of(std::string_view key) const { return hash_bytes(key, seed_); }
  const Shard& shard_for(uint64_t h) const { return shards_[shard_index(h, count_)]; }
  Shard& shard_for(uint64_t h) { return shards_[shard_index(h, count_)]; }

  uint64_t seed_;
  size_t count_;
  std::unique_ptr<Shard[]> shards_;
  // Every insert moves the counts: a line of their own keeps that from taking
  // the fields above, which every lookup reads, away from the other threads.
  alignas(kShardAlign) std::atomic<int64_t> bytes_{0};
  std::atomic<size_t> entries_{0};
};

}  // namespace modpath
