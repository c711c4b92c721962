// The opaque handles JavaScript holds: externals whose data is a tagged record that owns a
// Resolver or one reference to a ResolverCache.
#pragma once

#include <cstdint>
#include <memory>

#include "binding_error.h"
#include "resolver.h"

namespace modpath::binding {

// The tag is the first thing in every record, so any external of ours can be asked what it holds
// before it is used as one kind or the other.
struct TaggedRecord {
  uint64_t tag;
};

struct ResolverRecord : TaggedRecord {
  static constexpr uint64_t kTag = 0x6d6f'6470'6174'6852ull;  // "modpathR"
  static constexpr const char* kMismatch =
      "External value is not of the expected type: expected a resolver handle";
  std::unique_ptr<Resolver> resolver;
};

struct CacheRecord : TaggedRecord {
  static constexpr uint64_t kTag = 0x6d6f'6470'6174'6843ull;  // "modpathC"
  static constexpr const char* kMismatch =
      "External value is not of the expected type: expected a cache handle";
  std::shared_ptr<ResolverCache> cache;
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
  napi_status status = napi_create_external(env, base, finalize, nullptr, &out);
  if (status != napi_ok) return fail(status, "Create external value failed");
  record.release();
  return std::nullopt;
}

// The record behind a handle argument, checked to be of the kind expected here.
template <typename Record>
Failure unwrap_record(napi_env env, napi_value value, Record*& out) {
  void* data = nullptr;
  napi_status status = napi_get_value_external(env, value, &data);
  if (status != napi_ok) return fail(status, "Failed to get external value");
  auto* base = static_cast<TaggedRecord*>(data);
  // Another addon's external may carry no data at all.
  if (base == nullptr || base->tag != Record::kTag) {
    return fail(napi_invalid_arg, Record::kMismatch);
  }
  out = static_cast<Record*>(base);
  return std::nullopt;
}

}  // namespace modpath::binding
