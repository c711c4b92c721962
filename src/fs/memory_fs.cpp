#include "fs/memory_fs.h"

#include "path.h"

namespace modpath {
namespace {

constexpr int kMaxLinks = 40;          // as the system allows on one walk
constexpr int64_t kTick = 10'000'000;  // one second
constexpr char kSeparator = kNativeStyle == PathStyle::Windows ? '\\' : '/';

struct Split {
  std::string root;  // "" or `C:`
  std::vector<std::string> parts;
};

void add_part(Split& out, std::string_view part) {
  if (part.empty()) return;
  // Windows takes `.` and `..` out of a full path in its text, before it
  // looks at any file.
  if constexpr (kNativeStyle == PathStyle::Windows) {
    if (part == ".") return;
    if (part == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      return;
    }
  }
  out.parts.emplace_back(part);
}

// The root's name and the components of an absolute path; nullopt for any
// other, and for what names no file on a disk either.
std::optional<Split> split(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.size() >= fs::kMaxPath) return std::nullopt;
  const size_t root =
      kNativeStyle == PathStyle::Windows && path.size() >= 2 && path[1] == ':' ? 2 : 0;
  Split out{std::string(path.substr(0, root)), {}};
  size_t i = root;
  if (i >= path.size() || !is_separator(path[i])) return std::nullopt;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    add_part(out, path.substr(i, end - i));
    i = end;
  }
  return out;
}

// Puts the components of a link's `target` in place of the link, in the
// walk's `rest`; an absolute one starts again at its root, in `cur`.
bool put_target(const std::string& target, std::string& cur, std::vector<std::string>& rest) {
  std::optional<Split> t = split(target);
  if (t) {
    cur = t->root;
  } else if (!(t = split("/" + target))) {  // relative: from the link's directory
    return false;
  }
  rest.insert(rest.end(), t->parts.rbegin(), t->parts.rend());
  return true;
}

// Follows the `links`-th link of a walk; false past the system's limit,
// which `looped` then tells, or for a target that names no path.
template <class Node>
bool follow_link(const Node& link, int links, std::string& cur, std::vector<std::string>& rest,
                 bool* looped) {
  if (links > kMaxLinks) {
    if (looped) *looped = true;
    return false;
  }
  return put_target(link.data, cur, rest);
}

// Windows refuses the name of a file with a separator after it, which
// `looped` then tells; POSIX says there is no such directory.
std::nullopt_t no_directory_after_file(bool* looped) {
  if (looped && kNativeStyle == PathStyle::Windows) *looped = true;
  return std::nullopt;
}

}  // namespace

const MemoryFileSystem::Node* MemoryFileSystem::node(const std::string& key) const {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Walks the components as the system does: each link's target put in its
// place, `..` the directory above where the walk is, nothing below what is
// not a directory. The key where the walk ends; nullopt when nothing is
// there.
std::optional<std::string> MemoryFileSystem::resolve(std::string_view path, bool follow_last,
                                                     bool* looped) const {
  std::optional<Split> s = split(path);
  if (!s) return std::nullopt;
  // A trailing separator asks for a directory, through a link too.
  const bool trailing = is_separator(path.back()) && !s->parts.empty();
  std::vector<std::string> rest(s->parts.rbegin(), s->parts.rend());
  std::string cur = s->root;
  bool cur_is_dir = true;
  int links = 0;
  while (!rest.empty()) {
    if (!cur_is_dir) return std::nullopt;
    std::string part;
    part.swap(rest.back());
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (cur.size() > s->root.size()) cur.resize(cur.rfind('/'));
      continue;
    }
    std::string next = cur;
    next.push_back('/');
    next.append(part);
    const Node* n = node(next);
    if (!n) return std::nullopt;
    if (n->is_link && (!rest.empty() || follow_last || trailing)) {
      if (!follow_link(*n, ++links, cur, rest, looped)) return std::nullopt;
      continue;
    }
    cur = std::move(next);
    cur_is_dir = n->type == fs::FileType::Directory;
  }
  if (trailing && !cur_is_dir) return no_directory_after_file(looped);
  return cur;
}

fs::FileInfo MemoryFileSystem::info_at(const std::string& key) const {
  const Node* n = node(key);
  if (n) return info_of(*n);
  fs::FileInfo root;  // the only key with no node
  root.type = fs::FileType::Directory;
  return root;
}

fs::FileInfo MemoryFileSystem::info_of(const Node& n) const {
  fs::FileInfo info;
  info.type = n.type;
  info.mtime = n.mtime;
  info.size = n.type == fs::FileType::File ? n.data.size() : 0;
  info.id = n.id;
  return info;
}

std::string MemoryFileSystem::shown(const std::string& key) const {
  std::string out = key;
  size_t root = out.find('/');
  if (root == std::string::npos) return out + kSeparator;
  for (char& c : out)
    if (c == '/') c = kSeparator;
  return out;
}

// The key for a path being made: written as it is, `.` and `..` taken in
// the text, every directory above it made.
std::optional<std::string> MemoryFileSystem::key_of_new(std::string_view path) {
  std::optional<Split> s = split(path);
  if (!s || s->parts.empty()) return std::nullopt;
  std::string key = s->root;
  for (const std::string& part : s->parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (key.size() > s->root.size()) key.resize(key.rfind('/'));
      continue;
    }
    if (key.size() > s->root.size()) {
      Node& dir = nodes_[key];
      if (dir.type == fs::FileType::None) {
        dir.type = fs::FileType::Directory;
        dir.mtime = clock_;
        dir.id = next_id_++;
      }
    }
    key.push_back('/');
    key.append(part);
  }
  return key;
}

void MemoryFileSystem::put(std::string_view path, Node n) {
  MutexLock lock(mutex_);
  std::optional<std::string> key = key_of_new(path);
  if (!key) return;
  clock_ += kTick;
  n.mtime = clock_;
  n.id = next_id_++;
  nodes_[*key] = std::move(n);
}

void MemoryFileSystem::add_file(std::string_view path, std::string_view text) {
  put(path, Node{fs::FileType::File, false, std::string(text), 0, 0});
}

void MemoryFileSystem::add_dir(std::string_view path) {
  put(path, Node{fs::FileType::Directory, false, {}, 0, 0});
}

void MemoryFileSystem::add_link(std::string_view path, std::string_view target) {
  put(path, Node{fs::FileType::None, true, std::string(target), 0, 0});
}

void MemoryFileSystem::write(std::string_view path, std::string_view text) {
  MutexLock lock(mutex_);
  std::optional<std::string> key = resolve(path, true);
  auto it = key ? nodes_.find(*key) : nodes_.end();
  if (it == nodes_.end() || it->second.type != fs::FileType::File) {
    Node n{fs::FileType::File, false, std::string(text), 0, 0};
    if (!(key = key_of_new(path))) return;
    n.id = next_id_++;
    it = nodes_.insert_or_assign(*key, std::move(n)).first;
  } else {
    it->second.data.assign(text);
  }
  clock_ += kTick;
  it->second.mtime = clock_;
}

void MemoryFileSystem::remove(std::string_view path) {
  MutexLock lock(mutex_);
  std::optional<Split> s = split(path);
  std::optional<std::string> parent = s ? resolve(path, false) : std::nullopt;
  if (!parent) return;
  const std::string below = *parent + "/";
  nodes_.erase(*parent);
  for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below);)
    it = nodes_.erase(it);
}

void MemoryFileSystem::set_mtime(std::string_view path, int64_t mtime) {
  MutexLock lock(mutex_);
  if (std::optional<std::string> key = resolve(path, true)) {
    if (auto it = nodes_.find(*key); it != nodes_.end()) it->second.mtime = mtime;
  }
}

fs::FileInfo MemoryFileSystem::stat(std::string_view path) {
  count();
  MutexLock lock(mutex_);
  std::optional<std::string> key = resolve(path, true);
  return key ? info_at(*key) : fs::FileInfo{};
}

fs::FileInfo MemoryFileSystem::lstat_follow(std::string_view path) {
  {
    count();
    MutexLock lock(mutex_);
    std::optional<std::string> key = resolve(path, false);
    if (!key) return {};
    const Node* n = node(*key);
    if (!n || !n->is_link) return info_at(*key);
  }
  fs::FileInfo info = stat(path);
  info.is_link = true;
  return info;
}

std::optional<std::string> MemoryFileSystem::real_path(std::string_view path) {
  count();
  MutexLock lock(mutex_);
  std::optional<std::string> key = resolve(path, true);
  if (!key) return std::nullopt;
  return shown(*key);
}

std::optional<std::string> MemoryFileSystem::read_link(std::string_view path, bool& is_link) {
  count();
  MutexLock lock(mutex_);
  is_link = false;
  std::optional<std::string> key = resolve(path, false);
  if (!key) return std::nullopt;
  const Node* n = node(*key);
  if (!n || !n->is_link) return std::string();
  is_link = true;
  return n->data;
}

std::optional<std::vector<std::string>> MemoryFileSystem::list_dir(std::string_view path) {
  count();
  MutexLock lock(mutex_);
  std::optional<std::string> key = resolve(path, true);
  if (!key) return std::nullopt;
  const Node* n = node(*key);
  if (n && n->type != fs::FileType::Directory) return std::nullopt;
  std::vector<std::string> names{".", ".."};
  const std::string below = *key + "/";
  for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below);
       ++it) {
    std::string_view name = std::string_view(it->first).substr(below.size());
    if (name.find('/') == std::string_view::npos) names.emplace_back(name);
  }
  return names;
}

fs::ReadStatus MemoryFileSystem::read_file(std::string_view path, std::string& out,
                                           int64_t* mtime) {
  count();
  MutexLock lock(mutex_);
  bool looped = false;
  std::optional<std::string> key = resolve(path, true, &looped);
  const Node* n = key ? node(*key) : nullptr;
  // As the system tells them apart: nothing there, or something that is no
  // file (a loop of links, or on Windows a file's name with a separator
  // after it, among them).
  if (!n) return looped ? fs::ReadStatus::Failed : fs::ReadStatus::Missing;
  if (n->type != fs::FileType::File) return fs::ReadStatus::Failed;
  out = n->data;
  if (mtime) *mtime = n->mtime;
  return fs::ReadStatus::Ok;
}

}  // namespace modpath
