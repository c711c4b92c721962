#include "context.h"

#include "resolver.h"

namespace modpath {

bool CallArena::clear() {
  for (std::string& b : buffers_)
    if (b.capacity() > kMaxKeptCapacity) std::string().swap(b);
  return spares_.size() <= kMaxSpares;
}

void ResolveContext::bind(const Resolver& r) {
  // The one place that picks how the disk is asked.
  if (r.options().file_system_cache) {
    // Facts are shared by resolvers that may name other description files,
    // so only the usual name has its governing file remembered in them.
    cached_.bind(r.cache(), r.options().description_file == "package.json");
    fs_ = &cached_;
  } else {
    fs_ = &live_;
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
  bool keep = live_.clear() && arena.clear();
  return keep && chain.capacity() <= kMaxDepth;
}

namespace {

// Few contexts are in use at once on a thread (one per nested top-level call).
constexpr size_t kPooledContexts = 4;
thread_local std::vector<std::unique_ptr<ResolveContext>> context_pool;

}  // namespace

ContextLease::ContextLease(const Resolver& r) {
  if (context_pool.empty()) {
    ctx_ = std::make_unique<ResolveContext>(r);
  } else {
    ctx_ = std::move(context_pool.back());
    context_pool.pop_back();
    ctx_->bind(r);
  }
}

ContextLease::~ContextLease() {
  if (ctx_->clear() && context_pool.size() < kPooledContexts)
    context_pool.push_back(std::move(ctx_));
}

}  // namespace modpath
