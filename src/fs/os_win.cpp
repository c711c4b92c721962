// The Windows calls behind fs/os.h; os.cpp answers elsewhere. Paths are
// UTF-8 here and UTF-16 for the system.
#if defined(_WIN32)
#include "fs/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "path.h"

namespace modpath::fs {
namespace {

// Where a full path would exceed MAX_PATH, it is given in the `\\?\` form,
// which the system takes whatever the process's long-path setting.
constexpr size_t kLongFrom = MAX_PATH - 12;

bool is_sep(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// A drive path with root, or a share, whose components are all plain
// names: no empty, `.` or `..` one, no trailing dot or space (which the
// system would take off).
bool is_plain_full(const std::wstring& w) {
  size_t from = 0;
  if (w.size() >= 3 && w[1] == L':' && is_sep(w[2]) &&
      ((w[0] >= L'a' && w[0] <= L'z') || (w[0] >= L'A' && w[0] <= L'Z'))) {
    from = 3;
  } else if (w.size() >= 3 && is_sep(w[0]) && is_sep(w[1]) && !is_sep(w[2]) && w[2] != L'?' &&
             w[2] != L'.') {
    from = 2;
  } else {
    return false;
  }
  size_t begin = from;
  for (size_t i = from; i <= w.size(); ++i) {
    if (i < w.size() && !is_sep(w[i])) continue;
    if (i == begin) return false;  // empty component
    const wchar_t last = w[i - 1];
    if (last == L'.' || last == L' ') return false;  // `.`, `..`, or one the system trims
    begin = i + 1;
  }
  return true;
}

// UTF-16 copy for the system call; not ok when the text holds a NUL or is
// no UTF-8 (no file has such a name) or is too long for the system.
class WPath {
 public:
  explicit WPath(std::string_view p) {
    if (p.empty() || p.size() >= kMaxPath || p.find('\0') != std::string_view::npos) return;
    const int size = static_cast<int>(p.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, p.data(), size, nullptr, 0);
    if (n <= 0 || n > 32767) return;
    text_.resize(static_cast<size_t>(n));
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, p.data(), size, text_.data(), n) != n)
      return;
    ok_ = text_.size() < kLongFrom || make_long_form();
  }
  bool ok() const { return ok_; }
  const wchar_t* c_str() const { return text_.c_str(); }
  const std::wstring& text() const { return text_; }

 private:
  // The full path (the system's own lexical rules: `.`, `..`, separators)
  // behind `\\?\` or `\\?\UNC\`. Verbatim and device paths stay as given.
  bool make_long_form() {
    if (text_.size() >= 4 && is_sep(text_[0]) && is_sep(text_[1]) &&
        (text_[2] == L'?' || text_[2] == L'.') && is_sep(text_[3]))
      return true;
    // A full path of plain components needs only its separators turned;
    // others take the system's own lexical rules.
    if (is_plain_full(text_)) {
      std::replace(text_.begin(), text_.end(), L'/', L'\\');
      if (text_[0] == L'\\')
        text_.replace(0, 2, L"\\\\?\\UNC\\");
      else
        text_.insert(0, L"\\\\?\\");
      return true;
    }
    DWORD need = ::GetFullPathNameW(text_.c_str(), 0, nullptr, nullptr);
    if (need == 0) return false;
    std::wstring full(need, L'\0');
    DWORD got = ::GetFullPathNameW(text_.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return false;
    full.resize(got);
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
      text_ = L"\\\\?\\UNC\\" + full.substr(2);
    else
      text_ = L"\\\\?\\" + full;
    return true;
  }

  bool ok_ = false;
  std::wstring text_;
};

// UTF-16 from the system as UTF-8; what is no valid UTF-16 (a lone
// surrogate) becomes U+FFFD.
std::string utf8_of(const wchar_t* w, size_t n) {
  if (n == 0) return {};
  const int size = static_cast<int>(n);
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, w, size, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return {};
  std::string out(static_cast<size_t>(len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, size, out.data(), len, nullptr, nullptr);
  return out;
}

int64_t unix_time_of(const FILETIME& t) {
  // FILETIME counts 100 ns from 1601; the interface counts from 1970.
  constexpr int64_t kFrom1601 = 116'444'736'000'000'000;
  const uint64_t ticks = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(ticks) - kFrom1601;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Opened for asking only: no access rights, every sharing mode, and
// backup semantics so that directories open too. `flags` may add
// FILE_FLAG_OPEN_REPARSE_POINT to open a link itself.
HANDLE open_for_query(const WPath& wp, DWORD flags = 0) {
  return ::CreateFileW(wp.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension and trailing
// spaces: names of devices in every directory, which the attribute call may
// report as files.
bool names_device(const std::wstring& w) {
  size_t begin = w.size();
  while (begin > 0 && !is_sep(w[begin - 1]) && w[begin - 1] != L':') --begin;
  std::wstring_view name(w.data() + begin, w.size() - begin);
  name = name.substr(0, std::min(name.find(L'.'), name.size()));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  auto same = [](std::wstring_view text, std::wstring_view want) {
    if (text.size() != want.size()) return false;
    for (size_t i = 0; i < want.size(); ++i) {
      const wchar_t c =
          text[i] >= L'a' && text[i] <= L'z' ? static_cast<wchar_t>(text[i] - 32) : text[i];
      if (c != want[i]) return false;
    }
    return true;
  };
  if (same(name, L"CON") || same(name, L"PRN") || same(name, L"AUX") || same(name, L"NUL"))
    return true;
  if (name.size() != 4 || name[3] < L'1' || name[3] > L'9') return false;
  return same(name.substr(0, 3), L"COM") || same(name.substr(0, 3), L"LPT");
}

// Whether the open handle is a file on a disk (not a console, pipe or
// device), which alone is ever read.
bool is_disk_file(HANDLE h) {
  return ::GetFileType(h) == FILE_TYPE_DISK;
}

FileInfo info_of(DWORD attributes, const FILETIME& written, const FILETIME& created,
                 DWORD size_high, DWORD size_low) {
  FileInfo info;
  info.type = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::Directory : FileType::File;
  info.mtime = unix_time_of(written);
  info.size = (uint64_t{size_high} << 32) | size_low;
  info.id = static_cast<uint64_t>(unix_time_of(created));
  return info;
}

// What the path finally names, links followed: through a handle, which the
// system opens at the link's target.
FileInfo followed(const WPath& wp) {
  Handle h(open_for_query(wp));
  if (!h.ok()) return {};
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (!::GetFileInformationByHandle(h.get(), &bhfi)) return {};
  FileInfo info = info_of(bhfi.dwFileAttributes, bhfi.ftLastWriteTime, bhfi.ftCreationTime,
                          bhfi.nFileSizeHigh, bhfi.nFileSizeLow);
  if (!info.is_dir() && !is_disk_file(h.get())) info.type = FileType::Other;
  return info;
}

// The reparse tag of a path that is a reparse point, 0 when it cannot be had.
DWORD reparse_tag(const WPath& wp) {
  WIN32_FIND_DATAW data;
  HANDLE find =
      ::FindFirstFileExW(wp.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  ::FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
}

FileInfo query(std::string_view path, bool tell_links) {
  WPath wp(path);
  if (!wp.ok()) return {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wp.c_str(), GetFileExInfoStandard, &data)) return {};
  // The attributes are the link's own: a link is followed through a
  // handle, and so is a device name, to tell it from a file.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Symbolic links and junctions are name surrogates; other reparse
    // points (placeholders, deduplicated files) are the files themselves.
    const bool link = tell_links && IsReparseTagNameSurrogate(reparse_tag(wp));
    FileInfo info = followed(wp);
    info.is_link = link && info.exists();
    return info;
  }
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && names_device(wp.text()))
    return followed(wp);
  return info_of(data.dwFileAttributes, data.ftLastWriteTime, data.ftCreationTime,
                 data.nFileSizeHigh, data.nFileSizeLow);
}

}  // namespace

FileInfo stat(std::string_view path) {
  return query(path, false);
}

FileInfo lstat_follow(std::string_view path) {
  return query(path, true);
}

std::optional<std::vector<std::string>> list_dir(std::string_view path) {
  WPath wp(path);
  if (!wp.ok()) return std::nullopt;
  std::wstring pattern = wp.text();
  // Wildcards are no part of a name; in the pattern they would match others.
  const size_t name_from = pattern.starts_with(L"\\\\?\\") ? 4 : 0;
  if (pattern.find_first_of(L"*?", name_from) != std::wstring::npos) return std::nullopt;
  if (!is_sep(pattern.back()) && pattern.back() != L':') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<std::string> names;
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root lists nothing at all, not even `.`.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return names;
    return std::nullopt;
  }
  do {
    names.push_back(utf8_of(data.cFileName, std::wcslen(data.cFileName)));
  } while (::FindNextFileW(find, &data));
  const bool failed = ::GetLastError() != ERROR_NO_MORE_FILES;
  ::FindClose(find);
  if (failed) return std::nullopt;
  return names;
}

ReadStatus read_file(std::string_view path, std::string& out, int64_t* mtime, uint64_t max_size) {
  out.clear();
  WPath wp(path);
  if (!wp.ok()) return ReadStatus::Failed;
  // Without backup semantics a directory does not open; what is no disk
  // file is never read (a pipe could block, a console wait for input).
  Handle h(::CreateFileW(
      wp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.ok()) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                          : ReadStatus::Failed;
  }
  if (!is_disk_file(h.get())) return ReadStatus::Failed;
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (!::GetFileInformationByHandle(h.get(), &bhfi) ||
      (bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return ReadStatus::Failed;
  if (mtime) *mtime = unix_time_of(bhfi.ftLastWriteTime);
  const uint64_t size = (uint64_t{bhfi.nFileSizeHigh} << 32) | bhfi.nFileSizeLow;
  if (size > max_size) return ReadStatus::TooLarge;
  // One byte more than the size, so the end shows without a second buffer;
  // a file that grew since is read on, doubling, up to the cap.
  out.resize(static_cast<size_t>(size) + 1);
  size_t got = 0;
  while (true) {
    if (got == out.size()) {
      if (out.size() > max_size) break;
      out.resize(static_cast<size_t>(std::min<uint64_t>(max_size + 1, uint64_t{out.size()} * 2)));
    }
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - got, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(h.get(), out.data() + got, want, &n, nullptr)) {
      out.clear();
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    got += n;
    if (got == size && got < out.size()) break;
  }
  if (got > max_size) {
    out.clear();
    return ReadStatus::TooLarge;
  }
  out.resize(got);
  return ReadStatus::Ok;
}

std::optional<std::string> canonicalize(std::string_view path) {
  WPath wp(path);
  if (!wp.ok()) return std::nullopt;
  Handle h(open_for_query(wp));
  if (!h.ok()) return std::nullopt;
  // The final path of the handle, in the form with a drive letter, from 512
  // wide characters doubling while the buffer is too small.
  std::wstring buf(512, L'\0');
  DWORD n = 0;
  while (true) {
    n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) break;
    if (buf.size() >= 65536) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  std::string out = without_verbatim_prefix(utf8_of(buf.data(), n));
  if (out.empty()) return std::nullopt;
  return out;
}

namespace {

// The layout of FSCTL_GET_REPARSE_POINT's answer for the two kinds of
// link (the SDK keeps it in a driver header).
struct ReparseHeader {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymlinkRelative = 1;

std::optional<std::string> link_text(const unsigned char* data, DWORD size) {
  if (size < sizeof(ReparseHeader)) return std::nullopt;
  ReparseHeader head;
  std::memcpy(&head, data, sizeof head);
  size_t names = sizeof head;
  bool relative = false;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    if (size < names + sizeof flags) return std::nullopt;
    std::memcpy(&flags, data + names, sizeof flags);
    relative = (flags & kSymlinkRelative) != 0;
    names += sizeof flags;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  auto name = [&](USHORT offset, USHORT length) -> std::optional<std::wstring> {
    if (names + offset + length > size || length % 2 != 0) return std::nullopt;
    std::wstring w(length / 2, L'\0');
    std::memcpy(w.data(), data + names + offset, length);
    return w;
  };
  std::optional<std::wstring> print = name(head.print_offset, head.print_length);
  std::optional<std::wstring> sub = name(head.substitute_offset, head.substitute_length);
  if (!print || !sub) return std::nullopt;
  std::wstring target;
  if (relative) {
    target = !print->empty() ? *print : *sub;
  } else if (!print->empty()) {
    target = *print;
  } else if (sub->starts_with(L"\\??\\UNC\\")) {
    target = L"\\\\" + sub->substr(8);
  } else if (sub->starts_with(L"\\??\\") && sub->size() >= 6 && (*sub)[5] == L':') {
    target = sub->substr(4);
  } else {
    // A volume by its name and the like: left to the final-path call.
    return std::nullopt;
  }
  if (target.empty()) return std::nullopt;
  return utf8_of(target.data(), target.size());
}

}  // namespace

std::optional<std::string> read_link(std::string_view path, bool& is_link) {
  is_link = false;
  WPath wp(path);
  if (!wp.ok()) return std::nullopt;
  Handle h(open_for_query(wp, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!h.ok()) return std::nullopt;
  auto buf = std::make_unique<unsigned char[]>(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.get(),
                         MAXIMUM_REPARSE_DATA_BUFFER_SIZE, &got, nullptr)) {
    if (::GetLastError() == ERROR_NOT_A_REPARSE_POINT) return std::string();
    return std::nullopt;
  }
  ULONG tag = 0;
  if (got >= sizeof tag) std::memcpy(&tag, buf.get(), sizeof tag);
  if (!IsReparseTagNameSurrogate(tag)) return std::string();
  std::optional<std::string> target = link_text(buf.get(), got);
  if (target) is_link = true;
  return target;
}

}  // namespace modpath::fs

#endif  // _WIN32
