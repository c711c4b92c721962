// Purges of some paths against a model of what each must remove, over
// random keys with odd spellings: the first purge scans, later ones walk
// the cache's index of paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cache.h"
#include "description/record.h"

namespace modpath {
namespace {

// Lexically, after `.` and `..` are folded; in the Windows style `\\` is a
// separator too, so both are written as `/` before the texts are compared.
bool under(std::string_view path, std::string_view base, PathStyle style) {
  std::string p = normalize_path(path, style);
  std::string b = normalize_path(base, style);
  if (style == PathStyle::Windows) {
    std::replace(p.begin(), p.end(), '\\', '/');
    std::replace(b.begin(), b.end(), '\\', '/');
  }
  if (!p.starts_with(b)) return false;
  return p.size() == b.size() || b.ends_with('/') || p[b.size()] == '/';
}

struct Model {
  PathStyle style;
  // Facts with and without a governing value share one map in the cache, so a key may be in only
  // one of these two lists.
  std::vector<std::string> facts, governing, finals;
  // Records compare keys as paths (one entry per equal path), listings as
  // texts.
  std::vector<std::string> records, listings;

  static void add_dir(std::vector<std::string>& keys, const std::string& k) {
    for (const std::string& have : keys)
      if (paths_equal(have, k)) return;
    keys.push_back(k);
  }
  static void add_exact(std::vector<std::string>& keys, const std::string& k) {
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  void purge(const std::string& p) {
    std::string dir(parent_path(p, style).value_or(std::string_view(p)));
    auto below = [&](std::string_view a, std::string_view b) { return under(a, b, style); };
    std::erase_if(facts, [&](const std::string& k) { return below(k, p); });
    std::erase_if(finals, [&](const std::string& k) { return below(k, p); });
    std::erase_if(governing, [&](const std::string& k) { return below(k, p) || below(k, dir); });
    std::erase_if(records, [&](const std::string& k) { return below(k, dir); });
    std::erase_if(listings, [&](const std::string& k) { return below(k, dir) || below(p, k); });
  }
};

// In the Windows style on a drive or a share, with either separator (the
// separator of a key decides nothing there).
std::string random_path(std::mt19937& rng, PathStyle style) {
  static const char* const parts[] = {"a", "b", "node_modules", ".", "..", "", ".bin"};
  std::string p;
  auto separator = [&] { return style == PathStyle::Windows && rng() % 2 ? '\\' : '/'; };
  if (style == PathStyle::Windows) p = rng() % 4 ? "Z:" : "\\\\srv\\share";
  int depth = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < depth; ++i) {
    p.push_back(separator());
    p.append(parts[rng() % 7]);
  }
  if (rng() % 8 == 0) p.push_back(separator());
  return p;
}

class CachePurge : public ::testing::TestWithParam<PathStyle> {};

TEST_P(CachePurge, RemovesWhatTheRulesSayAndNothingElse) {
  const PathStyle style = GetParam();
  std::mt19937 rng(1234);
  auto random_key = [&](std::mt19937& r) { return random_path(r, style); };
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    ResolverCache cache(style);
    Model model{style, {}, {}, {}, {}, {}};
    auto fill = [&](int n) {
      for (int i = 0; i < n; ++i) {
        std::string k = random_key(rng);
        fs::FileInfo info;
        info.type = fs::FileType::Directory;
        switch (rng() % 5) {
          case 0:
            cache.facts().set_fact(cache.facts().key(k), FileFact{info, std::nullopt});
            Model::add_exact(model.facts, k);
            std::erase(model.governing, k);
            break;
          case 1:
            cache.facts().set_fact(cache.facts().key(k), FileFact{info, 3u});
            Model::add_exact(model.governing, k);
            std::erase(model.facts, k);
            break;
          case 2: {
            std::string real = "/real" + k;
            cache.facts().set_final_path(k, &real);
            Model::add_exact(model.finals, k);
            break;
          }
          case 3:
            cache.set_record(k, nullptr);
            Model::add_dir(model.records, k);
            break;
          default:
            cache.facts().set_listing(k, nullptr);
            Model::add_exact(model.listings, k);
        }
      }
    };
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      for (const std::string& k : model.facts) {
        std::optional<FileFact> f = cache.facts().fact(k);
        EXPECT_TRUE(f && !f->governing) << k;
      }
      for (const std::string& k : model.governing) {
        std::optional<FileFact> f = cache.facts().fact(k);
        EXPECT_TRUE(f && f->governing) << k;
      }
      std::string out;
      for (const std::string& k : model.finals) EXPECT_TRUE(cache.facts().final_path(k, out)) << k;
      for (const std::string& k : model.records) EXPECT_TRUE(cache.record(k)) << k;
      for (const std::string& k : model.listings) EXPECT_TRUE(cache.facts().listing(k)) << k;
      ResolverCache::Sizes sizes = cache.sizes();
      EXPECT_EQ(sizes.facts, model.facts.size() + model.governing.size());
      EXPECT_EQ(sizes.final_paths, model.finals.size());
      EXPECT_EQ(sizes.records, model.records.size());
      EXPECT_EQ(sizes.listings, model.listings.size());
    };
    fill(60);
    for (int round = 0; round < 6; ++round) {
      std::vector<std::string> paths;
      for (int i = 0; i < 1 + static_cast<int>(rng() % 3); ++i) paths.push_back(random_key(rng));
      cache.purge(&paths);
      for (const std::string& p : paths) model.purge(p);
      check(round == 0 ? "first purge" : "later purge");
      fill(20);  // entries added once the index exists index themselves
      check("after adding");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, CachePurge,
                         ::testing::Values(PathStyle::Posix, PathStyle::Windows),
                         [](const ::testing::TestParamInfo<PathStyle>& style_info) {
                           return style_info.param == PathStyle::Posix ? "Posix" : "Windows";
                         });

// A cached miss inside a directory is forgotten when the directory is
// purged, by the path as Windows writes it; before the paths were compared
// by `/` alone, so nothing was.
TEST(CachePurgeWindows, ForgetsWhatLiesInsideABackslashedDirectory) {
  struct Case {
    const char* key;
    const char* purged;
    bool forgotten;
  };
  const Case cases[] = {
      {"Z:\\r\\sub\\missing.js", "Z:\\r\\sub", true},
      {"Z:\\r\\sub\\deep\\x.js", "Z:/r/sub", true},
      {"Z:/r/sub/x.js", "Z:\\r\\sub\\", true},
      {"Z:\\r\\sub\\x.js", "Z:\\r\\other\\..\\sub", true},
      {"\\\\srv\\share\\sub\\x.js", "//srv/share/sub", true},
      {"Z:\\r\\subway\\x.js", "Z:\\r\\sub", false},
      {"Y:\\r\\sub\\x.js", "Z:\\r\\sub", false},
      {"Z:\\r\\x.js", "Z:\\r\\sub", false},
  };
  // The first purge looks at every entry, later ones walk the index.
  for (bool indexed : {false, true}) {
    for (const Case& c : cases) {
      ResolverCache cache(PathStyle::Windows);
      if (indexed) {
        std::vector<std::string> none{"Q:\\elsewhere"};
        cache.purge(&none);
      }
      cache.facts().set_fact(cache.facts().key(c.key), FileFact{fs::FileInfo{}, std::nullopt});
      std::vector<std::string> paths{c.purged};
      cache.purge(&paths);
      EXPECT_EQ(!cache.facts().fact(c.key).has_value(), c.forgotten)
          << c.key << " after a purge of " << c.purged << (indexed ? " (indexed)" : "");
    }
  }
}

}  // namespace
}  // namespace modpath
