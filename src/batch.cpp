// The batch scheduler: threads take runs of pairs as they are added, each answer kept in its
// thread's blocks until the caller takes it.
#include "batch.h"

#include <algorithm>
#include <exception>
#include <new>

#include "context.h"
#include "try_catch.h"

namespace modpath {

void BatchSlots::make_segment(size_t i, size_t count) {
  const size_t segment = segment_of(i);
  const size_t first = first_of(segment);
  const size_t size = std::min(kFirstSegment << segment, count - first);
  segments_[segment] = std::make_unique<BatchSlot[]>(size);
  made_ = first + size;
}

namespace {

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
  return any < 0x80;
}

// Pairs are taken in runs: neighbouring pairs mostly ask about the same package, and with the
// cache cold, threads on one package at once all miss the same facts and learn them each. The
// runs shrink towards the end, so that the threads finish together.
constexpr size_t kRun = 256, kLastRuns = 16;
constexpr size_t kPairsPerThread = 16;

}  // namespace

Batch::Batch(const Resolver& resolver, size_t count) : resolver_(resolver), count_(count) {}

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
inline void Batch::settle(BatchSlot& slot, TextBlocks& kept, std::string& text) noexcept {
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
      slot.failure = std::move(outcome.error());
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
      slot.failure = Error{ErrorKind::Internal, std::string(threw) + what, {}};
    }
    MODPATH_CATCH_ALL {
      // Even the message could not be kept; the caller says out of memory.
      slot.failure.reset();
    }
  }
  slot.done.store(true, std::memory_order_release);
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
      settle(slots_[i], kept, text);
    }
  }
}

bool Batch::start(size_t threads) {
  // A thread started costs more than a few warm resolves: each takes at least kPairsPerThread
  // pairs, and a smaller batch is worked out on the caller's thread.
  size_t wanted = std::min(threads_available(threads), count_ / kPairsPerThread);
  thread_count_ = std::max<size_t>(wanted, 1);
  MODPATH_TRY {
    // Sized before any thread starts, so that no thread's blocks move.
    answer_blocks_.resize(thread_count_);
    workers_.reserve(wanted);
    for (size_t t = 0; t < wanted; ++t)
      workers_.emplace_back([this, t] {
        work(answer_blocks_[t]);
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
  if (answer_blocks_.empty()) answer_blocks_.resize(1);
  work(answer_blocks_[0]);
}

}  // namespace modpath
