// The opaque handles JavaScript holds: externals whose data is a tagged record that owns a
// Resolver or one reference to a ResolverCache, and reports to V8 the memory it holds.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding_error.h"
#include "cache.h"
#include "external_memory.h"
#include "resolver.h"
#include "values.h"

namespace modpath::binding {

class JsFileSystem;

// The tag is the first thing in every record of every version of modpath, so any external of
// ours can be asked what it holds before it is used as one kind or the other. Two copies of the
// addon can be loaded in one process (two versions in one node_modules tree), and their records
// may be laid out differently: each record also says which copy made it, and only that copy
// takes it. The tags of this layout differ from those of the layout that had no copy, whose
// copies then reject these records too.
struct TaggedRecord {
  uint64_t tag = 0;
  const void* copy = nullptr;
};

// What every tag of every layout starts with: "modpath", then a byte for the kind.
inline constexpr uint64_t kModpathTagPrefix = 0x6d6f'6470'6174'6800ull;
inline bool is_modpath_tag(uint64_t tag) {
  return (tag & ~uint64_t{0xff}) == kModpathTagPrefix;
}

// The address of a byte that only this copy of the addon has.
const void* this_copy();

inline constexpr const char* kOtherCopy =
    ": it was made by another copy of modpath loaded in this process, and a handle works only "
    "with the functions of the copy that made it";

// A cache and what has been reported of it, shared by every handle that owns the cache (a cache
// handle and the resolvers made with it), so that it is counted once and given back when the
// last of them is finalized.
struct CacheShare {
  CacheShare(napi_env for_env, std::shared_ptr<ResolverCache> held)
      : env(for_env), cache(std::move(held)) {
    report(true);
  }
  ~CacheShare() {
    bytes.release(env);
    if (file_system != nullptr) napi_delete_reference(env, file_system);
  }
  CacheShare(const CacheShare&) = delete;
  CacheShare& operator=(const CacheShare&) = delete;

  void report(bool force = false) { bytes.update(env, cache->approx_bytes(), force); }

  napi_env env;
  std::shared_ptr<ResolverCache> cache;
  ReportedBytes bytes;
  // What the cache's facts were learned from, fixed by the first resolver made with it: the
  // disk (null) or the caller's fileSystem object.
  bool bound = false;
  napi_ref file_system = nullptr;
};

// A number no record had before in this process.
inline uint64_t next_serial() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct ResolverRecord : TaggedRecord {
  static constexpr uint64_t kTag = kModpathTagPrefix | 'r';
  static constexpr const char* kMismatch =
      "External value is not of the expected type: expected a resolver handle";

  // `counted`: the resolver's bytes are this record's to report (not for a handle to a
  // resolver another record holds among its `derived`, which reports them).
  ResolverRecord(napi_env for_env, std::shared_ptr<Resolver> held,
                 std::shared_ptr<CacheShare> its_cache, bool counted = true)
      : env(for_env), resolver(std::move(held)), cache(std::move(its_cache)), counted_(counted) {
    if (counted_) bytes.update(env, resolver->approx_bytes(), true);
  }
  ~ResolverRecord() {
    for (RecentOptions& r : recent)
      if (r.ref != nullptr) napi_delete_reference(env, r.ref);
    for (auto& g : reason_getters)
      if (g->descriptor != nullptr) napi_delete_reference(env, g->descriptor);
    if (define_property != nullptr) napi_delete_reference(env, define_property);
    for (auto& [key, ref] : package_objects) napi_delete_reference(env, ref);
    bytes.release(env);
  }
  ResolverRecord(const ResolverRecord&) = delete;
  ResolverRecord& operator=(const ResolverRecord&) = delete;

  // After every call: what the resolver and its cache hold may have moved.
  void report() {
    size_t held = counted_ ? resolver->approx_bytes() : 0;
    for (const auto& [key, one] : derived) held += one->approx_bytes();
    bytes.update(env, held);
    cache->report();
  }

  napi_env env;
  // Shared with the handles made for it by resolverFor (call_options.h).
  std::shared_ptr<Resolver> resolver;
  // The resolvers for the option sets given with calls (call_options.h), by their key; made on
  // the JavaScript thread and kept as long as this record, so a call off it may hold one.
  std::unordered_map<std::string, std::shared_ptr<Resolver>> derived;
  // The last call options objects given with this handle (weak references) and what each
  // gave, looked at before anything else (call_options.cpp).
  struct RecentOptions {
    napi_ref ref = nullptr;
    const Resolver* resolver = nullptr;
    bool base_is_file = false;
  };
  std::array<RecentOptions, 4> recent;
  size_t next_recent = 0;
  // Tells this record apart from every other of the process, also from one made later at the
  // same address.
  const uint64_t serial = next_serial();
  // The resolver's cache, private to it or shared with a cache handle.
  std::shared_ptr<CacheShare> cache;
  ReportedBytes bytes;  // the resolver's own, not its cache's
  // The caller's file system when it gave one (owned by the resolver): asked only on this
  // thread, and told after each call what went wrong with it.
  JsFileSystem* file_system = nullptr;
  // The `reason` getter of the failures of this record, one per resolver answering for it (its
  // own, those for call options) and form of base (addon.cpp). The function holds the handle;
  // the record holds it weakly, and makes another once it is collected.
  struct ReasonGetter {
    ResolverRecord* record = nullptr;
    const Resolver* resolver = nullptr;
    bool base_is_file = false;
    // Weak: the descriptor `{ get, enumerable, configurable }` for Object.defineProperty,
    // which its getter holds.
    napi_ref descriptor = nullptr;
  };
  std::vector<std::unique_ptr<ReasonGetter>> reason_getters;
  napi_ref define_property = nullptr;  // Object.defineProperty
  // The `packageJson` objects of its answers, by their fields (values.h).
  PackageObjects package_objects;

 private:
  bool counted_;
};

struct CacheRecord : TaggedRecord {
  static constexpr uint64_t kTag = kModpathTagPrefix | 'c';
  static constexpr const char* kMismatch =
      "External value is not of the expected type: expected a cache handle";
  explicit CacheRecord(std::shared_ptr<CacheShare> held) : share(std::move(held)) {}
  std::shared_ptr<CacheShare> share;
};

// Wraps `record` in a new external that deletes it when finalized; on failure the record is
// deleted here.
template <typename Record>
Failure wrap_record(napi_env env, std::unique_ptr<Record> record, napi_value& out) {
  auto finalize = [](napi_env, void* data, void*) {
    delete static_cast<Record*>(static_cast<TaggedRecord*>(data));
  };
  TaggedRecord* base = record.get();
  base->tag = Record::kTag;
  base->copy = this_copy();
  napi_status status = napi_create_external(env, base, finalize, nullptr, &out);
  if (status != napi_ok) return fail(status, "Create external value failed");
  record.release();
  return std::nullopt;
}

// Where a record came from: this copy, another copy of modpath, or anything else.
enum class Origin { Ours, OtherCopy, Foreign };

inline Origin origin_of(const TaggedRecord* base) {
  // Another addon's external may carry no data at all.
  if (base == nullptr || !is_modpath_tag(base->tag)) return Origin::Foreign;
  // Only a record of this layout has a copy to compare.
  bool this_layout = base->tag == ResolverRecord::kTag || base->tag == CacheRecord::kTag;
  return this_layout && base->copy == this_copy() ? Origin::Ours : Origin::OtherCopy;
}

// The failure for a record that is not what a handle argument must be.
inline Failure not_expected(const TaggedRecord* base, const char* mismatch) {
  if (origin_of(base) == Origin::OtherCopy)
    return fail(napi_invalid_arg, std::string(mismatch) + kOtherCopy);
  return fail(napi_invalid_arg, mismatch);
}

// The record behind a handle argument, checked to be of the kind expected here, made by this
// copy.
template <typename Record>
Failure unwrap_record(napi_env env, napi_value value, Record*& out) {
  void* data = nullptr;
  napi_status status = napi_get_value_external(env, value, &data);
  if (status != napi_ok) return fail(status, "Failed to get external value");
  auto* base = static_cast<TaggedRecord*>(data);
  if (origin_of(base) != Origin::Ours || base->tag != Record::kTag)
    return not_expected(base, Record::kMismatch);
  out = static_cast<Record*>(base);
  return std::nullopt;
}

}  // namespace modpath::binding
