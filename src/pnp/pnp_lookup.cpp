#include "pnp/pnp_lookup.h"

#include <chrono>

#include "cache.h"
#include "context.h"
#include "description/lookup.h"
#include "fs/file_system.h"
#include "path.h"
#include "pnp/pnp_fs.h"
#include "request.h"
#include "resolver.h"
#include "trace.h"

namespace modpath {

PnpDataRef PnpCache::data(const std::string& file) const {
  MutexLock lock(mutex_);
  auto it = data_.find(file);
  return it == data_.end() ? nullptr : it->second;
}

void PnpCache::set_data(const std::string& file, PnpDataRef data) {
  MutexLock lock(mutex_);
  data_[file] = std::move(data);
}

std::optional<std::string> PnpCache::nearest(const std::string& dir) const {
  MutexLock lock(mutex_);
  auto it = nearest_.find(dir);
  if (it == nearest_.end()) return std::nullopt;
  return it->second;
}

void PnpCache::set_nearest(const std::string& dir, std::string file) {
  MutexLock lock(mutex_);
  nearest_[dir] = std::move(file);
}

void PnpCache::purge(const std::vector<std::string>* paths) {
  MutexLock lock(mutex_);
  nearest_.clear();
  if (!paths) {
    data_.clear();
    return;
  }
  for (auto it = data_.begin(); it != data_.end();) {
    bool hit = false;
    for (const std::string& p : *paths) hit = hit || is_at_or_below(it->first, normalize_path(p));
    it = hit ? data_.erase(it) : std::next(it);
  }
}

size_t PnpCache::approx_bytes() const {
  MutexLock lock(mutex_);
  // A parsed package with its dependency map is a few hundred bytes.
  constexpr size_t kPackageBytes = 400, kDirBytes = 120;
  size_t n = nearest_.size() * kDirBytes;
  for (const auto& [file, data] : data_) n += data->packages.size() * kPackageBytes;
  return n;
}

std::shared_ptr<PnpCache> new_pnp_cache() {
  return std::make_shared<PnpCache>();
}

namespace {

// Longer than the step of any file-system clock, in the units of modification times (100 ns).
constexpr int64_t kSettleTime = 20'000'000;

int64_t now_in_file_time_units() {
  using Units = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Units>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The data file in `dir` or the nearest directory above it; "" for none.
std::string nearest_data_file(const Resolver& r, ResolveContext& ctx, std::string_view base) {
  PnpCache* kept = ctx.kept() && !ctx.records() ? &r.cache().pnp() : nullptr;
  std::vector<std::string> asked;
  std::string found, file;
  // A virtual directory holds no data file of its own: the levels above the one it stands for
  // would be asked under a name that is not theirs.
  const std::optional<std::string> real = devirtualized(base);
  if (real) base = *real;
  for (std::optional<std::string_view> cur = base; cur; cur = parent_path(*cur)) {
    if (cur->empty()) break;
    if (kept) {
      std::string key(*cur);
      if (std::optional<std::string> known = kept->nearest(key)) {
        found = std::move(*known);
        break;
      }
      asked.push_back(std::move(key));
    }
    // Nor does an archive of the cache: its levels are not asked about.
    if (in_zip_archive(*cur)) continue;
    bool hit = false;
    for (std::string_view name : {kPnpDataName, kPnpScriptName}) {
      if (cur->size() + name.size() >= fs::kMaxPath) continue;
      file.assign(*cur);
      append_path(file, name);
      if (ctx.fs().is_file(file)) {
        hit = true;
        break;
      }
    }
    if (hit) {
      found = std::move(file);
      break;
    }
  }
  if (kept)
    for (const std::string& level : asked) kept->set_nearest(level, found);
  return found;
}

// The parsed data of `file`: kept until a purge where facts are, otherwise while the file's
// time and size are those it was read with.
Result<PnpDataRef> load_data(const Resolver& r, ResolveContext& ctx, const std::string& file) {
  PnpCache& cache = r.cache().pnp();
  FileSystem& fs = ctx.fs();
  if (PnpDataRef data = cache.data(file); data && kept_file_holds(ctx, file, *data)) return data;
  std::string text;
  int64_t mtime = 0;
  if (fs.read_file(file, text, &mtime) != fs::ReadStatus::Ok)
    return make_error(ErrorKind::InvalidPnpData,
                      "The PnP data in '" + display_path(file) + "' cannot be read");
  const bool script = file.ends_with(kPnpScriptName);
  Result<PnpDataRef> parsed = parse_pnp_data(file, text, script, mtime);
  if (!parsed) return parsed;
  const_cast<PnpData&>(**parsed).settled = now_in_file_time_units() - mtime >= kSettleTime;
  cache.set_data(file, *parsed);
  return parsed;
}

// The issuer as Yarn's messages give it: its directory in the system's normal form (on Windows
// with '\\' whatever separators it came with) and a trailing separator of that form.
std::string issuer_text(std::string_view dir) {
  std::string out = display_path(normalize_path(dir));
  if (out.empty() || !is_separator(out.back()))
    out.push_back(kNativeStyle == PathStyle::Windows ? '\\' : '/');
  return out;
}

// The request as Yarn's messages give it: normalized as a path of the system (on Windows
// `ms\package.json` for `ms/package.json`), a trailing separator kept.
std::string request_text(std::string_view request) {
  std::string out = display_path(normalize_path(request));
  if (!request.empty() && is_separator(request.back()) && !out.empty() && !is_separator(out.back()))
    out.push_back(kNativeStyle == PathStyle::Windows ? '\\' : '/');
  return out;
}

// The packages that depend on the virtual instance `issuer` and do not declare `dep`
// themselves; `all_roots`: whether each is a workspace.
std::vector<const PnpPackage*> breaking_ancestors(const PnpData& data, const PnpPackage& issuer,
                                                  const std::string& dep, bool& all_roots) {
  std::vector<const PnpPackage*> out;
  all_roots = true;
  for (const PnpPackage& pkg : data.packages) {
    if (!pkg.locator.name || pkg.deps.count(dep)) continue;
    bool depends = false;
    for (const auto& [n, target] : pkg.deps)
      depends = depends || (target && *target == issuer.locator);
    if (!depends) continue;
    out.push_back(&pkg);
    all_roots = all_roots && pkg.tree_root;
  }
  return out;
}

// As Yarn's runtime words it for a workspace issuer ("your application").
std::string root_message(const std::string& dep, bool peer) {
  if (peer)
    return "Your application tried to access " + dep +
           " (a peer dependency); this isn't allowed as there is no ancestor to satisfy the "
           "requirement. Use a devDependency if needed.";
  return "Your application tried to access " + dep +
         ", but it isn't declared in your dependencies; this makes the require call ambiguous "
         "and unsound.";
}

Error forbidden(const PnpData& data, const PnpPackage& issuer, std::string_view ident,
                std::string_view request, std::string_view base, bool peer) {
  std::string required = "Required package: " + std::string(ident);
  const std::string shown = request_text(request);
  if (shown != ident) required.append(" (via \"").append(shown).append("\")");
  const std::string dep(ident);
  std::string message;
  if (issuer.tree_root) {
    message = root_message(dep, peer);
    message.append("\n\n").append(required).append("\nRequired by: ").append(issuer_text(base));
    return make_error(ErrorKind::UndeclaredDependency, std::move(message));
  }
  const std::string name = issuer.locator.name.value_or("");
  bool all_roots = true;
  std::vector<const PnpPackage*> breaking;
  if (peer) {
    breaking = breaking_ancestors(data, issuer, dep, all_roots);
    message = name + " tried to access " + dep + " (a peer dependency) but it isn't provided by " +
              (all_roots ? "your application" : "its ancestors") +
              "; this makes the require call ambiguous and unsound.";
  } else {
    message = name + " tried to access " + dep +
              ", but it isn't declared in its dependencies; this makes the require call "
              "ambiguous and unsound.";
  }
  message.append("\n\n").append(required).append("\nRequired by: ");
  message.append(locator_text(issuer.locator)).append(" (via ").append(issuer_text(base));
  message.append(")");
  if (!breaking.empty()) message.append(all_roots ? "\n" : "\n\n");
  for (const PnpPackage* pkg : breaking)
    message.append("Ancestor breaking the chain: ").append(locator_text(pkg->locator)).append("\n");
  return make_error(ErrorKind::UndeclaredDependency, std::move(message));
}

// What `dep` means to the issuer: its own declaration, then, where the issuer may fall back,
// the top-level package's and the fallback pool's. Null: nothing; `peer`: the issuer lists it
// as a peer no ancestor provides.
const PnpLocator* dependency(const PnpData& data, const PnpPackage& issuer, const std::string& dep,
                             bool& peer) {
  // The locator a declaration names; null for a peer no ancestor provides.
  auto named = [](const PnpTarget& target) -> const PnpLocator* {
    return target.has_value() ? &target.value() : nullptr;
  };
  peer = false;
  if (auto it = issuer.deps.find(dep); it != issuer.deps.end()) {
    if (const PnpLocator* own = named(it->second)) return own;
    peer = true;
  }
  if (!data.top_level_fallback || issuer.no_fallback) return nullptr;
  if (const PnpPackage* top = data.top_level())
    if (auto it = top->deps.find(dep); it != top->deps.end()) return named(it->second);
  if (auto it = data.fallback_pool.find(dep); it != data.fallback_pool.end())
    return named(it->second);
  return nullptr;
}

// The request inside the package at `pkg`, as module lookup goes inside one: the location's own
// description file, and the request as `<directory name><subpath>` from the directory holding
// it.
ResolveState resolve_in_package(const Resolver& r, ResolveContext& ctx, const ResolveInfo& info,
                                const PnpPackage& pkg, std::string_view subpath) {
  trace_path(ctx, TraceStep::Package, "PnP location", pkg.location);
  std::optional<PathSplit> split = split_last_component(pkg.location);
  if (!split || split->last.empty()) return ResolveState::not_found(info);
  Result<DescriptionRef> lookup = load_description_file(r, ctx, pkg.location);
  if (!lookup && lookup.error().kind != ErrorKind::NotFound)
    return ResolveState::failure(std::move(lookup).error(), info);
  const DescriptionFile* desc = lookup ? lookup->get() : nullptr;
  std::string inner(split->last);
  inner.append(subpath);
  ResolveInfo here{std::string(split->parent), info.request.with_target(inner)};
  unsigned steps = kImportsStep | kIntoPackage | kBrowserStep | kFileStep | kDirectoryStep;
  if (desc && paths_equal(desc->dir, pkg.location)) steps |= kExportsStep;
  ResolveState state = run_package_steps(r, ctx, desc, std::move(here), steps);
  if (state.is_not_found()) return ResolveState::not_found(info);
  return state;
}

}  // namespace

std::optional<ResolveState> resolve_via_pnp(const Resolver& r, ResolveContext& ctx,
                                            const ResolveInfo& info) {
  const Request& request = info.request;
  if (request.kind != PathKind::Normal) return std::nullopt;
  const std::string file = nearest_data_file(r, ctx, info.path);
  if (file.empty()) {
    if (r.options().pnp != EnforceExtension::Enabled) return std::nullopt;
    return ResolveState::failure(
        ErrorKind::InvalidPnpData,
        "No PnP data (.pnp.cjs, .pnp.data.json) in '" + display_path(info.path) + "' or above",
        info);
  }
  Result<PnpDataRef> loaded = load_data(r, ctx, file);
  if (!loaded) return ResolveState::failure(std::move(loaded).error(), info);
  const PnpData& data = **loaded;
  const PnpPackage* issuer = data.owner(info.path);
  if (!issuer) {
    trace_path(ctx, TraceStep::NodeModules, "outside the PnP packages", info.path);
    return std::nullopt;
  }
  const std::string_view target = request.target;
  const std::string_view ident = package_name(target);
  if (ident.empty() || (ident[0] == '@' && ident.find('/') == std::string_view::npos))
    return ResolveState::not_found(info);
  bool peer = false;
  const PnpLocator* found = dependency(data, *issuer, std::string(ident), peer);
  if (!found)
    return ResolveState::failure(forbidden(data, *issuer, ident, target, info.path, peer), info);
  const PnpPackage* pkg = data.find(*found);
  if (!pkg)
    return ResolveState::failure(
        ErrorKind::InvalidPnpData,
        "The PnP data in '" + display_path(data.file) + "' has no package " + locator_text(*found),
        info);
  return resolve_in_package(r, ctx, info, *pkg, target.substr(ident.size()));
}

}  // namespace modpath
