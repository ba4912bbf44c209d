#pragma once
// A throw-away minisign key made at run time, signing the way minisign does: the package
// (or its BLAKE2b-512 for the prehashed form) and then signature ‖ trusted comment.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vxl::test {

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class MinisignKey {
 public:
  MinisignKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    if (!m_key) throw std::runtime_error("no Ed25519 key");
    m_id.resize(8);
    RAND_bytes(reinterpret_cast<unsigned char*>(m_id.data()), 8);
  }

  // The Base64 of the two-line public-key file.
  std::string public_key_b64() const {
    std::string raw(32, '\0');
    std::size_t length = 32;
    EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return base64("untrusted comment: minisign public key\n" + base64("Ed" + m_id + raw) + "\n");
  }

  // The Base64 of the four-line signature file. `id`: the key id written into the signature.
  std::string sign_b64(std::string_view message, std::string_view comment, bool prehashed = true,
                       std::string algorithm = "", std::string id = "") const {
    std::string signed_bytes(message);
    if (prehashed) {
      std::string digest(64, '\0');
      EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), nullptr,
                 EVP_blake2b512(), nullptr);
      signed_bytes = digest;
    }
    auto signature = sign(signed_bytes);
    if (algorithm.empty()) algorithm = prehashed ? "ED" : "Ed";
    auto global = sign(signature + std::string(comment));
    return base64("untrusted comment: signature\n" + base64(algorithm + (id.empty() ? m_id : id) + signature) +
                  "\ntrusted comment: " + std::string(comment) + "\n" + base64(global) + "\n");
  }

  const std::string& id() const { return m_id; }

 private:
  std::string sign(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get());
    std::string out(64, '\0');
    std::size_t length = 64;
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
  std::string m_id;
};

}  // namespace vxl::test
