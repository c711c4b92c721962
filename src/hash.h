// A keyed hash of byte strings for the caches' tables: sixteen bytes per
// step, each step a 64x64->128-bit multiply of two words folded back to 64
// bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace modpath {

// The 128-bit product's low and high halves folded together, put together from four
// 32x32->64-bit multiplies: for targets with no 128-bit integer (32-bit Arm, wasm32).
constexpr uint64_t fold_multiply_by_halves(uint64_t a, uint64_t b) {
  const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo;
  const uint64_t lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  // The middle column and its carry: at most 2^64 - 1, so it cannot wrap.
  const uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  const uint64_t low = (cross << 32) | (lo_lo & 0xFFFFFFFFu);
  const uint64_t high = (hi_lo >> 32) + (cross >> 32) + hi_hi;
  return low ^ high;
}

#if defined(__SIZEOF_INT128__)
// 64-bit targets: one multiply instruction. The standard has no 128-bit type; the compilers do.
__extension__ using Uint128 = unsigned __int128;

inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  Uint128 r = static_cast<Uint128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}
#else
constexpr uint64_t fold_multiply(uint64_t a, uint64_t b) {
  return fold_multiply_by_halves(a, b);
}
#endif

inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline uint64_t load_half_word(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// `seed` varies per table and process, so collisions cannot be planned.
inline uint64_t hash_bytes(std::string_view s, uint64_t seed) {
  constexpr uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull,
                     k2 = 0x8EBC6AF09C88C6E3ull;
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = seed ^ fold_multiply(n ^ k0, k2);
  for (; n > 16; p += 16, n -= 16) h = fold_multiply(load_word(p) ^ k0, load_word(p + 8) ^ h);
  // The last 1 to 16 bytes as two words that may overlap: with the length
  // already in `h`, they still tell every string of that length apart.
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    a = load_word(p);
    b = load_word(p + n - 8);
  } else if (n >= 4) {
    a = load_half_word(p);
    b = load_half_word(p + n - 4);
  } else if (n > 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    a = (uint64_t{u[0]} << 16) | (uint64_t{u[n >> 1]} << 8) | u[n - 1];
  }
  h = fold_multiply(a ^ k1, b ^ h ^ k2);
  return fold_multiply(h ^ k0, k2);
}

// For sharded maps keyed by text.
struct StringKeyHash {
  uint64_t operator()(std::string_view s, uint64_t seed) const { return hash_bytes(s, seed); }
};

}  // namespace modpath
