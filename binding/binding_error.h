// A failed Node-API step as a status and a message, and how it is thrown to JavaScript.
#pragma once

#include <node_api.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace modpath::binding {

// A string property of the thrown Error besides `code` and `message` (`kind`, `request`,
// `option`, ...), so that callers branch on it instead of parsing the message.
struct ErrorProperty {
  const char* name;
  std::string value;
};

struct BindingError {
  napi_status status;
  std::string message;
  std::vector<ErrorProperty> properties;
};

// Every fallible step answers this: nullopt on success. Success stays cheap because the
// message is only built on the failure path.
using Failure = std::optional<BindingError>;

inline Failure fail(napi_status status, std::string message) {
  return BindingError{status, std::move(message), {}};
}

// The status name that becomes the `code` of the thrown Error ("Unknown" past the known range).
std::string_view status_name(napi_status status);

// Throws `error` as an Error with `code`, `message` and its properties, in place of any exception
// pending, which becomes its `cause`.
void throw_error(napi_env env, const BindingError& error);
// The Error object throw_error would throw, for a Promise to be rejected with; null when even
// the object could not be made.
napi_value make_error(napi_env env, const BindingError& error);
// The same from text kept elsewhere, so that nothing is copied to make it.
using TextProperty = std::pair<const char*, std::string_view>;
napi_value make_error(napi_env env, napi_status status, std::string_view message,
                      std::span<const TextProperty> properties);
// Sets text properties of `object`, ASCII texts copied as Latin-1 (where UTF-8 is decoded): the
// texts of failures, which callers may meet by the thousand.
napi_status set_texts(napi_env env, napi_value object, std::span<const TextProperty> properties);
// The same without a BindingError, which the out-of-memory path cannot count on building.
void throw_error(napi_env env, napi_status status, std::string_view message);

// "{prefix}`{name}`{suffix}", the shape of most messages here.
std::string quoted(std::string_view prefix, std::string_view name, std::string_view suffix = {});

}  // namespace modpath::binding
