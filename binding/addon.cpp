// The addon's entry point and its functions: check and convert the arguments, call the core
// once, convert the answer back.
#include <node_api.h>

#include <array>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch.h"
#include "binding_error.h"
#include "cache.h"
#include "context.h"
#include "details.h"
#include "fs/recording_fs.h"
#include "handles.h"
#include "options.h"
#include "resolver.h"
#include "trace_value.h"
#include "try_catch.h"
#include "values.h"

namespace modpath::binding {

namespace {

// Fetches exactly N arguments; Node-API fills missing ones with undefined.
template <size_t N>
Failure get_args(napi_env env, napi_callback_info info, std::array<napi_value, N>& args) {
  size_t count = N;
  napi_status status = napi_get_cb_info(env, info, &count, args.data(), nullptr, nullptr);
  if (status != napi_ok) return fail(status, "Failed to initialize napi function call.");
  return std::nullopt;
}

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
  return out;
}

// The cache is made here, not by the resolver, so that the binding holds it to report its size.
Failure wrap_resolver(napi_env env, ResolverOptions options, std::shared_ptr<CacheShare> cache,
                      napi_value& out) {
  options.external_cache = cache->cache;
  auto record =
      std::make_unique<ResolverRecord>(env, new_resolver(std::move(options)), std::move(cache));
  return wrap_record(env, std::move(record), out);
}

Failure do_create(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 1> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverOptions options;
  if (Failure f = read_options(env, args[0], options)) return f;
  return wrap_resolver(env, std::move(options), std::make_shared<CacheShare>(env, new_cache()),
                       out);
}

Failure do_create_external_cache(napi_env env, napi_callback_info, napi_value& out) {
  auto record = std::make_unique<CacheRecord>(std::make_shared<CacheShare>(env, new_cache()));
  return wrap_record(env, std::move(record), out);
}

Failure do_create_with_external_cache(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 2> args;
  if (Failure f = get_args(env, info, args)) return f;
  ResolverOptions options;
  if (Failure f = read_options(env, args[0], options)) return f;
  CacheRecord* cache = nullptr;
  if (Failure f = unwrap_record(env, args[1], cache)) return f;
  return wrap_resolver(env, std::move(options), cache->share, out);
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

Failure answer_text(const Resolver& resolver, std::string_view base_dir, std::string_view request,
                    std::string& text) {
  return outcome_text(resolve_request(resolver, base_dir, request), base_dir, request, text);
}

// The arguments of the synchronous resolve calls: a resolver handle, the base directory and
// the request.
struct ResolveArgs {
  ResolverRecord* record = nullptr;
  StringArg base_dir;
  StringArg request;

  Failure read(napi_env env, napi_callback_info info) {
    std::array<napi_value, 3> args;
    if (Failure f = get_args(env, info, args)) return f;
    if (Failure f = unwrap_record(env, args[0], record)) return f;
    if (Failure f = base_dir.read(env, args[1], "argument `baseDir`")) return f;
    return request.read(env, args[2], "argument `request`");
  }
};

Failure do_resolve(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  ResolverRecord* record = a.record;
  const StringArg& base_dir = a.base_dir;
  const StringArg& request = a.request;

  std::string text;
  Failure failure = answer_text(*record->resolver, base_dir.view(), request.view(), text);
  record->report();
  if (failure) return failure;
  return make_string(env, text, out, "the resolved path");
}

// resolve with the road it took: never thrown, the failure is a value of the answer.
Failure do_resolve_with_trace(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  TracedResolve traced =
      resolve_with_trace(*a.record->resolver, a.base_dir.view(), a.request.view());
  a.record->report();
  std::string text;
  napi_value error = nullptr;
  if (traced.result.ok()) {
    const ResolveResult& found = *traced.result;
    text = found.ignored ? "false" : found.path + found.query + found.fragment;
  } else {
    Failure failure = core_failure(Error(traced.result.error()),
                                   {{"request", a.request.view()}, {"baseDir", a.base_dir.view()}});
    if (failure) error = make_error(env, *failure);
    if (error == nullptr) return failure;
  }
  return traced_object(env, traced, text, error, out);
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
  napi_ref handle = nullptr;
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
  std::string base_dir;
  std::string request;
  std::string text;
  Failure failure;
};

void execute_resolve(napi_env, void* data) {
  auto* job = static_cast<AsyncResolve*>(data);
  job->failure = off_thread("resolving", [&] {
    return answer_text(*job->record->resolver, job->base_dir, job->request, job->text);
  });
}

void complete_resolve(napi_env env, napi_status status, void* data) {
  std::unique_ptr<AsyncResolve> job(static_cast<AsyncResolve*>(data));
  Failure failure = off_thread("resolving", [&]() -> Failure {
    job->record->report();
    if (status != napi_ok) return fail(status, "The resolution was cancelled");
    if (job->failure) return std::move(job->failure);
    napi_value value = nullptr;
    if (Failure f = make_string(env, job->text, value, "the resolved path")) return f;
    napi_status resolved = napi_resolve_deferred(env, job->deferred, value);
    if (resolved != napi_ok) return fail(resolved, "Failed to resolve the promise");
    return std::nullopt;
  });
  if (failure) napi_reject_deferred(env, job->deferred, make_error(env, *failure));
  napi_delete_reference(env, job->handle);
  napi_delete_async_work(env, job->work);
}

Failure do_resolve_async(napi_env env, napi_callback_info info, napi_value& out) {
  std::array<napi_value, 3> args;
  if (Failure f = get_args(env, info, args)) return f;
  auto job = std::make_unique<AsyncResolve>();
  if (Failure f = unwrap_record(env, args[0], job->record)) return f;
  if (Failure f = read_string(env, args[1], job->base_dir, "argument `baseDir`")) return f;
  if (Failure f = read_string(env, args[2], job->request, "argument `request`")) return f;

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
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, options, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of the options argument");
  if (type == napi_undefined || type == napi_null) return std::nullopt;
  if (type != napi_object)
    return fail(napi_object_expected, "Argument `options` must be an object");
  napi_value threads = nullptr;
  status = napi_get_named_property(env, options, "threads", &threads);
  if (status != napi_ok) return fail(status, "Failed to get property with field `threads`");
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

// The pairs and options of a batch call. The options are read first, so that the threads can
// start on the first pairs; a bad element is still reported before bad options, and the call
// then fails as a whole.
Failure read_batch(napi_env env, napi_value pairs, napi_value options, Batch& batch) {
  size_t threads = Batch::default_threads();
  Failure bad_options = read_threads(env, options, threads);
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

// A pair's failure as JavaScript sees it, as core_failure() would make it.
napi_value batch_error(napi_env env, const BatchSlot& slot) {
  if (!slot.failure)
    return make_error(env, napi_generic_failure, "modpath: out of memory while resolving", {});
  const Error& error = *slot.failure;
  if (slot.threw) return make_error(env, napi_generic_failure, error.message, {});
  std::array<TextProperty, 4> properties{{{"kind", error_kind_name(error.kind)},
                                          {"request", slot.request},
                                          {"baseDir", slot.base_dir},
                                          {"packageJsonPath", error.package_json}}};
  return make_error(env, napi_generic_failure, error.message,
                    std::span(properties).first(error.package_json.empty() ? 3 : 4));
}

// The answers in order, each made as soon as it is there: strings, and Error objects as values
// for the failures.
Failure batch_array(napi_env env, Batch& batch, napi_value& out) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, batch.count(), &array);
  if (status != napi_ok) return fail(status, "Failed to create napi Array");
  for (size_t i = 0; i < batch.count(); ++i) {
    BatchSlot& slot = batch.await(i);
    napi_value element = nullptr;
    if (slot.failure || slot.threw) {
      element = batch_error(env, slot);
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
  Batch batch(*record->resolver, length);
  if (Failure f = read_batch(env, args[1], args[2], batch)) return f;
  Failure built = batch_array(env, batch, out);
  batch.stop();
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
  const StringArg& base_dir = a.base_dir;
  const StringArg& request = a.request;

  Result<DetailedResult> outcome =
      resolve_detailed(*record->resolver, base_dir.view(), request.view());
  record->report();
  if (!outcome) {
    return core_failure(std::move(outcome.error()),
                        {{"request", request.view()}, {"baseDir", base_dir.view()}});
  }
  return detailed_object(env, *outcome, out);
}

// `{ path, fileDependencies, missingDependencies }`, with `path: null` and `error` (the Error
// resolve would throw) for a failure: a watcher needs the paths of a failed resolve too.
Failure do_resolve_with_dependencies(napi_env env, napi_callback_info info, napi_value& out) {
  ResolveArgs a;
  if (Failure f = a.read(env, info)) return f;
  const Resolver& resolver = *a.record->resolver;
  Dependencies deps;
  std::string text;
  Failure failure;
  if (std::optional<std::string> builtin = builtin_answer(resolver.options(), a.request.view())) {
    text = std::move(*builtin);  // which rests on no file
  } else {
    failure =
        outcome_text(resolve_with_dependencies(resolver, a.base_dir.view(), a.request.view(), deps),
                     a.base_dir.view(), a.request.view(), text);
  }
  a.record->report();

  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  if (failure) {
    napi_value path = nullptr;
    if (Failure f = get_null(env, path)) return f;
    if (Failure f = set_property(env, object, "path", path)) return f;
    if (Failure f = set_property(env, object, "error", make_error(env, *failure))) return f;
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

// An exported function: its body, run under the catch-all.
template <Body body, const char* doing>
napi_value exported(napi_env env, napi_callback_info info) {
  return guarded(env, doing, [&](napi_value& out) { return body(env, info, out); });
}

struct Export {
  const char* property;  // the name JavaScript sees
  const char* internal;  // the name registration errors use
  napi_callback callback;
};

constexpr std::array<Export, 12> kExports{{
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
  guarded(env, "registering its functions",
          [&](napi_value&) { return do_register_exports(env, exports); });
  return exports;
}

}  // namespace modpath::binding

NAPI_MODULE_INIT() {
  return modpath::binding::register_exports(env, exports);
}
