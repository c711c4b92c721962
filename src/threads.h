// Threads and locks as the core and the binding use them: the one place a build without threads
// swaps for stand-ins.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace modpath {

using Thread = std::thread;
using Mutex = std::mutex;
using SharedMutex = std::shared_mutex;

// The locks taken on them: a Mutex held for a scope, a SharedMutex held to read or to write.
using MutexLock = std::lock_guard<Mutex>;
using ReadLock = std::shared_lock<SharedMutex>;
using WriteLock = std::unique_lock<SharedMutex>;

// Lets another thread run while this one waits for it.
inline void yield_thread() {
  std::this_thread::yield();
}

// The number of logical processors, at least 1, asked of the system once per process.
unsigned processor_count();

}  // namespace modpath
