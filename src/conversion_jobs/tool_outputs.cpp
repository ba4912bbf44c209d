#include "conversion_jobs/tool_outputs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <span>

#include "platform/path_names.hpp"
#include "platform/percent_decoding.hpp"
#include "platform/result.hpp"

namespace vxl::conversion_jobs {

namespace {

using Outputs = std::vector<std::string>;
using Checked = Result<Outputs>;

constexpr std::array<std::string_view, 5> kKnownTools = {"ffmpeg", "magick", "pandoc", "libreoffice", "dcraw_emu"};

std::unexpected<std::string> refuse_option(std::string_view tool, std::string_view option) {
  return std::unexpected(fmt::format("{} is not run with the option {}", tool, option));
}

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Standard output, or nothing at all: no file to check.
bool writes_no_file(std::string_view target) {
  return target.empty() || target == "-" || target == "/dev/null" || target.starts_with("pipe:");
}

void add(Outputs& out, std::string_view target) {
  if (!writes_no_file(target)) out.emplace_back(target);
}

// FFmpeg ----------------------------------------------------------------------------------------

// The options that take no value; every other option takes the argument after it.
constexpr std::array<std::string_view, 58> kFfmpegFlags = {"y",
                                                           "n",
                                                           "nostdin",
                                                           "stdin",
                                                           "hide_banner",
                                                           "stats",
                                                           "nostats",
                                                           "vn",
                                                           "an",
                                                           "sn",
                                                           "dn",
                                                           "re",
                                                           "shortest",
                                                           "copyts",
                                                           "start_at_zero",
                                                           "benchmark",
                                                           "benchmark_all",
                                                           "xerror",
                                                           "ignore_unknown",
                                                           "accurate_seek",
                                                           "noaccurate_seek",
                                                           "autorotate",
                                                           "noautorotate",
                                                           "seek_timestamp",
                                                           "debug_ts",
                                                           "dump",
                                                           "hex",
                                                           "vstats",
                                                           "psnr",
                                                           "qphist",
                                                           "find_stream_info",
                                                           "autoscale",
                                                           "noautoscale",
                                                           "copyinkf",
                                                           "fix_sub_duration",
                                                           "recast_media",
                                                           "bitexact",
                                                           "version",
                                                           "buildconf",
                                                           "formats",
                                                           "muxers",
                                                           "demuxers",
                                                           "devices",
                                                           "codecs",
                                                           "decoders",
                                                           "encoders",
                                                           "bsfs",
                                                           "protocols",
                                                           "filters",
                                                           "pix_fmts",
                                                           "layouts",
                                                           "sample_fmts",
                                                           "dispositions",
                                                           "colors",
                                                           "hwaccels",
                                                           "L",
                                                           "report",
                                                           "print_graphs"};

// Options whose value is a file FFmpeg writes.
constexpr std::array<std::string_view, 9> kFfmpegWriters = {"passlogfile",   "vstats_file",          "progress",
                                                            "sdp_file",      "hls_segment_filename", "segment_list",
                                                            "stats_enc_pre", "stats_enc_post",       "stats_mux_pre"};

// Options whose value is a file FFmpeg reads: an absolute path there is no output.
constexpr std::array<std::string_view, 5> kFfmpegReaders = {"i", "attach", "filter_script", "filter_complex_script",
                                                            "hls_key_info_file"};

// Filters that load a library or plug-in by path, or write a file an option names: no route
// uses them, and a filtergraph is no place to check a path in.
constexpr std::array<std::string_view, 13> kFfmpegRefusedFilters = {
    "ladspa",        "frei0r", "frei0r_src", "lv2",   "metadata", "ametadata", "signature",
    "vidstabdetect", "psnr",   "ssim",       "xpsnr", "libvmaf",  "vmafmotion"};

bool is_filtergraph_option(std::string_view name) {
  return name == "vf" || name == "af" || name == "lavfi" || name == "filter" || name == "filter_complex";
}

// The first refused filter a filtergraph names, as a word of its text.
std::optional<std::string> refused_filter(std::string_view graph) {
  std::size_t start = 0;
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (start < graph.size()) {
    while (start < graph.size() && !word_char(graph[start])) ++start;
    std::size_t end = start;
    while (end < graph.size() && word_char(graph[end])) ++end;
    auto word = lowered(graph.substr(start, end - start));
    if (contains(kFfmpegRefusedFilters, word)) return word;
    start = end;
  }
  return std::nullopt;
}

// "file:" names a plain file; any other protocol is no place to write.
std::string ffmpeg_target(std::string_view text) {
  if (text.starts_with("file:")) return std::string(text.substr(5));
  return std::string(text);
}

// The statistics file an encoder's own parameter list names ("pass=1:stats=/tmp/x").
std::optional<std::string> encoder_stats_file(std::string_view params) {
  std::size_t start = 0;
  while (start <= params.size()) {
    auto end = params.find(':', start);
    auto item = params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (item.starts_with("stats=")) return std::string(item.substr(6));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

Checked ffmpeg_outputs(const std::vector<std::string>& args) {
  Outputs out;
  bool pass_given = false;
  bool pass_log_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      // A plain argument is an output (inputs follow "-i").
      add(out, ffmpeg_target(arg));
      continue;
    }
    std::string_view option(arg);
    option.remove_prefix(1);
    // "-c:v" and "-dump_attachment:t" are the options "c" and "dump_attachment".
    std::string_view name = option.substr(0, option.find(':'));
    if (name == "report") return refuse_option("ffmpeg", arg);
    if (contains(kFfmpegFlags, name)) continue;
    if (i + 1 >= args.size()) break;  // a trailing option is ignored by FFmpeg
    const std::string& value = args[++i];
    if (name == "f" && value == "tee") return refuse_option("ffmpeg", "-f tee");
    // A filtergraph read from a file is one nobody here has seen.
    if (name == "filter_script" || name == "filter_complex_script" || name.starts_with('/'))
      return refuse_option("ffmpeg", arg);
    if (is_filtergraph_option(name)) {
      if (auto filter = refused_filter(value)) return refuse_option("ffmpeg", fmt::format("{} {}", arg, *filter));
    }
    if (name == "pass") pass_given = true;
    if (name == "passlogfile") pass_log_given = true;
    if (contains(kFfmpegWriters, name) || name == "dump_attachment") {
      // An attachment without a name is written under the name it carries.
      if (name == "dump_attachment" && value.empty()) return refuse_option("ffmpeg", arg + " \"\"");
      add(out, ffmpeg_target(value));
    } else if (name == "x264-params" || name == "x265-params" || name == "x264opts") {
      if (auto stats = encoder_stats_file(value)) add(out, *stats);
    } else if (!contains(kFfmpegReaders, name) && !name.starts_with('/') && value.starts_with('/')) {
      // An absolute path after an option that only reads would have been listed: it may be an
      // output after an option whose kind is not known here.
      add(out, value);
    }
  }
  // Without a log name the two passes keep their statistics in the working folder.
  if (pass_given && !pass_log_given) out.emplace_back("ffmpeg2pass");
  return out;
}

// ImageMagick -----------------------------------------------------------------------------------

// Coders that run another program, delete what they read, or write files a script names.
constexpr std::array<std::string_view, 5> kMagickRefusedCoders = {"msl", "ephemeral", "show", "win", "x"};

// The coder in front of a file name ("png:/tmp/x.png" -> "png"), if any.
std::optional<std::string> magick_coder(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon < 1) return std::nullopt;
  auto prefix = text.substr(0, colon);
  if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return lowered(prefix);
}

Result<void> add_magick_target(Outputs& out, std::string_view text) {
  std::string_view name = text;
  if (auto coder = magick_coder(text)) {
    name.remove_prefix(coder->size() + 1);
    if (*coder == "null" || *coder == "fd") return {};
  }
  // A property escape in an output name ("%[filename:x]") makes the name from values a run sets.
  if (name.find("%[") != std::string_view::npos) return std::unexpected(output_refused_sentence("magick", text));
  add(out, name);
  return {};
}

Checked magick_outputs(const std::vector<std::string>& args) {
  Outputs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (auto coder = magick_coder(arg); coder && contains(kMagickRefusedCoders, *coder))
      return refuse_option("magick", *coder + ":");
    if ((arg == "-define" || arg == "+define") && i + 1 < args.size() &&
        lowered(args[i + 1]).starts_with("registry:temporary-path"))
      return refuse_option("magick", "-define registry:temporary-path");
    if ((arg == "-write" || arg == "+write") && i + 1 < args.size()) {
      VXL_TRY(add_magick_target(out, args[++i]));
    }
  }
  // The last argument is the output, whatever came before it.
  if (!args.empty() && !args.back().starts_with('-')) {
    VXL_TRY(add_magick_target(out, args.back()));
  }
  return out;
}

// Pandoc ----------------------------------------------------------------------------------------

enum class PandocOption { Output, Writes, Defaults, DataDir, Filter, PdfEngine, EngineOption, Other };

struct PandocName {
  std::string_view name;
  PandocOption kind;
};

constexpr std::array<PandocName, 8> kPandocNames = {{
    {"output", PandocOption::Output},
    {"extract-media", PandocOption::Writes},
    {"log", PandocOption::Writes},
    {"defaults", PandocOption::Defaults},
    {"data-dir", PandocOption::DataDir},
    {"filter", PandocOption::Filter},
    {"pdf-engine", PandocOption::PdfEngine},
    {"pdf-engine-opt", PandocOption::EngineOption},
}};

// Pandoc takes any unambiguous start of a long option's name.
Result<PandocOption> pandoc_long_option(std::string_view name, std::string_view arg) {
  for (const auto& known : kPandocNames)
    if (known.name == name) return known.kind;
  std::optional<PandocOption> found;
  for (const auto& known : kPandocNames) {
    if (name.empty() || !known.name.starts_with(name)) continue;
    if (found) return refuse_option("pandoc", arg);
    found = known.kind;
  }
  return found.value_or(PandocOption::Other);
}

// Short options that take a value: the rest of the argument, else the next one.
constexpr std::string_view kPandocShortWithValue = "frtwodVMHBAcLFTD";

Result<void> pandoc_value(Outputs& out, PandocOption kind, std::string_view option, std::string_view value) {
  switch (kind) {
    case PandocOption::Output:
    case PandocOption::Writes: add(out, value); return {};
    case PandocOption::Defaults:
    case PandocOption::DataDir:
      // Either can name filters, engines and outputs that the arguments do not show.
      return refuse_option("pandoc", option);
    case PandocOption::Filter:
    case PandocOption::PdfEngine:
      // A program from the search path by its name; a path could name a file a page wrote.
      if (value.find('/') != std::string_view::npos)
        return refuse_option("pandoc", fmt::format("{} {}", option, value));
      return {};
    case PandocOption::EngineOption: {
      auto lower = lowered(value);
      for (std::string_view risky : {"shell", "write18", "output-directory", "aux-directory"})
        if (lower.find(risky) != std::string::npos) return refuse_option("pandoc", fmt::format("{} {}", option, value));
      return {};
    }
    case PandocOption::Other: return {};
  }
  return {};
}

Checked pandoc_outputs(const std::vector<std::string>& args) {
  Outputs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;  // only inputs follow
    if (arg.starts_with("--")) {
      std::string_view body = std::string_view(arg).substr(2);
      auto equals = body.find('=');
      auto kind = VXL_TRY(pandoc_long_option(body.substr(0, equals), arg));
      if (kind == PandocOption::Other) continue;
      std::string_view option =
          std::string_view(arg).substr(0, equals == std::string_view::npos ? arg.size() : equals + 2);
      if (equals != std::string_view::npos) {
        VXL_TRY(pandoc_value(out, kind, option, body.substr(equals + 1)));
      } else if (i + 1 < args.size()) {
        VXL_TRY(pandoc_value(out, kind, option, args[++i]));
      }
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-') continue;  // an input
    // A cluster of short options ("-so", "-oout.html"): the first that takes a value takes the rest.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char letter = arg[k];
      if (kPandocShortWithValue.find(letter) == std::string_view::npos) continue;
      std::string_view value;
      if (k + 1 < arg.size()) {
        value = std::string_view(arg).substr(k + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      auto kind = letter == 'o'   ? PandocOption::Output
                  : letter == 'd' ? PandocOption::Defaults
                  : letter == 'F' ? PandocOption::Filter
                                  : PandocOption::Other;
      VXL_TRY(pandoc_value(out, kind, std::string("-") + letter, value));
      break;
    }
  }
  return out;
}

// LibreOffice -----------------------------------------------------------------------------------

constexpr std::string_view kProfileArg = "-env:UserInstallation=file://";

Checked libreoffice_outputs(const std::vector<std::string>& args) {
  Outputs out;
  bool converts = false;
  bool folder_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto lower = lowered(arg);
    // Documents and macros run by address, and a listener other programs could drive.
    for (std::string_view scheme : {"macro:", "vnd.sun.star.script:", "service:", "slot:", "uno:"})
      if (lower.starts_with(scheme)) return refuse_option("libreoffice", arg);
    if (arg.starts_with("-env:")) {
      // The profile is written by the run; no other start-up variable is set by a page.
      if (!arg.starts_with(kProfileArg)) return refuse_option("libreoffice", arg.substr(0, arg.find('=')));
      add(out, platform::percent_decoded(std::string_view(arg).substr(kProfileArg.size())));
      continue;
    }
    std::string_view name(arg);
    if (name.starts_with("--"))
      name.remove_prefix(2);
    else if (name.starts_with('-'))
      name.remove_prefix(1);
    else
      continue;
    auto equals = name.find('=');
    auto bare = name.substr(0, equals);
    if (bare == "accept") return refuse_option("libreoffice", "--accept");
    if (bare == "convert-to" || bare == "print-to-file" || bare == "cat") converts = true;
    if (bare == "outdir" || bare == "pidfile") {
      if (bare == "outdir") folder_given = true;
      if (equals != std::string_view::npos)
        add(out, name.substr(equals + 1));
      else if (i + 1 < args.size())
        add(out, args[++i]);
    }
  }
  // Without a folder the results go into the working folder.
  if (converts && !folder_given) out.emplace_back(".");
  return out;
}

// LibRaw's converter ------------------------------------------------------------------------------

Checked dcraw_outputs(const std::vector<std::string>& args) {
  Outputs out;
  bool named = false;
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-Z" && i + 1 < args.size()) {
      named = true;
      add(out, args[++i]);
    } else if (!args[i].starts_with('-')) {
      inputs.push_back(args[i]);
    }
  }
  // Without a name each picture is written beside its source.
  if (!named)
    for (const auto& input : inputs) out.push_back(input + ".tiff");
  return out;
}

}  // namespace

bool is_known_tool(std::string_view tool) { return contains(kKnownTools, tool); }

Result<std::vector<std::string>> tool_output_paths(std::string_view tool, const std::vector<std::string>& args) {
  if (tool == "ffmpeg") return ffmpeg_outputs(args);
  if (tool == "magick") return magick_outputs(args);
  if (tool == "pandoc") return pandoc_outputs(args);
  if (tool == "libreoffice") return libreoffice_outputs(args);
  if (tool == "dcraw_emu") return dcraw_outputs(args);
  return Outputs{};
}

std::string output_refused_sentence(std::string_view tool, std::string_view path) {
  return fmt::format("{} may write only into the temporary folder or a folder you chose, not {}", tool, path);
}

}  // namespace vxl::conversion_jobs
