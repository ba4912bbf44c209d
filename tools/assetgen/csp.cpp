/*
 * Hashes a normalised copy of a script with SHA-256 and wraps the Base64 text in the quotes a
 * policy source needs.
 */
#include "csp.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

namespace vxl::assetgen {

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

std::string csp_hash(std::string_view script) {
  std::string normalised;
  normalised.reserve(script.size());
  // A CR with no LF after it stays, so "a\r\nb\r" becomes "a\nb\r".
  for (std::size_t i = 0; i < script.size(); ++i)
    if (!(script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n')) normalised.push_back(script[i]);

  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size(), digest.data());
  // The 32 digest bytes make 11 groups of 4 characters, 44 in all, plus the NUL that
  // EVP_EncodeBlock writes but does not count.
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> base64{};
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), digest.size());
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length) + "'";
}

}  // namespace vxl::assetgen
