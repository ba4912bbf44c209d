// vxl_command_manifest [--output <file>]: the program's command table as JSON (see
// shell::describe_commands), on standard output or into the file. The build writes it to
// command-manifest.json, which the front end's tests compare with its typed command list.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/commands.hpp"

int main(int argc, char** argv) {
  std::string text = vxl::shell::describe_commands(vxl::app::command_table()).dump(2) + "\n";
  if (argc == 1) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc != 3 || std::strcmp(argv[1], "--output") != 0) {
    std::fprintf(stderr, "usage: %s [--output <file>]\n", argv[0]);
    return 2;
  }
  // Beside the target, then renamed: a reader never sees half a manifest.
  std::string temporary = std::string(argv[2]) + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "cannot rename %s to %s: %s\n", temporary.c_str(), argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
