// Declaration resolution as TypeScript's checker does it for bundler, node16
// and nodenext: TypeScript sources, declaration files and JavaScript (and
// JSON where asked for), as the checker falls back to an untyped module; only
// node_modules is searched twice, typed files first. A lookup tries, in order, tsconfig
// `paths`/`baseUrl` (bare names) or `rootDirs` (relative ones), the
// importer's `imports` field, its own package's name, and node_modules with
// the @types package beside each.
#include "types_resolve.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "context.h"
#include "fs/file_system.h"
#include "fs/os.h"
#include "json/jsonc.h"
#include "json/reader.h"
#include "json/value.h"
#include "path.h"
#include "resolver.h"

namespace modpath {

namespace {

// These bits make up the `exts` mask that runs through the lookup. A file name is tried when its
// kind's bit is set, so the values must stay distinct powers of two.
constexpr unsigned kTs = 1;    // .ts .tsx .mts .cts
constexpr unsigned kJs = 2;    // .js .jsx .mjs .cjs
constexpr unsigned kDecl = 4;  // .d.ts .d.mts .d.cts
constexpr unsigned kJson = 8;

// 16 MiB. A longer package.json is not parsed and then counts as one without fields, the same as
// text that is not JSON.
constexpr size_t kMaxPackageJson = size_t{16} << 20;
// Bounds the recursion of read_tsconfig, so files that extend each other in a ring end in an
// error. Depths 0 to 32 are read and depth 33 is refused.
constexpr int kMaxExtends = 32;
// Bounds two separate recursions: nested conditions and arrays inside one exports or imports
// value, and imports targets that name a package and start a new lookup.
constexpr int kMaxDepth = 64;

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool starts_with(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

// `x.d.css.ts`: the declarations of a file of another extension; the extension it reports.
std::string_view arbitrary_declaration(std::string_view p) {
  if (!ends_with(p, ".ts")) return {};
  std::string_view stem = p.substr(0, p.size() - 3);
  // Searching for both characters stops at the last path component: if a slash comes after the
  // last dot, the file name has no inner extension and the test below rejects it.
  size_t dot = stem.find_last_of("./");
  if (dot == std::string_view::npos || stem[dot] != '.' || dot + 1 == stem.size()) return {};
  std::string_view before = stem.substr(0, dot);
  // Something must stand before `.d`, so a file named just `.d.css.ts` does not count. The size
  // test also keeps the index in range.
  if (!ends_with(before, ".d") || before.size() < 3 || before[before.size() - 3] == '/') return {};
  // `dot - 2` is where `.d` starts. For `x.d.css.ts` the stem is `x.d.css`, `dot` is 3, and the
  // result from index 1 is `.d.css.ts`.
  return p.substr(dot - 2);
}

bool is_declaration_name(std::string_view p) {
  return ends_with(p, ".d.ts") || ends_with(p, ".d.mts") || ends_with(p, ".d.cts") ||
         !arbitrary_declaration(p).empty();
}
bool is_ts_implementation(std::string_view p) {
  // Declaration names end in `.ts`, `.mts` or `.cts` too, so they have to be ruled out before the
  // endings are compared.
  if (is_declaration_name(p)) return false;
  return ends_with(p, ".ts") || ends_with(p, ".tsx") || ends_with(p, ".mts") ||
         ends_with(p, ".cts");
}

// The extension TypeScript reports for a file, longest first.
std::string_view extension_of(std::string_view p) {
  // This view points into `p`, while those from the table point to static text, so a caller must
  // keep `p` alive as long as it uses the result.
  if (std::string_view arbitrary = arbitrary_declaration(p); !arbitrary.empty()) return arbitrary;
  static constexpr std::array<std::string_view, 12> kKnown{".d.ts", ".d.mts", ".d.cts", ".tsx",
                                                           ".ts",   ".mts",   ".cts",   ".jsx",
                                                           ".js",   ".mjs",   ".cjs",   ".json"};
  for (std::string_view e : kKnown)
    if (ends_with(p, e)) return e;
  return {};
}

// The last path component.
std::string_view base_name(std::string_view p) {
  size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}
std::string dir_name(std::string_view p) {
  std::optional<std::string_view> parent = parent_path(p);
  // A path without a parent, such as a root, is its own directory.
  return parent ? std::string(*parent) : std::string(p);
}
std::string combine(std::string_view dir, std::string_view rel) {
  return normalize_path(join_path(dir, rel));
}
// `p` inside `dir` (or equal), as TypeScript's containsPath.
bool contains_path(std::string_view dir, std::string_view p) {
  return is_at_or_below(normalize_path(p), normalize_path(dir));
}
std::string relative_below(std::string_view dir, std::string_view p) {
  std::string d = normalize_path(dir);
  std::string f = normalize_path(p);
  // Only lengths are compared here, so the result has a meaning only where `p` lies below `dir`.
  // Equal paths give an empty string.
  if (f.size() <= d.size()) return {};
  // Skips the separator as well, unless the directory is a root that already ends in one: `/a/b`
  // and `/a/b/c.ts` give 5 and `c.ts`, `/` and `/c.ts` give 1 and `c.ts`.
  size_t skip = d.size() + (d.back() == '/' ? 0 : 1);
  return f.substr(std::min(skip, f.size()));
}

// A version as major.minor.patch; parts left out are 0.
struct Version {
  std::array<long, 3> part{0, 0, 0};
  int given = 0;  // how many parts the text had
  // `given` takes no part in comparing, so `4.1` equals `4.1.0`. Whoever needs to treat partial
  // versions differently must look at `given` first.
  auto operator<=>(const Version& o) const { return part <=> o.part; }
  bool operator==(const Version& o) const { return part == o.part; }
};

// Reads up to three numbers separated by dots and counts them in `given`, which comparator_holds
// needs to tell `4.1` (a whole series) from `4.1.0` (one version). Empty text and text that does
// not start with a number or wildcard give nullopt.
std::optional<Version> parse_version(std::string_view text) {
  Version v;
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  while (v.given < 3) {
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X' || text[i] == '*')) {
      ++i;
      // A wildcard must end the text and is not counted as a part: `5.x` gives 5.0.0 with `given`
      // 1, a lone `x` gives `given` 0, and `5.x.1` is refused.
      if (i != text.size()) return std::nullopt;
      return v;
    }
    long n = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), n);
    // Refuses a missing number, as after the dot in `4.`, and one too large for a long, which
    // from_chars reports through `ec`.
    if (ec != std::errc{} || end == text.data() + i) return std::nullopt;
    v.part[static_cast<size_t>(v.given++)] = n;
    i = static_cast<size_t>(end - text.data());
    if (i == text.size()) return v;
    if (text[i] == '-' || text[i] == '+') return v;  // a pre-release counts as its release
    if (text[i] != '.') return std::nullopt;
    ++i;
  }
  return v;
}

// A partial version's next step up: "4" → 5.0.0, "4.1" → 4.2.0.
Version bump(Version v) {
  // comparator_holds bumps partial versions alone and settles a bare wildcard beforehand, so
  // `given` is 1 or 2 when it calls this.
  if (v.given <= 1) return Version{{v.part[0] + 1, 0, 0}, 3};
  if (v.given == 2) return Version{{v.part[0], v.part[1] + 1, 0}, 3};
  return Version{{v.part[0], v.part[1], v.part[2] + 1}, 3};
}

// Tests one comparator, such as `>=4.2`, against the TypeScript version. A partial version stands
// for its whole series, which is why `>`, `<=` and equality need bump() while `>=` and `<` can
// compare with the zero-filled parts.
bool comparator_holds(std::string_view c, const Version& ts) {
  std::string_view op;
  // The two-character operators come first; otherwise `>=5` would be taken as `>` followed by
  // `=5`, which is no version.
  for (std::string_view o : {">=", "<=", ">", "<", "="}) {
    if (starts_with(c, o)) {
      op = o;
      break;
    }
  }
  std::string_view rest = c.substr(op.size());
  if (rest == "*" || rest.empty()) return op.empty() || op == ">=";
  std::optional<Version> v = parse_version(rest);
  // Text that cannot be read as a version makes the comparator fail, and with it the alternative
  // it belongs to.
  if (!v) return false;
  if (v->given == 0) return op.empty() || op == ">=" || op == "<=";
  if (op == ">=") return ts >= *v;
  // `>4.1` means past the whole 4.1 series: the version must be at least 4.2.0, so 4.1.5 does not
  // hold.
  if (op == ">") return v->given < 3 ? ts >= bump(*v) : ts > *v;
  if (op == "<") return ts < *v;
  // `<=4.1` takes in all of 4.1: anything below 4.2.0 holds, 4.1.5 included.
  if (op == "<=") return v->given < 3 ? ts < bump(*v) : ts <= *v;
  // With `=` or no operator a partial version is a span: `4.1` holds from 4.1.0 up to but not
  // including 4.2.0.
  if (v->given < 3) return ts >= *v && ts < bump(*v);
  return ts == *v;
}

// A range as npm writes them: `||` alternatives of space-separated comparators.
bool range_holds(std::string_view range, const Version& ts) {
  // Comparators in one alternative must all hold, and one such alternative is enough. For 5.9.0,
  // `>=4.2 <5 || >=5.5` fails the first alternative on `<5` and holds by the second.
  size_t start = 0;
  // The `<=` lets an empty range, or the blank text after a closing `||`, run through the loop
  // once as an alternative of its own.
  while (start <= range.size()) {
    size_t bar = range.find("||", start);
    std::string_view alt =
        range.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    bool all = true, any = false;
    size_t i = 0;
    while (i < alt.size()) {
      while (i < alt.size() && alt[i] == ' ') ++i;
      size_t j = alt.find(' ', i);
      if (j == std::string_view::npos) j = alt.size();
      if (j > i) {
        any = true;
        if (!comparator_holds(alt.substr(i, j - i), ts)) all = false;
      }
      i = j;
    }
    // An alternative without comparators puts no limit on the version, so it holds.
    if (!any || all) return true;
    if (bar == std::string_view::npos) break;
    start = bar + 2;
  }
  return false;
}

// A path mapping as tsconfig `paths` and `typesVersions` write them.
using PathMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A result of match_paths. It borrows the target list from the map it was given, so that map must
// outlive it.
struct PatternMatch {
  const std::vector<std::string>* targets;
  std::string star;  // what "*" stood for
  // Set when the key equals the name. Then nothing is put in for "*", and with_paths uses the
  // targets exactly as they are written.
  bool exact;
};

std::optional<PatternMatch> match_paths(const PathMap& map, std::string_view name) {
  for (const auto& [key, targets] : map)
    if (key == name) return PatternMatch{&targets, {}, true};
  const std::pair<std::string, std::vector<std::string>>* best = nullptr;
  size_t best_prefix = 0;
  for (const auto& entry : map) {
    const std::string& key = entry.first;
    size_t star = key.find('*');
    // A key without "*" could match only as a whole, which was tried above, and a key with two of
    // them is not a pattern.
    if (star == std::string::npos || key.find('*', star + 1) != std::string::npos) continue;
    std::string_view prefix(key.data(), star);
    std::string_view suffix(key.data() + star + 1, key.size() - star - 1);
    // The length test keeps prefix and suffix from sharing characters: `a*a` must not match `a`.
    // It also keeps the subtraction that cuts out the star from going below zero.
    if (name.size() < prefix.size() + suffix.size() || !starts_with(name, prefix) ||
        !ends_with(name, suffix)) {
      continue;
    }
    if (best == nullptr || prefix.size() > best_prefix) {
      best = &entry;
      best_prefix = prefix.size();
    }
  }
  if (best == nullptr) return std::nullopt;
  // The position of "*" in the key equals the length of the prefix, so it also marks where the
  // matched text starts in `name`.
  size_t star = best->first.find('*');
  size_t suffix = best->first.size() - star - 1;
  return PatternMatch{&best->second, std::string(name.substr(star, name.size() - star - suffix)),
                      false};
}

PathMap path_map_of(const JsonValue& v) {
  PathMap out;
  if (!v.is_object()) return out;
  for (const auto& [key, targets] : v.as_object()) {
    std::vector<std::string> list;
    if (targets.is_array()) {
      for (const JsonValue& t : targets.as_array())
        if (t.is_string()) list.push_back(t.as_string());
    }
    // A key whose value is not an array is kept with an empty list. It still matches names, which
    // matters where a match alone decides that no other place is tried.
    out.emplace_back(key, std::move(list));
  }
  return out;
}

// Longer than the step of any file-system clock (two seconds on FAT), in 100 ns units.
constexpr int64_t kSettleTime = 20'000'000;
// When this many files are kept, the next insertion empties the whole map first. Documents in use
// survive that, because their users hold shared pointers.
constexpr size_t kMaxKeptFiles = 65536;

// Counts 100 ns ticks since the system clock's epoch. The result is subtracted from a file's
// `mtime`, so both must use the same unit and epoch.
int64_t now_in_file_time_units() {
  using Units = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Units>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct TypesCache::Impl {
  struct Entry {
    fs::FileStamp stamp;
    std::shared_ptr<const JsonValue> doc;  // null: the text was not JSON
  };
  // Guards `files`. It is not held while a file is read and parsed, so two threads may parse the
  // same file at once; the later one then replaces an equal entry.
  std::mutex mutex;
  std::unordered_map<std::string, Entry> files;

  // The parsed file at `path` as `info` says it is now, read and parsed (by `parse`) when not
  // kept; nullopt when it cannot be read.
  template <class Parse>
  std::optional<std::shared_ptr<const JsonValue>> get(FileSystem& fs, const std::string& path,
                                                      const fs::FileInfo& info, Parse parse) {
    // The stamp comes from the `info` taken before the text is read. If the file changes in
    // between, the entry carries the older stamp and no longer fits at the next look, so the file
    // is read again.
    const fs::FileStamp stamp = fs::stamp_of(info);
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = files.find(path);
      // The pointer is copied while the lock is held, and that copy keeps the document alive if
      // another thread clears the map.
      if (it != files.end() && it->second.stamp == stamp) return it->second.doc;
    }
    std::string text;
    // A failed read gives nullopt, which differs from a null document: callers treat the first as
    // no file and the second as a file whose text did not parse.
    if (fs.read_file(path, text, nullptr) != fs::ReadStatus::Ok) return std::nullopt;
    std::shared_ptr<const JsonValue> doc = parse(text);
    // A file changed moments ago could change again without its time moving, and the stamp would
    // not show it. One written half a second ago is 5,000,000 units old, below the 20,000,000
    // needed, so its document is returned but not kept.
    if (now_in_file_time_units() - info.mtime >= kSettleTime) {
      std::lock_guard<std::mutex> lock(mutex);
      if (files.size() >= kMaxKeptFiles) files.clear();
      files[path] = Entry{stamp, doc};
    }
    return doc;
  }
};

TypesCache::TypesCache() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, since deleting it through the smart pointer needs the
// whole type.
TypesCache::~TypesCache() = default;

namespace {

// A package.json as one walk sees it. `json` is null when its text was not a JSON object or was
// too long; such a package still exists but has no fields.
struct PackageInfo {
  std::string dir;
  // Shared with the cache. The pointers that field() returns lead into this document, so they stay
  // valid as long as the PackageInfo does, whatever the cache drops.
  std::shared_ptr<const JsonValue> json;
  const JsonValue* field(std::string_view key) const { return json ? json->get(key) : nullptr; }
  // A field of another type than string reads as if it were absent.
  std::optional<std::string> text(std::string_view key) const {
    const JsonValue* v = field(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->as_string();
  }
  bool is_module() const { return text("type") == std::optional<std::string>("module"); }
};

struct Found {
  std::string path;
  // Borrowed from the walk's `packages_`, so a Found must not be used after its TypesWalk is gone.
  // Null means that no package has been assigned yet, or that there is none to report.
  const PackageInfo* package = nullptr;  // where the package id comes from
  std::string linked{};                  // the path as found, before links were followed
};

// Collects what a tsconfig and its bases say. read_tsconfig fills it from the furthest base up to
// the file itself, and the defaults here serve where none of them sets a value.
struct Settings {
  PathMap paths;
  std::string paths_base;
  // Separate from `paths` being empty, as the object may be present and have no keys.
  bool has_paths = false;
  std::optional<std::string> base_url;
  std::vector<std::string> root_dirs;
  // Must hold at least one entry, if only an empty one: try_extension makes one file name per
  // suffix and would look for nothing with an empty list.
  std::vector<std::string> suffixes{""};
  std::vector<std::string> custom_conditions;
  std::optional<bool> resolve_json;
  std::string module;  // `module`, in lower case; empty when no file sets it
};

// Whether JSON modules are looked for: as the project says, else TypeScript's default, on for
// bundler and for `module` node20 and nodenext (which moduleResolution nodenext implies).
bool reads_json(const Settings& settings, TypesMode mode) {
  // An explicit setting wins, then the mode, then `module`. In Node16 mode `module: nodenext`
  // turns JSON on, while in NodeNext mode `module: commonjs` turns it off, as the mode counts only
  // when `module` is not set.
  if (settings.resolve_json) return *settings.resolve_json;
  if (mode == TypesMode::Bundler) return true;
  if (settings.module.empty()) return mode == TypesMode::NodeNext;
  return settings.module == "node20" || settings.module == "nodenext";
}

// Carries one request through the lookup. run() sets the kinds of files and calls pass(), which
// goes through the sources in order; each of them ends in try_file() or package_json(), where the
// disk is asked and misses are recorded. `esm_` and `depth_` change during the walk and the
// packages it has read are remembered, so an instance belongs to one request on one thread.
class TypesWalk {
 public:
  TypesWalk(FileSystem& fs, TypesCache::Impl& kept, const TypesOptions& options, Settings settings)
      : fs_(fs), kept_(kept), options_(options), settings_(std::move(settings)) {
    // A version that is empty or cannot be read falls back to 5.9.0. It decides which
    // `typesVersions` ranges and `types@` conditions apply.
    ts_version_ = parse_version(options.typescript_version).value_or(Version{{5, 9, 0}, 2});
    // The order in this list has no effect: target() goes through the package's own keys and
    // merely asks whether each is present here.
    conditions_.emplace_back(options.import_mode ? "import" : "require");
    conditions_.emplace_back("types");
    if (options.mode != TypesMode::Bundler) conditions_.emplace_back("node");
    for (const std::string& c : settings_.custom_conditions) conditions_.push_back(c);
    // Set for ES module imports in the node modes. It turns off adding extensions and looking for
    // index files, so `./a` finds nothing where `./a.js` can.
    esm_ = options.mode != TypesMode::Bundler && options.import_mode;
  }

  std::optional<Found> run(std::string_view base_dir, std::string_view request, bool& external);

  // The files looked for without success, in order and with repeats; resolve_types moves it into
  // the answer whether or not something was found.
  std::vector<std::string> failed;
  // The package.json files that were read. Each appears once, as package_json() answers later
  // requests from memory.
  std::vector<std::string> affecting;

 private:
  using Loader = std::function<std::optional<Found>(unsigned, const std::string&, bool)>;

  std::optional<Found> pass(unsigned exts, std::string_view base_dir, std::string_view request,
                            bool& external);
  // With `only_record` the directory is already known to be missing: the name is listed as a
  // failed lookup without asking the disk. The flag is passed down from whoever checked the
  // directory.
  std::optional<Found> try_file(const std::string& path, bool only_record);
  std::optional<Found> try_extension(std::string_view base, std::string_view ext, bool only_record);
  std::optional<Found> try_adding(std::string_view candidate, unsigned exts,
                                  std::string_view original, bool only_record);
  std::optional<Found> from_file_exact(unsigned exts, const std::string& candidate,
                                       bool only_record);
  std::optional<Found> from_file(unsigned exts, const std::string& candidate, bool only_record);
  std::optional<Found> field_file(unsigned exts, const std::string& candidate, bool only_record);
  std::optional<Found> by_relative_name(unsigned exts, const std::string& candidate,
                                        bool only_record, bool consider_package_json);
  Loader field_loader(bool module_package);
  std::optional<Found> directory(unsigned exts, const std::string& candidate, bool only_record,
                                 const PackageInfo* pkg);
  std::optional<Found> with_paths(unsigned exts, std::string_view name, std::string_view base,
                                  const PathMap& map, const Loader& loader, bool only_record);
  std::optional<Found> package_entry(unsigned exts, const std::string& c, bool r,
                                     const PackageInfo* info, bool subpath);
  std::optional<Found> from_specific_node_modules(unsigned exts, std::string_view name,
                                                  const std::string& nm_dir, bool nm_exists);
  std::optional<Found> from_node_modules(unsigned exts, std::string_view base_dir,
                                         std::string_view name);
  std::optional<Found> walk_node_modules(unsigned exts, std::string_view base_dir,
                                         std::string_view name);
  std::optional<Found> from_exports(const PackageInfo& pkg, unsigned exts,
                                    std::string_view subpath);
  std::optional<Found> from_imports(unsigned exts, std::string_view name,
                                    std::string_view base_dir);
  std::optional<Found> from_self_name(unsigned exts, std::string_view name,
                                      std::string_view base_dir);
  std::optional<Found> from_field(const PackageInfo& pkg, const JsonValue& map, unsigned exts,
                                  std::string_view name, bool imports);
  std::optional<Found> string_target(const PackageInfo& pkg, const std::string& s, unsigned exts,
                                     std::string_view star, bool pattern, bool imports);
  std::optional<Found> target(const PackageInfo& pkg, const JsonValue& target, unsigned exts,
                              std::string_view star, bool pattern, bool imports, int depth);
  std::optional<Found> optional_settings(unsigned exts, std::string_view name,
                                         std::string_view base_dir);

  // Returns null when the directory has no package.json. Entries are not removed during the walk,
  // so a returned pointer stays good until the walk ends.
  const PackageInfo* package_json(const std::string& dir, bool only_record);
  const PackageInfo* package_scope(std::string_view dir);
  const PackageInfo* package_holding(std::string_view file);
  std::optional<PathMap> versions_of(const PackageInfo& pkg);
  bool dir_exists(std::string_view dir) { return fs_.is_dir(dir); }
  // Each time it is looked for, as the checker lists them.
  void note_failed(std::string path) { failed.push_back(std::move(path)); }
  bool condition_applies(std::string_view key) const;

  FileSystem& fs_;
  TypesCache::Impl& kept_;
  // Held by reference, so the caller's options must outlive the walk.
  const TypesOptions& options_;
  Settings settings_;
  Version ts_version_;
  std::vector<std::string> conditions_;
  bool esm_ = false;
  // How many imports targets that name a package are being followed at the moment. string_target
  // raises and lowers it around its nested pass().
  int depth_ = 0;
  // Keyed by the path of the package.json. A null value records that the file was looked for and
  // not found, so the disk is not asked twice.
  std::unordered_map<std::string, std::unique_ptr<PackageInfo>> packages_;
};

std::optional<Found> TypesWalk::try_file(const std::string& path, bool only_record) {
  if (!only_record && fs_.is_file(path)) return Found{path, nullptr};
  note_failed(path);
  return std::nullopt;
}

std::optional<Found> TypesWalk::try_extension(std::string_view base, std::string_view ext,
                                              bool only_record) {
  for (const std::string& suffix : settings_.suffixes) {
    std::string path(base);
    // The suffix goes between stem and extension: with suffixes `.ios` and the empty one, `/a/b`
    // and `.ts` give `/a/b.ios.ts`, then `/a/b.ts`.
    path.append(suffix).append(ext);
    if (std::optional<Found> f = try_file(path, only_record)) return f;
  }
  return std::nullopt;
}

// The files a candidate stands for, by the extension it was written with: each of a kind of
// file asked for, in TypeScript's order.
struct Try {
  unsigned kind;
  std::string_view ext;
};
// A name written with `.mjs` may be served by the source or declaration it was built from:
// `./a.mjs` tries `a.mts`, then `a.d.mts`, then the file itself.
constexpr std::array<Try, 3> kModuleTries{{{kTs, ".mts"}, {kDecl, ".d.mts"}, {kJs, ".mjs"}}};
constexpr std::array<Try, 3> kCommonTries{{{kTs, ".cts"}, {kDecl, ".d.cts"}, {kJs, ".cjs"}}};
constexpr std::array<Try, 2> kJsonTries{{{kDecl, ".d.json.ts"}, {kJson, ".json"}}};
// Differs from the plain list in order alone: the JSX forms come first for names written with
// `.tsx` or `.jsx`.
constexpr std::array<Try, 5> kJsxTries{
    {{kTs, ".tsx"}, {kTs, ".ts"}, {kDecl, ".d.ts"}, {kJs, ".jsx"}, {kJs, ".js"}}};
constexpr std::array<Try, 5> kPlainTries{
    {{kTs, ".ts"}, {kTs, ".tsx"}, {kDecl, ".d.ts"}, {kJs, ".js"}, {kJs, ".jsx"}}};

// Picks the list by the extension that was taken off the name, empty for none. An empty result
// marks an extension without a list, which try_adding handles by itself.
std::span<const Try> tries_for(std::string_view original) {
  if (original == ".mjs" || original == ".mts" || original == ".d.mts") return kModuleTries;
  if (original == ".cjs" || original == ".cts" || original == ".d.cts") return kCommonTries;
  if (original == ".json") return kJsonTries;
  if (original == ".tsx" || original == ".jsx") return kJsxTries;
  if (original == ".ts" || original == ".d.ts" || original == ".js" || original.empty())
    return kPlainTries;
  return {};
}

std::optional<Found> TypesWalk::try_adding(std::string_view candidate, unsigned exts,
                                           std::string_view original, bool only_record) {
  std::span<const Try> tries = tries_for(original);
  if (!tries.empty()) {
    for (const Try& t : tries) {
      // Skips kinds not asked for in this round. For `./a.js` with TypeScript and declarations
      // only, `a.ts`, `a.tsx` and `a.d.ts` are tried and `a.js` is left for another round.
      if ((exts & t.kind) == 0) continue;
      if (std::optional<Found> f = try_extension(candidate, t.ext, only_record)) return f;
    }
    return std::nullopt;
  }
  // Any other extension: its declaration file `x.d.css.ts`.
  std::string full(candidate);
  full.append(original);
  // `style.css` arrives as the stem `style` and `.css`, and leads to `style.d.css.ts`. This needs
  // declarations to be asked for, and a name that is a declaration file already gets no second
  // one.
  if ((exts & kDecl) == 0 || is_declaration_name(full)) return std::nullopt;
  std::string dts(".d");
  dts.append(original).append(".ts");
  return try_extension(candidate, dts, only_record);
}

// A candidate written with an extension: that extension's files, nothing added.
std::optional<Found> TypesWalk::from_file_exact(unsigned exts, const std::string& candidate,
                                                bool only_record) {
  // Only the last component counts, so the dot in `/a/v1.2/x` is not taken for the start of an
  // extension.
  std::string_view name = base_name(candidate);
  if (name.find('.') == std::string_view::npos) return std::nullopt;
  std::string_view ext = extension_of(candidate);
  // An unknown extension starts at the last dot of the name: `.css` for `theme.dark.css`.
  if (ext.empty()) ext = name.substr(name.rfind('.'));
  std::string_view stem(candidate.data(), candidate.size() - ext.size());
  return try_adding(stem, exts, ext, only_record);
}

std::optional<Found> TypesWalk::from_file(unsigned exts, const std::string& candidate,
                                          bool only_record) {
  // The written extension is read first, then extensions are added to the whole name: `./a.js`
  // tries `a.ts` and the others of its list before `a.js.ts`. With `esm_` set the second step is
  // left out.
  if (std::optional<Found> f = from_file_exact(exts, candidate, only_record)) return f;
  if (!esm_) return try_adding(candidate, exts, "", only_record);
  return std::nullopt;
}

// A path a package.json field names: the file itself when its extension is one asked for.
std::optional<Found> TypesWalk::field_file(unsigned exts, const std::string& candidate,
                                           bool only_record) {
  // A field that names a `.ts` or `.d.ts` file means that very file, so module suffixes are not
  // applied. Other names go through from_file_exact, where `./index.js` can lead to `index.ts` or
  // `index.d.ts`.
  if (((exts & kTs) && is_ts_implementation(candidate)) ||
      ((exts & kDecl) && is_declaration_name(candidate))) {
    return try_file(candidate, only_record);
  }
  return from_file_exact(exts, candidate, only_record);
}

std::optional<Found> TypesWalk::by_relative_name(unsigned exts, const std::string& candidate,
                                                 bool only_record, bool consider_package_json) {
  // A candidate that ends in a slash can be only a directory, so the file lookup is passed over.
  if (!candidate.empty() && candidate.back() != '/') {
    // If the parent directory is missing, none of the names below it can exist; they are recorded
    // without a disk check for each.
    bool r = only_record || !dir_exists(dir_name(candidate));
    if (std::optional<Found> f = from_file(exts, candidate, r)) {
      if (consider_package_json) f->package = package_holding(f->path);
      return f;
    }
  }
  bool r = only_record || !dir_exists(candidate);
  // An ES module import does not open directories, so there is neither a package.json nor an index
  // file to look for.
  if (esm_) return std::nullopt;
  const PackageInfo* pkg = consider_package_json ? package_json(candidate, r) : nullptr;
  std::optional<Found> f = directory(exts, candidate, r, pkg);
  if (f && pkg != nullptr && f->package == nullptr) f->package = pkg;
  return f;
}

// The package in node_modules a file lies in, for its id; null outside node_modules.
const PackageInfo* TypesWalk::package_holding(std::string_view file) {
  // The last node_modules is the one that counts, as packages may be nested in others.
  size_t nm = file.rfind("/node_modules/");
  if (nm == std::string_view::npos) return nullptr;
  size_t start = nm + std::string_view("/node_modules/").size();
  size_t slash = file.find('/', start);
  // A scoped name has two components. In `/p/node_modules/@s/n/lib/a.ts` the first slash found
  // follows `@s`, and the second search gives the package directory `/p/node_modules/@s/n`.
  if (slash != std::string_view::npos && file[start] == '@') slash = file.find('/', slash + 1);
  if (slash == std::string_view::npos) return nullptr;
  return package_json(std::string(file.substr(0, slash)), false);
}

std::optional<PathMap> TypesWalk::versions_of(const PackageInfo& pkg) {
  const JsonValue* tv = pkg.field("typesVersions");
  if (tv == nullptr || !tv->is_object()) return std::nullopt;
  for (const auto& [range, map] : tv->as_object()) {
    if (!map.is_object()) continue;
    // The first range that holds decides, even when its map has no entry for the wanted name;
    // ranges after it are not looked at.
    if (range_holds(range, ts_version_)) return path_map_of(map);
  }
  return std::nullopt;
}

// The file a package.json names for a directory: `typings`, `types`, then `main`.
std::optional<std::string> package_file_of(const PackageInfo& pkg, unsigned exts,
                                           const std::string& candidate) {
  auto field = [&](std::string_view key) -> std::optional<std::string> {
    std::optional<std::string> v = pkg.text(key);
    // An empty string is treated as a missing field, so the next field gets its turn.
    if (!v || v->empty()) return std::nullopt;
    return combine(candidate, *v);
  };
  std::optional<std::string> file;
  if (exts & kDecl) file = field("typings");
  if (!file && (exts & kDecl)) file = field("types");
  // `main` serves the TypeScript round as well: `./lib/index.js` leads through its extension to
  // `lib/index.ts` or `lib/index.d.ts`. `typings` and `types` are ignored when declarations are
  // not asked for.
  if (!file) file = field("main");
  return file;
}

// How a path a package.json field names is looked up: as written, then as a file or directory
// of its own, extensions added unless the package is an ES module one.
TypesWalk::Loader TypesWalk::field_loader(bool module_package) {
  return [this, module_package](unsigned e, const std::string& c, bool r) -> std::optional<Found> {
    if (std::optional<Found> f = field_file(e, c, r)) return f;
    // A lookup for declarations alone, as made in @types, may also take TypeScript sources once a
    // field has named the path.
    unsigned expanded = e == kDecl ? (kTs | kDecl) : e;
    bool saved = esm_;
    // The package's own type decides here, not the importer's: a package that is not an ES module
    // one gets extensions and index files even for an ES module import. `esm_` must be put back
    // afterwards, since the rest of the walk reads it.
    if (!module_package) esm_ = false;
    // No package.json is read for the named path, so a field that points to a directory cannot
    // lead on to the fields of another package.
    std::optional<Found> f = by_relative_name(expanded, c, r, false);
    esm_ = saved;
    return f;
  };
}

std::optional<Found> TypesWalk::directory(unsigned exts, const std::string& candidate,
                                          bool only_record, const PackageInfo* pkg) {
  std::optional<PathMap> versions;
  std::optional<std::string> package_file;
  if (pkg != nullptr) {
    versions = versions_of(*pkg);
    package_file = package_file_of(*pkg, exts, candidate);
  }
  Loader loader = field_loader(pkg != nullptr && pkg->is_module());
  // A `main` or `types` path that leaves the directory is not mapped by `typesVersions`, whose
  // keys are relative to it.
  const bool inside = package_file && contains_path(candidate, *package_file);
  // What typesVersions maps is looked for where it maps it only.
  if (versions && inside) {
    std::string name = relative_below(candidate, *package_file);
    if (match_paths(*versions, name))
      return with_paths(exts, name, candidate, *versions, loader, only_record);
  }
  if (package_file) {
    bool r = only_record || !dir_exists(dir_name(*package_file));
    if (std::optional<Found> f = loader(exts, *package_file, r)) return f;
  }
  // Reached when no field names a file, or when the named one was neither mapped nor found. The
  // directory's index then goes through `typesVersions` under the name `index`.
  if (versions && (!package_file || inside) && match_paths(*versions, "index")) {
    return with_paths(exts, "index", candidate, *versions, loader, only_record);
  }
  if (esm_) return std::nullopt;
  return from_file(exts, combine(candidate, "index"), only_record || !dir_exists(candidate));
}

std::optional<Found> TypesWalk::with_paths(unsigned exts, std::string_view name,
                                           std::string_view base, const PathMap& map,
                                           const Loader& loader, bool only_record) {
  std::optional<PatternMatch> m = match_paths(map, name);
  if (!m) return std::nullopt;
  // Targets are tried in the order written, and the first that leads to a file ends the search.
  for (const std::string& t : *m->targets) {
    std::string path = t;
    size_t star = path.find('*');
    if (!m->exact && star != std::string::npos) path.replace(star, 1, m->star);
    std::string candidate = combine(base, path);
    // A target written with a known extension is first tried as that exact file, without suffixes
    // and whatever `exts` asks for. After that it goes through the loader like the others.
    if (!extension_of(t).empty()) {
      if (std::optional<Found> f = try_file(candidate, only_record)) return f;
    }
    bool r = only_record || !dir_exists(dir_name(candidate));
    if (std::optional<Found> f = loader(exts, candidate, r)) return f;
  }
  return std::nullopt;
}

const PackageInfo* TypesWalk::package_json(const std::string& dir, bool only_record) {
  // Reads each package.json at most once per walk, so the walk sees one state of it throughout.
  std::string file = combine(dir, "package.json");
  auto it = packages_.find(file);
  if (it != packages_.end()) {
    // Looked for again: listed again, as the checker lists it.
    if (it->second == nullptr) note_failed(file);
    return it->second.get();
  }
  // Not stored in `packages_`: nothing was checked on disk, so a later call without `only_record`
  // can still read the file.
  if (only_record) {
    note_failed(file);
    return nullptr;
  }
  std::unique_ptr<PackageInfo> info;
  fs::FileInfo stat = fs_.stat(file);
  std::optional<std::shared_ptr<const JsonValue>> doc;
  if (stat.is_file()) {
    doc = kept_.get(fs_, file, stat, [](std::string_view text) -> std::shared_ptr<const JsonValue> {
      if (text.size() > kMaxPackageJson) return nullptr;
      std::optional<JsonValue> parsed = parse_json(text);
      if (!parsed || !parsed->is_object()) return nullptr;
      return std::make_shared<const JsonValue>(std::move(*parsed));
    });
  }
  // `doc` may hold a null pointer here, which means that the file was read but did not parse.
  if (doc) {
    // A package.json that is not JSON counts as an empty one, as for the checker.
    info = std::make_unique<PackageInfo>();
    info->dir = normalize_path(dir);
    info->json = std::move(*doc);
    affecting.push_back(file);
  } else {
    note_failed(file);
  }
  // Taken before the owning pointer moves into the map; the object itself does not move, so the
  // address stays right.
  const PackageInfo* out = info.get();
  packages_.emplace(file, std::move(info));
  return out;
}

// Finds the nearest package.json from `dir` upwards. That one decides, even when it lacks the
// field the caller wants: from_imports and from_self_name do not go on to the next.
const PackageInfo* TypesWalk::package_scope(std::string_view dir) {
  std::string at = normalize_path(dir);
  // The loop normally ends at the root, where parent_path has nothing further to give; the count
  // is an upper bound on the climb.
  for (int i = 0; i < 4096; ++i) {
    if (base_name(at) != "node_modules") {
      if (const PackageInfo* p = package_json(at, false)) return p;
    }
    std::optional<std::string_view> parent = parent_path(at);
    if (!parent || *parent == at) break;
    // `*parent` is a view into `at`, so it is copied to a new string before `at` is overwritten.
    at = std::string(*parent);
  }
  return nullptr;
}

bool TypesWalk::condition_applies(std::string_view key) const {
  if (key == "default") return true;
  for (const std::string& c : conditions_)
    if (c == key) return true;
  // `types@>=5.0`: the types condition for the TypeScript versions in range.
  if (starts_with(key, "types@")) return range_holds(key.substr(6), ts_version_);
  return false;
}

// A target with what "*" stood for put in place (a pattern's), or appended (a folder's).
std::string substituted(const std::string& target, std::string_view star, bool pattern) {
  std::string out = target;
  if (!pattern) return out.append(star);
  for (size_t at = out.find('*'); at != std::string::npos; at = out.find('*', at + star.size()))
    out.replace(at, 1, star);
  return out;
}

// Whether a `./` target stays a path inside its package: no `.`, `..` or node_modules segment.
bool usable_target(std::string_view rest) {
  size_t i = 0;
  // Compares whole segments, so `..` is refused while `..a` is accepted. Empty segments pass.
  while (i <= rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view seg = rest.substr(i, j - i);
    if (seg == ".." || seg == "." || seg == "node_modules") return false;
    i = j + 1;
  }
  return true;
}

std::optional<Found> TypesWalk::string_target(const PackageInfo& pkg, const std::string& s,
                                              unsigned exts, std::string_view star, bool pattern,
                                              bool imports) {
  // Exports targets must start with `./`. Imports may also name a package, which excludes parent
  // paths, rooted paths and anything with a colon.
  if (!starts_with(s, "./")) {
    // An imports target may name a package, looked up from the package's directory.
    if (!imports || starts_with(s, "../") || starts_with(s, "/") ||
        s.find(':') != std::string::npos || depth_ >= kMaxDepth) {
      return std::nullopt;
    }
    ++depth_;
    bool external = false;
    // Starts a whole new lookup from the package's directory, for the same kinds of files.
    // `depth_` ends a chain of imports that keep leading back to each other.
    std::optional<Found> f = pass(exts, pkg.dir + "/", substituted(s, star, pattern), external);
    --depth_;
    return f;
  }
  if (!usable_target(std::string_view(s).substr(2))) return std::nullopt;
  // Extensions are not added to an exports or imports target: it must name its file, though a
  // `.js` name may still lead to the source or declaration beside it.
  std::optional<Found> f = field_file(exts, combine(pkg.dir, substituted(s, star, pattern)), false);
  if (f) f->package = &pkg;
  return f;
}

// Follows a value down to a string: arrays give their first entry that leads to a file, and
// objects the first applying condition that does. A condition that applies but leads to no file
// does not end the search. Null, numbers and booleans give nothing.
std::optional<Found> TypesWalk::target(const PackageInfo& pkg, const JsonValue& t, unsigned exts,
                                       std::string_view star, bool pattern, bool imports,
                                       int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (t.is_string()) return string_target(pkg, t.as_string(), exts, star, pattern, imports);
  if (t.is_array()) {
    for (const JsonValue& each : t.as_array()) {
      if (std::optional<Found> f = target(pkg, each, exts, star, pattern, imports, depth + 1))
        return f;
    }
    return std::nullopt;
  }
  if (!t.is_object()) return std::nullopt;
  for (const auto& [key, sub] : t.as_object()) {
    if (!condition_applies(key)) continue;
    if (std::optional<Found> f = target(pkg, sub, exts, star, pattern, imports, depth + 1))
      return f;
  }
  return std::nullopt;
}

// Borrows from both inputs: `value` points into the package's JSON and `star` into the name that
// was looked up, so both must outlive it.
struct KeyMatch {
  const JsonValue* value;
  std::string_view star;  // what "*" (or a folder key's rest) stands for
  bool pattern;
};

// Whether `key` sorts before `best` among the keys a name matches: the longer text before "*"
// (a folder key counts whole), then the longer key.
bool better_key(const std::string& key, const std::string* best) {
  if (best == nullptr) return true;
  size_t a = key.find('*');
  size_t b = best->find('*');
  size_t base_a = a == std::string::npos ? key.size() : a + 1;
  size_t base_b = b == std::string::npos ? best->size() : b + 1;
  if (base_a != base_b) return base_a > base_b;
  return key.size() > best->size();
}

// The entry of an exports or imports map a name selects: its own key, else the best pattern or
// folder key.
std::optional<KeyMatch> match_field_key(const JsonObject& obj, std::string_view name) {
  if (name.empty()) return std::nullopt;
  // A name with "*" or a closing slash must not pick a key by being equal to it, since such keys
  // are patterns and folders.
  if (name.back() != '/' && name.find('*') == std::string_view::npos) {
    if (const JsonValue* exact = obj.find(name)) return KeyMatch{exact, {}, false};
  }
  const std::string* best = nullptr;
  KeyMatch found{nullptr, {}, false};
  for (const auto& [key, value] : obj) {
    size_t star = key.find('*');
    if (star == std::string::npos) {
      if (!key.empty() && key.back() == '/' && starts_with(name, key) && better_key(key, best)) {
        best = &key;
        // The rest of the name is appended to the folder's target later, as `pattern` is false.
        found = KeyMatch{&value, name.substr(key.size()), false};
      }
      continue;
    }
    if (key.find('*', star + 1) != std::string::npos) continue;
    std::string_view prefix(key.data(), star);
    std::string_view suffix(key.data() + star + 1, key.size() - star - 1);
    if (name.size() >= prefix.size() + suffix.size() && starts_with(name, prefix) &&
        ends_with(name, suffix) && better_key(key, best)) {
      best = &key;
      found = KeyMatch{
          &value, name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), true};
    }
  }
  if (best == nullptr) return std::nullopt;
  return found;
}

std::optional<Found> TypesWalk::from_field(const PackageInfo& pkg, const JsonValue& map,
                                           unsigned exts, std::string_view name, bool imports) {
  if (!map.is_object()) return std::nullopt;
  std::optional<KeyMatch> m = match_field_key(map.as_object(), name);
  if (!m) return std::nullopt;
  return target(pkg, *m->value, exts, m->star, m->pattern, imports, 0);
}

std::optional<Found> TypesWalk::from_exports(const PackageInfo& pkg, unsigned exts,
                                             std::string_view subpath) {
  const JsonValue* exports = pkg.field("exports");
  // A null `exports` is treated like a missing one; callers go on with the package's other fields
  // in that case.
  if (exports == nullptr || exports->is_null()) return std::nullopt;
  bool dotted = false;
  if (exports->is_object()) {
    for (const auto& member : exports->as_object()) {
      if (starts_with(member.first, ".")) dotted = true;
    }
  }
  // Without a key starting with a dot, the whole value (a string, an array or a set of conditions)
  // describes the package's main entry, so no subpath can match.
  if (!dotted) {
    if (subpath != ".") return std::nullopt;
    return target(pkg, *exports, exts, "", false, false, 0);
  }
  return from_field(pkg, *exports, exts, subpath, false);
}

std::optional<Found> TypesWalk::from_imports(unsigned exts, std::string_view name,
                                             std::string_view base_dir) {
  if (name == "#" || starts_with(name, "#/")) return std::nullopt;
  // The nearest package.json alone is asked. When this finds nothing, pass() goes on to the
  // package's own name and then node_modules.
  const PackageInfo* scope = package_scope(base_dir);
  if (scope == nullptr) return std::nullopt;
  const JsonValue* imports = scope->field("imports");
  if (imports == nullptr) return std::nullopt;
  return from_field(*scope, *imports, exts, name, true);
}

std::optional<Found> TypesWalk::from_self_name(unsigned exts, std::string_view name,
                                               std::string_view base_dir) {
  const PackageInfo* scope = package_scope(base_dir);
  // A package can be reached by its own name only if it has `exports`.
  if (scope == nullptr || scope->field("exports") == nullptr) return std::nullopt;
  std::optional<std::string> own = scope->text("name");
  if (!own || own->empty()) return std::nullopt;
  // The next character must be a slash, so package `app` takes `app/x` but not `apple`. Reading it
  // is in range, as a name that starts with `own` but differs from it is longer.
  if (name != *own && !(starts_with(name, *own) && name[own->size()] == '/')) return std::nullopt;
  // Path components: `app/` names the package itself.
  std::string_view rest = name.substr(own->size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // Exports keys start with a dot: `app` gives `.` and `app/utils/` gives `./utils`.
  std::string subpath = rest.empty() ? std::string(".") : "./" + std::string(rest);
  return from_exports(*scope, exts, subpath);
}

// `@scope/name/sub` → (`@scope/name`, `sub`); `name` → (`name`, ``).
std::pair<std::string_view, std::string_view> split_package_name(std::string_view name) {
  size_t cut = name.find('/');
  // For a scoped name the first slash belongs to the package name, so the cut is at the second
  // one.
  if (!name.empty() && name[0] == '@' && cut != std::string_view::npos)
    cut = name.find('/', cut + 1);
  if (cut == std::string_view::npos) return {name, {}};
  return {name.substr(0, cut), name.substr(cut + 1)};
}

// A package's file or directory in node_modules, its id from `info`. The package's fields serve
// its own directory only, not a subpath's; an ES module import of a package without `main` or
// `exports` takes its index.js still.
std::optional<Found> TypesWalk::package_entry(unsigned exts, const std::string& c, bool r,
                                              const PackageInfo* info, bool subpath) {
  std::optional<Found> f;
  // An ES module import of the package itself does not try a file such as `lib.d.ts` beside the
  // directory; a subpath does, and must be written with its extension.
  if (subpath || !esm_) f = from_file(exts, c, r);
  // Both paths are normalized, so plain comparison tells whether `c` is the package's own
  // directory.
  if (!f) f = directory(exts, c, r, info != nullptr && info->dir == c ? info : nullptr);
  if (!f && !subpath && info != nullptr && esm_) {
    const JsonValue* ex = info->field("exports");
    // The name is written with `.js` because from_file adds no extensions while `esm_` is set. Its
    // list still puts `index.ts` and `index.d.ts` before `index.js`.
    if (ex == nullptr || ex->is_null()) f = from_file(exts, combine(c, "index.js"), r);
  }
  if (f && f->package == nullptr) f->package = info;
  return f;
}

std::optional<Found> TypesWalk::from_specific_node_modules(unsigned exts, std::string_view name,
                                                           const std::string& nm_dir,
                                                           bool nm_exists) {
  std::string candidate = combine(nm_dir, name);
  auto [package_name, rest] = split_package_name(name);
  std::string package_dir = combine(nm_dir, package_name);
  // When node_modules itself is missing, the same names are gone through and recorded, with no
  // disk checks for the files.
  const bool r = !nm_exists;

  // For `lib/sub` this looks for a package.json in `sub` first; the one of `lib` is loaded below.
  const PackageInfo* info = package_json(candidate, r);
  if (!rest.empty() && info != nullptr) {
    // A subpath with a package.json of its own, in a package without exports.
    const PackageInfo* root = package_json(package_dir, r);
    if (root == nullptr || root->field("exports") == nullptr) {
      // A plain file is preferred to the directory here, and it is returned without a package, so
      // the answer carries no package id for it.
      if (std::optional<Found> f = from_file(exts, candidate, r)) return Found{f->path, nullptr};
      std::optional<Found> f = directory(exts, candidate, r, info);
      if (f && f->package == nullptr) f->package = info;
      return f;
    }
  }
  // From here on a subpath is judged by the package's root package.json, which holds the `exports`
  // and `typesVersions` that apply to it.
  if (!rest.empty()) info = package_json(package_dir, r);
  const JsonValue* exports = info != nullptr ? info->field("exports") : nullptr;
  if (exports != nullptr && !exports->is_null()) {
    std::string subpath = rest.empty() ? std::string(".") : "./" + std::string(rest);
    // With `exports` present its answer is final in this node_modules: a subpath it does not list
    // is not looked for as a file.
    return from_exports(*info, exts, subpath);
  }
  const bool subpath = !rest.empty();
  Loader loader = [this, info, subpath](unsigned e, const std::string& c, bool rec) {
    return package_entry(e, c, rec, info, subpath);
  };
  // Asked for subpaths alone; for the package itself directory() applies `typesVersions` to the
  // file its fields name.
  std::optional<PathMap> versions = subpath && info != nullptr ? versions_of(*info) : std::nullopt;
  // A subpath typesVersions maps is looked for where it maps it only.
  if (versions && match_paths(*versions, rest)) {
    return with_paths(exts, rest, package_dir, *versions, loader, r);
  }
  return loader(exts, candidate, r);
}

std::string types_package_name(std::string_view name) {
  if (!name.empty() && name[0] == '@') {
    size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
      // `@scope/name/sub` becomes `scope__name/sub`, the way @types names packages that have a
      // scope.
      std::string out(name.substr(1, slash - 1));
      out.append("__").append(name.substr(slash + 1));
      return out;
    }
  }
  return std::string(name);
}

// TypeScript sources and declarations are looked for in every node_modules up the tree before
// JavaScript is looked for in any.
std::optional<Found> TypesWalk::from_node_modules(unsigned exts, std::string_view base_dir,
                                                  std::string_view name) {
  // A name with a scheme (`node:fs`) is no package: an ambient declaration may serve it.
  if (name.find(':') != std::string_view::npos) return std::nullopt;
  // With everything asked for, the mask 15 splits into 5 (sources and declarations) and 10
  // (JavaScript and JSON), each with a climb of its own. A typed package higher up thus wins over
  // an untyped one close by.
  if (unsigned first = exts & (kTs | kDecl)) {
    if (std::optional<Found> f = walk_node_modules(first, base_dir, name)) return f;
  }
  if (unsigned second = exts & ~(kTs | kDecl)) return walk_node_modules(second, base_dir, name);
  return std::nullopt;
}

std::optional<Found> TypesWalk::walk_node_modules(unsigned exts, std::string_view base_dir,
                                                  std::string_view name) {
  std::string at = normalize_path(base_dir);
  for (int i = 0; i < 4096; ++i) {
    // A directory named node_modules is not searched for another node_modules directly inside it.
    if (base_name(at) != "node_modules") {
      std::string nm = combine(at, "node_modules");
      bool nm_exists = dir_exists(nm);
      // Called even when the directory is missing, so that the names it would have held are listed
      // as failed.
      if (std::optional<Found> f = from_specific_node_modules(exts, name, nm, nm_exists)) return f;
      if (exts & kDecl) {
        std::string at_types = combine(nm, "@types");
        bool types_exists = nm_exists && dir_exists(at_types);
        // At each level the package itself comes before its @types counterpart, and both before
        // the parent directory. The mask is cut to declarations, so this step is skipped in the
        // JavaScript climb.
        if (std::optional<Found> f = from_specific_node_modules(kDecl, types_package_name(name),
                                                                at_types, types_exists)) {
          return f;
        }
      }
    }
    std::optional<std::string_view> parent = parent_path(at);
    if (!parent || *parent == at) break;
    at = std::string(*parent);
  }
  return std::nullopt;
}

bool path_is_relative(std::string_view name) {
  return name == "." || name == ".." || starts_with(name, "./") || starts_with(name, "../");
}
bool is_rooted(std::string_view name) {
  return starts_with(name, "/") ||
         (name.size() >= 3 && name[1] == ':' && (name[2] == '/' || name[2] == '\\'));
}

std::optional<Found> TypesWalk::optional_settings(unsigned exts, std::string_view name,
                                                  std::string_view base_dir) {
  Loader loader = [this](unsigned e, const std::string& c, bool r) {
    return by_relative_name(e, c, r, true);
  };
  // `paths` may match any name that is not relative, rooted ones included, while `baseUrl` below
  // leaves rooted names alone.
  if (settings_.has_paths && !path_is_relative(name)) {
    if (std::optional<Found> f =
            with_paths(exts, name, settings_.paths_base, settings_.paths, loader, false))
      return f;
  }
  if (!path_is_relative(name) && !is_rooted(name)) {
    if (!settings_.base_url) return std::nullopt;
    std::string candidate = combine(*settings_.base_url, name);
    return loader(exts, candidate, !dir_exists(dir_name(candidate)));
  }
  if (settings_.root_dirs.empty()) return std::nullopt;
  // With the roots `/p/src` and `/p/gen`, `./t` from `/p/src/views` gives `/p/src/views/t`. Its
  // rest below the first root is `views/t`, so `/p/gen/views/t` is tried next.
  std::string candidate = combine(base_dir, name);
  const std::string* matched = nullptr;
  std::string matched_prefix;
  for (const std::string& root : settings_.root_dirs) {
    std::string prefix = normalize_path(root);
    // The closing slash makes the prefix test respect whole components: `/p/src2/a` is not below
    // `/p/src`.
    if (prefix.back() != '/') prefix.push_back('/');
    if (starts_with(candidate, prefix) &&
        (matched == nullptr || matched_prefix.size() < prefix.size())) {
      matched = &root;
      matched_prefix = prefix;
    }
  }
  if (matched == nullptr) return std::nullopt;
  std::string suffix = candidate.substr(matched_prefix.size());
  // The place the importer's name really points to comes before the other roots.
  if (std::optional<Found> f = loader(exts, candidate, !dir_exists(base_dir))) return f;
  for (const std::string& root : settings_.root_dirs) {
    // Compares addresses, as `matched` points into the same list; the root's own candidate was
    // tried just above.
    if (&root == matched) continue;
    std::string c = combine(root, suffix);
    if (std::optional<Found> f = loader(exts, c, !dir_exists(dir_name(c)))) return f;
  }
  return std::nullopt;
}

// Tries the project's settings, then either the package lookups for a bare name or the plain path
// for a relative or rooted one. string_target enters it again for imports that name a package, so
// it must not rely on being at the outermost level. `external` is written only when a file is
// found.
std::optional<Found> TypesWalk::pass(unsigned exts, std::string_view base_dir,
                                     std::string_view request, bool& external) {
  if (std::optional<Found> f = optional_settings(exts, request, base_dir)) {
    external = f->path.find("/node_modules/") != std::string::npos;
    return f;
  }
  if (!path_is_relative(request) && !is_rooted(request)) {
    std::optional<Found> f;
    if (starts_with(request, "#")) f = from_imports(exts, request, base_dir);
    // Also reached by a `#` name that `imports` did not resolve.
    if (!f) f = from_self_name(exts, request, base_dir);
    if (f) {
      external = false;
      return f;
    }
    f = from_node_modules(exts, base_dir, request);
    if (f) {
      external = true;
      // What the checker reads is the file itself, through any links.
      if (std::optional<std::string> real = fs_.real_path(f->path)) {
        // The path under node_modules is kept, since the package's directory is known by that path
        // and the package id is worked out from it.
        f->linked = std::move(f->path);
        f->path = *real;
      }
    }
    return f;
  }
  std::string candidate = combine(base_dir, request);
  // These forms can mean only a directory. The added slash tells by_relative_name so; without it,
  // `..` from `/p/src` would first try files such as `/p.ts`.
  if (!request.empty() && (request.back() == '/' || ends_with(request, "/.") ||
                           ends_with(request, "/..") || request == "." || request == "..")) {
    if (candidate.back() != '/') candidate.push_back('/');
  }
  std::optional<Found> f = by_relative_name(exts, candidate, false, true);
  if (f) external = f->path.find("/node_modules/") != std::string::npos;
  return f;
}

std::optional<Found> TypesWalk::run(std::string_view base_dir, std::string_view request,
                                    bool& external) {
  // The mask is 1 + 4 + 2 = 7, or 15 when JSON modules are read too.
  return pass(kTs | kDecl | kJs | (reads_json(settings_, options_.mode) ? kJson : 0), base_dir,
              request, external);
}

// The strings of a string or an array value, others left out.
std::vector<std::string> strings_of(const JsonValue* v) {
  std::vector<std::string> out;
  if (v == nullptr) return out;
  // Lets `extends` be one name or a list; in the other fields a missing or mistyped value gives an
  // empty list.
  if (v->is_string()) out.push_back(v->as_string());
  if (!v->is_array()) return out;
  for (const JsonValue& e : v->as_array())
    if (e.is_string()) out.push_back(e.as_string());
  return out;
}

// The file an `extends` entry names: a path (`.json` added where the file is not there as
// written), or a package's config in node_modules up the tree.
Result<std::string> base_config(FileSystem& fs, const std::string& dir, const std::string& base,
                                const std::string& file) {
  if (path_is_relative(base) || is_rooted(base)) {
    std::string target = combine(dir, base);
    if (!fs.is_file(target) && !ends_with(target, ".json")) target += ".json";
    // Whether the file exists is left to read_tsconfig, which then reports the name it could not
    // read.
    return target;
  }
  std::string at = dir;
  for (int i = 0; i < 4096; ++i) {
    std::string c = combine(combine(at, "node_modules"), base);
    // At each level the name is tried as written, then with `.json`, then as a directory with a
    // `tsconfig.json`, before going up to the parent.
    for (const std::string& t : {c, c + ".json", combine(c, "tsconfig.json")}) {
      if (fs.is_file(t)) return t;
    }
    std::optional<std::string_view> parent = parent_path(at);
    if (!parent || *parent == at) break;
    at = std::string(*parent);
  }
  std::string message = "cannot find the base ";
  message.append(base).append(" of ").append(file);
  return Error{ErrorKind::InvalidTsconfig, std::move(message)};
}

// A file's compilerOptions over what the files it extends set; paths count from its directory.
void apply_compiler_options(const JsonValue& co, const std::string& dir, Settings& out) {
  // An option of the wrong type is passed over and the inherited value stays. Paths are made
  // absolute here, because `dir` differs from file to file in the chain.
  if (const JsonValue* v = co.get("baseUrl"); v != nullptr && v->is_string()) {
    out.base_url = combine(dir, v->as_string());
  }
  if (const JsonValue* v = co.get("paths"); v != nullptr && v->is_object()) {
    // Replaces an inherited map as a whole, keys are not merged, and the base moves with it to
    // this file's directory.
    out.paths = path_map_of(*v);
    out.has_paths = true;
    out.paths_base = dir;
  }
  if (const JsonValue* v = co.get("rootDirs"); v != nullptr && v->is_array()) {
    out.root_dirs.clear();
    for (const std::string& e : strings_of(v)) out.root_dirs.push_back(combine(dir, e));
  }
  if (const JsonValue* v = co.get("moduleSuffixes"); v != nullptr && v->is_array()) {
    out.suffixes = strings_of(v);
    // An empty list would leave try_extension without names to try, so it is turned back into the
    // one empty suffix.
    if (out.suffixes.empty()) out.suffixes.emplace_back();
  }
  if (const JsonValue* v = co.get("customConditions"); v != nullptr && v->is_array()) {
    out.custom_conditions = strings_of(v);
  }
  if (const JsonValue* v = co.get("resolveJsonModule"); v != nullptr && v->is_bool()) {
    out.resolve_json = v->as_bool();
  }
  if (const JsonValue* v = co.get("module"); v != nullptr && v->is_string()) {
    out.module = v->as_string();
    for (char& c : out.module) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
}

// The tsconfig chain's settings: each file's own, over the files it extends.
// Why a tsconfig file is no JSON with comments, as the reader says it.
Error tsconfig_error(FileSystem& fs, const std::string& file) {
  std::string text;
  std::string message = "cannot read tsconfig " + file;
  // The cache keeps no message for text that failed to parse, so the file is read and parsed once
  // more to get it. If it cannot be read, or parses by now, the general message stands.
  if (fs.read_file(file, text, nullptr) == fs::ReadStatus::Ok) {
    Result<JsonValue> parsed = parse_jsonc(text);
    if (!parsed) {
      message = file;
      message.append(": ").append(parsed.error().message);
    }
  }
  return Error{ErrorKind::InvalidTsconfig, std::move(message)};
}

// Applies the bases first and the file's own options last, so nearer files override further ones.
// An error in a base ends the whole read.
Status read_tsconfig(FileSystem& fs, TypesCache::Impl& kept, const std::string& file, Settings& out,
                     int depth) {
  if (depth > kMaxExtends) {
    return Error{ErrorKind::InvalidTsconfig, "tsconfig extends chain too deep at " + file};
  }
  fs::FileInfo stat = fs.stat(file);
  std::optional<std::shared_ptr<const JsonValue>> read;
  if (stat.is_file()) {
    read = kept.get(fs, file, stat, [](std::string_view text) -> std::shared_ptr<const JsonValue> {
      Result<JsonValue> parsed = parse_jsonc(text);
      if (!parsed) return nullptr;
      return std::make_shared<const JsonValue>(std::move(*parsed));
    });
  }
  if (!read || !*read) return tsconfig_error(fs, file);
  // `read` owns this document during the recursion below, so clearing the cache meanwhile does not
  // invalidate the reference.
  const JsonValue& doc = **read;
  std::string dir = dir_name(file);
  // Of several bases a later one overrides an earlier one, as they write into the same settings in
  // turn.
  for (const std::string& base : strings_of(doc.get("extends"))) {
    Result<std::string> target = base_config(fs, dir, base, file);
    if (!target) return std::move(target).error();
    if (Status s = read_tsconfig(fs, kept, *target, out, depth + 1); !s) return s;
  }
  const JsonValue* co = doc.get("compilerOptions");
  if (co != nullptr && co->is_object()) apply_compiler_options(*co, dir, out);
  return Ok{};
}

}  // namespace

std::optional<TypesMode> parse_types_mode(std::string_view text) {
  std::string lower(text);
  // Changes ASCII letters alone, so the result does not depend on the locale.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "bundler") return TypesMode::Bundler;
  if (lower == "node16") return TypesMode::Node16;
  if (lower == "nodenext") return TypesMode::NodeNext;
  return std::nullopt;
}

// Bad input and an unreadable tsconfig come back as an Error. A request that finds nothing is a
// normal answer with `error` set and the looked-up locations filled in, which tells the caller
// what to watch.
Result<TypesAnswer> resolve_types(const Resolver& resolver, std::string_view base_dir,
                                  std::string_view request, const TypesOptions& options) {
  if (request.empty()) return Error{ErrorKind::InvalidRequest, "the request is empty"};
  if (base_dir.empty()) return Error{ErrorKind::InvalidRequest, "the base directory is empty"};
  // `ctx` and `fs` are borrowed from this lease, so it has to live until the function returns.
  ContextLease lease(resolver);
  ResolveContext& ctx = *lease;
  FileSystem& fs = ctx.fs();
  TypesCache::Impl& kept = resolver.types_cache().impl();

  Settings settings;
  if (!options.tsconfig.empty()) {
    std::string file = normalize_path(options.tsconfig);
    // A directory stands for the `tsconfig.json` in it.
    if (fs.is_dir(file)) file = combine(file, "tsconfig.json");
    if (Status s = read_tsconfig(fs, kept, file, settings, 0); !s) return s.error();
    // With a baseUrl, paths count from it.
    if (settings.base_url) settings.paths_base = *settings.base_url;
  }

  TypesWalk walk(fs, kept, options, std::move(settings));
  bool external = false;
  std::optional<Found> found = walk.run(normalize_path(base_dir), request, external);
  TypesAnswer answer;
  // Moved out before the result is checked, as both outcomes report them. `walk` itself must stay
  // alive, since `found->package` points into it.
  answer.failed_lookup_locations = std::move(walk.failed);
  answer.affecting_locations = std::move(walk.affecting);
  if (!found) {
    answer.error =
        Error{ErrorKind::NotFound, "Cannot find declarations for '" + std::string(request) +
                                       "' in '" + std::string(base_dir) + "'"};
    return answer;
  }
  answer.found = true;
  answer.resolved_file_name = found->path;
  answer.extension = std::string(extension_of(found->path));
  answer.is_external_library_import = external;
  if (found->package != nullptr) {
    std::optional<std::string> name = found->package->text("name");
    std::optional<std::string> version = found->package->text("version");
    // A package id needs both a name and a version; a package.json without one of them gives none.
    if (name && version) {
      answer.package_id = TypesPackageId{
          *name,
          relative_below(found->package->dir, found->linked.empty() ? found->path : found->linked),
          *version};
    }
  }
  return answer;
}

}  // namespace modpath
