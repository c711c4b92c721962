// The resolver object and its options, and the calls that answer with it:
// the resolves (plain, with dependencies, traced) and load_side_effects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "description/record.h"
#include "error.h"
#include "fs/os.h"
#include "hash.h"
#include "path.h"
#include "sharded_map.h"
#include "string_set.h"

namespace modpath {

class ResolverCache;
class FileSystem;
class AnswerMemo;

enum class EnforceExtension : uint8_t { Auto, Enabled, Disabled };

struct AliasEntry {
  std::string key;
  std::optional<std::string> target;  // nullopt: the request maps to nothing
  bool operator==(const AliasEntry&) const = default;
};

struct ResolverOptions {
  std::vector<std::string> extensions{".js", ".json", ".node"};
  std::vector<AliasEntry> alias;
  std::shared_ptr<ResolverCache> external_cache;
  std::optional<std::string> description_file{"package.json"};
  std::vector<std::string> main_files{"index"};
  std::vector<std::string> main_fields{"main"};
  // Where bare requests are looked up, in order: a name (`node_modules`,
  // `web_modules`) in the base directory and in each directory above it, an
  // absolute path in that directory alone. The package steps apply in each.
  std::vector<std::string> modules{"node_modules"};
  StringSet condition_names{"node"};
  std::optional<std::string> tsconfig_path;
  EnforceExtension enforce_extension = EnforceExtension::Auto;
  bool prefer_relative = false;
  bool symlinks = true;
  bool browser_field = false;
  // Remember file tests, times and final paths in the cache until purged.
  bool file_system_cache = false;
  // Aliases apply to requests made from inside node_modules too.
  bool alias_in_node_modules = false;
  // An extension and the extensions tried in its place, in order, by the
  // file step (`.js` -> `.ts`, `.tsx`, `.js` for sources written as ES
  // modules in TypeScript).
  std::vector<std::pair<std::string, std::vector<std::string>>> extension_alias;
  // Alias entries tried only once a request was not found.
  std::vector<AliasEntry> fallback;
  // The runtime's built-in module names (`fs`, `fs/promises`, `node:test`),
  // as the runtime lists them; nullopt: requests are never built-ins. Read
  // by the entry points of details.h, not by resolve.
  std::optional<StringSet> builtins;
};

// What an entry of `modules` may be: a directory name or an absolute path.
bool is_module_directory_entry(std::string_view entry);

// A found file, or a request mapped to nothing.
struct ResolveResult {
  bool ignored = false;
  std::string path;  // the final path (empty when ignored)
  std::string query;
  std::string fragment;
};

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

  // Description file path -> what its stat said when this resolver last
  // parsed it.
  ShardedMap<std::string, fs::FileStamp, PathKeyHash, PathKeyEq>& modified_times() const {
    return modified_times_;
  }

  // Where file-system facts are kept, whole answers are kept too, until a
  // purge; null otherwise.
  AnswerMemo* answers() const { return answers_.get(); }
  size_t kept_answers() const;

  // About how many bytes the resolver holds itself (not its cache), cheap
  // enough to ask after every call.
  size_t approx_bytes() const;

 private:
  ResolverOptions options_;
  bool enforce_extension_;
  std::shared_ptr<ResolverCache> cache_;
  std::shared_ptr<FileSystem> disk_;
  // By path, as the records are: spellings of one file (on Windows `\\` and
  // `/` mixed by joins) share one time.
  mutable ShardedMap<std::string, fs::FileStamp, PathKeyHash, PathKeyEq> modified_times_;
  std::unique_ptr<AnswerMemo> answers_;
};

std::unique_ptr<Resolver> new_resolver(ResolverOptions options,
                                       std::shared_ptr<FileSystem> disk = nullptr);

Result<ResolveResult> resolve(const Resolver& resolver, std::string_view base_dir,
                              std::string_view request);

struct Dependencies;
// resolve, noting into `deps` every path the answer rests on. A kept answer
// is worked out again from the same facts, so it has the same dependencies
// as when it was first found.
Result<ResolveResult> resolve_with_dependencies(const Resolver& resolver, std::string_view base_dir,
                                                std::string_view request, Dependencies& deps);
class Trace;
// resolve, writing each step to `trace`; the answer memo is neither asked
// nor filled, so the road is walked.
Result<ResolveResult> resolve_traced(const Resolver& resolver, std::string_view base_dir,
                                     std::string_view request, Trace& trace);

struct SideEffectsAnswer {
  std::optional<SideEffects> side_effects;
  std::string pkg_file_path;
};

// nullopt: no description file governs the path.
Result<std::optional<SideEffectsAnswer>> load_side_effects(const Resolver& resolver,
                                                           std::string_view path);

}  // namespace modpath
