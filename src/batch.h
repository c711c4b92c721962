// Many resolves at once on a few threads: the pairs come in, in order, from one thread (the
// caller's), which takes the answers out, in order, while threads resolve in between. The pairs'
// bytes are kept in blocks the caller fills, and each thread keeps its answers' bytes in blocks of
// its own: one string allocated per pair and freed by another thread made the allocator take up
// half the caller's time.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "resolver.h"
#include "text_blocks.h"
#include "threads.h"

namespace modpath {

// The text a caller gets for an answer: the path followed by the query and fragment, or "false"
// for an ignored request. The path is moved into `text`.
inline void answer_text(ResolveResult&& result, std::string& text) {
  if (result.ignored) {
    text = "false";
    return;
  }
  // The path is ours to extend: query and fragment go straight after it.
  text = std::move(result.path);
  if (!result.query.empty() || !result.fragment.empty()) {
    text.reserve(text.size() + result.query.size() + result.fragment.size());
    text.append(result.query).append(result.fragment);
  }
}

// One pair of a batch, and once a thread has settled it, its answer or its failure.
struct BatchSlot {
  std::string_view base_dir;
  std::string_view request;
  // The answer as the thread that found it kept it, and whether it is ASCII (most are, and a
  // caller may make those into strings more cheaply).
  std::string_view text;
  bool ascii = false;
  // The core's failure, or, with `threw`, an exception's message: no kind, no request.
  std::optional<Error> failure;
  bool threw = false;
  std::atomic<bool> done{false};
};

// The slots of the pairs added so far, in segments that double in size, so that a batch is given
// room for the pairs it holds, not for the count it claims (a sparse JavaScript array claims
// 2^32 - 1), and a slot never moves once made: threads read earlier slots while later ones are
// added.
class BatchSlots {
 public:
  // Room for slot i, where every slot before it has room; `count` is the most there will be.
  void make_room(size_t i, size_t count) {
    if (i >= made_) make_segment(i, count);
  }
  BatchSlot& operator[](size_t i) {
    const size_t segment = segment_of(i);
    return segments_[segment][i - first_of(segment)];
  }

  static constexpr size_t kMaxCount = 0xFFFFFFFF;  // 2^32 - 1, also where size_t is 32 bits

 private:
  static constexpr size_t kFirstSegment = 1024;
  static size_t segment_of(size_t i) { return std::bit_width(i / kFirstSegment + 1) - 1; }
  void make_segment(size_t i, size_t count);
  static size_t first_of(size_t segment) { return kFirstSegment * ((size_t{1} << segment) - 1); }

  // Enough for kMaxCount pairs.
  std::array<std::unique_ptr<BatchSlot[]>, 24> segments_;
  size_t made_ = 0;  // slots [0, made_) have room
};

// The work of one batch. The caller starts the threads, adds the pairs one by one and says how
// many are ready, then awaits the answers one by one; the threads start on the first pairs while
// the caller still adds the others, and it takes answers while they finish the last ones.
class Batch {
 public:
  // `count` pairs at most (BatchSlots::kMaxCount).
  Batch(const Resolver& resolver, size_t count);
  ~Batch() { stop(); }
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
    slots_.make_room(i, count_);
    return slots_[i];
  }
  TextBlocks& pair_text() { return pair_text_; }
  // Pairs [0, n) are filled. Called every few pairs: threads waiting for pairs read the counter,
  // and each store of it takes its cache line from all of them.
  void ready(size_t n) { readable_.store(n, std::memory_order_release); }

  // Waits for pair i's answer (pairs [0, i] ready); with no thread started, works it out here
  // (and throws std::bad_alloc when it has no room for the answers).
  BatchSlot& await(size_t i) {
    BatchSlot& slot = slots_[i];
    if (workers_.empty()) {
      work_here();
    } else {
      while (!slot.done.load(std::memory_order_acquire)) yield_thread();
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
  void settle(BatchSlot& slot, TextBlocks& kept, std::string& text) noexcept;
  std::pair<size_t, size_t> take_run();

  const Resolver& resolver_;
  const size_t count_;
  TextBlocks pair_text_;
  BatchSlots slots_;
  std::vector<TextBlocks> answer_blocks_;   // one per thread
  std::atomic<size_t> readable_{0};         // pairs [0, readable_) are ready
  std::atomic<bool> reading_ended_{false};  // no more pairs will become ready
  std::atomic<size_t> next_{0};
  std::vector<Thread> workers_;
  size_t thread_count_ = 1;
};

}  // namespace modpath
