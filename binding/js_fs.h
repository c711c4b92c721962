// A file system given by the caller as a JavaScript object with the synchronous methods of
// node:fs (statSync, lstatSync, realpathSync, readlinkSync, readdirSync, readFileSync): memfs,
// webpack's input file system, node:fs itself. Its methods can be called only on the JavaScript
// thread that made the resolver, inside a call of the addon; the functions that would run off
// it (resolveAsync, resolveBatch) run on that thread instead when a resolver has one.
#pragma once

#include <node_api.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding_error.h"
#include "fs/file_system.h"
#include "threads.h"

namespace modpath::binding {

class JsFileSystem final : public FileSystem {
 public:
  // The object's methods are looked up once, here: statSync and readFileSync must be functions,
  // the others may be missing (see the methods below for what is answered then).
  static Failure make(napi_env env, napi_value object, std::shared_ptr<JsFileSystem>& out);
  ~JsFileSystem() override;
  JsFileSystem(const JsFileSystem&) = delete;
  JsFileSystem& operator=(const JsFileSystem&) = delete;

  fs::FileInfo stat(std::string_view asked) override;
  // Without lstatSync, no path is a link.
  fs::FileInfo lstat_follow(std::string_view asked) override;
  // Without realpathSync, the path normalized, when it exists.
  std::optional<std::string> real_path(std::string_view asked) override;
  // Without readlinkSync, nullopt: the final path is then asked of realpathSync.
  std::optional<std::string> read_link(std::string_view asked, bool& is_link) override;
  // Without readdirSync, nullopt: directories are then asked about name by name.
  std::optional<std::vector<std::string>> list_dir(std::string_view asked) override;
  fs::ReadStatus read_file(std::string_view asked, std::string& out, int64_t* mtime) override;

  // What went wrong since the last take, as the call's failure: a method that threw what is no
  // file-system error, answered what no node:fs method answers, or called back into modpath on
  // a resolver asking this object. The exception it threw, if any, is left pending, to be the
  // `cause` of the Error made from the failure. Once something went wrong, the questions of the
  // call are answered without asking, so the first failure is the one reported.
  Failure take_failure();

  // The object given; null when it cannot be had.
  napi_value object() const;

 private:
  enum Method : uint8_t { Stat, Lstat, Realpath, Readlink, Readdir, ReadFile, kMethods };
  // How a call of a method ended.
  enum class Outcome : uint8_t {
    Answered,  // `result` holds what it returned
    Missing,   // ENOENT, ENOTDIR: nothing is there
    Refused,   // another error of the system (EACCES, ELOOP, EISDIR, ...): cannot be asked
    NotLink,   // EINVAL from readlinkSync: there, and no link
    Failed,    // anything else, noted as the call's failure
  };
  class Question;

  JsFileSystem(napi_env env) : env_(env), thread_(this_thread_id()) {}
  bool has(Method m) const { return methods_[m] != nullptr; }
  // The path the system would reach: `x/..` is taken from what `x` is (a directory, through its
  // links), not from its spelling as memfs takes it. nullopt when nothing is there. Paths
  // without such components come back as they are, unasked.
  std::optional<std::string> walked(std::string_view path);
  // Whether a question may go to JavaScript now; notes why not where that is a failure.
  bool may_ask(Method m, std::string_view path);
  Outcome call(Question& q, Method m, std::string_view path, napi_value& result);
  Outcome classify(Question& q, Method m, std::string_view path);
  void note_failure(Question& q, Method m, std::string_view path, std::string_view what,
                    napi_value cause);
  std::optional<fs::FileInfo> info_of(Question& q, Method m, std::string_view path,
                                      napi_value stats, bool& is_link);
  bool type_by_methods(Question& q, Method m, std::string_view path, napi_value stats,
                       fs::FileInfo& info, bool& is_link);
  bool stamp_from(Question& q, Method m, std::string_view path, napi_value stats,
                  fs::FileInfo& info);
  bool text_of(Question& q, Method m, std::string_view path, napi_value value, std::string& out,
               const char* what);

  napi_env env_;
  ThreadId thread_;
  napi_ref object_ = nullptr;
  napi_ref methods_[kMethods] = {};
  napi_ref stat_options_ = nullptr;  // { throwIfNoEntry: false }
  int depth_ = 0;                    // methods running now, on this thread
  Failure failure_;
  napi_value cause_ = nullptr;  // escaped into the scope of the addon's call
  // Asked from another thread, where no JavaScript can run: answered as absent, and told.
  std::atomic<bool> asked_off_thread_{false};
};

// The `fileSystem` key of an options object: nullptr out when it is missing, undefined or null.
Failure read_file_system(napi_env env, napi_value options, std::shared_ptr<JsFileSystem>& out);

// The key as the option table shows it, beside the core's keys.
inline constexpr const char* kFileSystemKey = "fileSystem";
inline constexpr const char* kFileSystemHelp =
    "An object with the synchronous methods of node:fs (statSync, readFileSync; lstatSync, "
    "realpathSync, readlinkSync, readdirSync when it has them), asked instead of the disk, on "
    "the JavaScript thread. Default: the disk.";

}  // namespace modpath::binding
