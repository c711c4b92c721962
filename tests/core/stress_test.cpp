// Many threads resolving through one shared cache while another thread keeps
// rewriting package.json files: every answer must be one that a resolver on
// its own could give for some state of the files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cache.h"
#include "context.h"
#include "fixture.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::resolve_text;

constexpr int64_t kSecond = 1'000'000'000;
// File times are nanoseconds in 64 bits. This base is 1.7e18, which leaves ample room below the
// limit of about 9.2e18 for the offsets added later.
constexpr int64_t kBaseTime = 1'700'000'000 * kSecond;

// The split at reader 4 in `run_concurrently` depends on this number: readers below 4 own a
// resolver, the rest share one.
constexpr int kReaders = 8;
// Fixed work per reader, so the test is as long under a sanitizer as its
// slowdown makes it and no longer.
constexpr int kRounds = 250;
// After each walk over all queries a reader repeats the changing ones this many times, to raise
// the chance of meeting a file just as it is replaced.
constexpr int kHotRepeats = 3;

// The two packages whose package.json the writer keeps replacing.
const char* const kMainPkg = "node_modules/mut-main/package.json";
const char* const kExportsPkg = "node_modules/mut-exports/package.json";

// States A and B differ only in the file that `main` names. Both files stay on disk throughout, so
// a request for the package always has a target and the answer shows which text was read.
const char* const kMainA = R"({"name": "mut-main", "main": "lib/a.js"})";
const char* const kMainB = R"({"name": "mut-main", "main": "lib/b.js"})";
const char* const kExportsA = R"({"name": "mut-exports", "exports": {
  ".": {"import": "./a.mjs", "node": "./a.js", "default": "./d.js"},
  "./sub": "./sub-a.js"}})";
// B also drops `./sub`, so `mut-exports/sub` changes between a found file and an error, not just
// between two files.
const char* const kExportsB = R"({"name": "mut-exports", "exports": {
  ".": {"import": "./b.mjs", "node": "./b.js", "default": "./d.js"}}})";
// JSON cut off after a key. Both changing packages get this text in the broken state.
const char* const kBroken = R"({"name": "broken", "main": )";

void make_tree(const Fixture& fx) {
  // Every file that A or B can lead to is created here, and later only the two changing
  // package.json files are replaced. `outer` has a nested `plain-main` so that the same request
  // has different answers from different bases, and `pattern/src/internal/x.js` exists although
  // its pattern is null, so only the exports rule can refuse it.
  const std::pair<std::string, std::string> files[] = {
      {"package.json", R"({"name": "app", "imports": {"#internal": "./src/internal.js"}})"},
      {"src/index.js", ""},
      {"src/internal.js", ""},
      {"src/util.js", ""},
      {"src/data.json", "{}"},
      {"node_modules/plain-main/package.json", R"({"name": "plain-main", "main": "lib/entry.js"})"},
      {"node_modules/plain-main/lib/entry.js", ""},
      {"node_modules/plain-main/lib/other.js", ""},
      {"node_modules/index-only/index.js", ""},
      {"node_modules/single.js", ""},
      {"node_modules/json-main/package.json", R"({"main": "data.json"})"},
      {"node_modules/json-main/data.json", "{}"},
      {"node_modules/dir-main/package.json", R"({"main": "lib"})"},
      {"node_modules/dir-main/lib/index.js", ""},
      {"node_modules/ext-main/package.json", R"({"main": "./lib/x"})"},
      {"node_modules/ext-main/lib/x.js", ""},
      {"node_modules/module-field/package.json", R"({"module": "esm.js", "main": "cjs.js"})"},
      {"node_modules/module-field/esm.js", ""},
      {"node_modules/module-field/cjs.js", ""},
      {"node_modules/cond/package.json", R"({"name": "cond", "exports": {
         ".": {"import": "./esm.mjs", "node": "./node.js", "default": "./default.js"},
         "./feature": {"node": "./feature-node.js", "default": "./feature.js"},
         "./package.json": "./package.json"}})"},
      {"node_modules/cond/esm.mjs", ""},
      {"node_modules/cond/node.js", ""},
      {"node_modules/cond/default.js", ""},
      {"node_modules/cond/feature-node.js", ""},
      {"node_modules/cond/feature.js", ""},
      {"node_modules/pattern/package.json", R"({"name": "pattern", "exports": {
         "./*": "./src/*.js", "./internal/*": null}})"},
      {"node_modules/pattern/src/one.js", ""},
      {"node_modules/pattern/src/deep/two.js", ""},
      {"node_modules/pattern/src/internal/x.js", ""},
      {"node_modules/sugar/package.json", R"({"name": "sugar", "exports": "./main.js"})"},
      {"node_modules/sugar/main.js", ""},
      {"node_modules/@scope/a/package.json", R"({"name": "@scope/a", "main": "a.js"})"},
      {"node_modules/@scope/a/a.js", ""},
      {"node_modules/@scope/a/extra.js", ""},
      {"node_modules/@scope/b/package.json", R"({"name": "@scope/b", "exports": {
         ".": "./b.js", "./sub": {"node": "./sub/index.js"}}})"},
      {"node_modules/@scope/b/b.js", ""},
      {"node_modules/@scope/b/sub/index.js", ""},
      {"node_modules/@scope/c/package.json", R"({"name": "@scope/c"})"},
      {"node_modules/@scope/c/index.js", ""},
      {"node_modules/outer/package.json", R"({"name": "outer", "main": "lib/outer.js"})"},
      {"node_modules/outer/lib/outer.js", ""},
      {"node_modules/outer/node_modules/inner/package.json", R"({"main": "inner.js"})"},
      {"node_modules/outer/node_modules/inner/inner.js", ""},
      {"node_modules/outer/node_modules/plain-main/package.json",
       R"({"name": "plain-main", "main": "nested.js"})"},
      {"node_modules/outer/node_modules/plain-main/nested.js", ""},
      {"node_modules/imports-pkg/package.json", R"({"name": "imports-pkg", "imports": {
         "#dep": {"node": "./dep-node.js", "default": "./dep.js"}}})"},
      {"node_modules/imports-pkg/dep-node.js", ""},
      {"node_modules/imports-pkg/dep.js", ""},
      {"node_modules/imports-pkg/lib/use.js", ""},
      {"node_modules/br/package.json", R"({"name": "br", "main": "lib/node.js",
         "browser": {"./lib/node.js": "./lib/browser.js"}})"},
      {"node_modules/br/lib/node.js", ""},
      {"node_modules/br/lib/browser.js", ""},
      {kMainPkg, kMainA},
      {"node_modules/mut-main/lib/a.js", ""},
      {"node_modules/mut-main/lib/b.js", ""},
      {"node_modules/mut-main/lib/c.js", ""},
      {kExportsPkg, kExportsA},
      {"node_modules/mut-exports/a.js", ""},
      {"node_modules/mut-exports/b.js", ""},
      {"node_modules/mut-exports/a.mjs", ""},
      {"node_modules/mut-exports/b.mjs", ""},
      {"node_modules/mut-exports/d.js", ""},
      {"node_modules/mut-exports/sub-a.js", ""},
  };
  for (const auto& [path, content] : files) fx.write(path, content);
}

struct Query {
  const char* base;  // below the fixture root
  const char* request;
};

// Found files, errors, packages of every shape and the two that change.
const Query kQueries[] = {
    {"src", "./util"},
    {"src", "./data"},
    {"src", "./missing"},
    {"src", "#internal"},
    {"src", "plain-main"},
    {"src", "plain-main/lib/other"},
    {"src", "plain-main/missing"},
    {"src", "index-only"},
    {"src", "single"},
    {"src", "json-main"},
    {"src", "dir-main"},
    {"src", "ext-main"},
    {"src", "module-field"},
    {"src", "cond"},
    {"src", "cond/feature"},
    {"src", "cond/unexported"},
    {"src", "pattern/one"},
    {"src", "pattern/deep/two"},
    {"src", "pattern/internal/x"},
    {"src", "sugar"},
    {"src", "@scope/a"},
    {"src", "@scope/a/extra"},
    {"src", "@scope/b"},
    {"src", "@scope/b/sub"},
    {"src", "@scope/c"},
    {"src", "outer"},
    {"src", "not-installed"},
    {"node_modules/outer/lib", "inner"},
    {"node_modules/outer/lib", "plain-main"},
    {"node_modules/outer/lib", "cond/feature"},
    {"node_modules/imports-pkg/lib", "#dep"},
    {"src", "br"},
    {"src", "mut-main"},
    {"src", "mut-main/lib/c"},
    {"", "./node_modules/mut-main"},
    {"node_modules/mut-main/lib", "./c"},
    {"node_modules/mut-main/lib", ".."},
    {"src", "mut-exports"},
    {"src", "mut-exports/sub"},
    {"src", "mut-exports/a.js"},
};
// Answer tables are indexed by position in `kQueries`, so this is the length of each row.
constexpr size_t kQueryCount = std::size(kQueries);

// Resolvers of two kinds share the cache; answers are checked per kind.
constexpr size_t kKinds = 2;
// Kind 0 keeps the defaults. Kind 1 reads the same package.json files differently: `cond` gives
// `esm.mjs` through `import`, and `module-field` gives `esm.js` instead of `cjs.js`. An answer
// that leaked from one kind to the other through the shared cache would therefore be noticed. A
// null cache leaves the resolver with one of its own.
ResolverOptions options_of(size_t kind, std::shared_ptr<ResolverCache> cache) {
  ResolverOptions o;
  if (kind == 1) {
    o.condition_names = StringSet{"import", "browser"};
    o.main_fields = {"module", "main"};
    o.browser_field = true;
  }
  o.external_cache = std::move(cache);
  return o;
}

// Replaces `rel` with `content` in one step: written aside, given its time,
// renamed over. Every other write sets the time after the rename instead.
void replace_file(const Fixture& fx, const std::string& rel, const std::string& content,
                  int64_t mtime_ns, bool time_before_rename) {
  // The temporary file lies in the same directory, so the rename stays within one file system.
  std::string tmp = fx.path(rel) + ".tmp";
  {
    // The inner block closes the stream before the time is set and the file renamed. Flushing
    // first brings a failed write to light while it can still be reported.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.flush()) << tmp;
  }
  if (time_before_rename) {
    ASSERT_TRUE(testing::set_mtime_ns(tmp, mtime_ns));
  }
  std::error_code ec = testing::rename_over(tmp, fx.path(rel));
  ASSERT_FALSE(ec) << ec.message();
  // In this order readers can for a moment see the new content with the time at which it was
  // written; in the other order the file appears with its intended time at once.
  if (!time_before_rename) {
    ASSERT_TRUE(testing::set_mtime_ns(fx.path(rel), mtime_ns));
  }
}

enum class State { A, B, Broken };

void write_state(const Fixture& fx, State s, int64_t mtime_ns, bool time_before_rename) {
  const char* main = s == State::A ? kMainA : s == State::B ? kMainB : kBroken;
  const char* exports = s == State::A ? kExportsA : s == State::B ? kExportsB : kBroken;
  // The files are replaced one after the other, so readers may meet one in the new state and the
  // other still in the old. That is allowed for, because each changing query depends on only one
  // of the two packages.
  replace_file(fx, kMainPkg, main, mtime_ns, time_before_rename);
  // The second file gets a time 0.3 s later and the opposite order of rename and time, so each
  // call covers both orders.
  replace_file(fx, kExportsPkg, exports, mtime_ns + 3 * kSecond / 10, !time_before_rename);
}

// Answers of a fresh resolver on its own, per kind and query.
using AnswerTable = std::vector<std::vector<std::string>>;

AnswerTable answers_alone(const Fixture& fx) {
  AnswerTable table(kKinds);
  for (size_t kind = 0; kind < kKinds; ++kind) {
    // Each resolver starts with an empty cache of its own, so it reads the files as they are now.
    // The table describes one state only if nothing writes meanwhile.
    Resolver r(options_of(kind, nullptr));
    for (const Query& q : kQueries)
      table[kind].push_back(resolve_text(r, fx.path(q.base), q.request));
  }
  return table;
}

// Times the writer gives its files: mostly jumps of a second or more, forward
// and backward, and now and then a step forward well within the tolerance.
int64_t mtime_for(int step) {
  // Steps 3 and 4 give 9000 and 9300 ms, a small step forward; step 5 goes back to 1000 ms. The
  // list has an even length and the states alternate, so an offset always goes with the same
  // state: steps 1 and 11 both give 5000 ms to B. An odd length would give the same time to both
  // states.
  static const int64_t offsets_ms[] = {0, 5000, 2000, 9000, 9300, 1000, 7000, 7400, 3000, 12000};
  return kBaseTime + offsets_ms[static_cast<size_t>(step) % std::size(offsets_ms)] * 1'000'000;
}

struct RunResult {
  // Completed good states, without the broken ones in between. The writer thread sets it as its
  // last act, and it is read only after the join.
  int writes = 0;
  // [kind][query] -> answers seen with how often.
  std::vector<std::vector<std::map<std::string, int>>> seen;
  std::chrono::milliseconds elapsed{0};
};

// Readers 0-3 each have a resolver of their own (kinds alternating; reader 3
// also remembers file-system facts); readers 4-7 share one resolver of kind
// 0. All of them share one cache.
RunResult run_concurrently(const Fixture& fx, bool with_broken, const std::vector<size_t>& hot) {
  std::shared_ptr<ResolverCache> cache = new_cache();
  std::vector<std::unique_ptr<Resolver>> own;
  for (size_t i = 0; i < 4; ++i) {
    ResolverOptions o = options_of(i % 2, cache);
    // With this option a resolver may rely on remembered facts while the files change, and its
    // answers must still be ones that some state allows.
    o.file_system_cache = i == 3;
    own.push_back(new_resolver(std::move(o)));
  }
  std::unique_ptr<Resolver> shared = new_resolver(options_of(0, cache));

  RunResult result;
  result.seen.assign(kKinds, std::vector<std::map<std::string, int>>(kQueryCount));
  // Each reader fills only its own element, and the outer vector is never resized while threads
  // run, so no lock is needed. The lists are merged after the join.
  std::vector<std::vector<std::vector<std::string>>> answers(kReaders);
  std::atomic<int> readers_left{kReaders};
  // The count includes the writer. It must equal the number of threads that arrive here, or they
  // would wait forever.
  std::latch start(kReaders + 1);

  auto started = std::chrono::steady_clock::now();
  std::thread writer([&] {
    start.arrive_and_wait();
    // The files are in state A when the run starts, so step 1 writes B and the first write is
    // already a change.
    int step = 1;
    // The writer goes on until the last reader is done, so the files keep changing for as long as
    // anyone resolves.
    while (readers_left.load() > 0) {
      State s = step % 2 == 1 ? State::B : State::A;
      if (with_broken) {
        // The broken text gets a time half a second past that of the good state that follows, so
        // the two never share a time within a step. The short pause gives readers a chance to meet
        // it.
        write_state(fx, State::Broken, mtime_for(step) + kSecond / 2, step % 2 == 0);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      write_state(fx, s, mtime_for(step), step % 2 == 0);
      ++step;
      std::this_thread::sleep_for(std::chrono::microseconds(with_broken ? 100 : 300));
    }
    result.writes = step - 1;
  });
  std::vector<std::thread> readers;
  for (size_t t = 0; t < kReaders; ++t) {
    // `t` is captured by value, because the loop changes it while the threads run. The rest is
    // captured by reference and outlives them thanks to the joins below.
    readers.emplace_back([&, t] {
      const Resolver& r = t < 4 ? *own[t] : *shared;
      std::vector<std::vector<std::string>>& mine = answers[t];
      mine.resize(kQueryCount);
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        // Each reader walks the list from its own offset.
        for (size_t i = 0; i < kQueryCount; ++i) {
          // Reader 3 starts at query 15, and reader 7 at query 35, wrapping to 0 after five
          // queries. Different queries thus meet in the cache at the same moment.
          size_t k = (i + t * 5) % kQueryCount;
          mine[k].push_back(resolve_text(r, fx.path(kQueries[k].base), kQueries[k].request));
        }
        // The queries whose answer changes, more often than the rest.
        for (int again = 0; again < kHotRepeats; ++again) {
          for (size_t k : hot)
            mine[k].push_back(resolve_text(r, fx.path(kQueries[k].base), kQueries[k].request));
        }
      }
      // This must be reached on every way out of the reader, since the writer stops only when the
      // count is 0.
      readers_left.fetch_sub(1);
    });
  }
  // The readers are joined first: the writer cannot end before them.
  for (std::thread& t : readers) t.join();
  writer.join();
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  for (size_t t = 0; t < kReaders; ++t) {
    // The same rule that chose the options. Kind 0 collects readers 0, 2 and 4 to 7; kind 1
    // collects readers 1 and 3.
    size_t kind = t < 4 ? t % 2 : 0;
    for (size_t k = 0; k < kQueryCount; ++k)
      for (const std::string& a : answers[t][k]) ++result.seen[kind][k][a];
  }

  // Once the files settle (a time far from every earlier one) and what was
  // learned of the file system is purged, every resolver sees the final
  // state again.
  write_state(fx, State::A, kBaseTime + 1000 * kSecond, true);
  // The purge must follow the write; facts gathered before it could still describe the earlier
  // files. Null stands for everything rather than for a list of paths.
  cache->purge(nullptr);
  AnswerTable settled = answers_alone(fx);
  // The resolvers with their own reader come first and the shared one last, so that index 4 is the
  // shared one and the kind can again be told from the index.
  std::vector<const Resolver*> all;
  for (const auto& r : own) all.push_back(r.get());
  all.push_back(shared.get());
  for (size_t i = 0; i < all.size(); ++i) {
    size_t kind = i < 4 ? i % 2 : 0;
    for (size_t k = 0; k < kQueryCount; ++k) {
      EXPECT_EQ(resolve_text(*all[i], fx.path(kQueries[k].base), kQueries[k].request),
                settled[kind][k])
          << "resolver " << i << " after the writes stopped: " << kQueries[k].base << " "
          << kQueries[k].request;
    }
  }
  return result;
}

// "error: Parse {file} failed" -> {file}, or empty.
std::string parse_error_file(const std::string& answer) {
  const std::string head = "error: Parse ", tail = " failed";
  if (!answer.starts_with(head) || !answer.ends_with(tail)) return {};
  // For `error: Parse /r/package.json failed` the 13 characters of the head and the 7 of the tail
  // are cut off, which leaves `/r/package.json`.
  return answer.substr(head.size(), answer.size() - head.size() - tail.size());
}

// A step may reach a package.json by another spelling of its directory
// (`node_modules/./pkg`); the parse error then names the same file so.
bool same_parse_error(const std::string& a, const std::string& b) {
  std::string fa = parse_error_file(a), fb = parse_error_file(b);
  // Both must be parse errors. Otherwise two unrelated answers would each give an empty name and
  // compare equal.
  return !fa.empty() && !fb.empty() &&
         std::filesystem::path(fa).lexically_normal() ==
             std::filesystem::path(fb).lexically_normal();
}

void check_run(bool with_broken) {
  Fixture fx;
  make_tree(fx);
  // All three states are written with the same time. That does not confuse the tables, since each
  // is made by resolvers with empty caches. A comes last because the writer starts from it.
  write_state(fx, State::B, kBaseTime, true);
  AnswerTable under_b = answers_alone(fx);
  write_state(fx, State::Broken, kBaseTime, true);
  AnswerTable under_broken = answers_alone(fx);
  write_state(fx, State::A, kBaseTime, true);
  AnswerTable under_a = answers_alone(fx);

  // The states must differ where they are meant to, or the run proves little.
  size_t differing = 0;
  for (size_t kind = 0; kind < kKinds; ++kind)
    for (size_t k = 0; k < kQueryCount; ++k) differing += under_a[kind][k] != under_b[kind][k];
  ASSERT_GE(differing, 8u);
  // The query is found by its request, so the list can be reordered freely; the loop relies on the
  // entry being there.
  size_t mut_main = 0;
  while (std::string(kQueries[mut_main].request) != "mut-main") ++mut_main;
  // The tables come from the resolver under test, so comparing only against them would miss an
  // error common to all runs. These three answers are fixed by hand.
  EXPECT_EQ(under_a[0][mut_main], fx.path("node_modules/mut-main/lib/a.js"));
  EXPECT_EQ(under_b[0][mut_main], fx.path("node_modules/mut-main/lib/b.js"));
  EXPECT_EQ(under_broken[0][mut_main],
            "error: Parse " + fx.path("node_modules/mut-main/package.json") + " failed");

  std::vector<size_t> hot;
  // Queries that differ only in the broken state count as well, even in the run without it. The
  // choice is made from kind 0 and used by readers of both kinds.
  for (size_t k = 0; k < kQueryCount; ++k)
    if (under_a[0][k] != under_b[0][k] || under_a[0][k] != under_broken[0][k]) hot.push_back(k);
  RunResult run = run_concurrently(fx, with_broken, hot);
  EXPECT_GE(run.writes, 1);
  int changing_seen_both = 0;
  for (size_t kind = 0; kind < kKinds; ++kind) {
    for (size_t k = 0; k < kQueryCount; ++k) {
      // Built for each kind and query, so an answer that is right for another kind or another
      // request is still rejected.
      std::set<std::string> allowed{under_a[kind][k], under_b[kind][k]};
      // Without broken files a parse error is not allowed, so a package.json seen half written
      // would fail the test.
      if (with_broken) allowed.insert(under_broken[kind][k]);
      for (const auto& [answer, times] : run.seen[kind][k]) {
        bool ok = allowed.count(answer) ||
                  (with_broken && same_parse_error(answer, under_broken[kind][k]));
        EXPECT_TRUE(ok) << "kind " << kind << ", '" << kQueries[k].request << "' from '"
                        << kQueries[k].base << "' answered " << times << " times: " << answer
                        << "\n  under A: " << under_a[kind][k]
                        << "\n  under B: " << under_b[kind][k]
                        << (with_broken ? "\n  broken: " + under_broken[kind][k] : "");
      }
      // Counts the queries for which both good answers were seen. A run in which every reader
      // finished before the first write, or saw only one state, leaves this at 0 and fails below.
      if (under_a[kind][k] != under_b[kind][k] && run.seen[kind][k].count(under_a[kind][k]) &&
          run.seen[kind][k].count(under_b[kind][k]))
        ++changing_seen_both;
    }
  }
  // The readers really ran while the files changed.
  EXPECT_GE(changing_seen_both, 1) << run.writes << " writes";
  // The total is computed rather than counted. With 40 queries and 5 hot ones it is 8 * 250 * (40
  // + 3 * 5) = 110000. The cast makes the whole product a `size_t`, as `%zu` needs.
  std::printf("[ stress   ] %d rewrites, %zu resolves in %lld ms\n", run.writes,
              static_cast<size_t>(kReaders) * kRounds * (kQueryCount + kHotRepeats * hot.size()),
              static_cast<long long>(run.elapsed.count()));
}

// Both states are valid JSON and each file is replaced by a rename, so no reader has an excuse for
// a parse error.
TEST(StressSharedCache, AnswersMatchSomeStateOfTheFiles) {
  check_run(/*with_broken=*/false);
}

TEST(StressSharedCache, BrokenPackageJsonBrieflyOnDisk) {
  // Here the broken text lies on disk between the good states. A parse error is then a right
  // answer, but it must not persist once the files settle.
  check_run(/*with_broken=*/true);
}

}  // namespace
}  // namespace modpath
