// Loading a tsconfig file: reading, the extends chain with its cycle guard,
// merging and the settings taken out of the merged document.
#include "tsconfig/tsconfig.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "cache.h"
#include "json/jsonc.h"
#include "path.h"
#include "resolver.h"
#include "utf8.h"

namespace modpath {
namespace {

// Longer than the step of any file-system clock (two seconds on FAT), in
// the units of modification times (100 ns).
constexpr int64_t kSettleTime = 20'000'000;

int64_t now_in_file_time_units() {
  using Units = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Units>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Error fail(std::string message) {
  return make_error(ErrorKind::InvalidTsconfig, std::move(message));
}

// Files are told apart by their real path, so `./a.json`, `a.json` and a link
// to it are one file; a path that has none stands for itself.
std::string file_identity(FileSystem& fs, std::string_view path) {
  std::optional<std::string> real = fs.real_path(path);
  return real ? std::move(*real) : std::string(path);
}

// Any value other than null, an object or a string stands for every other:
// it wins over a base and gives no setting. So a cut-down document merges
// to the same settings as the whole one.
JsonValue stand_in(JsonValue value) {
  if (value.is_null() || value.is_object() || value.is_string()) return value;
  return JsonValue::boolean(false);
}

JsonValue settings_part(JsonValue& document) {
  if (!document.is_object()) return stand_in(std::move(document));
  JsonObject out;
  if (JsonValue* options = document.as_object().find("compilerOptions")) {
    if (options->is_object()) {
      JsonObject kept;
      if (JsonValue* base_url = options->as_object().find("baseUrl"))
        kept.set("baseUrl", stand_in(std::move(*base_url)));
      if (JsonValue* paths = options->as_object().find("paths"))
        kept.set("paths", stand_in(std::move(*paths)));
      out.set("compilerOptions", JsonValue::object(std::move(kept)));
    } else {
      out.set("compilerOptions", stand_in(std::move(*options)));
    }
  }
  return JsonValue::object(std::move(out));
}

// A string, or an array whose strings are taken in order; anything else
// names no base.
std::vector<std::string> extends_of(const JsonValue& document) {
  std::vector<std::string> out;
  const JsonValue* ext = document.get("extends");
  if (ext == nullptr) return out;
  if (ext->is_string()) {
    out.push_back(ext->as_string());
  } else if (ext->is_array()) {
    for (const JsonValue& e : ext->as_array())
      if (e.is_string()) out.push_back(e.as_string());
  }
  return out;
}

// `{ "path": p }` entries. A path ending in `.json` names the file; any
// other, a directory whose tsconfig.json it is.
std::vector<TsReference> references_of(const JsonValue& document, std::string_view dir) {
  std::vector<TsReference> out;
  const JsonValue* refs = document.get("references");
  if (refs == nullptr || !refs->is_array()) return out;
  for (const JsonValue& ref : refs->as_array()) {
    const JsonValue* path = ref.get("path");
    if (path == nullptr || !path->is_string() || path->as_string().empty()) continue;
    std::string file = join_path(dir, path->as_string());
    if (!file.ends_with(".json")) append_path(file, "tsconfig.json");
    out.push_back(TsReference{normalize_path(file)});
  }
  return out;
}

Result<TsDocumentRef> parse_document(std::string_view path, const std::string& text,
                                     int64_t mtime) {
  // Most likely a file saved in another encoding: say so, and where.
  if (!is_valid_utf8(text)) {
    const size_t bad = first_invalid_utf8(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(text[bad]);
    return fail(display_path(path) + " is not valid UTF-8: byte 0x" + kHex[byte >> 4] +
                kHex[byte & 15] + " " + jsonc_position(text, bad) + " (offset " +
                std::to_string(bad) + ")");
  }
  Result<JsonValue> parsed = parse_jsonc(text);
  if (!parsed)
    return fail("Parse " + display_path(path) + " failed. Error: " + parsed.error().message);
  auto doc = std::make_shared<TsDocument>();
  doc->dir = normalize_path(parent_path(path).value_or(std::string_view{}));
  doc->mtime = mtime;
  doc->settled = now_in_file_time_units() - mtime >= kSettleTime;
  doc->extends = extends_of(*parsed);
  doc->references = references_of(*parsed, doc->dir);
  doc->settings = settings_part(*parsed);
  return TsDocumentRef(std::move(doc));
}

// The kept document while it holds: until a purge where facts are kept,
// otherwise while the file's time is the one it was read with.
Result<TsDocumentRef> read_document(const Resolver& r, ResolveContext& ctx, std::string_view path) {
  FileSystem& fs = ctx.fs();
  TsconfigCache& kept = r.cache().tsconfigs();
  if (TsDocumentRef doc = kept.document(path); doc && kept_file_holds(ctx, path, *doc)) return doc;
  std::string text;
  int64_t mtime = 0;
  if (fs.read_file(path, text, &mtime) != fs::ReadStatus::Ok)
    return make_error(ErrorKind::Io, "Open " + display_path(path) + " failed");
  Result<TsDocumentRef> doc = parse_document(path, text, mtime);
  if (doc) kept.set_document(path, *doc);
  return doc;
}

// One load: `loading` holds the identities of the files whose bases are
// being followed, the configured file first, as an `extends` that names one
// of them would never end.
struct Chain {
  const Resolver& r;
  ResolveContext& ctx;
  std::vector<std::string> loading;
  std::vector<TsSource> sources;
  // The documents read so far, so that a base named again (siblings that
  // share it) is one state of its file and read once.
  std::unordered_map<std::string, TsDocumentRef> read;
};

std::optional<Error> follow_extends(Chain& c, const std::string& path, size_t index) {
  TsDocumentRef doc = c.sources[index].doc;
  std::string dir(parent_path(path).value_or(std::string_view{}));
  for (const std::string& extends : doc->extends) {
    // Resolved like a request written in a file of this directory, so
    // relative files, configured extensions and packages all work.
    ResolveState state =
        resolve_inner(c.r, c.ctx, ResolveInfo{dir, parse_request(extends)}, Via::Extends);
    if (state.is_fatal()) return std::move(state.error);
    if (!state.is_success()) continue;  // a missing base is no error
    if (state.ignored) return fail(extends + " had been ignored in " + display_path(path));

    std::string base_path = resolved_path(state.info);
    std::string id = file_identity(c.ctx.fs(), base_path);
    if (std::find(c.loading.begin(), c.loading.end(), id) != c.loading.end()) {
      return fail("Extends cycle in " + display_path(path) + ": " + extends +
                  " leads back to a file already being loaded");
    }
    if (c.loading.size() >= kMaxExtendsDepth) {
      return fail("Extends chain too long in " + display_path(path) + ": more than " +
                  std::to_string(kMaxExtendsDepth) + " files");
    }
    c.loading.push_back(std::move(id));
    TsDocumentRef& known = c.read[base_path];
    if (!known) {
      Result<TsDocumentRef> base = read_document(c.r, c.ctx, base_path);
      if (!base) return std::move(base).error();
      known = std::move(*base);
    }
    c.sources.push_back(TsSource{known, index});
    if (std::optional<Error> failed = follow_extends(c, base_path, c.sources.size() - 1))
      return failed;
    c.loading.pop_back();
  }
  return std::nullopt;
}

// The settings of source `i` over its bases: each base over the ones listed
// before it, the file over them all. `children[i]`: the bases `i` names.
JsonValue merged_at(const std::vector<TsSource>& sources,
                    const std::vector<std::vector<size_t>>& children, size_t i) {
  JsonValue value = sources[i].doc->settings;
  std::optional<JsonValue> bases;
  for (size_t j : children[i]) {
    JsonValue base = merged_at(sources, children, j);
    if (bases) merge_json(base, std::move(*bases));
    bases = std::move(base);
  }
  if (bases) merge_json(value, std::move(*bases));
  return value;
}

std::vector<std::vector<size_t>> bases_named(const std::vector<TsSource>& sources) {
  std::vector<std::vector<size_t>> children(sources.size());
  for (size_t i = 1; i < sources.size(); ++i) children[sources[i].extended_by].push_back(i);
  return children;
}

JsonValue merged_settings(const std::vector<TsSource>& sources) {
  return merged_at(sources, bases_named(sources), 0);
}

// A setting of `compilerOptions` and the file that sets it.
struct Setting {
  const JsonValue* value = nullptr;
  const TsDocument* doc = nullptr;
};

// The setting TypeScript takes for `key` from source `i`: its own, else that
// of its bases, a later base over an earlier one. Only a value of the kind
// the setting takes counts, so a broken one leaves the bases' in force.
Setting nearest_setting(const std::vector<TsSource>& sources,
                        const std::vector<std::vector<size_t>>& children, size_t i,
                        std::string_view key, bool (JsonValue::*usable)() const) {
  const JsonValue* options = sources[i].doc->settings.get("compilerOptions");
  if (options != nullptr && options->is_object()) {
    const JsonValue* value = options->get(key);
    if (value != nullptr && (value->*usable)()) return Setting{value, sources[i].doc.get()};
  }
  for (auto j = children[i].rbegin(); j != children[i].rend(); ++j) {
    Setting found = nearest_setting(sources, children, *j, key, usable);
    if (found.value != nullptr) return found;
  }
  return Setting{};
}

// The file whose value the merge keeps for `pattern` in the paths of source
// `i`: the first, in the merge's order (the file, then its bases, a later
// base over an earlier one), with a value other than null there; none when
// a file before it holds a value other than an object on the way, which
// wins over the objects of the files after it.
const TsDocument* pattern_origin(const std::vector<TsSource>& sources,
                                 const std::vector<std::vector<size_t>>& children, size_t i,
                                 std::string_view pattern, bool& cut) {
  const JsonValue* at = &sources[i].doc->settings;
  for (std::string_view key :
       {std::string_view("compilerOptions"), std::string_view("paths"), pattern}) {
    if (at->is_null()) break;
    if (!at->is_object()) {
      cut = true;
      return nullptr;
    }
    at = at->get(key);
    if (at == nullptr) break;
  }
  if (at != nullptr && !at->is_null()) return sources[i].doc.get();
  for (auto j = children[i].rbegin(); j != children[i].rend() && !cut; ++j) {
    if (const TsDocument* found = pattern_origin(sources, children, *j, pattern, cut)) return found;
  }
  return nullptr;
}

// TypeScript's stand-in for the directory of the configuration in use, so
// that a base shared by several projects can name places in each of them.
constexpr std::string_view kConfigDir = "${configDir}";

// tsc compares the start in any case.
bool starts_with_config_dir(std::string_view value) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (value.size() < kConfigDir.size()) return false;
  for (size_t k = 0; k < kConfigDir.size(); ++k) {
    if (lower(value[k]) != lower(kConfigDir[k])) return false;
  }
  return true;
}

// A value that starts with the stand-in counts from `config_dir`, whichever
// file of the chain sets it. As tsc does: the stand-in as written is replaced
// the first time it occurs, by `./`, and the path is normalised. Any other
// value is as written.
std::string from_config_dir(std::string_view value, std::string_view config_dir) {
  if (!starts_with_config_dir(value)) return std::string(value);
  std::string rest(value);
  if (size_t at = rest.find(kConfigDir); at != std::string::npos)
    rest.replace(at, kConfigDir.size(), "./");
  return normalize_path(join_path(config_dir, rest));
}

// Settings of the wrong type are ignored one by one: a broken `paths` entry
// should not take `baseUrl` or the other entries with it.
// The patterns of a `paths` object with their string targets, in order.
void take_paths(const JsonValue& paths, TsConfig& config) {
  config.has_paths = true;
  for (const auto& [pattern, targets] : paths.as_object()) {
    if (!targets.is_array()) continue;
    std::vector<std::string> list;
    for (const JsonValue& t : targets.as_array()) {
      if (!t.is_string()) continue;
      list.push_back(from_config_dir(t.as_string(), config.config_dir));
    }
    config.paths.emplace_back(pattern, std::move(list));
  }
}

TsConfig settings_of(const std::vector<TsSource>& sources, std::string_view path) {
  TsConfig config;
  config.config_dir = std::string(parent_path(path).value_or(std::string_view{}));
  JsonValue merged = merged_settings(sources);
  const JsonValue* options = merged.get("compilerOptions");
  if (options == nullptr || !options->is_object()) return config;
  if (const JsonValue* base_url = options->get("baseUrl"); base_url && base_url->is_string()) {
    config.base_url = from_config_dir(base_url->as_string(), config.config_dir);
  }
  if (const JsonValue* paths = options->get("paths"); paths && paths->is_object()) {
    take_paths(*paths, config);
    // Without baseUrl, TypeScript reads targets from the directory of the
    // file that sets them; merged, that is the file each pattern comes from.
    if (!config.base_url) {
      std::vector<std::vector<size_t>> children = bases_named(sources);
      for (const auto& [pattern, targets] : config.paths) {
        bool cut = false;
        const TsDocument* origin = pattern_origin(sources, children, 0, pattern, cut);
        config.paths_dirs.push_back(origin ? origin->dir : config.config_dir);
      }
    }
  }
  return config;
}

TsConfig typescript_settings_of(const std::vector<TsSource>& sources, std::string_view path) {
  TsConfig config;
  config.typescript_rules = true;
  config.config_dir = std::string(parent_path(path).value_or(std::string_view{}));
  std::vector<std::vector<size_t>> children = bases_named(sources);
  Setting base_url = nearest_setting(sources, children, 0, "baseUrl", &JsonValue::is_string);
  if (base_url.value != nullptr) {
    config.base_url = base_url.value->as_string();
    config.base_dir = starts_with_config_dir(*config.base_url)
                          ? from_config_dir(*config.base_url, config.config_dir)
                          : join_path(base_url.doc->dir, *config.base_url);
  }
  Setting paths = nearest_setting(sources, children, 0, "paths", &JsonValue::is_object);
  if (paths.value != nullptr) {
    // Without baseUrl the targets start at the file that sets them.
    config.paths_base = config.base_dir ? *config.base_dir : paths.doc->dir;
    take_paths(*paths.value, config);
  }
  return config;
}

}  // namespace

void merge_json(JsonValue& child, JsonValue base) {
  if (child.is_object() && base.is_object()) {
    JsonObject& into = child.as_object();
    for (auto& [key, base_value] : base.as_object()) {
      if (JsonValue* mine = into.find(key))
        merge_json(*mine, std::move(base_value));
      else
        into.set(std::move(key), std::move(base_value));
    }
  } else if (child.is_null()) {
    child = std::move(base);
  }
}

Result<LoadedTsconfigRef> load_tsconfig_shared(const Resolver& r, ResolveContext& ctx,
                                               std::string_view path, TsRules rules) {
  std::string file(path);
  Result<TsDocumentRef> top = read_document(r, ctx, file);
  if (!top) return std::move(top).error();
  Chain chain{r, ctx, {}, {TsSource{*top, kNoParent}}, {}};
  // Only a chain needs the file's identity, for its cycle guard.
  if (!(*top)->extends.empty()) {
    chain.loading.push_back(file_identity(ctx.fs(), file));
    if (std::optional<Error> failed = follow_extends(chain, file, 0)) return std::move(*failed);
  }

  // The same files merge to the same settings: a kept merge of them holds.
  TsconfigCache& kept = r.cache().tsconfigs();
  if (LoadedTsconfigRef known = kept.loaded(file);
      known && known->rules == rules && known->sources == chain.sources)
    return known;
  auto loaded = std::make_shared<LoadedTsconfig>();
  loaded->file = std::move(file);
  loaded->rules = rules;
  loaded->config = rules == TsRules::TypeScript
                       ? typescript_settings_of(chain.sources, loaded->file)
                       : settings_of(chain.sources, loaded->file);
  loaded->sources = std::move(chain.sources);
  kept.set_loaded(loaded->file, loaded);
  return LoadedTsconfigRef(std::move(loaded));
}

Result<TsConfig> load_tsconfig(const Resolver& r, ResolveContext& ctx, std::string_view path,
                               TsRules rules) {
  Result<LoadedTsconfigRef> loaded = load_tsconfig_shared(r, ctx, path, rules);
  if (!loaded) return std::move(loaded).error();
  return (*loaded)->config;
}

}  // namespace modpath
