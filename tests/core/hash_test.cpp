// The multiply that targets without a 128-bit integer use (32-bit Arm, wasm32) gives the same
// bits as the one with it, so a table hashes alike on every platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "hash.h"

namespace modpath {
namespace {

// Products worked out by hand (low 64 bits XOR high 64 bits), checked on every target, the
// 32-bit ones included.
TEST(HashFoldMultiply, KnownProducts) {
  struct Row {
    uint64_t a, b, folded;
  };
  const Row rows[] = {
      {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x1FF5C2923A788D2Cull},
      {~0ull, ~0ull, ~0ull},
      {0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFF00000000ull},
      {0x8EBC6AF09C88C6E3ull, 0x8000000000000001ull, 0x49E25F88D2CCA591ull},
      {0, ~0ull, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(fold_multiply_by_halves(row.a, row.b), row.folded) << row.a << " * " << row.b;
    EXPECT_EQ(fold_multiply(row.a, row.b), row.folded) << row.a << " * " << row.b;
  }
}

// Where the wide product exists, the two agree on many random pairs.
TEST(HashFoldMultiply, ByHalvesMatchesTheWideProduct) {
  std::mt19937_64 random(26);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t a = random(), b = random();
    ASSERT_EQ(fold_multiply_by_halves(a, b), fold_multiply(a, b)) << a << " * " << b;
  }
}

}  // namespace
}  // namespace modpath
