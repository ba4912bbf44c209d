// SVG rendering against rsvg-convert (a busy drawing and a small icon), and black-and-white
// tracing against potrace -s, on the same inputs in the same run: each converter through the
// path the main window takes (a registered conversion run in the helper child that the program
// starts beside itself), and in process, beside the field's command; the traced drawings'
// rendered-back PSNR beside their times. First, what starting the helper costs, with the
// program itself in helper mode (the GUI stack loaded for nothing) beside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helper_path.hpp"
#include "vector/raster_image.hpp"
#include "vector/svg_render.hpp"
#include "vector/svg_source.hpp"
#include "vector/vector_conversion.hpp"

namespace fs = std::filesystem;
using namespace vxl::vector;
using vxl::Json;

namespace {

// Odd, as `interleaved` requires: the median is then the middle value, the fifth of nine.
constexpr int kRuns = 9;

// Ends the benchmark on failure, since a conversion that stops early would otherwise count as a
// fast one.
void convert_in_process(const std::string& in, const std::string& out, const std::string& format,
                        const std::optional<std::vector<std::string>>& args) {
  if (auto done = run_vector_conversion(in, out, format, args); !done) {
    std::fprintf(stderr, "in-process conversion failed: %s\n", done.error().c_str());
    std::exit(1);
  }
}

// The window path for a request the helper refuses: its start and the parent's side, nothing else.
bool conversion_helper_refusal(const std::string& helper, const Json& request, bool resident) {
  // Gives each request an id of its own, so that a begin never meets an earlier conversion's id.
  static int counter = 0;
  std::string id = "refused-" + std::to_string(++counter);
  if (!vxl::conversion_jobs::begin_conversion("main", id)) std::exit(1);
  auto answer = vxl::conversion_helper::run_native_helper("main", id, request, vxl::bench::launch_of(helper, resident));
  (void)vxl::conversion_jobs::finish_conversion("main", id);
  // True when the run gave an error, which is the expected outcome here.
  return !answer;
}

// Builds the request the helper reads. `args` is null for a conversion without options, matching
// the `std::nullopt` passed for the in-process run.
Json vector_request(const std::string& in, const std::string& out, const std::string& format, const Json& args) {
  return Json{{"kind", "vector"}, {"input", in}, {"output", out}, {"format", format}, {"args", args}};
}

// The window's path, in process and the field's command, in turns; prints the medians.
void compare(const char* what, const std::string& helper, const Json& request,
             const std::optional<std::vector<std::string>>& args, const std::vector<std::string>& theirs,
             const char* their_name) {
  auto in = request["input"].get<std::string>(), format = request["format"].get<std::string>();
  // The in-process run writes beside the window path's output, for example ours.svg.inside, so the
  // file whose PSNR and size are read later comes from the helper.
  auto inside_out = request["output"].get<std::string>() + ".inside";
  // The order fixes the indexes used in both prints: 0 window path, 1 in process, 2 the field's
  // command, 3 a helper started for each conversion.
  auto m = vxl::bench::interleaved(
      kRuns, {[&] { (void)vxl::bench::run_through_helper(helper, request); },
              [&] { convert_in_process(in, inside_out, format, args); }, [&] { vxl::bench::run_program(theirs); },
              [&] { (void)vxl::bench::run_through_helper(helper, request, false); }});
  // Ratios divide our time by the command's: 0.05 s against 0.10 s prints 0.50x, so below 1 means
  // ours is faster.
  std::printf(
      "%s (median of %d):  window path %.4f s, in process %.4f s   %s %.4f s   ratio %.2fx (window path) "
      "%.2fx (in process)   [helper started per conversion %.4f s, %.2fx]\n",
      what, kRuns, m[0].clock, m[1].clock, their_name, m[2].clock, m[0].clock / m[2].clock, m[1].clock / m[2].clock,
      m[3].clock, m[3].clock / m[2].clock);
  std::printf(
      "  processor time:  window path %.4f s, in process %.4f s   %s %.4f s   ratio %.2fx (window path) "
      "%.2fx (in process)   [helper started per conversion %.4f s, %.2fx]\n",
      m[0].processor, m[1].processor, their_name, m[2].processor, m[0].processor / m[2].processor,
      m[1].processor / m[2].processor, m[3].processor, m[3].processor / m[2].processor);
}

// Peak signal-to-noise ratio in decibels after both images are laid on white, so that transparent
// and white areas compare as equal. If every value differed by 10, the mean squared error would be
// 100 and the result 10 * log10(65025 / 100), about 28.1 dB.
double psnr_on_white(const Image& a, const Image& b) {
  auto fa = flatten_rgba_on_white(a.rgba), fb = flatten_rgba_on_white(b.rgba);
  // Images of different size cannot be compared value by value; they score 0, the mark for a
  // failed comparison.
  if (fa.size() != fb.size()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < fa.size(); ++i) sum += (double(fa[i]) - fb[i]) * (double(fa[i]) - fb[i]);
  double mse = sum / fa.size();
  // Identical images have no error and would divide by zero, so they get a fixed 99 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255 / mse);
}

// Renders a traced SVG with our own renderer, whichever tool wrote it, and compares it with the
// drawing it was traced from. A failed render or another pixel size gives 0, so a drawing's
// declared size matters as much as its shapes.
double rendered_back_psnr(const std::string& svg_path, const Image& source) {
  auto text = read_file_text(svg_path);
  auto image = render_svg_document(*text, svg_path);
  if (!image || image->width != source.width || image->height != source.height) return 0;
  return psnr_on_white(*image, source);
}

}  // namespace

int main(int argc, char** argv) {
  // By default the program is sought one folder above this benchmark: build/bench/vector_convert
  // leads to build/vextrel. A first argument replaces that path.
  auto program = fs::absolute(fs::path(argv[0]).parent_path() / ".." / "vextrel").lexically_normal().string();
  if (argc > 1) program = argv[1];
  // A missing program is a skip with status 0, not a failure.
  if (!fs::exists(program)) {
    std::printf("vector bench: %s is not built, skipped\n", program.c_str());
    return 0;
  }
  // The helper the program itself would start.
  const auto helper = vxl::conversion_helper::helper_program_beside(program);
  // A writable array, because `mkdtemp` replaces the X's in place with the name it created.
  char pattern[] = "/tmp/vxl-vector-bench-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  ::setenv("TMPDIR", dir.c_str(), 1);
  // The fixed seed makes the drawings below repeat from run to run of the same build, so timings
  // stay comparable. Adding or moving a draw changes every shape after it.
  std::mt19937 random(7);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  // Start cost: a request refused at once, so only the start and the answer are timed.
  {
    // Kept as text for the command line and parsed for the window path, so all four ways of
    // starting get the same request.
    const std::string refused = R"({"input":"a","kind":"none"})";
    const Json refused_request = Json::parse(refused);
    // The first conversion of a run starts the resident helper (which loads and sets up the SVG
    // libraries) and then has it fork.
    double first_processor = vxl::bench::processor_seconds();
    // Has to run before any other request through the resident helper, or that helper would
    // already be up. The processor reading taken before it finds no resident process and counts 0
    // for it, so the difference includes everything the resident spent on starting.
    double first = vxl::bench::seconds_of([&] {
      Json request = refused_request;
      (void)conversion_helper_refusal(helper, request, true);
    });
    first_processor = vxl::bench::processor_seconds() - first_processor;
    std::printf("first conversion of a run, starting the resident helper: %.4f s (processor %.4f s)\n", first,
                first_processor);
    // In order: the program in helper mode, the helper executable run directly, the window path
    // with a helper started each time, and the window path with a fork of the resident helper.
    // `run_program` ends the benchmark on a nonzero status, so the first two must exit with 0 even
    // though the request is refused.
    auto m = vxl::bench::interleaved(kRuns, {[&] {
                                               vxl::bench::run_program({program, "--conversion-helper", refused});
                                             },
                                             [&] {
                                               vxl::bench::run_program({helper, "--conversion-helper", refused});
                                             },
                                             [&] {
                                               Json request = refused_request;
                                               (void)conversion_helper_refusal(helper, request, false);
                                             },
                                             [&] {
                                               Json request = refused_request;
                                               (void)conversion_helper_refusal(helper, request, true);
                                             }});
    std::printf(
        "helper start, one refused request (median of %d):  vextrel --conversion-helper %.4f s (processor %.4f s)   "
        "%s %.4f s (processor %.4f s)   through the window path: helper started %.4f s (processor %.4f s), "
        "forked by the resident helper %.4f s (processor %.4f s)\n",
        kRuns, m[0].clock, m[0].processor, fs::path(helper).filename().c_str(), m[1].clock, m[1].processor, m[2].clock,
        m[2].processor, m[3].clock, m[3].processor);
    // Without a running resident helper there is no memory to report, and the line is left out.
    if (pid_t resident = vxl::conversion_helper::resident_helper_pid(); resident > 0) {
      std::ifstream rollup("/proc/" + std::to_string(resident) + "/smaps_rollup");
      std::string line, rss, pss;
      while (std::getline(rollup, line)) {
        // RSS counts shared pages in full, while PSS divides each among the processes that map it,
        // so PSS shows better what a forking helper adds. The colon in the prefix keeps out longer
        // names such as "Pss_Dirty:".
        if (line.starts_with("Rss:")) rss = line.substr(4);
        if (line.starts_with("Pss:")) pss = line.substr(4);
      }
      auto trim = [](std::string text) { return text.erase(0, text.find_first_not_of(' ')); };
      std::printf("  resident helper memory: RSS %s, PSS %s\n", trim(rss).c_str(), trim(pss).c_str());
    }
  }

  // A busy drawing: 3000 shapes with strokes, opacity and gradients on a 1600 × 1200 canvas.
  std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="1200"><defs>
<linearGradient id="g"><stop offset="0" stop-color="#f80"/><stop offset="1" stop-color="#08f"/></linearGradient></defs>
<rect width="1600" height="1200" fill="url(#g)"/>)svg";
  for (int i = 0; i < 3000; ++i) {
    char shape[256];
    // The colour is padded to six hex digits, so 255 becomes #0000ff; without the padding small
    // values would not be valid colours.
    std::snprintf(shape, sizeof shape,
                  "<circle cx=\"%d\" cy=\"%d\" r=\"%d\" fill=\"#%06x\" fill-opacity=\"0.6\" stroke=\"#222\" "
                  "stroke-width=\"2\"/>\n",
                  uniform(0, 1600), uniform(0, 1200), uniform(4, 60), uniform(0, 0xffffff));
    svg += shape;
  }
  svg += "</svg>\n";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the converters read it.
  std::ofstream(dir + "/busy.svg") << svg;
  compare("svg → png 1600x1200, 3000 shapes", helper,
          vector_request(dir + "/busy.svg", dir + "/ours.png", "png", nullptr), std::nullopt,
          {"rsvg-convert", "-o", dir + "/theirs.png", dir + "/busy.svg"}, "rsvg-convert");

  // A toolbar icon: 48 × 48, a few paths and a gradient.
  std::ofstream(dir + "/icon.svg")
      << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
<defs><linearGradient id="b" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#5af"/><stop offset="1" stop-color="#147"/></linearGradient></defs>
<rect x="4" y="4" width="40" height="40" rx="8" fill="url(#b)"/>
<path d="M14 30 L22 18 L28 26 L32 22 L38 30 Z" fill="#fff" fill-opacity="0.9"/>
<circle cx="31" cy="14" r="4" fill="#fd4" stroke="#a80" stroke-width="1"/></svg>
)svg";
  compare("svg → png icon 48x48", helper, vector_request(dir + "/icon.svg", dir + "/icon.png", "png", nullptr),
          std::nullopt, {"rsvg-convert", "-o", dir + "/icon-theirs.png", dir + "/icon.svg"}, "rsvg-convert");

  // Black-and-white: filled blobs, rings and bars on paper, 1600 × 1200.
  Image bw{1600, 1200, std::vector<std::uint8_t>(1600 * 1200 * 4, 255)};
  struct Blob {
    int x, y, r, ring;
  };
  std::vector<Blob> blobs;
  // `ring` is 0, 1 or 2, and only 0 makes a ring, so about a third of the blobs are hollow.
  for (int i = 0; i < 220; ++i) blobs.push_back({uniform(0, 1600), uniform(0, 1200), uniform(6, 70), uniform(0, 2)});
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      // Bars 40 rows high and 200 columns wide, repeating every 280 rows and 300 columns; the
      // first lies at rows 120 to 159.
      bool ink = (y / 40) % 7 == 3 && x % 300 < 200;
      for (const auto& b : blobs) {
        double d = std::hypot(x + 0.5 - b.x, y + 0.5 - b.y);
        // Each covering blob flips the pixel instead of setting it, so overlaps turn white again
        // and give the tracer more edges. A ring of radius 50 leaves the pixels closer than 30 to
        // its centre alone.
        if (d < b.r && !(b.ring == 0 && d < b.r * 0.6)) ink = !ink;
      }
      // Blackens red, green and blue only; the alpha byte stays 255.
      if (ink) std::fill_n(bw.rgba.begin() + (std::size_t(y) * 1600 + x) * 4, 3, 0);
    }
  }
  (void)write_png_file(bw, dir + "/bw.png");
  {
    // The enclosing block closes this stream, so the bitmap is fully written before potrace opens
    // it.
    std::ofstream pbm(dir + "/bw.pbm", std::ios::binary);
    pbm << "P4\n1600 1200\n";
    for (int y = 0; y < 1200; ++y) {
      for (int x = 0; x < 1600; x += 8) {
        unsigned char byte = 0;
        // Binary PBM packs eight pixels into a byte, leftmost in the highest bit, with 1 for
        // black: ink in the first pixel alone gives 128. The width of 1600 fills exactly 200
        // bytes, so rows need no padding.
        for (int k = 0; k < 8; ++k) byte |= (bw.rgba[(std::size_t(y) * 1600 + x + k) * 4] < 128 ? 1 : 0) << (7 - k);
        pbm.put(static_cast<char>(byte));
      }
    }
  }
  // The preset is given twice, in the request and for the in-process run, and both must agree. At
  // `-r 96` potrace declares 1600 pixels as 1200 pt, which is 1600 pixels again at 96 per inch, so
  // its drawing renders back at the source's size.
  compare("b/w trace 1600x1200", helper,
          vector_request(dir + "/bw.png", dir + "/ours.svg", "svg", Json::array({"vectorize_preset=bw"})),
          std::vector<std::string>{"vectorize_preset=bw"},
          {"potrace", "-s", "-r", "96", "-o", dir + "/potrace.svg", dir + "/bw.pbm"}, "potrace -s");
  // Reads the SVG files left by the last timed runs, so it has to come before the folder is
  // removed.
  std::printf("  PSNR rendered back: vextrel %.2f dB (%zu bytes)   potrace %.2f dB (%zu bytes)\n",
              rendered_back_psnr(dir + "/ours.svg", bw), static_cast<std::size_t>(fs::file_size(dir + "/ours.svg")),
              rendered_back_psnr(dir + "/potrace.svg", bw),
              static_cast<std::size_t>(fs::file_size(dir + "/potrace.svg")));
  fs::remove_all(dir);
  return 0;
}
