// Declaration resolution: the file TypeScript's checker takes for a request
// under `moduleResolution` bundler, node16 or nodenext, with what the answer
// rests on (the paths looked at and not found, the files read).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace modpath {

class Resolver;
class JsonValue;

// What declaration lookups keep from call to call, per resolver: the parsed package.json and
// tsconfig files, each held while a stat of it says the same (mtime, size, identity) and only
// once its time is past the clock's step, so that a file rewritten within one tick is read
// again. Safe to use from several threads.
class TypesCache {
 public:
  TypesCache();
  ~TypesCache();
  TypesCache(const TypesCache&) = delete;
  TypesCache& operator=(const TypesCache&) = delete;

  struct Impl;

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

enum class TypesMode : uint8_t { Bundler, Node16, NodeNext };

struct TypesOptions {
  TypesMode mode = TypesMode::Bundler;
  // The importing file's resolution mode: `import` (true) or `require`.
  bool import_mode = true;
  // The TypeScript version `typesVersions` and `types@<range>` conditions are matched against.
  std::string typescript_version = "5.9";
  // A tsconfig file whose `paths`, `baseUrl`, `rootDirs`, `moduleSuffixes`,
  // `customConditions` and `resolveJsonModule` apply; empty for none.
  std::string tsconfig;
};

struct TypesPackageId {
  std::string name;
  std::string sub_module_name;
  std::string version;
};

struct TypesAnswer {
  bool found = false;
  std::string resolved_file_name;
  std::string extension;  // ".d.ts", ".ts", ".js", ...
  bool is_external_library_import = false;
  std::optional<TypesPackageId> package_id;
  // Candidate paths looked for and not there, in the order tried.
  std::vector<std::string> failed_lookup_locations;
  // Files read that shape the answer (package.json files, the tsconfig chain).
  std::vector<std::string> affecting_locations;
  // Why nothing was found (found false).
  Error error{};
};

// Fails only on bad input (an unreadable or malformed tsconfig, an unknown
// option); nothing found is an answer with `found` false.
Result<TypesAnswer> resolve_types(const Resolver& resolver, std::string_view base_dir,
                                  std::string_view request, const TypesOptions& options);

// "bundler", "node16", "nodenext" (any letter case); nullopt for others.
std::optional<TypesMode> parse_types_mode(std::string_view text);

}  // namespace modpath
