/*
 * Boils the generator's inputs down to one hex string and replaces an output only when its bytes
 * differ. The digest lets a caller skip a whole run, while the comparison works per file once a
 * run does happen. A missing file reads as empty text, so code that must tell the two apart has to
 * ask for existence separately.
 */
#include "cache.hpp"

#include <fmt/format.h>
#include <fmt/std.h>
#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include "platform/result.hpp"

namespace vxl::assetgen {

namespace fs = std::filesystem;

namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string input_digest(std::span<const DistFile> files, int quality, std::string_view function,
                         const fs::path& out_folder, std::string_view generator) {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  // Every field is length-prefixed, so no two different inputs run together into one stream.
  auto add = [&](std::string_view field) {
    // The key "/a" with the bytes "bc" enters the hash as "2:/a2:bc", whereas "/ab" with "c"
    // enters as "3:/ab1:c".
    const std::string length = fmt::format("{}:", field.size());
    EVP_DigestUpdate(ctx.get(), length.data(), length.size());
    EVP_DigestUpdate(ctx.get(), field.data(), field.size());
  };
  add(generator);
  add(fmt::format("{}", quality));
  add(function);
  add(out_folder.string());
  for (const DistFile& file : files) {
    add(file.key);
    add(file.bytes);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &size);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<void> write_if_changed(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // The existence test matters for empty contents: without it a missing file would equal them and
  // never be created.
  if (fs::exists(path, ec) && read_text(path) == bytes) return {};
  const fs::path temporary = fs::path(path).concat(".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors of buffered data while the old file still stands. The scope
    // then closes the stream ahead of the rename.
    if (!out.flush()) return std::unexpected(fmt::format("cannot write {}", temporary));
  }
  fs::rename(temporary, path, ec);
  if (ec) return std::unexpected(fmt::format("cannot replace {}: {}", path, ec.message()));
  return {};
}

}  // namespace vxl::assetgen
