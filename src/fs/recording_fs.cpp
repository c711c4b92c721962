#include "fs/recording_fs.h"

#include <algorithm>

#include "path.h"

namespace modpath {

void RecordingFileSystem::start(FileSystem& inner, Dependencies& out) {
  inner_ = &inner;
  out_ = &out;
}

void RecordingFileSystem::clear() {
  inner_ = nullptr;
  out_ = nullptr;
  // Recording is rare: its tables are not worth keeping from call to call.
  noted_files_ = {};
  noted_missing_ = {};
  links_ = {};
  dirs_ = {};
}

namespace {

// The path without empty or `.` components before its last one, which name
// the same whatever is on the disk. A trailing one asks for a directory, and
// `..` follows links, so both stay.
std::string tidy(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) {
      out.append(path.substr(i));
      break;
    }
    std::string_view part = path.substr(i, end - i);
    bool last = end + 1 == path.size();
    if (i == 0 || last || (!part.empty() && part != ".")) {
      out.append(part);
      out.push_back('/');
    }
    i = end + 1;
  }
  return out;
}

}  // namespace

// `x/..` written as the directory holding `x` where `x` is a directory and
// no link, as the system reads it; the rest from the first other `..` on
// stays as asked.
std::string RecordingFileSystem::fold_parents(std::string_view path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = std::min(path.find('/', i), path.size());
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (!out.empty()) {  // above the root is the root
        // What comes before the `..` decides where it leads, so it is a dependency too.
        std::optional<std::string> link = link_text(out);
        if (link && !link->empty()) break;  // noted with the links on the way
        fs::FileInfo info = link ? inner_->stat(out) : fs::FileInfo{};
        note(out, info.exists());
        if (!info.is_dir()) break;
        out.resize(out.rfind('/'));
      }
    } else if (!part.empty()) {
      out.push_back('/');
      out.append(part);
    }
    i = end + 1;
  }
  if (i < path.size()) {
    out.append(path.substr(i - 1));
  } else if (out.empty() || path.ends_with('/')) {
    out.push_back('/');
  }
  return out;
}

void RecordingFileSystem::note(std::string_view asked, bool exists) {
  // A path the system refuses names no file, now or later, so nothing depends on it.
  if (asked.size() >= fs::kMaxPath) return;
  std::string path;
  if constexpr (kNativeStyle == PathStyle::Windows) {
    // There the system takes `.` and `..` out of a full path in its text, before it looks at
    // any file, so the path it names is the folded one; and `/` and `\` are one separator, so
    // a path is noted with `\` only, one spelling for each.
    if (!fold_dots_windows(asked, path)) path.assign(asked);
    if (is_absolute_path(path) && !path.starts_with("\\\\?\\"))
      std::replace(path.begin(), path.end(), '/', '\\');
  } else {
    path = has_slash_slash_or_dot(asked) ? tidy(asked) : std::string(asked);
    if (path.starts_with('/') && path.find("/..") != std::string::npos) path = fold_parents(path);
  }
  std::unordered_set<std::string>& noted = exists ? noted_files_ : noted_missing_;
  auto [at, added] = noted.insert(std::move(path));
  if (!added) return;
  if (!exists) drop_missing_below(*at);
  (exists ? out_->files : out_->missing).push_back(*at);
  note_links(*at);
}

// Nothing can be made below a missing directory before it is made, so the
// missing paths below it just noted need no place of their own: a walk up
// from a missing path notes each level, deepest first, and the list would
// otherwise grow with the square of the path's length. They stay noted, so
// asked again they are not listed again.
void RecordingFileSystem::drop_missing_below(std::string_view dir) {
  // A `..` may lead out of a directory: paths with one stay, and so do
  // those below a path with one.
  if (dir.empty() || dir.find("..") != std::string_view::npos) return;
  std::vector<std::string>& missing = out_->missing;
  while (!missing.empty()) {
    std::string_view last = missing.back();
    bool below = last.size() > dir.size() && last.starts_with(dir) &&
                 (is_separator(dir.back()) || is_separator(last[dir.size()])) &&
                 last.find("..", dir.size()) == std::string_view::npos;
    if (!below) return;
    missing.pop_back();
  }
}

namespace {

// Pushes the components of `text` onto `rest` so that the first ends up last.
void push_components(std::vector<std::string>& rest, std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = text.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    if (end > start) rest.emplace_back(text.substr(start, end - start));
    end = start == 0 ? 0 : start - 1;
  }
}

}  // namespace

// Walks the components in `rest` on from `done` (a path with no link in it,
// "" for the root) as the system does, each link's text put in its place,
// noting the links: a link made to point elsewhere changes what every path
// through it names, there or missing. Where the walk ends; nullopt when
// nothing is there.
std::optional<std::string> RecordingFileSystem::walk(std::string done,
                                                     std::vector<std::string>& rest, int& links) {
  constexpr int kMaxLinks = 40;  // as the system allows on one walk
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      done.resize(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    std::string next = done;
    next.push_back('/');
    next.append(part);
    auto known = links_.find(next);
    if (known == links_.end()) known = links_.emplace(next, link_text(next)).first;
    const std::optional<std::string>& text = known->second;
    if (!text) return std::nullopt;  // nothing there, so nothing below
    if (text->empty()) {
      done = std::move(next);
      continue;
    }
    if (noted_files_.emplace(next).second) out_->files.push_back(next);
    if (++links > kMaxLinks || text->size() >= fs::kMaxPath) return std::nullopt;
    if ((*text)[0] == '/') done.clear();
    push_components(rest, *text);
  }
  return done;
}

// Where the walk to `dir` ends, and the links it met: kept for the call, and
// a directory's walk goes on from its parent's, as the paths asked about in
// one call share their directories and a lookup up the tree asks in each.
RecordingFileSystem::DirWalk RecordingFileSystem::walk_dir(std::string_view dir) {
  // The directories not walked yet, deepest first, up to one that was or to
  // the top; a loop, as a path may have thousands of components.
  struct Step {
    std::string_view dir, last;  // `last` empty for the top, walked whole
  };
  std::vector<Step> todo;
  DirWalk from;
  bool top = true;
  for (std::string_view d = dir;;) {
    auto known = dirs_.find(std::string(d));
    if (known != dirs_.end()) {
      from = known->second;
      top = false;
      break;
    }
    std::optional<PathSplit> split = split_last_component(d);
    if (!split || split->parent.size() <= 1) {
      todo.push_back({d, {}});
      break;
    }
    todo.push_back({d, split->last});
    d = split->parent;
  }
  std::vector<std::string> rest;
  for (size_t i = todo.size(); i-- > 0;) {
    const Step& step = todo[i];
    DirWalk here;
    if (top) {
      push_components(rest, step.dir);
      here.end = walk(std::string(), rest, here.links);
      top = false;
    } else if (from.end) {
      here.links = from.links;
      push_components(rest, step.last);
      here.end = walk(*from.end, rest, here.links);
    }  // else nothing there, so nothing below
    rest.clear();
    from = dirs_.emplace(std::string(step.dir), std::move(here)).first->second;
  }
  return from;
}

// The links on the way to `path`.
void RecordingFileSystem::note_links(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.size() >= fs::kMaxPath) return;
  std::vector<std::string> rest;
  int links = 0;
  std::optional<PathSplit> split = split_last_component(path);
  if (!split || split->parent.size() <= 1) {
    push_components(rest, path);
    walk(std::string(), rest, links);
    return;
  }
  std::optional<std::string> start = walk_dir(split->parent).end;
  if (!start) return;
  push_components(rest, split->last);
  walk(std::move(*start), rest, links);
}

// The link's text, "" for no link, nullopt for nothing there.
std::optional<std::string> RecordingFileSystem::link_text(const std::string& path) {
  bool is_link = false;
  return inner_->read_link(path, is_link);
}

fs::FileInfo RecordingFileSystem::stat(std::string_view path) {
  fs::FileInfo info = inner_->stat(path);
  note(path, info.exists());
  return info;
}

fs::FileInfo RecordingFileSystem::lstat_follow(std::string_view path) {
  fs::FileInfo info = inner_->lstat_follow(path);
  note(path, info.exists());
  return info;
}

std::optional<std::string> RecordingFileSystem::real_path(std::string_view path) {
  std::optional<std::string> real = inner_->real_path(path);
  note(path, real.has_value());
  if (real) note(*real, true);
  return real;
}

fs::ReadStatus RecordingFileSystem::read_file(std::string_view path, std::string& out,
                                              int64_t* mtime) {
  fs::ReadStatus status = inner_->read_file(path, out, mtime);
  // A read can fail on something that is there (a directory).
  bool there = status == fs::ReadStatus::Ok || status == fs::ReadStatus::TooLarge ||
               (status == fs::ReadStatus::Failed && inner_->stat(path).exists());
  note(path, there);
  return status;
}

}  // namespace modpath
