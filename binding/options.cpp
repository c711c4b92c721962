// The options object: which keys are read, in which order, which types they take.
#include "options.h"

#include <string>
#include <vector>

#include "path.h"
#include "values.h"

namespace modpath::binding {

namespace {

// A property that is missing, undefined or null counts as not given: `value` stays null.
Failure get_property(napi_env env, napi_value object, const char* key, napi_value& value) {
  value = nullptr;
  napi_value property = nullptr;
  napi_status status = napi_get_named_property(env, object, key, &property);
  if (status != napi_ok) return fail(status, quoted("Failed to get property with field ", key));
  napi_valuetype type;
  status = napi_typeof(env, property, &type);
  if (status != napi_ok) return fail(status, quoted("Failed to get the type of field ", key));
  if (type != napi_undefined && type != napi_null) value = property;
  return std::nullopt;
}

Failure get_array_length(napi_env env, napi_value value, uint32_t& length) {
  bool is_array = false;
  napi_status status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return fail(status, "Failed to check given napi value is array");
  if (!is_array) return fail(napi_invalid_arg, "Given napi value is not an array");
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return fail(status, "Failed to get Array length");
  return std::nullopt;
}

Failure get_element(napi_env env, napi_value array, uint32_t index, napi_value& element) {
  napi_status status = napi_get_element(env, array, index, &element);
  if (status != napi_ok) {
    return fail(status, quoted("Failed to get element with index ", std::to_string(index)));
  }
  return std::nullopt;
}

Failure read_alias(napi_env env, napi_value value, std::vector<AliasEntry>& out) {
  uint32_t length = 0;
  if (Failure f = get_array_length(env, value, length)) return f;
  // Grown as elements are read, never sized by `length`: a sparse array can claim 2^32 - 1
  // elements and hold one.
  std::vector<AliasEntry> entries;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    if (Failure f = get_element(env, value, i, element)) return f;
    napi_value key = nullptr;
    if (Failure f = get_property(env, element, "key", key)) return f;
    if (key == nullptr) return fail(napi_invalid_arg, "Missing field `key`");
    AliasEntry entry;
    if (Failure f = read_string(env, key, entry.key, "field `key`")) return f;
    napi_value target = nullptr;
    if (Failure f = get_property(env, element, "value", target)) return f;
    if (target != nullptr) {
      entry.target.emplace();
      if (Failure f = read_string(env, target, *entry.target, "field `value`")) return f;
    }
    entries.push_back(std::move(entry));
  }
  out = std::move(entries);
  return std::nullopt;
}

// An object of extension -> list of extensions, in the object's own key order.
Failure read_extension_alias(napi_env env, napi_value value,
                             std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of field `extensionAlias`");
  bool is_array = false;
  napi_is_array(env, value, &is_array);
  if (type != napi_object || is_array)
    return fail(napi_object_expected, "Field `extensionAlias` is not an object");
  napi_value keys = nullptr;
  status = napi_get_all_property_names(
      env, value, napi_key_own_only,
      static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
      napi_key_numbers_to_strings, &keys);
  if (status != napi_ok) return fail(status, "Failed to get the keys of field `extensionAlias`");
  uint32_t length = 0;
  if (Failure f = get_array_length(env, keys, length)) return f;
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value key = nullptr;
    if (Failure f = get_element(env, keys, i, key)) return f;
    std::string ext;
    if (Failure f = read_string(env, key, ext, "a key of field `extensionAlias`")) return f;
    napi_value list = nullptr;
    status = napi_get_property(env, value, key, &list);
    if (status != napi_ok) return fail(status, quoted("Failed to get property with field ", ext));
    std::vector<std::string> aliases;
    std::string field = "extensionAlias." + ext;
    if (Failure f = read_string_list(env, list, field.c_str(), aliases)) return f;
    entries.emplace_back(std::move(ext), std::move(aliases));
  }
  out = std::move(entries);
  return std::nullopt;
}

// Names the top-level key a failure is about, as the `option` of the thrown Error; a failure
// deep inside a value (an alias entry's `key`) is about the key that holds it.
Failure about_option(Failure f, const char* key) {
  if (f) f->properties.push_back({"option", key});
  return f;
}

Failure read_bool_option(napi_env env, napi_value object, const char* key,
                         std::optional<bool>& out) {
  napi_value value = nullptr;
  if (Failure f = get_property(env, object, key, value)) return about_option(std::move(f), key);
  if (value == nullptr) return std::nullopt;
  bool flag = false;
  if (Failure f = read_bool(env, value, flag, quoted("field ", key))) {
    return about_option(std::move(f), key);
  }
  out = flag;
  return std::nullopt;
}

Failure read_string_option(napi_env env, napi_value object, const char* key,
                           std::optional<std::string>& out) {
  napi_value value = nullptr;
  if (Failure f = get_property(env, object, key, value)) return about_option(std::move(f), key);
  if (value == nullptr) return std::nullopt;
  std::string text;
  if (Failure f = read_string(env, value, text, quoted("field ", key))) {
    return about_option(std::move(f), key);
  }
  out = std::move(text);
  return std::nullopt;
}

Failure read_list_option(napi_env env, napi_value object, const char* key,
                         std::optional<std::vector<std::string>>& out) {
  napi_value value = nullptr;
  if (Failure f = get_property(env, object, key, value)) return about_option(std::move(f), key);
  if (value == nullptr) return std::nullopt;
  std::vector<std::string> list;
  if (Failure f = read_string_list(env, value, key, list)) return about_option(std::move(f), key);
  out = std::move(list);
  return std::nullopt;
}

// A list of module directories: each a name looked for at every level (`node_modules`) or an
// absolute path. A relative path would be read against some directory at each level, which is
// never what was meant, and an empty name against the level itself.
Failure read_modules_option(napi_env env, napi_value object,
                            std::optional<std::vector<std::string>>& out) {
  const char* key = "modules";
  if (Failure f = read_list_option(env, object, key, out)) return f;
  if (!out) return std::nullopt;
  for (size_t i = 0; i < out->size(); ++i) {
    const std::string& entry = (*out)[i];
    if (is_module_directory_entry(entry)) continue;
    Failure f = fail(napi_invalid_arg,
                     quoted("Element with index ", std::to_string(i),
                            quoted(" of field ", key,
                                   " must be a directory name or an absolute path, got '" +
                                       display_path(entry) + "'")));
    return about_option(std::move(f), key);
  }
  return std::nullopt;
}

// Every key may be missing; defaults are put in only once all keys have been read, so that a
// failure leaves `out` untouched.
struct RawOptions {
  std::optional<std::vector<std::string>> extensions;
  std::optional<bool> enforce_extension;
  std::optional<std::vector<AliasEntry>> alias;
  std::optional<bool> browser_field;
  std::optional<std::vector<std::string>> condition_names;
  std::optional<bool> symlinks;
  std::optional<std::string> description_file;
  std::optional<std::vector<std::string>> main_files;
  std::optional<std::vector<std::string>> main_fields;
  std::optional<std::vector<std::string>> modules;
  std::optional<bool> prefer_relative;
  std::optional<std::string> tsconfig_path;
  std::optional<bool> file_system_cache;
  std::optional<bool> alias_in_node_modules;
  std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> extension_alias;
  std::optional<std::vector<AliasEntry>> fallback;
  std::optional<std::vector<std::string>> builtins;
};

Failure read_alias_option(napi_env env, napi_value object, const char* key,
                          std::optional<std::vector<AliasEntry>>& out) {
  napi_value value = nullptr;
  if (Failure f = get_property(env, object, key, value)) return about_option(std::move(f), key);
  if (value == nullptr) return std::nullopt;
  out.emplace();
  return about_option(read_alias(env, value, *out), key);
}

Failure read_extension_alias_option(
    napi_env env, napi_value object,
    std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>>& out) {
  const char* key = "extensionAlias";
  napi_value value = nullptr;
  if (Failure f = get_property(env, object, key, value)) return about_option(std::move(f), key);
  if (value == nullptr) return std::nullopt;
  out.emplace();
  return about_option(read_extension_alias(env, value, *out), key);
}

Failure read_raw(napi_env env, napi_value object, RawOptions& raw) {
  if (Failure f = read_list_option(env, object, "extensions", raw.extensions)) return f;
  if (Failure f = read_bool_option(env, object, "enforceExtension", raw.enforce_extension)) {
    return f;
  }
  if (Failure f = read_alias_option(env, object, "alias", raw.alias)) return f;
  if (Failure f = read_bool_option(env, object, "browserField", raw.browser_field)) return f;
  if (Failure f = read_list_option(env, object, "conditionNames", raw.condition_names)) return f;
  if (Failure f = read_bool_option(env, object, "symlinks", raw.symlinks)) return f;
  if (Failure f = read_string_option(env, object, "descriptionFile", raw.description_file)) {
    return f;
  }
  if (Failure f = read_list_option(env, object, "mainFiles", raw.main_files)) return f;
  if (Failure f = read_list_option(env, object, "mainFields", raw.main_fields)) return f;
  if (Failure f = read_modules_option(env, object, raw.modules)) return f;
  if (Failure f = read_bool_option(env, object, "preferRelative", raw.prefer_relative)) return f;
  if (Failure f = read_string_option(env, object, "tsconfigPath", raw.tsconfig_path)) return f;
  if (Failure f = read_bool_option(env, object, "fileSystemCache", raw.file_system_cache)) return f;
  if (Failure f = read_bool_option(env, object, "aliasInNodeModules", raw.alias_in_node_modules))
    return f;
  if (Failure f = read_extension_alias_option(env, object, raw.extension_alias)) return f;
  if (Failure f = read_alias_option(env, object, "fallback", raw.fallback)) return f;
  return read_list_option(env, object, "builtins", raw.builtins);
}

}  // namespace

Failure read_string_list(napi_env env, napi_value value, const char* key,
                         std::vector<std::string>& out) {
  uint32_t length = 0;
  if (Failure f = get_array_length(env, value, length)) return f;
  // Grown as elements are read, never sized by `length`: a sparse array can claim 2^32 - 1
  // elements and hold one, and its first hole ends the reading.
  std::vector<std::string> list;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    if (Failure f = get_element(env, value, i, element)) return f;
    std::string text;
    // The element's name is spelled out only when it is needed, on failure.
    if (Failure f = read_string(env, element, text, "")) {
      f->message =
          not_a_string(quoted("element with index ", std::to_string(i), quoted(" of field ", key)));
      return f;
    }
    list.push_back(std::move(text));
  }
  out = std::move(list);
  return std::nullopt;
}

Failure read_options(napi_env env, napi_value options, ResolverOptions& out) {
  RawOptions raw;
  if (Failure f = read_raw(env, options, raw)) {
    // Without an options object at all, no key is at fault, whichever the message names.
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, options, &type) != napi_ok || type == napi_undefined ||
        type == napi_null) {
      f->properties.clear();
    }
    return f;
  }
  ResolverOptions o;
  if (raw.extensions) o.extensions = std::move(*raw.extensions);
  if (raw.enforce_extension) {
    o.enforce_extension =
        *raw.enforce_extension ? EnforceExtension::Enabled : EnforceExtension::Disabled;
  }
  if (raw.alias) o.alias = std::move(*raw.alias);
  if (raw.browser_field) o.browser_field = *raw.browser_field;
  if (raw.condition_names) {
    o.condition_names = StringSet(std::make_move_iterator(raw.condition_names->begin()),
                                  std::make_move_iterator(raw.condition_names->end()));
  }
  if (raw.symlinks) o.symlinks = *raw.symlinks;
  if (raw.description_file) o.description_file = std::move(*raw.description_file);
  if (raw.main_files) o.main_files = std::move(*raw.main_files);
  if (raw.main_fields) o.main_fields = std::move(*raw.main_fields);
  if (raw.modules) o.modules = std::move(*raw.modules);
  if (raw.prefer_relative) o.prefer_relative = *raw.prefer_relative;
  if (raw.tsconfig_path) o.tsconfig_path = std::move(*raw.tsconfig_path);
  if (raw.file_system_cache) o.file_system_cache = *raw.file_system_cache;
  if (raw.alias_in_node_modules) o.alias_in_node_modules = *raw.alias_in_node_modules;
  if (raw.extension_alias) o.extension_alias = std::move(*raw.extension_alias);
  if (raw.fallback) o.fallback = std::move(*raw.fallback);
  if (raw.builtins) {
    o.builtins = StringSet(std::make_move_iterator(raw.builtins->begin()),
                           std::make_move_iterator(raw.builtins->end()));
  }
  out = std::move(o);
  return std::nullopt;
}

}  // namespace modpath::binding
