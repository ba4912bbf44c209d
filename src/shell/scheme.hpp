#pragma once
// Requests of a web view to the program's own URL schemes (vxl://localhost/ for the embedded
// front end, vxl-asset://localhost/ for files in the asset scope) and their answers, free of
// any toolkit type so the handlers can be tested without a display.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxl::shell {

struct SchemeRequest {
  std::string label;     // the requesting window
  std::string page_uri;  // that window's current page (the origin check of the binary channel)
  std::string method;    // "GET", "POST", ...
  std::string path;      // as requested, still percent-encoded
  std::string query;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::vector<std::uint8_t> body;
};

// A file held open for an answer; closed with the last owner.
class OpenFile {
 public:
  explicit OpenFile(int fd) : m_fd(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

// An answer body read from a file as it is sent, so that a range of a large file never passes
// through memory whole: `length` bytes from `offset` of a file of `size` bytes.
struct FileSlice {
  std::shared_ptr<const OpenFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t size = 0;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  std::optional<FileSlice> file;  // when set, the body comes from the file and `body` stays empty
};

using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Applies a "Range: bytes=a-b" request header to a complete 200 answer: 206 with the slice and
// Content-Range, 416 when the range lies outside the body; other answers pass unchanged. Every
// 200/206 answer gets "Accept-Ranges: bytes". A file body is narrowed to the slice, not read.
SchemeResponse apply_range(const SchemeRequest& request, SchemeResponse response);

}  // namespace vxl::shell
