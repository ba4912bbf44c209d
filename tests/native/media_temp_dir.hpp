/*
 * Gives a test a uniquely named folder that lives as long as its TempDir object, and finds out
 * whether ffmpeg works by running it once with its output thrown away.
 */
#pragma once
// A scratch folder for one test, removed with everything in it, and whether Debian's ffmpeg
// is there for the suites that run it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/platform_runner.hpp"

namespace vxl::media::test {

class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the X's in place, so the pattern must be a writable string. On failure
    // path_ stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "vxl-media-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  // Two copies would each delete the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  std::string write(const std::string& name, const std::string& bytes) const {
    const auto p = *this / name;
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool have_ffmpeg() {
  struct Ignore : OutputSink {
    void append(std::string_view) override {}
  } ignore;
  const auto r = run_tool_with_platform({"ffmpeg", {"-hide_banner", "-version"}, std::nullopt}, ignore);
  return r && r->status.success();
}

}  // namespace vxl::media::test
