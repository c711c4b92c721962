// The trees built from a package.json `exports` or `imports` field: one node
// per path segment, so a lookup walks only the segments of its own request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error.h"
#include "json/value.h"

namespace modpath {

struct MappingValue;
struct Condition;

// Condition name -> value, in document order (the order decides among them).
// JSON objects already hold each key once, so no index is needed here. The
// entry type is our own, defined below MappingValue: a std::pair of it would
// need the value type complete already.
using Conditions = std::vector<Condition>;
// An element of a fallback array: a target text or a conditions object.
using ArrayItem = std::variant<std::string, Conditions>;
using MappingArray = std::vector<ArrayItem>;

// The value stored for one field key. An empty Array is the value that leads
// to no target at all (what `null` in a field means).
struct MappingValue {
  std::variant<std::string, Conditions, MappingArray> v;

  bool is_string() const { return v.index() == 0; }
  bool is_conditions() const { return v.index() == 1; }
  bool is_array() const { return v.index() == 2; }
  const std::string& string() const { return std::get<0>(v); }
  const Conditions& conditions() const { return std::get<1>(v); }
  const MappingArray& array() const { return std::get<2>(v); }
};

struct Condition {
  std::string first;  // the condition name
  MappingValue second;
};

// Insertion-ordered map from text keys. Small maps are scanned; once a map
// grows past a few entries it gets an open-addressing index, so building from
// hostile fields stays linear and lookups stay O(1). Lookups never allocate.
template <class V>
class OrderedMap {
 public:
  struct Entry {
    std::string key;
    V value;
  };

  const V* find(std::string_view key) const {
    if (index_.empty()) {
      for (const Entry& e : entries_)
        if (e.key == key) return &e.value;
      return nullptr;
    }
    uint32_t slot = probe(key);
    return index_[slot] == 0 ? nullptr : &entries_[index_[slot] - 1].value;
  }

  // The value under `key`, appended at the end (value-initialised) when new;
  // an existing entry keeps its place.
  V& get_or_insert(std::string_view key) {
    if (index_.empty()) {
      for (Entry& e : entries_)
        if (e.key == key) return e.value;
    } else if (uint32_t i = index_[probe(key)]; i != 0) {
      return entries_[i - 1].value;
    }
    entries_.push_back(Entry{std::string(key), V{}});
    if (entries_.size() > kScanLimit) {
      if (entries_.size() * 2 > index_.size())
        rebuild_index();
      else
        index_[probe(key)] = static_cast<uint32_t>(entries_.size());
    }
    return entries_.back().value;
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  static constexpr size_t kScanLimit = 8;

  // The slot holding `key`, or the empty slot where it would go.
  uint32_t probe(std::string_view key) const {
    uint32_t mask = static_cast<uint32_t>(index_.size() - 1);
    uint32_t slot = static_cast<uint32_t>(std::hash<std::string_view>{}(key)) & mask;
    while (index_[slot] != 0 && entries_[index_[slot] - 1].key != key) slot = (slot + 1) & mask;
    return slot;
  }

  void rebuild_index() {
    size_t capacity = 16;
    while (capacity < entries_.size() * 4) capacity *= 2;
    index_.assign(capacity, 0);
    uint32_t mask = static_cast<uint32_t>(capacity - 1);
    for (size_t i = 0; i < entries_.size(); ++i) {
      uint32_t slot = static_cast<uint32_t>(std::hash<std::string_view>{}(entries_[i].key)) & mask;
      while (index_[slot] != 0) slot = (slot + 1) & mask;
      index_[slot] = static_cast<uint32_t>(i + 1);
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> index_;  // entry index + 1, 0 for an empty slot
};

// A key whose "*" has text after it ("./lib/*.js", "#x/*/index.js"): it
// matches a rest of the request that starts with `prefix`, ends with
// `trailer` and has at least one character between them.
struct TrailerPattern {
  std::string prefix;   // the text before "*", from this node's segment on
  std::string trailer;  // the text after "*", "/" included
  MappingValue value;
  // A key with a second "*" matches nothing, as in Node.js; it is kept only
  // so that messages can list it.
  bool matches_nothing = false;
};

// One node of a field tree. `children`, `patterns` and `trailer_patterns`
// stay absent in the many nodes that do not need them.
struct FieldTreeNode {
  // Segment -> child node, in the order the keys introduced them.
  std::unique_ptr<OrderedMap<FieldTreeNode>> children;
  // The value of a key that ends in "/" exactly at this node.
  std::optional<MappingValue> folder_target;
  // Last segment of a key ending in "*", without that "*" -> value.
  std::unique_ptr<OrderedMap<MappingValue>> patterns;
  // Keys with a "*" before their last character, in document order. JSON
  // objects hold each key once, so no index is needed.
  std::unique_ptr<std::vector<TrailerPattern>> trailer_patterns;
  // Last segment of an exact key -> value. In the exports root the empty key
  // holds the package root ".".
  OrderedMap<MappingValue> files;

  FieldTreeNode();
  FieldTreeNode(FieldTreeNode&& other) noexcept;
  FieldTreeNode& operator=(FieldTreeNode&&) = delete;
  // Tears the subtree down without recursion: a key with many segments makes
  // a tree as deep as the key is long.
  ~FieldTreeNode();
};

using ExportsField = FieldTreeNode;
using ImportsField = FieldTreeNode;

using FieldTree = std::shared_ptr<const FieldTreeNode>;

enum class FieldKind : uint8_t { Exports, Imports };

// Converts a field value. null, booleans and numbers become an empty Array
// (no target); as an array element they are left out. Fails only on an array
// directly inside an array. Recurses once per nesting level of `value`.
Result<MappingValue> mapping_value_from_json(const JsonValue& value);

// Adds one key (already without its leading "./" or "#") to the tree.
void insert_mapping(FieldTreeNode& root, std::string_view key, MappingValue value);

Result<FieldTree> build_exports_field(const JsonValue& value);
// A value that is not an object maps nothing: the tree is empty.
Result<FieldTree> build_imports_field(const JsonValue& value);

}  // namespace modpath
