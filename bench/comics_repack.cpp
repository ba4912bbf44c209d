// CBR to CBZ: the native repack against the field's pair of tools on the same archive,
// `bsdtar -xf` into a folder and `zip -0` of its pages. The repack runs both through the path
// the main window takes (`convert_cbr_archive`: the helper child beside the program) and in
// process. Prints the medians of runs made in turns, of the time on the clock and of the
// processor time, side by side, and their ratios (target: at most 1.0).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "comic_archive/comic_repack.hpp"
#include "helper_path.hpp"
#include "rar_fixture.hpp"

int main(int argc, char** argv) {
  using vxl::Json;
  auto program = std::filesystem::absolute(std::filesystem::path(argv[0]).parent_path() / ".." / "vextrel")
                     .lexically_normal()
                     .string();
  if (argc > 1) program = argv[1];
  // The helper the program itself would start; without a built program only in process.
  std::string helper;
  if (std::filesystem::exists(program)) helper = vxl::conversion_helper::helper_program_beside(program);
  std::string folder = (std::filesystem::temp_directory_path() / "vxl-bench-comics-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return 1;
  constexpr int kPages = 240;
  constexpr std::size_t kPageBytes = 512 * 1024;
  std::mt19937 random(7);
  std::vector<vxl::test::RarItem> items;
  for (int k = 0; k < kPages; ++k) {
    std::string data(kPageBytes, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    items.push_back({.name = "page" + std::to_string(k) + ".jpg", .data = std::move(data)});
  }
  const std::string input = folder + "/comic.cbr";
  std::ofstream(input, std::ios::binary) << vxl::test::make_rar5(items);
  items.clear();

  ::setenv("TMPDIR", folder.c_str(), 1);
  std::vector<std::function<void()>> contenders = {
      [&] {
        auto pages = vxl::comic_archive::convert_comic_archive(input, folder + "/native.cbz", "cbz");
        if (!pages || *pages != kPages) std::abort();
      },
      [&] {
        std::filesystem::remove_all(folder + "/x");
        std::filesystem::remove(folder + "/tools.cbz");
        std::string command = "mkdir " + folder + "/x && bsdtar -xf " + input + " -C " + folder + "/x && cd " + folder +
                              "/x && zip -0 -q -r ../tools.cbz . && sync -f ../tools.cbz";
        if (std::system(command.c_str()) != 0) std::abort();
      }};
  if (!helper.empty())
    contenders.push_back([&] {
      auto answer =
          vxl::bench::run_through_helper(helper, Json{{"kind", "comic"}, {"input", input}, {"format", "cbz"}});
      if (answer["pages"] != kPages) std::abort();
      std::filesystem::remove(answer["tempFilePath"].get<std::string>());
    });
  auto m = vxl::bench::interleaved(5, contenders);
  const auto& native = m[0];
  const auto& tools = m[1];
  std::printf("CBR to CBZ, %d pages of %zu KiB (%.0f MiB), median of 5 (clock, processor)\n", kPages, kPageBytes / 1024,
              kPages * kPageBytes / 1048576.0);
  if (!helper.empty()) std::printf("  window path (helper child)   %.3f s  %.3f s\n", m[2].clock, m[2].processor);
  std::printf("  convert_comic_archive        %.3f s  %.3f s (in process)\n", native.clock, native.processor);
  std::printf("  bsdtar -xf + zip -0 (+sync)  %.3f s  %.3f s\n", tools.clock, tools.processor);
  if (!helper.empty())
    std::printf(
        "  ratio                        %.2fx (window path) %.2fx (in process); processor %.2fx, %.2fx (target <= "
        "1.0x)\n",
        m[2].clock / tools.clock, native.clock / tools.clock, m[2].processor / tools.processor,
        native.processor / tools.processor);
  else
    std::printf("  ratio                        %.2fx (in process); processor %.2fx (target <= 1.0x)\n",
                native.clock / tools.clock, native.processor / tools.processor);
  std::filesystem::remove_all(folder);
  return 0;
}
