// The batch scheduler on threads: every answer is the one a plain resolve gives, in order,
// whether the pairs are all there when the threads start or still being added, and the threads
// stop when the adding ends early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch.h"
#include "fixture.h"

namespace modpath {
namespace {

using testing::Fixture;
using testing::resolve_text;

void make_tree(const Fixture& fx) {
  fx.write("package.json", R"({"name": "app", "imports": {"#internal": "./src/internal.js"}})");
  fx.write("src/index.js", "");
  fx.write("src/internal.js", "");
  fx.write("src/caf\xc3\xa9.js", "");
  fx.write("node_modules/plain/package.json", R"({"name": "plain", "main": "lib/entry.js"})");
  fx.write("node_modules/plain/lib/entry.js", "");
  fx.write("node_modules/cond/package.json", R"({"name": "cond", "exports": {
    ".": {"node": "./node.js", "default": "./default.js"}, "./hidden": null}})");
  fx.write("node_modules/cond/node.js", "");
  fx.write("node_modules/cond/default.js", "");
  fx.write("node_modules/broken/package.json", R"({"name": "broken", "main": )");
}

// Found (ASCII and not), with a query, ignored by nothing, failures of several kinds.
const char* const kRequests[] = {
    "./index", "./caf\xc3\xa9", "#internal", "plain",     "plain?x=1#f",
    "cond",    "cond/hidden",   "broken",    "not-there", "./missing",
};

// The text a batch answer stands for, as resolve_text writes a plain resolve's.
std::string batch_text(const BatchSlot& slot) {
  if (slot.failure) return "error: " + slot.failure->message;
  return std::string(slot.text);
}

struct BatchRun {
  size_t pairs;
  size_t threads;  // 0: none started, the caller does the work
  size_t added;    // pairs added before the adding ends; the rest are never resolved
};

// Pair i asks kRequests[i % 10] from bases[(i / 10) % 2]; its expected answer has that index.
size_t kind_of(size_t i, size_t bases) {
  return (i / std::size(kRequests)) % bases * std::size(kRequests) + i % std::size(kRequests);
}

// One batch: pairs added while the threads run, made ready a few at a time, then every answer
// checked in order (unless the adding ended early).
void check_batch(const Resolver& resolver, const std::vector<std::string>& bases,
                 const std::vector<std::string>& expected, const BatchRun& run) {
  Batch batch(resolver, run.pairs);
  if (run.threads > 0) {
    EXPECT_TRUE(batch.start(run.threads));
  }
  for (size_t i = 0; i < run.added; ++i) {
    BatchSlot& slot = batch.add(i);
    slot.base_dir = batch.pair_text().add(bases[(i / std::size(kRequests)) % bases.size()]);
    slot.request = batch.pair_text().add(kRequests[i % std::size(kRequests)]);
    if (i % 7 == 6 || i + 1 == run.added) batch.ready(i + 1);
  }
  if (run.added < run.pairs) {
    // The caller gave up: the threads end without the rest.
    batch.stop();
    return;
  }
  size_t wrong = 0;
  for (size_t i = 0; i < run.pairs; ++i) {
    const BatchSlot& slot = batch.await(i);
    const std::string& want = expected[kind_of(i, bases.size())];
    if ((slot.threw || batch_text(slot) != want) && ++wrong <= 3)
      ADD_FAILURE() << "pair " << i << ": " << batch_text(slot) << " for " << want;
    if (!slot.failure && slot.ascii != (i % std::size(kRequests) != 1) && ++wrong <= 3)
      ADD_FAILURE() << "pair " << i << ": ascii " << slot.ascii;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(StressBatch, AnswersInOrderOnThreads) {
  Fixture fx;
  make_tree(fx);
  Resolver resolver(ResolverOptions{});
  std::vector<std::string> bases = {fx.path("src"), fx.path("node_modules/plain/lib")};
  std::vector<std::string> expected;
  for (const std::string& base : bases)
    for (const char* request : kRequests) expected.push_back(resolve_text(resolver, base, request));
  const size_t kinds = expected.size();

  // Enough pairs for runs of every length and for the slots' second segment.
  const BatchRun kRuns[] = {
      {1, 4, 1},       {kinds, 8, kinds}, {5000, 8, 5000}, {5000, 3, 5000},
      {5000, 1, 5000}, {3000, 0, 3000},   {5000, 6, 1700}, {200, 300, 200},
  };
  for (const BatchRun& run : kRuns) {
    SCOPED_TRACE("pairs " + std::to_string(run.pairs) + ", threads " + std::to_string(run.threads) +
                 ", added " + std::to_string(run.added));
    check_batch(resolver, bases, expected, run);
  }
}

}  // namespace
}  // namespace modpath
