#pragma once
// The embedded front end: a read-only table of Brotli-compressed files keyed by URL path,
// indexed by a perfect hash (SipHash-1-3, compress-hash-displace), with one content-security
// hash per script. The generator in tools/assetgen writes the data this reads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxl::assets {

struct Entry {
  const char* key;
  std::size_t key_len;
  const std::uint8_t* value;  // a complete Brotli stream
  std::size_t value_len;
  std::size_t decoded_len;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct TableData {
  std::uint64_t hash_key;
  const Displacement* displacements;
  std::size_t displacement_count;
  const Entry* entries;  // in slot order
  std::size_t entry_count;
  const char* const* script_hashes;  // "'sha256-<base64>'"
  std::size_t script_hash_count;
};

class AssetTable {
 public:
  explicit AssetTable(const TableData& data) : m_data(data) {}

  // The decoded bytes of the asset, or none when the key is in no slot.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // The slot's entry for the key without decoding it (constant time, no allocation).
  const Entry* find(std::string_view key) const;
  void for_each(const std::function<void(std::string_view key, const std::vector<std::uint8_t>& bytes)>& fn) const;
  // The hashes for a page: the global ones followed by the page's own (none in this build).
  std::vector<std::string> csp_hashes(std::string_view page) const;
  // The content-security policy a page is served with: scripts only from the program's own
  // files (and the page's hashes), WebAssembly compiled, workers from blobs; no inline script,
  // no handler attribute, no javascript: address, no eval, no plug-in, no other base.
  std::string content_security_policy(std::string_view page) const;
  std::size_t size() const { return m_data.entry_count; }

 private:
  const TableData& m_data;
};

struct Served {
  std::string key;  // the table key that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
};

// A web view's request path by the serving rules: drop one leading and one trailing "/",
// percent-decode, empty means "index.html"; then try "/p", "/p.html", "/p/index.html" and
// "/index.html". None when even the page is missing.
std::optional<Served> serve(const AssetTable& table, std::string_view request_path);

// The content type from the bytes' signature, else from the key's extension.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);

// Embedded data of the program (generated from the front-end build) and of the test fixture.
const TableData& embedded_table();

}  // namespace vxl::assets
