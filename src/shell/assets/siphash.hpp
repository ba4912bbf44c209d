#pragma once
// SipHash with 128-bit output. The rounds are template parameters: the asset table uses
// SipHash-1-3, and the published reference vectors exist for SipHash-2-4, so the tests can
// check the shared code against them.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vxl::assets {

struct Hash128 {
  std::uint64_t h1;  // the first eight output bytes, little-endian
  std::uint64_t h2;  // the last eight
};

namespace detail {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  constexpr void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

// Bytes are read one at a time so the result does not depend on the host's byte order.
constexpr std::uint64_t load_le(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return word;
}

}  // namespace detail

template <int CompressionRounds, int FinalizationRounds>
constexpr Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  detail::SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                     k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // the 128-bit variant's domain separation

  auto absorb = [&s](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < CompressionRounds; ++i) s.round();
    s.v0 ^= m;
  };

  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) absorb(detail::load_le(bytes, at, 8));
  absorb(detail::load_le(bytes, whole, bytes.size() - whole) | (std::uint64_t{bytes.size() & 0xff} << 56));

  auto finish = [&s] {
    for (int i = 0; i < FinalizationRounds; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  };
  s.v2 ^= 0xee;
  const std::uint64_t h1 = finish();
  s.v1 ^= 0xdd;
  const std::uint64_t h2 = finish();
  return {h1, h2};
}

// The 64-bit variant, same rounds: the right-click menu's change fingerprint.
template <int CompressionRounds, int FinalizationRounds>
constexpr std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  detail::SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                     k1 ^ 0x7465646279746573ULL};
  auto absorb = [&s](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < CompressionRounds; ++i) s.round();
    s.v0 ^= m;
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) absorb(detail::load_le(bytes, at, 8));
  absorb(detail::load_le(bytes, whole, bytes.size() - whole) | (std::uint64_t{bytes.size() & 0xff} << 56));
  s.v2 ^= 0xff;
  for (int i = 0; i < FinalizationRounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace vxl::assets
