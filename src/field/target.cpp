// Lookup in a field tree, condition choice and target substitution: the hot
// path of every exports and imports request, so nothing here allocates except
// the target texts it hands back.
#include "field/target.h"

#include <array>

namespace modpath {
namespace {

// A stack that lives on the machine stack for the usual shallow nesting and
// moves to the heap only for deeper values.
template <class T, size_t N>
class InlineStack {
 public:
  bool empty() const { return size_ == 0; }
  T& back() { return size_ <= N ? inline_[size_ - 1] : spill_.back(); }
  void push(T value) {
    if (size_ < N)
      inline_[size_] = value;
    else
      spill_.push_back(value);
    ++size_;
  }
  void pop() {
    if (size_ > N) spill_.pop_back();
    --size_;
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> spill_;
  size_t size_ = 0;
};

struct Candidate {
  const MappingValue* value = nullptr;
  MatchKind kind = MatchKind::Folder;
  size_t start = 0;                     // where the captured text begins in the key
  size_t end = std::string_view::npos;  // where it ends: before a pattern's trailer
  size_t key_length = 0;                // of the pattern key, from `start`'s segment on
};

// Among the patterns that match, the one whose text before "*" is longer
// wins, then the longer key; a pattern always beats a folder mapping found
// at the same node or above.
void offer_pattern(Candidate& candidate, const MappingValue& value, size_t start, size_t end,
                   size_t key_length) {
  if (candidate.value && candidate.kind == MatchKind::Pattern &&
      (candidate.start > start || (candidate.start == start && candidate.key_length >= key_length)))
    return;
  candidate = Candidate{&value, MatchKind::Pattern, start, end, key_length};
}

// Positions are byte offsets into the one key. Every candidate start is a
// character boundary of that key (a segment start plus a prefix that the
// segment begins with), so comparing byte offsets orders them exactly as
// comparing character counts would; a trailer ends the key, so its start is
// a boundary too.
void take_patterns(const FieldTreeNode& node, std::string_view key, size_t segment_start,
                   std::string_view segment, Candidate& candidate) {
  if (node.patterns) {
    for (const auto& entry : *node.patterns) {
      if (!segment.starts_with(entry.key)) continue;
      offer_pattern(candidate, entry.value, segment_start + entry.key.size(),
                    std::string_view::npos, entry.key.size() + 1);
    }
  }
  if (!node.trailer_patterns) return;
  // The prefix holds no "/", so testing it against the rest of the key is
  // testing it against the segment; the trailer may span later segments.
  std::string_view rest = key.substr(segment_start);
  for (const TrailerPattern& p : *node.trailer_patterns) {
    size_t length = p.prefix.size() + 1 + p.trailer.size();
    // The "*" stands for one character at least.
    if (p.matches_nothing || rest.size() < length || !rest.starts_with(p.prefix) ||
        !rest.ends_with(p.trailer))
      continue;
    offer_pattern(candidate, p.value, segment_start + p.prefix.size(),
                  key.size() - p.trailer.size(), length);
  }
}

bool has_patterns(const FieldTreeNode& node) {
  return node.patterns || node.trailer_patterns;
}

const char kDefaultNotLast[] = "Default condition should be last one";

Error bad_target(std::string message) {
  return make_error(ErrorKind::InvalidPackageTarget, std::move(message));
}

Status substitute(std::string_view target, const FieldMatch& match, std::string& out) {
  bool folder_target = !target.empty() && target.back() == '/';
  switch (match.kind) {
    case MatchKind::Exact:
      if (folder_target) return bad_target(std::string(target) + " had some wrong");
      out.assign(target);
      return Ok{};
    case MatchKind::Folder:
      if (!folder_target)
        return bad_target("Expected " + std::string(target) + " is folder mapping");
      out.reserve(target.size() + match.captured.size());
      out.assign(target);
      out.append(match.captured);
      return Ok{};
    case MatchKind::Pattern: {
      if (folder_target) return bad_target("Expected " + std::string(target) + " is file mapping");
      size_t stars = 0;
      for (char c : target) stars += c == '*';
      out.reserve(target.size() - stars + stars * match.captured.size());
      out.clear();
      for (size_t from = 0;;) {
        size_t star = target.find('*', from);
        out.append(target.substr(from, star - from));
        if (star == std::string_view::npos) break;
        out.append(match.captured);
        from = star + 1;
      }
      return Ok{};
    }
  }
  return Ok{};
}

}  // namespace

std::optional<FieldMatch> lookup_field(const FieldTreeNode& root, std::string_view key) {
  // The package root is only ever an exact key, and a root without inner
  // structure is answered by its exact keys alone.
  if (key.empty() || (!root.children && !root.folder_target && !has_patterns(root))) {
    if (const MappingValue* value = root.files.find(key))
      return FieldMatch{value, MatchKind::Exact, {}};
    return std::nullopt;
  }

  Candidate candidate;
  const FieldTreeNode* node = &root;
  size_t start = 0;  // where the current segment begins
  for (;;) {
    size_t slash = key.find('/', start);
    if (slash == std::string_view::npos) {
      std::string_view last = key.substr(start);
      if (const MappingValue* value = node->files.find(last))
        return FieldMatch{value, MatchKind::Exact, {}};
      if (node->folder_target)
        candidate = Candidate{&*node->folder_target, MatchKind::Folder, start};
      take_patterns(*node, key, start, last, candidate);
      break;
    }
    // A deeper folder mapping beats anything found above it.
    if (node->folder_target) candidate = Candidate{&*node->folder_target, MatchKind::Folder, start};
    if (!has_patterns(*node) && !node->children) break;
    std::string_view segment = key.substr(start, slash - start);
    take_patterns(*node, key, start, segment, candidate);
    const FieldTreeNode* child = node->children ? node->children->find(segment) : nullptr;
    if (!child) break;
    node = child;
    start = slash + 1;
  }
  if (!candidate.value) return std::nullopt;
  return FieldMatch{candidate.value, candidate.kind,
                    key.substr(candidate.start, candidate.end == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : candidate.end - candidate.start)};
}

Result<const MappingValue*> resolve_conditions(const Conditions& map, const StringSet& names) {
  struct Frame {
    const Conditions* map;
    size_t next;
  };
  InlineStack<Frame, 16> stack;
  stack.push(Frame{&map, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Conditions& m = *top.map;
    const MappingValue* entered = nullptr;
    for (size_t i = top.next; i < m.size(); ++i) {
      const auto& [name, value] = m[i];
      bool is_default = name == "default";
      // Only keys the search reaches are checked: a misplaced "default" after
      // a matching key never matters.
      if (is_default && i + 1 != m.size())
        return make_error(ErrorKind::InvalidPackageConfig, kDefaultNotLast);
      if (!is_default && !names.contains(std::string_view(name))) continue;
      if (!value.is_conditions()) return &value;
      // The parent resumes after this key if the nested map yields nothing.
      top.next = i + 1;
      entered = &value;
      break;
    }
    if (entered)
      stack.push(Frame{&entered->conditions(), 0});
    else
      stack.pop();
  }
  return static_cast<const MappingValue*>(nullptr);
}

Status substitute_export_target(std::string_view target, const FieldMatch& match,
                                std::string& out) {
  if (target.size() < 2 || target[0] == '/' || (target[0] == '.' && target[1] != '/'))
    return bad_target("Export should be relative path and start with \"./\", but got " +
                      std::string(target));
  return substitute(target, match, out);
}

Status substitute_import_target(std::string_view target, const FieldMatch& match,
                                std::string& out) {
  return substitute(target, match, out);
}

namespace {

// Appends target texts to a list and, on a failure, puts the list back as
// it was before the first one.
class TargetWriter {
 public:
  TargetWriter(const FieldMatch& match, FieldKind kind, std::vector<std::string>& out)
      : match_(match), kind_(kind), out_(out), initial_(out.size()) {}

  Status emit(const std::string& target) {
    out_.emplace_back();
    Status s = kind_ == FieldKind::Exports ? substitute_export_target(target, match_, out_.back())
                                           : substitute_import_target(target, match_, out_.back());
    if (!s) undo();
    return s;
  }
  void undo() { out_.resize(initial_); }

 private:
  const FieldMatch& match_;
  FieldKind kind_;
  std::vector<std::string>& out_;
  size_t initial_;
};

// Arrays chosen by a conditions item are expanded in place, so they are
// walked with a stack of (array, next item).
Status write_array(const MappingArray& items, const StringSet& names, TargetWriter& writer) {
  struct Frame {
    const MappingArray* items;
    size_t next;
  };
  InlineStack<Frame, 8> stack;
  stack.push(Frame{&items, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items->size()) {
      stack.pop();
      continue;
    }
    const ArrayItem& item = (*top.items)[top.next++];
    if (const std::string* target = std::get_if<std::string>(&item)) {
      if (Status s = writer.emit(*target); !s) return s;
      continue;
    }
    Result<const MappingValue*> chosen = resolve_conditions(std::get<Conditions>(item), names);
    if (!chosen) {
      writer.undo();
      return std::move(chosen).error();
    }
    const MappingValue* value = *chosen;
    if (!value) continue;
    if (!value->is_string()) {
      stack.push(Frame{&value->array(), 0});
      continue;
    }
    if (Status s = writer.emit(value->string()); !s) return s;
  }
  return Ok{};
}

}  // namespace

Status resolve_targets(const MappingValue& value, const FieldMatch& match,
                       const StringSet& condition_names, FieldKind kind,
                       std::vector<std::string>& out) {
  TargetWriter writer(match, kind, out);
  const MappingValue* current = &value;
  if (current->is_conditions()) {
    Result<const MappingValue*> chosen = resolve_conditions(current->conditions(), condition_names);
    if (!chosen) return std::move(chosen).error();
    if (!*chosen) return Ok{};
    current = *chosen;
  }
  if (current->is_string()) return writer.emit(current->string());
  return write_array(current->array(), condition_names, writer);
}

Error not_exported(std::string_view request) {
  return make_error(ErrorKind::NotExported,
                    "Package path " + std::string(request) + " is not exported");
}

bool stays_inside_package(std::string_view path) {
  long depth = 0;
  // Only segments followed by "/" count; the part after the last "/" is not
  // a directory the path passes through.
  for (size_t start = 0, slash; (slash = path.find('/', start)) != std::string_view::npos;
       start = slash + 1) {
    std::string_view segment = path.substr(start, slash - start);
    if (segment.starts_with("..")) {
      if (--depth < 0) return false;
    } else if (!segment.empty() && segment[0] != '.') {
      ++depth;
    }
  }
  return true;
}

}  // namespace modpath
