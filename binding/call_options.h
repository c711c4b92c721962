// The options object a call may be given (conditions, extensions, main fields, fullySpecified,
// and whether the base is the importing file): which resolver answers the call. Every call that
// takes a resolver handle reads its options through call_target().
#pragma once

#include <node_api.h>

#include "binding_error.h"
#include "handles.h"
#include "resolver.h"

namespace modpath::binding {

struct CallTarget {
  const Resolver* resolver = nullptr;  // the record's own, or one derived for the set
  bool base_is_file = false;           // the base argument is the importer, not its directory
};

// resolve() as the call's options ask: from the base, or from the importer's directory.
inline Result<ResolveResult> call_resolve(const CallTarget& target, std::string_view base,
                                          std::string_view request, ResolveHooks hooks = {}) {
  if (target.base_is_file) [[unlikely]]
    return resolve_from_file(*target.resolver, base, request, hooks);
  return resolve(*target.resolver, base, request, hooks);
}

// `options` undefined or null: the record's own resolver. An object: the resolver for its set,
// made the first time the set is seen (on the record's cache and disk) and found again by the
// set's key; the object itself remembers what it asked, so a call with the same object again
// reads none of its properties. The object is read once: one changed afterwards goes on asking
// what it asked first.
Failure call_target(napi_env env, ResolverRecord& record, napi_value options, CallTarget& out);

// resolverFor(handle, options): a handle to the resolver call_target() gives for `options`, so
// that a caller keeping it (the Resolver class, by the options object in a WeakMap) pays
// nothing per call for its options: the handle itself for a set that changes nothing, null
// when the options have `baseIsFile` (which a handle cannot carry: the options go with each
// call instead). The new handle shares the resolver and its cache and outlives the first.
Failure resolver_for_options(napi_env env, napi_callback_info info, napi_value& out);

}  // namespace modpath::binding
