// The state of one top-level call, shared by its recursive calls: the chain
// of rewrites, the file system chosen for the resolver, and the buffers the
// call lends to its steps.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cached_fs.h"
#include "description/call_memo.h"
#include "fs/live_fs.h"
#include "fs/recording_fs.h"

namespace modpath {

class Resolver;
struct ResolveInfo;
class Trace;

// Buffers kept from call to call, so that steps run at every level do not
// allocate. A named buffer is lent to one holder at a time, which is checked:
// a holder must be done with it before anything it calls can resolve again.
class CallArena {
 public:
  enum class Buffer : uint8_t { LookupDir, FileCandidate, DescriptionPath, Count };

  class Loan {
   public:
    Loan(CallArena& arena, Buffer b) : arena_(arena), index_(static_cast<size_t>(b)) {
      assert(!arena_.lent_[index_] && "a call buffer was lent again while in use");
      arena_.lent_[index_] = true;
    }
    ~Loan() { arena_.lent_[index_] = false; }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    std::string& operator*() { return arena_.buffers_[index_]; }
    std::string* operator->() { return &arena_.buffers_[index_]; }

   private:
    CallArena& arena_;
    size_t index_;
  };

  // An empty string for a step that may resolve again while it holds it
  // (module lookup at every level): each holder takes one of its own, given
  // back with its capacity.
  class Spare {
   public:
    explicit Spare(CallArena& arena) : arena_(arena) {
      if (!arena_.spares_.empty()) {
        s_ = std::move(arena_.spares_.back());
        arena_.spares_.pop_back();
      }
    }
    ~Spare() {
      if (s_.capacity() > kMaxKept) return;
      s_.clear();
      arena_.spares_.push_back(std::move(s_));
    }
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;
    std::string& operator*() { return s_; }

   private:
    static constexpr size_t kMaxKept = 4096;
    CallArena& arena_;
    std::string s_;
  };

  // Keeps the buffers but drops any grown past use; false when the spares
  // are too many to keep.
  bool clear();

 private:
  static constexpr size_t kCount = static_cast<size_t>(Buffer::Count);
  static constexpr size_t kMaxKeptCapacity = size_t{1} << 16;
  static constexpr size_t kMaxSpares = 64;
  std::array<std::string, kCount> buffers_;
  std::array<bool, kCount> lent_{};
  std::vector<std::string> spares_;
};

// How a request reached resolve_inner; decides what a loop means.
enum class Via : uint8_t {
  Start,
  Alias,
  PreferRelative,
  MainField,
  Browser,
  Exports,
  Imports,
  Extends,
  Tsconfig,
  Root
};

class ResolveContext {
 public:
  explicit ResolveContext(const Resolver& r) { bind(r); }
  ResolveContext(const ResolveContext&) = delete;
  ResolveContext& operator=(const ResolveContext&) = delete;

  // Takes the way of asking the disk that the resolver's options ask for:
  // the one place that tests them.
  void bind(const Resolver& r);
  // What the call asks the disk through.
  FileSystem& fs() { return *fs_; }
  // Where answers hold until a purge, the kept facts (which also remember
  // plain spellings and governing description files); null where answers
  // are live.
  CachedFileSystem* kept() { return kept_; }
  // Where answers are live, the call's memo of what it asked, and of the
  // description files it found; null where answers are kept.
  LiveFileSystem* live() { return live_fs_; }
  DescriptionMemo* description_memo() { return description_memo_; }

  // From here on every path the call asks about is noted into `out`.
  void record_dependencies(Dependencies& out);
  // Whether the call notes what it depends on: an answer remembered from an
  // earlier call is then worked out again, so that what it rests on is asked.
  bool records() const { return fs_ == &recording_; }
  // The same answers as fs(), never noted: for questions asked only to fill
  // the cache, which the answer of the call does not rest on.
  FileSystem& unnoted() { return records() ? recording_.unnoted() : *fs_; }

  struct Frame {
    const ResolveInfo* info;
    Via via;
  };
  // The active resolve_inner frames, to end loops with an error instead of
  // a stack overflow.
  std::vector<Frame> chain;
  int calls = 0;
  // The call's own: taken from the options by bind, which a call may set apart.
  bool fully_specified = false;
  CallArena arena;
  // Where the steps write what they do; null unless the caller asked.
  Trace* trace = nullptr;
  // Why the first candidate the restrictions refused was refused, for the
  // message of a call that finds nothing else; empty when none was.
  std::string refusal;

  // Back to the state of a new context, keeping buffers; false when they are
  // too large to keep.
  bool clear();

  // Rewrites nest at most this deep; a deeper chain is reported as a loop.
  static constexpr size_t kMaxDepth = 256;
  // Work budget for one top-level call, against rewrite sets that branch.
  static constexpr int kMaxCalls = 20000;

 private:
  LiveFileSystem live_;
  CachedFileSystem cached_;
  RecordingFileSystem recording_;
  DescriptionMemo descriptions_;
  FileSystem* fs_ = &live_;
  CachedFileSystem* kept_ = nullptr;
  LiveFileSystem* live_fs_ = &live_;
  DescriptionMemo* description_memo_ = &descriptions_;
};

// Frees what this thread keeps for reuse where a thread does not free it as
// it ends (Windows); for threads that end soon after, called last.
void release_thread_state();

// Whether a file parsed earlier (`kept`, with its `settled` and `mtime`) still stands for `path`:
// until a purge where facts are kept (its stat noted for a call that records what it rests on),
// otherwise while the file's time is the one it was read with.
template <class Kept>
bool kept_file_holds(ResolveContext& ctx, std::string_view path, const Kept& kept) {
  if (ctx.kept()) {
    if (ctx.records()) ctx.fs().stat(path);  // what the kept file stands for
    return true;
  }
  if (!kept.settled) return false;
  fs::FileInfo info = ctx.fs().stat(path);
  return info.is_file() && info.mtime == kept.mtime;
}

// A context for one top-level call, taken from a per-thread pool so that its
// buffers are allocated once per thread rather than once per call.
class ContextLease {
 public:
  explicit ContextLease(const Resolver& r);
  ~ContextLease();
  ContextLease(const ContextLease&) = delete;
  ContextLease& operator=(const ContextLease&) = delete;
  ResolveContext& operator*() { return *ctx_; }

 private:
  std::unique_ptr<ResolveContext> ctx_;
};

}  // namespace modpath
