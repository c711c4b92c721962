// The batch scheduler: threads take runs of pairs as they are added, each answer kept in its
// thread's blocks until the caller takes it.
#include "batch.h"

#include <algorithm>
#include <exception>
#include <new>

#include "context.h"
#include "try_catch.h"

// The caller sleeps on a slot only where atomic waits rest on the kernel's futex. Elsewhere
// libstdc++ 12 waits through a shared pool of condition variables, and under mingw-w64 a wake-up
// was lost: a batch under Wine never ended. There the caller yields, as it did before.
#if MODPATH_THREADS && defined(__linux__)
#define MODPATH_SLEEPING_WAIT 1
#else
#define MODPATH_SLEEPING_WAIT 0
#endif

namespace modpath {

void BatchSlots::make_segment(size_t i, size_t count) {
  const size_t segment = segment_of(i);
  const size_t first = first_of(segment);
  const size_t size = std::min(kFirstSegment << segment, count - first);
  // A kept segment serves when it is large enough for this batch's share of it.
  if (sizes_[segment] < size) {
    segments_[segment].reset();
    segments_[segment] = std::make_unique<BatchSlot[]>(size);
    sizes_[segment] = size;
  }
  made_ = first + size;
}

void BatchSlots::clear(size_t keep) {
  size_t kept = 0;
  for (size_t segment = 0; segment < segments_.size(); ++segment) {
    if (kept + sizes_[segment] <= keep) {
      kept += sizes_[segment];
    } else {
      segments_[segment].reset();
      sizes_[segment] = 0;
    }
  }
  made_ = 0;
}

namespace {

// What a pool keeps of a batch's memory: enough for a batch of about 50,000 pairs, for two
// batches at once (worker threads of JavaScript). Beyond that it is given back.
constexpr size_t kKeptTextBytes = size_t{8} << 20;
constexpr size_t kKeptAnswerBytes = size_t{2} << 20;  // per thread
constexpr size_t kKeptSlots = size_t{1} << 16;
constexpr size_t kKeptMemories = 2;

class MemoryPool {
 public:
  std::unique_ptr<BatchMemory> take() {
    {
      MutexLock lock(mutex_);
      if (!kept_.empty()) {
        std::unique_ptr<BatchMemory> memory = std::move(kept_.back());
        kept_.pop_back();
        return memory;
      }
    }
    return std::make_unique<BatchMemory>();
  }
  // Never throws: a memory with no room to be kept is freed.
  void give(std::unique_ptr<BatchMemory> memory) noexcept {
    memory->pair_text.clear(kKeptTextBytes);
    memory->slots.clear(kKeptSlots);
    for (TextBlocks& blocks : memory->answer_blocks) blocks.clear(kKeptAnswerBytes);
    if (memory->joined.capacity() > kKeptTextBytes) {
      std::string().swap(memory->joined);
    } else {
      memory->joined.clear();
    }
    MutexLock lock(mutex_);
    if (kept_.size() < kKeptMemories)  // reserved: no allocation
      kept_.push_back(std::move(memory));
  }

  MemoryPool() { kept_.reserve(kKeptMemories); }

 private:
  Mutex mutex_;
  std::vector<std::unique_ptr<BatchMemory>> kept_;
};

MemoryPool& memory_pool() {
  // Never destroyed: a batch may end on a thread that outlives the statics.
  static auto* pool = new MemoryPool();
  return *pool;
}

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
  return any < 0x80;
}

// Pairs are taken in runs: neighbouring pairs mostly ask about the same package, and with the
// cache cold, threads on one package at once all miss the same facts and learn them each. The
// runs shrink towards the end, so that the threads finish together.
constexpr size_t kRun = 256, kLastRuns = 16;
constexpr size_t kPairsPerThread = 64;

}  // namespace

// Never 0, which a slot made new holds.
uint64_t next_serial() {
  static std::atomic<uint64_t> serial{0};
  return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

Batch::Batch(const Resolver& resolver, size_t count)
    : resolver_(resolver), count_(count), serial_(next_serial()), memory_(memory_pool().take()) {}

Batch::~Batch() {
  stop();
  memory_pool().give(std::move(memory_));
}

size_t Batch::default_threads() {
  return std::min<size_t>(processor_count(), 8);
}

// The first pair of the next run and the run's end; first >= count when none is left.
inline std::pair<size_t, size_t> Batch::take_run() {
  size_t first = next_.load(std::memory_order_relaxed);
  size_t end = 0;
  do {
    if (first >= count_) return {first, first};
    const size_t share = (count_ - first) / (thread_count_ * 4);
    end = first + std::clamp<size_t>(share, kLastRuns, kRun);
    end = std::min(end, count_);
  } while (!next_.compare_exchange_weak(first, end, std::memory_order_relaxed));
  return {first, end};
}

// An exception (out of memory, mostly) fails the pair, not the thread.
inline void Batch::settle(size_t i, TextBlocks& kept, std::string& text) noexcept {
  BatchSlot& slot = memory_->slots[i];
  if (packed_ != nullptr) {
    BatchSlots::clear_slot(slot);
    slot.base_dir = packed_->base(i);
    slot.request = packed_->request(i);
  }
  const char* threw = nullptr;
  std::string what;
  MODPATH_TRY {
    // A kept answer is copied from the memo into the thread's blocks, and nowhere else.
    struct Taken {
      BatchSlot& slot;
      TextBlocks& kept;
    } taken{slot, kept};
    auto take = [](void* context, KeptText answer) {
      auto* t = static_cast<Taken*>(context);
      t->slot.text = t->kept.add(answer.text);
      t->slot.ascii = answer.ascii;
    };
    Result<ResolveResult> outcome{ResolveResult{}};
    if (resolve_kept(resolver_, slot.base_dir, slot.request, take, &taken, outcome)) {
      // Taken: the text is in the slot.
    } else if (outcome) {
      answer_text(std::move(*outcome), text);
      slot.text = kept.add(text);
      slot.ascii = is_ascii(text);
    } else {
      slot.failure = std::make_unique<Error>(std::move(outcome.error()));
    }
  }
  MODPATH_CATCH(const std::bad_alloc&) {
    threw = "modpath: out of memory while resolving";
  }
  MODPATH_CATCH_AS(const std::exception&, e) {
    threw = "modpath: unexpected error while resolving: ";
    MODPATH_TRY {
      what = e.what();
    }
    MODPATH_CATCH_ALL {
      threw = "modpath: out of memory while resolving";
    }
  }
  MODPATH_CATCH_ALL {
    threw = "modpath: unexpected error while resolving";
  }
  if (threw != nullptr) {
    slot.threw = true;
    MODPATH_TRY {
      slot.failure =
          std::make_unique<Error>(Error{ErrorKind::Internal, std::string(threw) + what, {}});
    }
    MODPATH_CATCH_ALL {
      // Even the message could not be kept; the caller says out of memory.
      slot.failure.reset();
    }
  }
  // Ordered with the caller's store of awaited_ (both sequentially consistent): either it sees
  // the slot done, or this thread sees it waiting.
  slot.done.store(serial_, std::memory_order_seq_cst);
#if MODPATH_SLEEPING_WAIT
  if (awaited_.load(std::memory_order_seq_cst) == i) slot.done.notify_one();
#endif
}

// The caller waits for a pair not yet settled: a few rounds of spinning, as a warm pair is
// settled within a microsecond, then asleep until the thread that settles it wakes it. Yielding
// in a loop instead kept the caller's processor busy for the whole of a cold batch.
void Batch::wait_for(BatchSlot& slot, [[maybe_unused]] size_t i) {
  for (int spins = 0; spins < 256; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (slot.done.load(std::memory_order_acquire) == serial_) return;
  }
#if MODPATH_SLEEPING_WAIT
  awaited_.store(i, std::memory_order_seq_cst);
  for (uint64_t seen = slot.done.load(std::memory_order_seq_cst); seen != serial_;
       seen = slot.done.load(std::memory_order_seq_cst)) {
    slot.done.wait(seen, std::memory_order_seq_cst);
  }
  awaited_.store(kAwaitingNone, std::memory_order_relaxed);
#else
  while (slot.done.load(std::memory_order_acquire) != serial_) yield_thread();
#endif
}

// Each thread takes the next run of pairs not yet taken, waiting for each pair to be ready; it
// stops when every pair is taken, or when the adding ended before that pair. Its answers' bytes
// go into `kept`.
void Batch::work(TextBlocks& kept) noexcept {
  std::string text;
  for (;;) {
    const auto [first, end] = take_run();
    if (first >= count_) return;
    for (size_t i = first; i < end; ++i) {
      while (i >= readable_.load(std::memory_order_acquire)) {
        if (reading_ended_.load(std::memory_order_acquire) &&
            i >= readable_.load(std::memory_order_acquire))
          return;
        yield_thread();
      }
      settle(i, kept, text);
    }
  }
}

bool Batch::start(size_t threads) {
  // A thread started costs about a hundred warm resolves: each takes at least kPairsPerThread
  // pairs, and a smaller batch is worked out on the caller's thread. So is one that would get a
  // single thread, which the caller would only wait for.
  size_t wanted = std::min(threads_available(threads), count_ / kPairsPerThread);
  if (wanted == 1) wanted = 0;
  thread_count_ = std::max<size_t>(wanted, 1);
  MODPATH_TRY {
    // Sized before any thread starts, so that no thread's blocks move.
    if (memory_->answer_blocks.size() < thread_count_) memory_->answer_blocks.resize(thread_count_);
    workers_.reserve(wanted);
    for (size_t t = 0; t < wanted; ++t)
      workers_.emplace_back([this, t] {
        work(memory_->answer_blocks[t]);
        release_thread_state();
      });
  }
  MODPATH_CATCH_ALL {
    // Those started do it all.
    return false;
  }
  return true;
}

void Batch::stop() {
  reading_ended_.store(true, std::memory_order_release);
  for (Thread& worker : workers_) worker.join();
  workers_.clear();
}

void Batch::work_here() {
  // No thread started: this one does the work, into the first thread's blocks.
  if (memory_->answer_blocks.empty()) memory_->answer_blocks.resize(1);
  work(memory_->answer_blocks[0]);
}

}  // namespace modpath
