#include "shell/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <cstdio>
#include <cstdlib>

#include "shell/assets/perfect_hash.hpp"

namespace vxl::assets {

namespace {

// The table is compiled into the program and every stream was decoded once by the generator,
// so a stream that fails here means a damaged program image. Serving a fallback page instead
// would hide that, so stop loudly.
[[noreturn]] void damaged(const Entry& entry) {
  std::fprintf(stderr, "embedded asset %.*s does not decode; the program image is damaged\n",
               static_cast<int>(entry.key_len), entry.key);
  std::abort();
}

std::vector<std::uint8_t> decode(const Entry& entry) {
  // One spare byte: a stream that decodes to more than the recorded length must fail, and
  // an empty asset still needs a valid output pointer.
  std::vector<std::uint8_t> bytes(entry.decoded_len + 1);
  std::size_t size = bytes.size();
  if (BrotliDecoderDecompress(entry.value_len, entry.value, &size, bytes.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.decoded_len)
    damaged(entry);
  bytes.resize(size);
  return bytes;
}

}  // namespace

const Entry* AssetTable::find(std::string_view key) const {
  if (m_data.entry_count == 0 || m_data.displacement_count == 0) return nullptr;
  const KeyHash hash = hash_key_text(m_data.hash_key, key);
  const Displacement& pair = m_data.displacements[hash.g % m_data.displacement_count];
  const Entry& entry = m_data.entries[slot_of(hash, pair, m_data.entry_count)];
  if (std::string_view(entry.key, entry.key_len) != key) return nullptr;
  return &entry;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const Entry* entry = find(key);
  if (!entry) return std::nullopt;
  return decode(*entry);
}

void AssetTable::for_each(
    const std::function<void(std::string_view key, const std::vector<std::uint8_t>& bytes)>& fn) const {
  for (std::size_t i = 0; i < m_data.entry_count; ++i) {
    const Entry& entry = m_data.entries[i];
    fn(std::string_view(entry.key, entry.key_len), decode(entry));
  }
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view /*page*/) const {
  // No page carries an inline script, so every page gets exactly the global script hashes.
  return std::vector<std::string>(m_data.script_hashes, m_data.script_hashes + m_data.script_hash_count);
}

std::string AssetTable::content_security_policy(std::string_view page) const {
  std::string policy = "script-src 'self' 'wasm-unsafe-eval' blob:";
  for (const auto& hash : csp_hashes(page)) policy += " " + hash;
  return policy + "; object-src 'none'; base-uri 'none'";
}

}  // namespace vxl::assets
