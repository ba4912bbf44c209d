/*
 * Decides which catalogue assets may name a vendor's own installer and a direct download address.
 * validate_vendor_asset lets other formats through as long as they carry no address; a vendor
 * format has to match a table row, pass the name, digest and size checks, and have a plain https
 * address. The address is tested last, so libcurl is needed only for an asset that has passed the
 * rest.
 */
#include "tool_install/vendor_assets.hpp"

#include <fmt/format.h>

#include "shell/components/curl_library.hpp"
#include "platform/result.hpp"

namespace vxl::tool_install {

namespace {

struct VendorRow {
  std::string_view tool, platform_key, format, ending, bin;
};

// `bin` must equal the catalogue's value exactly, while `ending` is a suffix of the asset's file
// name. A tool added here also needs its program paths in vendor_program_candidates and its name
// in find_vendor_install, or its installation is not found.
constexpr VendorRow kVendorTable[] = {
    {"libreoffice", "windows_x86_64", kMsiAdminFormat, ".msi", "libreoffice/program/soffice.com"},
    {"magick", "windows_x86_64", kInnoFormat, ".exe", "magick/magick.exe"},
};

std::optional<std::string> url_part(const shell::CurlApi& api, CURLU* url, CURLUPart part) {
  char* value = nullptr;
  CURLUcode code = api.url_get(url, part, &value, 0);
  // Ownership is taken before the code is looked at, so both returns release libcurl's string.
  shell::CurlText owned(value, {&api});
  if (code != CURLUE_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

// An absolute https address with a host, no user name, no password and no fragment, as
// libcurl reads it; the library's sentence when it cannot be loaded.
Result<bool> is_plain_https(const std::string& address) {
  auto loaded = VXL_TRY(shell::curl_api());
  const shell::CurlApi& api = *loaded;
  shell::CurlUrl url(api.url(), {&api});
  // No scheme is guessed: "example.com/a.msi" fails here. The flag lets unfamiliar schemes parse,
  // and the comparison with "https" below then refuses them.
  if (!url || api.url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  auto part = [&](CURLUPart which) { return url_part(api, url.get(), which); };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  auto user = part(CURLUPART_USER);
  // An empty user name is tolerated, but a password or fragment that libcurl reports is refused.
  return scheme == "https" && host && !host->empty() && (!user || user->empty()) && !part(CURLUPART_PASSWORD) &&
         !part(CURLUPART_FRAGMENT);
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Accepted names are used as parts of file and folder names. "7.1.1-15" passes; "..", ".x" and
// "a/b" fail, so an accepted name cannot leave its folder.
bool is_safe_name(std::string_view text, std::size_t max) {
  if (text.empty() || text.size() > max || !is_ascii_alnum(text[0])) return false;
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<void> validate_vendor_asset(std::string_view tool, std::string_view platform_key, const PlatformAsset& asset) {
  if (asset.format != kMsiAdminFormat && asset.format != kInnoFormat) {
    if (asset.download_url)
      return std::unexpected(std::string("Direct downloads require a supported vendor installer"));
    return {};
  }
  bool listed = false;
  for (const auto& row : kVendorTable) {
    listed = listed || (row.tool == tool && row.platform_key == platform_key && row.format == asset.format &&
                        asset.asset.ends_with(row.ending) && row.bin == asset.bin);
  }
  // Testing download_url here is what makes the dereference below valid.
  bool sound = listed && asset.download_url && is_safe_name(asset.asset, 200) && is_safe_name(asset.version, 64) &&
               is_sha256_hex(asset.sha256) && asset.size != 0;
  if (sound) {
    auto https = VXL_TRY(is_plain_https(*asset.download_url));
    sound = https;
  }
  if (!sound) return std::unexpected(fmt::format("Invalid original vendor installer for {} on {}", tool, platform_key));
  return {};
}

}  // namespace vxl::tool_install
