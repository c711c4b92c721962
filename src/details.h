// Entry points beside resolve: built-in module names answered first, the
// detailed answer (the path split, its package.json and module format), and
// whether a file has side effects for a bundler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "resolver.h"

namespace modpath {

// The built-in that `request` names under `options.builtins`, spelled
// `node:<name>`; nullopt when the option is off or the request is no
// built-in. Any `node:` request is one; a listed name counts bare only when
// the list has it without the prefix (`node:test` is prefix-only).
std::optional<std::string> builtin_answer(const ResolverOptions& options, std::string_view request);

// resolve, except that a built-in request answers `node:<name>` before any
// lookup: a built-in shadows an installed package of the same name, as in
// Node.js.
Result<ResolveResult> resolve_request(const Resolver& r, std::string_view base_dir,
                                      std::string_view request);

// How Node.js would load a found file.
enum class ModuleType : uint8_t { None, Module, CommonJs, Json, Addon };

std::string_view module_type_name(ModuleType type);  // "" for None

struct DetailedResult {
  bool ignored = false;
  bool builtin = false;
  std::string path;  // without query and fragment; `node:<name>` for a built-in
  std::string query;
  std::string fragment;
  // The description file governing the found file (display form).
  std::optional<std::string> package_json_path;
  ModuleType module_type = ModuleType::None;
};

// The format by the file name, then the governing description file's `type`
// (`.mjs`/`.mts` module, `.cjs`/`.cts` commonjs, `.json` json, `.node`
// addon, anything else module when `type` is "module", else commonjs).
ModuleType module_type_of(std::string_view path, const DescriptionFile* desc);

// resolve_request with the answer taken apart; fails exactly as it does.
Result<DetailedResult> resolve_detailed(const Resolver& r, std::string_view base_dir,
                                        std::string_view request);

// Whether the file at `path` has side effects by its governing description
// file: true without one or without `sideEffects`; the flag; or whether a
// listed pattern matches its path relative to the package directory. Fails
// as load_side_effects does.
Result<bool> has_side_effects(const Resolver& r, std::string_view path);

}  // namespace modpath
