// Purges of some paths against a model of what each must remove, over
// random keys with odd spellings: the first purge scans, later ones walk
// the cache's index of paths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cache.h"
#include "description/record.h"

namespace modpath {
namespace {

// Lexically, after `.` and `..` are folded.
bool under(std::string_view path, std::string_view base) {
  std::string p = normalize_path(path);
  std::string b = normalize_path(base);
  // A shared prefix is not enough: "/ab" starts with "/a" but lies beside it, so the character
  // after the base must be a separator. The root already ends in one and covers all absolute
  // paths. Indexing at b.size() is in range, because p is longer than b by then.
  if (!p.starts_with(b)) return false;
  return p.size() == b.size() || b.ends_with('/') || p[b.size()] == '/';
}

// The keys the cache should still hold, kept without duplicates so that the list sizes can be
// compared with the cache's own counts.
struct Model {
  // Facts with and without a governing value share one map in the cache, so a key may be in only
  // one of these two lists.
  std::vector<std::string> facts, governing, finals;
  // Records compare keys as paths (one entry per equal path), listings as
  // texts.
  std::vector<std::string> records, listings;

  // The first spelling stays: after "/a/b", adding "/a//b" changes nothing.
  static void add_dir(std::vector<std::string>& keys, const std::string& k) {
    for (const std::string& have : keys)
      if (paths_equal(have, k)) return;
    keys.push_back(k);
  }
  static void add_exact(std::vector<std::string>& keys, const std::string& k) {
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  void purge(const std::string& p) {
    // A path without a parent, such as "/", stands in for its own directory.
    std::string dir(parent_path(p).value_or(std::string_view(p)));
    std::erase_if(facts, [&](const std::string& k) { return under(k, p); });
    std::erase_if(finals, [&](const std::string& k) { return under(k, p); });
    // Both tests are needed, as the parent is taken before `..` is folded. For "/a/.." the
    // directory is "/a", but the path itself folds to "/" and so covers far more.
    std::erase_if(governing, [&](const std::string& k) { return under(k, p) || under(k, dir); });
    std::erase_if(records, [&](const std::string& k) { return under(k, dir); });
    // Listings of directories above the path go too: purging "/a/b/c" drops the listing of "/a",
    // while a record for "/a" stays.
    std::erase_if(listings, [&](const std::string& k) { return under(k, dir) || under(p, k); });
  }
};

std::string random_path(std::mt19937& rng) {
  static const char* const parts[] = {"a", "b", "node_modules", ".", "..", "", ".bin"};
  std::string p;
  int depth = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < depth; ++i) {
    p.push_back('/');
    // The 7 must match the number of parts. The empty part yields doubled or trailing separators.
    p.append(parts[rng() % 7]);
  }
  if (rng() % 8 == 0) p.push_back('/');
  return p;
}

TEST(CachePurge, RemovesWhatTheRulesSayAndNothingElse) {
  // The standard fixes this generator's output for a given seed, so a failing trial can be
  // repeated.
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    ResolverCache cache;
    Model model;
    auto fill = [&](int n) {
      for (int i = 0; i < n; ++i) {
        std::string k = random_path(rng);
        fs::FileInfo info;
        info.type = fs::FileType::Directory;
        switch (rng() % 5) {
          case 0:
            cache.set_fact(cache.fact_key(k), FileFact{info, std::nullopt});
            Model::add_exact(model.facts, k);
            // Setting a fact replaces the one under the same text, so the key has to leave the
            // other list.
            std::erase(model.governing, k);
            break;
          case 1:
            cache.set_fact(cache.fact_key(k), FileFact{info, 3u});
            Model::add_exact(model.governing, k);
            std::erase(model.facts, k);
            break;
          case 2: {
            std::string real = "/real" + k;
            cache.set_final_path(k, &real);
            Model::add_exact(model.finals, k);
            break;
          }
          case 3:
            // A null record or listing still counts as an entry: the check expects it to be found
            // and counted.
            cache.set_record(k, nullptr);
            Model::add_dir(model.records, k);
            break;
          default:
            cache.set_listing(k, nullptr);
            Model::add_exact(model.listings, k);
        }
      }
    };
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      for (const std::string& k : model.facts) {
        std::optional<FileFact> f = cache.fact(k);
        EXPECT_TRUE(f && !f->governing) << k;
      }
      for (const std::string& k : model.governing) {
        std::optional<FileFact> f = cache.fact(k);
        EXPECT_TRUE(f && f->governing) << k;
      }
      std::string out;
      for (const std::string& k : model.finals) EXPECT_TRUE(cache.final_path(k, out)) << k;
      for (const std::string& k : model.records) EXPECT_TRUE(cache.record(k)) << k;
      for (const std::string& k : model.listings) EXPECT_TRUE(cache.listing(k)) << k;
      // The lookups above show that nothing was lost; only the counts show that nothing extra
      // survived.
      ResolverCache::Sizes sizes = cache.sizes();
      EXPECT_EQ(sizes.facts, model.facts.size() + model.governing.size());
      EXPECT_EQ(sizes.final_paths, model.finals.size());
      EXPECT_EQ(sizes.records, model.records.size());
      EXPECT_EQ(sizes.listings, model.listings.size());
    };
    fill(60);
    for (int round = 0; round < 6; ++round) {
      std::vector<std::string> paths;
      // The bound is drawn again at each test of the loop, so one to three paths are made.
      for (int i = 0; i < 1 + static_cast<int>(rng() % 3); ++i) paths.push_back(random_path(rng));
      cache.purge(&paths);
      // The rules look only at keys and only remove, so purging one by one must leave the same as
      // the single call.
      for (const std::string& p : paths) model.purge(p);
      check(round == 0 ? "first purge" : "later purge");
      fill(20);  // entries added once the index exists index themselves
      check("after adding");
    }
  }
}

}  // namespace
}  // namespace modpath
