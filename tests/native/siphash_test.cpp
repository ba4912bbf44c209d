/*
 * Checks the project's 128-bit SipHash in two ways: with 2-4 rounds against fixed published
 * digests, and with 1-3 rounds against OpenSSL's MAC for the same inputs. Both tests build their
 * input with the same message helper and compare lowercase hex text, so a mismatch prints
 * readably. The results only agree while the two 64-bit key constants and the byte key given to
 * OpenSSL describe the same sixteen bytes.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>
#include <span>
#include <string>

#include "shell/assets/siphash.hpp"

namespace {

using vxl::assets::Hash128;
using vxl::assets::siphash128;

// The reference key 00 01 .. 0f and messages 00 01 .. (n-1) of the published test vectors.
constexpr std::uint64_t k_k0 = 0x0706050403020100ULL;
constexpr std::uint64_t k_k1 = 0x0f0e0d0c0b0a0908ULL;

// The bytes start with 0x00, so the string is built by count; a C-string constructor would stop at
// once.
std::string message(std::size_t length) {
  std::string m;
  for (std::size_t i = 0; i < length; ++i) m.push_back(static_cast<char>(i));
  return m;
}

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
  }
  return out;
}

// The output bytes in their published order: h1, then h2, each little-endian.
std::string hex(const Hash128& h) {
  std::array<unsigned char, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    // Shifting takes the lowest byte first: h1 = 0xe6a825ba047f81a3 comes out as
    // "a3817f04ba25a8e6", the first half of the vector for length 0.
    bytes[i] = static_cast<unsigned char>(h.h1 >> (8 * i));
    bytes[8 + i] = static_cast<unsigned char>(h.h2 >> (8 * i));
  }
  return hex(bytes);
}

TEST(SipHash, MatchesThe128BitReferenceVectors) {
  // Lengths around the 8-byte block edge, where the tail handling can go wrong.
  const std::array<std::pair<std::size_t, const char*>, 7> vectors{{
      {0, "a3817f04ba25a8e66df67214c7550293"},
      {1, "da87c1d86b99af44347659119b22fc45"},
      {7, "a1f1ebbed8dbc153c0b84aa61ff08239"},
      {8, "3b62a9ba6258f5610f83e264f31497b4"},
      {9, "264499060ad9baabc47f8b02bb6d71ed"},
      {15, "5493e99933b0a8117e08ec0f97cfc3d9"},
      {16, "6ee2a4ca67b054bbfd3315bf85230577"},
  }};
  for (const auto& [length, expected] : vectors)
    EXPECT_EQ(hex(siphash128<2, 4>(k_k0, k_k1, message(length))), expected) << "length " << length;
}

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// OpenSSL's SipHash with chosen rounds, as an independent implementation of the 1-3 form the
// table uses (the published vectors cover 2-4 only).
std::string openssl_siphash(unsigned c_rounds, unsigned d_rounds, const std::string& data) {
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr));
  // Declared after mac, so it is freed before it.
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
  std::array<unsigned char, 16> key{};
  // Bytes 0 to 15, equal to k_k0 and k_k1 laid out little-endian.
  for (unsigned i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  unsigned size = 16;
  // The entries point at size and the round counts, which must stay alive until the init call has
  // read them.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), params), 1);
  EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::array<unsigned char, 16> out{};
  std::size_t written = 0;
  EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &written, out.size()), 1);
  return hex(std::span(out.data(), written));
}

TEST(SipHash, OneThreeAgreesWithOpenSslAtEveryLength) {
  // Covers zero to five full 8-byte blocks, with each tail length from 0 to 7.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string m = message(length);
    EXPECT_EQ(hex(siphash128<1, 3>(k_k0, k_k1, m)), openssl_siphash(1, 3, m)) << "length " << length;
  }
}

}  // namespace
