// The options object: which keys are read, in which order, which types they take.
#include "options.h"

#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "js_fs.h"
#include "path.h"
#include "values.h"

namespace modpath::binding {

namespace {

// A property that is missing, undefined or null counts as not given: `value` stays null.
Failure get_property(napi_env env, napi_value object, const char* key, napi_value& value) {
  // Cleared first so that a caller can test `value` alone: it is null both for a property that
  // counts as not given and after a failure. A given `false`, `0` or empty string is neither
  // undefined nor null and comes through as a value.
  value = nullptr;
  napi_value property = nullptr;
  // The lookup is that of `object[key]`: it follows the prototype chain and can run a getter. If
  // the getter throws, the status is napi_pending_exception and the exception stays pending, so
  // the failure has to go straight back to the caller.
  napi_status status = napi_get_named_property(env, object, key, &property);
  // A Failure is empty on success, which is why the callers' `if (Failure f = ...) return f;`
  // hands on errors alone.
  if (status != napi_ok) return fail(status, quoted("Failed to get property with field ", key));
  napi_valuetype type;
  status = napi_typeof(env, property, &type);
  if (status != napi_ok) return fail(status, quoted("Failed to get the type of field ", key));
  if (type != napi_undefined && type != napi_null) value = property;
  return std::nullopt;
}

// The gate for the array-valued options: read_string_list, read_restrictions and both alias forms
// get their lengths here, so a string or a Set given for a list ends in this function's message.
// `length` is a claim, not a count of elements present; the callers read element by element and
// never reserve by it.
Failure get_array_length(napi_env env, napi_value value, uint32_t& length) {
  bool is_array = false;
  napi_status status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return fail(status, "Failed to check given napi value is array");
  if (!is_array) return fail(napi_invalid_arg, "Given napi value is not an array");
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return fail(status, "Failed to get Array length");
  return std::nullopt;
}

// A hole in a sparse array is no error here: `element` comes back as undefined, and the type check
// of whoever reads it is what refuses it.
Failure get_element(napi_env env, napi_value array, uint32_t index, napi_value& element) {
  napi_status status = napi_get_element(env, array, index, &element);
  if (status != napi_ok) {
    return fail(status, quoted("Failed to get element with index ", std::to_string(index)));
  }
  return std::nullopt;
}

// An object's own enumerable string keys, in the object's order.
Failure own_keys(napi_env env, napi_value object, const char* field, napi_value& keys,
                 uint32_t& length) {
  // Numeric keys are turned into strings because the callers pass each key to read_string.
  // JavaScript's own order applies: integer-like keys first, ascending, then the rest as they were
  // added, so { b: ..., 2: ..., 1: ... } gives "1", "2", "b".
  napi_status status = napi_get_all_property_names(
      env, object, napi_key_own_only,
      static_cast<napi_key_filter>(napi_key_enumerable | napi_key_skip_symbols),
      napi_key_numbers_to_strings, &keys);
  if (status != napi_ok) return fail(status, quoted("Failed to get the keys of field ", field));
  return get_array_length(env, keys, length);
}

// The array test is needed because napi_typeof reports napi_object for arrays too. null and
// functions have types of their own and are refused, while a Map or a class instance passes. A
// query that fails counts as "no", leaving the caller to report the value as one of the wrong
// type.
bool is_plain_object(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  bool is_array = false;
  return napi_typeof(env, value, &type) == napi_ok && type == napi_object &&
         napi_is_array(env, value, &is_array) == napi_ok && !is_array;
}

// One value of the object form: a string, or false for "maps to nothing".
Failure read_alias_value(napi_env env, napi_value value, const std::string& what,
                         std::optional<std::string>& out) {
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(status, quoted("Failed to get the type of field ", what));
  if (type == napi_boolean) {
    // Starts as true so that a read that did not go through is refused below instead of being
    // taken for `false`.
    bool flag = true;
    napi_get_value_bool(env, value, &flag);
    if (!flag) {
      // `false` becomes an empty optional, the same target the array form gives an entry without
      // `value`.
      out.reset();
      return std::nullopt;
    }
  } else if (type == napi_string) {
    // The optional has to hold a string before read_string can fill it through `*out`. After a
    // failure it may stay engaged, which does no harm here because the callers drop the entry.
    out.emplace();
    return read_string(env, value, *out, quoted("field ", what));
  }
  // Reached by `true` as well as by numbers, objects, null and undefined: inside an alias object a
  // key with an undefined value is an error, not a key that was not given.
  return fail(napi_invalid_arg,
              quoted("Field ", what, " must be a string, false or an array of them"));
}

// The object form { key: value | [values] | false }: one entry per value, in order, so that a
// key's values are tried one after the other as entries are.
Failure read_alias_object(napi_env env, napi_value object, const char* field,
                          std::vector<AliasEntry>& out) {
  napi_value keys = nullptr;
  uint32_t length = 0;
  if (Failure f = own_keys(env, object, field, keys, length)) return f;
  // Collected apart and moved into `out` at the end, so a failure at a later key leaves the
  // caller's list as it was.
  std::vector<AliasEntry> entries;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value key = nullptr;
    if (Failure f = get_element(env, keys, i, key)) return f;
    AliasEntry entry;
    if (Failure f = read_string(env, key, entry.key, quoted("a key of field ", field))) return f;
    napi_value value = nullptr;
    // Looked up with the key's own JavaScript value, not with the text read from it, so the
    // property asked for is exactly the one that was listed.
    napi_status status = napi_get_property(env, object, key, &value);
    if (status != napi_ok)
      return fail(status, quoted("Failed to get property with field ", entry.key));
    // The path of the value for messages: key `x` of a field `f` is `f.x`, and the second element
    // of its list is `f.x[1]`.
    std::string what = std::string(field) + "." + entry.key;
    bool is_array = false;
    napi_is_array(env, value, &is_array);
    if (!is_array) {
      if (Failure f = read_alias_value(env, value, what, entry.target)) return f;
      entries.push_back(std::move(entry));
      continue;
    }
    // An empty list runs the loop zero times, so its key leaves no entry at all. That differs from
    // `false`, which leaves an entry with an empty target.
    uint32_t count = 0;
    if (Failure f = get_array_length(env, value, count)) return f;
    for (uint32_t k = 0; k < count; ++k) {
      napi_value element = nullptr;
      if (Failure f = get_element(env, value, k, element)) return f;
      // The key is copied, not moved, since each value of the list needs its own: { x: ["a",
      // false] } becomes the entries (x, "a") and (x, nothing), in that order.
      AliasEntry one{entry.key, std::nullopt};
      if (Failure f =
              read_alias_value(env, element, what + "[" + std::to_string(k) + "]", one.target))
        return f;
      entries.push_back(std::move(one));
    }
  }
  out = std::move(entries);
  return std::nullopt;
}

Failure read_alias(napi_env env, napi_value value, const char* field,
                   std::vector<AliasEntry>& out) {
  // Two forms are taken: an object goes to read_alias_object, anything else must be an array of {
  // key, value } elements and is refused by get_array_length if it is not.
  if (is_plain_object(env, value)) return read_alias_object(env, value, field, out);
  uint32_t length = 0;
  if (Failure f = get_array_length(env, value, length)) return f;
  // Grown as elements are read, never sized by `length`: a sparse array can claim 2^32 - 1
  // elements and hold one.
  std::vector<AliasEntry> entries;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    if (Failure f = get_element(env, value, i, element)) return f;
    napi_value key = nullptr;
    // This is also where a hole ends the reading: it arrives as undefined, from which no property
    // can be read, so a huge claimed length does not mean a long loop.
    if (Failure f = get_property(env, element, "key", key)) return f;
    if (key == nullptr) return fail(napi_invalid_arg, "Missing field `key`");
    AliasEntry entry;
    if (Failure f = read_string(env, key, entry.key, "field `key`")) return f;
    napi_value target = nullptr;
    if (Failure f = get_property(env, element, "value", target)) return f;
    // A `value` that is missing, undefined or null leaves the target empty, meaning "maps to
    // nothing". `false`, the object form's spelling of it, counts as given and goes to
    // read_string.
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
Failure read_extension_alias(napi_env env, napi_value value, ExtensionAliases& out) {
  // Not left to is_plain_object, which folds a failed type query and a wrong type into one answer;
  // here each gets its own status and message.
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of field `extensionAlias`");
  bool is_array = false;
  napi_is_array(env, value, &is_array);
  if (type != napi_object || is_array)
    return fail(napi_object_expected, "Field `extensionAlias` is not an object");
  napi_value keys = nullptr;
  uint32_t length = 0;
  if (Failure f = own_keys(env, value, "extensionAlias", keys, length)) return f;
  ExtensionAliases entries;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value key = nullptr;
    if (Failure f = get_element(env, keys, i, key)) return f;
    std::string ext;
    if (Failure f = read_string(env, key, ext, "a key of field `extensionAlias`")) return f;
    napi_value list = nullptr;
    // No get_property here: an undefined or null list is not skipped but passed on, and
    // read_string_list refuses it as no array.
    status = napi_get_property(env, value, key, &list);
    if (status != napi_ok) return fail(status, quoted("Failed to get property with field ", ext));
    std::vector<std::string> aliases;
    // Names the list in failures, the extension's own dot included: for the key ".js" it is
    // "extensionAlias..js". It is built before `ext` is moved from below.
    std::string field = "extensionAlias." + ext;
    if (Failure f = read_string_list(env, list, field.c_str(), aliases)) return f;
    // An extension with an empty list keeps its entry, unlike a key with an empty list in
    // read_alias_object.
    entries.emplace_back(std::move(ext), std::move(aliases));
  }
  out = std::move(entries);
  return std::nullopt;
}

// One element of `restrictions`: an absolute path (a directory an answer must lie in) or a
// pattern, a RegExp or any object with its `source` and optional `flags` strings, read the same
// way. `what` names the element in a failure.
Failure read_restriction(napi_env env, napi_value element, const std::string& what,
                         std::vector<Restriction>& out) {
  // The type decides the form: a string can only be a directory, an object only a pattern.
  // Anything else falls through with `source` still null and gets the message that names both
  // forms.
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, element, &type);
  if (status != napi_ok) return fail(status, "Failed to get the type of " + what);
  if (type == napi_string) {
    std::string dir;
    // The type is already known to be a string, so no name is passed for the message.
    if (Failure f = read_string(env, element, dir, "")) return f;
    if (!is_absolute_path(dir)) {
      return fail(napi_invalid_arg,
                  what + " must be an absolute path or a pattern, got '" + display_path(dir) + "'");
    }
    out.push_back(directory_restriction(std::move(dir)));
    return std::nullopt;
  }
  napi_value source = nullptr, flags = nullptr;
  if (type == napi_object) {
    // On a RegExp, `source` and `flags` are accessors of the prototype, not own properties. They
    // are found because get_property follows the prototype chain, which lets one path serve a
    // RegExp and a plain { source, flags }.
    if (Failure f = get_property(env, element, "source", source)) return f;
    if (Failure f = get_property(env, element, "flags", flags)) return f;
  }
  if (source == nullptr)
    return fail(napi_invalid_arg, what + " must be an absolute path, a RegExp or {source, flags}");
  std::string source_text, flags_text;
  if (Failure f = read_string(env, source, source_text, what + ": field `source`")) return f;
  if (flags != nullptr) {
    if (Failure f = read_string(env, flags, flags_text, what + ": field `flags`")) return f;
  }
  // Whether the pattern can be used is decided here, after both strings were read; a refusal is
  // reported under the element's name. Flags that were not given are passed as an empty text.
  Result<Restriction> pattern = pattern_restriction(std::move(source_text), std::move(flags_text));
  if (!pattern) return fail(napi_invalid_arg, what + ": " + pattern.error().message);
  out.push_back(std::move(*pattern));
  return std::nullopt;
}

Failure read_restrictions(napi_env env, napi_value value, const OptionSpec& option,
                          std::vector<Restriction>& out) {
  uint32_t length = 0;
  if (Failure f = get_array_length(env, value, length)) return f;
  // read_restriction appends to this local list, so `out` is replaced as a whole once the last
  // element was accepted.
  std::vector<Restriction> list;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    if (Failure f = get_element(env, value, i, element)) return f;
    std::string what =
        quoted("Element with index ", std::to_string(i), quoted(" of field ", option.key));
    if (Failure f = read_restriction(env, element, what, list)) return f;
  }
  out = std::move(list);
  return std::nullopt;
}

// A list's elements checked against what the option takes, once all were read.
Failure check_elements(const OptionSpec& option, const std::vector<std::string>& list) {
  // An option without a predicate takes any string. Otherwise the first element refused is the one
  // reported, by its index.
  if (option.accepts == nullptr) return std::nullopt;
  for (size_t i = 0; i < list.size(); ++i) {
    if (option.accepts(list[i])) continue;
    return fail(napi_invalid_arg, quoted("Element with index ", std::to_string(i),
                                         quoted(" of field ", option.key,
                                                " must be " + std::string(option.accepts_what) +
                                                    ", got '" + display_path(list[i]) + "'")));
  }
  return std::nullopt;
}

// A given value read into the field an option names, one overload per type of field.
Failure read_into(napi_env env, napi_value value, const OptionSpec& option, bool& field) {
  return read_bool(env, value, field, quoted("field ", option.key));
}

// The string is tried first and a failure to read one is dropped, since a boolean is just as
// valid. A string other than "auto" goes on to read_bool and gets its failure. So "auto" gives
// Auto, true Enabled and false Disabled; an option not given never gets here and keeps its
// default.
Failure read_into(napi_env env, napi_value value, const OptionSpec& option,
                  EnforceExtension& field) {
  // "auto" (the three-way options: enforceExtension's default, pnp's search).
  if (std::string text; !read_string(env, value, text, "") && text == "auto") {
    field = EnforceExtension::Auto;
    return std::nullopt;
  }
  bool flag = false;
  if (Failure f = read_bool(env, value, flag, quoted("field ", option.key))) return f;
  field = flag ? EnforceExtension::Enabled : EnforceExtension::Disabled;
  return std::nullopt;
}

Failure read_into(napi_env env, napi_value value, const OptionSpec& option,
                  std::optional<std::string>& field) {
  std::string text;
  if (Failure f = read_string(env, value, text, quoted("field ", option.key))) return f;
  // An empty string given still engages the optional, so it stays distinct from an option that was
  // left out.
  field = std::move(text);
  return std::nullopt;
}

Failure read_into(napi_env env, napi_value value, const OptionSpec& option,
                  std::vector<std::string>& field) {
  std::vector<std::string> list;
  if (Failure f = read_string_list(env, value, option.key, list)) return f;
  // Runs on the list in the order given, before an overload for sets takes it over, so the index
  // in the message is the position in the caller's array.
  if (Failure f = check_elements(option, list)) return f;
  field = std::move(list);
  return std::nullopt;
}

Failure read_into(napi_env env, napi_value value, const OptionSpec& option, StringSet& field) {
  std::vector<std::string> list;
  // `list` is a vector, so this picks the overload above, with its element checks, and does not
  // call itself.
  if (Failure f = read_into(env, value, option, list)) return f;
  field = StringSet(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  return std::nullopt;
}

Failure read_into(napi_env env, napi_value value, const OptionSpec& option,
                  std::optional<StringSet>& field) {
  StringSet set;
  if (Failure f = read_into(env, value, option, set)) return f;
  // An empty array gives an engaged, empty set, which is not the same as nullopt, the state of an
  // optional nothing was read into.
  field = std::move(set);
  return std::nullopt;
}

Failure read_into(napi_env env, napi_value value, const OptionSpec& option,
                  std::vector<AliasEntry>& field) {
  return read_alias(env, value, option.key, field);
}

// The option goes unnamed because read_extension_alias spells `extensionAlias` in its messages
// itself; a second option of this type would be reported under that name.
Failure read_into(napi_env env, napi_value value, const OptionSpec&, ExtensionAliases& field) {
  return read_extension_alias(env, value, field);
}

Failure read_into(napi_env env, napi_value value, const OptionSpec& option,
                  std::vector<Restriction>& field) {
  return read_restrictions(env, value, option, field);
}

// Every option in table order; a missing one keeps its default.
Failure read_all(napi_env env, napi_value object, ResolverOptions& o) {
  // The table drives the reading, not the object: keys outside the table are not looked at here,
  // and of several bad values the one earliest in the table is reported. Getters run in table
  // order too.
  for (const OptionSpec& option : option_table()) {
    napi_value value = nullptr;
    Failure f = get_property(env, object, option.key, value);
    if (!f && value != nullptr) {
      // `option.member` is a variant of pointers to members of ResolverOptions, and the type of
      // `o.*member` picks the read_into overload at compile time. A new type of field therefore
      // needs an overload of its own before this compiles.
      f = std::visit([&](auto member) { return read_into(env, value, option, o.*member); },
                     option.member);
    }
    if (f) {
      // A failure deep inside a value (an alias entry's `key`) is about the key that holds it.
      f->properties.push_back({"option", option.key});
      return f;
    }
  }
  return std::nullopt;
}

}  // namespace

Failure read_string_list(napi_env env, napi_value value, const char* key,
                         std::vector<std::string>& out) {
  // Shared by the list options and by the lists inside `extensionAlias`. `key` serves the messages
  // only, and `out` is replaced on success and untouched on failure.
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
      // Only the message is replaced; the status that read_string gave stays in the failure.
      f->message =
          not_a_string(quoted("element with index ", std::to_string(i), quoted(" of field ", key)));
      return f;
    }
    list.push_back(std::move(text));
  }
  out = std::move(list);
  return std::nullopt;
}

namespace {

// Every own key of a call's options object is one a call takes: a misspelt key would silently
// give the resolver's own options.
Failure check_call_keys(napi_env env, napi_value object) {
  // Presence is what counts here, not the value: { foo: undefined } is refused although undefined
  // otherwise means "not given". Keys that are inherited or not enumerable are not listed, while
  // get_property would still see them.
  napi_value keys = nullptr;
  uint32_t length = 0;
  if (Failure f = own_keys(env, object, "options", keys, length)) return f;
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    if (Failure f = get_element(env, keys, i, element)) return f;
    std::string key;
    if (Failure f = read_string(env, element, key, "a key of argument `options`")) return f;
    // plainFailures: how resolveAsync, which takes the same object, delivers a failure.
    bool known = key == kBaseIsFile || key == kPlainFailures;
    for (const char* name : kCallOptionKeys) known = known || key == name;
    if (known) continue;
    // Stops at the first unknown key, in the object's order. The loop ends each name with a comma,
    // so the two names that are not in kCallOptionKeys close the list.
    std::string message = "Unknown call option `";
    message.append(key).append("`; a call takes ");
    for (const char* name : kCallOptionKeys) message.append("`").append(name).append("`, ");
    message.append("`").append(kBaseIsFile).append("`, `").append(kPlainFailures).append("`");
    BindingError error{napi_invalid_arg, std::move(message), {}};
    error.properties.push_back({"option", key});
    return error;
  }
  return std::nullopt;
}

// The bit of kCallOptionKeys an option has, 0 for one a call does not take.
unsigned call_option_bit(const OptionSpec& option) {
  // The bit is the position in kCallOptionKeys, not in the option table: the third name gives 1u
  // << 2 = 4. Reordering that array changes what the bits in read_call_options' `given` mean, and
  // it may not hold more names than an unsigned has bits.
  for (size_t i = 0; i < std::size(kCallOptionKeys); ++i)
    if (std::string_view(kCallOptionKeys[i]) == option.key) return 1u << i;
  return 0;
}

Failure read_call_option(napi_env env, napi_value object, const OptionSpec& option,
                         ResolverOptions& out, bool& given) {
  // One step of read_all for a single option, with `given` telling a value that was read from one
  // left alone. `f` can be assigned again below because `given` is true only when it was empty.
  napi_value value = nullptr;
  Failure f = get_property(env, object, option.key, value);
  given = !f && value != nullptr;
  if (given) {
    f = std::visit([&](auto member) { return read_into(env, value, option, out.*member); },
                   option.member);
  }
  if (f) f->properties.push_back({"option", option.key});
  return f;
}

}  // namespace

Failure read_call_options(napi_env env, napi_value object, ResolverOptions& out, unsigned& given,
                          bool& base_is_file) {
  // Both are reset before anything can fail. `out` is not: options are written into it one by one,
  // so a failure midway leaves the earlier ones there, and a field whose bit is not in `given` is
  // as the caller passed it.
  given = 0;
  base_is_file = false;
  // undefined and null are refused as well, so a call without options must not come here.
  if (!is_plain_object(env, object))
    return fail(napi_object_expected, "Argument `options` must be an object");
  // Done before a value is read, so a misspelt key is reported ahead of a wrong type under a
  // correct one.
  if (Failure f = check_call_keys(env, object)) return f;
  for (const OptionSpec& option : option_table()) {
    unsigned bit = call_option_bit(option);
    // The table also holds options that a call does not take; they have no bit and are passed
    // over.
    if (bit == 0) continue;
    bool present = false;
    if (Failure f = read_call_option(env, object, option, out, present)) return f;
    // With the first and third names of kCallOptionKeys given, `given` ends as 1 | 4 = 5.
    if (present) given |= bit;
  }
  napi_value flag = nullptr;
  // Read apart because it is no field of ResolverOptions and has no bit; when not given,
  // `base_is_file` stays false.
  if (Failure f = get_property(env, object, kBaseIsFile, flag)) return f;
  if (flag == nullptr) return std::nullopt;
  Failure f = read_bool(env, flag, base_is_file, quoted("field ", kBaseIsFile));
  if (f) f->properties.push_back({"option", kBaseIsFile});
  return f;
}

Failure read_options(napi_env env, napi_value options, ResolverOptions& out) {
  // Filled apart, so that a failure leaves `out` untouched.
  ResolverOptions o;
  if (Failure f = read_all(env, options, o)) {
    // Without an options object at all, no key is at fault, whichever the message names.
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, options, &type) != napi_ok || type == napi_undefined ||
        type == napi_null) {
      // The key noted by read_all would merely be the first one asked for. The status and message
      // are kept.
      f->properties.clear();
    }
    return f;
  }
  out = std::move(o);
  return std::nullopt;
}

namespace {

Failure set_string(napi_env env, napi_value object, const char* name, std::string_view text) {
  napi_value value = nullptr;
  if (Failure f = make_string(env, text, value, quoted("option table field ", name))) return f;
  napi_status status = napi_set_named_property(env, object, name, value);
  if (status != napi_ok) return fail(status, quoted("Failed to set option table field ", name));
  return std::nullopt;
}

// The fields set here and in make_file_system_row have to stay the same, so that a reader of the
// table can treat its rows alike. On failure `row` may be half filled, and define_option_table
// then drops the whole table.
Failure make_option_row(napi_env env, const OptionSpec& option, napi_value& row) {
  napi_status status = napi_create_object(env, &row);
  if (status != napi_ok) return fail(status, "Failed to create an option table row");
  if (Failure f = set_string(env, row, "key", option.key)) return f;
  if (Failure f = set_string(env, row, "kind", option_kind_name(option_kind(option)))) return f;
  if (Failure f = set_string(env, row, "flag", option.flag)) return f;
  return set_string(env, row, "help", option.help);
}

// The row of `fileSystem`, which the binding reads beside the table: a JavaScript object has no
// place among the core's options, nor on the command line.
Failure make_file_system_row(napi_env env, napi_value& row) {
  napi_status status = napi_create_object(env, &row);
  if (status != napi_ok) return fail(status, "Failed to create an option table row");
  if (Failure f = set_string(env, row, "key", kFileSystemKey)) return f;
  // Written out because there is no OptionSpec for this key from which option_kind could tell it.
  if (Failure f = set_string(env, row, "kind", "object")) return f;
  if (Failure f = set_string(env, row, "flag", "")) return f;
  return set_string(env, row, "help", kFileSystemHelp);
}

}  // namespace

Failure define_option_table(napi_env env, napi_value exports) {
  std::span<const OptionSpec> options = option_table();
  napi_value table = nullptr;
  // One more than the core's options, for the `fileSystem` row.
  napi_status status = napi_create_array_with_length(env, options.size() + 1, &table);
  if (status != napi_ok) return fail(status, "Failed to create the option table");
  // `<=` is intended: with 3 options, i runs from 0 to 3 and the last round makes the `fileSystem`
  // row. The conditional below keeps options[i] from being evaluated at that index.
  for (uint32_t i = 0; i <= options.size(); ++i) {
    napi_value row = nullptr;
    if (Failure f = i < options.size() ? make_option_row(env, options[i], row)
                                       : make_file_system_row(env, row))
      return f;
    status = napi_set_element(env, table, i, row);
    if (status != napi_ok) return fail(status, "Failed to fill the option table");
  }
  // Read-only and not enumerable: callers copy what they need.
  napi_property_descriptor property{"optionTable", nullptr, nullptr,      nullptr,
                                    nullptr,       table,   napi_default, nullptr};
  // napi_default makes the property neither writable, enumerable nor configurable. That holds for
  // `optionTable` itself; the array and its rows are ordinary objects.
  status = napi_define_properties(env, exports, 1, &property);
  if (status != napi_ok) return fail(status, "Failed to register the option table");
  return std::nullopt;
}

}  // namespace modpath::binding
