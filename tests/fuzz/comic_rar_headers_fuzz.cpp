// libFuzzer target: any bytes through the RAR header reader, both layouts, as the comic
// repacker walks them (next header, skip its data), and through the old layout's wide-name
// decoder. Names must come out normalised and the walk must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "comic_archive/rar_headers.hpp"

using namespace vxl::comic_archive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto reader = RarHeaderReader::open(rar_memory_bytes(bytes));
  if (reader) {
    // Every header takes at least seven bytes, so a walk longer than the input never ends.
    for (std::size_t steps = 0;; ++steps) {
      if (steps > size) std::abort();
      auto next = reader->next();
      if (!next || !*next) break;
      const auto& name = (**next).name;
      if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) std::abort();
      if (!reader->skip()) break;
    }
  }
  auto half = size / 2;
  auto wide = decode_rar4_wide_name(bytes.first(half), bytes.subspan(half));
  if (wide.size() > half) std::abort();
  return 0;
}
