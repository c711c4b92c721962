#include "call_options.h"

#include <algorithm>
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
  auto made = derived_resolver(*record.resolver, std::move(options));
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

}  // namespace

Failure call_target(napi_env env, ResolverRecord& record, napi_value options, CallTarget& out) {
  out.resolver = record.resolver.get();
  out.base_is_file = false;
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, options, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of argument `options`");
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  if (type != napi_object)
    return fail(napi_object_expected, "Argument `options` must be an object");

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
  if (napi_wrap(env, options, tag.get(), finalize, nullptr, nullptr) == napi_ok) tag.release();
  return std::nullopt;
}

}  // namespace modpath::binding
