// Status names and the single place where the binding throws into JavaScript.
#include "binding_error.h"

#include <array>

namespace modpath::binding {

namespace {

constexpr std::array<std::string_view, 22> kStatusNames{
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
};

}  // namespace

std::string_view status_name(napi_status status) {
  auto index = static_cast<size_t>(status);
  return index < kStatusNames.size() ? kStatusNames[index] : std::string_view("Unknown");
}

namespace {

// Every byte looked at, with no early exit, which the compiler makes a few vector steps.
bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any = static_cast<unsigned char>(any | static_cast<unsigned char>(c));
  return any < 0x80;
}

napi_value new_error_object(napi_env env, napi_status status, std::string_view message) {
  // A failed property read on null or undefined, or a throwing getter, leaves the engine's own
  // exception pending, and napi_throw refuses to throw over it. Ours replaces it and keeps it as
  // the `cause`.
  bool pending = false;
  napi_value cause = nullptr;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_get_and_clear_last_exception(env, &cause);
  }
  // Node 20 answers a call whose JavaScript threw (a getter) with napi_generic_failure, later
  // lines with napi_pending_exception: the same failure, so callers see the same code.
  std::string_view code =
      status_name(status == napi_pending_exception ? napi_generic_failure : status);
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value error_object = nullptr;
  // Explicit byte lengths: messages quote requests and paths, which may hold NUL bytes.
  napi_create_string_latin1(env, code.data(), code.size(), &code_value);
  if (is_ascii(message)) {
    napi_create_string_latin1(env, message.data(), message.size(), &message_value);
  } else {
    napi_create_string_utf8(env, message.data(), message.size(), &message_value);
  }
  napi_create_error(env, code_value, message_value, &error_object);
  if (cause != nullptr) napi_set_named_property(env, error_object, "cause", cause);
  return error_object;
}

}  // namespace

napi_status set_texts(napi_env env, napi_value object, std::span<const TextProperty> properties) {
  // In one call, a few at a time: one engine scope for all of them.
  constexpr size_t kAtOnce = 8;
  while (!properties.empty()) {
    std::array<napi_property_descriptor, kAtOnce> descriptors{};
    const size_t n = properties.size() < kAtOnce ? properties.size() : kAtOnce;
    for (size_t i = 0; i < n; ++i) {
      const auto& [name, text] = properties[i];
      napi_property_descriptor& d = descriptors[i];
      d.utf8name = name;
      d.attributes = napi_default_jsproperty;
      // Explicit byte lengths: texts quote requests and paths, which may hold NUL bytes.
      napi_status status = is_ascii(text)
                               ? napi_create_string_latin1(env, text.data(), text.size(), &d.value)
                               : napi_create_string_utf8(env, text.data(), text.size(), &d.value);
      if (status != napi_ok) return status;
    }
    napi_status status = napi_define_properties(env, object, n, descriptors.data());
    if (status != napi_ok) return status;
    properties = properties.subspan(n);
  }
  return napi_ok;
}

napi_value make_error(napi_env env, const BindingError& error) {
  napi_value error_object = new_error_object(env, error.status, error.message);
  std::vector<TextProperty> properties;
  properties.reserve(error.properties.size());
  for (const ErrorProperty& property : error.properties)
    properties.emplace_back(property.name, property.value);
  set_texts(env, error_object, properties);
  return error_object;
}

napi_value make_error(napi_env env, napi_status status, std::string_view message,
                      std::span<const TextProperty> properties) {
  napi_value error_object = new_error_object(env, status, message);
  set_texts(env, error_object, properties);
  return error_object;
}

void throw_error(napi_env env, const BindingError& error) {
  napi_throw(env, make_error(env, error));
}

void throw_error(napi_env env, napi_status status, std::string_view message) {
  napi_throw(env, new_error_object(env, status, message));
}

std::string quoted(std::string_view prefix, std::string_view name, std::string_view suffix) {
  std::string out;
  out.reserve(prefix.size() + name.size() + suffix.size() + 2);
  out.append(prefix).append("`").append(name).append("`").append(suffix);
  return out;
}

}  // namespace modpath::binding
