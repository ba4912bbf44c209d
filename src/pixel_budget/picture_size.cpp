#include "pixel_budget/picture_size.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace vxl::pixel_budget {

namespace {

// What every header but a JPEG's or a movie's lies within.
constexpr std::size_t kHead = 64 * 1024;
// Bounds on the walks over segments and boxes, so that a file of empty boxes ends them.
constexpr int kMaxSteps = 4096;
constexpr int kMaxDepth = 8;

class Bytes {
 public:
  explicit Bytes(const ByteSource& source) : m_source(source), m_head(source(0, kHead)) {}

  // Exactly `count` bytes at `offset`, or none.
  std::optional<std::string> at(std::uint64_t offset, std::size_t count) const {
    if (offset + count <= m_head.size()) return m_head.substr(offset, count);
    if (m_head.size() < kHead) return std::nullopt;  // the whole source is in the head
    auto got = m_source(offset, count);
    if (got.size() != count) return std::nullopt;
    return got;
  }
  std::optional<std::uint32_t> be(std::uint64_t offset, std::size_t width) const { return number(offset, width, true); }
  std::optional<std::uint32_t> le(std::uint64_t offset, std::size_t width) const {
    return number(offset, width, false);
  }
  bool text(std::uint64_t offset, std::string_view expected) const {
    auto got = at(offset, expected.size());
    return got && *got == expected;
  }

 private:
  std::optional<std::uint32_t> number(std::uint64_t offset, std::size_t width, bool big) const {
    auto got = at(offset, width);
    if (!got) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      auto byte = static_cast<std::uint8_t>((*got)[big ? i : width - 1 - i]);
      value = (value << 8) | byte;
    }
    return value;
  }

  const ByteSource& m_source;
  std::string m_head;
};

std::optional<PictureSize> sized(std::optional<std::uint32_t> width, std::optional<std::uint32_t> height) {
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return PictureSize{*width, *height};
}

void keep_larger(std::optional<PictureSize>& best, std::optional<PictureSize> found) {
  if (found && (!best || found->pixels() > best->pixels())) best = found;
}

std::optional<PictureSize> png(const Bytes& b) {
  if (!b.text(12, "IHDR")) return std::nullopt;
  return sized(b.be(16, 4), b.be(20, 4));
}

bool jpeg_frame(std::uint8_t marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<PictureSize> jpeg(const Bytes& b) {
  std::uint64_t at = 2;
  for (int step = 0; step < kMaxSteps * 16; ++step) {
    auto lead = b.be(at, 2);
    if (!lead || (*lead >> 8) != 0xff) return std::nullopt;
    auto marker = static_cast<std::uint8_t>(*lead & 0xff);
    if (marker == 0xff) {  // a fill byte
      at += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      at += 2;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda) return std::nullopt;
    auto length = b.be(at + 2, 2);
    if (!length || *length < 2) return std::nullopt;
    if (jpeg_frame(marker)) return sized(b.be(at + 7, 2), b.be(at + 5, 2));
    at += 2 + *length;
  }
  return std::nullopt;
}

std::optional<PictureSize> webp(const Bytes& b) {
  if (b.text(12, "VP8X")) {
    auto w = b.le(24, 3), h = b.le(27, 3);
    if (!w || !h) return std::nullopt;
    return sized(*w + 1, *h + 1);
  }
  if (b.text(12, "VP8L")) {
    auto signature = b.le(20, 1);
    auto bits = b.le(21, 4);
    if (!signature || *signature != 0x2f || !bits) return std::nullopt;
    return sized((*bits & 0x3fff) + 1, ((*bits >> 14) & 0x3fff) + 1);
  }
  if (b.text(12, "VP8 ") && b.text(23, "\x9d\x01\x2a")) {
    auto w = b.le(26, 2), h = b.le(28, 2);
    if (!w || !h) return std::nullopt;
    return sized(*w & 0x3fff, *h & 0x3fff);
  }
  return std::nullopt;
}

std::optional<PictureSize> bmp(const Bytes& b) {
  auto header = b.le(14, 4);
  if (!header) return std::nullopt;
  if (*header == 12) return sized(b.le(18, 2), b.le(20, 2));
  auto w = b.le(18, 4), h = b.le(22, 4);
  if (!w || !h) return std::nullopt;
  // A negative height stores the rows from the top.
  auto width = static_cast<std::int32_t>(*w), height = static_cast<std::int32_t>(*h);
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  return sized(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height));
}

std::optional<PictureSize> tiff(const Bytes& b, bool little) {
  auto u16 = [&](std::uint64_t at) { return little ? b.le(at, 2) : b.be(at, 2); };
  auto u32 = [&](std::uint64_t at) { return little ? b.le(at, 4) : b.be(at, 4); };
  auto directory = u32(4);
  if (!directory) return std::nullopt;
  auto count = u16(*directory);
  if (!count) return std::nullopt;
  std::optional<std::uint32_t> width, height;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::uint64_t entry = *directory + 2 + std::uint64_t{i} * 12;
    auto tag = u16(entry), type = u16(entry + 2);
    if (!tag || !type) break;
    if (*tag != 256 && *tag != 257) continue;
    auto value = *type == 3 ? u16(entry + 8) : *type == 4 ? u32(entry + 8) : std::nullopt;
    (*tag == 256 ? width : height) = value;
  }
  return sized(width, height);
}

// The largest picture of an icon: an entry's own bytes say 0 for 256, and a PNG entry carries
// its real size in its own header.
std::optional<PictureSize> icon(const Bytes& b, std::uint32_t count) {
  std::optional<PictureSize> best;
  for (std::uint32_t i = 0; i < count && i < 256; ++i) {
    std::uint64_t entry = 6 + std::uint64_t{i} * 16;
    auto w = b.le(entry, 1), h = b.le(entry + 1, 1), offset = b.le(entry + 12, 4);
    if (!w || !h || !offset) break;
    std::optional<PictureSize> inner;
    if (b.text(*offset, "\x89PNG") && b.text(*offset + 12, "IHDR"))
      inner = sized(b.be(*offset + 16, 4), b.be(*offset + 20, 4));
    keep_larger(best, inner ? inner : PictureSize{*w ? *w : 256, *h ? *h : 256});
  }
  return best;
}

// ISO media: every "ispe" property of a picture's items (a grid's own covers its tiles), and
// the sample entries of a movie's video tracks.
class IsoWalk {
 public:
  explicit IsoWalk(const Bytes& b) : m_b(b) {}

  std::optional<PictureSize> run() {
    walk(0, UINT64_MAX, 0);
    return m_best;
  }

 private:
  void walk(std::uint64_t start, std::uint64_t end, int depth) {
    std::uint64_t at = start;
    while (at < end && depth < kMaxDepth && m_steps++ < kMaxSteps) {
      auto size32 = m_b.be(at, 4);
      auto type = m_b.at(at + 4, 4);
      if (!size32 || !type) return;
      std::uint64_t size = *size32, header = 8;
      if (size == 1) {
        auto high = m_b.be(at + 8, 4), low = m_b.be(at + 12, 4);
        if (!high || !low) return;
        size = (std::uint64_t{*high} << 32) | *low;
        header = 16;
      }
      if (size != 0 && (size < header || size > end - at)) return;
      std::uint64_t box_end = size == 0 ? end : at + size;
      std::uint64_t body = at + header;
      const std::string& t = *type;
      if (t == "moov" || t == "mdia" || t == "minf" || t == "stbl" || t == "iprp" || t == "ipco") {
        walk(body, box_end, depth + 1);
      } else if (t == "trak") {
        m_video = false;
        walk(body, box_end, depth + 1);
      } else if (t == "meta") {
        walk(body + 4, box_end, depth + 1);
      } else if (t == "hdlr") {
        m_video = m_b.text(body + 8, "vide") || m_b.text(body + 8, "pict");
      } else if (t == "ispe") {
        keep_larger(m_best, sized(m_b.be(body + 4, 4), m_b.be(body + 8, 4)));
      } else if (t == "stsd" && m_video) {
        // A visual sample entry: its 16-byte box and reference index, 16 reserved bytes, then
        // width and height.
        auto entry = body + 8;
        keep_larger(m_best, sized(m_b.be(entry + 32, 2), m_b.be(entry + 34, 2)));
      }
      if (size == 0) return;
      at = box_end;
    }
  }

  const Bytes& m_b;
  std::optional<PictureSize> m_best;
  bool m_video = false;
  int m_steps = 0;
};

// Where a movie's header must begin: a Matroska file's tracks or an AVI's stream headers lie
// in front of its media, so nothing past this prefix is read.
constexpr std::uint64_t kMoviePrefix = 1 << 20;

// Matroska and WebM: EBML elements, the Segment holding Tracks, each TrackEntry's Video element
// its PixelWidth and PixelHeight. The walk ends at the first Cluster (the media) or the prefix.
class EbmlWalk {
 public:
  explicit EbmlWalk(const Bytes& b) : m_b(b) {}

  std::optional<PictureSize> run() {
    walk(0, kMoviePrefix, 0, 0);
    return m_best;
  }

 private:
  static constexpr std::uint32_t kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kVideo = 0xE0,
                                 kPixelWidth = 0xB0, kPixelHeight = 0xBA, kCluster = 0x1F43B675;
  static constexpr std::uint64_t kUnknown = UINT64_MAX;

  // A variable-length number of 1 to 8 bytes; an ID keeps its length marker, a size does not
  // (all its value bits set means "unknown").
  std::optional<std::pair<std::uint64_t, std::size_t>> vint(std::uint64_t at, bool keep_marker,
                                                            std::size_t most) const {
    auto first = m_b.le(at, 1);
    if (!first || *first == 0) return std::nullopt;
    std::size_t length = 1;
    while (!(*first & (0x80u >> (length - 1)))) ++length;
    if (length > most) return std::nullopt;
    auto got = m_b.at(at, length);
    if (!got) return std::nullopt;
    std::uint64_t value = keep_marker ? *first : *first & (0xffu >> length);
    bool all_ones = (*first & (0xffu >> length)) == (0xffu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      auto byte = static_cast<std::uint8_t>((*got)[i]);
      value = (value << 8) | byte;
      all_ones = all_ones && byte == 0xff;
    }
    if (!keep_marker && all_ones) value = kUnknown;
    return std::pair{value, length};
  }

  std::optional<std::uint32_t> unsigned_value(std::uint64_t at, std::uint64_t size) const {
    if (size == 0 || size > 8) return std::nullopt;
    auto got = m_b.at(at, size);
    if (!got) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *got) value = (value << 8) | static_cast<std::uint8_t>(c);
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }

  // False once the walk is to stop: the media begins, or the bytes end or make no sense.
  bool walk(std::uint64_t start, std::uint64_t end, int depth, std::uint32_t parent) {
    std::uint64_t at = start;
    std::optional<std::uint32_t> width, height;
    bool go_on = true;
    while (at < end && m_steps++ < kMaxSteps) {
      auto id = vint(at, true, 4);
      if (!id) break;
      auto size = vint(at + id->second, false, 8);
      if (!size) break;
      std::uint64_t body = at + id->second + size->second;
      bool unknown = size->first == kUnknown;
      if (!unknown && size->first > end - std::min(end, body)) {
        // An element claiming more than its parent holds: read only what the parent holds.
        unknown = true;
      }
      std::uint64_t element_end = unknown ? end : body + size->first;
      auto type = id->first;
      if (type == kCluster) {
        go_on = false;
        break;
      }
      if (depth < kMaxDepth && (type == kSegment || type == kTracks || type == kTrackEntry || type == kVideo)) {
        if (!walk(body, element_end, depth + 1, static_cast<std::uint32_t>(type))) {
          go_on = false;
          break;
        }
      } else if (parent == kVideo && type == kPixelWidth && !unknown) {
        width = unsigned_value(body, size->first);
      } else if (parent == kVideo && type == kPixelHeight && !unknown) {
        height = unsigned_value(body, size->first);
      } else if (unknown) {
        // Where an element of unknown size ends cannot be told without reading it.
        go_on = false;
        break;
      }
      at = element_end;
    }
    keep_larger(m_best, sized(width, height));
    return go_on && m_steps < kMaxSteps;
  }

  const Bytes& m_b;
  std::optional<PictureSize> m_best;
  int m_steps = 0;
};

// AVI: the RIFF list "hdrl" with the main header (avih) and a list "strl" for each stream, whose
// stream header (strh) says "vids" for video and whose format (strf) is then a
// BITMAPINFOHEADER. The largest video stream's size; the main header's when no stream says one.
class AviWalk {
 public:
  explicit AviWalk(const Bytes& b) : m_b(b) {}

  std::optional<PictureSize> run() {
    walk(12, kMoviePrefix, 0);
    return m_streams ? m_streams : m_main;
  }

 private:
  std::optional<PictureSize> signed_size(std::uint64_t at) const {
    auto w = m_b.le(at, 4), h = m_b.le(at + 4, 4);
    if (!w || !h) return std::nullopt;
    // A negative height stores the rows from the top.
    auto width = static_cast<std::int32_t>(*w), height = static_cast<std::int32_t>(*h);
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    return sized(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height));
  }

  void walk(std::uint64_t start, std::uint64_t end, int depth) {
    std::uint64_t at = start;
    while (at + 8 <= end && m_steps++ < kMaxSteps) {
      auto id = m_b.at(at, 4);
      auto size = m_b.le(at + 4, 4);
      if (!id || !size) return;
      std::uint64_t body = at + 8, chunk_end = std::min(end, body + *size);
      if (*id == "LIST") {
        auto kind = m_b.at(body, 4);
        if (!kind || *kind == "movi") return;  // the media: every header came before it
        if (depth < 2 && (*kind == "hdrl" || *kind == "strl")) {
          m_video = false;
          walk(body + 4, chunk_end, depth + 1);
        }
      } else if (*id == "avih") {
        keep_larger(m_main, sized(m_b.le(body + 32, 4), m_b.le(body + 36, 4)));
      } else if (*id == "strh") {
        m_video = m_b.text(body, "vids");
      } else if (*id == "strf" && m_video) {
        keep_larger(m_streams, signed_size(body + 4));
      }
      at = body + *size + (*size & 1);  // chunks are padded to an even length
    }
  }

  const Bytes& m_b;
  std::optional<PictureSize> m_main, m_streams;
  bool m_video = false;
  int m_steps = 0;
};

std::optional<PictureSize> read(const Bytes& b) {
  auto lead = b.at(0, 12);
  if (!lead) return std::nullopt;
  std::string_view s(*lead);
  if (s.starts_with("\x89PNG\r\n\x1a\n")) return png(b);
  if (s.starts_with("\xff\xd8")) return jpeg(b);
  if (s.starts_with("GIF87a") || s.starts_with("GIF89a")) return sized(b.le(6, 2), b.le(8, 2));
  if (s.starts_with("RIFF") && s.substr(8, 4) == "WEBP") return webp(b);
  if (s.starts_with("RIFF") && s.substr(8, 4) == "AVI ") return AviWalk(b).run();
  if (s.starts_with("\x1a\x45\xdf\xa3")) return EbmlWalk(b).run();
  if (s.starts_with("BM")) return bmp(b);
  if (s.starts_with(std::string_view("II*\0", 4))) return tiff(b, true);
  if (s.starts_with(std::string_view("MM\0*", 4))) return tiff(b, false);
  if (s[0] == 0 && s[1] == 0 && (s[2] == 1 || s[2] == 2) && s[3] == 0) {
    auto count = b.le(4, 2);
    if (count && *count > 0) return icon(b, *count);
  }
  if (s.starts_with("8BPS")) return sized(b.be(18, 4), b.be(14, 4));
  if (s.starts_with("qoif")) return sized(b.be(4, 4), b.be(8, 4));
  if (s.substr(4, 4) == "ftyp") return IsoWalk(b).run();
  if (s[0] == 0x0a && static_cast<std::uint8_t>(s[1]) <= 5 && static_cast<std::uint8_t>(s[2]) <= 1) {
    auto x0 = b.le(4, 2), y0 = b.le(6, 2), x1 = b.le(8, 2), y1 = b.le(10, 2);
    if (!x0 || !y0 || !x1 || !y1 || *x1 < *x0 || *y1 < *y0) return std::nullopt;
    return sized(*x1 - *x0 + 1, *y1 - *y0 + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> picture_size(const ByteSource& source) {
  Bytes bytes(source);
  return read(bytes);
}

std::optional<PictureSize> picture_size(std::span<const std::uint8_t> bytes) {
  return picture_size([bytes](std::uint64_t offset, std::size_t count) {
    if (offset >= bytes.size()) return std::string();
    auto part = bytes.subspan(offset, std::min<std::uint64_t>(count, bytes.size() - offset));
    return std::string(reinterpret_cast<const char*>(part.data()), part.size());
  });
}

std::optional<PictureSize> picture_size_of_file(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // Only a regular file: a FIFO or a device would block or never end.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return picture_size([&fd](std::uint64_t offset, std::size_t count) {
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      auto n = ::pread(fd.get(), out.data() + got, count - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
  });
}

}  // namespace vxl::pixel_budget
