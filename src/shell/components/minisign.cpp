/*
 * Checks an Ed25519 signature in minisign form and, as a separate step, the version named in its
 * signed comment. verify_minisign decodes both Base64 texts, cuts them into lines, checks each
 * part's size and the key ids, then verifies twice: first the package, then the comment bound to
 * that signature. Only its returned comment should go into check_signed_version, which proves
 * nothing about where a comment comes from. The functions share no state, and failures come back
 * as error texts rather than exceptions.
 */
#include "shell/components/minisign.hpp"

#include "platform/base64.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "shell/components/semver.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

namespace {

// No trailing space here, unlike kTrusted: this line is only recognised by its prefix, while
// kTrusted's 17 characters are also cut off to get the signed text.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The file's lines with CR and LF removed, as minisign reads them.
std::vector<std::string_view> file_lines(std::string_view text) {
  // The views point into `text`, so the decoded file must outlive them. A final LF adds no empty
  // line: "a\r\nb\n" gives "a" and "b". An empty line in the middle is kept, which keeps the later
  // line numbers right.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// False covers a mismatch as well as a key of the wrong length or an OpenSSL failure, so a caller
// can't mistake an error for a valid signature.
bool ed25519_verify(std::string_view key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 hashes internally, so the digest argument must be null, and the message has to go
  // through the one-shot EVP_DigestVerify instead of update calls.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // The result is 1 for a match, 0 for a mismatch and possibly another value for an error, hence
  // the comparison with 1 rather than a test for non-zero.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The digest is 64 raw bytes, not hex, because those bytes themselves are the message that a
// prehashed signature covers.
Result<std::string> blake2b512(std::string_view message) {
  std::string digest(64, '\0');
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                 EVP_blake2b512(), nullptr) != 1 ||
      length != 64)
    return std::unexpected(std::string("BLAKE2b-512 is not available"));
  return digest;
}

// The key id as minisign prints it: the eight bytes read as a little-endian number.
std::string key_id_text(std::string_view id) {
  std::uint64_t value = 0;
  // `id` must hold at least eight bytes. The step through unsigned char stops a byte of 0x80 or
  // more from being sign-extended over the higher bits. Bytes 01 02 followed by six zeros give
  // 0000000000000201.
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t(static_cast<unsigned char>(id[i])) << (8 * i);
  return fmt::format("{:016X}", value);
}

}  // namespace

// Puts a fixed error text in place of the decoder's own result, so that callers can add which
// input was malformed.
Result<std::string> decode_base64_text(std::string_view text) {
  auto bytes = platform::base64_decode_strict(text);
  if (!bytes) return std::unexpected(std::string("not Base64"));
  return *std::move(bytes);
}

Result<std::string> verify_minisign(std::string_view message, std::string_view public_key_b64,
                                    std::string_view signature_b64) {
  // Base64 is undone twice: here for the whole file, and below for the single lines that hold the
  // key and the signatures.
  auto key_file = decode_base64_text(public_key_b64);
  if (!key_file) return std::unexpected("The update public key is malformed: " + key_file.error());
  auto sig_file = decode_base64_text(signature_b64);
  if (!sig_file) return std::unexpected("The update signature is malformed: " + sig_file.error());

  auto key_lines = file_lines(*key_file);
  if (key_lines.size() < 2 || !key_lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("The update public key is not a minisign public key"));
  auto key = decode_base64_text(key_lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of public key. The key says "Ed" even when the
  // signature uses the prehashed "ED".
  if (!key || key->size() != 42 || !key->starts_with("Ed"))
    return std::unexpected(std::string("The update public key is not a minisign public key"));

  auto sig_lines = file_lines(*sig_file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. Further lines are ignored.
  if (sig_lines.size() < 4 || !sig_lines[0].starts_with(kUntrusted) || !sig_lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("The update signature is not a minisign signature"));
  auto signature = decode_base64_text(sig_lines[1]);
  auto global = decode_base64_text(sig_lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64 bare
  // bytes. These checks make the fixed substr offsets below valid.
  if (!signature || signature->size() != 74 || !global || global->size() != 64)
    return std::unexpected(std::string("The update signature is not a minisign signature"));

  std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return std::unexpected(fmt::format("Unsupported signature algorithm {}", algorithm));
  std::string_view signature_id = std::string_view(*signature).substr(2, 8);
  std::string_view key_id = std::string_view(*key).substr(2, 8);
  // The key id only tells which key was meant and gives a clearer message than a failed
  // verification would; the proof is the verification below.
  if (signature_id != key_id)
    return std::unexpected(fmt::format("The signature's key id {} does not match the update key {}",
                                       key_id_text(signature_id), key_id_text(key_id)));

  std::string_view public_key = std::string_view(*key).substr(10, 32);
  std::string_view detached = std::string_view(*signature).substr(10, 64);
  std::string prehashed;
  // "ED" signs the BLAKE2b-512 of the package, "Ed" the package itself. `prehashed` lives outside
  // this block because the verification takes a view of it.
  if (algorithm == "ED") {
    auto digest = VXL_TRY(blake2b512(message));
    prehashed = std::move(digest);
  }
  if (!ed25519_verify(public_key, detached, algorithm == "ED" ? std::string_view(prehashed) : message))
    return std::unexpected(std::string("The update signature does not match the package"));

  std::string_view comment = sig_lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix.
  // This ties the comment to this very signature, so one taken from another release fails.
  std::string signed_comment = std::string(detached) + std::string(comment);
  if (!ed25519_verify(public_key, *global, signed_comment))
    return std::unexpected(std::string("The update signature's trusted comment has been altered"));
  return std::string(comment);
}

// For "timestamp:1\tversion:v1.2.3" the first field is passed over, the second gives "v1.2.3", and
// "1.2.3" is compared with the offer. The first version field decides; later ones are not looked
// at.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view offered) {
  std::optional<std::string_view> signed_version;
  while (true) {
    auto end = trusted_comment.find('\t');
    auto field = trusted_comment.substr(0, end);
    if (field.starts_with("version:")) {
      signed_version = field.substr(8);
      break;
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  // An empty "version:" field counts as present and goes on to the comparison; only a missing
  // field ends here.
  if (!signed_version)
    return std::unexpected(
        std::string("The update signature does not specify the version it was signed for, which `requireSignedVersion` "
                    "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."));
  std::string_view version = *signed_version;
  if (version.starts_with('v')) version.remove_prefix(1);
  auto left = parse_semver(version);
  auto right = parse_semver(offered);
  // Both sides must parse for the numeric comparison. "1.2.3-beta" does not parse, so it must
  // equal the offer character for character. The offer keeps a leading "v", which then makes the
  // two differ.
  bool same = left && right ? compare_semver(*left, *right) == 0 : version == offered;
  if (!same)
    return std::unexpected(
        fmt::format("The signed version {} does not match the offered version {}", *signed_version, offered));
  return {};
}

}  // namespace vxl::shell
