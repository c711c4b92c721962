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
  napi_create_string_utf8(env, code.data(), code.size(), &code_value);
  napi_create_string_utf8(env, message.data(), message.size(), &message_value);
  napi_create_error(env, code_value, message_value, &error_object);
  if (cause != nullptr) napi_set_named_property(env, error_object, "cause", cause);
  return error_object;
}

void set_text(napi_env env, napi_value object, const char* name, std::string_view text) {
  napi_value value = nullptr;
  if (napi_create_string_utf8(env, text.data(), text.size(), &value) == napi_ok)
    napi_set_named_property(env, object, name, value);
}

}  // namespace

napi_value make_error(napi_env env, const BindingError& error) {
  napi_value error_object = new_error_object(env, error.status, error.message);
  for (const ErrorProperty& property : error.properties)
    set_text(env, error_object, property.name, property.value);
  return error_object;
}

napi_value make_error(napi_env env, napi_status status, std::string_view message,
                      std::span<const TextProperty> properties) {
  napi_value error_object = new_error_object(env, status, message);
  for (const auto& [name, value] : properties) set_text(env, error_object, name, value);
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
