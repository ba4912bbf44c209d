/*
 * Gives a test a uniquely named folder that lives as long as its object, ways to write and read
 * back exact bytes, and a shell call that captures output and exit code. Paths are plain strings,
 * so they can be joined into commands.
 */
#pragma once
// A scratch folder for one test, removed with everything in it; a shell command's output.
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vxl::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxl-scratch-XXXXXX").string();
    // `mkdtemp` fills in the X characters in place, so `pattern` then holds the real name. On
    // failure the path stays empty and the destructor removes nothing.
    m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& path() const { return m_path; }
  std::string write(const std::string& name, const std::string& bytes) const {
    auto p = *this / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string m_path;
};

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Shell {
  int status = -1;
  std::string output;
};

// Runs `command` through /bin/sh with standard error joined to the output.
inline Shell run_shell(const std::string& command) {
  Shell result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  // `pclose` returns a wait status: a command ending with `exit 3` gives 3, one killed by a signal
  // -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace vxl::test
