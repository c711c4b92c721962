// Bare requests under Yarn Plug'n'Play: the package the issuer's directory belongs to says
// which package a name means (its declared dependencies, then the top-level fallback), and the
// request is resolved inside that package's location, wherever it lies (a workspace, an
// archive of the cache, a virtual instance).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pipeline.h"
#include "pnp/pnp_data.h"
#include "threads.h"

namespace modpath {

class Resolver;
class ResolveContext;

// What the shared cache keeps of PnP data: each file as parsed, and, for resolvers whose facts
// hold until a purge, the data file that governs each directory.
class PnpCache {
 public:
  PnpDataRef data(const std::string& file) const;
  void set_data(const std::string& file, PnpDataRef data);
  std::optional<std::string> nearest(const std::string& dir) const;
  void set_nearest(const std::string& dir, std::string file);
  // Forgets everything, or the data read from files at or below the paths; which file governs
  // a directory is forgotten on every purge (a data file made or removed changes it).
  void purge(const std::vector<std::string>* paths);
  size_t approx_bytes() const;

 private:
  mutable Mutex mutex_;
  std::unordered_map<std::string, PnpDataRef> data_;
  std::unordered_map<std::string, std::string> nearest_;
};

// The names of the two files, in the order they are looked for in a directory.
inline constexpr std::string_view kPnpDataName = ".pnp.data.json";
inline constexpr std::string_view kPnpScriptName = ".pnp.cjs";

// The PnP answer for a bare request made from `info.path`: Success, NotFound (nothing inside the
// package it means), or Error (an undeclared dependency, broken data). nullopt: PnP does not
// decide (no data, or a directory that no package of it owns), node_modules lookup does.
std::optional<ResolveState> resolve_via_pnp(const Resolver& r, ResolveContext& ctx,
                                            const ResolveInfo& info);

}  // namespace modpath
