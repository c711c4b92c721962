// Hostile inputs: huge and deep requests, paths and description files, NUL
// bytes, invalid UTF-8, special files, link loops and endless rewrites. Each
// row must end in its answer or a clean error, quickly, without a crash.
//
// Every row runs in a child process under a deadline, so that a hang or a
// crash fails that row (with what happened) instead of the whole run.
#if defined(_WIN32)
#include <gtest/gtest.h>

// The rows run in forked children under a deadline and a memory bound, and
// the deep trees are made relative to open directories: POSIX calls with no
// Windows counterpart. The JavaScript hostile tests run there instead.
TEST(Hostile, RowsRunInForkedChildren) {
  // The skip makes the Windows run report these rows as not run, where an empty build would show
  // nothing.
  GTEST_SKIP() << "fork, poll and the *at calls that these rows run on are POSIX only";
}
#else
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "description/lookup.h"
#include "fixture.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::Found;
using testing::found_kind;
using testing::lookup_description;
using testing::record_of;
using testing::resolve_text;

// The clock starts just before the fork, so building the resolver counts towards this limit, while
// creating the fixture's files does not.
constexpr int kDeadlineSeconds = 10;
// A row that needs more than this is stopped: a runaway would otherwise take
// the machine's memory before the deadline.
constexpr uint64_t kMemoryLimit = uint64_t{4} << 30;

// The status starts as Done and changes when something goes wrong. With another status, text may
// hold part of an answer, and signal stays 0 if the child ended by itself with a nonzero exit
// code.
struct Isolated {
  enum Status { Done, Crashed, TimedOut, TooMuchMemory } status = Done;
  std::string text;
  int signal = 0;
  double seconds = 0;
  uint64_t peak_bytes = 0;
};

// The second number in statm is the resident size in pages, so 1,000 pages of 4,096 bytes give
// 4,096,000. A process or system without this file gives 0, which is below the limit, and then the
// deadline alone bounds the row.
uint64_t resident_bytes(pid_t pid) {
  char file[64];
  std::snprintf(file, sizeof file, "/proc/%d/statm", static_cast<int>(pid));
  FILE* f = std::fopen(file, "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Runs `fn` in a forked child and returns what it wrote, or how it ended.
Isolated run_isolated(const std::function<std::string()>& fn) {
  // The pipe must exist before the fork so that both processes hold its ends. The parent reads
  // while the child runs instead of waiting for it first: an answer of a megabyte does not fit in
  // a pipe's buffer, so the child would block in write and never exit.
  Isolated out;
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(fds[0]);
    // The fork gives the child a copy of the parent's memory, so whatever fn captured by reference
    // can be read here, and nothing it changes reaches the parent.
    std::string text = fn();
    size_t off = 0;
    // A write to a pipe may take part of the data, so the loop goes on from the offset reached
    // until the whole text is out. An empty text writes nothing and the parent sees just the end
    // of the pipe.
    while (off < text.size()) {
      ssize_t n = ::write(fds[1], text.data() + off, text.size() - off);
      // The nonzero code makes the parent report a crash with signal 0. Leaving with _exit also
      // keeps the child from flushing its copy of the parent's buffered output, which would print
      // those lines twice.
      if (n <= 0) ::_exit(3);
      off += static_cast<size_t>(n);
    }
    // No destructors: the fixture belongs to the parent.
    ::_exit(0);
  }
  ::close(fds[1]);
  auto deadline = start + std::chrono::seconds(kDeadlineSeconds);
  char buf[65536];
  // Both limits are checked before each wait, and a wait lasts at most 50 ms, so a child that is
  // silent, or one that keeps writing, is still measured.
  while (true) {
    if (std::chrono::steady_clock::now() >= deadline) {
      out.status = Isolated::TimedOut;
      break;
    }
    // This is a sample, not a hard cap: the child may pass the limit by whatever it allocates
    // between two checks.
    if (resident_bytes(pid) > kMemoryLimit) {
      out.status = Isolated::TooMuchMemory;
      break;
    }
    struct pollfd p {
      fds[0], POLLIN, 0
    };
    // Zero means that 50 ms went by without output, and a negative value an interrupted or failed
    // wait. Both go back to the limit checks. When the child closes its end, poll reports the pipe
    // ready and the read below returns 0.
    int ready = ::poll(&p, 1, 50);
    if (ready <= 0) continue;
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The parent closed its own write end, so the end of the data arrives once the child's end is
    // closed. The status is still Done here, and the exit status decides below whether that holds.
    if (n <= 0) break;
    out.text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // A child that ran over a limit is still running, and the wait below would block until it ended
  // by itself.
  if (out.status != Isolated::Done) ::kill(pid, SIGKILL);
  int status = 0;
  // wait4 fills in the usage of this one child. The totals for children of the process would carry
  // the largest peak from one row into the next.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in kilobytes, so 2,048 becomes 2,097,152 bytes.
  out.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  // The child was killed on purpose, so its SIGKILL must not replace TimedOut or TooMuchMemory
  // with Crashed.
  if (out.status != Isolated::Done) return out;
  if (WIFSIGNALED(status)) {
    out.status = Isolated::Crashed;
    out.signal = WTERMSIG(status);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A child that exits with a nonzero code has no signal to report. This covers the exit with 3
    // after a failed write, and also a library or checker that ends the process itself.
    out.status = Isolated::Crashed;
  }
  return out;
}

// Why an isolated run gave no answer; empty when it did.
std::string failure_of(const Isolated& got) {
  // An empty result is the sign of success for the callers, so each status other than Done must
  // give some text.
  switch (got.status) {
    case Isolated::Done:
      return {};
    case Isolated::TimedOut:
      return "no answer within " + std::to_string(kDeadlineSeconds) + " s";
    case Isolated::TooMuchMemory:
      // The time is cut to whole milliseconds, so 1.2345 s is shown as 1234 ms, and shifting the
      // limit right by 30 bits turns it into 4 GB.
      return "stopped after " + std::to_string(static_cast<int>(got.seconds * 1000)) +
             " ms: more than " + std::to_string(kMemoryLimit >> 30) + " GB resident";
    case Isolated::Crashed:
      // Signal 0 is not a real signal, so it is worded as a bad exit instead of being looked up by
      // strsignal.
      return "crashed (signal " + std::to_string(got.signal) + ", " +
             (got.signal ? strsignal(got.signal) : "bad exit") + ")";
  }
  return {};
}

// Long answers are shown by their two ends.
std::string shown(const std::string& s) {
  // An error message begins with the request and ends with the base directory, so both ends are
  // worth seeing. An answer of 1,000 bytes shows its first 120, the size, and its last 80.
  if (s.size() <= 240) return s;
  return s.substr(0, 120) + "...(" + std::to_string(s.size()) + " bytes)..." +
         s.substr(s.size() - 80);
}

// The start of an answer for the log, other bytes than printable ASCII as '?'.
std::string printable(const std::string& s) {
  // The loop works whether char is signed or not: a byte such as 0xff is either negative, and so
  // below 0x20, or 255, and so above 0x7e. NUL and line breaks become '?' too, which keeps a row
  // on one log line.
  std::string out = s.substr(0, 90);
  for (char& c : out)
    if (c < 0x20 || c > 0x7e) c = '?';
  // Replacing characters keeps the length, so the sizes differ just when more than 90 bytes were
  // cut to 90.
  if (s.size() > out.size()) out += "...";
  return out;
}

std::string with_root(const std::string& root, std::string text) {
  // The search resumes after the inserted root, so text that came from the root is not expanded
  // again. The 6 is the length of "{root}".
  for (size_t at = 0; (at = text.find("{root}", at)) != std::string::npos; at += root.size())
    text.replace(at, 6, root);
  return text;
}

// What a row accepts: one of `exact`, or (when `prefix` or `suffix` is set)
// any answer with that prefix and suffix. "{root}" stands for the root.
struct Want {
  // The helpers below fill these fields by position, so their order matters. A Want with all three
  // empty accepts nothing.
  std::vector<std::string> exact;
  std::string prefix;
  std::string suffix;
};

// The root is written in directly instead of as "{root}". Since the answer is compared whole, a
// query or fragment left on the path fails the row.
Want path(const std::string& root, const std::string& rel) {
  return {{root + "/" + rel}, {}, {}};
}
// The added "error: " is the form in which resolve_text reports a failure, so callers give the
// message alone.
Want error(std::string message) {
  return {{"error: " + std::move(message)}, {}, {}};
}
// This leaves the middle of the message open, for rows where the exact bytes shown may differ,
// such as a request with invalid UTF-8 or one too long to spell out. Without a suffix, any ending
// is accepted.
Want error_like(std::string prefix, std::string suffix = {}) {
  return {{}, "error: " + std::move(prefix), std::move(suffix)};
}
// Exact answers from both sides add up, but a Want has room for one prefix and suffix pair. The
// pair from b is taken when a has none, so two error_like arguments would keep the first alone.
Want either(Want a, const Want& b) {
  a.exact.insert(a.exact.end(), b.exact.begin(), b.exact.end());
  if (a.prefix.empty() && a.suffix.empty()) {
    a.prefix = b.prefix;
    a.suffix = b.suffix;
  }
  return a;
}

// The exact answers are tried first, and the open form is a second chance. Placeholders are
// expanded here, so the rows can be written before they are tied to a root.
bool accepts(const std::string& root, const Want& want, const std::string& got) {
  for (const std::string& e : want.exact)
    if (got == with_root(root, e)) return true;
  // An empty prefix and suffix match any text, so without this return a row with exact answers
  // would accept everything.
  if (want.prefix.empty() && want.suffix.empty()) return false;
  std::string prefix = with_root(root, want.prefix);
  std::string suffix = with_root(root, want.suffix);
  // The length test keeps the two ends from sharing characters: "abcd" starts with "abc" and ends
  // with "cd", but with 4 bytes against 3 + 2 it is rejected.
  return got.size() >= prefix.size() + suffix.size() && got.starts_with(prefix) &&
         got.ends_with(suffix);
}

// A row without options runs with the defaults, since the null function is tested before it is
// called. The function may be called after the code that made it has returned, so it must own what
// it uses.
struct Row {
  std::string name;
  std::string base;  // absolute
  std::string request;
  Want want;
  std::function<void(ResolverOptions&)> options = nullptr;
};

// Each row gets its own process and its own resolver, so nothing that one row caches, leaks or
// damages can change the answer of the next.
void run_rows(const std::string& root, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Setting the options and building the resolver happen inside the child, so a hang or a crash
    // there fails the row as well. Capturing by reference works because the run ends before the
    // loop moves on.
    Isolated got = run_isolated([&] {
      ResolverOptions o;
      if (row.options) row.options(o);
      Resolver r(o);
      return resolve_text(r, row.base, row.request);
    });
    // Without an answer there is nothing to compare, so the row is reported and the remaining ones
    // still run.
    if (std::string why = failure_of(got); !why.empty()) {
      ADD_FAILURE() << row.name << ": " << why;
      continue;
    }
    // The failure text shows the first exact answer and the open form. For a row built with
    // either, other exact answers may have been accepted too.
    EXPECT_TRUE(accepts(root, row.want, got.text))
        << row.name << "\n  got:  " << shown(got.text)
        << "\n  want: " << (row.want.exact.empty() ? "" : shown(with_root(root, row.want.exact[0])))
        << (row.want.prefix.empty() && row.want.suffix.empty()
                ? ""
                : " [" + shown(with_root(root, row.want.prefix)) + " ... " +
                      shown(with_root(root, row.want.suffix)) + "]");
    // The line is printed for mismatches as well as matches, so a row that grows slow or large can
    // be seen while it still passes. Shifting right by 20 bits turns bytes into megabytes.
    std::printf("[ hostile  ] %-52s %6.2f s %6llu MB  %s\n", row.name.c_str(), got.seconds,
                static_cast<unsigned long long>(got.peak_bytes >> 20), printable(got.text).c_str());
  }
}

// As one path component its 1,048,576 bytes are far beyond the 255 that common file systems allow
// in a name, so no fixture can hold a file called this.
const std::string kMegabyte(1 << 20, 'a');

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The NUL has to be appended by itself, because a string built from a C string stops at the first
// one. with_nul("./a.js", "junk") has 6 + 1 + 4 = 11 bytes.
std::string with_nul(const char* before, const char* after) {
  std::string s(before);
  s.push_back('\0');
  s += after;
  return s;
}

// Directories nested `levels` deep below `top` (each named `name`), created
// one level at a time relative to the previous one, so that the tree may go
// beyond the longest path the system calls accept. Writes `leaf` (empty
// content) in the deepest directory.
void make_deep_tree(const std::string& top, const std::string& name, size_t levels,
                    const char* leaf) {
  // The path is given in full for the top directory alone. From there each step uses a short name
  // relative to the open directory, so the length of the whole path does not matter.
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An ASSERT returns from the function it stands in, so this one must return void, and a failure
  // here does not stop the caller.
  ASSERT_GE(fd, 0);
  for (size_t i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << "level " << i;
    // The new directory is opened before its parent is closed, since the name has no meaning
    // without the parent. At most two of these descriptors are open at a time, however deep the
    // tree.
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  int file = ::openat(fd, leaf, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);
}

// Removes a tree of any depth, relative to open directories.
void remove_tree_at(int parent, const char* name) {
  // With O_NOFOLLOW and O_DIRECTORY a link or a plain file does not open. The entry itself is then
  // unlinked, so a link is removed without touching what it points to.
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parent, name, 0);
    return;
  }
  // The names are collected before anything is removed, because deleting entries while readdir
  // walks the directory may upset the walk.
  std::vector<std::string> entries;
  // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate keeps fd
  // open for the removals below.
  if (DIR* d = ::fdopendir(::dup(fd))) {
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        entries.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  // The children must go first, because AT_REMOVEDIR fails on a directory that is not empty.
  for (const std::string& e : entries) remove_tree_at(fd, e.c_str());
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// --- Requests ---------------------------------------------------------------

TEST(HostileRequests, HugeNulAndInvalidUtf8) {
  // For most NUL rows the text before the NUL names something real, such as a.js, sub or pkg. A
  // path cut short there would be found, so a wrong cut shows up as a success.
  Fixture fx({
      {"package.json", R"({"name": "app"})"},
      {"a.js", ""},
      {"sub/c.js", ""},
      {"\xff.js", ""},
      {"node_modules/pkg/package.json", R"({"name": "pkg", "main": "main.js"})"},
      {"node_modules/pkg/main.js", ""},
      {"node_modules/exp/package.json", R"({"name": "exp", "exports": {"./*": "./lib/*.js"}})"},
      {"node_modules/exp/lib/x.js", ""},
  });
  const std::string& root = fx.root();
  // "a/" repeated: a megabyte of path components that do not exist.
  const std::string components = repeat("a/", kMegabyte.size() / 2);
  // Messages repeat the request in full, even at a megabyte. The package exp has an exports field,
  // so its failures read "Package path ... is not exported" instead of "Resolve ... failed". The
  // existing file with an invalid byte may be reported with that byte or with U+FFFD, written EF
  // BF BD, since file systems differ in the names they keep.
  std::vector<Row> rows = {
      // A megabyte of request.
      {"1 MB relative request", root, "./" + kMegabyte,
       error("Resolve './" + kMegabyte + "' failed in '{root}'")},
      {"1 MB bare request", root, kMegabyte,
       error("Resolve '" + kMegabyte + "' failed in '{root}'")},
      {"1 MB of components, relative", root, "./" + components,
       error("Resolve './" + components + "' failed in '{root}'")},
      {"1 MB of components, bare", root, components,
       error("Resolve '" + components + "' failed in '{root}'")},
      {"1 MB of ../", root, repeat("../", kMegabyte.size() / 3) + "missing",
       error_like("Resolve '../../", "missing' failed in '{root}'")},
      {"1 MB of slashes", root, std::string(kMegabyte.size(), '/'),
       error_like("Resolve '//", "' failed in '{root}'")},
      {"1 MB subpath of a package", root, "pkg/" + kMegabyte,
       error("Resolve 'pkg/" + kMegabyte + "' failed in '{root}'")},
      {"1 MB pattern capture in exports", root, "exp/" + kMegabyte,
       error("Package path exp/" + kMegabyte + " is not exported")},
      {"1 MB internal name", root, "#" + kMegabyte,
       error("Resolve '#" + kMegabyte + "' failed in '{root}'")},
      {"1 MB query on a found file",
       root,
       "./a.js?" + kMegabyte,
       {{"{root}/a.js?" + kMegabyte}, {}, {}}},
      // NUL bytes: a path is never cut short at the NUL.
      {"NUL after an existing file", root, with_nul("./a.js", "junk"),
       error("Resolve '" + with_nul("./a.js", "junk") + "' failed in '{root}'")},
      {"NUL before the extension", root, with_nul("./a", ""),
       error("Resolve '" + with_nul("./a", "") + "' failed in '{root}'")},
      {"NUL in a directory component", root, with_nul("./sub", "/c"),
       error("Resolve '" + with_nul("./sub", "/c") + "' failed in '{root}'")},
      {"NUL after a package name", root, with_nul("pkg", "junk"),
       error("Resolve '" + with_nul("pkg", "junk") + "' failed in '{root}'")},
      {"NUL after a package subpath", root, with_nul("pkg/main.js", ""),
       error("Resolve '" + with_nul("pkg/main.js", "") + "' failed in '{root}'")},
      {"NUL in an exports pattern capture", root, with_nul("exp/x", "junk"),
       error("Package path " + with_nul("exp/x", "junk") + " is not exported")},
      {"NUL in an absolute request", root, with_nul((root + "/a.js").c_str(), ""),
       error_like("Resolve '" + root + "/a.js", "' failed in '{root}'")},
      {"NUL in the query is kept",
       root,
       with_nul("./a.js?", "q"),
       {{"{root}/a.js" + with_nul("?", "q")}, {}, {}}},
      {"NUL as the whole request", root, std::string(1, '\0'),
       error(std::string(1, '\0').insert(0, "Resolve '") + "' failed in '{root}'")},
      // Invalid UTF-8: found when such a file exists, a clean error otherwise.
      {"invalid byte naming an existing file", root, "./\xff",
       either(path(root, "\xff.js"), path(root, "\xEF\xBF\xBD.js"))},
      {"invalid byte, no such file", root, "./\xfe-missing",
       error_like("Resolve './", "-missing' failed in '{root}'")},
      {"truncated sequence", root, "./\xe2\x82", error_like("Resolve './", "' failed in '{root}'")},
      {"overlong slash is no separator", root,
       "./sub\xc0\xaf"
       "c",
       error_like("Resolve './sub", "c' failed in '{root}'")},
      {"encoded surrogate", root, "./\xed\xa0\x80",
       error_like("Resolve './", "' failed in '{root}'")},
      {"invalid byte in a bare name", root, "pkg\xff",
       error_like("Resolve 'pkg", "' failed in '{root}'")},
  };
  run_rows(root, rows);
}

// With the file-system cache on, answers are remembered per base directory
// and request; NUL bytes in either must not let two pairs share an answer.
TEST(HostileRequests, NulBytesKeepCachedAnswersApart) {
  Fixture fx({{"a.js", ""}, {"b.js", ""}});
  const std::string& root = fx.root();
  // The pairs come in twos whose bytes are equal once joined by a NUL. The base root with
  // "./a.js?", NUL, "x" and the base root, NUL, "./a.js?" with "x" both give root, NUL, "./a.js?",
  // NUL, "x". A cache key made by such joining would hand the second pair the first one's answer.
  struct Pair {
    std::string base, request;
  };
  // Each pair is asked after the one before it, in one resolver.
  const Pair pairs[] = {
      {root, with_nul("./a.js?", "x")},       {with_nul(root.c_str(), "./a.js?"), "x"},
      {root, with_nul("./b.js", "y")},        {with_nul(root.c_str(), "./b.js"), "y"},
      {with_nul(root.c_str(), ""), "./a.js"}, {root, with_nul("", "./a.js")},
  };
  Isolated got = run_isolated([&] {
    std::string all;
    // The same pairs run first without the cache and then with it, each time in one resolver, so
    // an answer kept from an earlier pair has the chance to leak into a later one.
    for (bool fs_cache : {false, true}) {
      ResolverOptions o;
      o.file_system_cache = fs_cache;
      Resolver r(o);
      for (const Pair& p : pairs) all += resolve_text(r, p.base, p.request) + '\n';
    }
    return all;
  });
  ASSERT_EQ(failure_of(got), "");
  std::string want;
  for (const Pair& p : pairs) {
    // A new resolver for each pair has no earlier answers to mix up, so its results serve as the
    // reference. They are computed in the test's own process without a deadline, which is why the
    // isolated run has to succeed first.
    Resolver alone{ResolverOptions{}};
    want += resolve_text(alone, p.base, p.request) + '\n';
  }
  // The expected text appears twice because the child went through the pairs once per cache
  // setting.
  EXPECT_EQ(got.text, want + want);
  // The first pair finds a.js with a query holding the NUL; the second has
  // the NUL in its base directory and finds nothing.
  EXPECT_TRUE(want.starts_with(root + "/a.js" + with_nul("?", "x") + "\nerror: Resolve 'x'"));
}

// --- Base directories --------------------------------------------------------

// A long base of many short components: every walk up it must cost its
// length once, not once per level.
TEST(HostileBaseDirs, ManyShortComponents) {
  // The package and the "#x" import both live at the root, so those rows succeed after the walk
  // has climbed out of the whole base.
  Fixture fx({
      {"package.json", R"({"name": "app", "imports": {"#x": "./a.js"}})"},
      {"a.js", ""},
      {"node_modules/pkg/package.json", R"({"name": "pkg", "main": "main.js"})"},
      {"node_modules/pkg/main.js", ""},
  });
  const std::string& root = fx.root();
  // 2 << 20 is 2,097,152 components of two bytes each. Copying or hashing the remaining path at
  // every level would touch about 2 million times 2 MB on average, roughly 4 TB, and run into the
  // deadline.
  const std::string base = root + "/" + repeat("b/", 2 << 20);  // 4 MB
  // The message is expected to show the base as it was given, with its trailing slash. "{root}"
  // stays in the text until accepts expands it.
  const std::string shown_base = "{root}/" + repeat("b/", 2 << 20);
  auto cached = [](ResolverOptions& o) { o.file_system_cache = true; };
  std::vector<Row> rows;
  for (bool cache : {false, true}) {
    std::string mode = cache ? ", file-system cache" : "";
    // Left null for the rows without the cache, so that run_rows keeps the default options.
    std::function<void(ResolverOptions&)> options;
    if (cache) options = cached;
    rows.push_back({"4 MB of short components, bare" + mode, base, "pkg",
                    path(root, "node_modules/pkg/main.js"), options});
    // The base does not exist, so a relative request has nothing to find. Unlike the bare one, it
    // must not fall back to the a.js further up.
    rows.push_back({"4 MB of short components, relative" + mode, base, "./a",
                    error("Resolve './a' failed in '" + shown_base + "'"), options});
    rows.push_back({"4 MB of short components, #" + mode, base, "#x", path(root, "a.js"), options});
  }
  run_rows(root, rows);
}

TEST(HostileBaseDirs, DeepLongNulAndInvalidUtf8) {
  // The a.js at the root is bait for the NUL rows: a base cut at its NUL would be the root itself,
  // and "./a.js" would be found. The "{" under the 0xfd directory is there to produce a parse
  // error whose path holds an invalid byte.
  Fixture fx({
      {"package.json", R"({"name": "app"})"},
      {"a.js", ""},
      {"node_modules/pkg/package.json", R"({"name": "pkg", "main": "main.js"})"},
      {"node_modules/pkg/main.js", ""},
      {"\xff/a.js", ""},
      {"\xfd/package.json", "{"},
  });
  const std::string& root = fx.root();
  // This is 10,000 bytes, more than the 4,096 that Linux takes in one path. Used alone it hangs
  // off "/", where no package is to be found. Behind the root, the same levels lead up to the
  // fixture's node_modules.
  const std::string deep_missing = repeat("/a", 5000);
  // A missing base with an invalid byte is reported with U+FFFD in place of that byte, both in a
  // "Resolve" and in a "Parse" message. The rows with an existing one accept either form of the
  // name.
  std::vector<Row> rows = {
      {"5000 missing levels at /", deep_missing, "./x",
       error("Resolve './x' failed in '" + deep_missing + "'")},
      {"5000 missing levels at /, bare", deep_missing, "pkg",
       error("Resolve 'pkg' failed in '" + deep_missing + "'")},
      {"5000 missing levels below the root, bare", root + deep_missing, "pkg",
       path(root, "node_modules/pkg/main.js")},
      // The joined text is longer than the system takes, so the file may not
      // be reachable by it.
      {"5000 missing levels below the root, relative up", root + deep_missing,
       repeat("../", 5000) + "a",
       either(path(root, "a.js"), error("Resolve '" + repeat("../", 5000) + "a' failed in '{root}" +
                                        deep_missing + "'"))},
      {"1 MB base directory", root + "/" + kMegabyte, "pkg",
       path(root, "node_modules/pkg/main.js")},
      {"1 MB base directory, relative", root + "/" + kMegabyte, "./a",
       error("Resolve './a' failed in '{root}/" + kMegabyte + "'")},
      {"NUL in the base directory", with_nul(root.c_str(), "junk"), "./a.js",
       error("Resolve './a.js' failed in '" + with_nul(root.c_str(), "junk") + "'")},
      {"NUL component in the base directory", with_nul((root + "/").c_str(), ""), "./a.js",
       error("Resolve './a.js' failed in '" + with_nul((root + "/").c_str(), "") + "'")},
      {"invalid UTF-8 base that exists", root + "/\xff", "./a",
       either(path(root, "\xff/a.js"), path(root, "\xEF\xBF\xBD/a.js"))},
      {"invalid UTF-8 base that is missing", root + "/\xfe", "./a",
       error("Resolve './a' failed in '{root}/\xEF\xBF\xBD'")},
      {"invalid UTF-8 in a description file path", root + "/\xfd", "./x",
       error("Parse {root}/\xEF\xBF\xBD/package.json failed")},
  };
  run_rows(root, rows);
}

TEST(HostileBaseDirs, RealDeepTrees) {
  Fixture fx({
      {"package.json", R"({"name": "app"})"},
      {"a.js", ""},
      {"node_modules/pkg/package.json", R"({"name": "pkg", "main": "main.js"})"},
      {"node_modules/pkg/main.js", ""},
  });
  const std::string& root = fx.root();
  // 200 levels: well within the longest path.
  make_deep_tree(root, "d", 200, "x.js");
  // The base strings are built by the same repetition as the trees, so the level counts in both
  // must stay equal.
  const std::string deep200 = root + repeat("/d", 200);
  // About 3,800 bytes: just within it.
  fx.mkdir("near");
  make_deep_tree(root + "/near", "d", 1900, "x.js");
  const std::string deep1900 = root + "/near" + repeat("/d", 1900);
  // About 7,500 bytes: beyond it; the system cannot reach these files by
  // their full path, so a clean "not found" is as good as the file.
  fx.mkdir("far");
  make_deep_tree(root + "/far", "dd", 2500, "x.js");
  const std::string deep2500 = root + "/far" + repeat("/dd", 2500);

  // The rows at 200 and 1900 levels demand the file. At 2500 levels the file and the package may
  // each be missed, because any call that passes the full path fails, but the run must still end
  // with one of the two answers.
  std::vector<Row> rows = {
      {"200 levels, file beside", deep200, "./x", path(root, repeat("d/", 200) + "x.js")},
      {"200 levels, package at the root", deep200, "pkg", path(root, "node_modules/pkg/main.js")},
      {"200 levels, back up to the root", deep200, repeat("../", 200) + "a", path(root, "a.js")},
      {"200 levels, missing", deep200, "./missing",
       error("Resolve './missing' failed in '" + deep200 + "'")},
      {"1900 levels, file beside", deep1900, "./x",
       path(root, "near/" + repeat("d/", 1900) + "x.js")},
      {"1900 levels, package at the root", deep1900, "pkg", path(root, "node_modules/pkg/main.js")},
      {"2500 levels, file beside", deep2500, "./x",
       either(path(root, "far/" + repeat("dd/", 2500) + "x.js"),
              error("Resolve './x' failed in '" + deep2500 + "'"))},
      {"2500 levels, package at the root", deep2500, "pkg",
       either(path(root, "node_modules/pkg/main.js"),
              error("Resolve 'pkg' failed in '" + deep2500 + "'"))},
  };
  run_rows(root, rows);
  // std::filesystem cannot remove what lies beyond the longest path.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // This has to happen before fx is destroyed. Its destructor ignores the errors of remove_all, so
  // the deep directories would stay behind without a word.
  remove_tree_at(fd, "far");
  remove_tree_at(fd, "near");
  remove_tree_at(fd, "d");
  ::close(fd);
}

// --- Description files -------------------------------------------------------

std::string big_description_string(size_t bytes) {
  // Here main stands before the long string, so the field is known early, but the closing quote
  // and brace are at the far end and the text is valid just when the whole of it is there.
  return R"({"name": "big", "main": "main.js", "description": ")" + std::string(bytes, 'x') + "\"}";
}

std::string million_keys() {
  std::string s = "{";
  char key[64];
  for (int i = 0; i < 1'000'000; ++i) {
    // An entry takes 47 bytes, which fits the buffer of 64, and a million of them make about 47
    // MB.
    std::snprintf(key, sizeof key, "\"key-%07d\": \"%s\",", i, "value-value-value-value-value");
    s += key;
  }
  // Each generated entry ends in a comma, so a last key is needed to keep the JSON valid. Placing
  // main there puts the one useful field behind a million others.
  s += R"("main": "main.js"})";
  return s;
}

std::string big_exports(int keys) {
  std::string s = R"({"name": "bigexp", "exports": {)";
  char entry[64];
  for (int i = 0; i < keys; ++i) {
    // The six padded digits make the name of entry 123456 exactly "./k123456", the key that one of
    // the rows asks for. The map has one entry more than the count given, because "./last" is
    // added at the end.
    std::snprintf(entry, sizeof entry, "\"./k%06d\": \"./x.js\",", i);
    s += entry;
  }
  s += R"("./last": "./x.js"}})";
  return s;
}

TEST(HostileDescriptionFiles, DeepAndHuge) {
  const size_t kDeep = 100'000;
  // The brackets balance, so this is well-formed JSON and depth is the sole ground for refusing
  // it. A parser that recursed without a limit could exhaust the stack here.
  const std::string deep_arrays = std::string(kDeep, '[') + std::string(kDeep, ']');
  const std::string deep_objects = repeat("{\"a\":", kDeep) + "1" + std::string(kDeep, '}');
  const std::string fifty_mb = big_description_string(50u << 20);
  const std::string million = million_keys();
  std::string conditions = "\"./x.js\"";
  // The wrapping goes from the inside out, giving {"node": {"node": ... "./x.js"}} with 120
  // levels. That is moderate nesting which must still be followed to its target, in contrast to
  // the 100,000 levels above.
  for (int i = 0; i < 120; ++i) conditions = "{\"node\": " + conditions + "}";

  // The cut files break at their very end: two bytes less removes the closing quote and brace of
  // the long string, and one byte less removes the last brace of the million keys. The whole input
  // has to be read before the error can be known.
  Fixture fx({
      {"deep-arrays/package.json", deep_arrays},
      {"deep-arrays/index.js", ""},
      {"deep-objects/package.json", deep_objects},
      {"deep-open/package.json", std::string(kDeep, '[')},
      {"deep-exports/package.json", "{\"exports\": " + deep_arrays + "}"},
      {"node_modules/nested-conditions/package.json",
       "{\"name\": \"nested-conditions\", \"exports\": " + conditions + "}"},
      {"node_modules/nested-conditions/x.js", ""},
      {"big/package.json", fifty_mb},
      {"big/main.js", ""},
      {"big-invalid/package.json", fifty_mb.substr(0, fifty_mb.size() - 2)},
      {"big-invalid/main.js", ""},
      {"million/package.json", million},
      {"million/main.js", ""},
      {"million-invalid/package.json", million.substr(0, million.size() - 1)},
      {"node_modules/bigexp/package.json", big_exports(200'000)},
      {"node_modules/bigexp/x.js", ""},
  });
  const std::string& root = fx.root();
  // The file "./x" does not exist in the broken directories either, so these rows also show that a
  // description file that cannot be parsed is reported ahead of a missing request. The three
  // exports rows look up the last key, one in the middle, and one that is absent.
  std::vector<Row> rows = {
      {"100,000 nested arrays", root + "/deep-arrays", "./x",
       error("Parse {root}/deep-arrays/package.json failed")},
      {"100,000 nested objects", root + "/deep-objects", "./x",
       error("Parse {root}/deep-objects/package.json failed")},
      {"100,000 unclosed arrays", root + "/deep-open", "./x",
       error("Parse {root}/deep-open/package.json failed")},
      {"100,000 nested arrays as exports", root + "/deep-exports", "./x",
       error("Parse {root}/deep-exports/package.json failed")},
      {"120 nested conditions", root, "nested-conditions",
       path(root, "node_modules/nested-conditions/x.js")},
      {"50 MB description string", root, "./big", path(root, "big/main.js")},
      {"50 MB, cut short", root + "/big-invalid", "./x",
       error("Parse {root}/big-invalid/package.json failed")},
      {"1,000,000 keys", root, "./million", path(root, "million/main.js")},
      {"1,000,000 keys, cut short", root + "/million-invalid", "./x",
       error("Parse {root}/million-invalid/package.json failed")},
      {"200,000 exports keys, last one", root, "bigexp/last",
       path(root, "node_modules/bigexp/x.js")},
      {"200,000 exports keys, one in the middle", root, "bigexp/k123456",
       path(root, "node_modules/bigexp/x.js")},
      {"200,000 exports keys, none", root, "bigexp/nothing",
       error("Package path bigexp/nothing is not exported")},
  };
  run_rows(root, rows);
}

// A package.json that is no regular file is no description file: it is never
// opened, so nothing blocks on a pipe or reads a device without end.
TEST(HostileDescriptionFiles, NotRegularFiles) {
  // The trailing slash in "dir/package.json/" makes it a directory. Where both main.js and
  // index.js exist, the answer index.js shows that the main field of the package.json was not
  // used.
  Fixture fx({
      {"package.json", R"({"name": "app"})"},
      {"dir/package.json/", ""},
      {"dir/index.js", ""},
      {"fifo/index.js", ""},
      {"zero/index.js", ""},
      {"loop/index.js", ""},
      {"node_modules/fifo-mod/index.js", ""},
      {"node_modules/fifo-mod/main.js", ""},
      {"main/package.json", R"({"main": "main.js"})"},
      {"main/main.js", ""},
      {"main/index.js", ""},
      {"a.js", ""},
  });
  const std::string& root = fx.root();
  // No process ever writes to these pipes, so a plain open for reading would block until the
  // deadline.
  ASSERT_EQ(::mkfifo(fx.path("fifo/package.json").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(fx.path("node_modules/fifo-mod/package.json").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(fx.path("pipe").c_str(), 0644), 0);
  // Reading /dev/zero never reaches an end, so a check that followed the link and then read the
  // target would grow until a limit stopped it. The last link, to itself, cannot be opened at all.
  fx.symlink("/dev/zero", "zero/package.json");
  fx.symlink("/dev/zero", "zero-link");
  fx.symlink("package.json", "loop/package.json");

  // The governing description file is the one further up.
  for (const char* dir : {"dir", "fifo", "zero", "loop", "node_modules/fifo-mod"}) {
    Isolated got = run_isolated([&] {
      Resolver r{ResolverOptions{}};
      Result<DescriptionRef> d = lookup_description(r, fx.path(dir));
      // Errors are folded into "not found" as well. That text can never equal the root, which is
      // an absolute path, so the comparison below still fails.
      if (found_kind(d) != Found::Record) return std::string("not found");
      return record_of(d)->dir;
    });
    ASSERT_EQ(failure_of(got), "") << dir;
    EXPECT_EQ(got.text, root) << dir;
  }

  // The description file name is an option, so it can lead out of the directory: an absolute name
  // replaces the directory, and "../pipe" seen from main/ is the pipe at the root. With these
  // names main/package.json is not consulted, and index.js is the answer.
  auto dev_zero_name = [](ResolverOptions& o) { o.description_file = "/dev/zero"; };
  auto fifo_name = [](ResolverOptions& o) { o.description_file = "../pipe"; };
  std::vector<Row> rows = {
      {"package.json is a directory", root, "./dir", path(root, "dir/index.js")},
      {"package.json is a named pipe", root, "./fifo", path(root, "fifo/index.js")},
      {"package.json is a named pipe, bare", root, "fifo-mod",
       path(root, "node_modules/fifo-mod/index.js")},
      {"package.json links to /dev/zero", root, "./zero", path(root, "zero/index.js")},
      {"package.json links to itself", root, "./loop", path(root, "loop/index.js")},
      {"description file name /dev/zero", root, "./main", path(root, "main/index.js"),
       dev_zero_name},
      {"description file name a named pipe", root + "/main", "./", path(root, "main/index.js"),
       fifo_name},
      {"request names a named pipe", root, "./pipe", error("Resolve './pipe' failed in '{root}'")},
      {"request names /dev/zero through a link", root, "./zero-link",
       error("Resolve './zero-link' failed in '{root}'")},
  };
  run_rows(root, rows);
}

TEST(HostileTsconfig, SpecialAndDeepFiles) {
  // The file deep.json holds opening brackets alone, so it is both too deep and unfinished. The
  // two extends files are valid themselves and name a special file as their parent.
  Fixture fx({
      {"a.js", ""},
      {"dir.json/", ""},
      {"deep.json", std::string(100'000, '[')},
      {"extends-zero.json", R"({"extends": "/dev/zero", "compilerOptions": {"baseUrl": "."}})"},
      {"extends-pipe.json", R"({"extends": "./pipe", "compilerOptions": {"baseUrl": "."}})"},
      {"tsconfig.json", R"({"compilerOptions": {"baseUrl": "."}})"},
  });
  const std::string& root = fx.root();
  ASSERT_EQ(::mkfifo(fx.path("pipe").c_str(), 0644), 0);
  fx.symlink("/dev/zero", "zero.json");
  // The inner function keeps its own copy of the path, because it is called later, when the row
  // runs in its child.
  auto tsconfig = [](std::string file) {
    return [file](ResolverOptions& o) { o.tsconfig_path = file; };
  };
  // A special file given as the tsconfig itself is an "Open" error, while the same kind of file
  // named by extends is passed over and "./a" is still found. With a NUL after the path of a real
  // tsconfig.json, the error shows that the name was not cut.
  std::vector<Row> rows = {
      {"tsconfig is a named pipe", root, "./a", error("Open {root}/pipe failed"),
       tsconfig(root + "/pipe")},
      {"tsconfig links to /dev/zero", root, "./a", error("Open {root}/zero.json failed"),
       tsconfig(root + "/zero.json")},
      {"tsconfig is /dev/zero", root, "./a", error("Open /dev/zero failed"), tsconfig("/dev/zero")},
      {"tsconfig is a directory", root, "./a", error("Open {root}/dir.json failed"),
       tsconfig(root + "/dir.json")},
      {"tsconfig path with a NUL", root, "./a",
       error("Open " + with_nul((root + "/tsconfig.json").c_str(), "") + " failed"),
       tsconfig(with_nul((root + "/tsconfig.json").c_str(), ""))},
      {"tsconfig nested 100,000 deep", root, "./a",
       error_like("Parse {root}/deep.json failed. Error: "), tsconfig(root + "/deep.json")},
      {"tsconfig extends /dev/zero", root, "./a", path(root, "a.js"),
       tsconfig(root + "/extends-zero.json")},
      {"tsconfig extends a named pipe", root, "./a", path(root, "a.js"),
       tsconfig(root + "/extends-pipe.json")},
  };
  run_rows(root, rows);
}

// --- Symbolic-link loops -----------------------------------------------------

TEST(HostileLinks, LoopsEndInNotFound) {
  Fixture fx({
      {"package.json", R"({"name": "app"})"},
      {"a.js", ""},
      {"node_modules/pkg/package.json", R"({"name": "pkg", "main": "main.js"})"},
      {"node_modules/pkg/main.js", ""},
      {"nmloop/src/", ""},
      {"nmdot/x.js", ""},
  });
  const std::string& root = fx.root();
  // The first argument is the target, read relative to the directory of the link, and it need not
  // exist yet: "pong" is made pointing to "ping" before "ping" is there, and the next call closes
  // the cycle.
  fx.symlink("loop", "loop");
  fx.symlink("ping", "pong");
  fx.symlink("pong", "ping");
  fx.symlink("self", "node_modules/self");
  fx.symlink("cyc-b", "node_modules/cyc-a");
  fx.symlink("cyc-a", "node_modules/cyc-b");
  fx.symlink("x", "node_modules/@s/x");
  fx.symlink("node_modules", "nmloop/node_modules");
  fx.symlink(".", "nmdot/node_modules");
  // Since "up" leads back to its own directory, "up/up/a" is the same file as "a". This repeats
  // without being a loop that the system must refuse.
  fx.symlink(".", "up");
  // A cycle is reported as an ordinary failed resolve, with no special message. Linux follows at
  // most 40 links in one path, so the row with 50 may fail there if the path is passed on whole,
  // and may succeed if the links are resolved step by step.
  std::vector<Row> rows = {
      {"request links to itself", root, "./loop", error("Resolve './loop' failed in '{root}'")},
      {"below a self link", root, "./loop/x", error("Resolve './loop/x' failed in '{root}'")},
      {"two-link cycle", root, "./ping", error("Resolve './ping' failed in '{root}'")},
      {"absolute path into a cycle", root, root + "/pong/x",
       error("Resolve '" + root + "/pong/x' failed in '{root}'")},
      {"package links to itself", root, "self", error("Resolve 'self' failed in '{root}'")},
      {"package in a two-link cycle", root, "cyc-a", error("Resolve 'cyc-a' failed in '{root}'")},
      {"subpath of a package in a cycle", root, "cyc-b/main",
       error("Resolve 'cyc-b/main' failed in '{root}'")},
      {"scoped package links to itself", root, "@s/x", error("Resolve '@s/x' failed in '{root}'")},
      {"base directory inside a cycle", root + "/ping/sub", "./a",
       error("Resolve './a' failed in '{root}/ping/sub'")},
      {"base directory inside a cycle, bare", root + "/ping/sub", "pkg",
       path(root, "node_modules/pkg/main.js")},
      // An unusable node_modules is passed over for the next one up.
      {"node_modules links to itself", root + "/nmloop/src", "pkg",
       path(root, "node_modules/pkg/main.js")},
      // node_modules -> . is a real directory: its files are found.
      {"node_modules links to its own directory", root + "/nmdot", "x", path(root, "nmdot/x.js")},
      {"50 links to the same directory", root, "./" + repeat("up/", 50) + "a",
       either(path(root, "a.js"),
              error("Resolve './" + repeat("up/", 50) + "a' failed in '{root}'"))},
  };
  run_rows(root, rows);
}

// --- Rewrites ----------------------------------------------------------------

std::string alias_key(int i) {
  char key[32];
  // For the numbers used here, padding to five digits gives the keys equal length, so no key is
  // the beginning of another, as "alias-1" would be of "alias-10".
  std::snprintf(key, sizeof key, "alias-%05d", i);
  return key;
}

std::vector<AliasEntry> alias_chain(int n) {
  std::vector<AliasEntry> chain;
  // With n = 2 the entries are 00000 to 00001, 00001 to 00002, and 00002 to "./target". The list
  // has n + 1 entries, and starting at key 0 takes n + 1 rewrites.
  for (int i = 0; i < n; ++i) chain.push_back({alias_key(i), alias_key(i + 1)});
  chain.push_back({alias_key(n), "./target"});
  return chain;
}

// `levels` nested directories m/m/..., each with a package.json whose main
// names the next one; the deepest holds index.js.
void make_main_chain(const Fixture& fx, const std::string& top, int levels) {
  std::string dir = top;
  // With two levels, top and top/m each get a package.json naming "m", and top/m/m gets index.js.
  // The intermediate directories hold no index file, so the answer can be reached just by
  // following main the whole way down.
  for (int i = 0; i < levels; ++i) {
    fx.write(dir + "/package.json", R"({"main": "m"})");
    dir += "/m";
  }
  fx.write(dir + "/index.js", "");
}

TEST(HostileRewrites, LongChainsAndLoops) {
  // The directories mloop-a and mloop-c start the same kind of loop, but the first has an index.js
  // to fall back on and the second pair has none. That difference separates a found file from a
  // failed resolve in the rows.
  Fixture fx({
      {"target.js", ""},
      {"mloop-a/package.json", R"({"main": "../mloop-b"})"},
      {"mloop-a/index.js", ""},
      {"mloop-b/package.json", R"({"main": "../mloop-a"})"},
      {"mloop-c/package.json", R"({"main": "../mloop-d"})"},
      {"mloop-d/package.json", R"({"main": "../mloop-c"})"},
      {"mempty/package.json", R"({"main": ""})"},
      {"mempty/index.js", ""},
      {"mdot/package.json", R"({"main": "./."})"},
      {"mdot/index.js", ""},
      {"mparent/package.json", R"({"main": "../mparent"})"},
      {"mparent/index.js", ""},
      {"mself-file/package.json", R"({"main": "./package.json/.."})"},
      {"mself-file/index.js", ""},
      {"brloop/package.json",
       R"({"browser": {"./a.js": "./b.js", "./b.js": "./a.js"}, "main": "a.js"})"},
      {"brloop/a.js", ""},
      {"brloop/b.js", ""},
  });
  const std::string& root = fx.root();
  make_main_chain(fx, "chain100", 100);
  make_main_chain(fx, "chain300", 300);
  // The number of repetitions must equal the level count passed to make_main_chain, because the
  // deepest directory is the one with index.js.
  const std::string end100 = "chain100/" + repeat("m/", 100) + "index.js";
  const std::string end300 = "chain300/" + repeat("m/", 300) + "index.js";

  // The entries are captured by value, so a temporary list passed in a row outlives the expression
  // that made it.
  auto aliases = [](std::vector<AliasEntry> entries) {
    return [entries](ResolverOptions& o) { o.alias = entries; };
  };
  std::vector<AliasEntry> branching;
  // The ten entries share the key "a" and lead to "a0" through "a9", none of which exists. Each is
  // a further candidate for the same request, so the work would multiply if a failed branch were
  // started over again.
  for (char c = '0'; c <= '9'; ++c) branching.push_back({"a", std::string{'a', c}});
  std::vector<AliasEntry> ten_thousand = alias_chain(10'000);
  auto browser = [](ResolverOptions& o) { o.browser_field = true; };

  // Chains of 100 must be followed to the end, while 10,000 aliases or 300 main fields may also
  // stop with "too many rewrites". Asking for the last alias takes a single rewrite, so that row
  // tests the size of the list and not the length of the chain. A main field that is empty, or
  // that leads back to its own directory, falls through to index.js.
  std::vector<Row> rows = {
      {"100 aliases, each to the next", root, alias_key(0), path(root, "target.js"),
       aliases(alias_chain(100))},
      {"10,000 aliases, each to the next", root, alias_key(0),
       either(path(root, "target.js"),
              error_like("Resolve 'alias-", "' failed in '{root}': too many rewrites")),
       aliases(ten_thousand)},
      {"10,000 aliases, the last one", root, alias_key(10'000), path(root, "target.js"),
       aliases(ten_thousand)},
      {"two aliases in a cycle", root, "x", error_like("Resolve '"),
       aliases({{"x", "y"}, {"y", "x"}})},
      {"10 aliases branching on one key", root, "a", error_like("Resolve '"), aliases(branching)},
      {"main fields 100 directories deep", root, "./chain100", path(root, end100)},
      {"main fields 300 directories deep", root, "./chain300",
       either(path(root, end300), error_like("Resolve '", "': too many rewrites"))},
      {"main fields in a loop, main file there", root, "./mloop-a", path(root, "mloop-a/index.js")},
      {"main fields in a loop, no main file", root, "./mloop-c",
       error("Resolve './mloop-c' failed in '{root}'")},
      {"main field empty", root, "./mempty", path(root, "mempty/index.js")},
      {"main field ./.", root, "./mdot", path(root, "mdot/index.js")},
      {"main field names its own directory", root, "./mparent", path(root, "mparent/index.js")},
      {"main field through package.json/..", root, "./mself-file",
       path(root, "mself-file/index.js")},
      {"browser entries in a cycle", root, "./brloop/a", error_like("Resolve '"), browser},
  };
  run_rows(root, rows);
}

}  // namespace
}  // namespace modpath

#endif  // _WIN32
