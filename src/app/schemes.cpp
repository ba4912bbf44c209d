#include "app/schemes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/percent_decoding.hpp"
#include "shell/path_limits.hpp"
#include "platform/result.hpp"

namespace vxl::app {

namespace {
shell::SchemeResponse status(int code) {
  shell::SchemeResponse r;
  r.status = code;
  r.content_type = "text/plain";
  return r;
}

// How much of an SVG is read to find its root element; a prolog longer than this is refused.
constexpr std::size_t kPrologLimit = 1 << 20;

bool name_start(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }

// Whether an XML document declares entities (or might: its prolog does not end within the
// limit). Entities are declared only in the document type's internal subset, which comes
// before the root element, so the prolog is all that is read. UTF-16 is read as its low bytes.
bool declares_entities(int fd) {
  std::string head(kPrologLimit, '\0');
  ssize_t got = pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  bool little = head.starts_with("\xFF\xFE") || (head.size() > 1 && head[0] == '<' && head[1] == '\0');
  bool big = head.starts_with("\xFE\xFF") || (head.size() > 1 && head[0] == '\0' && head[1] == '<');
  if (little || big) {
    std::string narrow;
    for (std::size_t i = big ? 1 : 0; i < head.size(); i += 2) narrow.push_back(head[i]);
    head = std::move(narrow);
  }
  for (std::size_t at = head.find('<'); at != std::string::npos; at = head.find('<', at + 1)) {
    if (head.compare(at, 8, "<!ENTITY") == 0) return true;
    if (at + 1 < head.size() && name_start(static_cast<unsigned char>(head[at + 1]))) return false;  // the root
  }
  return static_cast<std::size_t>(got) >= kPrologLimit;
}
}  // namespace

shell::SchemeResponse serve_front_end(const assets::AssetTable& table, const shell::SchemeRequest& request) {
  auto served = assets::serve(table, request.path);
  if (!served) return status(404);
  shell::SchemeResponse r;
  r.content_type = served->content_type;
  // Every page carries its policy, so that a script put into it runs nowhere near the bridge.
  if (r.content_type.starts_with("text/html"))
    r.headers.emplace_back("Content-Security-Policy", table.content_security_policy(served->key));
  r.body = std::move(served->body);
  return r;
}

Result<OpenedAsset, shell::SchemeResponse> open_asset_file(const shell::AssetScope& scope,
                                                           std::string_view encoded_path) {
  auto decoded = platform::percent_decoded_strictly(encoded_path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return std::unexpected(status(400));
  if (auto length = shell::check_path_length(*decoded); !length) {
    auto refused = status(400);
    refused.body.assign(length.error().begin(), length.error().end());
    return std::unexpected(std::move(refused));
  }
  char resolved[PATH_MAX];
  if (!realpath(decoded->c_str(), resolved)) return std::unexpected(status(404));
  if (!scope.contains(resolved)) return std::unexpected(status(403));
  int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(status(404));
  auto file = std::make_shared<const shell::OpenFile>(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(status(403));
  return OpenedAsset{std::move(file), static_cast<std::uint64_t>(st.st_size), resolved};
}

shell::SchemeResponse serve_asset_file(const shell::AssetScope& scope, const shell::SchemeRequest& request) {
  auto opened = open_asset_file(scope, request.path);
  if (!opened) return std::move(opened.error());
  // The type comes from the head's signature (else the name), the body from the file as sent.
  std::uint8_t head[512];
  ssize_t got = pread(opened->file->fd(), head, sizeof head, 0);
  shell::SchemeResponse r;
  r.content_type =
      assets::content_type_for(opened->resolved, std::span<const std::uint8_t>(head, got > 0 ? std::size_t(got) : 0));
  // The web view expands nested entities ("billion laughs") without bound: such an SVG is never
  // handed to it, whichever part of the page asks for it.
  if (r.content_type == "image/svg+xml" && declares_entities(opened->file->fd())) return status(403);
  r.file = shell::FileSlice{opened->file, 0, opened->size, opened->size};
  return r;
}

}  // namespace vxl::app
