// Builds the exports and imports field trees from their JSON values and checks
// the field keys on the way.
#include "field/field_tree.h"

namespace modpath {

FieldTreeNode::FieldTreeNode() = default;
FieldTreeNode::FieldTreeNode(FieldTreeNode&& other) noexcept = default;

FieldTreeNode::~FieldTreeNode() {
  if (!children) return;
  // Detach every descendant's child map before it is destroyed, so each node
  // dies with no children of its own and the stack depth stays constant.
  std::vector<std::unique_ptr<OrderedMap<FieldTreeNode>>> pending;
  pending.push_back(std::move(children));
  while (!pending.empty()) {
    std::unique_ptr<OrderedMap<FieldTreeNode>> map = std::move(pending.back());
    pending.pop_back();
    for (auto& entry : map->entries())
      if (entry.value.children) pending.push_back(std::move(entry.value.children));
  }
}

namespace {

const char kNestedArray[] = "Array mapping is not allowed nested in exports field";

// The value that leads to no target: null, booleans and numbers in a field
// cannot name a file, and `null` is how packages block a subpath, so they must
// stop the lookup there rather than let a broader key apply.
MappingValue no_target() {
  return MappingValue{MappingArray{}};
}

// False only for an array directly inside an array, the one shape a field
// value cannot take.
bool convert(const JsonValue& value, MappingValue& out);

bool convert_object(const JsonObject& object, Conditions& out) {
  out.reserve(object.size());
  for (const auto& [key, member] : object) {
    out.push_back(Condition{key, MappingValue{}});
    if (!convert(member, out.back().second)) return false;
  }
  return true;
}

bool convert(const JsonValue& value, MappingValue& out) {
  switch (value.type()) {
    case JsonValue::Type::String:
      out.v = value.as_string();
      return true;
    case JsonValue::Type::Object: {
      Conditions conditions;
      if (!convert_object(value.as_object(), conditions)) return false;
      out.v = std::move(conditions);
      return true;
    }
    case JsonValue::Type::Array: {
      MappingArray items;
      items.reserve(value.as_array().size());
      for (const JsonValue& element : value.as_array()) {
        if (element.is_string()) {
          items.emplace_back(element.as_string());
        } else if (element.is_object()) {
          Conditions conditions;
          if (!convert_object(element.as_object(), conditions)) return false;
          items.emplace_back(std::move(conditions));
        } else if (element.is_array()) {
          return false;
        }
        // A null, boolean or number element contributes no fallback.
      }
      out.v = std::move(items);
      return true;
    }
    default:
      out = no_target();
      return true;
  }
}

std::shared_ptr<const FieldTreeNode> root_only(MappingValue value) {
  auto root = std::make_shared<FieldTreeNode>();
  root->files.get_or_insert("") = std::move(value);
  return root;
}

Error failure(std::string message) {
  return make_error(ErrorKind::InvalidPackageConfig, std::move(message));
}

}  // namespace

Result<MappingValue> mapping_value_from_json(const JsonValue& value) {
  MappingValue out;
  if (!convert(value, out)) return failure(kNestedArray);
  return out;
}

namespace {

// The node reached by the segments of `key` before its last "/"; `key` keeps
// only what follows that "/".
FieldTreeNode& node_for(FieldTreeNode& root, std::string_view& key) {
  FieldTreeNode* node = &root;
  for (size_t slash; (slash = key.find('/')) != std::string_view::npos;) {
    if (!node->children) node->children = std::make_unique<OrderedMap<FieldTreeNode>>();
    node = &node->children->get_or_insert(key.substr(0, slash));
    key.remove_prefix(slash + 1);
  }
  return *node;
}

// A key whose first "*" is not its last character, and which is no folder
// mapping, is a pattern with a trailer: it lives at the node of the segments
// before the "*", so a lookup meets it where it meets the plain patterns of
// the same prefix.
bool insert_trailer_pattern(FieldTreeNode& root, std::string_view key, MappingValue& value) {
  size_t star = key.find('*');
  if (star == std::string_view::npos || star + 1 == key.size() || key.back() == '/') return false;
  std::string_view base = key.substr(0, star);
  FieldTreeNode& node = node_for(root, base);
  if (!node.trailer_patterns)
    node.trailer_patterns = std::make_unique<std::vector<TrailerPattern>>();
  std::string_view trailer = key.substr(star + 1);
  node.trailer_patterns->push_back(TrailerPattern{std::string(base), std::string(trailer),
                                                  std::move(value),
                                                  trailer.find('*') != std::string_view::npos});
  return true;
}

}  // namespace

void insert_mapping(FieldTreeNode& root, std::string_view key, MappingValue value) {
  if (key.empty()) {
    root.folder_target = std::move(value);
    return;
  }
  if (insert_trailer_pattern(root, key, value)) return;
  FieldTreeNode* node = &node_for(root, key);
  if (key.empty()) {
    node->folder_target = std::move(value);
  } else if (key.back() == '*') {
    if (!node->patterns) node->patterns = std::make_unique<OrderedMap<MappingValue>>();
    node->patterns->get_or_insert(key.substr(0, key.size() - 1)) = std::move(value);
  } else {
    node->files.get_or_insert(key) = std::move(value);
  }
}

Result<FieldTree> build_exports_field(const JsonValue& value) {
  // The whole value is converted before any key is looked at.
  Result<MappingValue> converted = mapping_value_from_json(value);
  if (!converted) return std::move(converted).error();
  if (!converted->is_conditions()) return root_only(std::move(*converted));

  Conditions& entries = std::get<Conditions>(converted->v);
  size_t relative = 0;
  for (const auto& [key, _] : entries) relative += !key.empty() && (key[0] == '.' || key[0] == '/');
  // A conditions object at the top level (the empty one included) is the
  // mapping of the package root.
  if (relative == 0) return root_only(std::move(*converted));
  if (relative != entries.size())
    return failure("Export field key can't mixed relative path and conditional object");

  auto root = std::make_shared<FieldTreeNode>();
  for (auto& [key, mapping] : entries) {
    if (key.size() == 1) {
      root->files.get_or_insert("") = std::move(mapping);
    } else if (key[0] == '.' && key[1] == '/') {
      insert_mapping(*root, std::string_view(key).substr(2), std::move(mapping));
    } else {
      return failure("Export field key should be relative path and start with \"./\", but got " +
                     key);
    }
  }
  return FieldTree(std::move(root));
}

Result<FieldTree> build_imports_field(const JsonValue& value) {
  // A string or array has no "#" keys to map, and a scalar maps nothing
  // either: such a field is kept as a tree without mappings, so every "#"
  // request is reported as not exported instead of failing the whole package.
  if (!value.is_object()) return FieldTree(std::make_shared<FieldTreeNode>());

  Result<MappingValue> converted = mapping_value_from_json(value);
  if (!converted) return std::move(converted).error();

  auto root = std::make_shared<FieldTreeNode>();
  for (auto& [key, mapping] : std::get<Conditions>(converted->v)) {
    if (key.empty() || key[0] != '#')
      return failure("Imports field key should start with #, but got " + key);
    if (key.size() == 1)
      return failure("Imports field key should have at least 2 characters, but got " + key);
    if (key[1] == '/') return failure("Import field key should not start with #/, but got " + key);
    insert_mapping(*root, std::string_view(key).substr(1), std::move(mapping));
  }
  return FieldTree(std::move(root));
}

}  // namespace modpath
