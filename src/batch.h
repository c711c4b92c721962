// Many resolves at once on a few threads: the pairs come in, in order, from one thread (the
// caller's), which takes the answers out, in order, while threads resolve in between. The pairs'
// bytes are kept in blocks the caller fills, and each thread keeps its answers' bytes in blocks of
// its own: one string allocated per pair and freed by another thread made the allocator take up
// half the caller's time. Those blocks and the slots are kept for the next batch (BatchMemory): a
// batch on fresh memory spent a fifth of the caller's time faulting its pages in and unmapping
// them.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "resolver.h"
#include "text_blocks.h"
#include "threads.h"

namespace modpath {

// One pair of a batch, and once a thread has settled it, its answer or its failure.
struct BatchSlot {
  std::string_view base_dir;
  std::string_view request;
  // The answer as the thread that found it kept it, and whether it is ASCII (most are, and a
  // caller may make those into strings more cheaply).
  std::string_view text;
  bool ascii = false;
  // The core's failure, or, with `threw`, an exception's message: no kind, no request. Apart, as
  // most pairs have none, and a slot is read by the caller's thread once per pair.
  std::unique_ptr<Error> failure;
  bool threw = false;
  // The serial of the batch that settled it: slots are reused by later batches, and one left
  // settled by an earlier batch is not done in this one.
  std::atomic<uint64_t> done{0};
};

// Pairs the threads read themselves, so that the caller does not write every slot first: pair i is
// piece i of `requests` (ended by `request_ends`) from the base that is all of `bases` with
// `one_base`, piece base_of[i] of `bases` (ended by `base_ends`) when base_of is given, else
// piece i. The caller has checked that the ends rise within the texts and the indexes are in range.
struct PackedPairs {
  std::string_view bases;
  bool one_base = false;
  std::span<const uint32_t> base_ends;
  std::span<const uint32_t> base_of;
  std::string_view requests;
  std::span<const uint32_t> request_ends;

  std::string_view base(size_t i) const {
    if (one_base) return bases;
    return piece(bases, base_ends, base_of.empty() ? i : base_of[i]);
  }
  std::string_view request(size_t i) const { return piece(requests, request_ends, i); }
  static std::string_view piece(std::string_view text, std::span<const uint32_t> ends, size_t i) {
    const size_t start = i == 0 ? 0 : ends[i - 1];
    return text.substr(start, ends[i] - start);
  }
};

// The slots of the pairs added so far, in segments that double in size, so that a batch is given
// room for the pairs it holds, not for the count it claims (a sparse JavaScript array claims
// 2^32 - 1), and a slot never moves once made: threads read earlier slots while later ones are
// added.
class BatchSlots {
 public:
  // Room for slot i, where every slot before it has room; `count` is the most there will be. The
  // slot is as new.
  void make_room(size_t i, size_t count) {
    if (i >= made_) make_segment(i, count);
    clear_slot((*this)[i]);
  }
  // Room for every slot; each is cleared by whoever fills it (clear_slot).
  void make_room_all(size_t count) {
    for (size_t i = made_; i < count; i = made_) make_segment(i, count);
  }
  static void clear_slot(BatchSlot& slot) {
    slot.text = {};
    slot.ascii = false;
    slot.failure.reset();
    slot.threw = false;
  }
  // The slots are the next batch's; segments of up to `keep` slots in all stay made.
  void clear(size_t keep);
  BatchSlot& operator[](size_t i) {
    const size_t segment = segment_of(i);
    return segments_[segment][i - first_of(segment)];
  }

  // 2^32 - 1, written so that it also fits a 32-bit size_t.
  static constexpr size_t kMaxCount = size_t{0xFFFFFFFFu};

 private:
  static constexpr size_t kFirstSegment = 1024;
  static size_t segment_of(size_t i) { return std::bit_width(i / kFirstSegment + 1) - 1; }
  void make_segment(size_t i, size_t count);
  static size_t first_of(size_t segment) { return kFirstSegment * ((size_t{1} << segment) - 1); }

  // Enough for kMaxCount pairs.
  std::array<std::unique_ptr<BatchSlot[]>, 24> segments_;
  std::array<size_t, 24> sizes_{};
  size_t made_ = 0;  // slots [0, made_) have room
};

// What a batch writes into, kept from one batch to the next (up to a bound) by a pool: the pairs'
// bytes, the slots, each thread's answers and the caller's joined answers.
struct BatchMemory {
  TextBlocks pair_text;
  BatchSlots slots;
  std::vector<TextBlocks> answer_blocks;  // one per thread
  std::string joined;
};

// The work of one batch. The caller starts the threads, adds the pairs one by one and says how
// many are ready, then awaits the answers one by one; the threads start on the first pairs while
// the caller still adds the others, and it takes answers while they finish the last ones.
class Batch {
 public:
  // `count` pairs at most (BatchSlots::kMaxCount).
  Batch(const Resolver& resolver, size_t count);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  size_t count() const { return count_; }

  // Up to `threads` threads; fewer when the system gives fewer, none at worst (then await()
  // does the work on the caller's thread). False when not all could start. At most once, before
  // the first await().
  bool start(size_t threads);

  // The slot of pair i, for the caller to fill (base_dir, request) before ready(); the bytes go
  // into pair_text(), where they stay while the batch lives.
  BatchSlot& add(size_t i) {
    memory_->slots.make_room(i, count_);
    return memory_->slots[i];
  }
  TextBlocks& pair_text() { return memory_->pair_text; }
  // The pairs, read by the threads from `pairs`, which outlives the batch's work; ready() then
  // says how many of them are in. Instead of add().
  void add_packed(const PackedPairs& pairs) {
    memory_->slots.make_room_all(count_);
    packed_ = &pairs;
  }
  // Room for the caller to join answers in, kept with the rest.
  std::string& joined() { return memory_->joined; }
  // Pairs [0, n) are filled. Called every few pairs: threads waiting for pairs read the counter,
  // and each store of it takes its cache line from all of them.
  void ready(size_t n) { readable_.store(n, std::memory_order_release); }

  // Waits for pair i's answer (pairs [0, i] ready); with no thread started, works it out here
  // (and throws std::bad_alloc when it has no room for the answers).
  BatchSlot& await(size_t i) {
    BatchSlot& slot = memory_->slots[i];
    if (workers_.empty()) {
      work_here();
    } else if (slot.done.load(std::memory_order_acquire) != serial_) {
      wait_for(slot, i);
    }
    return slot;
  }

  // Ends the adding (pairs not ready by now are never resolved) and waits for the threads.
  void stop();

  // The number of threads a batch takes when the caller does not say: the processors, at most 8.
  static size_t default_threads();

 private:
  void work(TextBlocks& kept) noexcept;
  void work_here();
  void settle(size_t i, TextBlocks& kept, std::string& text) noexcept;
  void wait_for(BatchSlot& slot, size_t i);
  std::pair<size_t, size_t> take_run();

  static constexpr size_t kAwaitingNone = ~size_t{0};

  const Resolver& resolver_;
  const size_t count_;
  const uint64_t serial_;
  std::unique_ptr<BatchMemory> memory_;
  const PackedPairs* packed_ = nullptr;
  std::atomic<size_t> readable_{0};  // pairs [0, readable_) are ready
  // The pair the caller sleeps on, kAwaitingNone while it does not: the thread that settles it
  // wakes the caller.
  std::atomic<size_t> awaited_{kAwaitingNone};
  std::atomic<bool> reading_ended_{false};  // no more pairs will become ready
  std::atomic<size_t> next_{0};
  std::vector<Thread> workers_;
  size_t thread_count_ = 1;
};

}  // namespace modpath
