// Loading a tsconfig file: reading, the extends chain with its cycle guard,
// merging and the settings taken out of the merged document.
#include "tsconfig/tsconfig.h"

#include <algorithm>

#include "json/jsonc.h"
#include "path.h"
#include "utf8.h"

namespace modpath {
namespace {

Error fail(std::string message) {
  return make_error(ErrorKind::InvalidTsconfig, std::move(message));
}

// Files are told apart by their real path, so `./a.json`, `a.json` and a link
// to it are one file; a path that has none stands for itself.
std::string file_identity(FileSystem& fs, std::string_view path) {
  std::optional<std::string> real = fs.real_path(path);
  return real ? std::move(*real) : std::string(path);
}

// `loading` holds the identities of the files whose loads are in progress,
// the configured file first: an `extends` that names one of them would never
// end.
Result<JsonValue> load_value(const Resolver& r, ResolveContext& ctx, const std::string& path,
                             std::vector<std::string>& loading) {
  std::string text;
  if (ctx.fs().read_file(path, text, nullptr) != fs::ReadStatus::Ok)
    return make_error(ErrorKind::Io, "Open " + display_path(path) + " failed");
  if (!is_valid_utf8(text)) return fail("Open " + display_path(path) + " failed");

  Result<JsonValue> parsed = parse_jsonc(text);
  if (!parsed)
    return fail("Parse " + display_path(path) + " failed. Error: " + parsed.error().message);
  JsonValue value = std::move(*parsed);

  const JsonValue* ext = value.get("extends");
  if (ext == nullptr || !ext->is_string()) return value;
  std::string extends = ext->as_string();

  // Resolved like a request written in a file of this directory, so relative
  // files, configured extensions and packages all work.
  std::string dir(parent_path(path).value_or(std::string_view{}));
  ResolveState state =
      resolve_inner(r, ctx, ResolveInfo{std::move(dir), parse_request(extends)}, Via::Extends);
  if (state.is_fatal()) return std::move(state.error);
  if (!state.is_success()) return value;  // a missing base is no error
  if (state.ignored) return fail(extends + " had been ignored in " + display_path(path));

  std::string base_path = resolved_path(state.info);
  std::string id = file_identity(ctx.fs(), base_path);
  if (std::find(loading.begin(), loading.end(), id) != loading.end()) {
    return fail("Extends cycle in " + display_path(path) + ": " + extends +
                " leads back to a file already being loaded");
  }
  if (loading.size() >= kMaxExtendsDepth) {
    return fail("Extends chain too long in " + display_path(path) + ": more than " +
                std::to_string(kMaxExtendsDepth) + " files");
  }
  loading.push_back(std::move(id));
  Result<JsonValue> base = load_value(r, ctx, base_path, loading);
  loading.pop_back();
  if (!base) return base;
  merge_json(value, std::move(*base));
  return value;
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

Result<TsConfig> load_tsconfig(const Resolver& r, ResolveContext& ctx, std::string_view path) {
  std::string file(path);
  std::vector<std::string> loading{file_identity(ctx.fs(), file)};
  Result<JsonValue> loaded = load_value(r, ctx, file, loading);
  if (!loaded) return std::move(loaded).error();

  TsConfig config;
  config.config_dir = std::string(parent_path(path).value_or(std::string_view{}));
  // Settings of the wrong type are ignored one by one: a broken `paths` entry
  // should not take `baseUrl` or the other entries with it.
  if (const JsonValue* options = loaded->get("compilerOptions"); options && options->is_object()) {
    if (const JsonValue* base_url = options->get("baseUrl"); base_url && base_url->is_string())
      config.base_url = base_url->as_string();
    if (const JsonValue* paths = options->get("paths"); paths && paths->is_object()) {
      config.has_paths = true;
      for (const auto& [pattern, targets] : paths->as_object()) {
        if (!targets.is_array()) continue;
        std::vector<std::string> list;
        for (const JsonValue& t : targets.as_array())
          if (t.is_string()) list.push_back(t.as_string());
        config.paths.emplace_back(pattern, std::move(list));
      }
    }
  }
  return config;
}

}  // namespace modpath
