#pragma once
// Requests of a web view to the program's own URL schemes (vxl://localhost/ for the embedded
// front end, vxl-asset://localhost/ for files in the asset scope) and their answers, free of
// any toolkit type so the handlers can be tested without a display.
#include <cstdint>
#include <functional>
#include <map>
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

struct SchemeResponse {
  int status = 200;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Applies a "Range: bytes=a-b" request header to a complete 200 answer: 206 with the slice and
// Content-Range, 416 when the range lies outside the body; other answers pass unchanged. Every
// 200/206 answer gets "Accept-Ranges: bytes".
SchemeResponse apply_range(const SchemeRequest& request, SchemeResponse response);

// Percent-decodes a URL path; none when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace vxl::shell
