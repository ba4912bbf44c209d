/*
 * Decides whether a tools catalogue may be used, and computes the digests that downloads are
 * compared with. verify_manifest is the gate: it decodes the key and the signature, checks the
 * signature over the raw catalogue bytes, and only then parses those bytes and applies the asset
 * rules. load_cached_manifest sends the files from disk through the same gate, so a cached
 * catalogue gets no shortcut. No state is kept between calls, and the OpenSSL objects sit in
 * unique_ptrs, so early returns release them.
 */
#include "tool_install/trust.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "platform/base64.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "platform/path_names.hpp"
#include "tool_install/file_io.hpp"
#include "tool_install/vendor_assets.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The code point of the well-formed UTF-8 sequence at `at` and its length; length 0 otherwise.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  // Bytes are read as unsigned char because a negative plain char would upset the comparisons and
  // shifts below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. E3 80 80 gives 3, then 0xC0, then 0x3000, the ideographic space.
  std::uint32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(at + k) & 0x3F);
  }
  return {cp, length};
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// High nibble first, so 0xAF becomes "af". Lower case matters because digests are compared as
// plain text with the catalogue's sha256.
std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string_view trim_unicode_white(std::string_view text) {
  // Leading: walk forward over white code points.
  std::size_t start = 0;
  while (start < text.size()) {
    auto [cp, length] = decode_at(text, start);
    // A malformed sequence counts as content: trimming stops there and leaves it for the caller's
    // decoder to refuse.
    if (length == 0 || !is_white_space(cp)) break;
    start += length;
  }
  // Trailing: find the start of each last code point and test it.
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over at most three continuation bytes to reach a lead byte. For "x" followed by
    // E2 80 83, end is 4 and begin moves from 3 to 1, where U+2003 decodes with length 3 and is
    // cut off.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
    auto [cp, length] = decode_at(text, begin);
    // The sequence must finish exactly at end. In "x" C2 A0 80 the no-break space covers two of
    // the last three bytes, so the stray 80 stops the trimming.
    if (length == 0 || begin + length != end || !is_white_space(cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message) {
  // A raw Ed25519 public key is 32 bytes; another length is refused before OpenSSL sees it.
  if (public_key.size() != 32) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 hashes the message itself. For the same reason the
  // message goes through the one-shot EVP_DigestVerify, not through update calls.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // OpenSSL returns 1 for a match and 0 or a negative value otherwise, so the result is compared
  // with 1 and not used as a truth value.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hex(digest, length);
}

Result<std::string> sha256_file_hex(const std::string& path) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(std::string("Couldn't start the SHA-256 digest"));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (!file) return std::unexpected(platform::last_os_error_text());
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (n > 0) EVP_DigestUpdate(ctx.get(), chunk.data(), n);
    // A short read means either end of file or an error, and ferror tells them apart. A file of
    // exactly 64 KiB takes a second read that returns 0; an empty file leaves after the first and
    // gives the digest of no bytes.
    if (n < chunk.size()) {
      if (std::ferror(file.get())) return std::unexpected(platform::last_os_error_text());
      break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return hex(digest, length);
}

Result<Manifest> verify_manifest(std::string_view catalogue, std::string_view signature, std::string_view public_key) {
  // Key and signature are text and may carry line breaks, so they are trimmed. The catalogue is
  // passed on untouched, since one changed byte would invalidate its signature.
  auto key = platform::base64_decode_strict(trim_unicode_white(public_key));
  if (!key || key->size() != 32)
    return std::unexpected(std::string("The tool download verification key is not configured"));
  auto sig = platform::base64_decode_strict(trim_unicode_white(signature));
  if (!sig) return std::unexpected(std::string("The tools manifest signature is malformed"));
  // Must stay ahead of read_manifest, so that the parser is not run on unsigned bytes.
  if (!ed25519_verify(*key, *sig, catalogue))
    return std::unexpected(std::string("The tools manifest signature is invalid"));
  auto manifest = read_manifest(catalogue);
  if (!manifest) return std::unexpected("The tools manifest is malformed: " + manifest.error());
  // Tested after the strict read, so a catalogue of another schema that the reader cannot take is
  // reported as malformed instead.
  if (manifest->schema != 1)
    return std::unexpected(
        fmt::format("This version of Vextrel cannot read tools manifest schema {}", manifest->schema));
  // One refused asset refuses the whole catalogue, even when that asset belongs to another
  // platform than the running one.
  for (const auto& [tool, entry] : manifest->tools) {
    for (const auto& [platform_key, asset] : entry.platforms) {
      VXL_TRY(validate_vendor_asset(tool, platform_key, asset));
      VXL_TRY(check_asset_rules(tool, platform_key, asset));
    }
  }
  return manifest;
}

std::optional<ManifestPaths> tools_manifest_paths() {
  auto folder = platform::app_data_dir();
  if (folder.empty()) return std::nullopt;
  return ManifestPaths{platform::join_path(folder, "tools-manifest.json"),
                       platform::join_path(folder, "tools-manifest.json.sig")};
}

std::optional<Manifest> load_cached_manifest(const std::optional<ManifestPaths>& paths, std::string_view public_key) {
  if (!paths) return std::nullopt;
  auto catalogue = read_whole_file(paths->catalogue);
  if (!catalogue) return std::nullopt;
  auto signature = read_whole_file(paths->signature);
  if (!signature) return std::nullopt;
  // The signature file is text: bytes that are not UTF-8 make the pair unusable.
  for (std::size_t i = 0; i < signature->size();) {
    auto [cp, length] = decode_at(*signature, i);
    // decode_at lets surrogates through: ED A0 80 decodes to 0xD800 with length 3. They are not
    // valid UTF-8, hence the extra range test.
    if (length == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += length;
  }
  auto manifest = verify_manifest(*catalogue, *signature, public_key);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// The order of the tests sets the outcome: no minimum passes on every platform, an unreadable
// minimum fails on every platform, and a readable one can be met only under a "mac_" key.
Result<void> check_os_requirement(std::string_view platform_key, const std::optional<std::string>& minimum,
                                  const std::optional<std::string>& running) {
  if (!minimum) return {};
  auto wanted = parse_os_version(*minimum);
  if (!wanted) return std::unexpected(std::string("The tool's minimum operating-system version is invalid."));
  if (!platform_key.starts_with("mac_"))
    return std::unexpected(std::string("This tool's operating-system requirement cannot be checked on this platform."));
  auto have = running ? parse_os_version(*running) : std::nullopt;
  if (!have)
    return std::unexpected(
        fmt::format("Requires macOS {} or later. This computer's macOS version could not be checked.", *minimum));
  // An equal version passes. Reading *running is sound here because `have` is set only when
  // `running` was.
  if (*have < *wanted)
    return std::unexpected(fmt::format(
        "Requires macOS {} or later. This computer is running macOS {}. Existing installed tools can still be used.",
        *minimum, *running));
  return {};
}

}  // namespace vxl::tool_install
