#include "app/schemes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "shell/path_limits.hpp"

namespace vxl::app {

namespace {
shell::SchemeResponse status(int code) {
  shell::SchemeResponse r;
  r.status = code;
  r.content_type = "text/plain";
  return r;
}
}  // namespace

shell::SchemeResponse serve_front_end(const assets::AssetTable& table, const shell::SchemeRequest& request) {
  auto served = assets::serve(table, request.path);
  if (!served) return status(404);
  shell::SchemeResponse r;
  r.content_type = served->content_type;
  r.body = std::move(served->body);
  return r;
}

shell::SchemeResponse serve_asset_file(const shell::AssetScope& scope, const shell::SchemeRequest& request) {
  auto decoded = shell::percent_decode(request.path);
  if (!decoded || decoded->empty() || decoded->front() != '/') return status(400);
  if (auto length = shell::check_path_length(*decoded); !length) {
    auto refused = status(400);
    refused.body.assign(length.error().begin(), length.error().end());
    return refused;
  }
  char resolved[PATH_MAX];
  if (!realpath(decoded->c_str(), resolved)) return status(404);
  if (!scope.contains(resolved)) return status(403);
  int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return status(404);
  struct stat st {};
  shell::SchemeResponse r;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return status(403);
  }
  r.body.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < r.body.size()) {
    ssize_t n = read(fd, r.body.data() + done, r.body.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  r.body.resize(done);
  r.content_type = assets::content_type_for(resolved, r.body);
  return r;
}

}  // namespace vxl::app
