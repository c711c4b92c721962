#include "context.h"

#include <span>

#include "description/lookup.h"
#include "json/reader.h"
#include "resolver.h"

namespace modpath {

bool CallArena::clear() {
  for (std::string& b : buffers_)
    if (b.capacity() > kMaxKeptCapacity) std::string().swap(b);
  return spares_.size() <= kMaxSpares;
}

void ResolveContext::bind(const Resolver& r) {
  fully_specified = r.options().fully_specified;
  // The one place that picks how the disk is asked; the steps use what it
  // picked and never ask which mode they run in.
  if (r.options().file_system_cache) {
    // Facts are shared by resolvers that may name other description files,
    // so only the usual name has its governing file remembered in them.
    std::span<const std::string> names = description_names(r.options());
    cached_.bind(r.cache(), r.disk(), names.size() == 1 && names[0] == "package.json");
    fs_ = &cached_;
    kept_ = &cached_;
    live_fs_ = nullptr;
    description_memo_ = nullptr;
  } else {
    live_.bind(r.disk());
    fs_ = &live_;
    kept_ = nullptr;
    live_fs_ = &live_;
    description_memo_ = &descriptions_;
  }
}

void ResolveContext::record_dependencies(Dependencies& out) {
  recording_.start(*fs_, out);
  fs_ = &recording_;
}

bool ResolveContext::clear() {
  if (fs_ == &recording_) {
    recording_.clear();
    fs_ = &live_;
  }
  chain.clear();
  calls = 0;
  trace = nullptr;
  refusal.clear();
  bool keep = live_.clear() && descriptions_.clear() && arena.clear();
  return keep && chain.capacity() <= kMaxDepth;
}

namespace {

// Few contexts are in use at once on a thread (one per nested top-level call).
constexpr size_t kPooledContexts = 4;
using ContextPool = std::vector<std::unique_ptr<ResolveContext>>;
// In a mingw-w64 DLL a thread_local object's destructor may run after the
// thread's storage is gone (worker threads crashed at exit), so there the
// pool sits behind a plain pointer that release_thread_state() frees.
#if defined(_WIN32)
thread_local ContextPool* pool_of_thread = nullptr;
ContextPool& thread_pool() {
  if (pool_of_thread == nullptr) pool_of_thread = new ContextPool();
  return *pool_of_thread;
}
#else
ContextPool& thread_pool() {
  thread_local ContextPool pool;
  return pool;
}
#endif

}  // namespace

void release_thread_state() {
#if defined(_WIN32)
  delete pool_of_thread;
  pool_of_thread = nullptr;
#endif
  release_thread_json_buffers();
}

ContextLease::ContextLease(const Resolver& r) {
  ContextPool& context_pool = thread_pool();
  if (context_pool.empty()) {
    ctx_ = std::make_unique<ResolveContext>(r);
  } else {
    ctx_ = std::move(context_pool.back());
    context_pool.pop_back();
    ctx_->bind(r);
  }
}

ContextLease::~ContextLease() {
  ContextPool& context_pool = thread_pool();
  if (ctx_->clear() && context_pool.size() < kPooledContexts)
    context_pool.push_back(std::move(ctx_));
}

}  // namespace modpath
