#include "quick/launch_parse.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/utf8.hpp"
#include "shell/log.hpp"

namespace vxl::quick {

namespace {

constexpr std::string_view kPrefix = "--vxl-";
constexpr char32_t kKelvinSign = 0x212A;

enum class Candidate { Usable, Missing, Other };

// A candidate is usable when it is absolute and names a regular file, or when asking about it
// is refused (the file exists, but it cannot be examined from here). Missing: absolute, and
// nothing by that name.
Candidate examine(const std::string& path) {
  if (!path.starts_with('/')) return Candidate::Other;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode) ? Candidate::Usable : Candidate::Other;
  if (errno == EACCES) return Candidate::Usable;
  return errno == ENOENT || errno == ENOTDIR ? Candidate::Missing : Candidate::Other;
}

// Where the candidate files begin: after the first "--" that follows the deciding flag (and
// the value of --vxl-convert and --vxl-compress); the end when there is none.
std::vector<std::string>::const_iterator candidates_begin(const std::vector<std::string>& args) {
  auto flag = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with(kPrefix); });
  if (flag == args.end()) return args.end();
  auto next = flag + 1;
  if (*flag == "--vxl-convert" || *flag == "--vxl-compress") {
    if (next == args.end()) return args.end();
    ++next;
  } else if (*flag != "--vxl-open" && *flag != "--vxl-crop" && *flag != "--vxl-trim") {
    return args.end();
  }
  auto separator = std::find(next, args.end(), "--");
  return separator == args.end() ? args.end() : separator + 1;
}

}  // namespace

std::optional<std::string> normalise_launch_value(std::string_view value) {
  std::vector<char32_t> points;
  while (!value.empty()) {
    auto sequence = platform::decode_utf8_sequence(value);
    if (!sequence.valid) return std::nullopt;
    points.push_back(sequence.code_point);
    value.remove_prefix(sequence.length);
  }
  auto first = std::find_if_not(points.begin(), points.end(), platform::is_white_space);
  auto last = std::find_if_not(points.rbegin(), points.rend(), platform::is_white_space).base();
  std::string out;
  for (auto it = first; it < last; ++it) {
    char32_t c = *it;
    if (c == kKelvinSign) c = U'k';
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    bool allowed = (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_';
    if (!allowed) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<QuickLaunchJob>> parse_quick_launch(const std::vector<std::string>& args,
                                                              std::vector<QuickLaunchJob> queued,
                                                              bool already_started) {
  auto answer = [&]() -> std::optional<std::vector<QuickLaunchJob>> {
    if (!queued.empty() || already_started) return std::move(queued);
    return std::nullopt;
  };
  auto flag = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with(kPrefix); });
  if (flag == args.end()) return answer();

  QuickAction action;
  auto next = flag + 1;
  if (*flag == "--vxl-open") {
    action = QuickAction::open();
  } else if (*flag == "--vxl-crop") {
    action = QuickAction::crop();
  } else if (*flag == "--vxl-trim") {
    action = QuickAction::trim();
  } else if (*flag == "--vxl-convert" || *flag == "--vxl-compress") {
    if (next == args.end()) return answer();
    auto value = normalise_launch_value(*next);
    bool convert = *flag == "--vxl-convert";
    if (!value || (!convert && *value != "balanced" && *value != "smallest")) return answer();
    action = convert ? QuickAction::convert(std::move(*value)) : QuickAction::compress(std::move(*value));
    ++next;
  } else {
    return answer();
  }

  auto separator = std::find(next, args.end(), "--");
  if (separator == args.end()) return answer();
  std::vector<std::string> files;
  std::vector<std::string> missing;
  for (auto it = separator + 1; it != args.end(); ++it) {
    if (!platform::is_valid_utf8(*it)) {
      // Such a name cannot travel to the worker's page as text without changing.
      shell::logger("app_lib::quick")->warn("Skipping a launch file whose name is not valid UTF-8");
      continue;
    }
    auto kind = examine(*it);
    if (kind == Candidate::Other) continue;
    auto& kept = kind == Candidate::Usable ? files : missing;
    if (std::find(kept.begin(), kept.end(), *it) == kept.end()) kept.push_back(*it);
  }
  // Only missing files: the job is made all the same, so that its worker says which file it
  // could not find instead of the launch ending in silence or in an empty main window. Beside
  // files that exist, a missing one is left out; opening goes to the main window either way.
  if (files.empty() && action.kind != ActionKind::Open) files = std::move(missing);
  if (files.empty()) return answer();
  queued.push_back({std::move(action), std::move(files)});
  return answer();
}

std::vector<std::string> resolve_launch_files(std::vector<std::string> args, const std::string& folder) {
  if (!folder.starts_with('/')) return args;
  std::string base = folder.ends_with('/') ? folder : folder + "/";
  auto first = candidates_begin(args);
  for (auto it = args.begin() + (first - args.cbegin()); it != args.end(); ++it) {
    if (it->empty() || it->starts_with('/')) continue;
    std::string_view name = *it;
    while (name.starts_with("./")) name.remove_prefix(2);
    *it = base + std::string(name);
  }
  return args;
}

std::optional<std::string> missing_separator_sentence(const std::vector<std::string>& args) {
  auto flag = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with(kPrefix); });
  if (flag == args.end()) return std::nullopt;
  auto rest = flag + 1;
  std::string form = *flag;
  if (*flag == "--vxl-convert" || *flag == "--vxl-compress") {
    if (rest == args.end()) return std::nullopt;
    auto value = normalise_launch_value(*rest);
    if (!value || (*flag == "--vxl-compress" && *value != "balanced" && *value != "smallest")) return std::nullopt;
    form += " " + *value;
    ++rest;
  } else if (*flag != "--vxl-open" && *flag != "--vxl-crop" && *flag != "--vxl-trim") {
    return std::nullopt;
  }
  // The test hook's own switch is not a file.
  bool files = std::any_of(rest, args.end(), [](const std::string& a) { return a != "--automation"; });
  if (!files || std::find(rest, args.end(), "--") != args.end()) return std::nullopt;
  return "Put “--” before the files, for example: vextrel " + form + " -- /path/to/file";
}

}  // namespace vxl::quick
