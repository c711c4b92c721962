#include "call_options.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options.h"

namespace modpath::binding {

namespace {

// What an options object asked, kept on the object (napi_wrap) once it has been read: the
// set's key and its options, and the resolvers it was last given, by record.
struct CallOptionsTag : TaggedRecord {
  static constexpr uint64_t kTag = kModpathTagPrefix | 'o';
  unsigned given = 0;  // bit i: kCallOptionKeys[i] (conditions, extensions, main fields, fully)
  ResolverOptions changes;  // the values given
  bool base_is_file = false;
  // Per record seen with this object: its serial and the resolver the set gave there. A few
  // records at most in practice; the last ones seen are kept.
  struct Seen {
    uint64_t serial;
    const Resolver* resolver;
  };
  std::vector<Seen> seen;
};

constexpr size_t kSeenRecords = 8;

void append_list(std::string& key, char name, const std::vector<std::string>& list) {
  key.push_back(name);
  key.append(std::to_string(list.size())).push_back(':');
  for (const std::string& s : list) key.append(std::to_string(s.size())).append(":").append(s);
}

// The key of a set: the options that differ from the resolver's own, each named by a letter
// and written with lengths, so that no two sets share one; conditions in sorted order, as
// their order does not matter.
std::string set_key(const ResolverOptions& own, const ResolverOptions& asked) {
  std::string key;
  if (asked.condition_names != own.condition_names) {
    std::vector<std::string> names(asked.condition_names.begin(), asked.condition_names.end());
    std::sort(names.begin(), names.end());
    append_list(key, 'c', names);
  }
  if (asked.extensions != own.extensions) append_list(key, 'e', asked.extensions);
  if (asked.main_fields != own.main_fields) append_list(key, 'm', asked.main_fields);
  if (asked.fully_specified != own.fully_specified) key.append(asked.fully_specified ? "f1" : "f0");
  return key;
}

// The resolver for a tag's set on `record`: the record's own when the set changes none of its
// options, else the one derived for the set, made the first time.
const Resolver* resolver_for(ResolverRecord& record, const CallOptionsTag& tag) {
  const ResolverOptions& own = record.resolver->options();
  ResolverOptions asked;
  const ResolverOptions& c = tag.changes;
  asked.condition_names = tag.given & 1u ? c.condition_names : own.condition_names;
  asked.extensions = tag.given & 2u ? c.extensions : own.extensions;
  asked.main_fields = tag.given & 4u ? c.main_fields : own.main_fields;
  asked.fully_specified = tag.given & 8u ? c.fully_specified : own.fully_specified;
  std::string key = set_key(own, asked);
  if (key.empty()) return record.resolver.get();
  auto found = record.derived.find(key);
  if (found != record.derived.end()) return found->second.get();
  ResolverOptions options = own;
  options.condition_names = std::move(asked.condition_names);
  options.extensions = std::move(asked.extensions);
  options.main_fields = std::move(asked.main_fields);
  options.fully_specified = asked.fully_specified;
  std::shared_ptr<Resolver> made = derived_resolver(*record.resolver, std::move(options));
  const Resolver* out = made.get();
  record.derived.emplace(std::move(key), std::move(made));
  return out;
}

CallOptionsTag* tag_of(napi_env env, napi_value options) {
  void* data = nullptr;
  if (napi_unwrap(env, options, &data) != napi_ok) return nullptr;
  // Another addon may have wrapped the object: only our own tag is taken.
  auto* base = static_cast<TaggedRecord*>(data);
  if (base == nullptr || base->tag != CallOptionsTag::kTag || base->copy != this_copy())
    return nullptr;
  return static_cast<CallOptionsTag*>(base);
}

Failure target_of_object(napi_env env, ResolverRecord& record, napi_value options, CallTarget& out);

// Kept among the record's recent objects, over the oldest; a weak reference, so the object
// goes when its owner drops it.
void remember(napi_env env, ResolverRecord& record, napi_value options, const CallTarget& got) {
  ResolverRecord::RecentOptions& slot = record.recent[record.next_recent];
  napi_ref ref = nullptr;
  if (napi_create_reference(env, options, 0, &ref) != napi_ok) return;
  if (slot.ref != nullptr) napi_delete_reference(env, slot.ref);
  slot = {ref, got.resolver, got.base_is_file};
  record.next_recent = (record.next_recent + 1) % record.recent.size();
}

// Whether `options` is the object of recent[i] (a null one never is), taking what it gave.
bool recent_one(napi_env env, const ResolverRecord& record, size_t i, napi_value options,
                CallTarget& out) {
  const ResolverRecord::RecentOptions& r = record.recent[i];
  napi_value held = nullptr;
  bool same = false;
  if (r.ref == nullptr || napi_get_reference_value(env, r.ref, &held) != napi_ok ||
      held == nullptr || napi_strict_equals(env, held, options, &same) != napi_ok || !same) {
    return false;
  }
  out.resolver = r.resolver;
  out.base_is_file = r.base_is_file;
  return true;
}

}  // namespace

Failure call_target(napi_env env, ResolverRecord& record, napi_value options, CallTarget& out) {
  out.resolver = record.resolver.get();
  out.base_is_file = false;
  // The object of the last call first, before even its type is asked: two cheap questions to
  // the engine, which a caller keeping one object per set asks most of all.
  const size_t kept = record.recent.size();
  const size_t last = (record.next_recent + kept - 1) % kept;
  if (recent_one(env, record, last, options, out)) return std::nullopt;
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, options, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of argument `options`");
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  if (type != napi_object)
    return fail(napi_object_expected, "Argument `options` must be an object");
  // Then the others of the last few, newest first.
  for (size_t k = 2; k <= kept; ++k) {
    const size_t i = (record.next_recent + kept - k) % kept;
    if (record.recent[i].ref == nullptr) break;
    if (recent_one(env, record, i, options, out)) return std::nullopt;
  }
  if (Failure f = target_of_object(env, record, options, out)) return f;
  remember(env, record, options, out);
  return std::nullopt;
}

namespace {

Failure target_of_object(napi_env env, ResolverRecord& record, napi_value options,
                         CallTarget& out) {
  if (CallOptionsTag* tag = tag_of(env, options)) {
    out.base_is_file = tag->base_is_file;
    for (const CallOptionsTag::Seen& seen : tag->seen) {
      if (seen.serial != record.serial) continue;
      out.resolver = seen.resolver;
      return std::nullopt;
    }
    out.resolver = resolver_for(record, *tag);
    if (tag->seen.size() == kSeenRecords) tag->seen.erase(tag->seen.begin());
    tag->seen.push_back({record.serial, out.resolver});
    return std::nullopt;
  }

  auto tag = std::make_unique<CallOptionsTag>();
  if (Failure f = read_call_options(env, options, tag->changes, tag->given, tag->base_is_file))
    return f;
  out.base_is_file = tag->base_is_file;
  out.resolver = resolver_for(record, *tag);
  tag->seen.push_back({record.serial, out.resolver});
  tag->tag = CallOptionsTag::kTag;
  tag->copy = this_copy();
  // An object that cannot be wrapped (frozen, or wrapped by another addon) is read each time.
  auto finalize = [](napi_env, void* data, void*) {
    delete static_cast<CallOptionsTag*>(static_cast<TaggedRecord*>(data));
  };
  // The object owns the tag from here, unless it cannot be wrapped.
  CallOptionsTag* owned = tag.release();
  if (napi_wrap(env, options, owned, finalize, nullptr, nullptr) != napi_ok) delete owned;
  return std::nullopt;
}

}  // namespace

Failure resolver_for_options(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 2> args;
  size_t count = args.size();
  napi_status status = napi_get_cb_info(env, info, &count, args.data(), nullptr, nullptr);
  if (status != napi_ok) return fail(status, "Failed to initialize napi function call.");
  ResolverRecord* record = nullptr;
  if (Failure f = unwrap_record(env, args[0], record)) return f;
  CallTarget target;
  if (Failure f = call_target(env, *record, args[1], target)) return f;
  if (target.base_is_file) {
    status = napi_get_null(env, &out);
    if (status != napi_ok) return fail(status, "Failed to get napi null");
    return std::nullopt;
  }
  if (target.resolver == record->resolver.get()) {
    out = args[0];
    return std::nullopt;
  }
  for (const auto& [key, resolver] : record->derived) {
    if (resolver.get() != target.resolver) continue;
    auto handle = std::make_unique<ResolverRecord>(env, resolver, record->cache, false);
    // The caller's file system, which the derived resolver asks too (and keeps alive).
    handle->file_system = record->file_system;
    return wrap_record(env, std::move(handle), out);
  }
  return fail(napi_generic_failure, "modpath: the resolver for the call's options was not kept");
}

}  // namespace modpath::binding
