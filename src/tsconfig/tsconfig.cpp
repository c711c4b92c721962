// Loading a tsconfig file: reading, the extends chain with its cycle guard,
// merging and the settings taken out of the merged document.
#include "tsconfig/tsconfig.h"

#include <algorithm>
#include <variant>

#include "fs.h"
#include "json/jsonc.h"
#include "path.h"
#include "utf8.h"

namespace modpath {
namespace {

struct ValueLoad {
  std::optional<JsonValue> value;  // nullopt: failed with `error`
  std::string error;
};

ValueLoad fail(std::string message) {
  return {std::nullopt, std::move(message)};
}

// Files are told apart by their real path, so `./a.json`, `a.json` and a link
// to it are one file; a path that has none stands for itself.
std::string file_identity(std::string_view path) {
  std::optional<std::string> real = fs::canonicalize(path);
  return real ? std::move(*real) : std::string(path);
}

// `loading` holds the identities of the files whose loads are in progress,
// the configured file first: an `extends` that names one of them would never
// end.
ValueLoad load_value(const Resolver& r, ResolveContext& ctx, const std::string& path,
                     std::vector<std::string>& loading) {
  std::string text;
  if (fs::read_file(path, text) != fs::ReadStatus::Ok || !is_valid_utf8(text))
    return fail("Open " + display_path(path) + " failed");

  std::variant<JsonValue, JsoncError> parsed = parse_jsonc(text);
  if (JsoncError* e = std::get_if<JsoncError>(&parsed))
    return fail("Parse " + display_path(path) + " failed. Error: " + e->message);
  JsonValue value = std::move(std::get<JsonValue>(parsed));

  const JsonValue* ext = value.get("extends");
  if (ext == nullptr || !ext->is_string()) return {std::move(value), {}};
  std::string extends = ext->as_string();

  // Resolved like a request written in a file of this directory, so relative
  // files, configured extensions and packages all work.
  std::string dir(parent_path(path).value_or(std::string_view{}));
  ResolveState state =
      resolve_inner(r, ctx, ResolveInfo{std::move(dir), parse_request(extends)}, Via::Extends);
  if (state.is_fatal()) return fail(std::move(state.message));
  if (!state.is_success()) return {std::move(value), {}};  // a missing base is no error
  if (state.ignored) return fail(extends + " had been ignored in " + display_path(path));

  std::string base_path = resolved_path(state.info);
  std::string id = file_identity(base_path);
  if (std::find(loading.begin(), loading.end(), id) != loading.end()) {
    return fail("Extends cycle in " + display_path(path) + ": " + extends +
                " leads back to a file already being loaded");
  }
  if (loading.size() >= kMaxExtendsDepth) {
    return fail("Extends chain too long in " + display_path(path) + ": more than " +
                std::to_string(kMaxExtendsDepth) + " files");
  }
  loading.push_back(std::move(id));
  ValueLoad base = load_value(r, ctx, base_path, loading);
  loading.pop_back();
  if (!base.value) return base;
  merge_json(value, std::move(*base.value));
  return {std::move(value), {}};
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

TsConfigLoad load_tsconfig(const Resolver& r, ResolveContext& ctx, std::string_view path) {
  TsConfigLoad out;
  std::string file(path);
  std::vector<std::string> loading{file_identity(file)};
  ValueLoad loaded = load_value(r, ctx, file, loading);
  if (!loaded.value) {
    out.error = std::move(loaded.error);
    return out;
  }

  TsConfig config;
  config.config_dir = std::string(parent_path(path).value_or(std::string_view{}));
  // Settings of the wrong type are ignored one by one: a broken `paths` entry
  // should not take `baseUrl` or the other entries with it.
  if (const JsonValue* options = loaded.value->get("compilerOptions");
      options && options->is_object()) {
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
  out.config = std::move(config);
  return out;
}

}  // namespace modpath
