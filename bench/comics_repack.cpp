// CBR to CBZ: the native repack against the field's pair of tools on the same archive,
// `bsdtar -xf` into a folder and `zip -0` of its pages. Prints the median of several runs
// of each, side by side, and their ratio (target: at most 1.0).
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
#include "rar_fixture.hpp"

namespace {

double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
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

  std::vector<double> native, tools;
  for (int run = 0; run < 5; ++run) {
    native.push_back(seconds_of([&] {
      auto pages = vxl::comic_archive::convert_comic_archive(input, folder + "/native.cbz", "cbz");
      if (!pages || *pages != kPages) std::abort();
    }));
    std::filesystem::remove_all(folder + "/x");
    std::filesystem::remove(folder + "/tools.cbz");
    tools.push_back(seconds_of([&] {
      std::string command = "mkdir " + folder + "/x && bsdtar -xf " + input + " -C " + folder + "/x && cd " + folder +
                            "/x && zip -0 -q -r ../tools.cbz . && sync -f ../tools.cbz";
      if (std::system(command.c_str()) != 0) std::abort();
    }));
  }
  const double a = median(native);
  const double b = median(tools);
  std::printf("CBR to CBZ, %d pages of %zu KiB (%.0f MiB), median of 5\n", kPages, kPageBytes / 1024,
              kPages * kPageBytes / 1048576.0);
  std::printf("  convert_comic_archive        %.3f s\n", a);
  std::printf("  bsdtar -xf + zip -0 (+sync)  %.3f s\n", b);
  std::printf("  ratio                        %.2fx (target <= 1.0x)\n", a / b);
  std::filesystem::remove_all(folder);
  return 0;
}
