#pragma once
// WebKit's media element plays only what a GStreamer source element can open, and none opens
// vxl-asset://. The program's own source element (src/media_source, loaded into the web
// process through GST_PLUGIN_PATH) asks this socket for a file: it sends the URL's path
// (percent-encoded, as in vxl-asset://localhost<path>) and a newline, and gets "200\n" with the
// open descriptor attached, or the refusing status ("403\n", "404\n", ...) without one. The
// asset scope is judged here, in the program, by the same rule as the scheme; the element then
// reads only the ranges the player asks for.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/scheme.hpp"
#include "platform/result.hpp"

namespace vxl::shell {

// An open file of the asset scope, or the refusing HTTP status.
using MediaOpener = std::function<Result<std::shared_ptr<const OpenFile>, int>(std::string_view encoded_path)>;

class MediaSocket {
 public:
  // Listens at `path` (a stale socket there is replaced) on the main context; requests are
  // answered there by `open`.
  [[nodiscard]] static Result<std::unique_ptr<MediaSocket>> listen(std::string path, MediaOpener open);
  ~MediaSocket();
  MediaSocket(const MediaSocket&) = delete;
  MediaSocket& operator=(const MediaSocket&) = delete;

  const std::string& path() const { return m_path; }

  struct State;

 private:
  MediaSocket(std::string path, std::shared_ptr<State> state) : m_path(std::move(path)), m_state(std::move(state)) {}
  std::string m_path;
  std::shared_ptr<State> m_state;
};

}  // namespace vxl::shell
