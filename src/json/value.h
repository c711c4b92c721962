// JSON document values (objects keep key order, numbers keep their text) and
// the compact writer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace modpath {

class JsonValue;

using JsonArray = std::vector<JsonValue>;

// A number keeps its source text, so writing it back is exact.
struct JsonNumber {
  std::string text;
  bool operator==(const JsonNumber&) const = default;
};

// Insertion-ordered object. A repeated key keeps its first position and takes
// the last value. Large objects get a hash index so building stays linear.
class JsonObject {
 public:
  using Member = std::pair<std::string, JsonValue>;

  JsonObject();
  JsonObject(const JsonObject& other);
  JsonObject(JsonObject&&) noexcept;
  JsonObject& operator=(const JsonObject& other);
  JsonObject& operator=(JsonObject&&) noexcept;
  ~JsonObject();

  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  // Inserts at the end, or replaces the value of an existing key in place.
  void set(std::string key, JsonValue value);

  // Defined below JsonValue: the member type must be complete first.
  size_t size() const;
  bool empty() const;
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>::iterator begin() { return members_.begin(); }
  std::vector<Member>::iterator end() { return members_.end(); }
  std::vector<Member>::const_iterator begin() const { return members_.begin(); }
  std::vector<Member>::const_iterator end() const { return members_.end(); }

  bool operator==(const JsonObject& other) const;

 private:
  std::optional<size_t> index_of(std::string_view key) const;
  void build_index();

  std::vector<Member> members_;
  std::unique_ptr<std::unordered_map<std::string, size_t>> index_;
};

class JsonValue {
 public:
  enum class Type : unsigned char { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool b) { return JsonValue(Storage(std::in_place_index<1>, b)); }
  static JsonValue number(std::string text) {
    return JsonValue(Storage(std::in_place_index<2>, JsonNumber{std::move(text)}));
  }
  static JsonValue string(std::string s) {
    return JsonValue(Storage(std::in_place_index<3>, std::move(s)));
  }
  static JsonValue array(JsonArray a = {}) {
    return JsonValue(Storage(std::in_place_index<4>, std::move(a)));
  }
  static JsonValue object(JsonObject o = {}) {
    return JsonValue(Storage(std::in_place_index<5>, std::move(o)));
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<1>(v_); }
  const std::string& number_text() const { return std::get<2>(v_).text; }
  const std::string& as_string() const { return std::get<3>(v_); }
  const JsonArray& as_array() const { return std::get<4>(v_); }
  JsonArray& as_array() { return std::get<4>(v_); }
  const JsonObject& as_object() const { return std::get<5>(v_); }
  JsonObject& as_object() { return std::get<5>(v_); }

  // Member of an object value; nullptr for other types or a missing key.
  const JsonValue* get(std::string_view key) const {
    return is_object() ? as_object().find(key) : nullptr;
  }

  bool operator==(const JsonValue& other) const { return v_ == other.v_; }

 private:
  using Storage =
      std::variant<std::monostate, bool, JsonNumber, std::string, JsonArray, JsonObject>;
  explicit JsonValue(Storage v) : v_(std::move(v)) {}
  Storage v_;
};

inline size_t JsonObject::size() const {
  return members_.size();
}
inline bool JsonObject::empty() const {
  return members_.empty();
}

// Arrays and objects nest at most this deep.
inline constexpr int kMaxJsonDepth = 127;

// No whitespace, keys in document order, standard string escaping.
std::string to_compact_json(const JsonValue& value);
void append_compact_json(std::string& out, const JsonValue& value);

}  // namespace modpath
