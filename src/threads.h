// Threads and locks as the core and the binding use them: the one place a build without threads
// swaps for stand-ins.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// WASI without its threads proposal (the WebAssembly build): the C++ library there has no
// threads, so nothing here starts one and the locks are stand-ins that never wait.
#if defined(__wasi__) && !defined(_REENTRANT)
#define MODPATH_THREADS 0
#include <cstdlib>
#else
#define MODPATH_THREADS 1
#include <mutex>
#include <shared_mutex>
#include <thread>
#endif

namespace modpath {

#if MODPATH_THREADS
using Thread = std::thread;
using Mutex = std::mutex;
// A Mutex held for a scope.
using MutexLock = std::lock_guard<Mutex>;

// Lets another thread run while this one waits for it.
inline void yield_thread() {
  std::this_thread::yield();
}

// How many of `wanted` threads may be started.
constexpr size_t threads_available(size_t wanted) {
  return wanted;
}

// Which thread this is, to tell the one a thing belongs to.
using ThreadId = std::thread::id;
inline ThreadId this_thread_id() {
  return std::this_thread::get_id();
}

#else
// No thread is ever started (threads_available() is 0), so none is ever joined.
class Thread {
 public:
  template <typename F>
  explicit Thread(F&&) {
    std::abort();
  }
  void join() {}
  static unsigned hardware_concurrency() { return 1; }
};

// With one thread a lock is never contended: taking it is a no-op.
class Mutex {
 public:
  void lock() {}
  void unlock() {}
  bool try_lock() { return true; }
};
class MutexLock {
 public:
  explicit MutexLock(Mutex&) {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
};

inline void yield_thread() {}

constexpr size_t threads_available(size_t) {
  return 0;
}

// There is one thread.
struct ThreadId {
  bool operator==(const ThreadId&) const = default;
};
inline ThreadId this_thread_id() {
  return {};
}
#endif

// A reader/writer lock for the maps' short critical sections: one atomic
// word (readers counted below a writer bit), so an uncontended read costs
// two atomic operations and no call. Waiters spin, then yield.
class SharedSpinMutex {
 public:
  void lock_shared() {
    for (int spins = 0;; ++spins) {
      if (!(state_.fetch_add(1, std::memory_order_acquire) & kWriter)) return;
      state_.fetch_sub(1, std::memory_order_relaxed);
      while (state_.load(std::memory_order_relaxed) & kWriter) wait(spins++);
    }
  }
  void unlock_shared() { state_.fetch_sub(1, std::memory_order_release); }

  // The writer bit is taken first, so new readers hold back while the
  // present ones finish.
  void lock() {
    for (int spins = 0;; ++spins) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if (!(s & kWriter) && state_.compare_exchange_weak(s, s | kWriter, std::memory_order_acquire,
                                                         std::memory_order_relaxed))
        break;
      wait(spins);
    }
    for (int spins = 0; state_.load(std::memory_order_acquire) != kWriter; ++spins) wait(spins);
  }
  void unlock() { state_.fetch_and(~kWriter, std::memory_order_release); }

 private:
  static constexpr uint32_t kWriter = 1u << 31;
  static void wait(int spins) {
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      yield_thread();
    }
  }
  std::atomic<uint32_t> state_{0};
};

// A SharedSpinMutex held for a scope, to read or to write.
#if MODPATH_THREADS
using ReadLock = std::shared_lock<SharedSpinMutex>;
using WriteLock = std::unique_lock<SharedSpinMutex>;
#else
// Nothing else runs meanwhile, so there is nothing to take.
class ReadLock {
 public:
  explicit ReadLock(SharedSpinMutex&) {}
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
};
using WriteLock = ReadLock;
#endif

// The number of logical processors, at least 1, asked of the system once per process.
unsigned processor_count();

}  // namespace modpath
