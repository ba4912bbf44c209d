#include "media/alpha_args.hpp"

#include <algorithm>
#include <span>
#include <sys/stat.h>

#include "media/avif_args.hpp"
#include "media/source_headers.hpp"
#include "media/text.hpp"
#include "platform/path_names.hpp"
#include "platform/result.hpp"

namespace vxl::media {
namespace {

constexpr std::string_view cache_unavailable = "WebM decoder cache unavailable";

bool is_video_decoder_option(std::string_view a) {
  return a == "-c" || a == "-c:v" || a == "-codec" || a == "-vcodec" || a == "-codec:v" || a.starts_with("-c:v:") ||
         a.starts_with("-codec:v:");
}

bool has_extension(std::string_view path, std::initializer_list<std::string_view> names) {
  const auto extension = platform::file_extension(path);
  if (!extension) return false;
  for (auto name : names)
    if (text::iequals_ascii(*extension, name)) return true;
  return false;
}

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// stat() following links; answers the metadata of a regular file only.
std::optional<struct stat> regular_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st;
}

void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

Result<std::vector<DecoderOverride>> decoder_pairs(const WebmDecoderKey& key, const SourceHeaderReader& read_headers,
                                                   WebmDecoderCache& cache) {
  auto found = VXL_TRY(cache.find(key));
  if (found) return std::move(*found);
  auto headers = VXL_TRY(read_headers(key.program, key.input));
  auto pairs = vpx_decoder_args(headers);
  VXL_TRY(cache.insert(key, pairs));
  return pairs;
}

}  // namespace

std::size_t WebmDecoderKeyHash::operator()(const WebmDecoderKey& k) const {
  std::size_t seed = std::hash<std::string>{}(k.program);
  hash_combine(seed, std::hash<std::string>{}(k.input));
  hash_combine(seed, std::hash<std::uint64_t>{}(k.input_size));
  hash_combine(seed, std::hash<std::int64_t>{}(k.input_mtime_ns));
  hash_combine(seed, k.program_mtime_ns ? std::hash<std::int64_t>{}(*k.program_mtime_ns) : 0x51);
  return seed;
}

WebmDecoderCache& WebmDecoderCache::instance() {
  // Never destroyed: a rewrite on a pool thread may still run while the process exits.
  static auto* cache = new WebmDecoderCache;
  return *cache;
}

Result<std::optional<std::vector<DecoderOverride>>> WebmDecoderCache::find(const WebmDecoderKey& key) {
  std::lock_guard lock(mutex_);
  if (unusable_) return std::unexpected(std::string(cache_unavailable));
  try {
    if (map_.empty()) return std::nullopt;
    const auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  } catch (...) {
    unusable_ = true;
    return std::unexpected(std::string(cache_unavailable));
  }
}

Result<void> WebmDecoderCache::insert(const WebmDecoderKey& key, std::vector<DecoderOverride> pairs) {
  std::lock_guard lock(mutex_);
  if (unusable_) return std::unexpected(std::string(cache_unavailable));
  try {
    if (map_.size() >= capacity) map_.clear();
    map_.insert_or_assign(key, std::move(pairs));
    return {};
  } catch (...) {
    unusable_ = true;
    return std::unexpected(std::string(cache_unavailable));
  }
}

std::size_t WebmDecoderCache::size() {
  std::lock_guard lock(mutex_);
  return map_.size();
}

void WebmDecoderCache::mark_unusable() {
  std::lock_guard lock(mutex_);
  unusable_ = true;
}

Result<std::vector<std::string>> rewrite_ffmpeg_alpha_args(std::string_view program,
                                                           const std::vector<std::string>& args,
                                                           const SourceHeaderReader& read_headers,
                                                           WebmDecoderCache& cache) {
  // Pass 1: decoder pairs stand right in front of their input's "-i", after the options the
  // list already gives that input.
  std::vector<std::string> out;
  out.reserve(args.size() + 4);
  std::size_t options_start = 0;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "-i") {
      // The options of this input: from after the previous input's value up to this "-i". A
      // "-i" standing as the value of the previous "-i" leaves that range empty.
      const auto first = std::min(options_start, k);
      const std::span<const std::string> own(args.data() + first, k - first);
      const bool has_decoder =
          std::any_of(own.begin(), own.end(), [](const auto& a) { return is_video_decoder_option(a); });
      if (k + 1 < args.size() && has_extension(args[k + 1], {"webm", "mkv"}) && !has_decoder) {
        const auto& input = args[k + 1];
        if (const auto st = regular_file(input)) {
          WebmDecoderKey key{std::string(program), input, static_cast<std::uint64_t>(st->st_size), mtime_ns(*st),
                             std::nullopt};
          struct stat program_st {};
          if (::stat(key.program.c_str(), &program_st) == 0) key.program_mtime_ns = mtime_ns(program_st);
          auto pairs = VXL_TRY(decoder_pairs(key, read_headers, cache));
          for (auto& pair : pairs) {
            if (std::find(own.begin(), own.end(), pair.option) != own.end()) continue;
            out.push_back(std::move(pair.option));
            out.push_back(std::move(pair.decoder));
          }
        }
      }
      options_start = k + 2;
    }
    out.push_back(args[k]);
  }

  // Pass 2: the AVIF rewrite, from the headers of the first input (also when only the output is
  // AVIF).
  const auto c = static_cast<std::size_t>(std::find(out.begin(), out.end(), "-i") - out.begin());
  if (c + 2 >= out.size()) return out;
  const auto& input = out[c + 1];
  if (!regular_file(input)) return out;
  if (!has_extension(input, {"avif"}) && !has_extension(out.back(), {"avif"})) return out;
  auto headers = VXL_TRY(read_headers(program, input));
  return rewrite_avif_alpha_args(out, headers);
}

Result<std::vector<std::string>> alpha_args_blocking(std::string program, std::vector<std::string> args,
                                                     const ToolRunner& runner) {
  const SourceHeaderReader read = [&runner](std::string_view p, std::string_view input) {
    return read_ffmpeg_source_headers(runner, p, input);
  };
  return rewrite_ffmpeg_alpha_args(program, args, read);
}

}  // namespace vxl::media
