// Ranges and the asset scope behind vxl-asset://.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/schemes.hpp"
#include "asset_fixture.hpp"
#include "shell/file_slice_stream.hpp"
#include "shell/scheme.hpp"

using namespace vxl::shell;
namespace fs = std::filesystem;

namespace {
// Leaves `file` unset, which is what sends `text_of` down its in-memory branch.
SchemeResponse body_of(std::string text) {
  SchemeResponse r;
  r.body.assign(text.begin(), text.end());
  return r;
}
// The body as WebKit would read it: from memory, or streamed from the file slice.
std::string text_of(const SchemeResponse& r) {
  if (!r.file) return {r.body.begin(), r.body.end()};
  GInputStream* stream = file_slice_stream_new(*r.file);
  std::string out;
  char buffer[7];  // smaller than most slices, so a read never assumes one call
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    // Zero is the end of the stream and a negative count an error. Either ends the loop, so a
    // failed read shows up as a shorter text in the caller's comparison.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return out;
}
// Names are matched exactly, case included, and the first match wins. An absent header gives an
// empty string, so the tests compare with "" to say that it must not be there.
std::string header(const SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}
}  // namespace

TEST(Schemes, RangeRequests) {
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  };
  // Ten bytes, offsets 0 to 9. An end past the data is cut to 9 and a suffix longer than the data
  // starts at 0, both still 206. A start of 10 is one past the last byte, hence 416. A reversed
  // range, a list of ranges and an unknown unit are ignored, and the whole body comes back with
  // 200.
  const Case cases[] = {
      {nullptr, 200, "0123456789", ""},
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=4-2", 200, "0123456789", ""},
      {"bytes=1-2,4-5", 200, "0123456789", ""},
      {"items=1-2", 200, "0123456789", ""},
  };
  // The same answers from memory and from a file, which is narrowed to the slice, not read.
  auto path = fs::temp_directory_path() / ("vxl-range-" + std::to_string(getpid()));
  // The temporary stream closes at the end of the statement, so the bytes are on file before
  // `from_file` opens it.
  std::ofstream(path) << "0123456789";
  // Opens a new descriptor for each case, so no case depends on where an earlier one left off. The
  // slice starts out covering all ten bytes.
  auto from_file = [&] {
    SchemeResponse r;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    r.file = FileSlice{std::make_shared<const OpenFile>(fd), 0, 10, 10};
    return r;
  };
  for (bool file : {false, true}) {
    for (const auto& c : cases) {
      SchemeRequest request;
      // The null case leaves the header out altogether instead of sending an empty one.
      if (c.range) request.headers["range"] = c.range;
      auto r = apply_range(request, file ? from_file() : body_of("0123456789"));
      std::string label = std::string(c.range ? c.range : "none") + (file ? " (file)" : " (memory)");
      EXPECT_EQ(r.status, c.status) << label;
      EXPECT_EQ(text_of(r), c.body) << label;
      EXPECT_EQ(header(r, "Content-Range"), c.content_range) << label;
      EXPECT_EQ(header(r, "Accept-Ranges"), "bytes") << label;
    }
  }
  fs::remove(path);
  // A range that would fit a ten-byte body must not turn an error answer into 206 or 416.
  SchemeResponse missing;
  missing.status = 404;
  SchemeRequest ranged;
  ranged.headers["range"] = "bytes=0-1";
  EXPECT_EQ(apply_range(ranged, missing).status, 404);
}

TEST(Schemes, AssetFilesOnlyWithinTheScope) {
  auto root = fs::temp_directory_path() / ("vxl-scheme-" + std::to_string(getpid()));
  fs::create_directories(root / "allowed");
  fs::create_directories(root / "secret");
  std::ofstream(root / "allowed" / "clip one.mp4") << "movie";
  std::ofstream(root / "secret" / "key") << "private";
  // The link's own path lies inside the allowed folder and only its target lies outside, so
  // comparing path text alone would let it through.
  fs::create_symlink(root / "secret" / "key", root / "allowed" / "link");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here; the
  // request has to be refused without such a wait.
  mkfifo((root / "allowed" / "pipe").c_str(), 0600);

  AssetScope scope;
  // The scope is given the resolved path, since the temporary directory may itself be reached
  // through a symbolic link.
  scope.allow(fs::canonical(root / "allowed").string(), true);
  // Escapes spaces only, which "clip one.mp4" needs; its 200 below shows that the path is
  // percent-decoded before the lookup.
  auto request = [](const fs::path& p) {
    SchemeRequest r;
    std::string encoded;
    for (unsigned char c : p.string()) {
      if (c == ' ')
        encoded += "%20";
      else
        encoded += static_cast<char>(c);
    }
    r.path = encoded;
    return r;
  };
  auto ok = vxl::app::serve_asset_file(scope, request(root / "allowed" / "clip one.mp4"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(text_of(ok), "movie");
  EXPECT_EQ(vxl::app::serve_asset_file(scope, request(root / "secret" / "key")).status, 403);
  // Joining with `/` does not normalize, so the ".." reaches the handler as written, behind a
  // prefix that looks allowed.
  EXPECT_EQ(vxl::app::serve_asset_file(scope, request(root / "allowed" / ".." / "secret" / "key")).status, 403);
  EXPECT_EQ(vxl::app::serve_asset_file(scope, request(root / "allowed" / "link")).status, 403);
  EXPECT_EQ(vxl::app::serve_asset_file(scope, request(root / "allowed" / "pipe")).status, 403);
  // Inside the scope a missing file is 404, while paths leading outside it get 403.
  EXPECT_EQ(vxl::app::serve_asset_file(scope, request(root / "allowed" / "none")).status, 404);
  // An SVG that declares entities is never handed to the web view; one that only mentions the
  // word after its root element is an ordinary picture.
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"ha\">\n"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<svg xmlns=\"http://www.w3.org/2000/svg\">"
      "<text>&b;</text></svg>";
  // The same document as UTF-16 little-endian with its byte order mark. A zero byte follows each
  // character, so a plain byte search for "<!ENTITY" would miss it.
  std::string wide = "\xFF\xFE";
  // The braces make a two-character string; parentheses would select the count-and-character
  // constructor.
  for (char c : laughs) wide += std::string{c, '\0'};
  // The upper-case name shows that the extension is matched without regard to case. The endless
  // prolog declares no entity, but its comment holds 2 << 20 = 2,097,152 spaces before the root
  // element, and it is refused as well. A DOCTYPE that merely names an external DTD passes.
  struct Svg {
    const char* name;
    std::string bytes;
    int status;
  } svgs[] = {
      {"laughs.svg", laughs, 403},
      {"LAUGHS.SVG", laughs, 403},
      {"wide.svg", wide, 403},
      {"endless-prolog.svg", "<?xml version=\"1.0\"?><!--" + std::string(2 << 20, ' ') + "--><svg/>", 403},
      {"plain.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lt;!ENTITY</text></svg>",
       200},
      {"doctype.svg", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/><!ENTITY late \"x\">", 200},
      {"laughs.txt", laughs, 200},  // not shown as a picture
  };
  for (const auto& svg : svgs) {
    std::ofstream(root / "allowed" / svg.name, std::ios::binary) << svg.bytes;
    EXPECT_EQ(vxl::app::serve_asset_file(scope, request(root / "allowed" / svg.name)).status, svg.status) << svg.name;
  }
  // Longer than any path can be: refused with the sentence before the system sees it.
  auto too_long = vxl::app::serve_asset_file(scope, request(root / "allowed" / std::string(256, 'n')));
  // At 256 bytes the name is one over the limit, and 400 keeps this apart from the 404 of a file
  // that is simply not there.
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(text_of(too_long), "name too long in path: 256 bytes, more than the 255 a name may have");
  fs::remove_all(root);
}

// Pages carry the policy of the asset table's hashes; the files they load do not need one.
TEST(Schemes, PagesAreServedWithTheirContentSecurityPolicy) {
  const vxl::assets::AssetTable table(vxl::test::fixture_assets());
  SchemeRequest request;
  request.path = "/";
  auto page = vxl::app::serve_front_end(table, request);
  auto policy = header(page, "Content-Security-Policy");
  // The prefix runs into the opening of a hash, so a policy without one fails here.
  EXPECT_TRUE(policy.starts_with("script-src 'self' 'wasm-unsafe-eval' blob: 'sha256-")) << policy;
  EXPECT_TRUE(policy.ends_with("; object-src 'none'; base-uri 'none'")) << policy;
  auto hashes = table.csp_hashes("/index.html");
  // Stops the test on an empty list, over which the loop below would pass without checking
  // anything.
  ASSERT_FALSE(hashes.empty());
  for (const auto& hash : hashes) EXPECT_NE(policy.find(" " + hash), std::string::npos) << hash;
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
  // The quotes matter: without them the search would hit the 'wasm-unsafe-eval' that the policy
  // does contain.
  EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
  request.path = "/assets/app.js";
  EXPECT_EQ(header(vxl::app::serve_front_end(table, request), "Content-Security-Policy"), "");
}
