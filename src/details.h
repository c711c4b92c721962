// What more there is to say about a file: the detailed answer of a resolve
// (its package.json and module format), and whether it has side effects for
// a bundler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "resolver.h"

namespace modpath {

// How Node.js would load a found file.
enum class ModuleType : uint8_t { None, Module, CommonJs, Json, Addon };

std::string_view module_type_name(ModuleType type);  // "" for None

// The fields of a description file that a bundler reads, as written there
// (nullopt where absent or, but for sideEffects, not a string).
struct PackageFields {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> type;
  std::optional<SideEffects> side_effects;
  bool operator==(const PackageFields&) const = default;
};

PackageFields package_fields(const DescriptionFile& desc);

// The fields in a compact form of their own, which tells them apart (one byte for none), and
// back: a kept answer holds them so, and a caller may tell answers with the same fields by it.
std::string packed_package(const std::optional<PackageFields>& package);
std::optional<PackageFields> package_of(std::string_view packed);

struct DetailedResult {
  bool ignored = false;
  bool builtin = false;
  std::string path;  // without query and fragment; `node:<name>` for a built-in
  std::string query;
  std::string fragment;
  // The description file governing the found file (display form).
  std::optional<std::string> package_json_path;
  ModuleType module_type = ModuleType::None;
  // Its fields, when there is one.
  std::optional<PackageFields> package{};
};

// The format by the file name, then the governing description file's `type`
// (`.mjs`/`.mts` module, `.cjs`/`.cts` commonjs, `.json` json, `.node`
// addon, anything else module when `type` is "module", else commonjs).
ModuleType module_type_of(std::string_view path, const DescriptionFile* desc);

// resolve's `answer` taken apart, with the governing description file and
// the module format of a found file; a failure is passed on as it is.
Result<DetailedResult> detail_answer(const Resolver& r, Result<ResolveResult> answer);

// Whether the file at `path` has side effects by its governing description
// file: true without one or without `sideEffects`; the flag; or whether a
// listed pattern matches its path relative to the package directory. Fails
// as load_side_effects does.
Result<bool> has_side_effects(const Resolver& r, std::string_view path);

// What a bundler asks of each import: where it leads, how the file is
// loaded and whether it has side effects, as detail_answer and
// has_side_effects answer them, from one walk.
struct BundlerAnswer {
  bool ignored = false;
  bool builtin = false;
  // The answer's text, as answer_text() makes it; `path_size` and
  // `query_size` cut it into the path, the query and the fragment.
  std::string text;
  size_t path_size = 0;
  size_t query_size = 0;
  bool ascii = false;
  ModuleType module_type = ModuleType::None;
  bool side_effects = true;
  // The governing description file's fields, when there is one, and packed_package() of them
  // (the only form a kept answer gives).
  std::optional<PackageFields> package{};
  std::string package_bytes{};

  std::string_view path() const { return std::string_view(text).substr(0, path_size); }
  std::string_view query() const { return std::string_view(text).substr(path_size, query_size); }
  std::string_view fragment() const {
    return std::string_view(text).substr(path_size + query_size);
  }
};

// The bundler's answer for `request` from `base_dir`; a failure is resolve's.
// With the answer memo, kept as resolve's answers are (from the second ask).
// A description file that cannot be read governs nothing here: the module
// type is then by the file name and side effects are assumed.
Result<BundlerAnswer> bundler_answer(const Resolver& r, std::string_view base_dir,
                                     std::string_view request);

}  // namespace modpath
