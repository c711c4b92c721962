// Strict string and boolean conversions between JavaScript and C++, and the objects and arrays
// the answers become.
#include "values.h"

#include <array>
#include <variant>

namespace modpath::binding {

std::string not_a_string(std::string_view what) {
  std::string out = "Failed to convert ";
  out.append(what).append(" to a string");
  return out;
}

namespace {

// Reads a string value's UTF-8 bytes into `room` (`room_size` bytes with the closing NUL) when
// they fit, which takes one call, and otherwise into the `length + 1` bytes that
// `larger(length + 1)` gives; `at` is where they went. A non-string fails with the status that
// becomes the code.
template <typename Larger>
napi_status read_utf8(napi_env env, napi_value value, char* room, size_t room_size, Larger larger,
                      char*& at, size_t& size) {
  // Set before the first return, because a string that fits leaves `at` pointing at `room`.
  at = room;
  napi_status status = napi_get_value_string_utf8(env, value, room, room_size, &size);
  // A cut copy stops at most a character (four bytes) short of the end; one that stops earlier
  // is the whole string.
  if (status != napi_ok || size + 4 < room_size - 1) return status;
  // With 256 bytes of room, 250 copied bytes are taken as the whole string (254 < 255), while 251
  // or more come here even if nothing was cut. A null buffer makes Node-API report the full length
  // in bytes without the NUL, and the second copy then starts again from the first byte.
  size_t length = 0;
  status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) return status;
  at = larger(length + 1);
  return napi_get_value_string_utf8(env, value, at, length + 1, &size);
}

}  // namespace

// `data_` ends up at `inline_` or `heap_` and is set only after a successful read. In the first
// case it points into this very object, so a memberwise move would leave the new object looking at
// the old one's bytes.
Failure StringArg::read(napi_env env, napi_value value, std::string_view what) {
  // Into the inline buffer: one call for the common short string.
  char* at = nullptr;
  napi_status status = read_utf8(
      env, value, inline_, kInlineSize,
      [this](size_t bytes) {
        heap_ = std::make_unique_for_overwrite<char[]>(bytes);
        return heap_.get();
      },
      at, size_);
  if (status != napi_ok) return fail(status, not_a_string(what));
  data_ = at;
  return std::nullopt;
}

Failure read_string(napi_env env, napi_value value, std::string& out, std::string_view what) {
  // Into the string's own room. Node-API writes the closing NUL, which a string has room for.
  constexpr size_t kShortRoom = 255;
  // Resized, not just reserved, since only bytes within size() may be written freely through
  // data(). The 256th byte offered below is the string's own terminator, where a NUL may be
  // stored.
  out.resize(kShortRoom);
  char* at = nullptr;
  size_t size = 0;
  napi_status status = read_utf8(
      env, value, out.data(), kShortRoom + 1,
      [&out](size_t bytes) {
        // `bytes` counts the NUL: a text of 300 bytes asks for 301, and the string grows to 300.
        // data() is taken again because the resize may have moved the buffer.
        out.resize(bytes - 1);
        return out.data();
      },
      at, size);
  if (status != napi_ok) {
    // Otherwise the caller would be left with the 255 filler bytes of the resize above.
    out.clear();
    return fail(status, not_a_string(what));
  }
  out.resize(size);
  return std::nullopt;
}

Failure read_string(napi_env env, napi_value value, TextBlocks& blocks, std::string_view& out,
                    std::string_view what) {
  // Onto the end of the last block, which nearly always has room for the whole string.
  constexpr size_t kShortRoom = 512;
  char* room = blocks.tail(kShortRoom);
  char* at = nullptr;
  size_t size = 0;
  napi_status status = read_utf8(
      env, value, room, blocks.room(), [&blocks](size_t bytes) { return blocks.tail(bytes); }, at,
      size);
  if (status != napi_ok) return fail(status, not_a_string(what));
  // Reached only after a successful read, so a failed one commits nothing and leaves `out` as it
  // was. `out` is a view that owns no bytes, good only as long as `blocks` keeps them.
  out = blocks.commit(size);
  return std::nullopt;
}

// Node-API does no coercion here: 0, null, undefined and "false" fail, and only a real true or
// false passes.
Failure read_bool(napi_env env, napi_value value, bool& out, std::string_view what) {
  napi_status status = napi_get_value_bool(env, value, &out);
  if (status != napi_ok) {
    std::string message = "Failed to convert ";
    message.append(what).append(" to a boolean");
    return fail(status, std::move(message));
  }
  return std::nullopt;
}

namespace {

// Callers that name the value with a made text make it only for a failure: a conversion is
// asked for every field and element of an answer, and nearly never fails.
Failure made_string(napi_status status, std::string_view what) {
  if (status == napi_ok) return std::nullopt;
  std::string message = "Failed to convert ";
  message.append(what).append(" to a JavaScript string");
  return fail(status, std::move(message));
}

}  // namespace

Failure make_string(napi_env env, std::string_view text, napi_value& out, std::string_view what) {
  return made_string(napi_create_string_utf8(env, text.data(), text.size(), &out), what);
}

// Each byte of `text` must be below 0x80. The UTF-8 bytes C3 A9 of one accented letter would come
// out as two characters, with no error to tell of it.
Failure make_ascii_string(napi_env env, std::string_view text, napi_value& out,
                          std::string_view what) {
  // ASCII is Latin-1 too, and a Latin-1 string is copied as it is, where UTF-8 is decoded.
  return made_string(napi_create_string_latin1(env, text.data(), text.size(), &out), what);
}

Failure set_property(napi_env env, napi_value object, const char* key, napi_value value) {
  napi_status status = napi_set_named_property(env, object, key, value);
  if (status != napi_ok) return fail(status, quoted("Failed to set property with field ", key));
  return std::nullopt;
}

// `out` is written only at the end, so a failure midway leaves the caller's value alone. An empty
// list gives an empty array, not null.
Failure string_array(napi_env env, const std::vector<std::string>& list, napi_value& out) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, list.size(), &array);
  if (status != napi_ok) return fail(status, "Failed to create napi Array");
  for (size_t i = 0; i < list.size(); ++i) {
    napi_value element = nullptr;
    status = napi_create_string_utf8(env, list[i].data(), list[i].size(), &element);
    if (status != napi_ok)
      return made_string(status, quoted("element with index ", std::to_string(i)));
    status = napi_set_element(env, array, static_cast<uint32_t>(i), element);
    if (status != napi_ok) {
      return fail(status, quoted("Failed to set element with index ", std::to_string(i)));
    }
  }
  out = array;
  return std::nullopt;
}

// At most one of `boolVal` and `arrayVal` is set, and neither when the answer has no side_effects.
// A flag of false still gives `boolVal: false`, since the first test below asks whether a value is
// present, not whether it is true.
Failure side_effects_object(napi_env env, const SideEffectsAnswer& answer, napi_value& out) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  if (answer.side_effects) {
    if (const bool* flag = std::get_if<bool>(&*answer.side_effects)) {
      napi_value value = nullptr;
      status = napi_get_boolean(env, *flag, &value);
      if (status != napi_ok) {
        return fail(status, "Failed to convert field `boolVal` to a JavaScript boolean");
      }
      if (Failure f = set_property(env, object, "boolVal", value)) return f;
    } else {
      napi_value array = nullptr;
      const auto& list = std::get<std::vector<std::string>>(*answer.side_effects);
      if (Failure f = string_array(env, list, array)) return f;
      if (Failure f = set_property(env, object, "arrayVal", array)) return f;
    }
  }
  napi_value pkg_file_path = nullptr;
  if (Failure f = make_string(env, answer.pkg_file_path, pkg_file_path, "field `pkgFilePath`")) {
    return f;
  }
  if (Failure f = set_property(env, object, "pkgFilePath", pkg_file_path)) return f;
  out = object;
  return std::nullopt;
}

Failure get_null(napi_env env, napi_value& out) {
  napi_status status = napi_get_null(env, &out);
  if (status != napi_ok) return fail(status, "Failed to get napi null");
  return std::nullopt;
}

Failure set_bool(napi_env env, napi_value object, const char* key, bool flag) {
  napi_value value = nullptr;
  napi_status status = napi_get_boolean(env, flag, &value);
  if (status != napi_ok) {
    return fail(status, quoted("Failed to convert field ", key, " to a JavaScript boolean"));
  }
  return set_property(env, object, key, value);
}

Failure set_string(napi_env env, napi_value object, const char* key, std::string_view text) {
  napi_value value = nullptr;
  napi_status status = napi_create_string_utf8(env, text.data(), text.size(), &value);
  if (status != napi_ok) return made_string(status, quoted("field ", key));
  return set_property(env, object, key, value);
}

// `present` decides, not the text: an empty string that is present stays "", and `text` is ignored
// when `present` is false.
Failure set_string_or_null(napi_env env, napi_value object, const char* key, std::string_view text,
                           bool present) {
  if (present) return set_string(env, object, key, text);
  napi_value value = nullptr;
  if (Failure f = get_null(env, value)) return f;
  return set_property(env, object, key, value);
}

// Goes through the KeptFailure overload so that a fresh error and a kept one give objects of the
// same shape.
Failure failure_object(napi_env env, const Error& error, std::string_view request,
                       std::string_view base_dir, napi_value& out) {
  return failure_object(env,
                        KeptFailure{error.kind, error.message, error.package_json, error.reason},
                        request, base_dir, out);
}

Failure failure_object(napi_env env, const KeptFailure& error, std::string_view request,
                       std::string_view base_dir, napi_value& out) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  std::array<TextProperty, 6> properties{{{"kind", error_kind_name(error.kind)},
                                          {"message", error.message},
                                          {"request", request},
                                          {"baseDir", base_dir},
                                          {"packageJsonPath", error.package_json},
                                          {"reason", error.reason}}};
  // Those of them that are there: the package's description file only for a failure about one.
  size_t count = 4;
  // The optional slots move down to the next free place. With no package_json but a reason, slot 5
  // is copied to slot 4 and `count` ends at 5; with both, each is copied onto itself and `count`
  // ends at 6. This test must come before the one for the reason, which may overwrite slot 4.
  if (!error.package_json.empty()) properties[count++] = properties[4];
  if (!error.reason.empty()) properties[count++] = properties[5];
  status = set_texts(env, object, std::span(properties).first(count));
  if (status != napi_ok) return fail(status, "Failed to set the properties of a failure");
  out = object;
  return std::nullopt;
}

namespace {

// A new `{ name, version, type, sideEffects }` object, each null where the file has none.
Failure package_object(napi_env env, const PackageFields& p, napi_value& out) {
  napi_value fields = nullptr;
  napi_status status = napi_create_object(env, &fields);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  // value_or only supplies a text to pass on; has_value() picks between string and null, so an
  // empty name stays "".
  if (Failure f = set_string_or_null(env, fields, "name", p.name.value_or(""), p.name.has_value()))
    return f;
  if (Failure f = set_string_or_null(env, fields, "version", p.version.value_or(""),
                                     p.version.has_value())) {
    return f;
  }
  if (Failure f = set_string_or_null(env, fields, "type", p.type.value_or(""), p.type.has_value()))
    return f;
  napi_value effects = nullptr;
  // A list is made in one condition and, if that worked, frozen in the next; success falls out of
  // the chain. It is frozen here because a freeze reaches one level only: package_value's freeze
  // of the outer object would leave a shared list writable.
  if (!p.side_effects) {
    if (Failure f = get_null(env, effects)) return f;
  } else if (const bool* flag = std::get_if<bool>(&*p.side_effects)) {
    status = napi_get_boolean(env, *flag, &effects);
    if (status != napi_ok)
      return fail(status, "Failed to convert field `sideEffects` to a JavaScript boolean");
  } else if (Failure f =
                 string_array(env, std::get<std::vector<std::string>>(*p.side_effects), effects)) {
    return f;
  } else if ((status = napi_object_freeze(env, effects)) != napi_ok) {
    return fail(status, "Failed to freeze field `sideEffects`");
  }
  if (Failure f = set_property(env, fields, "sideEffects", effects)) return f;
  out = fields;
  return std::nullopt;
}

// A handle keeps no more objects than this; past it, they are made again.
constexpr size_t kMaxPackageObjects = 4096;

// `packageJson`: the fields' object, or null for a file no description file governs. `packed`
// is packed_package() of them (details.h), which keys the handle's kept objects; `fields`, when
// given, saves unpacking them for a new one.
Failure package_value(napi_env env, const std::optional<PackageFields>& fields,
                      std::string_view packed, PackageObjects* packages, napi_value& value) {
  if (packed.empty() || packed[0] == 0) return get_null(env, value);
  // Without `packages` this is a blank iterator that is never compared: each later use of `found`
  // comes after a null check.
  auto found = packages != nullptr ? packages->find(packed) : PackageObjects::iterator{};
  // A hit hands out the very object given before, so equal package fields are === across answers
  // while the entry is kept. If the reference yields nothing, a new object is made and replaces
  // the entry.
  if (packages != nullptr && found != packages->end() &&
      napi_get_reference_value(env, found->second, &value) == napi_ok && value != nullptr) {
    return std::nullopt;
  }
  // Unpacking waits for a miss and happens only when the caller brought no fields. `p` then names
  // whichever of the two is in use.
  std::optional<PackageFields> unpacked = fields ? std::nullopt : package_of(packed);
  const std::optional<PackageFields>& p = fields ? fields : unpacked;
  if (!p) return fail(napi_generic_failure, "modpath: a kept answer's package fields are broken");
  if (Failure f = package_object(env, *p, value)) return f;
  // With nowhere to keep it, the object belongs to this one answer and stays writable, apart from
  // a `sideEffects` list, which package_object has already frozen.
  if (packages == nullptr) return std::nullopt;
  // A kept object is shared by later answers, where one receiver's write would show up.
  napi_status status = napi_object_freeze(env, value);
  if (status != napi_ok) return fail(status, "Failed to freeze field `packageJson`");
  // The old entry goes while `found` is still valid, as the clearing below would invalidate it.
  // Its reference is deleted before the erase loses track of it.
  if (found != packages->end()) {
    napi_delete_reference(env, found->second);
    packages->erase(found);
  }
  // At 4096 entries the whole set is dropped instead of one entry being picked, and the new object
  // starts the next set. Objects that JavaScript still holds live on, since only the references
  // go.
  if (packages->size() >= kMaxPackageObjects) drop_package_objects(env, *packages);
  napi_ref ref = nullptr;
  // The count of 1 makes the reference strong, so the object stays alive until
  // napi_delete_reference. A failure here is passed over: the answer is complete, and the object
  // will just be made again next time.
  if (napi_create_reference(env, value, 1, &ref) == napi_ok) packages->emplace(packed, ref);
  return std::nullopt;
}

Failure set_package(napi_env env, napi_value object, const std::optional<PackageFields>& fields,
                    std::string_view packed, PackageObjects* packages) {
  napi_value value = nullptr;
  if (Failure f = package_value(env, fields, packed, packages, value)) return f;
  return set_property(env, object, "packageJson", value);
}

}  // namespace

void drop_package_objects(napi_env env, PackageObjects& objects) {
  // Deleting comes before clear(), because an undeleted strong reference would go on keeping its
  // object alive with nothing left to release it by. `env` must be the one the references were
  // created in.
  for (auto& [key, ref] : objects) napi_delete_reference(env, ref);
  objects.clear();
}

// The answer brings its packed bytes ready-made, so a kept object is found without packing or
// unpacking anything.
Failure bundler_package(napi_env env, const BundlerAnswer& answer, PackageObjects* packages,
                        napi_value& out) {
  return package_value(env, answer.package, answer.package_bytes, packages, out);
}

// Its fields made first and set in one call: a call per field cost a plugin more than the
// resolve it asked for, once the answer was kept.
Failure bundler_object(napi_env env, const BundlerAnswer& answer, PackageObjects* packages,
                       napi_value& out) {
  napi_value path = nullptr;
  // An ignored answer still gets all eight properties, with `path` null, unlike in
  // detailed_object. Otherwise the Latin-1 copy is taken only where answer.ascii vouches for the
  // path.
  if (answer.ignored) {
    if (Failure f = get_null(env, path)) return f;
  } else if (Failure f = answer.ascii ? make_ascii_string(env, answer.path(), path, "field `path`")
                                      : make_string(env, answer.path(), path, "field `path`")) {
    return f;
  }
  napi_value query = nullptr, fragment = nullptr, module_type = nullptr;
  napi_value side_effects = nullptr, builtin = nullptr, ignored = nullptr;
  if (Failure f = make_string(env, answer.query(), query, "field `query`")) return f;
  if (Failure f = make_string(env, answer.fragment(), fragment, "field `fragment`")) return f;
  std::string_view type = module_type_name(answer.module_type);
  // No type name becomes null in JavaScript, not "".
  if (type.empty()) {
    if (Failure f = get_null(env, module_type)) return f;
  } else if (Failure f = make_ascii_string(env, type, module_type, "field `moduleType`")) {
    return f;
  }
  // The chain stops at the first failure without keeping its status, hence the generic code for
  // all three.
  if (napi_get_boolean(env, answer.side_effects, &side_effects) != napi_ok ||
      napi_get_boolean(env, answer.builtin, &builtin) != napi_ok ||
      napi_get_boolean(env, answer.ignored, &ignored) != napi_ok) {
    return fail(napi_generic_failure, "Failed to get a JavaScript boolean");
  }
  napi_value package = nullptr;
  if (Failure f = bundler_package(env, answer, packages, package)) return f;
  // napi_define_properties grants only what the flags say: without them the fields would be
  // read-only and missing from Object.keys, a spread and JSON.stringify. These three match an
  // ordinary assignment.
  constexpr auto kField =
      napi_property_attributes(napi_writable | napi_enumerable | napi_configurable);
  // Each row gives a name and a value; with method, getter and setter null it becomes a plain data
  // property. The row order is the key order JavaScript sees.
  const std::array<napi_property_descriptor, 8> fields{{
      {"path", nullptr, nullptr, nullptr, nullptr, path, kField, nullptr},
      {"query", nullptr, nullptr, nullptr, nullptr, query, kField, nullptr},
      {"fragment", nullptr, nullptr, nullptr, nullptr, fragment, kField, nullptr},
      {"moduleType", nullptr, nullptr, nullptr, nullptr, module_type, kField, nullptr},
      {"sideEffects", nullptr, nullptr, nullptr, nullptr, side_effects, kField, nullptr},
      {"builtin", nullptr, nullptr, nullptr, nullptr, builtin, kField, nullptr},
      {"ignored", nullptr, nullptr, nullptr, nullptr, ignored, kField, nullptr},
      {"packageJson", nullptr, nullptr, nullptr, nullptr, package, kField, nullptr},
  }};
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  status = napi_define_properties(env, object, fields.size(), fields.data());
  if (status != napi_ok) return fail(status, "Failed to set the fields of the answer");
  out = object;
  return std::nullopt;
}

// Ignored: `{ ignored: true }`. Found: every field, in one order.
Failure detailed_object(napi_env env, const DetailedResult& result, PackageObjects* packages,
                        napi_value& out) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return fail(status, "Failed to create napi Object");
  if (Failure f = set_bool(env, object, "ignored", result.ignored)) return f;
  if (!result.ignored) {
    if (Failure f = set_string(env, object, "path", result.path)) return f;
    if (Failure f = set_string(env, object, "query", result.query)) return f;
    if (Failure f = set_string(env, object, "fragment", result.fragment)) return f;
    const std::optional<std::string>& pkg = result.package_json_path;
    if (Failure f =
            set_string_or_null(env, object, "packageJsonPath", pkg ? *pkg : "", pkg.has_value())) {
      return f;
    }
    std::string_view type = module_type_name(result.module_type);
    if (Failure f = set_string_or_null(env, object, "moduleType", type, !type.empty())) return f;
    if (Failure f = set_bool(env, object, "builtin", result.builtin)) return f;
    // A DetailedResult carries only the fields, so the key is packed here. It can then find an
    // object that a bundler answer with equal fields left in the same `packages`.
    if (Failure f =
            set_package(env, object, result.package, packed_package(result.package), packages))
      return f;
  }
  out = object;
  return std::nullopt;
}

}  // namespace modpath::binding
