// A host that loads a modpath addon where no Node.js can run (a musl system here: no musl build of
// Node.js is on npm) and calls its registration, as Node.js does after dlopen. It provides the
// Node-API functions that registration uses, over plain values of its own; every other Node-API
// function the addon names is a stub that fails (stubs.c, made by .ci/musl.sh from the headers'
// list), so that the dynamic loader binds every symbol. It prints what was registered as JSON:
//
//   register_host ADDON  ->  {"apiVersion":9,"exports":{"create":"function",...}}
#include <dlfcn.h>
#include <node_api.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Value {
  std::string kind;  // "object", "array", "function", "string"
  std::string text;
  std::map<std::string, Value*> properties;
  std::vector<Value*> elements;
};

std::vector<std::unique_ptr<Value>> values;

Value* make(const char* kind, std::string text = {}) {
  values.push_back(std::make_unique<Value>());
  values.back()->kind = kind;
  values.back()->text = std::move(text);
  return values.back().get();
}

Value* of(napi_value v) {
  return reinterpret_cast<Value*>(v);
}
napi_value to(Value* v) {
  return reinterpret_cast<napi_value>(v);
}

std::string text_of(const char* s, size_t length) {
  return length == NAPI_AUTO_LENGTH ? std::string(s) : std::string(s, length);
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

}  // namespace

extern "C" {
napi_status napi_create_object(napi_env, napi_value* result) {
  *result = to(make("object"));
  return napi_ok;
}
napi_status napi_create_array_with_length(napi_env, size_t length, napi_value* result) {
  Value* v = make("array");
  v->elements.resize(length, nullptr);
  *result = to(v);
  return napi_ok;
}
napi_status napi_create_function(napi_env, const char* name, size_t length, napi_callback, void*,
                                 napi_value* result) {
  *result = to(make("function", name ? text_of(name, length) : std::string()));
  return napi_ok;
}
napi_status napi_create_string_utf8(napi_env, const char* s, size_t length, napi_value* result) {
  *result = to(make("string", text_of(s, length)));
  return napi_ok;
}
napi_status napi_create_string_latin1(napi_env, const char* s, size_t length, napi_value* result) {
  *result = to(make("string", text_of(s, length)));
  return napi_ok;
}
napi_status napi_set_named_property(napi_env, napi_value object, const char* name,
                                    napi_value value) {
  if (of(object) == nullptr || of(value) == nullptr) return napi_invalid_arg;
  of(object)->properties[name] = of(value);
  return napi_ok;
}
napi_status napi_set_element(napi_env, napi_value object, uint32_t index, napi_value value) {
  Value* array = of(object);
  if (array == nullptr || array->kind != "array") return napi_array_expected;
  if (index >= array->elements.size()) array->elements.resize(index + 1, nullptr);
  array->elements[index] = of(value);
  return napi_ok;
}
napi_status napi_define_properties(napi_env, napi_value object, size_t count,
                                   const napi_property_descriptor* properties) {
  for (size_t i = 0; i < count; ++i) {
    const napi_property_descriptor& p = properties[i];
    if (p.utf8name == nullptr || p.value == nullptr) return napi_invalid_arg;
    of(object)->properties[p.utf8name] = of(p.value);
  }
  return napi_ok;
}
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: register_host ADDON\n");
    return 2;
  }
  void* addon = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (addon == nullptr) {
    std::fprintf(stderr, "register_host: %s\n", dlerror());
    return 1;
  }
  using Register = napi_value (*)(napi_env, napi_value);
  using Version = int32_t (*)();
  auto register_module = reinterpret_cast<Register>(dlsym(addon, "napi_register_module_v1"));
  auto api_version = reinterpret_cast<Version>(dlsym(addon, "node_api_module_get_api_version_v1"));
  if (register_module == nullptr || api_version == nullptr) {
    std::fprintf(stderr, "register_host: the addon lacks a Node-API entry point\n");
    return 1;
  }
  Value* exports = make("object");
  // Registration never dereferences the environment itself: it only passes it back.
  napi_value returned = register_module(reinterpret_cast<napi_env>(exports), to(exports));
  if (of(returned) != exports) {
    std::fprintf(stderr, "register_host: registration returned another object\n");
    return 1;
  }
  std::string out = "{\"apiVersion\":" + std::to_string(api_version()) + ",\"exports\":{";
  const char* comma = "";
  for (const auto& [name, value] : exports->properties) {
    out += comma + quoted(name) + ":";
    if (value->kind == "string") {
      out += quoted(value->text);
    } else if (value->kind == "array") {
      // The option table: its rows' keys.
      out += "[";
      const char* inner = "";
      for (Value* row : value->elements) {
        const auto key =
            row ? row->properties.find("key") : std::map<std::string, Value*>::iterator{};
        out += inner + (row && key != row->properties.end() ? quoted(key->second->text) : "null");
        inner = ",";
      }
      out += "]";
    } else {
      out += quoted(value->kind);
    }
    comma = ",";
  }
  std::printf("%s}}\n", out.c_str());
  return 0;
}
