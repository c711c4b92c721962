// The resolver object (its options are in resolver_options.h), and the calls
// that answer with it: resolve, the one way in for a request, and
// load_side_effects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "description/modified_times.h"
#include "description/record.h"
#include "error.h"
#include "fs/os.h"
#include "resolver_options.h"

namespace modpath {

class ResolverCache;
class FileSystem;
class AnswerMemo;
class TypesCache;

// A found file, a built-in module, or a request mapped to nothing.
struct ResolveResult {
  bool ignored = false;
  std::string path;  // the final path (empty when ignored); `node:<name>` for a built-in
  std::string query;
  std::string fragment;
  bool builtin = false;
};

// The text a caller gets for an answer: the path followed by the query and
// fragment, or "false" for an ignored request. The path is moved into `text`.
inline void answer_text(ResolveResult&& result, std::string& text) {
  if (result.ignored) {
    text = "false";
    return;
  }
  // The path is ours to extend: query and fragment go straight after it.
  text = std::move(result.path);
  if (!result.query.empty() || !result.fragment.empty()) {
    text.reserve(text.size() + result.query.size() + result.fragment.size());
    text.append(result.query).append(result.fragment);
  }
}

// An answer's text as the answer memo keeps it (answer_text()'s), with
// whether it is all ASCII; valid only during the call it is handed to.
struct KeptText {
  std::string_view text;
  bool ascii = false;
};
using TakeKept = void (*)(void* context, KeptText kept);

// Read-only after construction, apart from the contents of its maps.
class Resolver {
 public:
  // `disk`: what it asks the disk through; the operating system when null.
  explicit Resolver(ResolverOptions options, std::shared_ptr<FileSystem> disk = nullptr);
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  const ResolverOptions& options() const { return options_; }
  bool enforce_extension() const { return enforce_extension_; }
  ResolverCache& cache() const { return *cache_; }
  FileSystem& disk() const { return *disk_; }
  // The same two as owned, for a resolver made to share them (derived_resolver).
  const std::shared_ptr<ResolverCache>& shared_cache() const { return cache_; }
  const std::shared_ptr<FileSystem>& shared_disk() const { return disk_; }

  // What the stat of each description file said when this resolver last
  // parsed it.
  const ModifiedTimes& modified_times() const { return modified_times_; }

  // Where file-system facts are kept, whole answers are kept too, until a
  // purge; null otherwise.
  AnswerMemo* answers() const { return answers_.get(); }
  size_t kept_answers() const;

  // The files declaration lookups (types_resolve.h) keep parsed between calls.
  TypesCache& types_cache() const { return *types_cache_; }

  // About how many bytes the resolver holds itself (not its cache), cheap
  // enough to ask after every call.
  size_t approx_bytes() const;

 private:
  ResolverOptions options_;
  bool enforce_extension_;
  std::shared_ptr<ResolverCache> cache_;
  std::shared_ptr<FileSystem> disk_;
  ModifiedTimes modified_times_;
  std::unique_ptr<AnswerMemo> answers_;
  std::shared_ptr<TypesCache> types_cache_;
};

std::unique_ptr<Resolver> new_resolver(ResolverOptions options,
                                       std::shared_ptr<FileSystem> disk = nullptr);

// A resolver with `options` (the parent's, some of them changed) on the parent's cache and
// disk: what it learns of files and packages, the parent learns too. Its kept answers are its
// own, as they depend on the options.
std::unique_ptr<Resolver> derived_resolver(const Resolver& parent, ResolverOptions options);

// The directory of an importing file, as a base directory: the file's path (a `file:` URL
// decoded) without its last component. InvalidRequest when it names no file in a directory.
Result<std::string> importer_directory(std::string_view importer);

// The built-in that `request` names under `options.builtins`, spelled
// `node:<name>`; nullopt when the option is off or the request is no
// built-in. Any `node:` request is one; a listed name counts bare only when
// the list has it without the prefix (`node:test` is prefix-only).
std::optional<std::string> builtin_answer(const ResolverOptions& options, std::string_view request);

struct Dependencies;
class Trace;

// What a caller may have a resolve note besides its answer. Either one has
// the road walked: the answer memo is neither asked nor filled. The facts
// are the cached ones still, so a repeated call notes what the first did.
struct ResolveHooks {
  Dependencies* dependencies = nullptr;  // every path the answer rests on
  Trace* trace = nullptr;                // each step; finish_trace (trace.h) adds the outcome
  // Neither ask nor fill the answer memo: for a caller that keeps an answer of its own for the
  // request (details.h's bundler answer), so that one request is not kept twice.
  bool bypass_memo = false;
};

// The one way in. A built-in request answers `node:<name>` before any
// lookup (a built-in shadows an installed package of the same name, as in
// Node.js); any other goes through tsconfig `paths`, the pipeline and the
// fallback entries. details.h and trace.h read more out of the answer.
Result<ResolveResult> resolve(const Resolver& resolver, std::string_view base_dir,
                              std::string_view request, ResolveHooks hooks = {});

// resolve for a caller that turns the answer into text at once: an answer
// the memo keeps goes to `take` as the memo's own bytes, nothing copied out,
// and `out` is left as it was (true is returned); any other is written over
// `out` (false).
bool resolve_kept(const Resolver& resolver, std::string_view base_dir, std::string_view request,
                  TakeKept take, void* context, Result<ResolveResult>& out);

// resolve() from the importing file's directory (importer_directory); an importer that names
// none is the call's failure. Apart from resolve(), whose hooks stay two pointers.
Result<ResolveResult> resolve_from_file(const Resolver& resolver, std::string_view importer,
                                        std::string_view request, ResolveHooks hooks = {});

struct SideEffectsAnswer {
  std::optional<SideEffects> side_effects;
  std::string pkg_file_path;
};

// nullopt: no description file governs the path.
Result<std::optional<SideEffectsAnswer>> load_side_effects(const Resolver& resolver,
                                                           std::string_view path);

}  // namespace modpath
