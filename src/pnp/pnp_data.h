// Yarn Plug'n'Play data: which package owns a path, what it declares, and where each package
// lies, read from a project's `.pnp.data.json` or the state embedded in its `.pnp.cjs` (read
// as data, never run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.h"

namespace modpath {

// A package by name and reference; the top-level package has neither.
struct PnpLocator {
  std::optional<std::string> name;
  std::optional<std::string> reference;
  bool operator==(const PnpLocator&) const = default;
};

// What a declared dependency points at; nullopt in PnpPackage::deps: a peer dependency that no
// ancestor provides.
using PnpTarget = std::optional<PnpLocator>;

struct PnpPackage {
  PnpLocator locator;
  std::string location;  // absolute, without a trailing separator
  std::unordered_map<std::string, PnpTarget> deps;
  bool tree_root = false;    // a workspace: "your application" to the messages
  bool no_fallback = false;  // listed in fallbackExclusionList
};

struct PnpData {
  std::string file;  // the file it was read from
  std::string dir;   // the project's directory, where the file lies
  int64_t mtime = 0;
  bool settled = false;  // the file's time was old enough to tell a later change by
  std::vector<PnpPackage> packages;
  bool top_level_fallback = false;
  std::unordered_map<std::string, PnpTarget> fallback_pool;
  std::optional<std::regex> ignore;

  // The package whose location is `dir` or its nearest ancestor that is one; nullptr when the
  // path lies outside every package or matches ignorePatternData.
  const PnpPackage* owner(std::string_view dir_path) const;
  const PnpPackage* find(const PnpLocator& locator) const;
  const PnpPackage* top_level() const {
    return top_level_ < packages.size() ? &packages[top_level_] : nullptr;
  }

  // Built by parse_pnp_data.
  std::unordered_map<std::string, size_t> by_location;  // normalized location
  std::unordered_map<std::string, size_t> by_locator;   // locator_key()
  size_t top_level_ = SIZE_MAX;
};

using PnpDataRef = std::shared_ptr<const PnpData>;

std::string locator_key(const PnpLocator& locator);
// `name@reference`, as Yarn writes a locator in its messages.
std::string locator_text(const PnpLocator& locator);

// The JSON text of the state a `.pnp.cjs` file embeds, decoded from its string literal;
// InvalidPnpData when there is none.
Result<std::string> embedded_pnp_json(std::string_view script);

// The data of `file` (a `.pnp.data.json`, or a `.pnp.cjs` when `script`) from its text.
Result<PnpDataRef> parse_pnp_data(std::string_view file, std::string_view text, bool script,
                                  int64_t mtime);

// The real path a `__virtual__` path stands for: `<dir>/__virtual__/<name>/<n>/<rest>` is
// `<rest>` below the n-th parent of `<dir>`. nullopt for a path without such a component.
std::optional<std::string> devirtualized(std::string_view path);

}  // namespace modpath
