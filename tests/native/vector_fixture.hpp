/*
 * Supports the vector suites with inputs and a measure of likeness. A test keeps its files in a
 * Scratch, whose folder lasts as long as the object, and builds images either from a per-pixel
 * function or by rendering an SVG from disk. Two images then reduce to one number in
 * psnr_on_white, where higher means closer.
 */
#pragma once
// Scratch folders, pictures made on the spot and pixel comparison for the vector suites.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_test_support.hpp"
#include "vector/raster_image.hpp"
#include "vector/svg_render.hpp"

namespace vxl::vector::test {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxl-vector-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string. An empty
    // path_ marks failure, and the destructor then removes nothing.
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  // A copy would have a second destructor removing the same folder.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const std::string& bytes) const {
    auto p = *this / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using vxl::testing::TempFolderScope;

inline Image filled(std::uint32_t w, std::uint32_t h, auto colour_at) {
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto c = colour_at(x, y);
      // Four bytes per pixel, row by row: at width 10, pixel (1, 2) starts at byte (2 * 10 + 1) *
      // 4 = 84. colour_at must therefore give exactly four values.
      std::copy(c.begin(), c.end(), image.rgba.begin() + (std::size_t{y} * w + x) * 4);
    }
  }
  return image;
}

// PSNR of two same-sized images over RGB after both are laid on white.
inline double psnr_on_white(const Image& a, const Image& b) {
  auto fa = flatten_rgba_on_white(a.rgba), fb = flatten_rgba_on_white(b.rgba);
  if (fa.size() != fb.size() || fa.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < fa.size(); ++i) {
    double d = double(fa[i]) - fb[i];
    sum += d * d;
  }
  double mse = sum / fa.size();
  // Equal images would divide by zero, so 99 stands for an exact match and tests compare against
  // it. A difference of 1 in every byte gives about 48.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline Image render_file(const std::string& svg_path) {
  auto text = slurp(svg_path);
  auto image = render_svg_document(text, svg_path);
  // A failed render is recorded without ending the test, and the caller goes on with an empty
  // Image.
  EXPECT_TRUE(image) << image.error();
  return image ? *image : Image{};
}

}  // namespace vxl::vector::test
