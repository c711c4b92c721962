// The resolver object (its options are in resolver_options.h), and the calls
// that answer with it: the resolves (plain, with dependencies, traced) and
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

  // What the stat of each description file said when this resolver last
  // parsed it.
  const ModifiedTimes& modified_times() const { return modified_times_; }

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
  ModifiedTimes modified_times_;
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
