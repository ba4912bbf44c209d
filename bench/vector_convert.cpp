// SVG rendering against rsvg-convert, and black-and-white tracing against potrace -s, each run
// as a process on the same input in the same run (the program's own helper mode against the
// field's command), with the traced drawings' rendered-back PSNR beside their times.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vector/raster_image.hpp"
#include "vector/svg_render.hpp"
#include "vector/svg_source.hpp"
#include "vector/vector_conversion.hpp"

namespace fs = std::filesystem;
using namespace vxl::vector;

namespace {

double median_seconds(const std::string& command, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double median_in_process(const std::string& in, const std::string& out, const std::string& format,
                         const std::optional<std::vector<std::string>>& args, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!run_vector_conversion(in, out, format, args)) std::exit(1);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string helper(const std::string& program, const std::string& in, const std::string& out, const std::string& format,
                   const std::string& args) {
  return program + " --conversion-helper '{\"kind\":\"vector\",\"input\":\"" + in + "\",\"output\":\"" + out +
         "\",\"format\":\"" + format + "\",\"args\":" + args + "}'";
}

double psnr_on_white(const Image& a, const Image& b) {
  auto fa = flatten_rgba_on_white(a.rgba), fb = flatten_rgba_on_white(b.rgba);
  if (fa.size() != fb.size()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < fa.size(); ++i) sum += (double(fa[i]) - fb[i]) * (double(fa[i]) - fb[i]);
  double mse = sum / fa.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255 / mse);
}

double rendered_back_psnr(const std::string& svg_path, const Image& source) {
  auto text = read_file_text(svg_path);
  auto image = render_svg_document(*text, svg_path);
  if (!image || image->width != source.width || image->height != source.height) return 0;
  return psnr_on_white(*image, source);
}

}  // namespace

int main(int argc, char** argv) {
  auto program = (fs::path(argv[0]).parent_path() / ".." / "vextrel").lexically_normal().string();
  if (argc > 1) program = argv[1];
  if (!fs::exists(program)) {
    std::printf("vector bench: %s is not built, skipped\n", program.c_str());
    return 0;
  }
  char pattern[] = "/tmp/vxl-vector-bench-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  std::mt19937 random(7);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  // A busy drawing: 3000 shapes with strokes, opacity and gradients on a 1600 × 1200 canvas.
  std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="1200"><defs>
<linearGradient id="g"><stop offset="0" stop-color="#f80"/><stop offset="1" stop-color="#08f"/></linearGradient></defs>
<rect width="1600" height="1200" fill="url(#g)"/>)svg";
  for (int i = 0; i < 3000; ++i) {
    char shape[256];
    std::snprintf(shape, sizeof shape,
                  "<circle cx=\"%d\" cy=\"%d\" r=\"%d\" fill=\"#%06x\" fill-opacity=\"0.6\" stroke=\"#222\" "
                  "stroke-width=\"2\"/>\n",
                  uniform(0, 1600), uniform(0, 1200), uniform(4, 60), uniform(0, 0xffffff));
    svg += shape;
  }
  svg += "</svg>\n";
  std::ofstream(dir + "/busy.svg") << svg;
  constexpr int kRuns = 7;
  double ours = median_seconds(helper(program, dir + "/busy.svg", dir + "/ours.png", "png", "null"), kRuns);
  double theirs = median_seconds("rsvg-convert -o " + dir + "/theirs.png " + dir + "/busy.svg", kRuns);
  double inside = median_in_process(dir + "/busy.svg", dir + "/inside.png", "png", std::nullopt, kRuns);
  std::printf(
      "svg → png 1600x1200, 3000 shapes (median of %d):  vextrel helper child %.3f s, in process %.3f s   "
      "rsvg-convert %.3f s   ratio %.2fx (child) %.2fx (in process)\n",
      kRuns, ours, inside, theirs, ours / theirs, inside / theirs);

  // Black-and-white: filled blobs, rings and bars on paper, 1600 × 1200.
  Image bw{1600, 1200, std::vector<std::uint8_t>(1600 * 1200 * 4, 255)};
  struct Blob {
    int x, y, r, ring;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 220; ++i) blobs.push_back({uniform(0, 1600), uniform(0, 1200), uniform(6, 70), uniform(0, 2)});
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      bool ink = (y / 40) % 7 == 3 && x % 300 < 200;
      for (const auto& b : blobs) {
        double d = std::hypot(x + 0.5 - b.x, y + 0.5 - b.y);
        if (d < b.r && !(b.ring == 0 && d < b.r * 0.6)) ink = !ink;
      }
      if (ink) std::fill_n(bw.rgba.begin() + (std::size_t(y) * 1600 + x) * 4, 3, 0);
    }
  }
  (void)write_png_file(bw, dir + "/bw.png");
  {
    std::ofstream pbm(dir + "/bw.pbm", std::ios::binary);
    pbm << "P4\n1600 1200\n";
    for (int y = 0; y < 1200; ++y) {
      for (int x = 0; x < 1600; x += 8) {
        unsigned char byte = 0;
        for (int k = 0; k < 8; ++k) byte |= (bw.rgba[(std::size_t(y) * 1600 + x + k) * 4] < 128 ? 1 : 0) << (7 - k);
        pbm.put(static_cast<char>(byte));
      }
    }
  }
  double trace_ours =
      median_seconds(helper(program, dir + "/bw.png", dir + "/ours.svg", "svg", "[\"vectorize_preset=bw\"]"), kRuns);
  double trace_theirs = median_seconds("potrace -s -r 96 -o " + dir + "/potrace.svg " + dir + "/bw.pbm", kRuns);
  double trace_inside = median_in_process(dir + "/bw.png", dir + "/inside.svg", "svg",
                                          std::vector<std::string>{"vectorize_preset=bw"}, kRuns);
  double psnr_ours = rendered_back_psnr(dir + "/ours.svg", bw);
  double psnr_theirs = rendered_back_psnr(dir + "/potrace.svg", bw);
  std::printf(
      "b/w trace 1600x1200 (median of %d):  vextrel helper child %.3f s, in process %.3f s (PSNR %.2f dB, %zu "
      "bytes)   potrace -s %.3f s (PSNR %.2f dB, %zu bytes)   time ratio %.2fx (child) %.2fx (in process)\n",
      kRuns, trace_ours, trace_inside, psnr_ours, static_cast<std::size_t>(fs::file_size(dir + "/ours.svg")),
      trace_theirs, psnr_theirs, static_cast<std::size_t>(fs::file_size(dir + "/potrace.svg")),
      trace_ours / trace_theirs, trace_inside / trace_theirs);
  fs::remove_all(dir);
  return 0;
}
