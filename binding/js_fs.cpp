/*
 * Answers a resolver's questions about files by calling the synchronous methods of a JavaScript
 * object shaped like node:fs. make() checks the object once and keeps references to it and its
 * methods. A question has its dot components resolved by walked(), is let through or refused by
 * may_ask(), runs in call() within a Question's handle scope, and has its result turned into
 * native data, largely by info_of() and text_of(). When the object misbehaves, the fault is kept
 * in failure_ and further questions are refused. take_failure() has to fetch it on the JavaScript
 * thread before the native call returns, as the exception kept with it is a plain handle.
 */
#include "js_fs.h"

#include <array>
#include <cmath>
#include <utility>

#include "path.h"
#include "values.h"

namespace modpath::binding {

namespace {

// Indexed by Method, so the order must be the enum's: make() stores each function under the index
// its name has here, and the failure texts take the method's name from the same place.
constexpr std::array<const char*, 6> kMethodNames{"statSync",     "lstatSync",   "realpathSync",
                                                  "readlinkSync", "readdirSync", "readFileSync"};

// The file types of a Stats object's `mode`, as Node.js gives them on every system.
constexpr uint32_t kTypeMask = 0170000, kFile = 0100000, kDirectory = 0040000, kLink = 0120000;

// How a failure of the caller's file system begins its reason.
constexpr char kFileSystemFailed[] = "fileSystem failed: ";

// As the system's read refuses them.
constexpr uint64_t kMaxFileSize = uint64_t{1} << 31;

bool exception_pending(napi_env env) {
  bool pending = false;
  return napi_is_exception_pending(env, &pending) == napi_ok && pending;
}

// Clears the exception as well as returning it. While one is pending, Node-API refuses the calls
// that may run JavaScript, so nothing could be read from the exception itself.
napi_value take_exception(napi_env env) {
  napi_value e = nullptr;
  if (napi_get_and_clear_last_exception(env, &e) != napi_ok) return nullptr;
  return e;
}

// A property that is a string, or nullopt; an exception of a getter is taken into `thrown`.
std::optional<std::string> string_property(napi_env env, napi_value object, const char* key,
                                           napi_value& thrown) {
  napi_value value = nullptr;
  // `thrown` is written only when a getter threw, so a caller can tell a property that is absent
  // or of another type (nullopt alone) from one that could not be read.
  if (napi_get_named_property(env, object, key, &value) != napi_ok) {
    if (exception_pending(env)) thrown = take_exception(env);
    return std::nullopt;
  }
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_string) return std::nullopt;
  std::string out;
  if (read_string(env, value, out, "")) return std::nullopt;
  return out;
}

// The numeric twin of string_property(). Nothing is coerced: a bigint or a numeric string gives
// nullopt with `thrown` untouched, which is how info_of() notices a Stats object without a numeric
// `mode`.
std::optional<double> number_property(napi_env env, napi_value object, const char* key,
                                      napi_value& thrown) {
  napi_value value = nullptr;
  if (napi_get_named_property(env, object, key, &value) != napi_ok) {
    if (exception_pending(env)) thrown = take_exception(env);
    return std::nullopt;
  }
  double number = 0;
  if (napi_get_value_double(env, value, &number) != napi_ok) return std::nullopt;
  return number;
}

// What an exception says of itself, for the message: its `message` when it has one, else what
// kind of value was thrown.
std::string describe(napi_env env, napi_value value) {
  if (value == nullptr) return "an exception that could not be read";
  napi_valuetype type = napi_undefined;
  napi_typeof(env, value, &type);
  if (type == napi_object || type == napi_function) {
    // Filled but never looked at: an exception thrown while describing another is cleared and
    // dropped, and the text falls back to what could be read.
    napi_value getter_threw = nullptr;
    std::optional<std::string> name = string_property(env, value, "name", getter_threw);
    std::optional<std::string> message = string_property(env, value, "message", getter_threw);
    if (message) {
      // A message that quotes others (each level of calls back into modpath) stays short.
      constexpr size_t kMaxMessage = 500;
      // Counted in bytes: a message of 600 becomes its first 500 and the three dots, 503 in all.
      // The name put before it is not counted.
      if (message->size() > kMaxMessage) {
        message->resize(kMaxMessage);
        message->append("...");
      }
      return name ? *name + ": " + *message : *message;
    }
    return "an object with no message";
  }
  if (type == napi_string) {
    std::string text;
    if (!read_string(env, value, text, "")) return "'" + text + "'";
  }
  return "a value that is no Error";
}

// Completes messages such as "returned a Promise, not a Stats object". The switch has no default,
// so a compiler can warn when a value type is not listed; such a value gets the text after the
// switch.
const char* type_name(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  napi_typeof(env, value, &type);
  switch (type) {
    case napi_undefined:
      return "undefined";
    case napi_null:
      return "null";
    case napi_boolean:
      return "a boolean";
    case napi_number:
      return "a number";
    case napi_string:
      return "a string";
    case napi_symbol:
      return "a symbol";
    case napi_object: {
      bool promise = false;
      napi_is_promise(env, value, &promise);
      // What an asynchronous method answers in place of a synchronous one.
      return promise ? "a Promise" : "an object";
    }
    case napi_function:
      return "a function";
    case napi_external:
      return "an external";
    case napi_bigint:
      return "a bigint";
  }
  return "a value";
}

// The bytes of a Buffer or Uint8Array; false for any other value.
bool bytes_of(napi_env env, napi_value value, std::string_view& out) {
  // `out` is a view of memory that JavaScript owns, not a copy. It has to be used or copied while
  // `value` is alive and before more JavaScript runs, which is why text_of() copies it at once.
  bool is_buffer = false;
  if (napi_is_buffer(env, value, &is_buffer) == napi_ok && is_buffer) {
    void* data = nullptr;
    size_t length = 0;
    if (napi_get_buffer_info(env, value, &data, &length) != napi_ok) return false;
    out = std::string_view(static_cast<const char*>(data), length);
    return true;
  }
  bool is_typed = false;
  if (napi_is_typedarray(env, value, &is_typed) != napi_ok || !is_typed) return false;
  napi_typedarray_type type;
  size_t length = 0;
  void* data = nullptr;
  if (napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array)
    return false;
  out = std::string_view(static_cast<const char*>(data), length);
  return true;
}

// An error code of the system, as node:fs gives them ("ENOENT"), not one of Node.js's own
// ("ERR_INVALID_ARG_TYPE").
bool is_errno_code(std::string_view code) {
  // "ENOENT" and "E2BIG" pass; "ERR_INVALID_ARG_TYPE" fails at its first underscore, and a lone
  // "E" is too short to be a code.
  if (code.size() < 2 || code[0] != 'E') return false;
  for (char c : code.substr(1))
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Paths the system refuses are answered without asking, as the disk's are.
bool askable(std::string_view path) {
  // A NUL in a path makes node:fs throw ERR_INVALID_ARG_VALUE, which classify() would report as a
  // fault of the object. Refused here, the path simply counts as not there.
  return !path.empty() && path.size() < fs::kMaxPath && path.find('\0') == std::string_view::npos;
}

// A trailing separator asks for a directory, which not every object checks (memfs does not).
bool dir_asked(std::string_view path) {
  // The length test leaves out the root: "/" ends in a separator but is a complete path, while
  // "/a/" asks for `/a` as a directory.
  return path.size() > 1 && is_separator(path.back());
}

// For "/a/file.js/", where `/a/file.js` is a plain file, this gives the empty FileInfo that also
// stands for nothing there.
fs::FileInfo only_dir(std::string_view path, fs::FileInfo info) {
  return !dir_asked(path) || info.is_dir() ? info : fs::FileInfo{};
}

}  // namespace

// One question's handles, freed when it is answered; a failure's exception outlives it, for
// the call to throw as the cause of its Error.
class JsFileSystem::Question {
 public:
  explicit Question(napi_env env) : env_(env) {
    // If the scope cannot be opened, the question goes on without one: its handles then live as
    // long as the enclosing scope, keep() gives null, and the destructor has nothing to close.
    if (napi_open_escapable_handle_scope(env, &scope_) != napi_ok) scope_ = nullptr;
  }
  ~Question() {
    if (scope_ != nullptr) napi_close_escapable_handle_scope(env_, scope_);
  }
  Question(const Question&) = delete;
  Question& operator=(const Question&) = delete;
  // Moves a handle to the enclosing scope so that it outlives this question. A scope lets one
  // handle escape, so a second call on the same Question gives null; note_failure() makes one call
  // and its callers then give up the question.
  napi_value keep(napi_value value) {
    napi_value out = nullptr;
    if (value == nullptr || scope_ == nullptr ||
        napi_escape_handle(env_, scope_, value, &out) != napi_ok)
      return nullptr;
    return out;
  }

 private:
  napi_env env_;
  napi_escapable_handle_scope scope_ = nullptr;
};

Failure JsFileSystem::make(napi_env env, napi_value object, std::shared_ptr<JsFileSystem>& out) {
  // Failures made here carry the property `option`, so that the caller learns which option was
  // wrong without reading the message.
  auto fail_here = [](napi_status status, std::string message) -> Failure {
    return BindingError{status, std::move(message), {{"option", kFileSystemKey}}};
  };
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, object, &type);
  if (status != napi_ok) return fail_here(status, "Failed to get the type of field `fileSystem`");
  if (type != napi_object && type != napi_function)
    return fail_here(napi_object_expected,
                     "Field `fileSystem` must be an object with the "
                     "synchronous methods of node:fs");
  // From here on an early return destroys `made`, and its destructor deletes the references taken
  // so far; those not yet taken are null and skipped.
  std::shared_ptr<JsFileSystem> made(new JsFileSystem(env));
  for (size_t m = 0; m < kMethods; ++m) {
    const std::string field = std::string("fileSystem.") + kMethodNames[m];
    napi_value fn = nullptr;
    // Each method is looked up once. A method replaced on the object later is not noticed, as
    // call() goes through the reference kept here. If a getter throws, its exception stays pending
    // and only the status is returned.
    status = napi_get_named_property(env, object, kMethodNames[m], &fn);
    if (status != napi_ok) return fail_here(status, quoted("Failed to get field ", field));
    status = napi_typeof(env, fn, &type);
    if (status != napi_ok) return fail_here(status, quoted("Failed to get the type of ", field));
    if (type == napi_undefined || type == napi_null) {
      // statSync and readFileSync are the two that cannot be left out. Without the others,
      // lstat_follow() and real_path() fall back on stat(), while read_link() and list_dir()
      // answer nullopt.
      if (m == Stat || m == ReadFile)
        return fail_here(napi_function_expected, quoted("Field ", field, " must be a function"));
      continue;
    }
    if (type != napi_function)
      return fail_here(
          napi_function_expected,
          quoted("Field ", field, std::string(" must be a function, got ") + type_name(env, fn)));
    // A count of 1 makes the reference strong, so the function survives even if the object drops
    // it. The destructor gives it back.
    status = napi_create_reference(env, fn, 1, &made->methods_[m]);
    if (status != napi_ok) return fail_here(status, "Failed to keep a reference to " + field);
  }
  status = napi_create_reference(env, object, 1, &made->object_);
  if (status != napi_ok) return fail_here(status, "Failed to keep a reference to `fileSystem`");
  // One `{ throwIfNoEntry: false }` object serves every statSync and lstatSync call. With it
  // node:fs answers undefined for a missing path, which spares making and catching an exception
  // for each candidate that does not exist.
  napi_value options = nullptr, no = nullptr;
  status = napi_create_object(env, &options);
  if (status == napi_ok) status = napi_get_boolean(env, false, &no);
  if (status == napi_ok) status = napi_set_named_property(env, options, "throwIfNoEntry", no);
  if (status == napi_ok) status = napi_create_reference(env, options, 1, &made->stat_options_);
  if (status != napi_ok) return fail_here(status, "Failed to make the options of statSync");
  out = std::move(made);
  return std::nullopt;
}

JsFileSystem::~JsFileSystem() {
  // Resolvers are finalized on the thread that made them.
  for (napi_ref& ref : methods_)
    if (ref != nullptr) napi_delete_reference(env_, ref);
  if (object_ != nullptr) napi_delete_reference(env_, object_);
  if (stat_options_ != nullptr) napi_delete_reference(env_, stat_options_);
}

// Resolves `.` and `..` by asking the file system, because folding them in the text goes wrong
// after a symbolic link. If `/a/link` leads to `/x/y`, then "/a/link/../b" is "/x/b", not "/a/b":
// `out` reaches "/a/link", becomes its real path "/x/y", loses its last component and gets "/b".
// Nullopt means that a component before a dot one is not a directory, or could not be asked about.
std::optional<std::string> JsFileSystem::walked(std::string_view path) {
  if constexpr (kNativeStyle == PathStyle::Windows) {
    // There `x\..` is folded in the text, before any file is looked at.
    return std::string(path);
  }
  // The usual case costs one scan and a copy. Relative paths are also left as they are, since the
  // walk below builds its result from the root.
  if (first_dot_component(path) == std::string_view::npos || path.empty() || path[0] != '/')
    return std::string(path);
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    i = end;
    if (part.empty()) continue;
    if (part != "." && part != "..") {
      out.push_back('/');
      out.append(part);
      continue;
    }
    if (out.empty()) continue;  // the root's `..` is the root
    // `out` holds no dot component, so these come back here no more.
    if (!stat(out).is_dir()) return std::nullopt;
    // A `.` needs only the directory check above; `..` also needs the real path, as its parent is
    // the parent of the link's target.
    if (part == "..") {
      std::optional<std::string> real = real_path(out);
      if (!real) return std::nullopt;
      out = std::move(*real);
      // Cutting at the last separator turns "/x/y" into "/x" and "/x" into an empty string, which
      // stands for the root until the end of the walk.
      out.resize(out.rfind('/'));
    }
  }
  // An empty `out` becomes "/" again, and a trailing separator that was asked for is put back so
  // that dir_asked() still sees it: "/a/./" gives "/a/".
  if (out.empty() || dir_asked(path)) out.push_back('/');
  return out;
}

// Whether a method may be called now. The order matters: the thread is checked before failure_ and
// depth_ are read, since those belong to the JavaScript thread. A path that is not askable is
// refused without noting a failure, so it counts as missing.
bool JsFileSystem::may_ask(Method m, std::string_view path) {
  if (this_thread_id() != thread_) {
    // Nothing of this object may be touched here, the failure slot included.
    asked_off_thread_.store(true, std::memory_order_relaxed);
    return false;
  }
  // The first failure stops the questions that follow, so that it is the one reported and a broken
  // object is not called over and over. This lasts until take_failure() clears it.
  if (failure_) return false;
  // A depth above 0 means that one of the object's methods is still on the stack below. The
  // failure noted here also makes that outer call() answer Failed, even if the method returns
  // normally.
  if (depth_ > 0) {
    Question q(env_);
    note_failure(q, m, path,
                 "was asked while another of its methods was running: it called back into "
                 "modpath on a resolver that asks it, which is refused, as it would recurse",
                 nullptr);
    return false;
  }
  return askable(path);
}

// Replaces what failure_ held, so call() looks at failure_ before it reports an exception of its
// own. `what` continues the sentence begun by the method and its path, as in "threw ..." or
// "returned ...", and ends both the message and `reason`.
void JsFileSystem::note_failure(Question& q, Method m, std::string_view path, std::string_view what,
                                napi_value cause) {
  std::string said = std::string(kMethodNames[m]) + "('" + display_path(path) + "') ";
  said.append(what);
  failure_ = BindingError{napi_generic_failure, "modpath: fileSystem." + said, {}};
  failure_->properties.push_back({"kind", "FileSystem"});
  failure_->properties.push_back({"method", kMethodNames[m]});
  failure_->properties.push_back({"methodPath", std::string(path)});
  // The reason spells the path as the system does (`\` throughout on Windows); the message and
  // `methodPath` keep it as asked.
  std::string why = std::string(kFileSystemFailed) + kMethodNames[m] + "('" +
                    display_path(normalize_path(path)) + "') ";
  why.append(what);
  failure_->properties.push_back({"reason", std::move(why)});
  // The cause is a handle in the scope around the question, not a reference. It is valid only
  // until the enclosing native call returns, so take_failure() must run before that.
  cause_ = q.keep(cause);
}

// An error of the system is told by its `code`, as node:fs gives it ("ENOENT"); anything else
// that was thrown is the object's fault.
JsFileSystem::Outcome JsFileSystem::classify(Question& q, Method m, std::string_view path) {
  // Taken before anything else, since reading `code` below may run a getter, which Node-API
  // refuses with an exception pending.
  napi_value exception = take_exception(env_);
  napi_valuetype type = napi_undefined;
  if (exception != nullptr) napi_typeof(env_, exception, &type);
  if (type == napi_object || type == napi_function) {
    napi_value getter_threw = nullptr;
    std::optional<std::string> code = string_property(env_, exception, "code", getter_threw);
    // What the getter threw becomes the cause here, in place of the error that carried it.
    if (getter_threw != nullptr) {
      note_failure(q, m, path, "threw an error whose `code` could not be read", getter_threw);
      return Outcome::Failed;
    }
    // Error codes of the system are ordinary answers and leave failure_ alone. EINVAL is what
    // readlink gives for a path that exists but is no link; for other methods it is Refused, like
    // EACCES or ELOOP.
    if (code && is_errno_code(*code)) {
      if (*code == "ENOENT" || *code == "ENOTDIR") return Outcome::Missing;
      if (*code == "EINVAL" && m == Readlink) return Outcome::NotLink;
      return Outcome::Refused;
    }
  }
  // Reached by thrown values that are no object, by errors without a string `code`, and by those
  // whose code is not the system's, such as "ERR_INVALID_ARG_TYPE".
  note_failure(q, m, path, "threw " + describe(env_, exception), exception);
  return Outcome::Failed;
}

// Runs one method with the object as `this`. `result` is to be used only when the outcome is
// Answered, and lives no longer than `q`. Failed means that failure_ is set; Missing, NotLink and
// Refused are answers of the file system and note nothing.
JsFileSystem::Outcome JsFileSystem::call(Question& q, Method m, std::string_view path,
                                         napi_value& result) {
  napi_value object = nullptr, fn = nullptr;
  std::array<napi_value, 2> args{};
  size_t argc = 1;
  napi_status status = napi_get_reference_value(env_, object_, &object);
  if (status == napi_ok) status = napi_get_reference_value(env_, methods_[m], &fn);
  if (status == napi_ok) status = napi_create_string_utf8(env_, path.data(), path.size(), &args[0]);
  if (status == napi_ok && (m == Stat || m == Lstat)) {
    status = napi_get_reference_value(env_, stat_options_, &args[1]);
    argc = 2;
  }
  if (status != napi_ok) {
    note_failure(q, m, path, "could not be called", nullptr);
    return Outcome::Failed;
  }
  // Marks the object as busy while its JavaScript runs, which is what may_ask() tests to refuse a
  // call back into it. The two steps must enclose the call exactly: a count left above 0 would
  // refuse every later question.
  ++depth_;
  status = napi_call_function(env_, object, fn, argc, args.data(), &result);
  --depth_;
  // A failure noted by a call back into modpath stays the one reported.
  if (status == napi_ok) return failure_ ? Outcome::Failed : Outcome::Answered;
  if (exception_pending(env_)) {
    // An exception that follows a nested failure is cleared and dropped, so that it neither hides
    // that failure nor stays pending.
    if (failure_) {
      take_exception(env_);
      return Outcome::Failed;
    }
    return classify(q, m, path);
  }
  note_failure(q, m, path, "could not be called (is the environment shutting down?)", nullptr);
  return Outcome::Failed;
}

// The file type told by a Stats object's methods, where it has no numeric `mode` (BigIntStats,
// a Stats of its own); false, noted, when they cannot tell.
bool JsFileSystem::type_by_methods(Question& q, Method m, std::string_view path, napi_value stats,
                                   fs::FileInfo& info, bool& is_link) {
  for (const char* name : {"isFile", "isDirectory", "isSymbolicLink"}) {
    // The third letter tells the three names apart: 'F' for isFile, 'D' for isDirectory, 'S' for
    // isSymbolicLink.
    const bool link_test = name[2] == 'S';
    napi_value fn = nullptr, answer = nullptr;
    napi_valuetype fn_type = napi_undefined;
    if (napi_get_named_property(env_, stats, name, &fn) != napi_ok) {
      note_failure(q, m, path, "returned a Stats object whose methods could not be read",
                   take_exception(env_));
      return false;
    }
    napi_typeof(env_, fn, &fn_type);
    if (fn_type != napi_function) {
      if (link_test) continue;  // what lstatSync alone needs
      note_failure(q, m, path,
                   "returned an object that is no Stats: it has neither a numeric `mode` nor "
                   "isFile() and isDirectory()",
                   nullptr);
      return false;
    }
    if (napi_call_function(env_, stats, fn, 0, nullptr, &answer) != napi_ok) {
      note_failure(q, m, path, "returned a Stats object whose methods threw", take_exception(env_));
      return false;
    }
    // An answer that is not a boolean leaves this false. If every method says no, `info` keeps the
    // type Other that info_of() gave it.
    bool yes = false;
    napi_get_value_bool(env_, answer, &yes);
    if (!yes) continue;
    if (link_test) {
      is_link = true;
    } else {
      info.type = name[2] == 'F' ? fs::FileType::File : fs::FileType::Directory;
    }
  }
  return true;
}

// The time, size and identity of a Stats object, where it has them as numbers; false, noted,
// when a getter threw.
bool JsFileSystem::stamp_from(Question& q, Method m, std::string_view path, napi_value stats,
                              fs::FileInfo& info) {
  // All four reads are made even if one throws, since each clears its own exception; with several,
  // the last one thrown is reported. A field that is missing or no number keeps its default in
  // `info`. An mtimeMs of 1500.5 is stored as 15005000.
  napi_value thrown = nullptr;
  std::optional<double> ms = number_property(env_, stats, "mtimeMs", thrown);
  std::optional<double> size = number_property(env_, stats, "size", thrown);
  std::optional<double> ino = number_property(env_, stats, "ino", thrown);
  std::optional<double> dev = number_property(env_, stats, "dev", thrown);
  if (thrown != nullptr) {
    note_failure(q, m, path, "returned a Stats object whose fields could not be read", thrown);
    return false;
  }
  // Times in 100-nanosecond units, as the disk's.
  if (ms && std::isfinite(*ms)) info.mtime = static_cast<int64_t>(std::llround(*ms * 10000.0));
  // The bounds keep the conversions defined: a negative double, or one past the range of uint64_t,
  // must not be cast to it. NaN fails the comparisons and is passed over too.
  if (size && *size >= 0 && *size < 1e18) info.size = static_cast<uint64_t>(*size);
  if (ino && *ino >= 0 && *ino < 1.8e19) info.id = static_cast<uint64_t>(*ino);
  // An inode number is unique only within its device, so the device is mixed in. The multiplier is
  // odd, which makes the product different for each 64-bit device number: one inode number on two
  // devices gives two ids.
  if (dev && *dev >= 0 && *dev < 1.8e19)
    info.id ^= static_cast<uint64_t>(*dev) * 0x9e3779b97f4a7c15ull;
  return true;
}

// Nullopt means that a failure was noted; an empty FileInfo means that nothing is there. `is_link`
// is set apart from the type, because a link seen by lstatSync keeps the type Other until
// lstat_follow() asks for its target.
std::optional<fs::FileInfo> JsFileSystem::info_of(Question& q, Method m, std::string_view path,
                                                  napi_value stats, bool& is_link) {
  napi_valuetype type = napi_undefined;
  napi_typeof(env_, stats, &type);
  // statSync's answer for nothing there, asked with throwIfNoEntry: false.
  if (type == napi_undefined) return fs::FileInfo{};
  // A Promise is an object to napi_typeof, so it is asked for separately. Otherwise an
  // asynchronous method would be reported as a Stats object lacking its methods.
  bool promise = false;
  napi_is_promise(env_, stats, &promise);
  if (type != napi_object || promise) {
    note_failure(q, m, path,
                 std::string("returned ") + type_name(env_, stats) + ", not a Stats object",
                 nullptr);
    return std::nullopt;
  }
  fs::FileInfo info;
  info.type = fs::FileType::Other;
  is_link = false;
  napi_value thrown = nullptr;
  // Three cases: a number decides the type by its bits, a getter that threw is a failure, and
  // anything else, such as the bigint of a BigIntStats, is left to the object's methods.
  if (std::optional<double> mode = number_property(env_, stats, "mode", thrown)) {
    // The mask drops the permission bits: 0100644 leaves 0100000, a file; 0040755 leaves 0040000,
    // a directory; 0120777 leaves 0120000, a link.
    const uint32_t kind = static_cast<uint32_t>(*mode) & kTypeMask;
    if (kind == kFile) info.type = fs::FileType::File;
    if (kind == kDirectory) info.type = fs::FileType::Directory;
    is_link = kind == kLink;
  } else if (thrown != nullptr) {
    note_failure(q, m, path, "returned a Stats object whose `mode` could not be read", thrown);
    return std::nullopt;
  } else if (!type_by_methods(q, m, path, stats, info, is_link)) {
    return std::nullopt;
  }
  if (!stamp_from(q, m, path, stats, info)) return std::nullopt;
  return info;
}

// Takes a string, or the bytes of a Buffer as they are, into `out`. Any other value, or a string
// that cannot be read, is noted as a failure whose message ends with `what`.
bool JsFileSystem::text_of(Question& q, Method m, std::string_view path, napi_value value,
                           std::string& out, const char* what) {
  napi_valuetype type = napi_undefined;
  napi_typeof(env_, value, &type);
  if (type == napi_string) {
    if (!read_string(env_, value, out, "")) return true;
  } else if (std::string_view bytes; bytes_of(env_, value, bytes)) {
    out.assign(bytes);
    return true;
  }
  note_failure(q, m, path, std::string("returned ") + type_name(env_, value) + ", not " + what,
               nullptr);
  return false;
}

// The empty FileInfo is the answer for a missing path, for one the system refuses and for a
// failure alike; where the difference matters, as in read_file(), failure_ is looked at
// afterwards.
fs::FileInfo JsFileSystem::stat(std::string_view asked) {
  std::optional<std::string> plain = walked(asked);
  if (!plain) return {};
  std::string_view path = *plain;
  if (!may_ask(Stat, path)) return {};
  Question q(env_);
  napi_value result = nullptr;
  if (call(q, Stat, path, result) != Outcome::Answered) return {};
  bool is_link = false;
  return only_dir(path, info_of(q, Stat, path, result, is_link).value_or(fs::FileInfo{}));
}

// Asks lstatSync first, so that a path that is no link costs one call. For a link, a second
// question gives the target's type and stamp, marked with is_link. Without lstatSync, links are
// followed and not told apart.
fs::FileInfo JsFileSystem::lstat_follow(std::string_view asked) {
  if (!has(Lstat)) return stat(asked);
  std::optional<std::string> plain = walked(asked);
  if (!plain) return {};
  std::string_view path = *plain;
  if (!may_ask(Lstat, path)) return {};
  bool is_link = false;
  {
    // This question ends with the block, so its handles are freed before stat() opens a scope of
    // its own.
    Question q(env_);
    napi_value result = nullptr;
    if (call(q, Lstat, path, result) != Outcome::Answered) return {};
    std::optional<fs::FileInfo> info = info_of(q, Lstat, path, result, is_link);
    if (!info) return {};
    if (!is_link) return only_dir(path, *info);
  }
  fs::FileInfo info = stat(path);
  // Set whatever stat() found: a link whose target is missing comes back as a link with nothing
  // behind it.
  info.is_link = true;
  return info;
}

std::optional<std::string> JsFileSystem::real_path(std::string_view asked) {
  std::optional<std::string> plain = walked(asked);
  if (!plain) return std::nullopt;
  std::string_view path = *plain;
  // Without realpathSync no link can be resolved, so a path that exists is its own real path, in
  // normal form.
  if (!has(Realpath)) {
    if (!stat(path).exists()) return std::nullopt;
    return normalize_path(path);
  }
  if (!may_ask(Realpath, path)) return std::nullopt;
  Question q(env_);
  napi_value result = nullptr;
  if (call(q, Realpath, path, result) != Outcome::Answered) return std::nullopt;
  std::string out;
  if (!text_of(q, Realpath, path, result, out, "a path")) return std::nullopt;
  // A real path may come back without the trailing separator, so a path such as "/a/file.js/" has
  // to be checked here. By now call() has lowered depth_ again, so stat() may ask while `q` is
  // still open.
  if (dir_asked(path) && !stat(path).is_dir()) return std::nullopt;
  if constexpr (kNativeStyle == PathStyle::Windows) {
    // memfs on Windows answers `C:\x\y` with `/x/y`, the POSIX form without the drive: taken on
    // the drive of the path asked, and spelled with `\` as the system's answers (and the
    // normal form given where there is no realpathSync) are.
    const bool rooted = !out.empty() && is_separator(out[0]);
    if (rooted && !is_absolute_path(out)) out = join_path(path, out);
    if ((rooted || is_absolute_path(out)) && out.find('/') != std::string::npos)
      out = normalize_path(out);
  }
  return out;
}

// Three answers: the target with `is_link` true, an empty string with `is_link` false for
// something that is no link, and nullopt when it cannot be told, be it missing, refused, failed or
// without readlinkSync.
std::optional<std::string> JsFileSystem::read_link(std::string_view asked, bool& is_link) {
  is_link = false;
  std::optional<std::string> plain = walked(asked);
  if (!plain) return std::nullopt;
  std::string_view path = *plain;
  if (!has(Readlink) || !may_ask(Readlink, path)) return std::nullopt;
  Question q(env_);
  napi_value result = nullptr;
  switch (call(q, Readlink, path, result)) {
    case Outcome::Answered:
      break;
    case Outcome::NotLink:
      return std::string();
    default:
      return std::nullopt;
  }
  std::string out;
  if (!text_of(q, Readlink, path, result, out, "a path")) return std::nullopt;
  is_link = true;
  return out;
}

std::optional<std::vector<std::string>> JsFileSystem::list_dir(std::string_view asked) {
  std::optional<std::string> plain = walked(asked);
  if (!plain) return std::nullopt;
  std::string_view path = *plain;
  if (!has(Readdir) || !may_ask(Readdir, path)) return std::nullopt;
  Question q(env_);
  napi_value result = nullptr;
  if (call(q, Readdir, path, result) != Outcome::Answered) return std::nullopt;
  bool is_array = false;
  uint32_t length = 0;
  if (napi_is_array(env_, result, &is_array) != napi_ok || !is_array ||
      napi_get_array_length(env_, result, &length) != napi_ok) {
    note_failure(q, Readdir, path,
                 std::string("returned ") + type_name(env_, result) + ", not an array of names",
                 nullptr);
    return std::nullopt;
  }
  // readdirSync leaves out these two entries, so they are put in front; an empty directory
  // therefore gives two names, not none.
  std::vector<std::string> names{".", ".."};
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    if (napi_get_element(env_, result, i, &element) != napi_ok) {
      note_failure(q, Readdir, path, "returned an array whose elements could not be read",
                   exception_pending(env_) ? take_exception(env_) : nullptr);
      return std::nullopt;
    }
    std::string name;
    // One element that is neither text nor bytes, such as a Dirent, fails the whole listing, so a
    // partial list is not taken for a complete one.
    if (!text_of(q, Readdir, path, element, name, "a name (in the array it returned)"))
      return std::nullopt;
    names.push_back(std::move(name));
  }
  return names;
}

fs::ReadStatus JsFileSystem::read_file(std::string_view asked, std::string& out, int64_t* mtime) {
  std::optional<std::string> plain = walked(asked);
  if (!plain) return fs::ReadStatus::Missing;
  std::string_view path = *plain;
  // No file is read through a separator after its name.
  if (dir_asked(path))
    return stat(path).exists() ? fs::ReadStatus::Failed : fs::ReadStatus::Missing;
  if (mtime != nullptr) {
    // Taken before the read, as the disk's is.
    fs::FileInfo info = stat(path);
    // stat() gives the same empty answer in both cases; only failure_ shows whether the file is
    // missing or the object went wrong.
    if (!info.exists()) return failure_ ? fs::ReadStatus::Failed : fs::ReadStatus::Missing;
    if (!info.is_file()) return fs::ReadStatus::Failed;
    *mtime = info.mtime;
  }
  // may_ask() refuses for two kinds of reason. If the path itself was askable, or a failure
  // stands, the read has Failed; a path the system would not take names no file and is Missing.
  if (!may_ask(ReadFile, path))
    return askable(path) || failure_ ? fs::ReadStatus::Failed : fs::ReadStatus::Missing;
  Question q(env_);
  napi_value result = nullptr;
  // A file that exists but cannot be read, for instance with EACCES, falls under the default: it
  // must not pass for a missing one.
  switch (call(q, ReadFile, path, result)) {
    case Outcome::Answered:
      break;
    case Outcome::Missing:
      return fs::ReadStatus::Missing;
    default:
      return fs::ReadStatus::Failed;
  }
  napi_valuetype type = napi_undefined;
  napi_typeof(env_, result, &type);
  std::string_view bytes;
  // Measured on the view, before text_of() copies the bytes, so that a huge buffer is not
  // duplicated just to be refused. Exactly 2^31 bytes still pass.
  if (type != napi_string && bytes_of(env_, result, bytes) && bytes.size() > kMaxFileSize)
    return fs::ReadStatus::TooLarge;
  if (!text_of(q, ReadFile, path, result, out, "a Buffer or a string"))
    return fs::ReadStatus::Failed;
  return fs::ReadStatus::Ok;
}

napi_value JsFileSystem::object() const {
  napi_value out = nullptr;
  if (napi_get_reference_value(env_, object_, &out) != napi_ok) return nullptr;
  return out;
}

// Hands over what went wrong since the last time and makes the object ready for new questions. It
// touches failure_ and may throw into the environment, so it belongs on the JavaScript thread,
// after the resolver's work is done.
Failure JsFileSystem::take_failure() {
  // The exchange clears the flag even when a noted failure takes precedence, so a stale mark does
  // not turn up in the next call.
  if (asked_off_thread_.exchange(false, std::memory_order_relaxed) && !failure_) {
    return BindingError{napi_generic_failure,
                        "modpath: the resolver's fileSystem was asked off the JavaScript thread, "
                        "where its methods cannot be called",
                        {{"kind", "FileSystem"},
                         {"reason", std::string(kFileSystemFailed) +
                                        "it was asked off the JavaScript thread, where its "
                                        "methods cannot be called"}}};
  }
  if (!failure_) return std::nullopt;
  Failure out = std::move(failure_);
  // Moving from an optional leaves it engaged, so it has to be reset; otherwise may_ask() would go
  // on refusing every question.
  failure_.reset();
  if (cause_ != nullptr) {
    // The Error made from the failure takes the pending exception as its cause.
    if (!exception_pending(env_)) napi_throw(env_, cause_);
    cause_ = nullptr;
  }
  return out;
}

// Success with `out` null means that no file system was given: `options` is no object, or the
// field is undefined or null. A field of any other kind is for make() to accept or refuse.
Failure read_file_system(napi_env env, napi_value options, std::shared_ptr<JsFileSystem>& out) {
  out = nullptr;
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, options, &type);
  if (status != napi_ok || (type != napi_object && type != napi_function)) return std::nullopt;
  napi_value value = nullptr;
  status = napi_get_named_property(env, options, kFileSystemKey, &value);
  // An exception thrown by the getter is left pending, where throw_error() picks it up as the
  // cause.
  if (status != napi_ok) {
    return BindingError{status,
                        quoted("Failed to get property with field ", kFileSystemKey),
                        {{"option", kFileSystemKey}}};
  }
  status = napi_typeof(env, value, &type);
  if (status != napi_ok || type == napi_undefined || type == napi_null) return std::nullopt;
  return JsFileSystem::make(env, value, out);
}

}  // namespace modpath::binding
