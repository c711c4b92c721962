// What a purge takes from the kept tsconfig files and nearest-file answers.
#include "tsconfig/tsconfig_cache.h"

#include <gtest/gtest.h>

#include "cache.h"
#include "tsconfig/tsconfig.h"

namespace modpath {
namespace {

// Each test fills a cache with the same entries, purges it and compares what is left with a
// literal expectation. fill() stores under the keys in these two arrays, and kept() asks for the
// same keys again, so an entry counts as gone when its lookup comes back empty. The second test
// does this through a ResolverCache and also checks the byte estimate.
const char* const kDocuments[] = {"/r/tsconfig.json", "/r/packages/a/tsconfig.json", "/r/base.json",
                                  "/other/tsconfig.json"};
// /r/srcs shares a text prefix with /r/src but is not inside it, and /r/x/../src is the same
// directory as /r/src spelled otherwise.
const char* const kDirs[] = {
    "/r",      "/r/src", "/r/src/deep", "/r/packages/a", "/r/packages/a/src",
    "/r/srcs", "/other", "/r/x/../src"};

void fill(TsconfigCache& c) {
  for (const char* d : kDocuments) c.set_document(d, std::make_shared<TsDocument>());
  c.set_loaded("/r/tsconfig.json", std::make_shared<LoadedTsconfig>());
  // Every directory gets the same answer, even /other, so what a purge drops here depends on the
  // directory asked about.
  for (const char* d : kDirs) c.set_nearest(d, "/r/tsconfig.json");
}

struct Kept {
  std::vector<std::string> documents, dirs;
  bool loaded;
  bool operator==(const Kept&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Kept& k) {
  os << "documents:";
  for (const std::string& d : k.documents) os << ' ' << d;
  os << "; dirs:";
  for (const std::string& d : k.dirs) os << ' ' << d;
  return os << "; loaded: " << k.loaded;
}

// Results follow the order of the arrays, and Kept compares vectors in order, so expected lists
// must keep that order too.
Kept kept(const TsconfigCache& c) {
  Kept out;
  for (const char* d : kDocuments)
    if (c.document(d)) out.documents.emplace_back(d);
  for (const char* d : kDirs)
    if (c.nearest(d)) out.dirs.emplace_back(d);
  out.loaded = c.loaded("/r/tsconfig.json") != nullptr;
  return out;
}

TEST(TsconfigCachePurge, ForgetsWhatConcernsThePaths) {
  const std::vector<std::string> all_docs(std::begin(kDocuments), std::end(kDocuments));
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    Kept want;
  };
  // Purging /r/src/x.ts takes its parent /r/src, so /r/src, /r/src/deep and /r/x/../src go while
  // /r stays. The loaded configuration goes in just those cases where some document goes, even
  // /other/tsconfig.json.
  const Case cases[] = {
      {"a source file: the directories below its own",
       {"/r/src/x.ts"},
       {all_docs, {"/r", "/r/packages/a", "/r/packages/a/src", "/r/srcs", "/other"}, true}},
      {"a package's tsconfig",
       {"/r/packages/a/tsconfig.json"},
       {{"/r/tsconfig.json", "/r/base.json", "/other/tsconfig.json"},
        {"/r", "/r/src", "/r/src/deep", "/r/srcs", "/other", "/r/x/../src"},
        false}},
      {"a directory: what lies below its parent",
       {"/r/packages"},
       {{"/r/tsconfig.json", "/r/base.json", "/other/tsconfig.json"}, {"/other"}, false}},
      {"spelled with ..",
       {"/r/src/../base.json"},
       {{"/r/tsconfig.json", "/r/packages/a/tsconfig.json", "/other/tsconfig.json"},
        {"/other"},
        false}},
      {"a path that concerns nothing",
       {"/elsewhere/f.ts"},
       {all_docs, std::vector<std::string>(std::begin(kDirs), std::end(kDirs)), true}},
      {"two paths",
       {"/other/tsconfig.json", "/r/src/deep/y.ts"},
       {{"/r/tsconfig.json", "/r/packages/a/tsconfig.json", "/r/base.json"},
        {"/r", "/r/src", "/r/packages/a", "/r/packages/a/src", "/r/srcs", "/r/x/../src"},
        false}},
  };
  for (const Case& c : cases) {
    // A new cache for each case keeps one purge from hiding the effect of the next.
    TsconfigCache cache;
    fill(cache);
    cache.purge(&c.paths);
    EXPECT_EQ(kept(cache), c.want) << c.name;
  }
  TsconfigCache cache;
  fill(cache);
  // A null list means everything, unlike a list of paths.
  cache.purge(nullptr);
  EXPECT_EQ(kept(cache), (Kept{{}, {}, false}));
  EXPECT_EQ(cache.approx_bytes(), 0u);
}

// The resolver cache's purge reaches the tsconfig part too.
TEST(TsconfigCachePurge, ThroughTheResolverCache) {
  std::shared_ptr<ResolverCache> cache = new_cache();
  fill(cache->tsconfigs());
  // Taken before the purge, which drops one document, seven directories and the loaded
  // configuration.
  size_t full = cache->approx_bytes();
  std::vector<std::string> paths{"/r/packages"};
  cache->purge(&paths);
  EXPECT_EQ(
      kept(cache->tsconfigs()),
      (Kept{{"/r/tsconfig.json", "/r/base.json", "/other/tsconfig.json"}, {"/other"}, false}));
  EXPECT_LT(cache->approx_bytes(), full);
  cache->purge(nullptr);
  EXPECT_EQ(cache->tsconfigs().sizes().documents, 0u);
}

}  // namespace
}  // namespace modpath
