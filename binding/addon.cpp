// The addon's entry point and its functions: check and convert the arguments, call the core
// once, convert the answer back.
#include <node_api.h>
#if defined(__wasi__)
#include <emnapi.h>
// The lowest address of the C++ stack, which wasm-ld defines.
extern "C" char __stack_low;  // NOLINT(bugprone-reserved-identifier)
#endif

#include <array>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch.h"
#include "binding_error.h"
#include "cache.h"
#include "call_options.h"
#include "context.h"
#include "details.h"
#include "fs/recording_fs.h"
#include "handles.h"
#include "js_fs.h"
#include "options.h"
#include "resolver.h"
#include "trace.h"
#include "trace_value.h"
#include "trace_why.h"
#include "try_catch.h"
#include "types_resolve.h"
#include "values.h"

namespace modpath::binding {

namespace {

// Fetches exactly N arguments; Node-API fills missing ones with undefined.
template <size_t N>
Failure get_args(napi_env env, napi_callback_info info, std::array<napi_value, N>& args) {
  // The count goes in as the capacity of the array and comes back as the number of arguments the
  // caller passed. Nobody reads it afterwards: arguments beyond N are not copied, and a missing
  // one is noticed only when its own reader meets undefined.
  size_t count = N;
  napi_status status = napi_get_cb_info(env, info, &count, args.data(), nullptr, nullptr);
  if (status != napi_ok) return fail(status, "Failed to initialize napi function call.");
  return std::nullopt;
}

// Last step of an exported call, run by guarded. After a throw the exception is pending and Node
// disregards the return value, so nullptr is enough.
napi_value finish(napi_env env, const Failure& failure, napi_value result) {
  if (failure) {
    throw_error(env, *failure);
    return nullptr;
  }
  return result;
}

// A failure of the core as JavaScript sees it: the core's message, its kind by name, and the
// arguments it is about (as read, so a lone surrogate shows as U+FFFD, as in the message).
Failure core_failure(Error&& error,
                     std::initializer_list<std::pair<const char*, std::string_view>> about) {
  BindingError out{napi_generic_failure, std::move(error.message), {}};
  out.properties.reserve(2 + about.size());
  out.properties.push_back({"kind", std::string(error_kind_name(error.kind))});
  for (const auto& [name, value] : about) out.properties.push_back({name, std::string(value)});
  if (!error.package_json.empty())
    out.properties.push_back({"packageJsonPath", std::move(error.package_json)});
  if (!error.reason.empty()) out.properties.push_back({"reason", std::move(error.reason)});
  return out;
}

// A cache keeps what one file system said, so every resolver sharing it must ask the same one:
// the disk, or the same fileSystem object.
Failure bind_file_system(napi_env env, CacheShare& share, const JsFileSystem* file_system) {
  napi_value given = file_system != nullptr ? file_system->object() : nullptr;
  if (!share.bound) {
    if (given != nullptr) {
      napi_status status = napi_create_reference(env, given, 1, &share.file_system);
      if (status != napi_ok) return fail(status, "Failed to keep a reference to `fileSystem`");
    }
    share.bound = true;
    return std::nullopt;
  }
  bool same = share.file_system == nullptr && given == nullptr;
  napi_value kept = nullptr;
  if (share.file_system != nullptr && given != nullptr &&
      napi_get_reference_value(env, share.file_system, &kept) == napi_ok) {
    napi_strict_equals(env, kept, given, &same);
  }
  if (same) return std::nullopt;
  return BindingError{napi_invalid_arg,
                      "The cache is shared by resolvers asking another file system: every "
                      "resolver made with one cache must be given the same `fileSystem` (or none)",
                      {{"option", kFileSystemKey}}};
}

// What a failure's reason is made by: the handle called (held by a failure that makes its reason
// later), its record, and the resolver that answered the call from its base (the record's own, or
// the one for the call's options; the importer's directory when the base is the importer).
struct ReasonSource {
  napi_value handle;
  ResolverRecord* record;
  CallTarget target;
};

// The reason of a failure of `target` resolving `request` from `base` (see failure_reason).
std::string reason_of(const CallTarget& target, std::string_view base, std::string_view request,
                      const Error& error) {
  if (!target.base_is_file) return failure_reason(*target.resolver, base, request, error);
  Result<std::string> dir = importer_directory(base);
  if (!dir) return plain_summary(error);
  return failure_reason(*target.resolver, *dir, request, error);
}

// A resolve's failure about to be reported, with the reason it gives (never on the way: a
// failure caught and tried again past costs nothing more). A kept failure has its reason kept.
Error& with_reason(const CallTarget& target, std::string_view base, std::string_view request,
                   Error& error) {
  if (error.reason.empty()) error.reason = reason_of(target, base, request, error);
  return error;
}

Failure file_system_failure(ResolverRecord& record);

// A failure's reason is made when it is first read, on the JavaScript thread: a caller that drops
// the failure unread (a bundler trying its next plugin) pays for no walk again, and the failure
// carries only a getter, one function for all of a resolver's failures. What the reason is made
// of is on the failure itself: its request, base, kind and message.

// A string property of `object`, or nothing when it has none.
std::optional<std::string> text_property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  napi_valuetype type = napi_undefined;
  if (napi_get_named_property(env, object, name, &value) != napi_ok ||
      napi_typeof(env, value, &type) != napi_ok || type != napi_string) {
    return std::nullopt;
  }
  std::string out;
  if (read_string(env, value, out, name)) return std::nullopt;
  return out;
}

std::optional<ErrorKind> kind_named(std::string_view name) {
  for (auto k = static_cast<uint8_t>(ErrorKind::NotFound);
       k <= static_cast<uint8_t>(ErrorKind::UnsupportedScheme); ++k) {
    if (error_kind_name(static_cast<ErrorKind>(k)) == name) return static_cast<ErrorKind>(k);
  }
  return std::nullopt;
}

// The reason of the failure `self` of the getter's resolver, or nothing for an object that is no
// such failure. A caller's file system that fails the walk again makes no reason of it, nor a
// failure of the getter: the reason is then the failure's kind and message.
std::optional<std::string> reason_of_object(napi_env env, const ResolverRecord::ReasonGetter& by,
                                            napi_value self) {
  std::optional<std::string> request = text_property(env, self, "request");
  std::optional<std::string> base = text_property(env, self, "baseDir");
  std::optional<std::string> kind = text_property(env, self, "kind");
  std::optional<std::string> message = text_property(env, self, "message");
  if (!request || !base || !kind || !message) return std::nullopt;
  std::optional<ErrorKind> known = kind_named(*kind);
  if (!known) return std::nullopt;
  const Error error{*known, std::move(*message), {}};
  std::string reason = reason_of({by.resolver, by.base_is_file}, *base, *request, error);
  if (by.record->file_system == nullptr || !file_system_failure(*by.record)) return reason;
  napi_value cause = nullptr;
  napi_get_and_clear_last_exception(env, &cause);
  return plain_summary(error);
}

// The `reason` getter: made once read, and kept on the object as its value.
napi_value read_reason(napi_env env, napi_callback_info info) noexcept {
  napi_value self = nullptr;
  void* data = nullptr;
  napi_value out = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, &self, &data) != napi_ok || data == nullptr) {
    napi_get_undefined(env, &out);
    return out;
  }
  std::optional<std::string> reason;
  MODPATH_TRY {
    reason = reason_of_object(env, *static_cast<const ResolverRecord::ReasonGetter*>(data), self);
  }
  MODPATH_CATCH_ALL {
    throw_error(env, napi_generic_failure, "modpath: out of memory while making a reason");
    return nullptr;
  }
  if (!reason) {
    napi_get_undefined(env, &out);
    return out;
  }
  if (napi_create_string_utf8(env, reason->data(), reason->size(), &out) != napi_ok) return nullptr;
  const napi_property_descriptor kept{
      "reason",
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      out,
      static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable),
      nullptr};
  napi_define_properties(env, self, 1, &kept);
  return out;
}

// The value a weak or strong reference holds, or null.
napi_value held(napi_env env, napi_ref ref) {
  napi_value out = nullptr;
  if (ref == nullptr || napi_get_reference_value(env, ref, &out) != napi_ok) return nullptr;
  return out;
}

// The descriptor that gives a failure of `by` its getter, made the first time and again once
// collected. The getter holds the descriptor and the handle, and every failure holds the getter:
// the resolver outlives its failures, and the descriptor lives as long as one of them.
Failure reason_descriptor(napi_env env, const ReasonSource& by, napi_value& out) {
  ResolverRecord& record = *by.record;
  ResolverRecord::ReasonGetter* getter = nullptr;
  for (auto& g : record.reason_getters) {
    if (g->resolver == by.target.resolver && g->base_is_file == by.target.base_is_file) {
      getter = g.get();
      break;
    }
  }
  if (getter != nullptr && (out = held(env, getter->descriptor)) != nullptr) return std::nullopt;
  if (getter == nullptr) {
    record.reason_getters.push_back(std::make_unique<ResolverRecord::ReasonGetter>(
        ResolverRecord::ReasonGetter{&record, by.target.resolver, by.target.base_is_file}));
    getter = record.reason_getters.back().get();
  }
  napi_value fn = nullptr, descriptor = nullptr, yes = nullptr;
  napi_status status =
      napi_create_function(env, "reason", NAPI_AUTO_LENGTH, read_reason, getter, &fn);
  if (status == napi_ok) status = napi_create_object(env, &descriptor);
  if (status == napi_ok) status = napi_get_boolean(env, true, &yes);
  if (status != napi_ok) return fail(status, "Failed to create the `reason` getter");
  const std::array<napi_property_descriptor, 3> on_descriptor{{
      {"get", nullptr, nullptr, nullptr, nullptr, fn, napi_default, nullptr},
      {"enumerable", nullptr, nullptr, nullptr, nullptr, yes, napi_default, nullptr},
      {"configurable", nullptr, nullptr, nullptr, nullptr, yes, napi_default, nullptr},
  }};
  const std::array<napi_property_descriptor, 2> on_getter{{
      {"handle", nullptr, nullptr, nullptr, nullptr, by.handle, napi_default, nullptr},
      {"descriptor", nullptr, nullptr, nullptr, nullptr, descriptor, napi_default, nullptr},
  }};
  status = napi_define_properties(env, descriptor, on_descriptor.size(), on_descriptor.data());
  if (status == napi_ok)
    status = napi_define_properties(env, fn, on_getter.size(), on_getter.data());
  if (status != napi_ok) return fail(status, "Failed to make the `reason` getter");
  napi_ref weak = nullptr;
  status = napi_create_reference(env, descriptor, 0, &weak);
  if (status != napi_ok) return fail(status, "Failed to create a reference to the getter");
  if (getter->descriptor != nullptr) napi_delete_reference(env, getter->descriptor);
  getter->descriptor = weak;
  out = descriptor;
  return std::nullopt;
}

// Object.defineProperty, found once per record.
Failure define_property_function(napi_env env, ResolverRecord& record, napi_value& out) {
  if ((out = held(env, record.define_property)) != nullptr) return std::nullopt;
  napi_value global = nullptr, object = nullptr;
  napi_status status = napi_get_global(env, &global);
  if (status == napi_ok) status = napi_get_named_property(env, global, "Object", &object);
  if (status == napi_ok) status = napi_get_named_property(env, object, "defineProperty", &out);
  if (status == napi_ok) status = napi_create_reference(env, out, 1, &record.define_property);
  if (status != napi_ok) return fail(status, "Failed to find Object.defineProperty");
  return std::nullopt;
}

// Gives `object` (an Error or a failure object) the getter that makes its reason when first read.
Failure attach_getter(napi_env env, napi_value object, const ReasonSource& by) {
  std::array<napi_value, 3> args{object, nullptr, nullptr};
  napi_value define = nullptr, ignored = nullptr;
  if (Failure f = reason_descriptor(env, by, args[2])) return f;
  if (Failure f = define_property_function(env, *by.record, define)) return f;
  napi_status status = napi_create_string_latin1(env, "reason", 6, &args[1]);
  if (status == napi_ok)
    status = napi_call_function(env, object, define, args.size(), args.data(), &ignored);
  if (status != napi_ok) return fail(status, "Failed to define property `reason`");
  return std::nullopt;
}

// Gives `object` (an Error or a failure object) its `reason`: the kept one as it is, or the
// getter that makes it when first read. The getter is one function for all of the resolver's
// failures, defined as JavaScript defines it: Node-API would make a function for each.
Failure attach_reason(napi_env env, napi_value object, const ReasonSource& by, const Error& error) {
  if (!error.reason.empty()) return set_string(env, object, "reason", error.reason);
  return attach_getter(env, object, by);
}

// A resolve's failure as the Error it is thrown as, its reason made when first read. Its
// properties are made from the failure's own texts, none copied first: with kept answers, a warm
// failure costs little more than its Error. Null when the Error cannot be made.
napi_value failure_error(napi_env env, const ReasonSource& by, std::string_view base,
                         std::string_view request, const KeptFailure& error) {
  std::array<TextProperty, 5> properties{{{"kind", error_kind_name(error.kind)},
                                          {"request", request},
                                          {"baseDir", base},
                                          {"packageJsonPath", error.package_json},
                                          {"reason", error.reason}}};
  // Those of them that are there: the package's description file only for a failure about one.
  size_t count = 3;
  if (!error.package_json.empty()) properties[count++] = properties[3];
  if (!error.reason.empty()) properties[count++] = properties[4];
  napi_value object =
      make_error(env, napi_generic_failure, error.message, std::span(properties).first(count));
  if (object == nullptr || !error.reason.empty()) return object;
  if (attach_getter(env, object, by)) return nullptr;
  return object;
}

napi_value failure_error(napi_env env, const ReasonSource& by, std::string_view base,
                         std::string_view request, const Error& error) {
  return failure_error(env, by, base, request,
                       KeptFailure{error.kind, error.message, error.package_json, error.reason});
}

// A resolve's failure thrown as an Error.
Failure thrown_failure(napi_env env, const ReasonSource& by, std::string_view base,
                       std::string_view request, Error&& error) {
  napi_value object = failure_error(env, by, base, request, error);
  if (object == nullptr)
    return core_failure(std::move(error), {{"request", request}, {"baseDir", base}});
  napi_throw(env, object);
  return std::nullopt;
}

// A resolve's failure as a plain object, its reason made when first read.
Failure plain_failure(napi_env env, const ReasonSource& by, std::string_view base,
                      std::string_view request, const Error& error, napi_value& out) {
  if (Failure f = failure_object(env, error, request, base, out)) return f;
  if (!error.reason.empty()) return std::nullopt;
  return attach_reason(env, out, by, error);
}

// The cache is made here, not by the resolver, so that the binding holds it to report its size.
Failure wrap_resolver(napi_env env, ResolverOptions options, std::shared_ptr<CacheShare> cache,
                      std::shared_ptr<JsFileSystem> file_system, napi_value& out) {
  if (Failure f = bind_file_system(env, *cache, file_system.get())) return f;
  options.external_cache = cache->cache;
  JsFileSystem* asked = file_system.get();
  // The archive reader is asked on this thread too, and its failures are the call's.
  if (asked == nullptr && options.pnp_archives)
    asked = static_cast<JsFileSystem*>(options.pnp_archives.get());
  auto record = std::make_unique<ResolverRecord>(
      env, new_resolver(std::move(options), std::move(file_system)), std::move(cache));
  record->file_system = asked;
  return wrap_record(env, std::move(record), out);
}

// What went wrong with the caller's file system during a call, which is then the call's failure.
// What the call learned may rest on it, so the cache forgets everything.
Failure file_system_failure(ResolverRecord& record) {
  if (record.file_system == nullptr) return std::nullopt;
  Failure f = record.file_system->take_failure();
  if (f) record.cache->cache->purge(nullptr);
  return f;
}

// The reader of the zip archives of Yarn's cache that the package's JavaScript passes beside
// the options (`pnp` on, no `fileSystem`); undefined: none.
Failure read_pnp_archives(napi_env env, napi_value value, const JsFileSystem* file_system,
                          ResolverOptions& options) {
  if (value == nullptr || options.pnp == EnforceExtension::Disabled || file_system != nullptr)
    return std::nullopt;
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_object) return std::nullopt;
  std::shared_ptr<JsFileSystem> archives;
  if (Failure f = JsFileSystem::make(env, value, archives)) return f;
  options.pnp_archives = std::move(archives);
  return std::nullopt;
}

Failure do_create(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 2> args{};
  if (Failure f = get_args(env, info, args)) return f;
  ResolverOptions options;
  if (Failure f = read_options(env, args[0], options)) return f;
  std::shared_ptr<JsFileSystem> file_system;
  if (Failure f = read_file_system(env, args[0], file_system)) return f;
  if (Failure f = read_pnp_archives(env, args[1], file_system.get(), options)) return f;
  return wrap_resolver(env, std::move(options), std::make_shared<CacheShare>(env, new_cache()),
                       std::move(file_system), out);
}

Failure do_create_external_cache(napi_env env, napi_callback_info, napi_value& out) {
  auto record = std::make_unique<CacheRecord>(std::make_shared<CacheShare>(env, new_cache()));
  return wrap_record(env, std::move(record), out);
}

Failure do_create_with_external_cache(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 3> args{};
  if (Failure f = get_args(env, info, args)) return f;
  ResolverOptions options;
  if (Failure f = read_options(env, args[0], options)) return f;
  std::shared_ptr<JsFileSystem> file_system;
  if (Failure f = read_file_system(env, args[0], file_system)) return f;
  if (Failure f = read_pnp_archives(env, args[2], file_system.get(), options)) return f;
  CacheRecord* cache = nullptr;
  if (Failure f = unwrap_record(env, args[1], cache)) return f;
  return wrap_resolver(env, std::move(options), cache->share, std::move(file_system), out);
}

// resolve's answer as the text JavaScript gets, or its failure; touches no JavaScript value, so
// that it can run off the JavaScript thread.
Failure outcome_text(Result<ResolveResult>&& outcome, std::string_view base_dir,
                     std::string_view request, std::string& text) {
  if (!outcome) {
    return core_failure(std::move(outcome.error()), {{"request", request}, {"baseDir", base_dir}});
  }
  answer_text(std::move(*outcome), text);
  return std::nullopt;
}

// The arguments of the synchronous resolve calls: a resolver handle, the base directory and
// the request, and the call's options (call_options.h).
struct ResolveArgs {
  ResolverRecord* record = nullptr;
  napi_value handle = nullptr;
  StringArg base_dir;
  StringArg request;
  CallTarget target;
  std::string_view base;
  napi_value extra = nullptr;  // a fifth argument, for the calls that take one

  Failure read(napi_env env, napi_callback_info info) {
    std::array<napi_value, 5> args;
    size_t count = args.size();
    napi_status status = napi_get_cb_info(env, info, &count, args.data(), nullptr, nullptr);
    if (status != napi_ok) return fail(status, "Failed to initialize napi function call.");
    handle = args[0];
    if (Failure f = unwrap_record(env, args[0], record)) return f;
    if (Failure f = base_dir.read(env, args[1], "argument `baseDir`")) return f;
    if (Failure f = request.read(env, args[2], "argument `request`")) return f;
    base = base_dir.view();
    target.resolver = record->resolver.get();
    // Most calls give no options: nothing more is asked of the engine for them.
    if (count < 4) return std::nullopt;
    if (count > 4) extra = args[4];
    return call_target(env, *record, args[3], target);
  }

  ReasonSource by() const { return {handle, record, target}; }
};

// A kept answer made into a JavaScript string from the memo's own bytes: Latin-1 (copied as it
// is, where UTF-8 is decoded) when they are ASCII, as most paths are.
// A kept failure is made from the memo's bytes too: the Error, or for `plain` the object.
struct KeptValue {
  napi_env env;
  const ResolveArgs* args = nullptr;
  bool plain = false;
  bool failed = false;  // `value` is the failure
  napi_value value = nullptr;
  napi_status status = napi_ok;
};

void make_kept_value(void* context, KeptText kept) {
  auto* made = static_cast<KeptValue*>(context);
  made->status =
      kept.ascii
          ? napi_create_string_latin1(made->env, kept.text.data(), kept.text.size(), &made->value)
          : napi_create_string_utf8(made->env, kept.text.data(), kept.text.size(), &made->value);
}

void make_kept_failure(void* context, const KeptFailure& kept) {
  auto* made = static_cast<KeptValue*>(context);
  const ResolveArgs& a = *made->args;
  made->failed = true;
  if (made->plain) {
    if (failure_object(made->env, kept, a.request.view(), a.base, made->value))
      made->status = napi_generic_failure;
    return;
  }
  made->value = failure_error(made->env, a.by(), a.base, a.request.view(), kept);
  if (made->value == nullptr) made->status = napi_generic_failure;
}

// resolve's answer as a JavaScript string in `out`, or its failure: a kept one made already in
// `out` (`failed` set; as a plain object for `plain`), any other left in `outcome` (`out` null);
// fails only when the value cannot be made.
Failure resolve_value(napi_env env, const ResolveArgs& a, bool plain,
                      Result<ResolveResult>& outcome, napi_value& out, bool& failed) {
  KeptValue made{env, &a, plain};
  bool kept = false;
  if (a.target.base_is_file) [[unlikely]] {
    // An importer as the base is made its directory first: no kept answer is keyed by it.
    outcome = call_resolve(a.target, a.base, a.request.view());
  } else {
    kept = resolve_kept(*a.target.resolver, a.base, a.request.view(), make_kept_value, &made,
                        outcome, make_kept_failure);
  }
  Failure file_system = file_system_failure(*a.record);
  a.record->report();
  if (file_system) return file_system;
  if (kept) {
    if (made.status != napi_ok)
      return fail(made.status, made.failed ? "Failed to make the failure's value"
                                           : "Failed to convert the resolved path to a "
                                             "JavaScript string");
    out = made.value;
    failed = made.failed;
    return std::nullopt;
  }
  if (!outcome) return std::nullopt;
  std::string text;
  answer_text(std::move(*outcome), text);
  return make_string(env, text, out, "the resolved path");
}

Failure do_resolve(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  Result<ResolveResult> outcome{ResolveResult{}};
  bool failed = false;
  if (Failure f = resolve_value(env, a, false, outcome, out, failed)) return f;
  if (failed) {
    napi_throw(env, out);
    out = nullptr;
    return std::nullopt;
  }
  if (out != nullptr) return std::nullopt;
  return thrown_failure(env, a.by(), a.base, a.request.view(), std::move(outcome.error()));
}

// resolve for hot paths: a failure is answered as a plain object, not thrown as an Error, which
// would capture a stack that a bundler catches and drops.
Failure do_try_resolve(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  Result<ResolveResult> outcome{ResolveResult{}};
  bool failed = false;
  if (Failure f = resolve_value(env, a, true, outcome, out, failed)) return f;
  if (out != nullptr) return std::nullopt;
  return plain_failure(env, a.by(), a.base, a.request.view(), outcome.error(), out);
}

Failure package_id_object(napi_env env, const TypesPackageId& id, napi_value& out) {
  napi_status status = napi_create_object(env, &out);
  if (status != napi_ok) return fail(status, "Failed to create the package id");
  if (Failure f = set_string(env, out, "name", id.name)) return f;
  if (Failure f = set_string(env, out, "subModuleName", id.sub_module_name)) return f;
  return set_string(env, out, "version", id.version);
}

// resolveTypes' answer: its file, kind and package, or tryResolve's failure; both with the
// lookups made and the files read.
Failure types_object(napi_env env, const TypesAnswer& answer, std::string_view request,
                     std::string_view base_dir, napi_value& out) {
  if (!answer.found) {
    if (Failure f = failure_object(env, answer.error, request, base_dir, out)) return f;
  } else {
    napi_status status = napi_create_object(env, &out);
    if (status != napi_ok) return fail(status, "Failed to create the answer object");
    if (Failure f = set_string(env, out, "resolvedFileName", answer.resolved_file_name)) return f;
    if (Failure f = set_string(env, out, "extension", answer.extension)) return f;
    if (Failure f =
            set_bool(env, out, "isExternalLibraryImport", answer.is_external_library_import))
      return f;
    if (answer.package_id) {
      napi_value id = nullptr;
      if (Failure f = package_id_object(env, *answer.package_id, id)) return f;
      if (Failure f = set_property(env, out, "packageId", id)) return f;
    }
  }
  napi_value list = nullptr;
  if (Failure f = string_array(env, answer.failed_lookup_locations, list)) return f;
  if (Failure f = set_property(env, out, "failedLookupLocations", list)) return f;
  if (Failure f = string_array(env, answer.affecting_locations, list)) return f;
  return set_property(env, out, "affectingLocations", list);
}

// The options of resolveTypes, as lib/api.js checked and spelled them.
Failure read_types_options(napi_env env, std::span<const napi_value> args, TypesOptions& options) {
  std::string mode;
  std::string resolution_mode;
  if (Failure f = read_string(env, args[0], mode, "option `moduleResolution`")) return f;
  if (Failure f = read_string(env, args[1], resolution_mode, "option `resolutionMode`")) return f;
  if (Failure f =
          read_string(env, args[2], options.typescript_version, "option `typescriptVersion`"))
    return f;
  if (Failure f = read_string(env, args[3], options.tsconfig, "option `tsconfig`")) return f;
  std::optional<TypesMode> parsed = parse_types_mode(mode);
  if (!parsed)
    return fail(napi_invalid_arg, "option `moduleResolution` must be bundler, node16 or nodenext");
  options.mode = *parsed;
  options.import_mode = resolution_mode != "require";
  return std::nullopt;
}

// The declaration file TypeScript takes for a request: (handle, baseDir, request, mode,
// resolutionMode, typescriptVersion, tsconfig).
Failure do_resolve_types(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 7> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverRecord* record = nullptr;
  if (Failure f = unwrap_record(env, args[0], record)) return f;
  std::string base_dir;
  std::string request;
  TypesOptions options;
  if (Failure f = read_string(env, args[1], base_dir, "argument `baseDir`")) return f;
  if (Failure f = read_string(env, args[2], request, "argument `request`")) return f;
  if (Failure f = read_types_options(env, std::span(args).subspan(3), options)) return f;
  Result<TypesAnswer> outcome = resolve_types(*record->resolver, base_dir, request, options);
  if (Failure f = file_system_failure(*record)) return f;
  record->report();
  if (!outcome) {
    return core_failure(std::move(outcome.error()), {{"request", request}, {"baseDir", base_dir}});
  }
  return types_object(env, *outcome, request, base_dir, out);
}

// resolve with the road it took: never thrown, the failure is a value of the answer.
Failure do_resolve_with_trace(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  const Resolver& resolver = *a.target.resolver;
  Trace trace;
  Result<ResolveResult> answer =
      call_resolve(a.target, a.base, a.request.view(), {.trace = &trace});
  finish_trace(trace, resolver, a.base, a.request.view(), answer);
  if (Failure f = file_system_failure(*a.record)) return f;
  a.record->report();
  // The summary is the reason, made already.
  if (!answer) answer.error().reason = trace.summary();
  const bool ignored = answer && answer->ignored;
  std::string text;
  napi_value error = nullptr;
  if (Failure failure = outcome_text(std::move(answer), a.base, a.request.view(), text)) {
    error = make_error(env, *failure);
    if (error == nullptr) return failure;
  }
  return traced_object(env, trace, text, ignored, error, out);
}

// The options object of a batch or async call: null when none is given.
Failure call_options(napi_env env, napi_value options, napi_value& out) {
  out = nullptr;
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, options, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of the options argument");
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  if (type != napi_object)
    return fail(napi_object_expected, "Argument `options` must be an object");
  out = options;
  return std::nullopt;
}

// options.plainFailures, when given: failures as plain objects instead of Errors.
Failure read_plain_failures(napi_env env, napi_value options, bool& out) {
  if (options == nullptr) return std::nullopt;
  napi_value flag = nullptr;
  napi_status status = napi_get_named_property(env, options, "plainFailures", &flag);
  if (status != napi_ok) return fail(status, "Failed to get property with field `plainFailures`");
  napi_valuetype type = napi_undefined;
  status = napi_typeof(env, flag, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of field `plainFailures`");
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  return read_bool(env, flag, out, "field `plainFailures`");
}

// The catch-all of work done off the JavaScript thread: an exception becomes the failure the
// Promise is rejected with.
template <typename Body>
Failure off_thread(std::string_view doing, Body body) noexcept {
  MODPATH_TRY {
    return body();
  }
  MODPATH_CATCH(const std::bad_alloc&) {
    return BindingError{
        napi_generic_failure, "modpath: out of memory while " + std::string(doing), {}};
  }
  MODPATH_CATCH_AS(const std::exception&, e) {
    return BindingError{napi_generic_failure,
                        "modpath: unexpected error while " + std::string(doing) + ": " + e.what(),
                        {}};
  }
  MODPATH_CATCH_ALL {
    return BindingError{
        napi_generic_failure, "modpath: unexpected error while " + std::string(doing), {}};
  }
}

// One resolveAsync call: its own copies of the strings, and a reference that keeps the handle,
// so the resolver and its cache, alive until the answer is delivered.
struct AsyncResolve {
  ResolverRecord* record = nullptr;
  CallTarget target;  // the record's own resolver or one it holds for the call's options
  napi_ref handle = nullptr;
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
  std::string base_dir;
  std::string request;
  std::string text;
  Failure failure;
  // With `plainFailures`, the core's failure, kept for a plain object the promise resolves to.
  bool plain = false;
  std::optional<Error> error;
};

void execute_resolve(napi_env, void* data) {
  auto* job = static_cast<AsyncResolve*>(data);
  job->failure = off_thread("resolving", [&]() -> Failure {
    Result<ResolveResult> outcome = call_resolve(job->target, job->base_dir, job->request);
    if (!outcome) with_reason(job->target, job->base_dir, job->request, outcome.error());
    if (!outcome && job->plain) {
      job->error = std::move(outcome.error());
      return std::nullopt;
    }
    return outcome_text(std::move(outcome), job->base_dir, job->request, job->text);
  });
}

void complete_resolve(napi_env env, napi_status status, void* data) {
  std::unique_ptr<AsyncResolve> job(static_cast<AsyncResolve*>(data));
  Failure failure = off_thread("resolving", [&]() -> Failure {
    job->record->report();
    if (status != napi_ok) return fail(status, "The resolution was cancelled");
    if (job->failure) return std::move(job->failure);
    napi_value value = nullptr;
    if (job->error) {
      if (Failure f = failure_object(env, *job->error, job->request, job->base_dir, value))
        return f;
    } else if (Failure f = make_string(env, job->text, value, "the resolved path")) {
      return f;
    }
    napi_status resolved = napi_resolve_deferred(env, job->deferred, value);
    if (resolved != napi_ok) return fail(resolved, "Failed to resolve the promise");
    return std::nullopt;
  });
  if (failure) napi_reject_deferred(env, job->deferred, make_error(env, *failure));
  napi_delete_reference(env, job->handle);
  napi_delete_async_work(env, job->work);
}

// resolveAsync for a resolver whose file system is the caller's, which can be asked only on this
// thread: the answer is worked out now, and the Promise settled with it.
Failure resolve_async_here(napi_env env, const ReasonSource& by, std::string_view base_dir,
                           std::string_view request, bool plain, napi_value& out) {
  ResolverRecord& record = *by.record;
  // Made first: a failure of the file system leaves its exception pending until the Error.
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  napi_status status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) return fail(status, "Failed to create a promise");
  std::string text;
  napi_value value = nullptr;
  Result<ResolveResult> outcome = call_resolve(by.target, base_dir, request);
  const bool failed = !outcome;
  Failure failure = file_system_failure(record);
  if (!failure && failed && plain) {
    failure = plain_failure(env, by, base_dir, request, outcome.error(), value);
  } else if (!failure && failed) {
    value = failure_error(env, by, base_dir, request, outcome.error());
    if (value == nullptr)
      failure =
          core_failure(std::move(outcome.error()), {{"request", request}, {"baseDir", base_dir}});
  } else if (!failure) {
    failure = outcome_text(std::move(outcome), base_dir, request, text);
    if (!failure) failure = make_string(env, text, value, "the resolved path");
  }
  record.report();
  if (failure) {
    status = napi_reject_deferred(env, deferred, make_error(env, *failure));
  } else if (failed && !plain) {
    status = napi_reject_deferred(env, deferred, value);
  } else {
    status = napi_resolve_deferred(env, deferred, value);
  }
  if (status != napi_ok) return fail(status, "Failed to settle the promise");
  out = promise;
  return std::nullopt;
}

Failure do_resolve_async(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 4> args;
  if (Failure f = get_args(env, info, args)) return f;
  auto job = std::make_unique<AsyncResolve>();
  if (Failure f = unwrap_record(env, args[0], job->record)) return f;
  if (Failure f = read_string(env, args[1], job->base_dir, "argument `baseDir`")) return f;
  if (Failure f = read_string(env, args[2], job->request, "argument `request`")) return f;
  CallTarget target;
  if (Failure f = call_target(env, *job->record, args[3], target)) return f;
  job->target = target;
  napi_value options = nullptr;
  if (Failure f = call_options(env, args[3], options)) return f;
  if (Failure f = read_plain_failures(env, options, job->plain)) return f;
  if (job->record->file_system != nullptr)
    return resolve_async_here(env, {args[0], job->record, job->target}, job->base_dir, job->request,
                              job->plain, out);

  napi_value name = nullptr;
  napi_status status =
      napi_create_string_utf8(env, "modpath.resolveAsync", NAPI_AUTO_LENGTH, &name);
  if (status != napi_ok) return fail(status, "Failed to create the async work's name");
  status = napi_create_async_work(env, nullptr, name, execute_resolve, complete_resolve, job.get(),
                                  &job->work);
  if (status != napi_ok) return fail(status, "Failed to create async work");
  status = napi_create_reference(env, args[0], 1, &job->handle);
  if (status != napi_ok) {
    napi_delete_async_work(env, job->work);
    return fail(status, "Failed to create a reference to the resolver handle");
  }
  napi_value promise = nullptr;
  status = napi_create_promise(env, &job->deferred, &promise);
  if (status == napi_ok) status = napi_queue_async_work(env, job->work);
  if (status != napi_ok) {
    // A deferred never settled is collected with its promise.
    napi_delete_reference(env, job->handle);
    napi_delete_async_work(env, job->work);
    return fail(status, "Failed to queue async work");
  }
  // From here the complete callback owns the job.
  [[maybe_unused]] AsyncResolve* owned_by_work = job.release();
  out = promise;
  return std::nullopt;
}

// One [baseDir, request] element of the pairs.
Failure read_pair(napi_env env, napi_value pairs, uint32_t i, TextBlocks& blocks, BatchSlot& out) {
  // Only a failure's message needs the index as text.
  auto index = [i] { return std::to_string(i); };
  napi_value pair = nullptr;
  napi_status status = napi_get_element(env, pairs, i, &pair);
  if (status != napi_ok) return fail(status, quoted("Failed to get element with index ", index()));
  bool pair_is_array = false;
  status = napi_is_array(env, pair, &pair_is_array);
  if (status != napi_ok || !pair_is_array) {
    return fail(napi_array_expected,
                quoted("Element with index ", index(), " must be an array of [baseDir, request]"));
  }
  std::array<napi_value, 2> parts{};
  for (uint32_t k = 0; k < 2; ++k) {
    status = napi_get_element(env, pair, k, &parts[k]);
    if (status != napi_ok)
      return fail(status, quoted("Failed to get element with index ", index()));
  }
  // The messages name the element; they are built only for one that fails, as most pairs are
  // read without one.
  if (Failure f = read_string(env, parts[0], blocks, out.base_dir, {})) {
    f->message = not_a_string(quoted("baseDir of element with index ", index()));
    return f;
  }
  if (Failure f = read_string(env, parts[1], blocks, out.request, {})) {
    f->message = not_a_string(quoted("request of element with index ", index()));
    return f;
  }
  return std::nullopt;
}

bool exception_pending(napi_env env) {
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && pending;
}

// options.threads, when given.
Failure read_threads(napi_env env, napi_value options, size_t& out) {
  if (options == nullptr) return std::nullopt;
  napi_value threads = nullptr;
  napi_status status = napi_get_named_property(env, options, "threads", &threads);
  if (status != napi_ok) return fail(status, "Failed to get property with field `threads`");
  napi_valuetype type = napi_undefined;
  status = napi_typeof(env, threads, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of field `threads`");
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  double count = 0;
  if (type != napi_number || napi_get_value_double(env, threads, &count) != napi_ok ||
      !(count >= 1 && count <= 1024) || count != static_cast<double>(static_cast<size_t>(count))) {
    return fail(napi_invalid_arg, "Field `threads` must be an integer from 1 to 1024");
  }
  out = static_cast<size_t>(count);
  return std::nullopt;
}

// A batch's options: how many threads, and how failures come.
Failure read_batch_options(napi_env env, napi_value options, size_t& threads, bool& plain) {
  napi_value object = nullptr;
  if (Failure f = call_options(env, options, object)) return f;
  if (Failure f = read_threads(env, object, threads)) return f;
  return read_plain_failures(env, object, plain);
}

// The pairs and options of a batch call. The options are read first, so that the threads can
// start on the first pairs; a bad element is still reported before bad options, and the call
// then fails as a whole.
Failure read_batch(napi_env env, napi_value pairs, napi_value options, Batch& batch, bool& plain) {
  size_t threads = Batch::default_threads();
  Failure bad_options = read_batch_options(env, options, threads, plain);
  // A getter that threw left its exception pending, and every later call would fail on it: that
  // is the call's failure, not the first pair's.
  if (bad_options && exception_pending(env)) return bad_options;
  // Short of threads, those started (or this one) do it all.
  if (!bad_options) [[maybe_unused]]
    bool all_started = batch.start(threads);
  // Each slot is made as its pair is read, as the other lists are read: a sparse array fails at
  // its first hole with nothing allocated for the length it claims.
  const size_t length = batch.count();
  for (uint32_t i = 0; i < length; ++i) {
    if (Failure f = read_pair(env, pairs, i, batch.pair_text(), batch.add(i))) return f;
    if (i % 32 == 31 || i + 1 == length) batch.ready(size_t{i} + 1);
  }
  return bad_options;
}

// A pair's failure as JavaScript sees it, as core_failure() would make it, or as a plain object
// (an exception's message with kind "Internal"); a core failure's reason made when first read.
napi_value batch_error(napi_env env, const BatchSlot& slot, bool plain, const ReasonSource& by) {
  if (slot.failure && !slot.threw) {
    napi_value out = nullptr;
    if (!plain) return failure_error(env, by, slot.base_dir, slot.request, *slot.failure);
    if (plain_failure(env, by, slot.base_dir, slot.request, *slot.failure, out)) return nullptr;
    return out;
  }
  if (plain) {
    napi_value out = nullptr;
    Error internal{ErrorKind::Internal,
                   slot.failure ? slot.failure->message
                                : std::string("modpath: out of memory while resolving"),
                   {}};
    internal.reason = plain_summary(internal);
    if (Failure f = failure_object(env, internal, slot.request, slot.base_dir, out)) return nullptr;
    return out;
  }
  if (!slot.failure)
    return make_error(env, napi_generic_failure, "modpath: out of memory while resolving", {});
  return make_error(env, napi_generic_failure, slot.failure->message, {});
}

// The answers in order, each made as soon as it is there: strings, and Error objects as values
// for the failures.
Failure batch_array(napi_env env, Batch& batch, bool plain, const ReasonSource& by,
                    napi_value& out) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, batch.count(), &array);
  if (status != napi_ok) return fail(status, "Failed to create napi Array");
  for (size_t i = 0; i < batch.count(); ++i) {
    BatchSlot& slot = batch.await(i);
    napi_value element = nullptr;
    if (slot.failure || slot.threw) {
      element = batch_error(env, slot, plain, by);
      slot.failure.reset();
    } else if (Failure f = slot.ascii
                               ? make_ascii_string(env, slot.text, element, "the resolved path")
                               : make_string(env, slot.text, element, "the resolved path")) {
      return f;
    }
    status = napi_set_element(env, array, static_cast<uint32_t>(i), element);
    if (status != napi_ok) {
      return fail(status, quoted("Failed to set element with index ", std::to_string(i)));
    }
  }
  out = array;
  return std::nullopt;
}

// One pair's answer of resolve_batch_here: the path, or its failure as resolveBatch gives it.
Failure answer_here(napi_env env, const ReasonSource& by, std::string_view base_dir,
                    std::string_view request, bool plain, std::string& text, napi_value& out) {
  Result<ResolveResult> outcome = resolve(*by.record->resolver, base_dir, request);
  Failure failure = file_system_failure(*by.record);
  if (!failure && !outcome) {
    if (plain) return plain_failure(env, by, base_dir, request, outcome.error(), out);
    out = failure_error(env, by, base_dir, request, outcome.error());
    if (out == nullptr) return fail(napi_generic_failure, "Failed to create napi Error");
    return std::nullopt;
  }
  if (!failure) failure = outcome_text(std::move(outcome), base_dir, request, text);
  if (!failure) return make_string(env, text, out, "the resolved path");
  out = make_error(env, *failure);
  return std::nullopt;
}

// resolveBatch for a resolver whose file system is the caller's: every pair on this thread, in
// order, whatever `threads` says. The pairs and options are checked first, as for threads.
Failure resolve_batch_here(napi_env env, const ReasonSource& by, napi_value pairs, uint32_t length,
                           napi_value options, napi_value& out) {
  ResolverRecord& record = *by.record;
  size_t threads = 0;
  bool plain = false;
  Failure bad_options = read_batch_options(env, options, threads, plain);
  if (bad_options && exception_pending(env)) return bad_options;
  TextBlocks pair_text;
  std::vector<std::pair<std::string_view, std::string_view>> read;
  for (uint32_t i = 0; i < length; ++i) {
    BatchSlot slot;
    if (Failure f = read_pair(env, pairs, i, pair_text, slot)) return f;
    read.emplace_back(slot.base_dir, slot.request);
  }
  if (bad_options) return bad_options;
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, length, &array);
  if (status != napi_ok) return fail(status, "Failed to create napi Array");
  std::string text;
  for (uint32_t i = 0; i < length; ++i) {
    const auto& [base_dir, request] = read[i];
    napi_value element = nullptr;
    if (Failure f = answer_here(env, by, base_dir, request, plain, text, element)) return f;
    status = napi_set_element(env, array, i, element);
    if (status != napi_ok) {
      return fail(status, quoted("Failed to set element with index ", std::to_string(i)));
    }
  }
  record.report();
  out = array;
  return std::nullopt;
}

Failure do_resolve_batch(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 3> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverRecord* record = nullptr;
  if (Failure f = unwrap_record(env, args[0], record)) return f;
  bool is_array = false;
  napi_status status = napi_is_array(env, args[1], &is_array);
  if (status != napi_ok || !is_array) {
    return fail(napi_array_expected, "Argument `pairs` must be an array of [baseDir, request]");
  }
  uint32_t length = 0;
  status = napi_get_array_length(env, args[1], &length);
  if (status != napi_ok) return fail(status, "Failed to get the length of `pairs`");
  if (record->file_system != nullptr)
    return resolve_batch_here(env, {args[0], record, {record->resolver.get(), false}}, args[1],
                              length, args[2], out);
  Batch batch(*record->resolver, length);
  bool plain = false;
  if (Failure f = read_batch(env, args[1], args[2], batch, plain)) return f;
  Failure built =
      batch_array(env, batch, plain, {args[0], record, {record->resolver.get(), false}}, out);
  batch.stop();
  record->report();
  return built;
}

// One string element of an argument of resolveMany, read onto the batch's pair text.
Failure read_element(napi_env env, napi_value array, uint32_t i, const char* argument,
                     TextBlocks& blocks, std::string_view& out) {
  napi_value element = nullptr;
  napi_status status = napi_get_element(env, array, i, &element);
  if (status != napi_ok) {
    return fail(status, quoted("Failed to get element with index ", std::to_string(i)));
  }
  if (Failure f = read_string(env, element, blocks, out, {})) {
    // Built only for the element that fails.
    f->message = not_a_string(quoted("element with index ", std::to_string(i), " of ") +
                              quoted("", argument));
    return f;
  }
  return std::nullopt;
}

// Many resolves in one call, shaped for the JavaScript thread: the requests as an array, their
// base directories as a parallel array or one string for all, and each answer or failure at the
// request's index. A pair read costs two element reads (one with a shared base) where an array of
// [baseDir, request] costs three and a type check.
// The two lists of resolveMany checked: `baseDirs` a string (`one_base`) or an array as long as
// `requests`, whose length is `length`.
Failure check_many(napi_env env, napi_value base_dirs, napi_value requests, bool& one_base,
                   uint32_t& length) {
  napi_valuetype base_type = napi_undefined;
  napi_status status = napi_typeof(env, base_dirs, &base_type);
  if (status != napi_ok) return fail(status, "Failed to get the type of argument `baseDirs`");
  one_base = base_type == napi_string;
  bool is_array = false;
  if (!one_base && (napi_is_array(env, base_dirs, &is_array) != napi_ok || !is_array)) {
    return fail(napi_array_expected, "Argument `baseDirs` must be a string or an array of strings");
  }
  if (napi_is_array(env, requests, &is_array) != napi_ok || !is_array) {
    return fail(napi_array_expected, "Argument `requests` must be an array of strings");
  }
  status = napi_get_array_length(env, requests, &length);
  if (status != napi_ok) return fail(status, "Failed to get the length of `requests`");
  if (one_base) return std::nullopt;
  uint32_t bases = 0;
  status = napi_get_array_length(env, base_dirs, &bases);
  if (status != napi_ok) return fail(status, "Failed to get the length of `baseDirs`");
  if (bases != length) {
    return fail(napi_invalid_arg, "Arguments `baseDirs` and `requests` must have one length");
  }
  return std::nullopt;
}

// The pairs of resolveMany into the batch, made ready as they are read.
Failure read_many(napi_env env, napi_value base_dirs, napi_value requests, bool one_base,
                  Batch& batch) {
  std::string_view shared_base;
  if (one_base) {
    if (Failure f =
            read_string(env, base_dirs, batch.pair_text(), shared_base, "argument `baseDirs`")) {
      return f;
    }
  }
  const size_t length = batch.count();
  for (uint32_t i = 0; i < length; ++i) {
    BatchSlot& slot = batch.add(i);
    if (one_base) {
      slot.base_dir = shared_base;
    } else if (Failure f =
                   read_element(env, base_dirs, i, "baseDirs", batch.pair_text(), slot.base_dir)) {
      return f;
    }
    if (Failure f = read_element(env, requests, i, "requests", batch.pair_text(), slot.request))
      return f;
    if (i % 32 == 31 || i + 1 == length) batch.ready(size_t{i} + 1);
  }
  return std::nullopt;
}

Failure do_resolve_many(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 4> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverRecord* record = nullptr;
  if (Failure f = unwrap_record(env, args[0], record)) return f;
  bool one_base = false;
  uint32_t length = 0;
  if (Failure f = check_many(env, args[1], args[2], one_base, length)) return f;
  Batch batch(*record->resolver, length);
  // Failures come as plain objects unless asked otherwise: this call is for hot paths.
  size_t threads = Batch::default_threads();
  bool plain = true;
  Failure bad_options = read_batch_options(env, args[3], threads, plain);
  if (bad_options && exception_pending(env)) return bad_options;
  if (record->file_system != nullptr) threads = 0;  // asked only on this thread
  if (!bad_options) [[maybe_unused]]
    bool all_started = batch.start(threads);
  if (Failure f = read_many(env, args[1], args[2], one_base, batch)) return f;
  if (bad_options) return bad_options;
  Failure built =
      batch_array(env, batch, plain, {args[0], record, {record->resolver.get(), false}}, out);
  batch.stop();
  if (Failure f = file_system_failure(*record)) built = std::move(f);
  record->report();
  return built;
}

// An Uint32Array argument's elements.
Failure read_ends(napi_env env, napi_value value, const char* what,
                  std::span<const uint32_t>& out) {
  bool is_typed = false;
  napi_typedarray_type type = napi_int8_array;
  size_t length = 0;
  void* data = nullptr;
  if (napi_is_typedarray(env, value, &is_typed) != napi_ok || !is_typed ||
      napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint32_array) {
    return fail(napi_invalid_arg, quoted("Argument ", what, " must be a Uint32Array"));
  }
  out = std::span<const uint32_t>(static_cast<const uint32_t*>(data), length);
  return std::nullopt;
}

// A packed list's text as the caller sent it: one string, or an array of strings (pieces of
// it, in order), so that the threads start on the pairs of the first pieces while the others are
// read; and how many UTF-16 units it has in all.
Failure packed_texts(napi_env env, napi_value value, const char* what,
                     std::vector<std::pair<napi_value, size_t>>& out, size_t& units) {
  auto add = [&](napi_value text) -> Failure {
    size_t n = 0;
    napi_status status = napi_get_value_string_utf16(env, text, nullptr, 0, &n);
    if (status != napi_ok) return fail(status, not_a_string(quoted("argument ", what)));
    out.emplace_back(text, n);
    units += n;
    return std::nullopt;
  };
  bool is_array = false;
  if (napi_is_array(env, value, &is_array) != napi_ok || !is_array) return add(value);
  uint32_t length = 0;
  napi_status status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return fail(status, quoted("Failed to get the length of ", what));
  for (uint32_t i = 0; i < length; ++i) {
    napi_value text = nullptr;
    status = napi_get_element(env, value, i, &text);
    if (status != napi_ok) return fail(status, quoted("Failed to get an element of ", what));
    if (Failure f = add(text)) return f;
  }
  return std::nullopt;
}

// A piece of text (`units` UTF-16 units) copied to `room`, which has units + 1 bytes (napi ends
// it with a NUL, over the first byte of the next piece, read after it); false when it is not
// ASCII (the ends count UTF-16 units, and are bytes only then). Read as UTF-8: it fits, with no
// byte above 0x7F, exactly when it is ASCII. The check costs a pass over bytes just copied, where a
// regular expression on the JavaScript thread cost it a tenth of a batch's time there.
Failure read_ascii(napi_env env, napi_value text, size_t units, char* room, const char* what,
                   bool& ascii) {
  size_t written = 0;
  napi_status status = napi_get_value_string_utf8(env, text, room, units + 1, &written);
  if (status != napi_ok) return fail(status, not_a_string(quoted("argument ", what)));
  unsigned char any = 0;
  for (size_t i = 0; i < written; ++i)
    any = static_cast<unsigned char>(any | static_cast<unsigned char>(room[i]));
  ascii = written == units && any < 0x80;
  return std::nullopt;
}

// Whether `ends` rise from 0 to at most `size`: each a piece's end, after the one before it.
bool rising_within(std::span<const uint32_t> ends, size_t size) {
  uint32_t last = 0;
  for (uint32_t end : ends) {
    if (end < last) return false;
    last = end;
  }
  return last <= size;
}

// Whether the ends rise within texts of these lengths and each base index is below the bases'
// count: the threads read the pieces unchecked.
Failure check_packed(const PackedPairs& pairs, size_t base_units, size_t request_units) {
  if ((!pairs.one_base && !rising_within(pairs.base_ends, base_units)) ||
      !rising_within(pairs.request_ends, request_units)) {
    return fail(napi_invalid_arg, "The packed ends must rise within the text");
  }
  for (uint32_t k : pairs.base_of) {
    if (k >= pairs.base_ends.size())
      return fail(napi_invalid_arg, "The packed base indexes must be below the bases' count");
  }
  return std::nullopt;
}

// The packed lists read into `pairs` (the ends and indexes already there), checked, and made
// ready to the batch as their pieces come in; false in `ascii` when a piece is not ASCII, and
// then the batch is stopped and its answers are not to be used.
Failure read_packed_pairs(napi_env env, napi_value bases, napi_value requests, Batch& batch,
                          PackedPairs& pairs, bool& ascii) {
  std::vector<std::pair<napi_value, size_t>> base_texts, request_texts;
  size_t base_units = 0, request_units = 0;
  if (Failure f = packed_texts(env, bases, "bases", base_texts, base_units)) return f;
  if (Failure f = packed_texts(env, requests, "requests", request_texts, request_units)) return f;
  if (Failure f = check_packed(pairs, base_units, request_units)) return f;
  // One room for both, a byte between them for the NUL after the last base piece.
  char* room = batch.pair_text().tail(base_units + request_units + 2);
  char* request_room = room + base_units + 1;
  pairs.bases = std::string_view(room, base_units);
  pairs.requests = std::string_view(request_room, request_units);
  batch.pair_text().commit(base_units + request_units + 2);
  batch.add_packed(pairs);
  // Pair i is ready once its request's piece and its base's are in: both ends rise with i.
  const size_t count = pairs.request_ends.size();
  size_t based = 0, requested = 0, ready = 0;
  auto base_end = [&](size_t i) -> size_t {
    if (pairs.one_base) return base_units;
    return pairs.base_ends[pairs.base_of.empty() ? i : pairs.base_of[i]];
  };
  ascii = true;
  // Piece k of a list, if it has one, after those before it.
  auto read_piece = [&](const std::vector<std::pair<napi_value, size_t>>& texts, size_t k, char* to,
                        size_t& done, const char* what) -> Failure {
    if (k >= texts.size() || !ascii) return std::nullopt;
    Failure f = read_ascii(env, texts[k].first, texts[k].second, to + done, what, ascii);
    done += texts[k].second;
    return f;
  };
  for (size_t k = 0; k < std::max(base_texts.size(), request_texts.size()); ++k) {
    if (Failure f = read_piece(base_texts, k, room, based, "bases")) return f;
    if (Failure f = read_piece(request_texts, k, request_room, requested, "requests")) return f;
    if (!ascii) return std::nullopt;
    size_t now = ready;
    while (now < count && pairs.request_ends[now] <= requested && base_end(now) <= based) ++now;
    if (now > ready) batch.ready(ready = now);
  }
  // Every piece is in (and each end within them): so is every pair, empty lists too.
  if (ready < count) batch.ready(count);
  return std::nullopt;
}

// Sets extras[count], extras[count + 1] to the index and the value.
Failure add_extra(napi_env env, napi_value extras, uint32_t& count, size_t i, napi_value value) {
  napi_value index = nullptr;
  napi_status status = napi_create_uint32(env, static_cast<uint32_t>(i), &index);
  if (status == napi_ok) status = napi_set_element(env, extras, count++, index);
  if (status == napi_ok) status = napi_set_element(env, extras, count++, value);
  if (status != napi_ok) return fail(status, "Failed to set an element of the extras");
  return std::nullopt;
}

// Answer text is handed over in pieces of about this many bytes, each cut after an answer: a
// piece stays below V8's large-object size, so it is made in the young generation, not in pages
// mapped afresh for each batch (their first touch was an eighth of the JavaScript thread's time
// in a warm batch), and the bytes gathered for it stay in this processor's cache.
constexpr size_t kAnswerPieceBytes = size_t{32} << 10;

// The texts of plain failures, five elements each (see do_resolve_packed), each kind's name and
// the empty string made once per call.
// Whether plain failures go as their texts. Not in the WebAssembly build, whose strings made
// here end at a NUL: its failures name the request and base as resolve's do there, not as the
// caller's own strings would.
#if defined(__wasi__)
constexpr bool kFailureTexts = false;
#else
constexpr bool kFailureTexts = true;
#endif

// Made at the first failure: most small batches have none.
class FailureTexts {
 public:
  Failure add(napi_env env, size_t i, const Error& error) {
    napi_status status = napi_ok;
    if (list_ == nullptr) {
      status = napi_create_array(env, &list_);
      if (status == napi_ok) status = napi_create_string_latin1(env, "", 0, &empty_);
      if (status != napi_ok) return fail(status, "Failed to create napi Array");
    }
    napi_value index = nullptr, kind = nullptr, message = nullptr, package = empty_,
               reason = empty_;
    status = napi_create_uint32(env, static_cast<uint32_t>(i), &index);
    if (status != napi_ok) return fail(status, "Failed to create napi number");
    if (Failure f = kind_name(env, error.kind, kind)) return f;
    if (Failure f = text(env, error.message, message)) return f;
    if (!error.package_json.empty()) {
      if (Failure f = text(env, error.package_json, package)) return f;
    }
    if (!error.reason.empty()) {
      if (Failure f = text(env, error.reason, reason)) return f;
    } else {
      unreasoned_ = true;
    }
    for (napi_value value : {index, kind, message, package, reason}) {
      status = napi_set_element(env, list_, count_++, value);
      if (status != napi_ok) return fail(status, "Failed to set an element of the failures");
    }
    return std::nullopt;
  }
  // Null before the first failure.
  napi_value list() const { return list_; }
  // Whether a failure had no reason kept, and is to get the getter that makes it.
  bool unreasoned() const { return unreasoned_; }

 private:
  static Failure text(napi_env env, std::string_view text, napi_value& out) {
    unsigned char any = 0;
    for (char c : text) any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
    return any < 0x80 ? make_ascii_string(env, text, out, "a failure's text")
                      : make_string(env, text, out, "a failure's text");
  }
  Failure kind_name(napi_env env, ErrorKind kind, napi_value& out) {
    const auto k = static_cast<size_t>(kind);
    if (k < kinds_.size() && kinds_[k] != nullptr) {
      out = kinds_[k];
      return std::nullopt;
    }
    if (Failure f = make_ascii_string(env, error_kind_name(kind), out, "a failure's kind"))
      return f;
    if (k < kinds_.size()) kinds_[k] = out;
    return std::nullopt;
  }
  napi_value list_ = nullptr, empty_ = nullptr;
  std::array<napi_value, 32> kinds_{};
  uint32_t count_ = 0;
  bool unreasoned_ = false;
};

// The answers' joined text, handed to JavaScript in pieces of about kAnswerPieceBytes, each
// below V8's large-object size; a single piece goes as a plain string.
class AnswerPieces {
 public:
  explicit AnswerPieces(std::string& text) : text_(text) {
    text_.reserve(kAnswerPieceBytes + 4096);
  }
  // Where the answers so far end, counted from the first piece.
  size_t end() const { return before_ + text_.size(); }
  bool fits(std::string_view answer) const { return end() + answer.size() <= UINT32_MAX; }
  void append(std::string_view answer) { text_.append(answer); }
  Failure hand_over_if_full(napi_env env) {
    return text_.size() >= kAnswerPieceBytes ? hand_over(env) : std::nullopt;
  }
  Failure finish(napi_env env) { return text_.empty() ? std::nullopt : hand_over(env); }
  // Null when no answer was text.
  napi_value texts() const { return texts_; }

 private:
  Failure hand_over(napi_env env) {
    napi_value piece = nullptr;
    if (Failure f = make_ascii_string(env, text_, piece, "the answers")) return f;
    napi_status set = napi_ok;
    if (count_ == 0) {
      texts_ = piece;
    } else {
      if (count_ == 1) {
        napi_value first = texts_;
        set = napi_create_array(env, &texts_);
        if (set == napi_ok) set = napi_set_element(env, texts_, 0, first);
      }
      if (set == napi_ok) set = napi_set_element(env, texts_, count_, piece);
      if (set != napi_ok) return fail(set, "Failed to set an element of the answers' texts");
    }
    ++count_;
    before_ += text_.size();
    text_.clear();
    return std::nullopt;
  }

  std::string& text_;
  size_t before_ = 0;  // the bytes of the pieces handed over
  uint32_t count_ = 0;
  napi_value texts_ = nullptr;
};

// The Uint32Array over `buffer`, the answers' ends.
Failure ends_array_of(napi_env env, napi_value buffer, size_t length, napi_value& out) {
  napi_status status = napi_ok;
#if defined(__wasi__)
  // emnapi's ArrayBuffer is a JavaScript one, and `ends` a copy in the module's memory: what was
  // written there is copied over, or JavaScript would read zeros.
  // (An empty one has no copy to sync.)
  if (length != 0) {
    status = emnapi_sync_memory(env, false, &buffer, 0, NAPI_AUTO_LENGTH);
    if (status != napi_ok) return fail(status, "Failed to copy the answers' ends");
  }
#endif
  status = napi_create_typedarray(env, napi_uint32_array, length, buffer, 0, &out);
  if (status != napi_ok) return fail(status, "Failed to create napi Uint32Array");
  return std::nullopt;
}

// `[texts, ends, extras, failures, reasonDescriptor]`, null for a part that is null here.
Failure packed_result(napi_env env, const std::array<napi_value, 5>& parts, napi_value& out) {
  napi_value none = nullptr, result = nullptr;
  napi_status status = napi_get_null(env, &none);
  if (status == napi_ok) status = napi_create_array_with_length(env, parts.size(), &result);
  for (uint32_t k = 0; status == napi_ok && k < parts.size(); ++k)
    status = napi_set_element(env, result, k, parts[k] != nullptr ? parts[k] : none);
  if (status != napi_ok) return fail(status, "Failed to create napi Array");
  out = result;
  return std::nullopt;
}

// The descriptor of the `reason` getter for failures that need one, else undefined.
Failure reason_descriptor_if(napi_env env, bool needed, const ReasonSource& by, napi_value& out) {
  if (needed) return reason_descriptor(env, by, out);
  napi_status status = napi_get_undefined(env, &out);
  if (status != napi_ok) return fail(status, "Failed to get undefined");
  return std::nullopt;
}

// The answers as `[texts, ends, extras, failures, reasonDescriptor]` (see do_resolve_packed).
Failure packed_answers(napi_env env, Batch& batch, bool plain, const ReasonSource& by,
                       napi_value& out) {
  const size_t length = batch.count();
  void* ends_data = nullptr;
  napi_value ends_buffer = nullptr, extras = nullptr;
  napi_status status =
      napi_create_arraybuffer(env, length * sizeof(uint32_t), &ends_data, &ends_buffer);
  if (status != napi_ok) return fail(status, "Failed to create napi ArrayBuffer");
  auto* ends = static_cast<uint32_t*>(ends_data);
  status = napi_create_array(env, &extras);
  if (status != napi_ok) return fail(status, "Failed to create napi Array");
  AnswerPieces pieces(batch.joined());
  FailureTexts failures;
  uint32_t extra_count = 0;
  for (size_t i = 0; i < length; ++i) {
    BatchSlot& slot = batch.await(i);
    napi_value element = nullptr;
    if (kFailureTexts && plain && slot.failure && !slot.threw) {
      if (Failure f = failures.add(env, i, *slot.failure)) return f;
      slot.failure.reset();
      ends[i] = static_cast<uint32_t>(pieces.end());
      continue;
    }
    if (slot.failure || slot.threw) {
      element = batch_error(env, slot, plain, by);
      slot.failure.reset();
    } else if (slot.ascii && pieces.fits(slot.text)) {
      pieces.append(slot.text);
    } else if (Failure f = make_string(env, slot.text, element, "the resolved path")) {
      return f;
    }
    ends[i] = static_cast<uint32_t>(pieces.end());
    if (Failure f = pieces.hand_over_if_full(env)) return f;
    if (element == nullptr) continue;
    if (Failure f = add_extra(env, extras, extra_count, i, element)) return f;
  }
  if (Failure f = pieces.finish(env)) return f;
  napi_value ends_array = nullptr, descriptor = nullptr;
  if (Failure f = ends_array_of(env, ends_buffer, length, ends_array)) return f;
  if (Failure f = reason_descriptor_if(env, failures.unreasoned(), by, descriptor)) return f;
  return packed_result(env, {pieces.texts(), ends_array, extras, failures.list(), descriptor}, out);
}

// The ends and indexes of resolvePacked's lists (`baseEnds`, `requestEnds`, `baseOf`) into `pairs`.
Failure read_packed_ends(napi_env env, napi_value base_ends, napi_value request_ends,
                         napi_value base_of, PackedPairs& pairs) {
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, base_ends, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of argument `baseEnds`");
  pairs.one_base = type == napi_null;
  if (!pairs.one_base) {
    if (Failure f = read_ends(env, base_ends, "baseEnds", pairs.base_ends)) return f;
  }
  if (Failure f = read_ends(env, request_ends, "requestEnds", pairs.request_ends)) return f;
  status = napi_typeof(env, base_of, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of argument `baseOf`");
  if (type != napi_undefined && type != napi_null) {
    if (pairs.one_base) return fail(napi_invalid_arg, "Argument `baseOf` needs `baseEnds`");
    if (Failure f = read_ends(env, base_of, "baseOf", pairs.base_of)) return f;
    if (pairs.base_of.size() != pairs.request_ends.size())
      return fail(napi_invalid_arg, "Arguments `baseOf` and `requestEnds` must have one length");
  } else if (!pairs.one_base && pairs.base_ends.size() != pairs.request_ends.size()) {
    return fail(napi_invalid_arg, "Arguments `baseEnds` and `requestEnds` must have one length");
  }
  if (pairs.request_ends.size() > BatchSlots::kMaxCount)
    return fail(napi_invalid_arg, "Too many requests");
  return std::nullopt;
}

// resolveMany for requests and base directories packed by index.js: each list joined into one
// string with the end of each piece in a Uint32Array, so that reading them costs the JavaScript
// thread two copies, not a call per element, and the threads find each pair themselves. The
// answers come back the same way: `[texts, ends, extras]`, the ASCII answers joined in the
// pieces `texts` (each cut after an answer; none empty; one piece as the string itself, none as
// null) and ended in `ends`, which count from the
// first piece's start, and in `extras`, index then value, every other answer (a failure as an
// Error, or an answer that is not ASCII). A plain failure comes as its texts in `failures` (null
// for none), five elements each: its index, kind, message, package description file and reason
// (those two '' where it has none), made into the object by lib/api.js, which defines `reason` with
// `reasonDescriptor` where none is kept: an object made here cost a call per field. `bases` is one
// string for all when `baseEnds` is null; with `baseOf` (a Uint32Array as long as the requests),
// request i's base is piece baseOf[i] of `bases`, so that a base repeated by neighbours is sent
// once. null when a list is not ASCII: the caller then sends them element by element.
// resolveBatch's pairs come this way too (`asBatch`).
Failure do_resolve_packed(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 8> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverRecord* record = nullptr;
  if (Failure f = unwrap_record(env, args[0], record)) return f;
  // `asBatch` true: for resolveBatch, whose failures are Errors unless asked otherwise, and which
  // asks a resolver on a file system of the caller's pair by pair, each failing on its own (null
  // here: the caller goes to resolveBatch itself).
  bool as_batch = false;
  napi_valuetype batch_type = napi_undefined;
  if (napi_typeof(env, args[7], &batch_type) == napi_ok && batch_type == napi_boolean &&
      napi_get_value_bool(env, args[7], &as_batch) != napi_ok) {
    return fail(napi_boolean_expected, "Argument `asBatch` must be a boolean");
  }
  if (as_batch && record->file_system != nullptr) {
    napi_status null_status = napi_get_null(env, &out);
    if (null_status != napi_ok) return fail(null_status, "Failed to get null");
    return std::nullopt;
  }
  // Declared before the batch, whose threads read it until the batch ends.
  PackedPairs pairs;
  if (Failure f = read_packed_ends(env, args[2], args[4], args[6], pairs)) return f;
  napi_status status = napi_ok;
  Batch batch(*record->resolver, pairs.request_ends.size());
  size_t threads = Batch::default_threads();
  bool plain = !as_batch;
  if (Failure f = read_batch_options(env, args[5], threads, plain)) return f;
  if (record->file_system != nullptr) threads = 0;  // asked only on this thread
  // Started first: a thread takes longer to start than the lists take to read.
  [[maybe_unused]] bool all_started = batch.start(threads);
  bool ascii = false;
  if (Failure f = read_packed_pairs(env, args[1], args[3], batch, pairs, ascii)) return f;
  if (!ascii) {
    batch.stop();
    status = napi_get_null(env, &out);
    if (status != napi_ok) return fail(status, "Failed to get null");
    return std::nullopt;
  }
  Failure built =
      packed_answers(env, batch, plain, {args[0], record, {record->resolver.get(), false}}, out);
  batch.stop();
  if (Failure f = file_system_failure(*record)) built = std::move(f);
  record->report();
  return built;
}

Failure do_load_side_effects(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 2> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverRecord* record = nullptr;
  if (Failure f = unwrap_record(env, args[0], record)) return f;
  StringArg path;
  if (Failure f = path.read(env, args[1], "argument `path`")) return f;

  Result<std::optional<SideEffectsAnswer>> outcome =
      load_side_effects(*record->resolver, path.view());
  if (Failure f = file_system_failure(*record)) return f;
  record->report();
  if (!outcome) return core_failure(std::move(outcome.error()), {{"path", path.view()}});
  const std::optional<SideEffectsAnswer>& answer = *outcome;
  if (!answer) {
    napi_status status = napi_get_null(env, &out);
    if (status != napi_ok) return fail(status, "Failed to get napi null");
    return std::nullopt;
  }
  return side_effects_object(env, *answer, out);
}

Failure do_resolve_detailed(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  ResolverRecord* record = a.record;
  const StringArg& request = a.request;

  const Resolver& resolver = *a.target.resolver;
  Result<DetailedResult> outcome =
      detail_answer(resolver, call_resolve(a.target, a.base, request.view()));
  if (Failure f = file_system_failure(*record)) return f;
  record->report();
  if (!outcome) {
    return thrown_failure(env, a.by(), a.base, request.view(), std::move(outcome.error()));
  }
  return detailed_object(env, *outcome, &record->package_objects, out);
}

// The bundler answer for a call's arguments, from the importer's directory when the base is the
// importing file.
Result<BundlerAnswer> bundler_call(const ResolveArgs& a) {
  if (a.target.base_is_file) [[unlikely]] {
    Result<std::string> dir = importer_directory(a.base);
    if (!dir) return std::move(dir).error();
    return bundler_answer(*a.target.resolver, *dir, a.request.view());
  }
  return bundler_answer(*a.target.resolver, a.base, a.request.view());
}

// A bundler's question in one call: the path, its module type and whether it has side effects;
// a failure as a plain object, as tryResolve answers it.
Failure do_resolve_for_bundler(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  Result<BundlerAnswer> outcome = bundler_call(a);
  if (Failure f = file_system_failure(*a.record)) return f;
  a.record->report();
  if (!outcome) {
    return plain_failure(env, a.by(), a.base, a.request.view(), outcome.error(), out);
  }
  return bundler_object(env, *outcome, &a.record->package_objects, out);
}

// resolveForBundler's answer as lib/api.js makes it into the object: for an answer with no query
// nor fragment, one string, a code then the path (none when ignored), the code being '0' plus the
// module type times 8, 4 when ignored, 2 for a built-in and 1 for side effects, and its
// `packageJson` put at index 0 of the array given as the fifth argument; any other answer (a
// failure, a query or a fragment) as the object itself. An object made here costs a call per
// field and a lookup of each name, which took a warm call from 250 to over 1,000 ns.
Failure do_resolve_for_bundler_text(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  Result<BundlerAnswer> outcome = bundler_call(a);
  if (Failure f = file_system_failure(*a.record)) return f;
  a.record->report();
  if (!outcome) {
    return plain_failure(env, a.by(), a.base, a.request.view(), outcome.error(), out);
  }
  const BundlerAnswer& answer = *outcome;
  if (!answer.query().empty() || !answer.fragment().empty())
    return bundler_object(env, answer, &a.record->package_objects, out);
  if (a.extra != nullptr) {
    napi_value package = nullptr;
    if (Failure f = bundler_package(env, answer, &a.record->package_objects, package)) return f;
    napi_status status = napi_set_element(env, a.extra, 0, package);
    if (status != napi_ok) return fail(status, "Failed to hand back field `packageJson`");
  }
  std::string text(1, static_cast<char>('0' + (static_cast<int>(answer.module_type) << 3) +
                                        (answer.ignored ? 4 : 0) + (answer.builtin ? 2 : 0) +
                                        (answer.side_effects ? 1 : 0)));
  if (!answer.ignored) text.append(answer.path());
  return answer.ascii || answer.ignored ? make_ascii_string(env, text, out, "the answer")
                                        : make_string(env, text, out, "the answer");
}

// `{ path, fileDependencies, missingDependencies }`, with `path: null` and `error` (the Error
// resolve would throw) for a failure: a watcher needs the paths of a failed resolve too.
Failure do_resolve_with_dependencies(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  Dependencies deps;
  std::string text;
  Result<ResolveResult> outcome =
      call_resolve(a.target, a.base, a.request.view(), {.dependencies = &deps});
  std::optional<Error> error;
  if (!outcome) error = outcome.error();
  Failure failure = outcome_text(std::move(outcome), a.base, a.request.view(), text);
  if (Failure f = file_system_failure(*a.record)) return f;
  a.record->report();

  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  if (failure) {
    napi_value path = nullptr;
    if (Failure f = get_null(env, path)) return f;
    if (Failure f = set_property(env, object, "path", path)) return f;
    napi_value thrown = make_error(env, *failure);
    if (thrown == nullptr) return failure;
    if (error) {
      if (Failure f = attach_reason(env, thrown, a.by(), *error)) {
        return f;
      }
    }
    if (Failure f = set_property(env, object, "error", thrown)) return f;
  } else if (Failure f = set_string(env, object, "path", text)) {
    return f;
  }
  napi_value files = nullptr, missing = nullptr;
  if (Failure f = string_array(env, deps.files, files)) return f;
  if (Failure f = set_property(env, object, "fileDependencies", files)) return f;
  if (Failure f = string_array(env, deps.missing, missing)) return f;
  if (Failure f = set_property(env, object, "missingDependencies", missing)) return f;
  out = object;
  return std::nullopt;
}

Failure do_has_side_effects(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 2> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverRecord* record = nullptr;
  if (Failure f = unwrap_record(env, args[0], record)) return f;
  StringArg path;
  if (Failure f = path.read(env, args[1], "argument `path`")) return f;

  Result<bool> outcome = has_side_effects(*record->resolver, path.view());
  if (Failure f = file_system_failure(*record)) return f;
  record->report();
  if (!outcome) return core_failure(std::move(outcome.error()), {{"path", path.view()}});
  napi_status status = napi_get_boolean(env, *outcome, &out);
  if (status != napi_ok)
    return fail(status, "Failed to convert the answer to a JavaScript boolean");
  return std::nullopt;
}

// A resolver handle or a cache handle, whichever it is: the resolver (null for a cache handle)
// and the cache.
Failure unwrap_cache(napi_env env, napi_value value, ResolverRecord*& resolver,
                     CacheShare*& cache) {
  void* data = nullptr;
  napi_status status = napi_get_value_external(env, value, &data);
  if (status != napi_ok) return fail(status, "Failed to get external value");
  auto* base = static_cast<TaggedRecord*>(data);
  if (origin_of(base) != Origin::Ours) {
    return not_expected(
        base, "External value is not of the expected type: expected a resolver or cache handle");
  }
  if (base->tag == ResolverRecord::kTag) {
    resolver = static_cast<ResolverRecord*>(base);
    cache = resolver->cache.get();
  } else {
    cache = static_cast<CacheRecord*>(base)->share.get();
  }
  return std::nullopt;
}

Failure do_purge_cache(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 2> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverRecord* resolver = nullptr;
  CacheShare* cache = nullptr;
  if (Failure f = unwrap_cache(env, args[0], resolver, cache)) return f;
  napi_valuetype type;
  napi_status status = napi_typeof(env, args[1], &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of the paths argument");
  // What the answers' packageJson objects say may be stale too.
  if (resolver != nullptr) drop_package_objects(env, resolver->package_objects);
  if (type == napi_undefined || type == napi_null) {
    cache->cache->purge(nullptr);
  } else {
    std::vector<std::string> paths;
    if (Failure f = read_string_list(env, args[1], "paths", paths)) return f;
    cache->cache->purge(&paths);
  }
  // Other resolvers sharing the cache are measured again at their own next call.
  if (resolver != nullptr) {
    resolver->report();
  } else {
    cache->report();
  }
  status = napi_get_undefined(env, &out);
  if (status != napi_ok) return fail(status, "Failed to get napi undefined");
  return std::nullopt;
}

// What the catch-all below says was going on when an exception reached it.
void throw_unexpected(napi_env env, std::string_view failure, std::string_view doing,
                      std::string_view detail) noexcept {
  MODPATH_TRY {
    std::string message = "modpath: ";
    message.append(failure).append(" while ").append(doing);
    if (!detail.empty()) message.append(": ").append(detail);
    throw_error(env, napi_generic_failure, message);
  }
  MODPATH_CATCH_ALL {
    // Even the message could not be built; this one needs no memory of ours.
    throw_error(env, napi_generic_failure, "modpath: out of memory");
  }
}

// Runs the body of an exported function. Every failure is meant to come back as a Failure, but
// an allocation can still throw (std::bad_alloc), and an exception unwinding into Node would end
// the process: it becomes a thrown Error instead.
template <typename Body>
napi_value guarded(napi_env env, std::string_view doing, Body body) noexcept {
  MODPATH_TRY {
    napi_value out = nullptr;
    Failure f = body(out);
    return finish(env, f, out);
  }
  MODPATH_CATCH(const std::bad_alloc&) {
    throw_unexpected(env, "out of memory", doing, {});
  }
  MODPATH_CATCH_AS(const std::exception&, e) {
    throw_unexpected(env, "unexpected error", doing, e.what());
  }
  MODPATH_CATCH_ALL {
    throw_unexpected(env, "unexpected error", doing, {});
  }
  return nullptr;
}

// The strings the catch-all says were going on.
constexpr char kCreatingResolver[] = "creating a resolver";
constexpr char kCreatingCache[] = "creating a cache";
constexpr char kResolving[] = "resolving";
constexpr char kResolvingBatch[] = "resolving a batch";
constexpr char kLoadingSideEffects[] = "loading side effects";
constexpr char kCheckingSideEffects[] = "checking side effects";
constexpr char kPurging[] = "purging the cache";

using Body = Failure (*)(napi_env, napi_callback_info, napi_value&);

#if defined(__wasi__)
// The WebAssembly build's C++ stack is a region of the module's memory, and nothing stops a call
// that runs past its end: JavaScript that modpath calls (a fileSystem method, an options getter)
// may call into modpath again, and so on, and each level takes more of it. Natively the engine's
// stack limit ends such a chain with a RangeError; here that limit can strike inside the module's
// frames, leaving them unfinished. So a chain is ended before either: at kMaxNesting calls inside
// one another, or with less than kMinStackRoom bytes of the C++ stack left.
constexpr unsigned kMaxNesting = 32;
constexpr uintptr_t kMinStackRoom = 256 * 1024;
unsigned nesting = 0;

bool too_deep() {
  char probe = 0;
  const auto here = reinterpret_cast<uintptr_t>(&probe);
  const auto low = reinterpret_cast<uintptr_t>(&__stack_low);
  return nesting >= kMaxNesting || here < low || here - low < kMinStackRoom;
}
#endif

// An exported function: its body, run under the catch-all.
template <Body body, const char* doing>
napi_value exported(napi_env env, napi_callback_info info) {
#if defined(__wasi__)
  if (too_deep()) {
    napi_throw_range_error(env, nullptr,
                           "modpath: calls into modpath nest too deeply (from JavaScript that "
                           "modpath called, such as a fileSystem method)");
    return nullptr;
  }
  ++nesting;
  napi_value out = guarded(env, doing, [&](napi_value& o) { return body(env, info, o); });
  --nesting;
  return out;
#else
  return guarded(env, doing, [&](napi_value& out) { return body(env, info, out); });
#endif
}

struct Export {
  const char* property;  // the name JavaScript sees
  const char* internal;  // the name registration errors use
  napi_callback callback;
};

constexpr std::array<Export, 19> kExports{{
    {"create", "create", exported<do_create, kCreatingResolver>},
    {"createExternalCache", "create_external_cache",
     exported<do_create_external_cache, kCreatingCache>},
    {"createWithExternalCache", "create_with_external_cache",
     exported<do_create_with_external_cache, kCreatingResolver>},
    {"resolve", "resolve", exported<do_resolve, kResolving>},
    {"loadSideEffects", "load_side_effects", exported<do_load_side_effects, kLoadingSideEffects>},
    {"purgeCache", "purge_cache", exported<do_purge_cache, kPurging>},
    {"resolveDetailed", "resolve_detailed", exported<do_resolve_detailed, kResolving>},
    {"hasSideEffects", "has_side_effects", exported<do_has_side_effects, kCheckingSideEffects>},
    {"resolveAsync", "resolve_async", exported<do_resolve_async, kResolving>},
    {"resolveBatch", "resolve_batch", exported<do_resolve_batch, kResolvingBatch>},
    {"resolveWithDependencies", "resolve_with_dependencies",
     exported<do_resolve_with_dependencies, kResolving>},
    {"resolveWithTrace", "resolve_with_trace", exported<do_resolve_with_trace, kResolving>},
    {"tryResolve", "try_resolve", exported<do_try_resolve, kResolving>},
    {"resolveTypes", "resolve_types", exported<do_resolve_types, kResolving>},
    {"resolveForBundler", "resolve_for_bundler", exported<do_resolve_for_bundler, kResolving>},
    {"resolveForBundlerText", "resolve_for_bundler_text",
     exported<do_resolve_for_bundler_text, kResolving>},
    {"resolveMany", "resolve_many", exported<do_resolve_many, kResolvingBatch>},
    {"resolvePacked", "resolve_packed", exported<do_resolve_packed, kResolvingBatch>},
    {"resolverFor", "resolver_for", exported<resolver_for_options, kCreatingResolver>},
}};

Failure do_register_exports(napi_env env, napi_value exports) {
  for (const Export& e : kExports) {
    napi_value fn = nullptr;
    napi_status status =
        napi_create_function(env, e.property, NAPI_AUTO_LENGTH, e.callback, nullptr, &fn);
    if (status == napi_ok) status = napi_set_named_property(env, exports, e.property, fn);
    if (status != napi_ok) return fail(status, quoted("Failed to register function ", e.internal));
  }
  // Which version of modpath this binary is: the loader takes none but its own.
  napi_value version = nullptr;
  napi_status status = napi_create_string_utf8(env, MODPATH_VERSION, NAPI_AUTO_LENGTH, &version);
  if (status == napi_ok) status = napi_set_named_property(env, exports, "version", version);
  if (status != napi_ok) return fail(status, "Failed to register the version");
  return define_option_table(env, exports);
}

}  // namespace

napi_value register_exports(napi_env env, napi_value exports) {
  // The result is dropped because the body never sets one. A failure shows as the pending
  // exception, which makes loading the addon throw although the exports are still returned.
  guarded(env, "registering its functions",
          [&](napi_value&) { return do_register_exports(env, exports); });
  return exports;
}

}  // namespace modpath::binding

// The macro supplies `env` and `exports`. Node runs this block for each environment that loads the
// addon, worker threads included, so nothing here may count on running once per process.
NAPI_MODULE_INIT() {
  return modpath::binding::register_exports(env, exports);
}
