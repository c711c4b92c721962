// JSON values: the insertion-ordered object with its lookup index, and the
// compact writer.
#include "json/value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace modpath {

// ---------------------------------------------------------------------------
// JsonObject

namespace {

// Up to this many members a linear scan beats hashing; past it the index
// keeps hostile documents with a million keys linear to build.
constexpr size_t kIndexThreshold = 16;

}  // namespace

JsonObject::JsonObject() = default;

JsonObject::JsonObject(const JsonObject& other) : members_(other.members_) {
  // The index maps keys to positions in members_, not to pointers, so a plain copy of the map is
  // right for the copied vector too.
  if (other.index_)
    index_ = std::make_unique<std::unordered_map<std::string, size_t>>(*other.index_);
}

JsonObject::JsonObject(JsonObject&& other) noexcept
    : members_(std::move(other.members_)), index_(std::move(other.index_)) {
  // Moving a unique_ptr leaves it null, so with its members cleared `other` is an empty object
  // without an index and can be filled again through set().
  other.members_.clear();
}

JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) {
    // All copying happens before *this is touched: if an allocation throws, the object keeps its
    // old members and index.
    JsonObject copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsonObject& JsonObject::operator=(JsonObject&& other) noexcept {
  // Without this test a self-move would reach the clear() below and empty the object.
  if (this != &other) {
    members_ = std::move(other.members_);
    index_ = std::move(other.index_);
    // A moved-from vector is only "valid but unspecified"; keep the pair
    // (members, index) consistent for any later use of `other`.
    other.members_.clear();
  }
  return *this;
}

JsonObject::~JsonObject() = default;

std::optional<size_t> JsonObject::index_of(std::string_view key) const {
  // Once an index exists it alone decides, so it must hold each key in members_ at its current
  // position.
  if (index_) {
    auto it = index_->find(std::string(key));
    if (it == index_->end()) return std::nullopt;
    return it->second;
  }
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].first == key) return i;
  }
  return std::nullopt;
}

void JsonObject::build_index() {
  auto index = std::make_unique<std::unordered_map<std::string, size_t>>();
  // Room for twice the members puts off rehashing: built at 17 members, the map has space for 34
  // keys.
  index->reserve(members_.size() * 2);
  for (size_t i = 0; i < members_.size(); ++i) index->emplace(members_[i].first, i);
  index_ = std::move(index);
}

// The pointer goes into members_, so a later set() that appends may reallocate the vector and
// leave it dangling.
const JsonValue* JsonObject::find(std::string_view key) const {
  std::optional<size_t> i = index_of(key);
  return i ? &members_[*i].second : nullptr;
}

JsonValue* JsonObject::find(std::string_view key) {
  std::optional<size_t> i = index_of(key);
  return i ? &members_[*i].second : nullptr;
}

void JsonObject::set(std::string key, JsonValue value) {
  if (index_) {
    // The position is taken before the append, so it is the one the new member will get. The map
    // copies `key`, which leaves it intact to be moved into members_ below.
    auto [it, inserted] = index_->try_emplace(key, members_.size());
    if (inserted) {
      members_.emplace_back(std::move(key), std::move(value));
    } else {
      members_[it->second].second = std::move(value);
    }
    return;
  }
  for (Member& m : members_) {
    if (m.first == key) {
      m.second = std::move(value);
      return;
    }
  }
  members_.emplace_back(std::move(key), std::move(value));
  // The 17th distinct key builds the index; from then on the branch above keeps it up to date.
  if (members_.size() > kIndexThreshold) build_index();
}

bool JsonObject::operator==(const JsonObject& other) const {
  // Order counts: {"a":1,"b":2} and {"b":2,"a":1} differ. Numbers compare as text, so 1 and 1.0
  // differ too. The index plays no part.
  return members_ == other.members_;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void append_string(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending stretch that needs no escaping
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The unsigned byte matters here: UTF-8 bytes from 0x80 up pass through unescaped, where a
    // signed char would be negative and fail the test.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the clean stretch before the escape. For a"b, i is 1: "a" is written, run becomes 2,
    // and the append after the loop writes "b".
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        break;
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

}  // namespace

// Appends to whatever `out` already holds, which lets nested values share one buffer. It recurses
// once per nesting level; parsed values stay within kMaxJsonDepth, but the depth is not checked
// here.
void append_compact_json(std::string& out, const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Null:
      out += "null";
      break;
    case JsonValue::Type::Bool:
      out += value.as_bool() ? "true" : "false";
      break;
    case JsonValue::Type::Number:
      out += value.number_text();
      break;
    case JsonValue::Type::String:
      append_string(out, value.as_string());
      break;
    case JsonValue::Type::Array: {
      out += '[';
      bool first = true;
      for (const JsonValue& v : value.as_array()) {
        if (!first) out += ',';
        first = false;
        append_compact_json(out, v);
      }
      out += ']';
      break;
    }
    case JsonValue::Type::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, v] : value.as_object()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_compact_json(out, v);
      }
      out += '}';
      break;
    }
  }
}

std::string to_compact_json(const JsonValue& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

}  // namespace modpath
